/*
 * Runs a zombie's electric effects as small self-restarting timers: each arc counts up by the
 * effect time step, fades as it ages and rolls new random values when its duration is over. Init
 * must come first, since it looks up the bones the arcs hang on and enters state 1. Update then
 * advances the revive bolts, the sparks at the bones and, in state 2, the pair arcs and skin glow,
 * and finally sets the hum's volume. Arcs borrow lights from a shared pool and the hum occupies a
 * loop sound slot, so both are given back when the state drops to 0 or the object dies.
 */
#include "fx/zombie_electric_fx.h"

#include <algorithm>
#include <cmath>

#include "fx/character_fx.h"
#include "fx/electrogun_fx.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "media/play_sound.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_light.h"
#include "script/gameplay/loop_sound_table.h"

namespace
{
// Order matters: kPairs refers to these by index, and entry 0, the head, is also where revive
// bolts land.
constexpr const char* kArcBones[kFxZombieArcBones] = {
    "SK_Arc_Head_ZombieTypeA", "SK_Arc_TorsoRight_ZombieTypeA", "SK_Arc_TorsoLeft_ZombieTypeA",
    "SK_Arc_HandRight_ZombieTypeA", "SK_Arc_HandLeft_ZombieTypeA"};
// Pairs of the five bones: head with each side of the torso, each side of
// the torso with its hand; the same four twice.
constexpr int32_t kPairs[4][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 4}};

SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Scale(const SVector3& a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
// A bone's point is the translation column of its matrix; a negative index, meaning not found,
// falls back to the character's position.
SVector3 BonePoint(const IFxCharacter& c, int32_t p_nBone)
{
    if (p_nBone < 0)
        return c.GetFxPosition();
    const SMatrix34 m = c.GetFxBoneMatrix(p_nBone);
    return {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
}
// Draws points until one lies inside the unit sphere, so that directions don't crowd towards the
// corners of the cube. Near-zero vectors are rejected before the division, and after eight misses
// straight up is used.
SVector3 RandomDirection()
{
    for (int i = 0; i < 8; ++i)
    {
        const SVector3 v = {RandomSignedUnit(), RandomSignedUnit(), RandomSignedUnit()};
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (l > 1e-3f && l <= 1.0f)
            return Scale(v, 1.0f / l);
    }
    return {0.0f, 1.0f, 0.0f};
}
// Packs one fade into all four channels, with 128 as full strength: 0.5 gives 64, that is
// 0x40404040.
uint32_t Grey(float p_fFade)
{
    const uint32_t n = uint32_t(std::lround(128.0f * std::clamp(p_fFade, 0.0f, 1.0f)));
    return (n << 24) | (n << 16) | (n << 8) | n;
}
float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
} // namespace

CFX_ZombieElectric::SBoneElecArc::SBoneElecArc()
{
    // Virtual calls don't reach a derived class from a base constructor, so SBoneElecRevive runs
    // its own Reset again in its constructor.
    SBoneElecArc::Reset();
}

void CFX_ZombieElectric::SBoneElecArc::Reset()
{
    m_vDirection = RandomDirection();
    m_fTimer = 0.0f;
    m_fDuration = 0.07f + 0.13f * RandomUnit();
    m_bFlipU = RandomInt(2) == 0 ? 1 : 0;
    m_bFlipV = 1;
    m_nTexture = kFxTexZombieSpark + RandomInt(3);
}

void CFX_ZombieElectric::SBoneElecArc::HoldLight(const SVector3& P, float p_fIntensity)
{
    // Colour and ranges are set only when a light is taken; later calls just move it and change
    // its intensity. If none was obtained, the next call tries again.
    if (m_pLight == nullptr && g_pFxLightPool != nullptr)
    {
        m_pLight = g_pFxLightPool->Acquire(0);
        if (m_pLight != nullptr && m_pLight->m_pLight != nullptr)
        {
            CSarvelInstanceLight* l = m_pLight->m_pLight;
            l->m_afColour[0] = l->m_afColour[1] = l->m_afColour[2] = 1.0f;
            l->m_fRange1 = 100.0f;
            l->m_fRange2 = 50.0f;
            l->SetIntensity(1.0f);
        }
    }
    if (m_pLight == nullptr || m_pLight->m_pLight == nullptr)
        return;
    m_pLight->m_pLight->SetPosition(P.x, P.y, P.z, 1.0f);
    m_pLight->m_pLight->SetIntensity(p_fIntensity);
}

void CFX_ZombieElectric::SBoneElecArc::ReleaseLight()
{
    if (m_pLight != nullptr)
    {
        m_pLight->Release();
        // Clearing the pointer lets HoldLight take a new light later and keeps a second release
        // harmless.
        m_pLight = nullptr;
    }
}

void CFX_ZombieElectric::SBoneElecArc::Update(const SVector3& P, float s, bool p_bLight, float p_fLightFactor)
{
    m_fTimer += g_fFxTimeStep;
    // Restarting before the fade is read keeps the fade above 0. Reset leaves the light alone, so
    // one light is carried over from arc to arc.
    if (m_fDuration <= m_fTimer)
        Reset();
    const uint32_t c = Grey(Fade());
    // The beam is placed by its centre, so half its length is added to make it start at P: with s
    // = 30 the centre lies 15 along the direction.
    DrawFxBeam(Add(P, Scale(m_vDirection, s * 0.5f)), m_vDirection, s, s, m_nTexture, m_bFlipU != 0, m_bFlipV != 0, c,
               c, false, false, 90.0f);
    if (p_bLight)
        HoldLight(P, Fade() * p_fLightFactor);
    else
        ReleaseLight();
}

void CFX_ZombieElectric::SBoneElecRevive::Reset()
{
    SBoneElecArc::Reset();
    m_nTexture = kFxTexBolt + RandomInt(4);
}

void CFX_ZombieElectric::SBoneElecRevive::Update(const SVector3& T, const SVector3& S, bool p_bLight,
                                                 float p_fMaxLength)
{
    m_fTimer += g_fFxTimeStep;
    // Reset is virtual, so this picks a bolt texture rather than a spark one.
    if (m_fDuration <= m_fTimer)
        Reset();
    DrawElecBolt(T, S, m_nTexture, Fade(), m_bFlipU != 0, p_fMaxLength);
    if (p_bLight)
        HoldLight(S, Fade());
    else
        ReleaseLight();
}

void CFX_ZombieElectric::SBonePairArc::Randomise()
{
    m_fTimer = 0.0f;
    m_fDuration = 0.07f + 0.13f * RandomUnit();
    m_bFlipU = RandomInt(2) == 0 ? 1 : 0;
    m_bFlipV = RandomInt(2) == 0 ? 1 : 0;
    m_nTexture = kFxTexZombiePairArc + RandomInt(3);
}

void CFX_ZombieElectric::SBonePairArc::Update(const IFxCharacter& z)
{
    m_fTimer += g_fFxTimeStep;
    if (m_fDuration <= m_fTimer)
        Randomise();
    const SVector3 A = BonePoint(z, m_nBoneA), B = BonePoint(z, m_nBoneB);
    const SVector3 D = {B.x - A.x, B.y - A.y, B.z - A.z};
    const float L = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    // Coinciding bones give no direction to normalise, so nothing is drawn, though the timer has
    // already advanced.
    if (!(L > 0.0f))
        return;
    const uint32_t c = Grey(m_fDuration > 0.0f ? 1.0f - m_fTimer / m_fDuration : 0.0f);
    DrawFxBeam(Scale(Add(A, B), 0.5f), Scale(D, 1.0f / L), L, 50.0f, m_nTexture, m_bFlipU != 0, m_bFlipV != 0, c, c,
               false, false, 90.0f);
}

CFX_ZombieElectric::CFX_ZombieElectric()
{
    // Pair arcs have no constructor of their own; without this they would start with identical
    // timers and flicker in step.
    for (SBonePairArc& a : m_aPairs)
        a.Randomise();
}

CFX_ZombieElectric::~CFX_ZombieElectric()
{
    ReleaseLights();
    StopLoop(0.2f);
}

void CFX_ZombieElectric::Init(IFxCharacter* p_pZombie)
{
    m_pZombie = p_pZombie;
    for (int32_t i = 0; i < kFxZombieArcBones; ++i)
        m_aSparks[i].m_nBone = p_pZombie != nullptr ? p_pZombie->FindFxBone(kArcBones[i]) : -1;
    for (int32_t i = 0; i < kFxZombiePairArcs; ++i)
    {
        // The remainder repeats the four pairs: i = 6 uses pair 2, joining bones 1 and 3.
        m_aPairs[i].m_nBoneA = m_aSparks[kPairs[i % 4][0]].m_nBone;
        m_aPairs[i].m_nBoneB = m_aSparks[kPairs[i % 4][1]].m_nBone;
    }
    // The old loop must be gone before SetState(1), which starts a hum only when no slot is held.
    StopLoop(0.0f);
    m_fLoopFade = 0.0f;
    m_nState = 0;
    SetState(1);
    m_fReviveTimer = 0.0f;
    m_pReviveSource = nullptr;
    m_nReviveBone = 0;
}

void CFX_ZombieElectric::StopLoop(float p_fFade)
{
    if (m_nLoopSound >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(m_nLoopSound, p_fFade);
    m_nLoopSound = -1;
}

void CFX_ZombieElectric::SetState(int32_t p_nState)
{
    const int32_t nOld = m_nState;
    m_nState = p_nState;
    if (p_nState == 0)
    {
        if (m_pZombie != nullptr)
            m_pZombie->ClearFxLightFlash();
        ReleaseLights();
        // Only leaving state 1 or 2 plays this, so setting state 0 again stays silent.
        if ((nOld == 1 || nOld == 2) && m_pZombie != nullptr)
            PlayGameSound3D(kFxSoundZombieOff, nullptr, 1.0f, 1.0f, m_pZombie->GetFxFollowedPoint(), 200.0f, 1.5f);
        StopLoop(0.2f);
    }
    else if (p_nState == 2)
    {
        static const float kColour[4] = {1.0f, 1.0f, 1.0f, 0.8f};
        if (m_pZombie != nullptr)
            m_pZombie->SetFxLightFlash(0.0f, kColour, 0.5f);
    }
    else if (m_pZombie != nullptr)
        m_pZombie->ClearFxLightFlash();
    // A running hum is kept when switching between states 1 and 2, so its fade-in doesn't start
    // over.
    if ((p_nState == 1 || p_nState == 2) && m_nLoopSound < 0 && g_pLoopSoundTable != nullptr && m_pZombie != nullptr)
    {
        m_nLoopSound = g_pLoopSoundTable->Add(kFxSoundZombieHum, 1.0f, m_pZombie->GetFxFollowedPoint(), 1.0f, this);
        m_fLoopFade = 0.0f;
    }
}

void CFX_ZombieElectric::StartRevive(IFxCharacter* p_pSource, int32_t p_nSourceBone, bool p_bAccumulator)
{
    if (m_fReviveTimer > 0.0f)
        return;
    m_pReviveSource = p_pSource;
    m_nReviveBone = p_nSourceBone;
    m_bReviveFromAccumulator = p_bAccumulator;
    m_fReviveTimer = kFxZombieReviveTime;
}

void CFX_ZombieElectric::ForgetSource(const IFxCharacter* p_pSource)
{
    if (m_pReviveSource == p_pSource)
    {
        m_pReviveSource = nullptr;
        m_fReviveTimer = 0.0f;
        // With the timer at zero UpdateRevive returns at once, so the lights must be given back
        // here.
        for (SBoneElecRevive& r : m_aRevive)
            r.ReleaseLight();
    }
}

int32_t CFX_ZombieElectric::CountHeldLights() const
{
    int32_t n = 0;
    for (const SBoneSpark& s : m_aSparks)
        n += s.m_Arc.m_pLight != nullptr ? 1 : 0;
    for (const SBoneElecRevive& r : m_aRevive)
        n += r.m_pLight != nullptr ? 1 : 0;
    return n;
}

void CFX_ZombieElectric::ReleaseLights()
{
    for (SBoneSpark& s : m_aSparks)
        s.m_Arc.ReleaseLight();
    for (SBoneElecRevive& r : m_aRevive)
        r.ReleaseLight();
}

// The zombie's own timer (message 101 on the host) ends the revive in the
// game; the bolts only show while theirs runs.
void CFX_ZombieElectric::UpdateRevive()
{
    if (m_fReviveTimer <= 0.0f)
        return;
    m_fReviveTimer -= g_fFxTimeStep;
    // This is the frame in which the revive runs out; later frames leave at the check above.
    if (m_fReviveTimer <= 0.0f || m_pZombie == nullptr)
    {
        for (SBoneElecRevive& r : m_aRevive)
            r.ReleaseLight();
        return;
    }
    SVector3 T = m_pZombie->GetFxPosition();
    if (m_pReviveSource != nullptr)
    {
        const SVector3 P = m_pReviveSource->GetFxPosition();
        // Starting point for a source without a usable bone or not visible; its pose is evaluated
        // only when the bone is read.
        T = {P.x, P.y + 100.0f, P.z};
        if (m_nReviveBone >= 0 && m_pReviveSource->IsFxVisible())
        {
            m_pReviveSource->EvaluateFxPose();
            T = BonePoint(*m_pReviveSource, m_nReviveBone);
        }
    }
    SVector3 S = m_pZombie->GetFxPosition();
    S.y += 30.0f;
    if (m_pZombie->IsFxVisible() && m_aSparks[0].m_nBone >= 0)
        S = BonePoint(*m_pZombie, m_aSparks[0].m_nBone);
    const float M = m_bReviveFromAccumulator ? 1500.0f : 700.0f;
    // Both bolts join the same two points but run on their own random timers and textures. Only
    // the first carries a light.
    m_aRevive[0].Update(T, S, true, M);
    m_aRevive[1].Update(T, S, false, M);
}

void CFX_ZombieElectric::UpdateGlow()
{
    static const float kColour[4] = {1.0f, 1.0f, 1.0f, 0.8f};
    // The absolute cosine swings the strength between 0 and 0.3 about every 0.105 s. Update has
    // already checked m_pZombie for null.
    m_pZombie->SetFxLightFlash(0.3f * std::fabs(std::cos(30.0f * GameTime())), kColour, 0.5f);
}

void CFX_ZombieElectric::Update()
{
    // Comes before the state check, so a zombie in state 0 can still show revive bolts.
    UpdateRevive();
    if (m_nState == 0 || m_pZombie == nullptr)
        return;
    if (!m_pZombie->IsFxVisible())
    {
        // Hidden sparks aren't updated, so their lights would otherwise stay lit at the last
        // position.
        ReleaseLights();
        return;
    }
    const float s = m_nState == 2 ? 50.0f : 30.0f;
    for (SBoneSpark& k : m_aSparks)
        if (k.m_nBone >= 0)
            k.m_Arc.Update(BonePoint(*m_pZombie, k.m_nBone), s, true, 1.0f);
    if (m_nState == 2)
    {
        for (SBonePairArc& a : m_aPairs)
            if (a.m_nBoneA >= 0 && a.m_nBoneB >= 0)
                a.Update(*m_pZombie);
        UpdateGlow();
    }
    if (m_nLoopSound >= 0 && g_pLoopSoundTable != nullptr)
    {
        m_fLoopFade += g_fFxTimeStep;
        // Fades in over 0.3 s: after 0.15 s the volume is 0.2 in state 1 and 0.4 in state 2.
        g_pLoopSoundTable->SetVolume(m_nLoopSound, std::min(m_fLoopFade / 0.3f, 1.0f) * (m_nState == 2 ? 0.8f : 0.4f));
    }
}
