// The lights manager over an engine technique scope and the level's render
// targets, with engine lights registered by the test and the engine clock
// stepped by hand.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_view.h"
#include "render/engine/device_buffers.h"
#include "scene/instances/sarvel_light.h"
#include "support/deferred_scene.h"
#include "support/technique_fixture.h"

namespace LightsFixture
{
using namespace SarvelEngine;

class CLightsFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        ResetLights();
        ResetEngineClock();
        CreateLevelRenderTargets();
        SetupLevelLighting();
        ASSERT_NE(g_pLightsManager, nullptr);
    }
    void TearDown() override
    {
        ReleaseLevelRenderTargets();
        DeleteLightsManager();
        ResetLights();
    }
    // A game light registered in the engine list: its index.
    int32_t AddLight(int32_t p_nType, float p_fIntensity, float p_fRange, const float p_afPosition[3])
    {
        auto* p = new CSarvelBaseLight();
        p->m_nType = p_nType;
        p->m_fRange1 = p_fRange;
        for (int k = 0; k < 3; ++k)
        {
            p->m_afPosition[k] = p_afPosition[k];
            p->m_afColour[k] = 1.0f;
        }
        p->m_afPosition[3] = 1.0f;
        p->m_afDirection[1] = -1.0f;
        p->m_fSpotValue1 = 1.0f;
        p->SetIntensity(p_fIntensity);
        const int32_t n = RegisterLight(p, 0xFFFFFFFFu);
        EXPECT_GE(n, 0);
        return n;
    }
    // Advances the engine clock and runs the frame's fade update.
    void Step(float p_fSeconds)
    {
        AddEngineTime(p_fSeconds);
        g_pLightsManager->UpdateFades();
    }
    // The frame's light items per list (after BuildLightItems).
    std::vector<SDrawItem*> Items(int32_t p_nList)
    {
        std::vector<SDrawItem*> a;
        for (SDrawItem* p = g_pDrawList->GetDrawingList(e_DrawLayer_Indexed, uint32_t(p_nList)); p != nullptr;
             p = p->m_pNextInList)
            a.push_back(p);
        return a;
    }
    void BuildItems()
    {
        EngineUpdate(true);
        const float afEye[3] = {0, 500, -800}, afAt[3] = {0, 0, 0};
        DeferredScene::SetCamera(afEye, afAt, 64, 64);
        g_pLightsManager->m_pCachedSphere = nullptr;
        g_pLightsManager->m_pCachedQuad = nullptr;
        g_pLightsManager->BuildLightItems();
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
    }

    TechniqueTest::CTechniqueScope m_Scope{QELBRIN_DATA_DIR "/Shaders"};
};

} // namespace LightsFixture
