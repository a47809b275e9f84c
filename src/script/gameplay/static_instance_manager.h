// Static instances: copies of decoration models (rocks, trees, wrecks) that a
// level places from its LOD file when its script asks for them, each a game
// render instance sorted into the world cell it stands in. Every frame the
// manager decides which of them are evaluated and drawn, and runs the
// world's cell activity by distance. One manager per level session
// (g_pStaticInstanceManager). Main thread only.
//
// LOD file (text): line 1 the group count G; line 2 ignored; then G groups,
// each a line "K path" (K placements of the model at path), K lines of
// twelve floats (three axis rows then the position) and one ignored line.
// The axis rows turn (and scale) the model in the world's frame, y up: a
// placement first stands its mesh up like every game model and scenery
// does, so identity rows leave the model upright facing +z.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vector3.h"

class CSarvelInstanceGame;

struct SStaticInstance
{
    CSarvelInstanceGame* m_pModel = nullptr;
    float m_fRadius = 0.0f;
    SVector3 m_vSphereCentre = {0, 0, 0};
    float m_fSphereRadius = -1.0f; // -1 until first computed
    SStaticInstance* m_pNext = nullptr;
};

// One placement as the LOD file gives it.
struct SLodPlacement
{
    float m_aafRows[3][3];
    SVector3 m_vPosition;
};
struct SLodGroup
{
    std::string m_sModel; // backslashes turned into slashes
    std::vector<SLodPlacement> m_aPlacements;
};
// Parses a LOD file's text (lines cut at 511 characters, the rest read as
// the next line). A group whose lines run out ends the file. False when the
// group count cannot be read.
bool ParseLodFile(const std::string& p_sText, std::vector<SLodGroup>& p_rOut);
// The rotation rows of a placement: the mesh file's axes in the world
// (kMeshFileToWorldRows) followed by the placement's rows, scale kept.
void ComposePlacementRows(const float p_aafPlacement[3][3], float p_aafOut[3][3]);
// The LOD file of a level file: its name with the last three characters
// replaced by "lod".
std::string LodFileName(const std::string& p_sLevelFile);

class CStaticInstanceManager
{
  public:
    // Empty; publishes itself. The level file names the LOD file.
    explicit CStaticInstanceManager(const char* p_szLevelFile);
    ~CStaticInstanceManager();
    CStaticInstanceManager(const CStaticInstanceManager&) = delete;
    CStaticInstanceManager& operator=(const CStaticInstanceManager&) = delete;

    // Gameplay command 1198: only during the script's initialisation pass.
    void AddStaticInstances(const char* p_szName);
    void ReadLodFile();
    // Once at the start of play.
    void BuildCellLists();
    // Once per frame: which placements are evaluated and drawn.
    void UpdateInstances();
    // Once per frame with 9000 (detail on) or 7500: active cells and the
    // world instances made visible by distance.
    void UpdateWorldActivity(float p_fDistance);

    // Settings the frame reads: the game camera's third-person mode, the
    // configuration's detail flag and the players' centre.
    void SetThirdPerson(bool p_bOn) { m_bThirdPerson = p_bOn; }
    void SetDetail(bool p_bOn) { m_bDetail = p_bOn; }
    void SetPlayersCentre(const SVector3& p_rCentre) { m_vPlayersCentre = p_rCentre; }
    // The camera point (the current view's camera unless set).
    void SetCameraPoint(const SVector3* p_pPoint);

    int32_t GetCount() const { return m_nCount; }
    int32_t GetDrawn() const { return m_nDrawn; }
    int32_t GetTransformed() const { return m_nTransformed; }
    const SStaticInstance* GetFirst() const { return m_pFirst; }
    int32_t GetCellCount(int32_t p_nCell) const;
    // Whether the last activity pass made the cell active.
    bool IsCellActive(int32_t p_nCell) const;

  private:
    SVector3 CameraPoint() const;
    bool Evaluate(SStaticInstance& p_rNode);
    void FetchSphere(SStaticInstance& p_rNode);

    std::string m_sLodFile;
    SStaticInstance* m_pFirst = nullptr;
    std::vector<std::vector<SStaticInstance*>> m_apByCell;
    std::vector<int32_t> m_anCellCount;
    int32_t m_nCells = 0;
    int32_t m_nCount = 0;
    int32_t m_nDrawn = 0;
    int32_t m_nTransformed = 0;
    bool m_bThirdPerson = true;
    bool m_bDetail = true;
    SVector3 m_vPlayersCentre = {0, 0, 0};
    bool m_bCameraSet = false;
    SVector3 m_vCamera = {0, 0, 0};
    std::vector<int32_t> m_anCellActivity; // activity number when last active
    int32_t m_nActivityNumber = 0;
};

extern CStaticInstanceManager* g_pStaticInstanceManager;
