/*
 * Answers the weapons' questions about the level by passing them to the engine's character list,
 * instance messages, managers, camera, sounds and weather. A target is filled from the active
 * character list and carries the character's address and id, which later calls hand back to reach
 * the same character. Selection and hit-sphere queries look that pair up again in the current
 * list, while damage, alerts and aim bones use the address directly and so need a target still in
 * play. Callers reach the engine's object through an accessor that prefers an installed
 * replacement.
 */
#include "game/player/perso_combat_world.h"

#include <cmath>

#include "fx/day_night_clock.h"
#include "fx/weather.h"
#include "game/npc/character_message.h"
#include "game/npc/generic_npc.h"
#include "game/npc/hit_shapes.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/boomerang_manager.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/resource_generator.h"
#include "game/objects/ronces.h"
#include "input/mouse.h"
#include "media/play_sound.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "render/engine/random.h"
#include "scene/camera/cameras.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/bullet_network.h"
#include "script/general_vars.h"

namespace
{
// Null means the engine's own object answers.
IPersoCombatWorld* g_pInstalled = nullptr;
FPersoHitObserver g_pfnHitObserver = nullptr;

// Holds no data of its own, so one shared object serves all callers; whatever must last between
// calls travels in the target.
class CEnginePersoCombatWorld final : public IPersoCombatWorld
{
  public:
    int32_t GetTargetCount() override { return GetActiveCharacterCount(); }
    bool GetTarget(int32_t p_nIndex, SPersoCombatTarget* p_pOut) override
    {
        // A place in the list can be null even below the count. The output is then left as it was,
        // so the caller has to test the result before reading it.
        CCharacterMessage* p = GetActiveCharacter(p_nIndex);
        if (p == nullptr)
            return false;
        SPersoCombatTarget& t = *p_pOut;
        // Back to the defaults first: a character that is no walker keeps appearance set -1 and no
        // armour, even when the caller reuses one target in a loop.
        t = SPersoCombatTarget();
        t.m_pHandle = p;
        // The id goes with the address so that FindLive can tell this character from a later one
        // at the same address.
        t.m_nInstanceId = int32_t(p->m_nId);
        t.m_nKind = p->GetKind();
        t.m_nCategory = p->GetCategory();
        p->GetGroundPoint(&t.m_vGround);
        t.m_fRadius = p->GetRayRadius();
        t.m_fHeight = p->GetHeight();
        t.m_bDead = p->IsDead();
        t.m_bVisible = p->IsVisible();
        t.m_bHittable = p->IsHittable();
        t.m_bOutOfPlay = p->IsOutOfPlay();
        if (const auto* pWalker = dynamic_cast<const CZombieSimple*>(p))
        {
            t.m_nAppearanceSet = pWalker->m_cAppearanceSet;
            // Either piece is enough: a walker with a helmet and no jacket counts as armoured.
            t.m_bArmoured = pWalker->m_bHelmet || pWalker->m_bJacket;
        }
        return true;
    }
    void SendDamage(const SPersoCombatTarget& p_rTarget, const SNetMsgDamage& p_rDamage) override
    {
        // The address is used without a look in the current list, so the target has to come from a
        // character that still exists.
        auto* p = static_cast<CCharacterMessage*>(p_rTarget.m_pHandle);
        if (p != nullptr)
            SendInstanceMessage(p->GetInstanceRef(), e_InstMsgHit, &p_rDamage);
    }
    void SendDamageToInstance(int32_t p_nWorldInstance, const SNetMsgDamage& p_rDamage) override
    {
        // A negative index, a world not yet there or an instance of another class gives null, and
        // the hit is dropped.
        CInstance_Game* p = AsGameInstance(p_nWorldInstance);
        if (p != nullptr)
            SendInstanceMessage(p->GetInstanceRef(), e_InstMsgHit, &p_rDamage);
    }
    void SendAlert(const SPersoCombatTarget& p_rTarget, int32_t p_nShooterIndex, float p_fValue) override
    {
        auto* p = static_cast<CCharacterMessage*>(p_rTarget.m_pHandle);
        if (p == nullptr)
            return;
        SNetMsgIntFloatByte Msg;
        Msg.m_nA = p_nShooterIndex;
        Msg.m_fF = p_fValue;
        SendInstanceMessage(p->GetInstanceRef(), e_InstMsgAlert, &Msg);
    }
    void LaunchShot(const SBulletLaunch& p_rLaunch, int32_t p_nExtraPellets) override
    {
        if (CBulletNetworkManager* pManager = CBulletNetworkManager::Get())
            pManager->Launch(p_rLaunch, p_nExtraPellets);
    }
    void SetTargetSelected(const SPersoCombatTarget& p_rTarget, bool p_bSelected) override
    {
        // Both ways to fail end in null: a character gone since makes FindLive return null, and
        // the cast gives null for one that is no CGenericNpc.
        if (auto* pNpc = dynamic_cast<CGenericNpc*>(FindLive(p_rTarget)))
            pNpc->SetSelected(p_bSelected);
    }
    // The character answers from its own hit spheres; the target kept from
    // an earlier frame is asked only while it is still in play.
    bool QueryHitSphere(const SPersoCombatTarget& p_rTarget, const SVector3& p_rViewer, SVector3* p_pPoint,
                        bool* p_pOpen) override
    {
        // The category is tested first, so the list is not searched for a target that is no
        // character.
        CCharacterMessage* p = p_rTarget.m_nCategory == 3 ? FindLive(p_rTarget) : nullptr;
        return p != nullptr && p->QueryHitSphere(p_rViewer, p_pPoint, p_pOpen);
    }
    SVector3 GetCameraPosition() override
    {
        // Stays at the origin if the camera call writes nothing, since its result is not looked
        // at.
        SVector3 v = {0, 0, 0};
        GetActiveCameraPosition(0, &v);
        return v;
    }
    float GetTuning(int32_t p_nIndex) override { return GetGeneralVar(p_nIndex); }
    bool GetCursor(float* p_pX, float* p_pY) override
    {
        // The count is asked first so that instance 0 is fetched only when it exists.
        CMouseNexGen* pMouse = CMouseNexGen::GetInstanceCount() > 0 ? CMouseNexGen::GetInstance(0) : nullptr;
        if (pMouse == nullptr)
            return false;
        *p_pX = pMouse->GetCursor().GetX();
        *p_pY = pMouse->GetCursor().GetY();
        // Both outputs are already written here, so on false they may hold a value that is not
        // finite and must not be used.
        return std::isfinite(*p_pX) && std::isfinite(*p_pY);
    }
    bool ProjectToScreen(const SVector3& p_rPoint, float* p_pX, float* p_pY) override
    {
        return ProjectToVirtualScreen(0, p_rPoint, p_pX, p_pY);
    }
    bool UnprojectScreen(float p_fX, float p_fY, float p_fDepth, SVector3* p_pOut) override
    {
        return UnprojectScreenPoint(0, p_fX, p_fY, p_fDepth, p_pOut);
    }
    const SObjectDescriptor* GetItem(int32_t p_nItem) override { return GetCatalogueItem(p_nItem); }
    void PlaySound(int32_t p_nSound, const SVector3& p_rAt, float p_fDistance) override
    {
        const float af[3] = {p_rAt.x, p_rAt.y, p_rAt.z};
        PlayGameSound3D(p_nSound, nullptr, 1.0f, 1.0f, af, p_fDistance, 1.5f);
    }
    void ShakeCamera(int32_t p_nView, float p_fDuration, float p_fStrength) override
    {
        StartCameraShake(p_nView, p_fDuration, p_fStrength);
    }
    float GetRain() override { return GetMeteoRainAmount(); }
    // Without a clock it counts as day.
    bool IsNight() override { return g_pDayNightClock != nullptr && g_pDayNightClock->IsNight(); }
    // The leading :: picks the global function; without it the method would call itself without
    // end.
    float RandomUnit() override { return ::RandomUnit(); }
    int32_t FindThicketAlong(const SVector3& p_rFrom, const SVector3& p_rTo, float* p_pFraction) override
    {
        CRonces* p = FindRoncesAlong(p_rFrom, p_rTo, p_pFraction);
        return p != nullptr ? int32_t(p->CVantorInstance::GetIndex()) : -1;
    }
    bool ThrowBoomerang(const SPersoBoomerangThrow& p_rThrow) override
    {
        // The item is checked against the 16-bit range before it is narrowed below, so 40000 is
        // refused instead of wrapping to a negative item.
        if (g_pBoomerangManager == nullptr || p_rThrow.m_nThrowerId < 0 || p_rThrow.m_nItem < 0 ||
            p_rThrow.m_nItem > INT16_MAX)
            return false;
        const auto* pTarget = static_cast<const CCharacterMessage*>(p_rThrow.m_pTarget);
        // Only the index bits of the thrower's id are kept, and they are masked as unsigned before
        // the narrowing to 16 bits.
        const auto nThrower =
            static_cast<int16_t>(static_cast<uint32_t>(p_rThrow.m_nThrowerId) & kVantorInstanceIndexMask);
        return g_pBoomerangManager->Throw(p_rThrow.m_vOrigin, p_rThrow.m_vDirection, pTarget, p_rThrow.m_vTargetPoint,
                                          static_cast<int16_t>(p_rThrow.m_nItem), nThrower,
                                          p_rThrow.m_bLocked ? 1 : 0);
    }
    // A character with a skeleton carries hit spheres on its nodes: the aim
    // point is the sphere nearest its chest height (0.65 of its height), the
    // bleed point its highest sphere.
    bool GetAimBonePoint(const SPersoCombatTarget& p_rTarget, bool p_bBleed, SVector3* p_pOut) override
    {
        auto* p = static_cast<CCharacterMessage*>(p_rTarget.m_pHandle);
        if (p == nullptr || p_rTarget.m_nCategory != 3 || p->GetHitShapes().m_aSpheres.empty())
            return false;
        // With the ground at 100 and a height of 180 the chest lies at 100 + 117 = 217.
        const float fChest = p_rTarget.m_vGround.y + 0.65f * p_rTarget.m_fHeight;
        bool bFound = false;
        float fBest = 0.0f;
        for (const SHitSphere& rSphere : p->GetHitShapes().m_aSpheres)
        {
            // The fourth component is 1 so that the node's translation applies to the centre as
            // well as its rotation.
            const float af[4] = {rSphere.m_vCentre.x, rSphere.m_vCentre.y, rSphere.m_vCentre.z, 1.0f};
            const SVector3 v = TransformPoint4(p->GetShapeNodeMatrix(rSphere.m_nNode), af);
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                continue;
            // A node the pose has not placed yet lies away from the body.
            const float dx = v.x - p_rTarget.m_vGround.x, dz = v.z - p_rTarget.m_vGround.z;
            // For a radius of 30 the sphere must lie within 130 units of the ground point
            // sideways, and between 50 below the feet and 50 above the head. The sideways test
            // compares squares and needs no root.
            if (dx * dx + dz * dz > (p_rTarget.m_fRadius + 100.0f) * (p_rTarget.m_fRadius + 100.0f) ||
                v.y < p_rTarget.m_vGround.y - 50.0f || v.y > p_rTarget.m_vGround.y + p_rTarget.m_fHeight + 50.0f)
                continue;
            // The lowest score wins. For the bleed point the height is negated, so of spheres at
            // 90 and 150 the scores are -90 and -150 and the higher one is taken. On a tie the
            // first sphere stays.
            const float fScore = p_bBleed ? -v.y : std::fabs(v.y - fChest);
            if (!bFound || fScore < fBest)
            {
                bFound = true;
                fBest = fScore;
                *p_pOut = v;
            }
        }
        // False when each sphere was skipped; the output is then untouched.
        return bFound;
    }
    bool FindBurningFireAt(const SVector3& p_rPoint, SVector3* p_pFire) override
    {
        // Starts as null because the pointer, not the call's result, tells whether a source was
        // found.
        CFireWaterGenerator* p = nullptr;
        CFireWaterGenerator::FindAt(p_rPoint, &p);
        if (p == nullptr || p->m_nKind != e_Generator_Fire || !p->IsFireBurning())
            return false;
        *p_pFire = p->m_vPosition;
        return true;
    }
    bool IsBoomerangPathClear(const SVector3& p_rOrigin, const SVector3& p_rDirection, const SVector3& p_rTo) override
    {
        return CheckFlightPath(p_rOrigin, p_rDirection, p_rTo);
    }

  private:
    // The handle only while it still names a character of this frame's list
    // with the same id: a character gone since is not touched.
    static CCharacterMessage* FindLive(const SPersoCombatTarget& p_rTarget)
    {
        const int32_t n = GetActiveCharacterCount();
        for (int32_t i = 0; i < n; ++i)
        {
            CCharacterMessage* p = GetActiveCharacter(i);
            // Addresses are compared before the id is read, and the id is read through the list's
            // own pointer, so a stale handle is not dereferenced. The id catches a new character
            // placed at an old address.
            if (p != nullptr && p == p_rTarget.m_pHandle && int32_t(p->m_nId) == p_rTarget.m_nInstanceId)
                return p;
        }
        return nullptr;
    }
    static CInstance_Game* AsGameInstance(int32_t p_nWorldInstance)
    {
        // The sign is tested before the cast below, which would turn -1 into a huge index.
        if (p_nWorldInstance < 0 || g_pVantorWorld == nullptr)
            return nullptr;
        return dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(uint32_t(p_nWorldInstance)));
    }
};

CEnginePersoCombatWorld g_Engine;
} // namespace

// Gives the engine's object even while a replacement is installed, so a replacement can pass calls
// on to it.
IPersoCombatWorld& GetEnginePersoCombatWorld()
{
    return g_Engine;
}

// Chosen anew at each call: a reference kept from before SetPersoCombatWorld still points at the
// former world.
IPersoCombatWorld& GetPersoCombatWorld()
{
    return g_pInstalled != nullptr ? *g_pInstalled : g_Engine;
}

// The pointer is kept as it is and not owned, so the object must outlive its time here or be taken
// out with null first.
void SetPersoCombatWorld(IPersoCombatWorld* p_pWorld)
{
    g_pInstalled = p_pWorld;
}

// There is one place for an observer; a second call replaces the first.
void SetPersoHitObserver(FPersoHitObserver p_fnObserver)
{
    g_pfnHitObserver = p_fnObserver;
}

// Null until one is set, so the caller tests it before calling through it.
FPersoHitObserver GetPersoHitObserver()
{
    return g_pfnHitObserver;
}
