/*
 * Queues records and later hands each one to its receiver from RunCallbacks. A record with a call
 * handle goes to the single receiver registered for that handle and uses up the registration; one
 * without a handle goes to every callback registered under its id. The maps hold bare pointers, so
 * a receiver must unregister before it is destroyed.
 */
#include "network/online/callback_dispatcher.h"

#include <utility>

namespace Online
{
CCallbackDispatcher& CCallbackDispatcher::Get()
{
    static CCallbackDispatcher s_Dispatcher;
    return s_Dispatcher;
}

void CCallbackDispatcher::RegisterCallback(CCallbackBase* p_pCallback, int32_t p_nCallbackId)
{
    if (p_pCallback == nullptr)
        return;
    // Dropping earlier entries first keeps a pointer in the map at most once, so registering twice
    // neither doubles delivery nor leaves an old id behind.
    UnregisterCallback(p_pCallback);
    m_Callbacks.emplace(p_nCallbackId, p_pCallback);
}

void CCallbackDispatcher::UnregisterCallback(CCallbackBase* p_pCallback)
{
    for (auto it = m_Callbacks.begin(); it != m_Callbacks.end();)
        it = (it->second == p_pCallback) ? m_Callbacks.erase(it) : std::next(it);
}

void CCallbackDispatcher::RegisterCallResult(CCallbackBase* p_pCallback, CallHandle p_nCall)
{
    if (p_pCallback != nullptr && p_nCall != kNoCall)
        m_CallResults[p_nCall] = p_pCallback;
}

void CCallbackDispatcher::UnregisterCallResult(CCallbackBase* p_pCallback, CallHandle p_nCall)
{
    auto it = m_CallResults.find(p_nCall);
    // The owner check keeps a receiver from removing another one that has since taken over the
    // same handle.
    if (it != m_CallResults.end() && it->second == p_pCallback)
        m_CallResults.erase(it);
}

CallHandle CCallbackDispatcher::NewCallHandle()
{
    const CallHandle nCall = m_nNextCall++;
    if (m_nNextCall == kNoCall)
        m_nNextCall = 1;
    return nCall;
}

void CCallbackDispatcher::Queue(int32_t p_nId, CallHandle p_nCall, bool p_bIOFailure, const void* p_pData,
                                size_t p_nSize)
{
    SQueued sItem;
    sItem.m_nCallbackId = p_nId;
    sItem.m_nCall = p_nCall;
    sItem.m_bIOFailure = p_bIOFailure;
    const uint8_t* pBytes = static_cast<const uint8_t*>(p_pData);
    // The bytes are copied because the caller's record may be gone by the time RunCallbacks
    // delivers it.
    sItem.m_aData.assign(pBytes, pBytes + p_nSize);
    m_aQueue.push_back(std::move(sItem));
}

void CCallbackDispatcher::RunCallbacks()
{
    if (m_bDispatching)
        return; // a callback that pumps again gets nothing
    std::vector<SQueued> aItems;
    aItems.swap(m_aQueue);
    m_bDispatching = true;
    for (const SQueued& rItem : aItems)
    {
        if (rItem.m_nCall != kNoCall)
        {
            auto it = m_CallResults.find(rItem.m_nCall);
            // On an id mismatch the record is dropped but the registration stays.
            if (it == m_CallResults.end() || it->second->GetCallbackId() != rItem.m_nCallbackId)
                continue;
            CCallbackBase* pTarget = it->second;
            // Erased before Run, so the handler can register a new call result without this step
            // removing it afterwards.
            m_CallResults.erase(it);
            pTarget->Run(rItem.m_aData.data(), rItem.m_bIOFailure, rItem.m_nCall);
            continue;
        }
        // A snapshot: a callback may unregister itself or others while it runs.
        std::vector<CCallbackBase*> aTargets;
        auto sRange = m_Callbacks.equal_range(rItem.m_nCallbackId);
        for (auto it = sRange.first; it != sRange.second; ++it)
            aTargets.push_back(it->second);
        for (CCallbackBase* pTarget : aTargets)
        {
            bool bStillThere = false;
            sRange = m_Callbacks.equal_range(rItem.m_nCallbackId);
            for (auto it = sRange.first; it != sRange.second && !bStillThere; ++it)
                bStillThere = it->second == pTarget;
            // The pointer is only compared until it is found again, so a target destroyed by an
            // earlier handler is not called.
            if (bStillThere)
                pTarget->Run(rItem.m_aData.data(), false, kNoCall);
        }
    }
    m_bDispatching = false;
}

void CCallbackDispatcher::Clear()
{
    m_aQueue.clear();
    m_Callbacks.clear();
    m_CallResults.clear();
}
} // namespace Online
