/*
 * Reads the steady clock in nanoseconds and builds a frame delta and named begin/end records on
 * it. The delta is taken from one shared previous reading, so InitFrameTimer has to run before the
 * first GetFrameTimerDelta. Counter sets register as raw pointers in a packed array, which does
 * not own them: a set must be unregistered before it is destroyed.
 */
#include "platform/frame_timer.h"

#include <chrono>
#include <cstring>

namespace
{
int64_t s_nTimerFrequency = 1000000000;
int64_t s_nTimerPrevious = 0;

CPerfCounterSet* s_apPerfSets[MAX_PERF_COUNTER_SETS] = {};
int s_nPerfSetCount = 0;
} // namespace

int64_t GetPerfCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t GetPerfFrequency()
{
    return 1000000000;
}

void InitFrameTimer()
{
    s_nTimerFrequency = GetPerfFrequency();
    s_nTimerPrevious = GetPerfCounter();
}

float GetFrameTimerDelta()
{
    const int64_t l_nNow = GetPerfCounter();
    // Subtracted as integers first, so a large clock value loses no precision; 20,000,000 ns gives
    // 0.02 s.
    const double l_dDelta = double(l_nNow - s_nTimerPrevious) / double(s_nTimerFrequency);
    s_nTimerPrevious = l_nNow;
    return float(l_dDelta);
}

CPerfCounterSet::CPerfCounterSet(const char* p_pszName, int p_nRecordCount)
    : m_nRecordCount(p_nRecordCount > 0 ? p_nRecordCount : 0)
{
    // strncpy adds no terminator when it cuts a name to 63 characters; the zeroed buffer provides
    // it.
    std::memset(m_szName, 0, sizeof(m_szName));
    if (p_pszName)
        std::strncpy(m_szName, p_pszName, NAME_SIZE - 1);
    m_pRecords = std::make_unique<SPerfCounterRecord[]>(size_t(m_nRecordCount));
}

// Compares the text, not the pointers, and skips free records.
SPerfCounterRecord* CPerfCounterSet::Find(const char* p_pszName)
{
    if (!p_pszName)
        return nullptr;
    for (int i = 0; i < m_nRecordCount; ++i)
    {
        const char* l_pszName = m_pRecords[i].m_pszName;
        if (l_pszName && std::strcmp(l_pszName, p_pszName) == 0)
            return &m_pRecords[i];
    }
    return nullptr;
}

void CPerfCounterSet::Start(const char* p_pszName)
{
    SPerfCounterRecord* l_pRecord = Find(p_pszName);
    if (!l_pRecord && p_pszName)
    {
        // A new name claims the first free record and keeps it; when none is free, the call does
        // nothing.
        for (int i = 0; i < m_nRecordCount && !l_pRecord; ++i)
        {
            if (!m_pRecords[i].m_pszName)
            {
                l_pRecord = &m_pRecords[i];
                l_pRecord->m_pszName = p_pszName;
            }
        }
    }
    if (l_pRecord)
        l_pRecord->m_nBegin = GetPerfCounter();
}

void CPerfCounterSet::Stop(const char* p_pszName)
{
    if (SPerfCounterRecord* l_pRecord = Find(p_pszName))
        l_pRecord->m_nEnd = GetPerfCounter();
}

const char* CPerfCounterSet::GetName(int p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= m_nRecordCount)
        return nullptr;
    return m_pRecords[p_nIndex].m_pszName;
}

// Needs a finished Start and Stop pair; 2,500,000 ns between them gives 2.5. An index out of range
// gives 1.0, not zero.
float CPerfCounterSet::GetElapsedMs(int p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= m_nRecordCount)
        return 1.0f;
    const SPerfCounterRecord& l_rRecord = m_pRecords[p_nIndex];
    const double l_dSeconds = double(l_rRecord.m_nEnd - l_rRecord.m_nBegin) / double(GetPerfFrequency());
    return float(l_dSeconds * 1000.0);
}

bool RegisterPerfCounterSet(CPerfCounterSet* p_pSet)
{
    if (!p_pSet || s_nPerfSetCount >= MAX_PERF_COUNTER_SETS)
        return false;
    // Only the pointer is compared, so two sets may share a name; FindPerfCounterSet then returns
    // the one registered first.
    for (int i = 0; i < s_nPerfSetCount; ++i)
    {
        if (s_apPerfSets[i] == p_pSet)
            return false;
    }
    s_apPerfSets[s_nPerfSetCount++] = p_pSet;
    return true;
}

void UnregisterPerfCounterSet(CPerfCounterSet* p_pSet)
{
    for (int i = 0; i < s_nPerfSetCount; ++i)
    {
        if (s_apPerfSets[i] == p_pSet)
        {
            // Closes the gap so that the first s_nPerfSetCount entries stay non-null, which
            // FindPerfCounterSet relies on.
            for (int j = i + 1; j < s_nPerfSetCount; ++j)
                s_apPerfSets[j - 1] = s_apPerfSets[j];
            s_apPerfSets[--s_nPerfSetCount] = nullptr;
            return;
        }
    }
}

CPerfCounterSet* FindPerfCounterSet(const char* p_pszName)
{
    if (!p_pszName)
        return nullptr;
    for (int i = 0; i < s_nPerfSetCount; ++i)
    {
        if (std::strcmp(s_apPerfSets[i]->GetSetName(), p_pszName) == 0)
            return s_apPerfSets[i];
    }
    return nullptr;
}
