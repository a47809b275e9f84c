/*
 * Keeps the table that gives each network object its slot, and carries object messages between
 * that table and the peers' buffers. The slot index is the object's name on the wire, so an object
 * must hold the same slot on every machine. Writing puts a header of index, owner, time, level
 * epoch and sequence before the object's own data; reading checks that header against the slot
 * before the object sees its data. A sorted list of used slots runs beside the table and has to
 * change together with it. Most functions take a context, with short forms that use the global
 * one.
 */
#include "network/object_manager.h"

#include <algorithm>
#include <cmath>

#include "network/network_object.h"
#include "network/network_trace.h"
#include "network/wire_io.h"
#include "platform/log.h"

namespace Network {

// The peer count is clamped to 0 to kMaxPeerCount, which keeps the loops over peers inside the
// buffer table.
ObjectManager::ObjectManager(int32_t p_nPeerCount)
    : m_nPeerCount(static_cast<uint8_t>(p_nPeerCount < 0 ? 0 : (p_nPeerCount > kMaxPeerCount ? kMaxPeerCount : p_nPeerCount))),
      m_pWriteMutex(CreateFastMutex())
{
}

ObjectManager::~ObjectManager()
{
    delete m_pWriteMutex;
}

// Binary search over the sorted live list. Returns where the index is or would be inserted, so the
// caller must still compare: in {2, 5, 9}, 5 gives 1, 6 gives 2 and 10 gives 3, the count.
int32_t ObjectManager::FindLive(int32_t p_nIndex) const
{
    return static_cast<int32_t>(std::lower_bound(m_anLive.begin(), m_anLive.begin() + m_nLiveCount, p_nIndex) -
                                m_anLive.begin());
}

void ObjectManager::AddLive(int32_t p_nIndex)
{
    const int32_t nPos = FindLive(p_nIndex);
    // An index already listed changes nothing, not even the version, so the list holds no
    // duplicates.
    if (nPos < m_nLiveCount && m_anLive[static_cast<size_t>(nPos)] == p_nIndex) return;
    if (m_nLiveCount >= kObjectTableSize) return;   // cannot happen: one place per table entry
    // Shifts the tail up by one, starting from its end because the ranges overlap. Adding 6 to {2,
    // 5, 9} moves 9 to position 3 and leaves position 2 for the 6.
    std::copy_backward(m_anLive.begin() + nPos, m_anLive.begin() + m_nLiveCount, m_anLive.begin() + m_nLiveCount + 1);
    m_anLive[static_cast<size_t>(nPos)] = static_cast<uint16_t>(p_nIndex);
    ++m_nLiveCount;
    // The version moves with every real change of the list, here and in RemoveLive, so positions
    // taken under an older version may no longer fit.
    ++m_nLiveVersion;
}

void ObjectManager::RemoveLive(int32_t p_nIndex)
{
    const int32_t nPos = FindLive(p_nIndex);
    if (nPos >= m_nLiveCount || m_anLive[static_cast<size_t>(nPos)] != p_nIndex) return;
    std::copy(m_anLive.begin() + nPos + 1, m_anLive.begin() + m_nLiveCount, m_anLive.begin() + nPos);
    --m_nLiveCount;
    ++m_nLiveVersion;
}

// --- Table -----------------------------------------------------------------

SObjectEntry* GetObjectEntry(CNetworkContext& p_rContext, int32_t p_nIndex)
{
    ObjectManager* pManager = p_rContext.m_pObjectManager;
    // An index out of range gives null, including the -1 of a failed registration. A free slot is
    // still returned, so callers must look at its state or object.
    if (!pManager || p_nIndex < 0 || p_nIndex >= kObjectTableSize) return nullptr;
    return &pManager->m_aEntries[static_cast<size_t>(p_nIndex)];
}

// Takes the lowest free slot, so the index depends on the order of registration and removal.
// Returns -1 when there is no manager, no object or no free slot.
int32_t RegisterObject(CNetworkContext& p_rContext, NetworkObject* p_pObject, int16_t p_nOwner)
{
    ObjectManager* pManager = p_rContext.m_pObjectManager;
    if (!pManager || !p_pObject) return -1;
    for (int32_t i = 0; i < kObjectTableSize; ++i) {
        SObjectEntry& rEntry = pManager->m_aEntries[static_cast<size_t>(i)];
        if (rEntry.m_nState == e_ObjectFree) {
            rEntry.m_pObject = p_pObject;
            rEntry.m_nState = e_ObjectAwaitingSync;
            rEntry.m_nOwner = p_nOwner;
            // The first number sent is 1, one ahead of the last received value 0, so a fresh
            // slot's first message also passes the sequence test.
            rEntry.m_nLastSequence = 0;
            rEntry.m_nNextSequence = 1;
            pManager->AddLive(i);
            TraceObjectSlot(p_rContext, i, p_nOwner);
            return i;
        }
    }
    LogPrint("Network::RegisterObject : object table full (%d)", kObjectTableSize);
    return -1;
}

void UnregisterObject(CNetworkContext& p_rContext, int32_t p_nIndex)
{
    // Resetting the whole entry frees the slot for the next registration; owner and sequence
    // numbers of the old object do not carry over.
    if (SObjectEntry* pEntry = GetObjectEntry(p_rContext, p_nIndex)) {
        *pEntry = SObjectEntry{};
        p_rContext.m_pObjectManager->RemoveLive(p_nIndex);
    }
}

void SetObjectOwner(CNetworkContext& p_rContext, int32_t p_nIndex, int16_t p_nOwner)
{
    if (SObjectEntry* pEntry = GetObjectEntry(p_rContext, p_nIndex)) pEntry->m_nOwner = p_nOwner;
}

bool IsObjectLocallyOwned(CNetworkContext& p_rContext, int32_t p_nIndex)
{
    // With no local peer id the machine is offline and owns everything.
    if (p_rContext.m_nLocalPeerId == kPeerNone) return true;
    const SObjectEntry* pEntry = GetObjectEntry(p_rContext, p_nIndex);
    if (!pEntry) return true;   // no slot: the object lives on this machine only
    return pEntry->m_nOwner == kPeerNone || pEntry->m_nOwner == kPeerShared ||
           pEntry->m_nOwner == p_rContext.m_nLocalPeerId;
}

// Short forms that run on the global context.
int32_t RegisterObject(NetworkObject* p_pObject, int16_t p_nOwner) { return RegisterObject(GetContext(), p_pObject, p_nOwner); }
void UnregisterObject(int32_t p_nIndex) { UnregisterObject(GetContext(), p_nIndex); }
void SetObjectOwner(int32_t p_nIndex, int16_t p_nOwner) { SetObjectOwner(GetContext(), p_nIndex, p_nOwner); }
bool IsObjectLocallyOwned(int32_t p_nIndex) { return IsObjectLocallyOwned(GetContext(), p_nIndex); }
SObjectEntry* GetObjectEntry(int32_t p_nIndex) { return GetObjectEntry(GetContext(), p_nIndex); }

int16_t GetLocalPeerId() { return GetContext().m_nLocalPeerId; }
void SetLocalPeerId(int16_t p_nId) { GetContext().m_nLocalPeerId = p_nId; }

bool IsHostOrOffline()
{
    const int16_t nId = GetContext().m_nLocalPeerId;
    return nId == kPeerNone || nId == kPeerHost;
}

void EnableObjectUpdates() { GetContext().m_bObjectUpdates = true; }
void DisableObjectUpdates() { GetContext().m_bObjectUpdates = false; }
bool AreObjectUpdatesEnabled() { return GetContext().m_bObjectUpdates; }

uint8_t GetLevelEpoch()
{
    const ObjectManager* pManager = GetContext().m_pObjectManager;
    return pManager ? pManager->m_nLevelEpoch : 0;
}

void SetLevelEpoch(uint8_t p_nEpoch)
{
    if (ObjectManager* pManager = GetContext().m_pObjectManager) pManager->m_nLevelEpoch = p_nEpoch;
}

// Messages stamped with the previous epoch are no longer applied from here on, so peers have to
// change level epoch too before their updates count again.
void AdvanceLevelEpoch()
{
    if (ObjectManager* pManager = GetContext().m_pObjectManager) ++pManager->m_nLevelEpoch;
}

void ResetLevelEpoch() { SetLevelEpoch(0); }

// Puts every live object back to waiting for its first state: the next message is taken whatever
// its sequence number. Owner and outgoing sequence are kept.
void MarkAllObjectsForResend()
{
    ObjectManager* pManager = GetContext().m_pObjectManager;
    if (!pManager) return;
    for (int32_t k = 0; k < pManager->m_nLiveCount; ++k) {
        SObjectEntry& rEntry = pManager->m_aEntries[pManager->m_anLive[static_cast<size_t>(k)]];
        if (rEntry.m_nState != e_ObjectFree) {
            rEntry.m_nState = e_ObjectAwaitingSync;
            rEntry.m_nLastSequence = 0;
        }
    }
}

void SetAllObjectsSynchronised()
{
    ObjectManager* pManager = GetContext().m_pObjectManager;
    if (!pManager) return;
    for (int32_t k = 0; k < pManager->m_nLiveCount; ++k) {
        SObjectEntry& rEntry = pManager->m_aEntries[pManager->m_anLive[static_cast<size_t>(k)]];
        // Ends the wait without a message, so the next one on channel 1 must pass the sequence
        // test and is not treated as a first update.
        if (rEntry.m_nState == e_ObjectAwaitingSync) rEntry.m_nState = e_ObjectSynchronised;
    }
}

void SetPeerBuffers(int32_t p_nPeer, int32_t p_nChannel, INetworkBufferIn* p_pIn, INetworkBufferOut* p_pOut)
{
    ObjectManager* pManager = GetContext().m_pObjectManager;
    if (!pManager || p_nPeer < 0 || p_nPeer >= kMaxPeerCount || p_nChannel < 0 || p_nChannel >= kChannelCount) return;
    // The new input is compared with the old one before it is stored; binding the same buffer
    // again, or null, does not clear the peer's refusals.
    SPeerBuffers& rBuffers = pManager->m_aBuffers[static_cast<size_t>(p_nChannel)][static_cast<size_t>(p_nPeer)];
    // New input for the peer: a peer dropped for its refusals is read again.
    if (p_pIn && p_pIn != rBuffers.m_pIn) GetContext().ResetPeerDrops(p_nPeer);
    rBuffers.m_pIn = p_pIn;
    rBuffers.m_pOut = p_pOut;
}

bool CreateObjectManager(int32_t p_nPeerCount)
{
    CNetworkContext& rContext = GetContext();
    // A manager that already exists is kept as it is, and the new peer count is ignored.
    if (rContext.m_pObjectManager) return true;
    rContext.m_pObjectManager = new ObjectManager(p_nPeerCount);
    return true;
}

void DestroyObjectManager()
{
    CNetworkContext& rContext = GetContext();
    delete rContext.m_pObjectManager;
    rContext.m_pObjectManager = nullptr;
}

ObjectManager* GetObjectManager() { return GetContext().m_pObjectManager; }

// --- Writing -----------------------------------------------------------------

int32_t WriteObject(CNetworkContext& p_rContext, INetworkBufferOut* p_pOut, int32_t p_nPeer, int32_t p_nIndex,
                    SObjectEntry& p_rEntry)
{
    ObjectManager* pManager = p_rContext.m_pObjectManager;
    if (!pManager || !p_pOut || !p_rEntry.m_pObject || p_nIndex < 0 || p_nIndex >= kObjectTableSize) return 0;

    // Each call uses up a number, also when the same object goes to several peers: three peers get
    // 1, 2 and 3. A receiver therefore sees gaps, which AcceptSequence allows.
    const uint8_t nSequence = p_rEntry.m_nNextSequence++;
    const uint8_t nEpoch = pManager->m_nLevelEpoch;
    const float fTime = p_rContext.m_Clock.m_fTime;

    INetworkBufferOut& rOut = *p_pOut;
    rOut.BeginMessage();
    rOut.ToggleSection();
    // ReadOneMessage reads these fields in the same order and inside the same section. The owner
    // goes out as it stood before the claim below.
    WireWriteU16(rOut, static_cast<uint16_t>(p_nIndex));
    WireWriteI16(rOut, p_rEntry.m_nOwner);
    WireWriteF32(rOut, fTime);
    WireWriteU8(rOut, nEpoch);
    WireWriteU8(rOut, nSequence);
    rOut.ToggleSection();
    p_rEntry.m_pObject->Write(rOut, p_nPeer, false);
    const int32_t nSize = static_cast<int32_t>(rOut.GetMessageSize());
    rOut.EndMessage();

    // Writing an object claims it, unless every machine may write it.
    if (p_rEntry.m_nOwner != kPeerShared) p_rEntry.m_nOwner = p_rContext.m_nLocalPeerId;
    // Our own write also ends the wait for a first state, so later messages on channel 1 have to
    // pass the sequence test.
    p_rEntry.m_nState = e_ObjectSynchronised;
    p_rContext.m_Clock.m_nBytesWrittenSecond += static_cast<uint32_t>(nSize);
    return nSize;
}

// Writes the object at once to each peer slot whose bit is set in the mask; 5 (binary 101) means
// slots 0 and 2.
void SendObjectNow(CNetworkContext& p_rContext, int32_t p_nIndex, uint32_t p_nPeerMask)
{
    SObjectEntry* pEntry = GetObjectEntry(p_rContext, p_nIndex);
    if (!pEntry || !pEntry->m_pObject) return;
    NetworkObject* pObject = pEntry->m_pObject;
    ObjectManager* pManager = p_rContext.m_pObjectManager;

    if (p_rContext.m_nLocalPeerId != kPeerNone && p_rContext.m_bObjectUpdates) {
        // Held while the peers' buffers are written and released at the end of this block, before
        // OnWritten runs.
        CWriteLock Lock(*pManager);
        const int32_t nChannel = pObject->GetChannel();
        if (nChannel >= 0 && nChannel < kChannelCount) {
            for (int32_t p = 0; p < pManager->m_nPeerCount; ++p) {
                if (!(p_nPeerMask & (1u << p))) continue;
                INetworkBufferOut* pOut = pManager->m_aBuffers[static_cast<size_t>(nChannel)][static_cast<size_t>(p)].m_pOut;
                if (pOut) WriteObject(p_rContext, pOut, p, p_nIndex, *pEntry);
            }
        }
    }
    // Called even if nothing was sent, for example offline or with updates disabled.
    pObject->OnWritten();
}

int32_t WriteObject(INetworkBufferOut* p_pOut, int32_t p_nPeer, int32_t p_nIndex, SObjectEntry& p_rEntry)
{
    return WriteObject(GetContext(), p_pOut, p_nPeer, p_nIndex, p_rEntry);
}

void SendObjectNow(int32_t p_nIndex, uint32_t p_nPeerMask) { SendObjectNow(GetContext(), p_nIndex, p_nPeerMask); }

// --- Reading -----------------------------------------------------------------

namespace {

// Serial-number comparison of the 8-bit counters: the received message is
// newer when it lies less than half the window after the last one, so a
// message overtaken across the wrap (255 arriving after 0) is refused.
bool AcceptSequence(uint8_t p_nReceived, uint8_t p_nLast)
{
    // The subtraction wraps at 256: 3 after 250 is 9 ahead, while 250 after 3 is 247 ahead and too
    // far. A repeated number is 0 ahead and refused.
    const uint8_t nAhead = static_cast<uint8_t>(p_nReceived - p_nLast);
    return nAhead != 0 && nAhead <= kSequenceHalfWindow;
}

// Takes one message from the buffer and either applies it, skips it silently or reports it as
// dropped. Every way out calls EndMessage first, before a report or the OnRead handler.
void ReadOneMessage(CNetworkContext& p_rContext, INetworkBufferIn& p_rIn, int32_t p_nChannel, int32_t p_nPeer)
{
    ObjectManager& rManager = *p_rContext.m_pObjectManager;
    SNetworkClockState& rClock = p_rContext.m_Clock;

    p_rIn.BeginMessage();
    if (p_rIn.IsBad()) {
        p_rIn.EndMessage();
        p_rContext.ReportDrop("bad frame from peer %d on channel %d", p_nPeer, p_nChannel);
        return;
    }

    const uint32_t nLength = p_rIn.GetMessageSize();
    // Counted before the header is checked, so messages refused further down are part of the
    // traffic figures.
    rClock.m_anMessagesRead[static_cast<size_t>(p_nChannel)] += 1;
    rClock.m_anBytesRead[static_cast<size_t>(p_nChannel)] += static_cast<int32_t>(nLength);
    rClock.m_nBytesReadSecond += nLength;

    uint16_t nIndex = 0;
    int16_t nOwner = 0;
    float fTime = 0.0f;
    uint8_t nEpoch = 0;
    uint8_t nSequence = 0;
    p_rIn.ToggleSection();
    const bool bHeader = WireReadU16(p_rIn, &nIndex) && WireReadI16(p_rIn, &nOwner) && WireReadF32(p_rIn, &fTime) &&
                         WireReadU8(p_rIn, &nEpoch) && WireReadU8(p_rIn, &nSequence);
    p_rIn.ToggleSection();
    if (!bHeader) {
        p_rIn.EndMessage();
        p_rContext.ReportDrop("truncated object header (%u bytes) from peer %d", nLength, p_nPeer);
        return;
    }
    // The time goes on to the object's Read, where views calculate with it, so NaN and infinity
    // are stopped here.
    if (!std::isfinite(fTime)) {
        p_rIn.EndMessage();
        p_rContext.ReportDrop("object header time is not a finite number, from peer %d", p_nPeer);
        return;
    }
    if (nIndex >= kObjectTableSize) {
        p_rIn.EndMessage();
        p_rContext.ReportDrop("object index %u beyond the table from peer %d", nIndex, p_nPeer);
        return;
    }

    SObjectEntry& rEntry = rManager.m_aEntries[nIndex];
    // A slot this machine never registered (or freed): messages of another
    // level are expected after a level change, others are refused.
    if ((rEntry.m_nState == e_ObjectFree || !rEntry.m_pObject) && p_rContext.m_bObjectUpdates &&
        nEpoch == rManager.m_nLevelEpoch) {
        p_rIn.EndMessage();
        p_rContext.ReportDrop("object %u is not registered, from peer %d", nIndex, p_nPeer);
        return;
    }
    bool bApply = false;
    if (rEntry.m_nState != e_ObjectFree && rEntry.m_pObject && nEpoch == rManager.m_nLevelEpoch) {
        // An object waiting for its first state takes any number, and channel 0 is not checked for
        // order at all.
        if (rEntry.m_nState == e_ObjectAwaitingSync || p_nChannel == 0)
            bApply = true;
        else
            bApply = AcceptSequence(nSequence, rEntry.m_nLastSequence);
    }
    // With updates disabled the message is still taken out of the buffer, but its fields are not
    // read.
    if (!p_rContext.m_bObjectUpdates) bApply = false;

    // A peer writes only what it owns, what nobody owns yet, or what is shared.
    const int16_t nSender = p_rContext.GetSlotPeerId(p_nPeer);
    // Testing bApply first means that an outdated message from a former owner is skipped quietly
    // instead of being reported.
    if (bApply && rEntry.m_nOwner != kPeerNone && rEntry.m_nOwner != kPeerShared && rEntry.m_nOwner != nSender) {
        p_rIn.EndMessage();
        p_rContext.ReportDrop("peer %d wrote object %u owned by %d", nSender, nIndex, rEntry.m_nOwner);
        return;
    }

    // Owner adoption, limited to the sender itself or the shared owner.
    const bool bAdopt = rEntry.m_nState != e_ObjectAwaitingSync && rEntry.m_nState != e_ObjectFree &&
                        rEntry.m_nOwner == kPeerNone && (nOwner == nSender || nOwner == kPeerShared);

    // A skipped message can still settle the owner of an unowned object. The message that ends the
    // wait for a first state cannot, because bAdopt was worked out from the state before it.
    if (!bApply) {
        if (bAdopt) rEntry.m_nOwner = nOwner;
        p_rIn.EndMessage();
        return;
    }

    NetworkObject* pObject = rEntry.m_pObject;
    const bool bFirstUpdate = rEntry.m_nState == e_ObjectAwaitingSync && pObject->WantsFirstUpdate();
    // Cleared so that a reason left by an earlier message is not reported for this one.
    p_rContext.m_Drops.m_szReadError.clear();
    // On failure owner, sequence and state stay as they were, so an object still waiting treats
    // the next message as its first.
    if (!pObject->Read(p_rIn, p_nPeer, fTime, bFirstUpdate)) {
        p_rIn.EndMessage();
        const std::string& rReason = p_rContext.m_Drops.m_szReadError;
        p_rContext.ReportDrop("object %u (%s) from peer %d does not unpack: %s", nIndex, pObject->GetClassName(),
                              p_nPeer, rReason.empty() ? "truncated fields" : rReason.c_str());
        return;
    }
    if (bAdopt) rEntry.m_nOwner = nOwner;
    // Only channel 1 moves the mark, as it is the channel whose messages are compared with it.
    if (p_nChannel == 1) rEntry.m_nLastSequence = nSequence;
    rEntry.m_nState = e_ObjectSynchronised;
    p_rIn.EndMessage();
    // The handler may destroy the object or others; the entry is not used after it.
    pObject->OnRead();
}

}  // namespace

// Empties the input buffers channel by channel, and within a channel peer by peer, so all waiting
// messages of channel 0 are handled before those of the next.
void ReadAllObjects(CNetworkContext& p_rContext)
{
    ObjectManager* pManager = p_rContext.m_pObjectManager;
    if (!pManager) return;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        bool bReadAny = false;
        for (int32_t p = 0; p < pManager->m_nPeerCount; ++p) {
            INetworkBufferIn* pIn = pManager->m_aBuffers[static_cast<size_t>(c)][static_cast<size_t>(p)].m_pIn;
            if (!pIn || pIn->NoMessageReady()) continue;
            if (p_rContext.IsPeerDropped(p)) continue;   // past its refusal limit: left to the connection layer
            // The counters restart only when there is something to read, so after a quiet step
            // they still show the last step that had messages.
            if (!bReadAny) {
                p_rContext.m_Clock.m_anMessagesRead[static_cast<size_t>(c)] = 0;
                p_rContext.m_Clock.m_anBytesRead[static_cast<size_t>(c)] = 0;
                bReadAny = true;
            }
            // A handler may unbind the buffers (a dropped peer): look them up again.
            p_rContext.m_nReadingPeer = p;
            // The drop test is repeated for each message, because the one just read may have taken
            // the peer past its limit.
            while ((pIn = pManager->m_aBuffers[static_cast<size_t>(c)][static_cast<size_t>(p)].m_pIn) &&
                   !pIn->NoMessageReady() && !p_rContext.IsPeerDropped(p))
                ReadOneMessage(p_rContext, *pIn, c, p);
            p_rContext.m_nReadingPeer = kPeerNone;
        }
    }
}

void ReadAllObjects() { ReadAllObjects(GetContext()); }

}  // namespace Network
