#pragma once

// The AI partner's small table of timed, prioritised orders: the controller
// picks the best due order every 1.5 s and lets expired ones drop every frame.
// Orders are written into free entries directly by whoever gives them.

#include <cstdint>

struct SPartnerOrder
{
    SPartnerOrder() { Reset(); }
    void Reset();

    int32_t m_nKind; // -1 free
    float m_fPriority;
    float m_fStartTime; // game time, seconds
    float m_fLife;      // seconds
    uint8_t m_bCanBeReplaced;
    uint8_t m_aData[48]; // the controller's own (a target point and the like)
};

constexpr int32_t kPartnerOrderCount = 16;

class CPartnerOrderTable
{
  public:
    void ResetAll();
    // The used entry of highest priority whose start time has come (the first
    // of equal priorities); null for none.
    SPartnerOrder* SelectBest();
    // Frees the orders whose life is over and prints the others.
    void UpdateAndPrint();

    SPartnerOrder m_aOrders[kPartnerOrderCount];
};
