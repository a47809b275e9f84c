#pragma once

// Alternative skins: for each world instance and each part of its model, up
// to eight alternative diffuse textures and which one (if any) replaces the
// part's own diffuse map. A part is found by its material's diffuse map: the
// texture bound to the bitmap of the given name. Entries are indexed by the
// low 24 bits of an instance id.
// Written on the main thread (level load, replacements, selections); the
// drawing thread reads one selection word per part.

#include <atomic>
#include <cstdint>
#include <memory>

constexpr int32_t kTextureAlternatives = 8;

// One slot of the world's instance table as the table is built from it.
struct STextureSwapInstance
{
    const void* m_pInstance = nullptr;  // null: an empty slot
    int32_t m_nModel = -1;              // its polygonal model
};

class CTextureSwapTable
{
  public:
    // Publishes itself in g_pTextureSwapTable; the destructor clears it.
    CTextureSwapTable();
    ~CTextureSwapTable();
    CTextureSwapTable(const CTextureSwapTable&) = delete;
    CTextureSwapTable& operator=(const CTextureSwapTable&) = delete;

    // Once per level: nothing when already built.
    void Build(const STextureSwapInstance* p_pInstances, int32_t p_nCount);
    // Adds the texture file (a path under the data root, its folder joined
    // to its name; the working folder is never changed) as an alternative of
    // every matching part of the instance (or of all instances for -1).
    // Ids whose entry is outside the table are ignored.
    void AddAlternative(const char* p_szTextureName, const char* p_szPath, int32_t p_nInstanceId);
    // An instance whose model is made after the table (a player's body):
    // its entry takes the model, its parts without alternatives. False when
    // the table is not built or the id is outside it.
    bool SetInstanceModel(int32_t p_nInstanceId, const void* p_pInstance, int32_t p_nModel);
    void SelectVariant(const char* p_szTextureName, int32_t p_nAlternative, int32_t p_nInstanceId);
    void ResetVariant(const char* p_szTextureName, int32_t p_nInstanceId);
    // The selected texture of the instance's part, -1 for its own map.
    int32_t GetSelectedTexture(int32_t p_nInstanceId, int32_t p_nPart) const;
    // An alternative slot (tests and tools), -1 when empty or out of range.
    int32_t GetAlternative(int32_t p_nInstanceId, int32_t p_nPart, int32_t p_nSlot) const;
    bool IsBuilt() const { return m_bBuilt; }
    int32_t GetCount() const { return m_nCount; }

  private:
    struct SPart
    {
        int32_t m_anAlternatives[kTextureAlternatives];
        std::atomic<int32_t> m_nSelected{-1};
    };
    struct SEntry
    {
        const void* m_pInstance = nullptr;
        int32_t m_nModel = -1;
        int32_t m_nPartCount = 0;
        std::unique_ptr<SPart[]> m_pParts;
    };
    // Entries to visit for an id (-1: all); false when the id is outside.
    bool Range(int32_t p_nInstanceId, int32_t& p_nFirst, int32_t& p_nEnd) const;
    bool PartMatches(const SEntry& p_Entry, int32_t p_nPart, int32_t p_nTexture) const;

    bool m_bBuilt = false;
    int32_t m_nCount = 0;
    std::unique_ptr<SEntry[]> m_pEntries;
};

extern CTextureSwapTable* g_pTextureSwapTable;

// The texture bound to the bitmap of that name (-1 when none).
int32_t FindNamedTexture(const char* p_szBitmapName);
