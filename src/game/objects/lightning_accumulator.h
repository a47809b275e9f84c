// Lightning accumulators: electricity sockets that hold charges. Each use by
// a player takes one; every new storm fills every powered socket, and a bolt
// the weather aims at one fills that one. In one level the sockets start
// without power until a quest is done. The host owns the charges; the other
// machine follows through message 176.
#pragma once

#include <cstdint>

#include "game/objects/resource_generator.h"

constexpr int32_t kLightningAccumulatorType = 1654;
constexpr int32_t kAccumulatorKindWord = 55;
constexpr int32_t kAccumulatorSaveSize = 52;
constexpr int32_t kUnpoweredAccumulatorLevel = 15;
constexpr int32_t kAccumulatorPowerQuest = 56;

enum EAccumulatorMessage : uint16_t
{
    e_AccuMsgCharge = 176,
    e_AccuMsgStruck = 177
};

struct SNetMsgFloat : CNetworkEventData
{
    SNetMsgFloat();
    float m_fValue = 0.0f;
};

class CLightningAccumulator : public CFireWaterGenerator
{
  public:
    explicit CLightningAccumulator(bool p_bWithVirtualBase = true);

    void Init() override;
    void Update() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    void OnLevelLoaded() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return kAccumulatorSaveSize; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    const char* GetLevelClassName() const override { return "CLightningAccumulator"; }

    void SetCharge(float p_fCharge);
    void BroadcastCharge();
    // The host's answer to a use request: 1 when a charge was taken.
    uint8_t TakeCharge();

    static bool PickForStrike(CLightningAccumulator** p_ppOut);
    static void ChargeOnNewStorm();
    static bool IsPowerQuestDone();

    float m_fCharge = 1.0f;
    float m_fMaxCharge = 1.0f;
    float m_fLastUseTime = -10000.0f;
    float m_fLastStormTime = -9999.9f;
    // The start time of the storm whose bolt last struck this socket: a
    // storm aims one bolt at each socket, even at one its start has already
    // filled (not saved: a restored socket takes its last storm's time).
    float m_fLastStrikeStormTime = -9999.9f;
    bool m_bPowered = true;
    SVector3 m_vBluePoint = {0, 0, 0};
    SVector3 m_vOrangePoint = {0, 0, 0};

  private:
    static int32_t LevelNumber();
    static int32_t PlayerCount();
    static float StormStartTime();
};
