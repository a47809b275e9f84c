// Mesh physics descriptions: the rigid bodies, collision primitives and
// joints of a model, read from its part and node names ("box_phy_",
// "sphere_phy_", "capsule_phy_", "sphere_phyjoint_"), built once per model
// and kept in the level's description cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/engine/matrix.h"
#include "render/engine/mesh_ragdoll.h"

namespace SarvelEngine
{

constexpr int32_t kMeshPhysicsDescCacheCapacity = 256;
constexpr int32_t kMeshPhysicsMaxPrimitives = 256;
constexpr int32_t kMeshPhysicsMaxJoints = 256;
constexpr int32_t kMeshPhysicsMaxBodies = 256;
// Default joint limit (radians) and the degree factor of the material parameters.
constexpr float kJointDefaultLimit = 0.942f;
constexpr float kJointDegreeFactor = 0.017444445f;

// Twelve floats: three axis rows then the origin row; a point p maps to p M + origin.
struct SRowMatrix34
{
    float m_af[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};
// Inverse in place (adjugate over determinant, origin -(origin M^-1)); a zero
// determinant gives an all-zero matrix.
void InvertMatrix34InPlace(float p_af[12]);

struct SPhysicsBoxDesc
{
    float m_afPosition[3] = {0, 0, 0};
    float m_afAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float m_afHalfExtents[3] = {0, 0, 0};
};

struct SPhysicsSphereDesc
{
    float m_afCentre[3] = {0, 0, 0};
    float m_fRadius = 0.0f;
};

struct SPhysicsCapsuleDesc
{
    float m_afEnd0[3] = {0, 0, 0};
    float m_afEnd1[3] = {0, 0, 0};
    float m_fRadius = 0.0f;
};

struct SPhysicsBodyDesc
{
    std::vector<SPhysicsBoxDesc> m_aBoxes;
    std::vector<SPhysicsSphereDesc> m_aSpheres;
    std::vector<SPhysicsCapsuleDesc> m_aCapsules;
    // Node space to model space (the engine's column convention).
    SMatrix34 m_Reference = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    int32_t m_nNode = -1;
    // The body's mass; 0 or less: one per primitive.
    float m_fMass = -1.0f;

    int32_t PrimitiveCount() const
    {
        return static_cast<int32_t>(m_aBoxes.size() + m_aSpheres.size() + m_aCapsules.size());
    }
};

// Angular limits, in radians.
enum EJointLimit
{
    e_JointXMin = 0,
    e_JointXMax,
    e_JointZMin,
    e_JointZMax,
    e_JointYMin,
    e_JointYMax,
    e_JointLimitCount
};

struct SPhysicsJointDesc
{
    int32_t m_nBodyA = -1;
    int32_t m_nBodyB = -1;
    // Frames in the nodes' spaces (column convention).
    SMatrix34 m_FrameA = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    SMatrix34 m_FrameB = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    float m_afLimits[e_JointLimitCount] = {0, 0, 0, 0, 0, 0};
    // False when the joint part does not link two distinct bodies: it was
    // reported and no constraint is made for it.
    bool m_bValid = true;
};

struct SMeshPhysicsDesc
{
    int32_t m_nModel = -1;
    std::vector<SPhysicsBodyDesc> m_aBodies;
    std::vector<SPhysicsJointDesc> m_aJoints;
    int32_t m_nCacheIndex = -1;
    int32_t m_nRootBody = -1;
    float m_fLinearDamping = -1.0f;
    float m_fAngularDamping = -1.0f;
    float m_fFriction = -1.0f;
    float m_fRollingFriction = -1.0f;
    float m_fRestitution = -1.0f;

    int32_t GetBodyCount() const { return static_cast<int32_t>(m_aBodies.size()); }
    int32_t GetJointCount() const { return static_cast<int32_t>(m_aJoints.size()); }
    void Clear();
};

// What the builder reads of a model: its nodes (hierarchy order, names,
// parents, bind pose and skin offsets) and its CPU mesh parts.
struct SPhysicsModelNode
{
    std::string m_sName;
    int32_t m_nParent = -1;
    SMatrix34 m_Bind = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; // node to model
    SMatrix34 m_Skin = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; // model to node
};

struct SPhysicsModelPart
{
    std::string m_sName;
    std::vector<int32_t> m_anNodes; // skinning nodes, hierarchy indices
    float m_afPosition[3] = {0, 0, 0};
    float m_afSecond[3] = {0, 0, 0}; // a capsule's second end point
    float m_afAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float m_afShapeSize[3] = {0, 0, 0};
    float m_fRadius = 0.0f;
    // Material parameters of the part (name, value).
    std::vector<std::pair<std::string, float>> m_aParams;
};

struct SPhysicsModelSource
{
    int32_t m_nModel = -1;
    uint32_t m_nInstanceId = 0;
    bool m_bHasCPUMesh = false;
    std::vector<SPhysicsModelNode> m_aNodes;
    std::vector<SPhysicsModelPart> m_aParts;
    // The model's ragdoll, when its file carries one: the description is
    // then built from it instead of the part names.
    bool m_bHasRagdoll = false;
    SMeshRagdoll m_Ragdoll;
};

// The source of an engine polygonal model: its CPU mesh parts, hierarchy,
// bind matrices and skin matrices. False when the model handle is unknown.
bool ReadPhysicsModelSource(int32_t p_nModel, uint32_t p_nInstanceId, SPhysicsModelSource& p_rOut);

bool IsPhysicsPrimitiveName(const char* p_szName);
bool IsPhysicsJointName(const char* p_szName);
int32_t CountPhysicsParts(const SPhysicsModelSource& p_rSource);

// Fills the description from the source's names. Bad primitives (sizes that
// are not finite and positive) and joints without two distinct bodies are
// reported and left out; beyond the limits the rest is refused with a report.
void BuildMeshPhysicsDesc(SMeshPhysicsDesc& p_rDesc, const SPhysicsModelSource& p_rSource);
// The description of a model's ragdoll: one body per piece, in piece order,
// on its node's bind pose, and one joint per joint of the ragdoll (the
// parent as body A, the joint at the child's node); the root body is the
// ragdoll's root.
void BuildRagdollPhysicsDesc(SMeshPhysicsDesc& p_rDesc, const SPhysicsModelSource& p_rSource);

class CMeshPhysicsDescCache
{
  public:
    CMeshPhysicsDescCache();
    ~CMeshPhysicsDescCache();
    CMeshPhysicsDescCache(const CMeshPhysicsDescCache&) = delete;
    CMeshPhysicsDescCache& operator=(const CMeshPhysicsDescCache&) = delete;

    // Index of the model's description, built on first request; -1 when the
    // cache is full (reported).
    int32_t FindOrBuild(const SPhysicsModelSource& p_rSource);
    // Index of the model's description, -1 when not built.
    int32_t Find(int32_t p_nModel) const;
    SMeshPhysicsDesc* GetByIndex(int32_t p_nIndex) const;
    int32_t GetCount() const { return m_nCount; }
    void Empty();
    // How many descriptions were built (tests).
    int32_t GetBuildCount() const { return m_nBuilds; }

  private:
    SMeshPhysicsDesc* m_apDescs[kMeshPhysicsDescCacheCapacity] = {};
    int32_t m_nCount = 0;
    int32_t m_nBuilds = 0;
    bool m_bFullReported = false;
};

extern CMeshPhysicsDescCache* g_pMeshPhysicsDescCache;

SMeshPhysicsDesc* GetMeshPhysicsDesc(CMeshPhysicsDescCache* p_pCache, const SPhysicsModelSource& p_rSource,
                                     float p_fLimit);
SMeshPhysicsDesc* GetMeshPhysicsDescByIndex(CMeshPhysicsDescCache* p_pCache, int32_t p_nIndex);
// The same for an engine polygonal model (its CPU mesh, hierarchy and bind pose).
int32_t CountPhysicsParts(int32_t p_nModel);
SMeshPhysicsDesc* GetMeshPhysicsDesc(CMeshPhysicsDescCache* p_pCache, int32_t p_nModel,
                                     uint32_t p_nInstanceId, float p_fLimit);

} // namespace SarvelEngine
