// What level scripts tell the player character (numbered script messages
// below 500: place it, give it a scripted path and walk it, protect it, read
// and write a few script variables), the delayed go-to request of message
// 498, and the control objects (ladders, pick-ups) that propose themselves to
// the player each frame with a prompt above its head.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CInstance_Game;

// The player's own script messages.
enum EPersoScriptMessage : int32_t
{
    e_PersoMsgNone = 308,
    e_PersoMsgScriptedWalk = 309,
    e_PersoMsgProtect = 310,
    e_PersoMsgTeleport = 311,
    e_PersoMsgAccepted = 312,
    e_PersoMsgStopLoopSound = 313,
    e_PersoMsgImpulse = 316,
    e_PersoMsgReset = 317,
    e_PersoMsgClearVariable = 319,
    e_PersoMsgScreenWalls = 352,
    e_PersoMsgMissionStart = 353,
    e_PersoMsgStepFlag = 416,
    e_PersoMsgPathClear = 440,
    e_PersoMsgPathAddPolyline = 441,
    e_PersoMsgPathAddController = 442,
    e_PersoMsgPathWalk = 443,
    e_PersoMsgPathStopped = 445,
    e_PersoMsgNone489 = 489,
    e_PersoMsgNone495 = 495,
    e_PersoMsgNone496 = 496,
    e_PersoMsgGoTo = 498
};

// Teleport modes of message 311.
enum EPersoTeleportMode : int32_t
{
    e_PersoTeleportResetCamera = 0,
    e_PersoTeleportSnap = 1,
    e_PersoTeleportAirborne = 2,
    e_PersoTeleportWalk = 3,
    e_PersoTeleportPath = 4,
    e_PersoTeleportSilent = 489
};

// One node of the scripted path: a point, or a control the player takes
// over when it gets there (a ladder climbed on the way).
enum EPersoNodeKind : int32_t
{
    e_PersoNodePoint = 0,
    e_PersoNodeControl = 1
};
struct SPersoNode
{
    int32_t m_nKind = e_PersoNodePoint;
    SVector3 m_vPoint = {0, 0, 0};
    CInstance_Game* m_pControl = nullptr;
};
constexpr int32_t kPersoScriptPathCapacity = 100;
// Walking speed along a scripted path (a fast walk runs at the run speed).
constexpr float kPersoScriptWalkSpeed = 120.0f;
// A node counts as reached this close (horizontally).
constexpr float kPersoPathNodeReach = 12.0f;
// The go-to request's random wait (seconds, at most).
constexpr float kPersoGotoMaxDelay = 0.6f;

// The player walking its scripted path (the path follower of the player).
struct SPersoPathWalk
{
    SPersoNode m_aNodes[kPersoScriptPathCapacity];
    int32_t m_nCount = 0;
    int32_t m_nIndex = 0;
    float m_fSpeed = kPersoScriptWalkSpeed;
    bool m_bFollowing = false;
    bool IsStopped() const { return !m_bFollowing; }
};

// The go-to request of message 498, carried out after its delay.
struct SPersoGotoRequest
{
    float m_fDelay = 0.0f;
    int32_t m_nTargetId = -1; // the target instance's script argument
    bool m_bTargetIsInstance = false;
    SVector3 m_vTarget = {0, 0, 0};
};

// Proposals: kinds that show no prompt (they act without being asked), the
// interact goal that answers a prompt, and where the prompt stands.
constexpr int32_t kPersoProposalGoal = 33; // the interact goal
constexpr float kPersoPromptAboveHead = 55.0f;
bool IsSilentProposalKind(int32_t p_nKind);
