#pragma once

// A recorder of the 2D layer's quads for the ui tests: the built Common bank
// (textures with their sizes, no device needed), the authored region table,
// and a back buffer given by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/data_paths.h"
#include "render/resources/resource_banks.h"
#include "ui/sprite2d.h"

namespace UiTest
{

inline SarvelEngine::SDrawItem* Record(const SOverlayQuad& p_Quad, void* p_pUser)
{
    static_cast<std::vector<SOverlayQuad>*>(p_pUser)->push_back(p_Quad);
    return nullptr;
}

class RecorderTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        InstallResourceReaders(0, false);
        s_bLoaded = LoadResourceFile("/Layer1/Common_PC", ".eng", 0xFFFFFFFFu, -1);
    }
    static void TearDownTestSuite() { FreeResourceBank(0, 0xFFFFFFFFu); }
    void SetUp() override
    {
        ASSERT_TRUE(s_bLoaded) << GetLastResourceMessage();
        ResetSpriteRegions();
        SetScreen(960.0f, 720.0f, 0, 1);
        SetOverlayQuadSink(Record, &m_aQuads);
        Reset2DView();
        Set2DTextLayer(-1);
    }
    void TearDown() override
    {
        SetOverlayQuadSink(nullptr, nullptr);
        Set2DScreenOverride(nullptr);
    }
    void SetScreen(float p_fWidth, float p_fHeight, int32_t p_nAspectClass, int32_t p_nDefaultMode)
    {
        S2DScreen Screen;
        Screen.m_fWidth = p_fWidth;
        Screen.m_fHeight = p_fHeight;
        Screen.m_nAspectClass = p_nAspectClass;
        Screen.m_nDefaultMode = p_nDefaultMode;
        Set2DScreenOverride(&Screen);
    }
    // Left, top, right, bottom of a recorded quad (fractions of the back buffer).
    static void Bounds(const SOverlayQuad& p_Quad, float p_afOut[4])
    {
        p_afOut[0] = p_afOut[1] = 1e9f;
        p_afOut[2] = p_afOut[3] = -1e9f;
        for (const SOverlayVertex& V : p_Quad.m_aVertices)
        {
            p_afOut[0] = std::min(p_afOut[0], V.m_fX);
            p_afOut[1] = std::min(p_afOut[1], V.m_fY);
            p_afOut[2] = std::max(p_afOut[2], V.m_fX);
            p_afOut[3] = std::max(p_afOut[3], V.m_fY);
        }
    }

    std::vector<SOverlayQuad> m_aQuads;
    static inline bool s_bLoaded = false;
};

}  // namespace UiTest
