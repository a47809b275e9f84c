#include "fx/water_levels.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/water_fx.h"
#include "game/objects/level_object_factory.h"
#include "platform/log.h"

float g_fDefaultWaterLevel = -100000000.0f;
CFX_WaterLevelInstance* g_pWaterLevels = nullptr;

CFX_WaterLevelInstance::CFX_WaterLevelInstance() : CInstance_Game(false)
{
    m_nClassCode = MakeGameClassCode(9, 54);
}

CFX_WaterLevelInstance::~CFX_WaterLevelInstance()
{
    // Boxes go together at level close: the list goes with the first of them.
    g_pWaterLevels = nullptr;
}

void CFX_WaterLevelInstance::Init()
{
    CInstance_Game::Init();
    m_pNextWaterLevel = g_pWaterLevels;
    g_pWaterLevels = this;
    m_fSurfaceLevel = -9999999.0f;
    BuildBox();
}

void CFX_WaterLevelInstance::BuildBox()
{
    // Box axes: the rotation's axes times 200 x scale; origin moved back by
    // 200 x the third scale along the third axis.
    float A[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            A[i][k] = m_aafRotation[i][k] * 200.0f * m_afScale[i];
    const SVector3 O = {m_vPosition.x - A[2][0], m_vPosition.y - A[2][1], m_vPosition.z - A[2][2]};
    // world = O + sum_i b_i A[i]; box = (world - O) * inverse.
    const float det = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                      A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                      A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
    m_bBoxValid = std::isfinite(det) && std::fabs(det) > 1e-20f;
    for (float& f : m_afBoxMatrix)
        f = 0.0f;
    if (!m_bBoxValid)
        return;
    // Inverse of the row matrix A (world row = box row x A): columns of the
    // adjugate over the determinant. Row i of m_afBoxMatrix dotted with
    // (world - O) gives box coordinate i.
    const float inv = 1.0f / det;
    float I[3][3];
    I[0][0] = (A[1][1] * A[2][2] - A[1][2] * A[2][1]) * inv;
    I[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) * inv;
    I[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) * inv;
    I[1][0] = (A[1][2] * A[2][0] - A[1][0] * A[2][2]) * inv;
    I[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) * inv;
    I[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) * inv;
    I[2][0] = (A[1][0] * A[2][1] - A[1][1] * A[2][0]) * inv;
    I[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) * inv;
    I[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) * inv;
    // box_i = sum_k (w - O)_k I[k][i]
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            m_afBoxMatrix[i * 3 + k] = I[k][i];
    m_afBoxMatrix[9] = O.x;
    m_afBoxMatrix[10] = O.y;
    m_afBoxMatrix[11] = O.z;
}

bool CFX_WaterLevelInstance::Contains(const SVector3& p) const
{
    if (!m_bBoxValid)
        return false;
    const float d[3] = {p.x - m_afBoxMatrix[9], p.y - m_afBoxMatrix[10], p.z - m_afBoxMatrix[11]};
    for (int i = 0; i < 3; ++i)
    {
        const float b = m_afBoxMatrix[i * 3] * d[0] + m_afBoxMatrix[i * 3 + 1] * d[1] + m_afBoxMatrix[i * 3 + 2] * d[2];
        if (!(b >= -1.0f && b <= 1.0f))
            return false;
    }
    return true;
}

void CFX_WaterLevelInstance::Restart()
{
    CInstance_Game::Restart();
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
}

void CFX_WaterLevelInstance::Update()
{
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
    CInstance_Game::Update();
}

bool CFX_WaterLevelInstance::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kWaterLevelReferenceMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    // The reference instance comes from the level script: looked up with a
    // bounds check (nothing happens when it does not exist).
    CVantorInstance* pRef = p_rMessage.m_nArgc > 1 ? FindFxScriptInstance(p_rMessage.m_anArgs[1]) : nullptr;
    if (pRef == nullptr)
        return true;
    m_fSurfaceLevel = pRef->m_vPosition.y;
    if (pRef->m_nPlacementCell >= 0)
        pRef->RemoveFromWorldCell();
    return true;
}

bool FindWaterLevel(float* p_pLevel, const SVector3& p_rPoint)
{
    for (CFX_WaterLevelInstance* p = g_pWaterLevels; p != nullptr; p = p->m_pNextWaterLevel)
        if (p->Contains(p_rPoint))
        {
            *p_pLevel = p->m_fSurfaceLevel;
            return true;
        }
    return false;
}

float GetWaterLevelAt(const SVector3* p_pPoint)
{
    float f = 0.0f;
    if (p_pPoint != nullptr && FindWaterLevel(&f, *p_pPoint))
        return f;
    return g_fDefaultWaterLevel;
}

bool IsUnderWater(const SVector3& p_rPoint)
{
    return GetWaterLevelAt(&p_rPoint) > p_rPoint.y;
}

void SetDefaultWaterLevel(float p_fHeight)
{
    g_fDefaultWaterLevel = p_fHeight;
}

void RegisterWaterLevelObjects()
{
    RegisterLevelObjectBuilder(kWaterLevelFactoryType, kWaterLevelFactoryType,
                               [](int32_t) -> CInstance_Polygonal* { return new CFX_WaterLevelInstance(); });
    SetFxWaterLevelSource(&GetWaterLevelAt);
}
