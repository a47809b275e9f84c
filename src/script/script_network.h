// Network side of the script machine: the per-peer message stacks, the
// script ticks, direct and freeze modes, and the tick-by-tick replay that
// keeps two machines' scripts in step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/message_stack.h"

namespace ZunScript {

class CScriptMachine;

// What the script layer needs of the network layer. The replication core
// supplies one (script_sync.h); without it the machine plays alone.
class IScriptNetLink {
public:
    virtual ~IScriptNetLink() = default;
    // -1 no network game, 0 host, 1 client (-2 read as 0).
    virtual int16_t GetLocalPeerId() const = 0;
    // Peers the network layer can hold besides this machine.
    virtual int GetMaxPeerCount() const = 0;
    // Creates and registers, in this order, per peer i: the message stack,
    // the snapshot transfer and its acknowledgement, with owner i.
    virtual void CreateObjects(CScriptMachine& p_rMachine, int p_nPeers) = 0;
    // Sends stack i to every peer at once.
    virtual void SendStackNow(int p_nStack) = 0;
};

// Output and input of the wire records, over whatever stream the network
// layer hands to an object's write and read.
class IScriptStreamOut {
public:
    virtual ~IScriptStreamOut() = default;
    virtual uint32_t GetRoom() const = 0;
    virtual bool Write(const void* p_pData, uint32_t p_nBytes) = 0;
};
class IScriptStreamIn {
public:
    virtual ~IScriptStreamIn() = default;
    // Copies p_nBytes or nothing (returns false) when the message holds fewer.
    virtual bool Read(void* p_pData, uint32_t p_nBytes) = 0;
};

class CScriptNetwork {
public:
    explicit CScriptNetwork(CScriptMachine& p_rMachine);
    ~CScriptNetwork();

    void SetLink(IScriptNetLink* p_pLink) { m_pLink = p_pLink; }
    IScriptNetLink* GetLink() const { return m_pLink; }

    void InitNetwork();
    void CreateStacks();
    void ResetNetworkSync();
    void SetDirectMode() { network_message_mode_direct = true; }
    void LeaveDirectMode();
    bool IsDirectMode() const { return network_message_mode_direct; }
    void SetFreeze(bool p_bFreeze) { network_message_freeze = p_bFreeze; }
    bool IsFrozen() const { return network_message_freeze; }
    void SetStackActive(int p_nStack, bool p_bActive);
    bool IsStackActive(int p_nStack) const;
    void SetPeerSynced(int p_nPeer);
    bool IsPeerSynced(int p_nPeer) const;
    uint16_t GetCurrentTick() const { return network_tick_current; }
    uint16_t GetProcessedTick() const { return network_tick_processed; }
    // Ticks processed since the last reset, not wrapped at 65536: the script
    // clock is taken from it.
    uint32_t GetProcessedTickCount() const { return m_nProcessedTicks; }
    // Whether the processed tick is behind the current one, across the wrap.
    bool IsProcessedBehind() const { return static_cast<int16_t>(network_tick_current - network_tick_processed) > 0; }
    // Entries of a peer's stack refused on arrival or dropped as stale.
    uint32_t GetRefusedEntryCount() const { return m_nRefusedEntries; }
    uint32_t GetStackTickCount(int p_nStack) const;
    int GetStackCount() const { return network_nb_stacks; }
    MessageStackRing* GetStack(int p_nStack);
    int GetLocalStack() const { return m_nLocalStack; }
    bool IsDesynchronised() const { return m_bDesync; }

    uint16_t EndTick();
    // 0 tick replayed, 1 partial (run an update, call again), 2 wait.
    int ProcessTick();
    int SelectLocalStack();

    // Records an event on the local stack, stamped with the current tick.
    void PushLocal(int p_nKind, const int32_t* p_pPayload);
    // true when this machine may record entity-less events.
    bool IsHostOrOffline() const;

    // The pending tests of the synchronised queries.
    bool IsEventPending(int p_nKind, const int32_t* p_pPayload, int p_nCompare) const;
    int CountPending(int p_nKind, const int32_t* p_pPayload, int p_nCompare) const;
    bool IsMessageInPending(const int32_t* p_pPayload) const;

    // Wire form of a stack (count, then entries); the room budget is kept.
    void WriteStack(int p_nStack, IScriptStreamOut& p_rOut, bool p_bKeepOwner);
    // Reads a stack's entries from a peer; entries that fail the checks are
    // dropped with a report. False when the message is malformed.
    bool ReadStack(int p_nStack, IScriptStreamIn& p_rIn, bool p_bFirstUpdate);

    int nbPartialProcess = 0;

private:
    bool ReplayStackPart(int p_nStack);
    void DropStaleTicks(int p_nStack);
    void CountProcessedTick();
    // A push found the stack full: reports it and freezes the scripts.
    void ReportFullStack(int p_nStack);
    // Whether a peer's stack may carry this entry: the host's stack anything,
    // another peer's only events of entities that peer controls.
    bool MayPeerRecord(int p_nStack, int p_nKind, const int32_t* p_pPayload) const;
    bool Push(int p_nStack, int8_t p_nKind, uint16_t p_nTick, const int32_t* p_pPayload);

    CScriptMachine& m_rMachine;
    IScriptNetLink* m_pLink = nullptr;
    uint16_t network_tick_current = 0;
    uint16_t network_tick_processed = 0;
    bool network_message_mode_direct = true;
    bool network_message_freeze = false;
    int network_nb_client = 0;
    int network_nb_stacks = 0;
    std::vector<std::unique_ptr<MessageStackRing>> m_aStacks;
    std::vector<uint8_t> m_abActive;
    std::vector<uint8_t> m_abSynced;
    int m_nLocalStack = -1;
    int m_nResume = 0;
    bool m_bDesync = false;
    uint32_t m_nProcessedTicks = 0;
    uint32_t m_nRefusedEntries = 0;
};

}  // namespace ZunScript
