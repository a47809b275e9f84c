#include "game/objects/tainted_meal.h"

#include <cmath>

#include "game/objects/level_object_factory.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
CTaintedMeal* g_pMeals = nullptr;
STaintedMealHooks g_MealHooks;

constexpr int32_t kStainTextures[] = {65556, 65557, 65558, 65559, 65544};
constexpr int32_t kLargeStainTexture = 65552;
constexpr uint32_t kStainColour = 0xFF808080u;

SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

SVector3 Normalised(const SVector3& v)
{
    const float f = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return f > 0.0f ? SVector3{v.x / f, v.y / f, v.z / f} : SVector3{0, 1, 0};
}
} // namespace

STaintedMealHooks& GetTaintedMealHooks()
{
    return g_MealHooks;
}

CTaintedMeal::CTaintedMeal(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}

CTaintedMeal::~CTaintedMeal()
{
    // The list goes with the level.
    g_pMeals = nullptr;
}

CTaintedMeal* CTaintedMeal::GetFirst()
{
    return g_pMeals;
}

void CTaintedMeal::Init()
{
    m_pNext = g_pMeals;
    g_pMeals = this;
    CInstance_Game::Init();
    if (const SPolyline* pLine = GetPolylineMover())
    {
        const int32_t nPoints =
            static_cast<int32_t>(std::min<size_t>(pLine->m_aPoints.size(), pLine->m_nCountAndFlags & 0xFFFFu));
        if (nPoints > 0)
            m_vPosition = pLine->m_aPoints[size_t(RandomInt(nPoints))].m_vPosition;
    }
    SVector3 vUp = {0, 1, 0};
    if (g_pVantorWorld != nullptr)
    {
        ::ProbeGround(m_vPosition, -1);
        if (g_CollisionResult.m_nKind != 0)
        {
            m_vPosition.y = g_CollisionResult.m_fGroundHeight;
            vUp = Normalised(g_CollisionResult.m_vNormal);
        }
    }
    m_nFlags |= kGameFlagStayOnRestart;
    if (m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    // A random heading about the vertical, then the up axis along the ground.
    const float fHeading = 6.28f * RandomUnit();
    const SVector3 vForward = {std::cos(fHeading), 0.0f, std::sin(fHeading)};
    const SVector3 vSide = Normalised(Cross(vForward, vUp));
    const SVector3 vAhead = Normalised(Cross(vUp, vSide));
    const SVector3 aRows[3] = {vAhead, vUp, vSide};
    for (int i = 0; i < 3; ++i)
    {
        m_aafRotation[i][0] = aRows[i].x;
        m_aafRotation[i][1] = aRows[i].y;
        m_aafRotation[i][2] = aRows[i].z;
    }
    m_fStainAngle = 6.28f * RandomUnit();
    for (SMealStain& s : m_aStains)
    {
        const float fAngle = 6.28f * RandomUnit();
        const float fDistance = 50.0f * RandomUnit();
        s.m_vPosition = {m_vPosition.x + std::cos(fAngle) * fDistance, m_vPosition.y,
                         m_vPosition.z + std::sin(fAngle) * fDistance};
        const float fDirection = 6.28f * RandomUnit();
        s.m_vDirection = {std::cos(fDirection), -1.0f, std::sin(fDirection)};
        s.m_nTexture = kStainTextures[RandomInt(5)];
        s.m_fSize = 50.0f + 40.0f * RandomUnit();
        s.m_fAngle = 0.0f;
        s.m_bFlag = RandomInt(2) == 1;
    }
    if (g_MealHooks.m_fnLoopSound)
        g_MealHooks.m_fnLoopSound(kTaintedMealFliesSound, m_vPosition, 1.0f, 700.0f);
    m_nEaters = 0;
    m_fEatSoundTimer = 0.0f;
}

float CTaintedMeal::EatSoundInterval(int32_t p_nEaters)
{
    if (p_nEaters <= 0)
        return 0.0f;
    if (p_nEaters >= 6)
        return 1.0f;
    if (p_nEaters <= 2)
        return 3.0f;
    return 3.0f - static_cast<float>(p_nEaters - 2) * 0.5f;
}

void CTaintedMeal::UpdateEatSounds(float p_fFrameTime)
{
    if (m_nEaters <= 0)
        return;
    m_fEatSoundTimer += p_fFrameTime;
    if (m_fEatSoundTimer > EatSoundInterval(m_nEaters))
    {
        m_fEatSoundTimer = 0.0f;
        SendSound(kTaintedMealFirstEatSound + RandomInt(6), 0.5f, 200);
    }
}

void CTaintedMeal::LateUpdate()
{
    const bool bEnabled = IsEnabledByQuests();
    if (bEnabled && g_MealHooks.m_fnDrawStain && g_MealHooks.m_fnSphereInView &&
        g_MealHooks.m_fnSphereInView(m_vPosition, 150.0f))
    {
        SMealStain Large;
        Large.m_vPosition = m_vPosition;
        Large.m_vDirection = {0.0f, -0.9f, 0.2f};
        Large.m_fAngle = m_fStainAngle;
        Large.m_nTexture = kLargeStainTexture;
        Large.m_fSize = 80.0f;
        g_MealHooks.m_fnDrawStain(Large, kStainColour);
        for (const SMealStain& s : m_aStains)
            g_MealHooks.m_fnDrawStain(s, kStainColour);
    }
    CInstance_Game::LateUpdate();
    if (bEnabled)
        UpdateEatSounds(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f);
    m_nEaters = 0;
}

void RegisterTaintedMeals()
{
    RegisterLevelObjectBuilder(kTaintedMealType, kTaintedMealType,
                               [](int32_t) -> CInstance_Polygonal* { return new CTaintedMeal(); });
}
