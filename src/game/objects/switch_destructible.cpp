/*
 * Props that set a script variable when they explode, and a gas canister built on them that leaks
 * when hit and strikes its surroundings when it blows. The canister counts hits in ApplyHit,
 * starts a jet and its hiss in TakeDamage, and Update ends the hiss once the count differs from
 * the one last seen. Its Explode goes through the switch's Explode, so the variable is set for
 * canisters as well. Effects and sounds are optional service functions, each tested before use.
 */
#include "game/objects/switch_destructible.h"

#include <algorithm>
#include <cmath>

#include "game/objects/level_object_services.h"
#include "game/objects/prop_services.h"
#include "network/object_manager.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/vantor_world.h"
#include "script/zun_script.h"

void CSwitchDestructible::Init()
{
    CPhysicInstance::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryPhysicalProp, kSwitchDestructibleKind);
    // -1 means no variable: Explode writes nothing until Configure has given one.
    m_nSwitchVariable = -1;
    Restart();
    m_bDestructible = true;
}

void CSwitchDestructible::Configure(float, float p_fHealth, int32_t p_nScriptVariable)
{
    m_nSwitchVariable = p_nScriptVariable;
    // A health that is zero, negative or not finite is refused and the present health stays, while
    // the variable is taken either way.
    if (p_fHealth > 0.0f && std::isfinite(p_fHealth))
        m_fHealth = m_fMaxHealth = p_fHealth;
}

void CSwitchDestructible::Explode(float p_fForce, const SVector3& p_rPoint, float p_fValue)
{
    if (m_nSwitchVariable != -1)
        ZunScript::SetVariable(m_nSwitchVariable, 1);
    CPhysicInstance::Explode(p_fForce, p_rPoint, p_fValue);
    m_LightManager.SwitchOff();
}

CGazContainer::~CGazContainer()
{
    StopLeakSound();
}

void CGazContainer::StopLeakSound()
{
    // -1 means no sound is running, which makes repeated calls harmless.
    if (m_nLeakSound == -1)
        return;
    const SPropServices& s = GetPropServices();
    if (s.m_fnStopLoopSound)
        s.m_fnStopLoopSound(m_nLeakSound, 0.1f);
    m_nLeakSound = -1;
}

void CGazContainer::Init()
{
    CSwitchDestructible::Init();
    // While health stays at 0, TakeDamage starts no leak, and Configure passes on a maximum of 0
    // that the base refuses.
    m_fMaxHealth = m_fHealth = 0.0f;
    m_bExploded = false;
    m_nLeakStop = 0;
    StopLeakSound();
    m_nSeenHits = 0;
    m_nHits = 0;
    m_nVariant = -1;
}

void CGazContainer::Configure(float p_fIgnored, float, int32_t p_nScriptVariable)
{
    // A canister keeps its health: only the variable changes.
    CSwitchDestructible::Configure(p_fIgnored, m_fMaxHealth, p_nScriptVariable);
}

// The centre is 60 above the position for variant 1 and 200 for the rest, including the -1 set by
// Init: at height 10 that is 70 or 210.
void CGazContainer::GetExplosionCentre(SVector3* p_pOut)
{
    *p_pOut = {m_vPosition.x, m_vPosition.y + (m_nVariant == 1 ? 60.0f : 200.0f), m_vPosition.z};
}

void CGazContainer::ApplyHit(const SPropHit& p_rHit, bool p_bDelivered)
{
    // Counted before the base handles the hit, so if that leads to TakeDamage, the count noted
    // there already includes this hit.
    if (!m_bBroken)
        m_nHits = std::min(m_nHits + 1, kGasCanisterMaxHits);
    CSwitchDestructible::ApplyHit(p_rHit, p_bDelivered);
}

void CGazContainer::TakeDamage(const SPropHit& p_rHit)
{
    CSwitchDestructible::TakeDamage(p_rHit);
    // A hit that breaks the canister or uses up its health opens no new leak.
    if (m_bBroken || !(m_fHealth > 0.0f))
        return;
    SVector3 d = {p_rHit.m_vPoint.x - m_vPosition.x, 0.0f, p_rHit.m_vPoint.z - m_vPosition.z};
    const float f = std::sqrt(d.x * d.x + d.z * d.z);
    // The jet points outward from the vertical axis: a hit 3 and 4 away gives 0.6, 0, 0.8. Exactly
    // on the axis the direction stays zero, avoiding a division by zero.
    if (f > 0.0f)
        d = {d.x / f, 0.0f, d.z / f};
    ++m_nLeaks;
    const SPropServices& s = GetPropServices();
    // The effect receives the address of m_nLeakStop, which Init sets to 0 and Explode to 1.
    if (s.m_fnGasJetFx)
        s.m_fnGasJetFx(p_rHit.m_vPoint, d, &m_nLeakStop);
    // The jet's hiss: the one of an earlier jet gives way, and this hit is
    // seen (the next one, or the explosion, ends this sound).
    StopLeakSound();
    m_vLeakPoint = p_rHit.m_vPoint;
    if (s.m_fnStartLeakSound)
        m_nLeakSound = s.m_fnStartLeakSound(m_vLeakPoint);
    m_nSeenHits = m_nHits;
}

void CGazContainer::Update()
{
    CSwitchDestructible::Update();
    // TakeDamage levels the two counts, so they differ after a later hit that opened no leak, or
    // after Explode has put m_nHits back to 0.
    if (m_nHits != m_nSeenHits)
    {
        StopLeakSound();
        m_nSeenHits = m_nHits;
    }
}

void CGazContainer::Explode(float p_fForce, const SVector3&, float p_fValue)
{
    // The pieces are thrown from 150 below the centre.
    CSwitchDestructible::Explode(p_fForce, {0.0f, -150.0f, 0.0f}, p_fValue);
    m_bExploded = true;
    m_nLeakStop = 1;
    const SPropServices& s = GetPropServices();
    if (s.m_fnExplosionFx)
        s.m_fnExplosionFx({m_vPosition.x, m_vPosition.y + 150.0f, m_vPosition.z});
    m_nHits = 0;
    // Without a broken body the blast ends here: no burning pieces, no impact on characters and no
    // push on props.
    if (m_pBrokenBody == nullptr)
        return;
    if (s.m_fnPieceFireFx)
        for (int32_t i = 1; i < m_pBrokenBody->GetBodyCount(); i += 2)
            s.m_fnPieceFireFx(*this, i);

    // The non-player characters around take an impact.
    const int32_t nCharacters = s.m_fnCharacterCount ? s.m_fnCharacterCount() : 0;
    for (int32_t i = 0; i < nCharacters && s.m_fnGetCharacter && s.m_fnImpact; ++i)
    {
        SBlastCharacter c;
        if (!s.m_fnGetCharacter(i, &c) || c.m_pInstance == nullptr || c.m_bDead || c.m_bPlayer ||
            c.m_pInstance->m_nPlacementCell < 0)
            continue;
        SVector3 d = {c.m_vPosition.x - m_vPosition.x, 0.0f, c.m_vPosition.z - m_vPosition.z};
        const float fHorizontal = std::sqrt(d.x * d.x + d.z * d.z);
        // The reach is an upright cylinder: the character's radius widens it sideways, but not in
        // height.
        if (fHorizontal > c.m_fRadius + kGasCanisterImpactReach ||
            std::fabs(c.m_vPosition.y - m_vPosition.y) > kGasCanisterImpactReach)
            continue;
        if (fHorizontal > 0.0f)
            d = {d.x / fHorizontal, 0.0f, d.z / fHorizontal};
        s.m_fnImpact(*c.m_pInstance, m_vPosition, d, 8.0f);
    }

    // Every prop within 500 is pushed (or flashed by a harmless hit).
    SPropHit Hit;
    Hit.m_nAttacker = 0;
    Hit.m_vPoint = m_vPosition;
    Hit.m_fForce = 500.0f;
    Hit.m_fDamage = 0.0f;
    Hit.m_nValue = -1;
    Hit.m_afFlash[0] = 1.0f;
    Hit.m_afFlash[1] = 0.0f;
    Hit.m_afFlash[2] = 0.0f;
    Hit.m_afFlash[3] = 0.5f;
    CPhysicInstance::HitAllInRadius(Hit, kGasCanisterPushRadius);
}

bool ConfigureSwitchDestructible(int32_t p_nInstanceId, float p_fHealth, int32_t p_nScriptVariable)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    // A negative id must be refused before the cast below, which would turn -1 into 4294967295.
    if (pWorld == nullptr || p_nInstanceId < 0)
        return false;
    auto* pProp = dynamic_cast<CSwitchDestructible*>(pWorld->GetInstance(static_cast<uint32_t>(p_nInstanceId)));
    // The cast also accepts classes derived from CSwitchDestructible; the kind test turns away
    // those that report another kind.
    if (pProp == nullptr || pProp->GetKind() != kSwitchDestructibleKind)
        return false;
    pProp->Configure(0.0f, p_fHealth, p_nScriptVariable);
    return true;
}
