/*
 * Fills, frees and queries the sound part of resource banks without keeping a table of its own:
 * the items live in the resource bank module. LoadSoundBankFile reads a whole file into memory and
 * passes the bytes to LoadSoundBankImage, which checks the header, installs the sound callbacks
 * for the target bank and then has the module read the items. A lookup checks the type in the
 * packed id before it asks the module.
 */
#include "media/sound_bank.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound_resource.h"
#include "platform/log.h"
#include "platform/zun_file.h"
#include "render/resources/resource_banks.h"

namespace
{
constexpr uint32_t k_nSoundTypeMask = 1u << e_Resource_Sound;
constexpr size_t k_nBankHeaderBytes = 14; // tag, version, sentinel, unused byte, bank

void* ReadSoundResource(CResourceItem& p_Item, void*)
{
    return ReadSoundPayload(p_Item.GetData(), p_Item.GetSize());
}

void FreeSoundResource(void* p_pItem, void*)
{
    FreeSoundItem(static_cast<SSoundResource*>(p_pItem));
}

void NoBankBegin(const SResourceFileHeader&, void*) {}
void NoBankEnd(void*) {}

void InstallSoundReader(int p_nBank)
{
    SetResourceCallbacks(p_nBank, e_Resource_Sound, ReadSoundResource, nullptr, FreeSoundResource, nullptr, NoBankBegin,
                         nullptr, NoBankEnd, nullptr);
}

// Shown in a box when boxes are on, always logged (the game turns boxes off
// before it loads its sounds).
void ReportBankFault(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
void ReportBankFault(const char* p_szFormat, ...)
{
    char szText[512];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    // The finished text goes through "%s" so that a percent sign in a file name is not taken as a
    // format again.
    ErrorBox("%s", szText);
    LogPrint("%s", szText);
}

uint32_t ReadU32(const uint8_t* p_pData)
{
    // Joins the bytes lowest first, whatever the alignment or byte order of the machine: 02 01 00
    // 00 gives 258.
    return uint32_t(p_pData[0]) | (uint32_t(p_pData[1]) << 8) | (uint32_t(p_pData[2]) << 16) |
           (uint32_t(p_pData[3]) << 24);
}
} // namespace

void RegisterSoundResourceReader()
{
    SetSoundResourceReader(ReadSoundResource, FreeSoundResource, nullptr);
}

bool LoadSoundBankImage(const uint8_t* p_pData, uint32_t p_nSize, int p_nBank, const char* p_szName)
{
    // The header faults the bank module only shows in a box (which the game
    // switches off) are logged here; a file that is not a resource file at
    // all is refused rather than read as one.
    if (p_pData == nullptr || p_nSize < k_nBankHeaderBytes)
    {
        ReportBankFault("Sound bank %s: %u bytes, too short for a resource file", p_szName, p_nSize);
        return false;
    }
    if (std::memcmp(p_pData, "RKET", 4) != 0)
    {
        ReportBankFault("Sound bank %s: not a resource file (tag %02X %02X %02X %02X)", p_szName, p_pData[0], p_pData[1],
                 p_pData[2], p_pData[3]);
        return false;
    }
    const int32_t nVersion = int32_t(ReadU32(p_pData + 4));
    if (nVersion != kResourceFileVersion)
        ReportBankFault("Sound bank %s: file version %d, the reader's is %d; read anyway", p_szName, nVersion,
                 kResourceFileVersion);
    const int nHeaderBank = p_pData[13];
    // A bank number of 0 or more from the caller wins over the header's, which is then not
    // checked: a header saying 200 still loads into bank 3 when 3 is asked for. With -1 the
    // header's number must be below 16.
    if (p_nBank >= k_nSoundBankCount || (p_nBank < 0 && nHeaderBank >= k_nSoundBankCount))
    {
        ReportBankFault("Sound bank %s: bank %d refused", p_szName, p_nBank >= 0 ? p_nBank : nHeaderBank);
        return false;
    }
    const int nBank = p_nBank >= 0 ? p_nBank : nHeaderBank;
    // ReadResourceMemory is given no reader, so the callbacks of this bank must be in place before
    // the call.
    InstallSoundReader(nBank);
    if (!ReadResourceMemory(p_pData, p_nSize, k_nSoundTypeMask, nBank))
    {
        ReportBankFault("Sound bank %s refused: %s", p_szName, GetLastResourceMessage());
        return false;
    }
    return true;
}

bool LoadSoundBankFile(const char* p_szPath, int p_nBank)
{
    CZunFile File;
    if (p_szPath == nullptr || !File.Open(p_szPath, e_ZunFileRead | e_ZunFileBinary, false))
    {
        LogPrint("Sound bank: cannot open %s", p_szPath != nullptr ? p_szPath : "(none)");
        return false;
    }
    std::vector<uint8_t> aData(File.GetSize());
    const size_t nRead = aData.empty() ? 0 : File.ReadBytes(aData.data(), aData.size());
    File.Close();
    // Cut to what was really read, so that a short read does not pass zero bytes off as file data;
    // an empty file then fails the size check.
    aData.resize(nRead);
    return LoadSoundBankImage(aData.data(), uint32_t(aData.size()), p_nBank, p_szPath);
}

void FreeSoundBank(int p_nBank)
{
    if (p_nBank < 0 || p_nBank >= k_nSoundBankCount || GetResourceSlot(p_nBank, e_Resource_Sound) == nullptr ||
        GetResourceSlot(p_nBank, e_Resource_Sound)->m_bLoaded == 0)
        return;
    FreeResourceBank(p_nBank, k_nSoundTypeMask);
}

void FreeAllSoundBanks()
{
    for (int b = 0; b < k_nSoundBankCount; ++b)
        FreeSoundBank(b);
    EndSoundBank();
}

SSoundResource* GetSoundBankResource(uint32_t p_nId)
{
    // 0x03000005 is bank 3, type 0, index 5; an id of another type must not be cast to a sound.
    if (((p_nId >> 16) & 0xFF) != uint32_t(e_Resource_Sound))
        return nullptr;
    return static_cast<SSoundResource*>(GetBankResource(p_nId));
}

int GetSoundBankCount(int p_nBank)
{
    return GetResourceCount(p_nBank, e_Resource_Sound);
}
