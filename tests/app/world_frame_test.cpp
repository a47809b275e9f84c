// The world's part of a level frame: the active list is taken afresh each
// frame, its instances step in the frame's order, only its shown instances
// are sent for drawing, and store models reach the rasterizer at the hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/world_frame.h"
#include "render/raster/rasterizer.h"
#include "scene/model/model_drawing.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

namespace
{
class CRecordedInstance : public CVantorInstance
{
  public:
    void UpdateVisual(uint32_t p_nFlags) override { m_anFlags.push_back(p_nFlags); }
    std::vector<uint32_t> m_anFlags;
};
} // namespace

TEST(WorldFrameTest, OnlyTheShownInstancesOfTheActiveListAreSubmitted)
{
    CVantorWorld World(nullptr);
    CRecordedInstance aInstances[3];
    World.m_apInstances.assign(3, nullptr);
    World.m_nInstanceCount = 3;
    for (uint32_t i = 0; i < 3; ++i)
    {
        aInstances[i].m_nId = 0x01000000u | i;
        World.m_apInstances[i] = &aInstances[i];
    }
    BeginWorldVisibility();
    // What the activity pass leaves: 0 and 1 active, 0 and 2 shown.
    aInstances[0].m_nFlags |= kVantorFlagVisible;
    aInstances[2].m_nFlags |= kVantorFlagVisible;
    World.m_pActiveList = &aInstances[0];
    aInstances[0].m_pNextActive = &aInstances[1];
    aInstances[1].m_pNextActive = nullptr;
    EXPECT_EQ(SubmitWorldInstances(), 1);
    EXPECT_EQ(aInstances[0].m_anFlags, std::vector<uint32_t>{kVisualSubmit});
    EXPECT_TRUE(aInstances[1].m_anFlags.empty());
    EXPECT_TRUE(aInstances[2].m_anFlags.empty()) << "shown but not active";
    // The next frame starts from an empty list.
    BeginWorldVisibility();
    EXPECT_EQ(World.m_pActiveList, nullptr);
    EXPECT_EQ(SubmitWorldInstances(), 0);
    // The instances are the test's, not the world's to delete.
    World.m_apInstances.assign(3, nullptr);
}

namespace
{
// Logs every step with the instance's number, in call order.
class CStepInstance : public CVantorInstance
{
  public:
    CStepInstance(std::vector<std::string>& p_rLog, char p_cName) : m_rLog(p_rLog), m_cName(p_cName) {}
    void PreUpdate() override { Log("pre"); }
    void Update() override { Log("update"); }
    void UpdateVisual(uint32_t p_nFlags) override { Log(p_nFlags == kVisualEvaluatePose ? "pose" : "submit"); }
    void PostUpdate() override { Log("post"); }
    void LateUpdate() override { Log("late"); }
    void OnActivated() override { Log("activated"); }

  private:
    void Log(const char* p_szStep) { m_rLog.push_back(std::string(1, m_cName) + ":" + p_szStep); }
    std::vector<std::string>& m_rLog;
    char m_cName;
};

// A world of two active instances, a shown and a hidden.
struct SStepWorld
{
    std::vector<std::string> m_asLog;
    CVantorWorld m_World{nullptr};
    CStepInstance m_Shown{m_asLog, 'a'};
    CStepInstance m_Hidden{m_asLog, 'b'};
    SStepWorld()
    {
        m_World.m_apInstances = {&m_Shown, &m_Hidden};
        m_World.m_nInstanceCount = 2;
        m_Shown.m_nId = 0x01000000u;
        m_Hidden.m_nId = 0x01000001u;
        m_Shown.m_nFlags |= kVantorFlagVisible;
    }
    void Activate()
    {
        BeginWorldVisibility();
        m_World.m_pActiveList = &m_Shown;
        m_Shown.m_pNextActive = &m_Hidden;
        m_Hidden.m_pNextActive = nullptr;
    }
    ~SStepWorld() { m_World.m_apInstances.assign(2, nullptr); }
};
} // namespace

TEST(WorldFrameTest, TheActiveInstancesStepInTheFrameOrderAndFrozenSkipsTheirUpdates)
{
    const struct
    {
        bool m_bFrozen;
        std::vector<std::string> m_asExpected;
    } kCases[] = {
        {false,
         {"a:activated", "b:activated", "a:pre", "b:pre", "a:update", "b:update", "a:pose", "a:post", "a:submit",
          "a:late", "b:late"}},
        {true, {"a:activated", "b:activated", "a:pre", "b:pre", "a:pose", "a:submit", "a:late", "b:late"}},
    };
    for (const auto& c : kCases)
    {
        SStepWorld W;
        W.Activate();
        UpdateWorldInstances(c.m_bFrozen);
        EXPECT_EQ(SubmitWorldInstances(), 1);
        LateUpdateWorldInstances();
        EXPECT_EQ(W.m_asLog, c.m_asExpected) << (c.m_bFrozen ? "frozen" : "running");
    }
}

namespace
{
// Submits one triangle of the given colour into the frame's model list.
class CTriangleInstance : public CVantorInstance
{
  public:
    uint32_t m_nColour = 0xFF102030u;
    void UpdateVisual(uint32_t p_nFlags) override
    {
        SModelDrawContext* pContext = GetModelDrawContext();
        if ((p_nFlags & kVisualSubmit) == 0 || pContext == nullptr)
            return;
        pContext->m_pList->NewDrawItem(kPlainMaterial, kDrawModeOpaque, kPlainVertexBytes, kDrawPrimitivePlain, 1u);
        for (int i = 0; i < 3; ++i)
        {
            uint8_t abVertex[kPlainVertexBytes] = {};
            const float afPosition[3] = {float(i), 0.0f, 10.0f};
            std::memcpy(abVertex, afPosition, 12);
            std::memcpy(abVertex + 12, &m_nColour, 4);
            pContext->m_pList->AppendVertex(abVertex, kPlainVertexBytes);
        }
    }
};

uint32_t FirstColour(const CVantorRasterizer& p_rRaster)
{
    const SRenderCommand* c = p_rRaster.GetListHead(0);
    uint32_t n = 0;
    if (c != nullptr && c->m_nVertexCount > 0)
        std::memcpy(&n, c->m_pData + 12, 4);
    return n;
}
} // namespace

TEST(WorldFrameTest, StoreModelsReachTheRasterizerOnlyAtTheHandOff)
{
    CVantorRasterizer Raster(64, 16384);
    CVantorWorld World(nullptr);
    CTriangleInstance Model;
    Model.m_nId = 0x01000000u;
    Model.m_nFlags |= kVantorFlagVisible;
    World.m_apInstances = {&Model};
    World.m_nInstanceCount = 1;
    auto Frame = [&] {
        BeginWorldVisibility();
        World.m_pActiveList = &Model;
        BeginModelDrawing();
        SubmitWorldInstances();
    };
    // Without a level's model drawing nothing is drawn (the hand-off still
    // empties the rasterizer's buffer).
    Frame();
    EXPECT_EQ(HandModelsToRasterizer(Raster), 0);
    EXPECT_EQ(Raster.GetListHead(0), nullptr);

    OpenModelDrawing();
    Frame();
    EXPECT_EQ(Raster.GetListHead(0), nullptr) << "the submission writes no command";
    EXPECT_EQ(HandModelsToRasterizer(Raster), 1);
    ASSERT_NE(Raster.GetListHead(0), nullptr);
    EXPECT_EQ(Raster.GetListHead(0)->m_nVertexCount, 3);
    EXPECT_EQ(Raster.GetListHead(0)->m_pNext, nullptr);
    EXPECT_EQ(FirstColour(Raster), 0xFF102030u);
    // The next frame is built while the handed one is drawn: the drawn
    // commands do not change until the next hand-off, which replaces them
    // (one command, not one per frame).
    Model.m_nColour = 0xFF405060u;
    Frame();
    EXPECT_EQ(FirstColour(Raster), 0xFF102030u);
    EXPECT_EQ(HandModelsToRasterizer(Raster), 1);
    EXPECT_EQ(FirstColour(Raster), 0xFF405060u);
    EXPECT_EQ(Raster.GetListHead(0)->m_pNext, nullptr);
    // A hand-off with no level update in between draws the same frame again.
    EXPECT_EQ(HandModelsToRasterizer(Raster), 1);
    // The level's close: nothing more is submitted.
    CloseModelDrawing();
    EXPECT_EQ(GetModelDrawContext(), nullptr);
    Frame();
    EXPECT_EQ(HandModelsToRasterizer(Raster), 0);
    EXPECT_EQ(Raster.GetListHead(0), nullptr);
    World.m_apInstances.assign(1, nullptr);
}

// A level showing a thousand models at once (each its own draw item) with the
// game's rasterizer buffer of 512 commands and 51,200 bytes: every one is
// drawn, and the buffer keeps its own room for its other users.
TEST(WorldFrameTest, AThousandShownModelsAreAllDrawn)
{
    CVantorRasterizer Raster(512, 51200);
    CVantorWorld World(nullptr);
    constexpr uint32_t kModels = 1000;
    std::vector<CTriangleInstance> aModels(kModels);
    World.m_apInstances.assign(kModels, nullptr);
    World.m_nInstanceCount = int32_t(kModels);
    for (uint32_t i = 0; i < kModels; ++i)
    {
        aModels[i].m_nId = 0x01000000u | i;
        aModels[i].m_nFlags |= kVantorFlagVisible;
        aModels[i].m_nColour = 0xFF000000u | i;
        World.m_apInstances[i] = &aModels[i];
    }
    OpenModelDrawing();
    for (int nFrame = 0; nFrame < 2; ++nFrame)
    {
        BeginWorldVisibility();
        World.m_pActiveList = &aModels[0];
        for (uint32_t i = 0; i + 1 < kModels; ++i)
            aModels[i].m_pNextActive = &aModels[i + 1];
        BeginModelDrawing();
        EXPECT_EQ(SubmitWorldInstances(), int32_t(kModels));
        EXPECT_EQ(HandModelsToRasterizer(Raster), int32_t(kModels));
        std::vector<bool> abSeen(kModels, false);
        int32_t nCommands = 0;
        for (const SRenderCommand* c = Raster.GetListHead(0); c != nullptr && nCommands <= int32_t(kModels);
             c = c->m_pNext, ++nCommands)
        {
            EXPECT_EQ(c->m_nVertexCount, 3);
            uint32_t nColour = 0;
            std::memcpy(&nColour, c->m_pData + 12, 4);
            abSeen[nColour & 0xFFFFFFu] = true;
        }
        EXPECT_EQ(nCommands, int32_t(kModels));
        EXPECT_EQ(std::count(abSeen.begin(), abSeen.end(), true), int64_t(kModels));
        // The buffer's own room is still there for what comes after the models.
        EXPECT_TRUE(Raster.HasFreeCommand());
        EXPECT_GE(Raster.GetCommandCapacity(), 512 + int32_t(kModels));
    }
    CloseModelDrawing();
    World.m_apInstances.assign(kModels, nullptr);
}

// The list grows to its ceilings; beyond them the geometry is dropped and
// counted (the frame's hand-off reports it).
TEST(WorldFrameTest, TheDrawListGrowsToItsCeilingAndCountsWhatIsBeyond)
{
    CModelDrawList List(2, 16, 8, 8 * 3 * kPlainVertexBytes);
    const uint8_t abVertex[kPlainVertexBytes] = {};
    for (int i = 0; i < 10; ++i)
    {
        const bool bItem = List.NewDrawItem(kPlainMaterial, kDrawModeOpaque, kPlainVertexBytes, kDrawPrimitivePlain,
                                            uint32_t(i)) != nullptr;
        EXPECT_EQ(bItem, i < 8) << i;
        for (int k = 0; k < 3 && bItem; ++k)
            EXPECT_TRUE(List.AppendVertex(abVertex, kPlainVertexBytes));
    }
    EXPECT_EQ(List.GetItemCount(), 8);
    EXPECT_EQ(List.GetDroppedCount(), 2);
    EXPECT_FALSE(List.AppendVertex(abVertex, kPlainVertexBytes)) << "the bytes are at their ceiling";
    EXPECT_EQ(List.GetDroppedCount(), 3);
    List.Reset();
    EXPECT_EQ(List.GetDroppedCount(), 0);
}
