/*
 * Records script events on one stack per peer, closes each tick with a marker, and replays the
 * same tick from the active stacks into the script machine. Outside direct mode, PushLocal and
 * EndTick fill and send the local stack, ReadStack fills the others from the wire, and ProcessTick
 * applies a tick once the active stacks have one ready. In direct mode nothing is replayed and the
 * two tick counters simply advance. A full stack marks the scripts desynchronised and freezes
 * them, which stops EndTick until the freeze is lifted.
 */
#include "script/script_network.h"

#include <cstring>

#include "script/script_event_kind.h"
#include "script/script_machine.h"
#include "script/script_report.h"

namespace ZunScript {
namespace {

constexpr uint32_t k_nMask24 = 0xFFFFFF;
// The largest record is 17 bytes (kind 1, tick 2, side 2, payload 12), so the budget leaves one
// byte spare per entry and must grow with the record.
constexpr uint32_t k_nWireEntryBudget = 18;

// Only the low 24 bits of each value count: 0x01000005 equals 5, and -1 equals 0xFFFFFF. Callers
// choose how many leading values must match.
bool SamePayload(const int32_t* p_pA, const int32_t* p_pB, int p_nCompare) {
    for (int i = 0; i < p_nCompare; ++i) {
        if ((static_cast<uint32_t>(p_pA[i]) & k_nMask24) != (static_cast<uint32_t>(p_pB[i]) & k_nMask24)) return false;
    }
    return true;
}

}  // namespace

CScriptNetwork::CScriptNetwork(CScriptMachine& p_rMachine) : m_rMachine(p_rMachine) {}
CScriptNetwork::~CScriptNetwork() = default;

// Runs once: later calls return at the first line, so a link set after the stacks exist neither
// changes their number nor gets its objects created.
void CScriptNetwork::CreateStacks() {
    if (!m_aStacks.empty()) return;
    const int nPeers = m_pLink ? m_pLink->GetMaxPeerCount() : 1;
    // The link's peer count leaves out this machine, hence the extra one. A count of 0, or no link
    // at all, gives 2 stacks, and 3 peers give 4.
    network_nb_client = (nPeers < 1 ? 1 : nPeers) + 1;
    network_nb_stacks = network_nb_client;
    for (int i = 0; i < network_nb_stacks; ++i) m_aStacks.emplace_back(new MessageStackRing());
    m_abActive.assign(network_nb_stacks, 0);
    m_abSynced.assign(network_nb_stacks, 0);
    if (m_pLink) m_pLink->CreateObjects(m_rMachine, network_nb_stacks);
}

void CScriptNetwork::InitNetwork() {
    network_message_mode_direct = true;
    network_tick_current = network_tick_processed = 0;
    m_nProcessedTicks = 0;
    CreateStacks();
    ResetNetworkSync();
    // This also clears the local flag that ResetNetworkSync has just set through SelectLocalStack;
    // the next EndTick or ProcessTick outside direct mode selects the stack again and restores it.
    std::fill(m_abActive.begin(), m_abActive.end(), 0);
}

// Puts both tick counters back to 0 together with the stacks, since entries stamped with the old
// numbering would be misread. The freeze flag and the refused-entry count keep their values.
void CScriptNetwork::ResetNetworkSync() {
    for (auto& pStack : m_aStacks) pStack->Clear();
    std::fill(m_abSynced.begin(), m_abSynced.end(), 0);
    network_tick_current = network_tick_processed = 0;
    m_nProcessedTicks = 0;
    nbPartialProcess = 0;
    m_nResume = 0;
    m_bDesync = false;
    SelectLocalStack();
}

// The mode must change first: EndTick then writes the marker that closes the current tick on the
// local stack, where in direct mode it would only advance the counter.
void CScriptNetwork::LeaveDirectMode() {
    network_message_mode_direct = false;
    EndTick();
}

// ProcessTick waits for every active stack it covers, so one left active without new ticks holds
// up the replay. An index out of range is ignored.
void CScriptNetwork::SetStackActive(int p_nStack, bool p_bActive) {
    if (p_nStack >= 0 && p_nStack < network_nb_stacks) m_abActive[p_nStack] = p_bActive ? 1 : 0;
}

bool CScriptNetwork::IsStackActive(int p_nStack) const {
    return p_nStack >= 0 && p_nStack < network_nb_stacks && m_abActive[p_nStack] != 0;
}

// The flag stays set until ResetNetworkSync clears it for all peers.
void CScriptNetwork::SetPeerSynced(int p_nPeer) {
    if (p_nPeer >= 0 && p_nPeer < network_nb_stacks) m_abSynced[p_nPeer] = 1;
}

bool CScriptNetwork::IsPeerSynced(int p_nPeer) const {
    return p_nPeer >= 0 && p_nPeer < network_nb_stacks && m_abSynced[p_nPeer] != 0;
}

uint32_t CScriptNetwork::GetStackTickCount(int p_nStack) const {
    return p_nStack >= 0 && p_nStack < network_nb_stacks ? m_aStacks[p_nStack]->GetTickCount() : 0;
}

MessageStackRing* CScriptNetwork::GetStack(int p_nStack) {
    return p_nStack >= 0 && p_nStack < static_cast<int>(m_aStacks.size()) ? m_aStacks[p_nStack].get() : nullptr;
}

bool CScriptNetwork::IsHostOrOffline() const {
    const int16_t nPeer = m_pLink ? m_pLink->GetLocalPeerId() : -1;
    return nPeer == -1 || nPeer == 0;
}

// Maps the local peer id to a stack index; offline (-1) and an id beyond the stacks both give 0.
// The result is therefore never negative.
int CScriptNetwork::SelectLocalStack() {
    if (m_aStacks.empty()) CreateStacks();
    int nIndex = m_pLink ? m_pLink->GetLocalPeerId() : -1;
    if (nIndex < 0) nIndex = 0;
    if (nIndex >= network_nb_stacks) {
        Report("ZunScript::SelectLocalStack: pair %d hors des %d piles", nIndex, network_nb_stacks);
        nIndex = 0;
    }
    // When the index changes, for example from offline to client 1, both the old and the new stack
    // are emptied, so events recorded under one identity are not replayed under the other.
    if (nIndex != m_nLocalStack) {
        m_aStacks[nIndex]->Clear();
        if (m_nLocalStack >= 0) m_aStacks[m_nLocalStack]->Clear();
    }
    m_nLocalStack = nIndex;
    m_abActive[nIndex] = 1;
    return nIndex;
}

// Fullness is tested before the push so that the refusal is reported and freezes the scripts
// instead of losing an entry silently.
bool CScriptNetwork::Push(int p_nStack, int8_t p_nKind, uint16_t p_nTick, const int32_t* p_pPayload) {
    MessageStackRing* pStack = GetStack(p_nStack);
    if (!pStack) return false;
    if (pStack->GetSize() >= k_nMessageStackSize) {
        ReportFullStack(p_nStack);
        return false;
    }
    return pStack->push(p_nKind, p_nTick, p_pPayload);
}

// The callers have already checked that the stack exists; the pointer is used here without a test.
void CScriptNetwork::ReportFullStack(int p_nStack) {
    MessageStackRing* pStack = GetStack(p_nStack);
    Report("%s", pStack->Describe().c_str());
    Report("Release\n\nZunScript::MessageStack::push - Stack full\n\nScript info:\n\tnbPartialProcess: %d\n"
           "\tnetwork_nb_client: %d\n\tnetwork_nb_stacks: %d\n\tnetwork_tick_current: %d\n"
           "\tnetwork_tick_processed: %d\n\tnetwork_message_freeze: %s\n\tnetwork_message_mode_direct: %s",
           nbPartialProcess, network_nb_client, network_nb_stacks, network_tick_current,
           network_tick_processed, network_message_freeze ? "true" : "false",
           network_message_mode_direct ? "true" : "false");
    // The entry is refused: the machines are no longer in step.
    m_bDesync = true;
    // Outside direct mode a frozen EndTick returns before it writes a marker or advances the tick.
    // ProcessTick does not look at this flag.
    network_message_freeze = true;
    Report("ZunScript: pile %d pleine, scripts desynchronises: gel jusqu'a la resynchronisation", p_nStack);
}

// Does nothing until a local stack has been selected. The current tick is the one EndTick will
// close next, so the event lands before that tick's marker.
void CScriptNetwork::PushLocal(int p_nKind, const int32_t* p_pPayload) {
    if (m_nLocalStack < 0) return;
    Push(m_nLocalStack, static_cast<int8_t>(p_nKind), network_tick_current, p_pPayload);
}

// Returns the current tick, unchanged when frozen outside direct mode. The marker carries the
// number of the tick being closed, so it is pushed before the increment, and the stack is sent
// only if the marker went in.
uint16_t CScriptNetwork::EndTick() {
    if (!network_message_mode_direct) {
        if (network_message_freeze) return network_tick_current;
        const int nLocal = SelectLocalStack();
        if (nLocal < 0) return network_tick_current;
        if (Push(nLocal, k_nEndOfTickKind, network_tick_current, nullptr) && m_pLink) m_pLink->SendStackNow(nLocal);
    }
    return ++network_tick_current;
}

void CScriptNetwork::CountProcessedTick() {
    ++network_tick_processed;  // wraps from 65535 to 0 like the current tick
    ++m_nProcessedTicks;
}

// Works in two passes: first every active stack must have a next tick, then each is replayed in
// index order. Waiting (2) is thus decided before any event is applied, and the processed tick
// moves only when all stacks are done.
int CScriptNetwork::ProcessTick() {
    if (network_message_mode_direct) {
        CountProcessedTick();
        return 0;
    }
    SelectLocalStack();
    const bool bSession = m_pLink && m_pLink->GetLocalPeerId() >= 0;
    const int nStacks = bSession ? network_nb_stacks : 1;
    // Skipped on resuming at a later stack: the earlier ones have already given up this tick and
    // may hold no further one, so the test would wait in the middle of a tick.
    if (m_nResume == 0) {
        for (int s = 0; s < nStacks; ++s) {
            if (!m_abActive[s]) continue;
            DropStaleTicks(s);
            if (!m_aStacks[s]->HasNextTick()) return 2;
        }
    }
    for (int s = m_nResume; s < nStacks; ++s) {
        if (!m_abActive[s]) continue;
        // Saved before the replay so that a partial result restarts here. If stack 1 of 3 stops,
        // the next call goes on with 1, then 2, and leaves 0 alone.
        m_nResume = s;
        if (!ReplayStackPart(s)) {
            ++nbPartialProcess;
            return 1;
        }
    }
    CountProcessedTick();
    m_nResume = 0;
    nbPartialProcess = 0;
    return 0;
}

// A tick older than the processed one (compared across the wrap) can never
// be replayed: its entries are dropped, or they would be applied one wrap
// (65536 ticks) later.
void CScriptNetwork::DropStaleTicks(int p_nStack) {
    MessageStackRing& r = *m_aStacks[p_nStack];
    SMessageStackEvent e;
    // The signed 16-bit difference gives the order across the wrap: with 2 processed, tick 65534
    // gives -4 and is dropped; with 65534 processed, tick 2 gives 4 and is kept. This holds for
    // gaps below 32768.
    while (r.HasNextTick() && static_cast<int16_t>(r.GetNextTick() - network_tick_processed) < 0) {
        const uint16_t nStale = r.GetNextTick();
        // The loop below also consumes the end-of-tick marker, which is not counted, so the next
        // tick starts at the head of the stack.
        uint32_t nDropped = 0;
        while (r.pop(e) && e.m_nKind != k_nEndOfTickKind) ++nDropped;
        m_nRefusedEntries += nDropped;
        Report("ZunScript: pile %d: tick %u deja traite (tick %u), %u entrees ignorees", p_nStack, nStale,
               network_tick_processed, nDropped);
    }
}

// Returns true when this stack has nothing more for the processed tick, and false when the replay
// must pause for an update. Entries already applied are gone from the stack, so calling again
// continues after them.
bool CScriptNetwork::ReplayStackPart(int p_nStack) {
    MessageStackRing& r = *m_aStacks[p_nStack];
    SMessageStackEvent e;
    DropStaleTicks(p_nStack);
    // The next tick may lie ahead of the processed one; it stays on the stack and does not block
    // the others.
    if (!r.HasNextTick() || r.GetNextTick() != network_tick_processed) return true;
    while (r.peek(e)) {
        r.pop(e);
        if (e.m_nKind == k_nEndOfTickKind) return true;
        const int nSize = GetEventPayloadSize(e.m_nKind);
        m_rMachine.ApplyEvent(e.m_nKind, e.m_anPayload[0], e.m_anPayload[1], nSize == 3 ? e.m_anPayload[2] : 0);
        // An opposite transition of the same entity later in this tick waits
        // for an update, so that blocks see both.
        int nOpposite = -1;
        switch (e.m_nKind) {
            case e_ScriptEvent_VolumeEnter: nOpposite = e_ScriptEvent_VolumeMessageLeave; break;
            case e_ScriptEvent_VolumeMessageLeave: nOpposite = e_ScriptEvent_VolumeEnter; break;
            case e_ScriptEvent_VolumePersoEnter: nOpposite = e_ScriptEvent_VolumePersoLeave; break;
            case e_ScriptEvent_VolumePersoLeave: nOpposite = e_ScriptEvent_VolumePersoEnter; break;
            default: break;
        }
        if (nOpposite < 0) continue;
        SMessageStackEvent later;
        // Index 0 is the entry after the one just popped, and the search ends at this tick's
        // marker. With enter, leave, marker for one entity, enter is applied and the replay
        // pauses; the next call applies leave, finds no opposite and finishes.
        for (uint32_t i = 0; i < r.GetSize(); ++i) {
            r.GetUnread(i, later);
            if (later.m_nKind == k_nEndOfTickKind) break;
            if (later.m_nKind == nOpposite && SamePayload(later.m_anPayload, e.m_anPayload, nSize)) return false;
        }
    }
    return true;  // no end-of-tick: cannot happen once next_tick is known
}

// Counts matching events that were recorded locally but not yet replayed, over all unread ticks.
// Direct mode gives 0.
int CScriptNetwork::CountPending(int p_nKind, const int32_t* p_pPayload, int p_nCompare) const {
    if (network_message_mode_direct || m_nLocalStack < 0) return 0;
    const MessageStackRing& r = *m_aStacks[m_nLocalStack];
    int nCount = 0;
    SMessageStackEvent e;
    for (uint32_t i = 0; i < r.GetSize(); ++i) {
        r.GetUnread(i, e);
        if (e.m_nKind == p_nKind && SamePayload(e.m_anPayload, p_pPayload, p_nCompare)) ++nCount;
    }
    return nCount;
}

bool CScriptNetwork::IsEventPending(int p_nKind, const int32_t* p_pPayload, int p_nCompare) const {
    return CountPending(p_nKind, p_pPayload, p_nCompare) > 0;
}

bool CScriptNetwork::IsMessageInPending(const int32_t* p_pPayload) const {
    if (network_message_mode_direct || m_nLocalStack < 0) return false;
    const MessageStackRing& r = *m_aStacks[m_nLocalStack];
    int nIn = -1, nEnter = -1;
    SMessageStackEvent e;
    // Scans from the newest entry back to the last marker, so only the tick still open is examined
    // and the first match of each kind is the latest.
    for (uint32_t i = r.GetSize(); i-- > 0;) {
        r.GetUnread(i, e);
        if (e.m_nKind == k_nEndOfTickKind) break;
        if (!SamePayload(e.m_anPayload, p_pPayload, 3)) continue;
        if (e.m_nKind == e_ScriptEvent_VolumeMessageIn && nIn < 0) nIn = static_cast<int>(i);
        if (e.m_nKind == e_ScriptEvent_VolumeEnter && nEnter < 0) nEnter = static_cast<int>(i);
    }
    // The message must be newer than the latest enter: enter at 3 and message at 5 give true,
    // message at 5 and enter at 7 give false.
    return nIn >= 0 && (nEnter < 0 || nIn > nEnter);
}

// --- wire form ---------------------------------------------------------------

void CScriptNetwork::WriteStack(int p_nStack, IScriptStreamOut& p_rOut, bool p_bKeepOwner) {
    MessageStackRing* pStack = GetStack(p_nStack);
    const uint32_t nRoom = p_rOut.GetRoom();
    if (!pStack || nRoom < 2) return;
    // The rewind must come before the unsent count is taken, since that count is what gets
    // announced.
    if (p_bKeepOwner) pStack->RewindSend();
    // The count goes first: never announce more entries than fit.
    uint32_t n = pStack->GetUnsentCount();
    // With 100 bytes of room, (100 - 2) / 18 allows 5 entries; those beyond are not taken from the
    // stack here.
    const uint32_t nFit = (nRoom - 2) / k_nWireEntryBudget;
    if (n > nFit) n = nFit;
    if (n > 0xFFFF) n = 0xFFFF;
    const uint16_t nCount = static_cast<uint16_t>(n);
    uint8_t acCount[2] = {static_cast<uint8_t>(nCount), static_cast<uint8_t>(nCount >> 8)};
    if (!p_rOut.Write(acCount, 2)) return;
    for (uint32_t i = 0; i < n; ++i) {
        SMessageStackEvent e;
        int16_t nSide = 0;
        pStack->TakeUnsent(e, nSide);
        uint8_t acBuf[17];
        uint32_t nLen = 0;
        auto put16 = [&](uint16_t v) {
            acBuf[nLen++] = static_cast<uint8_t>(v);
            acBuf[nLen++] = static_cast<uint8_t>(v >> 8);
        };
        auto put32 = [&](int32_t v) {
            for (int k = 0; k < 4; ++k) acBuf[nLen++] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
        };
        acBuf[nLen++] = static_cast<uint8_t>(e.m_nKind);
        put16(e.m_nTick);
        put16(static_cast<uint16_t>(nSide));
        const int nSize = GetEventPayloadSize(e.m_nKind);
        if (nSize == 3) {
            put32(e.m_anPayload[0]);
            put32(e.m_anPayload[1]);
            put32(e.m_anPayload[2]);
        } else if (nSize == 2) {
            // Two-value payloads travel in reverse order, and ReadStack swaps them back. Both
            // sides must change together.
            put32(e.m_anPayload[1]);
            put32(e.m_anPayload[0]);
        }
        p_rOut.Write(acBuf, nLen);
    }
}

bool CScriptNetwork::ReadStack(int p_nStack, IScriptStreamIn& p_rIn, bool p_bFirstUpdate) {
    MessageStackRing* pStack = GetStack(p_nStack);
    if (!pStack) {
        Report("ZunScript::MessageStack: pile %d inconnue, message ignore", p_nStack);
        return false;
    }
    uint8_t acCount[2];
    if (!p_rIn.Read(acCount, 2)) {
        Report("ZunScript::MessageStack: message de la pile %d tronque", p_nStack);
        return false;
    }
    // The local stack is filled only by this machine's own events; foreign entries would mix with
    // them.
    if (p_nStack == m_nLocalStack) {
        Report("ZunScript::MessageStack: un pair ecrit la pile locale %d, message ignore", p_nStack);
        return false;
    }
    const uint32_t n = uint32_t(acCount[0]) | uint32_t(acCount[1]) << 8;
    // The whole message is checked before anything is stored.
    struct SEntry {
        int8_t m_nKind;
        uint16_t m_nTick;
        int32_t m_anPayload[3];
    };
    std::vector<SEntry> aEntries;
    // The announced count can reach 65535, so the reservation is capped; a longer message still
    // grows the vector.
    aEntries.reserve(n < 1024 ? n : 1024);
    for (uint32_t i = 0; i < n; ++i) {
        // Bytes 3 and 4 hold the side value that WriteStack adds; they are read to keep the
        // position but not used.
        uint8_t acHead[5];
        if (!p_rIn.Read(acHead, 5)) {
            Report("ZunScript::MessageStack: pile %d: %u entrees annoncees, %u recues", p_nStack, n, i);
            return false;
        }
        const int nKind = static_cast<int8_t>(acHead[0]);
        const uint16_t nTick = static_cast<uint16_t>(acHead[1] | acHead[2] << 8);
        const int nSize = GetEventPayloadSize(nKind);
        // An unknown kind has no known payload length, so the rest of the message cannot be
        // located and all of it is dropped.
        if (nSize < 0) {
            Report("ZunScript::MessageStack: pile %d: sorte %d inconnue, message ignore", p_nStack, nKind);
            return false;
        }
        uint8_t acPayload[12];
        int32_t anWire[3] = {0, 0, 0};
        if (nSize > 0) {
            if (!p_rIn.Read(acPayload, 4 * nSize)) {
                Report("ZunScript::MessageStack: pile %d: entree %u tronquee", p_nStack, i);
                return false;
            }
            for (int k = 0; k < nSize; ++k) {
                anWire[k] = static_cast<int32_t>(uint32_t(acPayload[4 * k]) | uint32_t(acPayload[4 * k + 1]) << 8 |
                                                 uint32_t(acPayload[4 * k + 2]) << 16 |
                                                 uint32_t(acPayload[4 * k + 3]) << 24);
            }
        }
        SEntry e{static_cast<int8_t>(nKind), nTick, {anWire[0], anWire[1], anWire[2]}};
        if (nSize == 2) {
            e.m_anPayload[0] = anWire[1];
            e.m_anPayload[1] = anWire[0];
        }
        // The payload has been read by now, so skipping one entry leaves the stream at the next
        // and the others are kept.
        if (!m_rMachine.IsEventValid(nKind, e.m_anPayload)) {
            Report("ZunScript::MessageStack: pile %d: entree %u (sorte %d) hors des tables du script, ignoree",
                   p_nStack, i, nKind);
            ++m_nRefusedEntries;
            continue;
        }
        if (!MayPeerRecord(p_nStack, nKind, e.m_anPayload)) {
            Report("ZunScript::MessageStack: pile %d: entree %u (sorte %d) que ce pair ne controle pas, ignoree",
                   p_nStack, i, nKind);
            ++m_nRefusedEntries;
            continue;
        }
        aEntries.push_back(e);
    }
    // Done only after the whole message has been parsed, so a malformed one leaves the stack
    // untouched, and before the room test, which then counts the freed space.
    if (p_bFirstUpdate) pStack->DropUnread();
    // All or nothing: a message that does not fit whole is not stored at all.
    if (aEntries.size() > k_nMessageStackSize - pStack->GetSize()) {
        ReportFullStack(p_nStack);
        return false;
    }
    for (const SEntry& e : aEntries) {
        if (!Push(p_nStack, e.m_nKind, e.m_nTick, e.m_anPayload)) return false;
    }
    return true;
}

bool CScriptNetwork::MayPeerRecord(int p_nStack, int p_nKind, const int32_t* p_pPayload) const {
    if (p_nStack == 0 || p_nKind == k_nEndOfTickKind) return true;  // stack 0 is the host's
    // Variables and block flags are recorded by the host alone.
    if (p_nKind == e_ScriptEvent_SetVariable || p_nKind >= e_ScriptEvent_ResetBlockFlags) return false;
    // Kinds up to VolumeMessageLeave keep the entity in the third value, later ones in the second.
    // This and the test above depend on the order of the event kinds, so a new kind must be placed
    // with care.
    const uint32_t nEntity = static_cast<uint32_t>(p_nKind <= e_ScriptEvent_VolumeMessageLeave ? p_pPayload[2]
                                                                                                 : p_pPayload[1]) &
                             k_nMask24;
    if (nEntity == k_nMask24) return false;  // no entity: the host's
    // An entity this machine controls is reported by nobody else.
    return !m_rMachine.IsLocalEntity(static_cast<int32_t>(nEntity));
}

}  // namespace ZunScript
