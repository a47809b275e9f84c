#include "script/script_message.h"

#include "script/script_report.h"

namespace ZunScript {

SScriptMessage* CScriptMessageQueue::AllocInitMessage() {
    if (m_nCount >= k_nMessageQueueSize) {
        Report("Trop de mesages a l'init. Maximum %d. Attendez vous a des mauvaises blagues.",
               k_nMessageQueueSize);
        return &m_aMessages[k_nMessageQueueSize - 1];
    }
    return &m_aMessages[m_nCount++];
}

}  // namespace ZunScript
