/*
 * Works out a node's rotation and position for a frame and fades out the old pose when the
 * animation changes. Advance comes first in a frame: it notices the change, starts the fade and
 * counts it down. BlendNode then samples the layers or the base animation, mixes in the old pose
 * and stores the result. Two pose tables carry this from frame to frame: one is written, the other
 * stays frozen as the pose to fade from, and StartCrossFade swaps them.
 */
#include "scene/model/blending.h"

#include "platform/game_clock.h"
#include "scene/model/instance_polygonal.h"

// An owner without a model leaves both pose tables empty; BlendNode then still samples but neither
// fades nor stores.
CBlending::CBlending(CInstance_Polygonal* p_pOwner) : m_pOwner(p_pOwner)
{
    const size_t n = p_pOwner && p_pOwner->m_pModel ? size_t(p_pOwner->m_pModel->m_nNodeCount) : 0;
    m_aPoses[0].assign(n, SBlendPoseEntry());
    m_aPoses[1].assign(n, SBlendPoseEntry());
    CBlending::Reset();
}

void CBlending::Reset()
{
    // Duration and remaining time must differ while no fade runs, because StartCrossFade takes
    // equal values for a fade just begun and refuses another.
    m_fDuration = -1.0f;
    m_fRemaining = 0.0f;
    m_nLayerCount = 0;
    m_nLastAnimation = -1;
}

void CBlending::SetTransitionRules(const SBlendRule* p_pRules, int32_t p_nCount)
{
    // Only the pointer is kept, so the rule array has to outlive its use in Advance.
    m_pRules = p_pRules;
    m_nRuleCount = p_pRules ? p_nCount : 0;
}

bool CBlending::SetLayer(int32_t p_nLayer, const SBlendLayer& p_rLayer)
{
    if (p_nLayer < 0 || p_nLayer >= kBlendMaxLayers)
        return false;
    SBlendLayer l = p_rLayer;
    l.m_fWeight = l.m_fWeight < 0.0f ? 0.0f : (l.m_fWeight > 1.0f ? 1.0f : l.m_fWeight);
    m_aLayers[p_nLayer] = l;
    // The count is the highest index set plus one, not the number of layers in use; BlendNode
    // passes over slots whose mask bit is -1.
    if (p_nLayer >= m_nLayerCount)
        m_nLayerCount = p_nLayer + 1;
    return true;
}

void CBlending::Advance(float p_fStep)
{
    const int32_t nCurrent = m_pOwner->m_nCurrentAnimation;
    if (m_nLastAnimation != -1 && m_nLastAnimation != nCurrent && m_pRules)
        for (int32_t i = 0; i < m_nRuleCount; ++i)
        {
            const SBlendRule& r = m_pRules[i];
            // The first matching rule ends the search, so a rule with -1 hides the more specific
            // ones behind it.
            if ((r.m_nFrom == m_nLastAnimation || r.m_nFrom == -1) && (r.m_nTo == nCurrent || r.m_nTo == -1))
            {
                StartCrossFade(r.m_fDuration);
                if (r.m_bKeepOwnStart == 0 && m_pOwner->m_fRate != 0.0f && g_pGameClock)
                {
                    const float fNow =
                        m_pOwner->m_bGameClock ? g_pGameClock->m_fGameTime : g_pGameClock->m_fTotalTime;
                    // Moves the start back so that the new animation is already at m_fPhase: at
                    // time 10 with a duration of 2, rate 1 and phase 0.25 the start becomes 9.5. A
                    // rate of 0 is kept out above because it divides here.
                    m_pOwner->m_fStart = fNow - (m_pOwner->GetAnimDuration(nCurrent) / m_pOwner->m_fRate) * m_fPhase;
                }
                break;
            }
        }
    // The last step may take this below 0; BlendNode tests for more than 0, and the next Advance
    // restores the idle values.
    if (m_fRemaining > 0.0f)
        m_fRemaining -= p_fStep;
    else
    {
        m_fDuration = -1.0f;
        m_fRemaining = 0.0f;
    }
    m_nLastAnimation = nCurrent;
}

void CBlending::StartCrossFade(float p_fDuration)
{
    if (m_fDuration == m_fRemaining)
        return;
    m_fDuration = p_fDuration;
    m_fRemaining = p_fDuration;
    // The table written last becomes the frozen one. As it holds poses after fading, a fade that
    // interrupts another goes on from the pose reached so far.
    const int32_t n = m_nCurrent;
    m_nCurrent = m_nPrevious;
    m_nPrevious = n;
}

void CBlending::BlendNode(const STrackNode& p_rNode, int32_t p_nIndex, int32_t a, float x, SQuaternion* p_pR,
                          SVector3* p_pP, bool* p_pHasR, bool* p_pHasP)
{
    const SQuaternion kIdentity = {0, 0, 0, 1};
    SQuaternion R = kIdentity;
    bool bLayer = false;
    *p_pHasR = false;
    for (int32_t i = 0; i < m_nLayerCount && i < kBlendMaxLayers; ++i)
    {
        const SBlendLayer& l = m_aLayers[i];
        // The range test comes first because a shift by a negative count or by 32 and more is
        // undefined.
        if (l.m_nMaskBit < 0 || l.m_nMaskBit > 31 || !(p_rNode.m_anAccumulated[2] & (1u << l.m_nMaskBit)))
            continue;
        bLayer = true;
        SQuaternion RA = kIdentity, RB = kIdentity;
        const bool bA = SampleRotation(p_rNode, l.m_nAnimationA, l.m_fTimeA, &RA) == 0;
        const bool bB = SampleRotation(p_rNode, l.m_nAnimationB, l.m_fTimeB, &RB) == 0;
        if (!bA)
            RA = kIdentity;
        if (!bB)
            RB = kIdentity;
        // Weight 1 gives animation B, weight 0 animation A. R is overwritten, not accumulated: of
        // several layers that cover the node the last one decides, and the base animation is not
        // sampled at all.
        QuaternionSlerp(&R, RB, RA, 1.0f - l.m_fWeight);
        *p_pHasR = bA || bB;
    }
    if (!bLayer)
    {
        *p_pHasR = SampleRotation(p_rNode, a, x, &R) == 0;
        if (!*p_pHasR)
            R = kIdentity;
    }
    const bool bIndex = p_nIndex >= 0 && size_t(p_nIndex) < m_aPoses[0].size();
    if (m_fRemaining > 0.0f && m_fDuration > 0.0f && bIndex)
    {
        SQuaternion Out;
        // With 0.05 left of 0.2 the factor is 0.75: a quarter old pose, three quarters new.
        QuaternionSlerp(&Out, m_aPoses[m_nPrevious][size_t(p_nIndex)].m_qRotation, R,
                        1.0f - m_fRemaining / m_fDuration);
        R = Out;
    }
    SVector3 P = {0, 0, 0};
    bLayer = false;
    *p_pHasP = false;
    for (int32_t i = 0; i < m_nLayerCount && i < kBlendMaxLayers; ++i)
    {
        const SBlendLayer& l = m_aLayers[i];
        if (l.m_nMaskBit < 0 || l.m_nMaskBit > 31 || !(p_rNode.m_anAccumulated[2] & (1u << l.m_nMaskBit)))
            continue;
        bLayer = true;
        SVector3 PA = {0, 0, 0}, PB = {0, 0, 0};
        const bool bA = SamplePosition(p_rNode, l.m_nAnimationA, l.m_fTimeA, &PA) == 0;
        const bool bB = SamplePosition(p_rNode, l.m_nAnimationB, l.m_fTimeB, &PB) == 0;
        if (!bA)
            PA = {0, 0, 0};
        if (!bB)
            PB = {0, 0, 0};
        const float w = l.m_fWeight;
        P = {w * PB.x + (1 - w) * PA.x, w * PB.y + (1 - w) * PA.y, w * PB.z + (1 - w) * PA.z};
        *p_pHasP = bA || bB;
    }
    if (!bLayer)
    {
        *p_pHasP = SamplePosition(p_rNode, a, x, &P) == 0;
        if (!*p_pHasP)
            P = {0, 0, 0};
    }
    if (m_fRemaining > 0.0f && m_fDuration > 0.0f && bIndex)
    {
        const float e = m_fRemaining / m_fDuration;
        const SVector3& Q = m_aPoses[m_nPrevious][size_t(p_nIndex)].m_vPosition;
        P = {e * Q.x + (1 - e) * P.x, e * Q.y + (1 - e) * P.y, e * Q.z + (1 - e) * P.z};
    }
    if (bIndex)
    {
        m_aPoses[m_nCurrent][size_t(p_nIndex)].m_qRotation = R;
        m_aPoses[m_nCurrent][size_t(p_nIndex)].m_vPosition = P;
    }
    *p_pR = R;
    *p_pP = P;
}
