/*
 * Sets a carcass on the ground once, in Init, then draws its stains and paces its eating sounds
 * every frame. Init fixes everything that stays still: position, pose, stain layout and the
 * stencil value, in that order because the later steps read the earlier ones. After that the only
 * running state is the eater count and the sound timer. Zombies add themselves through AddEater
 * during the frame; LateUpdate reads the count and sets it back to zero, so an eater has to report
 * again each frame. Effects go through the hooks and are skipped when those are not set.
 */
#include "game/objects/tainted_meal.h"

#include <cmath>

#include "game/objects/instance_game_visible.h"
#include "game/objects/level_object_factory.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "render/engine/shader_semantics.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
// Head of a chain through m_pNext that does not own the meals. Destroying one meal empties the
// head for all, so they have to be torn down together.
CTaintedMeal* g_pMeals = nullptr;
STaintedMealHooks g_MealHooks;

constexpr uint32_t kStainColour = 0xFF808080u;
// Semantic 8 of the engine's base: the stencil value the carcass's model
// techniques write.
constexpr int32_t kCarcassSemantic = 8;
constexpr int32_t kCarcassStencil = 2;

SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector comes back as straight up, which avoids a division by zero and still gives the
// rotation rows a usable axis.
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
    // Each meal goes in front of the list. Init must run only once per object: linking the current
    // head again would make it point to itself and walks over the list would not end.
    m_pNext = g_pMeals;
    g_pMeals = this;
    CInstance_Game::Init();
    if (g_pSarvelInstanceGameManager != nullptr && GetRenderModel() == nullptr &&
        g_pSarvelInstanceGameManager->CreateForInstance(m_nId, kTaintedMealModel, -1, -1, nullptr) == nullptr)
        LogPrint("Tainted meal %x: no model %s\n", m_nId, kTaintedMealModel);
    if (const SPolyline* pLine = GetPolylineMover())
    {
        // The count sits in the low 16 bits. Taking the smaller of it and the array's size keeps
        // the random index inside the array; with no points the meal stays where it was placed.
        const int32_t nPoints =
            static_cast<int32_t>(std::min<size_t>(pLine->m_aPoints.size(), pLine->m_nCountAndFlags & 0xFFFFu));
        if (nPoints > 0)
            m_vPosition = pLine->m_aPoints[size_t(RandomInt(nPoints))].m_vPosition;
    }
    SVector3 vUp = {0, 1, 0};
    if (g_pVantorWorld != nullptr)
    {
        ::ProbeGround(m_vPosition, -1);
        // Kind 0 leaves the height as it was and the up axis vertical.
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
    // Two cross products turn the flat heading into one that follows the slope, with three rows at
    // right angles. On level ground with heading 0, forward is (1,0,0), side becomes (0,0,1) and
    // ahead is (1,0,0) again.
    const SVector3 vForward = {std::cos(fHeading), 0.0f, std::sin(fHeading)};
    const SVector3 vSide = Normalised(Cross(vForward, vUp));
    const SVector3 vAhead = Normalised(Cross(vUp, vSide));
    const SVector3 aRows[3] = {vAhead, vUp, vSide};
    // The level's own model is y up; the carcass's mesh file holds it z up,
    // and its model follows this instance's rows: with the model they take
    // the mesh file's frame to the ground's.
    const bool bModel = GetRenderModel() != nullptr;
    for (int i = 0; i < 3; ++i)
    {
        // Row i of the fixed matrix times aRows. The source rows stay in aRows, so writing one
        // result does not disturb the next.
        SVector3 r = aRows[i];
        if (bModel)
        {
            const float* m = kMeshFileToWorldRows[i];
            r = {m[0] * aRows[0].x + m[1] * aRows[1].x + m[2] * aRows[2].x,
                 m[0] * aRows[0].y + m[1] * aRows[1].y + m[2] * aRows[2].y,
                 m[0] * aRows[0].z + m[1] * aRows[1].z + m[2] * aRows[2].z};
        }
        m_aafRotation[i][0] = r.x;
        m_aafRotation[i][1] = r.y;
        m_aafRotation[i][2] = r.z;
    }
    // Must follow the loop, since the rows are final only here.
    if (bModel)
        g_pSarvelInstanceGameManager->SyncFromWorldInstance(m_nId);
    m_fStainAngle = 6.28f * RandomUnit();
    for (SMealStain& s : m_aStains)
    {
        const float fAngle = 6.28f * RandomUnit();
        // An even spread over distance, not over area, so the stains gather towards the carcass.
        const float fDistance = 50.0f * RandomUnit();
        s.m_vPosition = {m_vPosition.x + std::cos(fAngle) * fDistance, m_vPosition.y,
                         m_vPosition.z + std::sin(fAngle) * fDistance};
        const float fDirection = 6.28f * RandomUnit();
        s.m_vDirection = {std::cos(fDirection), -1.0f, std::sin(fDirection)};
        // The 5 has to match the number of entries in the texture table.
        s.m_nTexture = kTaintedMealStainTextures[RandomInt(5)];
        s.m_fSize = 50.0f + 40.0f * RandomUnit();
        s.m_fAngle = 0.0f;
        s.m_bFlag = RandomInt(2) == 1;
    }
    // A word: the model's techniques write it to the stencil, and the stains
    // leave the pixels with its bit 2 alone.
    const int32_t nCarcass = kCarcassStencil;
    SarvelEngine::SetInstanceSemanticValue(kCarcassSemantic, static_cast<int32_t>(GetIndex()), &nCarcass);
    if (g_MealHooks.m_fnLoopSound)
        g_MealHooks.m_fnLoopSound(kTaintedMealFliesSound, m_vPosition, 1.0f, 700.0f);
    m_nEaters = 0;
    m_fEatSoundTimer = 0.0f;
    m_pVisibleInterface = std::make_unique<CInstance_Game_VisibleInterface>(static_cast<int32_t>(m_nId));
}

float CTaintedMeal::EatSoundInterval(int32_t p_nEaters)
{
    if (p_nEaters <= 0)
        return 0.0f;
    if (p_nEaters >= 6)
        return 1.0f;
    // The slope joins both flat parts: four eaters give 3 - 2 * 0.5 = 2 seconds, and six would
    // give the same 1 second as the fixed case.
    if (p_nEaters <= 2)
        return 3.0f;
    return 3.0f - static_cast<float>(p_nEaters - 2) * 0.5f;
}

void CTaintedMeal::UpdateEatSounds(float p_fFrameTime)
{
    // Without eaters the timer is held, not cleared, so a wait already begun carries on when one
    // returns. This also keeps the interval of 0 from sounding on each step.
    if (m_nEaters <= 0)
        return;
    m_fEatSoundTimer += p_fFrameTime;
    // The interval follows the current count: at 2.2 seconds two eaters are still silent, while
    // four set off a sound at once.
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
        // Rebuilt each frame from constants; only the angle is kept from Init, so the stain does
        // not spin.
        SMealStain Large;
        Large.m_vPosition = m_vPosition;
        Large.m_vDirection = {0.0f, -0.9f, 0.2f};
        Large.m_fAngle = m_fStainAngle;
        Large.m_nTexture = kTaintedMealLargeStainTexture;
        Large.m_fSize = 80.0f;
        g_MealHooks.m_fnDrawStain(Large, kStainColour);
        for (const SMealStain& s : m_aStains)
            g_MealHooks.m_fnDrawStain(s, kStainColour);
    }
    CInstance_Game::LateUpdate();
    if (bEnabled)
        UpdateEatSounds(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f);
    // Cleared even while the quests disable the meal, so eaters do not pile up over frames.
    m_nEaters = 0;
}

uint32_t CTaintedMeal::VisualFlags(uint32_t p_nFlags) const
{
    return IsEnabledByQuests() ? p_nFlags : p_nFlags & ~kVisualSubmit;
}

void CTaintedMeal::UpdateVisual(uint32_t p_nFlags)
{
    CInstance_Game::UpdateVisual(VisualFlags(p_nFlags));
}

void RegisterTaintedMeals()
{
    RegisterLevelObjectBuilder(kTaintedMealType, kTaintedMealType,
                               [](int32_t) -> CInstance_Polygonal* { return new CTaintedMeal(); });
}
