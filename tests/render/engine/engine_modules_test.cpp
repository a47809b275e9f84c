// Engine module initialisation: the game's configuration, the defaults, the
// default texture behind handle -1, the hooks it wires and those it reports.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "render/engine/bitmap.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/handle_table.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_resources.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// The two texture classes are distinct types with distinct names.
static_assert(!std::is_same_v<CTextureHandle, Gpu::CTexture>);

// The record the game passes (its start-up values).
SEngineModuleConfig GameConfig()
{
    SEngineModuleConfig C;
    // Starts from the defaults, so a field not set below keeps a valid value; the mesh capacity is
    // one of these.
    SetDefaultEngineModuleConfig(&C);
    C.m_nFramePoolSize = 6u * 1024 * 1024;
    C.m_nFramePoolBufferCount = 1;
    C.m_nLevelPoolSize = 80u * 1024 * 1024;
    C.m_nPersistentPoolSize = 30u * 1024 * 1024;
    C.m_nNameTableCapacity = 6144;
    C.m_nBitmapCapacity = 2500;
    C.m_nTextureCapacity = 2500;
    C.m_nMaterialCapacity = 1500;
    C.m_nAnimationComposers = 30;
    C.m_nAnimationComposerPoolSize = 30720;
    C.m_nDynamicMeshRecords = 100;
    C.m_nDynamicVertexBufferSize = 1u * 1024 * 1024;
    return C;
}

// -1 until the hook has run, which tells a call with 30 from no call at all.
int32_t g_nComposers = -1;
bool InitComposers(int32_t p_nCount, int32_t) { return (g_nComposers = p_nCount) >= 0; }
void SelectList(int32_t, int32_t* p_pLayer, int32_t* p_pIndex)
{
    *p_pLayer = int32_t(e_DrawLayer_1);
    *p_pIndex = 0;
}

class EngineModulesTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(EngineModulesTest, GameConfigurationBringsEveryModuleUpAndLogsIt)
{
    SEngineGameHooks Hooks;
    Hooks.m_pfnInitAnimationComposers = &InitComposers;
    Hooks.m_pfnSelectDrawList = &SelectList;
    // The hooks go in before the start, because InitEngineModules calls the composer hook and
    // reports the hooks that are unset.
    SetEngineGameHooks(Hooks);
    const SEngineModuleConfig C = GameConfig();
    ASSERT_TRUE(InitEngineModules(&C));
    EXPECT_TRUE(AreEngineModulesUp());
    EXPECT_EQ(g_nComposers, 30);
    EXPECT_EQ(GetLevelPool()->GetBufferSize(), 80u * 1024 * 1024);
    EXPECT_EQ(GetFramePool()->GetBufferSize(), 6u * 1024 * 1024);
    // GameConfig does not set this capacity, so the 500 comes from the defaults.
    EXPECT_EQ(GetPolygonalCapacity(), 500);
    EXPECT_NE(g_pDrawList, nullptr);
    // Also leaves one mesh in use for the table figures read after the shutdown.
    EXPECT_GE(CreateCPUMesh(), 0);
    // Four game services stay unset here, each named.
    EXPECT_EQ(GetUnsetEngineHookCount(), 4);
    const std::string sDebug = m_Scope.ReadDebugLog();
    EXPECT_NE(sDebug.find("Engine modules initialized\n"), std::string::npos) << sDebug;
    EXPECT_NE(sDebug.find("Engine hook not set : camera views\n"), std::string::npos) << sDebug;

    // Shutting down writes the tables' use to engine.log.
    ShutdownEngineModules();
    const std::string sEngine = m_Scope.CloseAndReadEngineLog();
    // The test makes no texture itself, so the one in use was made by the start. The mesh counted
    // below is the one created above.
    EXPECT_NE(sEngine.find("Texture Handles\t\t= 1 / 2500  (Max ID = 0)\n"), std::string::npos) << sEngine;
    EXPECT_NE(sEngine.find("CPU Mesh Handles\t= 1 / 500  (Max ID = 0)\n"), std::string::npos) << sEngine;
    EXPECT_NE(sEngine.find("Engine hook not set : instance semantic lists\n"), std::string::npos) << sEngine;
}

TEST_F(EngineModulesTest, LogFrameStampsFollowTheEngineFrame)
{
    // Two updates, because the counter may still be at -1: one would bring it to 0 and the check
    // wants more than 0.
    EngineUpdate(true);
    EngineUpdate(true);
    const int32_t nFrame = GetEngineFrameCounter();
    ASSERT_GT(nFrame, 0);
    EngineLog(true, false, "stamped line\n");
    const std::string sLog = m_Scope.ReadDebugLog();
    EXPECT_NE(sLog.find("[F:" + std::to_string(nFrame) + "] stamped line\n"), std::string::npos) << sLog;
}

// Global semantic values are kept in the level pool: a shutdown and a new
// start (a new pool) leave none behind to be read or searched.
TEST_F(EngineModulesTest, GlobalSemanticValuesGoWithTheModules)
{
    const int32_t nGloss = ResourceTest::SemanticId("GLOSS", e_SemanticType_Float);
    ASSERT_GE(nGloss, 0);
    const float fValue = 0.75f;
    // Runs twice: first with a shutdown between the two starts, then with a second start on top of
    // running modules. Both ways must drop the old value, which lies in the old pool's memory.
    for (bool bShutdownFirst : {true, false})
    {
        ASSERT_TRUE(InitEngineModules(nullptr));
        ASSERT_TRUE(SetGlobalSemanticValue(nGloss, &fValue));
        ASSERT_NE(GetGlobalSemanticValue(nGloss), nullptr);
        if (bShutdownFirst)
            ShutdownEngineModules();
        ASSERT_TRUE(InitEngineModules(nullptr));
        EXPECT_EQ(GetGlobalSemanticValue(nGloss), nullptr) << bShutdownFirst;
        // The semantic's id outlives the restart; only its value is gone, so it can be set again.
        EXPECT_TRUE(SetGlobalSemanticValue(nGloss, &fValue));
        ShutdownEngineModules();
    }
}

TEST_F(EngineModulesTest, NoRecordRunsWithTheDefaults)
{
    // A null record is allowed and stands for the default configuration.
    ASSERT_TRUE(InitEngineModules(nullptr));
    EXPECT_EQ(GetLevelPool()->GetBufferSize(), kDefaultLevelPoolSize);
    EXPECT_EQ(GetFramePool()->GetBufferSize(), kDefaultFramePoolSize);
    EXPECT_EQ(GetPersistentPool()->GetBufferSize(), kDefaultPersistentPoolSize);
    EXPECT_EQ(GetBitmapTable()->GetCapacity(), uint32_t(kDefaultBitmapCapacity));
    EXPECT_EQ(GetPolygonalCapacity(), kDefaultMeshCapacity);
}

TEST_F(EngineModulesTest, HandleMinusOneBindsTheTransparentPointSampledDefault)
{
    const int32_t t = GetDefaultTexture();
    ASSERT_GE(t, 0);
    EXPECT_EQ(GetTextureBitmap(t), GetDefaultBitmap());
    const CTextureHandle* pTexture = GetTexture(t);
    EXPECT_EQ(pTexture->m_nMagFilter, 1u);
    EXPECT_EQ(pTexture->m_nMinFilter, 1u);
    EXPECT_EQ(pTexture->m_nMipFilter, 0u);
    // The default bitmap is kept outside the level pool, so it does not depend on that pool's
    // memory between levels.
    EXPECT_FALSE(GetBitmapTable()->IsInLevelPool(GetDefaultBitmap()));
    ASSERT_TRUE(BindTexture(-1, 0));
    const SSamplerRecord& Sampler = GetCurrentStateRecord()->m_aSamplers[0];
    ASSERT_NE(Sampler.m_pBitmap, nullptr);
    // Handle -1 is resolved when binding: the sampler holds the default bitmap's own resource,
    // along with its filters.
    EXPECT_EQ(Sampler.m_pBitmap, GetBitmap(GetDefaultBitmap())->m_pResource);
    EXPECT_EQ(Sampler.m_nMagFilter, 1u);
    // The pointer is good until UnlockBitmap, so the bytes are compared before that call.
    const uint8_t* pBits = static_cast<const uint8_t*>(LockBitmap(GetDefaultBitmap(), 0, 0));
    ASSERT_NE(pBits, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pBits[i], 0);
    UnlockBitmap(GetDefaultBitmap(), 0);
}

TEST_F(EngineModulesTest, RenderItemsReachTheModelModule)
{
    // The render items ask the model module for part materials: wired, an
    // unknown model answers -1 rather than nothing at all.
    SSemanticSource Source;
    Source.m_nPolygonalModel = 3;
    // The key packs the material from bit 14, the model from bit 6 and the part below. The unknown
    // model's material of -1 shows up as 0xFF, its low 8 bits.
    EXPECT_EQ(GetPartSortKey(&Source, 1), ((0xFFu << 14) | (3u << 6) | 1u));
    SPolygonalModelDesc Desc;
    Desc.m_nPartCount = 1;
    // The model has to be prepared with its part count before a part's streams can be set.
    ASSERT_TRUE(PreparePolygonalStreams(3, Desc));
    SPolygonalPartDesc Part;
    Part.m_nMaterial = 7;
    Part.m_aStreams[0].m_nFileCode = 1;
    Part.m_anTriangleCount[0] = 1;
    Part.m_anVertexCount[0] = 3;
    ASSERT_TRUE(SetPolygonalPartStreams(3, Part));
    // Now the material is known: 7 << 14 is 114688 and 3 << 6 is 192, so part 0 has the key
    // 114880.
    EXPECT_EQ(GetPartSortKey(&Source, 0), ((7u << 14) | (3u << 6)));
}

TEST_F(EngineModulesTest, AFailedPoolEndsTheStartAtThatStep)
{
    // Modules already up are taken down first, so that what is seen afterwards comes from the
    // failed start.
    ShutdownEngineModules();
    SEngineModuleConfig C = GameConfig();
    C.m_nLevelPoolSize = 0; // refused
    EXPECT_FALSE(InitEngineModules(&C));
    EXPECT_FALSE(AreEngineModulesUp());
    // The frame pool is made before the level pool, and the failure does not take it back: it
    // still has the size asked for, although the modules do not count as up.
    EXPECT_EQ(GetFramePool()->GetBufferSize(), 6u * 1024 * 1024);
}

} // namespace
