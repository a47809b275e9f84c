/*
 * Draws the fog over the scene as a full-screen pass and eases the scripted fog values over time.
 * The settings travel by copy: HandOffFogSettings stores g_FogSettings under a lock, and the pass
 * reads that stored copy, so a later change stays unseen until the next hand-off. The scripted fog
 * is moved separately: StartFogTransition records where the values are and where they go, and each
 * UpdateFogTransition writes the values in between to g_ScriptedFog until the duration is over.
 */
#include "EngineExtensions/Frame/fog_pass.h"

#include <cstring>
#include <mutex>

#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/pending_techniques.h"
#include "EngineExtensions/ZPass/zpass_shaders.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"

using namespace SarvelEngine;

SFogSettings g_FogSettings;
SScriptedFog g_ScriptedFog;

namespace
{
SVertexShaderSlot s_VertexFog("Fog");
SPixelShaderSlot s_PixelFogClassic("FogClassic");

std::mutex s_FrameFogLock;
SFogSettings s_FrameFog;

struct SFogTransition
{
    float m_fStartA = 0, m_fStartB = 0, m_fTargetA = 0, m_fTargetB = 0;
    // Both pairs laid flat: elements 0-1 are pair 1, elements 2-3 are pair 2.
    float m_afStartPairs[4] = {};
    float m_afTargetPairs[4] = {};
    float m_fElapsed = 0, m_fDuration = 0;
    bool m_bActive = false;
};
SFogTransition s_Transition;

int32_t FogChain(STechniqueContext* p_pContext)
{
    // The fog technique stands first in the list. The count given to RunTechniqueChain must follow
    // the length of this array.
    static const PFN_Technique kChain[] = {&FogClassicTechnique, &DefaultNoDiffuseTechnique, &ZPassTechnique,
                                           &ShadowTechnique};
    return RunTechniqueChain(p_pContext, kChain, 4);
}
} // namespace

void HandOffFogSettings()
{
    std::lock_guard<std::mutex> Guard(s_FrameFogLock);
    s_FrameFog = g_FogSettings;
}

SFogSettings GetFrameFogSettings()
{
    std::lock_guard<std::mutex> Guard(s_FrameFogLock);
    return s_FrameFog;
}

int32_t FogClassicTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindScreenShaders(s_VertexFog, s_PixelFogClassic))
        return e_Technique_Decline;
    // One copy for the whole set-up, so range, colour and minimum belong together even if a
    // hand-off happens meanwhile.
    const SFogSettings Fog = GetFrameFogSettings();
    float afPixel[7 * 4] = {};
    std::memcpy(afPixel, GetShaderInverseViewProjection(), 16 * sizeof(float));
    GetCameraPosition(afPixel + 16);
    // c4 carries the camera in xyz and the width of the fog range in w; the start of the range
    // follows in c6.x. A minimum of 100 and a maximum of 500 give 400 here and 100 there.
    afPixel[19] = Fog.m_fFogMax - Fog.m_fFogMin;
    for (int i = 0; i < 4; ++i)
        afPixel[20 + i] = float(Fog.m_anFogColor[i]) / 255.0f;
    afPixel[24] = Fog.m_fFogMin;
    SetPixelShaderConstants(0, afPixel, 7);
    const int32_t nSource = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    SetSamplerAddress(0, 2, 2, 2);
    SetSamplerFilter(0, 1, 1, 0);
    BindBitmap(nSource, 0);
    const int32_t nDestination = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    if (nDestination == -1)
        RestoreBackBuffer();
    else
        SetBitmapRenderTarget(nDestination, 0, 0, -1);
    // Half a texel of the depth bitmap, unlike the whole texel that the composition passes use.
    const float afVertex[4] = {0.5f / GetBitmapWidthF(nSource), 0.5f / GetBitmapHeightF(nSource), 0.0f, 0.0f};
    SetVertexShaderConstants(0, afVertex, 1);
    // Mode 1, which the emissive materials use for transparency type 10, lays the fog over the
    // colour already in the target. The quad neither tests nor writes depth, so the scene's depth
    // neither hides it nor is changed by it.
    SetBlendMode(1, false);
    SetRenderFlags((GetRenderFlags() & ~e_RenderFlag_DepthWrite) | e_RenderFlag_DepthTestOff);
    SetAlphaTest(1.0f);
    return e_Technique_Draw;
}

void RenderFogPass()
{
    // A fog colour with alpha 0 skips the whole pass, before any state is changed.
    if (g_pFrameTargets == nullptr || GetFrameFogSettings().m_anFogColor[3] == 0)
        return;
    TraceFramePass("fog");
    STechniqueItem Item;
    Item.SetGameHandle(e_GameSemantic_PassInput0, g_pFrameTargets->Bitmap(e_FrameTarget_Depth));
    // Draws into the current scene colour bitmap if there is one, else into the scene colour of
    // the frame targets.
    Item.SetGameHandle(e_GameSemantic_PassOutput, GetSceneColorBitmap() >= 0 ? GetSceneColorBitmap()
                                                                             : g_pFrameTargets->Bitmap(e_FrameTarget_SceneColor));
    STechniqueContext Context;
    Context.m_pInstance = &Item;
    FogChain(&Context);
    // The quad is drawn whatever the chain answered.
    DrawScreenQuad(true);
    // Undoes the alpha test and blend mode of the fog technique, so that the next pass does not
    // inherit them.
    SetAlphaTest(0.0f);
    SetBlendMode(0, false);
}

void ResetFogTransition()
{
    g_ScriptedFog.m_fDistanceA = 452.0f;
    g_ScriptedFog.m_afPair1[0] = 0.45f;
    g_ScriptedFog.m_afPair1[1] = 0.6f;
    g_ScriptedFog.m_afPair2[0] = 0.3f;
    g_ScriptedFog.m_afPair2[1] = 1.0f;
    // Without this a running transition would overwrite the values just set at its next update.
    s_Transition.m_bActive = false;
}

// Starts from the values as they are now, so a call during a running transition goes on from the
// point reached, without a jump. Nothing moves until the next UpdateFogTransition.
void StartFogTransition(float p_fDistanceA, float p_fDistanceB, float p_fPair1a, float p_fPair1b, float p_fPair2a,
                        float p_fPair2b, float p_fDuration)
{
    SFogTransition& T = s_Transition;
    T.m_fStartA = g_ScriptedFog.m_fDistanceA;
    T.m_fStartB = g_ScriptedFog.m_fDistanceB;
    T.m_afStartPairs[0] = g_ScriptedFog.m_afPair1[0];
    T.m_afStartPairs[1] = g_ScriptedFog.m_afPair1[1];
    T.m_afStartPairs[2] = g_ScriptedFog.m_afPair2[0];
    T.m_afStartPairs[3] = g_ScriptedFog.m_afPair2[1];
    T.m_fTargetA = p_fDistanceA;
    T.m_fTargetB = p_fDistanceB;
    T.m_afTargetPairs[0] = p_fPair1a;
    T.m_afTargetPairs[1] = p_fPair1b;
    T.m_afTargetPairs[2] = p_fPair2a;
    T.m_afTargetPairs[3] = p_fPair2b;
    T.m_fElapsed = 0.0f;
    T.m_fDuration = p_fDuration;
    T.m_bActive = true;
}

float EaseFogTransition(float p_fT)
{
    if (p_fT >= 1.0f)
        return 1.0f;
    if (p_fT <= 0.5f)
        return 2.0f * p_fT * p_fT;
    return 1.0f - 2.0f * (1.0f - p_fT) * (1.0f - p_fT);
}

void UpdateFogTransition(float p_fTimeStep)
{
    SFogTransition& T = s_Transition;
    if (!T.m_bActive)
        return;
    T.m_fElapsed += p_fTimeStep;
    // A duration of 0 (or less) ends at the first step: no division by it.
    const float t = T.m_fDuration > 0.0f ? T.m_fElapsed / T.m_fDuration : 1.0f;
    float e;
    // Written as a negation so that a t that is not a number also ends the transition instead of
    // keeping it active for good.
    if (!(t < 1.0f))
    {
        T.m_bActive = false;
        e = 1.0f;
    }
    else
        e = EaseFogTransition(t);
    // At the end it returns the target itself, as a + (b - a) could miss it by a rounding error.
    // One second into a four-second change from 400 to 800, t is 0.25, e is 0.125 and the value is
    // 450.
    auto Mix = [e](float a, float b) { return e >= 1.0f ? b : a + (b - a) * e; };
    g_ScriptedFog.m_fDistanceA = Mix(T.m_fStartA, T.m_fTargetA);
    g_ScriptedFog.m_fDistanceB = Mix(T.m_fStartB, T.m_fTargetB);
    g_ScriptedFog.m_afPair1[0] = Mix(T.m_afStartPairs[0], T.m_afTargetPairs[0]);
    g_ScriptedFog.m_afPair1[1] = Mix(T.m_afStartPairs[1], T.m_afTargetPairs[1]);
    g_ScriptedFog.m_afPair2[0] = Mix(T.m_afStartPairs[2], T.m_afTargetPairs[2]);
    g_ScriptedFog.m_afPair2[1] = Mix(T.m_afStartPairs[3], T.m_afTargetPairs[3]);
}

// Turns false within the same update that writes the final values, so a caller that sees false
// after an update finds the targets already in place.
bool IsFogTransitionActive()
{
    return s_Transition.m_bActive;
}
