/*
 * Checks when and to whom the callback dispatcher delivers. Records are posted to one process-wide
 * queue and reach a listener when RunCallbacks is called, either as broadcast callbacks or as
 * results bound to a call handle. The listener notes what it hears, so each test compares a list
 * with the expected deliveries and their order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "network/online/callback_dispatcher.h"

using namespace Online;

namespace
{
struct SListener
{
    std::vector<UserId> m_aRequests;
    std::vector<uint32_t> m_aCreated;
    bool m_bPostWhileRunning = false;
    void OnRequest(SP2PSessionRequest* p_pRecord)
    {
        m_aRequests.push_back(p_pRecord->m_nRemote);
        if (m_bPostWhileRunning)
        {
            SP2PSessionRequest sNext;
            // The follow-up is the received id plus one, so 10 leads to 11. Dropping the flag
            // below ends the chain after one extra record.
            sNext.m_nRemote = p_pRecord->m_nRemote + 1;
            CCallbackDispatcher::Get().PostCallback(sNext);
            m_bPostWhileRunning = false;
        }
    }
    void OnCreated(SLobbyCreated* p_pRecord, bool p_bIOFailure)
    {
        // A failed call is noted as 0 whatever its record says, so failures show up in the same
        // list.
        m_aCreated.push_back(p_bIOFailure ? 0 : p_pRecord->m_nResult);
    }
};

class OnlineCallbacks : public ::testing::Test
{
protected:
    // The dispatcher outlives each test, so leftovers are cleared on both sides.
    void SetUp() override { CCallbackDispatcher::Get().ClearQueue(); }
    void TearDown() override { CCallbackDispatcher::Get().ClearQueue(); }
};
} // namespace

TEST_F(OnlineCallbacks, RecordsWaitForThePumpAndLaterOnesForTheNext)
{
    SListener sListener;
    CCallback<SP2PSessionRequest, SListener> sCallback(&sListener, &SListener::OnRequest);
    SP2PSessionRequest sRecord;
    sRecord.m_nRemote = 10;
    CCallbackDispatcher::Get().PostCallback(sRecord);
    EXPECT_TRUE(sListener.m_aRequests.empty()); // never inside the call that posted
    sListener.m_bPostWhileRunning = true;
    CCallbackDispatcher::Get().RunCallbacks();
    // The record 11 posted during this pump must still be waiting, or a listener that posts each
    // time could keep a pump from ending.
    ASSERT_EQ(sListener.m_aRequests, std::vector<UserId>({10}));
    CCallbackDispatcher::Get().RunCallbacks();
    EXPECT_EQ(sListener.m_aRequests, std::vector<UserId>({10, 11}));
}

TEST_F(OnlineCallbacks, CallResultsGoOnceToTheirOwnHandle)
{
    SListener sListener;
    CCallResult<SLobbyCreated, SListener> sFirst, sSecond;
    CCallbackDispatcher& rDispatcher = CCallbackDispatcher::Get();
    const CallHandle nA = rDispatcher.NewCallHandle(), nB = rDispatcher.NewCallHandle(), nC = rDispatcher.NewCallHandle();
    EXPECT_NE(nA, nB);
    sFirst.Set(nA, &sListener, &SListener::OnCreated);
    sSecond.Set(nB, &sListener, &SListener::OnCreated);
    sSecond.Set(nC, &sListener, &SListener::OnCreated); // replaces the pending one
    SLobbyCreated sRecord;
    sRecord.m_nResult = e_ResultOk;
    rDispatcher.PostCallResult(nA, sRecord, false);
    rDispatcher.PostCallResult(nB, sRecord, false); // nobody waits for it any more
    // The record says ok but the failure flag is set, hence the 0 in the expected list.
    rDispatcher.PostCallResult(nC, sRecord, true);
    rDispatcher.PostCallResult(nA, sRecord, false); // a second answer to one request
    rDispatcher.RunCallbacks();
    EXPECT_EQ(sListener.m_aCreated, std::vector<uint32_t>({e_ResultOk, 0}));
    EXPECT_FALSE(sFirst.IsActive());
    EXPECT_FALSE(sSecond.IsActive());
}

TEST_F(OnlineCallbacks, AnObjectGoneBeforeThePumpHearsNothing)
{
    SListener sListener;
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    {
        // Both registrations end with this block while their records are still queued; the
        // listener itself lives on, so a stray delivery would be seen.
        CCallback<SP2PSessionRequest, SListener> sCallback(&sListener, &SListener::OnRequest);
        CCallResult<SLobbyCreated, SListener> sResult;
        sResult.Set(nCall, &sListener, &SListener::OnCreated);
        CCallbackDispatcher::Get().PostCallback(SP2PSessionRequest{});
        CCallbackDispatcher::Get().PostCallResult(nCall, SLobbyCreated{}, false);
    }
    CCallbackDispatcher::Get().RunCallbacks();
    EXPECT_TRUE(sListener.m_aRequests.empty());
    EXPECT_TRUE(sListener.m_aCreated.empty());
}
