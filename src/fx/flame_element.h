#pragma once

// One small living flame: it grows, burns for its lifetime and fades,
// swaying and scrolling its texture, drawn each frame as two camera-facing
// flame strips and a soft glow sprite. Embedded by value in larger effects;
// the followed point belongs to the owner and must outlive its use here.

#include <cstdint>

#include "platform/vector3.h"

struct SFxRandomEmitter
{
    enum EState : int32_t
    {
        e_Out = 0,
        e_Growing = 1,
        e_Burning = 4,
        e_Fading = 5
    };

    SFxRandomEmitter();
    void Reset();
    void Start(const SVector3* p_pPoint, float p_fStrength, float p_fLifeTime, float p_fFadeTime,
               int8_t p_nBasePercent, int8_t p_nMiddlePercent, int8_t p_nTopPercent, float p_fSpeedFactor,
               float p_fSwayAmplitude);
    void FadeOut();
    void Update(float p_fScale, bool p_bDraw);

    const SVector3* m_pFollowed = nullptr;
    float m_fStrength = 1.0f;
    float m_fTimer = 0.0f;
    float m_fLifeTime = 0.0f;
    float m_fFadeTime = 2.0f;
    float m_fTextureSpeed = 1.0f;
    float m_fSwayPhaseA = 0.0f;
    float m_fSwayPhaseB = 0.0f;
    float m_fSwayAmplitude = 0.0f;
    int8_t m_nTopWidth = 0;
    int8_t m_nMiddleWidth = 0;
    int8_t m_nBaseWidth = 0;
    int32_t m_nState = e_Out;
};
