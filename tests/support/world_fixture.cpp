#include "support/world_fixture.h"

#include <mutex>

#include "platform/log.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace WorldTest
{

namespace
{
std::mutex g_CaptureLock;
std::string g_sCaptured;
void CaptureOutput(const char* p_szText)
{
    std::lock_guard<std::mutex> Guard(g_CaptureLock);
    g_sCaptured += p_szText;
}

// The plane satisfies n·p + d = 0, so d is minus the distance along the normal: the step top at y
// = 40 has d = -40, and the riser facing -x at x = 500 has d = 500.
void Face(SWorldGeometryFile& w, const std::vector<int32_t>& p_anIndices, float nx, float ny, float nz, float d)
{
    const float afPlane[4] = {nx, ny, nz, d};
    w.AddFace(0, afPlane, p_anIndices);
}
} // namespace

SWorldGeometryFile TwoCellWorld()
{
    SWorldGeometryFile w;
    const float aV[][3] = {
        {-2000, 0, -2000}, {2000, 0, -2000}, {2000, 0, 2000}, {-2000, 0, 2000}, // 0-3 floor
        {500, 40, -200},   {900, 40, -200},  {900, 40, 200},  {500, 40, 200},   // 4-7 step top
        {500, 0, -200},    {500, 0, 200},                                       // 8-9 riser foot
        {1500, 0, -500},   {1500, 0, 500},   {1500, 300, 500}, {1500, 300, -500}, // 10-13 wall
    };
    for (const auto& v : aV)
    {
        SWorldFileVertex o;
        o.m_afPosition[0] = v[0];
        o.m_afPosition[1] = v[1];
        o.m_afPosition[2] = v[2];
        o.m_abColour[0] = 0x10;
        o.m_abColour[1] = 0x80;
        o.m_abColour[2] = 0xF8;
        w.m_aVertices.push_back(o);
    }
    // Counter-clockwise seen from the front (the edge rules of the queries).
    Face(w, {0, 3, 2}, 0, 1, 0, 0);
    Face(w, {0, 2, 1}, 0, 1, 0, 0);
    Face(w, {4, 7, 6, 5}, 0, 1, 0, -40);
    Face(w, {8, 9, 7, 4}, -1, 0, 0, 500);
    Face(w, {10, 11, 12}, -1, 0, 0, 1500);
    Face(w, {10, 12, 13}, -1, 0, 0, 1500);
    w.m_anZoneEnds = {e_TwoCellFaceCount};

    SWorldFileCell c0, c1;
    const float fBig = 10000.0f;
    float b0[6] = {-fBig, 0, -100, fBig, -fBig, fBig};
    float b1[6] = {0, fBig, -100, fBig, -fBig, fBig};
    for (int k = 0; k < 6; ++k)
    {
        c0.m_afBounds[k] = b0[k];
        c1.m_afBounds[k] = b1[k];
    }
    // The floor triangles span x = 0 and so belong to both cells; the step and the wall lie wholly
    // in cell 1.
    w.SetCellFaces(c0, {e_FloorA, e_FloorB});
    w.SetCellFaces(c1, {e_FloorA, e_FloorB, e_StepTop, e_StepRiser, e_WallA, e_WallB});
    // Links and tree children write cell n as -1 - n, so -2 is cell 1 and -1 is cell 0.
    c0.m_anLinks[1] = -2; // +x: cell 1
    c1.m_anLinks[0] = -1; // -x: cell 0
    w.m_aCollisionCells = {c0, c1};
    w.m_aTree.push_back(STreeNode{0, 0, 0.0f, {-1, -2}});
    SWorldFileCell p;
    float bp[6] = {-fBig, fBig, -100, fBig, -fBig, fBig};
    for (int k = 0; k < 6; ++k)
        p.m_afBounds[k] = bp[k];
    w.m_aPlacementCells = {p};
    return w;
}

void WriteLevelBytes(const FilesTest::CFolderScope& p_rScope, const std::string& p_sName,
                     const std::vector<uint8_t>& p_aBytes)
{
    std::string sPath = p_rScope.Folder().Make("data/" + p_sName);
    FilesTest::WriteBytesFile(sPath, p_aBytes.data(), p_aBytes.size());
}

// A null pointer leaves that file out, so a test can write either file alone.
void WriteLevel(const FilesTest::CFolderScope& p_rScope, const std::string& p_sBase, const SWorldGeometryFile* p_pGel,
                const SVisibilityFile* p_pVis)
{
    if (p_pGel)
        WriteLevelBytes(p_rScope, p_sBase + ".gel", WriteWorldGeometryFile(*p_pGel));
    if (p_pVis)
        WriteLevelBytes(p_rScope, p_sBase + ".vis", WriteVisibilityFile(*p_pVis));
}

CFakeInstance::CFakeInstance(uint32_t p_nId, uint32_t p_nFlags)
{
    m_nId = p_nId;
    m_nFlags = p_nFlags;
    Init();
}

void CFakeInstance::ProbeGround(const SVector3& p_rPoint, uint32_t p_nQueryId)
{
    // Counted before AcceptQuery, so m_nAsked includes refused queries while m_anQueries lists
    // only the accepted ones.
    ++m_nAsked;
    if (!AcceptQuery(p_nQueryId, m_nCollisionBits))
        return;
    m_anQueries.push_back(p_nQueryId);
    float fDistance = p_rPoint.y - m_fGroundHeight;
    SCollisionResult& r = g_CollisionResult;
    // A face already found stays unless this ground is nearer: from y = 100, ground at 30 gives
    // 70, which replaces a face at 100 but not one at 50. A probe starting below the ground height
    // changes nothing.
    if (fDistance >= 0.0f && (r.m_nKind != e_CollisionFace || fDistance < r.m_fDistance))
    {
        r.m_nKind = e_CollisionInstance;
        r.m_fDistance = fDistance;
        r.m_nInstance = static_cast<int32_t>(GetIndex());
    }
}

void CFakeInstance::CollideSegment(const SVector3&, const SVector3&, uint32_t p_nQueryId)
{
    ++m_nAsked;
    if (!AcceptQuery(p_nQueryId, m_nCollisionBits))
        return;
    m_anQueries.push_back(p_nQueryId);
    SCollisionResult& r = g_CollisionResult;
    // Here m_fDistance is compared as a fraction of the segment, so the preset 0.5 replaces a
    // result of 1.0 but not one of 0.25.
    if (m_fSegmentFraction < r.m_fDistance)
    {
        r.m_nKind = e_CollisionInstance;
        r.m_fDistance = m_fSegmentFraction;
        r.m_nInstance = static_cast<int32_t>(GetIndex());
    }
}

bool CFakeInstance::CollideSweptSphere(const SVector3&, float, float, float, SVector3& p_rPos, SVector3& p_rNeg,
                                       uint32_t p_nQueryId, const SMatrix34*)
{
    return CollideSphere({}, 0, p_rPos, p_rNeg, p_nQueryId);
}

bool CFakeInstance::CollideSphere(const SVector3&, float, SVector3& p_rPos, SVector3& p_rNeg, uint32_t p_nQueryId)
{
    ++m_nAsked;
    if (!AcceptQuery(p_nQueryId, m_nCollisionBits))
        return false;
    m_anQueries.push_back(p_nQueryId);
    // Widens the caller's push range axis by axis: from zero vectors, a push of (3, 0, -2) leaves
    // p_rPos at (3, 0, 0) and p_rNeg at (0, 0, -2).
    p_rPos = {std::max(p_rPos.x, m_vPush.x), std::max(p_rPos.y, m_vPush.y), std::max(p_rPos.z, m_vPush.z)};
    p_rNeg = {std::min(p_rNeg.x, m_vPush.x), std::min(p_rNeg.y, m_vPush.y), std::min(p_rNeg.z, m_vPush.z)};
    return true;
}

CReportCapture::CReportCapture()
{
    std::lock_guard<std::mutex> Guard(g_CaptureLock);
    // Cleared before the hook is set, so no text that arrives through the hook is lost.
    g_sCaptured.clear();
    SetDebugOutputHook(CaptureOutput);
}

CReportCapture::~CReportCapture() { SetDebugOutputHook(nullptr); }

bool CReportCapture::Has(const std::string& p_sText) const
{
    std::lock_guard<std::mutex> Guard(g_CaptureLock);
    return g_sCaptured.find(p_sText) != std::string::npos;
}

// Refers to the live buffer: later output extends it and the next capture empties it.
const std::string& CReportCapture::Text() const { return g_sCaptured; }

} // namespace WorldTest
