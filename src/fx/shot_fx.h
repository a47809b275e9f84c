#pragma once

// Shot tracers with their smoke puffs, blood spray streaks fixed to a bone
// and bleeding sources. Fire-and-forget: each spawn takes records from the
// particle pools and returns; a full pool simply makes fewer records.

#include <cstdint>

#include "platform/vector3.h"

struct SFxTimedEffect;
struct SFxParticle;
struct SObjectDescriptor;
class CSarvelInstance;

namespace SarvelEngine
{
class CPhysicsMeshData;
}

constexpr int32_t kFxTexTracerSmokeFirst = 66173;

// The shooter's shot record. The tracer reads the muzzle point again at every
// emission, so the record must outlive the tracer (0.1 s).
struct SShotTraceInfo
{
    SVector3 m_vDirection = {0, 0, 1}; // unit
    SVector3 m_vSideways = {1, 0, 0};  // unit, across the shot
    SVector3 m_vMuzzle = {0, 0, 0};
};

// The catalogue entry of an item for the effects, null when it has none. By
// default the item catalogue answers; tests install their own (null puts the
// catalogue back).
using PFN_FxItemLookup = const SObjectDescriptor* (*)(int32_t p_nItemIndex);
void SetFxItemLookup(PFN_FxItemLookup p_pfnLookup);
const SObjectDescriptor* FindFxItem(int32_t p_nItemIndex);

// One tracer along the shot, three for a shotgun (type 6): the side ones bent
// by 0.4 of the sideways vector. Nothing for an item without an entry.
void SpawnShotTracer(const SShotTraceInfo* p_pShot, int32_t p_nWeaponItem);
void UpdateShotTracer(SFxTimedEffect* p_pRecord);
void UpdateShotSmokePuff(SFxParticle* p_pRecord);

// What blood effects read from the character whose bone they follow. The
// character must outlive the records it is given to (at most their lifetime).
class IFxBoneOwner
{
  public:
    virtual ~IFxBoneOwner() = default;
    // True when the skeleton was evaluated in the engine's current frame.
    virtual bool IsSkeletonEvaluatedThisFrame() const = 0;
    // A point in the bone's frame carried into world space.
    virtual SVector3 BonePointToWorld(int32_t p_nBone, const SVector3& p_vPoint) const = 0;
};

// One streak fixed to a bone (point in the bone's frame). A texture of -1
// gives each of the streak's two textures a random blood texture.
void SpawnBloodSprayStreak(IFxBoneOwner* p_pOwner, int32_t p_nBone, const SVector3& p_vPoint,
                           const SVector3& p_vDirection, float p_fLifeTime, float p_fScale, bool p_bDoubleSided,
                           bool p_bBoneRelative, int32_t p_nTexture);
void DrawBloodSprayStreak(SFxTimedEffect* p_pRecord);

// A source that sprays a short streak every 0.1 s, fading over its last 1.5 s.
void SpawnBleedingFx(IFxBoneOwner* p_pOwner, int32_t p_nBone, const SVector3& p_vPoint,
                     const SVector3& p_vDirection, float p_fLifeTime, float p_fScale);
void UpdateBleedingFx(SFxTimedEffect* p_pRecord);

// Severed parts. The piece's model must outlive its record (3 s tumbling,
// 60 s on a body), as must the body.
struct SFxTumblingPiece
{
    CSarvelInstance* m_pPiece;
    SVector3 m_vSpeed;
    SVector3 m_vAxis; // unit
    float m_fAngularSpeed; // radians per second
};
struct SFxPieceOnBody
{
    CSarvelInstance* m_pPiece;
    SarvelEngine::CPhysicsMeshData* m_pBody;
};
// A piece thrown with that speed, turning about a random axis (null when the
// timed pool is full or without a piece).
SFxTimedEffect* SpawnTumblingPiece(CSarvelInstance* p_pPiece, const SVector3& p_vSpeed);
void UpdateTumblingPiece(SFxTimedEffect* p_pRecord);
// A piece whose root node follows part 0 of a physics body.
SFxTimedEffect* AttachPieceToBody(CSarvelInstance* p_pPiece, SarvelEngine::CPhysicsMeshData* p_pBody);
void UpdatePieceFromBody(SFxTimedEffect* p_pRecord);
