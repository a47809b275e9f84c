// The player's visible messages: what its visible interface shows of the
// player on every machine (the hurt voice and flash, camera shakes, the
// electric shock, burning, the lamp) and the level-wide flags two of them
// raise. In a network game a message travels through the visible interface
// and reaches every machine, the sender's included; in a game without one
// this machine is every machine.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fx/electrogun_fx.h"
#include "fx/lava_and_breaks.h"
#include "fx/molotov_fx.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/player/perso_combat_world.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "media/play_sound.h"
#include "network/network_instance.h"
#include "platform/log.h"
#include "script/gameplay/thrown_items.h"
#include "script/gameplay/world_item_manager.h"
#include "script/gameplay/xp_manager.h"
#include "script/object_descriptor.h"

namespace
{
bool g_bLevelExitRaised = false;
bool g_bDeathByFire = false;

// The hurt voice plays at most this often; the flash shows every time.
constexpr float kPainSoundInterval = 0.6f;
// Longest shock and shake a message may ask for (seconds).
constexpr float kShockTimeLimit = 60.0f;
constexpr float kShakeTimeLimit = 30.0f;
constexpr float kShakeStrengthLimit = 1000.0f;

float FloatOfBits(int32_t p_nBits)
{
    float f;
    std::memcpy(&f, &p_nBits, 4);
    return f;
}

int32_t BitsOfFloat(float p_f)
{
    int32_t n;
    std::memcpy(&n, &p_f, 4);
    return n;
}

// Packs a payload for the local delivery; -1 when it does not fit.
int32_t PackPayload(const CNetworkEventData* p_pPayload, uint8_t* p_pBuffer, int32_t p_nSize)
{
    if (p_pPayload == nullptr)
        return 0;
    return p_pPayload->Pack(p_pBuffer, static_cast<uint32_t>(p_nSize));
}
} // namespace

bool IsPersoLevelExitRaised() { return g_bLevelExitRaised; }
bool IsPersoDeathByFire() { return g_bDeathByFire; }
void ClearPersoLevelExit() { g_bLevelExitRaised = false; }
void ResetPersoLevelFlags()
{
    g_bLevelExitRaised = false;
    g_bDeathByFire = false;
}

void CPersonnage::SendVisibleMessage(int32_t p_nMessage, float p_fValue, float p_fSecond)
{
    const SPersoLifeHooks& h = GetPersoLifeHooks();
    if (h.m_pfnVisibleMessage != nullptr)
        h.m_pfnVisibleMessage(*this, p_nMessage, p_fValue);
    SNetMsgIntPair Pair;
    SNetMsgInt32 Int;
    SNetMsgByte Byte;
    const CNetworkEventData* pPayload = nullptr;
    switch (p_nMessage)
    {
    case e_PersoVisCameraShake:
        Pair.m_nA = BitsOfFloat(p_fValue);
        Pair.m_nB = BitsOfFloat(p_fSecond);
        pPayload = &Pair;
        break;
    case e_PersoVisStun:
        Int.m_nValue = BitsOfFloat(p_fValue);
        pPayload = &Int;
        break;
    case e_PersoVisLamp:
    case e_PersoVisElectrogunMode:
        Byte.m_nValue = p_fValue != 0.0f ? 1 : 0;
        pPayload = &Byte;
        break;
    default:
        break;
    }
    if (m_pVisible && SendInstanceMessage(m_pVisible->GetInstanceRef(), static_cast<uint16_t>(p_nMessage), pPayload))
        return;
    // No network game: this machine is every machine.
    uint8_t aBuffer[16];
    const int32_t nSize = PackPayload(pPayload, aBuffer, sizeof(aBuffer));
    if (nSize < 0)
        return;
    if (m_pVisible)
        m_pVisible->OnInstanceMessage(static_cast<uint16_t>(p_nMessage), aBuffer, nSize);
    else
        ReceiveVisibleMessage(static_cast<uint16_t>(p_nMessage), aBuffer, nSize);
}

void CPersonnage::SendMolotovFire(const SVector3& p_vAt)
{
    SNetMsgPoint Point;
    Point.m_afPoint[0] = p_vAt.x;
    Point.m_afPoint[1] = p_vAt.y;
    Point.m_afPoint[2] = p_vAt.z;
    if (m_pVisible && SendInstanceMessage(m_pVisible->GetInstanceRef(), e_PersoVisMolotovFire, &Point))
        return;
    uint8_t aBuffer[16];
    const int32_t nSize = PackPayload(&Point, aBuffer, sizeof(aBuffer));
    if (nSize < 0)
        return;
    if (m_pVisible)
        m_pVisible->OnInstanceMessage(e_PersoVisMolotovFire, aBuffer, nSize);
    else
        ReceiveVisibleMessage(e_PersoVisMolotovFire, aBuffer, nSize);
}

void CPersonnage::SendSoundAt(int32_t p_nSound, float p_fVolume, const SVector3& p_rAt)
{
    SNetMsgSoundAtPos Sound;
    Sound.m_nSoundId = p_nSound;
    Sound.m_fVolume = p_fVolume;
    Sound.m_vPosition = p_rAt;
    if (SendInstanceMessage(GetInstanceRef(), e_InstMsgSoundAtPos, &Sound))
        return;
    uint8_t aBytes[20];
    const int32_t nSize = Sound.Pack(aBytes, uint32_t(sizeof(aBytes)));
    if (nSize > 0)
        OnInstanceMessage(e_InstMsgSoundAtPos, aBytes, nSize);
}

void CPersonnage::GetAimPoint(SVector3* p_pOut)
{
    *p_pOut = !m_bLocallyOwned && m_pVisible ? m_pVisible->GetState().m_vAimPoint : m_Weapons.GetAimPoint();
}

void CPersonnage::SendElectrogunMessage(int32_t p_nMessage, const void* p_pData, int32_t p_nSize)
{
    // The chain's messages to the gun's copies: a clear, an appended target's
    // world index, a shortened length. Without a network game there is no
    // copy to tell (the gun that sends ignores them).
    SNetMsgInt16 Index;
    SNetMsgByte Count;
    const CNetworkEventData* pPayload = nullptr;
    switch (p_nMessage)
    {
    case kFxMsgElectroClear:
        if (p_nSize != 0)
            return;
        break;
    case kFxMsgElectroAppend:
        if (p_nSize != int32_t(sizeof(int16_t)) || p_pData == nullptr)
            return;
        std::memcpy(&Index.m_nValue, p_pData, sizeof(int16_t));
        pPayload = &Index;
        break;
    case kFxMsgElectroCount:
        if (p_nSize != 1 || p_pData == nullptr)
            return;
        std::memcpy(&Count.m_nValue, p_pData, 1);
        pPayload = &Count;
        break;
    default:
        return;
    }
    if (m_pVisible)
        SendInstanceMessage(m_pVisible->GetInstanceRef(), static_cast<uint16_t>(p_nMessage), pPayload);
}

void CPersonnage::SendExitToPlayers(int16_t p_nExitObject)
{
    SNetMsgInt16 Exit;
    Exit.m_nValue = p_nExitObject;
    if (m_pVisible && SendInstanceMessage(m_pVisible->GetInstanceRef(), e_PersoVisExit, &Exit))
        return;
    uint8_t aBuffer[8];
    const int32_t nSize = PackPayload(&Exit, aBuffer, sizeof(aBuffer));
    if (nSize < 0)
        return;
    if (m_pVisible)
        m_pVisible->OnInstanceMessage(e_PersoVisExit, aBuffer, nSize);
    else
        ReceiveVisibleMessage(e_PersoVisExit, aBuffer, nSize);
}

void CPersonnage::SendExitResults()
{
    IPersoWorld& w = World();
    IPersoHandsWorld& h = GetPersoHandsWorld();
    const int32_t nMission = w.GetMissionNumber();
    const int32_t nDifficulty = w.GetDifficulty();
    if (nMission != 10 && nMission != 27 && nMission != 29)
    {
        const bool bHard = nDifficulty == 2 || nDifficulty == 3;
        if (m_fHarmTotal <= 0.0f && bHard)
        {
            h.UnlockAchievement(*this, 13);
            if (nDifficulty == 2)
                h.UnlockAchievement(*this, 14);
        }
        if (!m_bHealedWithBonus && bHard)
        {
            h.UnlockAchievement(*this, 11);
            if (nDifficulty == 2)
                h.UnlockAchievement(*this, 12);
        }
    }
    // The results in the order the experience service reads them: the
    // player, the second ratio, the clock's time and the first ratio.
    const float fSecond = m_afStatValues[1] >= 1.0f ? m_afStatValues[2] / m_afStatValues[1] : 0.0f;
    const float fFirst = m_fHealthMax > 0.0f ? m_afStatValues[0] / m_fHealthMax * 100.0f : 0.0f;
    if (g_pXPManager != nullptr)
        g_pXPManager->SendEndResults(m_nPlayerIndex, std::isfinite(fSecond) ? fSecond : 0.0f, w.GetGameTime(),
                                     std::isfinite(fFirst) ? fFirst : 0.0f);
}

bool CPersonnage::ReceiveVisibleMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    switch (p_nType)
    {
    case e_InstMsgFootstep0:
    case e_InstMsgFootstep0 + 1:
    case e_InstMsgFootstep0 + 2:
    case e_InstMsgFootstep0 + 3:
    {
        // A footstep on the special ground: feet 0, 1, 2, 3 raise their dust
        // at foot bones 1, 0, 3, 2 (also without a network game, where no
        // visible interface carries the message).
        static const int32_t s_anFeet[4] = {1, 0, 3, 2};
        m_FootDust.EmitAtFoot(s_anFeet[p_nType - e_InstMsgFootstep0]);
        return true;
    }
    case kFxMsgElectroClear:
    case kFxMsgElectroAppend:
    case kFxMsgElectroCount:
        // The reader checks every message (and ignores them on the owner).
        ReceiveElectrogunMessage(p_nType, p_pData, p_nSize);
        return true;
    case e_PersoVisMolotovFire:
    {
        // A peer's point: exactly its 12 bytes, every value finite.
        SNetMsgPoint Point;
        if (ReadInstancePayload(Point, p_pData, p_nSize) &&
            std::isfinite(Point.m_afPoint[0]) && std::isfinite(Point.m_afPoint[1]) && std::isfinite(Point.m_afPoint[2]))
            SpawnMolotovFire({Point.m_afPoint[0], Point.m_afPoint[1], Point.m_afPoint[2]});
        return true;
    }
    case 4:
    {
        SNetMsgSound Sound;
        if (ReadInstancePayload(Sound, p_pData, p_nSize) && Sound.m_nSoundId >= 0 && std::isfinite(Sound.m_fVolume))
            PlaySoundOutsideGameplay(Sound.m_nSoundId, Sound.m_fVolume, 1.0f, 0.0f);
        return true;
    }
    case e_PersoVisCameraShake:
    {
        SNetMsgIntPair Shake;
        if (!ReadInstancePayload(Shake, p_pData, p_nSize))
            return true;
        const float fDuration = FloatOfBits(Shake.m_nA);
        const float fStrength = FloatOfBits(Shake.m_nB);
        if (std::isfinite(fDuration) && std::isfinite(fStrength) && fDuration > 0.0f &&
            fDuration <= kShakeTimeLimit && fStrength >= 0.0f && fStrength <= kShakeStrengthLimit)
            GetPersoCombatWorld().ShakeCamera(0, fDuration, fStrength);
        return true;
    }
    case e_PersoVisShot:
    {
        // The shot's report from the item in hand: this machine's own
        // inventory on the owner, the published hand item elsewhere.
        int32_t nHand = m_Weapons.GetWeaponItemIndex();
        if (nHand < 0 && m_pVisible)
            nHand = m_pVisible->GetState().m_nHandItem;
        IPersoCombatWorld& rCombat = GetPersoCombatWorld();
        if (const SObjectDescriptor* pItem = nHand >= 0 ? rCombat.GetItem(nHand) : nullptr)
        {
            if (pItem->m_nFireSound >= 0)
            {
                const int32_t nSound = pItem->m_nFireSound + std::min(3, int32_t(rCombat.RandomUnit() * 4.0f));
                rCombat.PlaySound(nSound, GetPosition(), 200.0f);
                m_Weapons.m_nLastSound = nSound;
            }
            // Hand-made cartridges leave a smoking trail.
            if (pItem->IsFirearm() && pItem->m_nType != e_ItemType_Bow && pItem->m_nAmmoType == kPersoTracerAmmoType)
                SpawnShotTracerFromHand(nHand);
        }
        return true;
    }
    case e_PersoVisThrow:
        m_Weapons.StartShootAnim();
        return true;
    case kMsgThrowRequest:
    {
        // A peer's request: exactly its 28 bytes; the item and the numbers
        // are checked by the request itself.
        SNetMsgThrowRequest Throw;
        if (ReadInstancePayload(Throw, p_pData, p_nSize))
            RequestThrow(Throw.m_nItem, {Throw.m_afPoint[0], Throw.m_afPoint[1], Throw.m_afPoint[2]},
                         {Throw.m_afDirection[0], Throw.m_afDirection[1], Throw.m_afDirection[2]});
        return true;
    }
    case e_PersoVisWeaponBroken:
    {
        // The broken weapon's pieces fly from the hand toward the aim.
        const SVector3 P = GetPosition();
        SVector3 Aim;
        GetAimPoint(&Aim);
        SVector3 d = {Aim.x - P.x, 0.0f, Aim.z - P.z};
        const float f = std::sqrt(d.x * d.x + d.z * d.z);
        if (!std::isfinite(f) || f < 1e-3f)
        {
            GetMoveDirection(&d);
            d.y = 0.0f;
        }
        else
            d = {d.x / f, 0.0f, d.z / f};
        const SVector3 At = {P.x + d.x * 50.0f - d.z * 25.0f, P.y + 120.0f, P.z + d.z * 50.0f + d.x * 25.0f};
        if (IsValidPoint(At))
            SpawnWeaponBreakBurst(At, d);
        // The character shows its aim while the pieces fly.
        m_fAimVisualTime = kPersoAimVisualTime;
        return true;
    }
    case e_PersoVisWeaponStopped:
        m_Weapons.ClearShootAnimDuration();
        return true;
    case e_PersoVisHurt:
    {
        const float fNow = World().GetGameTime();
        // A clock set back (a new level) plays it again at once.
        if (fNow < m_fLastPainTime || fNow - m_fLastPainTime >= kPainSoundInterval)
        {
            m_fLastPainTime = fNow;
            PlayPlayerSound(RemapSoundId(66 + std::rand() % 5), 1.0f, 1.0f);
        }
        m_HitFlash.Start(0.35f, 0.5f, 0.0f, 0.0f, 0.6f, 0.3f);
        return true;
    }
    case e_PersoVisShake:
        GetPersoCombatWorld().ShakeCamera(0, 0.8f, 80.0f);
        return true;
    case e_PersoVisLamp:
    {
        SNetMsgByte Lamp;
        if (ReadInstancePayload(Lamp, p_pData, p_nSize) && Lamp.m_nValue <= 1)
            SetLampOn(Lamp.m_nValue != 0);
        return true;
    }
    case e_PersoVisElectrogunMode:
    {
        // The owner's fire flag: exactly one byte, 0 or 1; anything else is
        // refused whole and the flag keeps its value.
        SNetMsgByte Mode;
        if (!ReadInstancePayload(Mode, p_pData, p_nSize) || Mode.m_nValue > 1)
        {
            ++m_nRefusedVisible;
            LogPrint("The electric gun's mode message (%d bytes) is refused\n", int(p_nSize));
            return true;
        }
        m_bShownElectroFiring = Mode.m_nValue != 0;
        return true;
    }
    case e_PersoVisExitRequest:
    {
        // The host (or a game without one) sends every player the exit; a
        // client leaves it to the host. No quest character holds it back:
        // the level's quest characters are not part of this game yet.
        SNetMsgInt16 Exit;
        if (!ReadInstancePayload(Exit, p_pData, p_nSize))
        {
            ++m_nRefusedVisible;
            return true;
        }
        if (!World().IsHostOrOffline())
            return true;
        const SPlayerList& rPlayers = GetPlayerList();
        for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
            if (auto* pPlayer = dynamic_cast<CPersonnage*>(rPlayers.m_apPlayers[i]))
                pPlayer->SendExitToPlayers(Exit.m_nValue);
        return true;
    }
    case e_PersoVisExit:
    {
        // The exit object is -1 or an instance of the world's table; anything
        // else is refused whole.
        SNetMsgInt16 Exit;
        if (!ReadInstancePayload(Exit, p_pData, p_nSize) ||
            (Exit.m_nValue != -1 && (Exit.m_nValue < 0 || World().FindInstance(Exit.m_nValue) == nullptr)))
        {
            ++m_nRefusedVisible;
            LogPrint("The exit message (%d bytes) names no object of the level: refused\n", int(p_nSize));
            return true;
        }
        // No object of the level carries exit kinds yet (the machines that
        // do are not part of this game), so the exit is the players' own:
        // the player leaves the level and its owner sends the results.
        if (m_bLeavingLevel)
            return true;
        m_bLeavingLevel = true;
        m_bLevelEndFlag = true;
        LogPrint("Player %d leaves the level\n", int(m_nPlayerIndex));
        if (IsLocallyOwned())
            SendExitResults();
        return true;
    }
    case e_PersoVisBedRest:
    {
        // Every living player of the session goes to bed in the room named.
        SNetMsgInt16 Room;
        if (!ReadInstancePayload(Room, p_pData, p_nSize))
            return true;
        const SPlayerList& rPlayers = GetPlayerList();
        for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
            if (auto* pPlayer = dynamic_cast<CPersonnage*>(rPlayers.m_apPlayers[i]))
                if (pPlayer->m_fHealth > 0.0f && pPlayer->GetState() != e_PersoBed)
                    pPlayer->StartBedRest(Room.m_nValue);
        return true;
    }
    case e_PersoVisBurnFlash:
        // The scorched skin: the texture alternatives of the character's
        // description, on for good (the save keeps the flag).
        m_bTextureAlternatives = true;
        ApplyTextureAlternatives(true);
        return true;
    case e_PersoVisPiranha:
        g_bLevelExitRaised = true;
        return true;
    case e_PersoVisDeathByFire:
        g_bDeathByFire = true;
        return true;
    case e_PersoVisDeath:
        g_bDeathByFire = false;
        return true;
    case e_PersoVisStun:
    {
        SNetMsgInt32 Shock;
        if (!ReadInstancePayload(Shock, p_pData, p_nSize))
            return true;
        const float fSeconds = FloatOfBits(Shock.m_nValue);
        if (!std::isfinite(fSeconds) || fSeconds <= 0.0f || fSeconds > kShockTimeLimit)
            return true;
        if (m_fShockTime <= 0.0f)
            m_ShockFx.UpdateLight();
        m_fShockTime = fSeconds;
        return true;
    }
    case e_PersoVisBodyEffectOn:
    case e_PersoVisBodyEffectOff:
        m_bBodyEffect = p_nType == e_PersoVisBodyEffectOn;
        return true;
    case e_PersoVisIgnite:
        m_bShownBurning = true;
        if (m_FireFx.m_bBurning == 0 || m_FireFx.m_fEndTimer >= 0.0f)
            m_FireFx.Ignite();
        return true;
    case e_PersoVisExtinguish:
        m_bShownBurning = false;
        if (m_FireFx.m_bBurning != 0)
            m_FireFx.Extinguish();
        return true;
    default:
        return false;
    }
}

void CPersonnage::UpdateVisibleEffects(float p_fFrameTime)
{
    m_HitFlash.Update();
    if (m_fShockTime > 0.0f)
    {
        m_ShockFx.Update();
        m_fShockTime -= std::isfinite(p_fFrameTime) && p_fFrameTime > 0.0f ? p_fFrameTime : 0.0f;
        if (m_fShockTime <= 0.0f)
        {
            m_fShockTime = 0.0f;
            m_ShockFx.Stop();
        }
    }
}
