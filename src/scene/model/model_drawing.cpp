/*
 * Turns a placed model into a frame's draw items and then into rasterizer commands. SubmitModel
 * transforms and colours the vertices of the visible nodes, picks a blend mode from the fades and,
 * for a lit instance, gathers its lights; DrawParts then writes the triangles of each visible part
 * into the context's CModelDrawList. SubmitDrawItemsToRasterizer later copies that list into
 * commands in list order. The material lookup and the tint are globals read during SubmitModel, so
 * they must be set before it runs. Items and their vertices share growing buffers, and vertices
 * can be added just to the newest item.
 */
#include "scene/model/byte_io.h"
#include "scene/model/model_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture_bank.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/curves.h"
#include "scene/world/light_system.h"

namespace
{
// While this is null, parts keep the mode chosen for the instance and no material sequence is
// stepped.
PFN_MaterialDrawInfo g_pfnMaterialInfo = nullptr;
SModelDrawContext* g_pDrawContext = nullptr;
// 0 turns the tint off, 1 multiplies the colour by it and other values add it.
int32_t g_nTintMode = 0;
float g_afTint[3] = {0, 0, 0};
uint32_t g_nTintMask = 0;

constexpr uint32_t kRenderFlagKey = 0x01u;
constexpr uint32_t kRenderFlagLit = 0x20u;
constexpr uint32_t kRenderFlagLightList = 0x40u;
// The value of a geometry record's m_nB that has its texture coordinates computed by ProjectedUv
// instead of read from the entry.
constexpr int32_t kProjectedPart = 1;

// One model vertex after this frame's transform. The colour factors are kept as floats beside the
// packed colour because plain parts and mode 5 work out their colour from them again.
struct STransformed
{
    SVector3 m_vPosition;
    SVector3 m_vNormal;
    uint32_t m_nColour;
    float m_afFactors[3];
    float m_fAlpha;
};

// The fourth column is the translation; Rotate leaves it out.
SVector3 Apply(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z + M.m_af[0][3],
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z + M.m_af[1][3],
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z + M.m_af[2][3]};
}
// For directions such as normals. The result is not normalised, so any scale in the matrix also
// changes its length.
SVector3 Rotate(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z,
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z,
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z};
}

float WordFloat(const uint8_t* p)
{
    return FloatFromBits(LoadLe32(p));
}

// What DrawParts needs for one instance. It holds references, including one to SubmitModel's
// vertex buffer, so it must not outlive that call.
struct SPartDraw
{
    CInstance_Polygonal& m_rInstance;
    SModelDrawContext& m_rContext;
    const SLevelModel& m_rModel;
    std::vector<STransformed>& m_aVertices;
    int32_t m_nMode;
    uint32_t m_nKey;
    float m_fDepth;
};

void StampItem(SModelDrawItem* p, const SPartDraw& d)
{
    p->m_fDepth = d.m_fDepth;
    // A distance mask of 0 stands for no restriction and becomes all bits set, so the item is kept
    // for every view.
    p->m_nViewMask = d.m_rInstance.m_nDistanceMask != 0 ? uint32_t(d.m_rInstance.m_nDistanceMask) : 0xFFFFFFFFu;
    std::memcpy(p->m_afSphere, d.m_rInstance.m_afBoundingSphere, sizeof(p->m_afSphere));
}

// The (u, v) of a projected part's vertex.
bool ProjectedUv(const SPartDraw& d, const SModelGeometryRecord& r, int32_t p_nVertex, float* u, float* v)
{
    const SModelGeometry& g = d.m_rModel.m_oGeometry;
    if (r.m_nEntryCount <= 0)
        return false;
    // The first word of the record's first entry is a 1-based node number, and it serves all
    // triangles of the part.
    const uint32_t nNode = LoadLe32(g.m_aEntries[size_t(r.m_nFirstEntry)].m_abData);
    const SLevelModelNode* pA = d.m_rModel.GetNode(int32_t(nNode));
    if (!pA)
        return false;
    const int32_t nProjector = int32_t(pA->m_anKept[1]);
    const SMatrix34* MA = d.m_rInstance.GetNodeMatrix(int32_t(nNode));
    // The projector is kept as a zero-based index while GetNodeMatrix takes a 1-based number,
    // hence the + 1; nNode above is already 1-based.
    const SMatrix34* MB = d.m_rInstance.GetNodeMatrix(nProjector + 1);
    if (!MA || !MB)
        return false;
    SMatrix34 IA, P;
    const float* s = d.m_rInstance.m_afScale;
    InvertTransform(*MA, s[0], s[1], s[2], IA);
    MultiplyMatrix34(&P, &IA, MB);
    // Starts from the model's own untransformed position, because P already combines the inverse
    // of this node's matrix with the projector's. The index was checked by DrawParts against a
    // buffer of the same length as m_avPositions.
    const SVector3 q = Apply(P, d.m_rModel.m_avPositions[size_t(p_nVertex)]);
    const float su = pA->m_afVariant[0], sv = pA->m_afVariant[1];
    // The kept word selects the two axes that give u and v: y and z, x and z, or x and y. In case
    // 0, su = sv = 0.01 with q.y = 20 and q.z = 30 gives u = 0.3 and v = -0.2. Other values return
    // false and leave u and v alone.
    switch (pA->m_anKept[0])
    {
    case 0:
        *u = 0.5f - su * q.y, *v = sv * q.z - 0.5f;
        return true;
    case 1:
        *u = 0.5f - su * q.x, *v = sv * q.z - 0.5f;
        return true;
    case 2:
        *u = 0.5f - su * q.x, *v = sv * q.y - 0.5f;
        return true;
    default:
        return false;
    }
}

// Draws every visible part; lit: one lit item per part with the light record.
void DrawParts(SPartDraw& d, bool p_bLit, const float p_afLightRecord[4])
{
    const SModelGeometry& g = d.m_rModel.m_oGeometry;
    CModelDrawList& rList = *d.m_rContext.m_pList;
    const size_t nVertices = d.m_aVertices.size();
    for (const SModelGeometryRecord& r : g.m_aRecords)
    {
        // A part is drawn when its view bits share at least one with the instance's node mask;
        // 0xFFFFFFFF passes for any mask but 0.
        if ((uint32_t(r.m_nA) & d.m_rInstance.m_nNodeMask) == 0)
            continue;
        // Starts from the mode the fades gave the instance; a material with properties may replace
        // it for this part.
        int32_t nMode = d.m_nMode;
        int32_t nMaterial = r.m_nTexture;
        if (nMaterial >= 0)
        {
            SMaterialDrawInfo Info;
            if (g_pfnMaterialInfo && g_pfnMaterialInfo(nMaterial, &Info) && Info.m_bHasProperties)
            {
                if (Info.m_nBlendKind == 1)
                    nMode = 5;
                else if (Info.m_nBlendKind == 2)
                    nMode = p_bLit ? 1 : (Info.m_nFirstWord != 0 ? 1 : 4);
            }
            // Tested outside the properties check, so a lookup that fills in frame counts without
            // properties still animates its materials.
            if (!d.m_rInstance.m_aSequences.empty() && (Info.m_nFrameCount > 1 || Info.m_nGroupCount > 1))
                for (const SMaterialSequence& s : d.m_rInstance.m_aSequences)
                    if (s.m_nMaterial == r.m_nTexture)
                    {
                        // The frame is an offset from the stored material number, so the sequence
                        // is matched on r.m_nTexture and the first match ends the search.
                        nMaterial += SelectSequenceFrame(s, Info.m_nFrameCount, d.m_rContext.m_fNow);
                        break;
                    }
        }
        const bool bPlain = nMaterial < 0;
        const bool bLightingForm = !p_bLit && !bPlain && d.m_rContext.m_bLightingForm;
        // Lit and lighting-form vertices carry a normal, plain ones do not; the size must agree
        // with the bytes put together below.
        const int32_t nSize = (p_bLit || bLightingForm) ? kLitVertexBytes : kPlainVertexBytes;
        SModelDrawItem* pItem = nullptr;
        if (p_bLit)
        {
            // A lit part gets an item of its own, since the light record sits in the item's
            // header. If none of its triangles pass, the item stays at 0 vertices and the
            // rasterizer step skips it.
            pItem = rList.NewDrawItem(bPlain ? kPlainMaterial : nMaterial, nMode, nSize, kDrawPrimitiveLit, d.m_nKey);
            if (pItem)
                std::memcpy(pItem->m_afHeader, p_afLightRecord, 4 * sizeof(float));
        }
        else if (bLightingForm)
        {
            pItem = rList.NewDrawItem(nMaterial, nMode, nSize, kDrawPrimitiveLighting, d.m_nKey);
            if (pItem)
                std::memcpy(pItem->m_afHeader, d.m_rContext.m_afLightParameters, sizeof(pItem->m_afHeader));
        }
        for (int32_t t = 0; t < r.m_nEntryCount; ++t)
        {
            const SModelGeometryEntry& e = g.m_aEntries[size_t(r.m_nFirstEntry + t)];
            // The corners are emitted in reverse, which turns the triangle's winding round.
            const uint16_t an[3] = {e.m_anValues[2], e.m_anValues[1], e.m_anValues[0]}; // i2, i1, i0
            // A triangle with an index out of range is dropped whole, before any of its vertices
            // is written, so the following ones stay grouped in threes.
            if (an[0] >= nVertices || an[1] >= nVertices || an[2] >= nVertices)
                continue;
            if (!p_bLit && !bLightingForm)
            {
                // Asked per triangle, yet it returns the newest item while material, mode, size,
                // primitive and key agree, so neighbouring parts of one instance can share an
                // item.
                pItem = rList.FindOrAddDrawItem(bPlain ? kPlainMaterial : nMaterial, nMode, nSize,
                                                kDrawPrimitivePlain, d.m_nKey);
            }
            // The list has reached its item ceiling, so the rest of the model is given up.
            if (!pItem)
                return;
            StampItem(pItem, d);
            // Texture pairs stored in the order i0, i1, i2.
            const int32_t anSlot[3] = {2, 1, 0};
            uint32_t nFirstColour = 0;
            for (int k = 0; k < 3; ++k)
            {
                const STransformed& x = d.m_aVertices[an[k]];
                // These stored coordinates stay in use for a projected part when ProjectedUv
                // returns false.
                float u = WordFloat(e.m_abData + 8 * anSlot[k]), v = WordFloat(e.m_abData + 8 * anSlot[k] + 4);
                uint32_t nColour = x.m_nColour;
                if (bPlain)
                {
                    // A plain part's first word is a 15-bit colour, five bits each with red on
                    // top. A channel of 31 with a factor of 255 gives 255 * 31 * 8 / 255 = 248.
                    const uint32_t c15 = LoadLe32(e.m_abData);
                    const float r5 = float((c15 >> 10) & 31), g5 = float((c15 >> 5) & 31), b5 = float(c15 & 31);
                    nColour = PackColourWord(x.m_fAlpha, x.m_afFactors[0] * r5 * 8.0f / 255.0f,
                                   x.m_afFactors[1] * g5 * 8.0f / 255.0f, x.m_afFactors[2] * b5 * 8.0f / 255.0f);
                    u = v = 0.0f;
                }
                else if (r.m_nB == kProjectedPart)
                    ProjectedUv(d, r, an[k], &u, &v);
                if (k == 0)
                    nFirstColour = nColour;
                // In mode 5 a faded triangle takes one colour from its first emitted corner,
                // scaled by alpha, with the alpha itself set to 0. A factor of 200 at alpha 128
                // becomes about 100. nFirstColour was taken before this change, so all three
                // corners get the same answer.
                if (nMode == 5 && (nFirstColour >> 24) < 255)
                {
                    const STransformed& f = d.m_aVertices[an[0]];
                    nColour = PackColourWord(0.0f, f.m_afFactors[0] * f.m_fAlpha / 255.0f, f.m_afFactors[1] * f.m_fAlpha / 255.0f,
                                   f.m_afFactors[2] * f.m_fAlpha / 255.0f);
                }
                // Position 12 bytes, normal 12 if present, colour 4, u 4 and v 4: 36 bytes in all,
                // or 24 without the normal.
                uint8_t ab[kLitVertexBytes];
                size_t o = 0;
                std::memcpy(ab + o, &x.m_vPosition, 12), o += 12;
                if (nSize == kLitVertexBytes)
                    std::memcpy(ab + o, &x.m_vNormal, 12), o += 12;
                std::memcpy(ab + o, &nColour, 4), o += 4;
                std::memcpy(ab + o, &u, 4), o += 4;
                std::memcpy(ab + o, &v, 4), o += 4;
                if (!rList.AppendVertex(ab, int32_t(o)))
                    return;
            }
        }
    }
}
} // namespace

// At least one item is allocated, so doubling can make the list grow, and neither ceiling can lie
// below its starting size. Capacity 0 with ceiling 0 gives one item and a ceiling of 1.
CModelDrawList::CModelDrawList(int32_t p_nItemCapacity, size_t p_nByteCapacity, int32_t p_nItemCeiling,
                               size_t p_nByteCeiling)
    : m_aItems(size_t(std::max(p_nItemCapacity, 1))), m_abBytes(p_nByteCapacity),
      m_nItemCeiling(std::max(size_t(std::max(p_nItemCeiling, 1)), m_aItems.size())),
      m_nByteCeiling(std::max(p_nByteCeiling, p_nByteCapacity))
{
}

// Keeps the memory the buffers have grown to and just rewinds the counts, so pointers and items
// from the last frame must no longer be used.
void CModelDrawList::Reset()
{
    m_nItemCount = 0;
    m_nBytesUsed = 0;
    m_nDropped = 0;
}

// Returns null and counts a drop once the item ceiling is reached. The pointer is good until a
// later call grows the vector, which may move the items.
SModelDrawItem* CModelDrawList::NewDrawItem(int32_t p_nMaterial, int32_t p_nMode, int32_t p_nVertexSize,
                                            int32_t p_nPrimitive, uint32_t p_nKey)
{
    if (size_t(m_nItemCount) >= m_aItems.size())
    {
        if (m_aItems.size() >= m_nItemCeiling)
        {
            ++m_nDropped;
            return nullptr;
        }
        // Doubles up to the ceiling: 64 items with a ceiling of 100 become 100.
        m_aItems.resize(std::min(m_aItems.size() * 2, m_nItemCeiling));
    }
    SModelDrawItem& r = m_aItems[size_t(m_nItemCount++)];
    // The slot may hold an item from before a Reset, so it is cleared before its fields are set.
    r = SModelDrawItem();
    r.m_nMaterial = p_nMaterial;
    r.m_nMode = p_nMode;
    r.m_nVertexSize = p_nVertexSize;
    r.m_nPrimitive = p_nPrimitive;
    r.m_nKey = p_nKey;
    // The item's vertices begin where the bytes used so far end and must follow without a gap, so
    // a new item closes the one before it to further vertices.
    r.m_nFirstByte = m_nBytesUsed;
    return &r;
}

// Compares with the newest item alone: an older one can't be extended, as other vertices already
// follow its own. This also keeps the order of submission.
SModelDrawItem* CModelDrawList::FindOrAddDrawItem(int32_t p_nMaterial, int32_t p_nMode, int32_t p_nVertexSize,
                                                  int32_t p_nPrimitive, uint32_t p_nKey)
{
    if (m_nItemCount > 0)
    {
        SModelDrawItem& r = m_aItems[size_t(m_nItemCount - 1)];
        if (r.m_nMaterial == p_nMaterial && r.m_nMode == p_nMode && r.m_nVertexSize == p_nVertexSize &&
            r.m_nPrimitive == p_nPrimitive && r.m_nKey == p_nKey)
            return &r;
    }
    return NewDrawItem(p_nMaterial, p_nMode, p_nVertexSize, p_nPrimitive, p_nKey);
}

// Appends to the newest item and fails if there is none. The byte count is not compared with the
// item's vertex size, so the caller must pass matching sizes. Refused vertices are counted in
// m_nDropped together with refused items.
bool CModelDrawList::AppendVertex(const void* p_pVertex, int32_t p_nBytes)
{
    if (m_nItemCount == 0 || p_nBytes <= 0 || m_nBytesUsed + size_t(p_nBytes) > m_nByteCeiling)
    {
        ++m_nDropped;
        return false;
    }
    // Doubles, or grows to what is needed if that is more: an empty buffer given 24 bytes becomes
    // 24. The ceiling was tested above, so capping cannot leave too little room.
    if (m_nBytesUsed + size_t(p_nBytes) > m_abBytes.size())
        m_abBytes.resize(std::min(std::max(m_abBytes.size() * 2, m_nBytesUsed + size_t(p_nBytes)), m_nByteCeiling));
    std::memcpy(m_abBytes.data() + m_nBytesUsed, p_pVertex, size_t(p_nBytes));
    m_nBytesUsed += size_t(p_nBytes);
    ++m_aItems[size_t(m_nItemCount - 1)].m_nVertexCount;
    return true;
}

void SetMaterialDrawInfoLookup(PFN_MaterialDrawInfo p_pfnLookup) { g_pfnMaterialInfo = p_pfnLookup; }
PFN_MaterialDrawInfo GetMaterialDrawInfoLookup() { return g_pfnMaterialInfo; }

// Has the form SetMaterialDrawInfoLookup takes and answers from the global texture bank. The
// output is reset first, so a false return leaves it at its defaults.
bool TextureBankMaterialDrawInfo(int32_t p_nMaterial, SMaterialDrawInfo* p_pOut)
{
    *p_pOut = SMaterialDrawInfo();
    const CVantorTextureManager* pBank = g_pVantorTextureManager;
    const STexture2D* pTexture = pBank != nullptr ? pBank->GetTexture(p_nMaterial) : nullptr;
    if (pTexture == nullptr)
        return false;
    // The bank keeps no property records: the draw mode stays the model's.
    p_pOut->m_nFrameCount = std::max(pTexture->m_anScratch[1], 1);
    // A texture outside any group counts as one group, and both counts are held to at least 1.
    p_pOut->m_nGroupCount = pTexture->m_pGroup != nullptr ? std::max(pTexture->m_pGroup->m_nSequenceCount, 1) : 1;
    return true;
}

// Stays in force until the next call. Three floats are copied whatever the mode, so the colour
// must be given even when turning the tint off.
void SetGlobalTint(int32_t p_nMode, const float p_afColour[3], uint32_t p_nNodeMask)
{
    g_nTintMode = p_nMode;
    std::memcpy(g_afTint, p_afColour, sizeof(g_afTint));
    g_nTintMask = p_nNodeMask;
}

void SetModelDrawContext(SModelDrawContext* p_pContext) { g_pDrawContext = p_pContext; }
SModelDrawContext* GetModelDrawContext() { return g_pDrawContext; }

// Draws one instance into the context's list: fades first, then vertices, then lights if it is
// lit. An instance without a model, a context without a list or a model without geometry records
// adds nothing.
void SubmitModel(CInstance_Polygonal& p_rInstance, SModelDrawContext& p_rContext, uint32_t)
{
    if (!p_rInstance.m_pModel || !p_rContext.m_pList || p_rInstance.m_pModel->m_oGeometry.m_nRecordCount == 0)
        return;
    const SLevelModel& m = *p_rInstance.m_pModel;
    // This clears the flags on the instance itself, so they stay off after this call.
    if (!p_rContext.m_bLightingCapable)
        p_rInstance.m_nRenderFlags &= ~(kRenderFlagLit | kRenderFlagLightList);
    // The two fades multiply: 0.5 and 0.5 leave 0.25 * 255 = 63.75.
    float a = (1.0f - p_rInstance.m_fFade) * (1.0f - p_rInstance.m_fDistanceFade) * 255.0f;
    int32_t nMode;
    // From 253 up the fade is treated as none and alpha is rounded to 255, so a fade of 0.005
    // (253.7) still draws opaque. Below that, mode 3 is for the instance's own fade alone and mode
    // 1 for when distance has a part in it.
    if (a < 253.0f)
        nMode = p_rInstance.m_fDistanceFade == 0.0f ? 3 : 1;
    else
    {
        a = 255.0f;
        nMode = kDrawModeOpaque;
    }
    const uint32_t nIndex = p_rInstance.m_nId & kVantorInstanceIndexMask;
    // The instance index sits in the key under one of two high bits, so plain triangles of
    // instances with different indices are not merged into one item.
    const uint32_t nKey = (p_rInstance.m_nRenderFlags & kRenderFlagKey) ? 0x40000000u | nIndex : 0x80000000u | nIndex;
    const SVector3& P = p_rInstance.m_vPosition;
    const SVector3& E = p_rContext.m_vEye;
    const SVector3& F = p_rContext.m_vForward;
    // Distance of the instance's position along the view direction, one value for the whole model;
    // behind the eye it is held at 0.
    const float fDepth = std::max(0.0f, (P.x - E.x) * F.x + (P.y - E.y) * F.y + (P.z - E.z) * F.z);
    const bool bLit = (p_rInstance.m_nRenderFlags & kRenderFlagLit) != 0;
    // The transformed vertices, by model vertex index (reused: no allocation per frame once grown).
    thread_local std::vector<STransformed> aVertices;
    // Each slot is reset, so a vertex no visible node reaches does not keep values from the model
    // drawn before. The length must equal the position count, as DrawParts checks its indices
    // against it.
    aVertices.assign(m.m_avPositions.size(), STransformed{{0, 0, 0}, {0, 1, 0}, 0u, {0, 0, 0}, a});
    for (int32_t k : m.m_anVisibleMeshes)
    {
        const SLevelModelNode& n = m.m_aNodes[size_t(k)];
        // The visible list holds zero-based node indices, and GetNodeMatrix wants the number one
        // higher.
        const SMatrix34* M = p_rInstance.GetNodeMatrix(k + 1);
        if (!M || n.m_nVertexCount <= 0)
            continue;
        const bool bTint = g_nTintMode != 0 && (n.m_anAccumulated[1] & g_nTintMask) != 0;
        for (int32_t v = 0; v < n.m_nVertexCount; ++v)
        {
            const size_t i = size_t(n.m_nFirstVertex + v);
            if (i >= aVertices.size())
                break;
            STransformed& x = aVertices[i];
            x.m_vPosition = Apply(*M, m.m_avPositions[i]);
            x.m_vNormal = i < m.m_avNormals.size() ? Rotate(*M, m.m_avNormals[i]) : SVector3{0, 1, 0};
            // Models with too few colour factors fall back to full white, as missing normals fall
            // back to straight up.
            const SVector3 c = i < m.m_avThirds.size() ? m.m_avThirds[i] : SVector3{255, 255, 255};
            float rgb[3] = {c.x, c.y, c.z};
            for (int ch = 0; ch < 3; ++ch)
            {
                // The sun comes before the tint and the cap comes last: 200 with a sun of 1.2 is
                // 240, an added tint of 30 makes 270, and that is capped to 255.
                if (bLit)
                    rgb[ch] *= p_rContext.m_afSunColour[ch];
                if (bTint)
                    rgb[ch] = g_nTintMode == 1 ? rgb[ch] * g_afTint[ch] : rgb[ch] + g_afTint[ch];
                rgb[ch] = std::min(rgb[ch], 255.0f);
                x.m_afFactors[ch] = rgb[ch];
            }
            x.m_fAlpha = a;
            x.m_nColour = PackColourWord(a, rgb[0], rgb[1], rgb[2]);
        }
    }
    SPartDraw d{p_rInstance, p_rContext, m, aVertices, nMode, nKey, fDepth};
    if (!bLit)
    {
        // The light record can be null here because DrawParts reads it just for lit parts.
        DrawParts(d, false, nullptr);
        return;
    }
    // This frame's lights: the forced one, or the strongest that reach the instance.
    p_rInstance.m_nLightCount = 0;
    if (p_rInstance.m_nFixedLight >= 0)
    {
        p_rInstance.m_anLights[0] = p_rInstance.m_nFixedLight;
        p_rInstance.m_nLightCount = 1;
    }
    else if (g_pLightSystem)
    {
        // The search writes into a caster record; when none can be had, the instance goes without
        // lights this frame.
        if (SShadowCasterRecord* pRecord = g_pLightSystem->TakeShadowCasterRecord())
        {
            pRecord->m_pOwner = &p_rInstance;
            g_pLightSystem->FindLevelLights(pRecord, P, p_rInstance.m_afBoundingSphere[3], kShadowCasterLights, 3u);
            p_rInstance.m_nLightCount = pRecord->m_nFirstCount;
            // The size comes from the instance's array, so the record's m_anFirst must be at least
            // as long.
            std::memcpy(p_rInstance.m_anLights, pRecord->m_anFirst, sizeof(p_rInstance.m_anLights));
        }
    }
    // The light record: the number of lights, then their positions weighted
    // by how far each reaches the instance.
    float afRecord[4] = {float(p_rInstance.m_nLightCount), 0, 0, 0};
    float fWeights = 0.0f;
    for (int32_t i = 0; i < p_rInstance.m_nLightCount && i < 4 && g_pLightSystem; ++i)
    {
        const CVantorInstanceLight* l = g_pLightSystem->GetLevelLight(p_rInstance.m_anLights[i]);
        if (!l)
            continue;
        const float dx = l->m_vPosition.x - P.x, dy = l->m_vPosition.y - P.y, dz = l->m_vPosition.z - P.z;
        // Falls from 1 at the light to 0 at its range: a range of 1000 at distance 250 weighs
        // 0.75, and a light beyond its range adds nothing.
        const float w = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy + dz * dz) / l->m_fRange);
        afRecord[1] += w * l->m_vPosition.x;
        afRecord[2] += w * l->m_vPosition.y;
        afRecord[3] += w * l->m_vPosition.z;
        fWeights += w;
    }
    // Makes a weighted average: lights at x = 100 and 500 with weights 0.75 and 0.25 give 200.
    // With no weight at all the position stays at zero and the division is avoided.
    if (fWeights != 0.0f)
        for (int k = 1; k < 4; ++k)
            afRecord[k] /= fWeights;
    DrawParts(d, true, afRecord);
}

// Copies the items in list order and returns how many commands were filled. It stops at the first
// command or vertex block that does not fit, leaving the remaining items undrawn.
int32_t SubmitDrawItemsToRasterizer(const CModelDrawList& p_rList, CVantorRasterizer& p_rRasterizer,
                                    PFN_MaterialTexture p_pfnTexture)
{
    int32_t nCommands = 0;
    for (int32_t i = 0; i < p_rList.GetItemCount(); ++i)
    {
        const SModelDrawItem& r = p_rList.GetItem(i);
        if (r.m_nVertexCount <= 0)
            continue;
        STexture2D* pTexture = p_pfnTexture ? p_pfnTexture(r.m_nMaterial) : nullptr;
        // The modes shrink to two here: 0 for opaque and 1 for all the others.
        SRenderCommand* c = p_rRasterizer.NewCommand(pTexture, r.m_nMode == kDrawModeOpaque ? 0 : 1, kPlainVertexBytes,
                                                     e_RenderCommand_Plain);
        if (!c)
            break;
        // Measured in the plain size that is written, not the item's own vertex size, and in 64
        // bits so a large count cannot overflow.
        const int64_t nBytes = int64_t(r.m_nVertexCount) * kPlainVertexBytes;
        if (nBytes > p_rRasterizer.GetPoolBytesLeft())
            break; // the pool is full: the command stays empty

        // Lit vertices drop their normal: the plain pass reads position, colour, u, v.
        const uint8_t* pIn = p_rList.GetVertices(r);
        for (int32_t v = 0; v < r.m_nVertexCount; ++v)
        {
            const uint8_t* pV = pIn + size_t(v) * size_t(r.m_nVertexSize);
            uint8_t* pOut = c->m_pData + size_t(v) * kPlainVertexBytes;
            std::memcpy(pOut, pV, 12);
            // Colour, u and v are the last 12 bytes in both layouts, so counting back from the end
            // finds them at byte 24 of a 36-byte vertex and byte 12 of a 24-byte one.
            std::memcpy(pOut + 12, pV + r.m_nVertexSize - 12, 12);
        }
        // Set once the vertices are in place, so a command abandoned above has no count pointing
        // at unwritten data.
        c->m_nVertexCount = r.m_nVertexCount;
        c->m_nViewMask = r.m_nViewMask;
        std::memcpy(c->m_afSphere, r.m_afSphere, sizeof(c->m_afSphere));
        ++nCommands; // closed by the next command or when the frame's commands begin

    }
    return nCommands;
}
