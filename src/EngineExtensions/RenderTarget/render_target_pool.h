#pragma once

// The render-target pool: every off-screen target of a level. Set-ups at
// level load add targets of a size and format; passes take the first free
// one of that size and format and give it back by clearing its in-use flag.
// Targets are never destroyed one by one: the level close frees the pool and
// the engine releases the bitmaps and textures made after start-up.
// Main thread at level load, drawing thread during frames; never both at once.

#include <cstdint>

constexpr int32_t kRenderTargetPoolCapacity = 64;

struct SPooledRenderTarget
{
    bool m_bInUse = false;
    int32_t m_nBitmap = -1;
    int32_t m_nTexture = -1;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nFormat = 0;
};

struct SRenderTargetRequest
{
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nFormat = 0;
    bool m_bReserved = false;      // created in use and returned
    bool m_bRenderTarget = false;  // adds 0x10000 to the bitmap flags
};

class CRenderTargetPool
{
  public:
    // Publishes itself in g_pRenderTargetPool; the destructor clears it.
    CRenderTargetPool();
    ~CRenderTargetPool();
    CRenderTargetPool(const CRenderTargetPool&) = delete;
    CRenderTargetPool& operator=(const CRenderTargetPool&) = delete;

    // Adds one entry: the entry when the request is reserved, else null; null
    // too when the pool is full or the engine cannot make the target (both
    // reported in the engine log with the request).
    SPooledRenderTarget* AddPooledRenderTarget(const SRenderTargetRequest& p_Request);
    // The first free entry of that size and format, now in use; null when none.
    SPooledRenderTarget* FindFreeRenderTarget(int32_t p_nWidth, int32_t p_nHeight, int32_t p_nFormat);

    int32_t GetCount() const { return m_nCount; }
    const SPooledRenderTarget& GetEntry(int32_t p_nIndex) const { return m_aEntries[p_nIndex]; }
    // Requests refused so far (full pool or a target the engine could not make).
    int32_t GetRefusedCount() const { return m_nRefused; }

  private:
    SPooledRenderTarget m_aEntries[kRenderTargetPoolCapacity];
    int32_t m_nCount = 0;
    bool m_bKindFlag = true;
    int32_t m_nRefused = 0;
};

extern CRenderTargetPool* g_pRenderTargetPool;

// Gives a target back (null allowed).
void ReleasePooledRenderTarget(SPooledRenderTarget* p_pTarget);
