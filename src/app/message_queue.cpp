/*
 * Posting copies a checked record into a fixed array, so a refused message leaves both halves as
 * they were. There is no lock here.
 */
#include "app/message_queue.h"

#include "app/message_pool.h"
#include "platform/log.h"

CMessageQueue::CMessageQueue() : m_pFront(&m_aHalves[0]), m_pBack(&m_aHalves[1])
{
}

bool CMessageQueue::Post(const SScriptMessage& p_rMessage)
{
    if (!IsMessageRecordValid(p_rMessage))
        return false;
    SHalf& rBack = *m_pBack;
    if (rBack.m_nCount >= k_nHalfCapacity)
    {
        ++GetMessageRouteStats().m_nQueueFull;
        if (!m_bFullReported)
        {
            m_bFullReported = true;
            LogPrint("Message %d: the message queue is full (%d messages), post refused\n", p_rMessage.m_nCode,
                     k_nHalfCapacity);
        }
        return false;
    }
    rBack.m_aMessages[rBack.m_nCount++] = p_rMessage;
    return true;
}

void CMessageQueue::Clear()
{
    m_aHalves[0].m_nCount = 0;
    m_aHalves[1].m_nCount = 0;
}

void CMessageQueue::Swap()
{
    // Zeroing the old front before the pointers trade makes the new back half start empty. Old
    // records stay in the array, unreachable behind the count.
    m_pFront->m_nCount = 0;
    SHalf* pFront = m_pFront;
    m_pFront = m_pBack;
    m_pBack = pFront;
    m_bFullReported = false;
}
