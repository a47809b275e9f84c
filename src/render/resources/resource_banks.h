#pragma once

// Resource banks: 16 banks x 4 resource types, filled from resource files
// (".rck") and addressed by 32-bit ids: bank << 24 | type << 16 | index.
//
// Every item of a file is bounded before its reader sees it: a reader gets
// the item's tag and its payload bytes only, and reads them field by field.

#include <cstddef>
#include <cstdint>

class CBaseZunFile;

constexpr int32_t kResourceBankCount = 16;
constexpr int32_t kResourceTypeCount = 4;
constexpr int32_t kResourceMaxItems = 0x10000;  // indices are 16 bits
constexpr int32_t kResourceFileHeaderBytes = 56;
constexpr int32_t kResourceFileVersion = 0;

enum EResourceType : int32_t
{
    e_Resource_Sound = 0,
    e_Resource_Texture = 1,
    e_Resource_Data = 2,
    e_Resource_Font = 3
};

constexpr uint32_t MakeResourceId(uint32_t p_nBank, uint32_t p_nType, uint32_t p_nIndex)
{
    return (p_nBank << 24) | (p_nType << 16) | (p_nIndex & 0xFFFFu);
}

// The 56-byte file header as read.
struct SResourceFileHeader
{
    char m_acTag[4];
    int32_t m_nVersion;
    uint32_t m_nSentinel;
    uint8_t m_nUnused;
    uint8_t m_nBank;
    uint32_t m_nDataSectionBytes;
    int32_t m_anCounts[kResourceTypeCount];
};

// One item: its tag and its payload, with a bounded cursor over the payload.
class CResourceItem
{
  public:
    CResourceItem(const char p_acTag[4], const uint8_t* p_pData, size_t p_nSize);
    bool HasTag(const char* p_szTag) const;
    const char* GetTag() const { return m_acTag; }
    const uint8_t* GetData() const { return m_pData; }
    size_t GetSize() const { return m_nSize; }
    size_t GetRemaining() const { return m_nSize - m_nPos; }
    const uint8_t* GetCursor() const { return m_pData + m_nPos; }
    // False (nothing read, the failure flag set) when fewer bytes remain.
    bool Read(void* p_pOut, size_t p_nBytes);
    bool ReadU16(uint16_t* p_pOut);
    bool ReadU32(uint32_t* p_pOut);
    bool ReadI32(int32_t* p_pOut);
    bool ReadF32(float* p_pOut);
    bool Skip(size_t p_nBytes);
    bool Failed() const { return m_bFailed; }

  private:
    char m_acTag[5];
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bFailed = false;
};

using PFN_ResourceRead = void* (*)(CResourceItem& p_Item, void* p_pContext);
using PFN_ResourceFree = void (*)(void* p_pItem, void* p_pContext);
using PFN_ResourceBegin = void (*)(const SResourceFileHeader& p_Header, void* p_pContext);
using PFN_ResourceEnd = void (*)(void* p_pContext);

struct SResourceSlot
{
    int32_t m_bLoaded;
    int32_t m_nCount;
    void** m_ppItems;
    PFN_ResourceRead m_pfnRead;
    void* m_pReadContext;
    PFN_ResourceFree m_pfnFree;
    void* m_pFreeContext;
    PFN_ResourceBegin m_pfnBegin;
    void* m_pBeginContext;
    PFN_ResourceEnd m_pfnEnd;
    void* m_pEndContext;
};

void ResetResourceBanks();
void SetResourceCallbacks(int32_t p_nBank, int32_t p_nType, PFN_ResourceRead p_pfnRead, void* p_pReadContext,
                          PFN_ResourceFree p_pfnFree, void* p_pFreeContext, PFN_ResourceBegin p_pfnBegin,
                          void* p_pBeginContext, PFN_ResourceEnd p_pfnEnd, void* p_pEndContext);
// Opens path + the first four characters of the extension. A file that
// can't be opened is skipped (false).
bool LoadResourceFile(const char* p_szPath, const char* p_szExtension, uint32_t p_nTypeMask, int32_t p_nBank);
// Reads a whole resource file; false when it was refused (bad bank number,
// a header or item past the end of the file).
bool ReadResourceFile(CBaseZunFile* p_pFile, uint32_t p_nTypeMask, int32_t p_nBank);
bool ReadResourceMemory(const uint8_t* p_pData, size_t p_nSize, uint32_t p_nTypeMask, int32_t p_nBank);
void FreeResourceBank(int32_t p_nBank, uint32_t p_nTypeMask);
int32_t GetResourceCount(int32_t p_nBank, int32_t p_nType);
void* GetBankResource(uint32_t p_nId);
void* GetResource(uint32_t p_nId);
const SResourceSlot* GetResourceSlot(int32_t p_nBank, int32_t p_nType);
void* SkipResourceItem(CResourceItem& p_Item, void* p_pContext);

// The last message the bank reader reported (for tools and tests).
const char* GetLastResourceMessage();

// Byte size of a data block (type 2) item, -1 for an unknown pointer.
int32_t GetResourceDataSize(uint32_t p_nId);

// Installs the texture, data and font readers (and the sound reader when
// one is registered) of a bank; the sound reader comes from the sound manager.
void InstallResourceReaders(int32_t p_nBank, bool p_bSounds);
void SetSoundResourceReader(PFN_ResourceRead p_pfnRead, PFN_ResourceFree p_pfnFree, void* p_pContext);

// A file's header and item directory, checked as ReadResourceFile checks
// them, without reading any item (for listings).
struct SResourceListEntry
{
    uint32_t m_nId;
    int32_t m_nType;
    char m_acTag[5];
    uint32_t m_nOffset;
    uint32_t m_nBytes;
};
bool ListResourceFile(const uint8_t* p_pData, size_t p_nSize, SResourceFileHeader* p_pHeader,
                      SResourceListEntry* p_pEntries, int32_t p_nMaxEntries, int32_t* p_pCount);
