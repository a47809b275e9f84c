// Script sound handles and the script sound commands (messages 1600-1800).
// Scripts never hold pointers: a voice reaches a script as its index-based
// handle (CSoundManager::GetScriptHandle), and a script's own handle number
// maps to such a voice handle or to a loop-sound slot.
#pragma once

#include <cstdint>

struct SScriptMessage;

class CScriptSoundHandles
{
public:
    static constexpr int k_nEntryCount = 100;
    struct SEntry
    {
        int32_t m_nHandle = 0;
        intptr_t m_nValue = 0;
        SEntry* m_pNext = nullptr;
        bool m_bFree = true;
    };

    CScriptSoundHandles() { Init(); }
    void Init();
    bool Add(int32_t p_nHandle, intptr_t p_nValue);
    SEntry* Find(int32_t p_nHandle);
    // Unlinks and frees the entry; returns it (its value stays readable until
    // the next Add) or null.
    SEntry* Remove(int32_t p_nHandle);
    void Clear();
    int GetUsedCount() const;

private:
    SEntry m_aEntries[k_nEntryCount];
    SEntry* m_pUsed = nullptr;
};

CScriptSoundHandles& GetScriptSoundHandles();

// Stops a slot of the gameplay loop-sound table; true when the slot was in
// use. Installed by the level session once it exists (null: no table).
using PFN_StopLoopSound = bool (*)(int32_t p_nSlot, float p_fFadeTime);
extern PFN_StopLoopSound g_pfnStopLoopSound;

class ISoundOwner;
// Finds what a world instance id names, as a sound owner (null: nothing).
// Installed by the world once it exists.
using PFN_FindSoundOwner = const ISoundOwner* (*)(int32_t p_nInstanceId);
extern PFN_FindSoundOwner g_pfnFindSoundOwner;

// Runs a script sound command on g_pSoundManager (argument 0 is a voice
// handle where the command takes a voice). Returns false for an id that is
// not a sound command (logged, nothing done) or without a sound manager.
bool HandleSoundCommand(const SScriptMessage& p_rMessage);

// The message pump's sound path for codes 1600-1800: argument 0 is looked
// up in the handle table first; for 1751 the handle is removed and a loop
// slot is stopped instead when it is one.
void RouteScriptSoundMessage(const SScriptMessage& p_rMessage);

// Gameplay command 1113 (a0 sound id, a1 volume x 100, a2 handle): a looping
// 2D sound, mapped to the handle when the script gives one.
void StartScriptLoopSound(const SScriptMessage& p_rMessage);

// Routes a drained script message that belongs to sound: the script sound
// commands 1600-1800, and, until the level session exists, its sound and
// music commands (1110 3D sound at an instance, 1112 2D sound, 1113 looping
// 2D sound with a handle, 1114 music timer, 1116 music mode, 1120 and 1123
// ambient events). False for any other code.
bool RouteSoundMessage(const SScriptMessage& p_rMessage);
