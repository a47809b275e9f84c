#pragma once

// Where a segment hits an instance: its bounding sphere, then the polygons of
// its CPU mesh's collidable parts in world space. Hits come back in a list
// sorted by their parameter along the segment, in frame-pool records.

#include <cstdint>

namespace SarvelEngine
{

struct SRenderInstance;

struct SCollisionHit
{
    float m_afPoint[4];
    float m_afPush[4];
    float m_afPlane[4];
    SRenderInstance* m_pInstance;
    float m_fParameter;
    int32_t m_anReserved[2];
    float m_fParameterAgain;
    int32_t m_nPart;
    int32_t m_nFace;
    SCollisionHit* m_pNext;
};

struct SCollisionReport
{
    SRenderInstance* m_pInstance = nullptr;
    SCollisionHit* m_pFirst = nullptr;
    uint32_t m_nCount = 0;
    uint32_t m_nMaximum = 0xFFFFFFFFu;
};

// Hits added, 0 for a miss, -1 when the instance can't be tested. A null
// report makes one in the frame pool (no limit); p_ppCreated receives it.
int32_t CollideSegmentInstance(const float p_afStart[3], const float p_afEnd[3], SRenderInstance* p_pInstance,
                               SCollisionReport* p_pReport, bool p_bExactOnly, bool p_bSingle,
                               SCollisionReport** p_ppCreated = nullptr);
int32_t CollideSegmentCPUMesh(const float p_afStart[3], const float p_afEnd[3], SRenderInstance* p_pInstance,
                              SCollisionReport* p_pReport, bool p_bSingle);
void AddCollisionHit(SCollisionReport* p_pReport, const SCollisionHit& p_Hit);
uint32_t GetSegmentQueryCount();
void ResetSegmentQueryCount();

} // namespace SarvelEngine
