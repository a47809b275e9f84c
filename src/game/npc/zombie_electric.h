// The electric zombie: a walker charged with electricity. Its armour of
// arcs turns melee blows back on the attacker as a shock, an electric hit
// overcharges it (its next landed blow shocks the victim), a headshot puts
// the armour down for a tuned time, and its corpse comes back to life when
// another electric zombie arcs into it.
#pragma once

#include <cstdint>
#include <functional>

#include "fx/character_fx.h"
#include "fx/zombie_electric_fx.h"
#include "game/npc/zombie_simple.h"

class CFireWaterGenerator;

constexpr int32_t kZombieElectricKind = 32;
constexpr int32_t kZombieElectricLevelType = 615;
// The reviving state (the walker's state 14 is its obstacle attack).
constexpr int32_t kElectricReviving = 14;
constexpr float kElectricOvercharge = 50000.0f;
constexpr float kElectricReviveArcTime = 0.6f;
// The walker's save record, then the electric's own 12 bytes.
constexpr uint32_t kZombieElectricSaveSize = 88;

enum EZombieElectricMessage : uint16_t
{
    e_ElectricMsgModeNormal = 97,
    e_ElectricMsgModeOvercharged = 98,
    e_ElectricMsgModeOff = 99,
    e_ElectricMsgKill = 100,
    e_ElectricMsgArcEnded = 101,
    e_ElectricMsgRevive = 102,
    e_ElectricMsgReviveArc = 103
};

// What the electric zombies ask of the game.
struct SZombieElectricServices
{
    // The effect pack's mode (0 off, 1 normal, 2 overcharged) and its revive
    // arc from a reviver toward the corpse; the effect itself is drawn by
    // the effects layer when one is installed.
    std::function<void(CZombieSimple&, int32_t)> m_fnEffectMode;
    std::function<void(CZombieSimple&, CCharacterMessage&, float)> m_fnReviveArc;
    // Whether a navigation node lies within 250 units across and 200 up or
    // down of a point (true when the level has no graph to ask).
    std::function<bool(const SVector3&)> m_fnNearNavNode;
    // The nearest electric pylon within the distance of a point (the
    // level's electricity generators), only a switched-on one when asked (a
    // lightning accumulator is on while powered and charged); none when
    // there is none.
    std::function<CFireWaterGenerator*(const SVector3&, float, bool)> m_fnPylonNear;
    // The electric pylon of a world instance index, none when the index
    // names something else.
    std::function<CFireWaterGenerator*(int32_t)> m_fnPylonByIndex;
    // A sound on the zombie: id, volume, reference distance.
    std::function<void(CZombieSimple&, int32_t, float, float)> m_fnSound;
};
SZombieElectricServices& GetZombieElectricServices();
// Whether a generator is a switched-on electric pylon, and the point its
// arcs leave from.
bool IsSwitchedOnPylon(const CFireWaterGenerator& p_rGenerator);
SVector3 GetPylonArcPoint(const CFireWaterGenerator& p_rGenerator);

// A pylon as the revive bolts see their source: a fixed arc point.
class CPylonFxSource : public IFxCharacter
{
  public:
    int32_t FindFxBone(const char*) const override { return -1; }
    SMatrix34 GetFxBoneMatrix(int32_t) const override;
    // The bolts leave 100 above the position: the arc point.
    SVector3 GetFxPosition() const override { return {m_afPoint[0], m_afPoint[1] - 100.0f, m_afPoint[2]}; }
    const float* GetFxFollowedPoint() const override { return m_afPoint; }
    float GetFxHeight() const override { return 0.0f; }
    bool IsFxVisible() const override { return true; }
    float m_afPoint[3] = {0, 0, 0};
};
void ResetZombieElectricServices();

class CZombieElectric : public CZombieSimple
{
  public:
    explicit CZombieElectric(bool p_bWithVirtualBase);
    ~CZombieElectric() override;

    void Restart() override;
    void Update() override;
    // Lava ground does not set it alight.
    bool IgnitesOnBurningGround() const override { return false; }
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    const char* GetLevelClassName() const override { return "CZombieElectric"; }
    const char* GetClassName() override { return "CZombieElectric"; }
    bool IsHittable() override;
    void UpdateState(int32_t p_nState) override;
    void UpdateStateEffects(int32_t p_nState) override;
    // Reviving (state 14) it crackles with the shock look and its light.
    void OnStateEnter(int32_t p_nState) override;
    void OnStateLeave(int32_t p_nState) override;
    // Its corpse is not faded by the visibility checks: only a releasable
    // one (no pylon near the graph) goes, once it is not drawn.
    void CheckCorpseVisibility() override;
    // On a story level, while its quests do not let it show, it is never
    // drawn: its view mask is cleared after each update. True when hidden.
    bool ApplyQuestVisibility();
    // Not while it burns.
    bool IsVisibleAndAlive() override;
    // Its spine while it lies dead or gets up, drawn; else the framework's.
    void GetChestPoint(SVector3* p_pOut) override;
    void Die(CInstance_Game* p_pKiller, int32_t p_nFlag) override;
    void OnKilled() override;
    // At death: whether the corpse lies near the graph (it may be revived)
    // and whether it may be released (no pylon near it).
    void JudgeCorpse();
    void OnSwingLanded(CCharacterMessage& p_rVictim) override;
    // Its own body, bank and pieces (no helmet), on the A skeleton.
    std::string GetOwnBodyModelPath() const override;
    std::string GetOwnAnimBankPath() const override;
    std::string GetOwnPartModelPath(int32_t p_nPart) const override;
    // The electric zombies' own six decks, the drop and fabric ones at a
    // fixed 30 in 100; made at the first draw, freed with the last electric
    // zombie.
    Npc::CBoolDeck* GetOwnDeck(EWalkerDeck p_eDeck) override;
    static bool HaveElectricDecks();
    // Its chest settles as soon as it is slow enough.
    float GetChestSettleDelay() const override { return 0.0f; }
    // Level saves: byte 76 finished off, 77 releasable, 78-79 zero, float 80
    // overcharge and 84 armour-down seconds. A record with a bad value is
    // refused whole. The corpse record of a body dead inside the world
    // follows at byte 88.
    int32_t GetSaveSize() override { return int32_t(kZombieElectricSaveSize) + GetRagdollSaveSize(); }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;

    // The damage of a hit (owner).
    void TakeElectricHit(const SNetMsgDamage& p_rHit);
    // The corpse stands up again (every machine, message 102).
    void Revive();
    // A corpse near the graph (each frame while dead, host): the first
    // living electric zombie with its armour up in range arcs into it.
    void LookForReviver();
    bool IsArmourUp() const { return m_fArmourDownTimer <= 0.0f; }
    // The arc bone nearest to a point (the head's when the zombie is not drawn).
    int32_t NearestArcBone(const SVector3& p_rPoint);
    bool IsOvercharged() const { return m_fOverchargeTimer > 0.0f; }
    static CZombieElectric* GetFirst();
    // Every electric zombie gives back the lights its crackle and its shock
    // look hold: the level's light pool closes before its instances go.
    static void ReleaseAllEffectLights();

    float m_fOverchargeTimer = 0.0f;
    float m_fArmourDownTimer = 0.0f;
    float m_fReviveArcTimer = 0.0f;
    int32_t m_nFxMode = 1;
    bool m_bKillRequested = false;
    bool m_bNearNavNode = true;
    bool m_bReviverLinked = false;
    bool m_bReleasable = false;
    bool m_bFinishedOff = false;
    // Set while the zombie sends a message to itself.
    bool m_bOwnSend = false;
    CZombieElectric* m_pNextElectric = nullptr;
    // The crackle, arcs, glow and hum on every machine; set up on the first
    // update, once the skeleton is there.
    CFX_ZombieElectric m_ElectricFx;
    bool m_bElectricFxReady = false;
    // The pylon whose bolts revive this corpse.
    CPylonFxSource m_PylonSource;
};

void RegisterZombieElectric();
