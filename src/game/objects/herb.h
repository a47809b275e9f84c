// Herbs: plants placed in a level for the herbarium. Each stands for one of
// the 20 herbarium entries; it is drawn and can be found only while its entry
// has not been found (the herbarium is kept with the options save, so a herb
// found once stays found in later games).
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"

constexpr int32_t kHerbType = 1661;
constexpr int32_t kHerbariumEntries = 20;
constexpr int32_t kHerbIdMessage = 336;
constexpr uint16_t kHerbQueryMessage = 158;
constexpr uint16_t kHerbAnswerMessage = 159;
constexpr int32_t kHerbSaveSize = 4;

// Message 158: the asking instance's index in the world's instance table.
struct SNetMsgHerbQuery : CNetworkEventData
{
    SNetMsgHerbQuery();
    int16_t m_nInstance = -1;
};

class CHerb : public CInstance_Game
{
  public:
    CHerb();
    ~CHerb() override;
    const char* GetLevelClassName() const override { return "CHerb"; }

    void Init() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return kHerbSaveSize; }
    int32_t Save(uint8_t* p_pData, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }

    bool IsFindable() const;
    static CHerb* GetFirst();
    static void ForgetAll();

    int32_t m_nHerbId = 0;
    CHerb* m_pNextHerb = nullptr;
};

// The findable herb nearest the point, strictly within the radius; null when none.
CHerb* FindNearestHerb(const SVector3& p_rPoint, float p_fRadius);
