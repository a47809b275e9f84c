// Game render instances: the render instance of a game object (characters,
// level objects, items) or of a decor model, all made and found through one
// manager that lives while a level is loaded. The manager resolves data
// paths through the program's stack of path prefixes, shares loaded models
// by path through the level's ColladaFileManager, turns new models from the
// mesh files' axes into the engine's, keeps a table of render instances by world instance index and
// draws up to 64 decor models each frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/instances/sarvel_instance.h"

class CVantorWorld;

constexpr int32_t kPathPrefixCapacity = 8;
constexpr int32_t kPathPrefixLength = 255;
constexpr int32_t kDecorCapacity = 64;
// Entries of the instance table beyond the world's instance count.
constexpr int32_t kInstanceTableExtra = 1024;
// The rotation rows every new game model starts with: mesh files hold their
// model z up, facing -y, its right on +x (as the mesh importer writes them);
// the world is y up and a model faces +z. The rows are the model's side,
// backward and up axes in the world (the scenery placed at yaw 0 and a
// walking character facing +z take the same rows).
constexpr float kMeshFileToWorldRows[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};

class CSarvelInstanceGame : public CSarvelInstance
{
  public:
    CSarvelInstanceGame() = default;
    ~CSarvelInstanceGame() override = default;

    using CSarvelInstance::OnAnimCustomKey;
    void OnAnimCustomKey(float p_fTime, uint16_t p_nValue, const uint8_t* p_pData, size_t p_nSize) override;
    bool GetTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlendTime, int32_t p_nArgument) override;

    CVantorInstance* m_pOwner = nullptr;
    CVantorInstance* m_pGameOwner = nullptr;

  protected:
    // A stale record is refreshed through the owner's evaluation.
    void RefreshRecord() override;
};

// The program's path prefixes, in push order (the data root's empty prefix
// first). A ninth prefix is refused and reported.
bool PushPathPrefix(const char* p_szPrefix);
void ClearPathPrefixes();
int32_t GetPathPrefixCount();
// The first prefix + path whose file exists (or its compressed twin); the
// path itself when none does.
void ResolveCompiledPath(std::string& p_rOut, const char* p_szPath);

class CSarvelInstanceGameManager
{
  public:
    CSarvelInstanceGameManager();
    ~CSarvelInstanceGameManager();
    CSarvelInstanceGameManager(const CSarvelInstanceGameManager&) = delete;
    CSarvelInstanceGameManager& operator=(const CSarvelInstanceGameManager&) = delete;

    // Capacity := world instance count + 1024, all entries empty.
    void CreateInstanceTable();
    int32_t GetCapacity() const { return int32_t(m_apTable.size()); }
    // A new game instance (or the given one, which the manager then owns) on
    // the model of that path; a model that cannot be loaded gives handle -1.
    // An instance the manager already owns is refused (null, reported).
    CSarvelInstanceGame* LoadMesh(const char* p_szPath, int32_t p_nLayers, int32_t p_nQueueSize,
                                  CSarvelInstanceGame* p_pInstance);
    CSarvelInstanceGame* CreateForInstance(uint32_t p_nId, const char* p_szPath, int32_t p_nLayers,
                                           int32_t p_nQueueSize, CSarvelInstanceGame* p_pInstance);
    CSarvelInstanceGame* Get(uint32_t p_nId) const;
    // An id of the table's entries beyond the world's instances, for an
    // object made while the level runs (the other machine's player): each
    // call gives the next one, kVantorInstanceNoId once they are all taken.
    // The table's next creation starts them again.
    uint32_t TakeRunTimeId();
    // False when the index is beyond the table.
    bool SetInstance(uint32_t p_nId, CSarvelInstanceGame* p_pInstance);
    void SetOwner(uint32_t p_nId, CVantorInstance* p_pObject);
    void SyncFromWorldInstance(uint32_t p_nId);
    bool LoadAnimFile(uint32_t p_nId, const char* p_szPath, int32_t p_nFirstAnimation);
    bool LoadAnimFileFor(CSarvelInstanceGame* p_pInstance, const char* p_szPath, int32_t p_nFirstAnimation);
    // False (reported) for a 65th decor or a path without two folders above the file.
    bool AddDecor(const char* p_szPath);
    void DrawDecor();
    int32_t GetDecorCount() const { return m_nDecorCount; }
    CSarvelInstanceGame* GetDecor(int32_t p_nIndex) const
    {
        return p_nIndex >= 0 && p_nIndex < m_nDecorCount ? m_apDecor[p_nIndex] : nullptr;
    }
    int32_t GetCreatedCount() const { return int32_t(m_apCreated.size()); }

  private:
    // Level close: the world instances the game instances follow are gone.
    static void OnWorldClose(CVantorWorld* p_pWorld, void* p_pContext);
    CSarvelInstanceGame* CreateInstance(const std::string& p_sPath, int32_t p_nLayers, int32_t p_nQueueSize,
                                        CSarvelInstanceGame* p_pInstance);

    std::vector<CSarvelInstanceGame*> m_apTable;
    CSarvelInstanceGame* m_apDecor[kDecorCapacity] = {};
    int32_t m_nDecorCount = 0;
    size_t m_nNextRunTimeIndex = 0;
    std::vector<std::unique_ptr<CSarvelInstanceGame>> m_apCreated; // newest first
};

extern CSarvelInstanceGameManager* g_pSarvelInstanceGameManager;
// Get on the level's manager (none without one).
CSarvelInstanceGame* GetSarvelInstanceGame(uint32_t p_nId);
// The main game's frame mode: decor is not drawn in mode 1.
void SetDecorFrameMode(int32_t p_nMode);
// The folder a decor model's materials and textures come from:
// "../../" + the folder two levels above the file + "_hd/compiled/". False
// when the path has fewer than three separators or the folder does not fit.
bool BuildDecorFolder(const std::string& p_sPath, std::string& p_rOut);
