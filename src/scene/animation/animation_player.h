#pragma once

// The layered animation player of a render instance. Each layer plays one
// animation at a time from a short ring queue of requests, at its own speed,
// weight and subset of bones (a skeleton node and its descendants), with
// fades at the start and end of each animation. Once per frame the owner
// calls Update, EvaluatePose and ProcessKeys: layers are combined in order,
// the cross-fade records applied, the pose turned into node and skinning
// matrices, and the custom keys the layers crossed handed to the owner.
//
// Animations come from animation stores attached as sets: a set with first
// id F and a store of N animations covers ids F to F + N - 1.
//
// Requests for an id that no set holds are refused and reported (once per
// id in a row), so a layer never plays an animation it cannot sample.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "render/engine/matrix.h"
#include "scene/animation/animation_file.h"

namespace SarvelEngine
{

constexpr int32_t kAnimDefaultLayers = 8;
constexpr int32_t kAnimDefaultQueueLength = 4;
constexpr int32_t kAnimUpdateSteps = 100;
constexpr float kAnimBlendIdle = -10.0f;
constexpr float kAnimDefaultRootBlend = 0.2f;

// The answer to the cross-fade question.
struct SAnimCrossFade
{
    bool m_bRootFade = false;
    bool m_bLayerFade = false;
    float m_fBlendTime = 0.0f;
};

// What the player needs of the render instance that owns it. The plain
// render instance answers the cross-fade question with a 0.2 s root fade on
// layer 0 and no fade elsewhere; game objects override it.
class IAnimPlayerOwner : public IAnimKeyReceiver
{
  public:
    // The polygonal model whose skeleton is posed (-1 none).
    virtual int32_t GetAnimModel() const = 0;
    // The owner's world matrix: rotation rows scaled by its per-axis scale, and its position.
    virtual const SMatrix34& GetAnimWorldMatrix() const = 0;
    // Uniform scale applied to the model's bounding radius.
    virtual float GetAnimScaleFactor() const { return 1.0f; }
    // The owner's node-matrix and skinning-matrix arrays for this frame; the
    // player takes them from the frame pool when they are null.
    virtual SMatrix34** GetAnimNodeMatrixSlot() = 0;
    virtual SMatrix34** GetAnimSkinMatrixSlot() = 0;
    virtual SAnimCrossFade AskCrossFade(int32_t p_nPrevious, int32_t p_nNext, int32_t p_nLayer);
    void OnAnimCustomKey(const SAnimCustomKey&, int32_t) override {}
};

struct SAnimQueueEntry
{
    int32_t m_nAnim = -1;
    float m_fSpeed = 0.0f;
    int32_t m_nSubsetNode = 0;
    float m_fWeight = 0.0f;
    uint8_t m_bLoop = 0;
};

struct SAnimLayerOutput
{
    float m_fWeight = 0.0f;
    int32_t m_nAnim = -1;
    float m_fTime = 0.0f;
    int32_t m_nSubsetNode = 0;
};

struct SAnimLayer
{
    float m_fStart = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fElapsed = 0.0f;
    int32_t m_nCurrent = 0;
    float m_fFadeIn = 0.0f;
    float m_fFadeOut = 0.0f;
    int32_t m_nLastKeyAnim = -1;
    float m_fLastKeyTime = 0.0f;
    // The layer's run of the player's one block of queue entries.
    std::span<SAnimQueueEntry> m_aQueue;
};

struct SAnimBlendRecord
{
    std::vector<SBonePose> m_aCurrent;
    std::vector<SBonePose> m_aSnapshot;
    float m_fStart = kAnimBlendIdle;
    float m_fDuration = 0.0f;
};

struct SAnimSetSlot
{
    SarvelAnimStore* m_pStore = nullptr;
    int32_t m_nFirstId = -1;
};

// Animation sets, shared between players by CopyAnimSetsFrom.
struct SAnimSetTable
{
    std::vector<SAnimSetSlot> m_aSlots;
};

class CSarvelAnimPlayer
{
  public:
    CSarvelAnimPlayer() = default;
    CSarvelAnimPlayer(const CSarvelAnimPlayer&) = delete;
    CSarvelAnimPlayer& operator=(const CSarvelAnimPlayer&) = delete;

    // Set-up. Values below 1 take the defaults (8 layers, 4 entries).
    void Init(int32_t p_nLayers, int32_t p_nQueueLength);
    void SetOwner(IAnimPlayerOwner* p_pOwner) { m_pOwner = p_pOwner; }
    IAnimPlayerOwner* GetOwner() const { return m_pOwner; }
    void AllocAnimSets(int32_t p_nCount);
    // Loads (or shares) the store of the path into the first free set slot.
    void LoadAnimSet(const char* p_szPath, int32_t p_nFirstId);
    // Attaches a store the caller keeps alive (tests, tools, shared content).
    bool AddAnimSet(SarvelAnimStore* p_pStore, int32_t p_nFirstId);
    void CopyAnimSetsFrom(const CSarvelAnimPlayer& p_rOther);
    SarvelAnimStore* FindAnimSet(int32_t p_nId, int32_t* p_pFirstId) const;
    SarvelAnimStore* FindAnimSet(int32_t p_nId) const;
    float GetAnimDuration(int32_t p_nId) const;
    int32_t GetLayerCount() const { return m_nLayerCount; }
    int32_t GetQueueLength() const { return m_nQueueLength; }
    SarvelAnimStore* GetBaseStore() const { return m_pBaseStore; }
    int32_t GetSetCount() const { return m_pSets ? int32_t(m_pSets->m_aSlots.size()) : 0; }
    void SetForceRestart(bool p_bOn) { m_bForceRestart = p_bOn ? 1 : 0; }
    // Requests refused because no set holds their id.
    int32_t GetRefusedRequestCount() const { return m_nRefusedCount; }

    // Playing. Argument 4 is the subset node: above 0 limits the entry to
    // that skeleton node and its descendants. False when refused.
    bool PlayOnce(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode, float p_fWeight);
    bool PlayLooped(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode, float p_fWeight);
    bool QueueOnce(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode, float p_fWeight);
    bool QueueLooped(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode, float p_fWeight);
    void ResetLayer(int32_t p_nLayer);
    void ClearQueue(int32_t p_nLayer);
    void ResetAllLayers();
    void SetLayerFadeTimes(int32_t p_nLayer, float p_fFadeIn, float p_fFadeOut);

    // Queries and adjustments of a layer's current entry.
    int32_t GetLayerAnim(int32_t p_nLayer) const;
    int32_t GetNextQueuedAnim(int32_t p_nLayer) const;
    const SAnimQueueEntry* GetLayerEntry(int32_t p_nLayer) const;
    const SAnimQueueEntry* GetNextQueuedEntry(int32_t p_nLayer) const;
    const SAnimLayerOutput* GetLayerOutput(int32_t p_nLayer) const;
    const SAnimLayer* GetLayer(int32_t p_nLayer) const;
    float GetLayerSpeed(int32_t p_nLayer) const;
    float GetLayerWeight(int32_t p_nLayer) const;
    void SetLayerWeight(float p_fWeight, int32_t p_nLayer);
    void SetLayerSpeed(float p_fSpeed, int32_t p_nLayer);
    void SetLayerTime(float p_fTime, int32_t p_nLayer);
    void SetLayerPhase(float p_fPhase, int32_t p_nLayer);
    float GetLayerTime(int32_t p_nLayer) const;
    float GetLayerPhase(int32_t p_nLayer) const;
    float GetLayerAnimDuration(int32_t p_nLayer) const;

    // Cross-fades.
    void CreateBlendRecords();
    void StartBlend(float p_fDuration);
    void StartLayerBlend(int32_t p_nLayer, float p_fDuration);
    void CancelBlend();
    void CancelLayerBlend(int32_t p_nLayer);
    const SAnimBlendRecord* GetRootBlend() const { return m_pRootFade.get(); }
    // A layer's cross-fade record (-1: the root fade); null before the
    // records are made.
    const SAnimBlendRecord* GetBlendState(int32_t p_nLayer) const;
    // Takes over a cross-fade record (its start, length and the poses it
    // fades from and last gave), as when another model's fade carries on
    // here. Refused, and the fade cancelled, when the record's poses do not
    // fit this player's skeleton.
    bool SetBlendState(int32_t p_nLayer, const SAnimBlendRecord& p_rRecord);

    // Per frame, in this order.
    void Update();
    void EvaluatePose();
    void ProcessKeys();
    void GetAnimatedBoundingSphere(float p_afCentre[3], float* p_pRadius) const;

  private:
    SAnimLayer* Layer(int32_t p_nLayer);
    const SAnimLayer* Layer(int32_t p_nLayer) const;
    bool Known(int32_t p_nId);
    void ResetLayerState(SAnimLayer& p_rLayer);
    void AskCrossFade(int32_t p_nPrevious, int32_t p_nNext, int32_t p_nLayer);
    bool Enqueue(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode, float p_fWeight, bool p_bLoop);
    float FadeFactor(const SAnimLayer& p_rLayer, float p_fTime, float p_fDuration) const;
    void ApplyBlend(SAnimBlendRecord& p_rRecord, SBonePose* p_pPose, const uint8_t* p_pMask, int32_t p_nCount) const;
    void WriteBindPose(int32_t p_nModel, int32_t p_nCount);
    void WriteMatrices(const SBonePose* p_pPose, int32_t p_nModel, int32_t p_nCount);
    bool TakeMatrixArrays(int32_t p_nCount, SMatrix34** p_ppNodes, SMatrix34** p_ppSkin);

    SarvelAnimStore* m_pBaseStore = nullptr;
    IAnimPlayerOwner* m_pOwner = nullptr;
    std::shared_ptr<SAnimSetTable> m_pSets;
    int32_t m_nLayerCount = -1;
    int32_t m_nQueueLength = -1;
    std::vector<SAnimLayerOutput> m_aOutputs;
    std::vector<SAnimLayer> m_aLayers;
    // Every layer's queue, one after the other (the layers' spans point here).
    std::vector<SAnimQueueEntry> m_aQueueEntries;
    std::unique_ptr<SAnimBlendRecord> m_pRootFade;
    std::vector<SAnimBlendRecord> m_aLayerFades;
    uint8_t m_bForceRestart = 0;
    int32_t m_nLastRefusedId = -2;
    int32_t m_nRefusedCount = 0;
    bool m_bReportedSkeleton = false;
};

} // namespace SarvelEngine
