// The script message queue that the host drains.
#pragma once

#include <cstdint>

#include "platform/script_message.h"

namespace ZunScript {

constexpr int k_nMaxMessageArgs = 10;
constexpr int k_nMessageQueueSize = 2048;

class CScriptMessageQueue {
public:
    // Next free slot, counted. A full queue hands out the last slot again,
    // so the newest message overwrites slot 2047. Only the first overflow
    // between two clears is reported: a script posting in a loop would fill
    // the log otherwise.
    SScriptMessage* AllocInitMessage();
    int GetCount() const { return m_nCount; }
    const SScriptMessage& GetMessage(int p_nIndex) const { return m_aMessages[p_nIndex]; }
    // Messages overwritten since the last clear.
    int GetLostCount() const { return m_nLost; }
    // Empties the queue; overwritten messages are reported as one count.
    void Clear();

private:
    SScriptMessage m_aMessages[k_nMessageQueueSize] = {};
    int m_nCount = 0;
    int m_nLost = 0;
};

}  // namespace ZunScript
