// Stand-in reader of the sound items (type 0) of resource bank files
// (".rck"), until the engine's resource banks exist: it reads the file
// header and the type-0 items and nothing else. The play functions and the
// script commands reach sounds only through GetSoundBankResource, so the
// real bank module replaces this file alone.
#pragma once

#include <cstdint>

struct SSoundResource;

constexpr int k_nSoundBankCount = 16;
constexpr int k_nSoundBankMaxItems = 65536;
constexpr uint32_t k_nSoundBankMaxFileSize = 256u * 1024 * 1024;

// Reads the sound items of a bank file into a bank (-1: the bank of the
// file's header). The bank is freed first. False (reported) when the file
// cannot be read or its header is not usable; items that are refused read
// as null.
bool LoadSoundBankFile(const char* p_szPath, int p_nBank);
// The same from bytes already in memory.
bool LoadSoundBankImage(const uint8_t* p_pData, uint32_t p_nSize, int p_nBank);
void FreeSoundBank(int p_nBank);
void FreeAllSoundBanks();
// Resource id: bank << 24 | type << 16 | index. Null unless type 0 and the
// index lies below the bank's count.
SSoundResource* GetSoundBankResource(uint32_t p_nId);
int GetSoundBankCount(int p_nBank);
