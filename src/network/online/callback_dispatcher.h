#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "network/online/online_types.h"

// Callbacks and call results of the online layer. Every record is queued and
// handed out by RunCallbacks on the main thread, never inside the call that
// produced it: a record queued while RunCallbacks runs waits for the next pass.
namespace Online
{
class CCallbackBase
{
public:
    virtual ~CCallbackBase() = default;
    // A callback record (p_bIOFailure false, p_nCall 0) or a call result.
    virtual void Run(const void* p_pData, bool p_bIOFailure, CallHandle p_nCall) = 0;
    int32_t GetCallbackId() const { return m_nCallbackId; }

protected:
    int32_t m_nCallbackId = 0;
};

class CCallbackDispatcher
{
public:
    static CCallbackDispatcher& Get();

    void RegisterCallback(CCallbackBase* p_pCallback, int32_t p_nCallbackId);
    void UnregisterCallback(CCallbackBase* p_pCallback);
    void RegisterCallResult(CCallbackBase* p_pCallback, CallHandle p_nCall);
    void UnregisterCallResult(CCallbackBase* p_pCallback, CallHandle p_nCall);

    // A new call handle (never 0).
    CallHandle NewCallHandle();

    template <class T> void PostCallback(const T& p_Record)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        Queue(T::k_nCallbackId, kNoCall, false, &p_Record, sizeof(T));
    }
    template <class T> void PostCallResult(CallHandle p_nCall, const T& p_Record, bool p_bIOFailure)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        Queue(T::k_nCallbackId, p_nCall, p_bIOFailure, &p_Record, sizeof(T));
    }

    // Delivers what was queued before this call.
    void RunCallbacks();
    // Drops every queued record and registration (tests).
    void Clear();
    // Drops the queued records only (service stop).
    void ClearQueue() { m_aQueue.clear(); }
    size_t GetQueuedCount() const { return m_aQueue.size(); }
    bool IsDispatching() const { return m_bDispatching; }

private:
    struct SQueued
    {
        int32_t m_nCallbackId = 0;
        CallHandle m_nCall = kNoCall;
        bool m_bIOFailure = false;
        std::vector<uint8_t> m_aData;
    };
    void Queue(int32_t p_nId, CallHandle p_nCall, bool p_bIOFailure, const void* p_pData, size_t p_nSize);

    std::vector<SQueued> m_aQueue;
    std::multimap<int32_t, CCallbackBase*> m_Callbacks;
    std::map<CallHandle, CCallbackBase*> m_CallResults;
    CallHandle m_nNextCall = 1;
    bool m_bDispatching = false;
};

// A callback bound to a member function, registered for its lifetime.
template <class T, class O> class CCallback : public CCallbackBase
{
public:
    using Func = void (O::*)(T*);
    CCallback(O* p_pObject, Func p_pFunc) : m_pObject(p_pObject), m_pFunc(p_pFunc)
    {
        CCallbackDispatcher::Get().RegisterCallback(this, T::k_nCallbackId);
    }
    ~CCallback() override { CCallbackDispatcher::Get().UnregisterCallback(this); }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;
    void Run(const void* p_pData, bool, CallHandle) override
    {
        T sRecord;
        std::memcpy(&sRecord, p_pData, sizeof(T));
        (m_pObject->*m_pFunc)(&sRecord);
    }

private:
    O* m_pObject;
    Func m_pFunc;
};

// A one-shot call result; Set replaces a pending one.
template <class T, class O> class CCallResult : public CCallbackBase
{
public:
    using Func = void (O::*)(T*, bool);
    CCallResult() { m_nCallbackId = T::k_nCallbackId; }
    ~CCallResult() override { Cancel(); }
    CCallResult(const CCallResult&) = delete;
    CCallResult& operator=(const CCallResult&) = delete;
    void Set(CallHandle p_nCall, O* p_pObject, Func p_pFunc)
    {
        Cancel();
        if (p_nCall == kNoCall)
            return;
        m_nCall = p_nCall;
        m_pObject = p_pObject;
        m_pFunc = p_pFunc;
        CCallbackDispatcher::Get().RegisterCallResult(this, p_nCall);
    }
    void Cancel()
    {
        if (m_nCall != kNoCall)
            CCallbackDispatcher::Get().UnregisterCallResult(this, m_nCall);
        m_nCall = kNoCall;
    }
    bool IsActive() const { return m_nCall != kNoCall; }
    void Run(const void* p_pData, bool p_bIOFailure, CallHandle p_nCall) override
    {
        if (p_nCall != m_nCall)
            return;
        m_nCall = kNoCall; // delivered once
        T sRecord;
        std::memcpy(&sRecord, p_pData, sizeof(T));
        (m_pObject->*m_pFunc)(&sRecord, p_bIOFailure);
    }

private:
    CallHandle m_nCall = kNoCall;
    O* m_pObject = nullptr;
    Func m_pFunc = nullptr;
};
} // namespace Online
