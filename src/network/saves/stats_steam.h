#pragma once

#include <cstdint>

#include "network/steamworks_services.h"

// Statistics and achievements over the online layer's user statistics. The
// in-memory values always change; without the statistics interface nothing is
// pushed or stored. Changes made before the first read from the service are
// kept as pending and put back over the values that read brings.
namespace Saves
{
constexpr int kStatCount = 124;
constexpr int kNoStat = 124;
constexpr int kAchievementCount = 27;
constexpr int kProgressEntryCount = 4;
constexpr float kStoreInterval = 300.0f;

struct SStatEntry
{
    int32_t m_nIndex;
    int32_t m_nType; // 0 integer, 1 and 2 float
    const char* m_szApiName;
    int32_t m_nValue;
    float m_fValue;
    int32_t m_nPending;     // added before the first read
    bool m_bPendingSet;     // set before the first read (m_nSetValue wins over the read)
    int32_t m_nSetValue;
};

const char* GetStatApiName(int p_nIndex);
const char* GetAchievementApiName(int p_nIndex);
int GetAchievementMirror(int p_nIndex);
// Declares the game's statistics and achievements to the service.
void DefineGameStats(Online::COnlineStats* p_pStats);

class CStats
{
public:
    virtual ~CStats() = default;
    virtual void RequestStats() = 0;
    virtual void Update(float p_fFrameTime) = 0;
    virtual bool Store() = 0;
    virtual void AddFloat(int p_nIndex, float p_fValue) = 0;
    virtual void AddInt(int p_nIndex, int32_t p_nValue) = 0;
    virtual int32_t GetInt(int p_nIndex) const = 0;
    virtual void Reserved6() {}
    virtual void SetFloat(int p_nIndex, float p_fValue) = 0;
    virtual void SetInt(int p_nIndex, int32_t p_nValue) = 0;
    virtual float GetFloat(int p_nIndex) const = 0;
};

class CStatsSteam : public CStats
{
public:
    CStatsSteam();
    ~CStatsSteam() override;
    void RequestStats() override;
    void Update(float p_fFrameTime) override;
    bool Store() override;
    void AddFloat(int p_nIndex, float p_fValue) override;
    void AddInt(int p_nIndex, int32_t p_nValue) override;
    int32_t GetInt(int p_nIndex) const override;
    void SetFloat(int p_nIndex, float p_fValue) override;
    void SetInt(int p_nIndex, int32_t p_nValue) override;
    float GetFloat(int p_nIndex) const override;

    bool IsReceived() const { return m_bReceived; }
    bool IsDirty() const { return m_bDirty; }

    void OnUserStatsReceived(UserStatsReceived_t* p_pResult);
    void OnUserStatsStored(UserStatsStored_t* p_pResult);

private:
    void Push(int p_nIndex);
    void CheckProgress(int p_nIndex, int32_t p_nOld, int32_t p_nNew);
    void ReadAll(bool p_bApplyPending);

    uint64_t m_nGameId = 0;
    SStatEntry m_aStats[kStatCount];
    bool m_bReceived = false;
    float m_fSinceStore = 0.0f;
    float m_fStoreInterval = kStoreInterval;
    bool m_bDirty = false;
    Online::CCallback<UserStatsReceived_t, CStatsSteam> m_ReceivedCallback;
    Online::CCallback<UserStatsStored_t, CStatsSteam> m_StoredCallback;
};

CStatsSteam* CreateStatsSteam();
CStatsSteam* GetStatsSteam();
void DestroyStatsSteam();

class CTrophy
{
public:
    static CTrophy& Get(); // created on first use, never deleted
    void Unlock(int p_nIndex);
    void IndicateProgress(int p_nAchievement, int32_t p_nCurrent, int32_t p_nTarget);
    // Where the not-configured message goes (HUD warning panel 3); the log when unset.
    void SetWarningSink(void (*p_pfnSink)(int p_nPanel, const char* p_szText)) { m_pfnSink = p_pfnSink; }

private:
    void (*m_pfnSink)(int, const char*) = nullptr;
};

void UnlockAchievement(int p_nIndex);
void SyncAchievementStats();

// The machine's description for the system report.
struct SSystemDescription
{
    int m_nProcessorArchitecture = -1; // 0 x86, 5 ARM, 6 IA64, 9 x64
    int m_nOsMajor = 0;
    int m_nOsMinor = 0;
    uint64_t m_nMemoryMegabytes = 0; // 0 when unknown
};
SSystemDescription DescribeThisSystem();
void WriteSystemReport(CStats* p_pStats, const SSystemDescription& p_System);
void WriteSystemReport(CStats* p_pStats);
} // namespace Saves
