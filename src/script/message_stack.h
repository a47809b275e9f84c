// A peer's script message stack: the ring of script events it recorded,
// stamped with script ticks and closed tick by tick with end-of-tick entries.
// Replicated to the other machines (see script_sync.h for the wire side).
#pragma once

#include <cstdint>
#include <string>

namespace ZunScript {

constexpr uint32_t k_nMessageStackSize = 4096;
constexpr int8_t k_nEndOfTickKind = 17;
constexpr uint32_t k_nMessageStackNone = 0xFFFFFFFF;

struct SMessageStackEntry {
    int8_t m_nKind;
    uint16_t m_nTick;
    int16_t m_nSide;  // slot of the payload in the ring of its kind
};

// One entry with its payload, as read back.
struct SMessageStackEvent {
    int8_t m_nKind = -1;
    uint16_t m_nTick = 0;
    int32_t m_anPayload[3] = {0, 0, 0};
};

// Number of payload integers of a kind: 3 (0 to 3), 2 (4 to 16), 0 (17), -1 unknown.
int GetEventPayloadSize(int p_nKind);

class MessageStackRing {
public:
    MessageStackRing() { Clear(); }

    // Empty, nothing to send, no tick known.
    void Clear();
    // Stores an entry (payload by kind); false when the stack holds 4096
    // unread entries or the kind is unknown (both reported).
    bool push(int8_t p_nKind, uint16_t p_nTick, const int32_t* p_pPayload);
    bool peek(SMessageStackEvent& p_rOut) const;
    bool pop(SMessageStackEvent& p_rOut);

    uint32_t GetSize() const { return stack_size; }
    uint32_t GetTickCount() const { return m_nTickCount; }
    bool HasNextTick() const { return next_tick != k_nMessageStackNone; }
    uint16_t GetNextTick() const { return m_aEntries[next_tick].m_nTick; }
    // i-th unread entry, from the oldest (0) on.
    void GetUnread(uint32_t p_nIndex, SMessageStackEvent& p_rOut) const;
    // Counted apart from the ring positions: with 4096 entries unsent,
    // stack_last_update and stack_end are the same slot.
    bool HasDataToSend() const { return m_nUnsent != 0; }
    uint32_t GetUnsentCount() const { return m_nUnsent; }
    // Next entry to send, advancing the send mark.
    void TakeUnsent(SMessageStackEvent& p_rOut, int16_t& p_rSide);
    // Sends everything unread again.
    void RewindSend() {
        stack_last_update = stack_current;
        m_nUnsent = stack_size;
    }
    // Drops the unread entries.
    void DropUnread();
    std::string Describe() const;

private:
    void Read(uint32_t p_nSlot, SMessageStackEvent& p_rOut) const;
    void FindNextTick();

    SMessageStackEntry m_aEntries[k_nMessageStackSize];
    int32_t m_aVariadic[k_nMessageStackSize][3];
    int32_t m_aIdentifier[k_nMessageStackSize][2];
    int32_t m_aStatus[k_nMessageStackSize][2];
    uint32_t stack_current;
    uint32_t stack_last_update;
    uint32_t stack_end;
    uint32_t stack_variadic_end;
    uint32_t stack_identifier_end;
    uint32_t stack_status_end;
    uint32_t stack_size;
    uint32_t next_tick;
    uint32_t m_nTickCount;
    uint32_t m_nUnsent;  // entries from stack_last_update to stack_end
};

}  // namespace ZunScript
