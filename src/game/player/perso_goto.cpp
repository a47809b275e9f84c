// The player's scripted path walk, the delayed go-to request and the control
// proposals.
#include <cmath>

#include "game/objects/perso_control_instance.h"
#include "game/player/perso_script_messages.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"

namespace
{
// Moves the player along a list of nodes, starts such a walk after a short random delay, and hands
// the player to controls it reaches or accepts. RequestGoTo arms m_Goto; UpdateDelayedGoto counts
// it down, gets nodes from FindPathNodes and passes them to WalkToPoint, which copies them into
// m_PathWalk. StepPathWalk then uses up m_PathWalk, giving one frame's displacement per call.
// UpdateControlProposals is a separate per-frame step that reads the controller list and empties
// it on the way out.
CPersoControlInstance* AsControl(CInstance_Game* p_pInstance)
{
    return dynamic_cast<CPersoControlInstance*>(p_pInstance);
}
} // namespace

// ---- the scripted path ----

void CPersonnage::WalkToPoint(const SPersoNode* p_pNodes, int32_t p_nCount, bool p_bFast)
{
    // The old walk stops before the new list is checked, so a null or empty list still ends it.
    if (IsFollowingPath())
        StopPath();
    if (p_pNodes == nullptr || p_nCount <= 0)
        return;
    // A longer list loses its tail, so a control placed on a node past the capacity would not be
    // reached.
    const int32_t n = p_nCount > kPersoScriptPathCapacity ? kPersoScriptPathCapacity : p_nCount;
    for (int32_t i = 0; i < n; ++i)
        m_PathWalk.m_aNodes[i] = p_pNodes[i];
    m_PathWalk.m_nCount = n;
    m_PathWalk.m_nIndex = 0;
    const float fRun = GetPathSpeed();
    // The run speed needs both the request and a positive GetPathSpeed; otherwise the walk speed
    // keeps the path from standing still.
    m_PathWalk.m_fSpeed = p_bFast && fRun > 0.0f ? fRun : kPersoScriptWalkSpeed;
    m_PathWalk.m_bFollowing = true;
    LogPrint("CPersonnage %d : chemin de %d noeud(s) a %.0f\n", m_nPlayerIndex, n, double(m_PathWalk.m_fSpeed));
}

void CPersonnage::GoToPointByPath(const SVector3& p_rPoint)
{
    // A rejected target, like a path that is not found below, leaves a walk already under way
    // untouched. UpdateDelayedGoto differs: it stops the old walk first.
    if (!CheckPoint(p_rPoint, "path target"))
        return;
    SPersoNode aNodes[kPersoScriptPathCapacity];
    const int32_t n = FindPathNodes(p_rPoint, aNodes);
    if (n > 0)
        WalkToPoint(aNodes, n, true);
}

int32_t CPersonnage::FindPathNodes(const SVector3& p_rTarget, SPersoNode (&p_raNodes)[kPersoScriptPathCapacity])
{
    SVector3* pBuffer = GetPathBuffer();
    const int32_t nFound = World().FindPath(m_vPosition, p_rTarget, pBuffer, kPersoPathNodeCapacity);
    if (nFound < 1)
    {
        LogPrint("GotoInstance impossible, pathfinding can't reach end\n");
        return 0;
    }
    // A path over the capacity keeps its first nodes, so the walk ends partway to the target. Only
    // the points are written: the kinds and controls stay as the caller's array has them.
    const int32_t n = nFound < kPersoScriptPathCapacity ? nFound : kPersoScriptPathCapacity;
    for (int32_t i = 0; i < n; ++i)
        p_raNodes[i].m_vPoint = pBuffer[i];
    return n;
}

// False means that no walk was running, and p_pMove is then not written. The call that finishes
// the walk still returns true with its last move. The position itself is not changed here.
bool CPersonnage::StepPathWalk(SVector3* p_pMove)
{
    SPersoPathWalk& w = m_PathWalk;
    if (!w.m_bFollowing)
        return false;
    // The distance to spend this frame, which may cover several nodes. At 300 units a second and
    // 0.02 s it is 6: a node 2 away and the next 3 further are both passed, and 1 is left toward
    // the third.
    float fLeft = w.m_fSpeed * m_fDeltaTime;
    SVector3 vAt = m_vPosition;
    SVector3 vMove{0, 0, 0};
    while (w.m_nIndex < w.m_nCount)
    {
        const SPersoNode& rNode = w.m_aNodes[w.m_nIndex];
        const float dx = rNode.m_vPoint.x - vAt.x;
        const float dz = rNode.m_vPoint.z - vAt.z;
        const float fDistance = std::sqrt(dx * dx + dz * dz);
        // Tested before the ordinary passing rule and with four times its reach, so the control
        // takes over before the player walks onto its point.
        if (rNode.m_nKind == e_PersoNodeControl && fDistance <= kPersoPathNodeReach * 4.0f)
        {
            // The control takes the player over from here (a ladder
            // climbed), once the player is free to be taken (not while it
            // still gets up at its spawn, say): until then it waits there.
            if (m_nState != e_PersoNormal)
                break;
            // The flag drops before TakeControlOf runs, so the walk is already over when the
            // control receives the player.
            w.m_bFollowing = false;
            if (CPersoControlInstance* pControl = AsControl(rNode.m_pControl))
                World().TakeControlOf(*pControl, *this, pControl->GetControlType());
            else if (rNode.m_pControl != nullptr)
                World().TakeControlOf(*rNode.m_pControl, *this, -1);
            LogPrint("CPersonnage %d : chemin fini au controle %x\n", m_nPlayerIndex,
                     rNode.m_pControl != nullptr ? static_cast<uint32_t>(rNode.m_pControl->m_nId) : 0u);
            break;
        }
        // A node is passed once reached, or, short of the last one, once
        // close enough to turn toward the next.
        const bool bLast = w.m_nIndex + 1 >= w.m_nCount;
        // The last node has to be reached exactly; the nearness rule would stop the walk short of
        // its end.
        if (fDistance <= fLeft || (!bLast && fDistance <= kPersoPathNodeReach))
        {
            const float fStep = fDistance < fLeft ? fDistance : fLeft;
            // A node at the current point has no direction, and dividing by its zero distance
            // would spoil the move.
            if (fDistance > 0.0f)
            {
                vMove.x += dx / fDistance * fStep;
                vMove.z += dz / fDistance * fStep;
                // vAt follows the planned move, so the next node is measured from where this step
                // ends and not from m_vPosition.
                vAt.x += dx / fDistance * fStep;
                vAt.z += dz / fDistance * fStep;
            }
            fLeft -= fStep;
            ++w.m_nIndex;
            continue;
        }
        vMove.x += dx / fDistance * fLeft;
        vMove.z += dz / fDistance * fLeft;
        // The facing turns only toward a node still ahead, so a frame that passes the last node
        // keeps the previous one.
        SVector3 vFacing{dx, 0.0f, dz};
        m_MoveController.Reset(&vFacing);
        break;
    }
    if (w.m_nIndex >= w.m_nCount)
        w.m_bFollowing = false;
    *p_pMove = vMove;
    return true;
}

// ---- the delayed go-to ----

void CPersonnage::RequestGoTo(int32_t p_nTargetArgument)
{
    // A second request replaces the first, with its own delay.
    float fDelay = World().RandomUnit() * kPersoGotoMaxDelay;
    // UpdateDelayedGoto reads a delay of 0 as no request, so a draw of 0 becomes a tiny positive
    // delay. The negated test catches NaN as well.
    if (!(fDelay > 0.0f))
        fDelay = 0.001f;
    m_Goto.m_fDelay = fDelay > kPersoGotoMaxDelay ? kPersoGotoMaxDelay : fDelay;
    m_Goto.m_nTargetId = p_nTargetArgument;
    m_Goto.m_bTargetIsInstance = true;
}

void CPersonnage::UpdateDelayedGoto()
{
    if (m_Goto.m_fDelay <= 0.0f)
        return;
    m_Goto.m_fDelay -= m_fDeltaTime;
    if (m_Goto.m_fDelay > 0.0f)
        return;
    m_Goto.m_fDelay = 0.0f;
    if (m_nState == e_PersoControlled && m_pControl != nullptr)
        if (CPersoControlInstance* pBusy = AsControl(m_pControl); pBusy != nullptr && !pBusy->IsUsable())
        {
            // The control holding the player is not usable now, so the request is armed again and
            // retried on a later frame instead of being lost.
            m_Goto.m_fDelay = 0.001f;
            return;
        }
    SVector3 vTarget = m_Goto.m_vTarget;
    CInstance_Game* pEndControl = nullptr;
    if (m_Goto.m_bTargetIsInstance)
    {
        // The instance is looked up again: it may have gone since the request.
        CInstance_Game* pTarget = World().FindInstance(m_Goto.m_nTargetId);
        if (pTarget == nullptr)
        {
            LogPrint("GotoInstance impossible, instance %x gone\n", static_cast<uint32_t>(m_Goto.m_nTargetId));
            return;
        }
        vTarget = pTarget->m_vPosition;
        if (CPersoControlInstance* pControl = AsControl(pTarget))
        {
            SVector3 vApproach = vTarget;
            // A control is approached at its use point as seen from the player; the instance's own
            // position serves when that point is not valid.
            pControl->GetUsePoint(m_vPosition, &vApproach, nullptr);
            if (IsValidPoint(vApproach))
                vTarget = vApproach;
            pEndControl = pTarget;
        }
    }
    // From here on a bad target or a missing path leaves the player without a walk, since the old
    // one is already stopped.
    if (IsFollowingPath())
        StopPath();
    if (!IsValidPoint(vTarget))
        return;
    SPersoNode aNodes[kPersoScriptPathCapacity];
    const int32_t n = FindPathNodes(vTarget, aNodes);
    if (n < 1)
        return;
    if (pEndControl != nullptr)
    {
        // The mark goes on the last node kept, after any cut to capacity, so WalkToPoint cannot
        // drop it.
        aNodes[n - 1].m_nKind = e_PersoNodeControl;
        aNodes[n - 1].m_pControl = pEndControl;
    }
    WalkToPoint(aNodes, n, true);
}

void CPersonnage::ClearPendingImpact()
{
    if (!m_bPendingImpact)
        return;
    m_bPendingImpact = false;
    for (float& f : m_afPendingImpact)
        f = 0.0f;
}

// ---- control proposals ----

CPersonnage* CPersonnage::FindFirstPlayer()
{
    return GetPersonnage(0);
}

void CPersonnage::ResetTorsoHeading()
{
    const SVector3& f = m_MoveController.GetFacing();
    // Measured from +z toward +x and brought into 0 to 2 pi: facing +x gives 1.571, facing -x
    // gives -1.571 and then 4.712.
    float fHeading = std::atan2(f.x, f.z);
    constexpr float kTwoPi = 6.2831855f;
    fHeading = std::fmod(fHeading, kTwoPi);
    if (fHeading < 0.0f)
        fHeading += kTwoPi;
    // A tiny negative angle plus 2 pi can round to 2 pi itself, which is outside the range. NaN
    // also ends as 0 here.
    if (!(fHeading < kTwoPi))
        fHeading = 0.0f;
    m_fTorsoHeading = fHeading;
}

void CPersonnage::UpdateControlProposals()
{
    m_bPromptShown = false;
    // The controls propose themselves again every frame.
    struct SClearAfter
    {
        // The destructor empties the list on every return below, so a proposal does not outlive
        // its frame.
        CPersonnage& r;
        ~SClearAfter() { r.ClearControllers(); }
    } ClearAfter{*this};
    if (!m_bInputEnabled || !m_bLocallyOwned)
        return;
    IPersoWorld& w = World();
    if (m_fProposalTimer > 0.0f)
    {
        // While this timer runs no proposal is shown or taken, including on the frame where it
        // expires.
        m_fProposalTimer -= m_fDeltaTime;
        if (m_fProposalTimer <= 0.0f)
        {
            m_fProposalTimer = 0.0f;
            m_afStatValues[0] = 3.0f;
            m_afStatValues[2] = 0.0f;
        }
        return;
    }
    // The hold counter counts this frame's press of the interact goal: a
    // proposal that asks for a press (a hold count of 1) is taken when the
    // player presses, one that asks for none (0) at once.
    // An offer of the context action this frame has the press and the prompt.
    const bool bContextOffer = m_nOffer != e_PersoOfferNone;
    m_nProposalHold = !bContextOffer && w.IsJustPressed(m_nPadIndex, kPersoProposalGoal) ? 1 : 0;
    m_bProposalReady = true;
    m_bProposalEngaged = m_nState == e_PersoControlled && m_pControl != nullptr;
    const SVector3 vHead{m_vPosition.x, m_vPosition.y + GetHeight() + kPersoPromptAboveHead, m_vPosition.z};
    float x = 0.0f;
    float y = 0.0f;
    if (m_bProposalEngaged)
    {
        if (w.ProjectToScreen(vHead, &x, &y))
        {
            w.DrawControlPrompt(x, y);
            m_bPromptShown = true;
        }
        return;
    }
    if (GetControllerCount() < 1 || m_nState != e_PersoNormal)
        return;
    // Only the first entry counts this frame. It is copied, so it does not depend on the list
    // while TakeControlOf runs.
    const SControllerEntry First = GetController(0);
    if (!w.ProjectToScreen(vHead, &x, &y))
        return;
    // These conditions hide the prompt only: a silent kind, or one met under protection, can still
    // be taken below.
    if (m_fProtectionTime <= 0.0f && !bContextOffer && !IsSilentProposalKind(First.m_nFirst))
    {
        w.DrawControlPrompt(x, y);
        m_bPromptShown = true;
        if (m_nPromptKindLogged != First.m_nFirst)
        {
            m_nPromptKindLogged = First.m_nFirst;
            LogPrint("CPersonnage %d : proposition %d de %x affichee\n", m_nPlayerIndex, First.m_nFirst,
                     static_cast<uint32_t>(First.m_nControllerId));
        }
    }
    if (m_nProposalHold >= First.m_nFourth && m_bProposalReady)
    {
        // Recorded before the instance is looked up, so it is set even when the controller has
        // gone.
        m_CurrentProposal = First;
        m_bProposalReady = false;
        CInstance_Game* pControl = w.FindInstance(First.m_nControllerId);
        if (pControl == nullptr || !pControl->IsController())
            return;
        LogPrint("CPersonnage %d : controle %x active (genre %d)\n", m_nPlayerIndex,
                 static_cast<uint32_t>(pControl->m_nId), First.m_nFirst);
        w.TakeControlOf(*pControl, *this, First.m_nFirst);
    }
}
