// The decor objects of the main game: exploding decor, breakable props and
// brambles, and the level's thrown boomerangs. Their builders and what they
// ask of the characters, effects, sounds and path finding are bound when a
// level opens; the boomerang manager lives from the level's load to its
// close and flies the boomerangs in the level update.

#include "app/main_game.h"
#include "fx/attached_fx.h"
#include "fx/bramble_fx.h"
#include "fx/fx_trail.h"
#include "fx/water_fx.h"
#include "fx/world_fx.h"
#include "game/npc/character_message.h"
#include "game/objects/boomerang_manager.h"
#include "game/objects/breakable_object.h"
#include "game/objects/decor_objects.h"
#include "game/objects/prop_services.h"
#include "game/objects/ronces.h"
#include "game/player/personnage.h"
#include "media/play_sound.h"
#include "render/engine/random.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_session_queries.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/object_descriptor_manager.h"

#include <array>

namespace
{
// The loop sounds the decor holds, by slot.
std::array<SSoundVoice*, 16> g_apLoops = {};
// The ribbons behind the boomerangs, by flight.
CFxTrailSet g_BoomerangTrails;

int32_t StartLoop(int32_t p_nSound, float p_fVolume, const SVector3& p_rAt)
{
    for (size_t i = 0; i < g_apLoops.size(); ++i)
        if (g_apLoops[i] == nullptr)
        {
            const float af[3] = {p_rAt.x, p_rAt.y, p_rAt.z};
            g_apLoops[i] = PlayGameSoundAtLooped(p_nSound, nullptr, 200.0f, p_fVolume, 1.0f, 1.0e6f, af, 1.5f);
            return g_apLoops[i] != nullptr ? static_cast<int32_t>(i) : -1;
        }
    return -1;
}

void StopLoop(int32_t p_nSlot, float p_fFade)
{
    if (p_nSlot < 0 || static_cast<size_t>(p_nSlot) >= g_apLoops.size() || g_apLoops[size_t(p_nSlot)] == nullptr)
        return;
    StopGameSound(g_apLoops[size_t(p_nSlot)], p_fFade);
    g_apLoops[size_t(p_nSlot)] = nullptr;
}

bool Character(CCharacterMessage* p, SBoomerangCharacter* p_pOut)
{
    if (p == nullptr)
        return false;
    p_pOut->m_pInstance = p;
    p_pOut->m_nId = static_cast<int32_t>(p->m_nId);
    p->GetGroundPoint(&p_pOut->m_vGroundPoint);
    p_pOut->m_fRayRadius = p->GetRayRadius();
    p_pOut->m_fHeight = p->GetHeight();
    p_pOut->m_nCategory = p->GetCategory();
    p_pOut->m_nKind = p->GetKind();
    p_pOut->m_bDead = p->IsDead();
    p_pOut->m_bOutOfPlay = p->IsOutOfPlay();
    p_pOut->m_bVisible = p->IsVisible();
    // Perk 19 makes a player's explosive boomerangs hurt more.
    const auto* pPlayer = dynamic_cast<const CPersonnage*>(p);
    ILevelSessionQueries* pQueries = GetLevelSessionQueries();
    p_pOut->m_bExplosivesPerk =
        pPlayer != nullptr && pQueries != nullptr && pQueries->HasPlayerFlag(pPlayer->m_nPlayerIndex, 19);
    return true;
}

bool FindCharacterById(int32_t p_nId, SBoomerangCharacter* p_pOut)
{
    const uint32_t nIndex = static_cast<uint32_t>(p_nId) & kVantorInstanceIndexMask;
    for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
    {
        CCharacterMessage* p = GetActiveCharacter(i);
        if (p != nullptr && (p->m_nId & kVantorInstanceIndexMask) == nIndex)
            return Character(p, p_pOut);
    }
    return false;
}

// The player character of an engine id, or null.
CPersonnage* PlayerById(int32_t p_nId)
{
    if (g_pVantorWorld == nullptr || p_nId < 0)
        return nullptr;
    const uint32_t nIndex = static_cast<uint32_t>(p_nId) & kVantorInstanceIndexMask;
    if (nIndex >= g_pVantorWorld->m_apInstances.size())
        return nullptr;
    return dynamic_cast<CPersonnage*>(g_pVantorWorld->m_apInstances[nIndex]);
}

bool HandPoint(int32_t p_nId, SVector3* p_pOut)
{
    CPersonnage* pPlayer = PlayerById(p_nId);
    if (pPlayer == nullptr || pPlayer->m_nHandBone < 0)
        return false;
    pPlayer->BoneToWorld(p_pOut, {0, 0, 0}, pPlayer->m_nHandBone);
    return true;
}

void BindBoomerangs()
{
    SBoomerangServices& b = GetBoomerangServices();
    b.m_fnCharacterCount = [] { return GetActiveCharacterCount(); };
    b.m_fnGetCharacter = [](int32_t i, SBoomerangCharacter* p) { return Character(GetActiveCharacter(i), p); };
    b.m_fnFindCharacter = &FindCharacterById;
    b.m_fnHandPoint = &HandPoint;
    b.m_fnRegisterUse = [](int32_t p_nItem, int32_t p_nThrower)
    {
        SObjectDescriptor* p =
            g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
        return p != nullptr && p->RegisterUse(p_nThrower);
    };
    b.m_fnBoomerangBroken = [](int32_t p_nThrower)
    {
        if (CPersonnage* pPlayer = PlayerById(p_nThrower))
            pPlayer->OnBoomerangBroken();
    };
    b.m_fnTuningVar = GetPropServices().m_fnTuningVar;
    b.m_fnPlaySoundAt = [](int32_t p_nSound, const SVector3& p_rAt, float p_fVolume)
    {
        const float af[3] = {p_rAt.x, p_rAt.y, p_rAt.z};
        PlayGameSound3D(p_nSound, nullptr, p_fVolume, 1.0f, af, 200.0f, 1.5f);
    };
    // The whirr starts where the boomerang leaves the hand.
    b.m_fnStartLoop = [](int32_t p_nSound, float p_fVolume, const SVector3& p_rAt)
    { return StartLoop(p_nSound, p_fVolume, p_rAt); };
    b.m_fnStopLoop = &StopLoop;
    b.m_fnImpactFx = [](const SVector3& p_rAt, int16_t) { SpawnImpactParticles(p_rAt, 1.0f); };
    b.m_fnImpactFxBetween = [](const SVector3& p_rFrom, const SVector3& p_rTo, int16_t)
    { SpawnSparkBurst(p_rTo, {p_rTo.x - p_rFrom.x, p_rTo.y - p_rFrom.y, p_rTo.z - p_rFrom.z}); };
    // A boomerang in flight is its item's model, spinning where it flies.
    b.m_fnDrawModel = [](const SBoomerangFlight& p_rFlight, const SBoomerangItem&, const float (*p_aafRows)[3])
    { DrawItemModel(p_rFlight.m_nItem, p_rFlight.m_vPos, p_aafRows); };
    // and its ribbon follows it, fading once it is back in the hand.
    g_BoomerangTrails.Clear();
    b.m_fnDrawTrail = [](const SBoomerangFlight& p_rFlight)
    { g_BoomerangTrails.Follow(&p_rFlight, p_rFlight.m_vPos, p_rFlight.IsFlying()); };
}

void BindBrambles()
{
    SRoncesServices& r = GetRoncesServices();
    // m_fnSetBodiesSolid stays unset: a thicket owns no physics bodies (its
    // blocking volume is a level model, its bushes a render model), so the
    // collisions-off flag SetRoncesSolid sets is all that blocks or frees it.
    r.m_fnAddPathCost = [](const SVector3& p_rAt, float p_fRadius, float p_fCost)
    {
        if (g_pPathfindingGraph != nullptr)
            g_pPathfindingGraph->AddCostAround(p_rAt, p_fRadius, p_fCost);
    };
    r.m_fnCutFx = [](const SVector3& p_rAt)
    {
        SpawnBrambleLeafBurst(p_rAt);
        SpawnBrambleCutPieces(p_rAt);
    };
    r.m_fnFireEmitter = [](const SVector3& p_rAt, float p_fSize, float p_fDuration, float, float p_fRandom)
    { SpawnFlamePair(p_rAt, p_fSize, p_fDuration, 1.0f, p_fRandom * 0.5f); };
    r.m_fnFlame = [](const SVector3& p_rAt, float p_fIntensity)
    {
        if (p_fIntensity > 0.0f)
            SpawnFireTrail(p_rAt, {0.0f, 60.0f, 0.0f}, p_fIntensity, 0.6f);
    };
    r.m_fnSmoke = [](const SVector3& p_rAt)
    {
        for (int i = 0; i < 3; ++i)
            SpawnSmokeBall(p_rAt, {RandomSignedUnit() * 20.0f, 60.0f, RandomSignedUnit() * 20.0f}, 1.0f, 2.0f);
    };
    r.m_fnStartLoop = [](CRonces& p_rThicket, int32_t p_nSound, float p_fVolume)
    { return StartLoop(p_nSound, p_fVolume, p_rThicket.m_vPosition); };
    r.m_fnStopLoop = &StopLoop;
}
} // namespace

void OpenGameDecor()
{
    RegisterDecorObjects();
    BindBoomerangs();
    BindBrambles();
    GetBreakableServices().m_fnNodeSplash = [](const SVector3& p_rAt)
    {
        SpawnSplashRings(p_rAt, 3.0f + 3.0f * RandomUnit(), kFxTexSplashRingGrey);
        SpawnSplashDroplets(p_rAt, 1.5f * (2.0f + 2.0f * RandomUnit()), 2 + RandomInt(2), 15, 1.0f, 0.5f, 0.0f,
                            kFxTexSparkle);
    };
    // One manager a level, made before the level's objects so that its
    // instance reference is the same on every machine.
    delete g_pBoomerangManager;
    new CBoomerangManager();
}

void FinishGameDecorLoad()
{
    SetAllRoncesSolid();
}

void UpdateGameDecor(bool p_bFrozen)
{
    if (g_pBoomerangManager == nullptr)
        return;
    // The boomerangs fly once the level's script has run two seconds.
    if (!p_bFrozen && g_pMainGame != nullptr && g_pMainGame->m_fScriptTime >= 2.0f)
        g_pBoomerangManager->UpdateFlights();
    g_pBoomerangManager->DrawFlights();
}

void CloseGameDecor()
{
    delete g_pBoomerangManager;
    for (size_t i = 0; i < g_apLoops.size(); ++i)
        StopLoop(static_cast<int32_t>(i), 0.1f);
}
