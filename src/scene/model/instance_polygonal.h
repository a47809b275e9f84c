// The base of every game object that has a model: the shared model data, its
// rotation and scale, its own animation (model animations below id 1000,
// motion-capture animations from 1000), the pose evaluated once per frame
// into the game clock's transform table, the pose cache of still instances
// and the delivery of animation keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"

#include "scene/model/blending.h"
#include "scene/model/capture_store.h"
#include "scene/model/level_model.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_instance.h"

struct SClipPlanes;
struct SClipPolygon;
struct SMaterialSequence;

// Keys handed to OnAnimKeys in one call.
constexpr int32_t kAnimKeyBufferSize = 64;
// Animation ids from this one are motion-capture animations.
constexpr int32_t kCaptureAnimationBase = 1000;

// A part's colour record (message 70): red, green, blue, a number and an integer.
struct SPartColour
{
    uint8_t m_abColour[3] = {255, 255, 255};
    float m_fNumber = 0.0f;
    int32_t m_nInteger = 0;
};

// Collision nodes with this bit in their flags word report contact but
// neither stop segments, rays and probes nor push spheres and cylinders.
constexpr uint32_t kCollisionNodeReportOnly = 0x08000000u;
// Messages that stay queued while the current animation has not ended.
constexpr int32_t kMessageQueuedPlayOnce = 7;
constexpr int32_t kMessageQueuedPlayLooped = 8;

struct SPartState
{
    int32_t m_nTexture = -1;
    float m_fPhase = 0.0f;
    uint32_t m_anWords[2] = {0, 0};
};

// Plays ids below 1000 in place of the model's animations.
class CAnimationDriver
{
  public:
    virtual ~CAnimationDriver() = default;
    virtual void Animate(int32_t p_nAnimation, float p_fTime) = 0;
};

// The fields an instance copy takes over as they are.
struct SPolygonalFields
{
    float m_aafRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // rows: model axes in world space
    float m_afScale[3] = {1, 1, 1};
    int32_t m_nPoseFrame = -1;
    int32_t m_nPaletteBase = -1;
    SVector3 m_vReferencePoint = {0, 0, 0};
    float m_fFade = 0.0f;
    float m_fDistanceFade = 0.0f;
    uint8_t m_bGameClock = 1;
    int32_t m_nSecondZone = -1;
    std::vector<int32_t> m_anVolumeScriptIds;
    std::vector<SLevelModelLight> m_aBuffer; // light entries copied from the model
    const SCaptureStore* m_pCaptureSource = nullptr;
    int32_t m_nPoseCaching = -1;
    int32_t m_nCacheState = 0;
    int32_t m_nBoundingState = 0;
    float m_afBoundingSphere[4] = {0, 0, 0, 0};
    int32_t m_bEnded = 0;
    float m_fRate = 0.0f;
    float m_fBaseRate = 0.0f;
    float m_fStart = 0.0f;
    float m_fTime = 0.0f; // held position, seconds into the animation
    int32_t m_nCurrentAnimation = 0;
    int32_t m_anNextAnimations[3] = {-1, -1, -1};
    int32_t m_nRepeats = -1;
    int32_t m_nKeyFrame = -1;
    int32_t m_nKeyAnimation = 0;
    float m_fKeyPosition = 0.0f;
    float m_fKeyTime = 0.0f;
    uint32_t m_nCollisionWord = 0;
    uint8_t m_bRampActive = 0;
    float m_fRampTarget = 0.0f;
    float m_fRampSpeed = 0.0f;
    float m_fRampValue = 0.0f;
    uint8_t m_bAllNodesCollide = 1;
    uint8_t m_bDistanceCulling = 0;
    std::vector<SPartState> m_aPartStates;
    // Bits 0x01 (the draw key), 0x02, 0x20 (lit) and 0x40 (light list) are
    // the drawing's; level objects set and clear others of the word.
    uint32_t m_nRenderFlags = 0;
    int32_t m_nFixedLight = -1;
    std::shared_ptr<SLevelModel> m_pModel;
    uint32_t m_nNodeMask = 0xFFFFFFFFu;
    uint8_t m_nOwnField = 0; // top 4 bits of the id word in the store
    int32_t m_bLooping = 0;
    // Set by messages (see instance_messages.cpp).
    uint32_t m_nInstanceColour = 0xFFFFFF;
    std::vector<SPartColour> m_aPartColours; // one per part of the model
    std::vector<SMaterialSequence> m_aSequences;
    uint32_t m_anSecondListState[3] = {1, 0, 0x3F800000u};
    // The lights chosen for this frame (automatic choice or the forced light).
    int32_t m_nLightCount = 0;
    int32_t m_anLights[4] = {-1, -1, -1, -1};
};

class CInstance_Polygonal : public CVantorInstance, public SPolygonalFields, public virtual CVantorMocapCustomKeyPlayer
{
  public:
    CInstance_Polygonal();
    ~CInstance_Polygonal() override;
    CInstance_Polygonal(const CInstance_Polygonal&) = delete;
    CInstance_Polygonal& operator=(const CInstance_Polygonal&) = delete;

    void Init() override;
    void Restart() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    void Update() override;
    uint32_t GetVisibleViewMask() override;

    virtual void GetReferencePoint(SVector3* p_pOut) { *p_pOut = m_vReferencePoint; }
    virtual void* ReservedPointerQuery() { return nullptr; }
    virtual void ResetPartTint();
    virtual float ReservedFloatQuery() { return 1.0f; }
    virtual void OnAnimKeys(const SAnimKey* p_pKeys, int32_t p_nCount);
    virtual bool ReservedBoolQuery() { return false; }
    void OnAnimCustomKey(float, uint16_t, const uint8_t*, size_t) override {}

    // Script messages 1 to 124; true only for 7 and 8 while the current
    // animation has not ended (the message stays queued).
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    // Collision through the model's collision nodes (query id: table index
    // in the low 16 bits, collision mask in the high 16 bits).
    void CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, uint32_t p_nQueryId) override;
    void CollideRay(const SVector3& p_rStart, const SVector3& p_rDelta, uint32_t p_nQueryId) override;
    void ProbeGround(const SVector3& p_rPoint, uint32_t p_nQueryId) override;
    bool CollideSweptSphere(const SVector3& p_rPoint, float p_fRadius, float p_fAbove, float p_fBelow,
                            SVector3& p_rPositive, SVector3& p_rNegative, uint32_t p_nQueryId,
                            const SMatrix34* p_pTransform) override;
    bool CollideSphere(const SVector3& p_rPoint, float p_fRadius, SVector3& p_rPositive, SVector3& p_rNegative,
                       uint32_t p_nQueryId) override;
    // Contact polygons clipped by the planes into the output (at most
    // p_nCapacity polygons); returns the number written. The base's form
    // (two push vectors) stays visible and answers false for this kind.
    using CVantorInstance::GatherSphereContacts;
    int32_t GatherSphereContacts(const SVector3& p_rPoint, float p_fRadius, const SClipPlanes& p_rPlanes,
                                 SClipPolygon* p_pOut, int32_t p_nCapacity, uint32_t p_nQueryId);
    // n: position in the model's collision-node list; false without a pose this frame.
    bool WorldToNodeSpace(const SVector3& p_rWorld, SVector3* p_pOut, int32_t p_nNode) const;
    bool NodeSpaceToWorld(const SVector3& p_rNode, SVector3* p_pOut, int32_t p_nNode) const;

    // Trigger volumes (the model's list 3): posted events 101/102/103, or the
    // script's synchronous volume operations for the Ex form.
    void CheckVolumeTrigger(const SVector3& p_rPoint, uint32_t p_nMover);
    void CheckVolumeTriggerEx(const SVector3& p_rPoint, uint32_t p_nMover);
    bool IsPointInVolume(const SVector3& p_rPoint) const;
    bool HasVolumeNodes() const { return m_pModel && !m_pModel->m_aLists[2].empty(); }
    // Whether the point lies inside volume node i of list 3 (this frame's matrices).
    bool IsPointInVolumeNode(const SVector3& p_rPoint, int32_t p_nVolume) const;

    void CopyFrom(const CInstance_Polygonal& p_rSource);
    void TransferTo(CInstance_Polygonal& p_rTarget);
    CBlending* CreateBlending();
    CBlending* GetBlending() const { return m_pBlending.get(); }
    void SetModel(std::shared_ptr<SLevelModel> p_pModel);
    void SetPolylineMover(std::unique_ptr<SPolyline> p_pMover) { m_pPolylineMover = std::move(p_pMover); }
    SPolyline* GetPolylineMover() const { return m_pPolylineMover.get(); }
    // The points of the path the instance moves along: its path mover's
    // (false without one). Objects that take the path over from the mover
    // (characters walking it) answer with the path they walk.
    virtual bool GetPathPoints(std::vector<SVector3>& p_rPoints) const;
    void SetAnimationDriver(std::unique_ptr<CAnimationDriver> p_p) { m_pAnimationDriver = std::move(p_p); }

    void SetAnimRate(float p_fRate)
    {
        m_fRate = p_fRate;
        m_fBaseRate = p_fRate;
    }
    float GetAnimDuration(int32_t p_nId) const;
    bool HasAnimation(int32_t p_nId) const;
    float GetAnimRealDuration(int32_t p_nId) const;
    float GetAnimElapsed() const { return Now() - m_fStart; }
    void SetAnimPhase(float p_fPhase);
    // Starts an animation now at a rate (helper of the messages that play).
    void PlayAnimation(int32_t p_nId, float p_fRate);
    void RampAnimRate(bool p_bReverse, float p_fRealDuration, float p_fRampTime);
    void RampRateToZero(float p_fTime);
    void SetRateKeepingPhase(float p_fRate);
    // Root node transform at a phase of an own animation (column form);
    // space 1 adds the instance's transform. False for capture ids (reported).
    bool ComputeBase(float p_fPhase, int32_t p_nAnimation, SMatrix34* p_pOut, int32_t p_nSpace);
    void SetFixedLight(int32_t p_nLightIndex) { m_nFixedLight = p_nLightIndex; }
    int32_t FindPartNode(uint32_t p_nMask, int32_t p_nWord, int32_t* p_pNode) const;
    int32_t GetPartMatrix(uint32_t p_nMask, SMatrix34* p_pOut, int32_t p_nWord) const;
    bool HasNodeOfKind(int32_t p_nSlot) const { return FindNodeOfKind(p_nSlot, 128) >= 0; }
    int32_t FindNodeOfKind(int32_t p_nSlot, int32_t p_nKind) const;

    // The pose: evaluated at most once per game-clock frame.
    void EvaluatePose(const void* p_pCachedPose);
    // The node's palette matrix this frame (column form), or null.
    const SMatrix34* GetNodeMatrix(int32_t p_nNodeNumber) const;

    bool CanCachePose();
    void StorePoseCache();
    // The cached block when it still matches, else null (the block is forgotten).
    const void* LookupPoseCache();

    void ProcessAnimKeys();
    void ProcessMocapKeys();

    // The phase of the last evaluation (0..1).
    float m_fPhase = 0.0f;

  protected:
    float Now() const;
    float FrameStep() const;

  private:
    void BuildWorldMatrix(SMatrix34* p_pOut) const;
    void EvaluateSkeleton(int32_t p_nRoot, const SMatrix34& p_rM, float p_fT, int32_t p_nAnimation);
    void EvaluateHierarchy(int32_t p_nNode, const SMatrix34& p_rParent, float p_fT, int32_t p_nAnimation,
                           std::vector<int32_t>& p_rCollected, int32_t p_nDepth);
    void EvaluateCaptureHierarchy(int32_t p_nNode, const SMatrix34& p_rParent, float p_fT, int32_t p_nDepth);
    bool SampleNode(const SLevelModelNode& p_rNode, int32_t p_nIndex, int32_t p_nAnimation, float p_fT,
                    SQuaternion* p_pQ, SVector3* p_pP, bool* p_pHasQ, bool* p_pHasP);
    SVector3 RestOffset(const SLevelModelNode& p_rNode) const;
    SMatrix34* PaletteEntry(int32_t p_nNodeNumber) const;
    void DeliverKeys(std::vector<SAnimKey>& p_rKeys);

    std::unique_ptr<SPolyline> m_pPolylineMover;
    std::unique_ptr<CBlending> m_pBlending;
    std::unique_ptr<CAnimationDriver> m_pAnimationDriver;
    void* m_pCachedPose = nullptr;
    int32_t m_nCacheClass = -1;
};

// A camera point of the level: an instance of kind 3 with no fields of its own.
class CVantorCameraPOV : public CVantorInstance
{
  public:
    CVantorCameraPOV() { m_nFlags = e_VantorKindCameraPOV; }
};

// The inverse of a node matrix carrying the instance's scale (false when singular).
bool InvertScaledNodeMatrix(const SMatrix34& p_rM, bool p_bEqualScales, SMatrix34* p_pOut);

// The instance-message reports (an error box each); the last ones are kept
// for the tests and the tools.
void InstanceMessageReport(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
const std::vector<std::string>& GetInstanceMessageReports();
void ClearInstanceMessageReports();

// Number of evaluations served from the pose cache (for the tests and the
// debug view).
int32_t GetPoseCacheHitCount();

// Column-form rotation of an instance quaternion (the rows of the store's
// formula are the model's axes) and the node rotation R(q).
void InstanceRotationRows(const float p_afQ[4], float p_aafRows[3][3]);
