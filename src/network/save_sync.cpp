#include "network/save_sync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "network/crc32.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "network/wire_io.h"
#include "platform/kept_blocks.h"
#include "platform/log.h"

namespace Network {

namespace {

// Staging buffers no transfer uses, shared by every save transfer object of
// the process: a transfer made by a new object (a new session, a new level)
// reads into memory that is already mapped instead of fresh pages. Bounded
// in bytes and in count; the oldest given back are dropped first.
constexpr size_t kKeptStagingBytesMax = size_t(16) << 20;
constexpr size_t kKeptStagingCountMax = 2 * kSaveSyncQueueCapacity;

CKeptBlocks& KeptStaging()
{
    // Never destroyed: objects may give buffers back during exit.
    static CKeptBlocks* const s_pStore = new CKeptBlocks(kKeptStagingBytesMax, kKeptStagingCountMax);
    return *s_pStore;
}

}  // namespace

size_t GetKeptSaveSyncStagingBytes()
{
    return KeptStaging().Bytes();
}

CSaveSync::CSaveSync(bool p_bRegister) : NetworkObject(p_bRegister, kPeerNone)
{
    SetSharedOwner();
}

CSaveSync::~CSaveSync()
{
    ClearStaged();
}

void CSaveSync::SetSharedOwner()
{
    if (m_nIndex >= 0) SetObjectOwner(*m_pContext, m_nIndex, kPeerShared);
}

bool CSaveSync::Register(int32_t p_nId, void* p_pAddress, int32_t p_nSize)
{
    if (static_cast<int32_t>(m_aRegistrations.size()) >= kSaveSyncRegistrationCapacity || !p_pAddress ||
        p_nSize <= 0 || Find(p_nId)) {
        LogPrint("CSaveSync: registration of entry %d refused", p_nId);
        return false;
    }
    m_aRegistrations.push_back({p_nId, static_cast<uint8_t*>(p_pAddress), p_nSize});
    return true;
}

const CSaveSync::SRegistration* CSaveSync::Find(int32_t p_nId) const
{
    for (const SRegistration& r : m_aRegistrations)
        if (r.m_nId == p_nId) return &r;
    return nullptr;
}

uint32_t CSaveSync::GetTransferLimit() const
{
    uint64_t nLimit = kSaveSyncHeaderBytes * 2;   // size and end
    for (const SRegistration& r : m_aRegistrations) nLimit += static_cast<uint64_t>(r.m_nSize) + kSaveSyncHeaderBytes;
    return static_cast<uint32_t>(std::min<uint64_t>(nLimit, 0xFFFFFFFFu));
}

bool CSaveSync::Queue(uint32_t p_nType, uint32_t p_nValue, const uint8_t* p_pData, uint32_t p_nSize, bool p_bCount)
{
    if (static_cast<int32_t>(m_aOut.size()) >= kSaveSyncQueueCapacity) {
        LogPrint("CSaveSync: outgoing queue full, message %u dropped", p_nType);
        return false;
    }
    m_aOut.push_back({p_nType, p_nValue, p_pData, p_nSize, p_nSize});
    if (p_bCount) m_nTotal += p_nSize + kSaveSyncHeaderBytes;
    return true;
}

void CSaveSync::BeginSend()
{
    m_aOut.clear();
    m_bWriting = false;
    m_nTotal = 0;
    m_SentSum = CCrc32Stream();
    Queue(e_SaveSyncSize, 0, nullptr, 0, true);
}

bool CSaveSync::QueueData(int32_t p_nId, const void* p_pSource)
{
    const SRegistration* pReg = Find(p_nId);
    if (!pReg) return false;
    if (p_pSource && p_pSource != pReg->m_pAddress) std::memcpy(pReg->m_pAddress, p_pSource, pReg->m_nSize);
    // The bytes enter the checksum as they are written out (WriteFields).
    return Queue(e_SaveSyncData, static_cast<uint32_t>(p_nId), pReg->m_pAddress, static_cast<uint32_t>(pReg->m_nSize),
                 true);
}

void CSaveSync::EndSend()
{
    // The end message carries the checksum of every payload written out before
    // it: its value is set when it is written.
    Queue(e_SaveSyncEnd, 0, nullptr, 0, true);
    if (!m_aOut.empty() && m_aOut.front().m_nType == e_SaveSyncSize) m_aOut.front().m_nValue = m_nTotal;
    m_bActive = true;
    m_bSender = true;
    m_bMoreToSend = true;
    // The answer to a request to send again: the receiver waits for it.
    if (m_bReceiverWaits) m_bBegun = true;
    m_bReceiverWaits = false;
}

void CSaveSync::BeginClientSend()
{
    m_aOut.clear();
    m_bWriting = false;
    m_aIncoming.clear();
    ClearStaged();
    m_bReading = false;
    m_SentSum = CCrc32Stream();
    m_bActive = true;
    m_bSender = false;
    m_bMoreToSend = true;
    m_bBegun = true;
    m_nDone = 0;
    m_sFailure.clear();
    Queue(e_SaveSyncBegin, 0, nullptr, 0);
}

void CSaveSync::EndTransfer()
{
    SetSharedOwner();
    m_bActive = false;
    m_bFinished = true;
    m_bBegun = false;
    m_nLastPercent = 0;
    m_bReading = false;
    ClearStaged();
    m_bSized = false;
}

void CSaveSync::Reset()
{
    SetSharedOwner();
    m_aOut.clear();
    m_bWriting = false;
    m_aIncoming.clear();
    ClearStaged();
    m_bReading = false;
    m_bActive = m_bFinished = m_bBegun = m_bSender = false;
    m_nDone = m_nTotal = 0;
    m_nLastPercent = 0;
    m_nStagedMessages = 0;
    m_bSized = false;
}

bool CSaveSync::PopReceived(int32_t* p_pId)
{
    if (m_aIncoming.empty()) return false;
    if (p_pId) *p_pId = m_aIncoming.front();
    m_aIncoming.pop_front();
    return true;
}

int32_t CSaveSync::GetPercent() const
{
    if (m_nTotal == 0) return 0;
    return static_cast<int32_t>(static_cast<uint64_t>(m_nDone) * 100u / m_nTotal);
}

bool CSaveSync::RequestResend()
{
    if (m_nResendRequests >= kSaveSyncResendMax) return false;
    ++m_nResendRequests;
    m_sFailure.clear();
    m_bFinished = false;
    // The request ends the refused transfer at the sender as its done would.
    m_aOut.clear();
    m_bWriting = false;
    Queue(e_SaveSyncResend, static_cast<uint32_t>(m_nResendRequests), nullptr, 0);
    // Goes out with the next update, like a begin.
    m_bActive = true;
    m_bBegun = true;
    m_bSender = true;
    m_bMoreToSend = true;
    return true;
}

bool CSaveSync::TakeResendRequest()
{
    const bool bWanted = m_bResendWanted;
    m_bResendWanted = false;
    return bWanted;
}

void CSaveSync::ReportFailure()
{
    if (!m_Display.m_pfnReportFailure) return;
    std::string sText = "Save transfer refused: " + m_sFailure;
    if (sText.size() > kSaveSyncProgressTextMax - 1) sText.resize(kSaveSyncProgressTextMax - 1);
    m_Display.m_pfnReportFailure(sText.c_str());
}

void CSaveSync::Refuse(const char* p_szReason)
{
    m_sFailure = p_szReason;
    LogPrint("CSaveSync: transfer refused: %s", p_szReason);
    ReportFailure();
    m_nReadRemaining = 0;
    EndTransfer();
}

void CSaveSync::ClearStaged()
{
    for (SStaged& rStaged : m_aStaged)
        KeptStaging().GiveBack(rStaged.m_Buffer.m_pBytes.release(), rStaged.m_Buffer.m_nCapacity);
    m_aStaged.clear();
    m_StagedSum = CCrc32Stream();
}

CSaveSync::SStagingBuffer CSaveSync::TakeStagingBuffer(size_t p_nSize)
{
    // A kept buffer that holds the entry; a new one otherwise.
    SStagingBuffer Buffer;
    size_t nCapacity = 0;
    if (uint8_t* pKept = KeptStaging().Take(p_nSize, SIZE_MAX, &nCapacity)) {
        Buffer.m_pBytes.reset(pKept);
        Buffer.m_nCapacity = nCapacity;
        return Buffer;
    }
    Buffer.m_pBytes = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(p_nSize, 1));
    Buffer.m_nCapacity = p_nSize;
    return Buffer;
}

void CSaveSync::Commit(uint32_t p_nChecksum)
{
    if (m_StagedSum.Value() != p_nChecksum) {
        // Nothing is applied; the transfer still ends with its done message,
        // so the sender stops waiting.
        m_sFailure = "checksum mismatch";
        LogPrint("CSaveSync: transfer refused: %s", m_sFailure.c_str());
        ReportFailure();
        ClearStaged();
        m_bSized = false;
        return;
    }
    // The entries whose bytes land (a staged entry of another size than its
    // registration does not), and whether two of them share bytes.
    std::vector<const SRegistration*> apLanding(m_aStaged.size(), nullptr);
    bool bShared = false;
    for (size_t i = 0; i < m_aStaged.size(); ++i) {
        const SRegistration* pReg = Find(m_aStaged[i].m_nId);
        if (!pReg || static_cast<size_t>(pReg->m_nSize) != m_aStaged[i].m_nSize) continue;
        apLanding[i] = pReg;
        m_aIncoming.push_back(m_aStaged[i].m_nId);
        for (size_t j = 0; j < i && !bShared; ++j)
            bShared = apLanding[j] && apLanding[j]->m_pAddress < pReg->m_pAddress + pReg->m_nSize &&
                      pReg->m_pAddress < apLanding[j]->m_pAddress + apLanding[j]->m_nSize;
    }
    // Newest first where no bytes are shared: the entries received last are the
    // ones still in the cache. Shared bytes take the later entry's, so such a
    // transfer lands in the order it came.
    for (size_t k = 0; k < m_aStaged.size(); ++k) {
        const size_t i = bShared ? k : m_aStaged.size() - 1 - k;
        if (apLanding[i] && m_aStaged[i].m_nSize > 0)
            std::memcpy(apLanding[i]->m_pAddress, m_aStaged[i].m_Buffer.m_pBytes.get(), m_aStaged[i].m_nSize);
    }
    if (m_bSized) m_nResendRequests = 0;
    ClearStaged();
    m_bSized = false;
}

void CSaveSync::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    const uint32_t nMax = p_rStream.GetMaxMessageSize();
    const uint32_t nUsed = p_rStream.GetMessageSize();
    uint32_t nBudget = nMax > nUsed ? std::min(nMax - nUsed, kSaveSyncSliceBytes) : 0;
    while (!m_aOut.empty() && nBudget > 0) {
        SMessage& rMessage = m_aOut.front();
        if (!m_bWriting) {
            if (nBudget < kSaveSyncHeaderBytes) break;
            if (rMessage.m_nType == e_SaveSyncEnd) {
                rMessage.m_nValue = m_SentSum.Value();
                if (m_nDamagedTransfers > 0) {
                    --m_nDamagedTransfers;
                    rMessage.m_nValue ^= 0x5A5A5A5Au;
                }
            }
            WireWriteU32(p_rStream, rMessage.m_nType);
            WireWriteU32(p_rStream, rMessage.m_nValue);
            nBudget -= kSaveSyncHeaderBytes;
            m_bWriting = true;
        }
        const uint32_t nCount = std::min(nBudget, rMessage.m_nRemaining);
        if (nCount > 0) {
            // The checksum covers the bytes as they go: a buffer changed after
            // queueing still goes out with the checksum of what was sent. It is
            // the CRC of each whole entry, chained (an entry under 4 bytes leaves
            // it unchanged). Copied and summed in one pass where the stream lets
            // the bytes be written in place; summed while still in the cache
            // otherwise.
            const bool bSummed = rMessage.m_nType == e_SaveSyncData && rMessage.m_nSize >= 4;
            if (uint8_t* pTo = bSummed ? p_rStream.WriteInPlace(nCount) : nullptr) {
                m_SentSum.Copy(pTo, rMessage.m_pData, nCount);
            } else {
                WireWrite(p_rStream, rMessage.m_pData, nCount);
                if (bSummed) m_SentSum.Add(rMessage.m_pData, nCount);
            }
            rMessage.m_pData += nCount;
            rMessage.m_nRemaining -= nCount;
            nBudget -= nCount;
        }
        if (rMessage.m_nRemaining == 0) {
            const bool bDone = rMessage.m_nType == e_SaveSyncDone;
            const bool bResend = rMessage.m_nType == e_SaveSyncResend;
            m_aOut.pop_front();
            m_bWriting = false;
            if (bDone) EndTransfer();
            if (bResend && m_aOut.empty()) {
                // Only a request went: no transfer finished here, and this
                // side stays open for the one asked for.
                SetSharedOwner();
                m_bActive = false;
            }
        }
    }
    m_bMoreToSend = p_rStream.HasRoom();
}

bool CSaveSync::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    uint32_t n = p_rStream.GetMessageSize();
    uint32_t nRead = 0;
    while (n > 0) {
        if (!m_bReading) {
            if (n < kSaveSyncHeaderBytes) {
                Refuse("split message header");
                p_rStream.EndMessage();
                return FailRead("CSaveSync: split message header");
            }
            uint32_t nType = 0, nValue = 0;
            if (!WireReadU32(p_rStream, &nType) || !WireReadU32(p_rStream, &nValue))
                return FailRead("CSaveSync: truncated header");
            n -= kSaveSyncHeaderBytes;
            nRead += kSaveSyncHeaderBytes;
            m_nReadType = nType;
            m_nReadRemaining = 0;
            m_bReading = true;
            switch (nType) {
            case e_SaveSyncBegin:
                m_bFinished = false;
                ClearStaged();
                m_nStagedMessages = 0;
                m_sFailure.clear();
                break;
            case e_SaveSyncSize:
                if (nValue == 0 || nValue > GetTransferLimit()) {
                    m_bReading = false;
                    Refuse(nValue == 0 ? "empty transfer" : "transfer larger than the registered entries");
                    p_rStream.EndMessage();
                    return true;
                }
                m_nTotal = nValue;
                m_bSized = true;
                m_nDone = 0;
                ClearStaged();
                m_nStagedMessages = 0;
                m_bActive = true;
                m_bSender = false;
                m_bFinished = false;
                m_sFailure.clear();
                break;
            case e_SaveSyncData: {
                const SRegistration* pReg = Find(static_cast<int32_t>(nValue));
                if (!pReg || m_nStagedMessages >= static_cast<uint32_t>(kSaveSyncQueueCapacity)) {
                    m_bReading = false;
                    Refuse(pReg ? "too many entries" : "entry not registered");
                    p_rStream.EndMessage();
                    return true;
                }
                m_aStaged.push_back({pReg->m_nId, TakeStagingBuffer(static_cast<size_t>(pReg->m_nSize)), 0});
                ++m_nStagedMessages;
                m_nReadRemaining = static_cast<uint32_t>(pReg->m_nSize);
                break;
            }
            case e_SaveSyncEnd:
                Commit(nValue);
                if (m_bActive) Queue(e_SaveSyncDone, 0, nullptr, 0);
                break;
            case e_SaveSyncProgress:
                m_nDone = nValue;
                break;
            case e_SaveSyncResend: {
                LogPrint("CSaveSync: the receiver asks for the transfer again (%u)", nValue);
                m_bResendWanted = true;
                m_bReceiverWaits = true;
                m_bReading = false;
                // The refused transfer ended with its done already: the request
                // finishes nothing here (the game's apply would reset this side).
                const bool bFinished = m_bFinished;
                EndTransfer();
                m_bFinished = bFinished;
                m_bBegun = true;   // the receiver waits for the transfer
                continue;
            }
            default:   // done, or a type this side does not know
                m_bReading = false;
                EndTransfer();
                continue;
            }
        }
        const uint32_t nCount = std::min(n, m_nReadRemaining);
        if (nCount > 0) {
            SStaged& rStaged = m_aStaged.back();
            uint8_t* pTo = rStaged.m_Buffer.m_pBytes.get() + rStaged.m_nSize;
            // The checksum is the CRC of each whole entry, chained; an entry under
            // 4 bytes leaves it unchanged (as Crc32 does). The bytes enter it as
            // they arrive, however the messages cut the entry: straight from the
            // message, copied and checked in one pass where the stream holds them.
            const bool bChecked = rStaged.m_nSize + m_nReadRemaining >= 4;
            if (const uint8_t* pFrom = p_rStream.ReadInPlace(nCount)) {
                if (bChecked)
                    m_StagedSum.Copy(pTo, pFrom, nCount);
                else
                    std::memcpy(pTo, pFrom, nCount);
            } else {
                if (!WireRead(p_rStream, pTo, nCount)) return FailRead("CSaveSync: truncated data");
                if (bChecked) m_StagedSum.Add(pTo, nCount);
            }
            rStaged.m_nSize += nCount;
            m_nReadRemaining -= nCount;
            n -= nCount;
            nRead += nCount;
        }
        if (m_nReadRemaining == 0) {
            if (m_nReadType == e_SaveSyncBegin) m_bBegun = true;
            // A record sent outside a sized transfer (the client's own) stands alone.
            if (m_nReadType == e_SaveSyncData && !m_bSized && !m_aStaged.empty()) Commit(m_StagedSum.Value());
            m_bReading = false;
        }
    }
    if (!m_bSender) m_nDone += nRead;
    return true;
}

void CSaveSync::UpdateDisplay()
{
    const SSaveSyncDisplay& r = m_Display;
    if (!r.m_pfnIsNetworkGame || !r.m_pfnIsNetworkGame() || !r.m_pfnShowWarning) return;
    const bool bSaving = r.m_pfnIsWarningShown && r.m_pfnIsWarningShown(kSaveSyncSavingWarning);
    if (m_bActive && !bSaving) {
        const char* szText = r.m_pfnGetText ? r.m_pfnGetText(kSaveSyncProgressTextId) : nullptr;
        char szLine[kSaveSyncProgressTextMax];
        std::snprintf(szLine, sizeof(szLine), "%s % 3d%%", szText ? szText : "", GetPercent());
        r.m_pfnShowWarning(kSaveSyncProgressWarning, szLine);
        m_bProgressShown = true;
    } else if (!m_bActive && m_bProgressShown) {
        // A finished transfer takes its warning away (not only while a save shows its own).
        if (r.m_pfnCloseWarning) r.m_pfnCloseWarning(kSaveSyncProgressWarning);
        m_bProgressShown = false;
    }
}

void CSaveSync::Update(bool p_bStarted)
{
    if (!p_bStarted) m_bReceiverWaits = false;
    if (m_bActive && !p_bStarted) EndTransfer();
    if (m_bActive && !m_bSender && m_nDone > 0 && m_nTotal > 0) {
        const int32_t nPercent = GetPercent();
        if (nPercent > m_nLastPercent) {
            Queue(e_SaveSyncProgress, m_nDone, nullptr, 0);
            m_nLastPercent = nPercent;
        }
    }
    UpdateDisplay();
    if (m_bActive && !m_aOut.empty() && m_bBegun) {
        if (m_bMoreToSend) {
            m_bMoreToSend = false;
            if (m_fnSend)
                m_fnSend();
            else
                SendNow(kAllPeers);
        }
        m_bMoreToSend = m_bActive;
    }
}

}  // namespace Network
