// Fixed pools of timed script code: delays (run once when due) and durings
// (run at every update until their end). Two nodes of each pool are the
// list's head and tail, so a pool of N nodes holds N - 2 timers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ZunScript {

constexpr uint32_t MAX_DELAY = 1000;
constexpr uint32_t k_nDuringPoolSize = 500;

class CScriptTimerPool {
public:
    explicit CScriptTimerPool(uint32_t p_nNodes);

    void Reset();
    uint32_t GetCount() const { return m_nCount; }
    uint32_t GetCapacity() const { return static_cast<uint32_t>(m_aNodes.size()) - 2; }

    // Delay order: before the first pending node due at the same time or
    // later, so among equal times the newest runs first. False when full.
    bool InsertSorted(uint32_t p_nOffset, uint32_t p_nTime);
    // During order: at the front. False when full.
    bool InsertFront(uint32_t p_nOffset, uint32_t p_nTime);
    // Earliest node when its time is not after p_nNow, removed; else -1.
    // Nodes inserted at or after the mark p_nBefore (see GetInsertMark) are
    // passed over: they wait for a later call with a newer mark.
    int64_t PopDue(uint32_t p_nNow, uint64_t p_nBefore = UINT64_MAX);
    // A mark that the nodes inserted from now on will not be below.
    uint64_t GetInsertMark() const { return m_nInsertSerial; }
    // During walk: BeginWalk, then NextDuring until -1.
    void BeginWalk() { m_nCursor = k_nHead; }
    int64_t NextDuring(uint32_t p_nNow);
    // Removes every node whose offset satisfies the test; returns the count.
    uint32_t RemoveIf(const std::function<bool(uint32_t)>& p_fnTest);
    // Pending nodes in list order.
    void ForEach(const std::function<void(uint32_t p_nOffset, uint32_t p_nTime)>& p_fnVisit) const;

private:
    struct SNode {
        uint32_t m_nTime;
        uint32_t m_nOffset;
        uint32_t m_nPrev;
        uint32_t m_nNext;
        uint64_t m_nSerial;  // insertion order, for PopDue's mark
    };
    static constexpr uint32_t k_nHead = 0;
    static constexpr uint32_t k_nTail = 1;
    static constexpr uint32_t k_nNone = 0xFFFFFFFF;

    uint32_t TakeFree();
    void LinkBefore(uint32_t p_nNode, uint32_t p_nNext);
    void Unlink(uint32_t p_nNode);

    std::vector<SNode> m_aNodes;
    uint32_t m_nFree = k_nNone;
    uint32_t m_nCount = 0;
    uint32_t m_nCursor = k_nHead;
    uint64_t m_nInsertSerial = 0;
};

}  // namespace ZunScript
