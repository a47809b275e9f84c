// The level-script machine: the state of one running script and its
// interpreter. The game uses one machine through the ZunScript functions
// (zun_script.h); tests and the two-machine runner make several and switch
// the current one with CScriptMachine::MakeCurrent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/script_fast.h"
#include "script/script_image.h"
#include "script/script_message.h"
#include "script/script_timer_pool.h"
#include "script/world_volume.h"

namespace ZunScript {

constexpr int k_nStackSize = 100;
constexpr int k_nWakeListSize = 1000;
constexpr int k_nSyncOperationCount = 1000;
constexpr uint32_t k_nSnapshotCapacity = 256 * 1024;
// A run of a block (nested listener bodies included) that executes more
// instructions than this is ended as a runaway loop.
constexpr uint32_t k_nMaxInstructionsPerRun = 16u * 1024u * 1024u;
// One update (delays, durings and woken blocks together) that executes more
// instructions than this ends early with a report; what it did not run yet
// waits for the next update.
constexpr uint32_t k_nMaxInstructionsPerUpdate = 32u * 1024u * 1024u;
constexpr int k_nMaxListenerDepth = 8;

using FScriptHostHook = std::function<bool(const SScriptMessage&)>;
class CScriptMachine;
using FScriptPost = void (*)(CScriptMachine&, int32_t, int32_t, int32_t);
using FScriptQuery = bool (*)(CScriptMachine&, int32_t, int32_t, int32_t);
// Whether this machine controls an entity (its events are recorded here).
using FScriptEntityIsLocal = std::function<bool(uint32_t p_nEntity)>;

struct SScriptStatistics {
    uint32_t m_nBlocksLastUpdate = 0;
    uint32_t m_nBlocksTotal = 0;
    uint32_t m_nUpdates = 0;
    uint32_t m_nMessagesLastUpdate = 0;
    uint32_t m_nMessagesTotal = 0;
    uint32_t m_nDelaysPending = 0;
    uint32_t m_nDelaysTotal = 0;
    uint32_t m_nDuringsRunning = 0;
    uint32_t m_nDuringsTotal = 0;
};

class CScriptNetwork;
class CScriptMachine;
using FOpcodeHandler = uint32_t (*)(CScriptMachine&, uint32_t p_nPc);

class CScriptMachine {
public:
    CScriptMachine();
    ~CScriptMachine();
    CScriptMachine(const CScriptMachine&) = delete;
    CScriptMachine& operator=(const CScriptMachine&) = delete;

    // The machine the ZunScript functions act on (a default one at start).
    static CScriptMachine& Current();
    void MakeCurrent();

    // --- image ---
    bool BuildFromImage(const uint8_t* p_pData, size_t p_nSize);
    void Free();
    bool IsBuilt() const { return !m_Image.IsEmpty(); }
    const CScriptImage& GetImage() const { return m_Image; }
    const char* GetString(uint32_t p_nString) const { return m_Image.GetString(p_nString); }

    // --- machine ---
    void InitOpcodeTable();
    void ExecuteBlock(uint32_t p_nAddress);
    void Reset();
    bool RunNextInitBlock();
    uint32_t Update();
    void SetTime(uint32_t p_nTime) { m_nTime = p_nTime; }
    uint32_t GetTime() const { return m_nTime; }
    uint32_t GetUpdateCounter() const { return m_nUpdateCounter; }
    void WriteVariable(uint32_t p_nVariable, int32_t p_nValue);
    int32_t GetVariable(uint32_t p_nVariable) const;
    void WakeBlock(uint32_t p_nBlock);
    uint32_t FindBlockOfOffset(uint32_t p_nOffset) const;
    FScriptHostHook SetHostHook(FScriptHostHook p_fnHook);
    void SetRandomSeed(uint32_t p_nSeed) { m_nRandomState = p_nSeed; }
    int NextRandom();
    uint32_t GetBlockFlags(uint32_t p_nBlock) const;
    const SScriptStatistics& GetStatistics() const { return m_Stats; }
    void SetStatisticsLevel(int p_nLevel) { m_nStatisticsLevel = p_nLevel; }
    // Lines of the statistics display for the current level.
    std::vector<std::string> ShowStatistics() const;
    // Run-time faults since the image was built (reports stop after a few).
    uint32_t GetRuntimeErrorCount() const { return m_nRuntimeErrors; }
    // Instructions one update may execute (k_nMaxInstructionsPerUpdate).
    void SetUpdateBudget(uint32_t p_nInstructions) { m_nUpdateBudgetLimit = p_nInstructions; }
    // Instructions one run may execute (k_nMaxInstructionsPerRun).
    void SetRunBudget(uint32_t p_nInstructions) { m_nRunBudgetLimit = p_nInstructions; }
    // Updates ended early by their instruction budget.
    uint32_t GetUpdatesCut() const { return m_nUpdatesCut; }
    // Trace of the code run by updates (for the runner): each entry is a
    // block index with the reason in its top byte.
    enum : uint32_t { e_Trace_Wake = 0, e_Trace_Delay = 1u << 24, e_Trace_During = 2u << 24 };
    void SetTrace(bool p_bOn) { m_bTrace = p_bOn; m_aTrace.clear(); }
    std::vector<uint32_t>& GetTrace() { return m_aTrace; }

    // --- messages ---
    CScriptMessageQueue& GetQueue() { return m_Queue; }
    void InstallSyncOperation(int p_nId, FScriptPost p_fnPost, FScriptQuery p_fnQuery);
    void PostMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC);
    bool QueryMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC);

    // --- delays, durings, volumes, collisions ---
    void AddDelay(uint32_t p_nOffset, uint32_t p_nDueTime);
    int64_t PopDueDelay(uint32_t p_nNow) { return m_Delays.PopDue(p_nNow); }
    void CancelBlockDelays(uint32_t p_nBlock);
    void AddDuring(uint32_t p_nOffset, uint32_t p_nEndTime);
    int64_t NextDuring(uint32_t p_nNow) { return m_Durings.NextDuring(p_nNow); }
    void ResetDelays() { m_Delays.Reset(); }
    void ResetDurings() { m_Durings.Reset(); }
    void ResetEntries();
    const CScriptTimerPool& GetDelays() const { return m_Delays; }
    const CScriptTimerPool& GetDurings() const { return m_Durings; }
    const CScriptEntryPool& GetEntries() const { return m_Entries; }
    CScriptEntryPool& GetEntries() { return m_Entries; }
    world_volume* GetVolume(uint32_t p_nIndex);
    world_collision* GetCollision(uint32_t p_nIndex);
    void WakeVolume(uint32_t p_nVolume);
    void WakeCollision(uint32_t p_nCollision);
    void EndUpdateVolumes();
    void EndUpdateCollisions();

    // --- events from the game ---
    // Applies one event now (direct mode, or the replay of a stack entry);
    // indices are checked and a bad event is dropped with a report.
    bool ApplyEvent(int p_nKind, int32_t p_nA, int32_t p_nB, int32_t p_nC);
    // Whether an event (kind 0 to 17, payload as recorded) names only
    // objects of this script's tables.
    bool IsEventValid(int p_nKind, const int32_t* p_pPayload) const;
    void PushEvent3(int p_nKind, int32_t p_nA, int32_t p_nB, int32_t p_nC);
    void PushEvent2(int p_nKind, int32_t p_nA, int32_t p_nB);
    bool IsInVolume(uint32_t p_nVolume, uint32_t p_nEntity) const;
    void SetEntityLocalTest(FScriptEntityIsLocal p_fnTest) { m_fnEntityIsLocal = std::move(p_fnTest); }
    bool IsLocalEntity(int32_t p_nEntity) const;
    void NoteEntityTestMissing(int32_t p_nEntity);

    // --- snapshot ---
    bool RestoreState(const uint8_t* p_pData, uint32_t p_nSize);
    // Writes the current dynamic state in the snapshot layout.
    std::vector<uint8_t> WriteState() const;
    uint8_t* GetSnapshotBuffer() { return m_aSnapshot.data(); }
    uint32_t GetSnapshotSize() const { return m_nSnapshotSize; }
    uint32_t GetSnapshotCapacity() const { return k_nSnapshotCapacity; }
    void SetSnapshotSize(uint32_t p_nSize) { m_nSnapshotSize = p_nSize < k_nSnapshotCapacity ? p_nSize : k_nSnapshotCapacity; }

    CScriptNetwork& GetNetwork() { return *m_pNetwork; }
    const CScriptNetwork& GetNetwork() const { return *m_pNetwork; }

    // Run-time fault: ends the current block with a report.
    uint32_t Fault(uint32_t p_nPc, const char* p_pszFormat, ...) __attribute__((format(printf, 3, 4)));

    // --- interpreter state, public for the opcode handlers ---
    CScriptImage m_Image;
    uint32_t* m_pCode = nullptr;
    uint32_t m_nCodeSize = 0;
    uint32_t m_anStack[k_nStackSize] = {};
    int m_nStackCount = 0;
    uint8_t m_abBool[k_nStackSize] = {};
    int m_nBoolCount = 0;
    uint32_t m_anReg[2] = {0, 0};
    bool m_bStop = false;
    bool m_bAbort = false;
    uint32_t m_nBudget = 0;
    bool m_bInUpdate = false;
    bool m_bUpdateOver = false;
    uint32_t m_nUpdateBudget = 0;
    uint32_t m_nUpdateBudgetLimit = k_nMaxInstructionsPerUpdate;
    uint32_t m_nRunBudgetLimit = k_nMaxInstructionsPerRun;
    uint32_t m_nUpdatesCut = 0;
    int m_nDepth = 0;
    bool m_bSilentPass = false;
    bool m_bCutReported = false;
    bool m_bEntityTestReported = false;
    FOpcodeHandler m_afnOpcodes[65] = {};

    // The internal form of the code (script_fast.h): built on the first run
    // after loading, dropped with the image. While m_nCodePatched is not 0
    // (the initialisation passes rewrite a block's prologue) runs take the
    // reference loop over the image words.
    std::vector<SFastOp> m_aFast;
    bool m_bFastReady = false;
    uint32_t m_nFastGeneration = 0;
    int m_nCodePatched = 0;
    void TranslateCode();
    void DropTranslation();
    // Runs from p_nPc until the block stops: the internal form, falling back
    // to the reference loop (RunReference) for anything out of the ordinary.
    void RunFast(uint32_t p_nPc);
    void RunReference(uint32_t p_nPc);

    void ClearRunState();
    void EndUpdateEarly(uint32_t p_nPc);
    void RunInitBlock(uint32_t p_nBlock, bool p_bKeepMessages);

    // --- machine state, public for the opcode handlers and the network layer ---

    uint32_t m_nTime = 0;
    uint32_t m_nUpdateCounter = 1;
    std::vector<int32_t> m_aVariables;
    uint32_t m_aanWake[2][k_nWakeListSize] = {};
    uint32_t m_anWakeCount[2] = {0, 0};
    int m_nCollecting = 0;
    std::vector<uint32_t> m_aBlockStamp;
    std::vector<uint32_t> m_aBlockFlags;
    std::vector<world_volume> m_aVolumes;
    std::vector<uint32_t> m_aVolumeWoken;
    std::vector<uint32_t> m_aTouchedVolumes;
    uint32_t m_nTouchedVolumes = 0;
    std::vector<world_collision> m_aCollisions;
    std::vector<uint32_t> m_aCollisionWoken;
    std::vector<uint32_t> m_aTouchedCollisions;
    uint32_t m_nTouchedCollisions = 0;
    CScriptEntryPool m_Entries;
    CScriptTimerPool m_Delays{MAX_DELAY};
    CScriptTimerPool m_Durings{k_nDuringPoolSize};
    CScriptMessageQueue m_Queue;
    FScriptHostHook m_fnHostHook;
    FScriptPost m_afnPost[k_nSyncOperationCount] = {};
    FScriptQuery m_afnQuery[k_nSyncOperationCount] = {};
    FScriptEntityIsLocal m_fnEntityIsLocal;
    SScriptStatistics m_Stats;
    int m_nStatisticsLevel = 0;
    uint32_t m_nNextInitBlock = 0;
    uint32_t m_nRandomState = 1;
    uint32_t m_nRuntimeErrors = 0;
    std::vector<uint8_t> m_aSnapshot;
    uint32_t m_nSnapshotSize = 0;
    std::unique_ptr<CScriptNetwork> m_pNetwork;
    bool m_bTrace = false;
    std::vector<uint32_t> m_aTrace;

};

}  // namespace ZunScript
