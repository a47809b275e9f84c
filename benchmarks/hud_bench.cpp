// HUD and overlay drawing per frame with every panel shown: two players
// (left and right panels with their gauges blinking, worn equipment, the
// dodge bar, held items with counts and fuel pips, the skill reminder, the
// rank title and the score details), the tower-defence status, the mouse
// cursor and three notices, into a counting quad sink.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "ui/hud.h"
#include "ui/hud_widgets.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"
#include "ui/subtitle_player.h"
#include "ui/warnings.h"

namespace
{
// Draws the HUD, the tower-defence status, the cursor and the notices from fixed data, and counts
// the quads that come out instead of rendering them. CFullSession answers the HUD's questions
// about players, score and time. CountQuad and CountText receive the overlay and text quads and
// add them to one SCount, handed to them as the user pointer. The benchmark loads the bank and
// installs the screen and the sinks before it draws, and takes them down again at the end.
struct SCount
{
    int64_t m_nQuads = 0;
    uint64_t m_nChecksum = 0;
};

// Adds just the first vertex's colour, enough to make the checksum depend on the quad. It returns
// null because no draw item is made here.
SarvelEngine::SDrawItem* CountQuad(const SOverlayQuad& p_Quad, void* p_pUser)
{
    auto* pCount = static_cast<SCount*>(p_pUser);
    ++pCount->m_nQuads;
    pCount->m_nChecksum += p_Quad.m_aVertices[0].m_nColor;
    return nullptr;
}

void CountText(const STextQuad& p_Quad, void* p_pUser)
{
    auto* pCount = static_cast<SCount*>(p_pUser);
    ++pCount->m_nQuads;
    pCount->m_nChecksum += p_Quad.m_nColor;
}

// The two players are alike except for the slot flag, m_nSecond and the fuel flag, so the panels
// get different item data.
class CFullSession final : public IHudSession
{
public:
    CFullSession()
    {
        for (int i = 0; i < 2; ++i)
        {
            SHudPlayer& r = m_aPlayers[i];
            r.m_bLocalSlot0 = i == 0;
            r.m_fLife = 64.0f;
            r.m_anGaugeState[0] = 0;
            r.m_anGaugeState[1] = 1;
            r.m_anGaugeState[2] = 1;
            r.m_afGaugeFill[0] = 0.1f;
            r.m_afGaugeFill[1] = 0.3f;
            r.m_afGaugeFill[2] = 0.25f;
            r.m_fDodge = 0.5f;
            r.m_anWear[0] = 40;
            r.m_anWear[1] = 70;
            r.m_anWear[2] = 100;
            r.m_nHeldItem = 2;
            r.m_nIconTexture = 0x10200;
            r.m_nCount = 250;
            r.m_nSecond = i == 0 ? 30 : 600;
            r.m_bFuelWeapon = i == 1;
            r.m_bIncendiary = true;
            r.m_nFreeSkillPoints = 2;
            r.m_bKeyboardMouse = true;
        }
    }
    int32_t GetPlayerCount() const override { return 2; }
    // Copies the stored player out; p_nIndex is not range-checked and has to stay below
    // GetPlayerCount().
    bool GetPlayer(int32_t p_nIndex, SHudPlayer& p_rPlayer) const override
    {
        p_rPlayer = m_aPlayers[p_nIndex];
        return true;
    }
    float GetClockTime() const override { return m_fClock; }
    float GetTimeStep() const override { return 1.0f / 60.0f; }
    bool IsOnlineGame() const override { return true; }
    bool GetScoreDetails(int32_t, SHudScoreDetails& p_rScore) const override
    {
        p_rScore.m_nScore = 12345;
        p_rScore.m_nTimeLeft = 95;
        return true;
    }
    const TextCode* GetRankTitle(int32_t) const override { return GetGameText(133857); }
    bool HasTowerDefense() const override { return true; }
    float GetDayPhase() const override { return 0.4f; }
    int32_t GetTowerDefenseScore() const override { return 1020304; }
    bool IsTowerDefenseCaptionShown() const override { return true; }
    bool GetPointer(float& p_rX, float& p_rY) const override
    {
        p_rX = 500.0f;
        p_rY = 500.0f;
        return true;
    }

    SHudPlayer m_aPlayers[2];
    // Moved on by the benchmark loop, by the same 1/60 s that GetTimeStep reports.
    float m_fClock = 0.0f;
};

void BM_HudAndOverlaysFrame(benchmark::State& p_rState)
{
    SetErrorBoxEnabled(false);
    SetDataRoot(QELBRIN_DATA_DIR);
    InstallResourceReaders(0, false);
    // Needs the data root and the readers set just above. A failure returns before the sinks are
    // installed, so none has to be removed.
    if (!LoadResourceFile("/Layer1/Common_PC", ".eng", 0xFFFFFFFFu, -1))
    {
        p_rState.SkipWithError("the Common bank is not built");
        return;
    }
    for (int32_t i = 0; i < 24; ++i)
        SetCharacterTextId(i, 0x20001u + uint32_t(i));
    ResetSpriteRegions();
    // Screen and Count are locals whose addresses go to setters that outlast this function, so
    // both are withdrawn before it returns.
    S2DScreen Screen;
    Screen.m_fWidth = 1280.0f;
    Screen.m_fHeight = 720.0f;
    Screen.m_nAspectClass = 1;
    Set2DScreenOverride(&Screen);
    SCount Count;
    SetOverlayQuadSink(CountQuad, &Count);
    SetTextCoordinateSpace(0);
    SetHudTextQuadSink(CountText, &Count);

    CFullSession Session;
    CHud Hud(&Session, false);
    CHud::SetScoreDetailsOn(true);
    ErrorViewer::CWarningManager Warnings;
    TextCode aName[16] = {};
    ConvertAsciiToText("Player Two", aName);
    for (auto _ : p_rState)
    {
        Session.m_fClock += 1.0f / 60.0f;
        // The notices are requested anew in each iteration, ahead of the UpdateAll that ends it.
        Warnings.ShowAndRequestClose(ErrorViewer::e_Warning_SaveInProgress);
        Warnings.ShowCustomAscii("Receiving the saves  42%");
        Warnings.ShowAudioChat(aName);
        Hud.Draw();
        Hud.DrawTowerDefenseStatus();
        DrawMouseCursor(&Session);
        Warnings.UpdateAll(1.0f / 60.0f, 1);
    }
    // Both sinks feed m_nQuads: 3,000 quads over 10 iterations would show as 300.
    p_rState.counters["quads_per_frame"] =
        benchmark::Counter(double(Count.m_nQuads) / double(p_rState.iterations()));
    // Gives the checksum a use, so that the additions in the sinks are not optimised away.
    benchmark::DoNotOptimize(Count.m_nChecksum);
    // These settings live outside the function, so they are put back for benchmarks that run later
    // in the process.
    CHud::SetScoreDetailsOn(false);
    SetHudTextQuadSink(nullptr, nullptr);
    SetOverlayQuadSink(nullptr, nullptr);
    Set2DScreenOverride(nullptr);
    FreeResourceBank(0, 0xFFFFFFFFu);
}
BENCHMARK(BM_HudAndOverlaysFrame)->Unit(benchmark::kMicrosecond);
} // namespace
