// The player character's script messages and its scripted path.
#include "game/player/perso_script_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "game/objects/instance_game.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "platform/script_message.h"
#include "scene/objects/polyline.h"

namespace
{
// An index outside the message's own arguments, or past the tenth, reads as 0. A script that
// leaves out a teleport's mode therefore gets mode 0, the one that also resets the camera.
int32_t Arg(const SScriptMessage& p_rMessage, int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < p_rMessage.m_nArgc && p_nIndex < 10 ? p_rMessage.m_anArgs[p_nIndex] : 0;
}

SVector3 Sub3(const SVector3& a, const SVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The points of the instance's polyline (null and 0 without one).
const SPolyline* PolylineOf(CInstance_Game& p_rInstance, int32_t* p_pCount)
{
    // The count is the smaller of the points really held and the low 16 bits of m_nCountAndFlags,
    // so a loop up to it stays inside m_aPoints. With 5 points held and a low word of 8, the count
    // is 5.
    const SPolyline* pLine = p_rInstance.GetPolylineMover();
    *p_pCount = pLine != nullptr ? static_cast<int32_t>(std::min<size_t>(pLine->m_aPoints.size(),
                                                                          pLine->m_nCountAndFlags & 0xFFFFu))
                                 : 0;
    return pLine;
}

// The direction an instance gives a teleport: from the first to the second
// point of its polyline when it has one, else its forward axis.
bool GetInstanceEdge(CInstance_Game& p_rInstance, SVector3* p_pFirst, SVector3* p_pSecond)
{
    int32_t nCount = 0;
    const SPolyline* pLine = PolylineOf(p_rInstance, &nCount);
    // A polyline with a single point gives no direction and is treated like none: the edge then
    // runs from the instance's position one step along row 2 of its rotation.
    if (pLine != nullptr && nCount >= 2)
    {
        *p_pFirst = pLine->m_aPoints[0].m_vPosition;
        *p_pSecond = pLine->m_aPoints[1].m_vPosition;
    }
    else
    {
        *p_pFirst = p_rInstance.m_vPosition;
        *p_pSecond = {p_rInstance.m_vPosition.x + p_rInstance.m_aafRotation[2][0],
                      p_rInstance.m_vPosition.y + p_rInstance.m_aafRotation[2][1],
                      p_rInstance.m_vPosition.z + p_rInstance.m_aafRotation[2][2]};
    }
    // Both outputs are written even when the result is false, so callers must test the result
    // before using them.
    return CPersonnage::IsValidPoint(*p_pFirst) && CPersonnage::IsValidPoint(*p_pSecond);
}

// A zero vector comes back unchanged instead of being divided by its length. The impulse and
// mission start cases test for that zero afterwards.
SVector3 Normalised(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}
} // namespace

bool IsSilentProposalKind(int32_t p_nKind)
{
    return p_nKind == 4 || p_nKind == 7 || p_nKind == 14 || p_nKind == 21;
}

void CPersonnage::ReportScriptError(const char* p_szFormat, ...)
{
    // Longer text is cut to 255 characters plus the terminator. The log line names the player,
    // while the world receives the bare text.
    char szText[256];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    ++m_nScriptErrors;
    LogPrint("CPersonnage %d : %s\n", m_nPlayerIndex, szText);
    World().ReportScriptError(szText);
}

// A null result has already been reported, so callers just give up. A negative argument is never
// looked up: -1 is reported as ffffffff.
CInstance_Game* CPersonnage::FindScriptInstance(int32_t p_nArgument, const char* p_szMessage)
{
    CInstance_Game* pInstance = p_nArgument < 0 ? nullptr : World().FindInstance(p_nArgument);
    if (pInstance == nullptr)
        ReportScriptError("%s : instance inconnue %x", p_szMessage, static_cast<uint32_t>(p_nArgument));
    return pInstance;
}

// Each case handled here returns false, whether it succeeded, was refused or did nothing, so the
// result does not tell if the message was carried out. Only the base class can answer otherwise.
bool CPersonnage::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    IPersoWorld& w = World();
    const int32_t a1 = Arg(p_rMessage, 1);
    const int32_t a2 = Arg(p_rMessage, 2);
    switch (p_rMessage.m_nCode)
    {
    case e_PersoMsgNone:
    case e_PersoMsgAccepted:
    case e_PersoMsgNone489:
    case e_PersoMsgNone495:
    case e_PersoMsgNone496:
        return false;
    case e_PersoMsgScriptedWalk:
        m_bWalkOnly = true;
        return false;
    case e_PersoMsgProtect:
        // Hundredths of a second; a negative time protects for none.
        SetInvulnerableTime(a1 > 0 ? float(a1) * 0.01f : 0.0f);
        // Protection also ends the walk-only mode that message 309 switched on. A time argument of
        // 250 gives 2.5 seconds.
        m_bWalkOnly = false;
        return false;
    case e_PersoMsgTeleport:
    {
        CInstance_Game* pTarget = FindScriptInstance(a1, "TELEPORT");
        if (pTarget == nullptr)
            return false;
        // This mode stops only after the lookup, so an unknown instance is still reported.
        if (a2 == e_PersoTeleportSilent)
            return false;
        if (a2 < e_PersoTeleportResetCamera || a2 > e_PersoTeleportPath)
        {
            ReportScriptError("Unknow teleportation mode !");
            return false;
        }
        pTarget->UpdateVisual(1);
        const SVector3 vAt = pTarget->m_vPosition;
        // The check comes before any mode acts, so a refused point leaves the player's control,
        // path and position as they were. The path mode needs it to pass too, although it heads
        // for the edge's first point.
        if (!CheckPoint(vAt, "teleport"))
            return false;
        SVector3 v1{0, 0, 0};
        SVector3 v2{0, 0, 0};
        const bool bEdge = GetInstanceEdge(*pTarget, &v1, &v2);
        // Modes 0, 1 and 2 move the player at once. Control is released first, and a path being
        // followed is stopped, so neither goes on from the old place.
        if (a2 <= e_PersoTeleportAirborne)
        {
            if (m_nState == e_PersoControlled)
                ReleaseControl();
            // Without a valid edge the move controller is not reset here, and the player is moved
            // without a new direction.
            if (bEdge)
            {
                const SVector3 d = Sub3(v2, v1);
                m_MoveController.Reset(&d);
            }
            w.LeaveScriptVolumes(int32_t(m_nId));
            // Mode 2 leaves the player in the air; 0 and 1 put it on the ground.
            SetPosition(vAt, a2 == e_PersoTeleportAirborne);
            if (a2 == e_PersoTeleportAirborne)
                m_bOnGround = false;
            if (IsFollowingPath())
                StopPath();
            if (a2 == e_PersoTeleportResetCamera)
                w.ResetGameCamera();
            LogPrint("CPersonnage %d : teleporte en (%.0f, %.0f, %.0f), mode %d\n", m_nPlayerIndex, double(vAt.x),
                     double(vAt.y), double(vAt.z), a2);
        }
        else if (a2 == e_PersoTeleportWalk)
        {
            SVector3 vFinal = m_MoveController.GetFacing();
            if (bEdge)
                vFinal = Normalised(SVector3{v2.x - v1.x, 1.0f, v2.z - v1.z});
            SVector3 d{vAt.x - m_vPosition.x, 0.0f, vAt.z - m_vPosition.z};
            // The distance must be taken before d is normalised. Height is left out of it, so 600
            // units across the ground at a path speed of 120 give a turn time of 5 seconds; a
            // speed of zero gives a time of 0 rather than a division by zero.
            const float fDistance = std::sqrt(d.x * d.x + d.z * d.z);
            d = Normalised(d);
            const float fRun = GetPathSpeed();
            const float fTime = fRun > 0.0f ? fDistance / fRun : 0.0f;
            m_MoveController.Reset(&d);
            m_MoveController.MoveTo(vAt, vFinal);
            m_MoveController.TurnTo(d, fTime);
            if (IsFollowingPath())
                StopPath();
        }
        else if (bEdge)
        {
            // Only the path mode gets here. It aims at the polyline's first point, or at the
            // instance's own position when there is no usable polyline; with an invalid edge the
            // current path simply continues.
            if (IsFollowingPath())
                StopPath();
            GoToPointByPath(v1);
        }
        return false;
    }
    case e_PersoMsgStopLoopSound:
        // A slot of -1 means no loop sound is held. Setting it back after the stop keeps a
        // repeated message from stopping a slot this player no longer holds.
        if (m_nLoopSoundSlot != -1)
        {
            w.StopLoopSound(m_nLoopSoundSlot, 0.1f);
            m_nLoopSoundSlot = -1;
        }
        return false;
    case e_PersoMsgImpulse:
    {
        // A negative instance gives no direction: no impulse.
        if (a1 < 0)
            return false;
        // Negative arguments have already left above, so here only an instance number that cannot
        // be found is reported.
        CInstance_Game* pTarget = FindScriptInstance(a1, "IMPULSE");
        SVector3 v1{0, 0, 0};
        SVector3 v2{0, 0, 0};
        if (pTarget == nullptr || !GetInstanceEdge(*pTarget, &v1, &v2))
            return false;
        const SVector3 d = Normalised(Sub3(v2, v1));
        // Two coinciding points give a zero direction, which Normalised hands back unchanged; the
        // state is then left alone as well.
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
            return false;
        // The second argument is in hundredths, so 150 becomes 1.5, and zero or less becomes 0.
        m_MoveController.StartImpulse(&d, a2 > 0 ? float(a2) * 0.01f : 0.0f);
        SetState(e_PersoNormal);
        return false;
    }
    case e_PersoMsgReset:
        Reset();
        // Set after Reset, so the player ends with full health whatever Reset leaves there.
        m_fHealth = m_fHealthMax;
        return false;
    case e_PersoMsgClearVariable:
        w.SetScriptVariable(a1, 0);
        return false;
    case e_PersoMsgScreenWalls:
        // The screen-edge walls of a shared screen are not kept by this
        // game: the four instances are checked and the message is accepted.
        for (int32_t i = 1; i <= 4; ++i)
            if (Arg(p_rMessage, i) >= 0 && w.FindInstance(Arg(p_rMessage, i)) == nullptr)
            {
                // The loop stops at the first unknown instance. A negative argument counts as no
                // wall and is skipped, but one left out of the message reads as 0 and is looked
                // up.
                ReportScriptError("SCREEN_WALLS : instance inconnue %x", static_cast<uint32_t>(Arg(p_rMessage, i)));
                return false;
            }
        return false;
    case e_PersoMsgMissionStart:
    {
        // A message for another mission is dropped without an error, so a script can send one for
        // each mission and only the matching one takes effect.
        if (a1 != w.GetMissionNumber())
            return false;
        CInstance_Game* pTarget = FindScriptInstance(a2, "SET_PERSO_MISSION_START_POS");
        if (pTarget == nullptr)
            return false;
        int32_t nCount = 0;
        const SPolyline* pLine = PolylineOf(*pTarget, &nCount);
        if (pLine == nullptr || nCount <= 0)
        {
            ReportScriptError("SET_PERSO_MISSION_START_POS : instance sans polyline : %x, mission %d",
                              static_cast<uint32_t>(pTarget->m_nId), a1);
            return false;
        }
        int32_t nNode = w.RandomInt(nCount);
        // The index is forced into the list whatever the random call returns: with 4 points, a
        // result of 4 becomes 3.
        nNode = nNode < 0 ? 0 : (nNode >= nCount ? nCount - 1 : nNode);
        const SVector3 vAt = pLine->m_aPoints[size_t(nNode)].m_vPosition;
        const SVector3 vDir = Normalised(SVector3{pTarget->m_aafRotation[2][0], pTarget->m_aafRotation[2][1],
                                                  pTarget->m_aafRotation[2][2]});
        // Position and direction are both checked before the first change, so a refused start
        // leaves the old mission start and respawn direction in place.
        if (!CheckPoint(vAt, "mission start") || !IsValidPoint(vDir))
            return false;
        w.LeaveScriptVolumes(int32_t(m_nId));
        m_vMissionStartPos = vAt;
        SetPosition(vAt, false);
        // A zero direction is not stored; the player keeps its earlier respawn direction and
        // heading.
        if (vDir.x != 0.0f || vDir.y != 0.0f || vDir.z != 0.0f)
        {
            m_vRespawnDir = vDir;
            SetMoveDirection(vDir);
        }
        return false;
    }
    case e_PersoMsgStepFlag:
        m_bStepFlag = a1 != 0;
        return false;
    case e_PersoMsgPathClear:
        // A script builds a path over several messages: 440 empties the list, 441 and 442 append
        // to it, 443 walks it. Only the count is cleared here; old nodes remain in the array until
        // they are overwritten.
        m_nPathNodeCount = 0;
        return false;
    case e_PersoMsgPathAddPolyline:
        if (CInstance_Game* pTarget = FindScriptInstance(a1, "CREATE_PATH_ADD_POLYLINE"))
            AddPathPolyline(pTarget);
        return false;
    case e_PersoMsgPathAddController:
        // Tested before the lookup, so a full path reports the capacity error even when the
        // instance is unknown too. AddPathController repeats the test for its other callers.
        if (m_nPathNodeCount >= kPersoScriptPathCapacity)
        {
            ReportScriptError("CREATE_PATH_ADD_CONTROLLER: nombre de noeuds dans perso depass, augmentez buffer");
            return false;
        }
        if (CInstance_Game* pTarget = FindScriptInstance(a1, "CREATE_PATH_ADD_CONTROLLER"))
            AddPathController(pTarget);
        return false;
    case e_PersoMsgPathWalk:
        WalkToPoint(m_PathNodes, m_nPathNodeCount, a1 != 0);
        return false;
    case e_PersoMsgPathStopped:
        // Stopped means not following, so the variable also becomes 1 when no walk was ever
        // started.
        w.SetScriptVariable(a1, m_PathWalk.IsStopped() ? 1 : 0);
        return false;
    case e_PersoMsgGoTo:
        // The lookup only proves that the instance exists; the request is given the argument
        // number, not the pointer.
        if (FindScriptInstance(a1, "GOTO_INSTANCE") != nullptr)
            RequestGoTo(a1);
        return false;
    default:
        return CCharacterMessage::OnScriptMessage(p_rMessage);
    }
}

bool CPersonnage::AddPathPolyline(CInstance_Game* p_pInstance)
{
    int32_t nCount = 0;
    const SPolyline* pLine = p_pInstance != nullptr ? PolylineOf(*p_pInstance, &nCount) : nullptr;
    if (pLine == nullptr)
    {
        ReportScriptError("CREATE_PATH_ADD_POLYLINE : objet sans polyline ajout a %x", static_cast<uint32_t>(m_nId));
        return false;
    }
    // Exactly 100 nodes fit: with 95 stored, a polyline of 5 points is taken and one of 6 is
    // refused whole.
    if (nCount + m_nPathNodeCount > kPersoScriptPathCapacity)
    {
        ReportScriptError("CREATE_PATH_ADD_POLYLINE : nombre de noeuds dans perso depass, augmentez buffer");
        return false;
    }
    // The whole polyline or nothing: a point outside the world refuses it.
    for (int32_t i = 0; i < nCount; ++i)
        if (!IsValidPoint(pLine->m_aPoints[size_t(i)].m_vPosition))
        {
            ReportScriptError("CREATE_PATH_ADD_POLYLINE : point invalide dans %x",
                              static_cast<uint32_t>(p_pInstance->m_nId));
            return false;
        }
    for (int32_t i = 0; i < nCount; ++i)
    {
        SPersoNode& rNode = m_PathNodes[m_nPathNodeCount++];
        rNode.m_nKind = e_PersoNodePoint;
        rNode.m_vPoint = pLine->m_aPoints[size_t(i)].m_vPosition;
        // Cleared because the slot may still hold a control from an earlier path.
        rNode.m_pControl = nullptr;
    }
    // An empty polyline passes the checks above, adds nothing and returns false without a script
    // error.
    return nCount > 0;
}

bool CPersonnage::AddPathController(CInstance_Game* p_pInstance)
{
    if (m_nPathNodeCount >= kPersoScriptPathCapacity)
    {
        ReportScriptError("CREATE_PATH_ADD_CONTROLLER: nombre de noeuds dans perso depass, augmentez buffer");
        return false;
    }
    if (p_pInstance == nullptr || !p_pInstance->IsController())
    {
        ReportScriptError("CREATE_PATH_ADD_CONTROLLER: instance n'est pas un controller %x",
                          p_pInstance != nullptr ? static_cast<uint32_t>(p_pInstance->m_nId) : 0u);
        return false;
    }
    SPersoNode& rNode = m_PathNodes[m_nPathNodeCount++];
    rNode.m_nKind = e_PersoNodeControl;
    // The position is copied now, so the node's point does not follow a control that moves later.
    // The control itself is kept as a pointer and must stay alive as long as the path can use it.
    rNode.m_vPoint = p_pInstance->m_vPosition;
    rNode.m_pControl = p_pInstance;
    return true;
}
