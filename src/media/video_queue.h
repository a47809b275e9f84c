// A fixed ring of elements guarded by a fast mutex. The ring does not test
// for full or empty on push and pop: the video's counting semaphores
// guarantee that a producer only pushes into a free place and a consumer
// only pops a present element. Count and Peek are for the game thread's
// picture selection.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vantor_mutex.h"

struct LockingPolicyMutex
{
};

template <typename T, typename LockingPolicy = LockingPolicyMutex>
struct SQueue
{
    SQueue() = default;
    virtual ~SQueue() { delete m_pMutex; }
    SQueue(const SQueue&) = delete;
    SQueue& operator=(const SQueue&) = delete;

    // Makes the element array; false when it is already made or the capacity is not positive.
    bool Create(int32_t p_nCapacity)
    {
        if (m_pElements || p_nCapacity <= 0)
            return false;
        m_pElements = std::make_unique<T[]>(size_t(p_nCapacity));
        m_nCapacity = p_nCapacity;
        m_nWrite = m_nRead = m_nCount = 0;
        if (m_pMutex == nullptr)
            m_pMutex = CreateFastMutex();
        return true;
    }
    void Destroy()
    {
        m_pElements.reset();
        m_nCapacity = m_nWrite = m_nRead = m_nCount = 0;
    }
    void Push(const T& p_Value)
    {
        m_pMutex->Lock();
        m_pElements[size_t(m_nWrite)] = p_Value;
        m_nWrite = (m_nWrite + 1) % m_nCapacity;
        ++m_nCount;
        m_pMutex->Unlock();
    }
    T Pop()
    {
        m_pMutex->Lock();
        T Value = m_pElements[size_t(m_nRead)];
        m_nRead = (m_nRead + 1) % m_nCapacity;
        --m_nCount;
        m_pMutex->Unlock();
        return Value;
    }
    int32_t Count() const
    {
        if (m_pMutex == nullptr)
            return 0;
        m_pMutex->Lock();
        const int32_t n = m_nCount;
        m_pMutex->Unlock();
        return n;
    }
    // The p_nIndex-th oldest element (the caller knows it is there).
    T Peek(int32_t p_nIndex) const
    {
        m_pMutex->Lock();
        T Value = m_pElements[size_t((m_nRead + p_nIndex) % m_nCapacity)];
        m_pMutex->Unlock();
        return Value;
    }
    int32_t Capacity() const { return m_nCapacity; }

    int32_t m_nWrite = 0;
    int32_t m_nRead = 0;
    std::unique_ptr<T[]> m_pElements;
    int32_t m_nCount = 0;
    int32_t m_nCapacity = 0;
    CVantorMutex* m_pMutex = nullptr;
};
