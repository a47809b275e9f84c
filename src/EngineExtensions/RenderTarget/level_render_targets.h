#pragma once

// The render targets of a level: at level load the pool is created when
// absent and the set-ups add their targets (today the blur targets); at level
// close the targets taken for the whole level are given back and the pool
// goes.

void CreateLevelRenderTargets();
void ReleaseLevelRenderTargets();
