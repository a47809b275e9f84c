#pragma once

// The render targets of a level: at level load the pool is created when
// absent, then the frame's targets (with the blur, selection and reserved
// post-processing targets), the volume-fog map and an empty texture swap
// table (the level flow builds it from the world's instance table); at level
// close all of them go, then the pool. Main thread, while no frame is drawn.

void CreateLevelRenderTargets(bool p_bDebugTuning = false);
void ReleaseLevelRenderTargets();
