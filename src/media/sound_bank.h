// The sound items (type 0) of the engine's resource banks: the sound
// manager's reader and freer of type-0 items, and the loading, freeing and
// lookup of sound banks through the resource bank module. The play functions
// and the script commands reach sounds only through GetSoundBankResource.
#pragma once

#include <cstdint>

struct SSoundResource;

constexpr int k_nSoundBankCount = 16;

// Registers the type-0 reader and freer with the resource banks (the readers
// that InstallResourceReaders installs with sounds on).
void RegisterSoundResourceReader();
// Reads the sound items of a bank file (a data path) into a bank (-1: the
// bank of the file's header); the bank's previous sounds are freed. False
// when the file cannot be read or its header is refused (a bad tag, a bank
// number above 15, an item past the end of the file): the faults are logged
// and the bank keeps its sounds. Items that are refused read as null.
bool LoadSoundBankFile(const char* p_szPath, int p_nBank);
// The same from bytes already in memory (p_szName names them in the log).
bool LoadSoundBankImage(const uint8_t* p_pData, uint32_t p_nSize, int p_nBank, const char* p_szName = "memory");
void FreeSoundBank(int p_nBank);
void FreeAllSoundBanks();
// Resource id: bank << 24 | type << 16 | index. Null unless type 0 and the
// index lies below the bank's count.
SSoundResource* GetSoundBankResource(uint32_t p_nId);
int GetSoundBankCount(int p_nBank);
