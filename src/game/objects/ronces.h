// Brambles: thickets that block a passage for characters and for path
// finding. Blade hits cut them down step by step (five plain cuts clear one),
// fire burns them away within a few seconds, and a burning thicket sets fire
// once to the thickets within 250 units of it, 2 to 4 s after it caught fire.
// The model hides its parts as the health falls (a part whose material has
// semantic 7 is hidden below that value), and while it burns the five growth
// bones "SK_Ronces_A" to "SK_Ronces_E" shrink and sink one after another.
//
// The host judges the hits; the thicket's visible interface receives the new
// health (message 50), the fire (51) and the sounds (3) on every machine and
// runs the burning there.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/instance_game.h"

class CRonces;

constexpr int32_t kRoncesType = 1220;
constexpr uint32_t kRoncesKind = 44;
constexpr float kRoncesHealth = 5.0f;
constexpr float kRoncesPathCost = 900000.0f;
constexpr float kRoncesPathRadius = 150.0f;
constexpr float kRoncesSpreadRadius = 250.0f;
constexpr float kRoncesSoundRadius = 400.0f;
constexpr float kRoncesBurnOut = 7.5f;
// What blades and flames reach of a thicket.
constexpr float kRoncesHitRadius = 70.0f;
constexpr float kRoncesHitHeight = 150.0f;
constexpr int32_t kRoncesSaveSize = 16;
constexpr int32_t kRoncesFireSound = 815;
constexpr int32_t kRoncesCutSound = 406;
constexpr int32_t kRoncesFireDamageType = 19;
// Instance messages of the visible interface.
constexpr uint16_t kRoncesMsgHealth = 50;
constexpr uint16_t kRoncesMsgIgnite = 51;

// What brambles ask of the game: path costs, the physics bodies and the
// effects. Unset entries do nothing.
struct SRoncesServices
{
    std::function<void(const SVector3&, float, float)> m_fnAddPathCost; // point, radius, cost
    std::function<void(CRonces&, bool)> m_fnSetBodiesSolid;
    std::function<void(const SVector3&)> m_fnCutFx;
    // Point, size, duration, speed, random value.
    std::function<void(const SVector3&, float, float, float, float)> m_fnFireEmitter;
    std::function<void(const SVector3&, float)> m_fnFlame; // point, intensity
    std::function<void(const SVector3&)> m_fnSmoke;        // three puffs at the point
    // The looping burn sound on the thicket: a handle (-1 none), its stop
    // with a fade, and whether it still plays.
    std::function<int32_t(CRonces&, int32_t, float)> m_fnStartLoop;
    std::function<void(int32_t, float)> m_fnStopLoop;
    std::function<bool(int32_t)> m_fnLoopPlaying;
};
SRoncesServices& GetRoncesServices();

class CRoncesVisibleInterface : public CNetworkVisibleInterface
{
  public:
    CRoncesVisibleInterface(int32_t p_nOwnerId, CRonces* p_pOwner);
    ~CRoncesVisibleInterface() override;
    const char* GetClassName() override { return "CRoncesVisibleInterface"; }
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    void UpdateVisuals() override;

    // One frame of the burning (b: time since the fire, after this step).
    void StepBurning(float p_fStep);
    void StepSound();
    void Ignite();
    void FireBurst(float p_fOffset);
    bool HasFireSound() const { return m_nFireSound >= 0; }
    void StopFireSound();

    bool m_bBurning = false;
    bool m_bBurnt = false;
    float m_fBurnTime = 0.0f;
    float m_fSmokeTimer = 0.0f;
    float m_fFlameTimer = 0.0f;
    bool m_bCleared = false;
    float m_fSpreadTimer = 2.0f;
    int32_t m_nFireSound = -1;
    int32_t m_nSpreadCount = 0; // fires sent to neighbours

  private:
    CRonces* m_pOwner;
};

class CRonces : public CInstance_Game
{
  public:
    CRonces();
    ~CRonces() override;

    void Init() override;
    void Restart() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    // The thicket's model (a mesh file, z up) stands on its foot.
    void UpdateVisual(uint32_t p_nFlags) override;
    int32_t GetSaveSize() override { return kRoncesSaveSize; }
    int32_t Save(uint8_t* p_pData, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CRonces"; }

    CRoncesVisibleInterface* GetInterface() const;
    // Burns, not burnt out, for more than 1 s.
    static bool IsBurning(const CRonces* p_pThicket);
    // Hides the parts whose threshold is above the health.
    void ShowPartsForHealth(float p_fHealth);
    // The passage opens (once).
    void Clear();
    // The sinking of the growth bones for the time left before burn-out.
    void SinkBones(float p_fRemaining);
    CRonces* GetNext() const { return m_pNextRonces; }
    static CRonces* GetFirst();

    float m_fHealth = kRoncesHealth;

  private:
    CRonces* m_pNextRonces = nullptr;
};

void SetRoncesSolid(CRonces& p_rThicket, bool p_bSolid);
void SetAllRoncesSolid();
// Sets fire to every thicket within the radius (plus 30) of the point.
void IgniteRoncesNear(const SVector3& p_rPoint, float p_fRadius);
bool IsRoncesSoundNear(const SVector3& p_rPoint, float p_fDistance);
// The nearest thicket still standing (health above 0, not burnt out) that
// the segment passes through: an upright cylinder of kRoncesHitRadius about
// its position, kRoncesHitHeight high. Its fraction along the segment goes
// to p_pFraction (when given); null when there is none.
CRonces* FindRoncesAlong(const SVector3& p_rFrom, const SVector3& p_rTo, float* p_pFraction);
// The thickets burning for more than 1 s (CRonces::IsBurning) that an
// upright body (feet, radius, height) touches: its cylinder meets the
// thicket's (kRoncesHitRadius about its position, from 10 below it to
// kRoncesHitHeight above). At most p_nMax go to p_apOut; returns how many.
int32_t FindBurningRoncesTouching(const SVector3& p_rFeet, float p_fRadius, float p_fHeight, CRonces** p_apOut,
                                  int32_t p_nMax);
CRonces* AsRonces(CVantorInstance* p_pInstance);
