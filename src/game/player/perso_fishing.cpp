// Fishing: the rod used near a fishing zone casts (phase 1), waits five
// seconds (phase 2) and reels in (phase 3) in state 18; at the end a random
// fish, or nothing, is put at the player's feet as a world item.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"

namespace
{
// Measured on the ground plane only, since StartFishing leaves height out. A spot 120 away in x
// and 160 in z is exactly 200 away and is still accepted.
constexpr float kFishingReach = 200.0f;
constexpr float kFishingWait = 5.0f;
constexpr int32_t kCastAnim = 380;
constexpr int32_t kWaitRodAnim = 381;
constexpr int32_t kWaitEmptyAnim = 382;
constexpr int32_t kReelAnim = 383;
// Both passes of ChooseWeightedCatch stop at this same count. If only one did, the total would no
// longer match the weights that the second pass walks through.
constexpr int32_t kMaxWeightedCatches = 256;
// Tunings: the length of a day, dawn, full day, dusk's start, dusk.
constexpr int32_t kTuningDayLength = 2;
constexpr int32_t kTuningDawn = 0;
constexpr int32_t kTuningFullDay = 34;
constexpr int32_t kTuningDuskStart = 45;
constexpr int32_t kTuningDusk = 1;
// ChooseCatch indexes this with a draw clamped to 0..3, so the size here, the range of the draw
// and the clamp must change together.
const char* const kTimedCatches[4] = {"SEA_FISH_01", "SEA_FISH_02", "SWAMPS_FISH_01", "SWAMPS_FISH_02"};
} // namespace

// Returns an index with a chance proportional to its weight, or -1 for no catch. Weights {1, 0, 3}
// with unit 0.5 give a total of 4 and r = 2: index 0 fails (1 > 2) and leaves r = 1, index 1 is
// skipped, and index 2 wins (3 > 1).
int32_t ChooseWeightedCatch(const float* p_pWeights, int32_t p_nCount, float p_fUnit)
{
    if (p_pWeights == nullptr || p_nCount < 1)
        return -1;
    float fTotal = 0.0f;
    int32_t nWeighted = 0;
    for (int32_t i = 0; i < p_nCount && nWeighted < kMaxWeightedCatches; ++i)
        if (std::isfinite(p_pWeights[i]) && p_pWeights[i] > 0.0f)
        {
            fTotal += p_pWeights[i];
            ++nWeighted;
        }
    // Finite weights can still add up to infinity, which would make r useless, so the sum is
    // tested again here.
    if (nWeighted == 0 || !(fTotal > 0.0f) || !std::isfinite(fTotal))
        return -1;
    float r = std::clamp(p_fUnit, 0.0f, 1.0f) * fTotal;
    nWeighted = 0;
    for (int32_t i = 0; i < p_nCount && nWeighted < kMaxWeightedCatches; ++i)
    {
        const float w = p_pWeights[i];
        // The filter must be the same as in the summing pass, or r would be measured against
        // weights that were not in the total.
        if (!std::isfinite(w) || !(w > 0.0f))
            continue;
        ++nWeighted;
        // The strict comparison lets a unit of 0 pick the first usable weight.
        if (w > r)
            return i;
        r -= w;
    }
    // Reached when the unit is 1, for example: r is then used up without a weight exceeding it,
    // and the caller treats that as no catch.
    return -1;
}

// Both refusals come before the first change, so a failed attempt leaves the player's state, torch
// and equipment as they were.
void CPersonnage::StartFishing()
{
    IPersoHandsWorld& h = GetPersoHandsWorld();
    SVector3 vSpot{0, 0, 0};
    if (!h.FindFishingPoint(m_vPosition, &vSpot) || !IsValidPoint(vSpot))
    {
        LogPrint("CPersonnage %d : pas de zone de peche\n", m_nPlayerIndex);
        return;
    }
    const float dx = vSpot.x - m_vPosition.x, dz = vSpot.z - m_vPosition.z;
    if (dx * dx + dz * dz > kFishingReach * kFishingReach)
    {
        LogPrint("CPersonnage %d : zone de peche trop loin\n", m_nPlayerIndex);
        return;
    }
    m_vFishingSpot = vSpot;
    SetState(e_PersoFishing);
    m_nFishingPhase = 1;
    m_bTorchLit = false;
    if (CInventory* pInventory = m_Weapons.GetInventory())
        pInventory->Unequip();
    m_MoveController.SetOrbitMode(false);
    // Layers 0 and 1 are left out of the reset; the cast is played on layer 0 just below.
    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
        for (int32_t i = 2; i <= 14; ++i)
            pLayers->ResetLayer(i);
    m_Weapons.SetActionBlockTime(0.0f);
    // The returned time becomes the countdown of phase 1, which UpdateFishing runs down before it
    // starts the wait.
    m_fFishingTime = PlayOnceOnLayer0(kCastAnim, 1.0f, 1.0f);
    // Stays false until StartFishingWait has looked in the inventory.
    m_bFishingWithRod = false;
    if (m_bLocallyOwned)
        h.Send(*this, 41, nullptr);
    // The view is narrowed only with one player in play; UpdateFishing sets 36 under the same test
    // when the line is reeled in.
    if (World().GetPlayersInPlay() == 1)
        h.BlendCameraFov(27.0f, 2.0f);
    LogPrint("CPersonnage %d : lance la ligne vers (%.0f, %.0f, %.0f)\n", m_nPlayerIndex, double(vSpot.x),
             double(vSpot.y), double(vSpot.z));
}

// Entered from UpdateFishing once the cast's countdown is over.
void CPersonnage::StartFishingWait()
{
    IPersoHandsWorld& h = GetPersoHandsWorld();
    SetState(e_PersoFishing);
    m_nFishingPhase = 2;
    const bool bRod = h.HasInventoryItem(*this, "FISHING_ROD");
    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
        pLayers->PlayLooped(bRod ? kWaitRodAnim : kWaitEmptyAnim, 1.0f, 0, 1.0f);
    // The answer is kept for the end of the wait, so the reward depends on the rod being there now
    // and not on a second look at the inventory.
    m_bFishingWithRod = bRod;
    if (m_bLocallyOwned)
        h.Send(*this, bRod ? 40 : 41, nullptr);
    m_fFishingTime = kFishingWait;
}

// Advances one phase at a time; the three phases share m_fFishingTime as their countdown, so each
// change of phase must load it again.
void CPersonnage::UpdateFishing()
{
    IPersoHandsWorld& h = GetPersoHandsWorld();
    const bool bAlone = World().GetPlayersInPlay() == 1;
    switch (m_nFishingPhase)
    {
    case 1:
        TurnTowards(m_vFishingSpot, 0.01f, 6.2831853f, 0);
        m_fFishingTime -= m_fDeltaTime;
        if (m_fFishingTime <= 0.0f)
            StartFishingWait();
        break;
    case 2:
    {
        m_fFishingTime = std::max(0.0f, m_fFishingTime - m_fDeltaTime);
        if (m_fFishingTime > 0.0f)
            break;
        m_nFishingPhase = 3;
        if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
            for (int32_t i = 0; i < kPersoRenderLayers; ++i)
                pLayers->ResetLayer(i);
        const float s = 0.8f + 0.5f * World().RandomUnit();
        // s lies between 0.8 and 1.3, and the returned time is divided by it: at s = 1.25, a
        // returned 2.5 makes phase 3 last 2 seconds.
        m_fFishingTime = PlayOnceOnLayer0(kReelAnim, s, s) / s;
        if (m_bLocallyOwned)
            h.Send(*this, 41, nullptr);
        // Drawn with or without a rod, so the deck and the time of the last timed catch can move
        // on in both cases; only the message or the dropped item depends on the rod.
        const int32_t c = ChooseCatch();
        if (m_bFishingWithRod)
        {
            if (c < 0)
                ShowMessageId(e_PersoTextNoFish);
            else
            {
                LogPrint("CPersonnage %d : peche l'objet %d\n", m_nPlayerIndex, c);
                h.DropWorldItem(c, m_vPosition);
            }
        }
        if (bAlone)
            h.BlendCameraFov(36.0f, 1.0f);
        break;
    }
    case 3:
        m_fFishingTime -= m_fDeltaTime;
        if (m_fFishingTime <= 0.0f)
        {
            m_nFishingPhase = 0;
            SetState(e_PersoNormal);
            if (bAlone)
                h.RestartLevelCamera();
        }
        break;
    // Phase 0 or an unexpected value hands control back instead of leaving the player held in the
    // fishing state.
    default:
        SetState(e_PersoNormal);
        break;
    }
}

int32_t CPersonnage::ChooseCatch()
{
    IPersoHandsWorld& h = GetPersoHandsWorld();
    const float fHour = h.GetHour();
    float fDay = h.GetTuning(kTuningDayLength, 1440.0f);
    // Written as a negation so that NaN also falls back to 1440, which keeps the in-game hour
    // above zero.
    if (!(fDay > 0.0f))
        fDay = 1440.0f;
    // With the default of 1440, one in-game hour is 60 units of level time.
    const float fInGameHour = fDay / 24.0f;
    const float t = h.GetLevelTime();
    const bool bDawn = fHour > h.GetTuning(kTuningDawn, 6.0f) && fHour < h.GetTuning(kTuningFullDay, 8.0f);
    const bool bDusk = fHour > h.GetTuning(kTuningDuskStart, 18.0f) && fHour < h.GetTuning(kTuningDusk, 20.0f);
    // A timed fish needs dawn or dusk and more than one in-game hour since the last one. With the
    // defaults, hour 7 or 19 qualifies, while 6, 8 and 12 do not; other attempts go on to the
    // deck.
    if (t - m_fLastFishTime > fInGameHour && (bDawn || bDusk))
    {
        m_fLastFishTime = t;
        return h.FindCatalogueItem(kTimedCatches[std::clamp(World().RandomInt(4), 0, 3)]);
    }
    if (!m_CatchDeck.Draw())
        return -1;
    // A negative count becomes 0, giving an empty list for which ChooseWeightedCatch returns -1.
    const int32_t nCount = std::clamp(h.GetCatalogueCount(), 0, 4096);
    std::vector<float> afWeights(static_cast<size_t>(nCount));
    for (int32_t i = 0; i < nCount; ++i)
        afWeights[static_cast<size_t>(i)] = h.GetCatchWeight(i);
    return ChooseWeightedCatch(afWeights.data(), nCount, World().RandomUnit());
}
