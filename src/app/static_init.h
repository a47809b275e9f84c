#pragma once

// Sets up, in their fixed order, the process-lifetime globals of the start-up
// sequence that need the user folders (the engine log channels), and registers
// their exit-time clean-up. The others are function-local statics made on
// first use. Runs once, first thing in the entry point.
void InitStaticGlobals();
