/*
 * Runs the network step: Update measures the frame, polls the sockets, writes and flushes objects,
 * processes events and then reads what arrived. WriteAllObjects walks the live entries from a
 * saved cursor within a byte allowance, and ReportTraffic turns the byte counters into averages
 * over a history of periods. All of them share the clock state of the context. Start has to
 * succeed before Stop does anything, and the rate and interval setters need an object manager to
 * store their value in.
 */
#include "network/network_update.h"

#include <lzo/lzo1x.h>

#include "network/byte_stream.h"
#include "network/network_event.h"
#include "network/network_object.h"
#include "network/object_manager.h"
#include "network/network_trace.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"

namespace Network {

namespace {

float MeasureFrameTime(CNetworkContext& p_rContext)
{
    if (p_rContext.m_Hooks.m_pfnGetFrameTime) return p_rContext.m_Hooks.m_pfnGetFrameTime();
    return static_cast<float>(SarvelEngine::GetEngineFrameTime());
}

void FlushAllOutputs(ObjectManager& p_rManager)
{
    for (auto& rChannel : p_rManager.m_aBuffers)
        for (SPeerBuffers& rBuffers : rChannel)
            if (rBuffers.m_pOut) rBuffers.m_pOut->Flush();
}

}  // namespace

bool Start(int32_t p_nMaxPeers)
{
    CNetworkContext& rContext = GetContext();
    rContext.m_Clock.m_nMaxPeers = p_nMaxPeers;
    if (lzo_init() != LZO_E_OK) {
        LogPrint("Network::Start : LZO initialisation failed");
        return false;
    }
    if (rContext.m_Hooks.m_pfnSocketInit && !rContext.m_Hooks.m_pfnSocketInit()) return false;
    if (!CreateObjectManager(p_nMaxPeers)) return false;
    rContext.m_Clock.m_bStarted = true;
    return true;
}

void Stop()
{
    CNetworkContext& rContext = GetContext();
    if (!rContext.m_Clock.m_bStarted) return;
    // The object manager goes before the socket layer is shut down.
    DestroyObjectManager();
    if (rContext.m_Hooks.m_pfnSocketShutdown) rContext.m_Hooks.m_pfnSocketShutdown();
    rContext.m_Clock.m_bStarted = false;
}

bool IsStarted() { return GetContext().m_Clock.m_bStarted; }

void Update(CNetworkContext& p_rContext, bool p_bFlag)
{
    CScopedContext Scope(&p_rContext);   // handlers run against this context
    SNetworkClockState& rClock = p_rContext.m_Clock;
    // Comes first, and outside the latch test, so that pending registrations are logged even by a
    // call that does no other work.
    FlushNetworkTrace(p_rContext);
    if (!rClock.m_bSkipLatch) {
        rClock.m_fFrameTime = MeasureFrameTime(p_rContext);
        rClock.m_fTime += rClock.m_fFrameTime;

        if (p_rContext.m_Hooks.m_pfnSocketPoll) p_rContext.m_Hooks.m_pfnSocketPoll();

        if (ObjectManager* pManager = p_rContext.m_pObjectManager) {
            // The lock covers the writing and the flush, and is released before ProcessEvents and
            // ReadAllObjects run.
            CWriteLock Lock(*pManager);
            if (rClock.m_bWriteEnabled) {
                WriteAllObjects(p_rContext);
                ReportTraffic(p_rContext);
            }
            // Flushes even when object writing is disabled, so data placed in the buffers by other
            // calls still leaves.
            FlushAllOutputs(*pManager);
        }

        ProcessEvents(p_rContext);

        // With object updates off the reading goes ahead whatever m_bReadEnabled says.
        if (rClock.m_bReadEnabled || !p_rContext.m_bObjectUpdates) ReadAllObjects(p_rContext);
        p_rContext.FlushDropReports();
    }
    // A call with p_bFlag false makes the next call skip its work, frame time included. After
    // Update(false), a following Update(true) does nothing but the trace flush and clears the
    // latch, and the call after that works again.
    rClock.m_bSkipLatch = !p_bFlag;
}

void Update(bool p_bFlag) { Update(GetContext(), p_bFlag); }

void WriteAllObjects(CNetworkContext& p_rContext)
{
    ObjectManager* pManager = p_rContext.m_pObjectManager;
    if (!pManager) return;
    SNetworkClockState& rClock = p_rContext.m_Clock;

    // Frame time gathers until the update interval is reached, then restarts from 0 and any excess
    // is lost. With an interval of 0.1 s and frames of 0.04 s, the sums are 0.04, 0.08 and 0.12,
    // so every third frame writes.
    rClock.m_fWriteAccumulator += rClock.m_fFrameTime;
    if (pManager->m_fDeltaBetweenUpdates > rClock.m_fWriteAccumulator) return;
    rClock.m_fWriteAccumulator = 0.0f;

    // A rate of 0 means no limit: no debt is kept, so the walk never stalls.
    // Otherwise each walk may write its allowance (frame time x rate): the
    // debt carried in is what the previous walk wrote beyond its own, and is
    // repaid first; an allowance left unspent is not saved up.
    const int32_t nRate = pManager->m_nMaxBytesPerSecond;
    const float fAllowance = rClock.m_fFrameTime * static_cast<float>(nRate);
    if (nRate > 0) {
        // The allowance is taken off first, so the debt runs from negative up to 0 while there is
        // room. At 10000 B/s and a 0.05 s frame the allowance is 500: from no debt it goes to
        // -500, writes of 300 and 400 bring it to 200, and the next entry stops the walk. The next
        // such walk starts at 200 - 500 = -300.
        rClock.m_fByteDebt -= fAllowance;
        if (rClock.m_fByteDebt > 0.0f) return;
    } else {
        rClock.m_fByteDebt = 0.0f;
    }

    std::array<int32_t, kChannelCount> anObjects{};
    std::array<int32_t, kChannelCount> anBytes{};
    // Writes entry i when it has something to send; false when the walk
    // must stop before it (allowance spent, or a peer's buffer full).
    auto writeEntry = [&](int32_t i) {
        SObjectEntry& rEntry = pManager->m_aEntries[static_cast<size_t>(i)];
        NetworkObject* pObject = rEntry.m_pObject;
        const int16_t nOwner = rEntry.m_nOwner;
        if (!pObject || rEntry.m_nState != e_ObjectSynchronised ||
            !(nOwner == kPeerShared || nOwner == kPeerNone || nOwner == p_rContext.m_nLocalPeerId) ||
            !pObject->HasDataToSend())
            return true;
        const int32_t nChannel = pObject->GetChannel();
        if (nChannel < 0 || nChannel >= kChannelCount) return true;
        // Tested before an entry and not during it, so an entry once begun is written to all its
        // peers and may overshoot the allowance. The excess is the debt carried on.
        if (nRate > 0 && rClock.m_fByteDebt > 0.0f) {
            // What this walk wrote (with the debt it carried in) against its allowance.
            DebugPrint("WriteAllObjects :: Limit : %f > %f\n", static_cast<double>(rClock.m_fByteDebt + fAllowance),
                       static_cast<double>(fAllowance));
            return false;
        }
        uint32_t nMask = kAllPeers;
        pObject->GetPeerMask(&nMask);
        auto& rChannel = pManager->m_aBuffers[static_cast<size_t>(nChannel)];
        // Checks every addressed peer before writing to any. Stopping halfway would make the
        // resumed walk write the entry a second time to the peers already served.
        for (int32_t p = 0; p < pManager->m_nPeerCount; ++p)
            if ((nMask & (1u << p)) && rChannel[static_cast<size_t>(p)].m_pOut &&
                !rChannel[static_cast<size_t>(p)].m_pOut->HasRoom())
                return false;
        for (int32_t p = 0; p < pManager->m_nPeerCount; ++p) {
            INetworkBufferOut* pOut = rChannel[static_cast<size_t>(p)].m_pOut;
            if (!(nMask & (1u << p)) || !pOut) continue;
            const int32_t nSize = WriteObject(p_rContext, pOut, p, i, rEntry);
            anBytes[static_cast<size_t>(nChannel)] += nSize;
            if (nRate > 0) rClock.m_fByteDebt += static_cast<float>(nSize);
        }
        // Called once per entry after the loop over the peers, so an object that clears its
        // pending data here does not do so before the last peer is written.
        pObject->OnWritten();
        anObjects[static_cast<size_t>(nChannel)] += 1;
        return true;
    };

    // The registered entries in table order, from the cursor round to it
    // again (the list of live entries, not the whole table); a walk cut
    // short resumes at the entry it could not write. A handler that
    // registers or frees objects changes the list: the walk then finds its
    // place again after the entry it has just visited.
    const int32_t nStart = rClock.m_nWalkCursor;
    int32_t nCursor = nStart;
    int32_t nPos = pManager->FindLive(nStart);
    uint32_t nVersion = pManager->m_nLiveVersion;
    bool bWrapped = false;
    for (;;) {
        // The first time the end is reached the walk goes on from the start of the list; the
        // second time it ends. An empty list ends this way too.
        if (nPos >= pManager->m_nLiveCount) {
            if (bWrapped) break;
            bWrapped = true;
            nPos = 0;
            continue;
        }
        const int32_t i = pManager->m_anLive[static_cast<size_t>(nPos)];
        // Completes the circle. With live entries 2, 5 and 9 and the cursor at 5, the order is 5,
        // 9, 2, and the walk ends on meeting 5 again.
        if (bWrapped && i >= nStart) break;
        if (!writeEntry(i)) {
            nCursor = i;
            break;
        }
        if (nVersion != pManager->m_nLiveVersion) {
            nVersion = pManager->m_nLiveVersion;
            nPos = pManager->FindLive(i + 1);
        } else {
            ++nPos;
        }
    }
    // Drops what is left of the allowance, so a quiet walk gives the next one no extra bytes.
    if (rClock.m_fByteDebt < 0.0f) rClock.m_fByteDebt = 0.0f;
    rClock.m_nWalkCursor = nCursor;
    rClock.m_anObjectsWritten = anObjects;
    rClock.m_anBytesWritten = anBytes;
}

void WriteAllObjects() { WriteAllObjects(GetContext()); }

void ReportTraffic(CNetworkContext& p_rContext)
{
    SNetworkClockState& rClock = p_rContext.m_Clock;
    rClock.m_fSecondAccumulator += rClock.m_fFrameTime;
    // Closes one period per call and keeps the remainder: 1.03 leaves 0.03. After a long frame
    // that brings the sum to 2.5, 1.5 remains and the next call closes another period.
    if (rClock.m_fSecondAccumulator > 1.0f) {
        const size_t nCursor = static_cast<size_t>(rClock.m_nHistoryCursor);
        rClock.m_anOutputHistory[nCursor] = static_cast<int32_t>(rClock.m_nBytesWrittenSecond);
        rClock.m_anInputHistory[nCursor] = static_cast<int32_t>(rClock.m_nBytesReadSecond);
        rClock.m_nBytesWrittenSecond = 0;
        rClock.m_nBytesReadSecond = 0;
        rClock.m_fSecondAccumulator -= 1.0f;
        rClock.m_nHistoryCursor = (rClock.m_nHistoryCursor + 1) % kTrafficHistorySize;
        // Summed in 64 bits because the history's 32-bit counts together could exceed 32 bits.
        int64_t nOut = 0;
        int64_t nIn = 0;
        for (int32_t k = 0; k < kTrafficHistorySize; ++k) {
            nOut += rClock.m_anOutputHistory[static_cast<size_t>(k)];
            nIn += rClock.m_anInputHistory[static_cast<size_t>(k)];
        }
        rClock.m_nAverageOutput = static_cast<int32_t>(nOut / kTrafficHistorySize);
        rClock.m_nAverageInput = static_cast<int32_t>(nIn / kTrafficHistorySize);
    }
    AddDebugText("Network average output: %d B/s", rClock.m_nAverageOutput);
    AddDebugText("Network average input: %d B/s", rClock.m_nAverageInput);
    AddDebugText("TCP read %d B, nbObjects %d", rClock.m_anBytesRead[0], rClock.m_anMessagesRead[0]);
    AddDebugText("TCP write %d B, nbObjects %d", rClock.m_anBytesWritten[0], rClock.m_anObjectsWritten[0]);
    AddDebugText("UDP read %d B, nbObjects %d", rClock.m_anBytesRead[1], rClock.m_anMessagesRead[1]);
    AddDebugText("UDP write %d B, nbObjects %d", rClock.m_anBytesWritten[1], rClock.m_anObjectsWritten[1]);
}

void ReportTraffic() { ReportTraffic(GetContext()); }

float GetTime() { return GetContext().m_Clock.m_fTime; }
void SetTime(float p_fSeconds) { GetContext().m_Clock.m_fTime = p_fSeconds; }
float GetFrameTime() { return GetContext().m_Clock.m_fFrameTime; }
int32_t GetMaxPeers() { return GetContext().m_Clock.m_nMaxPeers; }

void SetReadWriteEnabled(bool p_bRead, bool p_bWrite)
{
    GetContext().m_Clock.m_bReadEnabled = p_bRead;
    GetContext().m_Clock.m_bWriteEnabled = p_bWrite;
}

bool IsReadEnabled() { return GetContext().m_Clock.m_bReadEnabled; }
bool IsWriteEnabled() { return GetContext().m_Clock.m_bWriteEnabled; }

void SetUpdateDelta(float p_fSeconds)
{
    // Without an object manager the value is dropped, so this has to be called after Start has
    // created one.
    if (ObjectManager* pManager = GetContext().m_pObjectManager) pManager->m_fDeltaBetweenUpdates = p_fSeconds;
}

void SetMaxBytesPerSecond(int32_t p_nBytes)
{
    // A negative rate is stored as 0, which WriteAllObjects takes as no limit.
    if (ObjectManager* pManager = GetContext().m_pObjectManager) pManager->m_nMaxBytesPerSecond = p_nBytes < 0 ? 0 : p_nBytes;
}

}  // namespace Network
