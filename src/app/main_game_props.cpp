// The physical props, explosions, gas canisters, obstacles and pickups of
// the main game: what they ask of the characters, the effects, the sounds,
// the water and the tuning variables is bound here when a level opens, and
// the obstacles are set up when its load finishes (a random few in a level
// of kind 0, all of them in the others).
//
// What a pickup gives its taker: a small, medium or large medical kit a
// quarter, half or all of the taker's health; a grenade one bomb; a box of
// ammunition ten standard arrows. The machine that owns the taker gives it.

#include "app/main_game.h"
#include "EngineExtensions/2D/sprite2d.h"
#include "EngineExtensions/2D/sprite_region.h"
#include "game/objects/bonus_3d.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "media/dialog_manager.h"
#include "render/engine/engine_view.h"
#include "scene/camera/cameras.h"
#include "scene/physics/physics_mesh_data.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/object_descriptor_manager.h"
#include "fx/water_levels.h"
#include "fx/world_fx.h"
#include "game/npc/character_message.h"
#include "game/objects/bomb_explosion.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/obstacle.h"
#include "game/objects/prop_services.h"
#include "fx/shot_fx.h"
#include "fx/water_fx.h"
#include "game/objects/physic_instance.h"
#include "game/objects/switch_destructible.h"
#include "media/play_sound.h"
#include "platform/log.h"
#include "network/hit_events.h"
#include "render/engine/random.h"
#include "script/general_vars.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
// The gas leak's hiss: the bank's steady noise loop (the rain's).
constexpr int32_t kGasLeakLoopSound = 926;

float TuningByName(const char* p_szName)
{
    for (int i = 0; i < k_nGeneralVarCount; ++i)
    {
        const char* szName = GetGeneralVarName(i);
        if (szName != nullptr && std::strcmp(szName, p_szName) == 0)
            return GetGeneralVar(i);
    }
    return 0.0f;
}

bool BlastCharacter(int32_t p_nIndex, SBlastCharacter* p_pOut)
{
    CCharacterMessage* p = GetActiveCharacter(p_nIndex);
    if (p == nullptr)
        return false;
    p_pOut->m_pInstance = p;
    p->GetGroundPoint(&p_pOut->m_vGroundPoint);
    p_pOut->m_vPosition = p->m_vPosition;
    p_pOut->m_fRadius = p->GetRadius();
    p_pOut->m_fHeight = p->GetHeight();
    p_pOut->m_bDead = p->IsDead();
    p_pOut->m_bPlayer = p->GetCategory() == e_CategoryPlayer;
    p_pOut->m_bGenericNpc = p->GetCategory() == e_CategoryGenericNpc;
    return true;
}

CPersonnage* PlayerWithId(int32_t p_nInstanceId)
{
    for (int32_t i = 0; i < GetPersonnageCount(); ++i)
        if (CPersonnage* p = GetPersonnage(i); p != nullptr && static_cast<int32_t>(p->m_nId) == p_nInstanceId)
            return p;
    return nullptr;
}

// The explosives perk (player flag 19) of the player whose character attacked.
bool AttackerHasExplosivesPerk(int32_t p_nAttackerId)
{
    CPersonnage* p = PlayerWithId(p_nAttackerId);
    return p != nullptr && HasPlayerFlag(19, p->m_nPlayerIndex);
}

// A pickup proposes itself to a player character: the character's
// proposals list takes it, nearest first, and the player's interaction
// press takes control of it (use code 17).
void OfferPickup(CInstance_Game& p_rCharacter, CPersoControlInstance& p_rPickup, float p_fDistanceSq)
{
    auto* p = dynamic_cast<CPersonnage*>(&p_rCharacter);
    if (p == nullptr)
        return;
    p->ProposeControl(kBonusUseCode, static_cast<int32_t>(p_rPickup.m_nId), p_fDistanceSq);
}

void GivePickup(CInstance_Game& p_rTaker, int32_t p_nKind)
{
    auto* p = dynamic_cast<CPersonnage*>(&p_rTaker);
    if (p == nullptr || !p->IsLocallyOwned())
        return;
    CInventory* pInventory = p->GetWeapons().GetInventory();
    switch (p_nKind)
    {
    case e_BonusMedicSmall:
    case e_BonusMedicMedium:
    case e_BonusMedicLarge:
    {
        const float fShare = p_nKind == e_BonusMedicSmall ? 0.25f : p_nKind == e_BonusMedicMedium ? 0.5f : 1.0f;
        p->AddHealth(fShare * p->GetMaxHealth(), false);
        break;
    }
    case e_BonusGrenade:
        if (pInventory != nullptr && g_nBombItem >= 0)
            pInventory->AddItemSpread(g_nBombItem, 1);
        break;
    default:
        if (pInventory != nullptr && g_pObjectDescriptorManager != nullptr)
        {
            const int32_t nArrows = g_pObjectDescriptorManager->FindByName("AMMO_BOW_STD");
            if (nArrows >= 0)
                pInventory->AddItemSpread(nArrows, 10);
        }
        break;
    }
    LogPrint("CPersonnage %d : prend le bonus %d\n", p->m_nPlayerIndex, p_nKind);
}

// The floating marker: sprite region 0 over the pickup, on the wide screen.
void DrawPickupMarker(const SVector3& p_rAt, float p_fAlpha)
{
    float x = 0.0f;
    float y = 0.0f;
    if (!GetPersoWorld().ProjectToScreen(p_rAt, &x, &y))
        return;
    x = std::round(x);
    if (x < -500.0f || x > 1780.0f || y < -500.0f || y > 1220.0f)
        return;
    DrawSpriteCentredWide(x + 0.07f * GetSpriteRegionWidth(0), y - 0.35f * GetSpriteRegionHeight(0), 0,
                          0.7f * p_fAlpha, -0.7f * p_fAlpha, 0xFFFFFFFFu, false, 3, 8, false);
}

// Fire on a flying piece of a blown-up canister: the piece's body stands
// for a bone. The owners are a ring longer than the fire lives, each naming
// its prop by id, so a prop gone meanwhile only ends the fire.
class CPieceFireOwner : public IFxBoneOwner
{
  public:
    int32_t m_nProp = -1;
    bool IsSkeletonEvaluatedThisFrame() const override
    {
        const CPhysicInstance* p = CPhysicInstance::FindById(m_nProp);
        return p != nullptr && p->IsBroken() && p->m_nPlacementCell >= 0 && p->GetPiecesBody() != nullptr;
    }
    SVector3 BonePointToWorld(int32_t p_nPiece, const SVector3& p_vPoint) const override
    {
        const CPhysicInstance* p = CPhysicInstance::FindById(m_nProp);
        SarvelEngine::CPhysicsMeshData* pBody = p != nullptr ? p->GetPiecesBody() : nullptr;
        if (pBody == nullptr || p_nPiece < 0 || p_nPiece >= pBody->GetBodyCount())
            return p != nullptr ? p->m_vPosition : p_vPoint;
        SVector3 v;
        float af[9];
        pBody->GetBodyPosition(p_nPiece, v);
        pBody->GetBodyRotation(p_nPiece, af);
        return {v.x + p_vPoint.x * af[0] + p_vPoint.y * af[3] + p_vPoint.z * af[6],
                v.y + p_vPoint.x * af[1] + p_vPoint.y * af[4] + p_vPoint.z * af[7],
                v.z + p_vPoint.x * af[2] + p_vPoint.y * af[5] + p_vPoint.z * af[8]};
    }
};
std::array<CPieceFireOwner, 64> g_aPieceFires;
size_t g_nNextPieceFire = 0;

void SetPieceBurning(CInstance_Game& p_rProp, int32_t p_nPiece)
{
    CPieceFireOwner& r = g_aPieceFires[g_nNextPieceFire++ % g_aPieceFires.size()];
    r.m_nProp = static_cast<int32_t>(p_rProp.m_nId);
    SpawnBoneFireTrail(&r, p_nPiece, 1.0f);
    SpawnBoneGlow(&r, p_nPiece, 2.0f);
}

void BindPickups()
{
    SBonusServices& b = GetBonusServices();
    b.m_fnAddController = &OfferPickup;
    b.m_fnGive = &GivePickup;
    b.m_fnSphereInView = [](const SVector3& p_rCentre, float p_fRadius)
    {
        const float afCentre[3] = {p_rCentre.x, p_rCentre.y, p_rCentre.z};
        for (int32_t nView = 0; nView < 2; ++nView)
            if (SarvelEngine::IsSphereInView(afCentre, p_fRadius, nView) != 0)
                return true;
        return false;
    };
    b.m_fnVoiceComment = [](CInstance_Game& p_rWho, int32_t p_nComment)
    {
        if (auto* p = dynamic_cast<CPersonnage*>(&p_rWho))
            p->PlayVoiceLine(p_nComment);
    };
    b.m_fnSpark = [](const SVector3& p_rAt, const SVector3& p_rDirection) { SpawnSparkBurst(p_rAt, p_rDirection); };
    b.m_fnScriptTime = [] { return g_pMainGame != nullptr ? g_pMainGame->m_fScriptTime : 0.0f; };
    b.m_fnDialogPlaying = [] { return g_pDialogManager != nullptr && g_pDialogManager->IsPlaying(); };
    b.m_fnDrawMarker = &DrawPickupMarker;
    b.m_fnGroundPoint = [](CInstance_Game& p_rCharacter)
    {
        SVector3 v = p_rCharacter.m_vPosition;
        if (auto* p = dynamic_cast<CCharacterMessage*>(&p_rCharacter))
            p->GetGroundPoint(&v);
        return v;
    };
}
} // namespace

void OpenGameProps()
{
    RegisterPhysicalProps();
    SPropServices& s = GetPropServices();
    s.m_fnTuningVar = &TuningByName;
    s.m_fnCharacterCount = [] { return GetActiveCharacterCount(); };
    s.m_fnGetCharacter = &BlastCharacter;
    s.m_fnWaterHeight = [](const SVector3& p_rAt)
    {
        float f = 0.0f;
        return FindWaterLevel(&f, p_rAt) ? f : -1.0e30f;
    };
    s.m_fnPlaySoundAt = [](int32_t p_nSound, const SVector3& p_rAt, float p_fReference, float p_fRolloff)
    {
        const float af[3] = {p_rAt.x, p_rAt.y, p_rAt.z};
        PlayGameSound3D(p_nSound, nullptr, 1.0f, 1.0f, af, p_fReference, p_fRolloff);
    };
    // A canister's blast on a character: the 48-byte hit record of an impact.
    s.m_fnImpact = [](CInstance_Game& p_rWho, const SVector3& p_rFrom, const SVector3& p_rDirection, float p_fForce)
    {
        auto* pCharacter = dynamic_cast<CCharacterMessage*>(&p_rWho);
        if (pCharacter == nullptr)
            return;
        SCharacterHitRecord r;
        r.m_nAttacker = 0;
        r.m_afA[0] = p_rDirection.x;
        r.m_afA[1] = p_rDirection.y;
        r.m_afA[2] = p_rDirection.z;
        r.m_afB[0] = p_rFrom.x;
        r.m_afB[1] = p_rFrom.y;
        r.m_afB[2] = p_rFrom.z;
        r.m_anValue[0] = 0;
        r.m_anValue[1] = -1;
        r.m_anValue[2] = Network::TakeHitId();
        std::memcpy(&r.m_anValue[3], &p_fForce, 4);
        r.m_anValue[4] = -1;
        pCharacter->OnImpact(&r);
    };
    s.m_fnAttackerHasExplosivesPerk = &AttackerHasExplosivesPerk;
    s.m_fnCameraPosition = [](SVector3* p_pOut)
    {
        GetActiveCameraPosition(0, p_pOut);
        return std::isfinite(p_pOut->x) && std::isfinite(p_pOut->y) && std::isfinite(p_pOut->z);
    };
    s.m_fnSplashFx = [](const SVector3& p_rAt) { SpawnBigWaterSplash(p_rAt); };
    s.m_fnBlastFx = [](const SVector3& p_rAt) { SpawnBigExplosionFx(p_rAt); };
    s.m_fnPieceFireFx = &SetPieceBurning;
    // A gas leak hisses as long as its jet blows (the level's loop sounds).
    s.m_fnStartLeakSound = [](const SVector3& p_rAt)
    {
        return g_pLoopSoundTable != nullptr
                   ? g_pLoopSoundTable->AddWithRange(kGasLeakLoopSound, 1.0f, &p_rAt.x, 600.0f, 1.0f, nullptr)
                   : -1;
    };
    s.m_fnStopLoopSound = [](int32_t p_nSlot, float p_fFade)
    {
        if (g_pLoopSoundTable != nullptr)
            g_pLoopSoundTable->Stop(p_nSlot, p_fFade);
    };
    s.m_fnExplosionFx = [](const SVector3& p_rAt) { SpawnExplosionFx(p_rAt); };
    s.m_fnGasJetFx = [](const SVector3& p_rAt, const SVector3& p_rDirection, const uint8_t* p_pStop)
    { SpawnLeakJet(p_rAt, p_rDirection, p_pStop); };

    // The bomb item's catalogue index, for the code that handles bombs.
    if (g_pObjectDescriptorManager != nullptr)
        CacheBombItem(g_pObjectDescriptorManager->FindByName("BOMB"));
    BindPickups();

    SObstacleServices& o = GetObstacleServices();
    o.m_fnLevelKind = [] { return g_pMainGame != nullptr ? g_pMainGame->m_nLevelKind : 0; };
    o.m_fnReferencePoint = [](SVector3* p_pOut)
    {
        const SPlayerList& r = GetPlayerList();
        if (r.m_nCount < 1 || r.m_apPlayers[0] == nullptr)
            return false;
        *p_pOut = r.m_apPlayers[0]->m_vPosition;
        return true;
    };
    OpenGameDecor();
}

void FinishGamePropsLoad(int32_t)
{
    // The obstacles wait for the level session's set-up (SetUpGameObstacles),
    // which knows the level configuration's range.
    FinishGameDecorLoad();
}

void SetUpGameObstacles(bool p_bAll, int32_t p_nCount)
{
    const int32_t nLevelKind = g_pMainGame != nullptr ? g_pMainGame->m_nLevelKind : 0;
    if (p_bAll || nLevelKind != 0)
    {
        CObstacle::SetAllActive(true);
        LogPrint("Obstacles: all stand (level kind %d)\n", nLevelKind);
        return;
    }
    const int32_t nStanding = CObstacle::PlaceRandom(std::max(p_nCount, 0), false);
    LogPrint("Obstacles: %d of %d asked stand\n", nStanding, p_nCount);
}
