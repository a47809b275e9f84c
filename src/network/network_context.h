// The network layer's process-wide state, gathered in one context object.
//
// The game runs with the single default context (`Network::GetContext()`).
// Tests and tools may create further contexts and make one current with
// `Network::CScopedContext`, so that a host and a client run in one process.
// Every replicated object, event, instance and saved object remembers the
// context it was created in and always works on that one; the free functions
// of the layer (`Network::RegisterObject`, `Network::Update`, ...) work on the
// current context.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CVantorInstance;
class CNetworkInstance;
class CNetworkInstanceEvent;
class CSavedObject;

namespace Network {

class INetworkBufferIn;
class INetworkBufferOut;
class INetworkEvent;
class NetworkObject;
class ObjectManager;


constexpr int32_t kObjectTableSize = 8192;    // object table entries
constexpr int32_t kEventTableSize = 8192;     // event table entries
constexpr int32_t kInstanceRegistrySize = 3072;
constexpr int32_t kSavedObjectRegistrySize = 3000;
constexpr int32_t kChannelCount = 2;          // 0 reliable, 1 unreliable
constexpr int32_t kMaxPeerCount = 2;          // peer slots of the object manager
constexpr int32_t kTrafficHistorySize = 10;   // per-second traffic samples

constexpr int16_t kPeerNone = -1;             // local id: no network game; owner: not set
constexpr int16_t kPeerShared = -2;           // owner: every machine may write
constexpr int16_t kPeerHost = 0;
constexpr int16_t kPeerClient = 1;
constexpr uint32_t kAllPeers = 0xFFFFFFFFu;

// Access to the world's instances, given by the scene layer (one per world).
// The visible interfaces and instance ids use it to read and write instances.
class IInstanceTable {
public:
    virtual ~IInstanceTable() = default;
    // Instance at an index of the world's instance table, null when none.
    virtual CVantorInstance* GetInstanceByIndex(uint32_t p_nIndex) = 0;
    // The instance's own engine id (type byte and 24-bit index).
    virtual int32_t GetEngineId(const CVantorInstance* p_pInstance) = 0;
    // Transform fields: position (3 floats), orientation rows (9 floats) and
    // the three 32-bit values that follow the orientation.
    virtual float* GetPosition(CVantorInstance* p_pInstance) = 0;
    virtual float* GetOrientation(CVantorInstance* p_pInstance) = 0;
    virtual uint32_t* GetExtraValues(CVantorInstance* p_pInstance) = 0;
};

// Services of the platform and transport that the network step calls. Each
// may be null: no frame time source means the engine's frame time, no socket
// manager means nothing to initialise or poll.
struct SNetworkHooks {
    float (*m_pfnGetFrameTime)() = nullptr;
    bool (*m_pfnSocketInit)() = nullptr;
    void (*m_pfnSocketPoll)() = nullptr;
    void (*m_pfnSocketShutdown)() = nullptr;
    // Asks the connection layer to drop a peer that sent too many refused
    // messages (see SDropStatistics); its input is no longer read meanwhile.
    void (*m_pfnDropPeer)(int32_t p_nPeer) = nullptr;
};

struct SEventEntry {
    INetworkEvent* m_pEvent = nullptr;
    bool m_bUsed = false;
};

// Network clock, update budget and traffic statistics.
struct SNetworkClockState {
    bool m_bStarted = false;
    int32_t m_nMaxPeers = 0;
    float m_fTime = 0.0f;
    float m_fFrameTime = 0.0f;
    bool m_bSkipLatch = false;
    bool m_bReadEnabled = false;
    bool m_bWriteEnabled = false;
    float m_fWriteAccumulator = 0.0f;
    float m_fByteDebt = 0.0f;
    int32_t m_nWalkCursor = 0;
    uint32_t m_nBytesWrittenSecond = 0;
    uint32_t m_nBytesReadSecond = 0;
    std::array<int32_t, kChannelCount> m_anObjectsWritten{};
    std::array<int32_t, kChannelCount> m_anBytesWritten{};
    std::array<int32_t, kChannelCount> m_anMessagesRead{};
    std::array<int32_t, kChannelCount> m_anBytesRead{};
    std::array<int32_t, kTrafficHistorySize> m_anOutputHistory{};
    std::array<int32_t, kTrafficHistorySize> m_anInputHistory{};
    int32_t m_nHistoryCursor = 0;
    float m_fSecondAccumulator = 0.0f;
    int32_t m_nAverageOutput = 0;
    int32_t m_nAverageInput = 0;
};

// Refused messages: the log takes at most this many lines per peer and
// second, then one summary line for the rest of that second.
constexpr uint32_t kDropLogLinesPerSecond = 8;
// A peer with more refused messages than this within one second is dropped.
constexpr uint32_t kPeerRefusalLimitPerSecond = 1000;

struct SPeerDropState {
    float m_fWindowStart = 0.0f;   // network clock at the start of the second
    bool m_bWindowOpen = false;
    uint32_t m_nInWindow = 0;      // refused in the current second
    uint32_t m_nTotal = 0;
    bool m_bDropped = false;       // past the limit: not read until rebound
};

// Messages from a peer that were refused: bad frames, truncated or
// malformed fields, references out of range, writes to objects the peer
// does not own. Every one is counted; the log takes the first few of each
// second per peer and a summary of the others.
struct SDropStatistics {
    uint32_t m_nDropped = 0;
    uint32_t m_nLogLines = 0;      // lines written to the log about refusals
    uint32_t m_nPeersDropped = 0;
    std::string m_szLastReason;
    std::string m_szReadError;   // set by an object whose fields do not unpack
    // Per sending peer; the last slot gathers refusals of no known sender.
    std::array<SPeerDropState, kMaxPeerCount + 1> m_aPeers{};
};

class CNetworkContext {
public:
    CNetworkContext();
    ~CNetworkContext();
    CNetworkContext(const CNetworkContext&) = delete;
    CNetworkContext& operator=(const CNetworkContext&) = delete;

    // Records a refused message from the peer being read (m_nReadingPeer):
    // counted, logged within the per-second limit, and the peer dropped past
    // its refusal limit.
    void ReportDrop(const char* p_szFormat, ...) __attribute__((format(printf, 2, 3)));
    // Ends the per-second windows that are over, logging their summaries.
    void FlushDropReports();
    // Whether a peer was dropped for its refusals (until its buffers are bound again).
    bool IsPeerDropped(int32_t p_nPeer) const;
    void ResetPeerDrops(int32_t p_nPeer);

    // The peer whose messages are being read, or kPeerNone.
    int32_t m_nReadingPeer = kPeerNone;

    // Object table, buffers and budget (null until CreateObjectManager).
    ObjectManager* m_pObjectManager = nullptr;
    int16_t m_nLocalPeerId = kPeerNone;
    // The peer id of the machine behind each buffer slot, which ownership is
    // checked against (a connection may put the other player in any slot);
    // kPeerNone: the slot's own number.
    std::array<int16_t, kMaxPeerCount> m_anSlotPeerIds = MakeSlotPeerIds();
    int16_t GetSlotPeerId(int32_t p_nSlot) const
    {
        if (p_nSlot < 0 || p_nSlot >= kMaxPeerCount) return kPeerNone;
        const int16_t nId = m_anSlotPeerIds[static_cast<size_t>(p_nSlot)];
        return nId != kPeerNone ? nId : static_cast<int16_t>(p_nSlot);
    }
    static constexpr std::array<int16_t, kMaxPeerCount> MakeSlotPeerIds()
    {
        std::array<int16_t, kMaxPeerCount> a{};
        for (int16_t& n : a) n = kPeerNone;
        return a;
    }
    bool m_bObjectUpdates = true;

    // Switches and events processed once a frame.
    std::array<SEventEntry, kEventTableSize> m_aEvents{};
    int32_t m_nEventHighWater = 0;   // one past the highest used entry
    bool m_bEventsEnabled = true;

    SNetworkClockState m_Clock;

    // Instance registry for one level, and the shared instance-message event.
    std::array<CNetworkInstance*, kInstanceRegistrySize> m_apInstances{};
    int32_t m_nInstanceCount = 0;
    int32_t m_nInstanceRefCounter = 0;
    int32_t m_nInstancesAlive = 0;     // entries not yet destroyed
    int32_t m_nInstancesRefused = 0;   // refused since the registry was last emptied
    // Registry index of the player character each machine plays (-1 none),
    // by peer id: instance messages name these by their machine on the wire.
    std::array<int32_t, 4> m_anPeerPlayerIndex{-1, -1, -1, -1};
    ::CNetworkInstanceEvent* m_pInstanceEvent = nullptr;

    // Saved-object registry for one level.
    std::array<CSavedObject*, kSavedObjectRegistrySize> m_apSavedObjects{};
    int32_t m_nSavedObjectCount = 0;
    int32_t m_nSavedObjectsAlive = 0;
    int32_t m_nSavedObjectsRefused = 0;

    IInstanceTable* m_pInstanceTable = nullptr;
    SNetworkHooks m_Hooks;
    SDropStatistics m_Drops;
};

// The current context (the game's single global unless a test switched it).
CNetworkContext& GetContext();
// Makes a context current; null restores the default one. Returns the previous.
CNetworkContext* SetContext(CNetworkContext* p_pContext);

class CScopedContext {
public:
    explicit CScopedContext(CNetworkContext* p_pContext) : m_pPrevious(SetContext(p_pContext)) {}
    ~CScopedContext() { SetContext(m_pPrevious); }
    CScopedContext(const CScopedContext&) = delete;
    CScopedContext& operator=(const CScopedContext&) = delete;

private:
    CNetworkContext* m_pPrevious;
};

void SetInstanceTable(IInstanceTable* p_pTable);
IInstanceTable* GetInstanceTable();
void SetNetworkHooks(const SNetworkHooks& p_Hooks);

}  // namespace Network
