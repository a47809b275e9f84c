// Routing of the numbered messages that scripts, menus and gameplay commands
// post, and the small pool of instance messages that wait until their
// instance can take them.
#pragma once

#include <cstdint>
#include <functional>

#include "script/script_message.h"

class CVantorInstance;

// Who receives which codes. Receivers not built yet are empty: a message
// for them is reported (once per code) and dropped.
struct SMessageReceivers
{
    // 0-499: the instance an id names (the world's instance table); null for none.
    std::function<CVantorInstance*(int32_t p_nId)> m_fnFindInstance;
    // 500-999: the camera event handler.
    std::function<bool(const SScriptMessage&)> m_fnCameraEvent;
    // 1000-1499: the level session's gameplay commands.
    std::function<void(const SScriptMessage&)> m_fnGameplayCommand;
    // 1500-1599: the effects manager's commands.
    std::function<void(const SScriptMessage&)> m_fnEffectCommand;
    // 1600-1800: the script sound path.
    std::function<void(const SScriptMessage&)> m_fnSoundCommand;
    // 1200-1300 in the drains: the level-object factory.
    std::function<void(const SScriptMessage&)> m_fnCreateLevelObject;
    // The level session's waiting timer (seconds; 0 without a session).
    std::function<float()> m_fnWaitingTimer;
};

// The receivers in use. Starts with every receiver that exists: the world's
// instances, the camera events, the script sound path, and for gameplay commands the sound and
// music commands until the level session takes them over.
SMessageReceivers& GetMessageReceivers();
// Back to the defaults above.
void ResetMessageReceivers();

// Reports of messages that could not be routed.
struct SMessageRouteStats
{
    uint32_t m_nNoReceiver = 0; // a code whose receiver does not exist
    uint32_t m_nOutOfRange = 0; // a code below 0 or above 1800
    uint32_t m_nBadArgCount = 0; // an argument count outside 0-10
    uint32_t m_nPoolFull = 0;   // pending messages dropped with all entries in use
    uint32_t m_nQueueFull = 0;  // posts refused with the back half full
};
SMessageRouteStats& GetMessageRouteStats();
void ResetMessageRouteStats();

// A message whose argument count is outside 0-10 is refused with a report.
bool IsMessageRecordValid(const SScriptMessage& p_rMessage);

class CMessagePool
{
public:
    static constexpr int k_nEntryCount = 32;
    static constexpr int32_t k_nFreeCode = -1;

    struct SEntry
    {
        SScriptMessage m_Message;
        SEntry* m_pNext = nullptr;
    };

    CMessagePool();
    CMessagePool(const CMessagePool&) = delete;
    CMessagePool& operator=(const CMessagePool&) = delete;

    // Every entry free, no pending message.
    void Clear();
    // Into the first free entry, at the tail; dropped when all are in use.
    void Add(const SScriptMessage& p_rMessage);
    // Routes by code; true only when the addressed instance declined the
    // message (it cannot take it yet).
    bool Dispatch(const SScriptMessage& p_rMessage);
    // Offers every pending message again, in arrival order.
    void ProcessPending();
    // Message 6: removes the pending messages 7 and 8 of the same instance.
    void RemoveInstanceMessages(const SScriptMessage& p_rMessage);

    int GetPendingCount() const;
    const SEntry* GetHead() const { return m_pHead; }
    const SEntry* GetTail() const { return m_pTail; }

private:
    // Frees an entry and unlinks it (head, the entry before it, tail).
    void Unlink(SEntry* p_pEntry);

    SEntry m_aEntries[k_nEntryCount];
    SEntry* m_pHead = nullptr;
    SEntry* m_pTail = nullptr;
};

// Gameplay-command and factory codes handed over by the drains before the pool's routing.
inline bool IsLevelObjectCode(int32_t p_nCode)
{
    return p_nCode >= 1200 && p_nCode <= 1300;
}
// Hands 1200-1300 to the level-object factory (reported when it does not exist).
void RouteLevelObjectMessage(const SScriptMessage& p_rMessage);
