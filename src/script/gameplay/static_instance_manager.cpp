/*
 * Places a level's decoration from its lod text file, then picks what is drawn of it. ReadLodFile
 * parses the text and builds a linked list that owns its nodes; BuildCellLists files those nodes
 * by world placement cell, so it has to follow the loading. UpdateWorldActivity stamps the cells
 * near the camera with a running activity number and links the world's own instances of those
 * cells into the active list. UpdateInstances then draws from the stamped cells, or in third
 * person from the whole list without regard to cells.
 */
#include "script/gameplay/static_instance_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/game_clock.h"
#include "platform/log.h"
#include "scene/camera/cameras.h"
#include "render/engine/engine_view.h"
#include "render/engine/polygonal.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"

CStaticInstanceManager* g_pStaticInstanceManager = nullptr;

namespace
{

// Lines up to a newline or 511 characters; a longer line goes on as the next.
class CLodLines
{
  public:
    // Keeps a reference, not a copy, so the text must outlive the reader.
    explicit CLodLines(const std::string& p_sText) : m_sText(p_sText) {}
    bool Next(std::string& p_rLine)
    {
        // Only the end of the text gives false; a blank line gives true and an empty string. A
        // line of 600 characters comes back as 511 and then 89.
        if (m_nAt >= m_sText.size())
            return false;
        size_t nEnd = m_nAt;
        while (nEnd < m_sText.size() && m_sText[nEnd] != '\n' && nEnd - m_nAt < 511)
            ++nEnd;
        p_rLine.assign(m_sText, m_nAt, nEnd - m_nAt);
        if (!p_rLine.empty() && p_rLine.back() == '\r')
            p_rLine.pop_back();
        m_nAt = nEnd < m_sText.size() && m_sText[nEnd] == '\n' ? nEnd + 1 : nEnd;
        return true;
    }

  private:
    const std::string& m_sText;
    size_t m_nAt = 0;
};

float Distance(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

// Multiplies the mesh-file-to-world rows by the placement rows, in that order. The output must not
// be the input array, since entries are written while the placement is still being read.
void ComposePlacementRows(const float p_aafPlacement[3][3], float p_aafOut[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p_aafOut[i][j] = kMeshFileToWorldRows[i][0] * p_aafPlacement[0][j] +
                             kMeshFileToWorldRows[i][1] * p_aafPlacement[1][j] +
                             kMeshFileToWorldRows[i][2] * p_aafPlacement[2][j];
}

// Swaps the last three characters for the new extension, so "a/b.xyz" becomes "a/b.lod". A name
// shorter than three characters gives just "lod".
std::string LodFileName(const std::string& p_sLevelFile)
{
    std::string s = p_sLevelFile.size() >= 3 ? p_sLevelFile.substr(0, p_sLevelFile.size() - 3) : std::string();
    return s + "lod";
}

// Fails only when the first line holds no number. Later damage is tolerated: a bad group header
// ends the parsing but keeps the groups read so far, and a bad placement line is dropped while
// still using up one of its group's lines. Groups are appended to p_rOut, which is not emptied.
bool ParseLodFile(const std::string& p_sText, std::vector<SLodGroup>& p_rOut)
{
    CLodLines Lines(p_sText);
    std::string sLine;
    int nGroups = 0;
    if (!Lines.Next(sLine) || std::sscanf(sLine.c_str(), "%d", &nGroups) != 1)
        return false;
    Lines.Next(sLine);
    for (int g = 0; g < nGroups; ++g)
    {
        if (!Lines.Next(sLine))
            break;
        int nCount = 0;
        char szPath[512] = {};
        // A group header is a placement count and a model path. The path ends at the first white
        // space, and 511 characters plus the terminator fill the buffer exactly.
        if (std::sscanf(sLine.c_str(), "%d %511s", &nCount, szPath) != 2 || nCount < 0)
            break;
        SLodGroup Group;
        Group.m_sModel = szPath;
        std::replace(Group.m_sModel.begin(), Group.m_sModel.end(), '\\', '/');
        for (int k = 0; k < nCount; ++k)
        {
            if (!Lines.Next(sLine))
                break;
            float af[12] = {};
            if (std::sscanf(sLine.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f", &af[0], &af[1], &af[2], &af[3],
                            &af[4], &af[5], &af[6], &af[7], &af[8], &af[9], &af[10], &af[11]) != 12)
                continue;
            SLodPlacement Placement;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    Placement.m_aafRows[i][j] = af[i * 3 + j];
            Placement.m_vPosition = {af[9], af[10], af[11]};
            Group.m_aPlacements.push_back(Placement);
        }
        // One line after each group's placements is read and ignored, as is the line after the
        // group count.
        Lines.Next(sLine);
        p_rOut.push_back(std::move(Group));
    }
    return true;
}

CStaticInstanceManager::CStaticInstanceManager(const char* p_szLevelFile)
    : m_sLodFile(LodFileName(p_szLevelFile ? p_szLevelFile : ""))
{
    g_pStaticInstanceManager = this;
}

CStaticInstanceManager::~CStaticInstanceManager()
{
    if (g_pStaticInstanceManager == this)
        g_pStaticInstanceManager = nullptr;
    // The render instances belong to their manager.
    while (m_pFirst)
    {
        SStaticInstance* pNext = m_pFirst->m_pNext;
        delete m_pFirst;
        m_pFirst = pNext;
    }
}

// Accepted only while the clock's frame count is 0, or when there is no clock. The name serves the
// error message alone; what gets loaded depends on the level file given to the constructor.
void CStaticInstanceManager::AddStaticInstances(const char* p_szName)
{
    if (g_pGameClock && g_pGameClock->m_nFrameCount != 0)
    {
        ErrorBox("AddStaticInstances doit etre fait sans delay dans l'init: %s", p_szName ? p_szName : "");
        return;
    }
    ReadLodFile();
}

void CStaticInstanceManager::ReadLodFile()
{
    // The level asked for its static instances: a file that is not there or
    // not read is said once (the level build does not write it; it is authored).
    std::vector<uint8_t> aBytes;
    if (!ReadWholeZunFile(m_sLodFile.c_str(), false, aBytes))
    {
        LogPrint("%s: missing, the level's static instances are not placed\n", m_sLodFile.c_str());
        return;
    }
    std::vector<SLodGroup> aGroups;
    if (!ParseLodFile(std::string(aBytes.begin(), aBytes.end()), aGroups))
    {
        LogPrint("%s: no group count on its first line, the level's static instances are not placed\n",
                 m_sLodFile.c_str());
        return;
    }
    for (const SLodGroup& rGroup : aGroups)
    {
        for (const SLodPlacement& rPlacement : rGroup.m_aPlacements)
        {
            auto* pNode = new SStaticInstance;
            // Nodes go in at the head, so the list runs in reverse file order. A node whose model
            // fails to load stays in the list and in m_nCount, which is why the later loops test
            // m_pModel.
            pNode->m_pNext = m_pFirst;
            m_pFirst = pNode;
            ++m_nCount;
            CSarvelInstanceGame* pModel = g_pSarvelInstanceGameManager
                                              ? g_pSarvelInstanceGameManager->LoadMesh(rGroup.m_sModel.c_str(), 1, 1,
                                                                                       nullptr)
                                              : nullptr;
            pNode->m_pModel = pModel;
            if (!pModel)
                continue;
            pNode->m_fRadius = pModel->GetModel() >= 0 ? SarvelEngine::GetPolygonalRadius(pModel->GetModel()) : 0.0f;
            float aafRows[3][3];
            ComposePlacementRows(rPlacement.m_aafRows, aafRows);
            float fMax = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                const float* r = aafRows[i];
                // Splits each row into a scale and a unit direction: the row 0, 0, 2 gives scale 2
                // and direction 0, 0, 1. A row of length zero is kept as it is, to avoid dividing
                // by zero.
                const float l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
                pModel->m_afScale[i] = l;
                fMax = std::max(fMax, l);
                for (int j = 0; j < 3; ++j)
                    pModel->m_aafRotation[i][j] = l > 0.0f ? r[j] / l : r[j];
            }
            pModel->m_fMaxScale = fMax;
            pModel->m_vPosition = rPlacement.m_vPosition;
            // Decoration stays where it is placed: a still shadow caster.
            pModel->GetRenderRecord().m_nFlags |= SarvelEngine::e_RenderInstance_StillCaster;
            // The cell is looked up 50 units above the placement's origin, not at the origin
            // itself. Without a world the cell is -1 and BuildCellLists leaves the node out.
            const SVector3 vAbove = {rPlacement.m_vPosition.x, rPlacement.m_vPosition.y + 50.0f,
                                     rPlacement.m_vPosition.z};
            pModel->m_nPlacementCell = g_pVantorWorld ? g_pVantorWorld->FindPlacementCell(vAbove) : -1;
        }
        DebugPrint("LOD NB %d, mesh %s\n", int(rGroup.m_aPlacements.size()), rGroup.m_sModel.c_str());
    }
}

// Rebuilds the lists from the node list, borrowing the nodes without owning them. Nodes without a
// valid cell are left out, so only the third-person path can draw them. Every stamp goes back to
// -1 until UpdateWorldActivity runs.
void CStaticInstanceManager::BuildCellLists()
{
    m_nCells = g_pVantorWorld ? int32_t(g_pVantorWorld->m_aPlacementCells.size()) : 0;
    m_apByCell.assign(size_t(m_nCells), {});
    m_anCellCount.assign(size_t(m_nCells), 0);
    m_anCellActivity.assign(size_t(m_nCells), -1);
    for (SStaticInstance* p = m_pFirst; p; p = p->m_pNext)
    {
        const int32_t nCell = p->m_pModel ? p->m_pModel->m_nPlacementCell : -1;
        if (nCell >= 0 && nCell < m_nCells)
        {
            m_apByCell[size_t(nCell)].push_back(p);
            ++m_anCellCount[size_t(nCell)];
        }
    }
}

int32_t CStaticInstanceManager::GetCellCount(int32_t p_nCell) const
{
    return p_nCell >= 0 && p_nCell < int32_t(m_anCellCount.size()) ? m_anCellCount[size_t(p_nCell)] : 0;
}

// A cell is active only if its stamp equals the current number, so raising the number switches all
// cells off without clearing the array.
bool CStaticInstanceManager::IsCellActive(int32_t p_nCell) const
{
    return p_nCell >= 0 && p_nCell < int32_t(m_anCellActivity.size()) &&
           m_anCellActivity[size_t(p_nCell)] == m_nActivityNumber;
}

void CStaticInstanceManager::SetCameraPoint(const SVector3* p_pPoint)
{
    m_bCameraSet = p_pPoint != nullptr;
    if (p_pPoint)
        m_vCamera = *p_pPoint;
}

SVector3 CStaticInstanceManager::CameraPoint() const
{
    if (m_bCameraSet)
        return m_vCamera;
    // The game's camera of view 0: the engine's view matrices belong to the
    // drawing (they are cleared at each hand-off), so on the game thread
    // they give no position.
    SVector3 v = {0, 0, 0};
    GetActiveCameraPosition(0, &v);
    return v;
}

void CStaticInstanceManager::FetchSphere(SStaticInstance& p_rNode)
{
    // A negative radius means the sphere has not been fetched yet. The result is clamped to 0
    // below, so that it counts as fetched and the model is asked only once.
    if (p_rNode.m_fSphereRadius >= 0.0f || !p_rNode.m_pModel)
        return;
    float afCentre[3];
    float fRadius = 0.0f;
    p_rNode.m_pModel->GetModelSphere(afCentre, fRadius);
    p_rNode.m_vSphereCentre = {afCentre[0], afCentre[1], afCentre[2]};
    p_rNode.m_fSphereRadius = std::max(fRadius, 0.0f);
}

// The caller must have checked m_pModel. All view bits are set first, the pose step may clear
// them, and the model is submitted only if one is left. The transformed count therefore includes
// models that are not drawn.
bool CStaticInstanceManager::Evaluate(SStaticInstance& p_rNode)
{
    CSarvelInstanceGame* pModel = p_rNode.m_pModel;
    ++m_nTransformed;
    pModel->SetViewMask(0xFFFFFFFFu);
    pModel->UpdateVisual(kVisualEvaluatePose);
    if (pModel->GetViewMask() == 0)
        return false;
    pModel->UpdateVisual(kVisualSubmit);
    return true;
}

void CStaticInstanceManager::UpdateInstances()
{
    const SVector3 C = CameraPoint();
    m_nTransformed = 0;
    int32_t nDrawn = 0;
    if (m_bThirdPerson)
    {
        const float fFar = m_bDetail ? 9500.0f : 7600.0f;
        for (SStaticInstance* p = m_pFirst; p; p = p->m_pNext)
        {
            if (!p->m_pModel)
                continue;
            const float d = Distance(C, p->m_pModel->m_vPosition);
            if (d > fFar)
                continue;
            // Up to 3500 units a model goes straight to Evaluate; beyond that its sphere must
            // first be in view 0. At 5000 it is tested, and at 8000 without detail it was already
            // dropped by the 7600 limit.
            if (d > 3500.0f)
            {
                FetchSphere(*p);
                const float afCentre[3] = {p->m_vSphereCentre.x, p->m_vSphereCentre.y, p->m_vSphereCentre.z};
                if (!SarvelEngine::IsSphereInView(afCentre, p->m_fSphereRadius, 0))
                    continue;
            }
            nDrawn += Evaluate(*p) ? 1 : 0;
        }
        m_nDrawn = nDrawn;
        return;
    }
    int32_t nOptimised = 0;
    for (int32_t nCell = 0; nCell < m_nCells; ++nCell)
    {
        if (!IsCellActive(nCell))
            continue;
        for (SStaticInstance* p : m_apByCell[size_t(nCell)])
        {
            if (!p->m_pModel)
                continue;
            // The distance here is taken from the players' centre, not the camera, and the sphere
            // test below accepts a model seen by at least one view.
            if (Distance(m_vPlayersCentre, p->m_pModel->m_vPosition) > 3000.0f)
            {
                ++nOptimised;
                continue;
            }
            FetchSphere(*p);
            const float afCentre[3] = {p->m_vSphereCentre.x, p->m_vSphereCentre.y, p->m_vSphereCentre.z};
            if (SarvelEngine::GetEngineSphereViewMask(afCentre, p->m_fSphereRadius) == 0)
                continue;
            nDrawn += Evaluate(*p) ? 1 : 0;
        }
    }
    AddDebugText("World Instance Manager: Instances Transformed %d/%d Instances Drawn %d/%d, optimised %d",
                 m_nTransformed, m_nCount, nDrawn, m_nCount, nOptimised);
    m_nDrawn = nDrawn;
}

void CStaticInstanceManager::UpdateWorldActivity(float p_fDistance)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld)
        return;
    const SVector3 C = CameraPoint();
    if (int32_t(m_anCellActivity.size()) != m_nCells)
        m_anCellActivity.assign(size_t(m_nCells), -1);
    // 1. A cell is active when one of its placements lies within the distance.
    std::vector<int32_t> anActive;
    // Only static instances can make a cell active. A cell without any stays inactive, and step 2
    // then passes over the world's instances in it.
    for (int32_t nCell = 0; nCell < m_nCells; ++nCell)
    {
        for (const SStaticInstance* p : m_apByCell[size_t(nCell)])
        {
            if (p->m_pModel && Distance(C, p->m_pModel->m_vPosition) < p_fDistance)
            {
                anActive.push_back(nCell);
                break;
            }
        }
    }
    // The number must go up before the stamping; stamps written with the old number would be out
    // of date at once.
    ++m_nActivityNumber;
    for (int32_t nCell : anActive)
        m_anCellActivity[size_t(nCell)] = m_nActivityNumber;
    // The zones no room link decided this frame are seen from every view: the
    // render models of game objects (level objects with a model of their own)
    // are drawn only in an active zone.
    for (SVantorZone& rZone : pWorld->m_aZones)
    {
        // A zone with the current stamp was already decided and linked this frame. Linking it
        // again would corrupt the active list, which runs through the zones themselves.
        if (rZone.m_nActiveStamp == pWorld->m_nZoneActivityCounter)
            continue;
        rZone.m_nActiveStamp = pWorld->m_nZoneActivityCounter;
        rZone.m_nActiveFlag = 0xF;
        rZone.m_pNextActive = pWorld->m_pActiveZones;
        pWorld->m_pActiveZones = &rZone;
    }
    // 2. The world's instances of the active cells, by distance and size.
    for (int32_t i = 0; i < pWorld->m_nInstanceCount && i < int32_t(pWorld->m_apInstances.size()); ++i)
    {
        CVantorInstance* p = pWorld->m_apInstances[size_t(i)];
        // The visit stamp keeps an instance that is already linked from entering the active list
        // twice. An instance with cell -1 is never in an active cell and is skipped too.
        if (!p || !IsCellActive(p->m_nPlacementCell) || p->m_nVisitStamp == pWorld->m_nInstanceVisitCounter)
            continue;
        float fLimit = p_fDistance;
        if (CSarvelInstanceGame* pRender = GetSarvelInstanceGame(p->m_nId))
        {
            float afCentre[3];
            float r = 0.0f;
            pRender->GetModelSphere(afCentre, r);
            const uint16_t* pCode = p->GetGameClassCode();
            const bool bCharacter = pCode && (*pCode & 0x1F) == 3;
            // Small models drop out sooner. With a distance of 9000 and a radius of 100, a
            // character is kept up to 9000 - 0.5 * 3000 = 7500, anything else up to 9000 - 0.75 *
            // 5000 = 5250. From radius 200 or 400 on, the full distance holds, as it does for an
            // instance without a render model.
            fLimit = bCharacter ? p_fDistance - (1.0f - std::min(r / 200.0f, 1.0f)) * 3000.0f
                                : p_fDistance - (1.0f - std::min(r / 400.0f, 1.0f)) * 5000.0f;
        }
        const float d = Distance(C, p->m_vPosition);
        if (d > fLimit)
            continue;
        p->m_pNextActive = pWorld->m_pActiveList;
        pWorld->m_pActiveList = p;
        p->m_nVisitStamp = pWorld->m_nInstanceVisitCounter;
        // Up to 4000 units all bits are set; beyond that only the low 20.
        p->m_nDistanceMask = d > 4000.0f ? 0xFFFFF : -1;
        // The flag is cleared first so that last frame's answer does not linger.
        p->m_nFlags &= ~kVantorFlagVisible;
        if ((p->m_nFlags & kVantorFlagAlwaysVisible) || p->GetVisibleViewMask() != 0)
            p->m_nFlags |= kVantorFlagVisible;
    }
}
