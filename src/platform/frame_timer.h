#pragma once

#include <cstdint>
#include <memory>

// High-resolution counter (steady clock, nanoseconds).
int64_t GetPerfCounter();
int64_t GetPerfFrequency();

// Frame timer: real time between two frames.
void InitFrameTimer();
float GetFrameTimerDelta();

struct SPerfCounterRecord
{
    const char* m_pszName = nullptr; // kept alive by the caller; null = free record
    int64_t m_nBegin = 0;
    int64_t m_nEnd = 0;
};

// A named set of profiling counters.
class CPerfCounterSet
{
  public:
    static constexpr int NAME_SIZE = 64;

    CPerfCounterSet(const char* p_pszName, int p_nRecordCount);

    void Start(const char* p_pszName);
    void Stop(const char* p_pszName);
    const char* GetName(int p_nIndex) const;
    float GetElapsedMs(int p_nIndex) const;

    const char* GetSetName() const { return m_szName; }
    int GetRecordCount() const { return m_nRecordCount; }

  private:
    SPerfCounterRecord* Find(const char* p_pszName);

    char m_szName[NAME_SIZE];
    std::unique_ptr<SPerfCounterRecord[]> m_pRecords;
    int m_nRecordCount;
};

constexpr int MAX_PERF_COUNTER_SETS = 4;

// Registry of sets (up to four). Register refuses a fifth set or a duplicate pointer.
bool RegisterPerfCounterSet(CPerfCounterSet* p_pSet);
void UnregisterPerfCounterSet(CPerfCounterSet* p_pSet);
CPerfCounterSet* FindPerfCounterSet(const char* p_pszName);
