// How moving characters and thrown objects meet the level: a capsule swept
// along a move in steps and pushed out of what it touches, a sphere slid along
// the ground, ground probes that attach a mover to the instance it stands on
// (riding moving ground, pressing script collision objects), and the ring of
// recent instance hits through which a caller learns which instances one
// query touched. Main thread only; they share the world's collision result
// and its query counter g_nCollisionQuery (scene/world/collision.h).
#pragma once

#include <cstdint>

#include "platform/vector3.h"
#include "render/engine/matrix.h"
#include "scene/model/collision_hit_ring.h"

class CVantorInstance;

// Script events of ground contacts and scenery trigger parts (the level
// script's by default; tests install a recorder).
struct SCollisionScriptEvents
{
    void (*m_pfnPress)(int32_t p_nObject, int32_t p_nEntity);
    void (*m_pfnMessageIn)(int32_t p_nObject, int32_t p_nEntity);
    void (*m_pfnUnPress)(int32_t p_nObject, int32_t p_nEntity);
    void (*m_pfnPersoPress)(int32_t p_nObject, int32_t p_nEntity);
    void (*m_pfnPersoIn)(int32_t p_nObject, int32_t p_nEntity);
    void (*m_pfnPersoUnpress)(int32_t p_nObject, int32_t p_nEntity);
    void (*m_pfnVolumePersoEnter)(int32_t p_nVolume, int32_t p_nEntity);
    bool (*m_pfnIsInVolume)(int32_t p_nVolume, int32_t p_nEntity);
    bool (*m_pfnIsPersoEnterPending)(int32_t p_nVolume, int32_t p_nEntity);
};
// Null restores the level script's events.
void SetCollisionScriptEvents(const SCollisionScriptEvents* p_pEvents);
// A point inside a scenery trigger part: the person-enter event, unless the
// entity is already in the volume or its entering is pending.
void PostSceneryVolumeEnter(int32_t p_nVolume, int32_t p_nEntity);

enum EGroundContactState : int32_t
{
    e_GroundLevel = 0,    // on level ground or on nothing
    e_GroundAttached = 2, // attached to an instance
    e_GroundHeld = 3      // held by the owner: the probes leave the attachment alone
};

class CGroundContact
{
  public:
    CGroundContact() { Clear(); }
    void Reset();
    void Clear();
    // An engine instance keeps the point in the frame of the node carrying
    // the part; other instances keep the world point.
    void Attach(CVantorInstance* p_pInstance, int32_t p_nFace, const SVector3& p_rWorldPoint,
                const SVector3& p_rNormal);
    // How far the contact point moved since it was attached (zero when not attached).
    void GetGroundMotion(SVector3& p_rOut);
    // Rows (forward x normal, forward, normal); false (nothing written) when
    // attached to an instance that is not an engine instance.
    bool GetGroundFrame(float p_aafOut[3][3]) const;
    void UpdateForward(const SVector3& p_rWanted);
    // Thrown objects: 1 on the ground (within 1 of the height), 0 off it.
    int32_t ProbeObjectGround(const SVector3& p_rPoint, float p_fHeight, int32_t p_nEntity);
    // The player character: 1 on the ground (within 0.2), 0 off it. With a
    // normal the probe follows it first; the normal becomes (0, 1, 0) after a
    // vertical probe.
    int32_t ProbeCharacterGround(const SVector3& p_rPoint, float p_fHeight, int32_t p_nEntity, SVector3* p_pNormal);

    int32_t m_nState = e_GroundLevel;
    CVantorInstance* m_pInstance = nullptr;
    int32_t m_nFace = -1;
    SVector3 m_vLocalPoint = {0, 0, 0};
    SVector3 m_vWorldPoint = {0, 0, 0};
    SVector3 m_vLocalNormal = {0, 1, 0};
    SVector3 m_vNormal = {0, 1, 0};
    SVector3 m_vLocalForward = {0, 0, 1};
    SVector3 m_vForward = {0, 0, 1};
    int32_t m_nCollisionObject = -1;

  private:
    // The pressed object becomes p_nObject (-1 none), with the events of a
    // character or of an object.
    void Press(int32_t p_nObject, int32_t p_nEntity, bool p_bCharacter);
};

// The capsule's foot moves from `from` to `to`: n = floor(|to - from| / step)
// + 1 steps, each pushed out of the level up to 5 times, the foot following
// the ground down while grounded on a walkable slope (normal y above the
// limit; -2 means 0.7), then held under ceilings. The shape transform (or
// null) turns the level about the capsule's centre (column form). Returns 0.
int32_t MoveCharacter(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                      float p_fHeight, float p_fStepUp, float p_fStepLength, float p_fUnused,
                      const SMatrix34* p_pTransform, float p_fSlopeLimit);
// The same without the slope limit and with clearance 2 when going down.
int32_t MoveCharacterNoSlope(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                             float p_fHeight, float p_fStepUp, float p_fStepLength, float p_fUnused,
                             const SMatrix34* p_pTransform);
// A sphere riding radius + lift + 1 above the feet, pushed out of the level
// at each step and lifted to the ground (never sunk); true when pushed.
bool SlideSphereAlongGround(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                            float p_fLift, float p_fStepLength, bool p_bVerticalPush);

// Steps a move of that length takes (at least 1; a step length that is not
// positive gives a single step).
int32_t CollisionStepCount(float p_fLength, float p_fStepLength);
