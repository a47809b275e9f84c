// The effect renderers: quad geometry by angle, size mode and normal, lists,
// techniques and transparency types by blend mode, beams, the flame ribbon.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/bramble_fx.h"
#include "fx/fx_renderers.h"
#include "render/device/viewports.h"
#include "support/fx_item_recorder.h"

namespace
{
using FxTest::CItemRecorder;

SVector3 Corner(const SFxDrawItem& i, int k)
{
    return {i.m_aVertices[k].m_fX, i.m_aVertices[k].m_fY, i.m_aVertices[k].m_fZ};
}
void ExpectNear(const SVector3& a, const SVector3& b, const char* p_szWhat)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << p_szWhat;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << p_szWhat;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << p_szWhat;
}

SFxParticle Particle()
{
    SFxParticle p;
    p.m_vPosition = {10, 20, 30};
    p.m_fSize = 2.0f;
    return p;
}

TEST(FxRenderersTest, ParticleQuadFollowsAngleAndSizeMode)
{
    CItemRecorder Rec;
    // View 0 looks along z with R0 = x and R1 = y.
    SFxParticle p = Particle();
    DrawFxParticle(p, 0);
    // Angle 0: X = R0, Y = -R1; fan order P-X-Y, P-X+Y, P+X+Y, P+X-Y.
    ExpectNear(Corner(Rec.m_aItems[0], 0), {9, 21, 30}, "angle 0 first corner");
    ExpectNear(Corner(Rec.m_aItems[0], 2), {11, 19, 30}, "angle 0 third corner");
    p.m_nAngle = 128; // a quarter turn: X along R1, Y along R0
    DrawFxParticle(p, 0);
    ExpectNear(Corner(Rec.m_aItems[1], 0), {9, 19, 30}, "angle 128");
    p.m_nAngle = 512;
    DrawFxParticle(p, 0);
    p.m_nAngle = -1;
    DrawFxParticle(p, 0);
    p.m_nAngle = 511;
    DrawFxParticle(p, 0);
    for (int k = 0; k < 4; ++k)
    {
        ExpectNear(Corner(Rec.m_aItems[2], k), Corner(Rec.m_aItems[0], k), "512 = 0");
        ExpectNear(Corner(Rec.m_aItems[3], k), Corner(Rec.m_aItems[4], k), "-1 = 511");
    }
    // Size mode 1: 10 wide and 40 tall; any other mode ignores them.
    p.m_nAngle = 0;
    p.m_nSizeMode = 1;
    p.m_fWidth = 10.0f;
    p.m_fHeight = 40.0f;
    DrawFxParticle(p, 0);
    ExpectNear(Corner(Rec.m_aItems[5], 0), {5, 40, 30}, "size mode 1");
    p.m_nSizeMode = 2;
    DrawFxParticle(p, 0);
    ExpectNear(Corner(Rec.m_aItems[6], 0), {9, 21, 30}, "size mode 2");
    // A view that is not enabled adds nothing.
    DisableViewport(2);
    DrawFxParticle(p, 2);
    EXPECT_EQ(Rec.m_aItems.size(), 7u);
}

TEST(FxRenderersTest, BlendModeChoosesListTechniqueAndTransparency)
{
    CItemRecorder Rec;
    struct SRow
    {
        int m_nMode, m_nVariant, m_nList, m_nTechnique;
        float m_fType;
        bool m_bZFade;
    } aRows[] = {
        {0, 0, 7, e_FxTechnique_PositionColorTex, 2, false},
        {0, 4, 7, e_FxTechnique_PositionColorTex, 1, false},
        {0, 5, 7, e_FxTechnique_PositionColorTex, 2, false},
        {1, 0, 7, e_FxTechnique_Soft, 2, true},
        {2, 4, 21, e_FxTechnique_PositionColorTex, 1, false},
        {3, 0, 23, e_FxTechnique_PositionColorTex, 2, false},
        {4, 0, 25, e_FxTechnique_PositionColorTex, 5, false},
        {5, 4, 25, e_FxTechnique_Screen, 6, false},
        {6, 0, 26, e_FxTechnique_PositionColorTex, 3, false},
        {7, 4, 26, e_FxTechnique_Screen, 4, false},
        {8, 0, 26, e_FxTechnique_Soft, 3, true},
        {9, 0, 7, e_FxTechnique_PositionColorTex, 2, false},
        {-3, 4, 7, e_FxTechnique_PositionColorTex, 1, false},
    };
    for (const SRow& r : aRows)
    {
        SFxParticle p = Particle();
        p.m_nBlendMode = r.m_nMode;
        p.m_nAlphaVariant = r.m_nVariant;
        p.m_fZFadeDist = 44.0f;
        Rec.m_aItems.clear();
        DrawFxParticle(p, 0);
        ASSERT_EQ(Rec.m_aItems.size(), 1u);
        const SFxDrawHeader& h = Rec.m_aItems[0].m_Header;
        EXPECT_EQ(h.m_nList, r.m_nList) << r.m_nMode;
        EXPECT_EQ(h.m_nTechnique, r.m_nTechnique) << r.m_nMode;
        EXPECT_EQ(h.m_fTransparencyType, r.m_fType) << r.m_nMode << "/" << r.m_nVariant;
        EXPECT_EQ(h.m_bHasZFadeDist, r.m_bZFade) << r.m_nMode;
        if (r.m_bZFade)
        {
            EXPECT_EQ(h.m_fZFadeDist, 44.0f);
        }
        EXPECT_EQ(h.m_nPrimitive, 1);
        EXPECT_EQ(h.m_nTextureId, -1);
        EXPECT_EQ(h.m_nDiffuseHandle, 0); // no texture: handle 0
    }
    // Axis particles never take a depth-fade distance.
    SFxAxisParticle a;
    a.m_nBlendMode = 1;
    a.m_fSize = 2.0f;
    Rec.m_aItems.clear();
    DrawFxAxisParticle(a);
    EXPECT_FALSE(Rec.m_aItems[0].m_Header.m_bHasZFadeDist);
}

TEST(FxRenderersTest, UVModesColourAndSurfaceAxes)
{
    CItemRecorder Rec;
    SFxParticle p = Particle();
    p.m_aColor[0] = 0x11;
    p.m_aColor[1] = 0x22;
    p.m_aColor[2] = 0x33;
    p.m_aColor[3] = 0x44;
    p.m_nUVMode = 3;
    DrawFxParticle(p, 0);
    const SFxDrawItem& i = Rec.m_aItems[0];
    EXPECT_EQ(i.m_aVertices[2].m_nColor, 0x44112233u);
    EXPECT_EQ(i.m_aVertices[0].m_fU, 1.0f);
    EXPECT_EQ(i.m_aVertices[0].m_fV, 1.0f);
    EXPECT_EQ(i.m_aVertices[2].m_fU, 0.0f);
    p.m_nUVMode = 6;
    p.m_fU0 = 0.25f;
    p.m_fV0 = 0.5f;
    p.m_fU1 = 0.75f;
    p.m_fV1 = 1.0f;
    DrawFxParticle(p, 0);
    EXPECT_EQ(Rec.m_aItems[1].m_aVertices[1].m_fU, 0.25f);
    EXPECT_EQ(Rec.m_aItems[1].m_aVertices[1].m_fV, 1.0f);
    EXPECT_EQ(Rec.m_aItems[1].m_aVertices[3].m_fU, 0.75f);
    EXPECT_EQ(Rec.m_aItems[1].m_aVertices[3].m_fV, 0.5f);
    // A flat surface particle: axes along the diagonals (1,0,-1)/r2 and (1,0,1)/r2.
    SFxSurfaceParticle s;
    s.m_vPosition = {0, 0, 0};
    s.m_vNormal = {0, 1, 0};
    s.m_fSize = 2.0f;
    DrawFxSurfaceParticle(s);
    const float r = 1.0f / std::sqrt(2.0f);
    // B = (1,0,-1)/r2, T = B x n = (1,0,1)/r2; X = T, Y = B at angle 0.
    ExpectNear(Corner(Rec.m_aItems[2], 0), {-2 * r, 0, 0}, "flat first corner");
    ExpectNear(Corner(Rec.m_aItems[2], 1), {0, 0, -2 * r}, "flat second corner");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Corner(Rec.m_aItems[2], k).y, 0.0f);
}

TEST(FxRenderersTest, BeamsAndDustQuads)
{
    CItemRecorder Rec;
    // Seen along z, a beam along x: side = f x d = z x x = y.
    DrawFxBeam({0, 0, 0}, {2, 0, 0}, 10.0f, 2.0f, -1, false, true, 0xFF0000FFu, 0x00FF0000u, false, true,
               50.0f);
    const SFxDrawItem& b = Rec.m_aItems[0];
    ExpectNear(Corner(b, 0), {5, 1, 0}, "head +side");
    ExpectNear(Corner(b, 2), {-5, -1, 0}, "tail -side");
    EXPECT_EQ(b.m_aVertices[1].m_nColor, 0xFF0000FFu);
    EXPECT_EQ(b.m_aVertices[3].m_nColor, 0x00FF0000u);
    EXPECT_EQ(b.m_aVertices[0].m_fV, 1.0f); // flipped v
    EXPECT_EQ(b.m_Header.m_nList, 7);
    EXPECT_EQ(b.m_Header.m_nTechnique, e_FxTechnique_Soft);
    EXPECT_TRUE(b.m_Header.m_bHasZFadeDist);
    EXPECT_EQ(b.m_Header.m_fZFadeDist, 50.0f);
    DrawFxBeam({0, 0, 0}, {1, 0, 0}, 10.0f, 2.0f, -1, false, false, 0, 0, true, true, -1.0f);
    EXPECT_FALSE(Rec.m_aItems[1].m_Header.m_bHasZFadeDist);
    EXPECT_EQ(Rec.m_aItems[1].m_Header.m_fTransparencyType, 1.0f);
    // No direction: every corner falls on the centre.
    DrawFxBeam({3, 4, 5}, {0, 0, 0}, 10.0f, 2.0f, -1, false, false, 0, 0, false, false, 0.0f);
    for (int k = 0; k < 4; ++k)
        ExpectNear(Corner(Rec.m_aItems[2], k), {3, 4, 5}, "zero beam");
    DrawFxBeamAlpha({0, 0, 0}, {1, 0, 0}, 1, 1, -1, false, false, 0, 0, false);
    DrawFxBeamAdditive({0, 0, 0}, {1, 0, 0}, 1, 1, -1, false, false, 0, 0, true, false);
    EXPECT_EQ(Rec.m_aItems[3].m_Header.m_nList, 26);
    EXPECT_EQ(Rec.m_aItems[4].m_Header.m_nList, 25);
    EXPECT_EQ(Rec.m_aItems[4].m_Header.m_fTransparencyType, 6.0f);
    DrawFxProjectileQuad({0, 0, 0}, {1, 0, 0}, 4.0f, 0);
    ExpectNear(Corner(Rec.m_aItems[5], 0), {3, 2, 0}, "projectile shape 0: length 6, width 4");
    EXPECT_EQ(Rec.m_aItems[5].m_Header.m_nTextureId, kFxTexSparkle);
    EXPECT_EQ(Rec.m_aItems[5].m_aVertices[2].m_nColor, 0xFFFFFFFFu);
    DrawFxDustQuad({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 4.0f, -1, true, 0x40404040u);
    const SFxDrawItem& d = Rec.m_aItems[6];
    EXPECT_EQ(d.m_Header.m_nPrimitive, 2);
    ExpectNear(Corner(d, 0), {2, 0, 0}, "dust q0");
    ExpectNear(Corner(d, 3), {-2, 4, 0}, "dust q3");
    EXPECT_EQ(d.m_aVertices[0].m_fU, 1.0f);
}

TEST(FxRenderersTest, FlameRibbonIsTransparentAlongItsOutline)
{
    CItemRecorder Rec;
    DrawFxFlameStrip({0, 0, 0}, 100.0f, 50.0f, -1, 0.1f, 0.5f, 0.0f, 0xFF505050u, true, 1.0f, 1.0f, 0.35f);
    ASSERT_EQ(Rec.m_aItems.size(), 1u);
    const SFxDrawItem& f = Rec.m_aItems[0];
    EXPECT_EQ(f.m_Header.m_nList, 21);
    EXPECT_EQ(f.m_Header.m_nPrimitive, 0);
    EXPECT_EQ(f.m_Header.m_nVertexCount, 36);
    EXPECT_EQ(f.m_Header.m_nTechnique, e_FxTechnique_Soft);
    EXPECT_FALSE(f.m_Header.m_bHasZFadeDist);
    EXPECT_EQ(f.m_Header.m_fTransparencyType, 2.0f);
    // Triangle (0,1,5): grid vertex 5 is the only coloured one of the three.
    EXPECT_EQ(f.m_aVertices[0].m_nColor, 0u);
    EXPECT_EQ(f.m_aVertices[1].m_nColor, 0u);
    EXPECT_EQ(f.m_aVertices[2].m_nColor, 0xFF505050u);
    int nColoured = 0;
    for (int i = 0; i < 36; ++i)
        if (f.m_aVertices[i].m_nColor != 0)
            ++nColoured;
    EXPECT_EQ(nColoured, 14); // vertices 5 and 6 appear in 7 triangles each
    // Base row at the base, width 100, along S = (f.z, 0, -f.x) = (1, 0, 0);
    // top row at height 50, half the width; v = H/W + t on top, t at the base.
    ExpectNear(Corner(f, 20), {-50, 0, 0}, "base vertex 8 (third of triangle 4, 5, 8)");
    ExpectNear(Corner(f, 0), {-25, 50, 0}, "top vertex 0");
    EXPECT_NEAR(f.m_aVertices[0].m_fV, 0.6f, 1e-6f);
    EXPECT_NEAR(f.m_aVertices[20].m_fV, 0.1f, 1e-6f);
}
} // namespace
