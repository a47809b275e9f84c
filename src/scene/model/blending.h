// Animation blending of a polygonal instance: up to 16 partial layers over
// the current animation and the cross-fade from the previous frame's pose
// when the animation changes by a transition rule.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

class CInstance_Polygonal;
struct STrackNode;

struct SBlendRule
{
    int32_t m_nFrom = -1; // -1 any
    int32_t m_nTo = -1;
    float m_fDuration = 0.2f;
    uint8_t m_bKeepOwnStart = 0; // 0: the new animation starts at the old one's phase
};

struct SBlendLayer
{
    float m_fWeight = 0.0f;
    float m_fTimeA = 0.0f;
    float m_fTimeB = 0.0f;
    int32_t m_nAnimationA = 0;
    int32_t m_nAnimationB = 0;
    int32_t m_nMaskBit = -1; // -1: not in use
};

struct SBlendPoseEntry
{
    SQuaternion m_qRotation = {0, 0, 0, 1};
    SVector3 m_vPosition = {0, 0, 0};
    uint32_t m_nExtra = 0;
};

constexpr int32_t kBlendMaxLayers = 16;

class CBlending
{
  public:
    explicit CBlending(CInstance_Polygonal* p_pOwner);
    virtual ~CBlending() = default;
    virtual void Reset();
    virtual int32_t Reserved() { return 0; }

    void SetTransitionRules(const SBlendRule* p_pRules, int32_t p_nCount);
    void Advance(float p_fStep);
    void StartCrossFade(float p_fDuration);
    void BlendNode(const STrackNode& p_rNode, int32_t p_nIndex, int32_t p_nAnimation, float p_fTime,
                   SQuaternion* p_pRotation, SVector3* p_pPosition, bool* p_pHasRotation, bool* p_pHasPosition);
    // A layer in use (weight clamped to 0..1); false when the 16 are taken.
    bool SetLayer(int32_t p_nLayer, const SBlendLayer& p_rLayer);

    CInstance_Polygonal* m_pOwner;
    int32_t m_nLastAnimation = -1;
    float m_fPhase = 0.0f;
    float m_fDuration = -1.0f;
    float m_fRemaining = 0.0f;
    std::vector<SBlendPoseEntry> m_aPoses[2];
    int32_t m_nCurrent = 0;
    int32_t m_nPrevious = 1;
    const SBlendRule* m_pRules = nullptr;
    int32_t m_nRuleCount = 0;
    SBlendLayer m_aLayers[kBlendMaxLayers];
    int32_t m_nLayerCount = 0;
};
