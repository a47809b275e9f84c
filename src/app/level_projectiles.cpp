#include "app/level_projectiles.h"

#include <cmath>

#include "app/main_game.h"
#include "fx/attached_fx.h"
#include "fx/day_night_clock.h"
#include "fx/screen_fx.h"
#include "fx/weather.h"
#include "fx/world_fx.h"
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
    // No character flies into a projectile's path until the characters land.
    int32_t GetActiveCharacterCount() override { return 0; }
    IBulletCharacter* GetActiveCharacter(int32_t) override { return nullptr; }
    IBulletCharacter* FindCharacter(int32_t) override { return nullptr; }
    const SObjectDescriptor* GetItem(int32_t p_nItem) override { return GetCatalogueItem(p_nItem); }
    float GetRainLevel() override { return GetMeteoRainAmount(); }
    float GetHourOfDay() override { return g_pDayNightClock != nullptr ? g_pDayNightClock->GetHour() : 12.0f; }
    float GetGeneralVar(int32_t p_nIndex) override { return ::GetGeneralVar(p_nIndex); }
    bool HasPlayerFlag(int32_t, int32_t) override { return false; }
    // Instances are not addressed by engine id yet: the message is written down.
    void SendMessage(int32_t p_nInstanceId, uint16_t p_nType, const CNetworkEventData*) override
    {
        LogPrint("Projectile: message %u to instance %x not delivered\n", unsigned(p_nType), unsigned(p_nInstanceId));
    }
    void SendToWorldItems(uint16_t p_nType, const CNetworkEventData* p_pPayload) override
    {
        if (g_pWorldItemManager != nullptr)
            SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), p_nType, p_pPayload);
    }
    void ExplodeAt(const SVector3& p_rPoint, int32_t, float, int32_t) override { SpawnExplosionBurst(p_rPoint); }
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
