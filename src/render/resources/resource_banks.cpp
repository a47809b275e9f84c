/*
 * Loads resource files into a table of banks by type and hands the items out by 32-bit id.
 * ReadResourceMemory checks the header and measures the items, then releases what the selected
 * slots held, and lastly runs each selected slot's begin callback and its read callback for the
 * items in file order. The readers for textures, fonts and data keep their items in one pool per
 * bank, which the slot's end callback releases. Callbacks have to be installed before a load,
 * since an untouched slot skips its items. The table, the pools and the last message are globals
 * shared by these functions.
 */
#include "render/resources/resource_banks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/zun_file.h"
#include "render/raster/texture2d.h"
#include "render/text/game_text.h"

namespace
{
SResourceSlot g_ResourceBanks[kResourceBankCount][kResourceTypeCount];
char s_szLastMessage[512] = "";

// Do-nothing callbacks for an untouched slot, so the load and free loops can call through the
// pointers without a null test.
void NoBegin(const SResourceFileHeader&, void*) {}
void NoEnd(void*) {}
void NoFree(void*, void*) {}

// Formats into the shared 512-byte buffer, which cuts a message at 511 characters. The result is
// passed on as an argument to %s, so a percent sign in it is not read as a format.
void Report(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
void Report(const char* p_szFormat, ...)
{
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(s_szLastMessage, sizeof(s_szLastMessage), p_szFormat, Args);
    va_end(Args);
    // A refused bank is in the game's log when no box shows it.
    ErrorBoxAndLog("%s", s_szLastMessage);
}

// Puts a slot in its empty state without releasing anything. SkipResourceItem returns null, so a
// slot loaded with these defaults has a count but null entries.
void DefaultSlot(SResourceSlot& p_Slot)
{
    p_Slot.m_bLoaded = 0;
    p_Slot.m_nCount = 0;
    p_Slot.m_ppItems = nullptr;
    p_Slot.m_pfnRead = SkipResourceItem;
    p_Slot.m_pfnFree = NoFree;
    p_Slot.m_pfnBegin = NoBegin;
    p_Slot.m_pfnEnd = NoEnd;
    p_Slot.m_pReadContext = p_Slot.m_pFreeContext = p_Slot.m_pBeginContext = p_Slot.m_pEndContext = nullptr;
}

// The constructor runs during static initialisation and replaces the zeroed function pointers,
// which the load and free code would otherwise call as null.
struct SBankInit
{
    SBankInit()
    {
        for (auto& aBank : g_ResourceBanks)
            for (SResourceSlot& Slot : aBank)
                DefaultSlot(Slot);
    }
} s_BankInit;

// Builds the value byte by byte, so it works at an unaligned address and on either byte order. The
// bytes 10 02 00 00 give 0x210, which is 528.
uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Type pools -----------------------------------------------------------

struct STexturePool
{
    // One array serves the whole file and TextureRead hands out pointers into it, so it must not
    // move or grow while the slot is loaded. m_nUsed is the next free entry.
    STexture2D* m_pTextures = nullptr;
    int32_t m_nCount = 0;
    int32_t m_nUsed = 0;
};
struct SFontPool
{
    CZunFont* m_pFonts = nullptr;
    int32_t m_nCount = 0;
    int32_t m_nUsed = 0;
    int32_t m_nBank = 0;
};
// Bytes a data block may take in the buffer beyond its own: one to keep the
// next block 2-byte aligned and a 0 code after it.
constexpr int64_t kDataBlockSlack = 3;

struct SDataPool
{
    uint8_t* m_pBuffer = nullptr;
    size_t m_nSize = 0;
    size_t m_nUsed = 0;
    int32_t m_nBank = 0;
    // Start and unpadded size of the stored blocks, kept so GetResourceDataSize can leave out the
    // padding and the 0 code.
    std::vector<std::pair<const uint8_t*, int32_t>> m_aBlocks;
};
STexturePool s_aTexturePools[kResourceBankCount];
SFontPool s_aFontPools[kResourceBankCount];
SDataPool s_aDataPools[kResourceBankCount];

// InstallResourceReaders copies these pointers into a slot, so a later registration does not
// change a bank that is already installed.
struct SSoundReader
{
    PFN_ResourceRead m_pfnRead = nullptr;
    PFN_ResourceFree m_pfnFree = nullptr;
    void* m_pContext = nullptr;
} s_SoundReader;

// Overwrites the old array pointer, so TextureEnd must have run for the previous load.
// ReadResourceMemory sees to that for a loaded slot.
void TextureBegin(const SResourceFileHeader& p_Header, void* p_pContext)
{
    STexturePool* pPool = static_cast<STexturePool*>(p_pContext);
    const int32_t nCount = p_Header.m_anCounts[e_Resource_Texture];
    pPool->m_pTextures = nCount > 0 ? new STexture2D[size_t(nCount)] : nullptr;
    pPool->m_nCount = nCount;
    pPool->m_nUsed = 0;
}

// An entry is claimed before decoding and is not handed back on failure. TextureEnd walks the
// whole array, so a texture left half made is destroyed there too.
void* TextureRead(CResourceItem& p_Item, void* p_pContext)
{
    STexturePool* pPool = static_cast<STexturePool*>(p_pContext);
    if (pPool->m_pTextures == nullptr || pPool->m_nUsed >= pPool->m_nCount)
        return nullptr;
    uint16_t nWidth = 0, nHeight = 0, nUnused = 0, nOpaque = 0;
    if (!p_Item.ReadU16(&nWidth) || !p_Item.ReadU16(&nHeight) || !p_Item.ReadU16(&nUnused) || !p_Item.ReadU16(&nOpaque))
        return nullptr;
    STexture2D* pTexture = &pPool->m_pTextures[pPool->m_nUsed++];
    // After the four 16-bit fields, a DDSX item holds its image size and then the image.
    // ItemExtent measures the same layout: 8 bytes of header, 8 of fields, 4 of size, then the
    // image.
    if (p_Item.HasTag("DDSX"))
    {
        // A 32-bit byte size and a DDS image of that size, decoded as stored.
        uint32_t nBytes = 0;
        if (!p_Item.ReadU32(&nBytes) || nBytes > p_Item.GetRemaining())
        {
            Report("Texture de ressource invalide: DDS de %u octets.\n", unsigned(nBytes));
            return nullptr;
        }
        const uint8_t* pDds = p_Item.GetCursor();
        if (!CreateTextureFromImageFile(pDds, nBytes, pTexture) && pTexture->m_nWidth == 0)
        {
            Report("Texture de ressource invalide: DDS illisible.\n");
            return nullptr;
        }
        return pTexture;
    }
    const size_t nTexels = size_t(nWidth) * nHeight;
    // A 64 x 32 texture needs 64 * 32 * 4 = 8192 bytes. Testing this before the vector is
    // allocated lets the loop below leave its reads unchecked.
    if (nWidth == 0 || nHeight == 0 || p_Item.GetRemaining() < nTexels * 4u)
    {
        Report("Texture de ressource invalide: %u x %u.\n", unsigned(nWidth), unsigned(nHeight));
        return nullptr;
    }
    std::vector<uint32_t> aPixels(nTexels);
    for (uint32_t& c : aPixels)
        p_Item.ReadU32(&c);
    CreateTextureFromPixels(aPixels.data(), nWidth, nHeight, 1, 4, pTexture, nOpaque == 0);
    pTexture->m_nWidth = nWidth;
    pTexture->m_nHeight = nHeight;
    return pTexture;
}

void TextureEnd(void* p_pContext)
{
    STexturePool* pPool = static_cast<STexturePool*>(p_pContext);
    for (int32_t i = 0; i < pPool->m_nCount; ++i)
        DestroyTexture2D(&pPool->m_pTextures[i]);
    delete[] pPool->m_pTextures;
    *pPool = STexturePool();
}

void FontBegin(const SResourceFileHeader& p_Header, void* p_pContext)
{
    SFontPool* pPool = static_cast<SFontPool*>(p_pContext);
    const int32_t nCount = p_Header.m_anCounts[e_Resource_Font];
    pPool->m_pFonts = nCount > 0 ? new CZunFont[size_t(nCount)] : nullptr;
    pPool->m_nCount = nCount;
    pPool->m_nUsed = 0;
    pPool->m_nBank = p_Header.m_nBank;
}

void* FontRead(CResourceItem& p_Item, void* p_pContext)
{
    SFontPool* pPool = static_cast<SFontPool*>(p_pContext);
    if (pPool->m_pFonts == nullptr || pPool->m_nUsed >= pPool->m_nCount)
        return nullptr;
    CZunFont* pFont = &pPool->m_pFonts[pPool->m_nUsed++];
    // A font that fails to load keeps its pool entry while the slot gets null for it. The font's
    // own message becomes this module's last message.
    if (!pFont->Load(p_Item))
    {
        Report("%s", GetLastFontMessage());
        return nullptr;
    }
    return pFont;
}

// Deleting the array runs the font destructors, which release glyphs and page textures through
// CZunFont::Clear.
void FontEnd(void* p_pContext)
{
    SFontPool* pPool = static_cast<SFontPool*>(p_pContext);
    delete[] pPool->m_pFonts;
    *pPool = SFontPool();
}

void DataBegin(const SResourceFileHeader& p_Header, void* p_pContext)
{
    SDataPool* pPool = static_cast<SDataPool*>(p_pContext);
    delete[] pPool->m_pBuffer;
    pPool->m_pBuffer = nullptr;
    pPool->m_aBlocks.clear();
    const int64_t nCount = p_Header.m_anCounts[e_Resource_Data];
    // The section size includes an 8-byte header per item, which is taken off here. Two items of 5
    // and 4 bytes make a section of 25: 25 - 16 + 2 * 3 = 15 bytes are allocated, and DataRead
    // uses 8 + 6 = 14 of them. When nothing is left after the headers the buffer stays null and
    // DataRead returns null.
    const int64_t nBytes = int64_t(p_Header.m_nDataSectionBytes) - 8 * nCount;
    // Room for each block's padding byte and terminating 0 code (see DataRead).
    pPool->m_nSize = nBytes > 0 ? size_t(nBytes + kDataBlockSlack * nCount) : 0;
    pPool->m_nUsed = 0;
    pPool->m_nBank = p_Header.m_nBank;
    if (pPool->m_nSize > 0)
        pPool->m_pBuffer = new uint8_t[pPool->m_nSize];
}

void* DataRead(CResourceItem& p_Item, void* p_pContext)
{
    SDataPool* pPool = static_cast<SDataPool*>(p_pContext);
    if (pPool->m_pBuffer == nullptr || pPool->m_nUsed >= pPool->m_nSize)
        return nullptr;
    // Every block starts 2-byte aligned and is followed by a 0 code, so a text
    // that lost its terminator still ends inside the buffer.
    const size_t nSize = p_Item.GetSize();
    // Rounds up to even and adds two zero bytes: 5 becomes 6 + 2 = 8, and 4 becomes 4 + 2 = 6. The
    // result is even, so the next block starts aligned as well.
    const size_t nStored = ((nSize + 1) & ~size_t(1)) + 2;
    if (nStored > pPool->m_nSize - pPool->m_nUsed)
    {
        Report("Bloc de donnees plus grand que la section: %zu octets.\n", nSize);
        return nullptr;
    }
    uint8_t* pBlock = pPool->m_pBuffer + pPool->m_nUsed;
    if (nSize > 0)
        std::memcpy(pBlock, p_Item.GetData(), nSize);
    std::memset(pBlock + nSize, 0, nStored - nSize);
    pPool->m_nUsed += nStored;
    pPool->m_aBlocks.emplace_back(pBlock, int32_t(p_Item.GetSize()));
    return pBlock;
}

void DataEnd(void* p_pContext)
{
    SDataPool* pPool = static_cast<SDataPool*>(p_pContext);
    delete[] pPool->m_pBuffer;
    pPool->m_pBuffer = nullptr;
    pPool->m_nSize = pPool->m_nUsed = 0;
    pPool->m_aBlocks.clear();
}

// Bytes an item takes in the file from its header on; 0 when it runs past the end.
size_t ItemExtent(const uint8_t* p_pItem, size_t p_nLeft)
{
    if (p_nLeft < 8)
        return 0;
    // Sizes are added in 64 bits, so one near 4 GB cannot wrap round to a small extent that would
    // pass the test.
    const uint64_t nSize = ReadLE32(p_pItem);
    // An ordinary item is its size, its tag and the payload. A DDSX item takes its length from the
    // field at offset 16 instead: an image of 1000 bytes gives an extent of 1020.
    if (std::memcmp(p_pItem + 4, "DDSX", 4) == 0)
    {
        if (p_nLeft < 20)
            return 0;
        const uint64_t nDds = ReadLE32(p_pItem + 16);
        return 20 + nDds <= p_nLeft ? size_t(20 + nDds) : 0;
    }
    return 8 + nSize <= p_nLeft ? size_t(8 + nSize) : 0;
}
// The data section may not claim more than the data items the file holds:
// its buffer is sized from that claim.
bool DataSectionFits(uint32_t p_nSectionBytes, uint64_t p_nItemBytes)
{
    // A section smaller than its items is accepted; DataRead then returns null for a block that no
    // longer fits.
    if (p_nSectionBytes <= p_nItemBytes)
        return true;
    Report("Taille de la section de donnees incorrecte %u (le fichier en contient %llu).\n On saute.\n",
           unsigned(p_nSectionBytes), static_cast<unsigned long long>(p_nItemBytes));
    return false;
}
} // namespace

// The payload is not copied, so its bytes must outlive the item. The tag is copied and closed with
// a 0 so it can be used as a string.
CResourceItem::CResourceItem(const char p_acTag[4], const uint8_t* p_pData, size_t p_nSize)
    : m_pData(p_pData), m_nSize(p_nSize)
{
    std::memcpy(m_acTag, p_acTag, 4);
    m_acTag[4] = 0;
}

bool CResourceItem::HasTag(const char* p_szTag) const
{
    return std::strncmp(m_acTag, p_szTag, 4) == 0;
}

// m_nPos never passes m_nSize, so the subtraction cannot wrap, whereas m_nPos + p_nBytes could for
// a huge count. The failure flag stays set once raised, so a reader may test Failed after a run of
// reads.
bool CResourceItem::Read(void* p_pOut, size_t p_nBytes)
{
    if (p_nBytes > m_nSize - m_nPos)
    {
        m_bFailed = true;
        return false;
    }
    std::memcpy(p_pOut, m_pData + m_nPos, p_nBytes);
    m_nPos += p_nBytes;
    return true;
}
// Low byte first: 34 12 in the file gives 0x1234. The output keeps its old value when the read
// fails, as in the other typed reads.
bool CResourceItem::ReadU16(uint16_t* p_pOut)
{
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    *p_pOut = uint16_t(b[0] | b[1] << 8);
    return true;
}
bool CResourceItem::ReadU32(uint32_t* p_pOut)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    *p_pOut = ReadLE32(b);
    return true;
}
bool CResourceItem::ReadI32(int32_t* p_pOut)
{
    uint32_t n;
    if (!ReadU32(&n))
        return false;
    *p_pOut = int32_t(n);
    return true;
}
// Copies the bit pattern and does not convert the number: 0x3F800000 becomes 1.0f.
bool CResourceItem::ReadF32(float* p_pOut)
{
    uint32_t n;
    if (!ReadU32(&n))
        return false;
    std::memcpy(p_pOut, &n, 4);
    return true;
}
bool CResourceItem::Skip(size_t p_nBytes)
{
    if (p_nBytes > m_nSize - m_nPos)
    {
        m_bFailed = true;
        return false;
    }
    m_nPos += p_nBytes;
    return true;
}

void* SkipResourceItem(CResourceItem&, void*)
{
    return nullptr;
}

// Runs no free or end callback and deletes no item array, so loaded banks have to go through
// FreeResourceBank first. Readers must be installed again afterwards.
void ResetResourceBanks()
{
    for (auto& aBank : g_ResourceBanks)
        for (SResourceSlot& Slot : aBank)
            DefaultSlot(Slot);
}

// A null callback leaves the slot's present one in place, but the four contexts are overwritten
// even then, so a caller that changes one callback must pass the other contexts again. Items
// already loaded will be released through the new callbacks.
void SetResourceCallbacks(int32_t p_nBank, int32_t p_nType, PFN_ResourceRead p_pfnRead, void* p_pReadContext,
                          PFN_ResourceFree p_pfnFree, void* p_pFreeContext, PFN_ResourceBegin p_pfnBegin,
                          void* p_pBeginContext, PFN_ResourceEnd p_pfnEnd, void* p_pEndContext)
{
    if (p_nBank < 0 || p_nBank >= kResourceBankCount || p_nType < 0 || p_nType >= kResourceTypeCount)
        return;
    SResourceSlot& Slot = g_ResourceBanks[p_nBank][p_nType];
    if (p_pfnRead != nullptr)
        Slot.m_pfnRead = p_pfnRead;
    if (p_pfnFree != nullptr)
        Slot.m_pfnFree = p_pfnFree;
    if (p_pfnBegin != nullptr)
        Slot.m_pfnBegin = p_pfnBegin;
    if (p_pfnEnd != nullptr)
        Slot.m_pfnEnd = p_pfnEnd;
    Slot.m_pReadContext = p_pReadContext;
    Slot.m_pFreeContext = p_pFreeContext;
    Slot.m_pBeginContext = p_pBeginContext;
    Slot.m_pEndContext = p_pEndContext;
}

bool LoadResourceFile(const char* p_szPath, const char* p_szExtension, uint32_t p_nTypeMask, int32_t p_nBank)
{
    std::string sPath = p_szPath != nullptr ? p_szPath : "";
    if (p_szExtension != nullptr)
        sPath.append(p_szExtension, strnlen(p_szExtension, 4));
    CZunFile File;
    if (!File.Open(sPath.c_str(), e_ZunFileRead | e_ZunFileBinary, false))
        return false;
    const bool bRead = ReadResourceFile(&File, p_nTypeMask, p_nBank);
    File.Close();
    return bRead;
}

bool ReadResourceFile(CBaseZunFile* p_pFile, uint32_t p_nTypeMask, int32_t p_nBank)
{
    if (p_pFile == nullptr || !p_pFile->IsOpen())
        return false;
    std::vector<uint8_t> aBytes(p_pFile->GetSize());
    const size_t nRead = aBytes.empty() ? 0 : p_pFile->ReadBytes(aBytes.data(), aBytes.size());
    // A short read shrinks the vector, so ReadResourceMemory judges the bytes that arrived and not
    // the announced size. It refuses an empty vector as truncated.
    aBytes.resize(nRead);
    return ReadResourceMemory(aBytes.data(), aBytes.size(), p_nTypeMask, p_nBank);
}

// The refusals come before the first slot is touched, so a refused file leaves the bank as it was.
// After that the result is true even when a reader returned null, so callers have to expect null
// entries.
bool ReadResourceMemory(const uint8_t* p_pData, size_t p_nSize, uint32_t p_nTypeMask, int32_t p_nBank)
{
    if (p_pData == nullptr || p_nSize < size_t(kResourceFileHeaderBytes))
    {
        Report("Fichier de ressources tronque: %zu octets.\n", p_nSize);
        return false;
    }
    // The fields are picked out by file offset, because the struct does not have the file's
    // layout: bank at 13, section size at 24, counts from 32 to 47, first item at 56.
    SResourceFileHeader Header{};
    std::memcpy(Header.m_acTag, p_pData, 4);
    Header.m_nVersion = int32_t(ReadLE32(p_pData + 4));
    if (std::memcmp(Header.m_acTag, "RKET", 4) != 0)
        Report("Fichier de ressources invalide.\n");
    if (Header.m_nVersion < kResourceFileVersion)
        Report("Version du fichier de ressources trop vielle: %d.\n, La version du chargeur de ressources est %d.\n On "
               "continue quand meme hein?",
               Header.m_nVersion, kResourceFileVersion);
    else if (Header.m_nVersion > kResourceFileVersion)
        Report("Version du fichier de ressources trop recente: %d.\n La version du chargeur de ressources est %d.\n On "
               "continue quand meme hein?",
               Header.m_nVersion, kResourceFileVersion);
    Header.m_nSentinel = ReadLE32(p_pData + 8);
    Header.m_nUnused = p_pData[12];
    Header.m_nBank = p_pData[13];
    Header.m_nDataSectionBytes = ReadLE32(p_pData + 24);
    for (int t = 0; t < kResourceTypeCount; ++t)
        Header.m_anCounts[t] = int32_t(ReadLE32(p_pData + 32 + 4 * t));
    if (Header.m_nBank > 15)
    {
        Report("Numero de banque du fichier de ressource incorrect %d possibilite[%d, %d].\n On saute.\n",
               int(Header.m_nBank), 0, 15);
        return false;
    }
    for (int t = 0; t < kResourceTypeCount; ++t)
        if (Header.m_anCounts[t] < 0 || Header.m_anCounts[t] > kResourceMaxItems)
        {
            Report("Nombre de ressources incorrect %d pour le type %d.\n On saute.\n", Header.m_anCounts[t], t);
            return false;
        }
    // Every item must lie inside the file before anything is read.
    std::vector<size_t> aExtents;
    size_t nPos = size_t(kResourceFileHeaderBytes);
    for (int t = 0; t < kResourceTypeCount; ++t)
    {
        for (int32_t i = 0; i < Header.m_anCounts[t]; ++i)
        {
            // Extents are stored in file order across the types, so one running index finds them
            // again below. 0 can mark an item past the end because a valid extent is at least 8.
            const size_t nExtent = ItemExtent(p_pData + nPos, p_nSize - nPos);
            if (nExtent == 0)
            {
                Report("Ressource %d du type %d hors du fichier (position %zu, taille %zu).\n On saute.\n", int(i), t,
                       nPos, p_nSize);
                return false;
            }
            aExtents.push_back(nExtent);
            nPos += nExtent;
        }
    }

    if ((p_nTypeMask & (1u << e_Resource_Data)) != 0)
    {
        // Items lie in type order, so the first data extent follows those of the sounds and
        // textures: 3 sounds and 5 textures put it at index 8. A load without data skips the
        // check, since no buffer is sized then.
        const size_t nFirstData = size_t(Header.m_anCounts[e_Resource_Sound]) + size_t(Header.m_anCounts[e_Resource_Texture]);
        uint64_t nDataBytes = 0;
        for (int32_t i = 0; i < Header.m_anCounts[e_Resource_Data]; ++i)
            nDataBytes += aExtents[nFirstData + size_t(i)];
        if (!DataSectionFits(Header.m_nDataSectionBytes, nDataBytes))
            return false;
    }

    // A bank argument outside 0 to 15, such as -1, selects the bank number stored in the file.
    const int32_t nBank = p_nBank >= 0 && p_nBank < kResourceBankCount ? p_nBank : int32_t(Header.m_nBank);
    uint32_t nMask = p_nTypeMask;
    for (int t = 0; t < kResourceTypeCount; ++t)
    {
        if ((nMask & (1u << t)) == 0)
            continue;
        SResourceSlot& Slot = g_ResourceBanks[nBank][t];
        if (Slot.m_bLoaded)
        {
            // A second load into a loaded slot: the previous items are freed first.
            const SResourceSlot Kept = Slot;
            // The free callbacks run before the end callback, which may release the pool the items
            // live in.
            for (int32_t i = 0; i < Slot.m_nCount; ++i)
                Slot.m_pfnFree(Slot.m_ppItems[i], Slot.m_pFreeContext);
            Slot.m_pfnEnd(Slot.m_pEndContext);
            delete[] Slot.m_ppItems;
            // Carries the callbacks and contexts over to the new load even if a callback altered
            // the slot. The restored item pointer refers to the deleted array, so it is cleared
            // next.
            Slot = Kept;
            Slot.m_ppItems = nullptr;
        }
        Slot.m_bLoaded = 1;
        Slot.m_nCount = Header.m_anCounts[t];
        // The trailing parentheses zero the array, so an item looked up during the load is null
        // until it has been read.
        Slot.m_ppItems = Slot.m_nCount > 0 ? new void*[size_t(Slot.m_nCount)]() : nullptr;
    }
    nPos = size_t(kResourceFileHeaderBytes);
    size_t nItem = 0;
    for (int t = 0; t < kResourceTypeCount && nMask != 0; ++t)
    {
        const bool bSelected = (nMask & (1u << t)) != 0;
        SResourceSlot& Slot = g_ResourceBanks[nBank][t];
        if (bSelected)
            Slot.m_pfnBegin(Header, Slot.m_pBeginContext);
        // Unselected types are stepped over too, which keeps nPos and nItem in line with the file.
        // Clearing a finished type's bit ends the outer loop once no selected type is left.
        for (int32_t i = 0; i < Header.m_anCounts[t]; ++i, ++nItem)
        {
            const size_t nExtent = aExtents[nItem];
            if (bSelected)
            {
                const uint8_t* pItem = p_pData + nPos;
                char acTag[4];
                std::memcpy(acTag, pItem + 4, 4);
                CResourceItem Item(acTag, pItem + 8, nExtent - 8);
                Slot.m_ppItems[i] = Slot.m_pfnRead(Item, Slot.m_pReadContext);
            }
            nPos += nExtent;
        }
        nMask &= ~(1u << t);
    }
    return true;
}

// The default callbacks come back as well, so readers must be installed again before the next
// load. Free callbacks also receive the null entries of failed items, and the end callback runs
// even for a slot that was not loaded, so it must cope with an empty pool.
void FreeResourceBank(int32_t p_nBank, uint32_t p_nTypeMask)
{
    if (p_nBank < 0 || p_nBank >= kResourceBankCount)
        return;
    for (int t = 0; t < kResourceTypeCount; ++t)
    {
        if ((p_nTypeMask & (1u << t)) == 0)
            continue;
        SResourceSlot& Slot = g_ResourceBanks[p_nBank][t];
        for (int32_t i = 0; i < Slot.m_nCount; ++i)
            Slot.m_pfnFree(Slot.m_ppItems[i], Slot.m_pFreeContext);
        Slot.m_pfnEnd(Slot.m_pEndContext);
        delete[] Slot.m_ppItems;
        DefaultSlot(Slot);
    }
}

int32_t GetResourceCount(int32_t p_nBank, int32_t p_nType)
{
    if (p_nBank < 0 || p_nBank >= kResourceBankCount || p_nType < 0 || p_nType >= kResourceTypeCount)
        return 0;
    return g_ResourceBanks[p_nBank][p_nType].m_nCount;
}

const SResourceSlot* GetResourceSlot(int32_t p_nBank, int32_t p_nType)
{
    if (p_nBank < 0 || p_nBank >= kResourceBankCount || p_nType < 0 || p_nType >= kResourceTypeCount)
        return nullptr;
    return &g_ResourceBanks[p_nBank][p_nType];
}

// Splits the id into bank, type and index: 0x02010003 is bank 2, type 1, index 3. Null also stands
// for a loaded item whose reader failed, so a caller cannot tell it from an unknown id.
void* GetBankResource(uint32_t p_nId)
{
    const uint32_t nBank = p_nId >> 24, nType = (p_nId >> 16) & 0xFF, nIndex = p_nId & 0xFFFF;
    if (nBank >= uint32_t(kResourceBankCount) || nType >= uint32_t(kResourceTypeCount))
        return nullptr;
    const SResourceSlot& Slot = g_ResourceBanks[nBank][nType];
    if (!Slot.m_bLoaded || int32_t(nIndex) >= Slot.m_nCount || Slot.m_ppItems == nullptr)
        return nullptr;
    return Slot.m_ppItems[nIndex];
}

void* GetResource(uint32_t p_nId)
{
    return GetBankResource(p_nId);
}

const char* GetLastResourceMessage()
{
    return s_szLastMessage;
}

int32_t GetResourceDataSize(uint32_t p_nId)
{
    const void* pItem = GetBankResource(p_nId);
    const uint32_t nBank = p_nId >> 24;
    if (pItem == nullptr || ((p_nId >> 16) & 0xFF) != uint32_t(e_Resource_Data))
        return -1;
    // A non-null item proves that nBank is in range for this array. The search compares addresses,
    // so a data item made by some other reader is not found and gives -1.
    for (const auto& Block : s_aDataPools[nBank].m_aBlocks)
        if (Block.first == pItem)
            return Block.second;
    return -1;
}

void SetSoundResourceReader(PFN_ResourceRead p_pfnRead, PFN_ResourceFree p_pfnFree, void* p_pContext)
{
    s_SoundReader.m_pfnRead = p_pfnRead;
    s_SoundReader.m_pfnFree = p_pfnFree;
    s_SoundReader.m_pContext = p_pContext;
}

// The three pool-backed types pass no free callback, so the slot keeps the one it has, NoFree by
// default, and the end callback releases their items together. Pools are separate per bank, so
// freeing one bank leaves the items of another valid.
void InstallResourceReaders(int32_t p_nBank, bool p_bSounds)
{
    if (p_nBank < 0 || p_nBank >= kResourceBankCount)
        return;
    SetResourceCallbacks(p_nBank, e_Resource_Texture, TextureRead, &s_aTexturePools[p_nBank], nullptr, nullptr,
                         TextureBegin, &s_aTexturePools[p_nBank], TextureEnd, &s_aTexturePools[p_nBank]);
    SetResourceCallbacks(p_nBank, e_Resource_Data, DataRead, &s_aDataPools[p_nBank], nullptr, nullptr, DataBegin,
                         &s_aDataPools[p_nBank], DataEnd, &s_aDataPools[p_nBank]);
    SetResourceCallbacks(p_nBank, e_Resource_Font, FontRead, &s_aFontPools[p_nBank], nullptr, nullptr, FontBegin,
                         &s_aFontPools[p_nBank], FontEnd, &s_aFontPools[p_nBank]);
    if (p_bSounds && s_SoundReader.m_pfnRead != nullptr)
        SetResourceCallbacks(p_nBank, e_Resource_Sound, s_SoundReader.m_pfnRead, s_SoundReader.m_pContext,
                             s_SoundReader.m_pfnFree, s_SoundReader.m_pContext, nullptr, nullptr, nullptr, nullptr);
}

// The count goes on past p_nMaxEntries, so a caller can pass 0 to learn the total and call again
// with enough room. After a refusal, the entries and count written so far stay in place.
bool ListResourceFile(const uint8_t* p_pData, size_t p_nSize, SResourceFileHeader* p_pHeader,
                      SResourceListEntry* p_pEntries, int32_t p_nMaxEntries, int32_t* p_pCount)
{
    *p_pCount = 0;
    if (p_pData == nullptr || p_nSize < size_t(kResourceFileHeaderBytes))
    {
        Report("Fichier de ressources tronque: %zu octets.\n", p_nSize);
        return false;
    }
    SResourceFileHeader& H = *p_pHeader;
    std::memcpy(H.m_acTag, p_pData, 4);
    H.m_nVersion = int32_t(ReadLE32(p_pData + 4));
    H.m_nSentinel = ReadLE32(p_pData + 8);
    H.m_nUnused = p_pData[12];
    H.m_nBank = p_pData[13];
    H.m_nDataSectionBytes = ReadLE32(p_pData + 24);
    for (int t = 0; t < kResourceTypeCount; ++t)
        H.m_anCounts[t] = int32_t(ReadLE32(p_pData + 32 + 4 * t));
    if (std::memcmp(H.m_acTag, "RKET", 4) != 0)
        Report("Fichier de ressources invalide.\n");
    if (H.m_nBank > 15)
    {
        Report("Numero de banque du fichier de ressource incorrect %d possibilite[%d, %d].\n On saute.\n",
               int(H.m_nBank), 0, 15);
        return false;
    }
    size_t nPos = size_t(kResourceFileHeaderBytes);
    uint64_t nDataBytes = 0;
    for (int t = 0; t < kResourceTypeCount; ++t)
    {
        if (H.m_anCounts[t] < 0 || H.m_anCounts[t] > kResourceMaxItems)
        {
            Report("Nombre de ressources incorrect %d pour le type %d.\n On saute.\n", H.m_anCounts[t], t);
            return false;
        }
        for (int32_t i = 0; i < H.m_anCounts[t]; ++i)
        {
            const size_t nExtent = ItemExtent(p_pData + nPos, p_nSize - nPos);
            if (nExtent == 0)
            {
                Report("Ressource %d du type %d hors du fichier (position %zu, taille %zu).\n On saute.\n", int(i), t,
                       nPos, p_nSize);
                return false;
            }
            if (*p_pCount < p_nMaxEntries)
            {
                SResourceListEntry& E = p_pEntries[*p_pCount];
                E.m_nId = MakeResourceId(H.m_nBank, uint32_t(t), uint32_t(i));
                E.m_nType = t;
                std::memcpy(E.m_acTag, p_pData + nPos + 4, 4);
                E.m_acTag[4] = 0;
                E.m_nOffset = uint32_t(nPos);
                // The offset points at the item's 8-byte header while the size covers the payload
                // alone, so the payload begins at m_nOffset + 8.
                E.m_nBytes = uint32_t(nExtent - 8);
            }
            ++*p_pCount;
            if (t == e_Resource_Data)
                nDataBytes += nExtent;
            nPos += nExtent;
        }
    }
    return DataSectionFits(H.m_nDataSectionBytes, nDataBytes);
}
