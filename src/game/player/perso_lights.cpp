// The torch that burns down in the player's hand and lights the night, the
// lamp worn on the body, and the character's voice lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "fx/day_night_clock.h"
#include "fx/fx_light_pool.h"
#include "fx/weather.h"
#include "game/objects/instance_payloads.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "media/dialog_manager.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/shader_semantics.h"
#include "scene/instances/sarvel_light.h"
#include "script/gameplay/inventory.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"

namespace
{
constexpr int32_t kTuningTorchDuration = 108;
constexpr float kLampColour[4] = {0.929f, 1.0f, 0.992f, 1.0f};
// The bone a body names for the lamp it carries.
constexpr const char* kLampBone = "SK_TorchLight_Idris";
// The lamp's spot: the engine's plain spot (the cone without a projected
// picture; the global bank holds no lamp picture to project).
constexpr int32_t kLampSpotKind = kSarvelLightSpot;

// Both ends are possible: 0 and 1 are included.
float Unit() { return float(std::rand()) / float(RAND_MAX); }

float TorchDuration()
{
    // A missing or senseless setting falls back to 180 s, so the result is always positive and can
    // be used as a divisor and for the last-quarter tests.
    const float f = GetGeneralVar(kTuningTorchDuration);
    return std::isfinite(f) && f > 0.0f ? f : 180.0f;
}

float RainStrength() { return g_pFxMeteo != nullptr ? std::clamp(g_pFxMeteo->m_fRain, 0.0f, 1.0f) : 0.0f; }

// Without a clock it counts as day: the torch then gives no pool light and the lamp's shadow
// strength is 0.
float NightFactor() { return g_pDayNightClock != nullptr ? g_pDayNightClock->GetNightFactor(1.0f) : 0.0f; }

// The pool goes with the level's effects, which may close before the
// player: an entry is given back only to the pool that still holds it.
bool PoolHolds(const SFxLight* p)
{
    if (g_pFxLightPool == nullptr || p == nullptr)
        return false;
    // Only addresses are compared, so a pointer left over from a closed pool is never read
    // through.
    for (int32_t i = 0; i < g_pFxLightPool->GetSize(); ++i)
        if (g_pFxLightPool->GetEntry(i) == p)
            return true;
    return false;
}

void Release(SFxLight*& p)
{
    if (PoolHolds(p))
        p->Release();
    // The caller's pointer is cleared even when nothing was given back. The update methods take a
    // null slot as the sign that the next light is a new one.
    p = nullptr;
}

SFxLight* Acquire(SFxLight*& p, int32_t p_nKey)
{
    // A light already held is kept, and the key counts only when a new entry is taken. The result
    // can be null, so callers test it.
    if (p == nullptr && g_pFxLightPool != nullptr)
        p = g_pFxLightPool->Acquire(p_nKey);
    return p;
}

void SetColour(CSarvelInstanceLight& l, const float c[4])
{
    for (int32_t i = 0; i < 4; ++i)
        l.m_afColour[i] = c[i];
}
} // namespace

std::string GetCharaVoiceFile(int32_t p_nBank, int32_t p_nVoiceId)
{
    // The fixed text and two numbers of at most 11 characters each need 58 bytes with the
    // terminator, so the name is never cut.
    char sz[96];
    std::snprintf(sz, sizeof(sz), "Voices/Characters/VOICE_CHARA_%d_%d.wav", int(p_nBank), int(p_nVoiceId));
    return sz;
}

const SCharaVoiceEntry* GetCharaVoiceTable(int32_t p_nCharacter, int32_t* p_pCount)
{
    constexpr int32_t kCharacters = 4;
    constexpr int32_t kLines = int32_t(sizeof(kCharaVoiceLines) / sizeof(kCharaVoiceLines[0]));
    constexpr int32_t kPerCharacter = kLines * kCharaVoiceTakes;
    static const auto s_aTables = [] {
        std::array<std::array<SCharaVoiceEntry, kPerCharacter>, kCharacters> a{};
        for (int32_t c = 0; c < kCharacters; ++c)
            for (int32_t l = 0; l < kLines; ++l)
                for (int32_t t = 0; t < kCharaVoiceTakes; ++t)
                    a[size_t(c)][size_t(l * kCharaVoiceTakes + t)] = {CharaVoiceId(kCharaVoiceLines[l], t), c,
                                                                      kCharaVoiceLines[l]};
        return a;
    }();
    if (p_nCharacter < 0 || p_nCharacter >= kCharacters)
    {
        *p_pCount = 0;
        return nullptr;
    }
    *p_pCount = kPerCharacter;
    // The table is static, so CCharaVoice can keep this pointer without owning it.
    return s_aTables[size_t(p_nCharacter)].data();
}

int32_t CCharaVoice::Play(float p_fNow, int32_t p_nLine)
{
    if (m_nCount <= 0 || m_pTable == nullptr)
        return -1;
    // The recordings of the line.
    constexpr int32_t kMaxTakes = 64;
    // Holds indices into m_pTable, not voice ids, so that the choice can be compared with
    // m_nLastLine, which is a table index too.
    int32_t anTakes[kMaxTakes];
    int32_t nTakes = 0;
    for (int32_t i = 0; i < m_nCount && nTakes < kMaxTakes; ++i)
        if (m_pTable[i].m_nLine == p_nLine)
            anTakes[nTakes++] = i;
    if (nTakes == 0)
        return -1;
    // Tested before anything is chosen or stored: a refused call neither restarts the interval nor
    // changes which recording counts as the last one.
    if ((g_pDialogManager != nullptr && g_pDialogManager->IsPlaying()) || p_fNow - m_fLastPlayTime < m_fMinInterval)
        return -1;
    int32_t n = anTakes[std::rand() % nTakes];
    if (m_bAvoidRepeat && nTakes > 1)
    {
        // Random draws could keep hitting the last recording, so they stop after 30 tries and the
        // next take in the list is used. With takes 4 and 5 and 5 played last, k is 1 and (1 + 1)
        // % 2 picks 4.
        int32_t nTries = 0;
        while (n == m_nLastLine && nTries < 30)
        {
            n = anTakes[std::rand() % nTakes];
            ++nTries;
        }
        if (n == m_nLastLine)
            for (int32_t k = 0; k < nTakes; ++k)
                if (anTakes[k] == m_nLastLine)
                    n = anTakes[(k + 1) % nTakes];
    }
    m_nLastLine = n;
    // The interval starts here even if the entry turns out to have no voice id or there is no
    // dialogue manager, so such calls are spaced out like the others.
    m_fLastPlayTime = p_fNow;
    const SCharaVoiceEntry& e = m_pTable[n];
    if (e.m_nVoiceId == 0)
    {
        LogPrint("CCharaVoice : essaie de jouer une voix non initialisée");
        return n;
    }
    if (g_pDialogManager != nullptr)
    {
        // A comment has no caption (text -1).
        g_pDialogManager->Clear();
        g_pDialogManager->QueueVoice(-1, GetCharaVoiceFile(e.m_nBank, e.m_nVoiceId).c_str());
    }
    return n;
}

void CPersonnage::InitVoice()
{
    int32_t nCount = 0;
    const SCharaVoiceEntry* pTable = GetCharaVoiceTable(m_nCharacterNumber, &nCount);
    // A character number outside 0 to 3 gives a null table with a count of 0, and Play then
    // answers -1 for each line.
    m_Voice.SetTable(pTable, nCount);
}

void CPersonnage::PlayVoiceLine(int32_t p_nLine)
{
    m_Voice.Play(World().GetGameTime(), p_nLine);
}

void CPersonnage::LightTorch(bool p_bSetTime, float p_fTime)
{
    // A time that is not finite changes nothing, not even a torch that is already burning.
    if (!std::isfinite(p_fTime))
        return;
    // With p_bSetTime a time of zero or less means a full torch. Without it the time left is kept,
    // and a torch with none left is not lit.
    if (p_bSetTime)
        m_fTorchTime = p_fTime > 0.0f ? p_fTime : TorchDuration();
    if (m_fTorchTime > 0.0f)
    {
        m_bTorchLit = true;
        // Only the starting radius: UpdateLights widens it by 1500 per second up to 1000, so from
        // 300 the light needs about 0.47 s to reach full size.
        m_fTorchRadius = p_fTime > 0.0f ? 550.0f : 300.0f;
        // The torch takes the hand: no weapon of the inventory is current
        // until the torch burns out or the player chooses one.
        if (CInventory* pInventory = m_Weapons.GetInventory())
            pInventory->ClearHandSelection();
        RefreshEquipment();
    }
}

void CPersonnage::DropTorch()
{
    if (m_bTorchLit && m_fTorchTime > 0.0f && g_pWorldItemManager != nullptr && g_pObjectDescriptorManager != nullptr)
    {
        const int32_t nItem = g_pObjectDescriptorManager->FindByName("TORCH");
        if (nItem >= 0)
        {
            SNetMsgAddGameplayElement Msg;
            Msg.m_nItem = nItem;
            // The dropped item's count carries the seconds left, rounded up by the added 1 before
            // the cut: 42.3 s gives 43, and 0.4 s still gives 1. The upper limit keeps the
            // conversion inside the range of int32_t.
            Msg.m_nCount = int32_t(std::min(m_fTorchTime + 1.0f, 1.0e6f));
            Msg.m_afPosition[0] = m_vPosition.x;
            Msg.m_afPosition[1] = m_vPosition.y;
            Msg.m_afPosition[2] = m_vPosition.z;
            Msg.m_bReplaceable = 1;
            SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemAdd, &Msg);
        }
    }
    // The torch goes out whether or not an item could be added to the world.
    m_bTorchLit = false;
}

void CPersonnage::SetTorch(float p_fSeconds)
{
    if (std::isfinite(p_fSeconds) && p_fSeconds > 0.0f)
        LightTorch(true, p_fSeconds);
    else
        ClearTorch();
}

void CPersonnage::ClearTorch()
{
    m_bTorchLit = false;
    // Unlike DropTorch this leaves no item and wipes the time, so LightTorch without a new time
    // cannot light the torch again.
    m_fTorchTime = -1.0f;
}

void CPersonnage::SendLampState(bool p_bOn)
{
    // Requests for the state the lamp already has send no message, so callers may repeat them.
    if (p_bOn == m_bLampOn)
        return;
    // The visible interface carries the lamp to every machine; until it
    // answers, the sender's own copy changes at once.
    SendVisibleMessage(e_PersoVisLamp, p_bOn ? 1.0f : 0.0f);
    SetLampOn(p_bOn);
}

void CPersonnage::SetLampOn(bool p_bOn)
{
    m_bLampOn = p_bOn;
    // Switching the lamp on puts a burning torch out and leaves it in the world with its remaining
    // time.
    if (p_bOn)
        DropTorch();
}

void CPersonnage::ReleaseLights()
{
    for (SFxLight*& p : m_apLights)
        Release(p);
}

bool IsTorchBurningLow(float p_fTimeLeft, float p_fDuration)
{
    // Low means less than a quarter left: with 180 s, below 45 s. A torch with no time left is not
    // low but out.
    return p_fDuration > 0.0f && p_fTimeLeft > 0.0f && p_fTimeLeft / p_fDuration < 0.25f;
}

void CPersonnage::BurnHeldItemAt(const SVector3& p_vAt)
{
    // The frame is noted even without a light pool. UpdateLights reads it to tell whether the
    // flame was placed in the hand lately, and otherwise places the flame itself.
    m_nHeldBurnFrame = SarvelEngine::GetEngineFrameCounter();
    if (g_pFxLightPool != nullptr)
        m_TorchFlame.Update(p_vAt, IsTorchBurningLow(GetTorchTime(), TorchDuration()));
}

// Works in two parts. The first places the flame and the lights for any copy of the player, the
// torch taking precedence over the lamp. The second, for a locally owned player only, burns the
// torch down, drains the battery and switches the lamp, so its changes show in the lights from the
// next update.
void CPersonnage::UpdateLights()
{
    const float dt = m_fDeltaTime;
    const float fNow = World().GetGameTime();
    if (m_bTorchLit)
    {
        // Without the hand placed in the last frames, the flame stands above
        // the right hand, while the level's effects run.
        const int32_t nBurnAge = SarvelEngine::GetEngineFrameCounter() - m_nHeldBurnFrame;
        // A mark up to two frames old still counts, which covers the hand being placed before or
        // after this update. A negative mark or age counts as not in hand.
        const bool bInHand = m_nHeldBurnFrame >= 0 && nBurnAge >= 0 && nBurnAge <= 2;
        if (g_pFxLightPool != nullptr && !bInHand)
        {
            const SVector3 f = m_MoveController.GetFacing();
            // The flame stands 30 to the side, 25 ahead and 135 up: facing (0, 0, 1) adds 30 to x
            // and 25 to z.
            const SVector3 vFlame = {m_vPosition.x + f.z * 30.0f + f.x * 25.0f, m_vPosition.y + 135.0f,
                                     m_vPosition.z - f.x * 30.0f + f.z * 25.0f};
            m_TorchFlame.Update(vFlame, m_fTorchTime < TorchDuration() * 0.25f);
        }
        const float p = NightFactor();
        // By day only the light goes back to the pool; the flame above is still updated.
        if (p <= 0.0f)
            Release(m_apLights[0]);
        else
        {
            const SVector3 vTarget = {m_vPosition.x, m_vPosition.y + 220.0f, m_vPosition.z};
            // Must be read before Acquire, which fills the slot.
            const bool bNew = m_apLights[0] == nullptr;
            if (SFxLight* pEntry = Acquire(m_apLights[0], 1); pEntry != nullptr && pEntry->m_pLight != nullptr)
            {
                CSarvelInstanceLight& l = *pEntry->m_pLight;
                if (bNew)
                {
                    static const float s_afStart[4] = {0.929f, 1.0f, 0.992f, 1.0f};
                    SetColour(l, s_afStart);
                    l.m_fRange1 = 50.0f;
                    m_fTorchIntensity = 2.0f;
                    // A new light starts on its target, or it would glide over from where the last
                    // one was left.
                    m_vTorchLightPos = vTarget;
                }
                const SVector3 d = {vTarget.x - m_vTorchLightPos.x, vTarget.y - m_vTorchLightPos.y,
                                    vTarget.z - m_vTorchLightPos.z};
                const float fDist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                if (fDist > 0.0f && std::isfinite(fDist))
                {
                    // The light closes 5 * dt of the gap each update, a twelfth at 60 frames per
                    // second. From dt = 0.2 on, the minimum puts it exactly on the target instead
                    // of beyond it.
                    const float fStep = std::min(fDist, dt * fDist * 5.0f) / fDist;
                    m_vTorchLightPos = {m_vTorchLightPos.x + d.x * fStep, m_vTorchLightPos.y + d.y * fStep,
                                        m_vTorchLightPos.z + d.z * fStep};
                }
                const float t = fNow;
                float h;
                // In the last quarter h swings over the full 0 to 1.4, so the light nearly dies at
                // times; before that it stays within 0.5 and 0.92. The pad index shifts the slow
                // wave, so that two players' torches do not flicker in step.
                if (m_fTorchTime < TorchDuration() * 0.25f)
                    h = ((0.5f * std::sin(7.0f * t) + 0.5f) + (0.5f * std::sin(20.0f * t) + 0.5f)) * 0.7f;
                else
                    h = ((0.5f * std::sin(7.0f * (t + 2.0f * float(m_nPadIndex))) + 0.5f) +
                         (0.5f * std::sin(18.0f * t) + 0.5f)) * 0.7f * 0.3f + 0.5f;
                // At full night (factor 1) a healthy torch aims at 1.0 to 1.84 and a low one at 0
                // to 2.8; at dusk both shrink with the night factor.
                h *= 2.0f * p;
                // The intensity may change by at most 5 per second, about 0.083 in a frame of 1/60
                // s, which softens the waves above.
                const float fMax = 5.0f * dt;
                m_fTorchIntensity += std::clamp(h - m_fTorchIntensity, -fMax, fMax);
                static const float s_afWarm[4] = {1.0f, 0.8f, 0.4f, 1.0f};
                SetColour(l, s_afWarm);
                l.SetPosition(m_vTorchLightPos.x, m_vTorchLightPos.y, m_vTorchLightPos.z, 1.0f);
                l.SetIntensity(m_fTorchIntensity);
                m_fTorchRadius = std::min(1000.0f, m_fTorchRadius + 1500.0f * dt);
                l.m_fRange1 = m_fTorchRadius;
                l.m_fRange2 = m_fTorchRadius;
                if (GetFxShadowLightHooks().m_pfnSetShadowStrength != nullptr && pEntry->m_nKey == 1)
                    GetFxShadowLightHooks().m_pfnSetShadowStrength(pEntry->m_nEngineIndex,
                                                                   (g_pDayNightClock != nullptr
                                                                        ? g_pDayNightClock->GetNightFactor(1.0f)
                                                                        : 0.0f) * 0.7f);
            }
        }
        // The lamp's lights are given back while the torch burns, but m_bLampOn is left alone, so
        // a lamp that is still on shines again once the torch is out.
        Release(m_apLights[1]);
        Release(m_apLights[2]);
    }
    else
    {
        Release(m_apLights[0]);
        if (!m_bLampOn)
        {
            // A lamp switched off gives no light: its lights go back to the
            // pool for the level's other effects.
            Release(m_apLights[1]);
            Release(m_apLights[2]);
        }
        else
            UpdateLampLights();
    }
    if (!IsLocallyOwned())
        return;
    // The torch burns only while the game runs (in the hardest difficulties
    // also while the inventory screen is open), 21 times faster in full rain.
    const SPersoLifeHooks& hk = GetPersoLifeHooks();
    const bool bBrankel = GetPersoHandsWorld().IsBrankelDifficulty();
    const bool bInventory = hk.m_pfnInventoryInUse != nullptr && hk.m_pfnInventoryInUse(*this);
    if ((World().GetFrameMode() == 1 || (bBrankel && bInventory)) && m_fTorchTime > 0.0f && m_bTorchLit)
    {
        // A torch of 180 s lasts about 8.6 s in full rain, and about 16.4 s at rain 0.5, where it
        // burns 11 times faster.
        m_fTorchTime -= (1.0f + 20.0f * RainStrength()) * dt;
        if (m_fTorchTime <= 0.0f)
        {
            m_bTorchLit = false;
            // The burnt-out torch leaves the hand to the best weapon held.
            if (CInventory* pInventory = m_Weapons.GetInventory(); pInventory != nullptr && pInventory->EquipBestWeapon())
                m_Weapons.OnWeaponChanged();
        }
    }
    if (m_nState != e_PersoNormal || !HoldsItem("LAMP"))
        return;
    if (bBrankel)
    {
        // The player switches the lamp; it runs on its battery.
        const int32_t nSlot = FindLampSlot();
        // A slot of 0 or more also proves that there is an inventory, because FindLampSlot answers
        // -1 without one; the calls through GetInventory rely on this.
        const SObjectDescriptor* pLamp = nSlot >= 0 ? m_Weapons.GetInventory()->GetSlotItem(nSlot) : nullptr;
        if (m_bLampOn && pLamp != nullptr)
        {
            float& rUse = m_Weapons.GetInventory()->GetSlot(nSlot).m_fValue;
            const float fDuration = std::isfinite(pLamp->m_fBatteryTime) && pLamp->m_fBatteryTime > 0.0f
                                        ? pLamp->m_fBatteryTime
                                        : 1.0f;
            // The slot's value is the used share of the battery, from 0 for full to 1 for empty.
            // With a battery of 300 s, each second adds 1/300. A value that is not finite is taken
            // as empty, and the next update switches the lamp off.
            rUse = std::isfinite(rUse) ? std::clamp(rUse, 0.0f, 1.0f) + dt / fDuration : 1.0f;
            if (rUse > 1.0f)
            {
                // The share is held at 1, so switching an empty lamp on again passes the limit at
                // the next update, which turns it off and shows the text once more.
                rUse = 1.0f;
                SendLampState(false);
                ShowMessageId(kPersoLampEmptyText);
            }
        }
        return;
    }
    const bool bNight = g_pDayNightClock != nullptr && g_pDayNightClock->IsNight();
    // m_nAutoLampState remembers that the lamp was switched on for this night, so one request is
    // sent at nightfall and one at daybreak. A lamp the player switches by hand in between is left
    // as it is.
    if (bNight && m_nAutoLampState != 1)
    {
        m_nAutoLampState = 1;
        SendLampState(true);
    }
    else if (!bNight && m_nAutoLampState == 1)
    {
        m_nAutoLampState = 0;
        SendLampState(false);
    }
}

int32_t CPersonnage::FindLampSlot()
{
    CInventory* pInventory = m_Weapons.GetInventory();
    if (pInventory == nullptr || g_pObjectDescriptorManager == nullptr)
        return -1;
    const int32_t nLamp = g_pObjectDescriptorManager->FindByName("LAMP");
    return nLamp >= 0 ? pInventory->FindItem(nLamp) : -1;
}

bool CPersonnage::HoldsItem(const char* p_szItem)
{
    const SPersoLifeHooks& h = GetPersoLifeHooks();
    // An installed hook decides alone; the inventory is searched only without one.
    if (h.m_pfnHasItem != nullptr)
        return h.m_pfnHasItem(*this, p_szItem);
    CInventory* pInventory = m_Weapons.GetInventory();
    if (pInventory == nullptr || g_pObjectDescriptorManager == nullptr || p_szItem == nullptr)
        return false;
    const int32_t nItem = g_pObjectDescriptorManager->FindByName(p_szItem);
    return nItem >= 0 && pInventory->FindItem(nItem) >= 0;
}

float CPersonnage::GetLampBatteryUse()
{
    const int32_t nSlot = FindLampSlot();
    // This is the used share, not what is left, and -1 means that no lamp was found.
    return nSlot >= 0 ? m_Weapons.GetInventory()->GetSlot(nSlot).m_fValue : -1.0f;
}

void CPersonnage::UpdateLampShadowIndex()
{
    int32_t nIndex = -1;
    const SFxLight* pSpot = m_apLights[1];
    const SFxShadowLightHooks& h = GetFxShadowLightHooks();
    float fStrength = 0.0f;
    // The order matters: the hook fills fStrength, which is tested after it. The index stays -1
    // unless the spot has a shadow map, shines and casts a shadow of some strength.
    if (pSpot != nullptr && pSpot->m_pLight != nullptr && pSpot->m_nEngineIndex >= 0 && h.m_pfnGetShadowMap != nullptr &&
        h.m_pfnGetShadowMap(pSpot->m_nEngineIndex, &fStrength) && pSpot->m_pLight->GetIntensity() != 0.0f &&
        fStrength > 0.0f)
        nIndex = pSpot->m_nEngineIndex;
    m_nLampShadowIndex = nIndex;
    // The body keeps out of its own lamp's shadow: its instance's value names
    // the light (set again only when it changes).
    const int32_t nSemantic = GameSemantic(kGameSemanticSkipShadowLight);
    if (nSemantic >= 0 && HasDescribedBody() && nIndex != m_nBodyShadowSkip)
    {
        const float fIndex = float(nIndex);
        // The new index is remembered only if the engine took the value, so a failed write is
        // tried again at the next call.
        if (SarvelEngine::SetInstanceSemanticValue(nSemantic, int32_t(GetIndex()), &fIndex))
            m_nBodyShadowSkip = nIndex;
    }
}

void CPersonnage::UpdateLampLights()
{
    const float dt = m_fDeltaTime;
    // In the hardest difficulties a nearly empty battery flickers.
    float l = 1.0f;
    if (GetPersoHandsWorld().IsBrankelDifficulty())
    {
        const int32_t nSlot = FindLampSlot();
        if (const SObjectDescriptor* pLamp = nSlot >= 0 ? m_Weapons.GetInventory()->GetSlotItem(nSlot) : nullptr)
        {
            const float fUse = m_Weapons.GetInventory()->GetSlot(nSlot).m_fValue;
            // With 300 s and a used share of 0.945, 16.5 s are left, which lies in the window from
            // 15 to 17 s, so the lamp flickers.
            const float fRemaining = (1.0f - fUse) * pLamp->m_fBatteryTime;
            if (IsLampFlickerWindow(fRemaining))
            {
                m_fLampFlickerTime += dt;
                if (m_fLampFlickerTime >= m_fLampFlickerPeriod)
                {
                    m_fLampFlickerTime = 0.0f;
                    // Each flicker lasts a new random time from 0.05 to 0.3 s, so no rhythm can be
                    // seen.
                    m_fLampFlickerPeriod = 0.05f + Unit() * 0.25f;
                }
                const float r = m_fLampFlickerPeriod > 0.0f ? m_fLampFlickerTime / m_fLampFlickerPeriod : 0.0f;
                // The cube keeps the lamp bright for most of the period and then drops it quickly:
                // 0.875 halfway, about 0.27 at nine tenths, and back to 1 when the period
                // restarts.
                l = 1.0f - r * r * r;
            }
        }
    }
    m_fLampFlicker = std::isfinite(l) ? std::clamp(l, 0.0f, 1.0f) : 1.0f;
    const float fShadow = NightFactor() * 0.7f;
    // The spot ahead of the player, turned with the upper body, beside it at
    // chest height and tilted toward the ground.
    SVector3 f = m_MoveController.GetFacing();
    // A twist of 1 is about a quarter turn, 1.57 radians.
    const float fTwist = std::isfinite(m_fTwistAmount) ? m_fTwistAmount * 1.57f : 0.0f;
    {
        const float c = std::cos(fTwist), s = std::sin(fTwist);
        f = {f.x * c - f.z * s, 0.0f, f.x * s + f.z * c};
    }
    // At right angles to the twisted facing, so the lamp's fallback place turns with the upper
    // body.
    const SVector3 side = {f.z, 0.0f, -f.x};
    const bool bNew = m_apLights[1] == nullptr;
    if (SFxLight* pEntry = Acquire(m_apLights[1], 1); pEntry != nullptr && pEntry->m_pLight != nullptr)
    {
        CSarvelInstanceLight& L = *pEntry->m_pLight;
        if (bNew && GetFxShadowLightHooks().m_pfnSetShadowStrength != nullptr)
            GetFxShadowLightHooks().m_pfnSetShadowStrength(pEntry->m_nEngineIndex, 0.0f);
        if (GetFxShadowLightHooks().m_pfnSetShadowStrength != nullptr)
            GetFxShadowLightHooks().m_pfnSetShadowStrength(pEntry->m_nEngineIndex, fShadow);
        // At the lamp's bone when the body has one, else beside the player at
        // chest height.
        if (!m_bLampBoneLooked && GetRenderModel() != nullptr)
        {
            // The bone is looked up once, and only when there is a model to search; a negative
            // index then leaves the lamp at the fallback place for good.
            m_bLampBoneLooked = true;
            m_nLampBone = GetBoneIndex(kLampBone);
        }
        SVector3 vLamp = {0, 0, 0};
        if (m_nLampBone >= 0)
        {
            const SMatrix34 m = m_FxOwner.GetFxBoneMatrix(m_nLampBone);
            vLamp = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
        }
        // A bone position that is not valid also falls back, for this update only.
        if (m_nLampBone < 0 || !IsValidPoint(vLamp))
            vLamp = {m_vPosition.x + side.x * 30.0f, m_vPosition.y + 150.0f, m_vPosition.z + side.z * 30.0f};
        L.SetPosition(vLamp.x, vLamp.y, vLamp.z, 1.0f);
        SetColour(L, kLampColour);
        L.SetIntensity(m_fLampFlicker * 1.5f);
        L.m_fRange1 = 1500.0f;
        L.m_fRange2 = 1500.0f * 0.66f;
        L.m_nType = kLampSpotKind;
        L.m_fSpotValue1 = 1.71444f;
        L.m_fSpotValue2 = 0.471f;
        // The facing tilted down about the side axis.
        const float c = std::cos(0.471f), s = std::sin(0.471f);
        L.m_afDirection[0] = f.x * c;
        L.m_afDirection[1] = -s;
        L.m_afDirection[2] = f.z * c;
        L.m_afDirection[3] = 0.0f;
        L.m_afUp[0] = f.x * s;
        L.m_afUp[1] = c;
        L.m_afUp[2] = f.z * s;
        L.m_afUp[3] = 0.0f;
    }
    if (SFxLight* pEntry = Acquire(m_apLights[2], 0); pEntry != nullptr && pEntry->m_pLight != nullptr)
    {
        // The small light before the player: toward what it aims at, or with
        // keyboard and mouse outside the orbit mode 500 ahead of its walk.
        SVector3 vAt;
        GetAimPoint(&vAt);
        const SVector3 vFacing = m_MoveController.GetFacing();
        if (UsesKeyboardMouse() && !m_MoveController.m_bOrbit)
            vAt = {m_vPosition.x + vFacing.x * 500.0f, m_vPosition.y, m_vPosition.z + vFacing.z * 500.0f};
        SVector3 d = {vAt.x - m_vPosition.x, 0.0f, vAt.z - m_vPosition.z};
        const float fLength = std::sqrt(d.x * d.x + d.z * d.z);
        // An aim point straight above, below or on the player leaves no horizontal direction, so
        // the facing is used instead of dividing by almost nothing.
        d = fLength > 1.0e-3f && std::isfinite(fLength) ? SVector3{d.x / fLength, 0.0f, d.z / fLength} : vFacing;
        CSarvelInstanceLight& L = *pEntry->m_pLight;
        L.SetPosition(m_vPosition.x + d.x * 100.0f, m_vPosition.y + 200.0f, m_vPosition.z + d.z * 100.0f, 1.0f);
        SetColour(L, kLampColour);
        // Shares the spot's flicker, so both lights dim together.
        L.SetIntensity(m_fLampFlicker);
        L.m_fRange1 = 200.0f;
        L.m_fRange2 = 50.0f;
    }
}
