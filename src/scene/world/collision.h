// World collision queries: the ground below a point, the first surface a
// segment crosses, the push-out of a standing character's body (a cylinder
// with a narrowing foot) and of a sphere. Each tests the level faces cell by
// cell, then asks the instances through their collision operations, and
// leaves its answer in the one collision result record, read right after the
// call. Main thread only.
#pragma once

#include <cstdint>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

class CVantorInstance;

enum ECollisionKind : int32_t
{
    e_CollisionNone = 0,
    e_CollisionLeftWorld = 1, // the probe left the bottom of the world, or the segment had no direction
    e_CollisionFace = 2,
    e_CollisionInstance = 3
};

constexpr int32_t kCollisionRenderHitCapacity = 16;
constexpr int32_t kCollisionGatheredCells = 2048; // what the program asks of InitCollision
constexpr int32_t kDynamicCollisionCapacity = 1024;
constexpr int32_t kDynamicCollisionPerFrame = 1023;
// The foot of the character cylinder narrows to this radius.
constexpr float kCollisionFootRadius = 13.75f;

struct SCollisionResult
{
    int32_t m_nKind;
    float m_fDistance;     // probe: down to the surface; segment: fraction at the hit
    float m_fGroundHeight; // probe: point height minus the distance
    int32_t m_nFace;
    SVector3 m_vStart;
    SVector3 m_vDirection;
    SVector3 m_vNormal;
    float m_fPlaneD;
    SVector3 m_vPushOut;
    int32_t m_nInstance;
    int32_t m_nInstancePart;
    int32_t m_nHitCell;
    int32_t m_nQueryCounter; // keys the hit ring; incremented by new cylinder and sphere queries
    int32_t m_nRenderHitCount;
    uint32_t m_anRenderHits[kCollisionRenderHitCapacity];
};

// The last query's answer. A miss (kind 0) writes only the kind: the other
// fields keep what the query before left, so read them after a hit only.
extern SCollisionResult g_CollisionResult;
// The query counter under the name the character collision uses.
extern int32_t& g_nCollisionQuery;
// Tests against the always-tested render instances (on at start).
extern bool g_bCollideAlwaysTested;

// Statistics of the always-tested list, printed and cleared by the debug display.
extern int32_t g_nNbSarvelInstanceCollisionLoopDone;
extern int32_t g_nNbSarvelInstanceCollisionMeshProcessTest;
extern int32_t g_nNbSarvelInstanceCollisionComputeCylindreInteraction;
extern int32_t g_nNbSarvelInstanceCollisionComputeSphereInteraction;
extern int32_t g_nNbSarvelInstanceCollisionSegTest;
extern int32_t g_nNbSarvelInstanceCollisionGetHeight;

// The level faces are found through the world's face tree where it has one;
// the answers are the cell walk's (the ...ByCells forms, kept to compare).
void ProbeGround(const SVector3& p_rPoint, int32_t p_nCell);
void CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell);
void ProbeGroundByCells(const SVector3& p_rPoint, int32_t p_nCell);
void CollideSegmentByCells(const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell);
// The transform (or null) moves the faces before the test: its three axis
// columns and its translation column (v' = x R0 + y R1 + z R2 + T).
void CollideSweptSphere(const SVector3& p_rPoint, float p_fRadius, float p_fHeightAbove, float p_fDepthBelow,
                        bool p_bNewQuery, const SMatrix34* p_pTransform);
void CollideSphere(const SVector3& p_rPoint, float p_fRadius, bool p_bNewQuery, int32_t p_nCell);
// The sphere query under the name the character collision uses.
inline void SphereQuery(const SVector3& p_rPoint, float p_fRadius, bool p_bNewQuery, int32_t p_nCell)
{
    CollideSphere(p_rPoint, p_fRadius, p_bNewQuery, p_nCell);
}

void InitCollision(int32_t p_nCapacity);
void ResetCollisionResult();
void ClearDynamicCollisionList();
// False (nothing added) when the frame's list is full.
bool AddToDynamicCollisionList(CVantorInstance* p_pInstance);
int32_t GetDynamicCollisionCount();
// Entry i of this frame's dynamic list (null outside it).
CVantorInstance* GetDynamicCollisionInstance(int32_t p_nIndex);

// The render instances whose model has an always-tested part: the test
// answers whether an entry qualifies and, for one that does, where its
// bounding sphere is kept (read at every query).
using PFN_AlwaysTestedTest = bool (*)(CVantorInstance* p_pInstance, const SVector3** p_ppCentre,
                                      const float** p_ppRadius);
void BuildAlwaysTestedList(CVantorInstance* const* p_apTable, int32_t p_nCount, PFN_AlwaysTestedTest p_pfnTest);
void FreeAlwaysTestedList();
int32_t GetAlwaysTestedCount();

// The collision cells the last query visited, in visit order.
int32_t GetGatheredCellCount();
const int32_t* GetGatheredCells();

// Polygon clipping: vertices of four floats (x, y, z, a carried value).
constexpr int32_t kClipPolygonCapacity = 64;
struct SClipPolygon
{
    int32_t m_nCount;
    uint32_t m_anWords[4]; // copied to the output unchanged
    float m_afVertices[kClipPolygonCapacity][4];
};
struct SClipPlanes
{
    int32_t m_nCount;
    const float (*m_pafPlanes)[4]; // a x + b y + c z + d >= 0 is kept
};
void ClipPolygon(const SClipPlanes& p_rPlanes, const SClipPolygon& p_rIn, SClipPolygon& p_rOut);

// Face tests shared with the instances' own collision (3 floats per vertex).
// The cylinder: radius r from p up to p.y + above, and below p a cone frustum
// narrowing to the foot radius at p.y - below. Pushes widen the caller's
// positive and negative vectors (both start at 0 for each face).
bool CylinderFaceTest(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4], const SVector3& p_rPoint,
                      float p_fRadius, float p_fAbove, float p_fBelow, SVector3& p_rPositive, SVector3& p_rNegative);
