// The ways: small strategy objects that move an NPC during one frame. Each
// NPC owns a no-move, a hit, a follow and a spline way; at most one is its
// current way. They share the grounded sliding move (step, drop and slope
// limits) and the gravity move of the follow way.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vector3.h"

class CAnimMover;
class CInstance_Npc;
class CNpcMover;
struct SSideStepProbe;

enum EWayType : int32_t
{
    e_WayFollow = 1,
    e_WayNoMove = 2,
    e_WayHit = 3,
    e_WaySpline = 4,
    e_WayBoneMover = 6
};

// The path an NPC walks with its spline way: the polyline's vertices, with
// per vertex whether the NPC waits there and how long, and a value per
// segment. A path without vertex records was never set up as an NPC path.
struct SNpcPath
{
    struct SVertexRecord
    {
        bool m_bWait = false;
        float m_fWaitTime = 0.0f;
    };
    std::vector<SVector3> m_avVertices;
    std::vector<SVertexRecord> m_aRecords;
    std::vector<int32_t> m_anSegmentValues;
    uint32_t m_nId = 0;
};

class CWay
{
  public:
    explicit CWay(CInstance_Npc* p_pNpc);
    virtual ~CWay() = default;
    virtual void Reset();
    virtual void Update() = 0;
    virtual int32_t GetWayType() = 0;
    virtual void SetFaceTarget(bool) {}

    void TurnTowards(const SVector3* p_pPoint);
    void Move(const SVector3& p_rDirection, float p_fSpeed);
    void MoveWithGravity(const SVector3& p_rDirection, float p_fSpeed);

    CInstance_Npc* m_pNpc;
    CNpcMover* m_pMover;
    float m_fGroundHeight = 0.0f;
    float m_fVerticalSpeed = 0.0f;
};

class CWayFollow : public CWay
{
  public:
    explicit CWayFollow(CInstance_Npc* p_pNpc);
    ~CWayFollow() override;
    void Reset() override;
    void Update() override;
    int32_t GetWayType() override { return e_WayFollow; }
    void FollowDetour(SVector3* p_pOut);
    void DropDetour();

    bool m_bKeepDirection = false;
    bool m_bDetourAllowed = false;
    int32_t m_nLastFrame = 0;
    int32_t m_nDetourState = 0;
    int32_t m_nDetourPoint = 0;
    float m_fDetourStuckTime = 0.0f;
    float m_fDetourLastDistance = 0.0f;
    bool m_bKeepFacing = false;
    SSideStepProbe* m_pDetour = nullptr;
};

class CWayNoMove : public CWay
{
  public:
    explicit CWayNoMove(CInstance_Npc* p_pNpc);
    void Reset() override;
    void Update() override;
    int32_t GetWayType() override { return e_WayNoMove; }
    void SetFaceTarget(bool p_bFace) override { m_bFaceTarget = p_bFace; }

    bool m_bFaceTarget = false;
};

class CWayHit : public CWay
{
  public:
    explicit CWayHit(CInstance_Npc* p_pNpc);
    void Reset() override;
    void Update() override;
    int32_t GetWayType() override { return e_WayHit; }
    void Start(const SVector3& p_rDirection, float p_fTime, float p_fStrength);

    SVector3 m_vDirection = {0, 0, 0};
    float m_fTimeLeft = 0.0f;
    float m_fStrength = 0.0f;
};

class CWayRail : public CWay
{
  public:
    explicit CWayRail(CInstance_Npc* p_pNpc) : CWay(p_pNpc) {}
    int32_t GetWayType() override { return e_WaySpline; }
    // False (and reported) when the path cannot be walked; the way then
    // stays inert.
    virtual bool SetPath(const SNpcPath* p_pPath);
    virtual int32_t GetSegmentValue() { return 0; }
    virtual void GetCurrentPoint(SVector3* p_pOut);
    virtual void StartAtNearest(bool) {}

    const SNpcPath* m_pPath = nullptr;
    int32_t m_nIndex = 0;
    float m_fWaitTime = 0.0f;
};

class CWaySpline : public CWayRail
{
  public:
    explicit CWaySpline(CInstance_Npc* p_pNpc) : CWayRail(p_pNpc) {}
    void Update() override;
    bool SetPath(const SNpcPath* p_pPath) override;
    int32_t GetSegmentValue() override;
    void GetCurrentPoint(SVector3* p_pOut) override;
    void StartAtNearest(bool p_bReverse) override;

    int32_t Wrap(int32_t p_nIndex) const;
    const SVector3& Vertex(int32_t p_nIndex) const { return m_pPath->m_avVertices[Wrap(p_nIndex)]; }
    void SampleSegment(int32_t p_nSegment);

    int32_t m_nSample = 0;
    float m_fSpeed = 0.0f;
    bool m_bReverse = false;
    bool m_bValid = false;
    int32_t m_nSampledSegment = -1000000;
    SVector3 m_avSamples[10] = {};
};

// Walks the NPC by its animation's root motion: each frame it covers the
// mover bone's displacement and faces the bone's axis. The kind owns the
// mover and keeps it alive as long as the way.
class CWayBoneMover : public CWay
{
  public:
    CWayBoneMover(CInstance_Npc* p_pNpc, CAnimMover* p_pAnimMover);
    void Update() override;
    int32_t GetWayType() override { return e_WayBoneMover; }

    CAnimMover* m_pAnimMover;
};
