/*
 * Gives the game plain functions over the current script machine, plus the work the machine does
 * not do itself. Compiled scripts are read from disk and pass one shared byte check before their
 * image is handed out. Game-side volume and collision reports become events on the network layer,
 * and the pending queries weigh enters against leaves on the local stack, so a report is not
 * posted twice. InitNetwork must run before messages 100 to 103 find their post and query
 * functions. At static initialisation a table of these functions is given to the lower layers,
 * which reach the machine through it.
 */
#include "script/zun_script.h"

#include "platform/log.h"
#include "platform/script_hooks.h"
#include "platform/zun_file.h"
#include "script/script_image.h"
#include "script/script_network.h"
#include "script/script_report.h"

#include <unistd.h>

namespace ZunScript {
namespace {

// Looked up again on every call, so no wrapper keeps a reference to a machine that is no longer
// the current one.
inline CScriptMachine& M() { return CScriptMachine::Current(); }

// The synchronised operations 100 to 103: posts record or apply events,
// queries look for pending ones on the local stack.
void PostSetVariable(CScriptMachine& m, int32_t p_nVariable, int32_t p_nValue, int32_t) {
    // The third payload word is fixed at -1. QuerySetVariable builds the same three words, so the
    // two must change together or a pending write will no longer be found.
    m.PushEvent3(e_ScriptEvent_SetVariable, p_nVariable, p_nValue, -1);
}
void PostVolumeEnter(CScriptMachine& m, int32_t s, int32_t v, int32_t e) { m.PushEvent3(e_ScriptEvent_VolumeEnter, s, v, e); }
// A leave is recorded under the VolumeMessageLeave kind, the one that both balance queries below
// count against VolumeEnter.
void PostVolumeLeave(CScriptMachine& m, int32_t s, int32_t v, int32_t e) { m.PushEvent3(e_ScriptEvent_VolumeMessageLeave, s, v, e); }
void PostVolumeIn(CScriptMachine& m, int32_t s, int32_t v, int32_t e) { m.PushEvent3(e_ScriptEvent_VolumeMessageIn, s, v, e); }

// The value is part of the payload looked for, so the question is whether this very assignment is
// pending, not whether the variable has some write waiting.
bool QuerySetVariable(CScriptMachine& m, int32_t p_nVariable, int32_t p_nValue, int32_t) {
    // The pending tests read the selected stack, so the selection comes first. It is not put back
    // afterwards: callers are left on the local stack.
    m.GetNetwork().SelectLocalStack();
    const int32_t anPayload[3] = {p_nVariable, p_nValue, -1};
    return m.GetNetwork().IsEventPending(e_ScriptEvent_SetVariable, anPayload, 3);
}
bool QueryEnterPending(CScriptMachine& m, int32_t s, int32_t v, int32_t e) {
    m.GetNetwork().SelectLocalStack();
    const int32_t anPayload[3] = {s, v, e};
    const CScriptNetwork& n = m.GetNetwork();
    // An enter counts as pending only while enters outnumber leaves for the same three words. Two
    // enters and one leave give 2 > 1, true; one of each gives 1 > 1, false, and QueryLeavePending
    // is then false as well.
    return n.CountPending(e_ScriptEvent_VolumeEnter, anPayload, 3) >
           n.CountPending(e_ScriptEvent_VolumeMessageLeave, anPayload, 3);
}
bool QueryLeavePending(CScriptMachine& m, int32_t s, int32_t v, int32_t e) {
    m.GetNetwork().SelectLocalStack();
    const int32_t anPayload[3] = {s, v, e};
    const CScriptNetwork& n = m.GetNetwork();
    return n.CountPending(e_ScriptEvent_VolumeMessageLeave, anPayload, 3) >
           n.CountPending(e_ScriptEvent_VolumeEnter, anPayload, 3);
}
bool QueryInPending(CScriptMachine& m, int32_t s, int32_t v, int32_t e) {
    m.GetNetwork().SelectLocalStack();
    const int32_t anPayload[3] = {s, v, e};
    return m.GetNetwork().IsMessageInPending(anPayload);
}

// Enters minus leaves still waiting for this volume and entity: one enter and two leaves give -1.
// Only two payload words are compared, so the third is filler. The caller must have selected the
// local stack, since this function does not.
int PersoPendingBalance(int32_t p_nVolume, int32_t p_nEntity) {
    const int32_t anPayload[3] = {p_nVolume, p_nEntity, 0};
    const CScriptNetwork& n = M().GetNetwork();
    return n.CountPending(e_ScriptEvent_VolumePersoEnter, anPayload, 2) -
           n.CountPending(e_ScriptEvent_VolumePersoLeave, anPayload, 2);
}

}  // namespace

// --- image -----------------------------------------------------------------

namespace {
// The checks on a compiled script's bytes: the whole file read, whole words
// past the header, the compiler version in the last word.
bool CheckScriptBytes(const char* p_pszPath, const uint8_t* p_pBytes, size_t p_nRead, uint32_t p_nSize) {
    // The least size is the header plus one word for the version, so a header of 10 words would
    // need 44 bytes. This test must stay ahead of the version read below: it is what guarantees
    // four bytes at the end, and it turns away an empty buffer before its pointer is used.
    if (p_nRead != p_nSize || p_nSize < 4 * (k_nHeaderWords + 1) || p_nSize % 4 != 0) {
        ReportFatal("ZunScript: script compile \"%s\" tronque ou illisible (%u octets lus sur %u)", p_pszPath,
                    static_cast<unsigned>(p_nRead), p_nSize);
        return false;
    }
    const uint8_t* pLast = p_pBytes + p_nSize - 4;
    // Put together byte by byte, lowest first, so neither the buffer's alignment nor the host's
    // byte order matters. Bytes 01 02 00 00 give 0x0201, which is 513.
    const uint32_t nVersion = uint32_t(pLast[0]) | uint32_t(pLast[1]) << 8 | uint32_t(pLast[2]) << 16 |
                              uint32_t(pLast[3]) << 24;
    if (nVersion != k_nCompilerVersion) {
        ReportFatal("Conflit: La version du compilateur est %d. La version de l'emulateur est %d\n",
                    static_cast<int>(nVersion), static_cast<int>(k_nCompilerVersion));
        return false;
    }
    return true;
}

// Reads and checks the script of an open file.
bool ReadCompiledScript(CZunFile& file, const char* p_pszPath, std::vector<uint8_t>& p_rImage) {
    const uint32_t nSize = file.GetSize();
    std::vector<uint8_t> aBuffer(nSize);
    // An empty file skips the read, as the vector's data pointer may then be null. The count of 0
    // still goes to the check, which refuses it as too short.
    const size_t nRead = nSize ? file.ReadBytes(aBuffer.data(), nSize) : 0;
    // Closed before the check, so the refused and the accepted script both leave the file closed.
    file.Close();
    if (!CheckScriptBytes(p_pszPath, aBuffer.data(), nRead, nSize))
        return false;
    // Swapping hands the bytes over without a copy, and happens only after the check. On failure
    // the caller's image stays as it was, which the loaders below have already made empty.
    p_rImage.swap(aBuffer);
    return true;
}
}  // namespace

bool LoadCompiledScript(const char* p_pszPath, std::vector<uint8_t>& p_rImage, bool p_bLiteralPath) {
    // Emptied before anything can fail, so a false return never leaves an earlier script in the
    // caller's vector.
    p_rImage.clear();
    CZunFile file;
    file.SetIgnoreRoot(p_bLiteralPath);
    // The null test comes first and stops Open from getting a null path. The report then prints an
    // empty name, since a null pointer must not reach %s.
    if (!p_pszPath || !file.Open(p_pszPath, e_ZunFileRead | e_ZunFileBinary)) {
        ReportFatal("ZunScript: impossible d'ouvrir le script compile \"%s\"", p_pszPath ? p_pszPath : "");
        return false;
    }
    return ReadCompiledScript(file, p_pszPath, p_rImage);
}

bool LoadCompiledScriptIfPresent(const char* p_pszPath, std::vector<uint8_t>& p_rImage, bool& p_rPresent,
                                 bool p_bLiteralPath) {
    p_rImage.clear();
    CZunFile file;
    file.SetIgnoreRoot(p_bLiteralPath);
    // Presence is settled before the bytes are judged. A false return therefore has two meanings:
    // p_rPresent false for no file, true for a file that was found but refused and reported.
    p_rPresent = p_pszPath != nullptr && file.OpenIfPresent(p_pszPath, e_ZunFileRead | e_ZunFileBinary);
    return p_rPresent && ReadCompiledScript(file, p_pszPath, p_rImage);
}

void ReadCompiledScriptIfPresent(const char* p_pszPath, SCompiledScriptRead& p_rOut, bool p_bLiteralPath) {
    // A result object may be reused, so every field goes back to its default first. A missing file
    // then leaves size 0, no bytes and m_bPresent false.
    p_rOut = SCompiledScriptRead();
    // A plain file under the data root: one open, one size and one read.
    uint64_t nSize = 0;
    // A literal or null path takes -1 and goes straight to the file object below. Descriptor 0 is
    // valid, hence the test against >= 0. This branch owns the descriptor and closes it before
    // returning.
    if (const int nFd = p_bLiteralPath || !p_pszPath ? -1 : OpenPlainZunFileForRead(p_pszPath, nSize); nFd >= 0) {
        p_rOut.m_bPresent = true;
        // As the file object gives its size (32 bits) and reads it.
        p_rOut.m_nSize = static_cast<uint32_t>(nSize);
        p_rOut.m_aBuffer.resize(p_rOut.m_nSize);
        // A short read is not an error here: the count is stored as it came, and
        // CheckCompiledScriptRead later compares it with m_nSize and reports the difference.
        p_rOut.m_nRead = p_rOut.m_nSize ? ReadZunDescriptor(nFd, p_rOut.m_aBuffer.data(), p_rOut.m_nSize) : 0;
        ::close(nFd);
        return;
    }
    // Reached when no plain descriptor was obtained, which does not yet mean the script is
    // missing. OpenIfPresent gives the final answer on presence.
    CZunFile file;
    file.SetIgnoreRoot(p_bLiteralPath);
    p_rOut.m_bPresent = p_pszPath != nullptr && file.OpenIfPresent(p_pszPath, e_ZunFileRead | e_ZunFileBinary);
    if (!p_rOut.m_bPresent)
        return;
    // As ReadCompiledScript reads.
    p_rOut.m_nSize = file.GetSize();
    p_rOut.m_aBuffer.resize(p_rOut.m_nSize);
    p_rOut.m_nRead = p_rOut.m_nSize ? file.ReadBytes(p_rOut.m_aBuffer.data(), p_rOut.m_nSize) : 0;
    file.Close();
}

// m_bPresent is not consulted, so an absent script, with size 0, would be reported as truncated.
// Callers must test it first. A refused read keeps its bytes, while an accepted one is left with
// an empty buffer and cannot be checked again.
bool CheckCompiledScriptRead(const char* p_pszPath, SCompiledScriptRead& p_rRead, std::vector<uint8_t>& p_rImage) {
    p_rImage.clear();
    if (!CheckScriptBytes(p_pszPath, p_rRead.m_aBuffer.data(), p_rRead.m_nRead, p_rRead.m_nSize))
        return false;
    p_rImage.swap(p_rRead.m_aBuffer);
    return true;
}

// The vector's own length stands for both the bytes read and the stated size, so for ordinary
// sizes only the length and version rules can refuse. At 4294967300 bytes the 32-bit size wraps to
// 4, the two differ, and the script is refused.
bool CheckCompiledScript(const char* p_pszPath, const std::vector<uint8_t>& p_rBytes) {
    // A size past 32 bits differs from its 32-bit word: refused as unreadable.
    return CheckScriptBytes(p_pszPath ? p_pszPath : "", p_rBytes.data(), p_rBytes.size(),
                            static_cast<uint32_t>(p_rBytes.size()));
}

bool BuildFromImage(const std::vector<uint8_t>& p_rImage) { return M().BuildFromImage(p_rImage.data(), p_rImage.size()); }
void Free() { M().Free(); }

// --- machine ---------------------------------------------------------------

void InitOpcodeTable() { M().InitOpcodeTable(); }
void ExecuteBlock(uint32_t p_nAddress) { M().ExecuteBlock(p_nAddress); }
void Reset() { M().Reset(); }
bool RunNextInitBlock() { return M().RunNextInitBlock(); }
uint32_t Update() {
    // The result is kept until the statistics have been added, so the debug text describes the
    // machine after this update, not before it.
    const uint32_t n = M().Update();
    ShowStatistics();
    return n;
}
void SetTime(uint32_t p_nTime) { M().SetTime(p_nTime); }
void WriteVariable(uint32_t p_nVariable, int32_t p_nValue) { M().WriteVariable(p_nVariable, p_nValue); }
void WakeBlock(uint32_t p_nBlock) { M().WakeBlock(p_nBlock); }
uint32_t FindBlockOfOffset(uint32_t p_nOffset) { return M().FindBlockOfOffset(p_nOffset); }
FScriptHostHook SetHostHook(FScriptHostHook p_fnHook) { return M().SetHostHook(std::move(p_fnHook)); }
bool RestoreState(const uint8_t* p_pData, uint32_t p_nSize) { return M().RestoreState(p_pData, p_nSize); }
uint8_t* GetSnapshotBuffer(uint32_t* p_pSize) {
    // The size is optional: a caller that needs only the buffer may pass null.
    if (p_pSize) *p_pSize = M().GetSnapshotSize();
    return M().GetSnapshotBuffer();
}
void ShowStatistics() {
    // Each line goes through "%s", so a percent sign inside a statistic is printed and not taken
    // as a format directive.
    for (const std::string& sLine : M().ShowStatistics()) AddDebugText("%s", sLine.c_str());
}
const char* GetString(int32_t p_nValue) { return M().GetString(static_cast<uint32_t>(p_nValue)); }

// --- messages --------------------------------------------------------------

SScriptMessage* AllocInitMessage() { return M().GetQueue().AllocInitMessage(); }
int GetMessageCount() { return M().GetQueue().GetCount(); }
const SScriptMessage& GetMessage(int p_nIndex) { return M().GetQueue().GetMessage(p_nIndex); }
void ClearMessages() { M().GetQueue().Clear(); }
// Sent to the machine and not straight to its queue, because the machine holds the synchronised
// operations that InitNetwork installs.
void PostMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC) { M().PostMessage(p_nId, p_nA, p_nB, p_nC); }
bool QueryMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC) {
    return M().QueryMessage(p_nId, p_nA, p_nB, p_nC);
}

// --- delays, durings, volumes, collisions ----------------------------------

void AddDelay(uint32_t p_nOffset, uint32_t p_nDueTime) { M().AddDelay(p_nOffset, p_nDueTime); }
int64_t PopDueDelay(uint32_t p_nNow) { return M().PopDueDelay(p_nNow); }
void CancelBlockDelays(uint32_t p_nBlock) { M().CancelBlockDelays(p_nBlock); }
void AddDuring(uint32_t p_nOffset, uint32_t p_nEndTime) { M().AddDuring(p_nOffset, p_nEndTime); }
int64_t NextDuring(uint32_t p_nNow) { return M().NextDuring(p_nNow); }
void ResetDelays() { M().ResetDelays(); }
void ResetDurings() { M().ResetDurings(); }
void ResetEntries() { M().ResetEntries(); }
void WakeVolume(uint32_t p_nVolume) { M().WakeVolume(p_nVolume); }
void WakeCollision(uint32_t p_nCollision) { M().WakeCollision(p_nCollision); }
void EndUpdateVolumes() { M().EndUpdateVolumes(); }
void EndUpdateCollisions() { M().EndUpdateCollisions(); }
world_volume* GetVolume(uint32_t p_nIndex) { return M().GetVolume(p_nIndex); }
world_collision* GetCollision(uint32_t p_nIndex) { return M().GetCollision(p_nIndex); }

// --- events ----------------------------------------------------------------

void SetVariable(int32_t p_nVariable, int32_t p_nValue) { M().PostMessage(e_ScriptSync_SetVariable, p_nVariable, p_nValue, 0); }
void PushEvent3(int p_nKind, int32_t p_nA, int32_t p_nB, int32_t p_nC) { M().PushEvent3(p_nKind, p_nA, p_nB, p_nC); }
void PushEvent2(int p_nKind, int32_t p_nA, int32_t p_nB) { M().PushEvent2(p_nKind, p_nA, p_nB); }
// These perso and collision events are pushed directly with two payload words and do not pass
// through PostMessage. PersoPendingBalance relies on that payload when it compares only the volume
// and the entity.
void PostVolumePersoEnter(int32_t v, int32_t e) { PushEvent2(e_ScriptEvent_VolumePersoEnter, v, e); }
void PostVolumePersoIn(int32_t v, int32_t e) { PushEvent2(e_ScriptEvent_VolumePersoIn, v, e); }
void PostVolumePersoLeave(int32_t v, int32_t e) { PushEvent2(e_ScriptEvent_VolumePersoLeave, v, e); }
void PostCollisionPress(int32_t c, int32_t e) { PushEvent2(e_ScriptEvent_CollisionPress, c, e); }
void PostCollisionMessageIn(int32_t c, int32_t e) { PushEvent2(e_ScriptEvent_CollisionMessageIn, c, e); }
void PostCollisionUnPress(int32_t c, int32_t e) { PushEvent2(e_ScriptEvent_CollisionUnPress, c, e); }
void PostCollisionPersoPress(int32_t c, int32_t e) { PushEvent2(e_ScriptEvent_CollisionPersoPress, c, e); }
void PostCollisionPersoIn(int32_t c, int32_t e) { PushEvent2(e_ScriptEvent_CollisionPersoIn, c, e); }
void PostCollisionPersoUnpress(int32_t c, int32_t e) { PushEvent2(e_ScriptEvent_CollisionPersoUnpress, c, e); }
// True only for a net enter. If an enter and a leave are both waiting the balance is 0, and
// neither this nor IsPersoLeavePending holds.
bool IsPersoEnterPending(int32_t p_nVolume, int32_t p_nEntity) {
    M().GetNetwork().SelectLocalStack();
    return PersoPendingBalance(p_nVolume, p_nEntity) > 0;
}
bool IsPersoLeavePending(int32_t p_nVolume, int32_t p_nEntity) {
    M().GetNetwork().SelectLocalStack();
    return PersoPendingBalance(p_nVolume, p_nEntity) < 0;
}
bool IsInVolume(int32_t p_nVolume, int32_t p_nEntity) {
    return M().IsInVolume(static_cast<uint32_t>(p_nVolume), static_cast<uint32_t>(p_nEntity));
}
// Posts one leave for each volume the entity is in or about to be in. A second call before the
// events are processed adds nothing, because the leaves already recorded answer the pending test.
void LeaveAllVolumes(int32_t p_nEntity) {
    const uint32_t nVolumes = M().GetImage().GetVolumeCount();
    for (uint32_t v = 0; v < nVolumes; ++v) {
        const int32_t nVolume = static_cast<int32_t>(v);
        // Inside with nothing pending: a leave is posted. Inside with a leave waiting, balance -1:
        // skipped. Not yet inside with an enter waiting, balance 1: a leave is posted and brings
        // the balance to 0.
        if ((IsInVolume(nVolume, p_nEntity) || IsPersoEnterPending(nVolume, p_nEntity)) &&
            !IsPersoLeavePending(nVolume, p_nEntity)) {
            PostVolumePersoLeave(nVolume, p_nEntity);
        }
    }
}
void FeedTriggerVolume(int32_t p_nSource, int32_t p_nVolume, int32_t p_nEntity, bool p_bInside) {
    // An entity counts as in from the moment its enter is pending, so a shape tested again before
    // the event is processed does not post a second enter. Tests of inside, inside, outside,
    // outside post enter, message-in, leave and then nothing.
    if (IsInVolume(p_nVolume, p_nEntity) || QueryMessage(e_ScriptSync_VolumeEnter, p_nSource, p_nVolume, p_nEntity)) {
        // With a leave already waiting nothing more is posted, even if the entity is back inside.
        // A new enter can follow only once IsInVolume no longer holds.
        if (!QueryMessage(e_ScriptSync_VolumeLeave, p_nSource, p_nVolume, p_nEntity)) {
            PostMessage(p_bInside ? e_ScriptSync_VolumeMessageIn : e_ScriptSync_VolumeLeave, p_nSource, p_nVolume,
                        p_nEntity);
        }
    } else if (p_bInside) {
        PostMessage(e_ScriptSync_VolumeEnter, p_nSource, p_nVolume, p_nEntity);
    }
}
void SetEntityLocalTest(FScriptEntityIsLocal p_fnTest) { M().SetEntityLocalTest(std::move(p_fnTest)); }

// --- network ---------------------------------------------------------------

void InitNetwork() {
    // Each operation pairs the function that records an event with the one that looks for it, and
    // both must agree on event kind and payload. The enter and leave queries also count each
    // other's kind, so changing one pair affects the other.
    CScriptMachine& m = M();
    m.InstallSyncOperation(e_ScriptSync_SetVariable, PostSetVariable, QuerySetVariable);
    m.InstallSyncOperation(e_ScriptSync_VolumeEnter, PostVolumeEnter, QueryEnterPending);
    m.InstallSyncOperation(e_ScriptSync_VolumeLeave, PostVolumeLeave, QueryLeavePending);
    m.InstallSyncOperation(e_ScriptSync_VolumeMessageIn, PostVolumeIn, QueryInPending);
    m.GetNetwork().InitNetwork();
}
void CreateStacks() { M().GetNetwork().CreateStacks(); }
void ResetNetworkSync() { M().GetNetwork().ResetNetworkSync(); }
void SetDirectMode() { M().GetNetwork().SetDirectMode(); }
void LeaveDirectMode() { M().GetNetwork().LeaveDirectMode(); }
void SetFreeze(bool p_bFreeze) { M().GetNetwork().SetFreeze(p_bFreeze); }
bool IsFrozen() { return M().GetNetwork().IsFrozen(); }
void SetStackActive(int p_nStack, bool p_bActive) { M().GetNetwork().SetStackActive(p_nStack, p_bActive); }
bool IsStackActive(int p_nStack) { return M().GetNetwork().IsStackActive(p_nStack); }
void SetPeerSynced(int p_nPeer) { M().GetNetwork().SetPeerSynced(p_nPeer); }
uint16_t GetCurrentTick() { return M().GetNetwork().GetCurrentTick(); }
uint16_t GetProcessedTick() { return M().GetNetwork().GetProcessedTick(); }
uint32_t GetStackTickCount(int p_nStack) { return M().GetNetwork().GetStackTickCount(p_nStack); }
uint16_t EndTick() { return M().GetNetwork().EndTick(); }
int ProcessTick() { return M().GetNetwork().ProcessTick(); }
// The pending queries above select the local stack themselves, so this call is not needed before
// them.
int SelectLocalStack() { return M().GetNetwork().SelectLocalStack(); }

// --- the entry points of the layers below ------------------------------------

namespace {
// Runs before main, so it only takes function addresses and must not call M(). Each hook finds the
// current machine when it is called, and the table stays valid if that machine changes.
SScriptHooks MakeScriptHooks() {
    SScriptHooks h;
    h.m_pfnSetVariable = SetVariable;
    h.m_pfnCancelBlockDelays = CancelBlockDelays;
    h.m_pfnPostMessage = PostMessage;
    h.m_pfnQueryMessage = QueryMessage;
    h.m_pfnIsInVolume = IsInVolume;
    h.m_pfnIsPersoEnterPending = IsPersoEnterPending;
    h.m_pfnIsPersoLeavePending = IsPersoLeavePending;
    h.m_pfnPostVolumePersoEnter = PostVolumePersoEnter;
    h.m_pfnPostVolumePersoIn = PostVolumePersoIn;
    h.m_pfnPostVolumePersoLeave = PostVolumePersoLeave;
    h.m_pfnPostCollisionPress = PostCollisionPress;
    h.m_pfnPostCollisionMessageIn = PostCollisionMessageIn;
    h.m_pfnPostCollisionUnPress = PostCollisionUnPress;
    h.m_pfnPostCollisionPersoPress = PostCollisionPersoPress;
    h.m_pfnPostCollisionPersoIn = PostCollisionPersoIn;
    h.m_pfnPostCollisionPersoUnpress = PostCollisionPersoUnpress;
    return h;
}
// Installed before main: every program that holds the script machine has the
// engine's instances and the sound layer reach it.
const bool s_bScriptHooksInstalled = (SetScriptHooks(MakeScriptHooks()), true);
}  // namespace

}  // namespace ZunScript
