// What an inventory asks of the character that carries it: who it is and
// where, its equipment, its gauges and buffs, its input goals, the world
// around it (sources, defences, broken machines, the partner) and the
// messages it sends. The player character implements these once it exists;
// until then this class is that character's stand-in: every answer is a plain
// field a caller may set, and every request is counted or remembered, so the
// inventory can be driven headless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vector3.h"

class CInventory;

// The fire, water, fuel or electricity generator under the character.
struct SInventorySource
{
    int32_t m_nToken = 100006;   // environment token, 100006 none
    void* m_pSource = nullptr;   // the generator
    int32_t m_nInstanceKind = 0; // 54 a well, 55 a lightning accumulator
    bool m_bFireOut = false;     // a fire that is out
    bool m_bEmpty = false;       // a well used up, an accumulator without charge
};

// One world item asked for (message 52 to the world-item manager).
struct SInventoryWorldDrop
{
    int32_t m_nItem = -1;
    int32_t m_nCount = 0;
    float m_fValue = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    bool m_bQuest = false;
};

class CInventoryOwner
{
  public:
    virtual ~CInventoryOwner() = default;

    // Identity and state.
    virtual int32_t GetLocalPlayerIndex() { return m_nLocalPlayerIndex; }
    virtual int32_t GetPlayerNumber() { return m_nPlayerNumber; }
    virtual int32_t GetInstanceId() { return m_nInstanceId; }
    virtual SVector3 GetPosition() { return m_vPosition; }
    virtual float GetHealth() { return m_fHealth; }
    virtual float GetMaxHealth() { return m_fMaxHealth; }
    virtual float GetGauge(int32_t p_nGauge) { return m_afGauges[p_nGauge & 3]; }
    virtual float GetTorchTime() { return m_fTorchTime; }
    virtual float GetThrowBlockTime() { return m_fThrowBlockTime; }
    virtual SVector3 GetAimDirection() { return m_vAim; }
    virtual int32_t GetState() { return m_nState; }
    virtual bool CanAct() { return m_bCanAct; }
    virtual bool UsesKeyboardMouse() { return m_bKeyboardMouse; }
    virtual bool IsLocallyOwned() { return true; }
    virtual bool IsDayIntroOver() { return true; }
    virtual bool IsLampOn() { return m_bLampOn; }
    virtual int32_t GetChosenCharacter() { return m_nChosenCharacter; }
    virtual bool CanEditStatPoints() { return true; }

    // Input goals (32 use, 30 / 31 quick-bar scroll, 22 keep repairing).
    virtual bool IsGoalPressed(int32_t p_nGoal) { return Has(m_anPressed, p_nGoal); }
    virtual bool IsGoalDown(int32_t p_nGoal) { return Has(m_anDown, p_nGoal); }
    virtual float GetFrameTime() { return m_fFrameTime; }

    // Game and screen state.
    virtual bool IsGameplayFrameMode() { return true; }
    virtual bool IsInputLocked() { return false; }
    virtual bool IsHudMenuFlagSet() { return m_bHudMenuFlag; }
    virtual bool IsHudShown() { return true; }
    virtual bool IsOnlineGame() { return false; }
    virtual bool IsSplitScreen() { return false; }
    virtual bool IsAnyMenuFading() { return m_bMenuFading; }
    virtual bool IsTowerDefenceLevel() { return m_bTowerDefence; }
    virtual bool IsOneShotEscapeLevel() { return false; }
    virtual bool IsDebugStartInventory() { return false; }
    virtual bool HasGameSaveRecord() { return true; }
    virtual bool IsPlayerThreatened(float /*p_fRange*/) { return m_bThreatened; }
    virtual int32_t GetPlatformVariant() { return 0; }
    // Drop points for everything: the session's first player and a downward
    // probe of the ground (false when nothing is hit); a number in 0..1.
    virtual SVector3 GetFirstPlayerPosition() { return m_vPosition; }
    virtual bool ProbeGround(const SVector3& /*p_rFrom*/, SVector3* /*p_pGround*/, float* /*p_pNormalUp*/) { return false; }
    virtual float RandomUnit() { return 0.5f; }
    // A world point in view 0 as fractions of the screen; false behind the camera.
    virtual bool ProjectToView(const SVector3& /*p_rPoint*/, float* p_pX, float* p_pY)
    {
        *p_pX = 0.5f;
        *p_pY = 0.3f;
        return true;
    }
    virtual float GetHeight() { return 180.0f; }

    // The world around the character.
    virtual SInventorySource FindSourceAt() { return m_Source; }
    virtual void* FindNearBarricadeSpot() { return m_pBarricadeSpot; }
    virtual void* FindNearTurret() { return m_pTurret; }
    virtual bool SpotAccepts(void* /*p_pSpot*/, int32_t /*p_nSubType*/) { return true; }
    virtual bool TurretAccepts(void* /*p_pTurret*/, int32_t /*p_nSubType*/) { return true; }
    // A turret or tower-defence obstacle near the character, for a dismantling tool.
    virtual void* FindNearDefence() { return m_pDefence; }
    // The broken element the character stands in, when it accepts the item.
    virtual void* FindBrokenElementFor(int32_t /*p_nItem*/) { return m_pBrokenElement; }
    // The partner for an offer: false when the session has none; its health.
    virtual bool FindPartner(float* p_pHealth)
    {
        *p_pHealth = m_fPartnerHealth;
        return m_bHasPartner;
    }
    // The player record's armour piece at a position (0 head .. 3 legs).
    virtual int32_t GetArmourPiece(int32_t p_nPosition) { return m_anArmour[p_nPosition & 3]; }
    virtual void SetArmourPiece(int32_t p_nPosition, int32_t p_nItem) { m_anArmour[p_nPosition & 3] = p_nItem; }

    // Equipment and hands.
    virtual void RefreshEquipment(const CInventory& /*p_rInventory*/) { ++m_nRefreshes; }
    virtual void PublishHeldItem(int16_t p_nItem) { m_nHeldItem = p_nItem; }
    virtual void SetCurrentWeaponSlot(int32_t p_nSlot) { m_nCurrentWeaponSlot = p_nSlot; }
    virtual void DropTorch() { m_fTorchTime = 0.0f; }
    virtual void OnWeaponChange() {}
    virtual void RecomputeEquipment() {}
    virtual void SendLampState(bool p_bOn) { m_bLampOn = p_bOn; }
    virtual void CancelPlacementPreviews() {}
    virtual void StartBarricadePlacement(int32_t p_nItem) { m_nPlacingItem = p_nItem; }
    virtual void StartTurretPlacement(int32_t p_nItem) { m_nPlacingItem = p_nItem; }
    virtual void StartFishing() { ++m_nFishing; }
    virtual void StartWellDraw() { ++m_nWellDraws; }
    virtual void SetActionBlockTime(float p_fSeconds) { m_fActionBlock = p_fSeconds; }

    // Effects of use.
    virtual void Heal(float p_fAmount) { m_fHealth = m_fHealth + p_fAmount > m_fMaxHealth ? m_fMaxHealth : m_fHealth + p_fAmount; }
    virtual void AddToGauge(int32_t p_nGauge, float p_fAmount) { m_afGauges[p_nGauge & 3] += p_fAmount; }
    virtual void StartBuff(int32_t p_nBuff, float p_fValue) { m_afBuffs[p_nBuff % 3] = p_fValue; }
    virtual void TellWellDrank() {}

    // Messages and feedback.
    virtual void SendSound(int32_t p_nSound, float /*p_fDistance*/, float /*p_fVolume*/) { m_anSounds.push_back(p_nSound); }
    virtual void PlaySound2D(int32_t p_nSound, float /*p_fVolume*/) { m_anSounds.push_back(p_nSound); }
    virtual void DropWorldItem(const SInventoryWorldDrop& p_rDrop) { m_aDrops.push_back(p_rDrop); }
    virtual void SendOffer(int32_t p_nItem, int32_t p_nCount, float /*p_fValue*/)
    {
        m_nOfferedItem = p_nItem;
        m_nOfferedCount = p_nCount;
    }
    virtual void SendChargeRequest(void* /*p_pSource*/) { ++m_nChargeRequests; }
    virtual void SendLightFire() { ++m_nFiresLit; }
    virtual void SendSpeedWeather() { ++m_nWeatherSpeedUps; }
    virtual void SendThrow(int32_t p_nItem, const SVector3& /*p_rStart*/, const SVector3& /*p_rVelocity*/) { m_nThrown = p_nItem; }
    virtual void SendRepair(void* /*p_pElement*/, int32_t p_nItem) { m_nRepairItem = p_nItem; }
    virtual void SendBarricadeUpgrade(void* /*p_pSpot*/, int32_t p_nItem) { m_nUpgradeItem = p_nItem; }
    virtual void SendTurretItem(void* /*p_pTurret*/, int32_t p_nItem, int32_t /*p_nCount*/) { m_nUpgradeItem = p_nItem; }
    virtual void SendDismantle(void* /*p_pTarget*/) { ++m_nDismantleRequests; }
    virtual void ShowNotice(int32_t p_nText, int32_t /*p_nItemDescription*/) { m_anNotices.push_back(p_nText); }
    virtual void ShowWarning(int32_t p_nText) { m_anWarnings.push_back(p_nText); }
    virtual void ShowInventoryFull(float /*p_fSeconds*/) { ++m_nInventoryFull; }
    virtual void StartUseProgress(float p_fSeconds, uint32_t /*p_nColour*/) { m_fUseProgress = p_fSeconds; }
    virtual void StopUseProgress() { m_fUseProgress = 0.0f; }

    // Stand-in state.
    int32_t m_nLocalPlayerIndex = 0;
    int32_t m_nPlayerNumber = 0;
    int32_t m_nInstanceId = 1;
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vAim = {0, 0, 1};
    float m_fHealth = 100.0f;
    float m_fMaxHealth = 100.0f;
    float m_afGauges[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float m_afBuffs[3] = {0, 0, 0};
    float m_fTorchTime = 0.0f;
    float m_fThrowBlockTime = 0.0f;
    float m_fFrameTime = 1.0f / 30.0f;
    float m_fUseProgress = 0.0f;
    float m_fActionBlock = 0.0f;
    float m_fPartnerHealth = 100.0f;
    int32_t m_nState = 0;
    bool m_bCanAct = true;
    bool m_bKeyboardMouse = true;
    bool m_bLampOn = false;
    bool m_bHudMenuFlag = false;
    bool m_bMenuFading = false;
    bool m_bTowerDefence = false;
    bool m_bThreatened = false;
    bool m_bHasPartner = false;
    int32_t m_nChosenCharacter = 0;
    std::vector<int32_t> m_anPressed;
    std::vector<int32_t> m_anDown;
    SInventorySource m_Source;
    void* m_pBarricadeSpot = nullptr;
    void* m_pTurret = nullptr;
    void* m_pDefence = nullptr;
    void* m_pBrokenElement = nullptr;
    int32_t m_anArmour[4] = {-1, -1, -1, -1};
    int32_t m_nRefreshes = 0;
    int16_t m_nHeldItem = -1;
    int32_t m_nCurrentWeaponSlot = -1;
    int32_t m_nPlacingItem = -1;
    int32_t m_nFishing = 0;
    int32_t m_nWellDraws = 0;
    int32_t m_nChargeRequests = 0;
    int32_t m_nFiresLit = 0;
    int32_t m_nWeatherSpeedUps = 0;
    int32_t m_nThrown = -1;
    int32_t m_nRepairItem = -1;
    int32_t m_nUpgradeItem = -1;
    int32_t m_nDismantleRequests = 0;
    int32_t m_nInventoryFull = 0;
    int32_t m_nOfferedItem = -1;
    int32_t m_nOfferedCount = 0;
    std::vector<int32_t> m_anSounds;
    std::vector<int32_t> m_anNotices;
    std::vector<int32_t> m_anWarnings;
    std::vector<SInventoryWorldDrop> m_aDrops;

  private:
    static bool Has(const std::vector<int32_t>& p_rGoals, int32_t p_nGoal)
    {
        for (int32_t n : p_rGoals)
            if (n == p_nGoal)
                return true;
        return false;
    }
};
