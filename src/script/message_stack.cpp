/*
 * Keeps script events in a ring with two independent marks, stack_current for reading and
 * stack_last_update for sending. push stores kind and tick in m_aEntries and puts the payload in
 * one of three side rings, whose slot the entry remembers; Read joins the two again for peek, pop,
 * GetUnread and TakeUnsent. next_tick follows the oldest unread end-of-tick entry, which tells a
 * reader whether a whole tick is there.
 */
#include "script/message_stack.h"

#include <cstdio>

#include "script/script_report.h"

namespace ZunScript {

// Doubles as the test for a known kind: push refuses a kind that gives -1 before it writes
// anything, and its chain of upper bounds relies on that.
int GetEventPayloadSize(int p_nKind) {
    if (p_nKind >= 0 && p_nKind <= 3) return 3;
    if (p_nKind >= 4 && p_nKind <= 16) return 2;
    if (p_nKind == k_nEndOfTickKind) return 0;
    return -1;
}

void MessageStackRing::Clear() {
    stack_current = stack_last_update = stack_end = 0;
    stack_variadic_end = stack_identifier_end = stack_status_end = 0;
    stack_size = 0;
    next_tick = k_nMessageStackNone;
    m_nTickCount = 0;
    m_nUnsent = 0;
}

// p_pPayload must hold as many integers as the kind asks for; it is not read for an end-of-tick
// entry.
bool MessageStackRing::push(int8_t p_nKind, uint16_t p_nTick, const int32_t* p_pPayload) {
    const int nPayload = GetEventPayloadSize(p_nKind);
    if (nPayload < 0) {
        Report("ZunScript::MessageStack::push - kind %d unknown, entry dropped", p_nKind);
        return false;
    }
    if (stack_size >= k_nMessageStackSize) return false;
    SMessageStackEntry& r = m_aEntries[stack_end];
    r.m_nKind = p_nKind;
    r.m_nTick = p_nTick;
    r.m_nSide = 0;
    // Each side ring has as many slots as the main ring, so a payload is overwritten only after
    // 4096 later entries of its group, when the entry's own slot has been reused as well.
    if (p_nKind <= 3) {
        for (int i = 0; i < 3; ++i) m_aVariadic[stack_variadic_end][i] = p_pPayload[i];
        r.m_nSide = static_cast<int16_t>(stack_variadic_end);
        stack_variadic_end = (stack_variadic_end + 1) % k_nMessageStackSize;
    } else if (p_nKind <= 12) {
        for (int i = 0; i < 2; ++i) m_aIdentifier[stack_identifier_end][i] = p_pPayload[i];
        r.m_nSide = static_cast<int16_t>(stack_identifier_end);
        stack_identifier_end = (stack_identifier_end + 1) % k_nMessageStackSize;
    } else if (p_nKind <= 16) {
        for (int i = 0; i < 2; ++i) m_aStatus[stack_status_end][i] = p_pPayload[i];
        r.m_nSide = static_cast<int16_t>(stack_status_end);
        stack_status_end = (stack_status_end + 1) % k_nMessageStackSize;
    } else {
        ++m_nTickCount;
    }
    if (m_nUnsent == k_nMessageStackSize) {
        // The oldest unsent entry (already read here) is overwritten.
        stack_last_update = (stack_last_update + 1) % k_nMessageStackSize;
    } else {
        ++m_nUnsent;
    }
    stack_end = (stack_end + 1) % k_nMessageStackSize;
    ++stack_size;
    // New entries go behind the known tick, which therefore stays the oldest; a search is needed
    // only while none is known.
    if (next_tick == k_nMessageStackNone) FindNextTick();
    return true;
}

void MessageStackRing::FindNextTick() {
    next_tick = k_nMessageStackNone;
    for (uint32_t i = 0; i < stack_size; ++i) {
        const uint32_t nSlot = (stack_current + i) % k_nMessageStackSize;
        if (m_aEntries[nSlot].m_nKind == k_nEndOfTickKind) {
            next_tick = nSlot;
            return;
        }
    }
}

void MessageStackRing::Read(uint32_t p_nSlot, SMessageStackEvent& p_rOut) const {
    const SMessageStackEntry& r = m_aEntries[p_nSlot];
    p_rOut.m_nKind = r.m_nKind;
    p_rOut.m_nTick = r.m_nTick;
    p_rOut.m_anPayload[0] = p_rOut.m_anPayload[1] = p_rOut.m_anPayload[2] = 0;
    // Brings the stored slot into 0..4095 whatever its sign: -1 becomes 65535 and then 4095.
    const uint32_t nSide = static_cast<uint16_t>(r.m_nSide) % k_nMessageStackSize;
    if (r.m_nKind >= 0 && r.m_nKind <= 3) {
        for (int i = 0; i < 3; ++i) p_rOut.m_anPayload[i] = m_aVariadic[nSide][i];
    } else if (r.m_nKind >= 4 && r.m_nKind <= 12) {
        for (int i = 0; i < 2; ++i) p_rOut.m_anPayload[i] = m_aIdentifier[nSide][i];
    } else if (r.m_nKind >= 13 && r.m_nKind <= 16) {
        for (int i = 0; i < 2; ++i) p_rOut.m_anPayload[i] = m_aStatus[nSide][i];
    }
}

bool MessageStackRing::peek(SMessageStackEvent& p_rOut) const {
    if (stack_size == 0) {
        Report("ZunScript::MessageStack::peek - Stack empty");
        return false;
    }
    Read(stack_current, p_rOut);
    return true;
}

bool MessageStackRing::pop(SMessageStackEvent& p_rOut) {
    if (stack_size == 0) {
        Report("ZunScript::MessageStack::pop - Stack empty");
        return false;
    }
    Read(stack_current, p_rOut);
    stack_current = (stack_current + 1) % k_nMessageStackSize;
    --stack_size;
    if (p_rOut.m_nKind == k_nEndOfTickKind) {
        if (m_nTickCount > 0) --m_nTickCount;
        // Must follow the advance of stack_current, or the search would find the entry just
        // popped.
        FindNextTick();
    }
    return true;
}

void MessageStackRing::GetUnread(uint32_t p_nIndex, SMessageStackEvent& p_rOut) const {
    Read((stack_current + p_nIndex) % k_nMessageStackSize, p_rOut);
}

// Sending leaves the unread entries alone, as pop leaves the send mark alone. Check HasDataToSend
// first: with nothing unsent the mark does not move.
void MessageStackRing::TakeUnsent(SMessageStackEvent& p_rOut, int16_t& p_rSide) {
    Read(stack_last_update, p_rOut);
    p_rSide = m_aEntries[stack_last_update].m_nSide;
    if (m_nUnsent == 0) return;
    stack_last_update = (stack_last_update + 1) % k_nMessageStackSize;
    --m_nUnsent;
}

// Unlike Clear, this keeps stack_end and the side ring positions, so the next push continues where
// the last one stopped.
void MessageStackRing::DropUnread() {
    stack_current = stack_end;
    stack_last_update = stack_end;
    stack_size = 0;
    m_nTickCount = 0;
    next_tick = k_nMessageStackNone;
    m_nUnsent = 0;
}

// Prints the tick number held by the next_tick entry, not its slot, and 0 when no tick is known.
std::string MessageStackRing::Describe() const {
    char acText[512];
    snprintf(acText, sizeof(acText),
             "Release\n\nZunScript::MessageStack::push - Stack full\n\nStack info:\n\tnext_tick: %d\n"
             "\tstack_current: %d\n\tstack_end: %d\n\tstack_last_update: %d\n\tstack_size: %d\n"
             "\tstack_identifier_end: %d\n\tstack_status_end: %d\n\tstack_variadic_end: %d\n",
             next_tick == k_nMessageStackNone ? 0 : static_cast<int>(m_aEntries[next_tick].m_nTick),
             static_cast<int>(stack_current), static_cast<int>(stack_end), static_cast<int>(stack_last_update),
             static_cast<int>(stack_size), static_cast<int>(stack_identifier_end),
             static_cast<int>(stack_status_end), static_cast<int>(stack_variadic_end));
    return acText;
}

}  // namespace ZunScript
