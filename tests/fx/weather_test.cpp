#include <cmath>
#include <memory>
#include <vector>

#include "environment_fixture.h"
#include "fx/fx_renderers.h"
#include "fx/generator_fx.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/resource_generator.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/saves/save_records.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "network/network_instance.h"
#include "support/level_object_harness.h"
#include "support/network_loopback.h"

using Network::CScopedContext;

namespace
{
class WeatherTest : public CEnvironmentTest
{
  protected:
    void SetUp() override
    {
        CEnvironmentTest::SetUp();
        // Every state lasts 5 to 6 s unless fast-forwarded.
        for (int n = 332; n <= 348; ++n)
            SetTuning(n, (n % 2 == 0) ? 5.0f : 6.0f);
    }
};

// An offline game: this machine decides.
struct SOffline
{
    Network::CNetworkContext m_Context;
    CScopedContext m_Scope{&m_Context};
    SOffline() { EXPECT_TRUE(Network::Start(2)); }
};

int g_nThunder = 0;
int g_nFlashes = 0;
int g_nItems = 0;
CVantorInstance* g_pAccumulator = nullptr;
int g_nStruck = 0;
} // namespace

TEST_F(WeatherTest, WeatherItemsFastForwardThroughTheSixStates)
{
    SOffline Offline;
    CFX_Meteo m;
    ASSERT_EQ(m.m_nState, e_Meteo_Sunny);
    // Message 183 in state 1 at 10 s of a 20 s ramp.
    m.m_nState = e_Meteo_Cloudy;
    m.m_fStateTime = 10.0f;
    m.m_fRampLength = 20.0f;
    ASSERT_TRUE(SendInstanceMessage(m.GetInstanceRef(), kMeteoSpeedUpMessage, nullptr));
    EXPECT_NEAR(m.m_fStateTime, 1.5f, 1e-5f);
    EXPECT_EQ(m.m_fStateDuration, 3.0f);
    EXPECT_EQ(m.m_fRampLength, 3.0f);
    EXPECT_EQ(m.m_bFastForward, 1);

    // From the sun: one weather item, and another once the rain has begun.
    m.EnterSunny();
    SendInstanceMessage(m.GetInstanceRef(), kMeteoSpeedUpMessage, nullptr);
    g_fFxTimeStep = 0.1f;
    std::vector<int32_t> aStates;
    std::vector<float> afLengths;
    float fInState = 0.0f;
    int32_t nLast = m.m_nState;
    for (int i = 0; i < 400 && aStates.size() < 6; ++i)
    {
        m.Update();
        fInState += g_fFxTimeStep;
        if (m.m_nState != nLast)
        {
            aStates.push_back(m.m_nState);
            afLengths.push_back(fInState);
            fInState = 0.0f;
            nLast = m.m_nState;
            if (m.m_nState == e_Meteo_Rain)
                SendInstanceMessage(m.GetInstanceRef(), kMeteoSpeedUpMessage, nullptr);
        }
    }
    EXPECT_EQ(aStates, (std::vector<int32_t>{1, 2, 3, 4, 5, 0}));
    // Sun 0.3 s, clouds 3 s, storm 3 s, rain 0.3 s, end of storm 3 s, end of clouds 3 s.
    const float afExpected[6] = {0.3f, 3.0f, 3.0f, 0.3f, 3.0f, 3.0f};
    ASSERT_EQ(afLengths.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(afLengths[size_t(i)], afExpected[i], 0.11f) << "state " << i;
    EXPECT_EQ(m.m_bFastForward, 0); // back in the sun
}

TEST_F(WeatherTest, StateAmountsAndRamps)
{
    SOffline Offline;
    CFX_Meteo m;
    g_fFxTimeStep = 0.0f;
    // End of storm: rain falls twice as fast as the ramp; none for a dry storm.
    const struct
    {
        int32_t nKind;
        float r, fRain;
    } aCases[] = {{0, 0.0f, 1.0f}, {0, 0.25f, 0.5f}, {0, 0.5f, 0.0f}, {0, 0.8f, 0.0f}, {2, 0.0f, 0.0f}, {2, 0.25f, 0.0f}};
    for (const auto& k : aCases)
    {
        m.m_nState = e_Meteo_EndStorm;
        m.m_nRainKind = k.nKind;
        m.m_fRampLength = 4.0f;
        m.m_fStateDuration = 100.0f;
        m.m_fStateTime = k.r * 4.0f;
        m.StepStateMachine();
        EXPECT_NEAR(m.m_fRain, k.fRain, 1e-5f) << k.nKind << " " << k.r;
    }
    // A ramp length of 0 counts as a finished ramp, not 0 / 0.
    m.m_nState = e_Meteo_Cloudy;
    m.m_fRampLength = 0.0f;
    m.m_fStateTime = 0.0f;
    m.StepStateMachine();
    EXPECT_EQ(m.m_fCloudShade, 1.0f);
    // Ramps stay in [0, 1].
    m.m_nState = e_Meteo_Rain;
    m.m_nRainKind = 0;
    m.m_fWaterLevel = 0.999f;
    m.m_fRampLength = 10.0f;
    g_fFxTimeStep = 1.0f;
    m.StepStateMachine();
    EXPECT_EQ(m.m_fWaterLevel, 1.0f);

    // On a story level before quest 4 the weather stands still.
    GetEnvironmentServices().m_pfnIsStoryLevel = [] { return true; };
    m.Reset();
    for (int i = 0; i < 100; ++i)
        m.Update();
    EXPECT_EQ(m.m_nState, e_Meteo_Sunny);
    EXPECT_EQ(m.m_fStateTime, 0.0f);
    EXPECT_EQ(m.m_fWaterLevel, 0.0f);
}

TEST_F(WeatherTest, SaveRecordRoundTripAndBadRecords)
{
    SOffline Offline;
    CFX_Meteo a;
    a.m_fRain = 0.25f;
    a.m_fCloud = 0.75f;
    a.m_fWaterLevel = 0.5f;
    a.m_nState = e_Meteo_Rain;
    a.m_fStateTime = 2.5f;
    a.m_fStateDuration = 5.5f;
    a.m_fRampLength = 4.0f;
    a.m_nRainKind = 1;
    a.m_fStormStartTime = 321.0f;
    a.m_bFastForward = 1;
    SMeteoSaveRecord r;
    a.WriteSave(r);
    CFX_Meteo b;
    b.ReadSave(r);
    EXPECT_EQ(b.m_fRain, 0.25f);
    EXPECT_EQ(b.m_fCloud, 0.75f);
    EXPECT_EQ(b.m_fWaterLevel, 0.5f);
    EXPECT_EQ(b.m_nState, e_Meteo_Rain);
    EXPECT_EQ(b.m_fStateTime, 2.5f);
    EXPECT_EQ(b.m_fStateDuration, 5.5f);
    EXPECT_EQ(b.m_fRampLength, 4.0f);
    EXPECT_EQ(b.m_nRainKind, 1);
    EXPECT_EQ(b.m_fStormStartTime, 321.0f);
    EXPECT_EQ(b.m_bFastForward, 0);
    float fSpare;
    std::memcpy(&fSpare, &r.m_anWords[22], 4);
    EXPECT_EQ(fSpare, -1.0f);

    // A kind outside 0..2 becomes 0; a state outside 0..5 restarts the sun.
    r.m_anWords[13] = 7;
    r.m_anWords[8] = 9;
    b.ReadSave(r);
    EXPECT_EQ(b.m_nRainKind, 0);
    EXPECT_EQ(b.m_nState, e_Meteo_Sunny);
    EXPECT_EQ(b.m_fStateTime, 0.0f);

    // A new save starts in the sun with a 1 s state.
    r = SMeteoSaveRecord();
    SMeteoSaveRecord::Reset(r);
    Saves::SPlayerRecord Player;
    EXPECT_EQ(0, std::memcmp(Player.m_aWeather, r.m_anWords, 92));
    b.ReadSave(r);
    EXPECT_EQ(b.m_nState, e_Meteo_Sunny);
    EXPECT_EQ(b.m_fStateDuration, 1.0f);

    // A state time below 0 in a save: the ramp starts at 0, the amounts stay in [0, 1].
    b.m_nState = e_Meteo_EndStorm;
    b.m_nRainKind = 0;
    b.m_fStateTime = -5.0f;
    b.m_fRampLength = 1e-30f;
    b.m_fStateDuration = 100.0f;
    b.WriteSave(r);
    b.ReadSave(r);
    g_fFxTimeStep = 0.0f;
    b.StepStateMachine();
    EXPECT_EQ(b.m_fRain, 1.0f);
    EXPECT_EQ(b.m_fCloud, 1.0f);
    EXPECT_EQ(b.m_fCloudShade, 0.5f);
}

// Records with finite but absurd times (a damaged checkpoint or escape run):
// the weather still goes round its states instead of holding one for good.
// Only the lasting rain of the run option may last longer than the tuning.
TEST_F(WeatherTest, AbsurdSavedTimesNeverHoldTheWeather)
{
    SOffline Offline;
    struct SCase
    {
        int32_t m_nState;
        float m_fTime, m_fDuration, m_fRamp;
    };
    const SCase aCases[] = {
        {e_Meteo_Rain, 0.0f, 1e30f, 5.0f},     // rain for ever
        {e_Meteo_Sunny, -1e30f, 5.0f, 5.0f},   // a state that never starts
        {e_Meteo_Sunny, 0.0f, 3e38f, 3e38f},   // sun for ever
        {e_Meteo_Cloudy, 0.0f, 5.0f, 1e30f},   // a ramp longer than the state
        {e_Meteo_EndStorm, 2e9f, -1e30f, 6.0f}, // time past a negative length
    };
    for (const SCase& k : aCases)
    {
        CFX_Meteo a;
        a.m_nState = k.m_nState;
        a.m_fStateTime = k.m_fTime;
        a.m_fStateDuration = k.m_fDuration;
        a.m_fRampLength = k.m_fRamp;
        SMeteoSaveRecord r;
        a.WriteSave(r);
        CFX_Meteo b;
        b.ReadSave(r);
        // No state lasts over 11 s with this tuning (ramp 6 and hold 5).
        EXPECT_LE(b.m_fStateDuration, 11.0f);
        EXPECT_LE(b.m_fRampLength, 11.0f);
        EXPECT_LE(std::fabs(b.m_fStateTime), 11.0f);
        g_fFxTimeStep = 1.0f;
        int nChanges = 0;
        for (int i = 0; i < 600; ++i)
        {
            const int32_t n = b.m_nState;
            b.Update();
            nChanges += b.m_nState != n ? 1 : 0;
        }
        EXPECT_GT(nChanges, 50) << "state " << k.m_nState << " time " << k.m_fTime << " duration "
                                << k.m_fDuration << " ramp " << k.m_fRamp;
    }
    // A lasting rain saved by a run with that option keeps raining when read
    // back by the same run.
    SetWeatherStartsRaining(true);
    CFX_Meteo c;
    c.EnterLastingRain();
    SMeteoSaveRecord r;
    c.WriteSave(r);
    CFX_Meteo d;
    d.ReadSave(r);
    g_fFxTimeStep = 1.0f;
    for (int i = 0; i < 600; ++i)
        d.Update();
    EXPECT_EQ(d.m_nState, e_Meteo_Rain);
    SetWeatherStartsRaining(false);
}

// The lasting rain of the run option is a storm's: the lightning strikes in it.
TEST_F(WeatherTest, LastingRainStrikes)
{
    g_nFlashes = 0;
    GetWeatherHooks().m_pfnDrawFlash = [](int32_t nAlpha) {
        if (nAlpha > 0)
            ++g_nFlashes;
    };
    SOffline Offline;
    CFX_Meteo m;
    m.EnterLastingRain();
    EXPECT_EQ(m.m_nRainKind, 1);
    g_fFxTimeStep = 0.1f;
    for (int i = 0; i < 300 && g_nFlashes == 0; ++i)
    {
        m.Update();
        GetFxParticlePools().Update();
    }
    EXPECT_EQ(m.m_nState, e_Meteo_Rain);
    EXPECT_GT(g_nFlashes, 0);
}

// Host and replica in one process: the replica takes every new state from
// message 182 and never leaves a state by itself.
TEST_F(WeatherTest, ReplicaFollowsTheHostAndNeverChangesStateAlone)
{
    CNetLoopback Net;
    std::unique_ptr<CFX_Meteo> pHost, pClient;
    {
        CScopedContext Scope(&Net.m_Host);
        pHost = std::make_unique<CFX_Meteo>();
    }
    {
        CScopedContext Scope(&Net.m_Client);
        pClient = std::make_unique<CFX_Meteo>();
    }
    ASSERT_EQ(pHost->GetInstanceRef(), pClient->GetInstanceRef());
    // The replica's own timer runs past its state's end: nothing happens.
    {
        CScopedContext Scope(&Net.m_Client);
        pClient->m_fStateDuration = 1.0f;
        g_fFxTimeStep = 0.5f;
        for (int i = 0; i < 40; ++i)
            pClient->Update();
        EXPECT_EQ(pClient->m_nState, e_Meteo_Sunny);
        EXPECT_GT(pClient->m_fStateTime, 19.0f);
    }
    g_fFxTimeStep = 0.1f;
    std::vector<int32_t> aHost, aClient;
    int32_t nClientLast = pClient->m_nState;
    for (int i = 0; i < 2000 && aHost.size() < 6; ++i)
    {
        {
            CScopedContext Scope(&Net.m_Host);
            const int32_t n = pHost->m_nState;
            pHost->Update();
            if (pHost->m_nState != n)
                aHost.push_back(pHost->m_nState);
        }
        Net.Step();
        {
            CScopedContext Scope(&Net.m_Client);
            pClient->Update();
            if (pClient->m_nState != nClientLast)
                aClient.push_back(nClientLast = pClient->m_nState);
        }
    }
    Net.Steps(2);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 0u) << Net.m_Client.m_Drops.m_szLastReason;
    EXPECT_EQ(Net.m_Host.m_Drops.m_nDropped, 0u) << Net.m_Host.m_Drops.m_szLastReason;
    EXPECT_EQ(aHost, (std::vector<int32_t>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(aClient, aHost);
    EXPECT_EQ(pClient->m_fStateDuration, pHost->m_fStateDuration);
    EXPECT_EQ(pClient->m_nRainKind, pHost->m_nRainKind);

    // A state or kind out of range from a peer is dropped; so is a cut payload.
    CScopedContext Scope(&Net.m_Client);
    const int32_t nBefore = pClient->m_nState;
    for (auto [nState, nKind] : {std::pair{9, 0}, {2, 5}})
    {
        SMeteoStatePayload p;
        p.m_nState = uint8_t(nState);
        p.m_nKind = uint8_t(nKind);
        p.m_fDuration = 3.0f;
        p.m_fRampLength = 3.0f;
        uint8_t aBytes[64];
        const int32_t n = p.Pack(aBytes, sizeof(aBytes));
        ASSERT_GT(n, 0);
        pClient->OnInstanceMessage(kMeteoStateMessage, aBytes, n);
        EXPECT_EQ(pClient->m_nState, nBefore);
        pClient->OnInstanceMessage(kMeteoStateMessage, aBytes, n - 1);
        EXPECT_EQ(pClient->m_nState, nBefore);
    }
}

TEST_F(WeatherTest, LightningStrikesFromTheHostWithThunderAndFlashes)
{
    GetWeatherHooks().m_pfnPlayThunder = [](int32_t nId, float, float) {
        if (nId == 927 || (nId >= 1030 && nId <= 1032))
            ++g_nThunder;
        return 1.0f;
    };
    GetWeatherHooks().m_pfnDrawFlash = [](int32_t nAlpha) {
        if (nAlpha > 0)
            ++g_nFlashes;
    };
    GetEnvironmentServices().m_pfnPlayersCentre = [](SVector3* p) { *p = {100.0f, 50.0f, -200.0f}; };
    SetFxDrawSink([](const SFxDrawItem&, void*) { ++g_nItems; }, nullptr);
    g_nThunder = g_nFlashes = g_nItems = 0;

    SOffline Offline;
    CFX_Meteo m;
    CFX_Meteo_Lightning& L = *m.m_pLightning;
    L.m_fStrikeTimer = 0.05f;
    g_fFxTimeStep = 0.1f;
    L.Update();
    EXPECT_GE(L.m_fStrikeTimer, 6.9f);
    EXPECT_LE(L.m_fStrikeTimer, 13.0f);
    CFxParticlePools& Pools = GetFxParticlePools();
    ASSERT_EQ(Pools.GetLiveCount(e_FxPool_Timed), 1);
    const SVector3 P = Pools.GetTimedEffect(0)->m_vPosition;
    const float d = std::hypot(P.x - 100.0f, P.z + 200.0f);
    EXPECT_GE(d, 1999.0f);
    EXPECT_LE(d, 4001.0f);
    EXPECT_EQ(P.y, 550.0f);
    for (int i = 0; i < 40; ++i)
        Pools.Update();
    EXPECT_EQ(Pools.GetLiveCount(e_FxPool_Timed), 0);
    EXPECT_EQ(g_nThunder, 1); // once, at the first flash
    EXPECT_GT(g_nFlashes, 0);
    EXPECT_EQ(g_nItems, 0); // no bolt without a direct hit

    // A direct hit draws the bolt; a target index from the wire that names no
    // instance is dropped.
    SLightningStrikePayload p;
    p.m_afPoint[0] = 0.0f;
    p.m_afPoint[1] = 600.0f;
    p.m_afPoint[2] = 0.0f;
    p.m_bDirect = 1;
    p.m_nTarget = 30000;
    // A world of three instances; the last one is an accumulator.
    CVantorWorld World(nullptr);
    World.AllocateInstanceTable(3);
    g_pAccumulator = new CVantorInstance();
    g_pAccumulator->m_nId = 2;
    ASSERT_TRUE(World.SetInstance(g_pAccumulator));
    g_nStruck = 0;
    GetWeatherHooks().m_pfnIsAccumulator = [](CVantorInstance* p) { return p == g_pAccumulator; };
    GetWeatherHooks().m_pfnNotifyStruck = [](CVantorInstance* p) { g_nStruck += p == g_pAccumulator ? 1 : 100; };
    ASSERT_TRUE(SendInstanceMessage(L.GetInstanceRef(), kLightningStrikeMessage, &p));
    for (int i = 0; i < 40; ++i)
        Pools.Update();
    EXPECT_GT(g_nItems, 0);
    EXPECT_EQ(g_nStruck, 0);
    EXPECT_EQ(g_nThunder, 2);
    // The accumulator's own index: told once, when the strike ends.
    p.m_nTarget = 2;
    ASSERT_TRUE(SendInstanceMessage(L.GetInstanceRef(), kLightningStrikeMessage, &p));
    for (int i = 0; i < 40; ++i)
        Pools.Update();
    EXPECT_EQ(g_nStruck, 1);
    SetFxDrawSink(nullptr, nullptr);

    // The flash rises over the first tenth of its life, then fades out.
    EXPECT_NEAR(LightningFlashBrightness(0.05f), 0.5f, 1e-5f);
    EXPECT_NEAR(LightningFlashBrightness(0.1f), 1.0f, 1e-5f);
    EXPECT_NEAR(LightningFlashBrightness(1.0f), 0.0f, 1e-5f);
}

// With the game's own hooks installed, a storm's strike is aimed at the
// level's accumulator that this storm has not struck yet: a direct hit 550
// over it that draws its bolt and fills it; the next strike of the same
// storm falls away from it, without a bolt.
TEST_F(WeatherTest, TheGamesPickerAimsAStormsStrikeAtTheLevelsAccumulatorWithItsBolt)
{
    using namespace LevelObjectTest;
    LevelObjectTest::CServiceRecorder Services;
    ClearLevelObjectBuilders();
    CreateInstanceEvent();
    InstallResourceGeneratorFx();
    SOffline Offline;
    CFakeLevel Level;
    Level.AddInstance(0, {300, 0, 400});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(0)), kLightningAccumulatorType}));
    auto* pAccumulator = dynamic_cast<CLightningAccumulator*>(Level.Get(0));
    ASSERT_NE(pAccumulator, nullptr);
    pAccumulator->m_fCharge = 0.0f;
    GetEnvironmentServices().m_pfnPlayersCentre = [](SVector3* p) { *p = {0.0f, 0.0f, 0.0f}; };
    SetFxDrawSink([](const SFxDrawItem&, void*) { ++g_nItems; }, nullptr);

    CFX_Meteo m;
    m.m_fStormStartTime = 30.0f;
    CFX_Meteo_Lightning& L = *m.m_pLightning;
    CFxParticlePools& Pools = GetFxParticlePools();
    g_fFxTimeStep = 0.1f;
    struct SStrike
    {
        bool m_bDirect;
        SVector3 m_vPoint;
        int m_nItems;
    };
    auto Strike = [&] {
        g_nItems = 0;
        L.m_fStrikeTimer = 0.05f;
        L.Update();
        SStrike r{false, {0, 0, 0}, 0};
        if (Pools.GetLiveCount(e_FxPool_Timed) != 1)
            return r;
        SFxTimedEffect* t = Pools.GetTimedEffect(0);
        r.m_bDirect = t->m_aEffectData.As<SLightningStrikeData>().m_bDirect != 0;
        r.m_vPoint = t->m_vPosition;
        for (int i = 0; i < 40; ++i)
            Pools.Update();
        r.m_nItems = g_nItems;
        return r;
    };
    const SStrike First = Strike();
    EXPECT_TRUE(First.m_bDirect);
    EXPECT_EQ(First.m_vPoint.x, 300.0f);
    EXPECT_EQ(First.m_vPoint.y, 550.0f);
    EXPECT_EQ(First.m_vPoint.z, 400.0f);
    EXPECT_GT(First.m_nItems, 0) << "the bolt is drawn";
    EXPECT_EQ(pAccumulator->m_fCharge, pAccumulator->m_fMaxCharge);
    EXPECT_EQ(pAccumulator->m_fLastStormTime, 30.0f);
    const SStrike Second = Strike();
    EXPECT_FALSE(Second.m_bDirect);
    EXPECT_EQ(Second.m_nItems, 0);

    SetFxDrawSink(nullptr, nullptr);
    GetResourceGeneratorHooks() = SResourceGeneratorHooks();
    ClearLevelObjectBuilders();
}

TEST_F(WeatherTest, LightningTimerRunsOnlyOnTheHost)
{
    CNetLoopback Net;
    std::unique_ptr<CFX_Meteo> pHost, pClient;
    {
        CScopedContext Scope(&Net.m_Host);
        pHost = std::make_unique<CFX_Meteo>();
    }
    {
        CScopedContext Scope(&Net.m_Client);
        pClient = std::make_unique<CFX_Meteo>();
    }
    g_fFxTimeStep = 1.0f;
    {
        CScopedContext Scope(&Net.m_Client);
        const float f = pClient->m_pLightning->m_fStrikeTimer;
        for (int i = 0; i < 20; ++i)
            pClient->m_pLightning->Update();
        EXPECT_EQ(pClient->m_pLightning->m_fStrikeTimer, f);
    }
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 0);
    // The host's strike reaches the replica through message 185.
    {
        CScopedContext Scope(&Net.m_Host);
        pHost->m_pLightning->m_fStrikeTimer = 0.5f;
        pHost->m_pLightning->Update();
    }
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 1);
    Net.Steps(2);
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 2);
}
