// The save transfer object: a queue of typed messages (begin, size, data,
// end, progress, done) written in slices of at most 5120 bytes a frame.
// Received entry bytes are held aside and copied into the registered buffers
// only when the end message's checksum (CRC-32 of every data payload, in
// order) matches; a transfer larger than the registered entries, a data
// message for an entry not registered, or a size of 0 ends the transfer with
// nothing applied.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/crc32.h"
#include "network/network_object.h"

namespace Network {

constexpr int32_t kSaveSyncRegistrationCapacity = 40;
constexpr int32_t kSaveSyncQueueCapacity = 40;
constexpr uint32_t kSaveSyncSliceBytes = 5120;
constexpr uint32_t kSaveSyncHeaderBytes = 8;

enum ESaveSyncMessage : uint32_t {
    e_SaveSyncBegin = 0,
    e_SaveSyncSize = 1,
    e_SaveSyncData = 2,
    e_SaveSyncEnd = 3,
    e_SaveSyncProgress = 4,
    e_SaveSyncDone = 5,
    e_SaveSyncResend = 6,   // the receiver refused the transfer: send it again
};

// Times a receiver asks for a refused transfer again before it gives up.
constexpr int32_t kSaveSyncResendMax = 3;

constexpr int32_t kSaveSyncProgressWarning = 3;
constexpr int32_t kSaveSyncSavingWarning = 1;
constexpr int32_t kSaveSyncProgressTextId = 138761;
constexpr size_t kSaveSyncProgressTextMax = 512;

// The warning manager and texts the progress display uses (none set: no display).
struct SSaveSyncDisplay {
    bool (*m_pfnIsNetworkGame)() = nullptr;
    bool (*m_pfnIsWarningShown)(int32_t p_nWarning) = nullptr;
    // Shows the warning (when not shown yet) with the text.
    void (*m_pfnShowWarning)(int32_t p_nWarning, const char* p_szText) = nullptr;
    void (*m_pfnCloseWarning)(int32_t p_nWarning) = nullptr;
    const char* (*m_pfnGetText)(int32_t p_nTextId) = nullptr;
    // A refused transfer, with its reason (the log has it too).
    void (*m_pfnReportFailure)(const char* p_szText) = nullptr;
};

// Bytes of staging buffers kept for the next transfers (of any object), for tests.
size_t GetKeptSaveSyncStagingBytes();

class CSaveSync : public NetworkObject {
public:
    // Registered with owner -1 and then shared (-2) when p_bRegister is set.
    explicit CSaveSync(bool p_bRegister = true);
    ~CSaveSync() override;

    using NetworkObject::Register;
    bool Register(int32_t p_nId, void* p_pAddress, int32_t p_nSize);
    void BeginSend();
    bool QueueData(int32_t p_nId, const void* p_pSource);
    void EndSend();
    void BeginClientSend();
    // Once a frame; p_bStarted: the online game runs (a lost game ends the transfer).
    void Update(bool p_bStarted);
    void EndTransfer();
    void Reset();
    // The oldest received entry id; false when none.
    bool PopReceived(int32_t* p_pId);

    bool IsActive() const { return m_bActive; }
    bool IsFinished() const { return m_bFinished; }
    bool IsBegun() const { return m_bBegun; }
    uint32_t GetDone() const { return m_nDone; }
    uint32_t GetTotal() const { return m_nTotal; }
    int32_t GetPercent() const;
    size_t GetQueuedCount() const { return m_aOut.size(); }
    // Why the last transfer was refused ("" when none was).
    const std::string& GetFailure() const { return m_sFailure; }
    // Receiver, after a refused transfer: asks the sender for it again and
    // forgets the failure. False once kSaveSyncResendMax requests in a row
    // went unanswered by a good transfer (the caller then gives up).
    bool RequestResend();
    // Sender: true once for each request of the receiver to send again.
    bool TakeResendRequest();
    // For the game's tests: the next p_nCount transfers this side sends end
    // with a checksum that does not match, as a copy damaged on the way would.
    void DamageNextTransfers(int32_t p_nCount) { m_nDamagedTransfers = p_nCount; }
    // Bytes one transfer may announce at most: every registered entry once, and headers.
    uint32_t GetTransferLimit() const;

    // NetworkObject
    int32_t GetChannel() override { return 0; }
    bool HasDataToSend() override { return false; }
    bool WantsFirstUpdate() override { return false; }
    const char* GetClassName() override { return "CSaveSync"; }
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

    // Sends the object now (tests replace it; default: SendNow to every peer).
    std::function<void()> m_fnSend;
    SSaveSyncDisplay m_Display;
    bool IsProgressShown() const { return m_bProgressShown; }

private:
    struct SRegistration {
        int32_t m_nId = 0;
        uint8_t* m_pAddress = nullptr;
        int32_t m_nSize = 0;
    };
    struct SMessage {
        uint32_t m_nType = 0;
        uint32_t m_nValue = 0;
        const uint8_t* m_pData = nullptr;
        uint32_t m_nRemaining = 0;
        uint32_t m_nSize = 0;   // the whole payload
    };
    // An entry's bytes as they arrive, in a buffer kept between transfers
    // (of this object and of later ones: see save_sync.cpp) and written by
    // the reads only (never cleared first).
    struct SStagingBuffer {
        std::unique_ptr<uint8_t[]> m_pBytes;
        size_t m_nCapacity = 0;
    };
    struct SStaged {
        int32_t m_nId = 0;
        SStagingBuffer m_Buffer;
        size_t m_nSize = 0;
    };
    const SRegistration* Find(int32_t p_nId) const;
    bool Queue(uint32_t p_nType, uint32_t p_nValue, const uint8_t* p_pData, uint32_t p_nSize, bool p_bCount = false);
    void SetSharedOwner();
    void Refuse(const char* p_szReason);
    void Commit(uint32_t p_nChecksum);
    void ClearStaged();
    SStagingBuffer TakeStagingBuffer(size_t p_nSize);
    void UpdateDisplay();
    void ReportFailure();

    std::vector<SRegistration> m_aRegistrations;
    std::deque<SMessage> m_aOut;
    bool m_bWriting = false;           // the front of m_aOut is part written
    std::deque<int32_t> m_aIncoming;   // completed, verified entry ids
    // The message being read.
    bool m_bReading = false;
    uint8_t m_aHeader[kSaveSyncHeaderBytes] = {};
    uint32_t m_nHeaderFill = 0;
    uint32_t m_nReadType = 0;
    uint32_t m_nReadRemaining = 0;
    std::vector<SStaged> m_aStaged;
    // CRC-32 of every staged entry in order, kept up as the bytes arrive.
    CCrc32Stream m_StagedSum;
    uint32_t m_nStagedMessages = 0;
    bool m_bSized = false;             // a size message opened the transfer being read
    // CRC-32 of every data payload this side has written out since its begin, in
    // order, kept up as the bytes go; an end message carries it as it is written.
    CCrc32Stream m_SentSum;
    bool m_bActive = false;
    bool m_bFinished = false;
    bool m_bBegun = false;
    bool m_bSender = false;
    bool m_bMoreToSend = false;
    uint32_t m_nDone = 0;
    uint32_t m_nTotal = 0;
    int32_t m_nLastPercent = 0;
    std::string m_sFailure;
    bool m_bProgressShown = false;
    int32_t m_nResendRequests = 0;     // asked since the last good transfer
    bool m_bResendWanted = false;      // the receiver asked this side to send again
    // The receiver asked for the transfer again and waits for it: the next
    // send goes out without a begin of its own. Kept through Reset (the apply
    // of what arrived before the request); a lost game drops it.
    bool m_bReceiverWaits = false;
    int32_t m_nDamagedTransfers = 0;   // DamageNextTransfers
};

}  // namespace Network
