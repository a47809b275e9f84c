#pragma once

// Distance fog over the scene colour, once per frame after the composition,
// and the scripted fog transition (a quadratic ease in and out between the
// current and the target values of g_ScriptedFog).
//   FogClassicTechnique: "Fog" / "FogClassic"; sampler 0 = the depth target
//     (pass input 0, clamped, point), target 0 = the pass output; pixel c0-c3
//     inverse view-projection, c4 (camera, FogMax - FogMin), c5 FogColor / 255,
//     c6.x FogMin; vertex c0 half a depth texel; blend mode 1, depth test and
//     writes off, alpha test at 1.

#include <atomic>
#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

struct SFogSettings
{
    float m_fFogMin = 2000.0f;
    uint8_t m_anFogColor[4] = {173, 196, 255, 128};  // red, green, blue, alpha
    float m_fFogMax = 5000.0f;
};

// The current fog: written by the day and night lighting on the main thread,
// read by the drawing thread through the copy taken at the hand-off.
extern SFogSettings g_FogSettings;
// Copies g_FogSettings for the frame being handed to the drawing thread.
void HandOffFogSettings();
SFogSettings GetFrameFogSettings();

struct SScriptedFog
{
    float m_fDistanceA = 452.0f;
    float m_fDistanceB = 1000.0f;
    float m_afPair1[2] = {0.45f, 0.6f};
    float m_afPair2[2] = {0.3f, 0.5f};
};
extern SScriptedFog g_ScriptedFog;

int32_t FogClassicTechnique(STechniqueContext* p_pContext);
void RenderFogPass();

void ResetFogTransition();
void StartFogTransition(float p_fDistanceA, float p_fDistanceB, float p_fPair1a, float p_fPair1b, float p_fPair2a,
                        float p_fPair2b, float p_fDuration);
// One frame of the transition with the effects' time step (seconds).
void UpdateFogTransition(float p_fTimeStep);
bool IsFogTransitionActive();
// The eased factor of a transition at t (0..1).
float EaseFogTransition(float p_fT);
