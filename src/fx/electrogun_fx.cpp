/*
 * Runs a lightning gun whose beam jumps along a chain of characters. Update is the frame's entry:
 * on the machine that owns the shooter it builds, cuts and extends the chain, deals the damage and
 * sends chain messages to the replicas, where OnNetworkMessage fills the same array. m_nCount is
 * the number of stored links and m_nShown the number revealed so far; drawing, damage and sounds
 * follow the shown ones. A chain that lasts long enough sets its targets on fire and ends.
 */
#include "fx/electrogun_fx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/character_fx.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "media/play_sound.h"
#include "network/net_msg_damage.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "script/gameplay/loop_sound_table.h"
#include "scene/instances/sarvel_light.h"

IFxElectroWorld* g_pFxElectroWorld = nullptr;

namespace
{
constexpr float kCos30 = 0.8660254f;
// 2000 units squared, so distances compare without a square root.
constexpr float kConeRange2 = 4000000.0f;
constexpr float kBoltMaxLength = 1400.0f; // the band is 0.7 of it wide

float Now()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
SVector3 Sub(const SVector3& a, const SVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Scale(const SVector3& a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
float Dot(const SVector3& a, const SVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length2(const SVector3& a)
{
    return Dot(a, a);
}
// A zero vector stays zero, so a character exactly at a cone's apex gives a dot product of 0 and
// fails the cone test.
SVector3 Unit(const SVector3& a)
{
    const float l = std::sqrt(Length2(a));
    return l > 0.0f ? Scale(a, 1.0f / l) : SVector3{0, 0, 0};
}
SVector3 Horizontal(const SVector3& a)
{
    return Unit({a.x, 0.0f, a.z});
}
constexpr int32_t kSoundStandbyLoop = 1043;
constexpr int32_t kSoundNoTargetLoop = 1045;
constexpr int32_t kSoundBeamOff = 1046;
constexpr int32_t kSoundBeamLoop = 1047;

// The slot is cleared even without a sound table, and a negative slot is skipped, so this can be
// called every frame. Callers read a negative slot as "not playing" and may then start the loop
// again.
void StopLoop(int32_t& p_rSlot, float p_fFade)
{
    if (p_rSlot >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(p_rSlot, p_fFade);
    p_rSlot = -1;
}

uint32_t Grey(float f)
{
    // Brightness 1 gives 128 in all four bytes, alpha included; 0.5 gives 64.
    const long n = std::lround(std::clamp(f, 0.0f, 1.0f) * 128.0f);
    const uint32_t b = uint32_t(n);
    return (b << 24) | (b << 16) | (b << 8) | b;
}
} // namespace

CFX_Electrogun::CFX_Electrogun()
{
    // Starts the second bolt 0.1 s into its 0.2 s cycle, so the two do not fade and change texture
    // together.
    m_aBolts[1] = {0.1f, 2, 1, 0};
}

CFX_Electrogun::~CFX_Electrogun()
{
    // The loops are started with the address of m_vOrigin, so they are stopped while this object
    // still exists.
    StopSounds();
    ReleaseLight();
}

void CFX_Electrogun::StopSounds()
{
    StopLoop(m_nBeamLoop, 0.1f);
    StopLoop(m_nNoTargetLoop, 0.1f);
    StopLoop(m_nStandbyLoop, 0.1f);
}

void CFX_Electrogun::ResetSoundTimes()
{
    // Far enough back for each minimum gap to have passed, even at game time 0.
    m_fLastStartSound = -100.0f;
    m_fLastFizzleSound = -100.0f;
    m_fLastBreakSound = -100.0f;
}

void CFX_Electrogun::Reset()
{
    StopSounds();
    ReleaseLight();
    ResetSoundTimes();
    ClearChain();
    m_pAimed = nullptr;
    m_bActive = 0;
    m_bFirstTick = 1;
    m_fDamageTimer = 0.0f;
    m_fChainTime = 0.0f;
    m_fRevealTimer = 0.0f;
    m_fBeamFade = 0.0f;
}

// Searching hums the no-target loop; a chain fades the beam loop in over
// 0.3 s. The standby loop is for the idle gun only.
void CFX_Electrogun::UpdateSounds()
{
    CLoopSoundTable* pLoops = g_pLoopSoundTable;
    if (m_nShown < 1)
    {
        StopLoop(m_nBeamLoop, 0.2f);
        if (m_nNoTargetLoop < 0 && pLoops != nullptr)
            m_nNoTargetLoop = pLoops->Add(kSoundNoTargetLoop, 1.8f, &m_vOrigin.x, 1.0f, this);
    }
    else
    {
        if (m_nBeamLoop < 0 && pLoops != nullptr)
        {
            // Starts silent; the fade below raises it, reaching half volume after 0.15 s.
            m_nBeamLoop = pLoops->Add(kSoundBeamLoop, 0.0f, &m_vOrigin.x, 1.0f, this);
            m_fBeamFade = 0.0f;
        }
        if (m_nBeamLoop >= 0 && pLoops != nullptr)
        {
            m_fBeamFade += g_fFxTimeStep;
            pLoops->SetVolume(m_nBeamLoop, std::min(m_fBeamFade / 0.3f, 1.0f));
        }
        StopLoop(m_nNoTargetLoop, 0.2f);
    }
    StopLoop(m_nStandbyLoop, 0.1f);
}

// The beam dies out with a fizzle while its loop still plays (the frame
// the chain is lost), not sooner than 0.3 s after the start or another
// fizzle.
void CFX_Electrogun::PlayFizzleSound()
{
    // Update calls this before UpdateSounds, which gives up the beam loop once no link is shown.
    // The slot is therefore still held in the frame the chain is lost and negative in the next, so
    // one loss gives one fizzle at most.
    if (m_nBeamLoop < 0 || Now() - m_fLastStartSound <= 0.3f || Now() - m_fLastFizzleSound <= 0.3f)
        return;
    g_pFxElectroWorld->SendSound(1042, 0.5f, m_vOrigin);
    m_fLastFizzleSound = Now();
}

// Called in every frame without firing. A beam loop that is still held marks the first of them, so
// the switch-off sound plays once, and only if the last start sound is more than 0.5 s old. An
// empty gun gets no standby loop.
void CFX_Electrogun::ReleaseTrigger(bool p_bEmpty)
{
    if (m_nBeamLoop >= 0)
    {
        StopLoop(m_nBeamLoop, 0.2f);
        if (Now() - m_fLastStartSound > 0.5f)
        {
            const float af[3] = {m_vOrigin.x, m_vOrigin.y, m_vOrigin.z};
            PlayGameSound3D(kSoundBeamOff, nullptr, 1.0f, 1.0f, af, 200.0f, 1.5f);
        }
    }
    StopLoop(m_nNoTargetLoop, 0.2f);
    if (p_bEmpty)
        StopLoop(m_nStandbyLoop, 0.1f);
    else if (m_nStandbyLoop < 0 && g_pLoopSoundTable != nullptr)
        m_nStandbyLoop = g_pLoopSoundTable->Add(kSoundStandbyLoop, 0.3f, &m_vOrigin.x, 1.0f, this);
}

bool CFX_Electrogun::IsLocal() const
{
    // Also the null check for the owner's side: the helpers Update calls only when this is true
    // use g_pFxElectroWorld without testing it.
    return g_pFxElectroWorld != nullptr && m_pOwner != nullptr && g_pFxElectroWorld->IsOwnedHere(*m_pOwner);
}

int32_t CFX_Electrogun::Capacity(const SElectroTuning& t) const
{
    // The first target is not a propagation, so 3 propagations allow 4 links. The clamp keeps room
    // for at least that target and never exceeds kFxElectroChainMax.
    return std::clamp(t.m_nPropagations + 1, 1, kFxElectroChainMax);
}

// A target that cannot be shocked counts as no aim, which makes the owner's next firing Update
// drop the chain.
void CFX_Electrogun::SetAimedTarget(IFxCharacter* p_pTarget)
{
    m_pAimed = p_pTarget != nullptr && g_pFxElectroWorld != nullptr && g_pFxElectroWorld->IsShockable(*p_pTarget)
                   ? p_pTarget
                   : nullptr;
}

bool CFX_Electrogun::IsInChain(const IFxCharacter* p) const
{
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aChain[i].m_pTarget == p)
            return true;
    return false;
}

bool CFX_Electrogun::IsCandidate(IFxCharacter* p) const
{
    return p != nullptr && p != m_pOwner && p->IsFxVisible() && p->IsFxAlive();
}

// Accepts characters within range that are no nearer to the gun than the reference, given as a
// squared distance, so a chain built with it runs outward. The cone's tip lies 150 units behind
// the gun, so at the gun itself it already reaches about 87 units to each side.
bool CFX_Electrogun::InCone(IFxCharacter* p, const SVector3& h, float p_fReference2) const
{
    const SVector3 P = p->GetFxPosition();
    const float d2 = Length2(Sub(P, m_vOrigin));
    if (d2 > kConeRange2 || d2 < p_fReference2)
        return false;
    const SVector3 Apex = Sub(m_vOrigin, Scale(h, 150.0f));
    return Dot(Horizontal(Sub(P, Apex)), h) >= kCos30;
}

void CFX_Electrogun::ClearChain()
{
    // Update compares the first entry with the aim even when the count is 0, so it has to be
    // emptied too. The later entries are reached only through the counts.
    m_aChain[0].m_pTarget = nullptr;
    m_nCount = 0;
    m_nShown = 0;
    m_pLocked = nullptr;
}

void CFX_Electrogun::BroadcastChain()
{
    if (g_pFxElectroWorld == nullptr)
        return;
    // Replicas empty their chain and rebuild it from the appends, so an empty chain is sent as the
    // clear alone. A missing target goes out as -1, which the receiver refuses.
    g_pFxElectroWorld->SendToReplicas(kFxMsgElectroClear, nullptr, 0);
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        const int16_t nIndex = m_aChain[i].m_pTarget != nullptr ? int16_t(m_aChain[i].m_pTarget->GetFxInstanceId()) : -1;
        g_pFxElectroWorld->SendToReplicas(kFxMsgElectroAppend, &nIndex, int32_t(sizeof(nIndex)));
    }
}

// Walks outward from the first target, which must not be null. Candidates are sorted by distance
// from the gun, and each is linked if it is close enough to the last linked chest with a clear
// line between. One that fails is passed over and the walk goes on. With a longest link of 500 and
// characters in a row at 300, 700 and 1300, the second is linked over 400 units and the third, 600
// further, is not.
int32_t CFX_Electrogun::BuildChain(const SVector3& p_vOrigin, const SVector3& h, IFxCharacter* p_pFirst)
{
    m_vOrigin = p_vOrigin;
    const SElectroTuning t = g_pFxElectroWorld != nullptr ? g_pFxElectroWorld->GetTuning(m_nItem) : SElectroTuning();
    const int32_t nCapacity = Capacity(t);
    struct SCandidate
    {
        IFxCharacter* m_p;
        float m_fDistance2;
    } aCandidates[256];
    int32_t n = 0;
    const float fFirst2 = Length2(Sub(p_pFirst->GetFxPosition(), p_vOrigin));
    const int32_t nCount = GetFxCharacterCount();
    // The array also bounds the scan: after 256 accepted candidates the remaining characters are
    // not looked at.
    for (int32_t i = 0; i < nCount && n < 256; ++i)
    {
        IFxCharacter* p = GetFxCharacter(i);
        if (p == p_pFirst || !IsCandidate(p) || !InCone(p, h, fFirst2))
            continue;
        aCandidates[n++] = {p, Length2(Sub(p->GetFxPosition(), p_vOrigin))};
    }
    // A stable sort keeps the list's order for characters at equal distances.
    std::stable_sort(aCandidates, aCandidates + n,
                     [](const SCandidate& a, const SCandidate& b) { return a.m_fDistance2 < b.m_fDistance2; });
    m_aChain[0].m_pTarget = p_pFirst;
    int32_t nChain = 1;
    SVector3 vPrevious = p_pFirst->GetFxChestPoint();
    const float fMax2 = t.m_fMaxLink * t.m_fMaxLink;
    for (int32_t k = 0; k < std::min(kFxElectroChainMax - 1, n) && nChain < nCapacity; ++k)
    {
        const SVector3 C = aCandidates[k].m_p->GetFxChestPoint();
        if (Length2(Sub(C, vPrevious)) <= fMax2 && g_pFxElectroWorld->IsClear(vPrevious, C))
        {
            m_aChain[nChain++].m_pTarget = aCandidates[k].m_p;
            vPrevious = C;
        }
    }
    // Remembers where each target stood, which BreakStretchedLinks later measures its movement
    // from.
    for (int32_t i = 0; i < nChain; ++i)
        m_aChain[i].m_vPoint = m_aChain[i].m_pTarget->GetFxGroundPoint();
    m_nCount = nChain;
    return nChain;
}

// Adds at most one link per call. It takes the first match in list order, not the nearest, that is
// no closer to the gun than the last link and can be reached from that link's chest. Appending at
// the end lets a single append message describe the change.
void CFX_Electrogun::ExtendChain()
{
    const SElectroTuning t = g_pFxElectroWorld->GetTuning(m_nItem);
    if (m_nCount == 0 || m_nCount >= Capacity(t))
        return;
    IFxCharacter* pLast = m_aChain[m_nCount - 1].m_pTarget;
    if (pLast == nullptr)
        return;
    const SVector3 h = Horizontal(m_vDirection);
    const float fReference2 = Length2(Sub(pLast->GetFxPosition(), m_vOrigin));
    const SVector3 L = pLast->GetFxChestPoint();
    const int32_t nCount = GetFxCharacterCount();
    for (int32_t i = 0; i < nCount; ++i)
    {
        IFxCharacter* p = GetFxCharacter(i);
        if (!IsCandidate(p) || IsInChain(p) || !InCone(p, h, fReference2))
            continue;
        const SVector3 C = p->GetFxChestPoint();
        if (Length2(Sub(C, L)) > t.m_fMaxLink * t.m_fMaxLink || !g_pFxElectroWorld->IsClear(L, C))
            continue;
        const int16_t nIndex = int16_t(p->GetFxInstanceId());
        g_pFxElectroWorld->SendToReplicas(kFxMsgElectroAppend, &nIndex, int32_t(sizeof(nIndex)));
        m_aChain[m_nCount++] = {p, p->GetFxGroundPoint()};
        return;
    }
}

// A character who steps into the beam becomes a link at that place. The test works on the ground
// plane: segments run from 40 units behind the gun through the stored points of the shown links,
// and a character between a segment's ends and less than 40 units to its side is taken. One
// insertion ends the call, because it shifts the array being walked.
void CFX_Electrogun::InsertCrossingTargets()
{
    const int32_t nCount = GetFxCharacterCount();
    SVector3 A = Sub(m_vOrigin, Scale(m_vDirection, 40.0f));
    A.y = 0.0f;
    for (int32_t k = 0; k < m_nShown; ++k)
    {
        SVector3 B = m_aChain[k].m_vPoint;
        B.y = 0.0f;
        const SVector3 AB = Sub(B, A);
        const float L = std::sqrt(Length2(AB));
        if (L > 0.0f)
        {
            const SVector3 u = Scale(AB, 1.0f / L);
            for (int32_t i = 0; i < nCount; ++i)
            {
                IFxCharacter* p = GetFxCharacter(i);
                if (!IsCandidate(p) || IsInChain(p))
                    continue;
                SVector3 G = p->GetFxGroundPoint();
                G.y = 0.0f;
                const SVector3 AG = Sub(G, A);
                // s is the distance along the segment and Off what is left sideways. On a segment
                // from (0, 0) to (100, 0), a character at (50, 30) has s = 50 and an offset of 30;
                // 900 is below 1600, so it is hit.
                const float s = Dot(AG, u);
                const SVector3 Off = Sub(AG, Scale(u, s));
                if (!(s > 0.0f && s < L && Length2(Off) < 1600.0f))
                    continue;
                // Moving entries from the back opens slot k without overwriting one that is still
                // needed. In a full array the last link falls off, and the count below also cuts
                // whatever exceeds the tuned capacity.
                const int32_t nLast = std::min(m_nCount, kFxElectroChainMax - 1);
                for (int32_t j = nLast; j > k; --j)
                    m_aChain[j] = m_aChain[j - 1];
                m_aChain[k] = {p, p->GetFxGroundPoint()};
                const int32_t nCap = Capacity(g_pFxElectroWorld->GetTuning(m_nItem));
                m_nCount = std::min(std::min(m_nCount + 1, kFxElectroChainMax), nCap);
                m_nShown = std::min(m_nShown + 1, m_nCount);
                SNetMsgDamage Msg;
                Msg.m_nAttackerId = m_pOwner->GetFxInstanceId();
                // This message carries only the attacker and the damage type; loss of health is
                // left to the ticks in ApplyShockAndIgnite.
                Msg.m_fDamage = 0.0f;
                Msg.m_nDamageType = uint8_t(kFxElectroDamageType);
                g_pFxElectroWorld->Damage(*p, Msg);
                return;
            }
        }
        A = B;
    }
}

// A link gives way when its target is more than 150 units from its stored point. That link and all
// after it are dropped, except that the first always stays: a break at index 2 leaves two links, a
// break at index 0 leaves one.
void CFX_Electrogun::BreakStretchedLinks()
{
    for (int32_t i = 0; i < m_nShown; ++i)
    {
        IFxCharacter* p = m_aChain[i].m_pTarget;
        if (p == nullptr || Length2(Sub(p->GetFxGroundPoint(), m_aChain[i].m_vPoint)) <= 22500.0f)
            continue;
        m_nCount = m_nShown = std::max(i, 1);
        const int8_t nCount = int8_t(m_nCount);
        g_pFxElectroWorld->SendToReplicas(kFxMsgElectroCount, &nCount, 1);
        if (Now() - m_fLastBreakSound > 0.3f)
        {
            g_pFxElectroWorld->SendSound(1042, 1.0f, p->GetFxGroundPoint());
            m_fLastBreakSound = Now();
        }
        return;
    }
}

void CFX_Electrogun::ApplyShockAndIgnite()
{
    const float dt = g_fFxTimeStep;
    const SElectroTuning t = g_pFxElectroWorld->GetTuning(m_nItem);
    const int32_t nOwner = m_pOwner != nullptr ? m_pOwner->GetFxInstanceId() : -1;
    m_fDamageTimer -= dt;
    if (m_fDamageTimer <= 0.0f)
    {
        m_fDamageTimer = 0.2f;
        SNetMsgDamage Msg;
        Msg.m_nAttackerId = nOwner;
        // The tuned damage is per second, so 50 makes 10 a tick. The first tick after the trigger
        // is pulled carries none, and m_bFirstTick returns only on release or Reset.
        Msg.m_fDamage = m_bFirstTick != 0 ? 0.0f : 0.2f * t.m_fDamage;
        Msg.m_nDamageType = uint8_t(kFxElectroDamageType);
        m_bFirstTick = 0;
        for (int32_t i = 0; i < m_nShown; ++i)
            if (m_aChain[i].m_pTarget != nullptr)
                g_pFxElectroWorld->Damage(*m_aChain[i].m_pTarget, Msg);
    }
    m_fChainTime += dt;
    // The time belongs to the chain, not to a link, so a character who joined late is ignited with
    // the others.
    if (m_fChainTime < t.m_fIgniteTime)
        return;
    for (int32_t i = 0; i < m_nShown; ++i)
    {
        IFxCharacter* p = m_aChain[i].m_pTarget;
        if (p == nullptr || !p->IsFxAlive())
            continue;
        if (g_pFxElectroWorld->KindOf(*p) != 32)
        {
            const int32_t nKind = g_pFxElectroWorld->KindOf(*p);
            // Credit comes before Ignite, while IsBurning still tells whether the character was
            // already on fire.
            if (g_pFxElectroWorld->CategoryOf(*p) == 3 && nKind >= 5 && nKind <= 33 && !g_pFxElectroWorld->IsBurning(*p))
                g_pFxElectroWorld->CreditIgnition(*p, *m_pOwner);
            g_pFxElectroWorld->Ignite(*p, nOwner);
        }
        g_pFxElectroWorld->SendToTarget(*p, kFxMsgElectroIgnition);
    }
    m_bActive = 0;
    m_fDamageTimer = 0.0f;
    g_pFxElectroWorld->SendSound(1044, 1.0f, m_vOrigin);
    // Emptied before the broadcast, so the replicas receive just the clear message. Dropping the
    // aim as well means a new chain needs another SetAimedTarget call.
    ClearChain();
    m_pAimed = nullptr;
    BroadcastChain();
}

// The order of the steps matters: the aim is checked, the owner's side changes the chain, and then
// sounds, reveal, drawing and damage use the counts that leaves. A replica skips the chain and
// damage steps but still animates and reveals what the messages gave it.
void CFX_Electrogun::Update(const SVector3& p_vOrigin, const SVector3& p_vDirection, bool p_bFiring, int32_t p_nItem,
                            bool p_bEmpty)
{
    m_vOrigin = p_vOrigin;
    m_vDirection = Unit(p_vDirection);
    m_nItem = p_nItem;
    const bool bLocal = IsLocal();
    const float dt = g_fFxTimeStep;
    if (!p_bFiring)
    {
        // m_bActive is cleared right after, so the shock's end is sent only in the first frame
        // without firing.
        if (m_bActive != 0 && bLocal)
            for (int32_t i = 0; i < m_nShown; ++i)
                if (m_aChain[i].m_pTarget != nullptr)
                    g_pFxElectroWorld->SendToTarget(*m_aChain[i].m_pTarget, kFxMsgElectroShockEnd);
        m_bActive = 0;
        m_bFirstTick = 1;
        m_fDamageTimer = 0.0f;
        // Both are cleared because the aim is compared with each of them. A match with either
        // would keep the old chain at the next pull of the trigger instead of building a new one.
        m_aChain[0].m_pTarget = nullptr;
        m_pLocked = nullptr;
        ReleaseLight();
        ReleaseTrigger(p_bEmpty);
        return;
    }
    const SVector3 h = Horizontal(m_vDirection);
    // The aim must stay within 30 degrees of the horizontal aim.
    if (m_pAimed != nullptr)
    {
        // The same tip, set back 150 units, as in InCone, so the aim and the links are judged by
        // one cone.
        const SVector3 Apex = Sub(m_vOrigin, Scale(h, 150.0f));
        if (Dot(Horizontal(Sub(m_pAimed->GetFxPosition(), Apex)), h) < kCos30)
            m_pAimed = nullptr;
    }
    if (bLocal)
    {
        if (m_pAimed == nullptr)
        {
            // Read before ClearChain, so the clear goes out when a chain is lost and not in every
            // frame without a target.
            const bool bHad = m_aChain[0].m_pTarget != nullptr;
            ClearChain();
            PlayFizzleSound();
            if (bHad)
                BroadcastChain();
        }
        else if (m_pAimed == m_aChain[0].m_pTarget || m_pAimed == m_pLocked)
        {
            if (m_aChain[0].m_pTarget != nullptr && !g_pFxElectroWorld->IsShockable(*m_aChain[0].m_pTarget))
            {
                ClearChain();
                PlayFizzleSound();
                BroadcastChain();
            }
            else
            {
                // Cutting comes first, so a new link is joined to what is left of the chain and
                // not to a part about to be dropped.
                BreakStretchedLinks();
                InsertCrossingTargets();
                ExtendChain();
            }
        }
        else
        {
            const int32_t n = BuildChain(m_vOrigin, h, m_pAimed);
            // A new chain within 0.7 s of the last start sound begins without one, so sweeping
            // over several targets does not repeat it.
            if (n > 0 && Now() - m_fLastStartSound > 0.7f)
            {
                m_fLastStartSound = Now();
                g_pFxElectroWorld->SendSound(1048, 0.5f, m_vOrigin);
            }
            // Kept apart from slot 0 because InsertCrossingTargets may put another character
            // there. Without it the aim would no longer match, and the chain would be rebuilt in
            // the next frame.
            m_pLocked = m_pAimed;
            m_bActive = 1;
            m_fRevealTimer = 0.0f;
            // One link shows at once and the reveal timer adds the others, while the ignition time
            // starts again from zero.
            m_nShown = m_nCount < 1 ? m_nCount : 1;
            m_fChainTime = 0.0f;
            BroadcastChain();
        }
    }
    UpdateSounds();
    // The bolts' animation, and one more link revealed every 0.15 s.
    for (SBoltAnim& b : m_aBolts)
    {
        b.m_fTimer += dt;
        if (b.m_fTimer > 0.2f)
        {
            b.m_fTimer -= 0.2f;
            b.m_nFrame = (b.m_nFrame + 1) % 4;
            b.m_nVariant = (b.m_nVariant + 1) % 3;
            b.m_bFlip = RandomInt(2) == 0;
        }
    }
    if (m_nShown > 0 && m_nShown < m_nCount)
    {
        m_fRevealTimer += dt;
        if (m_fRevealTimer > 0.15f)
        {
            if (IFxCharacter* p = m_aChain[m_nShown - 1].m_pTarget)
                PlayGameSound3D(1049, nullptr, 1.0f, 1.0f, p->GetFxFollowedPoint(), 200.0f, 1.5f);
            m_fRevealTimer = 0.0f;
            // The target may have walked on since the chain was built. Taking its point again at
            // the reveal keeps BreakStretchedLinks from cutting the link as soon as it appears.
            if (IFxCharacter* p = m_aChain[m_nShown].m_pTarget)
                m_aChain[m_nShown].m_vPoint = p->GetFxGroundPoint();
            ++m_nShown;
        }
    }
    // The phases run from 0 to 1 over the 0.2 s cycle. A long frame can leave one above 1, which
    // the clamps in Grey and Colour absorb.
    m_fPhase1 = m_aBolts[0].m_fTimer / 0.2f;
    m_fPhase2 = m_aBolts[1].m_fTimer / 0.2f;
    DrawMuzzleGlow();
    if (m_nShown > 0)
    {
        // Drawn before the damage step, which may ignite the targets and empty the chain in this
        // same frame.
        DrawChain();
        if (bLocal)
            ApplyShockAndIgnite();
        UpdateLight();
    }
    else
        ReleaseLight();
}

// Takes chain messages on replicas; the owner's machine refuses them because it decides the chain
// itself. False means the message was refused and nothing changed. Sizes must match exactly, and
// an index must lead to a character before it is stored.
bool CFX_Electrogun::OnNetworkMessage(int32_t p_nType, const void* p_pData, int32_t p_nSize)
{
    if (IsLocal())
        return false;
    switch (p_nType)
    {
    case kFxMsgElectroClear:
        if (p_nSize != 0)
            return false;
        m_fRevealTimer = 0.0f;
        m_aChain[0].m_pTarget = nullptr;
        m_nCount = m_nShown = 0;
        return true;
    case kFxMsgElectroAppend:
    {
        if (p_nSize != int32_t(sizeof(int16_t)) || p_pData == nullptr || m_nCount >= kFxElectroChainMax ||
            g_pFxElectroWorld == nullptr)
            return false;
        int16_t nIndex = 0;
        std::memcpy(&nIndex, p_pData, sizeof(nIndex));
        IFxCharacter* p = nIndex >= 0 ? g_pFxElectroWorld->CharacterAt(nIndex) : nullptr;
        // The owner never links a creature twice.
        if (p == nullptr || IsInChain(p))
            return false;
        m_aChain[m_nCount++] = {p, p->GetFxGroundPoint()};
        // The first link shows at once; later ones wait for the reveal timer in Update.
        if (m_nShown == 0)
            m_nShown = 1;
        return true;
    }
    case kFxMsgElectroCount:
    {
        if (p_nSize != 1 || p_pData == nullptr)
            return false;
        int8_t n = 0;
        std::memcpy(&n, p_pData, 1);
        // A chain only shortens to what it holds.
        if (n < 0 || n > m_nCount)
            return false;
        m_nCount = m_nShown = n;
        return true;
    }
    default:
        return false;
    }
}

void CFX_Electrogun::DrawBolt(const SVector3& p_vStart, const SVector3& p_vEnd, int32_t p_nTexture,
                              float p_fBrightness, bool p_bFlip)
{
    DrawElecBolt(p_vStart, p_vEnd, p_nTexture, p_fBrightness, p_bFlip, kBoltMaxLength);
}

// Lays three pairs of vertices along the bolt, turned toward view 0. The width depends on the
// maximum length, not on the distance, and the texture is cut off, not squeezed: with a maximum of
// 1400, a bolt of 700 ends at v = 0.5. The length is held between 30 and the maximum, so a bolt to
// a farther point stops short of it.
void DrawElecBolt(const SVector3& p_vStart, const SVector3& p_vEnd, int32_t p_nTexture, float p_fBrightness,
                  bool p_bFlip, float p_fMaxLength)
{
    const float M = p_fMaxLength > 30.0f ? p_fMaxLength : 30.0f;
    const float fHalfWidth = 0.35f * M;
    const SVector3 D = Sub(p_vEnd, p_vStart);
    const SVector3 u = Unit(D);
    const float L = std::clamp(std::sqrt(Length2(D)), 30.0f, M);
    // The last 30 units form a section of their own; the minimum length of 30 keeps vMid from
    // going below 0.
    const float vEnd = L / M, vMid = (L - 30.0f) / M;
    const SVector3& f = g_aFxViewBasis[0].m_aRows[2];
    // The cross product of the view's third row and the bolt's direction gives the width axis.
    // When the two are parallel Unit returns zero, and the strip collapses to a line.
    const SVector3 s = Unit({f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x});
    const SVector3 V0 = Add(p_vStart, Scale(s, fHalfWidth)), V1 = Sub(p_vStart, Scale(s, fHalfWidth));
    const SVector3 aV[6] = {V0, V1, Add(V0, Scale(u, L - 30.0f)), Add(V1, Scale(u, L - 30.0f)), Add(V0, Scale(u, L)),
                            Add(V1, Scale(u, L))};
    const float a = p_bFlip ? 1.0f : 0.0f, b = p_bFlip ? 0.0f : 1.0f;
    const float aU[6] = {a, b, a, b, a, b};
    const float aVv[6] = {0.0f, 0.0f, vMid, vMid, vEnd, vEnd};
    SFxDrawItem Item;
    SFxDrawHeader& h = Item.m_Header;
    h.m_nList = 7;
    h.m_nPrimitive = 2;
    h.m_nVertexCount = 6;
    h.m_fTransparencyType = 2.0f;
    h.m_afReference[0] = p_vStart.x;
    h.m_afReference[1] = p_vStart.y;
    h.m_afReference[2] = p_vStart.z;
    const uint32_t c = Grey(p_fBrightness);
    for (int k = 0; k < 6; ++k)
    {
        SFxDrawVertex& v = Item.m_aVertices[k];
        v.m_fX = aV[k].x;
        v.m_fY = aV[k].y;
        v.m_fZ = aV[k].z;
        v.m_nColor = c;
        v.m_fU = aU[k];
        v.m_fV = aVv[k];
    }
    SubmitFxItem(Item, p_nTexture);
}

void CFX_Electrogun::DrawChain()
{
    SVector3 vStart = Sub(m_vOrigin, Scale(m_vDirection, 20.0f));
    for (int32_t i = 0; i < m_nShown; ++i)
    {
        IFxCharacter* p = m_aChain[i].m_pTarget;
        if (p == nullptr)
            continue;
        const SVector3 vEnd = p->GetFxChestPoint();
        // Adding i gives neighbouring links different textures. Brightness falls to 0 as the phase
        // reaches 1, which is when the frame changes, so the swap happens while the bolt is dark.
        DrawBolt(vStart, vEnd, kFxTexBolt + (i + m_aBolts[0].m_nFrame) % 4, 1.0f - m_fPhase1, m_aBolts[0].m_bFlip != 0);
        DrawBolt(vStart, vEnd, kFxTexBolt + (i + m_aBolts[1].m_nFrame) % 4, 1.0f - m_fPhase2, m_aBolts[1].m_bFlip != 0);
        vStart = vEnd;
    }
}

void CFX_Electrogun::DrawMuzzleGlow()
{
    const SVector3& d = m_vDirection;
    // A horizontal vector at right angles to the aim. Aiming straight up or down makes it zero,
    // and P1 and P2 then fall on the same point.
    const SVector3 side = Unit({d.z, 0.0f, -d.x});
    const SVector3 P1 = Sub(Add(m_vOrigin, Scale(side, 8.0f)), Scale(d, 7.5f));
    const SVector3 P2 = Sub(Sub(m_vOrigin, Scale(side, 8.0f)), Scale(d, 7.5f));
    const SVector3 F = Add(m_vOrigin, Scale(d, 8.0f));
    const SBoltAnim& a = m_aBolts[0];
    const SBoltAnim& b = m_aBolts[1];
    auto Colour = [](float p) {
        const uint32_t n = uint32_t(std::lround(std::clamp(p, 0.0f, 1.0f) * 128.0f));
        return 0xFF000000u | (n << 16) | (n << 8) | n;
    };
    // The glow brightens as the phase rises, while the bolts in DrawChain dim with it.
    const uint32_t c1 = Colour(m_fPhase1), c2 = Colour(m_fPhase2);
    DrawFxBeam(P1, d, 45, 45, kFxTexShockArc + a.m_nVariant, a.m_bFlip != 0, false, c1, c1, false, false, -1.0f);
    DrawFxBeam(P1, d, 45, 45, kFxTexShockArc + b.m_nVariant, b.m_bFlip != 0, true, c2, c2, false, false, -1.0f);
    DrawFxBeam(P2, d, 45, 45, kFxTexShockArc + b.m_nVariant, b.m_bFlip != 0, false, c2, c2, false, false, -1.0f);
    DrawFxBeam(P2, d, 45, 45, kFxTexShockArc + a.m_nVariant, a.m_bFlip != 0, true, c1, c1, false, false, -1.0f);
    DrawFxBeam(F, side, 20, 20, kFxTexShockArc + a.m_nVariant, a.m_bFlip != 0, false, c1, c1, false, false, -1.0f);
    DrawFxBeam(F, side, -20, -20, kFxTexShockArc + b.m_nVariant, b.m_bFlip != 0, false, c2, c2, false, false, -1.0f);
}

void CFX_Electrogun::UpdateLight()
{
    // Asks again each frame until the pool hands out a light; colour and ranges are set once, when
    // it is acquired.
    if (m_pLight == nullptr && g_pFxLightPool != nullptr)
    {
        m_pLight = g_pFxLightPool->Acquire(0);
        if (m_pLight != nullptr && m_pLight->m_pLight != nullptr)
        {
            CSarvelInstanceLight* l = m_pLight->m_pLight;
            l->m_afColour[0] = l->m_afColour[1] = l->m_afColour[2] = 1.0f;
            l->m_fRange1 = 250.0f;
            l->m_fRange2 = 50.0f;
        }
    }
    if (m_pLight == nullptr || m_pLight->m_pLight == nullptr)
        return;
    SVector3 c = {0, 0, 0};
    GetFxViewCameraPosition(0, &c);
    // Moves the light 50 units from the gun toward the camera of view 0.
    const SVector3 P = Add(m_vOrigin, Scale(Unit(Sub(c, m_vOrigin)), 50.0f));
    m_pLight->m_pLight->SetPosition(P.x, P.y, P.z, 1.0f);
    // The fraction of x makes the light flicker between 0.6 and 2. Phases of 0.25 and 0.75 give x
    // = 1.5, a fraction of 0.5 and an intensity of 1.3.
    const float x = 2.0f * std::max(1.0f - m_fPhase1, 1.0f - m_fPhase2);
    m_pLight->m_pLight->SetIntensity(2.0f * (0.3f + 0.7f * (1.0f - (x - std::floor(x)))));
}

void CFX_Electrogun::ReleaseLight()
{
    // Forgetting the pointer after the release lets Update call this in every frame without a
    // chain.
    if (m_pLight != nullptr)
    {
        m_pLight->Release();
        m_pLight = nullptr;
    }
}
