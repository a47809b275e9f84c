// The ring of recent instance hits: the polygonal instances' collision tests
// note each part they touch, stamped with the world's query counter, and a
// caller then walks the hits of the current query from the newest, each
// instance once. The level's model store holds the one ring of a level.
#pragma once

#include <cstdint>

constexpr int32_t kCollisionHitRingSize = 16;

class CCollisionHitRing
{
  public:
    // Stamps the hit with the current query counter.
    void Record(int32_t p_nInstance, int32_t p_nPart);
    // Whether this part of the instance was noted in the current query.
    bool Holds(int32_t p_nInstance, int32_t p_nPart) const;
    // The newest hit of the current query (-1 none); starts an enumeration.
    int32_t FirstHit();
    // The part of the hit at the cursor.
    int32_t GetHitPart() const;
    // The next older hit of an instance not yet reported (-1 at the end).
    int32_t NextHit();
    void Reset();

  private:
    struct SEntry
    {
        int32_t m_nStamp = INT32_MIN;
        int32_t m_nInstance = -1;
        int32_t m_nPart = -1;
    };
    bool Reported(int32_t p_nInstance) const;
    int32_t m_nNext = 0;
    SEntry m_aEntries[kCollisionHitRingSize];
    int32_t m_nCursor = 0;
    int32_t m_nFirstCursor = 0;
    int32_t m_anReported[kCollisionHitRingSize] = {};
    int32_t m_nReportedCount = 0;
};

// The ring of the level's model store; without a store (tools, tests), a
// spare ring of the process.
CCollisionHitRing& GetCollisionHitRing();
