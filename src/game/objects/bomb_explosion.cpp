/*
 * Resolves an explosion at a point: first what is seen and heard, then, only where the level
 * objects are decided, the hits and the alerts. ExplodeAt fills a single damage message and reuses
 * it, first for the props and then for the characters, so every hit of one explosion carries the
 * same hit id. ExplodeProjectile chooses its own effect and sound and then calls ExplodeAt with
 * effects off, so nothing is shown twice. The game is reached through the prop services, whose
 * entries may be empty; the small helpers supply an answer when one is.
 */
#include "game/objects/bomb_explosion.h"

#include <cmath>

#include "game/objects/instance_game.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "game/objects/physic_instance.h"
#include "game/objects/prop_services.h"
#include "network/hit_events.h"
#include "network/net_msg_damage.h"
#include "network/object_manager.h"
#include "scene/world/collision.h"

int32_t g_nBombItem = -1;

namespace
{
// With no tuning reader the answer is 0, which as a radius leaves all props out of reach.
float Tuning(const char* p_szName)
{
    const SPropServices& s = GetPropServices();
    return s.m_fnTuningVar ? s.m_fnTuningVar(p_szName) : 0.0f;
}

float WaterHeight(const SVector3& p_rPoint)
{
    const SPropServices& s = GetPropServices();
    return s.m_fnWaterHeight ? s.m_fnWaterHeight(p_rPoint) : -1.0e30f;
}

void SoundAt(int32_t p_nSound, const SVector3& p_rPoint, float p_fReference)
{
    const SPropServices& s = GetPropServices();
    if (s.m_fnPlaySoundAt)
        s.m_fnPlaySoundAt(p_nSound, p_rPoint, p_fReference, 1.5f);
}

// Without the service the segment is traced here, which overwrites the shared g_CollisionResult.
bool SegmentBlocked(const SVector3& a, const SVector3& b)
{
    const SPropServices& s = GetPropServices();
    if (s.m_fnSegmentBlocked)
        return s.m_fnSegmentBlocked(a, b);
    CollideSegment(a, b, -1);
    return g_CollisionResult.m_nKind != e_CollisionNone;
}

// Two equal points give the zero vector, as the division is skipped; a hit at the blast's very
// centre then has no direction.
SVector3 UnitFrom(const SVector3& p_rFrom, const SVector3& p_rTo)
{
    SVector3 d = {p_rTo.x - p_rFrom.x, p_rTo.y - p_rFrom.y, p_rTo.z - p_rFrom.z};
    const float f = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (f > 0.0f)
        d = {d.x / f, d.y / f, d.z / f};
    return d;
}
} // namespace

int32_t GetHitSequence()
{
    return Network::PeekHitId() - 1;
}

int32_t NextHitSequence()
{
    return Network::TakeHitId();
}

void CacheBombItem(int32_t p_nIndex)
{
    g_nBombItem = p_nIndex;
}

void ExplodeAt(const SVector3& p_rPoint, int32_t p_nAttackerId, float p_fRadius, float p_fNpcDamage,
               float p_fPlayerDamage, bool p_bEffects, CInstance_Game* p_pExcluded)
{
    const SPropServices& s = GetPropServices();
    if (p_bEffects)
    {
        const float w = WaterHeight(p_rPoint);
        if (w < p_rPoint.y)
        {
            if (s.m_fnBlastFx)
                s.m_fnBlastFx(p_rPoint);
            SoundAt(kBombSoundBlast, p_rPoint, 800.0f);
        }
        else
        {
            // The splash and its sound belong on the surface straight above the blast, not at its
            // depth.
            const SVector3 vSurface = {p_rPoint.x, w, p_rPoint.z};
            SoundAt(kBombSoundUnderWater, vSurface, 600.0f);
            if (s.m_fnSplashFx)
                s.m_fnSplashFx(vSurface);
        }
    }
    if (!LevelObjectsDecideHere())
        return;
    // A NaN coordinate would make the prop test below false for every prop, so none would be
    // skipped and all placed props would be hit.
    if (!std::isfinite(p_rPoint.x) || !std::isfinite(p_rPoint.y) || !std::isfinite(p_rPoint.z))
        return;

    if (p_fRadius < 0.0f)
        p_fRadius = Tuning("Bombe rayon");
    // Only a negative value is replaced: a damage of 0 stays 0, and the perk never multiplies a
    // damage the caller gave.
    if (p_fNpcDamage < 0.0f)
    {
        p_fNpcDamage = Tuning("Bombe degats npc");
        if (p_nAttackerId >= 0 && s.m_fnAttackerHasExplosivesPerk && s.m_fnAttackerHasExplosivesPerk(p_nAttackerId))
            p_fNpcDamage *= Tuning("Degats explosifs augmentes");
    }
    if (p_fPlayerDamage < 0.0f)
        p_fPlayerDamage = Tuning("Bombe degats persos");

    SNetMsgDamage Damage;
    Damage.m_nAttackerId = p_nAttackerId;
    Damage.m_nDamageType = kExplosionDamageType;
    Damage.m_vVector2 = p_rPoint;
    // Taken once, before the loops, so a single explosion uses up one id however many it hits.
    Damage.m_nId1 = NextHitSequence();

    // The props in the world within the radius.
    const float fRadiusSq = p_fRadius * p_fRadius;
    for (CPhysicInstance* p = CPhysicInstance::GetFirst(); p != nullptr; p = p->GetNext())
    {
        if (p->m_nPlacementCell < 0)
            continue;
        const SVector3 d = {p->m_vPosition.x - p_rPoint.x, p->m_vPosition.y - p_rPoint.y,
                            p->m_vPosition.z - p_rPoint.z};
        // Squared distances save the root. A prop exactly at the radius is spared, and unlike the
        // characters a prop is hit even behind a wall.
        if (d.x * d.x + d.y * d.y + d.z * d.z >= fRadiusSq)
            continue;
        Damage.m_fDamage = kExplosionPropDamage;
        Damage.m_vVector1 = UnitFrom(p_rPoint, p->m_vPosition);
        SendInstanceMessage(p->GetInstanceRef(), e_InstMsgHit, &Damage);
    }

    // The characters: in reach and not behind anything.
    const int32_t nCharacters = s.m_fnCharacterCount ? s.m_fnCharacterCount() : 0;
    for (int32_t i = 0; i < nCharacters && s.m_fnGetCharacter; ++i)
    {
        SBlastCharacter c;
        if (!s.m_fnGetCharacter(i, &c) || c.m_pInstance == nullptr || c.m_bDead || c.m_pInstance == p_pExcluded)
            continue;
        const SVector3& g = c.m_vGroundPoint;
        // Half the character's own radius widens the reach: with a blast radius of 250 and a
        // character radius of 60, it is 280.
        const float fReach = p_fRadius + 0.5f * c.m_fRadius;
        const SVector3 d = {g.x - p_rPoint.x, g.y - p_rPoint.y, g.z - p_rPoint.z};
        const float fDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Written as a negated test so that a NaN distance is skipped too.
        if (!(fDistance < fReach))
            continue;
        // The line starts 100 above the blast and ends at 0.7 of the character's height (126 up
        // for a height of 180), which keeps it off the ground between the two points.
        if (SegmentBlocked({p_rPoint.x, p_rPoint.y + 100.0f, p_rPoint.z}, {g.x, g.y + 0.7f * c.m_fHeight, g.z}))
            continue;
        const SVector3 u = UnitFrom(p_rPoint, g);
        Damage.m_fDamage = c.m_bPlayer ? p_fPlayerDamage : p_fNpcDamage;
        // The sideways push follows the direction, but the lift depends on distance alone: with a
        // reach of 280, a character 100 away gets 900 and one 200 away gets 300.
        Damage.m_vVector1 = {900.0f * u.x, fDistance < 0.5f * fReach ? 900.0f : 300.0f, 900.0f * u.z};
        SendInstanceMessage(c.m_pInstance->GetInstanceRef(), e_InstMsgHit, &Damage);
    }

    // The living non-player characters within earshot.
    SNetMsgIntFloatByte Alert;
    // Only the low 24 bits are kept, so an attacker id of -1 is sent as 0xFFFFFF.
    Alert.m_nA = static_cast<int32_t>(static_cast<uint32_t>(p_nAttackerId) & 0xFFFFFFu);
    Alert.m_fF = 0.1f;
    Alert.m_nC = 1;
    // The excluded character is not skipped here: it takes no blast damage but is still alerted.
    // Walls do not matter either.
    for (int32_t i = 0; i < nCharacters && s.m_fnGetCharacter; ++i)
    {
        SBlastCharacter c;
        if (!s.m_fnGetCharacter(i, &c) || c.m_pInstance == nullptr || c.m_bDead || !c.m_bGenericNpc)
            continue;
        const SVector3 d = {c.m_vPosition.x - p_rPoint.x, c.m_vPosition.y - p_rPoint.y,
                            c.m_vPosition.z - p_rPoint.z};
        if (d.x * d.x + d.y * d.y + d.z * d.z < kExplosionAlertRadius * kExplosionAlertRadius)
            SendInstanceMessage(c.m_pInstance->GetInstanceRef(), e_InstMsgAlert, &Alert);
    }
}

void ExplodeProjectile(const SVector3& p_rPoint, int32_t p_nAttackerId, float p_fNpcDamage,
                       CInstance_Game* p_pExcluded)
{
    const SPropServices& s = GetPropServices();
    const float w = WaterHeight(p_rPoint);
    SVector3 vEffect = p_rPoint;
    int32_t nSound;
    if (w < p_rPoint.y)
    {
        SVector3 vCamera;
        if (s.m_fnCameraPosition && s.m_fnCameraPosition(&vCamera))
        {
            const SVector3 u = UnitFrom(p_rPoint, vCamera);
            // The effect is drawn 40 units nearer the camera than the blast, while the damage
            // below still starts from the unmoved point.
            vEffect = {p_rPoint.x + 40.0f * u.x, p_rPoint.y + 40.0f * u.y, p_rPoint.z + 40.0f * u.z};
        }
        if (s.m_fnExplosionFx)
            s.m_fnExplosionFx(vEffect);
        nSound = kProjectileSoundBlast;
    }
    else
    {
        vEffect = {p_rPoint.x, w, p_rPoint.z};
        if (s.m_fnSplashFx)
            s.m_fnSplashFx(vEffect);
        nSound = kBombSoundUnderWater;
    }
    SoundAt(nSound, vEffect, 200.0f);
    ExplodeAt(p_rPoint, p_nAttackerId, kProjectileBlastRadius, p_fNpcDamage, 0.7f * Tuning("Bombe degats persos"),
              false, p_pExcluded);
}
