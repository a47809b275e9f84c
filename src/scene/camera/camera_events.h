// Script camera events: numbered messages 500-999 turned into calls on the
// player cameras and their motions. Arguments are checked: an unknown code,
// a player outside 0-3, missing arguments, an instance that does not exist
// and a negative duration or speed are reported and the event is ignored.
#pragma once

#include <cstdint>

struct SScriptMessage;

enum ECameraEvent : int32_t
{
    e_CameraEventMode = 500,
    e_CameraEventFov = 501,
    e_CameraEventFollowInstance = 502,
    e_CameraEventBlend = 503,
    e_CameraEventTargetBlend = 504,
    e_CameraEventFraming = 505,
    e_CameraEventFovBlend = 506,
    e_CameraEventDebug = 520,
    e_CameraEventFixe = 521,
    e_CameraEventRail = 522,
    e_CameraEventRailPlane = 523,
    e_CameraEventCinematic = 524,
    e_CameraEventHandCamera = 525,
    e_CameraEventCircle = 526,
    e_CameraEventRace = 527,
    e_CameraEvent2DCamera = 528,
    e_CameraEventRailPlaneTimed = 530,
    e_CameraEventRailPrecise = 531,
    e_CameraEventHandDistances = 540,
    e_CameraEventHandSave = 541,
    e_CameraEventHandRestore = 542,
    e_CameraEventInstanceCamera = 550,
    e_CameraEvent2DParameter = 560,
    e_CameraEvent2DLock = 563,
    e_CameraEvent2DUnlock = 564
};

// Script distances (events 540 and 560) beyond this are refused: a camera
// pushed that far loses its float precision and its view.
constexpr int64_t kCameraScriptDistanceLimit = 100000;

// Never consumes the message: false for every code.
bool HandleCameraEvent(const SScriptMessage& p_rMessage);

// Events refused since the start (bad arguments or unknown codes), for the tests and the debug view.
int32_t GetRefusedCameraEventCount();
