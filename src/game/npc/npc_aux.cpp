/*
 * Lets a character ride an object under it, fades a coloured light over an object, and keeps a
 * keyed list of factor pairs. For riding, Probe stores the ground point in the object's own axes;
 * Update carries that point back to world space with the object's present frame, teleports the
 * owner there and works out a velocity. Both ask ObjectFrameService for the frame, so a function
 * has to be assigned to it before anything is ridden.
 */
#include "game/npc/npc_aux.h"

#include "game/npc/character_services.h"
#include "game/npc/npc_base.h"
#include "scene/world/collision.h"

SVector3 SObjectFrame::ToWorld(const SVector3& p) const
{
    const float(&a)[3][3] = m_aafAxes;
    return {m_vOrigin.x + p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0],
            m_vOrigin.y + p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1],
            m_vOrigin.z + p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2]};
}

SVector3 SObjectFrame::ToLocal(const SVector3& w) const
{
    // The axes must be orthonormal: the transpose then serves as the inverse and undoes ToWorld.
    // Scaled axes would not round-trip.
    const SVector3 d = {w.x - m_vOrigin.x, w.y - m_vOrigin.y, w.z - m_vOrigin.z};
    const float(&a)[3][3] = m_aafAxes;
    return {d.x * a[0][0] + d.y * a[0][1] + d.z * a[0][2], d.x * a[1][0] + d.y * a[1][1] + d.z * a[1][2],
            d.x * a[2][0] + d.y * a[2][1] + d.z * a[2][2]};
}

std::function<bool(int32_t, int32_t, SObjectFrame*)>& ObjectFrameService()
{
    // Without a world table the objects under NPCs are not followed.
    static std::function<bool(int32_t, int32_t, SObjectFrame*)> s_fn = [](int32_t, int32_t, SObjectFrame*) {
        return false;
    };
    return s_fn;
}

void CNpcGroundProbe::Bind(CInstance_Npc* p_pNpc)
{
    m_pOwner = p_pNpc;
    Reset();
}

void CNpcGroundProbe::Reset()
{
    // Probe leaves the velocity alone, so the old one is cleared here.
    Probe();
    m_vVelocity = {0, 0, 0};
}

void CNpcGroundProbe::Probe()
{
    m_bNotOnInstance = true;
    m_fProbeTime = -1.0f;
    if (m_pOwner == nullptr)
        return;
    SVector3 G;
    m_pOwner->GetGroundPoint(&G);
    // With G.y at 100 the probe starts at 110, and a hit below 90 counts as no ground.
    const SGroundProbe g = ProbeCharacterGround({G.x, G.y + 10.0f, G.z});
    // The segment reaches 10 below the ground point.
    const bool bHit = g.m_nKind != 0 && g.m_fHeight >= G.y - 10.0f;
    SObjectFrame oFrame;
    if (bHit && g.m_nKind == e_CollisionInstance && ObjectFrameService()(g.m_nInstance, 0, &oFrame))
    {
        m_bNotOnInstance = false;
        m_nInstanceId = g.m_nInstance;
        m_nPart = 0;
        m_vLocalPoint = oFrame.ToLocal(G);
        m_vWorldPoint = G;
        m_fProbeTime = CharacterNow();
    }
    m_bHasGround = bHit && (g.m_nKind == 2 || g.m_nKind == 3);
}

void CNpcGroundProbe::Update()
{
    m_vVelocity = {0, 0, 0};
    if (m_bNotOnInstance || m_pOwner == nullptr)
        return;
    SObjectFrame oFrame;
    if (!ObjectFrameService()(m_nInstanceId, m_nPart, &oFrame))
    {
        // The object is gone, so riding stops until a later Probe finds another.
        m_bNotOnInstance = true;
        return;
    }
    const SVector3 Q = oFrame.ToWorld(m_vLocalPoint);
    m_pOwner->Teleport(Q, false);
    // A probe and an update in the same frame give no elapsed time: the
    // velocity then stays zero.
    const float fElapsed = CharacterNow() - m_fProbeTime;
    // The world point and time stay those of the last Probe, so this is the mean velocity since
    // then: a shift of 30 in 0.5 gives 60.
    if (m_fProbeTime >= 0.0f && fElapsed > 0.0f)
        m_vVelocity = {(Q.x - m_vWorldPoint.x) / fElapsed, (Q.y - m_vWorldPoint.y) / fElapsed,
                       (Q.z - m_vWorldPoint.z) / fElapsed};
}

void CHitFlash::Start(float p_fTime, float p_fRed, float p_fGreen, float p_fBlue, float p_fIntensity, float p_fValue)
{
    m_fDuration = m_fTimeLeft = p_fTime;
    m_afColour[0] = p_fRed;
    m_afColour[1] = p_fGreen;
    m_afColour[2] = p_fBlue;
    m_afColour[3] = 1.0f;
    m_fIntensity = p_fIntensity;
    m_fValue = p_fValue;
}

void CHitFlash::Update()
{
    if (m_fTimeLeft <= 0.0f)
        return;
    if (m_pOwner != nullptr)
        m_pOwner->SetLightFlash(GetLevel(), m_afColour, m_fValue);
    // Time comes off after the light is set, so the first frame shows full intensity. The override
    // is cleared once, as later calls return at the top.
    m_fTimeLeft -= CharacterFrameTime();
    if (m_fTimeLeft <= 0.0f && m_pOwner != nullptr)
        m_pOwner->ClearMaterialOverride();
}

void CHitFlash::Reset()
{
    m_fTimeLeft = 0.0f;
    m_fDuration = 0.0f;
    if (m_pOwner != nullptr)
        m_pOwner->ClearMaterialOverride();
}

// New nodes go in front, so for a duplicate key Find answers with the latest pair.
void SFactorList::Add(int32_t p_nKey, float p_fA, float p_fB) { m_pHead = new SNode{p_nKey, p_fA, p_fB, m_pHead}; }

bool SFactorList::Find(int32_t p_nKey, float* p_pA, float* p_pB) const
{
    if (m_pHead == nullptr)
    {
        *p_pA = 1.0f;
        *p_pB = 1.0f;
        return true;
    }
    for (const SNode* p = m_pHead; p != nullptr; p = p->m_pNext)
        if (p->m_nKey == p_nKey)
        {
            *p_pA = p->m_fA;
            *p_pB = p->m_fB;
            return true;
        }
    return false;
}

void SFactorList::Clear()
{
    while (m_pHead != nullptr)
    {
        SNode* p = m_pHead;
        m_pHead = p->m_pNext;
        delete p;
    }
}
