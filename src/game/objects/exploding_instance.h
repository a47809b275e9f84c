// Exploding objects: decor whose model breaks into pieces on a script's
// order. The pieces fly apart from the object's centre, spin, fall, bounce
// on a ground plane and fade out; about three seconds after they have faded
// the object comes back intact and fades in. It is a visual object only: no
// damage, no instance messages, nothing saved.
//
// The model holds two sets of parts: the intact ones and the fragments (bit
// 20 of a part's flags). The node mask shows one set or the other.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/instance_game.h"

constexpr int32_t kExplodingInstanceType = 10;
constexpr uint32_t kExplodingInstanceKind = 39;
constexpr uint32_t kExplodingFragmentBit = 0x100000u;
constexpr uint32_t kExplodingIntactMask = 0xFFEFFFFFu;
constexpr float kExplodingRespawnDelay = 3.0f;
constexpr float kExplodingTime = 2.0f;

enum EExplodingState : int32_t
{
    e_ExplodingIntact = 0,
    e_ExplodingFlying = 1,
    e_ExplodingFading = 2,
    e_ExplodingWaiting = 3
};

// Script messages of exploding objects.
constexpr int32_t kExplodingMsgRestart = 80;
constexpr int32_t kExplodingMsgExplode = 340;
constexpr int32_t kExplodingMsgType = 343;
constexpr int32_t kExplodingMsgTuning = 344;
constexpr int32_t kExplodingMsgShowPieces = 345;
constexpr int32_t kExplodingMsgQueryExploded = 347;

struct SExplodingFragment
{
    SVector3 m_vOffset = {0, 0, 0};
    SVector3 m_vVelocity = {0, 0, 0};
    float m_afRotation[4] = {0, 0, 0, 1}; // quaternion x, y, z, w
    float m_afSpin[4] = {0, 0, 0, 1};     // axis x, y, z and angular speed
    SVector3 m_vRestPivot = {0, 0, 0};    // the pivot's world point in the rest pose
};

class CExplodingInstance : public CInstance_Game
{
  public:
    CExplodingInstance();

    void Init() override;
    void Restart() override;
    void Update() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    uint32_t GetVisibleViewMask() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    const char* GetLevelClassName() const override { return "CExplodingInstance"; }

    // Breaks the object; the push direction (or null) bends the fragments' paths.
    virtual void Explode(const SVector3* p_pPush);
    // Reports a type other than the generic one.
    virtual void CheckType();

    // The fragments' pivots in the world: the node of each part of the model
    // whose flags word has the fragment bit (virtual so that the pieces can be
    // simulated without a model). Each fragment's node is kept for the pose.
    virtual int32_t GetFragmentPivots(std::vector<SVector3>* p_pPivots);
    // The node each fragment moves (-1: none), in the order of the pivots.
    const std::vector<int32_t>& GetFragmentNodes() const { return m_anFragmentNodes; }
    // One step of the fragments' flight (every fragment, the frame's step).
    void StepFragments(float p_fStep);

    int32_t GetState() const { return m_nState; }
    const std::vector<SExplodingFragment>& GetFragments() const { return m_aFragments; }
    float GetGroundHeight() const { return m_fGroundHeight; }

    int32_t m_nState = e_ExplodingIntact;
    float m_fStateTimer = 0.0f;
    int32_t m_nType = 0;
    float m_fRespawnDelay = kExplodingRespawnDelay;
    float m_fRespawnTimer = 0.0f;
    float m_fGroundHeight = 0.0f;
    float m_fHorizontalSpeed = 0.0f;
    float m_fVerticalSpeed = 0.0f;
    float m_fGravity = 0.0f;
    float m_fSpinSpeed = 0.0f;
    float m_fRestitution = 0.0f;
    float m_fGroundOffset = -9900.0f;
    float m_fSpinDamping = 1.0f;

  private:
    // The visible-part mask, on the level model and on a model given by script.
    void SetPartMask(uint32_t p_nMask);
    void ResetFragments();
    void ApplyFragmentsToPose();
    std::vector<SExplodingFragment> m_aFragments;
    std::vector<int32_t> m_anFragmentNodes;
    int32_t m_nAnimatedFrame = -1;
};
