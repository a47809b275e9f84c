#pragma once

// The electric gun: a lightning beam from the muzzle to the aimed creature
// that jumps on to creatures standing behind it. The machine that owns the
// player decides the chain, shocks every shown creature five times a second
// and, once the chain has been held long enough, sets them all on fire; the
// other machines receive the chain as messages and draw the same bolts.

#include <cstdint>

#include "platform/vector3.h"

class IFxCharacter;
struct SFxLight;
struct SNetMsgDamage;

constexpr int32_t kFxElectroChainMax = 20;
constexpr int32_t kFxTexBolt = 66511; // four textures
constexpr int32_t kFxElectroDamageType = 30;
constexpr int32_t kFxMsgElectroShockEnd = 189;
constexpr int32_t kFxMsgElectroClear = 190;
constexpr int32_t kFxMsgElectroAppend = 191;
constexpr int32_t kFxMsgElectroIgnition = 192;
constexpr int32_t kFxMsgElectroCount = 193;

// The weapon's tuning ("Arme dégats", "Arme Electrogun Nb propagations",
// "Arme Electrogun Max Dist propagation", "Arme Electrogun temps enflamme").
struct SElectroTuning
{
    float m_fDamage = 0.0f;
    int32_t m_nPropagations = 0;
    float m_fMaxLink = 0.0f;
    float m_fIgniteTime = 1.0e9f;
};

// What the gun needs of the world and the network; installed by the game.
class IFxElectroWorld
{
  public:
    virtual ~IFxElectroWorld() = default;
    virtual bool IsOwnedHere(const IFxCharacter& p_rOwner) = 0;
    virtual SElectroTuning GetTuning(int32_t p_nItem) = 0;
    // True when the segment meets nothing.
    virtual bool IsClear(const SVector3& p_vStart, const SVector3& p_vEnd) = 0;
    virtual void Damage(IFxCharacter& p_rTarget, const SNetMsgDamage& p_rDamage) = 0;
    // Messages 189 and 192 to a target.
    virtual void SendToTarget(IFxCharacter& p_rTarget, int32_t p_nMessage) = 0;
    // Messages 190, 191 and 193 to the gun's copies on the other machines.
    virtual void SendToReplicas(int32_t p_nMessage, const void* p_pData, int32_t p_nSize) = 0;
    // Message 5: a 3D sound every machine plays.
    virtual void SendSound(int32_t p_nSound, float p_fVolume, const SVector3& p_vAt) = 0;
    virtual void Ignite(IFxCharacter& p_rTarget, int32_t p_nIgniterId) = 0;
    // The character at this world index, null when the index names none.
    virtual IFxCharacter* CharacterAt(int32_t p_nWorldIndex) = 0;
    // The creature's kind (bits 5-10 of its class code), category (bits 0-4).
    virtual int32_t KindOf(IFxCharacter& p_rTarget) = 0;
    virtual int32_t CategoryOf(IFxCharacter& p_rTarget) = 0;
    virtual bool IsShockable(IFxCharacter& p_rTarget) = 0;
    virtual bool IsBurning(IFxCharacter& p_rTarget) = 0;
    virtual void CreditIgnition(IFxCharacter& p_rTarget, const IFxCharacter& p_rOwner) = 0;
};
extern IFxElectroWorld* g_pFxElectroWorld;

// A lightning band from start to end facing view 0's camera: its length
// held to 30..M, as wide as 0.7 M, the texture's v running to length / M
// (the gun's bolts use M = 1400).
void DrawElecBolt(const SVector3& p_vStart, const SVector3& p_vEnd, int32_t p_nTexture, float p_fBrightness,
                  bool p_bFlip, float p_fMaxLength);

struct SElectroLink
{
    IFxCharacter* m_pTarget = nullptr;
    SVector3 m_vPoint = {0, 0, 0};
};

struct SBoltAnim
{
    float m_fTimer = 0.0f;
    int32_t m_nFrame = 0;
    int32_t m_nVariant = 0;
    uint8_t m_bFlip = 0;
};

class CFX_Electrogun
{
  public:
    CFX_Electrogun();
    ~CFX_Electrogun();
    CFX_Electrogun(const CFX_Electrogun&) = delete;
    CFX_Electrogun& operator=(const CFX_Electrogun&) = delete;

    void Update(const SVector3& p_vOrigin, const SVector3& p_vDirection, bool p_bFiring, int32_t p_nItem,
                bool p_bEmpty);
    void SetAimedTarget(IFxCharacter* p_pTarget);
    // A message from the owner's machine; false (nothing changed) for one
    // that is refused: an unknown type, a wrong size, an index that names no
    // character or one already in the chain, a count outside the chain.
    bool OnNetworkMessage(int32_t p_nType, const void* p_pData, int32_t p_nSize);
    // The beam, no-target and standby loops stop (the gun put away or gone).
    void StopSounds();
    void ResetSoundTimes();
    // Back to idle: no chain, no target, no light, no loop, the sound times
    // and the first tick as at construction (the bolts' animation runs on).
    void Reset();

    int32_t BuildChain(const SVector3& p_vOrigin, const SVector3& p_vHorizontal, IFxCharacter* p_pFirst);
    void ExtendChain();
    void InsertCrossingTargets();
    void BreakStretchedLinks();
    void ApplyShockAndIgnite();
    void DrawChain();
    void DrawMuzzleGlow();
    static void DrawBolt(const SVector3& p_vStart, const SVector3& p_vEnd, int32_t p_nTexture, float p_fBrightness,
                         bool p_bFlip);
    bool IsInChain(const IFxCharacter* p_pTarget) const;
    void ClearChain();
    void BroadcastChain();

    uint8_t m_bActive = 0;
    uint8_t m_bFirstTick = 1;
    IFxCharacter* m_pOwner = nullptr;
    IFxCharacter* m_pAimed = nullptr;
    IFxCharacter* m_pLocked = nullptr;
    SVector3 m_vOrigin = {0, 0, 0};
    SVector3 m_vDirection = {0, 0, 1};
    int32_t m_nItem = -1;
    SElectroLink m_aChain[kFxElectroChainMax];
    int32_t m_nCount = 0;
    float m_fRevealTimer = 0.0f;
    int32_t m_nShown = 0;
    SBoltAnim m_aBolts[2];
    float m_fPhase1 = 0.0f, m_fPhase2 = 0.0f;
    float m_fDamageTimer = 0.0f;
    float m_fChainTime = 0.0f;
    float m_fLastStartSound = -100.0f;
    float m_fLastFizzleSound = -100.0f;
    float m_fLastBreakSound = -100.0f;
    SFxLight* m_pLight = nullptr;
    // Loop-sound table slots (-1: not playing) and the beam's fade-in time.
    int32_t m_nBeamLoop = -1;
    int32_t m_nNoTargetLoop = -1;
    int32_t m_nStandbyLoop = -1;
    float m_fBeamFade = 0.0f;

  private:
    void UpdateSounds();
    void PlayFizzleSound();
    void ReleaseTrigger(bool p_bEmpty);
    bool IsCandidate(IFxCharacter* p_pCandidate) const;
    bool InCone(IFxCharacter* p_pCandidate, const SVector3& p_vHorizontal, float p_fReferenceDistance2) const;
    int32_t Capacity(const SElectroTuning& p_rTuning) const;
    bool IsLocal() const;
    void UpdateLight();
    void ReleaseLight();
};
