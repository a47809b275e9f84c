// Fixtures of the world files: a small hand-laid world, writers of level
// files under a test data root, fake instances that record the collision
// queries they are asked, and a capture of the world's reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/world/vantor_instance.h"
#include "scene/world/world_file.h"
#include "support/gzip_writer.h"

namespace WorldTest
{

// Two collision cells split at x = 0 by the root node (placement cell 0 over
// everything): a 4000 x 4000 floor at y = 0 as two triangles, a step top at
// y = 40 (x 500..900, z -200..200) with its riser at x = 500, and a wall at
// x = 1500 (y 0..300, z -500..500) facing -x. Cell 0 holds x <= 0, cell 1
// x > 0; their shared sides link to each other. One zone.
SWorldGeometryFile TwoCellWorld();
// Face indices of TwoCellWorld.
enum ETwoCellFaces
{
    e_FloorA = 0,
    e_FloorB,
    e_StepTop,
    e_StepRiser,
    e_WallA,
    e_WallB,
    e_TwoCellFaceCount
};

// Writes "<base>.gel" and, when given, "<base>.vis" under the scope's data root.
void WriteLevel(const FilesTest::CFolderScope& p_rScope, const std::string& p_sBase, const SWorldGeometryFile* p_pGel,
                const SVisibilityFile* p_pVis);
void WriteLevelBytes(const FilesTest::CFolderScope& p_rScope, const std::string& p_sName,
                     const std::vector<uint8_t>& p_aBytes);

// An instance that answers every query it accepts: a ground probe hit at a
// fixed height, a segment hit at a fixed fraction, a push for the pushes.
class CFakeInstance : public CVantorInstance
{
  public:
    explicit CFakeInstance(uint32_t p_nId, uint32_t p_nFlags = e_VantorKindGameObject);

    void ProbeGround(const SVector3& p_rPoint, uint32_t p_nQueryId) override;
    void CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, uint32_t p_nQueryId) override;
    bool CollideSweptSphere(const SVector3&, float, float, float, SVector3& p_rPos, SVector3& p_rNeg, uint32_t p_nQueryId,
                            const SMatrix34*) override;
    bool CollideSphere(const SVector3&, float, SVector3& p_rPos, SVector3& p_rNeg, uint32_t p_nQueryId) override;
    void OnActivated() override { ++m_nActivated; }
    void OnDeactivated() override { ++m_nDeactivated; }

    uint32_t m_nCollisionBits = 0xFFFF0000u;
    float m_fGroundHeight = 0.0f;
    float m_fSegmentFraction = 0.5f;
    SVector3 m_vPush = {0, 0, 0};
    std::vector<uint32_t> m_anQueries; // every query id accepted
    int m_nAsked = 0;
    int m_nActivated = 0;
    int m_nDeactivated = 0;
};

// Collects the debugger output (where the world's reports also go).
class CReportCapture
{
  public:
    CReportCapture();
    ~CReportCapture();
    bool Has(const std::string& p_sText) const;
    const std::string& Text() const;
};

} // namespace WorldTest
