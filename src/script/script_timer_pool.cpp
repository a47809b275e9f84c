/*
 * Keeps timers in a doubly linked list threaded through a fixed array, with indices as links and
 * two permanent nodes marking the ends. Unused nodes form a second, singly linked list that
 * insertion takes from and removal gives back to, so no memory is allocated after construction.
 * Delays are inserted in time order and popped from the front, while durings are inserted at the
 * front and walked with a cursor shared by the removal code.
 */
#include "script/script_timer_pool.h"

namespace ZunScript {

// Three nodes are the minimum: both ends and one usable timer.
CScriptTimerPool::CScriptTimerPool(uint32_t p_nNodes) : m_aNodes(p_nNodes < 3 ? 3 : p_nNodes) { Reset(); }

// The insert serial is deliberately not in the list of things reset here: it keeps rising, so
// nodes added after a reset are never below an older mark.
void CScriptTimerPool::Reset() {
    m_aNodes[k_nHead] = {0, 0, k_nNone, k_nTail, 0};
    m_aNodes[k_nTail] = {0, 0, k_nHead, k_nNone, 0};
    m_nFree = k_nNone;
    // Runs downwards so that the free list hands out low indices first: 5 nodes give 2, 3, 4.
    for (uint32_t i = static_cast<uint32_t>(m_aNodes.size()) - 1; i >= 2; --i) {
        m_aNodes[i] = {0, 0, k_nNone, m_nFree, 0};
        m_nFree = i;
    }
    m_nCount = 0;
    m_nCursor = k_nHead;
}

uint32_t CScriptTimerPool::TakeFree() {
    const uint32_t n = m_nFree;
    if (n != k_nNone) m_nFree = m_aNodes[n].m_nNext;
    return n;
}

// The end nodes remove the special cases: in an empty list, inserting before the tail finds the
// head as previous node.
void CScriptTimerPool::LinkBefore(uint32_t p_nNode, uint32_t p_nNext) {
    const uint32_t nPrev = m_aNodes[p_nNext].m_nPrev;
    m_aNodes[p_nNode].m_nPrev = nPrev;
    m_aNodes[p_nNode].m_nNext = p_nNext;
    m_aNodes[nPrev].m_nNext = p_nNode;
    m_aNodes[p_nNext].m_nPrev = p_nNode;
    ++m_nCount;
}

// Expects a linked timer, never an end node. Its m_nNext becomes the free-list link, so a walk
// must fetch the following node before calling this.
void CScriptTimerPool::Unlink(uint32_t p_nNode) {
    SNode& r = m_aNodes[p_nNode];
    m_aNodes[r.m_nPrev].m_nNext = r.m_nNext;
    m_aNodes[r.m_nNext].m_nPrev = r.m_nPrev;
    r.m_nPrev = k_nNone;
    r.m_nNext = m_nFree;
    m_nFree = p_nNode;
    --m_nCount;
}

bool CScriptTimerPool::InsertSorted(uint32_t p_nOffset, uint32_t p_nTime) {
    const uint32_t n = TakeFree();
    if (n == k_nNone) return false;
    m_aNodes[n].m_nTime = p_nTime;
    m_aNodes[n].m_nOffset = p_nOffset;
    m_aNodes[n].m_nSerial = m_nInsertSerial++;
    // Stops at the first time not below the new one: adding 20 to 10, 20, 30 places it right after
    // 10.
    uint32_t nAt = m_aNodes[k_nHead].m_nNext;
    while (nAt != k_nTail && m_aNodes[nAt].m_nTime < p_nTime) nAt = m_aNodes[nAt].m_nNext;
    LinkBefore(n, nAt);
    return true;
}

bool CScriptTimerPool::InsertFront(uint32_t p_nOffset, uint32_t p_nTime) {
    const uint32_t n = TakeFree();
    if (n == k_nNone) return false;
    m_aNodes[n].m_nTime = p_nTime;
    m_aNodes[n].m_nOffset = p_nOffset;
    m_aNodes[n].m_nSerial = m_nInsertSerial++;
    // With the cursor on a timer, the new node lies behind it and waits for the next walk; with
    // the cursor on the head, it comes next.
    LinkBefore(n, m_aNodes[k_nHead].m_nNext);
    return true;
}

int64_t CScriptTimerPool::PopDue(uint32_t p_nNow, uint64_t p_nBefore) {
    // The list is in time order: the due nodes are at its front.
    for (uint32_t n = m_aNodes[k_nHead].m_nNext; n != k_nTail && m_aNodes[n].m_nTime <= p_nNow;
         n = m_aNodes[n].m_nNext) {
        // Skips nodes newer than the mark but keeps looking, since an older due node may follow.
        // The 64-bit result leaves -1 distinct from every 32-bit offset.
        if (m_aNodes[n].m_nSerial >= p_nBefore) continue;
        const uint32_t nOffset = m_aNodes[n].m_nOffset;
        Unlink(n);
        return nOffset;
    }
    return -1;
}

int64_t CScriptTimerPool::NextDuring(uint32_t p_nNow) {
    const uint32_t n = m_aNodes[m_nCursor].m_nNext;
    if (n == k_nTail || n == k_nNone) return -1;
    m_nCursor = n;
    const uint32_t nOffset = m_aNodes[n].m_nOffset;
    // A during with end 100 is kept at time 100; at 101 it is returned one last time and removed.
    if (m_aNodes[n].m_nTime >= p_nNow) return nOffset;
    // Past its end: runs this once more and leaves the list.
    m_nCursor = m_aNodes[n].m_nPrev;
    // The cursor steps back beforehand because Unlink erases m_nPrev; the next call then reaches
    // the node that followed this one.
    Unlink(n);
    return nOffset;
}

uint32_t CScriptTimerPool::RemoveIf(const std::function<bool(uint32_t)>& p_fnTest) {
    uint32_t nRemoved = 0;
    uint32_t n = m_aNodes[k_nHead].m_nNext;
    while (n != k_nTail) {
        // Fetched before the test and the unlinking, so the test itself must not remove timers.
        const uint32_t nNext = m_aNodes[n].m_nNext;
        if (p_fnTest(m_aNodes[n].m_nOffset)) {
            // Keeps a walk in progress valid by moving its cursor off the removed node.
            if (m_nCursor == n) m_nCursor = m_aNodes[n].m_nPrev;
            Unlink(n);
            ++nRemoved;
        }
        n = nNext;
    }
    return nRemoved;
}

void CScriptTimerPool::ForEach(const std::function<void(uint32_t, uint32_t)>& p_fnVisit) const {
    for (uint32_t n = m_aNodes[k_nHead].m_nNext; n != k_nTail; n = m_aNodes[n].m_nNext) {
        p_fnVisit(m_aNodes[n].m_nOffset, m_aNodes[n].m_nTime);
    }
}

}  // namespace ZunScript
