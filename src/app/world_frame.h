#pragma once

#include <cstdint>

// The world's part of a level frame: which instances are active this frame
// (seen from the views' cameras), and the shown ones sent for drawing.

// Before the level's activity pass: the world forgets the last frame's
// active list and zones, and the room links of the views' camera positions
// are gathered and applied.
void BeginWorldVisibility();
// After the activity pass: the active list is taken (instances that became
// active or inactive are told), then every shown instance of it is
// submitted for drawing. Returns the number of instances submitted.
int32_t SubmitWorldInstances();

// The instances' own steps, in this order each level frame: the active list
// is rebuilt (instances told when they become active or inactive);
// PreUpdate on every active instance, then, unless the game is frozen,
// Update; the pose of every shown one (UpdateVisual with 1), then, unless
// frozen, its PostUpdate. Submission follows (SubmitWorldInstances), and
// LateUpdateWorldInstances closes the frame's instance work.
void UpdateWorldInstances(bool p_bFrozen);
void LateUpdateWorldInstances();

// Store models (polygonal instances) drawn by the rasterizer: the game
// thread fills this frame's model draw list while the instances are
// submitted; at the frame hand-off, while the rendering thread waits, the
// rasterizer's commands are started again and the list's items become its
// commands. The rendering thread only reads commands made at a hand-off, so
// the game thread never writes what is being drawn.
class CVantorRasterizer;
void OpenModelDrawing();
void CloseModelDrawing();
// Called before the submission: the list is emptied and the eye is view 0's camera.
void BeginModelDrawing();
// The hand-off: returns the commands made from this frame's items.
int32_t HandModelsToRasterizer(CVantorRasterizer& p_rRasterizer);

// Once per level, after the world is loaded and the level's texture swap
// table made: one entry per slot of the world's instance table, with the
// parts of the instance's polygonal model (instances drawn without one have
// no parts). Nothing without a world or a table, or when already built.
void BuildTextureSwapTable();
