// Resource generators and wells on a fake level: the station tokens at a
// point, a fire lit by its message and put out by rain, the night-light
// factor, the table's capacity, the requests and who answers them, the
// wells' water drawn, refilled by rain and shown on the receiving side, and
// the save records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/resource_generator.h"
#include "game/objects/water_dynamic_generator.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "script/general_vars.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// A type used by these tests alone, so that the factory can put a recorder into a level slot where
// answers can be sent to it by index.
constexpr int32_t kRecorderType = 1622;
constexpr int32_t kElectricityType = 1650; // a plain socket, in place of the interactive element

// A game object that keeps the instance messages it receives.
class CMessageRecorder : public CInstance_Game
{
  public:
    // One received message with its packed bytes. LastAnswer unpacks them later, which also
    // exercises the packing of the answers.
    struct SReceived
    {
        uint16_t m_nType;
        std::vector<uint8_t> m_aData;
    };
    // Copies the bytes, because the data belongs to the sender and may be gone after the call. A
    // message without data is kept with an empty vector, so it still counts as received.
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        const auto* p = static_cast<const uint8_t*>(p_pData);
        m_aReceived.push_back({p_nType, p != nullptr ? std::vector<uint8_t>(p, p + p_nSize) : std::vector<uint8_t>()});
    }
    std::vector<SReceived> m_aReceived;
};

// The generators' builders, a recorder type and the electricity socket's
// plain form, an instance event and hooks the test drives.
class ResourceGeneratorTest : public ::testing::Test
{
  protected:
    // Prepares the shared tables and hooks but no level: each test makes its own CFakeLevel, after
    // its own CServiceRecorder. Tests that depend on the difficulty set m_bBrankel before they
    // build their objects.
    void SetUp() override
    {
        ClearLevelObjectBuilders();
        RegisterResourceGenerators();
        RegisterLevelObjectBuilder(kRecorderType, kRecorderType,
                                   [](int32_t) -> CInstance_Polygonal* { return new CMessageRecorder(); });
        RegisterLevelObjectBuilder(kElectricityType, kElectricityType, [](int32_t) -> CInstance_Polygonal* {
            return new CFireWaterGenerator(e_Generator_Electricity);
        });
        CreateInstanceEvent();
        SResourceGeneratorHooks& h = GetResourceGeneratorHooks();
        // Starts from default hooks, so that nothing set by an earlier user of this shared
        // structure remains beside the ones set here.
        h = SResourceGeneratorHooks();
        h.m_fnRainAmount = [this] { return m_fRain; };
        h.m_fnSessionTime = [this] { return m_fSessionTime; };
        h.m_fnLastHeavyRainTime = [this] { return m_fHeavyRain; };
        h.m_fnIsBrankelDifficulty = [this] { return m_bBrankel; };
        h.m_fnHour = [this] { return m_fHour; };
        h.m_fnStormStartTime = [this] { return m_fStorm; };
        h.m_fnPlayerCount = [this] { return m_nPlayers; };
        // Answers for the accumulators' power quest alone; other quests read as state 0.
        h.m_fnQuestState = [this](int32_t p_nQuest) { return p_nQuest == kAccumulatorPowerQuest ? m_nPowerQuest : 0; };
        h.m_fnLevelNumber = [this] { return m_nLevelNumber; };
        // The factory asks for the difficulty through its own hook and chooses the class from it:
        // with m_bBrankel set, the water type becomes a CWaterDynamicGenerator.
        GetLevelObjectFactoryHooks().m_fnIsBrankelDifficulty = [this] { return m_bBrankel; };
    }
    // The hooks capture this and must go before the fixture does. The instance event is not
    // destroyed here: tests that build a level do it as their last step, while their local level
    // still exists.
    void TearDown() override
    {
        GetLevelObjectFactoryHooks().m_fnIsBrankelDifficulty = nullptr;
        GetResourceGeneratorHooks() = SResourceGeneratorHooks();
        ClearLevelObjectBuilders();
    }

    // Sends the set-type message for a freshly added slot, then casts what the slot now holds. The
    // result is null when the factory chose a class other than T, so a wrong choice of class fails
    // the caller's assertion.
    template <class T> T* Make(CFakeLevel& p_rLevel, int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        p_rLevel.AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return dynamic_cast<T*>(p_rLevel.Get(p_nIndex));
    }
    // One frame of the class-wide steps and of each object's update.
    void Frame(CFakeLevel& p_rLevel, float p_fStep, std::initializer_list<CInstance_Game*> p_aObjects)
    {
        // The level clock and the session time advance together, and the stations' shared step
        // runs before the objects' own updates. A test may also set m_fSessionTime by hand without
        // moving the level clock.
        p_rLevel.Frame(p_fStep);
        m_fSessionTime += p_fStep;
        UpdateResourceStations();
        for (CInstance_Game* p : p_aObjects)
            p->Update();
    }

    float m_fRain = 0.0f;
    float m_fSessionTime = 0.0f;
    // Far in the past, so that by default no heavy rain is later than the lighting of a fire or
    // the last filling of a well. m_fStorm starts at the same value for the accumulators.
    float m_fHeavyRain = -10000.0f;
    float m_fHour = 12.0f;
    bool m_bBrankel = false;
    float m_fStorm = -10000.0f;
    int32_t m_nPlayers = 1;
    int32_t m_nPowerQuest = 0;
    int32_t m_nLevelNumber = 2;
};

// Builds a request as a player's machine would send it: m_nInstance is the slot of the one who
// asks, which is where the answer goes. Both numbers are narrowed to 16 bits, and the largest slot
// used here, 32767, just fits.
SNetMsgWaterRequest WaterRequest(int32_t p_nRequester, int32_t p_nUnits)
{
    SNetMsgWaterRequest m;
    m.m_nInstance = static_cast<int16_t>(p_nRequester);
    m.m_nUnits = static_cast<int16_t>(p_nUnits);
    return m;
}

// Unpacks the last answer of a type the recorder received.
template <class T> bool LastAnswer(const CMessageRecorder& p_rRecorder, uint16_t p_nType, T* p_pOut)
{
    // Searches from the newest message back, so an earlier answer of the same type cannot hide the
    // latest. The result is false both when there is no such message and when its bytes do not
    // unpack.
    for (auto it = p_rRecorder.m_aReceived.rbegin(); it != p_rRecorder.m_aReceived.rend(); ++it)
        if (it->m_nType == p_nType)
            return p_pOut->Unpack(it->m_aData.data(), static_cast<uint32_t>(it->m_aData.size()));
    return false;
}

int CountOf(const CMessageRecorder& p_rRecorder, uint16_t p_nType)
{
    int n = 0;
    for (const auto& r : p_rRecorder.m_aReceived)
        n += r.m_nType == p_nType ? 1 : 0;
    return n;
}
} // namespace

TEST_F(ResourceGeneratorTest, FindAtGivesTheTokenOfTheFirstStationWhoseUsePointIsStrictlyWithinItsRadius)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    auto* pFire = Make<CFireWaterGenerator>(Level, 0, {0, 0, 0}, kFireGeneratorType);
    auto* pWater = Make<CFireWaterGenerator>(Level, 1, {100, 0, 0}, kWaterGeneratorType); // overlaps the fire
    auto* pFuel = Make<CFireWaterGenerator>(Level, 2, {2000, 0, 0}, kFuelGeneratorType);
    // The builder registered in SetUp for this type makes a plain generator of the electricity
    // kind, which is enough for the search.
    auto* pSocket = Make<CFireWaterGenerator>(Level, 3, {-2000, 0, 0}, kElectricityType);
    ASSERT_TRUE(pFire && pWater && pFuel && pSocket);
    EXPECT_EQ(pFire->GetKind(), kGeneratorKindWord);
    EXPECT_EQ(pFire->GetCategory(), e_CategoryKindObject);
    // Moves the second use point 1000 away from the fuel source, so that a hit there cannot come
    // from the first one.
    pFuel->m_vUsePoint2 = {3000, 0, 0};

    // The radii follow from the edges: 120 for the fire, 110 for the water at x = 100, since 209
    // is in and 210 is out, and 80 for both points of the fuel source. 100006 is the token for
    // nothing found. The rows at {3000, 79, 0} and {3000, 80, 0} show that height counts towards
    // the distance.
    const struct
    {
        SVector3 m_vAt;
        int32_t m_nToken;
        CFireWaterGenerator* m_pFound;
    } kCases[] = {
        {{0, 0, 0}, 100000, pFire},
        {{60, 0, 0}, 100000, pFire},      // both cover it: the first registered wins
        {{120, 0, 0}, 100001, pWater},    // exactly at the fire's radius: outside it
        {{209, 0, 0}, 100001, pWater},
        {{210, 0, 0}, 100006, nullptr},   // exactly at the water's radius
        {{2000, 0, 79}, 100002, pFuel},
        {{3000, 79, 0}, 100002, pFuel},   // the fuel source's second use point
        {{3000, 80, 0}, 100006, nullptr},
        {{-2000, 0, 0}, 100003, pSocket},
        {{0, 500, 0}, 100006, nullptr},
    };
    for (const auto& c : kCases)
    {
        // Starts as the fire and not as null, so a search that finds nothing has to clear the
        // pointer itself.
        CFireWaterGenerator* pFound = pFire;
        EXPECT_EQ(CFireWaterGenerator::FindAt(c.m_vAt, &pFound), c.m_nToken) << c.m_vAt.x << " " << c.m_vAt.y;
        EXPECT_EQ(pFound, c.m_pFound) << c.m_vAt.x << " " << c.m_vAt.y;
    }

    // Taken out of the world (message 204) a station is not found; 203 puts it back.
    SendInstanceMessage(pFire->GetInstanceRef(), e_GenMsgRemoveFromWorld, nullptr);
    // With the fire gone, the water source 100 away covers the origin, as its radius is 110. The
    // null argument shows that a caller may ask for the token alone.
    EXPECT_EQ(CFireWaterGenerator::FindAt({0, 0, 0}, nullptr), 100001);
    SendInstanceMessage(pFire->GetInstanceRef(), e_GenMsgAddToWorld, nullptr);
    EXPECT_EQ(CFireWaterGenerator::FindAt({0, 0, 0}, nullptr), 100000);
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, AFireLitByItsMessageBurnsUntilFourSecondsOfRainPutItOut)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    auto* pFire = Make<CFireWaterGenerator>(Level, 0, {0, 0, 0}, kFireGeneratorType);
    ASSERT_NE(pFire, nullptr);
    EXPECT_TRUE(pFire->IsFireOut());
    SVector3 vNear;
    EXPECT_FALSE(CFireWaterGenerator::FindBurningFireNear(&vNear, {100, 0, 0}));

    // A time other than zero, so that m_fLitTime is seen to come from the session clock at the
    // moment of lighting.
    m_fSessionTime = 7.0f;
    SendInstanceMessage(pFire->GetInstanceRef(), e_GenMsgLight, nullptr);
    EXPECT_FALSE(pFire->IsFireOut());
    EXPECT_EQ(pFire->m_fLitTime, 7.0f);
    for (int i = 0; i < 10; ++i)
        Frame(Level, 0.1f, {pFire});
    EXPECT_TRUE(pFire->IsFireBurning());
    EXPECT_GT(pFire->m_fFlicker, 0.0f);
    // The search reaches 600 and leaves out the edge: 599 finds the fire, exactly 600 does not.
    EXPECT_TRUE(CFireWaterGenerator::FindBurningFireNear(&vNear, {599, 0, 0}));
    EXPECT_FALSE(CFireWaterGenerator::FindBurningFireNear(&vNear, {600, 0, 0}));

    // Rain amounts and how long each takes; a shower that stops resets the timer.
    const struct
    {
        // Amount times seconds is 4 in each row: 1 x 4, 0.5 x 8 and 0.25 x 16. The timer therefore
        // runs down by the frame time weighted with the amount of rain.
        float m_fRain;
        float m_fSeconds;
    } kRains[] = {{1.0f, 4.0f}, {0.5f, 8.0f}, {0.25f, 16.0f}};
    for (const auto& r : kRains)
    {
        SendInstanceMessage(pFire->GetInstanceRef(), e_GenMsgLight, nullptr);
        m_fRain = r.m_fRain;
        // Gives 16, 32 and 64 frames. The step and the amounts are powers of two, so the timer's
        // sums are exact in floating point and the fire goes out on precisely the last frame.
        const int nFrames = static_cast<int>(std::lround(r.m_fSeconds / 0.25f));
        // Runs one frame fewer than needed, so the fire must still be lit afterwards and go out
        // with the single frame that follows.
        for (int i = 0; i + 1 < nFrames; ++i)
            Frame(Level, 0.25f, {pFire});
        EXPECT_FALSE(pFire->IsFireOut()) << "rain " << r.m_fRain;
        Frame(Level, 0.25f, {pFire});
        EXPECT_TRUE(pFire->IsFireOut()) << "rain " << r.m_fRain;
        EXPECT_EQ(pFire->m_fRainTimer, kFireRainTime);
        m_fRain = 0.0f;
        // A dry frame between the rows, so each one starts with the rain stopped and a full timer.
        Frame(Level, 0.25f, {pFire});
    }
    SendInstanceMessage(pFire->GetInstanceRef(), e_GenMsgLight, nullptr);
    // 40 frames of 0.25 s at a quarter of the rain use up 2.5 of the 4 seconds. One dry frame then
    // gives the full time back, and the fire stays lit.
    m_fRain = 0.25f;
    for (int i = 0; i < 40; ++i)
        Frame(Level, 0.25f, {pFire});
    m_fRain = 0.0f;
    Frame(Level, 0.25f, {pFire});
    EXPECT_EQ(pFire->m_fRainTimer, kFireRainTime);
    EXPECT_FALSE(pFire->IsFireOut());

    // Out of the world the fire ignores the rain.
    SendInstanceMessage(pFire->GetInstanceRef(), e_GenMsgRemoveFromWorld, nullptr);
    // Ten seconds of full rain, more than twice what puts out a fire that is in the world.
    m_fRain = 1.0f;
    for (int i = 0; i < 40; ++i)
        Frame(Level, 0.25f, {pFire});
    EXPECT_FALSE(pFire->IsFireOut());
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, AHeavyRainAfterAFireWasLitPutsItOutInTheBrankelDifficulties)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    // Set before the fire is built, because the factory and the generator both read the difficulty
    // through hooks.
    m_bBrankel = true;
    auto* pFire = Make<CFireWaterGenerator>(Level, 0, {0, 0, 0}, kFireGeneratorType);
    ASSERT_NE(pFire, nullptr);
    m_fSessionTime = 10.0f;
    pFire->SetLit(true);
    // m_fRain stays 0 in this test, so the rain timer has no part in it. What counts is the order
    // of two times: a heavy rain at 9 came before the lighting at 10 and is ignored, one at 11
    // came after it and puts the fire out on the next update.
    m_fHeavyRain = 9.0f; // before the fire was lit
    Frame(Level, 0.1f, {pFire});
    EXPECT_FALSE(pFire->IsFireOut());
    m_fHeavyRain = 11.0f;
    Frame(Level, 0.1f, {pFire});
    EXPECT_TRUE(pFire->IsFireOut());
    // The flame is gone within that one update and does not fade away over later frames.
    EXPECT_EQ(pFire->m_fIntensity, 0.0f);
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, TheNightLightFactorRampsOverTheHourAfterDawnAndBeforeDusk)
{
    // "heure aube" and "heure crepuscule".
    SFileVar* pVars = GetGeneralVarTable();
    // The table is shared by the whole program, so the two values are kept and written back at the
    // end. The checks in between are EXPECT, which do not leave the test early, so the lines that
    // restore them are reached.
    const float afKept[2] = {pVars[0].m_fValue, pVars[1].m_fValue};
    pVars[0].m_fValue = 6.0f;
    pVars[1].m_fValue = 20.0f;
    // Read back through GetGeneralVar, so that the hours of the table below are built on the
    // values as a reader gets them.
    const float fDawn = GetGeneralVar(0);
    const float fDusk = GetGeneralVar(1);
    // With dawn at 6 and dusk at 20 the factor is 1 up to 6, 0.5 at 6.5 and 0 from 7 on; it is
    // still 0 at 19, 0.5 at 19.5 and 1 again from 20. The hour before dawn and the hour after dusk
    // are checked to stay at 1.
    const struct
    {
        float m_fHour;
        float m_fFactor;
    } kCases[] = {{fDawn - 1.0f, 1.0f}, {fDawn, 1.0f},        {fDawn + 0.5f, 0.5f}, {fDawn + 1.0f, 0.0f},
                  {fDusk - 1.0f, 0.0f}, {fDusk - 0.5f, 0.5f}, {fDusk, 1.0f},        {fDusk + 1.0f, 1.0f}};
    for (const auto& c : kCases)
    {
        m_fHour = c.m_fHour;
        EXPECT_NEAR(CFireWaterGenerator::GetNightLightFactor(), c.m_fFactor, 1e-5f) << "hour " << c.m_fHour;
    }
    pVars[0].m_fValue = afKept[0];
    pVars[1].m_fValue = afKept[1];
}

TEST_F(ResourceGeneratorTest, TheSixtyFifthGeneratorIsReportedAndNeverFound)
{
    CServiceRecorder Services;
    // Room for one generator more than the table takes, with a slot to spare, so the limit met
    // here is the table's and not the level's.
    CFakeLevel Level(kMaxResourceGenerators + 2);
    for (int32_t i = 0; i < kMaxResourceGenerators; ++i)
        ASSERT_NE(Make<CFireWaterGenerator>(Level, i, {float(i) * 1000.0f, 0, 0}, kFireGeneratorType), nullptr);
    EXPECT_EQ(CFireWaterGenerator::GetGeneratorCount(), kMaxResourceGenerators);
    // Filling the table to its last place is allowed; the report comes with the next generator.
    EXPECT_FALSE(Services.Reported("Trop de generateurs d'eau, feu, essence : 64"));
    auto* pLast = Make<CFireWaterGenerator>(Level, kMaxResourceGenerators, {-5000, 0, 0}, kWaterGeneratorType);
    // The object itself is still built and lives in its slot. It is just not entered in the table,
    // so the count stays and a search at its place finds nothing.
    ASSERT_NE(pLast, nullptr);
    EXPECT_TRUE(Services.Reported("Trop de generateurs d'eau, feu, essence : 64"));
    EXPECT_EQ(CFireWaterGenerator::GetGeneratorCount(), kMaxResourceGenerators);
    EXPECT_EQ(CFireWaterGenerator::FindAt({-5000, 0, 0}, nullptr), kGeneratorTokenNone);
    // The index equal to the capacity and a negative one both give null, so a caller may probe
    // without checking the range first.
    EXPECT_EQ(CFireWaterGenerator::GetGenerator(kMaxResourceGenerators), nullptr);
    EXPECT_EQ(CFireWaterGenerator::GetGenerator(-1), nullptr);
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, OnlyTheHostAnswersRequestsAndAnUnknownRequesterGetsNothing)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    auto* pWater = Make<CFireWaterGenerator>(Level, 0, {0, 0, 0}, kWaterGeneratorType);
    auto* pFuel = Make<CFireWaterGenerator>(Level, 1, {500, 0, 0}, kFuelGeneratorType);
    auto* pPlayer = Make<CMessageRecorder>(Level, 2, {0, 0, 0}, kRecorderType);
    ASSERT_TRUE(pWater && pFuel && pPlayer);

    // Both machines receive a request: the one that is not the host stays silent.
    Services.m_nHost = 0;
    SNetMsgWaterRequest Water = WaterRequest(2, 2);
    SendInstanceMessage(pWater->GetInstanceRef(), e_GenMsgWaterRequest, &Water);
    SNetMsgUseRequest Use;
    Use.m_nInstance = 2;
    SendInstanceMessage(pFuel->GetInstanceRef(), e_GenMsgUseRequest, &Use);
    EXPECT_TRUE(pPlayer->m_aReceived.empty());

    Services.m_nHost = 1;
    SendInstanceMessage(pWater->GetInstanceRef(), e_GenMsgWaterRequest, &Water);
    SendInstanceMessage(pFuel->GetInstanceRef(), e_GenMsgUseRequest, &Use);
    // One answer of each type, since the requests sent while this machine was not the host were
    // dropped and not kept for later.
    ASSERT_EQ(CountOf(*pPlayer, e_GenMsgWaterAnswer), 1);
    ASSERT_EQ(CountOf(*pPlayer, e_GenMsgUseAnswer), 1);
    SNetMsgWaterRequest WaterAnswer;
    ASSERT_TRUE(LastAnswer(*pPlayer, e_GenMsgWaterAnswer, &WaterAnswer));
    EXPECT_EQ(WaterAnswer.m_nUnits, 2); // a plain source grants all
    SNetMsgUseRequest UseAnswer;
    ASSERT_TRUE(LastAnswer(*pPlayer, e_GenMsgUseAnswer, &UseAnswer));
    EXPECT_EQ(UseAnswer.m_bGranted, 1);
    // The answer to a use request carries the asker's slot, 2, and not the slot of the fuel
    // source, which is 1.
    EXPECT_EQ(UseAnswer.m_nInstance, 2);

    // Requesters that are no object, outside the table or a bad payload: no answer, no crash.
    for (int32_t nRequester : {-1, 5, 999, 32767})
    {
        SNetMsgWaterRequest Bad = WaterRequest(nRequester, 1);
        SendInstanceMessage(pWater->GetInstanceRef(), e_GenMsgWaterRequest, &Bad);
    }
    // A well level sent under the type of a use request. Its bytes do not unpack as a request, so
    // it is dropped and the recorder stays at the two answers from before.
    SNetMsgWellLevel WrongShape;
    SendInstanceMessage(pFuel->GetInstanceRef(), e_GenMsgUseRequest, &WrongShape);
    EXPECT_EQ(pPlayer->m_aReceived.size(), 2u);
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, TheSaveRecordKeepsTheFireAndItsLightingTime)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    // The form of the record depends on the difficulty: 4 bytes normally, and 24 in the Brankel
    // difficulties, where the lighting time is kept too. The second round uses another slot, so it
    // starts with a new fire.
    for (bool bBrankel : {false, true})
    {
        m_bBrankel = bBrankel;
        auto* pFire = Make<CFireWaterGenerator>(Level, bBrankel ? 1 : 0, {0, 0, 0}, kFireGeneratorType);
        ASSERT_NE(pFire, nullptr);
        m_fSessionTime = 42.5f;
        pFire->SetLit(true);
        uint8_t aRecord[32] = {};
        const int32_t nSize = bBrankel ? 24 : 4;
        EXPECT_EQ(pFire->GetSaveSize(), nSize);
        EXPECT_EQ(pFire->Save(aRecord, sizeof(aRecord)), nSize);
        // A buffer one byte too small gives 0, and no part of the record is counted as written.
        EXPECT_EQ(pFire->Save(aRecord, static_cast<uint32_t>(nSize - 1)), 0);

        // The fire, its intensity and its lighting time are all changed before the restore, so the
        // checks that follow can pass only through what the record brings back.
        pFire->SetLit(false);
        pFire->m_fIntensity = 0.0f;
        pFire->m_fLitTime = -1.0f;
        EXPECT_EQ(pFire->Restore(aRecord, static_cast<uint32_t>(nSize)), nSize);
        EXPECT_TRUE(pFire->IsFireBurning());
        // The short record holds no time, so the -1 set above survives. The long one brings back
        // 42.5.
        EXPECT_EQ(pFire->m_fLitTime, bBrankel ? 42.5f : -1.0f);
    }
    // A lighting time that is not a number is refused whole.
    auto* pFire = static_cast<CFireWaterGenerator*>(Level.Get(1));
    // The first byte says that the fire is lit. If the record were taken in part before the time
    // was checked, the fire would be lit afterwards, and the check for a fire that is out would
    // fail.
    uint8_t aBad[24] = {1, 0, 0, 0, 0x00, 0x00, 0xC0, 0x7F};
    pFire->SetLit(false);
    pFire->m_fIntensity = 0.0f;
    EXPECT_EQ(pFire->Restore(aBad, sizeof(aBad)), 0);
    EXPECT_TRUE(pFire->IsFireOut());
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, AWellGrantsWhatItHoldsAndRainFillsItAgain)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    // Without this the same type number would build a plain water source, which grants whatever is
    // asked.
    m_bBrankel = true;
    auto* pWell = Make<CWaterDynamicGenerator>(Level, 0, {0, 0, 0}, kWaterGeneratorType);
    auto* pPlayer = Make<CMessageRecorder>(Level, 1, {0, 0, 0}, kRecorderType);
    ASSERT_TRUE(pWell && pPlayer);
    EXPECT_EQ(pWell->GetKind(), kWellKindWord);
    // To the search a well is a water station like any other and gives the same token.
    EXPECT_EQ(CFireWaterGenerator::FindAt({0, 0, 0}, nullptr), 100001);
    CWaterDynamicGeneratorVisibleInterface* pShown = pWell->GetWellInterface();
    ASSERT_NE(pShown, nullptr);
    EXPECT_EQ(pShown->m_nLevel, 3);
    // A new well starts full with three units. IsDry answers with a float, 0 while the well is
    // full and 1 once it is empty.
    EXPECT_EQ(pWell->IsDry(), 0.0f);

    // The first draw takes the three units. The second asks an empty well and still gets an
    // answer, one that grants 0, so the asker is not left waiting.
    const struct
    {
        int32_t m_nWanted;
        int16_t m_nGranted;
        float m_fLeft;
    } kDraws[] = {{3, 3, 0.0f}, {3, 0, 0.0f}};
    for (const auto& d : kDraws)
    {
        SNetMsgWaterRequest Request = WaterRequest(1, d.m_nWanted);
        SendInstanceMessage(pWell->GetInstanceRef(), e_GenMsgWaterRequest, &Request);
        SNetMsgWaterRequest Answer;
        ASSERT_TRUE(LastAnswer(*pPlayer, e_GenMsgWaterAnswer, &Answer));
        EXPECT_EQ(Answer.m_nUnits, d.m_nGranted);
        // A water answer carries the slot of the well, 0, and not that of the asker, 1. The answer
        // to a use request does the opposite.
        EXPECT_EQ(Answer.m_nInstance, 0);
        EXPECT_EQ(pWell->m_fWaterLevel, d.m_fLeft);
    }
    EXPECT_EQ(pShown->m_nLevel, 0);
    EXPECT_EQ(pWell->IsDry(), 1.0f);

    // Full rain fills one unit in five seconds; the level never passes three.
    for (int i = 0; i < 50; ++i)
        CWaterDynamicGenerator::AddWater(0.1f * 1.0f / 5.0f);
    EXPECT_NEAR(pWell->m_fWaterLevel, 1.0f, 1e-4f);
    // The shown level is the whole number of units. Fifty additions of 0.02 may end a hair below 1
    // and then show 0, so the expected value is worked out from the level actually reached.
    EXPECT_EQ(pShown->m_nLevel, pWell->m_fWaterLevel >= 1.0f ? 1 : 0);
    CWaterDynamicGenerator::AddWater(10.0f);
    EXPECT_EQ(pWell->m_fWaterLevel, kWellCapacity);
    EXPECT_EQ(pShown->m_nLevel, 3);

    // A well at 2.5 grants at most two units.
    pWell->m_fWaterLevel = 2.5f;
    // Draws are whole units, so the half unit is not handed out even though three were asked for.
    EXPECT_EQ(pWell->DrawWater(3), 2);

    // The drink and quest flags reach the first well.
    EXPECT_FALSE(CWaterDynamicGenerator::AnyWellPlayerDrank());
    CWaterDynamicGenerator::SendPlayerDrank();
    CWaterDynamicGenerator::SendQuestFlag();
    EXPECT_TRUE(CWaterDynamicGenerator::AnyWellPlayerDrank());
    EXPECT_TRUE(CWaterDynamicGenerator::AnyWellQuestFlag());
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, AWellsSurfaceSinksOverFourSecondsAndARestoredSaveShowsAtOnce)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    // What the other machine's interface makes of the level messages.
    CWaterDynamicGeneratorVisibleInterface Shown(-1);
    EXPECT_EQ(Shown.m_nLevel, -1);
    SNetMsgWellLevel Level2;
    Level2.m_nLevel = 2;
    SendInstanceMessage(Shown.GetInstanceRef(), e_WellMsgLevel, &Level2);
    EXPECT_EQ(Shown.m_nLevel, 2);
    // The surface starts from 3 and sinks by 0.25 in each one-second frame, so the unit down to 2
    // takes four seconds. The fifth value shows that it stops there and does not sink below the
    // level received.
    const float kShown[] = {2.75f, 2.5f, 2.25f, 2.0f, 2.0f};
    for (float fExpected : kShown)
    {
        Level.Frame(1.0f);
        Shown.UpdateVisuals();
        EXPECT_NEAR(Shown.m_fShownLevel, fExpected, 1e-5f);
    }
    EXPECT_NEAR(WellPhaseOfLevel(Shown.m_fShownLevel), 0.2f, 1e-5f);
    // Levels no well can hold are dropped.
    for (int8_t nBad : {int8_t(-1), int8_t(4), int8_t(127)})
    {
        SNetMsgWellLevel Bad;
        Bad.m_nLevel = nBad;
        SendInstanceMessage(Shown.GetInstanceRef(), e_WellMsgLevel, &Bad);
        EXPECT_EQ(Shown.m_nLevel, 2);
    }

    m_bBrankel = true;
    auto* pWell = Make<CWaterDynamicGenerator>(Level, 0, {0, 0, 0}, kWaterGeneratorType);
    ASSERT_NE(pWell, nullptr);
    pWell->m_fWaterLevel = 1.0f;
    pWell->m_fLastFillTime = 12.0f;
    pWell->m_bQuestFlag = true;
    uint8_t aRecord[kWellSaveSize] = {};
    EXPECT_EQ(pWell->Save(aRecord, sizeof(aRecord)), kWellSaveSize);
    // The well and its interface are both moved away from the saved state. After this broadcast
    // the interface has been told of a full well, so the shown 1.0 below must come from the
    // restore.
    pWell->m_fWaterLevel = 3.0f;
    pWell->m_bQuestFlag = false;
    pWell->BroadcastLevel(false);
    EXPECT_EQ(pWell->Restore(aRecord, sizeof(aRecord)), kWellSaveSize);
    EXPECT_EQ(pWell->m_fWaterLevel, 1.0f);
    EXPECT_EQ(pWell->m_fLastFillTime, 12.0f);
    EXPECT_TRUE(pWell->m_bQuestFlag);
    // No frame has passed since the restore, so the surface was set directly and did not sink over
    // several seconds.
    EXPECT_EQ(pWell->GetWellInterface()->m_fShownLevel, 1.0f);
    // A record with a level no well holds is refused whole.
    aRecord[3] = 0x7F; // a huge float
    EXPECT_EQ(pWell->Restore(aRecord, sizeof(aRecord)), 0);
    EXPECT_EQ(pWell->m_fWaterLevel, 1.0f);
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, WellsRefillAfterAHeavyRainOnlyOnce)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    m_bBrankel = true;
    auto* pWell = Make<CWaterDynamicGenerator>(Level, 0, {0, 0, 0}, kWaterGeneratorType);
    ASSERT_NE(pWell, nullptr);
    // Emptied by hand, so that a refill cannot be missed.
    pWell->m_fWaterLevel = 0.0f;
    m_fHeavyRain = 3.0f; // not more than 5 s after the last filling
    CWaterDynamicGenerator::RefillAfterRain();
    EXPECT_EQ(pWell->m_fWaterLevel, 0.0f);
    m_fHeavyRain = 20.0f;
    CWaterDynamicGenerator::RefillAfterRain();
    EXPECT_EQ(pWell->m_fWaterLevel, kWellCapacity);
    // The well remembers the time of the rain and not the time of the call. That is why asking
    // again with the same rain at 20 leaves the lowered level alone.
    EXPECT_EQ(pWell->m_fLastFillTime, 20.0f);
    pWell->m_fWaterLevel = 1.0f;
    CWaterDynamicGenerator::RefillAfterRain();
    EXPECT_EQ(pWell->m_fWaterLevel, 1.0f);
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, AnAccumulatorGivesChargesWhilePoweredAndANewStormFillsIt)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    auto* pSocket = Make<CLightningAccumulator>(Level, 0, {0, 0, 0}, kLightningAccumulatorType);
    auto* pPlayer = Make<CMessageRecorder>(Level, 1, {0, 0, 0}, kRecorderType);
    ASSERT_TRUE(pSocket && pPlayer);
    EXPECT_EQ(pSocket->GetKind(), kAccumulatorKindWord);
    EXPECT_EQ(CFireWaterGenerator::FindAt({0, 0, 79}, nullptr), 100003);
    // Sends a use request from the player's slot and returns the grant of the newest answer. Each
    // granted call also takes one charge from the socket, so the order of the calls to Ask matters
    // in this test.
    auto Ask = [&] {
        SNetMsgUseRequest Use;
        Use.m_nInstance = 1;
        SendInstanceMessage(pSocket->GetInstanceRef(), e_GenMsgUseRequest, &Use);
        SNetMsgUseRequest Answer;
        EXPECT_TRUE(LastAnswer(*pPlayer, e_GenMsgUseAnswer, &Answer));
        return Answer.m_bGranted;
    };
    // A new accumulator starts with one charge, and this request spends it.
    EXPECT_EQ(Ask(), 1);
    EXPECT_EQ(pSocket->m_fCharge, 0.0f);
    pSocket->m_fCharge = 0.5f;
    EXPECT_EQ(Ask(), 0) << "half a charge is refused";
    EXPECT_EQ(pSocket->m_fCharge, 0.5f);

    // A storm fills it once; the same storm again does not.
    m_fStorm = 30.0f;
    Frame(Level, 0.1f, {pSocket});
    EXPECT_EQ(pSocket->m_fCharge, 1.0f);
    EXPECT_EQ(Ask(), 1);
    Frame(Level, 0.1f, {pSocket});
    EXPECT_EQ(pSocket->m_fCharge, 0.0f);
    // A new storm fills it on its first frame, before any bolt falls; the
    // storm's bolt is still aimed at it, fills it and marks the storm, so no
    // second bolt is aimed at it.
    CLightningAccumulator* pPicked = nullptr;
    m_fStorm = 40.0f;
    Frame(Level, 0.1f, {pSocket});
    EXPECT_EQ(pSocket->m_fLastStormTime, 40.0f);
    // Spends the charge the storm has just given, so that the 1.0 found after the strike can come
    // from the bolt alone.
    EXPECT_EQ(Ask(), 1);
    EXPECT_TRUE(CLightningAccumulator::PickForStrike(&pPicked));
    EXPECT_EQ(pPicked, pSocket);
    SendInstanceMessage(pSocket->GetInstanceRef(), e_AccuMsgStruck, nullptr);
    EXPECT_EQ(pSocket->m_fCharge, 1.0f);
    EXPECT_FALSE(CLightningAccumulator::PickForStrike(&pPicked));
    // A restored socket takes its saved storm as the storm of its last bolt.
    pSocket->m_fLastStrikeStormTime = -9999.9f;
    uint8_t aSave[kAccumulatorSaveSize] = {};
    ASSERT_EQ(pSocket->Save(aSave, sizeof(aSave)), kAccumulatorSaveSize);
    ASSERT_EQ(pSocket->Restore(aSave, sizeof(aSave)), kAccumulatorSaveSize);
    EXPECT_FALSE(CLightningAccumulator::PickForStrike(&pPicked));

    // A charge from the other machine: taken on a client, never a bad value.
    Services.m_nHost = 0;
    for (float fBad : {-1.0f, std::nanf("")})
    {
        SNetMsgFloat Charge;
        Charge.m_fValue = fBad;
        SendInstanceMessage(pSocket->GetInstanceRef(), e_AccuMsgCharge, &Charge);
    }
    // Neither -1 nor the value that is not a number got through: the charge is still the one from
    // the bolt.
    EXPECT_EQ(pSocket->m_fCharge, 1.0f);
    SNetMsgFloat Charge;
    Charge.m_fValue = 2.0f;
    SendInstanceMessage(pSocket->GetInstanceRef(), e_AccuMsgCharge, &Charge);
    EXPECT_EQ(pSocket->m_fCharge, 2.0f);
    DestroyInstanceEvent();
}

TEST_F(ResourceGeneratorTest, TwoPlayersHaveDoubleChargesAndTheUnpoweredLevelWaitsForItsQuest)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    // The number of players, the level number and the charges from the message are in place before
    // the load is finished, which is when the doubled amount is checked.
    m_nPlayers = 2;
    m_nLevelNumber = kUnpoweredAccumulatorLevel;
    auto* pSocket = Make<CLightningAccumulator>(Level, 0, {0, 0, 0}, kLightningAccumulatorType);
    auto* pPlayer = Make<CMessageRecorder>(Level, 1, {0, 0, 0}, kRecorderType);
    ASSERT_TRUE(pSocket && pPlayer);
    // Message 419 gives the socket 3 charges. Finishing the load multiplies them by the two
    // players, so both the charge and its maximum become 6.
    pSocket->OnScriptMessage(Message(419, {int32_t(CFakeLevel::IdOf(0)), 3}));
    FinishLevelObjectsLoad(kLevelKindStory);
    EXPECT_EQ(pSocket->m_fCharge, 6.0f);
    EXPECT_EQ(pSocket->m_fMaxCharge, 6.0f);
    uint8_t aRecord[kAccumulatorSaveSize] = {};
    ASSERT_EQ(pSocket->Save(aRecord, sizeof(aRecord)), kAccumulatorSaveSize);
    EXPECT_EQ(aRecord[3], 0x40); // 3.0f stored
    // Emptied so that the 6 below must come from the record, whose stored 3 is doubled again for
    // two players.
    pSocket->SetCharge(0.0f);
    ASSERT_EQ(pSocket->Restore(aRecord, sizeof(aRecord)), kAccumulatorSaveSize);
    EXPECT_EQ(pSocket->m_fCharge, 6.0f);
    // The restore brings back the charge but no power, because the quest this level waits for is
    // still in state 0.
    EXPECT_FALSE(pSocket->m_bPowered);

    SNetMsgUseRequest Use;
    Use.m_nInstance = 1;
    SendInstanceMessage(pSocket->GetInstanceRef(), e_GenMsgUseRequest, &Use);
    SNetMsgUseRequest Answer;
    ASSERT_TRUE(LastAnswer(*pPlayer, e_GenMsgUseAnswer, &Answer));
    // Refused with six charges in store: without power the amount does not matter.
    EXPECT_EQ(Answer.m_bGranted, 0);
    m_nPowerQuest = 2;
    // The quest state is read during the update, so the socket needs a frame before it has power.
    Frame(Level, 0.1f, {pSocket});
    EXPECT_TRUE(pSocket->m_bPowered);
    SendInstanceMessage(pSocket->GetInstanceRef(), e_GenMsgUseRequest, &Use);
    ASSERT_TRUE(LastAnswer(*pPlayer, e_GenMsgUseAnswer, &Answer));
    EXPECT_EQ(Answer.m_bGranted, 1);
    // A record whose charge is not a number is refused whole.
    aRecord[3] = 0x7F;
    aRecord[2] = 0xC0;
    EXPECT_EQ(pSocket->Restore(aRecord, sizeof(aRecord)), 0);
    // Six charges less the one granted above. The refused record has not touched the amount.
    EXPECT_EQ(pSocket->m_fCharge, 5.0f);
    DestroyInstanceEvent();
}
