// Resting in a safe-room bed (state 12): the day moves on, health comes back
// and the survival gauges refill. Also the player's own sound keys: the
// per-player sound bank, its footsteps (wet in rain and under water, the
// ground sound zone's own on such ground) and the step of the dead state.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fx/day_night_clock.h"
#include "fx/water_fx.h"
#include "fx/water_levels.h"
#include "fx/weather.h"
#include "game/objects/ground_sound_type.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/npc_population.h"
#include "game/objects/safe_room.h"
#include "game/npc/character_services.h"
#include "game/player/perso_armour.h"
#include "game/player/perso_equipment.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "media/sound_bank.h"
#include "platform/log.h"
#include "network/instance_id.h"
#include "scene/camera/cameras.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/object_descriptor.h"
#include "script/gameplay/level_services.h"

namespace
{
// The clock's hours that a second of rest moves on (eight hours over a rest).
constexpr float kRestClockRate = 8.0f / 5.0f;
constexpr float kRestDuration = 5.0f;
constexpr float kRestHealRate = 0.04f;
// Without the character's animations, lying down and getting up last this.
constexpr float kRestAnimStandIn = 1.0f;

float AnimDuration(CPersonnage& p, int32_t p_nAnim, bool p_bPlay, int32_t p_nQueued)
{
    CSarvelInstanceGame* pModel = p.HasDescribedBody() ? p.GetRenderModel() : nullptr;
    SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
    if (pPlayer == nullptr)
        return kRestAnimStandIn;
    if (p_bPlay)
    {
        pPlayer->PlayOnce(p_nAnim, 1.0f, 0, 0, 1.0f);
        (void)p_nQueued;
    }
    const float f = pPlayer->GetAnimDuration(p_nAnim);
    return std::isfinite(f) && f > 0.0f ? f : kRestAnimStandIn;
}

float Unit() { return float(std::rand()) / float(RAND_MAX); }
} // namespace

void CPersonnage::StartBedRest(int32_t p_nRoomId)
{
    CVantorInstance* pInstance = p_nRoomId >= 0 ? GetInstanceById(p_nRoomId) : nullptr;
    auto* pRoom = dynamic_cast<CInstance_Game*>(pInstance);
    // The context action names the room by its world index: the rooms' list
    // answers when the instance table does not.
    if (pRoom == nullptr && p_nRoomId >= 0)
        for (CSafeRoom* p = CSafeRoom::GetFirst(); p != nullptr && pRoom == nullptr; p = p->GetNext())
            if (int32_t(p->GetIndex()) == p_nRoomId)
                pRoom = p;
    StartBedRestIn(pRoom);
}

void CPersonnage::StartBedRestIn(CInstance_Game* p_pRoom)
{
    SetState(e_PersoBed);
    m_nRestPhase = 1;
    m_pRestRoom = p_pRoom != nullptr && p_pRoom->GetKind() == static_cast<uint16_t>(kSafeRoomKind) ? p_pRoom : nullptr;
    m_MoveController.SetOrbitMode(false);
    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
        for (int32_t nLayer = 2; nLayer <= 14; ++nLayer)
            pLayers->ResetLayer(nLayer);
    m_fActionTimer = 0.0f;
    SendLampState(false);
    m_bTorchLit = false;
    // In a room the player lies on its own bed (the second player on the
    // second one), turned across the bed's first axis.
    if (auto* pRoom = dynamic_cast<CSafeRoom*>(m_pRestRoom))
    {
        SVector3 vBed, vAxis;
        pRoom->GetBedPosition(&vBed, m_nPlayerIndex);
        pRoom->GetBedAxis(&vAxis, m_nPlayerIndex);
        if (vBed.y > -999999.0f && std::isfinite(vBed.x) && std::isfinite(vBed.y) && std::isfinite(vBed.z))
            SetPosition(vBed, false);
        if (std::isfinite(vAxis.x) && std::isfinite(vAxis.z) && (vAxis.x != 0.0f || vAxis.z != 0.0f))
        {
            float fHeading = std::atan2(vAxis.z, vAxis.x) + 1.57f;
            if (fHeading > 6.28f)
                fHeading -= 6.28f;
            SetMoveDirection(HeadingDirection(fHeading));
        }
        pRoom->UseBed(m_nPlayerIndex);
    }
    const bool bFirst = m_nPlayerIndex == 0;
    m_fRestTime = AnimDuration(*this, bFirst ? 209 : 523, true, bFirst ? 210 : 524) + 0.5f;
    LogPrint("Player %d rests%s\n", int(m_nPlayerIndex), m_pRestRoom != nullptr ? " in a safe room's bed" : "");
}

void CPersonnage::UpdateBedRest()
{
    const float dt = m_fDeltaTime;
    switch (m_nRestPhase)
    {
    case 1:
        m_fRestTime -= dt;
        if (m_fRestTime <= 0.0f)
        {
            m_nRestPhase = 2;
            m_fRestTime = 0.0f;
            // Lying: the camera of the machine's view glides to the room's
            // sleep view, over the beds.
            auto* pRoom = dynamic_cast<CSafeRoom*>(m_pRestRoom);
            if (pRoom != nullptr && IsLocallyOwned())
            {
                pRoom->SetSleepCamera();
                StartCameraBlend(0, 2.0f, 4);
                StartTargetCameraBlend(0, 2.0f, 4);
            }
        }
        break;
    case 2:
    {
        m_fRestTime += dt;
        const float fHours = dt * kRestClockRate;
        if (GetPersoLifeHooks().m_pfnAdvanceClock != nullptr)
            GetPersoLifeHooks().m_pfnAdvanceClock(fHours);
        else if (g_pDayNightClock != nullptr)
            g_pDayNightClock->m_fHourOffset += fHours;
        m_fHealth = std::min(m_fHealthMax, m_fHealth + dt * kRestHealRate * m_fHealthMax);
        if (m_fRestTime >= kRestDuration)
        {
            m_afGauge[2] = 1.0f;
            m_afGauge[0] = std::min(1.0f, m_afGauge[0] + 0.1f);
            m_afGauge[1] = std::min(1.0f, m_afGauge[1] + 0.1f);
            m_nRestPhase = 3;
            m_fRestTime = AnimDuration(*this, m_nPlayerIndex == 0 ? 211 : 525, true, -1);
        }
        break;
    }
    case 3:
        m_fRestTime -= dt;
        if (m_fRestTime <= 0.0f)
        {
            SetState(e_PersoNormal);
            m_nRestPhase = 0;
            if (m_pRestRoom != nullptr && IsLocallyOwned())
                GetPersoHandsWorld().RestartLevelCamera();
            LogPrint("Player %d gets up: health %.0f, sleep %.2f\n", int(m_nPlayerIndex), double(m_fHealth),
                     double(m_afGauge[2]));
            if (g_pDayNightClock != nullptr && g_pDayNightClock->IsNight() && HoldsItem("LAMP"))
                SendLampState(true);
        }
        break;
    default:
        SetState(e_PersoNormal);
        break;
    }
}

int32_t CPersonnage::RemapSoundId(int32_t p_nKey)
{
    int32_t n;
    if (p_nKey >= 102 && p_nKey <= 105)
        n = p_nKey - 102;
    else if (p_nKey == 106)
        n = 0;
    else if (p_nKey >= 66 && p_nKey <= 70)
        n = p_nKey - 66 + 4;
    else
        return p_nKey;
    return ((m_nPlayerIndex + kPersoSoundBankFirst) << 24) | n;
}

bool CPersonnage::LoadCharacterSounds(const std::string& p_sFolder)
{
    const int32_t nBank = kPersoSoundBankFirst + m_nPlayerIndex;
    const std::string sPath = p_sFolder + "/Sounds.rck";
    if (!LoadSoundBankFile(sPath.c_str(), nBank))
        return false;
    LogPrint("Player %d sounds: %d from %s in bank %d\n", int(m_nPlayerIndex), GetSoundBankCount(nBank), sPath.c_str(),
             int(nBank));
    return true;
}

void CPersonnage::PreloadSounds()
{
    static const int32_t s_anSounds[] = {4, 10, 0, 6, 1, 2, 3, 7, 8, 9, 129, 66, 67, 68, 69, 70, 102, 103, 104, 105, 106};
    for (int32_t n : s_anSounds)
        NeedSound(n);
}

void CPersonnage::PlayPlayerSound(int32_t p_nSound, float p_fVolume, float p_fPitch)
{
    SCharacterServices& s = GetCharacterServices();
    if (s.m_fnPlaySoundAt)
        s.m_fnPlaySoundAt(p_nSound, m_vPosition, p_fVolume, p_fPitch, 400.0f, 1.5f);
}

void CPersonnage::OnAnimCustomKey(float p_fTime, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize)
{
    // Type 2: action, a, b. The splash (100) and the footstep of foot a
    // (500) are the player's own.
    if (p_nType == 2 && p_pData != nullptr && p_nSize >= 12)
    {
        int32_t anAction[3];
        std::memcpy(anAction, p_pData, sizeof(anAction));
        if (anAction[0] == 100)
        {
            const SVector3 f = m_MoveController.GetFacing();
            const SVector3 At = {m_vPosition.x + 40.0f * f.x - 10.0f * f.z, m_vPosition.y,
                                 m_vPosition.z + 40.0f * f.z + 10.0f * f.x};
            SpawnSplashBurst(At, 0.8f, 1.0f, 128, 128, 128);
            return;
        }
        if (anAction[0] == 500)
        {
            OnFootstepKey(anAction[1]);
            return;
        }
    }
    // Type 0: sound, volume, low, high, pitch; type 1: first, last, volume,
    // pitch (ints and floats of 4 bytes).
    float af[5] = {};
    const int32_t nCount = p_nType == 0 ? 5 : p_nType == 1 ? 4 : 0;
    const int32_t nInts = p_nType == 0 ? 1 : 2;
    bool bRead = nCount > 0 && p_pData != nullptr && p_nSize >= size_t(nCount) * 4u;
    for (int32_t i = 0; bRead && i < nCount; ++i)
    {
        if (i < nInts)
        {
            int32_t n = 0;
            std::memcpy(&n, p_pData + 4 * i, 4);
            af[i] = float(n);
        }
        else
            std::memcpy(&af[i], p_pData + 4 * i, 4);
    }
    if (!bRead || !OnSoundKey(p_nType, af, nCount))
        CCharacterMessage::OnAnimCustomKey(p_fTime, p_nType, p_pData, p_nSize);
}

void CPersonnage::OnFootstepKey(int32_t p_nFoot)
{
    // The owner's machine tells every machine (its own included) to raise
    // the dust at that foot, while the player stands on the special ground.
    if (p_nFoot < 0 || p_nFoot > 3 || !IsLocallyOwned() || !IsOnSpecialMaterial())
        return;
    SendVisibleMessage(e_InstMsgFootstep0 + p_nFoot, 0.0f, 0.0f);
}

bool CPersonnage::OnSoundKey(int32_t p_nType, const float* p_pData, int32_t p_nCount)
{
    for (int32_t i = 0; i < p_nCount; ++i)
        if (!std::isfinite(p_pData[i]) || std::fabs(p_pData[i]) > 1.0e7f)
            return true;
    if (p_nType == 0 && p_nCount >= 5)
    {
        const float r = 100.0f * Unit();
        if (p_pData[2] <= r && r < p_pData[3])
            PlayPlayerSound(RemapSoundId(int32_t(p_pData[0])), p_pData[1], p_pData[4]);
        return true;
    }
    if (p_nType != 1 || p_nCount < 4)
        return false;
    const int32_t nFirst = int32_t(p_pData[0]);
    const int32_t nLast = std::max(nFirst, int32_t(p_pData[1]));
    float fVolume = p_pData[2];
    const float fPitch = p_pData[3];
    const bool bStep = nFirst == 102;
    if (bStep)
    {
        const float fNow = World().GetGameTime();
        if (fNow - m_fLastFootstepTime < 0.2f)
            return false;
        m_fLastFootstepTime = fNow;
    }
    int32_t nSound = RemapSoundId(nFirst + std::rand() % std::min(nLast - nFirst + 1, 64));
    const float fRain = g_pFxMeteo != nullptr ? std::clamp(g_pFxMeteo->m_fRain, 0.0f, 1.0f) : 0.0f;
    const float w = IsUnderWater(m_vPosition) ? 1.0f : fRain;
    // Ground of its own underfoot (a ground sound zone: wood, metal...) gives
    // a step of the zone's five.
    const int32_t nGroundFirst = bStep ? CGroundSoundType::FindFirstSoundAt(m_vPosition) : -1;
    if (CCharacterMessage::IsOnSpecialMaterial())
        nSound = 1087 + std::rand() % 5;
    else if (nGroundFirst >= 0)
        nSound = nGroundFirst + std::rand() % kGroundSoundCount;
    else if (HasBootItem())
        nSound = 1082 + std::rand() % 5;
    if (bStep && w > 0.0f)
    {
        fVolume *= 1.0f - w;
        PlayPlayerSound(648 + std::rand() % 10, 0.6f + 0.4f * fRain, 1.0f);
    }
    if (fVolume > 0.0f)
        PlayPlayerSound(nSound, fVolume, fPitch);
    return true;
}

bool CPersonnage::HasBootItem()
{
    const SPersoLifeHooks& h = GetPersoLifeHooks();
    if (h.m_pfnHasBootItem != nullptr)
        return h.m_pfnHasBootItem(*this);
    // The worn leg piece carries a lava protection value.
    const SObjectDescriptor* pItem = FindItemDescriptor(GetWornItems()[e_ArmourLegs]);
    return pItem != nullptr && pItem->m_fLavaProtectionTime > 0.0f;
}

void CPersonnage::UpdateDeadFade()
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
    const SarvelEngine::SAnimQueueEntry* pEntry = pPlayer != nullptr ? pPlayer->GetLayerEntry(0) : nullptr;
    if (pEntry != nullptr && pEntry->m_fSpeed == 0.0f && m_fFadeTarget != 1.0f)
        m_fFadeTarget = 1.0f;
}
