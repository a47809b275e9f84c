#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "EngineExtensions/Framework/technique.h"
#include "fx/environment_fixture.h"
#include "render/engine/draw_list.h"
#include "render/gpu/gpu_device.h"
#include "support/technique_fixture.h"
#include "fx/night_fog.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "render/engine/engine_lights.h"
#include "support/network_loopback.h"
#include "ui/menu.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"
#include "ui/day_title_card.h"
#include "ui/sprite2d.h"

#include <algorithm>
#include <vector>

using namespace SarvelEngine;

namespace
{
class DayNightTest : public CEnvironmentTest
{
  protected:
    // The clock at a given hour (game time 0, the offset carries the hour).
    void At(CDayNightClock& c, float p_fHour)
    {
        m_Clock.m_dGameTime = 0.0;
        c.m_fStartHour = 0.0f;
        c.m_fHourOffset = p_fHour;
    }
};

struct SHourCase
{
    float m_fDayLength, m_fStart, m_fOffset;
    double m_dTime;
    float m_fHour;
};

bool g_bQuest[5] = {};
} // namespace

TEST_F(DayNightTest, HourFollowsTheGameClockAndWrapsWithoutLooping)
{
    CDayNightClock c;
    const SHourCase aCases[] = {
        {1200, 8, 0, 300.0, 14.0f},    // a quarter of a day after 8:00
        {1200, 8, 0, 1200.0, 8.0f},    // a whole day later: the start hour again
        {1200, 0, 24, 0.0, 24.0f},     // a computed 24 stays 24
        {1200, 2, -5, 0.0, 21.0f},     // below 0 wraps up
        {1200, 10, 48.5f, 0.0, 10.5f}, // several days ahead
    };
    for (const SHourCase& k : aCases)
    {
        c.m_fDayLength = k.m_fDayLength;
        c.m_fStartHour = k.m_fStart;
        c.m_fHourOffset = k.m_fOffset;
        m_Clock.m_dGameTime = k.m_dTime;
        EXPECT_NEAR(c.GetHour(), k.m_fHour, 1e-4f) << k.m_fStart << " + " << k.m_fOffset << " at " << k.m_dTime;
    }
    // Offsets from a save or a peer that would spin a subtract-24 loop for
    // ever, or that are not numbers, still give an hour of the day.
    for (float f : {1e12f, -3e15f, INFINITY, NAN})
    {
        c.m_fHourOffset = f;
        const float h = c.GetHour();
        EXPECT_TRUE(h >= 0.0f && h <= 24.0f) << f;
    }
    // A sync record or a save with a value that is not a number is refused.
    const float afBad[4] = {10.0f, 8.0f, 0.0f, NAN};
    c.m_fHourOffset = 1.0f;
    EXPECT_FALSE(c.ReadSyncRecord(afBad));
    EXPECT_EQ(c.m_fHourOffset, 1.0f);
    EXPECT_FALSE(c.RestoreHourAndDay(NAN, 3));
    const float afGood[4] = {600.0f, 6.0f, 0.0f, 2.0f};
    EXPECT_TRUE(c.ReadSyncRecord(afGood));
    EXPECT_EQ(m_Clock.m_dGameTime, 600.0);
    EXPECT_NEAR(c.GetHour(), 20.0f, 1e-4f);
    // A save restore sets the hour whatever the clock says, and the day.
    EXPECT_TRUE(c.RestoreHourAndDay(17.5f, 4));
    EXPECT_NEAR(c.GetHour(), 17.5f, 1e-3f);
    EXPECT_EQ(c.m_nDay, 4);
}

// Saved or synced values that are finite but far out of range: the hour
// keeps moving with game time, the day count neither overflows nor goes
// below 1, and a sync from before the start of play is refused.
TEST_F(DayNightTest, HugeSavedOrSyncedHoursAndDaysKeepTheClockRunning)
{
    CDayNightClock c;
    c.m_fDayLength = 1200.0f;
    const auto Advance = [&](double p_dSeconds) {
        const float h0 = c.GetHour();
        m_Clock.m_dGameTime += p_dSeconds;
        c.UpdateLighting();
        return std::fmod(c.GetHour() - h0 + 48.0f, 24.0f);
    };
    for (float fSaved : {1e9f, 1e30f, -7e20f, 3.0e38f})
    {
        m_Clock.m_dGameTime = 0.0;
        c.m_fStartHour = 8.0f;
        ASSERT_TRUE(c.RestoreHourAndDay(fSaved, 1));
        c.UpdateLighting();
        const float h = c.GetHour();
        EXPECT_TRUE(h >= 0.0f && h <= 24.0f) << fSaved;
        EXPECT_NEAR(Advance(300.0), 6.0f, 0.05f) << fSaved;
    }
    for (float fOffset : {1e30f, -1e30f, 5e8f})
    {
        m_Clock.m_dGameTime = 0.0;
        const float afSync[4] = {100.0f, 8.0f, fOffset, fOffset};
        ASSERT_TRUE(c.ReadSyncRecord(afSync));
        EXPECT_GE(c.m_fHourOffset, 0.0f);
        EXPECT_LT(c.m_fHourOffset, 24.0f);
        EXPECT_NEAR(Advance(300.0), 6.0f, 0.05f) << fOffset;
    }
    c.m_fDebugHourOffset = 0.0f;
    // Game times a sync can't rightly carry.
    for (float fTime : {-1.0f, 1e30f})
    {
        m_Clock.m_dGameTime = 50.0;
        const float afSync[4] = {fTime, 8.0f, 0.0f, 0.0f};
        EXPECT_FALSE(c.ReadSyncRecord(afSync)) << fTime;
        EXPECT_EQ(m_Clock.m_dGameTime, 50.0);
    }

    // The largest day a save can hold, restored just before midnight.
    m_Clock.m_dGameTime = 0.0;
    c.m_fStartHour = 0.0f;
    ASSERT_TRUE(c.RestoreHourAndDay(23.9f, INT32_MAX));
    EXPECT_GT(c.m_nDay, 1);
    c.UpdateLighting();
    for (int i = 0; i < 4; ++i)
        Advance(5.0); // 0.1 h a step, over midnight
    EXPECT_GT(c.m_nDay, 1);
    EXPECT_LT(c.m_nDay, INT32_MAX);
    const int32_t nTop = c.m_nDay;
    for (int i = 0; i < 250; ++i)
        Advance(5.0); // another day: the count stays at its top
    EXPECT_EQ(c.m_nDay, nTop);
    for (int32_t nDay : {0, -5, INT32_MIN})
    {
        ASSERT_TRUE(c.RestoreHourAndDay(12.0f, nDay));
        EXPECT_EQ(c.m_nDay, 1) << nDay;
    }
}

// The host's clock reaches the other machine through message 164; a host
// never takes a clock from its peer.
TEST_F(DayNightTest, TheHostsClockSyncReachesTheOtherMachine)
{
    CNetLoopback Net;
    std::unique_ptr<CFX_Meteo> pHost, pClient;
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost = std::make_unique<CFX_Meteo>();
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pClient = std::make_unique<CFX_Meteo>();
    }
    CDayNightClock c;
    c.m_fDayLength = 1200.0f;
    m_Clock.m_dGameTime = 900.0;
    c.m_fStartHour = 7.0f;
    c.m_fHourOffset = 3.5f;
    c.m_fDebugHourOffset = 0.0f;
    {
        Network::CScopedContext Scope(&Net.m_Host);
        ASSERT_TRUE(SendDayClockSync());
    }
    // Both machines share this process's clock: what the client takes must be
    // the host's values, not what the clock holds when the message arrives.
    m_Clock.m_dGameTime = 10.0;
    c.m_fStartHour = 1.0f;
    c.m_fHourOffset = 0.0f;
    Net.Steps(4);
    EXPECT_EQ(m_Clock.m_dGameTime, 900.0);
    EXPECT_EQ(c.m_fStartHour, 7.0f);
    EXPECT_EQ(c.m_fHourOffset, 3.5f);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 0u) << Net.m_Client.m_Drops.m_szLastReason;

    // The same record handed to the host's weather changes nothing.
    SDayClockSyncPayload p;
    p.m_afRecord[0] = 5.0f;
    p.m_afRecord[1] = 2.0f;
    uint8_t aBytes[64];
    const int32_t n = p.Pack(aBytes, sizeof(aBytes));
    ASSERT_GT(n, 0);
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->OnInstanceMessage(kDayClockSyncMessage, aBytes, n);
    }
    EXPECT_EQ(m_Clock.m_dGameTime, 900.0);
    EXPECT_EQ(c.m_fStartHour, 7.0f);
}

TEST_F(DayNightTest, NightQuestionsAndHourKeys)
{
    CDayNightClock c;
    const struct
    {
        float h;
        bool bNight;
        float fFactor;
    } aCases[] = {{6.0f, true, 0.0f}, {20.0f, true, 0.0f}, {12.0f, false, 0.0f},
                  {5.5f, true, 0.5f}, {20.25f, true, 0.25f}, {23.0f, true, 1.0f}};
    for (const auto& k : aCases)
    {
        At(c, k.h);
        EXPECT_EQ(c.IsNight(), k.bNight) << k.h;
        EXPECT_NEAR(c.GetNightFactor(1.0f), k.fFactor, 1e-5f) << k.h;
    }
    // Centred ramps: half night at dawn and dusk themselves.
    At(c, 6.0f);
    EXPECT_NEAR(c.GetNightFactorCentred(1.0f), 0.5f, 1e-5f);
    At(c, 20.0f);
    EXPECT_NEAR(c.GetNightFactorCentred(1.0f), 0.5f, 1e-5f);
    At(c, 13.0f);
    EXPECT_NEAR(c.GetDayProgress(), 0.5f, 1e-5f);
    At(c, 2.0f);
    EXPECT_NEAR(c.GetDayProgress(), 1.6f, 1e-5f);

    // Two keys at the same hour switch at once; the later one wins.
    const float afKeys[] = {6.0f, 0.0f, 6.0f, 10.0f, 18.0f, 20.0f};
    At(c, 6.0f);
    EXPECT_NEAR(c.InterpolateValueByHour(afKeys, 3), 10.0f, 1e-4f);
    At(c, 12.0f);
    EXPECT_NEAR(c.InterpolateValueByHour(afKeys, 3), 15.0f, 1e-4f);
    // Between the last key and the first, across midnight.
    At(c, 0.0f);
    EXPECT_NEAR(c.InterpolateValueByHour(afKeys, 3), 10.0f, 1e-4f);

    c.SetStartHourHHMM(1745);
    EXPECT_NEAR(c.m_fStartHour, 17.75f, 1e-5f);
    c.SetStartHourHHMM(930);
    EXPECT_NEAR(c.m_fStartHour, 9.5f, 1e-5f);
}

TEST_F(DayNightTest, DayCounterAndStoryHourCap)
{
    CDayNightClock c;
    At(c, 23.9f);
    c.UpdateDayCounter();
    At(c, 0.1f);
    c.UpdateDayCounter();
    EXPECT_EQ(c.m_nDay, 2);
    At(c, 23.9f);
    c.UpdateDayCounter();
    At(c, 1.2f);
    c.UpdateDayCounter();
    EXPECT_EQ(c.m_nDay, 2);

    // A story level with quest 1 done: the hour stops at 18 until quest 3.
    GetEnvironmentServices().m_pfnIsStoryLevel = [] { return true; };
    GetEnvironmentServices().m_pfnIsQuestDone = [](int32_t n) { return n >= 0 && n < 5 && g_bQuest[n]; };
    g_bQuest[1] = true;
    c.m_fStartHour = 16.0f;
    c.m_fHourOffset = 0.0f;
    float fMax = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        m_Clock.m_dGameTime = i * 10.0; // 0.2 h per step
        c.UpdateLighting();
        fMax = std::fmax(fMax, c.GetHour());
    }
    EXPECT_NEAR(fMax, 18.0f, 1e-3f);
    g_bQuest[3] = true;
    m_Clock.m_dGameTime += 100.0;
    c.UpdateLighting();
    EXPECT_GT(c.GetHour(), 18.5f);
    g_bQuest[1] = g_bQuest[3] = false;
}

namespace
{
SDayNightLighting g_Handed;
int g_nHandOffs = 0;
void RecordHandOff(const SDayNightLighting& p_rLighting)
{
    g_Handed = p_rLighting;
    ++g_nHandOffs;
}

// The shipped tuning file, read into the table.
void LoadShippedTuning()
{
    std::ifstream File(std::string(QELBRIN_SOURCE_DIR) + "/data/GeneralVars2.dat");
    ASSERT_TRUE(File.good());
    std::string sLine;
    while (std::getline(File, sLine))
        ParseVarLine(sLine.c_str(), int(sLine.size()), k_nGeneralVarCount, GetGeneralVarTable());
}
} // namespace

// 24 in-game hours of the shipped tuning, written as a CSV (hour, sun
// elevation and intensity, sun and ambient colours, fog) and checked for the
// shape of the day: dark with the moon at night, the sun rising after dawn,
// peaking at the top hour and gone at dusk, fog near by night and far by day.
TEST_F(DayNightTest, TimeLapseOfADayHasTheShapeOfTheDay)
{
    LoadShippedTuning();
    const float fDawn = GetGeneralVar(0), fDusk = GetGeneralVar(1), fTop = GetGeneralVar(43);
    CDayNightClock c;
    SetDayNightLightsHandOff(&RecordHandOff);
    g_nHandOffs = 0;
    const char* pszOut = std::getenv("QELBRIN_TIMELAPSE_CSV");
    const std::string sPath = pszOut != nullptr ? pszOut : ::testing::TempDir() + "day_night_timelapse.csv";
    std::ofstream Csv(sPath);
    Csv << "hour,sun_elevation,sun_intensity,sun_r,sun_g,sun_b,ambient_r,ambient_g,ambient_b,fog_start,fog_end,"
           "fog_r,fog_g,fog_b,fog_a\n";
    float fPeak = 0.0f, fPeakHour = -1.0f;
    for (int i = 0; i < 96; ++i)
    {
        const float h = float(i) * 0.25f;
        At(c, h);
        c.UpdateLighting();
        const SDayNightLighting& L = g_DayNightLighting;
        const SDirLightValues& S = L.m_aDirLights[0];
        char sz[512];
        std::snprintf(sz, sizeof(sz), "%.2f,%.2f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.0f,%.0f,%d,%d,%d,%d\n", h,
                      L.m_fSunElevation, S.m_fIntensity, S.m_afColor[0], S.m_afColor[1], S.m_afColor[2],
                      L.m_afSecondaryAmbient[0], L.m_afSecondaryAmbient[1], L.m_afSecondaryAmbient[2],
                      L.m_Fog.m_fFogMin, L.m_Fog.m_fFogMax, L.m_Fog.m_anFogColor[0], L.m_Fog.m_anFogColor[1],
                      L.m_Fog.m_anFogColor[2], L.m_Fog.m_anFogColor[3]);
        Csv << sz;
        // Elevation in steps of 1/25 degree.
        EXPECT_NEAR(L.m_fSunElevation * 25.0f, std::round(L.m_fSunElevation * 25.0f), 1e-3f) << h;
        if (h < fDawn || h > fDusk + 0.3f)
            EXPECT_EQ(S.m_fIntensity, 0.0f) << h;
        if (h >= fDawn + 0.3f && h <= fDusk - 0.3f)
            EXPECT_GE(S.m_fIntensity, 1.0f) << h;
        if (S.m_fIntensity > fPeak)
        {
            fPeak = S.m_fIntensity;
            fPeakHour = h;
        }
        // The fog the fog pass reads and the ambient the engine reads are these.
        EXPECT_EQ(g_FogSettings.m_fFogMin, L.m_Fog.m_fFogMin);
        float afAmbient[4];
        SarvelEngine::GetAmbientColor(afAmbient);
        EXPECT_EQ(afAmbient[0], L.m_afAmbient[0]);
    }
    Csv.close();
    std::printf("time-lapse written to %s\n", sPath.c_str());
    EXPECT_EQ(g_nHandOffs, 96);
    EXPECT_NEAR(fPeakHour, fTop, 0.01f);
    EXPECT_NEAR(fPeak, GetGeneralVar(44), 1e-4f);

    // Noon against midnight: brighter ambient, farther and lighter fog.
    At(c, 0.0f);
    c.UpdateLighting();
    const SDayNightLighting Night = g_DayNightLighting;
    At(c, 13.0f);
    c.UpdateLighting();
    const SDayNightLighting Day = g_DayNightLighting;
    EXPECT_GT(Day.m_afSecondaryAmbient[0] + Day.m_afSecondaryAmbient[1], 2.0f * (Night.m_afSecondaryAmbient[0] + Night.m_afSecondaryAmbient[1]));
    EXPECT_GT(Day.m_Fog.m_fFogMax, Night.m_Fog.m_fFogMax);
    EXPECT_GT(Day.m_Fog.m_anFogColor[1], Night.m_Fog.m_anFogColor[1]);
    // By night the light is the moon's colour, by day the sun's.
    EXPECT_GT(Night.m_aDirLights[0].m_afColor[2], Night.m_aDirLights[0].m_afColor[0]);
    EXPECT_GT(Day.m_aDirLights[0].m_afColor[0], Day.m_aDirLights[0].m_afColor[2]);
    SetDayNightLightsHandOff(nullptr);
}

TEST_F(DayNightTest, SunAtNoonAndDuskAndTheStormBlend)
{
    SetTuning(0, 6.0f);
    SetTuning(1, 18.0f);
    SetTuning(4, 0.0f); // no tilt
    // Key hours of the colour tables inside the day.
    for (auto [n, h] : {std::pair{6, 22.0f}, {7, 0.0f}, {16, 5.0f}, {17, 6.5f}, {34, 9.0f}, {45, 15.0f}, {58, 17.0f}})
        SetTuning(n, h);
    SetTuning(43, 12.0f);
    SetTuning(44, 1.0f);
    // Dusk moon colour set 50: (40, 80, 120) at intensity 1.
    SetTuning(50, 40.0f);
    SetTuning(51, 80.0f);
    SetTuning(52, 120.0f);
    SetTuning(53, 1.0f);
    CDayNightClock c;
    At(c, 12.0f);
    c.UpdateLighting();
    EXPECT_NEAR(g_DayNightLighting.m_fSunElevation, 90.0f, 1e-3f);
    EXPECT_NEAR(g_DayNightLighting.m_aDirLights[0].m_fAngleY, 90.0f * 6.28f / 360.0f, 1e-3f);
    EXPECT_NEAR(g_DayNightLighting.m_aDirLights[0].m_fIntensity, 1.0f, 1e-5f);

    At(c, 18.0f);
    c.UpdateLighting();
    EXPECT_EQ(g_DayNightLighting.m_fSunIntensity, 0.0f);
    EXPECT_NEAR(g_DayNightLighting.m_aDirLights[0].m_afColor[0], 40.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(g_DayNightLighting.m_aDirLights[0].m_afColor[2], 120.0f / 255.0f, 1e-5f);

    // Full storm cover: fixed fog, half the sun at most.
    Network::CNetworkContext Offline;
    Network::CScopedContext Scope(&Offline);
    ASSERT_TRUE(Network::Start(2));
    CFX_Meteo Meteo;
    Meteo.m_fCloud = 1.0f;
    At(c, 12.0f);
    c.UpdateLighting();
    const SFogSettings& F = g_DayNightLighting.m_Fog;
    EXPECT_EQ(F.m_fFogMin, 1500.0f);
    EXPECT_EQ(F.m_fFogMax, 3000.0f);
    EXPECT_EQ(F.m_anFogColor[0], 124);
    EXPECT_EQ(F.m_anFogColor[1], 124);
    EXPECT_EQ(F.m_anFogColor[2], 124);
    EXPECT_EQ(F.m_anFogColor[3], 170);
    EXPECT_NEAR(g_DayNightLighting.m_aDirLights[0].m_fIntensity, 0.5f, 1e-5f);
    SetTuning(44, 0.3f); // a dim top hour stays dim
    c.UpdateLighting();
    EXPECT_NEAR(g_DayNightLighting.m_aDirLights[0].m_fIntensity, 0.3f, 1e-5f);
}

TEST_F(DayNightTest, TitleCardEndsAfterSevenAndAHalfSecondsOfPlay)
{
    static int s_nIntro = 0, s_nDone = 0;
    s_nIntro = s_nDone = 0;
    GetDayTitleCardHooks().m_pfnIntroEnded = [] { ++s_nIntro; };
    GetDayTitleCardHooks().m_pfnFinished = [] { ++s_nDone; };
    CDayTitleCard Card;
    // Paused: nothing moves.
    g_fFxTimeStep = 0.0f;
    for (int i = 0; i < 100; ++i)
        Card.Update();
    EXPECT_EQ(Card.m_nState, 0);
    g_fFxTimeStep = 0.1f;
    int nFrames = 0;
    while (!Card.IsFinished() && nFrames < 1000)
    {
        Card.Update();
        ++nFrames;
    }
    EXPECT_NEAR(nFrames * 0.1f, 7.6f, 0.15f);
    EXPECT_EQ(s_nIntro, 1);
    EXPECT_EQ(s_nDone, 1);
    GetDayTitleCardHooks() = SDayTitleCardHooks();
}

// Night fog rows: (day, hour) -> density and weight.
TEST_F(DayNightTest, NightFogFollowsTheDayTable)
{
    static int32_t s_nLevel = 3;
    GetEnvironmentServices().m_pfnIsStoryLevel = [] { return true; };
    GetEnvironmentServices().m_pfnLevelIndex = [] { return s_nLevel; };
    CDayNightClock c;
    CFogOverride Fog;
    const struct
    {
        int32_t nDay;
        float h;
        float fDensity, fWeight;
    } aCases[] = {
        {4, 23.0f, 0.0f, 0.0f},           // the hour must be past the start
        {4, 23.75f, 0.2f, 0.25f},         // row 3 on its evening
        {5, 3.0f, 0.2f, 4.0f / 9.0f},     // row 3 on its morning
        {5, 12.0f, 0.0f, 0.0f},           // no fog at noon
        {55, 23.5f, 0.0f, 0.0f},          // day index 0 never
        {41, 2.0f, 0.05f, 1.0f},          // row 39 in the morning of day 41
        {42, 23.5f, 0.0f, 0.0f},          // rows 40-54 are never scanned
    };
    for (const auto& k : aCases)
    {
        c.m_nDay = k.nDay;
        At(c, k.h);
        Fog.Refresh();
        EXPECT_NEAR(Fog.m_fDensity, k.fDensity, 1e-5f) << k.nDay << " " << k.h;
        EXPECT_NEAR(Fog.m_fWeight, k.fWeight, 1e-4f) << k.nDay << " " << k.h;
    }
    // Level 16 has none.
    s_nLevel = 16;
    c.m_nDay = 4;
    At(c, 23.75f);
    Fog.Refresh();
    EXPECT_EQ(Fog.m_fDensity, 0.0f);
    s_nLevel = 3;
}

// The fog quad goes on list 7 to the "VolumeFog" chain with its values:
// white at the fade weight, the row's height span, the noise size and
// speeds, depth fade 80, alpha blending, no luminosity adjustment (the
// colours reach the shader unscaled) and no 3D texture.
TEST_F(DayNightTest, NightFogQuadIsDrawnByTheVolumeFogTechnique)
{
    TechniqueTest::CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders");
    ASSERT_TRUE(Scope.IsReady());
    STechniqueItem Item;
    FillNightFogValues(Item, 0.25f, 315.0f);
    STechniqueContext Context;
    Context.m_pInstance = &Item;
    const std::pair<int32_t, float> aFloats[] = {{156, 315.0f}, {159, 4000.0f}, {160, 200.0f}, {161, 500.0f},
                                                 {162, 40.0f},  {163, 1.0f},    {164, 1.0f},   {150, 80.0f}};
    for (const auto& F : aFloats)
        EXPECT_EQ(GetGameFloat(&Context, F.first, -1.0f), F.second) << F.first;
    EXPECT_EQ(GetTransparencyType(&Context), 1.0f);
    EXPECT_EQ(GetGameHandle(&Context, e_GameSemantic_VolumeFogTexture3D), -1);

    const float aaf[4][3] = {{-10000, 515, -10000}, {10000, 515, -10000}, {10000, 515, 10000}, {-10000, 515, 10000}};
    // Without a draw list nothing is queued.
    CDrawList* pList = g_pDrawList;
    ASSERT_NE(pList, nullptr);
    g_pDrawList = nullptr;
    EXPECT_FALSE(QueueNightFogQuad(aaf, 0x33505050u, 0.25f, 315.0f));
    g_pDrawList = pList;
    ASSERT_TRUE(QueueNightFogQuad(aaf, 0x33505050u, 0.25f, 315.0f));
    EXPECT_EQ(g_pDrawList->CountItems(1, e_DrawLayer_Indexed, 1u << 7), 1);
    g_pDrawList->BeginDraw();
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << 7, 1);
    const Gpu::SDeviceState& State = Scope.Device()->GetState();
    EXPECT_EQ(State.m_afPixelConstants[4][0], 80.0f);
    EXPECT_EQ(State.m_afPixelConstants[6][1], 0.0f);
    EXPECT_NEAR(State.m_afPixelConstants[6][2], 315.0f / 19.0f, 1e-3f);
    EXPECT_NEAR(State.m_afPixelConstants[6][3], 1.0f / 4000.0f, 1e-9f);
    for (int nRow : {7, 8})
    {
        EXPECT_EQ(State.m_afPixelConstants[nRow][0], 1.0f);
        EXPECT_EQ(State.m_afPixelConstants[nRow][3], 0.25f);
    }
    EXPECT_EQ(Scope.Device()->GetRenderState(Gpu::e_RS_DestBlend), uint32_t(Gpu::e_Blend_InvSrcAlpha));
}

TEST_F(DayNightTest, DayCardScoreGroupsAndCaptions)
{
    const struct
    {
        int32_t m_nScore;
        int32_t m_anGroups[4];
    } aCases[] = {{12345678, {12, 34, 56, 78}}, {907, {0, 0, 9, 7}}, {0, {0, 0, 0, 0}}, {-5, {0, 0, 0, 0}},
                  {2000000001, {0, 0, 0, 1}}};
    for (const auto& C : aCases)
    {
        int32_t an[4];
        SplitDayCardScore(C.m_nScore, an);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(an[i], C.m_anGroups[i]) << C.m_nScore;
    }
    EXPECT_EQ(GetDayCardTowerDefenseCaption(0), 133270u);
    EXPECT_EQ(GetDayCardTowerDefenseCaption(4), 141366u);
    EXPECT_EQ(GetDayCardTowerDefenseCaption(9), 133270u);
}

namespace
{
class CListRecorder final : public IMenuDraw
{
  public:
    void DrawSpriteCentred(float, float, int, float, float, uint32_t, bool, int, int p_nList, bool) override
    {
        m_anLists.push_back(p_nList);
    }
    std::vector<int> m_anLists;
};
CListRecorder* g_pListRecorder = nullptr;

// A menu that notes the text space and the 2D list its rectangle went to.
class CCardMenu : public CEIHM_Menu
{
  public:
    void Render() override
    {
        ++m_nRendered;
        m_nTextSpace = GetTextCoordinateSpace();
        const size_t n = g_pListRecorder->m_anLists.size();
        DrawMenuRect(480.0f, 360.0f, 100.0f, 50.0f, 0xFFFFFFFFu);
        m_nList = g_pListRecorder->m_anLists.size() > n ? g_pListRecorder->m_anLists.back() : -1;
    }
    int m_nRendered = 0;
    int m_nTextSpace = -1;
    int m_nList = -1;
};
} // namespace

// Menus 47, 21 and 67 open over the card are drawn above it with text in the
// menu space; other menus are left to the menu frame, and the spaces return.
TEST_F(DayNightTest, MenusOverTheDayCardDrawAboveItInTheMenuSpace)
{
    CEIHM_MenuList Menus;
    Menus.Init(80, 4, 960.0f, 720.0f);
    auto* pOver = new CCardMenu();
    auto* pOther = new CCardMenu();
    ASSERT_EQ(Menus.RegisterMenu(pOver, 47), 0);
    ASSERT_EQ(Menus.RegisterMenu(pOther, 5), 0);
    CListRecorder Recorder;
    g_pListRecorder = &Recorder;
    SetMenuDraw(&Recorder);
    CDayTitleCard Card;
    const int32_t nSavedSpace = SetTextCoordinateSpace(0);

    EXPECT_EQ(Card.DrawMenusOver(), 0);
    ASSERT_EQ(Menus.OpenMenu(5, true, true), 0);
    ASSERT_EQ(Menus.OpenMenu(47, true, true), 0);
    Card.Draw(1);
    EXPECT_EQ(pOver->m_nRendered, 1);
    EXPECT_EQ(pOther->m_nRendered, 0);
    EXPECT_EQ(pOver->m_nTextSpace, 1);
    EXPECT_EQ(pOver->m_nList, kListTop);
    // Back to the wide space and the bound drawing.
    EXPECT_EQ(GetTextCoordinateSpace(), 0);
    EXPECT_EQ(GetMenuDraw(), &Recorder);
    // A finished card draws nothing, and no menu over it.
    Card.m_nState = 2;
    Card.Draw(1);
    EXPECT_EQ(pOver->m_nRendered, 1);
    SetMenuDraw(nullptr);
    g_pListRecorder = nullptr;
    SetTextCoordinateSpace(nSavedSpace);
}

// The volume-fog density wraps on every axis and stays between 0.35 and 1.
TEST_F(DayNightTest, VolumeFogNoiseWrapsAndNeverOpensAHole)
{
    std::vector<uint8_t> a;
    MakeVolumeFogNoise(a);
    const int n = kVolumeFogNoiseSide;
    ASSERT_EQ(a.size(), size_t(n) * n * n);
    auto At = [&](int x, int y, int z) { return int(a[(size_t(z) * n + size_t(y)) * n + size_t(x)]); };
    int nMin = 255, nMax = 0, nJump = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                nMin = std::min(nMin, At(x, y, z));
                nMax = std::max(nMax, At(x, y, z));
                // Neighbours across the wrap are as close as any others.
                nJump = std::max({nJump, std::abs(At(x, y, z) - At((x + 1) % n, y, z)),
                                  std::abs(At(x, y, z) - At(x, (y + 1) % n, z)),
                                  std::abs(At(x, y, z) - At(x, y, (z + 1) % n))});
            }
    EXPECT_GE(nMin, 89);
    EXPECT_GT(nMax - nMin, 60);
    EXPECT_LT(nJump, 40);
}
