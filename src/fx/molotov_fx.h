#pragma once

// Thrown bottles and the molotov's fire. CFX_Molotov keeps the flights of
// thrown molotovs and bombs (up to ten at once): a spinning bottle in a
// ballistic arc, saved with the level, whose impact it reports. Where a
// molotov lands, SpawnMolotovFire lights a pool of 21 flames that light up
// from the centre outwards and burn 5.5 to 7 s (less in rain), with two
// rings, three flashes and a fire loop; StartMolotovIgnition sets the
// characters standing in it on fire for as long as it burns (host).

#include <cstdint>

#include "fx/flame_element.h"
#include "network/saved_object.h"
#include "platform/vector3.h"

class IFxCharacter;
struct SFxTimedEffect;
struct SFxParticle;
struct SFxSurfaceParticle;

constexpr int32_t kFxMolotovFlights = 10;
constexpr int32_t kFxMolotovRecordBytes = 44;
constexpr int32_t kFxMolotovSaveSize = kFxMolotovFlights * kFxMolotovRecordBytes; // 440
constexpr int32_t kFxMolotovPatternPoints = 21;
constexpr float kFxMolotovBurnRadius = 300.0f;
constexpr float kFxMolotovFlightTime = 2.0f;
constexpr float kFxMolotovStep = 0.02f;
constexpr int32_t kFxMsgMolotovFire = 116;
constexpr int32_t kFxTexMolotovStripA = 65586;
constexpr int32_t kFxTexMolotovStripB = 65590;
constexpr int32_t kFxTexMolotovGlow = 65589;
constexpr int32_t kFxTexMolotovRing = 65591;
constexpr int32_t kFxSoundMolotovBurst = 314;
constexpr int32_t kFxSoundMolotovFireLoop = 312;
constexpr int32_t kFxSoundMolotovFlightLoop = 816;
constexpr int32_t kFxSoundBombFlightLoop = 702;

struct SThrownFlight
{
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vVelocity = {0, 0, 0};
    float m_fStepTime = 0.0f;
    float m_fAge = -1.0f; // <= 0: a free slot
    int32_t m_nItem = -1;
    float m_fTimeScale = 1.0f;
    float m_aafOrientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // rows
    float m_afQuaternion[4] = {0, 0, 0, 1};
    float m_fSpin = 0.0f;
    int32_t m_nThrower = -1;
    int32_t m_nLoopSound = -1;
};

// What the bottles and the fire need of the game; installed at start-up.
// Null members: the impact lights the fire here (and, on the host or alone,
// starts the ignition), nobody is set on fire, the thrower's hand is
// unturned, and the ground is probed in the world's collision.
struct SFxMolotovHooks
{
    // A flight met the level: the gameplay side of thrown items (a molotov:
    // message 116 to the player's visible interface and the ignition).
    void (*m_pfnImpact)(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_vAt) = nullptr;
    // A character within the fire's reach (host): fire kind 3, the thrower
    // remembered by the creatures that keep an instigator.
    void (*m_pfnIgnite)(IFxCharacter& p_rTarget, int32_t p_nThrower) = nullptr;
    // The ground height under a point (the point's own height when none).
    float (*m_pfnProbeGround)(const SVector3& p_vAt) = nullptr;
};
SFxMolotovHooks& GetFxMolotovHooks();

class CFX_Molotov : public CSavedObject
{
  public:
    CFX_Molotov();
    ~CFX_Molotov() override;
    CFX_Molotov(const CFX_Molotov&) = delete;
    CFX_Molotov& operator=(const CFX_Molotov&) = delete;

    void Throw(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_vStart, const SVector3& p_vVelocity,
               float p_fTimeScale);
    void Update();

    // The save record: 10 flights of 44 bytes in slot order. ReadSave
    // refuses (nothing changed, false) a short record and one whose flying
    // slots carry numbers that are not finite or outside what a throw makes.
    int32_t GetSaveSize() override { return kFxMolotovSaveSize; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    void WriteSave(uint8_t p_aRecord[kFxMolotovSaveSize]) const;
    bool ReadSave(const uint8_t* p_pRecord, size_t p_nSize);

    const SThrownFlight& GetFlight(int32_t p_nIndex) const { return m_aFlights[p_nIndex]; }
    int32_t GetFlyingCount() const;
    int32_t GetMolotovItem() const { return m_nMolotovItem; }

  private:
    void EndFlight(SThrownFlight& p_rFlight);
    void DrawFlight(const SThrownFlight& p_rFlight);

    SThrownFlight m_aFlights[kFxMolotovFlights];
    int32_t m_nMolotovItem = -1;
    int32_t m_nBombItem = -1;
    SFxRandomEmitter m_BottleFlame;
    SVector3 m_vBottleFlamePoint = {0, 0, 0};
};

extern CFX_Molotov* g_pFxMolotov;

// The level's module (the effects manager's hooks).
void CreateFxMolotov();
void UpdateFxMolotov();
void DestroyFxMolotov();

// The 21 points (x, z) of the fire's pattern, built on first use.
const float (*GetMolotovPattern())[2];
void SpawnMolotovFire(const SVector3& p_vAt);
void StartMolotovIgnition(const SVector3& p_vAt, int32_t p_nThrower);
float GetMolotovBurnRadius();

void UpdateMolotovFlame(SFxTimedEffect* p_pRecord);
void UpdateMolotovIgnition(SFxTimedEffect* p_pRecord);
void UpdateMolotovFireSound(SFxTimedEffect* p_pRecord);
void EndMolotovFireSound(SFxTimedEffect* p_pRecord);
void UpdateMolotovRing(SFxSurfaceParticle* p_pRecord);
void UpdateMolotovFlash(SFxParticle* p_pRecord);

// Data of the fire's records.
struct SMolotovFlameData
{
    float m_fSpeed;
    float m_fSize;
};
struct SMolotovIgnitionData
{
    int32_t m_nThrower;
};
struct SMolotovSoundData
{
    int32_t m_nLoopSlot;
    int32_t m_nPoint; // the stable point the loop follows
};
