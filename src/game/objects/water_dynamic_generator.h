// Wells with a water level: in the Brankel difficulties a water source holds
// at most three units. Each unit drawn empties it by one, rain fills it
// again, and its model shows the surface at the matching height on both
// machines. The host owns the level; the other machine follows through the
// well's visible interface (message 171), sliding the surface a quarter unit
// per second.
#pragma once

#include <cstdint>

#include "game/objects/resource_generator.h"
#include "network/network_visible_interface.h"

constexpr float kWellCapacity = 3.0f;
constexpr int32_t kWellKindWord = 54;
constexpr int32_t kWellSaveSize = 28;

enum EWellMessage : uint16_t
{
    e_WellMsgLevel = 171,
    e_WellMsgPlayerDrank = 172,
    e_WellMsgQuestFlag = 173
};

// The well's level as the visible interface receives it (message 171): on
// the wire the immediate flag, then the level.
struct SNetMsgWellLevel : CNetworkEventData
{
    SNetMsgWellLevel();
    int8_t m_nLevel = 0;
    uint8_t m_bImmediate = 0;
};

class CWaterDynamicGenerator;

class CWaterDynamicGeneratorVisibleInterface : public CNetworkVisibleInterface
{
  public:
    explicit CWaterDynamicGeneratorVisibleInterface(int32_t p_nOwnerId);
    const char* GetClassName() override { return "CWaterDynamicGeneratorVisibleInterface"; }
    void UpdateVisuals() override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    // Tests without a world name the owner directly.
    void SetOwnerOverride(CWaterDynamicGenerator* p_pOwner) { m_pOwner = p_pOwner; }

    int32_t m_nLevel = -1;
    float m_fTargetLevel = kWellCapacity;
    float m_fShownLevel = kWellCapacity;

  private:
    CWaterDynamicGenerator* m_pOwner = nullptr;
};

class CWaterDynamicGenerator : public CFireWaterGenerator
{
  public:
    explicit CWaterDynamicGenerator(bool p_bWithVirtualBase = true);
    ~CWaterDynamicGenerator() override;

    void Init() override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return kWellSaveSize; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    const char* GetLevelClassName() const override { return "CWaterDynamicGenerator"; }

    void BroadcastLevel(bool p_bImmediate);
    float IsDry() const;
    // The units drawn for a request (the host's side of message 169).
    int32_t DrawWater(int32_t p_nWanted);
    CWaterDynamicGeneratorVisibleInterface* GetWellInterface() const;
    CWaterDynamicGenerator* GetNextWell() const { return m_pNextWell; }

    static CWaterDynamicGenerator* GetFirstWell();
    static void AddWater(float p_fAmount);
    static void RefillAfterRain();
    static void SendPlayerDrank();
    static void SendQuestFlag();
    static bool AnyWellPlayerDrank();
    static bool AnyWellQuestFlag();
    static void ForgetWells();

    float m_fWaterLevel = kWellCapacity;
    float m_fLastFillTime = 0.0f;
    bool m_bPlayerDrank = false;
    bool m_bQuestFlag = false;

  private:
    CWaterDynamicGenerator* m_pNextWell = nullptr;
};

// The visible level of a well, 0..3, as the model's animation phase (0 full, 0.6 empty).
float WellPhaseOfLevel(float p_fLevel);
