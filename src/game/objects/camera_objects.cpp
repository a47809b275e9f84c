/*
 * Puts player 0's camera on a bone of an animated model, and keeps a linked list of volumes whose
 * collisions are switched on and off together. A script message names the bone; the attach step
 * poses the model, reads the bone and passes the addresses of two member vectors to a hook or to
 * the camera calls, and PostUpdate then rewrites those vectors in place. The volumes join the list
 * in Init with collisions off, so one added after EnableAll stays off until the next call.
 */
#include "game/objects/camera_objects.h"

#include <algorithm>

#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"
#include "scene/camera/cameras.h"
#include "script/zun_script.h"

namespace
{
CCameraCollision* g_pCameraCollisionList = nullptr;
constexpr uint32_t kFlagSeen = 0x80u;
} // namespace

CSarvelCameraInstance::CSarvelCameraInstance() : CInstance_Game(true) {}

void CSarvelCameraInstance::Init()
{
    CInstance_Game::Init();
    m_nCameraBone = -1;
}

bool CSarvelCameraInstance::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kAttachCameraMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    const char* pszBone = p_rMessage.m_nArgc > 1 ? ZunScript::GetString(p_rMessage.m_anArgs[1]) : nullptr;
    AttachCamera(pszBone != nullptr ? GetBoneIndex(pszBone) : -1);
    return false;
}

void CSarvelCameraInstance::ReadPlacement()
{
    if (m_nCameraBone < 0)
        return;
    const SMatrix34 m = GetBoneMatrix(m_nCameraBone);
    m_vCameraPosition = SVector3{m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
    // The camera looks along the bone's negative third axis.
    const SVector3 vAxis{m.m_af[0][2], m.m_af[1][2], m.m_af[2][2]};
    // The target lies 1000 units from the bone: a bone at (10, 2, 5) whose third axis is (0, 0, 1)
    // aims at (10, 2, -995).
    m_vCameraTarget = PlacedSub(m_vCameraPosition, PlacedScale(vAxis, 1000.0f));
}

void CSarvelCameraInstance::AttachCamera(int32_t p_nBone)
{
    m_nCameraBone = std::max(0, p_nBone);
    // The pose has to be evaluated before the bone is read, or the camera could start from an
    // earlier pose.
    UpdateVisual(1);
    ReadPlacement();
    const SPlacedObjectHooks& h = GetPlacedObjectHooks();
    if (h.m_fnAttachCamera)
    {
        h.m_fnAttachCamera(&m_vCameraPosition, &m_vCameraTarget);
        return;
    }
    // Player 0's target camera, fixed at the live position, following the live target.
    SetCameraMode(0, 1);
    SetCameraMotionFixe(0, &m_vCameraPosition);
    FollowWithTargetCamera(0, &m_vCameraTarget, 0.0f);
}

void CSarvelCameraInstance::Update()
{
    // Only the visibility test: whether view 0 sees the model.
    if ((CInstance_Polygonal::GetVisibleViewMask() & 1u) != 0)
        m_nFlags |= kFlagSeen;
    else
        m_nFlags &= ~kFlagSeen;
}

void CSarvelCameraInstance::PostUpdate()
{
    ReadPlacement();
}

CCameraCollision::CCameraCollision() : CInstance_Game(true) {}

CCameraCollision::~CCameraCollision()
{
    g_pCameraCollisionList = nullptr;
}

void CCameraCollision::Init()
{
    CInstance_Game::Init();
    m_nFlags |= kGameFlagCollisionsOff;
    // Init must run once per object: pushing the list's head again would make it its own
    // successor, and the walks below would never end.
    m_pNextCameraCollision = g_pCameraCollisionList;
    g_pCameraCollisionList = this;
}

void CCameraCollision::EnableAll()
{
    for (CCameraCollision* p = g_pCameraCollisionList; p != nullptr; p = p->m_pNextCameraCollision)
        p->m_nFlags &= ~kGameFlagCollisionsOff;
}

void CCameraCollision::DisableAll()
{
    for (CCameraCollision* p = g_pCameraCollisionList; p != nullptr; p = p->m_pNextCameraCollision)
        p->m_nFlags |= kGameFlagCollisionsOff;
}

CCameraCollision* CCameraCollision::GetFirst()
{
    return g_pCameraCollisionList;
}

void CCameraCollision::ForgetAll()
{
    g_pCameraCollisionList = nullptr;
}
