#pragma once

// The electric zombie's crackle: sparks jumping out at five bones, arcs
// between them and a flickering glow of the skin in its overcharged state,
// an electric hum that follows it, and the double lightning bolt that joins
// a corpse being revived to its source for 0.6 s.

#include <cstdint>

#include "platform/vector3.h"

class IFxCharacter;
struct SFxLight;

constexpr int32_t kFxZombieArcBones = 5;
constexpr int32_t kFxZombiePairArcs = 8;
constexpr int32_t kFxTexZombieSpark = 66582;   // three
constexpr int32_t kFxTexZombiePairArc = 66558; // three
constexpr int32_t kFxSoundZombieHum = 1172;
constexpr int32_t kFxSoundZombieOff = 1173;
constexpr float kFxZombieReviveTime = 0.6f;

class CFX_ZombieElectric
{
  public:
    struct SBoneElecArc
    {
        SBoneElecArc();
        virtual ~SBoneElecArc() = default;
        virtual void Reset();
        // Timer, then the beam at P along the direction; the light follows
        // P (taken when first needed, given back without it).
        void Update(const SVector3& P, float p_fSize, bool p_bLight, float p_fLightFactor);
        void ReleaseLight();
        float Fade() const { return m_fDuration > 0.0f ? 1.0f - m_fTimer / m_fDuration : 0.0f; }

        SVector3 m_vDirection = {0, 1, 0};
        int32_t m_nTexture = kFxTexZombieSpark;
        float m_fTimer = 0.0f;
        float m_fDuration = 0.1f;
        uint8_t m_bFlipU = 0, m_bFlipV = 1;
        SFxLight* m_pLight = nullptr;

      protected:
        void HoldLight(const SVector3& P, float p_fIntensity);
    };
    struct SBoneElecRevive : SBoneElecArc
    {
        SBoneElecRevive() { SBoneElecRevive::Reset(); }
        void Reset() override;
        void Update(const SVector3& T, const SVector3& S, bool p_bLight, float p_fMaxLength);
    };
    struct SBonePairArc
    {
        void Randomise();
        void Update(const IFxCharacter& p_rZombie);
        int32_t m_nBoneA = -1, m_nBoneB = -1;
        int32_t m_nTexture = kFxTexZombiePairArc;
        float m_fTimer = 0.0f, m_fDuration = 0.1f;
        uint8_t m_bFlipU = 0, m_bFlipV = 0;
    };

    CFX_ZombieElectric();
    ~CFX_ZombieElectric();
    CFX_ZombieElectric(const CFX_ZombieElectric&) = delete;
    CFX_ZombieElectric& operator=(const CFX_ZombieElectric&) = delete;

    void Init(IFxCharacter* p_pZombie);
    void SetState(int32_t p_nState);
    // The bolts from the source (its bone, or 100 above it) to the zombie;
    // ignored while a revive shows. An accumulator's bolts reach 1500, a
    // creature's 700.
    void StartRevive(IFxCharacter* p_pSource, int32_t p_nSourceBone, bool p_bAccumulator);
    void Update();
    void ReleaseLights();
    // Every machine drops a source that leaves the level.
    void ForgetSource(const IFxCharacter* p_pSource);

    int32_t GetState() const { return m_nState; }
    float GetReviveTimer() const { return m_fReviveTimer; }
    int32_t GetLoopSound() const { return m_nLoopSound; }
    int32_t CountHeldLights() const;

    struct SBoneSpark
    {
        int32_t m_nBone = -1;
        SBoneElecArc m_Arc;
    };
    SBoneSpark m_aSparks[kFxZombieArcBones];
    SBonePairArc m_aPairs[kFxZombiePairArcs];

  private:
    void UpdateRevive();
    void UpdateGlow();
    void StopLoop(float p_fFade);

    IFxCharacter* m_pZombie = nullptr;
    int32_t m_nState = 0;
    int32_t m_nLoopSound = -1;
    float m_fLoopFade = 0.0f;
    IFxCharacter* m_pReviveSource = nullptr;
    int32_t m_nReviveBone = 0;
    bool m_bReviveFromAccumulator = false;
    float m_fReviveTimer = 0.0f;
    SBoneElecRevive m_aRevive[2];
};
