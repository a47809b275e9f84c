// Kinds of script events: what the game tells the scripts.
#pragma once

namespace ZunScript {

enum EScriptEventKind : int {
    e_ScriptEvent_SetVariable = 0,
    e_ScriptEvent_VolumeEnter = 1,
    e_ScriptEvent_VolumeMessageIn = 2,
    e_ScriptEvent_VolumeMessageLeave = 3,
    e_ScriptEvent_VolumePersoEnter = 4,
    e_ScriptEvent_VolumePersoIn = 5,
    e_ScriptEvent_VolumePersoLeave = 6,
    e_ScriptEvent_CollisionPress = 7,
    e_ScriptEvent_CollisionMessageIn = 8,
    e_ScriptEvent_CollisionUnPress = 9,
    e_ScriptEvent_CollisionPersoPress = 10,
    e_ScriptEvent_CollisionPersoIn = 11,
    e_ScriptEvent_CollisionPersoUnpress = 12,
    e_ScriptEvent_ResetBlockFlags = 13,
    e_ScriptEvent_SetBlockFlags = 14,
    e_ScriptEvent_ClearBlockFlags = 15,
    e_ScriptEvent_TestBlockFlags = 16,
    e_ScriptEvent_EndOfTick = 17
};

// Synchronised operation ids installed by the network layer.
enum : int {
    e_ScriptSync_SetVariable = 100,
    e_ScriptSync_VolumeEnter = 101,
    e_ScriptSync_VolumeLeave = 102,
    e_ScriptSync_VolumeMessageIn = 103
};

}  // namespace ZunScript
