/*
 * Turns the custom keys of an object's animation into sounds, camera effects, splashes, time
 * scaling and footstep messages, and performs the effects of instance messages when they arrive.
 * OnAnimCustomKey decodes one key record and acts at once, except for footsteps, which go out
 * through the visible interface and raise dust only when OnInstanceMessage receives them.
 * SendSound takes that same route for sounds. Effects go through the level object services, whose
 * function pointers are tested before use because they may be unset. The repeat guard times are
 * shared by all objects.
 */
#include "game/objects/instance_game_visible.h"

#include <cstring>

#include "game/objects/instance_game.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "network/network_object.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/gameplay_commands.h"

namespace
{
// Key sounds of groups 480/490, 527/537 and 661 play at most once in 0.2 s.
float g_afGuardTimes[3] = {-1000.0f, -1000.0f, -1000.0f};

// Gives the slot in g_afGuardTimes, or -1 for a sound without a repeat limit. The caller passes
// the first id of the key's range, so a range 480..485 is guarded while 481..490 is not, although
// it contains 490.
int32_t GuardGroup(int32_t p_nSoundId)
{
    if (p_nSoundId == 480 || p_nSoundId == 490)
        return 0;
    if (p_nSoundId == 527 || p_nSoundId == 537)
        return 1;
    if (p_nSoundId == 661)
        return 2;
    return -1;
}

// Without a clock the time is 0. The start value -1000 still lets the first guarded sound through,
// since 0 - (-1000) is above 0.2.
float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

// Reads the key record field by field; false when the record is too short.
class CKeyReader
{
  public:
    // Null data counts as size 0, so every read fails and the pointer is never followed.
    CKeyReader(const uint8_t* p_pData, size_t p_nSize) : m_pData(p_pData), m_nSize(p_pData ? p_nSize : 0) {}
    bool Int(int32_t* p_pOut) { return Take(p_pOut); }
    bool Float(float* p_pOut) { return Take(p_pOut); }

  private:
    // A failed read leaves both the output and the offset as they were. The bytes are copied with
    // memcpy because a field in the record need not be aligned for its type.
    template <typename T> bool Take(T* p_pOut)
    {
        // Tested before copying: in an 18-byte record four 4-byte reads reach offset 16, and the
        // fifth fails because 20 is more than 18.
        if (m_nOffset + sizeof(T) > m_nSize)
            return false;
        std::memcpy(p_pOut, m_pData + m_nOffset, sizeof(T));
        m_nOffset += sizeof(T);
        return true;
    }
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nOffset = 0;
};

// The owner may replace the sound id through RemapSoundId, and its id goes into the request.
// Distance and rolloff are fixed here, whereas sounds received as messages bring their own
// reference distance.
void PlayKeySound3D(CInstance_Game& p_rOwner, int32_t p_nSoundId, float p_fVolume, float p_fPitch)
{
    SGameSoundRequest Request;
    Request.m_nSoundId = p_rOwner.RemapSoundId(p_nSoundId);
    Request.m_nOwnerId = p_rOwner.m_nId;
    Request.m_fVolume = p_fVolume;
    Request.m_fPitch = p_fPitch;
    Request.m_fReferenceDistance = 200.0f;
    Request.m_fRolloff = 1.5f;
    if (GetLevelObjectServices().m_fnPlaySound)
        GetLevelObjectServices().m_fnPlaySound(Request);
}

// A random id of first..last (the range is empty when last < first).
bool PickInRange(int32_t p_nFirst, int32_t p_nLast, int32_t* p_pOut)
{
    if (p_nLast < p_nFirst)
        return false;
    // Counted in 64 bits because the span of two int32 values can exceed 32 bits. For 10..12 the
    // count is 3; a count that does not fit a positive int is refused, since RandomInt is given an
    // int.
    const int64_t nCount = int64_t(p_nLast) - int64_t(p_nFirst) + 1;
    if (nCount > 0x7FFFFFFF)
        return false;
    *p_pOut = p_nFirst + RandomInt(static_cast<int>(nCount));
    return true;
}

} // namespace

// Needed when the game time starts again from a lower value. With a last play at 500 and a clock
// back at 0, the difference is -500, which is below 0.2, and the group would stay silent until
// 500.2.
void ResetAnimKeySoundGuards()
{
    for (float& f : g_afGuardTimes)
        f = -1000.0f;
}

// Each known key type reads its whole record before it does anything, so a record that is too
// short has no partial effect. Extra bytes at the end and unknown types are ignored.
void CInstance_Game::OnAnimCustomKey(float, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize)
{
    CKeyReader Key(p_pData, p_nSize);
    SLevelObjectServices& rServices = GetLevelObjectServices();
    switch (p_nType)
    {
    case 0:
    {
        int32_t nSound = 0;
        float fVolume = 0, fLow = 0, fHigh = 0, fPitch = 0;
        if (!Key.Int(&nSound) || !Key.Float(&fVolume) || !Key.Float(&fLow) || !Key.Float(&fHigh) || !Key.Float(&fPitch))
            return;
        // The sound plays when the draw falls in the half-open window: 20 to 45 accepts 20 but not
        // 45. Each key makes its own draw, so keys with adjoining windows can both play or both
        // stay silent.
        const float fDraw = RandomUnit() * 100.0f;
        if (fLow <= fDraw && fDraw < fHigh)
            PlayKeySound3D(*this, nSound, fVolume, fPitch);
        return;
    }
    case 1:
    {
        int32_t nFirst = 0, nLast = 0;
        float fVolume = 0, fPitch = 0;
        if (!Key.Int(&nFirst) || !Key.Int(&nLast) || !Key.Float(&fVolume) || !Key.Float(&fPitch))
            return;
        // The guard is per group, not per object: two objects that reach such a key within 0.2 s
        // produce one sound between them.
        const int32_t nGroup = GuardGroup(nFirst);
        if (nGroup >= 0)
        {
            if (GameTime() - g_afGuardTimes[nGroup] < 0.2f)
                return;
            // Only a key that passes stamps the time, so blocked keys do not prolong the wait.
            // After a play at 10.0, a key at 10.1 is blocked and one at 10.25 passes.
            g_afGuardTimes[nGroup] = GameTime();
        }
        int32_t nSound = 0;
        if (PickInRange(nFirst, nLast, &nSound))
            PlayKeySound3D(*this, nSound, fVolume, fPitch);
        return;
    }
    case 2:
    {
        int32_t nAction = 0, nA = 0, nB = 0;
        if (!Key.Int(&nAction) || !Key.Int(&nA) || !Key.Int(&nB))
            return;
        switch (nAction)
        {
        case 0:
            if (rServices.m_fnCameraShake)
                rServices.m_fnCameraShake(0, 0.7f, 60.0f);
            return;
        case 1:
            if (rServices.m_fnSplash)
                rServices.m_fnSplash(m_vPosition);
            return;
        case 7:
            // The first value is in hundredths and the second is used as it is: 70 and 60 give
            // about the same shake as action 0.
            if (rServices.m_fnCameraShake)
                rServices.m_fnCameraShake(0, static_cast<float>(nA) * 0.01f, static_cast<float>(nB));
            return;
        case 20:
            // The value is a percentage: 50 gives a scale of 0.5.
            if (rServices.m_fnSetTimeScale)
                rServices.m_fnSetTimeScale(nA == 100 ? 1.0f : static_cast<float>(nA) / 100.0f);
            return;
        case 500:
        {
            // One machine must speak for each step, or every machine playing the animation would
            // send its own message. For a player that is the machine owning the network object,
            // for a generic NPC the host; other categories send nothing.
            if (GetCategory() == e_CategoryPlayer)
            {
                auto* pObject = dynamic_cast<Network::NetworkObject*>(m_pVisibleInterface.get());
                if (pObject == nullptr || !pObject->IsLocallyOwned())
                    return;
            }
            else if (GetCategory() == e_CategoryGenericNpc)
            {
                if (!rServices.m_fnIsHostOrOffline || !rServices.m_fnIsHostOrOffline())
                    return;
            }
            else
                return;
            // The range check keeps the message type within 194 to 197, the four that the receiver
            // treats as feet; foot 2 becomes 196.
            if (nA < 0 || nA > 3 || !m_pVisibleInterface)
                return;
            if (!rServices.m_fnIsOnSpecialMaterial || !rServices.m_fnIsOnSpecialMaterial(*this))
                return;
            SendInstanceMessage(m_pVisibleInterface->GetInstanceRef(), static_cast<uint16_t>(e_InstMsgFootstep0 + nA),
                                nullptr);
            return;
        }
        default:
            return;
        }
    }
    case 6:
    {
        int32_t nType = 0, nFirst = 0, nLast = 0;
        float fVolume = 0, fPitch = 0;
        if (!Key.Int(&nType) || !Key.Int(&nFirst) || !Key.Int(&nLast) || !Key.Float(&fVolume) || !Key.Float(&fPitch))
            return;
        // The key applies only to objects of the matching kind, so one animation can carry
        // different sounds for the kinds that share it.
        if (NpcTypeToKind(nType) != static_cast<int32_t>(GetKind()))
            return;
        int32_t nSound = 0;
        if (PickInRange(nFirst, nLast, &nSound))
            PlayKeySound3D(*this, nSound, fVolume, fPitch);
        return;
    }
    case 7:
    {
        int32_t nFirst = 0, nLast = 0;
        float fVolume = 0, fPitch = 0, fPan = 0;
        if (!Key.Int(&nFirst) || !Key.Int(&nLast) || !Key.Float(&fVolume) || !Key.Float(&fPitch) || !Key.Float(&fPan))
            return;
        int32_t nSound = 0;
        // This sound is not placed in the world: it has a pan instead of an owner and distances,
        // and its id is used without RemapSoundId.
        if (!PickInRange(nFirst, nLast, &nSound) || !rServices.m_fnPlaySound)
            return;
        SGameSoundRequest Request;
        Request.m_b3D = false;
        Request.m_nSoundId = nSound;
        Request.m_fVolume = fVolume;
        Request.m_fPitch = fPitch;
        Request.m_fPan = fPan;
        rServices.m_fnPlaySound(Request);
        return;
    }
    default:
        return;
    }
}

// Nothing is played here; the sound is heard when the message reaches OnInstanceMessage. A
// negative id or volume is dropped, while a volume of 0 is still sent.
void CInstance_Game::SendSound(int32_t p_nSoundId, float p_fVolume, int32_t p_nReferenceDistance)
{
    if (p_nSoundId < 0 || p_fVolume < 0.0f || !m_pVisibleInterface)
        return;
    SNetMsgSound Sound;
    Sound.m_nSoundId = p_nSoundId;
    Sound.m_fVolume = p_fVolume;
    Sound.m_nRefDistance = p_nReferenceDistance;
    SendInstanceMessage(m_pVisibleInterface->GetInstanceRef(), e_InstMsgSound, &Sound);
}

// --- The visible interface ----------------------------------------------------

CInstance_Game_VisibleInterface::CInstance_Game_VisibleInterface(int32_t p_nOwnerId)
    : CNetworkVisibleInterface(p_nOwnerId, false, false, false, 0)
{
    SetDirty(false);
}

// The world is asked on each call, so no owner pointer is kept apart from the override. The
// override wins and is not owned, so it must be cleared before its object is destroyed. An
// instance of another type gives null.
CInstance_Game* CInstance_Game_VisibleInterface::GetOwner() const
{
    if (m_pOwnerOverride != nullptr)
        return m_pOwnerOverride;
    if (g_pVantorWorld == nullptr || m_nInstanceId < 0)
        return nullptr;
    return dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(static_cast<uint32_t>(m_nInstanceId)));
}

// The owner can be null here. A sound still plays without it, under the id 0xFFFFFFFF, but
// animations and foot dust need the object and are dropped.
void CInstance_Game_VisibleInterface::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    CInstance_Game* pOwner = GetOwner();
    SLevelObjectServices& rServices = GetLevelObjectServices();
    switch (p_nType)
    {
    case e_InstMsgSound:
    {
        SNetMsgSound Sound;
        // A payload of the wrong size is dropped, not played with defaults.
        if (!ReadInstancePayload(Sound, p_pData, p_nSize))
            return;
        SGameSoundRequest Request;
        Request.m_nSoundId = Sound.m_nSoundId;
        Request.m_nOwnerId = pOwner != nullptr ? pOwner->m_nId : 0xFFFFFFFFu;
        Request.m_fVolume = Sound.m_fVolume;
        Request.m_fPitch = 1.0f;
        Request.m_fReferenceDistance = static_cast<float>(Sound.m_nRefDistance);
        Request.m_fRolloff = 1.5f;
        if (rServices.m_fnPlaySound)
            rServices.m_fnPlaySound(Request);
        return;
    }
    case e_InstMsgPlayAnimation:
    {
        SNetMsgInt32 Animation;
        if (!ReadInstancePayload(Animation, p_pData, p_nSize) || pOwner == nullptr)
            return;
        CSarvelInstanceGame* pModel = pOwner->GetRenderModel();
        if (pModel == nullptr || pModel->GetAnimPlayer() == nullptr)
            return;
        pModel->GetAnimPlayer()->ResetAllLayers();
        pModel->GetAnimPlayer()->PlayOnce(Animation.m_nValue, 1.0f, 0, -1, 1.0f);
        return;
    }
    case 194:
    case 195:
    case 196:
    case 197:
    {
        // Feet 0, 1, 2, 3 raise their dust at foot bones 1, 0, 3, 2.
        static const int32_t s_anBones[4] = {1, 0, 3, 2};
        // The case labels limit the index to 0..3: message 196 is foot 2 and uses bone entry 3.
        if (pOwner != nullptr && rServices.m_fnFootDust)
            rServices.m_fnFootDust(*pOwner, s_anBones[p_nType - 194]);
        return;
    }
    default:
        return;
    }
}
