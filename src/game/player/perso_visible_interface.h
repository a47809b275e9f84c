// The player's network-visible proxy: the owner publishes a small visible
// state (health, aim, speeds, state, what is in hand, worn items, gauges,
// effect timers, statistics ratios, lava exposure) into it every frame, the
// network layer sends it unreliably, and on both machines the proxy drives
// the character's visible side from it and takes the one-shot presentation
// messages addressed to the player's visible interface.
#pragma once

#include <cstdint>

#include "game/objects/instance_game_visible.h"
#include "network/network_event_data.h"
#include "platform/vector3.h"

class CPersonnage;
class CSarvelInstance;

constexpr uint32_t kPersoVisibleStateSize = 95;
// Entries of the status table that message 24 sets (the HUD reads 3 to 5).
constexpr int32_t kPersoStatusTableSize = 8;
// Bits of the visible state's tool byte.
constexpr uint8_t kPersoToolBlowerRunning = 1;
constexpr uint8_t kPersoToolBlowerEmpty = 2;
// Set unless an electric gun with charge left is in hand.
constexpr uint8_t kPersoToolElectrogunEmpty = 4;
// The flamethrower's sounds: idle loop, ignition, running loop, stop.
constexpr int32_t kPersoSoundFlameIdleLoop = 997;
constexpr int32_t kPersoSoundFlameStart = 998;
constexpr int32_t kPersoSoundFlameRunLoop = 999;
constexpr int32_t kPersoSoundFlameStop = 1000;
constexpr float kPersoFlameIdleVolume = 0.5f;
constexpr float kPersoFlameRunVolume = 0.5f;
// The chainsaw's engine: idle and running loops (a golden saw's are the next
// two), and the lit torch's crackle.
constexpr int32_t kPersoSoundChainsawIdleLoop = 687;
constexpr int32_t kPersoSoundChainsawRunLoop = 688;
constexpr int32_t kPersoSoundGoldenChainsawIdleLoop = 689;
constexpr int32_t kPersoSoundGoldenChainsawRunLoop = 690;
constexpr float kPersoChainsawIdleVolume = 0.5f;
constexpr float kPersoChainsawRunVolume = 0.7f;
constexpr int32_t kPersoSoundTorchLoop = 420;
constexpr float kPersoTorchLoopVolume = 0.7f;
// Guns of this ammunition type (hand-made cartridges) draw a tracer with
// each shot's report.
constexpr int32_t kPersoTracerAmmoType = 19;
// What a reset leaves in the visible state's three timed-effect bytes.
constexpr uint8_t kPersoTimedEffectAtReset = 2;
// How often a striking chainsaw throws blood and shakes the view.
constexpr float kPersoChainsawHitPeriod = 0.15f;

// The visible state: 31 fields in declaration order, sent in reverse.
struct SPersoVisibleState : CNetworkEventData
{
    float m_fHealth = 100.0f;
    SVector3 m_vAimPoint = {0, 0, 0};
    float m_fTorsoHeading = 0.0f;
    float m_fAimPitch = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fRunBlend = 0.0f;
    float m_fSpeedRatio = 0.0f;
    int16_t m_nState = 0;
    int16_t m_nHandItem = -1;
    int16_t m_nAmmoItem = -1;
    int16_t m_nCountA = 0;
    int16_t m_nCountB = 0;
    uint8_t m_nLightKind = 0;
    float m_fLightScale = 1.0f;
    uint8_t m_nLastDamageType = 255;
    uint8_t m_anTimedEffect[3] = {0, 0, 0};
    uint8_t m_nChainsawHit = 0;
    uint8_t m_nChainsawBlood = 0;
    uint8_t m_nChainsawRunning = 0;
    uint8_t m_nChainsawEmpty = 0;
    uint8_t m_nStatusIcon = 0;
    int16_t m_anWornItems[4] = {-1, -1, -1, -1};
    float m_afGauges[3] = {1.0f, 1.0f, 1.0f};
    uint8_t m_nFlamethrower = 0;
    uint8_t m_nToolBits = 0;
    uint8_t m_nValuables = 0;
    float m_fFirstRatio = 0.0f;
    float m_fSecondRatio = 0.0f;
    float m_fLavaTime = 0.0f;

    SPersoVisibleState();
    SPersoVisibleState(const SPersoVisibleState& p_rOther);
    SPersoVisibleState& operator=(const SPersoVisibleState& p_rOther);
};

// False (with *p_pReason) for a state no owner publishes: a value not finite
// or out of range, a state or byte outside its values, an item outside the
// catalogue (p_nItemCount entries; -1 is none).
bool CheckPersoVisibleState(const SPersoVisibleState& p_rState, int32_t p_nItemCount, const char** p_pReason);

class CPersoVisibleInterface : public CInstance_Game_VisibleInterface
{
  public:
    CPersoVisibleInterface(CPersonnage& p_rPerso, int32_t p_nOwnerId);

    const char* GetClassName() override { return "CPersoVisibleInterface"; }
    bool HasDataToSend() override;
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;

    // Both machines, every frame: the character's visible side from the state.
    void ApplyVisibleState();
    void UpdateEffects(float p_fFrameTime);
    // Progress gauge above the character on every machine (messages 135/136).
    void SendProgress(float p_fDuration, int32_t p_nValue);
    void HideProgress();
    void ResetEffects();
    // Each frame once the character's hand is placed: the fire node of the
    // model in hand (the proxy's copy of the hand's model and fire node) is
    // set where the hand bone holds it. False when nothing was set.
    bool PlaceFireBone();
    CSarvelInstance* GetHandModel() const { return m_pHandModel; }
    int32_t GetHandFireBone() const { return m_nHandFireBone; }

    SPersoVisibleState& GetState() { return m_State; }
    int32_t GetStatus(int32_t p_nEntry) const
    {
        return p_nEntry >= 0 && p_nEntry < kPersoStatusTableSize ? m_anStatus[p_nEntry] : 0;
    }
    float GetProgressElapsed() const { return m_fProgressElapsed; }
    float GetProgressDuration() const { return m_fProgressDuration; }
    int32_t GetProgressValue() const { return m_nProgressValue; }
    int32_t GetRefusedCount() const { return m_nRefused; }

  private:
    void CopyHand();

    CPersonnage& m_rPerso;
    SPersoVisibleState m_State;
    int32_t m_anStatus[kPersoStatusTableSize] = {};
    float m_fProgressElapsed = -1.0f;
    float m_fProgressDuration = 0.0f;
    int32_t m_nProgressValue = 0;
    int32_t m_nRefused = 0;
    int32_t m_nAppliedHandItem = -1;
    // The item the replica's hand was given last (-2: none yet).
    int32_t m_nEquippedHandItem = -2;
    CSarvelInstance* m_pHandModel = nullptr;
    int32_t m_nHandFireBone = -1;
};
