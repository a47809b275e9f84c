/*
 * Keeps a record of what the graphics device was last told and sends a state only when it differs
 * from that record. The setters work on the current record of a stack: PushRenderState copies it
 * one level up without touching the device, and PopRenderState replays the level below through the
 * same setters. AttachEngineToDevice has to come before the setters can reach a device, and
 * DetachEngineFromDevice drops everything tied to it. Code that changes the device directly must
 * bring the record back in step, which is the purpose of ForgetDeviceState and ResetRenderState.
 * All of this lives in one global module used without a lock.
 */
#include "render/engine/render_state_cache.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "render/device/vantor_device_d3d.h"
#include "render/engine/device_buffers.h"
#include "render/engine/resource_device.h"
#include "render/gpu/gpu_device.h"

namespace SarvelEngine
{

namespace
{
using namespace Gpu;

// One blend mode as device states. The alpha triple is sent only when m_bSeparateAlpha is set;
// otherwise the device blends alpha with the colour factors.
struct SBlendRow
{
    uint32_t m_nSource, m_nDestination, m_nOperation;
    uint32_t m_nAlphaSource, m_nAlphaDestination, m_nAlphaOperation;
    bool m_bSeparateAlpha;
};

// Indexed by blend mode. Row 0 only holds the place of mode 0, which SetBlendMode handles by
// switching blending off. Rows 1-5 repeat as 6-10 and 11-15, so those modes differ for the caller
// but not on the device.
constexpr SBlendRow kBlendRows[kBlendModeCount] = {
    {e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlpha, e_Blend_InvSrcAlpha, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_One, e_Blend_One, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlpha, e_Blend_One, e_BlendOp_RevSubtract, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_DestColor, e_Blend_Zero, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlphaSat, e_Blend_One, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlpha, e_Blend_InvSrcAlpha, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_One, e_Blend_One, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlpha, e_Blend_One, e_BlendOp_RevSubtract, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_DestColor, e_Blend_Zero, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlphaSat, e_Blend_One, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlpha, e_Blend_InvSrcAlpha, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_One, e_Blend_One, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlpha, e_Blend_One, e_BlendOp_RevSubtract, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_DestColor, e_Blend_Zero, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlphaSat, e_Blend_One, e_BlendOp_Add, e_Blend_Zero, e_Blend_Zero, e_BlendOp_Add, false},
    {e_Blend_SrcAlpha, e_Blend_InvSrcAlpha, e_BlendOp_Add, e_Blend_One, e_Blend_InvSrcAlpha, e_BlendOp_Add, true},
    {e_Blend_SrcAlpha, e_Blend_InvSrcAlpha, e_BlendOp_Add, e_Blend_Zero, e_Blend_One, e_BlendOp_Add, false},
};

// Each row holds a name, a mask bit, the declaration usage with its index, and the default engine
// type. Row i must keep bit 1 << i, because the loops test that bit and then use i as row, stream
// and location number.
constexpr SVertexComponent kComponents[kVertexComponentCount] = {
    {"position", 0x1, e_DeclUsage_Position, 0, 2},         {"normal", 0x2, e_DeclUsage_Normal, 0, 2},
    {"tangent", 0x4, e_DeclUsage_Tangent, 0, 3},           {"tangent", 0x8, e_DeclUsage_Tangent, 0, 2},
    {"binormal", 0x10, e_DeclUsage_Binormal, 0, 2},        {"blendweight", 0x20, e_DeclUsage_BlendWeight, 0, 3},
    {"blendindices", 0x40, e_DeclUsage_BlendIndices, 0, 4}, {"texcoord0", 0x80, e_DeclUsage_TexCoord, 0, 2},
    {"texcoord1", 0x100, e_DeclUsage_TexCoord, 1, 2},      {"color0", 0x200, e_DeclUsage_Color, 0, 7},
    {"color1", 0x400, e_DeclUsage_Color, 1, 7},
};

// Engine vertex types 0-13 as declaration types.
constexpr uint8_t kEngineTypes[14] = {e_DeclType_Float1,   e_DeclType_Float2,    e_DeclType_Float3,
                                      e_DeclType_Float4,   e_DeclType_UByte4,    e_DeclType_Short2,
                                      e_DeclType_Short4,   e_DeclType_UByte4N,   e_DeclType_Short2N,
                                      e_DeclType_Short4N,  e_DeclType_UShort2N,  e_DeclType_UShort4N,
                                      e_DeclType_Float16_2, e_DeclType_Float16_4};

// Everything the cache knows about the attached device, together with the stack of state records.
struct SCacheModule
{
    CDevice* m_pDevice = nullptr;
    SRenderStateRecord m_Base;
    // Points at m_Base or at a record owned by m_aPushed, and is not null: the setters read
    // through it without a test.
    SRenderStateRecord* m_pCurrent = &m_Base;
    // Held by pointer so that records keep their address when the vector grows; m_pCurrent and the
    // links between records depend on that.
    std::vector<std::unique_ptr<SRenderStateRecord>> m_aPushed;  // reused, owned here
    int32_t m_nBackBufferWidth = 0, m_nBackBufferHeight = 0;
    uint32_t m_nBackBufferFormat = 0;
    bool m_bDepth = false, m_bStencil = false;
    // The depth surface found at attach time, held with a reference. It is what a null bitmap
    // means to SetDepthSurface.
    CSurface* m_pDefaultDepth = nullptr;
    int32_t m_anEngineViewport[4] = {0, 0, 0, 0};
    // Indexed directly by component mask and filled on first use; it serves formats without type
    // overrides.
    CVertexDeclaration* m_apDeclarations[kVertexDeclarationCount] = {};
    // Declarations made while type overrides were active, by mask and types.
    std::map<std::pair<uint32_t, uint64_t>, CVertexDeclaration*> m_OverrideDeclarations;
    // One engine type per component, -1 for the component's default. A new component needs another
    // -1 here, since a missing initialiser would be 0, which is a valid type.
    int32_t m_anTypeOverride[kVertexComponentCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool m_bAttachedOnce = false;
    PFN_BindTexture m_pfnBindTexture = nullptr;
};

SCacheModule g_Cache;

// The active type overrides of a mask's components, four bits each (0: the
// component's own type): 0 when no override touches the mask.
uint64_t OverrideSignature(uint32_t p_nMask)
{
    uint64_t nSignature = 0;
    for (int nComponent = 0; nComponent < kVertexComponentCount; ++nComponent)
    {
        const int32_t nType = g_Cache.m_anTypeOverride[nComponent];
        // Adding 1 keeps type 0 apart from "no override", and type 13 becomes 14, which still fits
        // four bits. Type 1 on component 7 gives 2 << 28 = 0x20000000. Eleven components need 44
        // bits, hence the 64-bit word.
        if ((p_nMask & (1u << nComponent)) && nType >= 0 && nType <= 13)
            nSignature |= uint64_t(nType + 1) << (4 * nComponent);
    }
    return nSignature;
}

void ReleaseDeclarations()
{
    for (CVertexDeclaration*& pDeclaration : g_Cache.m_apDeclarations)
        SafeRelease(pDeclaration);
    for (auto& Entry : g_Cache.m_OverrideDeclarations)
        SafeRelease(Entry.second);
    g_Cache.m_OverrideDeclarations.clear();
}

uint32_t FloatBits(float p_fValue)
{
    uint32_t n;
    std::memcpy(&n, &p_fValue, 4);
    return n;
}

// Expects 0 to 1 and cuts instead of rounding: 0.5 gives 127. Values outside the range wrap rather
// than clamp, so 1.01 becomes 257 and then 1.
uint32_t CutToByte(float p_fValue)
{
    const int32_t n = int32_t(p_fValue * 255.0f);
    return uint32_t(n) & 0xFF;
}

// Answers false without a device as well as on a refused call. Setters chain these calls with &&,
// so the first failure stops the rest of a chain.
bool RS(uint32_t p_nState, uint32_t p_nValue)
{
    return g_Cache.m_pDevice && Succeeded(g_Cache.m_pDevice->SetRenderState(p_nState, p_nValue));
}

bool SS(uint32_t p_nStage, uint32_t p_nType, uint32_t p_nValue)
{
    return g_Cache.m_pDevice && Succeeded(g_Cache.m_pDevice->SetSamplerState(p_nStage, p_nType, p_nValue));
}

// Code 4 is replaced before it reaches a record, which leaves 4 free as the mark for a filter that
// was not set; PopRenderState skips records holding it.
uint32_t MapFilter(uint32_t p_nCode)
{
    if (p_nCode == 0)
        return e_Filter_Point;
    if (p_nCode == 4)
        return e_Filter_Linear;
    return p_nCode;
}

// Unlike the other two filters, code 4 here means no mip filtering, and 0 passes through
// unchanged.
uint32_t MapMipFilter(uint32_t p_nCode) { return p_nCode == 4 ? uint32_t(e_Filter_None) : p_nCode; }

// The viewport survives because it mirrors a rectangle that is still set on the device. The links
// to neighbouring records do not; PushRenderState links the next level again when it finds none.
void ResetRecordValues(SRenderStateRecord& p_Record)
{
    int32_t anViewport[4];
    std::memcpy(anViewport, p_Record.m_anViewport, sizeof(anViewport));
    p_Record = SRenderStateRecord();
    std::memcpy(p_Record.m_anViewport, anViewport, sizeof(anViewport));
}

// Copies a whole record, keeping the destination's own links.
void CopyRecord(SRenderStateRecord& p_To, const SRenderStateRecord& p_From)
{
    // A plain assignment would also copy the source's links. In PushRenderState the new level
    // would then name its grandparent as the previous record, and a pop would skip a level.
    SRenderStateRecord* pPrevious = p_To.m_pPrevious;
    SRenderStateRecord* pNext = p_To.m_pNext;
    p_To = p_From;
    p_To.m_pPrevious = pPrevious;
    p_To.m_pNext = pNext;
}

// Face -1 selects an ordinary texture, any other value a cube map face. On success the caller owns
// a reference to the surface and has to release it.
bool SurfaceOf(CTexture* p_pTexture, uint32_t p_nLevel, int32_t p_nFace, CSurface** p_ppSurface)
{
    if (!p_pTexture)
        return false;
    if (p_nFace != -1)
        return Succeeded(p_pTexture->GetCubeMapSurface(uint32_t(p_nFace), p_nLevel, p_ppSurface));
    return Succeeded(p_pTexture->GetSurfaceLevel(p_nLevel, p_ppSurface));
}
}  // namespace

// Cached setters.

bool SetRenderFlags(uint32_t p_nFlags)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    uint32_t nFlags = p_nFlags;
    // The "any" bit is derived from the mask and whatever the caller passed for it is overwritten,
    // so two words with the same mask compare equal.
    if (nFlags & e_RenderFlag_ColorWriteMask)
        nFlags |= e_RenderFlag_ColorWriteAny;
    else
        nFlags &= ~e_RenderFlag_ColorWriteAny;
    const uint32_t nOld = R.m_nRenderFlags;
    // Only groups with a changed bit reach the device. Old 0b0110 against new 0b0011 leaves
    // 0b0101, so the bit they share causes no call.
    const uint32_t nChanged = nOld ^ nFlags;
    if (!nChanged)
        return true;
    bool bOk = true;
    if (nChanged & e_RenderFlag_ColorWriteMask)
    {
        const uint32_t nMask = nFlags & e_RenderFlag_ColorWriteMask;
        // All four render targets get the same colour mask.
        bOk &= RS(e_RS_ColorWriteEnable, nMask) && RS(e_RS_ColorWriteEnable1, nMask) &&
               RS(e_RS_ColorWriteEnable2, nMask) && RS(e_RS_ColorWriteEnable3, nMask);
    }
    if (nChanged & e_RenderFlag_DepthWrite)
        bOk &= RS(e_RS_ZWriteEnable, (nFlags & e_RenderFlag_DepthWrite) ? 1 : 0);
    if (nChanged & e_RenderFlag_StencilReadMask)
        bOk &= RS(e_RS_StencilMask, (nFlags & e_RenderFlag_StencilReadMask) ? 0xFFFFFFFFu : 0u);
    if (nChanged & e_RenderFlag_AlphaTest)
    {
        // This test passes any alpha above 0, whereas SetAlphaTest passes alpha equal to its
        // reference or above.
        if (nFlags & e_RenderFlag_AlphaTest)
            bOk &= RS(e_RS_AlphaTestEnable, 1) && RS(e_RS_AlphaFunc, e_Cmp_Greater) && RS(e_RS_AlphaRef, 0);
        else
            bOk &= RS(e_RS_AlphaTestEnable, 0);
        // The alpha reference entry drives the same device states: it no
        // longer says what the device has.
        R.m_fAlphaRef = -1.0f;
    }
    if (nChanged & e_RenderFlag_DepthTestMask)
    {
        // The depth test is a small field, not independent bits: exactly one of three values is
        // expected, and any other combination leaves the device's depth test as it was.
        const uint32_t nDepth = nFlags & e_RenderFlag_DepthTestMask;
        if (nDepth == e_RenderFlag_DepthTestLessEqual)
            bOk &= RS(e_RS_ZEnable, 1) && RS(e_RS_ZFunc, e_Cmp_LessEqual);
        else if (nDepth == e_RenderFlag_DepthTestGreaterEqual)
            bOk &= RS(e_RS_ZEnable, 1) && RS(e_RS_ZFunc, e_Cmp_GreaterEqual);
        else if (nDepth == e_RenderFlag_DepthTestOff)
            bOk &= RS(e_RS_ZEnable, 0);
    }
    if (nChanged & e_RenderFlag_StencilTest)
        bOk &= RS(e_RS_StencilEnable, (nFlags & e_RenderFlag_StencilTest) ? 1 : 0);
    R.m_nRenderFlags = nFlags;
    return bOk;
}

// Modes outside the table are refused. With p_bAdjustDepth the depth and alpha test flags are
// brought in line first, even if the blend mode itself is already set.
bool SetBlendMode(int p_nMode, bool p_bAdjustDepth)
{
    if (p_nMode < 0 || p_nMode >= kBlendModeCount)
        return false;
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (p_bAdjustDepth)
    {
        uint32_t nFlags = R.m_nRenderFlags;
        nFlags = (nFlags & ~e_RenderFlag_DepthTestMask) | e_RenderFlag_DepthTestLessEqual;
        nFlags &= ~e_RenderFlag_AlphaTest;
        bool bDepthWrite;
        // Mode 0 writes depth unless e_RenderFlag_OpaqueNoDepthWrite is set and writing is already
        // off. Other modes write depth only if e_RenderFlag_BlendKeepsDepthWrite is set and
        // writing is already on. So the two option flags keep the current setting, and without
        // them opaque means on and blended means off.
        if (p_nMode == 0)
            bDepthWrite = !((R.m_nRenderFlags & e_RenderFlag_OpaqueNoDepthWrite) &&
                            !(R.m_nRenderFlags & e_RenderFlag_DepthWrite));
        else
            bDepthWrite = (R.m_nRenderFlags & e_RenderFlag_BlendKeepsDepthWrite) &&
                          (R.m_nRenderFlags & e_RenderFlag_DepthWrite);
        nFlags = bDepthWrite ? (nFlags | e_RenderFlag_DepthWrite) : (nFlags & ~e_RenderFlag_DepthWrite);
        if (nFlags != R.m_nRenderFlags)
            SetRenderFlags(nFlags);
    }
    if (p_nMode == R.m_nBlendMode)
        return true;
    if (p_nMode != 0)
    {
        const SBlendRow& Row = kBlendRows[p_nMode];
        // Written for each blended mode, on or off, so that going from mode 16 to mode 1 also ends
        // mode 16's separate alpha blending.
        if (!RS(e_RS_SeparateAlphaBlendEnable, Row.m_bSeparateAlpha ? 1 : 0))
            return false;
        if (Row.m_bSeparateAlpha &&
            !(RS(e_RS_BlendOpAlpha, Row.m_nAlphaOperation) && RS(e_RS_DestBlendAlpha, Row.m_nAlphaDestination) &&
              RS(e_RS_SrcBlendAlpha, Row.m_nAlphaSource)))
            return false;
        if (!(RS(e_RS_SrcBlend, Row.m_nSource) && RS(e_RS_DestBlend, Row.m_nDestination) &&
              RS(e_RS_BlendOp, Row.m_nOperation) && RS(e_RS_AlphaBlendEnable, 1)))
            return false;
    }
    else if (!RS(e_RS_AlphaBlendEnable, 0))
        return false;
    // Recorded only after every state was accepted. After a failure the old mode stays in the
    // record, and asking again repeats the calls.
    R.m_nBlendMode = p_nMode;
    return true;
}

// When on, the alpha written is the source alpha times the constant set by SetBlendFactor, with
// nothing kept from the target. Colour blending is not enabled here; DrawPolygonalPacket switches
// it on around its draws when it sees this entry at 1.
bool SetSeparateAlphaBlend(bool p_bOn)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    const int32_t nValue = p_bOn ? 1 : 0;
    if (R.m_nSeparateAlpha == nValue)
        return true;
    if (!RS(e_RS_SeparateAlphaBlendEnable, uint32_t(nValue)))
        return false;
    if (p_bOn && !(RS(e_RS_SrcBlendAlpha, e_Blend_BlendFactor) && RS(e_RS_DestBlendAlpha, e_Blend_Zero) &&
                   RS(e_RS_BlendOpAlpha, e_BlendOp_Add)))
        return false;
    R.m_nSeparateAlpha = nValue;
    return true;
}

// The reference is in device units of 0 to 255, not 0 to 1. It is cut to an integer: 128.0 passes
// alpha of 128 and above, while 0.5 becomes 0 and switches the test off.
bool SetAlphaTest(float p_fReference)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (R.m_fAlphaRef == p_fReference)
        return true;
    const int32_t nReference = int32_t(p_fReference);
    bool bOk;
    if (nReference < 1)
        bOk = RS(e_RS_AlphaTestEnable, 0);
    else
        bOk = RS(e_RS_AlphaRef, uint32_t(nReference)) && RS(e_RS_AlphaTestEnable, 1) &&
              RS(e_RS_AlphaFunc, e_Cmp_GreaterEqual);
    if (bOk)
        R.m_fAlphaRef = p_fReference;
    // Render-flag bit 9 drives the same states: the word no longer says what
    // the device has, so setting the bit again applies it again.
    R.m_nRenderFlags &= ~e_RenderFlag_AlphaTest;
    return bOk;
}

bool SetCullMode(uint32_t p_nCullMode)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (R.m_nCullMode == int32_t(p_nCullMode))
        return true;
    if (!RS(e_RS_CullMode, p_nCullMode))
        return false;
    R.m_nCullMode = int32_t(p_nCullMode);
    return true;
}

bool SetSamplerFilter(uint32_t p_nStage, uint32_t p_nMagnification, uint32_t p_nMinification, uint32_t p_nMip)
{
    if (p_nStage >= uint32_t(kCacheSamplerCount))
        return false;
    SSamplerRecord& S = g_Cache.m_pCurrent->m_aSamplers[p_nStage];
    // Mapped before comparing, so the record holds device values and two codes with the same
    // meaning do not cause a second call.
    const uint32_t nMag = MapFilter(p_nMagnification), nMin = MapFilter(p_nMinification), nMip = MapMipFilter(p_nMip);
    if (S.m_nMagFilter != nMag)
    {
        // Each filter is recorded as soon as it is accepted, so if a later one fails, the record
        // still matches what the device has.
        if (!SS(p_nStage, e_SS_MagFilter, nMag))
            return false;
        S.m_nMagFilter = nMag;
    }
    if (S.m_nMinFilter != nMin)
    {
        if (!SS(p_nStage, e_SS_MinFilter, nMin))
            return false;
        S.m_nMinFilter = nMin;
    }
    if (S.m_nMipFilter != nMip)
    {
        if (!SS(p_nStage, e_SS_MipFilter, nMip))
            return false;
        S.m_nMipFilter = nMip;
    }
    return true;
}

bool SetSamplerAddress(uint32_t p_nStage, uint32_t p_nU, uint32_t p_nV, uint32_t p_nW)
{
    // Refusing codes above 4 also protects a pop: a saved level holding 0xFF, the mark for unknown
    // addressing, is rejected here instead of being sent as 0x100.
    if (p_nStage >= uint32_t(kCacheSamplerCount) || p_nU > 4 || p_nV > 4 || p_nW > 4)
        return false;
    SSamplerRecord& S = g_Cache.m_pCurrent->m_aSamplers[p_nStage];
    const struct
    {
        // A reference into the record, so the loop updates the cache through the otherwise
        // constant array.
        uint32_t& m_nCached;
        uint32_t m_nValue;
        uint32_t m_nState;
    } aAxes[3] = {{S.m_nAddressU, p_nU, e_SS_AddressU}, {S.m_nAddressV, p_nV, e_SS_AddressV},
                  {S.m_nAddressW, p_nW, e_SS_AddressW}};
    for (const auto& Axis : aAxes)
    {
        if (Axis.m_nCached == Axis.m_nValue)
            continue;
        // Callers count address modes from 0 and the device from 1, so code 2 is sent as 3.
        if (!SS(p_nStage, Axis.m_nState, Axis.m_nValue + 1))
            return false;
        Axis.m_nCached = Axis.m_nValue;
    }
    return true;
}

bool SetSamplerLodBias(uint32_t p_nStage, float p_fBias)
{
    if (p_nStage >= uint32_t(kCacheSamplerCount))
        return false;
    SSamplerRecord& S = g_Cache.m_pCurrent->m_aSamplers[p_nStage];
    if (S.m_fLodBias == p_fBias)
        return true;
    if (!SS(p_nStage, e_SS_MipMapLodBias, FloatBits(p_fBias)))
        return false;
    S.m_fLodBias = p_fBias;
    return true;
}

bool SetSamplerMaxAnisotropy(uint32_t p_nStage, float p_fMaxAnisotropy)
{
    if (p_nStage >= uint32_t(kCacheSamplerCount))
        return false;
    SSamplerRecord& S = g_Cache.m_pCurrent->m_aSamplers[p_nStage];
    if (S.m_fMaxAnisotropy == p_fMaxAnisotropy)
        return true;
    // The device takes whole numbers, so 4.7 is sent as 4, while the record keeps the float for
    // the next comparison.
    if (!SS(p_nStage, e_SS_MaxAnisotropy, uint32_t(int32_t(p_fMaxAnisotropy))))
        return false;
    S.m_fMaxAnisotropy = p_fMaxAnisotropy;
    return true;
}

bool SetSamplerBorderColor(uint32_t p_nStage, float p_fR, float p_fG, float p_fB, float p_fA)
{
    if (p_nStage >= uint32_t(kCacheSamplerCount))
        return false;
    SSamplerRecord& S = g_Cache.m_pCurrent->m_aSamplers[p_nStage];
    const float af[4] = {p_fR, p_fG, p_fB, p_fA};
    // Compares bit patterns: 0.0 and -0.0 count as different, which costs one extra call and
    // nothing else.
    if (std::memcmp(af, S.m_afBorderColor, sizeof(af)) == 0)
        return true;
    // Packed as alpha, red, green, blue from the highest byte: opaque red (1, 0, 0, 1) becomes
    // 0xFFFF0000.
    const uint32_t nColor = (CutToByte(p_fA) << 24) | (CutToByte(p_fR) << 16) | (CutToByte(p_fG) << 8) | CutToByte(p_fB);
    if (!SS(p_nStage, e_SS_BorderColor, nColor))
        return false;
    std::memcpy(S.m_afBorderColor, af, sizeof(af));
    return true;
}

bool SetSamplerBitmap(CTexture* p_pBitmap, uint32_t p_nStage)
{
    if (p_nStage >= uint32_t(kCacheSamplerCount))
        return false;
    SSamplerRecord& S = g_Cache.m_pCurrent->m_aSamplers[p_nStage];
    if (S.m_pBitmap == p_pBitmap)
        return true;
    if (!g_Cache.m_pDevice || Failed(g_Cache.m_pDevice->SetTexture(p_nStage, p_pBitmap)))
        return false;
    S.m_pBitmap = p_pBitmap;
    return true;
}

bool SetStream(uint32_t p_nStream, const SStreamDesc& p_Desc)
{
    if (p_nStream >= uint32_t(kCacheStreamCount))
        return false;
    SStreamDesc& Cached = g_Cache.m_pCurrent->m_aStreams[p_nStream];
    // A change of offset or stride alone also has to reach the device, because many packets can
    // share one buffer.
    if (Cached.m_pBuffer != p_Desc.m_pBuffer || Cached.m_nOffset != p_Desc.m_nOffset ||
        Cached.m_nStride != p_Desc.m_nStride)
    {
        if (!g_Cache.m_pDevice ||
            Failed(g_Cache.m_pDevice->SetStreamSource(p_nStream, p_Desc.m_pBuffer, p_Desc.m_nOffset, p_Desc.m_nStride)))
            return false;
    }
    Cached = p_Desc;
    return true;
}

bool SetIndexBuffer(CBuffer* p_pIndexBuffer)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (R.m_pIndexBuffer == p_pIndexBuffer)
        return true;
    if (!g_Cache.m_pDevice || Failed(g_Cache.m_pDevice->SetIndices(p_pIndexBuffer)))
        return false;
    R.m_pIndexBuffer = p_pIndexBuffer;
    return true;
}

// Returns 1 on success and -11 when the device is missing or refuses. A null record is no error:
// it leaves the current shader in place, so this call cannot unbind one.
int SetVertexShader(SVertexShaderRecord* p_pRecord)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (!p_pRecord || p_pRecord == R.m_pVertexShader)
        return 1;
    if (!g_Cache.m_pDevice || Failed(g_Cache.m_pDevice->SetVertexShader(p_pRecord->m_pShader)))
        return -11;
    R.m_pVertexShader = p_pRecord;
    return 1;
}

// Works like SetVertexShader, with -12 as its failure code. The record set here is also the one
// FindSamplerForKey searches.
int SetPixelShader(SPixelShaderRecord* p_pRecord)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (!p_pRecord || p_pRecord == R.m_pPixelShader)
        return 1;
    if (!g_Cache.m_pDevice || Failed(g_Cache.m_pDevice->SetPixelShader(p_pRecord->m_pShader)))
        return -12;
    R.m_pPixelShader = p_pRecord;
    return 1;
}

namespace
{
// Selects the declaration of a mask with the component types of a signature
// (see OverrideSignature).
int ApplyVertexFormat(uint32_t p_nMask, uint64_t p_nSignature)
{
    // The declaration table has one entry per 11-bit mask.
    if (p_nMask == 0 || p_nMask >= uint32_t(kVertexDeclarationCount))
        return -51;
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    // A declaration belongs to the mask and to the type overrides active for
    // its components: a technique that reads texture coordinates as two
    // floats never gets the three-float declaration of another.
    const uint64_t nSignature = p_nSignature;
    if (R.m_nVertexMask == int32_t(p_nMask) && R.m_nVertexTypes == nSignature)
        return 1;
    if (!g_Cache.m_pDevice)
        return -10;
    // A reference to the slot itself, so a declaration created below is stored for the next call.
    // The map lookup inserts a null entry when the pair is new.
    CVertexDeclaration*& pDeclaration = nSignature == 0
                                            ? g_Cache.m_apDeclarations[p_nMask]
                                            : g_Cache.m_OverrideDeclarations[std::make_pair(p_nMask, nSignature)];
    if (!pDeclaration)
    {
        SVertexElement aElements[kVertexComponentCount];
        uint32_t nCount = 0;
        for (int nComponent = 0; nComponent < kVertexComponentCount; ++nComponent)
        {
            if (!(p_nMask & (1u << nComponent)))
                continue;
            const SVertexComponent& C = kComponents[nComponent];
            // Undoes the signature's offset of one: four bits of 0 mean the default type and 2
            // means engine type 1.
            const int32_t nOverride = int32_t((nSignature >> (4 * nComponent)) & 0xF);
            const int32_t nType = nOverride != 0 ? nOverride - 1 : C.m_nEngineType;
            SVertexElement& E = aElements[nCount++];
            // Each component is read from the start of its own stream, so a vertex buffer holding
            // several components is described by the offsets in its stream descriptors, not here.
            E.m_nStream = uint16_t(nComponent);
            E.m_nOffset = 0;
            E.m_nType = kEngineTypes[nType];
            E.m_nMethod = 0;
            E.m_nUsage = C.m_nUsage;
            E.m_nUsageIndex = C.m_nUsageIndex;
            E.m_nLocation = int8_t(nComponent);
        }
        if (Failed(g_Cache.m_pDevice->CreateVertexDeclaration(aElements, nCount, &pDeclaration)))
        {
            // An empty slot makes the next call try the creation again.
            pDeclaration = nullptr;
            return -30;
        }
    }
    if (Failed(g_Cache.m_pDevice->SetVertexDeclaration(pDeclaration)))
        return -10;
    R.m_nVertexMask = int32_t(p_nMask);
    R.m_nVertexTypes = nSignature;
    return 1;
}
} // namespace

// Uses the overrides active now. PopRenderState goes to ApplyVertexFormat with the saved signature
// instead, because the overrides may have changed since the push. Mask 0x81 selects position and
// texcoord0.
int SetVertexFormat(uint32_t p_nMask)
{
    if (p_nMask == 0 || p_nMask >= uint32_t(kVertexDeclarationCount))
        return -51;
    return ApplyVertexFormat(p_nMask, OverrideSignature(p_nMask));
}

bool SetRenderTarget(uint32_t p_nTarget, CTexture* p_pBitmap, uint32_t p_nLevel, int32_t p_nFace)
{
    if (p_nTarget >= uint32_t(kCacheRenderTargetCount) || !g_Cache.m_pDevice)
        return false;
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (!p_pBitmap)
    {
        // Level and face mean nothing without a bitmap. Fixing them makes an unbound target
        // compare equal however the caller filled them in.
        p_nLevel = 0;
        p_nFace = -1;
    }
    if (R.m_apRenderTargets[p_nTarget] == p_pBitmap && R.m_anTargetLevels[p_nTarget] == p_nLevel &&
        R.m_anTargetFaces[p_nTarget] == p_nFace)
        return true;
    if (!p_pBitmap)
    {
        // Target 0 falls back to the back buffer instead of staying empty. That path also unbinds
        // targets 1-3 and returns to the default depth surface, so target 0 has to be set before
        // the others.
        if (p_nTarget == 0)
            return RestoreBackBuffer();
        if (Failed(g_Cache.m_pDevice->SetRenderTarget(p_nTarget, nullptr)))
            return false;
        R.m_apRenderTargets[p_nTarget] = nullptr;
        R.m_anTargetLevels[p_nTarget] = 0;
        R.m_anTargetFaces[p_nTarget] = -1;
        return true;
    }
    CSurface* pSurface = nullptr;
    if (!SurfaceOf(p_pBitmap, p_nLevel, p_nFace, &pSurface))
        return false;
    // The size is read while the reference is still held; it is released a few lines below,
    // whether or not binding worked.
    const int32_t nWidth = int32_t(pSurface->GetWidth()), nHeight = int32_t(pSurface->GetHeight());
    const bool bSet = Succeeded(g_Cache.m_pDevice->SetRenderTarget(p_nTarget, pSurface));
    pSurface->Release();
    if (!bSet)
        return false;
    // Binding any target, not just target 0, sets the viewport to the whole surface. A caller
    // wanting a smaller one sets it afterwards. For a 1024-wide bitmap at level 2 the width is
    // 256.
    SetEngineViewport(0, 0, nWidth, nHeight);
    RS(e_RS_Clipping, 1);
    R.m_apRenderTargets[p_nTarget] = p_pBitmap;
    R.m_anTargetLevels[p_nTarget] = p_nLevel;
    R.m_anTargetFaces[p_nTarget] = p_nFace;
    return true;
}

bool SetDepthSurface(CTexture* p_pBitmap)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    if (R.m_pDepthSurface == p_pBitmap)
        return true;
    if (!g_Cache.m_pDevice)
        return false;
    // Null means the default depth surface. That path adds a reference, so the single release
    // below is right for both cases; if there is no default either, the device gets null and has
    // no depth surface.
    CSurface* pSurface = nullptr;
    if (p_pBitmap)
    {
        if (!SurfaceOf(p_pBitmap, 0, -1, &pSurface))
            return false;
    }
    else if ((pSurface = g_Cache.m_pDefaultDepth) != nullptr)
        pSurface->AddRef();
    const bool bSet = Succeeded(g_Cache.m_pDevice->SetDepthStencilSurface(pSurface));
    if (pSurface)
        pSurface->Release();
    if (!bSet)
        return false;
    R.m_pDepthSurface = p_pBitmap;
    return true;
}

// Always applied.

bool SetStencilOps(uint32_t p_nFunc, uint32_t p_nPass, uint32_t p_nFail, uint32_t p_nDepthFail, uint32_t p_nRef,
                   uint32_t p_nReadMask, uint32_t p_nWriteMask)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    // The same operations go to clockwise and counter-clockwise faces, so two-sided stencil
    // behaves alike on both.
    const bool bOk = RS(e_RS_StencilFunc, p_nFunc) && RS(e_RS_StencilPass, p_nPass) && RS(e_RS_StencilFail, p_nFail) &&
                     RS(e_RS_StencilZFail, p_nDepthFail) && RS(e_RS_CCWStencilFunc, p_nFunc) &&
                     RS(e_RS_CCWStencilPass, p_nPass) && RS(e_RS_CCWStencilFail, p_nFail) &&
                     RS(e_RS_CCWStencilZFail, p_nDepthFail) && RS(e_RS_StencilMask, p_nReadMask) &&
                     RS(e_RS_StencilWriteMask, p_nWriteMask) && RS(e_RS_StencilRef, p_nRef);
    R.m_nStencilFunc = p_nFunc;
    R.m_nStencilPass = p_nPass;
    R.m_nStencilFail = p_nFail;
    R.m_nStencilDepthFail = p_nDepthFail;
    R.m_nStencilRef = p_nRef;
    R.m_nStencilReadMask = p_nReadMask;
    R.m_nStencilWriteMask = p_nWriteMask;
    return bOk;
}

bool SetBlendFactor(float p_fC0, float p_fC1, float p_fC2, float p_fC3)
{
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    R.m_afBlendFactor[0] = p_fC0;
    R.m_afBlendFactor[1] = p_fC1;
    R.m_afBlendFactor[2] = p_fC2;
    R.m_afBlendFactor[3] = p_fC3;
    // Bytes from the lowest: c3, c0, c1, c2.
    const uint32_t nValue = CutToByte(p_fC3) | (CutToByte(p_fC0) << 8) | (CutToByte(p_fC1) << 16) |
                            (CutToByte(p_fC2) << 24);
    return RS(e_RS_BlendFactor, nValue);
}

// Constants are not entered in the state record: each call goes to the device, and a pop does not
// bring earlier values back.
bool SetVertexShaderConstants(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount)
{
    return g_Cache.m_pDevice && Succeeded(g_Cache.m_pDevice->SetVertexShaderConstantF(p_nStart, p_pData, p_nCount));
}

bool SetPixelShaderConstants(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount)
{
    return g_Cache.m_pDevice && Succeeded(g_Cache.m_pDevice->SetPixelShaderConstantF(p_nStart, p_pData, p_nCount));
}

void SetEngineViewport(int32_t p_nX, int32_t p_nY, int32_t p_nWidth, int32_t p_nHeight)
{
    g_Cache.m_anEngineViewport[0] = p_nX;
    g_Cache.m_anEngineViewport[1] = p_nY;
    g_Cache.m_anEngineViewport[2] = p_nWidth;
    g_Cache.m_anEngineViewport[3] = p_nHeight;
    ApplyEngineViewport();
}

// A rectangle with a negative member is not sent to the device but is still copied to the record.
// The depth range is fixed at 0 to 1.
void ApplyEngineViewport()
{
    const int32_t* pView = g_Cache.m_anEngineViewport;
    if (g_Cache.m_pDevice && pView[0] >= 0 && pView[1] >= 0 && pView[2] >= 0 && pView[3] >= 0)
        g_Cache.m_pDevice->SetViewport(
            SViewportRect{uint32_t(pView[0]), uint32_t(pView[1]), uint32_t(pView[2]), uint32_t(pView[3]), 0.0f, 1.0f});
    std::memcpy(g_Cache.m_pCurrent->m_anViewport, pView, sizeof(g_Cache.m_pCurrent->m_anViewport));
}

// Changes the record only; the device keeps its states, so the caller has to know that they match
// the defaults.
void ResetStateRecord() { ResetRecordValues(*g_Cache.m_pCurrent); }

// Returns drawing to the back buffer with a full-size viewport. It fails without changing anything
// if there is no device or the back buffer cannot be had.
bool RestoreBackBuffer()
{
    CDevice* pDevice = g_Cache.m_pDevice;
    if (!pDevice)
        return false;
    CSurface* pBack = nullptr;
    if (Failed(pDevice->GetBackBuffer(&pBack)))
        return false;
    pDevice->SetRenderTarget(0, pBack);
    const int32_t nWidth = int32_t(pBack->GetWidth()), nHeight = int32_t(pBack->GetHeight());
    pBack->Release();
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    // Targets 1-3 are unbound on the device: the cache forgets them too, so
    // that binding the same bitmap again reaches the device.
    for (uint32_t i = 1; i < uint32_t(kCacheRenderTargetCount); ++i)
    {
        pDevice->SetRenderTarget(i, nullptr);
        R.m_apRenderTargets[i] = nullptr;
        R.m_anTargetLevels[i] = 0;
        R.m_anTargetFaces[i] = -1;
    }
    RS(e_RS_Clipping, 1);
    SetEngineViewport(0, 0, nWidth, nHeight);
    R.m_apRenderTargets[0] = nullptr;
    R.m_anTargetLevels[0] = 0;
    R.m_anTargetFaces[0] = -1;
    // Only needed when another depth surface was recorded; null in the record already stands for
    // the default one.
    if (R.m_pDepthSurface)
    {
        pDevice->SetDepthStencilSurface(g_Cache.m_pDefaultDepth);
        R.m_pDepthSurface = nullptr;
    }
    return true;
}

void PushRenderState()
{
    SRenderStateRecord* pCurrent = g_Cache.m_pCurrent;
    if (!pCurrent->m_pNext)
    {
        // Records above the base are reused for the rest of the run.
        const size_t nDepth = size_t(GetStateStackDepth());
        // The level above depth d lives at index d, so the first push from the base uses entry 0.
        // Depth grows by one per push, so one new record is enough.
        if (g_Cache.m_aPushed.size() <= nDepth)
            g_Cache.m_aPushed.push_back(std::make_unique<SRenderStateRecord>());
        SRenderStateRecord* pNext = g_Cache.m_aPushed[nDepth].get();
        pNext->m_pPrevious = pCurrent;
        pNext->m_pNext = nullptr;
        pCurrent->m_pNext = pNext;
    }
    // The new level starts as a copy because the device has not changed: its record has to
    // describe the same states as the one below.
    CopyRecord(*pCurrent->m_pNext, *pCurrent);
    g_Cache.m_pCurrent = pCurrent->m_pNext;
}

// Sets the device back to the level below. A pop at the base does nothing. The popped record stays
// allocated and linked for the next push.
void PopRenderState()
{
    SRenderStateRecord* pCurrent = g_Cache.m_pCurrent;
    SRenderStateRecord* pPrevious = pCurrent->m_pPrevious;
    if (!pPrevious)
        return;
    CDevice* pDevice = g_Cache.m_pDevice;
    const SRenderStateRecord& P = *pPrevious;
    // The setters below compare with the current record and update it.
    SetRenderFlags(P.m_nRenderFlags);
    SetIndexBuffer(P.m_pIndexBuffer);
    // -1 means no format was set at that level, so there is nothing to go back to.
    if (P.m_nVertexMask != -1)
        ApplyVertexFormat(uint32_t(P.m_nVertexMask), P.m_nVertexTypes);
    if (P.m_pVertexShader)
        SetVertexShader(P.m_pVertexShader);
    if (P.m_pPixelShader)
        SetPixelShader(P.m_pPixelShader);
    for (uint32_t nStage = 0; nStage < uint32_t(kCacheSamplerCount); ++nStage)
    {
        const SSamplerRecord& S = P.m_aSamplers[nStage];
        SSamplerRecord& C = pCurrent->m_aSamplers[nStage];
        SetSamplerBitmap(S.m_pBitmap, nStage);
        // Record values are already mapped for the device, so they are written directly;
        // SetSamplerFilter would map them a second time.
        if (S.m_nMagFilter != 4 && C.m_nMagFilter != S.m_nMagFilter && SS(nStage, e_SS_MagFilter, S.m_nMagFilter))
            C.m_nMagFilter = S.m_nMagFilter;
        if (S.m_nMinFilter != 4 && C.m_nMinFilter != S.m_nMinFilter && SS(nStage, e_SS_MinFilter, S.m_nMinFilter))
            C.m_nMinFilter = S.m_nMinFilter;
        if (S.m_nMipFilter != 4 && C.m_nMipFilter != S.m_nMipFilter && SS(nStage, e_SS_MipFilter, S.m_nMipFilter))
            C.m_nMipFilter = S.m_nMipFilter;
        SetSamplerAddress(nStage, S.m_nAddressU, S.m_nAddressV, S.m_nAddressW);
        // -1e18 marks a bias that was not set. The border colour below uses the same mark in its
        // first member.
        if (S.m_fLodBias != -1e18f)
            SetSamplerLodBias(nStage, S.m_fLodBias);
        SetSamplerMaxAnisotropy(nStage, S.m_fMaxAnisotropy);
        if (S.m_afBorderColor[0] != -1e18f)
            SetSamplerBorderColor(nStage, S.m_afBorderColor[0], S.m_afBorderColor[1], S.m_afBorderColor[2],
                                  S.m_afBorderColor[3]);
    }
    // Counts up from 0 on purpose: returning target 0 to the back buffer clears targets 1-3 and
    // the depth surface, which the following steps then set again.
    for (uint32_t nTarget = 0; nTarget < uint32_t(kCacheRenderTargetCount); ++nTarget)
        SetRenderTarget(nTarget, P.m_apRenderTargets[nTarget], P.m_anTargetLevels[nTarget], P.m_anTargetFaces[nTarget]);
    SetDepthSurface(P.m_pDepthSurface);
    SetBlendMode(P.m_nBlendMode, true);
    for (uint32_t nStream = 0; nStream < uint32_t(kCacheStreamCount); ++nStream)
        SetStream(nStream, P.m_aStreams[nStream]);
    // Comes after the targets, because binding one replaces the viewport with the full surface.
    if (std::memcmp(P.m_anViewport, pCurrent->m_anViewport, sizeof(P.m_anViewport)) != 0)
        SetEngineViewport(P.m_anViewport[0], P.m_anViewport[1], P.m_anViewport[2], P.m_anViewport[3]);
    if (P.m_fAlphaRef != -1.0f)
        SetAlphaTest(P.m_fAlphaRef);
    if (P.m_nCullMode != -1)
        SetCullMode(uint32_t(P.m_nCullMode));
    SetBlendFactor(P.m_afBlendFactor[0], P.m_afBlendFactor[1], P.m_afBlendFactor[2], P.m_afBlendFactor[3]);
    if (P.m_nSeparateAlpha != -1)
        SetSeparateAlphaBlend(P.m_nSeparateAlpha != 0);
    (void)pDevice;
    // Moved last. If the saved record became current earlier, the setters would compare it with
    // itself and send nothing.
    g_Cache.m_pCurrent = pPrevious;
}

// Unbinds shaders, streams and the first four textures, and writes both device and record so that
// they agree again. The work is done on the current level; the records below it keep their values.
void ForgetDeviceState()
{
    CDevice* pDevice = g_Cache.m_pDevice;
    if (!pDevice)
        return;
    SRenderStateRecord& R = *g_Cache.m_pCurrent;
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    R.m_pVertexShader = nullptr;
    R.m_pPixelShader = nullptr;
    R.m_nVertexMask = -1;
    R.m_nVertexTypes = 0;
    // Written without asking the record, which may no longer describe the device.
    RS(e_RS_AlphaBlendEnable, 0);
    RS(e_RS_SeparateAlphaBlendEnable, 0);
    R.m_nBlendMode = 0;
    R.m_nSeparateAlpha = 0;
    RS(e_RS_AlphaTestEnable, 0);
    // Both entries that describe the alpha test, the reference and the flag, are set to "off", so
    // using either one later reaches the device.
    R.m_fAlphaRef = 0.0f;
    R.m_nRenderFlags &= ~e_RenderFlag_AlphaTest;
    // The depth test is not reset but applied again from the recorded flags, so the caller's
    // choice survives.
    const uint32_t nDepth = R.m_nRenderFlags & e_RenderFlag_DepthTestMask;
    if (nDepth == e_RenderFlag_DepthTestOff)
        RS(e_RS_ZEnable, 0);
    else if (nDepth != 0)
    {
        RS(e_RS_ZEnable, 1);
        RS(e_RS_ZFunc, nDepth == e_RenderFlag_DepthTestLessEqual ? e_Cmp_LessEqual : e_Cmp_GreaterEqual);
    }
    for (uint32_t nStream = 0; nStream < uint32_t(kCacheStreamCount); ++nStream)
    {
        pDevice->SetStreamSource(nStream, nullptr, 0, 0);
        R.m_aStreams[nStream] = SStreamDesc();
    }
    for (uint32_t nStage = 0; nStage < 4; ++nStage)
    {
        pDevice->SetTexture(nStage, nullptr);
        R.m_aSamplers[nStage] = SSamplerRecord();
        // Addressing unknown: the next SetSamplerAddress applies.
        R.m_aSamplers[nStage].m_nAddressU = R.m_aSamplers[nStage].m_nAddressV = R.m_aSamplers[nStage].m_nAddressW =
            0xFF;
    }
}

// Drops all pushed levels without replaying them and brings the device to the starting state. Most
// states are written directly, not through the cached setters, because the base record need not
// match what a dropped level left on the device.
void ResetRenderState()
{
    g_Cache.m_pCurrent = &g_Cache.m_Base;
    SRenderStateRecord& R = g_Cache.m_Base;
    RS(e_RS_ColorWriteEnable, 0xF);
    RS(e_RS_ColorWriteEnable1, 0xF);
    RS(e_RS_ColorWriteEnable2, 0xF);
    RS(e_RS_ColorWriteEnable3, 0xF);
    RS(e_RS_ZWriteEnable, 1);
    RS(e_RS_StencilMask, 0);
    if (R.m_nRenderFlags & e_RenderFlag_AlphaTest)
        RS(e_RS_AlphaTestEnable, 0);
    if (R.m_nRenderFlags & e_RenderFlag_StencilTest)
        RS(e_RS_StencilEnable, 0);
    // This constant has to describe the states written directly around it; if one side changes,
    // the other must too, or later comparisons in SetRenderFlags go wrong.
    R.m_nRenderFlags = kRenderFlagsReset;
    RS(e_RS_ZEnable, 1);
    RS(e_RS_ZFunc, e_Cmp_LessEqual);
    if (R.m_nBlendMode != 0)
        RS(e_RS_AlphaBlendEnable, 0);
    SetStencilOps(e_Cmp_Always, e_StencilOp_Keep, e_StencilOp_Keep, e_StencilOp_Keep, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // Read before ResetRecordValues overwrites the entry it looks at.
    const bool bCullKnown = R.m_nCullMode == int32_t(e_Cull_CW);
    ResetRecordValues(R);
    ResetFrameDrawCounters();
    RestoreBackBuffer();
    if (!bCullKnown)
        RS(e_RS_CullMode, e_Cull_CW);
    R.m_nCullMode = e_Cull_CW;
    SetAlphaTest(0.0f);
    SetBlendFactor(0.0f, 0.0f, 0.0f, 0.0f);
    SetSeparateAlphaBlend(false);
}

// Attaching another device detaches the old one first. Attaching the same device again keeps the
// declarations but reads the back buffer and depth surface anew. Null just leaves the cache
// without a device.
void AttachEngineToDevice(CDevice* p_pDevice)
{
    if (g_Cache.m_pDevice && g_Cache.m_pDevice != p_pDevice)
        DetachEngineFromDevice(g_Cache.m_pDevice);
    const bool bFirst = !g_Cache.m_bAttachedOnce;
    if (bFirst)
        ReleaseDeclarations();
    // Has to precede the calls below, since RS and SetEngineViewport reach the device through this
    // pointer.
    g_Cache.m_pDevice = p_pDevice;
    SetResourceDevice(p_pDevice);
    if (!p_pDevice)
        return;
    CSurface* pBack = nullptr;
    if (Succeeded(p_pDevice->GetBackBuffer(&pBack)))
    {
        g_Cache.m_nBackBufferWidth = int32_t(pBack->GetWidth());
        g_Cache.m_nBackBufferHeight = int32_t(pBack->GetHeight());
        g_Cache.m_nBackBufferFormat = pBack->GetFormat();
        pBack->Release();
    }
    // The query below hands over a new reference, so the one from an earlier attach is given up
    // first.
    SafeRelease(g_Cache.m_pDefaultDepth);
    g_Cache.m_bDepth = g_Cache.m_bStencil = false;
    if (Succeeded(p_pDevice->GetDepthStencilSurface(&g_Cache.m_pDefaultDepth)) && g_Cache.m_pDefaultDepth)
    {
        const uint32_t nFormat = g_Cache.m_pDefaultDepth->GetFormat();
        // Each format with stencil bits also counts as having depth; the formats added on the next
        // line have depth only.
        g_Cache.m_bStencil = nFormat == e_Format_D15S1 || nFormat == e_Format_D24S8 || nFormat == e_Format_D24X4S4;
        g_Cache.m_bDepth = g_Cache.m_bStencil || nFormat == e_Format_D16_Lockable || nFormat == e_Format_D32 ||
                           nFormat == e_Format_D24X8 || nFormat == e_Format_D16;
    }
    else
        g_Cache.m_pDefaultDepth = nullptr;
    for (uint32_t nState = 128; nState <= 143; ++nState)
        RS(nState, 0);
    SetEngineViewport(0, 0, g_Cache.m_nBackBufferWidth, g_Cache.m_nBackBufferHeight);
    if (bFirst)
    {
        // The pair for freeing and rebuilding dynamic vertex buffers is registered on the first
        // attach only, so attaching the same device again does not add it twice.
        g_Cache.m_bAttachedOnce = true;
        if (g_pVantorDevice)
            g_pVantorDevice->AddDeviceLostFunction(ReleaseDynamicVertexBuffers, RestoreDynamicVertexBuffers);
    }
}

// Ignores null and any device other than the attached one, so a late call for an old device does
// no harm to the current one.
void DetachEngineFromDevice(CDevice* p_pDevice)
{
    if (g_Cache.m_pDevice != p_pDevice || !p_pDevice)
        return;
    ReleaseDeclarations();
    SafeRelease(g_Cache.m_pDefaultDepth);
    ReleaseEngineBuffers();
    g_Cache.m_Base = SRenderStateRecord();
    // Has to come before the clear below, which destroys the pushed records that m_pCurrent may
    // point to.
    g_Cache.m_pCurrent = &g_Cache.m_Base;
    g_Cache.m_aPushed.clear();
    g_Cache.m_pDevice = nullptr;
    // The resource device can be set separately, so it is cleared only if it is still this one.
    if (GetResourceDevice() == p_pDevice)
        SetResourceDevice(nullptr);
    // Makes the next attach count as a first one again.
    g_Cache.m_bAttachedOnce = false;
}

// Queries.

uint32_t GetRenderFlags() { return g_Cache.m_pCurrent->m_nRenderFlags; }
int32_t GetBackBufferWidth() { return g_Cache.m_nBackBufferWidth; }
int32_t GetBackBufferHeight() { return g_Cache.m_nBackBufferHeight; }
// The width last given to SetEngineViewport, which can differ from the back buffer's.
int32_t GetEngineViewportWidth() { return g_Cache.m_anEngineViewport[2]; }
int32_t GetEngineViewportHeight() { return g_Cache.m_anEngineViewport[3]; }

const SVertexComponent* GetVertexComponent(uint32_t p_nComponent)
{
    const int32_t nMask = g_Cache.m_pCurrent->m_nVertexMask;
    // The test for -1 has to stay: as an unsigned mask it has every bit set, and each component
    // would seem to be in use. A null answer tells DrawPolygonalPacket to leave that stream alone.
    if (p_nComponent >= uint32_t(kVertexComponentCount) || nMask == -1 || !(uint32_t(nMask) & (1u << p_nComponent)))
        return nullptr;
    return &kComponents[p_nComponent];
}

// Returns the first stage whose key matches, or -1. The answer belongs to the current pixel
// shader, so the shader has to be set before textures are bound by key.
int FindSamplerForKey(int32_t p_nSemanticId)
{
    const SPixelShaderRecord* pShader = g_Cache.m_pCurrent->m_pPixelShader;
    if (!pShader)
        return -1;
    for (int nStage = 0; nStage < kShaderSamplerKeyCount; ++nStage)
        if (pShader->m_anSamplerKey[nStage] == p_nSemanticId)
            return nStage;
    return -1;
}

// False also covers a pixel shader that does not use the key, so it need not mean that binding
// went wrong.
bool BindTextureToSamplerKey(int32_t p_nTextureHandle, int32_t p_nSemanticId)
{
    const int nStage = FindSamplerForKey(p_nSemanticId);
    if (nStage < 0 || !g_Cache.m_pfnBindTexture)
        return false;
    return g_Cache.m_pfnBindTexture(p_nTextureHandle, uint32_t(nStage));
}

void SetTextureBindFunction(PFN_BindTexture p_pfnBind) { g_Cache.m_pfnBindTexture = p_pfnBind; }

// Takes effect at the next SetVertexFormat, not on the format already bound. A value outside 0-13,
// such as -1, brings back the component's default type.
void SetVertexComponentType(uint32_t p_nComponent, int32_t p_nEngineType)
{
    if (p_nComponent < uint32_t(kVertexComponentCount))
        g_Cache.m_anTypeOverride[p_nComponent] = p_nEngineType;
}

CDevice* GetEngineDevice() { return g_Cache.m_pDevice; }
const SRenderStateRecord* GetCurrentStateRecord() { return g_Cache.m_pCurrent; }
bool HasDepthBufferDepth() { return g_Cache.m_bDepth; }
bool HasDepthBufferStencil() { return g_Cache.m_bStencil; }

// Counts the links down to the base, which has depth 0. PushRenderState uses the result as its
// index into the stored records.
int GetStateStackDepth()
{
    int nDepth = 0;
    for (const SRenderStateRecord* p = g_Cache.m_pCurrent; p->m_pPrevious; p = p->m_pPrevious)
        ++nDepth;
    return nDepth;
}

}  // namespace SarvelEngine
