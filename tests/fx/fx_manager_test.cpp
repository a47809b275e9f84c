// The effects manager: the fixed order of its module steps, the time step,
// the effect script commands (camera shake among them), the FX light pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/engine_lights.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_light.h"
#include "scene/world/vantor_instance.h"
#include "support/fx_item_recorder.h"
#include "support/render_resources_fixture.h"

namespace
{
// The hooks are plain function pointers and cannot capture, so the test functions behind them
// report and read through these globals. SetUp resets them for each test.
std::vector<std::string> g_aCalls;
float g_fRain = 0.0f;
bool g_bHost = true;
float g_fRaised = 0.0f;

// An instance that only records the codes of the messages it gets, to show which commands are
// passed on to it.
class CScriptTarget : public CVantorInstance
{
  public:
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override
    {
        m_aCodes.push_back(p_rMessage.m_nCode);
        return true;
    }
    std::vector<int32_t> m_aCodes;
};
// Slot 0 holds the test's target and slot 1 stays empty, which gives a known instance, an empty
// slot and, from 2 upward, indices past the table.
CScriptTarget* g_apTable[2] = {nullptr, nullptr};

CVantorInstance* FindInTable(int32_t p_nId)
{
    // Only the low 24 bits are the index: 0x05000000 finds slot 0, and -1 becomes 0xFFFFFF, far
    // past the table.
    const uint32_t n = uint32_t(p_nId) & 0xFFFFFFu;
    return n < 2 ? g_apTable[n] : nullptr;
}

// The message starts zeroed, so arguments that are not given read as 0, and m_nArgc grows with
// each one stored. The list must fit m_anArgs.
SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_aArgs)
{
    SScriptMessage m{};
    m.m_nCode = p_nCode;
    for (int32_t a : p_aArgs)
        m.m_anArgs[m.m_nArgc++] = a;
    return m;
}

// Reads the debug lines until the null that ends them, copying each into a string before the text
// is cleared.
std::vector<std::string> DrainDebugText()
{
    std::vector<std::string> a;
    while (const char* s = GetNextDebugText())
        a.emplace_back(s);
    ClearDebugText(true);
    return a;
}

// Each test starts from a fresh level start with the instance table in place, and may overwrite
// the module hooks at will, since TearDown copies the saved set back. The cameras, the pools and
// the time step are global too and are reset the same way.
class FxManagerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_aCalls.clear();
        g_fRain = 0.0f;
        g_bHost = true;
        g_fRaised = 0.0f;
        // GetFxModuleHooks returns a reference, so this copy is what keeps the defaults while a
        // test writes into the live set.
        m_SavedHooks = GetFxModuleHooks();
        SetFxInstanceLookup(&FindInTable);
        g_apTable[0] = &m_Target;
        g_apTable[1] = nullptr;
        ResetAllCameras();
        ResetLevelEffects();
        CreateLevelEffects();
        ClearDebugText(true);
    }
    void TearDown() override
    {
        GetFxModuleHooks() = m_SavedHooks;
        SetFxInstanceLookup(nullptr);
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 0.0f;
        ResetAllCameras();
        ClearDebugText(true);
    }
    SFxModuleHooks m_SavedHooks;
    CScriptTarget m_Target;
    FxTest::CItemRecorder m_Recorder;
};

// Works for hooks without arguments; a lambda with no capture converts to their pointer type.
// Hooks that take arguments or return a value are written out.
#define SPY(name) [] { g_aCalls.push_back(name); }

TEST_F(FxManagerTest, ModulesAreCalledInTheFixedOrder)
{
    SFxModuleHooks& h = GetFxModuleHooks();
    h.m_pfnResetFogTransition = SPY("reset fog");
    h.m_pfnCreateMolotov = SPY("molotov");
    h.m_pfnCreateDayNightClock = SPY("clock");
    h.m_pfnClearBreakingModels = SPY("breaking");
    h.m_pfnLoadSkyModel = [](const char* s) { g_aCalls.push_back(std::string("sky ") + s); };
    h.m_pfnClearAttachedFx = SPY("attached");
    h.m_pfnCreateDecal = SPY("decal");
    h.m_pfnCreateMeteo = SPY("meteo");
    h.m_pfnCreateFogOverride = SPY("fog override");
    h.m_pfnUpdateBreakingModels = SPY("u breaking");
    h.m_pfnUpdateSkyModel = SPY("u sky");
    h.m_pfnUpdateAttachedFx = SPY("u attached");
    h.m_pfnUpdateDecal = SPY("u decal");
    h.m_pfnUpdateMolotov = SPY("u molotov");
    h.m_pfnUpdateMeteo = SPY("u meteo");
    h.m_pfnPrintRainWind = SPY("u wind");
    h.m_pfnUpdateFogOverride = SPY("u fog override");
    h.m_pfnGetRainAmount = [] { return g_fRain; };
    h.m_pfnIsHostOrOffline = [] { return g_bHost; };
    h.m_pfnRaiseDynamicWater = [](float f) { g_fRaised += f; };
    h.m_pfnQueueRainSplashJobs = SPY("u splash");
    h.m_pfnUpdateFogTransition = SPY("u fog transition");
    h.m_pfnDestroyDayNightClock = SPY("d clock");
    h.m_pfnDestroyDecal = SPY("d decal");
    h.m_pfnDestroyMolotov = SPY("d molotov");
    h.m_pfnDestroyRain = SPY("d rain");
    h.m_pfnDestroyMeteo = SPY("d meteo");
    h.m_pfnDestroyFogOverride = SPY("d fog override");
    g_aCalls.clear();
    ResetLevelEffects();
    CreateLevelEffects();
    EXPECT_EQ(g_aCalls, (std::vector<std::string>{"reset fog", "molotov", "clock", "breaking",
                                                  "sky ObjetCommun/Objects/Props/Sky/Compiled/Sky.cmh",
                                                  "attached", "decal", "meteo", "fog override"}));
    // After a level start the global pointer refers to the one shared set of pools.
    EXPECT_EQ(g_pFxParticlePools, &GetFxParticlePools());
    // Paused: the step is 0 and the fog transition does not advance.
    g_aCalls.clear();
    // Set here to show that one update uses the flag up: it is checked to be 0 again below.
    g_bLevelStateRestored = 1;
    SetFxTimeStep(true);
    EXPECT_EQ(g_fFxTimeStep, 0.0f);
    UpdateLevelEffects();
    // The rain hook returns 0 here and the water hook logs no name, so neither shows in this list.
    // Everything but the fog transition runs even with a step of 0.
    EXPECT_EQ(g_aCalls, (std::vector<std::string>{"u breaking", "u sky", "u attached", "u decal", "u molotov",
                                                  "u meteo", "u wind", "u fog override", "u splash"}));
    EXPECT_EQ(g_bLevelStateRestored, 0);
    g_aCalls.clear();
    g_fFxTimeStep = 0.05f;
    UpdateLevelEffects();
    // The fog transition comes after all other steps, and only with a step other than 0.
    EXPECT_EQ(g_aCalls.back(), "u fog transition");
    g_aCalls.clear();
    DestroyLevelEffects();
    // Destruction has an order of its own and is not the creation order reversed: the clock goes
    // first although the molotov was created before it.
    EXPECT_EQ(g_aCalls, (std::vector<std::string>{"d clock", "d decal", "d molotov", "d rain", "d meteo",
                                                  "d fog override"}));
}

TEST_F(FxManagerTest, RainRaisesTheWaterOnTheHostOnly)
{
    SFxModuleHooks& h = GetFxModuleHooks();
    h.m_pfnGetRainAmount = [] { return g_fRain; };
    h.m_pfnIsHostOrOffline = [] { return g_bHost; };
    h.m_pfnRaiseDynamicWater = [](float f) { g_fRaised += f; };
    g_fRain = 1.0f;
    g_fFxTimeStep = 0.05f;
    UpdateLevelEffects();
    // Full rain over 0.05 s raises the water by 0.01, a rate of 0.2 per second.
    EXPECT_NEAR(g_fRaised, 0.01f, 1e-7f);
    // With the same rain and step, a machine that is not the host must add nothing.
    g_bHost = false;
    g_fRaised = 0.0f;
    UpdateLevelEffects();
    EXPECT_EQ(g_fRaised, 0.0f);
}

TEST_F(FxManagerTest, CommandsOutsideTheTableChangeNothing)
{
    // Spies sit on the modules that neighbouring codes could reach by mistake.
    SFxModuleHooks& h = GetFxModuleHooks();
    h.m_pfnSpawnExplosionBurst = [](const SVector3&) { g_aCalls.push_back("explosion"); };
    h.m_pfnSpawnGroundBlast = [](const SVector3&) { g_aCalls.push_back("blast"); };
    h.m_pfnStartInstanceBurningFx = [](CVantorInstance*) { g_aCalls.push_back("burn"); };
    h.m_pfnSetDefaultWaterLevel = [](float) { g_aCalls.push_back("water"); };
    h.m_pfnStartFogTransition = [](float, float, const float*, const float*, float)
    { g_aCalls.push_back("fog"); };
    // The first argument names instance 0, which exists, so the silence comes from the code and
    // not from a failed lookup.
    for (int32_t nCode : {1500, 1509, 1520, 1530, 1596, 1599})
        ExecuteEffectCommand(Message(nCode, {0, 0, 150, 100}));
    // Command 1560 is known, but these kinds are not; 0, 1 and 4 are the ones the next test uses.
    for (int32_t nKind : {2, 3, 5, -1})
        ExecuteEffectCommand(Message(1560, {nKind, 0}));
    // Three ways a command could show are checked: a hook called, a timed effect started, a
    // message passed to the instance.
    EXPECT_TRUE(g_aCalls.empty());
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 0);
    EXPECT_TRUE(m_Target.m_aCodes.empty());
}

TEST_F(FxManagerTest, CommandsReachTheirModulesAndUnknownInstancesAreIgnored)
{
    SFxModuleHooks& h = GetFxModuleHooks();
    // Static, because a lambda without capture can use a static local but not an ordinary one.
    static float s_afFog[7];
    h.m_pfnStartFogTransition = [](float a, float b, const float* p1, const float* p2, float d)
    {
        const float af[7] = {a, b, p1[0], p1[1], p2[0], p2[1], d};
        std::memcpy(s_afFog, af, sizeof af);
    };
    static int s_nPieces;
    s_nPieces = 0;
    h.m_pfnSpawnExplosionBurst = [](const SVector3&) { g_aCalls.push_back("explosion"); };
    h.m_pfnSpawnDebrisBurst = [](const SVector3&) { g_aCalls.push_back("debris"); };
    // Counts only the pieces that meet every limit, so a piece with a wrong start or speed makes
    // the total fall short of 10.
    h.m_pfnSpawnFireTrail = [](const SVector3& s, const SVector3& v, float, float l)
    {
        // Start 15 to 150 units out, upward or level, speed 500 to 1500.
        const float r = std::sqrt((s.x - 1) * (s.x - 1) + (s.y - 2) * (s.y - 2) + (s.z - 3) * (s.z - 3));
        const float sp = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (r >= 14.99f && r <= 150.01f && v.y >= 0.0f && sp >= 499.9f && sp <= 1500.1f && l < 0.0f)
            ++s_nPieces;
    };
    h.m_pfnSpawnGroundBlast = [](const SVector3&) { g_aCalls.push_back("blast"); };
    h.m_pfnStartInstanceBurningFx = [](CVantorInstance*) { g_aCalls.push_back("burn"); };
    static float s_fWater;
    h.m_pfnSetDefaultWaterLevel = [](float y) { s_fWater = y; };
    // Each axis has its own value, so a mixed-up coordinate shows: the distances above are taken
    // from this point, and the water level below must be its y, 2.
    m_Target.m_vPosition = {1, 2, 3};
    // The two distances pass unchanged, the colour bytes are divided by 255 (102 becomes 0.4) and
    // the time is in hundredths of a second (250 becomes 2.5).
    ExecuteEffectCommand(Message(1510, {100, 200, 255, 0, 51, 102, 250}));
    EXPECT_EQ(s_afFog[0], 100.0f);
    EXPECT_EQ(s_afFog[2], 1.0f);
    EXPECT_FLOAT_EQ(s_afFog[5], 0.4f);
    EXPECT_FLOAT_EQ(s_afFog[6], 2.5f);
    // The high byte of the id is ignored by the lookup, so this reaches the target in slot 0.
    ExecuteEffectCommand(Message(1551, {0x05000000, 7}));
    EXPECT_EQ(m_Target.m_aCodes, (std::vector<int32_t>{1551}));
    ExecuteEffectCommand(Message(1560, {0, 0}));
    ExecuteEffectCommand(Message(1560, {1, 0}));
    ExecuteEffectCommand(Message(1560, {4, 0}));
    // Three commands give four logged calls, since one kind starts two bursts besides the fire
    // trails.
    EXPECT_EQ(g_aCalls, (std::vector<std::string>{"explosion", "debris", "blast", "burn"}));
    EXPECT_EQ(s_nPieces, 10);
    ExecuteEffectCommand(Message(1595, {0}));
    EXPECT_EQ(s_fWater, 2.0f);
    // An empty slot or an index past the table: nothing happens, a debug line says so.
    g_aCalls.clear();
    ClearDebugText(true);
    // Id 1 is the empty slot, 12345 lies past the table, and -1 does so after masking. Each leaves
    // one debug line.
    ExecuteEffectCommand(Message(1560, {0, 1}));
    ExecuteEffectCommand(Message(1552, {12345}));
    ExecuteEffectCommand(Message(1595, {-1}));
    EXPECT_TRUE(g_aCalls.empty());
    // Still the single code from command 1551 above.
    EXPECT_EQ(m_Target.m_aCodes.size(), 1u);
    const std::vector<std::string> aLines = DrainDebugText();
    ASSERT_EQ(aLines.size(), 3u);
    // The line shows the id as the script gave it, in decimal.
    EXPECT_EQ(aLines[1], "Fx command : no instance 12345");
}

// The game's own hooks: command 1510 starts the scripted fog transition, the
// frame update steps it only while the effects' time step is not 0, and the
// level start puts the fog back and stops it.
TEST_F(FxManagerTest, TheScriptedFogTransitionRunsThroughTheEffects)
{
    SFxModuleHooks& h = GetFxModuleHooks();
    // A copy, not a reference: the next assignment empties the live set, and the three fog hooks
    // are then taken from here.
    const SFxModuleHooks Defaults = h;
    // Only the fog's own steps run in the frame update.
    h = SFxModuleHooks();
    h.m_pfnResetFogTransition = Defaults.m_pfnResetFogTransition;
    h.m_pfnUpdateFogTransition = Defaults.m_pfnUpdateFogTransition;
    h.m_pfnStartFogTransition = Defaults.m_pfnStartFogTransition;
    ResetLevelEffects();
    EXPECT_EQ(g_ScriptedFog.m_fDistanceA, 452.0f);
    EXPECT_EQ(g_ScriptedFog.m_afPair2[1], 1.0f);
    // The reset does not touch B, so its start value is read and not assumed.
    const float fStartB = g_ScriptedFog.m_fDistanceB;

    // To A 652, B 1200, pairs (1, 0) and (0.2, 0.4) over one second.
    ExecuteEffectCommand(Message(1510, {652, 1200, 255, 0, 51, 102, 100}));
    EXPECT_TRUE(IsFogTransitionActive());
    g_fFxTimeStep = 0.0f;  // paused: nothing moves
    UpdateLevelEffects();
    EXPECT_EQ(g_ScriptedFog.m_fDistanceA, 452.0f);
    g_fFxTimeStep = 0.5f;
    UpdateLevelEffects();
    // Half of the second has passed: 452 + (652 - 452) x 0.5 = 552.
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_fDistanceA, 552.0f);
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_fDistanceB, fStartB + (1200.0f - fStartB) * 0.5f);
    // The first value of pair 1 starts from 0.45, so half-way it is 0.725.
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_afPair1[0], 0.45f + (1.0f - 0.45f) * 0.5f);
    // The second half second completes the transition, which ends within this same update with the
    // distances exactly on their targets.
    UpdateLevelEffects();
    EXPECT_FALSE(IsFogTransitionActive());
    EXPECT_EQ(g_ScriptedFog.m_fDistanceA, 652.0f);
    EXPECT_EQ(g_ScriptedFog.m_fDistanceB, 1200.0f);
    EXPECT_FLOAT_EQ(g_ScriptedFog.m_afPair2[1], 0.4f);

    // A level start in the middle of a transition stops it.
    ExecuteEffectCommand(Message(1510, {0, 0, 0, 0, 0, 0, 100}));
    // No step ran since the command, so B is still the 1200 reached before, while A goes back to
    // its start value.
    ResetLevelEffects();
    EXPECT_FALSE(IsFogTransitionActive());
    EXPECT_EQ(g_ScriptedFog.m_fDistanceA, 452.0f);
    EXPECT_EQ(g_ScriptedFog.m_fDistanceB, 1200.0f);  // B keeps its value
    // The fog values are global and are put back for the tests that follow.
    g_ScriptedFog = SScriptedFog();
}

TEST_F(FxManagerTest, Command1590ShakesCameraZeroForOneAndAHalfSeconds)
{
    CVantorCamera_Target* pCamera = GetTargetCamera(0);
    ASSERT_NE(pCamera, nullptr);
    pCamera->m_vOffset = {0, 0, 100}; // the camera stands at the origin (no motion), its target 100 ahead
    ExecuteEffectCommand(Message(1590, {0, 150, 100}));
    // The duration is given in hundredths of a second, 150 for 1.5 s, and a strength of 100 comes
    // out as an amplitude of 0.05.
    EXPECT_EQ(pCamera->m_fShakeDuration, 1.5f);
    EXPECT_FLOAT_EQ(pCamera->m_fShakeAmplitude, 0.05f);
    // The one timed effect is the timer that feeds the shake; its end is what the loop below waits
    // for.
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 1);
    // Frames of 0.05 s: the timer hands each step to the camera, whose view
    // leaves the target by the shake offset.
    const float dt = 0.05f;
    float fLargest = 0.0f;
    int nFrames = 0;
    // The limit of 100 frames keeps a timer that never ends from hanging the test; the frame count
    // checked below would then fail.
    while (GetFxParticlePools().GetLiveCount(e_FxPool_Timed) > 0 && nFrames < 100)
    {
        g_fFxTimeStep = dt;
        // The effects run before the camera, so the camera's update already sees the step the
        // timer handed over in this frame.
        UpdateLevelEffects();
        pCamera->Update(GetCameraInput(0), dt);
        fLargest = std::fmax(fLargest, std::fabs(pCamera->m_afRotation[7]));
        ++nFrames;
        if (nFrames == 10)
        {
            // Paused: no step is handed over.
            const float fElapsed = pCamera->m_fShakeElapsed;
            // The camera also gets a step of 0, as in a paused game, and the elapsed time must not
            // move. The loop sets the step back to 0.05 in the next frame.
            g_fFxTimeStep = 0.0f;
            UpdateLevelEffects();
            pCamera->Update(GetCameraInput(0), 0.0f);
            EXPECT_EQ(pCamera->m_fShakeElapsed, fElapsed);
        }
    }
    // 30 steps of 0.05 s (one more when the summed age falls just short of
    // 1.5), then the frame where the timer ends.
    EXPECT_GE(nFrames, 31);
    EXPECT_LE(nFrames, 32);
    EXPECT_GT(fLargest, 0.005f);
    // The elapsed time may miss 1.5 by one step of 0.05; the extra 0.001 is for rounding.
    EXPECT_NEAR(pCamera->m_fShakeElapsed, 1.5f, 0.051f);
    // With the timer gone, time goes on for the camera but the view must stay on the target, so no
    // offset is left behind.
    for (int f = 0; f < 3; ++f)
    {
        UpdateLevelEffects();
        pCamera->Update(GetCameraInput(0), dt);
        EXPECT_LT(std::fabs(pCamera->m_afRotation[7]), 1e-5f);
    }
    // A camera index outside 0-3 starts nothing.
    ExecuteEffectCommand(Message(1590, {7, 150, 100}));
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 0);
    // Strength 0: amplitude 0.
    Fx::StartCameraShake(0, 0.5f, 0.0f);
    EXPECT_EQ(pCamera->m_fShakeAmplitude, 0.0f);
    EXPECT_EQ(pCamera->m_fShakeDuration, 0.5f);
}

// A script's shake keeps to the camera's own limits: anything longer,
// stronger, negative or not finite is refused whole (no timer, no shake).
TEST_F(FxManagerTest, Command1590RefusesShakesBeyondTheCameraLimits)
{
    CVantorCamera_Target* pCamera = GetTargetCamera(0);
    ASSERT_NE(pCamera, nullptr);
    // Each pair is a duration in hundredths of a second and a strength. Against the limits of 6000
    // and 1000 taken below, 6001 is too long by a single hundredth, while 150 with 100000 fails on
    // its strength alone.
    const int32_t aaCases[][2] = {
        {INT32_MAX, INT32_MAX}, {600000, 100000}, {150, 100000}, {6001, 100}, {-150, 100}, {150, -100},
    };
    for (const auto& c : aaCases)
    {
        SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1]);
        // Clears the camera, so the zeros checked below cannot be missed because of an earlier
        // shake.
        pCamera->StartShake(0.0f, 0.0f);
        ExecuteEffectCommand(Message(1590, {0, c[0], c[1]}));
        EXPECT_EQ(pCamera->m_fShakeDuration, 0.0f);
        EXPECT_EQ(pCamera->m_fShakeAmplitude, 0.0f);
        EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 0);
    }
    // The command's arguments are integers and cannot carry a NaN, so the function is called
    // directly. A NaN makes every ordered comparison false, so a test for "greater than the limit"
    // alone would let it through.
    Fx::StartCameraShake(0, std::nanf(""), 100.0f);
    EXPECT_EQ(pCamera->m_fShakeDuration, 0.0f);
    // The limits themselves are taken.
    ExecuteEffectCommand(Message(1590, {0, 6000, 1000}));
    EXPECT_EQ(pCamera->m_fShakeDuration, kCameraShakeMaxDuration);
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 1);
}

// These tests build the light pool themselves on freshly set up engine lights, and need the
// resource scope for it. TearDown deletes the pool and the lights manager.
class FxLightPoolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        SarvelEngine::ResetLights();
        SarvelEngine::InitLights();
        ClearDebugText(true);
    }
    void TearDown() override
    {
        // The pointer may be null by now, since DestroyLevelEffects clears it in the second test;
        // deleting null does nothing.
        delete g_pFxLightPool;
        DeleteLightsManager();
        SarvelEngine::ResetLights();
        ClearDebugText(true);
    }
    ResourceTest::CResourceScope m_Scope;
};

// The five shadow-casting lights have shadow records of the lights manager:
// shared target 3, the light itself, drawn every frame; a borrowed one casts
// at full strength, a given-back one casts nothing. Ordinary lights get none.
TEST_F(FxLightPoolTest, ShadowCastingLightsHaveShadowRecords)
{
    // The result of new is not kept because the pool puts itself in g_pFxLightPool. A lights
    // manager must exist afterwards as well.
    new CFxLightPool(kFxLightPoolSize, kFxLightPoolShadowCount);
    ASSERT_NE(g_pLightsManager, nullptr);
    // Five shadow-casting entries and the first ordinary one. An ordinary light still has a record
    // to look up, but one marked empty by -1.
    for (int32_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const SFxLight* p = g_pFxLightPool->GetEntry(i);
        ASSERT_GE(p->m_nEngineIndex, 0);
        const SShadowLight* pRecord = g_pLightsManager->GetShadowLight(p->m_nEngineIndex);
        ASSERT_NE(pRecord, nullptr);
        EXPECT_EQ(pRecord->m_nLight, i < 5 ? p->m_nEngineIndex : -1);
        EXPECT_EQ(pRecord->m_anTableEntries[0], i < 5 ? 3 : -1);
        EXPECT_EQ(pRecord->m_bUpdateEveryFrame, i < 5);
    }
    SFxLight* pShadow = g_pFxLightPool->Acquire(1);
    ASSERT_NE(pShadow, nullptr);
    SShadowLight* pRecord = g_pLightsManager->GetShadowLight(pShadow->m_nEngineIndex);
    // A value of 0.5 is neither the 0 of a release nor the 1 of an acquire, so both changes can be
    // seen.
    pRecord->SetShadowStrength(0.5f);
    pShadow->Release();
    EXPECT_EQ(pRecord->m_fStrength, 0.0f);
    // The light just given back is handed out again, so pRecord still belongs to it.
    ASSERT_EQ(g_pFxLightPool->Acquire(1), pShadow);
    EXPECT_EQ(pRecord->m_fStrength, 1.0f);
}

TEST_F(FxLightPoolTest, ShadowLightsFallBackToOrdinaryOnesAndReleaseDarkens)
{
    new CFxLightPool(kFxLightPoolSize, kFxLightPoolShadowCount);
    ASSERT_NE(g_pFxLightPool, nullptr);
    // All 50 engine lights are created with the pool, before any is borrowed.
    EXPECT_EQ(SarvelEngine::GetLightCount(), 50);
    const SFxLight* p0 = g_pFxLightPool->GetEntry(0);
    float afPosition[4];
    p0->m_pLight->GetPosition(afPosition);
    // A light not yet borrowed is parked far below the world.
    EXPECT_EQ(afPosition[1], -50000.0f);
    EXPECT_EQ(p0->m_pLight->GetType(), 3);
    std::vector<SFxLight*> aShadow;
    for (int i = 0; i < 5; ++i)
        aShadow.push_back(g_pFxLightPool->Acquire(1));
    for (SFxLight* p : aShadow)
        ASSERT_TRUE(p != nullptr && p->m_nKey == 1);
    // With the five shadow lights held, the update reports the other 45 as free.
    UpdateLevelEffects();
    const std::vector<std::string> aLines = DrainDebugText();
    ASSERT_FALSE(aLines.empty());
    EXPECT_EQ(aLines[0], "Fx Lights Nb Free 45 / 50");
    SFxLight* pSixth = g_pFxLightPool->Acquire(1);
    ASSERT_NE(pSixth, nullptr);
    // The caller asked for key 1 and gets key 0, so the entry's own key tells whether the light
    // casts shadows. Entry 5 is the first ordinary one.
    EXPECT_EQ(pSixth->m_nKey, 0);
    EXPECT_EQ(pSixth, g_pFxLightPool->GetEntry(5));
    // Key 0 never gets a shadow light, even with every ordinary one held.
    aShadow[2]->Release();
    // There are 45 ordinary lights and pSixth holds one of them, so 44 more empty that part of the
    // pool.
    for (int i = 0; i < 44; ++i)
        ASSERT_NE(g_pFxLightPool->Acquire(0), nullptr);
    EXPECT_EQ(g_pFxLightPool->Acquire(0), nullptr);
    // The one free light is the shadow light released above; key 0 was refused although it was
    // there, and key 1 gets it next.
    EXPECT_EQ(g_pFxLightPool->CountFree(), 1);
    EXPECT_EQ(g_pFxLightPool->Acquire(1), aShadow[2]);
    EXPECT_EQ(g_pFxLightPool->Acquire(1), nullptr);
    // A released light stays where it was and gives no light.
    CSarvelInstanceLight* pLight = pSixth->m_pLight;
    pLight->SetPosition(1, 2, 3, 1);
    // Colour, range and intensity are all set to something other than 0, so the zeros after the
    // release are its doing.
    pLight->m_afColour[0] = 1.0f;
    pLight->m_fRange1 = 300.0f;
    pLight->SetIntensity(2.0f);
    ReleaseFxLight(pSixth);
    // The pool was empty before, so the one free light is pSixth.
    EXPECT_EQ(g_pFxLightPool->CountFree(), 1);
    EXPECT_EQ(pLight->GetIntensity(), 0.0f);
    EXPECT_EQ(pLight->m_afColour[0], 0.0f);
    EXPECT_EQ(pLight->GetRange(), 0.0f);
    pLight->GetPosition(afPosition);
    EXPECT_EQ(afPosition[0], 1.0f);
    // Ending the level deletes the pool and clears the global pointer, which TearDown relies on.
    DestroyLevelEffects();
    EXPECT_EQ(g_pFxLightPool, nullptr);
}
} // namespace
