// The hit shapes of a character: spheres, capsules and oriented boxes that
// the artists place as parts named "sphere_phy_", "capsule_phy_" and
// "box_phy_" in the character's model. They are kept in the space of their
// skeleton node and follow the animated skeleton at each test.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

class CCharacterMessage;

constexpr int32_t kMaxHitShapes = 256;
constexpr float kHitShapeMargin = 1.1f;

struct SHitSphere
{
    SVector3 m_vCentre;
    float m_fUnused = 0.0f;
    float m_fRadius = 0.0f;
    int32_t m_nNode = 0;
};

struct SHitCapsule
{
    SVector3 m_vA;
    float m_fUnusedA = 0.0f;
    SVector3 m_vB;
    float m_fUnusedB = 0.0f;
    float m_fRadius = 0.0f;
    int32_t m_nNode = 0;
};

struct SHitBox
{
    SMatrix34 m_Matrix;      // axes and centre in node space
    float m_afSize[4] = {};  // half extents / 100, then one value not used
    int32_t m_nNode = 0;
};

class CHitShapeSet
{
  public:
    // From the character's model (its render model's CPU mesh and skin).
    void Build(CCharacterMessage& p_rCharacter);
    // From a CPU mesh and the model's skin matrices (model space to node space).
    void BuildFromMesh(int32_t p_nCPUMesh, const SMatrix34* p_pSkin, int32_t p_nNodeCount);
    void Clear();

    // -2 when the set is empty, -1 when nothing is hit, else the value of the
    // first shape hit: spheres, then capsules, then boxes.
    float RayTest(const CCharacterMessage& p_rCharacter, const SVector3& p_rStart, const SVector3& p_rEnd) const;

    int32_t GetSphereCount() const { return static_cast<int32_t>(m_aSpheres.size()); }
    int32_t GetCapsuleCount() const { return static_cast<int32_t>(m_aCapsules.size()); }
    int32_t GetBoxCount() const { return static_cast<int32_t>(m_aBoxes.size()); }
    bool IsEmpty() const { return m_aSpheres.empty() && m_aCapsules.empty() && m_aBoxes.empty(); }

    std::vector<SHitCapsule> m_aCapsules;
    std::vector<SHitSphere> m_aSpheres;
    std::vector<SHitBox> m_aBoxes;
};

// A point (x, y, z, w) through a 3x4 matrix, the translation weighted by w.
SVector3 TransformPoint4(const SMatrix34& p_rM, const float p_afPoint[4]);
