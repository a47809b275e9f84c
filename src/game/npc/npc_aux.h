// Small objects the NPC classes own: the ground probe that lets an NPC
// stand on and ride a moving object, a timed hit flash, and the keyed list
// of two factors asked per bone when a ragdoll starts.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vector3.h"

class CInstance_Npc;
class CInstance_Game;

// The frame of an object (or of one of its parts): rows are its axes in
// world space, then its origin.
struct SObjectFrame
{
    float m_aafAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SVector3 m_vOrigin = {0, 0, 0};
    SVector3 ToWorld(const SVector3& p_rLocal) const;
    SVector3 ToLocal(const SVector3& p_rWorld) const;
};

// The frame of an object's part by world instance index; false when the
// object is no longer in the world. The default asks the world's table.
std::function<bool(int32_t, int32_t, SObjectFrame*)>& ObjectFrameService();

class CNpcGroundProbe
{
  public:
    void Bind(CInstance_Npc* p_pNpc);
    void Reset();
    void Probe();
    void Update();
    void GetVelocity(SVector3* p_pOut) const { *p_pOut = m_vVelocity; }

    bool m_bNotOnInstance = true;
    bool m_bHasGround = false;
    CInstance_Npc* m_pOwner = nullptr;
    int32_t m_nInstanceId = -1;
    int32_t m_nPart = 0;
    SVector3 m_vLocalPoint = {0, 0, 0};
    SVector3 m_vWorldPoint = {0, 0, 0};
    SVector3 m_vVelocity = {0, 0, 0};
    float m_fProbeTime = -1.0f;
};

// A coloured light over an object that fades out linearly over its time.
class CHitFlash
{
  public:
    void Bind(CInstance_Game* p_pOwner) { m_pOwner = p_pOwner; }
    void Start(float p_fTime, float p_fRed, float p_fGreen, float p_fBlue, float p_fIntensity, float p_fValue);
    void Update();
    void Reset();
    // The light's strength now (intensity falling to 0).
    float GetLevel() const { return m_fDuration > 0.0f ? m_fTimeLeft / m_fDuration * m_fIntensity : 0.0f; }

    CInstance_Game* m_pOwner = nullptr;
    float m_afColour[4] = {0, 0, 0, 1};
    float m_fIntensity = 0.0f;
    float m_fValue = 0.0f;
    float m_fDuration = 0.0f;
    float m_fTimeLeft = 0.0f;
};

// A singly linked list of {key, factor A, factor B}.
struct SFactorList
{
    struct SNode
    {
        int32_t m_nKey;
        float m_fA;
        float m_fB;
        SNode* m_pNext;
    };
    SNode* m_pHead = nullptr;

    SFactorList() = default;
    SFactorList(const SFactorList&) = delete;
    SFactorList& operator=(const SFactorList&) = delete;
    ~SFactorList() { Clear(); }
    void Add(int32_t p_nKey, float p_fA, float p_fB);
    // An empty list answers 1 and 1; otherwise the first node of the key,
    // false (outputs untouched) when there is none.
    bool Find(int32_t p_nKey, float* p_pA, float* p_pB) const;
    void Clear();
};
