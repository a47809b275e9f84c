/*
 * Recycles byte buffers: CKeptBlock::Reserve tries Take, allocates when nothing fits, and returns
 * its old buffer through GiveBack. The store's list and m_nBytes, the sum of the kept capacities,
 * change together under m_Lock. A taken block leaves the list and belongs to the taker.
 */
#include "platform/kept_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

CKeptBlocks::~CKeptBlocks()
{
    for (const SBlock& Block : m_aBlocks)
        delete[] Block.m_pBytes;
}

uint8_t* CKeptBlocks::Take(size_t p_nSize, size_t p_nMaxSpare, size_t* p_pnCapacity)
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    size_t nBest = m_aBlocks.size();
    for (size_t i = 0; i < m_aBlocks.size(); ++i)
    {
        const size_t nCapacity = m_aBlocks[i].m_nCapacity;
        // The first test keeps the subtraction from wrapping. With "<=" the later of equals wins:
        // from 100, 200, 200, asking 150 with 150 spare picks the last.
        if (nCapacity >= p_nSize && nCapacity - p_nSize <= p_nMaxSpare &&
            (nBest == m_aBlocks.size() || nCapacity <= m_aBlocks[nBest].m_nCapacity))
            nBest = i;
    }
    if (nBest == m_aBlocks.size())
        return nullptr;
    const SBlock Block = m_aBlocks[nBest];
    m_aBlocks.erase(m_aBlocks.begin() + std::ptrdiff_t(nBest));
    m_nBytes -= Block.m_nCapacity;
    *p_pnCapacity = Block.m_nCapacity;
    return Block.m_pBytes;
}

void CKeptBlocks::GiveBack(uint8_t* p_pBytes, size_t p_nCapacity)
{
    if (p_pBytes == nullptr)
        return;
    // A zero count bound is handled here because the code below always adds the block.
    if (p_nCapacity > m_nMaxBytes || m_nMaxCount == 0)
    {
        delete[] p_pBytes;
        return;
    }
    std::vector<uint8_t*> aDropped; // freed outside the lock
    {
        std::lock_guard<std::mutex> Guard(m_Lock);
        size_t nDrop = 0;
        // With a bound of 100 bytes, 40 and 50 kept and 30 coming in, dropping the 40 is enough:
        // 50 + 30 fits.
        while (nDrop < m_aBlocks.size() &&
               (m_nBytes + p_nCapacity > m_nMaxBytes || m_aBlocks.size() - nDrop >= m_nMaxCount))
        {
            m_nBytes -= m_aBlocks[nDrop].m_nCapacity;
            aDropped.push_back(m_aBlocks[nDrop++].m_pBytes);
        }
        m_aBlocks.erase(m_aBlocks.begin(), m_aBlocks.begin() + std::ptrdiff_t(nDrop));
        m_aBlocks.push_back({p_pBytes, p_nCapacity});
        m_nBytes += p_nCapacity;
    }
    for (uint8_t* p : aDropped)
        delete[] p;
}

size_t CKeptBlocks::Bytes() const
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    return m_nBytes;
}

void CKeptBlock::Reserve(size_t p_nCapacity)
{
    if (p_nCapacity <= m_nCapacity)
        return;
    size_t nCapacity = 0;
    // The spare equals the request, so a reused block is at most twice the size asked for.
    uint8_t* p = m_rStore.Take(p_nCapacity, p_nCapacity, &nCapacity);
    if (p == nullptr)
    {
        p = new uint8_t[p_nCapacity];
        nCapacity = p_nCapacity;
    }
    // Copied before the old block is given back, as another thread may take it at once.
    if (m_nSize > 0)
        std::memcpy(p, m_pBytes, m_nSize);
    m_rStore.GiveBack(m_pBytes, m_nCapacity);
    m_pBytes = p;
    m_nCapacity = nCapacity;
}

bool CKeptBlock::ReadFileToEnd(int p_nFd, size_t p_nStated)
{
    // (A single read moves at most this many bytes on Linux.)
    constexpr size_t kMaxRead = 0x7ffff000;
    bool bEnd = false;
    bool bOk = true;
    ReadToEnd(p_nStated, [&](uint8_t* p_p, size_t p_nRoom) -> size_t {
        if (bEnd)
            return 0;
        const size_t nAsk = std::min(p_nRoom, kMaxRead);
        ssize_t n;
        do
            n = ::read(p_nFd, p_p, nAsk);
        while (n < 0 && errno == EINTR);
        if (n < 0)
        {
            // Returning 0 stops ReadToEnd just as the end of the file does; bOk tells the two
            // apart.
            bOk = false;
            return 0;
        }
        // Compared with nAsk, not the room, so a read capped at kMaxRead is not taken for the end.
        // The next call then returns 0 without another read.
        bEnd = size_t(n) < nAsk;
        return size_t(n);
    });
    return bOk;
}
