// A second model of a character that bursts into physics pieces: at the
// burst it takes the character's pose, its pieces fly apart, and once they
// have come to rest (or after five seconds) the pose is frozen and the
// physics put away. Kinds derive from it to change how the pieces fly.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

namespace SarvelEngine
{
class CPhysicsMeshData;
}
using SarvelEngine::CPhysicsMeshData;

// The alternate model's render instance and its physics. The game gives the
// engine one; tests give a scripted one.
class IAlternateMeshModel
{
  public:
    virtual ~IAlternateMeshModel() = default;
    // Creates the instance of the model; false when the model is missing.
    virtual bool Load(const char* p_szModel) = 0;
    // Identifies the model (the bone-map cache is kept per model).
    virtual int32_t GetModelHandle() const = 0;
    virtual int32_t GetNodeCount() const = 0;
    virtual const char* GetNodeName(int32_t p_nNode) const = 0;
    // Places the instance and sets its culling radius.
    virtual void Place(const SVector3& p_rPosition, float p_fCullRadius) = 0;
    // Marks the model's material as a burst mesh (its semantic value 2).
    virtual void MarkBurstMaterial() = 0;
    // The physics pieces made from the model's physics description (joint
    // limit 0.942) at the instance's position; null when it has none.
    virtual CPhysicsMeshData* CreatePhysics(void* p_pUser) = 0;
    // The model node a physics piece belongs to.
    virtual int32_t GetPieceNode(int32_t p_nPiece) const = 0;
    // Takes the character's skeleton references (and position).
    virtual void TakeSkeleton(const SVector3& p_rPosition) = 0;
    virtual void EvaluatePose() = 0;
    virtual SMatrix34 GetNodeMatrix(int32_t p_nNode) const = 0;
    virtual void SetNodeMatrix(int32_t p_nNode, const SMatrix34& p_rMatrix) = 0;
    virtual void SetBounds(const SVector3& p_rCentre, float p_fRadius) = 0;
    // The views whose clip volume holds the sphere.
    virtual uint32_t GetViewMask(const SVector3& p_rCentre, float p_fRadius) const = 0;
    virtual void SetViewMask(uint32_t p_nMask) = 0;
    virtual void Submit() = 0;
};

// What the alternate mesh needs of its character.
class IAlternateMeshOwner
{
  public:
    virtual ~IAlternateMeshOwner() = default;
    virtual SVector3 GetOwnerPosition() const = 0;
    virtual int32_t FindOwnerNode(const char* p_szName) const = 0; // -1 none
    virtual void EvaluateOwnerPose() = 0;
    virtual SMatrix34 GetOwnerBoneMatrix(int32_t p_nNode) const = 0;
    // Height of the first player character; false when there is none.
    virtual bool GetFirstPlayerHeight(float* p_pOut) const = 0;
};

// For every node of an alternate model, the character model's node of the
// same name (-1 when none). Shared by the meshes of one model.
struct SBoneMapEntry
{
    int32_t m_nModel = 0;
    int32_t m_nNodeCount = 0;
    std::vector<int32_t> m_anMap;
};

class CCharacterAlternatePhyMesh
{
  public:
    enum EState : int32_t
    {
        e_Idle = 0,
        e_Flying = 1,
        e_Frozen = 2
    };

    CCharacterAlternatePhyMesh(std::unique_ptr<IAlternateMeshModel> p_pMesh, IAlternateMeshOwner* p_pOwner);
    virtual ~CCharacterAlternatePhyMesh();
    CCharacterAlternatePhyMesh(const CCharacterAlternatePhyMesh&) = delete;
    CCharacterAlternatePhyMesh& operator=(const CCharacterAlternatePhyMesh&) = delete;

    virtual void Explode();
    virtual bool Init(uint32_t p_nOwnerId, const char* p_szModel);
    virtual void Reset();
    virtual void Update();
    virtual void Start();
    virtual void UpdateVisual(int32_t p_nFlags);

    uint32_t m_nOwnerId = 0;
    IAlternateMeshOwner* m_pOwner;
    EState m_eState = e_Idle;
    std::unique_ptr<IAlternateMeshModel> m_pMesh;
    bool m_bLoaded = false;
    CPhysicsMeshData* m_pPhysics = nullptr;
    std::vector<SMatrix34> m_aSavedMatricesA;
    std::vector<SMatrix34> m_aSavedMatricesB;
    SVector3 m_vBoundsCentre = {-10000, 0, 0};
    float m_fBoundsRadius = 0.0f;
    float m_fBoundsExtra = 0.0f;
    float m_fTimer = 5.0f;
    bool m_bInView = true;
    bool m_bDrawn = true;
    std::shared_ptr<const SBoneMapEntry> m_pBoneMap;

  private:
    void SetSimulation(bool p_bOn);
};

// Cache entries alive (for checks).
int32_t GetBoneMapCacheSize();
