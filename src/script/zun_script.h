// The level-script machine as the game calls it. Every function acts on the
// current machine (CScriptMachine::Current()); there is one in the game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_event_kind.h"
#include "script/script_machine.h"
#include "script/script_message.h"

namespace ZunScript {

// --- image ---
// Reads the whole file (under the data root, or as given when p_bLiteralPath)
// and checks the compiler version; false, reported, when the file is missing,
// unreadable, truncated or of another version. The level load then fails.
bool LoadCompiledScript(const char* p_pszPath, std::vector<uint8_t>& p_rImage, bool p_bLiteralPath = false);
// LoadCompiledScript for a script that may be missing: a file that is not
// there is no report, p_rPresent false. A present file is read and checked
// as above, p_rPresent true.
bool LoadCompiledScriptIfPresent(const char* p_pszPath, std::vector<uint8_t>& p_rImage, bool& p_rPresent,
                                 bool p_bLiteralPath = false);
// LoadCompiledScriptIfPresent in two halves, for a reader that reads on one
// thread and reports on another: the read (no report) and then the checks
// with their reports, which give the same image and the same answer.
struct SCompiledScriptRead
{
    bool m_bPresent = false;
    uint32_t m_nSize = 0; // the size the file states
    size_t m_nRead = 0;   // the bytes read of it
    std::vector<uint8_t> m_aBuffer;
};
void ReadCompiledScriptIfPresent(const char* p_pszPath, SCompiledScriptRead& p_rOut, bool p_bLiteralPath = false);
// False (reported) for a damaged script; true with the image (moved out of
// the read) otherwise. Only for a present file.
bool CheckCompiledScriptRead(const char* p_pszPath, SCompiledScriptRead& p_rRead, std::vector<uint8_t>& p_rImage);
// The same checks on bytes already read (p_pszPath names them in the report):
// true when they are a compiled script of this version, the image as they are.
bool CheckCompiledScript(const char* p_pszPath, const std::vector<uint8_t>& p_rBytes);
// Verifies the image and prepares the run-time state; false (reported) for a bad image.
bool BuildFromImage(const std::vector<uint8_t>& p_rImage);
void Free();

// --- machine ---
void InitOpcodeTable();
void ExecuteBlock(uint32_t p_nAddress);
void Reset();
bool RunNextInitBlock();
uint32_t Update();
void SetTime(uint32_t p_nTime);
void WriteVariable(uint32_t p_nVariable, int32_t p_nValue);
void WakeBlock(uint32_t p_nBlock);
uint32_t FindBlockOfOffset(uint32_t p_nOffset);
FScriptHostHook SetHostHook(FScriptHostHook p_fnHook);
bool RestoreState(const uint8_t* p_pData, uint32_t p_nSize);
uint8_t* GetSnapshotBuffer(uint32_t* p_pSize);
// Adds the statistics lines to the on-screen debug text.
void ShowStatistics();
// Text of a string value pushed by a script (its string index), or null.
const char* GetString(int32_t p_nValue);

// --- messages ---
SScriptMessage* AllocInitMessage();
int GetMessageCount();
const SScriptMessage& GetMessage(int p_nIndex);
void ClearMessages();
void PostMessage(int p_nId, int32_t p_nA = 0, int32_t p_nB = 0, int32_t p_nC = 0);
bool QueryMessage(int p_nId, int32_t p_nA = 0, int32_t p_nB = 0, int32_t p_nC = 0);

// --- delays, durings, volumes, collisions ---
void AddDelay(uint32_t p_nOffset, uint32_t p_nDueTime);
int64_t PopDueDelay(uint32_t p_nNow);
void CancelBlockDelays(uint32_t p_nBlock);
void AddDuring(uint32_t p_nOffset, uint32_t p_nEndTime);
int64_t NextDuring(uint32_t p_nNow);
void ResetDelays();
void ResetDurings();
void ResetEntries();
void WakeVolume(uint32_t p_nVolume);
void WakeCollision(uint32_t p_nCollision);
void EndUpdateVolumes();
void EndUpdateCollisions();
world_volume* GetVolume(uint32_t p_nIndex);
world_collision* GetCollision(uint32_t p_nIndex);

// --- events from the game ---
void SetVariable(int32_t p_nVariable, int32_t p_nValue);
void PushEvent3(int p_nKind, int32_t p_nA, int32_t p_nB, int32_t p_nC);
void PushEvent2(int p_nKind, int32_t p_nA, int32_t p_nB);
void PostVolumePersoEnter(int32_t p_nVolume, int32_t p_nEntity);
void PostVolumePersoIn(int32_t p_nVolume, int32_t p_nEntity);
void PostVolumePersoLeave(int32_t p_nVolume, int32_t p_nEntity);
void PostCollisionPress(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionMessageIn(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionUnPress(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionPersoPress(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionPersoIn(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionPersoUnpress(int32_t p_nCollision, int32_t p_nEntity);
bool IsPersoEnterPending(int32_t p_nVolume, int32_t p_nEntity);
bool IsPersoLeavePending(int32_t p_nVolume, int32_t p_nEntity);
bool IsInVolume(int32_t p_nVolume, int32_t p_nEntity);
void LeaveAllVolumes(int32_t p_nEntity);
// How a model's trigger shape reports an entity for one of its script
// volumes (inside: the entity's point lies inside every plane of the shape).
void FeedTriggerVolume(int32_t p_nSource, int32_t p_nVolume, int32_t p_nEntity, bool p_bInside);
// Which entities this machine controls (bit 0x200 of a world instance's
// flags in the game); without a test only the host records entity events.
void SetEntityLocalTest(FScriptEntityIsLocal p_fnTest);

// --- network synchronisation ---
void InitNetwork();
void CreateStacks();
void ResetNetworkSync();
void SetDirectMode();
void LeaveDirectMode();
void SetFreeze(bool p_bFreeze);
bool IsFrozen();
void SetStackActive(int p_nStack, bool p_bActive);
bool IsStackActive(int p_nStack);
void SetPeerSynced(int p_nPeer);
uint16_t GetCurrentTick();
uint16_t GetProcessedTick();
uint32_t GetStackTickCount(int p_nStack);
uint16_t EndTick();
int ProcessTick();
int SelectLocalStack();

}  // namespace ZunScript
