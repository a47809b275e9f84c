// Sample physical models for the physics tests: a crate made a body by its
// "box_phy_" part, and a two-body figure (torso capsule, head sphere) joined
// at the neck by a "sphere_phyjoint_" part.
#pragma once

#include "scene/physics/mesh_physics_desc.h"

namespace PhysicsTest
{

// One node "crate"; part "box_phy_crate" of shape size (s, s, s) (half
// extents 100 s) centred on the node.
SarvelEngine::SPhysicsModelSource CrateModel(int32_t p_nModel = 1, float p_fShapeSize = 0.25f);
constexpr float kCrateHalfHeight = 25.0f;

// Nodes "torso" (0, at the origin) and "head" (1, child of torso, 60 above).
// Parts "capsule_phy_torso" (y -30..30, radius 15) on torso, "sphere_phy_head"
// (radius 15, centre 80 above the origin) on head, and "sphere_phyjoint_neck"
// skinned to torso then head.
SarvelEngine::SPhysicsModelSource FigureModel(int32_t p_nModel = 2);
constexpr float kFigureNeckLength = 60.0f;

SMatrix34 TranslationMatrix(float p_fX, float p_fY, float p_fZ);
SarvelEngine::SPhysicsModelNode MakeNode(const char* p_szName, int32_t p_nParent, float p_fX, float p_fY,
                                         float p_fZ);
SarvelEngine::SPhysicsModelPart MakePart(const char* p_szName, std::vector<int32_t> p_anNodes, float p_fX,
                                         float p_fY, float p_fZ);

extern const float kIdentityRows[9];

} // namespace PhysicsTest

class CVantorWorld;
namespace SarvelEngine
{
class CPhysicsEngineImpl;
class CPhysicsMeshData;
class CPhysicsMeshDataImpl;
} // namespace SarvelEngine

namespace PhysicsTest
{

// The sample floor world (a 4000 x 4000 floor at y = 0, a step and a wall),
// its physics engine with the level collision built, and a frame driver.
class CPhysicsScene
{
  public:
    explicit CPhysicsScene(bool p_bLevel = true);
    ~CPhysicsScene();

    // A physics object from a model source at a position, turned by the rows
    // given (v maps to v R; null: the identity rotation).
    SarvelEngine::CPhysicsMeshDataImpl* Create(const SarvelEngine::SPhysicsModelSource& p_rSource, float p_fX,
                                               float p_fY, float p_fZ, const float* p_afRotation = nullptr);
    // One game frame of 1/60 s: the step asked for is twice that, as the frame loop does.
    void Frame();
    void Frames(int p_nCount);

    CVantorWorld* m_pWorld = nullptr;
    SarvelEngine::CPhysicsEngineImpl* m_pEngine = nullptr;
};

// Names of the threads of this process.
std::vector<std::string> ThreadNames();

} // namespace PhysicsTest
