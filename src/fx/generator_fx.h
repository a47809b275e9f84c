#pragma once

// The resource generators' effects: the weather, the clock, the fire's
// flames, emitter and night light, and the rain that fills the wells. Also
// registers the generators' builders with the level-object factory.
void InstallResourceGeneratorFx();
