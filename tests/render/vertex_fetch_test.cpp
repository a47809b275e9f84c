// Draws whose vertices would be fetched past the end of a stream buffer are
// refused by the device, whatever the index values or ranges say.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_formats.h"
#include "render/gpu/gpu_resources.h"

using namespace Gpu;

namespace
{

class VertexFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CAdapter Adapter(e_Backend_Recording);
        SPresentParameters Params;
        Params.m_nBackBufferWidth = 64;
        Params.m_nBackBufferHeight = 64;
        ASSERT_EQ(Adapter.CreateDevice(nullptr, e_Create_HardwareVertexProcessing, Params, &m_pDevice), e_Result_Ok);
        // Four vertices of 12 bytes.
        ASSERT_EQ(m_pDevice->CreateVertexBuffer(48, e_Usage_WriteOnly, 0, e_Pool_Managed, &m_pVertices), e_Result_Ok);
        ASSERT_EQ(m_pDevice->CreateIndexBuffer(64, e_Usage_WriteOnly, e_Format_Index16, e_Pool_Managed, &m_pIndices),
                  e_Result_Ok);
        m_pDevice->SetStreamSource(0, m_pVertices, 0, 12);
        m_pDevice->SetIndices(m_pIndices);
        m_pDevice->SetFVF(e_FVF_XYZ);
    }
    void TearDown() override
    {
        m_pDevice->SetStreamSource(0, nullptr, 0, 0);
        m_pDevice->SetStreamSource(1, nullptr, 0, 0);
        m_pDevice->SetIndices(nullptr);
        m_pDevice->SetVertexDeclaration(nullptr);
        SafeRelease(m_pVertices);
        SafeRelease(m_pIndices);
        delete m_pDevice;
    }
    void SetIndices(const std::vector<uint16_t>& p_anIndices)
    {
        void* pData = nullptr;
        ASSERT_EQ(m_pIndices->Lock(0, 0, &pData, 0), e_Result_Ok);
        std::memset(pData, 0, 64);
        std::memcpy(pData, p_anIndices.data(), p_anIndices.size() * 2);
        ASSERT_EQ(m_pIndices->Unlock(), e_Result_Ok);
    }

    CDevice* m_pDevice = nullptr;
    CBuffer* m_pVertices = nullptr;
    CBuffer* m_pIndices = nullptr;
};

TEST_F(VertexFetchTest, IndexedDrawsStayInsideTheStreams)
{
    const struct
    {
        std::vector<uint16_t> anIndices;
        int32_t nBaseVertex;
        Result nExpected;
    } aCases[] = {
        {{0, 1, 2, 2, 1, 3}, 0, e_Result_Ok},
        {{65000, 1, 60000}, 0, e_Result_InvalidCall},  // indices far past four vertices
        {{0, 1, 4}, 0, e_Result_InvalidCall},          // one past the end
        {{0, 1, 2}, 1, e_Result_Ok},                   // base 1: vertices 1-3
        {{0, 1, 2}, 2, e_Result_InvalidCall},          // base 2: vertex 4
        {{1, 2, 3}, -1, e_Result_Ok},
        {{0, 1, 2}, -1, e_Result_InvalidCall},         // vertex -1
    };
    for (const auto& Case : aCases)
    {
        SetIndices(Case.anIndices);
        EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(e_Prim_TriangleList, Case.nBaseVertex, 0, 4, 0,
                                                  uint32_t(Case.anIndices.size() / 3)),
                  Case.nExpected)
            << Case.anIndices[0] << " base " << Case.nBaseVertex;
    }
}

TEST_F(VertexFetchTest, RangesAndDeclaredElementsStayInsideTheStreams)
{
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_Ok);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 1, 2), e_Result_InvalidCall);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, 1000, 100000), e_Result_InvalidCall);
    m_pDevice->SetStreamSource(0, m_pVertices, 12, 12);  // an offset leaves three vertices
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, 0, 1), e_Result_Ok);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_InvalidCall);

    // A declaration: a colour at offset 8 of a 12-byte stride in stream 1 reads 4 bytes per vertex.
    const SVertexElement aElements[2] = {{0, 0, e_DeclType_Float3, 0, e_DeclUsage_Position, 0, 0},
                                         {1, 8, e_DeclType_Color, 0, e_DeclUsage_Color, 0, 9}};
    CVertexDeclaration* pDeclaration = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(aElements, 2, &pDeclaration), e_Result_Ok);
    m_pDevice->SetVertexDeclaration(pDeclaration);
    m_pDevice->SetStreamSource(0, m_pVertices, 0, 12);
    m_pDevice->SetStreamSource(1, m_pVertices, 0, 12);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_Ok);
    m_pDevice->SetStreamSource(1, m_pVertices, 4, 12);  // the last colour would end at byte 52
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_InvalidCall);
    m_pDevice->SetVertexDeclaration(nullptr);
    pDeclaration->Release();
}

// The device works the limit out again after any change of the vertex input,
// and a draw from user vertices (which replace stream 0) neither uses nor
// leaves behind the limit of buffer-fed draws.
TEST_F(VertexFetchTest, TheLimitFollowsEveryInputChange)
{
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_Ok);
    m_pDevice->SetFVF(e_FVF_XYZ | e_FVF_Diffuse);  // 16 bytes a vertex on a 12-byte stride: three fit
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_InvalidCall);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, 0, 1), e_Result_Ok);
    m_pDevice->SetFVF(e_FVF_XYZ);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_Ok);

    const SVertexElement aElements[2] = {{0, 0, e_DeclType_Float3, 0, e_DeclUsage_Position, 0, 0},
                                         {1, 8, e_DeclType_Color, 0, e_DeclUsage_Color, 0, 9}};
    CVertexDeclaration* pDeclaration = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(aElements, 2, &pDeclaration), e_Result_Ok);
    m_pDevice->SetVertexDeclaration(pDeclaration);
    m_pDevice->SetStreamSource(1, m_pVertices, 4, 12);  // colours of vertices 0-2 only
    const float afUser[4 * 3] = {};
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, afUser, 12), e_Result_InvalidCall);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleList, 1, afUser, 12), e_Result_Ok);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_InvalidCall);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);  // without a buffer stream 0 reads a constant
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, 0, 1), e_Result_Ok);
    m_pDevice->SetStreamSource(0, m_pVertices, 0, 12);
    m_pDevice->SetStreamSource(1, m_pVertices, 36, 0);  // a zero stride: every vertex reads bytes 44-47
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_Ok);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 1, 2), e_Result_InvalidCall);  // stream 0 ends
    m_pDevice->SetStreamSource(1, m_pVertices, 37, 0);  // one byte past the end, for every vertex
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, 0, 1), e_Result_InvalidCall);
    m_pDevice->SetVertexDeclaration(nullptr);
    pDeclaration->Release();
}

// The device keeps what its draw checks read of the state between draws.
// Each case draws twice with the same state (the second draw takes the kept
// verdict), changes one thing the checks read and expects the next draw
// refused, without a draw reaching the backend.
TEST_F(VertexFetchTest, EachCheckSeesTheStateChangedSinceTheLastDraw)
{
    CBuffer* pSmall = nullptr;  // two vertices of 12 bytes
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(24, e_Usage_WriteOnly, 0, e_Pool_Managed, &pSmall), e_Result_Ok);
    CVertexDeclaration* pDeclaration = nullptr;
    const SVertexElement Position = {0, 0, e_DeclType_Float3, 0, e_DeclUsage_Position, 0, 0};
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(&Position, 1, &pDeclaration), e_Result_Ok);
    CShader* pShader = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader("void main() { gl_Position = vec4(0.0); }\n", &pShader), e_Result_Ok);
    CDevice& D = *m_pDevice;
    const struct
    {
        const char* szName;
        bool bIndexed;
        std::function<void()> Before;  // the vertex input the good draws use, when not the FVF
        std::function<void()> Change;
    } aCases[] = {
        {"FVF cleared", false, [] {}, [&] { D.SetFVF(0); }},
        {"declaration cleared", false, [&] { D.SetVertexDeclaration(pDeclaration); },
         [&] { D.SetVertexDeclaration(nullptr); }},
        {"vertex shader cleared", false,
         [&] {
             D.SetFVF(0);
             D.SetVertexShader(pShader);
         },
         [&] { D.SetVertexShader(nullptr); }},
        {"index buffer cleared", true, [] {}, [&] { D.SetIndices(nullptr); }},
        {"index values past the end", true, [] {}, [&] { SetIndices({0, 1, 4}); }},
        {"smaller stream buffer", false, [] {}, [&] { D.SetStreamSource(0, pSmall, 0, 12); }},
        {"stream offset", false, [] {}, [&] { D.SetStreamSource(0, m_pVertices, 24, 12); }},
        {"stream stride", false, [] {}, [&] { D.SetStreamSource(0, m_pVertices, 0, 24); }},
        {"wider FVF", false, [] {}, [&] { D.SetFVF(e_FVF_XYZRHW | e_FVF_Diffuse | e_FVF_Tex1); }},  // 28 bytes: two fit
    };
    for (const auto& Case : aCases)
    {
        SCOPED_TRACE(Case.szName);
        D.SetVertexShader(nullptr);
        D.SetVertexDeclaration(nullptr);
        D.SetFVF(e_FVF_XYZ);
        D.SetStreamSource(0, m_pVertices, 0, 12);
        D.SetIndices(m_pIndices);
        SetIndices({0, 1, 2});
        Case.Before();
        auto Draw = [&] {
            return Case.bIndexed ? D.DrawIndexedPrimitive(e_Prim_TriangleList, 0, 0, 4, 0, 1)
                                 : D.DrawPrimitive(e_Prim_TriangleList, 0, 1);
        };
        ASSERT_EQ(Draw(), e_Result_Ok);
        ASSERT_EQ(Draw(), e_Result_Ok);
        const uint64_t nDraws = D.GetStats().m_nDrawCalls;
        Case.Change();
        EXPECT_EQ(Draw(), e_Result_InvalidCall);
        EXPECT_EQ(D.GetStats().m_nDrawCalls, nDraws);
    }
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    SafeRelease(pShader);
    SafeRelease(pDeclaration);
    SafeRelease(pSmall);
}

// What the call itself brings is checked on every draw, the kept verdict
// on the state notwithstanding.
TEST_F(VertexFetchTest, TheCallIsCheckedOnEveryDraw)
{
    ASSERT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, 0, 1), e_Result_Ok);
    ASSERT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, 0, 1), e_Result_Ok);
    const uint64_t nDraws = m_pDevice->GetStats().m_nDrawCalls;
    const struct
    {
        uint32_t nType, nStart, nCount;
        Result nExpected;
    } aCases[] = {
        {0, 0, 1, e_Result_InvalidCall},
        {e_Prim_TriangleFan + 1, 0, 1, e_Result_InvalidCall},
        {e_Prim_TriangleList, 2, 1, e_Result_InvalidCall},  // vertices 2-4 of 0-3
        {e_Prim_TriangleStrip, 0, 3, e_Result_InvalidCall},  // five vertices
        {e_Prim_LineList, 0xFFFFFFF0u, 1, e_Result_InvalidCall},
        {e_Prim_TriangleList, 0, 0, e_Result_Ok},  // nothing to draw: no draw made
    };
    for (const auto& Case : aCases)
        EXPECT_EQ(m_pDevice->DrawPrimitive(Case.nType, Case.nStart, Case.nCount), Case.nExpected)
            << Case.nType << " from " << Case.nStart << " x " << Case.nCount;
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, nDraws);
    EXPECT_EQ(m_pDevice->DrawPrimitive(e_Prim_LineStrip, 0, 3), e_Result_Ok);  // four vertices
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, nDraws + 1);
}

TEST(VertexCountTest, EveryPrimitiveType)
{
    const struct
    {
        uint32_t nType, nPrimitives, nVertices;
    } aCases[] = {
        {e_Prim_PointList, 5, 5},     {e_Prim_LineList, 5, 10},      {e_Prim_LineStrip, 5, 6},
        {e_Prim_TriangleList, 5, 15}, {e_Prim_TriangleStrip, 5, 7}, {e_Prim_TriangleFan, 5, 7},
        {e_Prim_TriangleList, 0, 0},  {e_Prim_TriangleStrip, 0, 0}, {0, 5, 0},
        {e_Prim_TriangleFan + 1, 5, 0}, {0xFFFFFFFFu, 5, 0},
    };
    for (const auto& Case : aCases)
        EXPECT_EQ(GetVertexCount(Case.nType, Case.nPrimitives), Case.nVertices) << Case.nType << " x " << Case.nPrimitives;
}

}  // namespace
