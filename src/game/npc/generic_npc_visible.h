// The visible side of a generic NPC: the instance messages every machine
// turns into what the players see and hear (sounds, decals, blood sprays,
// the fire, stuck arrows, splashes, the electric-shock light, the tag) and
// the shock light's flicker each frame. Kinds with more to show derive from
// it and pass the messages they do not know to it.
//
// The messages travel on the NPC's own network instance: the visible side
// is not a second registered instance, so that every NPC keeps taking one
// reference of the level's instance table, as the level's other objects
// expect. Every payload from the other machine is read at its exact size
// with finite, in-range values, else dropped whole and counted.
#pragma once

#include <cstdint>

#include "fx/shot_fx.h"
#include "platform/vector3.h"

class CGenericNpc;

// The visible-side messages (the NPC's own messages are in generic_npc.h and
// generic_npc_messages.h).
enum EGenericNpcVisibleMessage : uint16_t
{
    e_NpcVisSound = 3,
    e_NpcVisProp = 11,
    e_NpcVisDirectedFx = 80,
    e_NpcVisSplashes = 81,
    e_NpcVisPointFx = 86,
    e_NpcVisShockLight = 92,
    e_NpcVisTag = 104,
    e_NpcVisWaterEntry = 178
};

// Blood sprays follow the NPC's body: their points are kept from its
// position, and its skeleton counts as evaluated every frame.
class CGenericNpcBoneOwner : public IFxBoneOwner
{
  public:
    explicit CGenericNpcBoneOwner(CGenericNpc& p_rNpc) : m_rNpc(p_rNpc) {}
    bool IsSkeletonEvaluatedThisFrame() const override { return true; }
    SVector3 BonePointToWorld(int32_t p_nBone, const SVector3& p_vPoint) const override;

  private:
    CGenericNpc& m_rNpc;
};

// Message 80's segment record (point, velocity, item id) taken whole: the
// exact size, the point within the world's reach and a velocity with a
// direction (given back as a unit vector). False leaves the outputs as they
// were.
bool ReadDirectedFxRecord(const void* p_pData, int32_t p_nSize, SVector3* p_pAt, SVector3* p_pDirection,
                          int16_t* p_pId);

class CGenericNpcVisibleInterface
{
  public:
    // The shock light starts run out (-1).
    explicit CGenericNpcVisibleInterface(CGenericNpc& p_rNpc);
    virtual ~CGenericNpcVisibleInterface() = default;
    CGenericNpcVisibleInterface(const CGenericNpcVisibleInterface&) = delete;
    CGenericNpcVisibleInterface& operator=(const CGenericNpcVisibleInterface&) = delete;

    // A message of the visible table, on every machine; false for another
    // message (the NPC then hands it to the character base).
    virtual bool OnNetworkMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize);
    // Each frame on every machine (real frame time): the shock light
    // flickers while its timer runs and is stopped when it runs out.
    virtual void Update(float p_fRealFrameTime);

    float GetShockLightTimer() const { return m_fShockLightTimer; }
    int32_t GetRefusedCount() const { return m_nRefused; }
    int32_t GetBloodSpraysShown() const { return m_nBloodSprays; }
    int32_t GetDirectedEffectsShown() const { return m_nDirectedEffects; }
    CGenericNpcBoneOwner& GetBoneOwner() { return m_BoneOwner; }

    // A payload that does not unpack or holds an unusable value (the NPC's
    // own messages are counted here too).
    void Refuse(uint16_t p_nMessage, const char* p_szWhy);

  protected:
    CGenericNpc& m_rNpc;

  private:
    void ShowBloodSprays(const void* p_pPayload, int32_t p_nSize);
    void ShowDirectedFx(const void* p_pPayload, int32_t p_nSize);
    void ShowSplashes();
    void ShowWaterEntry();
    void StartShockLight();
    void Tag();

    CGenericNpcBoneOwner m_BoneOwner;
    float m_fShockLightTimer = -1.0f;
    int32_t m_nRefused = 0;
    int32_t m_nBloodSprays = 0;
    int32_t m_nDirectedEffects = 0;
};
