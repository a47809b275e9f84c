#pragma once

// The table that shares loaded objects (animation stores, render models)
// between their users for the life of a level, keyed by a hash of the file
// path that ignores case and separators. Lookups compare hashes only.
// Render models are entered by handle (-1 keeps a failed load from being
// tried again); objects and models are looked up apart.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SarvelEngine
{

constexpr int32_t kColladaFileManagerLevelCapacity = 512;
constexpr size_t kColladaPathLimit = 511;

// CRC-32 of the path lowered (A-Z), without '/' and '\', on at most 511
// characters; shorter than 4 characters gives the CRC's start value.
uint32_t HashAnimPath(const char* p_szPath);

class ColladaFileManager
{
  public:
    struct SEntry
    {
        void* m_pObject = nullptr;
        uint32_t m_nHash = 0;
        bool m_bModel = false; // a render model: m_nModel holds its handle
        int32_t m_nModel = -1;
    };

    explicit ColladaFileManager(int32_t p_nCapacity);
    void* Find(const char* p_szPath) const;
    // False (reported) when the table is full: the object stays unshared.
    bool Add(const char* p_szPath, void* p_pObject);
    // The model handle entered under the path; false when none was.
    bool FindModel(const char* p_szPath, int32_t* p_pnModel) const;
    // False (reported) when the table is full: the model stays unshared.
    bool AddModel(const char* p_szPath, int32_t p_nModel);
    int32_t GetCapacity() const { return m_nCapacity; }
    int32_t GetCount() const { return int32_t(m_aEntries.size()); }

  private:
    bool Full() const;

    int32_t m_nCapacity;
    std::vector<SEntry> m_aEntries;
};

// The level's table: created by the level load, freed at level close.
void CreateColladaFileManager(int32_t p_nCapacity = kColladaFileManagerLevelCapacity);
void DestroyColladaFileManager();
ColladaFileManager* GetColladaFileManager();

} // namespace SarvelEngine
