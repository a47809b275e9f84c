// The level model store: the models of a level's scenery and props, every
// placed instance of them and the level's camera points, from "<base>.mb2",
// "<base>.ins", "<base>.col" and (on the shader path) "<base>.hsm".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/model/collision_hit_ring.h"
#include "scene/model/instance_polygonal.h"
#include "platform/log.h"
#include "scene/model/model_store_file.h"

struct SRoomLink;
class CVantorWorld;
struct SLightFile;
struct SCinFile;
struct SCliFile;

// One past the largest instance-table index the ids of a level's lights and
// scenery files name (a null file names none).
uint32_t LevelFileIdsEnd(const SLightFile* p_pLights, const SCinFile* p_pScenery,
                         const SCliFile* p_pSceneryLights);
// The size of the instance table a level makes: what its ".ins" file asks,
// but no more than the ids of its own instances and cameras and of the
// level's other files (p_nOtherIdsEnd) reach, nor less than 16 entries.
// (Instances made while the level runs are added after the table.)
uint32_t LevelInstanceTableSize(const SInsFile& p_rIns, uint32_t p_nOtherIdsEnd);

// A level's model-store files as its file check read and checked them, for
// the store of the same load (the files' bytes stay in the check's held set).
struct SCheckedModelStoreFiles
{
    bool m_bHasBlocks = false;
    SMeshBlockFile m_Blocks;
    bool m_bHasIns = false;
    SInsFile m_Ins;
    bool m_bHasStatic = false;
    SStaticReferences m_Static;
    // The collision cells the static references were checked against.
    int32_t m_nStaticCells = 0;
};

class CVantorInstancePolygonalManager
{
  public:
    // Loads everything from the base path (through the game's file object).
    explicit CVantorInstancePolygonalManager(const char* p_szBasePath, bool p_bShaderPath = false);
    // The same from the level check's files: what the reading constructor
    // builds, without reading or checking the files again. The held bytes
    // of ".mb2", ".ins" and ".col" are taken as that constructor takes them.
    CVantorInstancePolygonalManager(const char* p_szBasePath, SCheckedModelStoreFiles&& p_rChecked);
    // Builds from files already read (the tools and tests): mesh blocks,
    // models and the static references (one run per collision cell).
    CVantorInstancePolygonalManager(const SMeshBlockFile* p_pBlocks, const SInsFile* p_pIns,
                                    const std::vector<std::vector<uint32_t>>* p_pStatic,
                                    const std::vector<uint8_t>* p_pHsm = nullptr);
    virtual ~CVantorInstancePolygonalManager();
    CVantorInstancePolygonalManager(const CVantorInstancePolygonalManager&) = delete;
    CVantorInstancePolygonalManager& operator=(const CVantorInstancePolygonalManager&) = delete;

    // The level's ring of instance hits (character collision walks it).
    CCollisionHitRing m_HitRing;
    std::vector<SRoomLink*> m_apRoomLinks; // one list head per instance-table entry
    SMeshBlockFile m_MeshBlocks;
    bool m_bHasMeshBlocks = false;
    std::string m_sInsPath;
    // Distance culling values of the instances (base, per cent of radius, fade band).
    float m_fCullBase = 20000.0f;
    float m_fCullFactor = 100.0f;
    float m_fCullBand = 1000.0f;

    // What loading built: the instances and camera points. The world owns the
    // ones its table took (the store keeps references, dropped when the world
    // closes, and hands them back to the world for deletion when the store goes
    // first); the store owns only what no world took.
    std::vector<CInstance_Polygonal*> m_apInstances;
    std::vector<CVantorCameraPOV*> m_apCameras;

  private:
    void LoadMeshBlocks(SMeshBlockFile p_File);
    void LoadLevelModels(const SInsFile& p_rFile, const std::vector<uint8_t>* p_pHsm, const char* p_szHsmPath);
    void LoadStaticReferences(const SStaticReferences& p_Cells);
    // Reads "<base>.col" for the world's cells and loads it (a missing file is reported).
    void ReadStaticReferences(const std::string& p_sBase);
    std::shared_ptr<SLevelModel> BuildModel(const SInsModel& p_rModel, int32_t p_nIndex);
    void Finish();
    // The world table takes the instance, or the store keeps it.
    void Enter(CVantorInstance* p_pInstance);
    static void OnWorldClose(CVantorWorld* p_pWorld, void* p_pContext);
    // An instance of the world replaced by another (a level object typed by its script).
    static void OnWorldReplace(CVantorWorld* p_pWorld, CVantorInstance* p_pOld, CVantorInstance* p_pNew,
                               void* p_pContext);
    bool m_bShaderPath = false;
    CVantorWorld* m_pWorld = nullptr; // the world holding the instances, until it closes
    std::vector<std::unique_ptr<CVantorInstance>> m_apKept;
};

extern CVantorInstancePolygonalManager* g_pLevelModelStore;
// The level's models by model index (the order of the ".ins" file).
extern std::vector<std::shared_ptr<SLevelModel>> g_apLevelModels;

// The store's report: a line in "Log.txt" and on the debugger output; the
// last lines are kept for the tests and the tools.
void ModelStoreReport(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
const std::vector<std::string>& GetModelStoreReports();
void ClearModelStoreReports();
