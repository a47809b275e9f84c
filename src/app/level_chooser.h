#pragma once

#include <cstddef>

// The developer's level chooser: ten recent level paths kept in "level.nam"
// (10 slots of 1024 bytes, zero-terminated; slot 0 is the current choice).
constexpr int kLevelNameSlotCount = 10;
constexpr int kLevelNameSize = 1024;
constexpr size_t kLevelNameFileSize = kLevelNameSlotCount * kLevelNameSize;
constexpr const char* kLevelNameFileName = "level.nam";

extern char g_aLevelNames[kLevelNameSlotCount][kLevelNameSize];
extern int g_nLevelNameCount;

// Reads the list; a missing or short file gives an empty list (false).
bool ReadLevelNames(const char* p_szPath);
// Writes the list back (whole or not at all); reports in French on failure.
bool WriteLevelNames(const char* p_szPath);
// Counts the non-empty slots (the entries shown).
int FillLevelList();
// The slot of the n-th shown entry, -1 when there is none.
int GetShownSlot(int p_nShownIndex);
// Puts a path in slot 0; the shown entries move down one slot and slot 9 falls off.
void AddLevelName(const char* p_szPath);
// Exchanges the n-th shown entry with slot 0.
void SelectLevelName(int p_nShownIndex);

// The chooser itself, as a terminal prompt on standard input (without a
// terminal, slot 0 is taken as it stands). Returns 1 on OK; Cancel empties
// slot 0 and exits with code 1.
int RunLevelChooser();
