/*
 * Loads a mover model with its animations, places it in the world, plays one animation at a time
 * and returns the matrix of a node in the current pose. Load has to succeed first: until then
 * placing and playing do nothing, adding animations fails and a node evaluates to the identity.
 * Place and a successful Play mark the pose as out of date, so the next EvaluateNode works it out
 * anew. A separate lookup picks the motion for a damage type.
 */
#include "game/player/perso_mover.h"

#include <cmath>
#include <string>

#include "platform/log.h"
#include "render/engine/sarvel_file.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_instance_game.h"

int32_t FindItemModelNode(CSarvelInstance* p_pModel, const char* p_szName);

namespace
{
// The mover plays one animation at a time.
constexpr int32_t kMoverLayers = 1;
constexpr int32_t kMoverQueue = 4;

// Checks the resolved compiled path, not the path as given, so a file counts as present only in
// the form the engine would open.
bool Exists(const char* p_szPath)
{
    std::string sPath;
    ResolveCompiledPath(sPath, p_szPath);
    return SarvelEngine::FileExists(sPath.c_str());
}
} // namespace

bool CPersoMoverModel::Load(const char* p_szModel, const char* p_szAnimations, int32_t)
{
    // Cleared first and set again only after the last step, so a failed load leaves the mover
    // empty rather than half set up, even if an earlier load had succeeded.
    m_pInstance = nullptr;
    if (g_pSarvelInstanceGameManager == nullptr || p_szModel == nullptr || p_szAnimations == nullptr)
        return false;
    if (!Exists(p_szModel) || !Exists(p_szAnimations))
    {
        LogPrint("Mover: %s or %s is missing\n", p_szModel, p_szAnimations);
        return false;
    }
    CSarvelInstanceGame* p = g_pSarvelInstanceGameManager->LoadMesh(p_szModel, kMoverLayers, kMoverQueue, nullptr);
    // An instance can come back without a usable model, which a negative model index shows; that
    // counts as a failure too.
    if (p == nullptr || p->GetModel() < 0)
        return false;
    p->CreateAnimPlayer();
    SarvelEngine::CSarvelAnimPlayer* pPlayer = p->GetAnimPlayer();
    if (pPlayer == nullptr)
        return false;
    pPlayer->AllocAnimSets(2);
    if (!g_pSarvelInstanceGameManager->LoadAnimFileFor(p, p_szAnimations, 0))
    {
        LogPrint("Mover: %s could not be read\n", p_szAnimations);
        return false;
    }
    pPlayer->CreateBlendRecords();
    m_pInstance = p;
    return true;
}

// Adds to the instance made by Load, whose own file was read in from id 0, so a further file needs
// a first id that keeps the two ranges apart.
bool CPersoMoverModel::LoadAnimations(const char* p_szAnimations, int32_t p_nFirstAnimation)
{
    if (m_pInstance == nullptr || g_pSarvelInstanceGameManager == nullptr || p_szAnimations == nullptr ||
        !Exists(p_szAnimations))
        return false;
    return g_pSarvelInstanceGameManager->LoadAnimFileFor(m_pInstance, p_szAnimations, p_nFirstAnimation);
}

int32_t CPersoMoverModel::FindNode(const char* p_szName) { return FindItemModelNode(m_pInstance, p_szName); }

void CPersoMoverModel::Place(const SVector3& p_rPosition, const SVector3& p_rFacing, float p_fScale)
{
    if (m_pInstance == nullptr)
        return;
    SVector3 f = p_rFacing;
    const float l = std::sqrt(f.x * f.x + f.z * f.z);
    // Height is dropped so the mover stands upright; a vertical or non-finite facing falls back to
    // +z.
    f = l > 0.0f && std::isfinite(l) ? SVector3{f.x / l, 0.0f, f.z / l} : SVector3{0.0f, 0.0f, 1.0f};
    // Rows as the models are stored (z up), as the body is placed: the
    // side, minus the facing, up.
    const float aafRows[3][3] = {{f.z, 0.0f, -f.x}, {-f.x, 0.0f, -f.z}, {0.0f, 1.0f, 0.0f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_pInstance->m_aafRotation[r][c] = aafRows[r][c];
    // A zero, negative or non-finite scale becomes 1, so the model cannot collapse or turn inside
    // out.
    const float s = std::isfinite(p_fScale) && p_fScale > 0.0f ? p_fScale : 1.0f;
    m_pInstance->m_afScale[0] = m_pInstance->m_afScale[1] = m_pInstance->m_afScale[2] = s;
    m_pInstance->m_vPosition = p_rPosition;
    // The next reading evaluates the pose where it now stands.
    m_pInstance->m_nEvaluatedFrame = kSarvelNeverEvaluated;
}

// The player's mover plays at the given speed (1 for every call the player
// makes).
void CPersoMoverModel::Play(int32_t p_nAnimation, float p_fSpeed)
{
    if (m_pInstance == nullptr)
        return;
    SarvelEngine::CSarvelAnimPlayer* pPlayer = m_pInstance->GetAnimPlayer();
    if (pPlayer == nullptr)
        return;
    // An unknown id still clears the layer, so the previous animation does not carry on in its
    // place.
    if (pPlayer->FindAnimSet(p_nAnimation) == nullptr)
    {
        LogPrint("Mover: no animation %d\n", int(p_nAnimation));
        pPlayer->ResetLayer(0);
        return;
    }
    pPlayer->ResetLayer(0);
    // The layer was reset just before, so this animation starts alone instead of following an
    // earlier one.
    pPlayer->PlayOnce(p_nAnimation, std::isfinite(p_fSpeed) && p_fSpeed > 0.0f ? p_fSpeed : 1.0f, 0, 0, 1.0f);
    m_pInstance->m_nEvaluatedFrame = kSarvelNeverEvaluated;
}

SMatrix34 CPersoMoverModel::EvaluateNode(int32_t p_nNode)
{
    SMatrix34 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    if (m_pInstance == nullptr)
        return m;
    // The pose has to be updated before the matrices are read, or they would belong to an earlier
    // placement or animation.
    m_pInstance->UpdateVisual(kVisualEvaluatePose);
    const std::vector<SMatrix34>& aNodes = m_pInstance->GetRenderRecord().m_aNodeMatrices;
    if (p_nNode >= 0 && size_t(p_nNode) < aNodes.size())
        return aNodes[size_t(p_nNode)];
    // No such node: the mover stands where it was placed.
    m.m_af[0][3] = m_pInstance->m_vPosition.x;
    m.m_af[1][3] = m_pInstance->m_vPosition.y;
    m.m_af[2][3] = m_pInstance->m_vPosition.z;
    return m;
}

// A type not listed gets motion 0, which is a real motion, so callers must test for -1 to find
// that there is none. Types 33 and 34 share motion 1.
int32_t GetPersoReactionMoverMotion(int32_t p_nDamageType)
{
    switch (p_nDamageType)
    {
    case 33: case 34: return 1;
    case 22: return 2;
    case 23: return 3;
    case 27: return 4;
    case 26: case 30: return -1;
    default: return 0;
    }
}
