#pragma once

// Water splashes: rings, droplet bursts and ripples where something enters
// or moves in the water, the big splash of a well, the mask disc that keeps
// the water surface out of a wading body, and the level object that sprays
// along a polyline.

#include <cstdint>
#include <vector>

#include "game/objects/instance_game.h"
#include "platform/vector3.h"

struct SFxParticle;

constexpr int32_t kFxTexRipple = 65648;
constexpr int32_t kFxTexSplashRing = 65649;
constexpr int32_t kFxTexSplashBurst = 65650;
constexpr int32_t kFxTexSplashDroplet = 65651;
constexpr int32_t kFxTexSplashRingGrey = 65739;
constexpr int32_t kFxTexSplashBurstGrey = 65740;

void SpawnSplashRings(const SVector3& p_vAt, float p_fSize, int32_t p_nTextureId);
void SpawnSplashRingsGrey(const SVector3& p_vAt, float p_fSize);
void SpawnSplashBurst(const SVector3& p_vAt, float p_fSize, float p_fTimeScale, int32_t p_nRed, int32_t p_nGreen,
                      int32_t p_nBlue);
void SpawnSplashBurstGrey(const SVector3& p_vAt, float p_fSize, float p_fTimeScale);
void SpawnSplashDroplets(const SVector3& p_vAt, float p_fSize, int32_t p_nPerBurst, int32_t p_nBursts,
                         float p_fTimeScale, float p_fSpread, float p_fSpinRate, int32_t p_nTextureId);
void SpawnSmallSplash(const SVector3& p_vAt, int32_t p_nRingTextureId);
void SpawnRipple(const SVector3& p_vAt, float p_fSize, float p_fLifeTime);
void DrawWaterMaskDisc(const SVector3& p_vAt, float p_fSize);
void SpawnBigWaterSplash(const SVector3& p_vAt);
void UpdateSplashDroplet(SFxParticle* p_pParticle);

// A point at the fraction u (0..1) of a polyline's length. Zero-length
// segments are stepped over and u = 1 (or rounding) gives the last point
// rather than a point past the end. False for a polyline of no length.
bool PolylinePointAt(const std::vector<SVector3>& p_aPoints, const std::vector<float>& p_aLengths,
                     float p_fTotal, float p_fU, SVector3* p_pOut);

// The level object that sprays droplets along its polyline, about one burst
// per 96 units every 0.1 s, where the points are in view 0.
constexpr int32_t kWaterSplashFactoryType = 1701;

class CFX_Instance_WaterSplash : public CInstance_Game
{
  public:
    CFX_Instance_WaterSplash();
    // The factory's start (in place of the base one): the instance's
    // polyline, through InitPolyline.
    void Init() override;
    const char* GetLevelClassName() const override { return "CFX_Instance_WaterSplash"; }
    // Without a polyline (fewer than two points) the object reports it and
    // stays inert.
    void InitPolyline(const std::vector<SVector3>& p_aPoints);
    void Update() override;
    bool GetRandomPoint(SVector3* p_pOut) const;
    float GetTotalLength() const { return m_fTotalLength; }

  private:
    std::vector<SVector3> m_aPoints;
    std::vector<float> m_aSegmentLengths;
    float m_fTotalLength = 0.0f;
    float m_fSprayTimer = 0.0f;
};

// Water levels as the wake reads them: the level at a point, or the level
// that covers the whole map for a null point. Without a source there is no
// water anywhere (the environment installs the real one).
using PFN_FxWaterLevelAt = float (*)(const SVector3* p_pAt);
void SetFxWaterLevelSource(PFN_FxWaterLevelAt p_pfnLevelAt);
float GetFxWaterLevelAt(const SVector3* p_pAt);

// What a wake reads from the character that wades.
class IFxWadingCharacter
{
  public:
    virtual ~IFxWadingCharacter() = default;
    virtual SVector3 GetGroundPoint() const = 0;
    virtual bool IsDead() const = 0;
};

// The splashes and ripples a character leaves as it wades, one effect per
// 100 units moved, and the disc that keeps the water out of its body. The
// character owns it, attaches itself and updates it after its own update.
struct SWaterWake
{
    IFxWadingCharacter* m_pOwner = nullptr;
    SVector3 m_vLastPosition = {0, 0, 0};
    int32_t m_nKind = 0;         // 0, 1, 2; 3 makes no effects
    float m_fLastLevel = -10000.0f;
    int32_t m_nRingTextureId = -1; // kind 0 rings; -1 the default

    SWaterWake() = default;
    ~SWaterWake();
    SWaterWake(const SWaterWake&) = delete;
    SWaterWake& operator=(const SWaterWake&) = delete;

    void Attach(IFxWadingCharacter* p_pOwner);
    void Update();
};
