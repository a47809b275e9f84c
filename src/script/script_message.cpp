/*
 * Hands out the slots of a fixed array in order; once all are taken it counts the overflow until
 * Clear reports the total and empties the queue.
 */
#include "script/script_message.h"

#include "script/script_report.h"

#include <cstdint>

namespace ZunScript {

SScriptMessage* CScriptMessageQueue::AllocInitMessage() {
    if (m_nCount >= k_nMessageQueueSize) {
        if (m_nLost == 0)
            Report("Trop de mesages a l'init. Maximum %d. Attendez vous a des mauvaises blagues.",
                   k_nMessageQueueSize);
        // Saturates, so the count cannot wrap negative.
        if (m_nLost < INT32_MAX) ++m_nLost;
        return &m_aMessages[k_nMessageQueueSize - 1];
    }
    return &m_aMessages[m_nCount++];
}

void CScriptMessageQueue::Clear() {
    if (m_nLost > 0) Report("%d messages perdus, file de messages pleine.", m_nLost);
    m_nLost = 0;
    m_nCount = 0;
}

}  // namespace ZunScript
