// Trigger volumes: objects that move through the level test their position
// against the volumes of the instances registered in the collision cell they
// stand in; the volume's owner tells the script system that the mover
// entered (101), is still inside (103) or left (102) a volume.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CVantorInstance;

// Event ids of the script message table, each with (owner id, volume script
// id, mover id).
constexpr int kVolumeEventEntered = 101;
constexpr int kVolumeEventLeft = 102;
constexpr int kVolumeEventInside = 103;

// Cell -1: the collision cell that holds the point. Moving level objects.
void CheckTriggerVolumes(const SVector3& p_rPoint, int32_t p_nCell, uint32_t p_nMover);
// Every instance of the point's cell and of the dynamic collision list, once
// each; the script's volume records change at once. The player character.
void CheckTriggerVolumesEx(const SVector3& p_rPoint, int32_t p_nIgnored, uint32_t p_nMover);

// How rendering-engine instances (kind 4) answer the trigger tests; until
// their owner installs one they have no volumes.
using PFN_RenderInstanceTrigger = void (*)(CVantorInstance* p_pInstance, const SVector3& p_rPoint, uint32_t p_nMover,
                                           bool p_bSynchronous);
void SetRenderInstanceTrigger(PFN_RenderInstanceTrigger p_pfnTrigger);
PFN_RenderInstanceTrigger GetRenderInstanceTrigger();

// The trigger debug view: volumes are outlined with debug lines while it is on.
void SetTriggerDebugView(bool p_bOn);
bool GetTriggerDebugView();
