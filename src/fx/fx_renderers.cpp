/*
 * Turns effect records and plain arguments into textured quads and ribbons and queues them for
 * drawing. The particle functions work out two half-edge vectors for BuildParticleQuad, the beam
 * and projectile functions share BuildBeam, and the dust and flame functions place their own
 * vertices. A finished item goes through Submit to the installed sink, or by default to the
 * frame's draw list; vertex batches take a parallel path through SubmitFxBatch. FillFxAngleTables
 * has to run before particles are drawn, and RefreshFxViewBases once per frame, because the shapes
 * read these shared arrays and not the camera. Queued data is copied into the frame pool, since it
 * is rendered after the call that built it has returned.
 */
#include "fx/fx_renderers.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "fx/bramble_fx.h"
#include "fx/fx_draw.h"
#include "render/device/viewports.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/mixed_allocator.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "scene/camera/cameras.h"

// Identity rows give a draw made before the first RefreshFxViewBases usable axes; zero rows would
// collapse its quad to a point.
SFxViewBasis g_aFxViewBasis[4] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
};
SVector3 g_aFxViewPosition[4] = {};
// Both tables hold zeros until FillFxAngleTables runs, and a particle drawn with them shrinks to a
// point, as both its edge vectors come out zero.
float g_aFxCos[512];
float g_aFxSin[512];

namespace
{
// Null means the draw list; see Submit.
PFN_FxDrawSink s_pfnSink = nullptr;
void* s_pSinkUser = nullptr;
PFN_FxBatchSink s_pfnBatchSink = nullptr;
void* s_pBatchSinkUser = nullptr;
// Atomic, so batches submitted from several threads at once still get different serials.
std::atomic<uint32_t> s_nBatchSerial{0};

SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Sub(const SVector3& a, const SVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVector3 Scale(const SVector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector stays zero.
SVector3 Normalise(const SVector3& a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

// The sink receives a reference to an item on the caller's stack, so it has to copy whatever it
// wants to keep. The draw list's result is dropped: an item that finds no room is not drawn this
// frame.
void Submit(const SFxDrawItem& p_rItem)
{
    if (s_pfnSink != nullptr)
        s_pfnSink(p_rItem, s_pSinkUser);
    else
        QueueFxItemOnDrawList(p_rItem);
}

// Bits 16 to 23 of a texture id hold its resource type. A negative id, an id of another type or a
// texture the bank does not return leaves handle 0 and a null texture, and the item is still
// submitted.
void SetTexture(SFxDrawHeader& h, int32_t p_nTextureId)
{
    h.m_nTextureId = p_nTextureId;
    h.m_nDiffuseHandle = 0;
    h.m_pTexture = nullptr;
    if (p_nTextureId < 0 || ((uint32_t(p_nTextureId) >> 16) & 0xFFu) != uint32_t(e_Resource_Texture))
        return;
    const auto* pTexture = static_cast<const STexture2D*>(GetBankResource(uint32_t(p_nTextureId)));
    if (pTexture == nullptr)
        return;
    h.m_pTexture = pTexture;
    // A texture can be in the bank with a negative engine handle; the item then keeps the texture
    // pointer but carries handle 0.
    h.m_nDiffuseHandle = pTexture->m_nEngineTexture >= 0 ? pTexture->m_nEngineTexture : 0;
}

void SetVertex(SFxDrawVertex& v, const SVector3& p, uint32_t c)
{
    v.m_fX = p.x;
    v.m_fY = p.y;
    v.m_fZ = p.z;
    v.m_nColor = c;
}

struct SBlendRow
{
    int32_t m_nList;
    int32_t m_nTechnique;
    // Transparency types: BuildParticleQuad takes the alternate one when the record's alpha
    // variant is 4, otherwise the normal one.
    float m_fNormal, m_fAlternate;
    bool m_bZFade;
};
// Picks draw list, technique and transparency types for a blend mode. A mode outside 0 to 8 falls
// back to row 0. For example, mode 4 with alpha variant 4 gives list 25 and type 6, and mode 1
// gives list 7 with the soft technique.
const SBlendRow& BlendRow(int32_t p_nMode)
{
    static const SBlendRow s_aRows[9] = {
        {7, e_FxTechnique_PositionColorTex, 2, 1, false},
        {7, e_FxTechnique_Soft, 2, 1, true},
        {21, e_FxTechnique_PositionColorTex, 2, 1, false},
        {23, e_FxTechnique_PositionColorTex, 2, 1, false},
        {25, e_FxTechnique_PositionColorTex, 5, 6, false},
        {25, e_FxTechnique_Screen, 5, 6, false},
        {26, e_FxTechnique_PositionColorTex, 3, 4, false},
        {26, e_FxTechnique_Screen, 3, 4, false},
        {26, e_FxTechnique_Soft, 3, 4, true},
    };
    return p_nMode >= 0 && p_nMode <= 8 ? s_aRows[p_nMode] : s_aRows[0];
}

// The quad common to the three particle kinds: header by blend mode, the four
// corners P -/+ X -/+ Y, one colour, texture coordinates by UV mode.
template <class R>
void BuildParticleQuad(const R& p, const SVector3& X, const SVector3& Y, bool p_bZFadeAllowed,
                       bool p_bAtlasAllowed)
{
    SFxDrawItem Item;
    SFxDrawHeader& h = Item.m_Header;
    const SBlendRow& Row = BlendRow(p.m_nBlendMode);
    h.m_nList = Row.m_nList;
    h.m_nTechnique = Row.m_nTechnique;
    h.m_fTransparencyType = p.m_nAlphaVariant == 4 ? Row.m_fAlternate : Row.m_fNormal;
    // The fade distance is passed on only when the blend row is a fading one (modes 1 and 8) and
    // the particle kind allows it; otherwise the header says there is none.
    h.m_bHasZFadeDist = Row.m_bZFade && p_bZFadeAllowed;
    h.m_fZFadeDist = h.m_bHasZFadeDist ? p.m_fZFadeDist : 0.0f;
    h.m_nPrimitive = 1;
    h.m_nVertexCount = 4;
    // The centre becomes the draw item's position in QueueFxItemOnDrawList.
    h.m_afReference[0] = p.m_vPosition.x;
    h.m_afReference[1] = p.m_vPosition.y;
    h.m_afReference[2] = p.m_vPosition.z;
    SetTexture(h, p.m_nTextureId);
    const uint32_t c = FxColorWord(p.m_aColor);
    const SVector3& P = p.m_vPosition;
    // The corners run round the edge of the quad, as a fan needs: it draws 0-1-2 and 0-2-3.
    // Another order would fold the quad over itself.
    SetVertex(Item.m_aVertices[0], Sub(Sub(P, X), Y), c);
    SetVertex(Item.m_aVertices[1], Add(Sub(P, X), Y), c);
    SetVertex(Item.m_aVertices[2], Add(Add(P, X), Y), c);
    SetVertex(Item.m_aVertices[3], Sub(Add(P, X), Y), c);
    // One U,V pair per corner, in the corner order above. Mode 0 is the plain texture, mode 1
    // mirrors V, mode 2 mirrors U and mode 3 mirrors both.
    static const float s_aaUV[4][8] = {{0, 0, 0, 1, 1, 1, 1, 0},
                                       {0, 1, 0, 0, 1, 0, 1, 1},
                                       {1, 0, 1, 1, 0, 1, 0, 0},
                                       {1, 1, 1, 0, 0, 0, 0, 1}};
    // These plain coordinates remain for modes the branches below do not handle, including mode 6
    // when the particle kind has no atlas rectangle.
    float afUV[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    if (p.m_nUVMode >= 0 && p.m_nUVMode <= 3)
        std::memcpy(afUV, s_aaUV[p.m_nUVMode], sizeof afUV);
    else if (p.m_nUVMode == 6 && p_bAtlasAllowed)
    {
        // Same corner order as mode 0, with the rectangle's edges in place of 0 and 1.
        const float a[8] = {p.m_fU0, p.m_fV0, p.m_fU0, p.m_fV1, p.m_fU1, p.m_fV1, p.m_fU1, p.m_fV0};
        std::memcpy(afUV, a, sizeof afUV);
    }
    for (int k = 0; k < 4; ++k)
    {
        Item.m_aVertices[k].m_fU = afUV[2 * k];
        Item.m_aVertices[k].m_fV = afUV[2 * k + 1];
    }
    Submit(Item);
}

// Gives half sizes because the quad reaches that far to both sides of its centre. Size mode 1 uses
// width and height separately; other modes make a square, so a size of 3 gives 1.5 and 1.5.
template <class R> void HalfExtents(const R& p, float& hw, float& hh)
{
    if (p.m_nSizeMode == 1)
    {
        hw = p.m_fWidth * 0.5f;
        hh = p.m_fHeight * 0.5f;
    }
    else
        hw = hh = p.m_fSize * 0.5f;
}

// The forward axis of view 0's camera.
const SVector3& ViewForward()
{
    // Beams and flame ribbons are turned towards this one view; they are built once and not per
    // view.
    return g_aFxViewBasis[0].m_aRows[2];
}

// Builds a beam centred on C, with its head at C + d*L/2 and its tail at C - d*L/2. With C at the
// origin, view axis (0,0,1), direction (0,1,0), L 4 and W 2, side is (-1,0,0) and the corners are
// (-1,2,0), (1,2,0), (1,-2,0), (-1,-2,0). List, transparency type and technique are left to the
// caller.
void BuildBeam(const SVector3& C, const SVector3& p_vDirection, float L, float W, int32_t p_nTextureId,
               bool p_bFlipU, bool p_bFlipV, uint32_t p_nHead, uint32_t p_nTail, SFxDrawItem& Item)
{
    const SVector3 d = Normalise(p_vDirection);
    // Perpendicular to both the view axis and the beam, so the broad side faces the viewer. When
    // the beam points straight along the view axis, or has no direction, side is zero and the quad
    // has no width.
    const SVector3 side = Normalise(Cross(ViewForward(), d));
    const SVector3 H = Add(C, Scale(d, L * 0.5f));
    const SVector3 q0 = Add(H, Scale(side, W * 0.5f));
    const SVector3 q1 = Sub(H, Scale(side, W * 0.5f));
    const SVector3 q2 = Sub(q1, Scale(d, L));
    const SVector3 q3 = Sub(q0, Scale(d, L));
    SFxDrawHeader& h = Item.m_Header;
    h.m_nPrimitive = 1;
    h.m_nVertexCount = 4;
    h.m_afReference[0] = C.x;
    h.m_afReference[1] = C.y;
    h.m_afReference[2] = C.z;
    SetTexture(h, p_nTextureId);
    SetVertex(Item.m_aVertices[0], q0, p_nHead);
    SetVertex(Item.m_aVertices[1], q1, p_nHead);
    SetVertex(Item.m_aVertices[2], q2, p_nTail);
    SetVertex(Item.m_aVertices[3], q3, p_nTail);
    // U runs across the width and V from head (0) to tail (1); a flip replaces a coordinate by one
    // minus itself.
    const float u[4] = {0, 1, 1, 0};
    const float v[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k)
    {
        Item.m_aVertices[k].m_fU = p_bFlipU ? 1.0f - u[k] : u[k];
        Item.m_aVertices[k].m_fV = p_bFlipV ? 1.0f - v[k] : v[k];
    }
}
} // namespace

// Index 128 is a quarter turn, so its cosine is about 0 and its sine 1. With 512 entries a caller
// can wrap an angle with a bit mask.
void FillFxAngleTables()
{
    for (int k = 0; k < 512; ++k)
    {
        const double a = double(k) * 2.0 * 3.14159265358979323846 / 512.0;
        g_aFxCos[k] = float(std::cos(a));
        g_aFxSin[k] = float(std::sin(a));
    }
}

// Copies the cameras once, so effects drawn later in the frame agree on one view; a camera that
// moves afterwards is not noticed until the next call.
void RefreshFxViewBases()
{
    for (int32_t n = 0; n < 4; ++n)
    {
        float afRotation[9];
        GetActiveCameraRotation(n, afRotation);
        for (int r = 0; r < 3; ++r)
            g_aFxViewBasis[n].m_aRows[r] = {afRotation[3 * r], afRotation[3 * r + 1], afRotation[3 * r + 2]};
        GetActiveCameraPosition(n, &g_aFxViewPosition[n]);
    }
}

// A view outside 0 to 3 yields the world origin, so a caller that must tell the two apart has to
// check the index itself. The output pointer is written unconditionally.
void GetFxViewCameraPosition(int32_t p_nView, SVector3* p_pOut)
{
    *p_pOut = p_nView >= 0 && p_nView < 4 ? g_aFxViewPosition[p_nView] : SVector3{0, 0, 0};
}

// A null sink also drops the user pointer, so no stale one is kept. The two values are stored
// without a lock, so change them only while nothing is being submitted.
void SetFxDrawSink(PFN_FxDrawSink p_pfnSink, void* p_pUser)
{
    s_pfnSink = p_pfnSink;
    s_pSinkUser = p_pfnSink != nullptr ? p_pUser : nullptr;
}

// Writes the texture fields into the caller's own item; the other header fields and the vertices
// must be filled in before the call.
void SubmitFxItem(SFxDrawItem& p_rItem, int32_t p_nTextureId)
{
    SetTexture(p_rItem.m_Header, p_nTextureId);
    Submit(p_rItem);
}

// Returns false without adding anything to the list when a precondition or an allocation fails.
// The upper limit on the vertex count keeps the copy inside the item's fixed array of 36.
bool QueueFxItemOnDrawList(const SFxDrawItem& p_rItem)
{
    SarvelEngine::CDrawList* pList = SarvelEngine::g_pDrawList;
    SarvelEngine::CMixedAllocator* pPool = SarvelEngine::GetFramePool();
    const int32_t n = p_rItem.m_Header.m_nVertexCount;
    if (pList == nullptr || pPool == nullptr || n <= 0 || n > kFxMaxItemVertices)
        return false;
    // The header and its vertices live in the frame pool beside the item.
    const uint32_t nBytes = uint32_t(sizeof(SFxDrawHeader) + sizeof(SFxDrawVertex) * uint32_t(n));
    // Memory is taken before the list item, so running out of pool space cannot leave an item in
    // the list without a packet. A quad needs the header plus 4 * 24 = 96 bytes.
    void* pMemory = pPool->AllocAligned(nBytes, uint32_t(alignof(SFxDrawHeader)));
    if (pMemory == nullptr)
        return false;
    SarvelEngine::SDrawItem* pItem =
        pList->AddItem(SarvelEngine::e_DrawItem_GeometryPacket, SarvelEngine::e_DrawLayer_Indexed,
                       uint32_t(p_rItem.m_Header.m_nList));
    if (pItem == nullptr)
        return false;
    auto* pHeader = new (pMemory) SFxDrawHeader(p_rItem.m_Header);
    // The vertices start right behind the header, and the packet carries only the header's
    // address, so the two must stay together in this order.
    std::memcpy(pHeader + 1, p_rItem.m_aVertices, sizeof(SFxDrawVertex) * size_t(n));
    pItem->m_afPosition[0] = p_rItem.m_Header.m_afReference[0];
    pItem->m_afPosition[1] = p_rItem.m_Header.m_afReference[1];
    pItem->m_afPosition[2] = p_rItem.m_Header.m_afReference[2];
    pItem->m_nViewMask = p_rItem.m_Header.m_nViewMask;
    SarvelEngine::SGeometryPacket* pPacket = pItem->GetPacket();
    pPacket->m_nVertexCount = uint32_t(n);
    pPacket->m_nPrimitiveType = uint32_t(p_rItem.m_Header.m_nPrimitive);
    pPacket->m_pfnRender = &RenderFxPacket;
    pPacket->m_pUserData = pHeader;
    return true;
}

// Follows the same rules as SetFxDrawSink, for batches.
void SetFxBatchSink(PFN_FxBatchSink p_pfnSink, void* p_pUser)
{
    s_pfnBatchSink = p_pfnSink;
    s_pBatchSinkUser = p_pfnSink != nullptr ? p_pUser : nullptr;
}

// Resolves the texture through a scratch header so that SetTexture serves both paths. The batch
// only points at the caller's vertices, so a sink has to use or copy them before it returns.
void SubmitFxBatch(SFxBatch& p_rBatch, int32_t p_nTextureId)
{
    SFxDrawHeader h;
    SetTexture(h, p_nTextureId);
    p_rBatch.m_nTextureId = h.m_nTextureId;
    p_rBatch.m_nDiffuseHandle = h.m_nDiffuseHandle;
    p_rBatch.m_pTexture = h.m_pTexture;
    // Never 0, so a fresh device buffer never takes itself for a set's upload.
    p_rBatch.m_nSerial = s_nBatchSerial.fetch_add(1) + 1;
    // Reached only when the counter wraps: it returns 0xFFFFFFFF, adding 1 gives 0, and the second
    // try returns 0 and yields 1.
    if (p_rBatch.m_nSerial == 0)
        p_rBatch.m_nSerial = s_nBatchSerial.fetch_add(1) + 1;
    if (s_pfnBatchSink != nullptr)
        s_pfnBatchSink(p_rBatch, s_pBatchSinkUser);
    else
        QueueFxBatchOnDrawList(p_rBatch);
}

// Copies the vertices once and queues one list item per draw: 300 vertices drawn 9 times cost
// 7,200 bytes of vertices, not 64,800. The draw count is limited because the origin and reference
// arrays have 9 entries. False can also come after some draws were queued; those stay in the list
// and have a complete set to read.
bool QueueFxBatchOnDrawList(const SFxBatch& p_rBatch)
{
    SarvelEngine::CDrawList* pList = SarvelEngine::g_pDrawList;
    SarvelEngine::CMixedAllocator* pPool = SarvelEngine::GetFramePool();
    const int32_t n = p_rBatch.m_nVertexCount;
    if (pList == nullptr || pPool == nullptr || n <= 0 || p_rBatch.m_pVertices == nullptr ||
        p_rBatch.m_pfnTechnique == nullptr || p_rBatch.m_nDrawCount <= 0 ||
        p_rBatch.m_nDrawCount > kFxBatchMaxDraws)
        return false;
    // The set and its vertices live in the frame pool once; each draw points
    // at them with its index.
    void* pSetMemory = pPool->AllocAligned(uint32_t(sizeof(SFxBatch)), uint32_t(alignof(SFxBatch)));
    void* pVertices = pPool->AllocAligned(uint32_t(sizeof(SFxDrawVertex)) * uint32_t(n), 16);
    if (pSetMemory == nullptr || pVertices == nullptr)
        return false;
    std::memcpy(pVertices, p_rBatch.m_pVertices, sizeof(SFxDrawVertex) * size_t(n));
    auto* pSet = new (pSetMemory) SFxBatch(p_rBatch);
    // The copied set still points at the caller's vertices, which may be gone by the time the list
    // is rendered, so it is redirected to the pool copy.
    pSet->m_pVertices = static_cast<const SFxDrawVertex*>(pVertices);
    for (int32_t k = 0; k < p_rBatch.m_nDrawCount; ++k)
    {
        void* pDrawMemory = pPool->AllocAligned(uint32_t(sizeof(SFxBatchDraw)), uint32_t(alignof(SFxBatchDraw)));
        if (pDrawMemory == nullptr)
            return false;
        SarvelEngine::SDrawItem* pItem = pList->AddItem(SarvelEngine::e_DrawItem_GeometryPacket,
                                                        SarvelEngine::e_DrawLayer_Indexed, uint32_t(p_rBatch.m_nList));
        if (pItem == nullptr)
            return false;
        // The shared set says nothing about which draw is running, so each item gets its own small
        // record with the index k.
        auto* pDraw = new (pDrawMemory) SFxBatchDraw{pSet, k};
        pItem->m_afPosition[0] = p_rBatch.m_aafReference[k][0];
        pItem->m_afPosition[1] = p_rBatch.m_aafReference[k][1];
        pItem->m_afPosition[2] = p_rBatch.m_aafReference[k][2];
        pItem->m_nViewMask = p_rBatch.m_nViewMask;
        SarvelEngine::SGeometryPacket* pPacket = pItem->GetPacket();
        pPacket->m_nVertexCount = uint32_t(n);
        pPacket->m_nPrimitiveType = 0;
        pPacket->m_pfnRender = &RenderFxBatchPacket;
        pPacket->m_pUserData = pDraw;
    }
    return true;
}

SFxAxisParticle::SFxAxisParticle() = default;

// Moves alpha from the last byte to the top of the word: the bytes 11 22 33 44 (hex) become
// 0x44112233.
uint32_t FxColorWord(const uint8_t p_aColor[4])
{
    return (uint32_t(p_aColor[3]) << 24) | (uint32_t(p_aColor[0]) << 16) | (uint32_t(p_aColor[1]) << 8) |
           uint32_t(p_aColor[2]);
}

// Builds the quad from the given view's right and up axes, so it faces that camera. Nothing is
// submitted for a view out of range or a disabled viewport.
void DrawFxParticle(const SFxParticle& p, int32_t p_nView)
{
    if (p_nView < 0 || p_nView > 3 || !IsViewportEnabled(p_nView))
        return;
    float hw, hh;
    HalfExtents(p, hw, hh);
    // Angles count 512ths of a turn and the mask wraps them in both directions: 600 becomes 88 and
    // -1 becomes 511.
    const float c = g_aFxCos[p.m_nAngle & 511], s = g_aFxSin[p.m_nAngle & 511];
    const SVector3& R0 = g_aFxViewBasis[p_nView].m_aRows[0];
    const SVector3& R1 = g_aFxViewBasis[p_nView].m_aRows[1];
    // At angle 0, X is screen right and Y is screen down, which puts corner 0, with texture
    // coordinate (0,0), at the top left. At 128, X points up and Y right, a quarter turn
    // anticlockwise.
    const SVector3 X = Scale(Add(Scale(R0, c), Scale(R1, s)), hw);
    const SVector3 Y = Scale(Sub(Scale(R0, s), Scale(R1, c)), hh);
    BuildParticleQuad(p, X, Y, true, true);
}

// Lays the quad in the plane of the normal, using two tangents T and B turned by the angle. The
// normal should have unit length, because one tangent is a plain cross product with it and would
// otherwise stretch the quad.
void DrawFxSurfaceParticle(const SFxSurfaceParticle& p)
{
    float hw, hh;
    HalfExtents(p, hw, hh);
    const float c = g_aFxCos[p.m_nAngle & 511], s = g_aFxSin[p.m_nAngle & 511];
    const SVector3& n = p.m_vNormal;
    SVector3 T, B;
    // T is horizontal here, for example (1,0,0) with B (0,1,0) for the normal (0,0,1). It would
    // shrink to zero for a vertical normal, hence the other branch within about 18 degrees of
    // vertical.
    if (std::fabs(n.y) < 0.95f)
    {
        T = Normalise({n.z, 0.0f, -n.x});
        B = Cross(n, T);
    }
    else
    {
        // Perpendicular to the normal by construction and never near zero in this branch, as n.y
        // is at least 0.95 in size. For the normal (0,1,0), B is about (0.71, 0, -0.71) and T
        // about (0.71, 0, 0.71).
        B = Normalise({n.y, n.z - n.x, -n.y});
        T = Cross(B, n);
    }
    const SVector3 X = Scale(Add(Scale(T, c), Scale(B, s)), hw);
    const SVector3 Y = Scale(Sub(Scale(B, c), Scale(T, s)), hh);
    BuildParticleQuad(p, X, Y, true, true);
}

// Spans the quad with the record's own two axes. They are not normalised, so an axis of length 2
// doubles that side, and axes that are not at right angles give a slanted quad.
void DrawFxAxisParticle(const SFxAxisParticle& p)
{
    float hw, hh;
    HalfExtents(p, hw, hh);
    const float c = g_aFxCos[p.m_nAngle & 511], s = g_aFxSin[p.m_nAngle & 511];
    const SVector3& A = p.m_vAxisA;
    const SVector3& B = p.m_vAxisB;
    const SVector3 X = Scale(Add(Scale(A, c), Scale(B, s)), hw);
    const SVector3 Y = Scale(Sub(Scale(B, c), Scale(A, s)), hh);
    // Axis particles take no depth-fade distance and no atlas rectangle.
    struct SView
    {
        // Supplies the field names BuildParticleQuad reads, some of which an axis particle lacks.
        // It is initialised by position, so a change in member order must be repeated in the list
        // of values.
        const SFxAxisParticle& r;
        int32_t m_nBlendMode, m_nAlphaVariant, m_nUVMode;
        float m_fZFadeDist, m_fU0, m_fV0, m_fU1, m_fV1;
        SVector3 m_vPosition;
        const uint8_t* m_aColor;
        int32_t m_nTextureId;
    } V{p, p.m_nBlendMode, p.m_nAlphaVariant, p.m_nUVMode,   0.0f, 0, 0, 1,
        1, p.m_vPosition,  p.m_aColor,        p.m_nTextureId};
    // With both switches off, blend modes 1 and 8 keep the soft technique but carry no fade
    // distance, and UV mode 6 shows the whole texture.
    BuildParticleQuad(V, X, Y, false, false);
}

// Beam on list 7, with transparency type 1 or 2 by p_bAlpha. The fade distance takes effect only
// with p_bSoft and a value above 0; otherwise the soft technique runs without one.
void DrawFxBeam(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fLength, float p_fWidth,
                int32_t p_nTextureId, bool p_bFlipU, bool p_bFlipV, uint32_t p_nHeadColor,
                uint32_t p_nTailColor, bool p_bAlpha, bool p_bSoft, float p_fZFadeDist)
{
    SFxDrawItem Item;
    BuildBeam(p_vCentre, p_vDirection, p_fLength, p_fWidth, p_nTextureId, p_bFlipU, p_bFlipV, p_nHeadColor,
              p_nTailColor, Item);
    SFxDrawHeader& h = Item.m_Header;
    h.m_nList = 7;
    h.m_fTransparencyType = p_bAlpha ? 1.0f : 2.0f;
    h.m_nTechnique = p_bSoft ? e_FxTechnique_Soft : e_FxTechnique_PositionColorTex;
    h.m_bHasZFadeDist = p_bSoft && p_fZFadeDist > 0.0f;
    h.m_fZFadeDist = h.m_bHasZFadeDist ? p_fZFadeDist : 0.0f;
    Submit(Item);
}

// Beam on list 26 with a fixed transparency type of 1, unlike the particle rows for that list,
// which use 3 and 4. A soft beam here carries no fade distance.
void DrawFxBeamAlpha(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fLength, float p_fWidth,
                     int32_t p_nTextureId, bool p_bFlipU, bool p_bFlipV, uint32_t p_nHeadColor,
                     uint32_t p_nTailColor, bool p_bSoft)
{
    SFxDrawItem Item;
    BuildBeam(p_vCentre, p_vDirection, p_fLength, p_fWidth, p_nTextureId, p_bFlipU, p_bFlipV, p_nHeadColor,
              p_nTailColor, Item);
    Item.m_Header.m_nList = 26;
    Item.m_Header.m_fTransparencyType = 1.0f;
    Item.m_Header.m_nTechnique = p_bSoft ? e_FxTechnique_Soft : e_FxTechnique_PositionColorTex;
    Submit(Item);
}

// Beam on list 25 with the same types, 5 and 6, as the particle rows for that list. A soft beam
// here carries no fade distance.
void DrawFxBeamAdditive(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fLength,
                        float p_fWidth, int32_t p_nTextureId, bool p_bFlipU, bool p_bFlipV,
                        uint32_t p_nHeadColor, uint32_t p_nTailColor, bool p_bAlpha, bool p_bSoft)
{
    SFxDrawItem Item;
    BuildBeam(p_vCentre, p_vDirection, p_fLength, p_fWidth, p_nTextureId, p_bFlipU, p_bFlipV, p_nHeadColor,
              p_nTailColor, Item);
    Item.m_Header.m_nList = 25;
    Item.m_Header.m_fTransparencyType = p_bAlpha ? 6.0f : 5.0f;
    Item.m_Header.m_nTechnique = p_bSoft ? e_FxTechnique_Soft : e_FxTechnique_PositionColorTex;
    Submit(Item);
}

void DrawFxProjectileQuad(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fSize,
                          int32_t p_nShape)
{
    SFxDrawItem Item;
    // Shape 0 stretches the length and shape 1 the width; other shapes stay square. A size of 2
    // gives 3 by 2 for shape 0, and length 2 by width 4 for shape 1.
    const float L = p_nShape == 0 ? p_fSize * 1.5f : p_fSize;
    const float W = p_nShape == 1 ? p_fSize * 2.0f : p_fSize;
    BuildBeam(p_vCentre, p_vDirection, L, W, kFxTexSparkle, false, false, 0xFFFFFFFFu, 0xFFFFFFFFu, Item);
    static const float s_aUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int k = 0; k < 4; ++k)
    {
        Item.m_aVertices[k].m_fU = s_aUV[2 * k];
        Item.m_aVertices[k].m_fV = s_aUV[2 * k + 1];
    }
    Item.m_Header.m_nList = 7;
    Item.m_Header.m_fTransparencyType = 2.0f;
    Submit(Item);
}

// P is the middle of the base edge, not the centre: the quad grows from there along D. With P at
// the origin, S (1,0,0), D (0,1,0) and z 2, the corners are (1,0,0), (-1,0,0), (1,2,0), (-1,2,0).
// D and S are used at the length they come with.
void DrawFxDustQuad(const SVector3& P, const SVector3& D, const SVector3& S, float z, int32_t p_nTextureId,
                    bool p_bFlip, uint32_t p_nColor)
{
    SFxDrawItem Item;
    SFxDrawHeader& h = Item.m_Header;
    h.m_nList = 7;
    h.m_fTransparencyType = 2.0f;
    // A strip, because the vertices go in pairs, base edge first and then far edge; a fan over
    // this order would cross itself.
    h.m_nPrimitive = 2;
    h.m_nVertexCount = 4;
    h.m_afReference[0] = P.x;
    h.m_afReference[1] = P.y;
    h.m_afReference[2] = P.z;
    SetTexture(h, p_nTextureId);
    const SVector3 q0 = Add(P, Scale(S, z * 0.5f));
    const SVector3 q1 = Sub(P, Scale(S, z * 0.5f));
    SetVertex(Item.m_aVertices[0], q0, p_nColor);
    SetVertex(Item.m_aVertices[1], q1, p_nColor);
    SetVertex(Item.m_aVertices[2], Add(q0, Scale(D, z)), p_nColor);
    SetVertex(Item.m_aVertices[3], Add(q1, Scale(D, z)), p_nColor);
    // The second row mirrors U; V still runs from the base (0) to the far edge (1).
    static const float s_aUV[2][8] = {{0, 0, 1, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 1, 1, 0, 1}};
    for (int k = 0; k < 4; ++k)
    {
        Item.m_aVertices[k].m_fU = s_aUV[p_bFlip ? 1 : 0][2 * k];
        Item.m_aVertices[k].m_fV = s_aUV[p_bFlip ? 1 : 0][2 * k + 1];
    }
    Submit(Item);
}

// Builds an upright ribbon from a grid of three rows (top, middle at height H * h, base) and four
// columns. Only the two inner points of the middle row get the colour C, so the flame fades out
// towards its whole outline.
void DrawFxFlameStrip(const SVector3& P, float W, float H, int32_t p_nTextureId, float t, float kt, float e,
                      uint32_t C, bool p_bAlpha, float kb, float km, float h)
{
    const SVector3& f = ViewForward();
    // Horizontal and at right angles to the view axis, so the ribbon turns about the vertical
    // only. It becomes zero when the camera looks straight up or down, and the ribbon then has no
    // width.
    const SVector3 S = Normalise({f.z, 0.0f, -f.x});
    const SVector3 up = {0, 1, 0};
    const float Wt = W * kt;
    // The middle width lies between W and the top width in proportion to h, then is scaled by km.
    // With W 2, kt 0.5, h 0.5 and km 1, the top is 1 wide and the middle 1.5.
    const float Wm = (W + (Wt - W) * h) * km;
    const float Wb = W * kb;
    // Left end of each row. The sideways bend e applies fully at the top, by the fraction h in the
    // middle and not at all at the base, which stays fixed on P.
    const SVector3 aStart[3] = {Add(Add(P, Scale(S, e - Wt * 0.5f)), Scale(up, H)),
                                Add(Add(P, Scale(S, e * h - Wm * 0.5f)), Scale(up, H * h)),
                                Sub(P, Scale(S, Wb * 0.5f))};
    const float aWidth[3] = {Wt, Wm, Wb};
    // h also sets how far the inner columns sit from the edges: 0.25 gives 0, 0.25, 0.75, 1. Above
    // 0.5 the two inner columns would change places.
    const float aAlong[4] = {0.0f, h, 1.0f - h, 1.0f};
    const float fRatio = W != 0.0f ? H / W : 0.0f;
    // V grows by H / W over the height, so the texture keeps its proportions on a tall flame, and
    // t shifts the rows together to scroll it. With W 1, H 3, h 0.5 and t 0, the rows get 3, 1.5
    // and 0.
    const float aV[3] = {fRatio + t, fRatio * h + t, t};
    SFxDrawVertex aGrid[12];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
        {
            SFxDrawVertex& v = aGrid[4 * r + k];
            const int nIndex = 4 * r + k;
            // Points 5 and 6 are the inner ones of the middle row; the colour 0 on the others has
            // zero alpha as well.
            SetVertex(v, Add(aStart[r], Scale(S, aAlong[k] * aWidth[r])),
                      nIndex == 5 || nIndex == 6 ? C : 0u);
            v.m_fU = aAlong[k];
            v.m_fV = aV[r];
        }
    // Two triangles for each of the six cells. In the four corner cells the diagonal runs from the
    // outer corner to point 5 or 6; cut the other way, one triangle there would have three
    // colourless points and the glow would lose its corners.
    static const int s_anTriangles[36] = {0, 1, 5, 0, 5, 4, 1, 2, 5, 2, 6,  5, 2, 3, 6,  3, 7,  6,
                                          4, 5, 8, 5, 9, 8, 5, 6, 9, 6, 10, 9, 6, 7, 11, 6, 11, 10};
    SFxDrawItem Item;
    SFxDrawHeader& hd = Item.m_Header;
    hd.m_nList = 21;
    hd.m_nPrimitive = 0;
    hd.m_nVertexCount = 36;
    hd.m_nTechnique = e_FxTechnique_Soft;
    hd.m_fTransparencyType = p_bAlpha ? 2.0f : 1.0f;
    hd.m_afReference[0] = P.x;
    hd.m_afReference[1] = P.y;
    hd.m_afReference[2] = P.z;
    SetTexture(hd, p_nTextureId);
    // Draw items carry no indices, so the grid is written out as 36 separate vertices, which is
    // exactly kFxMaxItemVertices.
    for (int i = 0; i < 36; ++i)
        Item.m_aVertices[i] = aGrid[s_anTriangles[i]];
    Submit(Item);
}
