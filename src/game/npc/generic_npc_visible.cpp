/*
 * Turns the messages of a generic NPC into sounds, splashes, blood sprays and a short shock light.
 * OnNetworkMessage picks a handler by message number; payloads are checked before anything is
 * shown, and a bad one goes to Refuse. Most effects are placed from the NPC's current position,
 * but a directed effect brings its own point and blood sprays go through the bone owner so that
 * they move with the body. The shock light needs a second path: its message starts a timer, which
 * Update must run down each frame.
 */
#include "game/npc/generic_npc_visible.h"

#include <cmath>

#include "fx/attached_fx.h"
#include "fx/creature_fx.h"
#include "fx/water_fx.h"
#include "fx/water_levels.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/generic_npc_events.h"
#include "game/npc/generic_npc_messages.h"
#include "game/objects/forced_update_list.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "script/gameplay/bullet_network.h"

namespace
{
// The three sprays of a hit start with these lifetimes (seconds).
constexpr float kBloodSprayLifeTimes[3] = {0.2f, 0.3f, 0.4f};
// A hit that lays blood gives each spray one of these two textures.
constexpr int32_t kBloodSprayDecalTexture = 65560;
// The shock light holds 0.35 to 0.45 s after each message 92.
constexpr float kShockLightTime = 0.35f;
constexpr float kShockLightExtra = 0.1f;
// A directed effect's speed (units a second).
constexpr float kNpcDirectedFxSpeed = 900.0f;

float Random(float p_fMax) { return p_fMax * RandomUnit(); }

// The water surface under a point, or the point's own height without water.
float WaterSurfaceAt(const SVector3& p_vPoint)
{
    float fLevel = 0.0f;
    // A failed lookup or a level that is not finite falls back to the point's own height, so
    // callers get a usable y on dry ground too.
    return FindWaterLevel(&fLevel, p_vPoint) && std::isfinite(fLevel) ? fLevel : p_vPoint.y;
}
} // namespace

// Only the NPC's translation is added: the bone number is ignored and the body's turning does not
// swing the point. An offset of (10, 150, 0) with the NPC at (200, 0, 50) gives (210, 150, 50).
SVector3 CGenericNpcBoneOwner::BonePointToWorld(int32_t, const SVector3& p_vPoint) const
{
    const SVector3 p = m_rNpc.m_vPosition;
    return {p_vPoint.x + p.x, p_vPoint.y + p.y, p_vPoint.z + p.z};
}

// Both this object and its bone owner hold a reference to the NPC, so the NPC must outlive them.
CGenericNpcVisibleInterface::CGenericNpcVisibleInterface(CGenericNpc& p_rNpc) : m_rNpc(p_rNpc), m_BoneOwner(p_rNpc) {}

// Only counts and logs; the caller must still return without showing anything.
void CGenericNpcVisibleInterface::Refuse(uint16_t p_nMessage, const char* p_szWhy)
{
    ++m_nRefused;
    LogPrint("Generic NPC %x: message %u refused (%s)\n", m_rNpc.m_nId, unsigned(p_nMessage), p_szWhy);
}

// True means the message belongs to this table, even when its payload was refused, so a bad
// payload does not travel on to the character base.
bool CGenericNpcVisibleInterface::OnNetworkMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    switch (p_nMessage)
    {
    case e_NpcVisSound:
    {
        SNetMsgSound Sound;
        // The read comes first, so the fields are looked at only once they are filled. The finite
        // test is needed beside the range test, because a NaN volume compares false with both
        // limits and would pass.
        if (!ReadInstancePayload(Sound, p_pPayload, p_nSize) || Sound.m_nSoundId < 0 ||
            !std::isfinite(Sound.m_fVolume) || Sound.m_fVolume < 0.0f || Sound.m_fVolume > 10.0f ||
            Sound.m_nRefDistance <= 0 || Sound.m_nRefDistance > 100000)
        {
            Refuse(p_nMessage, "sound");
            return true;
        }
        // The sound hook may be unset; the message then counts as handled but stays silent.
        if (GetCharacterServices().m_fnPlaySoundAt)
            GetCharacterServices().m_fnPlaySoundAt(Sound.m_nSoundId, m_rNpc.m_vPosition, Sound.m_fVolume, 1.0f,
                                                   float(Sound.m_nRefDistance), 1.5f);
        return true;
    }
    case e_NpcMsgBloodSpray:
        ShowBloodSprays(p_pPayload, p_nSize);
        return true;
    case e_NpcVisSplashes:
        // This message carries no data, so a payload of any size marks it as malformed.
        if (p_nSize != 0)
            Refuse(p_nMessage, "payload");
        else
            ShowSplashes();
        return true;
    case e_NpcVisPointFx:
        if (p_nSize != 0)
            Refuse(p_nMessage, "payload");
        else
            SpawnCrabDustBurst(m_rNpc.m_vPosition);
        return true;
    case e_NpcVisShockLight:
        if (p_nSize != 0)
            Refuse(p_nMessage, "payload");
        else
            StartShockLight();
        return true;
    case e_NpcVisTag:
        if (p_nSize != 0)
            Refuse(p_nMessage, "payload");
        else
            Tag();
        return true;
    case e_NpcVisWaterEntry:
        if (p_nSize != 0)
            Refuse(p_nMessage, "payload");
        else
            ShowWaterEntry();
        return true;
    case e_NpcVisDirectedFx:
        ShowDirectedFx(p_pPayload, p_nSize);
        return true;
    case e_NpcVisProp:
        // The kinds that hold props handle this themselves; the generic NPC
        // holds none.
        LogPrint("Generic NPC %x: message %u has nothing to show on this kind\n", m_rNpc.m_nId, unsigned(p_nMessage));
        return true;
    default:
        // The fire, decals, arrows, place and debug messages.
        return m_rNpc.OnLifeMessage(p_nMessage, p_pPayload, p_nSize) ||
               m_rNpc.OnEffectMessage(p_nMessage, p_pPayload, p_nSize);
    }
}

void CGenericNpcVisibleInterface::ShowBloodSprays(const void* p_pPayload, int32_t p_nSize)
{
    SHitMessage Hit;
    // The size is tested before the cast, since a negative one would turn into a huge unsigned
    // length.
    if (p_nSize <= 0 || !Hit.UnpackChecked(p_pPayload, uint32_t(p_nSize)))
    {
        Refuse(e_NpcMsgBloodSpray, "hit record");
        return;
    }
    const SVector3 d = Hit.m_vDirection;
    const float fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A direction too short to normalise becomes straight up instead of dividing by almost zero;
    // (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
    const SVector3 vDirection = fLength > 1e-6f ? SVector3{d.x / fLength, d.y / fLength, d.z / fLength}
                                                : SVector3{0.0f, 1.0f, 0.0f};
    // The point follows the body: kept from the NPC's position.
    const SVector3 p = m_rNpc.m_vPosition;
    const SVector3 vLocal = {Hit.m_vPoint.x - p.x, Hit.m_vPoint.y - p.y, Hit.m_vPoint.z - p.z};
    // One hit record makes three sprays, so m_nBloodSprays grows by 3 for each hit.
    for (float fLifeTime : kBloodSprayLifeTimes)
    {
        // The draw is made per spray, so the sprays of one hit can differ in texture; -1 is passed
        // when the hit's flag is 0.
        const int32_t nTexture = Hit.m_nFlag1 != 0 ? kBloodSprayDecalTexture + RandomInt(2) : -1;
        SpawnBloodSprayStreak(&m_BoneOwner, -1, vLocal, vDirection, fLifeTime, Hit.m_fScale, true, false, nTexture);
        ++m_nBloodSprays;
    }
}

bool ReadDirectedFxRecord(const void* p_pData, int32_t p_nSize, SVector3* p_pAt, SVector3* p_pDirection,
                          int16_t* p_pId)
{
    SSegmentIdMsg Msg;
    // The exact size match also rejects zero and negative sizes before the cast to unsigned.
    if (p_pData == nullptr || p_nSize != int32_t(Msg.GetDataSize()) || !Msg.Unpack(p_pData, uint32_t(p_nSize)))
        return false;
    const SVector3 vAt = {Msg.m_afPoint[0], Msg.m_afPoint[1], Msg.m_afPoint[2]};
    const SVector3 v = {Msg.m_afVelocity[0], Msg.m_afVelocity[1], Msg.m_afVelocity[2]};
    const float fLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The length test covers the whole velocity: a NaN or infinite component, or one so large that
    // its square overflows, makes the length not finite. The outputs are written only after this
    // point.
    if (!Network::IsNpcEventPointInRange(vAt) || !std::isfinite(fLength) || !(fLength > 1e-6f))
        return false;
    *p_pAt = vAt;
    *p_pDirection = {v.x / fLength, v.y / fLength, v.z / fLength};
    *p_pId = Msg.m_nId;
    return true;
}

void CGenericNpcVisibleInterface::ShowDirectedFx(const void* p_pPayload, int32_t p_nSize)
{
    // Message 80: the item (an arrow glancing off the body) leaves the point
    // along the velocity's direction at 900 units a second, falling as it goes.
    SVector3 vAt = {0, 0, 0}, vDirection = {0, 0, 0};
    int16_t nId = -1;
    // A negative id skips the catalogue lookup and is passed on as it is; an id from 0 up must
    // name a catalogue item.
    if (!ReadDirectedFxRecord(p_pPayload, p_nSize, &vAt, &vDirection, &nId) ||
        (nId >= 0 && GetCatalogueItem(nId) == nullptr))
    {
        Refuse(e_NpcVisDirectedFx, "segment record");
        return;
    }
    // The spawn can give back null, so only effects that really started are counted.
    if (SpawnDirectedFx(nId, vAt, vDirection, true, kNpcDirectedFxSpeed) != nullptr)
        ++m_nDirectedEffects;
}

void CGenericNpcVisibleInterface::ShowSplashes()
{
    const SVector3 p = m_rNpc.m_vPosition;
    // Each of the two bursts gets its own random angle on a circle of 30 units, and its own water
    // lookup, because the surface is asked for at the burst's point and not at the NPC's.
    for (int32_t i = 0; i < 2; ++i)
    {
        const float a = 6.2831853f * RandomUnit();
        SVector3 vAt = {p.x + 30.0f * std::cos(a), p.y, p.z + 30.0f * std::sin(a)};
        vAt.y = WaterSurfaceAt(vAt);
        SpawnSplashBurstGrey(vAt, 1.0f + Random(1.0f), 1.0f);
    }
}

void CGenericNpcVisibleInterface::ShowWaterEntry()
{
    SVector3 vFacing = {0, 0, 1};
    m_rNpc.GetMoveDirection(&vFacing);
    // Only the horizontal part counts, so a purely vertical move has length 0 and falls back to
    // +Z. A move of (3, 9, 4) gives (0.6, 0, 0.8), which puts the splash 24 units along x and 32
    // along z.
    const float fLength = std::sqrt(vFacing.x * vFacing.x + vFacing.z * vFacing.z);
    if (!(fLength > 1e-6f) || !std::isfinite(fLength))
        vFacing = {0, 0, 1};
    else
        vFacing = {vFacing.x / fLength, 0.0f, vFacing.z / fLength};
    const SVector3 p = m_rNpc.m_vPosition;
    SVector3 vAt = {p.x + 40.0f * vFacing.x, p.y, p.z + 40.0f * vFacing.z};
    vAt.y = WaterSurfaceAt(vAt);
    SpawnSplashDroplets(vAt, 1.0f, 6, 2, 1.0f, 40.0f, 1.0f, kFxTexSplashDroplet);
    SpawnSplashBurstGrey(vAt, 1.5f, 1.0f);
    SpawnRipple(vAt, 400.0f, 4.0f);
}

void CGenericNpcVisibleInterface::StartShockLight()
{
    // A message that arrives while the light runs is ignored and does not lengthen it.
    if (m_fShockLightTimer > 0.0f)
        return;
    m_rNpc.m_ShockFx.UpdateLight();
    m_fShockLightTimer = kShockLightTime + Random(kShockLightExtra);
}

void CGenericNpcVisibleInterface::Update(float p_fRealFrameTime)
{
    if (m_fShockLightTimer <= 0.0f)
        return;
    m_rNpc.m_ShockFx.Update();
    // A negative or non-finite frame time counts as 0. A NaN taken into the timer would make both
    // end tests false for good, and the light would never stop.
    m_fShockLightTimer -= std::isfinite(p_fRealFrameTime) && p_fRealFrameTime > 0.0f ? p_fRealFrameTime : 0.0f;
    // Stop runs once per light, since the next frame leaves at the test above.
    if (m_fShockLightTimer <= 0.0f)
        m_rNpc.m_ShockFx.Stop();
}

// Sets both flags on the NPC before listing it for a forced update; this class does not clear them
// again.
void CGenericNpcVisibleInterface::Tag()
{
    m_rNpc.m_bTagged = true;
    m_rNpc.m_bRestartFlag = true;
    GetForcedUpdateList().Add(&m_rNpc);
}
