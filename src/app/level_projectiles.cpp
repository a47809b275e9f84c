#include "app/level_projectiles.h"

#include <algorithm>
#include <cmath>

#include "app/main_game.h"
#include "fx/attached_fx.h"
#include "fx/day_night_clock.h"
#include "fx/screen_fx.h"
#include "fx/weather.h"
#include "game/npc/character_message.h"
#include "game/player/perso_combat_world.h"
#include "game/player/personnage.h"
#include "fx/world_fx.h"
#include "game/objects/bomb_explosion.h"
#include "game/objects/perso_control_instance.h"
#include "media/play_sound.h"
#include "script/gameplay/bullet_network.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/collision.h"
#include "script/general_vars.h"
#include "script/gameplay/world_item_manager.h"

namespace
{
// A registered character as the projectiles see it.
class CBulletCharacter final : public IBulletCharacter
{
  public:
    CCharacterMessage* m_pCharacter = nullptr;
    int32_t GetInstanceId() override { return int32_t(m_pCharacter->m_nId); }
    int32_t GetKind() override { return m_pCharacter->GetKind(); }
    int32_t GetCategory() override { return m_pCharacter->GetCategory(); }
    bool IsDead() override { return m_pCharacter->IsDead(); }
    bool IsOutOfPlay() override { return m_pCharacter->IsOutOfPlay(); }
    bool IsVisible() override { return m_pCharacter->IsVisible(); }
    // A player played on another machine is a replica here; every other
    // character is the host's (the manager asks only of players).
    bool IsLocallyOwned() override
    {
        auto* pPlayer = dynamic_cast<CPersonnage*>(m_pCharacter);
        return pPlayer == nullptr || pPlayer->IsLocallyOwned();
    }
    SVector3 GetPosition() override { return m_pCharacter->GetPosition(); }
    SVector3 GetGroundPoint() override
    {
        SVector3 v;
        m_pCharacter->GetGroundPoint(&v);
        return v;
    }
    float GetHeight() override { return m_pCharacter->GetHeight(); }
    float GetRayRadius() override { return m_pCharacter->GetRayRadius(); }
    float RayTestHitShapes(const SVector3& p_rFrom, const SVector3& p_rTo) override
    {
        return m_pCharacter->RayTestHitShapes(p_rFrom, p_rTo);
    }
    uint8_t GetVisibleFlags() override { return 0; }
};

class CGameBulletWorld : public IBulletWorld
{
  public:
    float GetFrameTime() override
    {
        if (g_pGameClock == nullptr ||
            (g_pMainGame != nullptr && (g_pMainGame->GetStateFlags() & MainGame::e_State_GameFrozen) != 0))
            return 0.0f;
        return g_pGameClock->m_fTimeStep;
    }
    SBulletCollision CollideSegment(const SVector3& p_rFrom, const SVector3& p_rTo) override
    {
        SBulletCollision r;
        ::CollideSegment(p_rFrom, p_rTo, -1);
        const SCollisionResult& c = g_CollisionResult;
        if (c.m_nKind != e_CollisionFace && c.m_nKind != e_CollisionInstance)
            return r;
        r.m_bHit = true;
        r.m_fFraction = c.m_fDistance;
        r.m_nInstance = c.m_nKind == e_CollisionInstance ? c.m_nInstance : -1;
        return r;
    }
    // The frame's active characters.
    int32_t GetActiveCharacterCount() override { return std::min(::GetActiveCharacterCount(), kActiveCharacterCapacity); }
    IBulletCharacter* GetActiveCharacter(int32_t p_nIndex) override
    {
        if (p_nIndex < 0 || p_nIndex >= kActiveCharacterCapacity)
            return nullptr;
        CCharacterMessage* p = ::GetActiveCharacter(p_nIndex);
        if (p == nullptr)
            return nullptr;
        m_aActive[p_nIndex].m_pCharacter = p;
        return &m_aActive[p_nIndex];
    }
    IBulletCharacter* FindCharacter(int32_t p_nInstanceId) override
    {
        CCharacterMessage* p = FindRegisteredCharacter(p_nInstanceId);
        if (p == nullptr)
            return nullptr;
        m_Found.m_pCharacter = p;
        return &m_Found;
    }
    const SObjectDescriptor* GetItem(int32_t p_nItem) override { return GetCatalogueItem(p_nItem); }
    float GetRainLevel() override { return GetMeteoRainAmount(); }
    float GetHourOfDay() override { return g_pDayNightClock != nullptr ? g_pDayNightClock->GetHour() : 12.0f; }
    float GetGeneralVar(int32_t p_nIndex) override { return ::GetGeneralVar(p_nIndex); }
    bool HasPlayerFlag(int32_t, int32_t) override { return false; }
    // Messages go to the registered character of that instance id; other
    // instances are written down.
    void SendMessage(int32_t p_nInstanceId, uint16_t p_nType, const CNetworkEventData* p_pPayload) override
    {
        if (CCharacterMessage* p = FindRegisteredCharacter(p_nInstanceId))
        {
            SendInstanceMessage(p->GetInstanceRef(), p_nType, p_pPayload);
            // A player's shot that hit: the players' hit trace sees it.
            if (p_nType == 1 && GetPersoHitObserver() != nullptr && p_pPayload != nullptr)
            {
                const auto* pDamage = static_cast<const SNetMsgDamage*>(p_pPayload);
                for (int32_t i = 0; i < GetPersonnageCount(); ++i)
                    if (CPersonnage* pPlayer = GetPersonnage(i);
                        pPlayer != nullptr && int32_t(pPlayer->m_nId) == pDamage->m_nAttackerId)
                        GetPersoHitObserver()(pDamage->m_nAttackerId, p_nInstanceId, *pDamage);
            }
            return;
        }
        LogPrint("Projectile: message %u to instance %x not delivered\n", unsigned(p_nType), unsigned(p_nInstanceId));
    }
    void SendToWorldItems(uint16_t p_nType, const CNetworkEventData* p_pPayload) override
    {
        if (g_pWorldItemManager != nullptr)
            SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), p_nType, p_pPayload);
    }
    // An explosive projectile went off: its blast hurts and pushes what is
    // around (the host deals the damage); the character it hit directly
    // already took its own.
    void ExplodeAt(const SVector3& p_rPoint, int32_t p_nShooter, float p_fDamage, int32_t p_nTarget) override
    {
        ::ExplodeProjectile(p_rPoint, p_nShooter, p_fDamage, FindRegisteredCharacter(p_nTarget));
    }
    // An arrow that breaks on impact.
    void SpawnImpactSparks(const SVector3& p_rPoint, const SVector3& p_rDirection) override
    {
        SpawnArrowBreakFx(p_rPoint, p_rDirection);
    }
    void PlaySound3D(int32_t p_nSound, const SVector3& p_rPoint) override
    {
        const float af[3] = {p_rPoint.x, p_rPoint.y, p_rPoint.z};
        PlayGameSound3D(p_nSound, nullptr, 1.0f, 1.0f, af, 200.0f, 1.5f);
    }
    float ProbeGround(const SVector3& p_rPoint) override
    {
        ::ProbeGround(p_rPoint, -1);
        return g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance
                   ? g_CollisionResult.m_fGroundHeight
                   : p_rPoint.y;
    }
    bool DrawArrowModel(const SVector3& p_rPosition, const SVector3& p_rVelocity, int32_t p_nAmmo) override
    {
        // A negative code stands for the standard arrow.
        if (FindFxItemModel(p_nAmmo < 0 ? g_nStandardArrowItem : p_nAmmo) == nullptr)
            return false;
        DrawItemModelAlong(p_rPosition, p_rVelocity, p_nAmmo);
        return true;
    }
    // The home-made gun's smoke tracer is drawn by the shot effects when the
    // gun fires; its puffs here wait for that gun.
    void DrawTracer(const SVector3&, const SVector3&, float, const float*) override {}
    bool IsInPlayerLight(const SVector3&) override { return false; }
    float RandomUnit() override { return ::RandomUnit(); }
    int32_t RandomInt(int32_t p_nCount) override { return ::RandomInt(p_nCount); }
    // Each machine plays its own player at the level's player instance, so
    // a player shooter is named as the controls name it: the player of the
    // machine that plays it.
    int32_t NameShooterForPeers(int32_t p_nInstanceId) override
    {
        const SControlPlayerHooks& h = GetControlPlayerHooks();
        const CCharacterMessage* p = p_nInstanceId != -1 ? FindRegisteredCharacter(p_nInstanceId) : nullptr;
        if (p == nullptr || p->GetCategory() != e_CategoryPlayer || !h.m_fnMachineOfPlayer)
            return p_nInstanceId;
        const int32_t nMachine = h.m_fnMachineOfPlayer(*p);
        return nMachine >= 0 && nMachine < kPlayerOfMachineCount ? kPlayerOfMachineId + nMachine : p_nInstanceId;
    }
    // A name of a machine's player that no player here answers stays as it
    // is: it finds no character.
    int32_t ShooterFromPeers(int32_t p_nName) override
    {
        if (p_nName < kPlayerOfMachineId || p_nName >= kPlayerOfMachineId + kPlayerOfMachineCount)
            return p_nName;
        const SControlPlayerHooks& h = GetControlPlayerHooks();
        const CInstance_Game* p = h.m_fnPlayerOfMachine ? h.m_fnPlayerOfMachine(p_nName - kPlayerOfMachineId) : nullptr;
        return p != nullptr ? int32_t(p->m_nId) : p_nName;
    }

  private:
    CBulletCharacter m_aActive[kActiveCharacterCapacity];
    CBulletCharacter m_Found;
};

CGameBulletWorld s_World;
CBulletNetworkManager* s_pManager = nullptr;
} // namespace

IBulletWorld& GetGameBulletWorld()
{
    return s_World;
}

void OpenLevelProjectiles()
{
    CloseLevelProjectiles();
    s_pManager = new CBulletNetworkManager(&s_World);
}

void UpdateLevelProjectiles()
{
    if (s_pManager != nullptr)
        s_pManager->UpdateAll();
}

void CloseLevelProjectiles()
{
    delete s_pManager;
    s_pManager = nullptr;
}

CBulletNetworkManager* GetLevelProjectiles()
{
    return s_pManager;
}
