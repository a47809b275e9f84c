/*
 * Moves script state between peers through three kinds of network objects, created in matching
 * sets of one per peer. Stack traffic passes straight to the script machine's network part, which
 * owns the rings. A snapshot goes out one chunk per message from the machine's snapshot buffer, is
 * gathered in the receiver's own buffer, and is restored when a zero length arrives. A successful
 * restore triggers the acknowledgement object, which marks the peer synced on both writing and
 * reading. The receiver must have called ExpectSnapshot before the first chunk arrives, or the
 * data is ignored.
 */
#include "script/script_sync.h"

#include <cstring>

#include "network/byte_stream.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "script/script_machine.h"
#include "script/script_report.h"

namespace ZunScript {
namespace {

class CStreamOut : public IScriptStreamOut {
public:
    // Holds only a reference, so the adapter must not outlive the network buffer; the callers here
    // build it on the stack for a single call.
    explicit CStreamOut(Network::INetworkBufferOut& p_rOut) : m_rOut(p_rOut) {}
    uint32_t GetRoom() const override { return m_rOut.GetMaxMessageSize(); }
    // A partial write counts as failure: the script side sees true only when the full byte count
    // was taken.
    bool Write(const void* p_pData, uint32_t p_nBytes) override { return m_rOut.Write(p_pData, p_nBytes) == p_nBytes; }

private:
    Network::INetworkBufferOut& m_rOut;
};

class CStreamIn : public IScriptStreamIn {
public:
    explicit CStreamIn(Network::INetworkBufferIn& p_rIn) : m_rIn(p_rIn) {}
    bool Read(void* p_pData, uint32_t p_nBytes) override {
        // An empty read succeeds even at the end of the message, without touching the buffer.
        if (p_nBytes == 0) return true;
        // Checked before reading, so a request larger than what is left fails without consuming
        // part of a field.
        if (m_rIn.GetMessageSize() < p_nBytes) return false;
        return m_rIn.Read(p_pData, p_nBytes) == p_nBytes;
    }

private:
    Network::INetworkBufferIn& m_rIn;
};

}  // namespace

// --- MessageStack ---------------------------------------------------------------

MessageStack::MessageStack(CScriptMachine& p_rMachine, int p_nStack)
    : NetworkObject(true, static_cast<int16_t>(p_nStack)), m_rMachine(p_rMachine), m_nStack(p_nStack) {}

bool MessageStack::HasDataToSend() {
    const MessageStackRing* pRing = m_rMachine.GetNetwork().GetStack(m_nStack);
    // A stack without a ring has nothing to send, so a null ring is an ordinary answer here.
    return pRing && pRing->HasDataToSend();
}

bool MessageStack::ReadFields(Network::INetworkBufferIn& p_rStream, float, bool p_bFirstUpdate) {
    CStreamIn in(p_rStream);
    // The script network decodes the entries and decides whether they are acceptable; this object
    // only turns a refusal into a failed read.
    if (!m_rMachine.GetNetwork().ReadStack(m_nStack, in, p_bFirstUpdate)) {
        return FailRead("MessageStack: entries refused");
    }
    return true;
}

void MessageStack::WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) {
    CStreamOut out(p_rStream);
    m_rMachine.GetNetwork().WriteStack(m_nStack, out, p_bKeepOwner);
}

// --- ScriptSync ---------------------------------------------------------------

ScriptSync::ScriptSync(CScriptMachine& p_rMachine, int p_nPeer)
    : NetworkObject(true, Network::kPeerNone), m_rMachine(p_rMachine), m_nPeer(p_nPeer) {}

void ScriptSync::StartTransfer() {
    const std::vector<uint8_t> aState = m_rMachine.WriteState();
    // An oversized state returns before any member changes, so nothing is copied past the buffer
    // and the phase stays as it was.
    if (aState.size() > m_rMachine.GetSnapshotCapacity()) {
        Report("ScriptSync: instantane de %zu octets, plus que les %u prevus", aState.size(),
               m_rMachine.GetSnapshotCapacity());
        return;
    }
    std::memcpy(m_rMachine.GetSnapshotBuffer(), aState.data(), aState.size());
    m_rMachine.SetSnapshotSize(static_cast<uint32_t>(aState.size()));
    // Rewinds to the start of the buffer, so a call during a running transfer restarts it with the
    // new snapshot. The phase makes HasDataToSend true, which is why the buffer and its size are
    // filled in first.
    m_nBytesSent = 0;
    m_nPhase = 1;
}

void ScriptSync::ExpectSnapshot(uint32_t p_nMaxBytes) {
    // The smaller limit wins: with a capacity of 4096, asking for 10000 accepts 4096 and asking
    // for 1000 accepts 1000. ReadFields relies on this bound to stay inside the snapshot buffer.
    m_nExpected = p_nMaxBytes < m_rMachine.GetSnapshotCapacity() ? p_nMaxBytes : m_rMachine.GetSnapshotCapacity();
    m_nBytesReceived = 0;
    m_bReceiving = true;
}

// Puts the receiver back to refusing data, so the remaining chunks of the same transfer are
// ignored until ExpectSnapshot is called again. The report comes first because it prints the byte
// count that is then cleared.
void ScriptSync::DropTransfer(const char* p_pszReason) {
    Report("ScriptSync: transfert du pair %d abandonne (%s, %u octets recus)", m_nPeer, p_pszReason,
           m_nBytesReceived);
    m_nBytesReceived = 0;
    m_bReceiving = false;
    m_nExpected = 0;
}

// Sends the next chunk at each call. With 2000 bytes and room for 1004, two messages carry 1000
// bytes each and a third carries length 0, which tells the peer to restore.
void ScriptSync::WriteFields(Network::INetworkBufferOut& p_rStream, bool) {
    const uint32_t nSize = m_nPhase == 1 ? m_rMachine.GetSnapshotSize() : 0;
    const uint32_t nRoom = p_rStream.GetMaxMessageSize();
    // The snapshot may have shrunk under a transfer (a restore): what was
    // sent already then ends it.
    uint32_t nChunk = nSize > m_nBytesSent ? nSize - m_nBytesSent : 0;
    // Four bytes of room are held back for the length; the test keeps the unsigned subtraction
    // from wrapping in a tiny message.
    const uint32_t nFit = nRoom > 4 ? nRoom - 4 : 0;
    if (nChunk > nFit) nChunk = nFit;
    // Rounds down to a multiple of four: a fit of 99 bytes gives a chunk of 96.
    nChunk &= ~3u;
    // No room for a byte of what is left: a zero length would end the
    // transfer early, so this message carries nothing (the peer drops it).
    if (nChunk == 0 && m_nBytesSent < nSize) return;
    const int32_t nLength = static_cast<int32_t>(nChunk);
    Network::WritePackedInt(&p_rStream, &nLength);
    if (nChunk != 0) {
        p_rStream.Write(m_rMachine.GetSnapshotBuffer() + m_nBytesSent, nChunk);
        m_nBytesSent += nChunk;
    } else {
        // The zero length has been written, so the offset is rewound for the next transfer and
        // phase 1 flips to 0, which makes HasDataToSend false.
        m_nBytesSent = 0;
        m_nPhase ^= 1;
    }
}

bool ScriptSync::ReadFields(Network::INetworkBufferIn& p_rStream, float, bool) {
    int32_t nLength = 0;
    if (!Network::ReadPackedInt(&p_rStream, &nLength)) return FailRead("ScriptSync: chunk length missing");
    // A transfer is taken only when this machine asked for one.
    if (!m_bReceiving) {
        if (nLength != 0) Report("ScriptSync: donnees d'instantane non demandees du pair %d, ignorees", m_nPeer);
        return true;
    }
    // The sign is tested before the cast, which would turn a negative length into a huge one. The
    // subtraction cannot wrap, because only lengths that passed this test are added to the
    // received count. With 1000 expected and 600 received, 400 is accepted and 401 drops the
    // transfer.
    if (nLength < 0 || static_cast<uint32_t>(nLength) > m_nExpected - m_nBytesReceived) {
        DropTransfer("instantane plus grand qu'annonce");
        return true;
    }
    if (nLength > 0) {
        if (p_rStream.GetMessageSize() < static_cast<uint32_t>(nLength)) {
            DropTransfer("morceau tronque");
            return FailRead("ScriptSync: chunk truncated");
        }
        p_rStream.Read(m_rMachine.GetSnapshotBuffer() + m_nBytesReceived, static_cast<uint32_t>(nLength));
        m_nBytesReceived += static_cast<uint32_t>(nLength);
        return true;
    }
    // End of the transfer: restore, then acknowledge to every peer.
    const uint32_t nReceived = m_nBytesReceived;
    // The receiving state is closed before the restore, so further data needs a new
    // ExpectSnapshot; the count survives in nReceived.
    m_bReceiving = false;
    m_nBytesReceived = 0;
    m_nExpected = 0;
    // An end marker with no data before it closes the transfer without a restore or an
    // acknowledgement.
    if (nReceived == 0) return true;
    m_rMachine.SetSnapshotSize(nReceived);
    // The acknowledgement depends on the restore succeeding, so a refused snapshot never announces
    // this peer as synced.
    if (m_rMachine.RestoreState(m_rMachine.GetSnapshotBuffer(), nReceived) && m_pIsSync) {
        m_pIsSync->SendNow(Network::kAllPeers);
    }
    return true;
}

// --- ScriptIsSync -------------------------------------------------------------

ScriptIsSync::ScriptIsSync(CScriptMachine& p_rMachine, int p_nPeer)
    : NetworkObject(true, static_cast<int16_t>(p_nPeer)), m_rMachine(p_rMachine), m_nPeer(p_nPeer) {}

// No fields are read: the arrival of the message is itself the acknowledgement.
bool ScriptIsSync::ReadFields(Network::INetworkBufferIn&, float, bool) {
    m_bSynced = true;
    m_rMachine.GetNetwork().SetPeerSynced(m_nPeer);
    return true;
}

// Writes no bytes, but marks the peer synced on the sending side too, so both ends record the same
// state.
void ScriptIsSync::WriteFields(Network::INetworkBufferOut&, bool) {
    m_bSynced = true;
    m_rMachine.GetNetwork().SetPeerSynced(m_nPeer);
}

// --- CScriptNetLink -------------------------------------------------------------

int CScriptNetLink::GetMaxPeerCount() const {
    const int n = m_rContext.m_Clock.m_nMaxPeers;
    return n > 0 ? n : Network::kMaxPeerCount;
}

void CScriptNetLink::CreateObjects(CScriptMachine& p_rMachine, int p_nPeers) {
    // Objects are created once; a later call keeps the existing set, even with another peer count.
    if (!m_apStacks.empty()) return;
    // Same order on every machine: the table index is the identity on the wire.
    Network::CScopedContext scope(&m_rContext);
    // Each peer adds its three objects in a row, so peer 2 owns the seventh, eighth and ninth
    // created here. Reordering these lines would shift the identities on the wire.
    for (int i = 0; i < p_nPeers; ++i) {
        m_apStacks.emplace_back(new MessageStack(p_rMachine, i));
        m_apSyncs.emplace_back(new ScriptSync(p_rMachine, i));
        m_apIsSyncs.emplace_back(new ScriptIsSync(p_rMachine, i));
        // The raw pointer stays valid when the vectors grow, because only the owning unique_ptr
        // moves, not the object.
        m_apSyncs.back()->SetLink(m_apIsSyncs.back().get());
    }
}

void CScriptNetLink::SendStackNow(int p_nStack) {
    if (MessageStack* p = GetMessageStack(p_nStack)) p->SendNow(Network::kAllPeers);
}

MessageStack* CScriptNetLink::GetMessageStack(int p_nStack) {
    // The range test also covers the time before CreateObjects, when the vector is empty and each
    // index gives null.
    return p_nStack >= 0 && p_nStack < static_cast<int>(m_apStacks.size()) ? m_apStacks[p_nStack].get() : nullptr;
}

ScriptSync* CScriptNetLink::GetScriptSync(int p_nPeer) {
    return p_nPeer >= 0 && p_nPeer < static_cast<int>(m_apSyncs.size()) ? m_apSyncs[p_nPeer].get() : nullptr;
}

ScriptIsSync* CScriptNetLink::GetScriptIsSync(int p_nPeer) {
    return p_nPeer >= 0 && p_nPeer < static_cast<int>(m_apIsSyncs.size()) ? m_apIsSyncs[p_nPeer].get() : nullptr;
}

}  // namespace ZunScript
