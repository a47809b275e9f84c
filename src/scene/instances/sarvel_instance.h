// Render instances: a world instance that places one loaded polygonal model,
// animates it through its own animation player, submits it to the frame's
// draw list, answers the world's collision queries against the model's CPU
// mesh and tests script trigger parts. Also the per-part flag bytes and the
// level-wide table of material overrides per instance and part.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/engine/matrix.h"
#include "render/engine/render_instance.h"
#include "render/engine/shader_semantics.h"
#include "scene/animation/animation_player.h"
#include "scene/world/vantor_instance.h"

// The frame's render record of an instance: what the engine reads to draw it
// and to test it against segments (the base), then the placement the
// instance evaluated.
struct SSarvelRenderRecord : SarvelEngine::SRenderInstance
{
    uint32_t m_nInstanceId = kVantorInstanceNoId;
    int32_t m_nModel = -1;
    int32_t m_anCounters[2] = {0, 0};
    uint8_t m_nInstanceByte = 0;
    float m_afValues[2] = {-1.0f, -1.0f};
    float m_fSphereW = 1.0f;
    float m_afPosition[4] = {0, 0, 0, 1};
    float m_afRowLengths[3] = {1, 1, 1};
    float m_fMaxRowLength = 1.0f;
    float m_aafRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float m_afColour[4] = {1, 1, 1, 1};
    std::vector<SMatrix34> m_aNodeMatrices; // node to world
    std::vector<SMatrix34> m_aSkinMatrices; // model to world through each node (the palette)
    int32_t m_nQueryStamp = -1;
    uint32_t m_nViewMask = 0;
    int32_t m_nFrame = -2; // engine frame of the last fill
};

// Animation transitions asked of a model's owner (game objects answer them).
class IAnimTransitionSource
{
  public:
    virtual ~IAnimTransitionSource() = default;
    // Whether to cross-fade from one animation to the next, and for how long.
    virtual bool GetAnimTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlendTime, int32_t p_nArgument) = 0;
};

// Bit 0 of the parameter word: the record's sphere comes from the model's
// placement instead of the animation player.
constexpr uint32_t kSarvelParamSphereFromModel = 1u;
// Flag bits a render instance is built with.
constexpr uint32_t kSarvelInstanceBuildFlags = e_VantorKindRenderInstance | 0x20u | 0x80u;
// Frame stamps before any evaluation.
constexpr int32_t kSarvelNeverEvaluated = -2;
constexpr int32_t kSarvelSceneryNeverEvaluated = -3;

class CSarvelInstance : public CVantorInstance, public SarvelEngine::IAnimPlayerOwner
{
  public:
    CSarvelInstance();
    ~CSarvelInstance() override;
    CSarvelInstance(const CSarvelInstance&) = delete;
    CSarvelInstance& operator=(const CSarvelInstance&) = delete;

    // Per-part flag bytes (one per part of the model), then the player.
    void Init() override;
    void Restart() override {}
    // 1 evaluates the pose (once per engine frame), 4 submits (once per frame).
    void UpdateVisual(uint32_t p_nFlags) override;
    uint32_t GetVisibleViewMask() override;
    // The same for a sphere of the owner's choosing (centre in the world),
    // which then stands as the record's culling sphere.
    uint32_t GetVisibleViewMaskForSphere(const float p_afCentre[3], float p_fRadius);
    const uint16_t* GetGameClassCode() override { return nullptr; }
    void CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, uint32_t p_nQueryId) override;
    void CollideRay(const SVector3& p_rStart, const SVector3& p_rDirection, uint32_t p_nQueryId) override;
    void ProbeGround(const SVector3& p_rPoint, uint32_t p_nQueryId) override;
    bool CollideSweptSphere(const SVector3& p_rPoint, float p_fRadius, float p_fAbove, float p_fBelow,
                            SVector3& p_rMax, SVector3& p_rMin, uint32_t p_nQueryId,
                            const SMatrix34* p_pTransform) override;
    bool CollideSphere(const SVector3& p_rCentre, float p_fRadius, SVector3& p_rMax, SVector3& p_rMin,
                       uint32_t p_nQueryId) override;
    bool GatherSphereContacts(const SVector3&, float, SVector3&, SVector3&, uint32_t) override { return false; }
    bool OnScriptMessage(const SScriptMessage&) override { return false; }

    // Creates the player once (default sizes unless one was made before Init).
    virtual void CreateAnimPlayer();
    // Called by UpdateVisual before it evaluates.
    virtual void OnBeforeEvaluate() {}
    // A custom key the player fired: its time, the layer that played it and its payload.
    virtual void OnAnimCustomKey(float, uint16_t, const uint8_t*, size_t) {}
    // Cross-fade of 0.2 s when the last argument is 0.
    virtual bool GetTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlendTime, int32_t p_nArgument);
    // For engine instances the world's volume walk calls this; true when a
    // trigger part holds the point (its script volume then hears of it).
    virtual bool CheckVolumeTrigger(const SVector3& p_rPoint, CVantorInstance* p_pOther);
    virtual bool CheckVolumeTriggerEx(const SVector3& p_rPoint, CVantorInstance* p_pOther)
    {
        return CheckVolumeTrigger(p_rPoint, p_pOther);
    }
    // The same for a mover known by its entity number (-1 none).
    bool CheckVolumeTriggerForEntity(const SVector3& p_rPoint, int32_t p_nEntity);
    // Placed, collisions on, a CPU mesh with parts, and not yet tested in
    // the world's current query (the stamp is taken here).
    virtual bool IsCollidable();
    // Once per engine frame: the player's sphere; radius + radius offset.
    virtual void UpdateAnimPlayer();
    // Moves node n and its subtree so that n's matrix becomes M (column form).
    virtual void SetNodeSubtreeTransform(int32_t p_nNode, const SMatrix34& p_rMatrix);

    void SetModel(int32_t p_nModel) { m_nModel = p_nModel; }
    int32_t GetModel() const { return m_nModel; }
    SarvelEngine::CSarvelAnimPlayer* GetAnimPlayer() const { return m_pAnimPlayer.get(); }
    // Makes the player with these sizes now (values below 1: the defaults).
    void SetupAnimPlayer(int32_t p_nLayers, int32_t p_nQueueSize);
    void SetNodeFlag(int32_t p_nPart, uint8_t p_nBit, bool p_bOn);
    void SetNodeFlagByMaterialId(float p_fMaterialId, uint8_t p_nBit, bool p_bOn);
    uint8_t GetNodeFlags(int32_t p_nPart) const;
    // Rotation rows scaled, position as translation (column form: p' = M p).
    void GetWorldMatrix(SMatrix34& p_rOut) const;
    // Evaluates the pose and takes the node of CPU-mesh part p's first node
    // entry: node to world, or world to node. False without such a node.
    bool TransformFromPartNode(const SVector3& p_rPoint, SVector3& p_rOut, int32_t p_nPart);
    bool TransformToPartNode(const SVector3& p_rPoint, SVector3& p_rOut, int32_t p_nPart);
    // The model's sphere at this placement (world centre, scaled radius).
    void GetModelSphere(float p_afCentre[3], float& p_rRadius) const;
    int32_t GetCPUMesh() const;
    SSarvelRenderRecord& GetRenderRecord() { return m_Record; }
    const SSarvelRenderRecord& GetRenderRecord() const { return m_Record; }
    uint32_t GetViewMask() const { return m_nViewMask; }
    void SetViewMask(uint32_t p_nMask) { m_nViewMask = p_nMask; }

    int32_t m_nModel = -1;
    // Parts whose flags word (from the model) shares no bit with it are not drawn.
    uint32_t m_nPartMask = 0xFFFFFFFFu;
    const void* m_pSphereProvider = nullptr;
    uint32_t m_nParams = 0;
    int32_t m_nWord = -1;
    std::vector<int32_t> m_anScriptBlocks; // per CPU-mesh part: its script volume or collision object, -1 none
    float m_aafRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // rows: the model's axes in the world
    float m_afScale[3] = {1, 1, 1};
    float m_fMaxScale = 1.0f;
    float m_afColour[4] = {1, 1, 1, 1};
    float m_afColourExtra[4] = {0, 0, 0, 0};
    float m_fFade = 0.0f; // submitted only below 1
    float m_fFadeValue = 1.0f;
    int32_t m_nEvaluatedFrame = kSarvelNeverEvaluated;
    int32_t m_nSubmittedFrame = kSarvelNeverEvaluated;
    float m_fRadiusOffset = 0.0f;
    float m_afPlayerCentre[3] = {0, 0, 0};
    float m_fPlayerRadius = 0.0f;
    int32_t m_nPlayerFrame = kSarvelNeverEvaluated;
    uint8_t m_nRecordByte = 0;

    // What the player asks of its owner.
    int32_t GetAnimModel() const override { return m_nModel; }
    const SMatrix34& GetAnimWorldMatrix() const override { return m_AnimWorld; }
    float GetAnimScaleFactor() const override { return m_fMaxScale; }
    SMatrix34** GetAnimNodeMatrixSlot() override { return &m_pAnimNodes; }
    SMatrix34** GetAnimSkinMatrixSlot() override { return &m_pAnimSkin; }
    // GetTransition with the layer as its last argument: a yes fades the
    // whole pose on layer 0 and the layer alone elsewhere.
    SarvelEngine::SAnimCrossFade AskCrossFade(int32_t p_nPrevious, int32_t p_nNext, int32_t p_nLayer) override;
    // Handed to the four-argument form with the layer as its value.
    void OnAnimCustomKey(const SarvelEngine::SAnimCustomKey& p_rKey, int32_t p_nLayer) override;

  protected:
    // The collidable faces the point stands in front of, within reach of the
    // bounding sphere, each given to the face test; hits widen the bounds and
    // go to the hit ring once per part.
    template <typename FaceTest>
    bool CollideFacesFacing(const SVector3& p_rPoint, float p_fReach, const SMatrix34* p_pTransform, bool p_bReverse,
                            SVector3& p_rMax, SVector3& p_rMin, FaceTest p_fnTest);
    // The face's vertices of a part (world cache, transformed when given);
    // 0 when the face cannot be read.
    int32_t PartFaceVertices(int32_t p_nPart, int32_t p_nFace, const float* p_pWorld, const SMatrix34* p_pTransform,
                             SVector3* p_avOut, bool p_bReverse) const;
    // The record is older than this engine frame: evaluate (game instances
    // through their owner).
    virtual void RefreshRecord() { UpdateVisual(kVisualEvaluatePose); }
    void RecordSegmentHit(float p_fDistance, const void* p_pHit, uint32_t p_nQueryId);

    // The world matrix the player reads and the record arrays it writes,
    // set before each evaluation.
    void PrepareAnimOwner();

    std::unique_ptr<SarvelEngine::CSarvelAnimPlayer> m_pAnimPlayer;
    SMatrix34 m_AnimWorld = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    SMatrix34* m_pAnimNodes = nullptr;
    SMatrix34* m_pAnimSkin = nullptr;
    std::vector<uint8_t> m_abPartFlags;
    SSarvelRenderRecord m_Record;
    uint32_t m_nViewMask = 0;
};

// Material overrides per world instance index and model part. An override
// is an opaque pointer the render passes give meaning to. Each row also holds
// the instance's shader-value list (SetInstanceSemanticValue), read by the
// drawing of every render item of that instance; the values live in the level
// pool, so the table goes with the level.
void CreateMaterialOverrideTable(int32_t p_nRows);
void DestroyMaterialOverrideTable();
// The engine's instance semantic list hook: the list head of a game instance
// (its world index; higher id bits ignored), null outside the table.
SarvelEngine::SSemanticParam** GetInstanceSemanticList(int32_t p_nGameInstance);
// The instance's row, made once with one empty slot per part of the model.
void AllocNodeMaterialOverrides(uint32_t p_nInstanceId, int32_t p_nModel);
const void* GetNodeMaterialOverride(uint32_t p_nInstanceId, int32_t p_nPart);
// Part -1 (any negative part) sets every slot of the row.
void SetNodeMaterialOverride(const void* p_pOverride, uint32_t p_nInstanceId, int32_t p_nPart);
// The row of an instance (null when it has none).
const std::vector<const void*>* GetMaterialOverrideRow(uint32_t p_nInstanceId);

// Quaternion (x, y, z, w) to the rows of R(q), s = 2 / |q|^2 (1 for a zero quaternion).
// The world's volume walk for engine instances (kind 4): the instance's
// trigger parts tested for the mover (a world instance id). The game installs
// it with SetRenderInstanceTrigger at start.
void TestRenderInstanceTrigger(CVantorInstance* p_pInstance, const SVector3& p_rPoint, uint32_t p_nMover,
                               bool p_bSynchronous);
void QuaternionRotationRows(const float p_afQ[4], float p_aafRows[3][3]);
