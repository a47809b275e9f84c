// An NPC's ragdoll: the rigid pieces of its model's ragdoll description in
// the level's physics world. Made with its simulation off; at death the
// pieces take the bones' transforms and fall; once they come to rest their
// pose is kept and the bodies are parked out of the way. Its state goes
// into the level save as one 52-byte record per piece, in piece order:
// rotation quaternion x, y, z, w (of the piece's column matrix), position,
// linear velocity, angular velocity (floats, little-endian).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

namespace SarvelEngine
{
class CPhysicsEngine;
class CPhysicsMeshData;
struct SMeshPhysicsDesc;
} // namespace SarvelEngine

constexpr uint32_t kRagdollRecordSize = 52;
// A piece moving at this speed (units per second) or more is still falling.
constexpr float kRagdollRestSpeed = 30.0f;
constexpr float kRagdollRestHold = 0.25f;
// Where a frozen ragdoll's bodies are parked: (0, -10000, 10000 + up to 290000).
constexpr float kRagdollParkDepth = -10000.0f;

struct SRagdollRecord
{
    float m_afRotation[4] = {0, 0, 0, 1};
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vLinear = {0, 0, 0};
    SVector3 m_vAngular = {0, 0, 0};
};

// The records as bytes (52 each), and back: the size must be the piece
// count's records exactly, every float finite, the quaternion of unit
// length (within 1 %), positions and velocities within the physics' reach.
// False (with the reason) refuses the whole set.
void WriteRagdollRecords(const std::vector<SRagdollRecord>& p_aRecords, uint8_t* p_pOut);
bool ReadRagdollRecords(const uint8_t* p_pData, uint32_t p_nSize, int32_t p_nPieces,
                        std::vector<SRagdollRecord>& p_rOut, const char** p_pszReason = nullptr);
// Quaternion (x, y, z, w) of a rotation in column form, and the rows
// (v maps to v R) of a quaternion's conjugate: the two undo each other.
void QuaternionFromColumns(const SMatrix34& p_rM, float p_afOut[4]);
void RowsFromConjugate(const float p_afQ[4], float p_afRows[9]);

class CNpcRagdoll
{
  public:
    // The pieces of the description at the model's placement (position and
    // rotation rows), simulation off. False without pieces or engine.
    bool Create(SarvelEngine::CPhysicsEngine* p_pEngine, const SarvelEngine::SMeshPhysicsDesc* p_pDesc,
                const SVector3& p_rPosition, const float p_afRows[9]);
    // Made, and its engine is still the level's.
    bool IsMade() const;
    int32_t GetPieceCount() const;
    int32_t GetPieceNode(int32_t p_nPiece) const;
    int32_t GetRootPiece() const;
    bool IsActive() const { return m_bActive; }
    bool IsFrozen() const { return m_bFrozen; }

    // A piece placed on a world transform (its bone's, node to world).
    void PlacePiece(int32_t p_nPiece, const SMatrix34& p_rWorld);
    // Active: simulation, gravity and collisions on.
    void Start();
    void SetPieceVelocity(int32_t p_nPiece, const SVector3& p_rLinear, const SVector3& p_rAngular);
    // The piece's world transform: the kept pose when frozen (or just
    // placed, until the physics takes the placement), else its body's.
    SMatrix34 GetPieceWorld(int32_t p_nPiece) const;
    SVector3 GetPiecePosition(int32_t p_nPiece) const;
    // The fastest piece's linear speed (0 when frozen or not active).
    float GetMaxSpeed() const;
    // Asked once a frame (of p_fFrameTime seconds) while the body falls:
    // true once every piece has stayed slower than the rest speed for
    // kRagdollRestHold seconds of simulated time. One slow frame is not
    // rest: a body thrown up stops at the top of its flight, and on slow
    // frames (the physics steps at most a few fixed steps a frame, so it
    // falls behind the frame time) that moment can come after the dead
    // state's first second.
    bool CheckSettled(float p_fFrameTime);
    // Keeps every piece's transform as the pose and switches the simulation
    // off; p_bPark also moves the bodies out of the way (p_fParkZ along z).
    void Freeze(bool p_bPark, float p_fParkZ);
    // Off and unfrozen, its bodies disabled (a new life).
    void Reset();
    // Off, and every piece 500 units down (the corpse is gone).
    void Drop();

    // The save records: identity and zero for a living NPC, the kept pose
    // with zero velocities when frozen, else the live pieces.
    std::vector<SRagdollRecord> Save(bool p_bAlive) const;
    // The records taken back: frozen keeps them as the pose, still;
    // otherwise the pieces simulate on with their velocities.
    void Restore(const std::vector<SRagdollRecord>& p_aRecords, bool p_bFrozen);

  private:
    void SwitchSimulation(bool p_bOn);

    SarvelEngine::CPhysicsMeshData* m_pBodies = nullptr;
    const SarvelEngine::CPhysicsEngine* m_pEngine = nullptr;
    const SarvelEngine::SMeshPhysicsDesc* m_pDesc = nullptr;
    std::vector<SMatrix34> m_aPose;
    bool m_bActive = false;
    bool m_bFrozen = false;
    float m_fRestTime = 0.0f;
    // The engine's replay count when the pieces were last placed: until the
    // next replay the bodies still answer where they were, so the placed
    // pose stands for them.
    uint32_t m_nPlacedAtReplay = 0;
    bool m_bPlacePending = false;
};
