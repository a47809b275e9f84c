/*
 * Turns the motion of one animated bone into displacement, position, axis and speed. The getters
 * all go through Refresh, which evaluates the pose once per frame stamp, so calls within one frame
 * agree. StartAt sets the point the first displacement is measured from.
 */
#include "game/npc/anim_mover.h"

#include <cmath>

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "render/engine/engine_view.h"

int32_t IAnimMoverModel::FrameStamp() { return SarvelEngine::GetEngineFrameCounter(); }

bool CAnimMover::Init(const char* p_szModel, const char* p_szAnimations, const char* p_szBone, int32_t p_nOption)
{
    m_bLoaded = m_pInstance != nullptr && m_pInstance->Load(p_szModel, p_szAnimations, p_nOption);
    m_nBone = 0;
    if (m_bLoaded)
    {
        const int32_t n = m_pInstance->FindNode(p_szBone);
        // A missing bone falls back to node 0 and does not make Init fail.
        m_nBone = n >= 0 ? n : 0;
    }
    m_vPrevious = m_vCurrent = m_vAxis = {0, 0, 0};
    m_fAxisScale = 1.0f;
    m_bStampValid = false;
    return m_bLoaded;
}

void CAnimMover::StartAt(CCharacterMessage* p_pCharacter, int32_t p_nAnimation, float p_fBlend)
{
    const SVector3 vPosition = p_pCharacter->GetPosition();
    SVector3 vFacing = {0, 0, 0};
    p_pCharacter->GetMoveDirection(&vFacing);
    if (m_bLoaded)
        m_pInstance->Place(vPosition, vFacing, 1.0f);
    m_vPrevious = m_vCurrent = vPosition;
    m_vAxis = vFacing;
    // The next getter evaluates the new animation's first pose.
    m_bStampValid = false;
    if (m_bLoaded)
        m_pInstance->Play(p_nAnimation, p_fBlend);
    m_nAxis = 1;
    m_fAxisScale = 1.0f;
}

void CAnimMover::Refresh()
{
    if (!m_bLoaded)
        return;
    const int32_t nStamp = m_pInstance->FrameStamp();
    if (m_bStampValid && nStamp == m_nStamp)
        return;
    m_nStamp = nStamp;
    m_bStampValid = true;
    // The old point moves up only on a new stamp: a bone going from x 10 to 14 reports 4 however
    // often it is asked that frame. After skipped frames the displacement covers the whole gap.
    m_vPrevious = m_vCurrent;
    const SMatrix34 m = m_pInstance->EvaluateNode(m_nBone);
    m_vCurrent = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
    // An axis index outside 0 to 2 falls back to column 1.
    const int32_t a = m_nAxis >= 0 && m_nAxis < 3 ? m_nAxis : 1;
    m_vAxis = {m.m_af[0][a] * m_fAxisScale, m.m_af[1][a] * m_fAxisScale, m.m_af[2][a] * m_fAxisScale};
}

void CAnimMover::GetDisplacement(SVector3* p_pOut)
{
    Refresh();
    *p_pOut = {m_vCurrent.x - m_vPrevious.x, m_vCurrent.y - m_vPrevious.y, m_vCurrent.z - m_vPrevious.z};
}

void CAnimMover::GetPosition(SVector3* p_pOut)
{
    Refresh();
    *p_pOut = m_vCurrent;
}

void CAnimMover::GetAxis(SVector3* p_pOut)
{
    Refresh();
    *p_pOut = m_vAxis;
}

float CAnimMover::GetSpeed()
{
    SVector3 d;
    GetDisplacement(&d);
    const float fStep = CharacterFrameTime();
    // A zero frame time would divide by zero, so a fixed speed is returned.
    if (fStep == 0.0f)
        return 100.0f;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / fStep;
}
