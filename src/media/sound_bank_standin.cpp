/*
 * Keeps the sound items in its own vectors, one per bank, and fills them straight from the bytes
 * of a bank file. LoadSoundBankFile collects the file in memory up to a size limit;
 * LoadSoundBankImage checks the header, empties the target bank and reads the items one after
 * another. The banks own their items, so a pointer from GetSoundBankResource is good until its
 * bank is loaded again or freed.
 */
#include "media/sound_bank_standin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound_resource.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/outside_file.h"

namespace
{
constexpr uint32_t k_nHeaderSize = 56;
// The index in a bank is the index in the sound id, so an item that cannot be read keeps its place
// as a null entry.
std::vector<SSoundResource*> g_aBanks[k_nSoundBankCount];

int32_t ReadI32(const uint8_t* p_pData)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p_pData[0]) | (static_cast<uint32_t>(p_pData[1]) << 8) |
                                (static_cast<uint32_t>(p_pData[2]) << 16) | (static_cast<uint32_t>(p_pData[3]) << 24));
}
} // namespace

bool LoadSoundBankImage(const uint8_t* p_pData, uint32_t p_nSize, int p_nBank)
{
    if (p_pData == nullptr || p_nSize < k_nHeaderSize)
    {
        ErrorBox("Fichier de ressources invalide.\n");
        return false;
    }
    if (std::memcmp(p_pData, "RKET", 4) != 0)
        ErrorBox("Fichier de ressources invalide.\n");
    const int32_t nVersion = ReadI32(p_pData + 4);
    if (nVersion < 0)
        ErrorBox("Version du fichier de ressources trop vielle: %d.\n, La version du chargeur de ressources est %d.\n On "
                 "continue quand meme hein?",
                 nVersion, 0);
    else if (nVersion > 0)
        ErrorBox("Version du fichier de ressources trop recente: %d.\n La version du chargeur de ressources est %d.\n On "
                 "continue quand meme hein?",
                 nVersion, 0);
    const int nHeaderBank = p_pData[13];
    // Checked even when the caller names a bank: a header with bank 16 is refused although p_nBank
    // is 3.
    if (nHeaderBank > 15)
    {
        ErrorBox("Numero de banque du fichier de ressource incorrect %d possibilite[%d, %d].\n On saute.\n", nHeaderBank,
                 0, 15);
        return false;
    }
    const int nBank = p_nBank >= 0 ? p_nBank : nHeaderBank;
    if (nBank >= k_nSoundBankCount)
        return false;
    const int32_t nCount = ReadI32(p_pData + 32);
    // Tested before the cast to size_t below, where a negative count would turn into a huge one.
    if (nCount < 0 || nCount > k_nSoundBankMaxItems)
    {
        ErrorBox("Fichier de ressources invalide.\n");
        LogPrint("Sound bank: item count %d refused", nCount);
        return false;
    }
    // The old sounds go only after the header checks have passed, so a file refused above leaves
    // the bank as it was.
    FreeSoundBank(nBank);
    std::vector<SSoundResource*>& rBank = g_aBanks[nBank];
    rBank.assign(static_cast<size_t>(nCount), nullptr);
    size_t nOffset = k_nHeaderSize;
    for (int32_t i = 0; i < nCount; ++i)
    {
        // Stays 0 when ReadSoundItem does not report a size, which ends the loop; the entries
        // after this one then remain null.
        size_t nItemSize = 0;
        rBank[static_cast<size_t>(i)] = ReadSoundItem(p_pData + nOffset, p_nSize - nOffset, &nItemSize);
        if (nItemSize == 0)
        {
            // The items after one whose size cannot be read cannot be found.
            LogPrint("Sound bank %d: items from %d on are missing", nBank, i);
            break;
        }
        // Items lie back to back: with a first item of 100 bytes the second starts at 56 + 100 =
        // 156.
        nOffset += nItemSize;
    }
    return true;
}

bool LoadSoundBankFile(const char* p_szPath, int p_nBank)
{
    std::string sPath;
    if (p_szPath == nullptr || !ResolveDataPath(p_szPath, false, sPath))
        return false;
    FILE* pFile = OpenOutsideStream(sPath, "rb");
    if (pFile == nullptr)
    {
        LogPrint("Sound bank: cannot open %s: %s", p_szPath, std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> aData;
    uint8_t aChunk[65536];
    size_t nRead = 0;
    bool bTooLarge = false;
    while ((nRead = std::fread(aChunk, 1, sizeof(aChunk), pFile)) > 0)
    {
        // Tested before the chunk is added, so aData does not grow past the limit.
        if (aData.size() + nRead > k_nSoundBankMaxFileSize)
        {
            bTooLarge = true;
            break;
        }
        aData.insert(aData.end(), aChunk, aChunk + nRead);
    }
    std::fclose(pFile);
    if (bTooLarge)
    {
        LogPrint("Sound bank: %s is too large", p_szPath);
        return false;
    }
    return LoadSoundBankImage(aData.data(), static_cast<uint32_t>(aData.size()), p_nBank);
}

void FreeSoundBank(int p_nBank)
{
    if (p_nBank < 0 || p_nBank >= k_nSoundBankCount)
        return;
    for (SSoundResource* pResource : g_aBanks[p_nBank])
        FreeSoundItem(pResource);
    // Without this the bank would keep pointers to freed items, and lookups and the count would
    // still see them.
    g_aBanks[p_nBank].clear();
}

void FreeAllSoundBanks()
{
    for (int b = 0; b < k_nSoundBankCount; ++b)
        if (!g_aBanks[b].empty())
            FreeSoundBank(b);
    EndSoundBank();
}

SSoundResource* GetSoundBankResource(uint32_t p_nId)
{
    const uint32_t nBank = p_nId >> 24;
    const uint32_t nType = (p_nId >> 16) & 0xff;
    const uint32_t nIndex = p_nId & 0xffff;
    if (nBank >= k_nSoundBankCount || nType != 0 || nIndex >= g_aBanks[nBank].size())
        return nullptr;
    return g_aBanks[nBank][nIndex];
}

int GetSoundBankCount(int p_nBank)
{
    if (p_nBank < 0 || p_nBank >= k_nSoundBankCount)
        return 0;
    return static_cast<int>(g_aBanks[p_nBank].size());
}
