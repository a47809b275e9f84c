// The double-buffered queue of messages that gameplay commands re-post to
// themselves: posts go to the back half, the drain reads the front half and
// then the halves swap.
#pragma once

#include <cstdint>

#include "script/script_message.h"

class CMessageQueue
{
public:
    static constexpr int k_nHalfCapacity = 2048;

    struct SHalf
    {
        int32_t m_nCount = 0;
        SScriptMessage m_aMessages[k_nHalfCapacity];
    };

    CMessageQueue();
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    // Copies the record to the back half. A full back half refuses the post
    // (false), reported once per drain.
    bool Post(const SScriptMessage& p_rMessage);
    // Empties both halves.
    void Clear();
    // Empties the front half and swaps front and back.
    void Swap();

    SHalf& GetFront() { return *m_pFront; }
    SHalf& GetBack() { return *m_pBack; }

private:
    SHalf m_aHalves[2];
    SHalf* m_pFront;
    SHalf* m_pBack;
    bool m_bFullReported = false;
};
