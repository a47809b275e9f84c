// A mover model for the player's tests: its bone leaves the place it was
// started at along the facing it was given (backwards for a negative
// speed) for half a second; its frames are the test world's frames (one per
// step of the given clock).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/npc/anim_mover.h"

class CScriptedMoverModel final : public IAnimMoverModel
{
  public:
    CScriptedMoverModel(const float* p_pfTime, float p_fStep, float p_fSpeed)
        : m_pfTime(p_pfTime), m_fStep(p_fStep), m_fSpeed(p_fSpeed)
    {
    }
    bool Load(const char*, const char*, int32_t) override { return true; }
    int32_t FindNode(const char*) override { return 0; }
    void Place(const SVector3& p_rAt, const SVector3& p_rFacing, float) override
    {
        m_vAt = p_rAt;
        m_vFacing = p_rFacing;
    }
    void Play(int32_t p_nAnimation, float) override
    {
        m_nPlayed = p_nAnimation;
        m_nStart = FrameStamp();
    }
    SMatrix34 EvaluateNode(int32_t) override
    {
        const float d = m_fSpeed * std::min(0.5f, float(FrameStamp() - m_nStart) * m_fStep);
        return {{{1, 0, 0, m_vAt.x + m_vFacing.x * d}, {0, 1, 0, m_vAt.y}, {0, 0, 1, m_vAt.z + m_vFacing.z * d}}};
    }
    int32_t FrameStamp() override { return int32_t(std::lround(*m_pfTime / m_fStep)); }

    int32_t m_nPlayed = -1;

  private:
    const float* m_pfTime;
    float m_fStep;
    float m_fSpeed;
    SVector3 m_vAt = {0, 0, 0};
    SVector3 m_vFacing = {0, 0, 1};
    int32_t m_nStart = 0;
};
