/*
 * Keeps a fixed table of off-screen targets and lends them out by exact size and format. Adding an
 * entry makes a bitmap, then a texture over it, and counts the entry only once both exist; a
 * refusal on the way is counted and logged. Finding marks an entry in use and releasing clears the
 * mark, so the table never shrinks and pointers into it hold until the pool is deleted.
 */
#include "EngineExtensions/RenderTarget/render_target_pool.h"

#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "platform/log.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_log.h"
#include "render/engine/texture.h"

using namespace SarvelEngine;

CRenderTargetPool* g_pRenderTargetPool = nullptr;

namespace
{
constexpr uint32_t kPoolBitmapFlags = 3;             // create, render target
constexpr uint32_t kRequestRenderTargetFlag = 0x10000;

// A refused target silently turns a pass off: the game's log says so once
// for each kind of refusal and request, whatever the debug switch.
void ReportRefused(const SRenderTargetRequest& p_Request, const char* p_szWhy)
{
    EngineLog(true, true, "Render target pool : %s (%d x %d, format %d)\n", p_szWhy, p_Request.m_nWidth,
              p_Request.m_nHeight, p_Request.m_nFormat);
    static std::mutex s_Lock;
    // Static, so it outlives the pool: a refusal with the same reason, size and format is not
    // printed again for a later level, though EngineLog above is called each time.
    static std::set<std::tuple<std::string, int32_t, int32_t, int32_t>> s_Reported;
    std::lock_guard<std::mutex> Guard(s_Lock);
    if (s_Reported.emplace(p_szWhy, p_Request.m_nWidth, p_Request.m_nHeight, int32_t(p_Request.m_nFormat)).second)
        LogPrint("Render target pool: %s (%d x %d, format %d)", p_szWhy, int(p_Request.m_nWidth),
                 int(p_Request.m_nHeight), int(p_Request.m_nFormat));
}
} // namespace

CRenderTargetPool::CRenderTargetPool()
{
    g_pRenderTargetPool = this;
}

CRenderTargetPool::~CRenderTargetPool()
{
    // A newer pool may have taken the global since, and its pointer must survive this one's end.
    if (g_pRenderTargetPool == this)
        g_pRenderTargetPool = nullptr;
}

SPooledRenderTarget* CRenderTargetPool::AddPooledRenderTarget(const SRenderTargetRequest& p_Request)
{
    // A full pool refuses instead of writing past its table.
    if (m_nCount >= kRenderTargetPoolCapacity)
    {
        ++m_nRefused;
        ReportRefused(p_Request, "pool full, target refused");
        return nullptr;
    }
    if (p_Request.m_nWidth <= 0 || p_Request.m_nHeight <= 0)
    {
        ++m_nRefused;
        ReportRefused(p_Request, "empty size, target refused");
        return nullptr;
    }
    // The slot is only claimed by ++m_nCount at the end, so a failure below leaves it for the next
    // request.
    SPooledRenderTarget& Entry = m_aEntries[m_nCount];
    SBitmapDesc Desc;
    Desc.m_nHandle = CreateBitmap(nullptr);
    // With the kind flag on, a render-target request gives 0x10003 and another gives 3.
    Desc.m_nFlags = (m_bKindFlag ? kPoolBitmapFlags : 0u) | (p_Request.m_bRenderTarget ? kRequestRenderTargetFlag : 0u);
    Desc.m_nType = e_BitmapType_2D;
    Desc.m_nFormat = uint32_t(p_Request.m_nFormat);
    Desc.m_nWidth = uint32_t(p_Request.m_nWidth);
    Desc.m_nHeight = uint32_t(p_Request.m_nHeight);
    Desc.m_nDepth = 1;
    Desc.m_nLevels = 1;
    Desc.m_nReserved = 0;
    Desc.m_fWidthScale = 1.0f;
    Desc.m_fHeightScale = 1.0f;
    // A target the engine cannot make is refused, not kept as an empty entry
    // that passes would later draw into.
    if (Desc.m_nHandle < 0 || !CreateBitmapResource(&Desc))
    {
        if (Desc.m_nHandle >= 0)
            ReleaseBitmap(Desc.m_nHandle);
        ++m_nRefused;
        ReportRefused(p_Request, "cannot create target");
        return nullptr;
    }
    const int32_t nTexture = CreateTexture(Desc.m_nHandle);
    if (nTexture < 0)
    {
        // No entry will record this bitmap, so its handle has to be given back here.
        ReleaseBitmap(Desc.m_nHandle);
        ++m_nRefused;
        ReportRefused(p_Request, "no texture handle left, target refused");
        return nullptr;
    }
    SetTextureAddress(nTexture, 2, 2, 2);
    SetTextureFilter(nTexture, 2, 2, 0);
    Entry.m_nBitmap = Desc.m_nHandle;
    Entry.m_nTexture = nTexture;
    Entry.m_bInUse = p_Request.m_bReserved;
    Entry.m_nWidth = p_Request.m_nWidth;
    Entry.m_nHeight = p_Request.m_nHeight;
    Entry.m_nFormat = p_Request.m_nFormat;
    ++m_nCount;
    // Null also follows a successful add that was not reserved; GetRefusedCount tells the two
    // apart.
    return p_Request.m_bReserved ? &Entry : nullptr;
}

SPooledRenderTarget* CRenderTargetPool::FindFreeRenderTarget(int32_t p_nWidth, int32_t p_nHeight, int32_t p_nFormat)
{
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        SPooledRenderTarget& Entry = m_aEntries[i];
        // The match is exact: a free 1024 x 1024 target does not serve a 512 x 512 request.
        if (!Entry.m_bInUse && Entry.m_nFormat == p_nFormat && Entry.m_nWidth == p_nWidth &&
            Entry.m_nHeight == p_nHeight)
        {
            Entry.m_bInUse = true;
            return &Entry;
        }
    }
    return nullptr;
}

// Only the mark changes, so the bitmap and texture stay for the next taker. The caller must stop
// using its pointer, because the entry can be handed out again at once.
void ReleasePooledRenderTarget(SPooledRenderTarget* p_pTarget)
{
    if (p_pTarget != nullptr)
        p_pTarget->m_bInUse = false;
}
