/*
 * Arrow debris and the game-over sequence run as timed records from the particle pools: a spawn
 * function takes a record, fills its effect data and sets the update function that later moves or
 * draws it. The game-over record picks its corner frames and veils from its age and allocates
 * further records for its sprites. The update functions end their own record by setting its life
 * time to 0 when g_bLevelStateRestored is set. The scrolling overlay has no record and adds one
 * quad per call.
 */
#include "fx/screen_fx.h"

#include <algorithm>
#include <cmath>

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "media/play_sound.h"
#include "platform/game_clock.h"
#include "render/engine/draw_list.h"
#include "render/engine/random.h"
#include "EngineExtensions/2D/sprite2d.h"

uint8_t g_bGameOverSprites = 1;

namespace
{
// While this is null the factor reads as 0, which gives the arrow pieces their brightest grey.
float (*s_pfnCentredNight)() = nullptr;

float U()
{
    return RandomUnit();
}
SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Scale(const SVector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const SVector3& a, const SVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids a division by zero.
SVector3 Normalised(const SVector3& a)
{
    const float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
// v turned by an angle about the unit axis k.
SVector3 Rotated(const SVector3& v, const SVector3& k, float p_fAngle)
{
    // Rodrigues' formula; k must have length 1 or the result changes length. With v = (1, 0, 0), k
    // = (0, 0, 1) and a quarter turn, c is 0 and s is 1, so only the cross product is left: (0, 1,
    // 0).
    const float c = std::cos(p_fAngle);
    const float s = std::sin(p_fAngle);
    return Add(Add(Scale(v, c), Scale(Cross(k, v), s)), Scale(k, Dot(k, v) * (1.0f - c)));
}
uint8_t Byte(float f)
{
    // Clamped before the cast, because narrowing alone would wrap 256 to 0.
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}
SFxTimedEffect* NewTimed()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
}
float SpinSpeed()
{
    // 4 to 15 radians per second, turning either way with equal chance, so no piece hangs without
    // spin.
    const float f = 4.0f + 11.0f * U();
    return U() < 0.5f ? -f : f;
}

// Shared by halves and splinters. The halves leave the texture and size unset, because
// UpdateArrowHalf passes constants instead.
struct SArrowPieceData
{
    SVector3 m_vAxis;
    SVector3 m_vSpeed;
    float m_fSpin;
    uint32_t m_nColor;
    int32_t m_nTextureId;
    float m_fSize;
};
struct SGameOverData
{
    float m_fSpriteTimer;
};
struct SGameOverSpriteData
{
    float m_fAngle;
    float m_fScale;
    float m_fX, m_fY;
    uint32_t m_nTexture;
};

void MoveAndDrawArrowPiece(SFxTimedEffect* t, float p_fLength, float p_fWidth, int32_t p_nTexture)
{
    // A restored save ends the piece; it still draws this frame.
    if (g_bLevelStateRestored)
        t->m_fLifeTime = 0.0f;
    SArrowPieceData& d = t->m_aEffectData.As<SArrowPieceData>();
    // Gravity changes the speed before the move, so it already counts in this frame's step.
    d.m_vSpeed.y -= 1000.0f * g_fFxTimeStep;
    t->m_vPosition = Add(t->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    const SVector3 vForward = Normalised(g_aFxViewBasis[0].m_aRows[2]);
    // The angle is worked out from the age and the stored axis stays as spawned, so no rounding
    // error builds up. Turning about the view's forward row makes the piece spin in the plane of
    // the screen.
    const SVector3 vAxis = Rotated(d.m_vAxis, vForward, t->m_fAge * d.m_fSpin);
    DrawFxBeam(t->m_vPosition, vAxis, p_fLength, p_fWidth, p_nTexture, false, false, d.m_nColor, d.m_nColor, true,
               false, -1.0f);
}

// Draws one region at the four corners of the 1280 x 720 screen, negating the scale on the axis
// where the corner lies at the far edge, so that it is mirrored inwards.
void DrawCorners(int32_t p_nRegion, uint32_t p_nColor, int32_t p_nList)
{
    DrawSpriteWide(0.0f, 0.0f, p_nRegion, 1.0f, 1.0f, p_nColor, true, 1, false, p_nList, false);
    DrawSpriteWide(1280.0f, 0.0f, p_nRegion, -1.0f, 1.0f, p_nColor, true, 1, false, p_nList, false);
    DrawSpriteWide(0.0f, 720.0f, p_nRegion, 1.0f, -1.0f, p_nColor, true, 1, false, p_nList, false);
    DrawSpriteWide(1280.0f, 720.0f, p_nRegion, -1.0f, -1.0f, p_nColor, true, 1, false, p_nList, false);
}
} // namespace

void SetFxCentredNightFactorSource(float (*p_pfnFactor)())
{
    s_pfnCentredNight = p_pfnFactor;
}

float GetFxCentredNightFactor()
{
    return s_pfnCentredNight != nullptr ? s_pfnCentredNight() : 0.0f;
}

void SpawnArrowBreakFx(const SVector3& P, const SVector3& D)
{
    const SVector3 d = Normalised(D);
    const float afAt[3] = {P.x, P.y, P.z};
    PlayGameSound3D(kFxSoundArrowBreak, nullptr, 1.0f, 1.0f, afAt, 200.0f, 1.5f);
    const float n = GetFxCentredNightFactor();
    // Grey falls from 128 at factor 0 to 25 at factor 1 (0.2 * 128 = 25.6, truncated). The clamp
    // keeps the cast in range whatever the source returns.
    const float fGrey = std::trunc((1.0f - 0.8f * n) * 128.0f);
    const uint8_t g = uint8_t(std::clamp(fGrey, 0.0f, 255.0f));
    const uint32_t nColor = Argb(255, g, g, g);

    for (int i = 0; i < 2; ++i)
    {
        SFxTimedEffect* t = NewTimed();
        // A failed allocation drops this piece alone; the loop still tries the others.
        if (t == nullptr)
            continue;
        t->m_fLifeTime = 2.5f;
        t->m_vPosition = Add(P, Scale(d, i == 0 ? 18.0f : -18.0f));
        SArrowPieceData& a = t->m_aEffectData.As<SArrowPieceData>();
        a.m_vAxis = d;
        if (i == 0)
        {
            // The half in front is thrown back against the arrow's direction, with up to 1 of
            // scatter per component. The vector is not normalised, so the real speed varies beyond
            // the 200 to 300 factor.
            const SVector3 v = {-d.x + 2.0f * U() - 1.0f, -d.y + 2.0f * U() - 1.0f, -d.z + 2.0f * U() - 1.0f};
            a.m_vSpeed = Scale(v, 200.0f + 100.0f * U());
        }
        else
        {
            // The rear half ignores the arrow's direction; its y is not negative, so it starts
            // level or upwards.
            const SVector3 v = {2.0f * U() - 1.0f, U(), 2.0f * U() - 1.0f};
            a.m_vSpeed = Scale(v, 300.0f + 200.0f * U());
        }
        a.m_fSpin = SpinSpeed();
        a.m_nColor = nColor;
        t->m_pfnUpdate = &UpdateArrowHalf;
    }
    for (int i = 0; i < 6; ++i)
    {
        SFxTimedEffect* t = NewTimed();
        if (t == nullptr)
            continue;
        t->m_vPosition = Add(P, Scale(d, 90.0f * U() - 45.0f));
        t->m_fLifeTime = 2.5f;
        SArrowPieceData& a = t->m_aEffectData.As<SArrowPieceData>();
        a.m_vAxis = d;
        a.m_nTextureId = kFxTexArrowSplinterFirst + (i % 2);
        a.m_fSize = 13.5f + 9.0f * U();
        // With y fixed at 1, a splinter starts upwards at 150 to 300 units per second before
        // gravity pulls it down.
        const SVector3 v = {2.0f * U() - 1.0f, 1.0f, 2.0f * U() - 1.0f};
        a.m_vSpeed = Scale(v, 150.0f + 150.0f * U());
        a.m_fSpin = SpinSpeed();
        a.m_nColor = nColor;
        t->m_pfnUpdate = &UpdateArrowSplinter;
    }
}

void UpdateArrowHalf(SFxTimedEffect* t)
{
    MoveAndDrawArrowPiece(t, 45.0f, 45.0f, kFxTexArrowHalf);
}

void UpdateArrowSplinter(SFxTimedEffect* t)
{
    const SArrowPieceData& d = t->m_aEffectData.As<SArrowPieceData>();
    MoveAndDrawArrowPiece(t, d.m_fSize, d.m_fSize, d.m_nTextureId);
}

void StartGameOverFx()
{
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    t->m_fLifeTime = 10.0f;
    // A zero timer lets the first sprite appear on the first update, if sprites are enabled.
    t->m_aEffectData.As<SGameOverData>().m_fSpriteTimer = 0.0f;
    t->m_pfnUpdate = &UpdateGameOverFx;
}

void UpdateGameOverFx(SFxTimedEffect* t)
{
    if (g_bLevelStateRestored)
    {
        t->m_fLifeTime = 0.0f;
        return;
    }
    const float fAge = t->m_fAge;
    SGameOverData& d = t->m_aEffectData.As<SGameOverData>();
    if (g_bGameOverSprites != 0)
    {
        d.m_fSpriteTimer -= g_fFxTimeStep;
        if (d.m_fSpriteTimer <= 0.0f)
        {
            // Adding the interval keeps the overshoot: a timer of 0.01 less a step of 0.016 gives
            // -0.006, and the next wait is 0.044. It is added even if the allocation below fails,
            // so that sprite is skipped and not retried.
            d.m_fSpriteTimer += 0.05f;
            if (SFxTimedEffect* s = NewTimed())
            {
                s->m_fLifeTime = 10.0f;
                SGameOverSpriteData& g = s->m_aEffectData.As<SGameOverSpriteData>();
                g.m_fAngle = 6.28f * U();
                g.m_fScale = 0.5f + 0.5f * U();
                const float fHeading = 6.28f * U();
                // A uniform radius crowds the sprites towards the screen's centre.
                const float fRadius = 100.0f * U();
                g.m_fX = 640.0f + fRadius * std::cos(fHeading);
                g.m_fY = 360.0f + fRadius * std::sin(fHeading);
                g.m_nTexture = U() < 0.5f ? kFxTexGameOverSpriteA : kFxTexGameOverSpriteB;
                s->m_pfnUpdate = &DrawGameOverSprite;
            }
        }
    }
    // The corner frames fade in between ages 1.1 and 4.1; at 2.6, a is 0.5 and the first set has
    // alpha 105.
    const float a = std::clamp((fAge - 1.1f) / 3.0f, 0.0f, 1.0f);
    DrawCorners(267, Argb(Byte(210.0f * a), 128, 128, 128), kListTop);
    DrawCorners(268, Argb(Byte(255.0f * a), 128, 128, 0), kListAlternativeA);
    if (fAge > 4.1f)
    {
        // Red reaches full strength at age 6.1, just when the black veil starts; both then stay at
        // full until the record ends.
        const float fRed = std::min(1.0f, (fAge - 4.1f) / 2.0f);
        DrawSpriteWide(0.0f, 0.0f, 0, 1280.0f, 720.0f, Argb(Byte(255.0f * fRed), 41, 5, 5), true, 1, false, kListTop,
                       false);
    }
    if (fAge > 6.1f)
    {
        const float fBlack = std::min(1.0f, (fAge - 6.1f) / 0.3f);
        DrawSpriteWide(0.0f, 0.0f, 0, 1280.0f, 720.0f, Argb(Byte(255.0f * fBlack), 0, 0, 0), true, 1, false,
                       kListTop, false);
    }
}

// Place, angle and scale were fixed at the spawn, so the sprite stands still at a constant alpha.
void DrawGameOverSprite(SFxTimedEffect* t)
{
    if (g_bLevelStateRestored)
    {
        t->m_fLifeTime = 0.0f;
        return;
    }
    const SGameOverSpriteData& g = t->m_aEffectData.As<SGameOverSpriteData>();
    const SSpriteRegion region = {g.m_nTexture, 1.0f / 256.0f, 1.0f / 256.0f, 255.0f / 256.0f, 255.0f / 256.0f};
    DrawSpriteRotatedWide(g.m_fX, g.m_fY, &region, g.m_fScale, g.m_fScale, Argb(150, 128, 128, 128), g.m_fAngle,
                          true, 3, 21);
}

void DrawScrollingOverlay(float p_fAlpha)
{
    const float T = g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
    // The texture moves by 0.15 of its height per second, and the lower edge stays exactly 1
    // further on: after 10 s the quad spans 1.5 to 2.5.
    const float v = 0.15f * T;
    const uint32_t c = Argb(Byte(255.0f * p_fAlpha), 64, 64, 128);
    const SOverlayVertex aVertices[4] = {
        {0.0f, 0.0f, 0.0f, 0.0f, v, c},
        {1.0f, 0.0f, 0.0f, 1.0f, v, c},
        {1.0f, 1.0f, 0.0f, 1.0f, v + 1.0f, c},
        {0.0f, 1.0f, 0.0f, 0.0f, v + 1.0f, c},
    };
    SarvelEngine::SDrawItem* pItem = AddOverlayQuad(aVertices, kFxTexScrollingOverlay, true, kListAlternativeA, 1, false);
    if (pItem == nullptr)
        return;
    SVector3 vCamera;
    GetFxViewCameraPosition(0, &vCamera);
    // The item's own position goes 10 units ahead of view 0's camera; the quad's corners keep
    // their 0 to 1 values.
    const SVector3 vAt = Add(vCamera, Scale(Normalised(g_aFxViewBasis[0].m_aRows[2]), 10.0f));
    pItem->m_afPosition[0] = vAt.x;
    pItem->m_afPosition[1] = vAt.y;
    pItem->m_afPosition[2] = vAt.z;
}
