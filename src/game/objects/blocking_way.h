// Blocking ways: an invisible barrier tied to a blocking instance (a level
// instance whose collision model is the passage). While it is closed, a
// player who walks into the passage without meeting the way's condition
// makes the barrier show: a pulsing glow, a barrier that stops players, and
// a dialog line played once per approach. The condition is carrying the key
// item (the way then opens for good and leaves the world), the quest
// visibility of the object, or a quest's state.
#pragma once

#include <cstdint>
#include <string>

#include "game/objects/instance_game.h"

constexpr int32_t kBlockingWayType = 1656;
constexpr int32_t kBlockingWaySaveSize = 8;

enum EBlockingWayMode : int32_t
{
    e_BlockingWayItem = 0,
    e_BlockingWayQuestVisibility = 1,
    e_BlockingWayQuestState = 2
};

class CBlockingWay : public CInstance_Game
{
  public:
    CBlockingWay();
    ~CBlockingWay() override;
    const char* GetLevelClassName() const override { return "CBlockingWay"; }

    void Init() override;
    void Restart() override;
    void Update() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    uint32_t GetVisibleViewMask() override;
    int32_t GetSaveSize() override { return kBlockingWaySaveSize; }
    int32_t Save(uint8_t* p_pData, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }

    // The glow's alpha at a show time (0-255).
    static int32_t PulseAlpha(float p_fShowTime);
    static CBlockingWay* GetFirst();
    static void ForgetAll();

    int32_t m_nVoiceId = -1;
    std::string m_sVoiceName;
    CInstance_Polygonal* m_pBlockingInstance = nullptr;
    int32_t m_nRequiredItem = -1;
    int32_t m_nWidthAxis = 0;
    int32_t m_nUpAxis = 1;
    int32_t m_nQuestId = 0;
    int32_t m_nMode = e_BlockingWayItem;
    bool m_bShowing = false;
    bool m_bVoiceReady = true;
    float m_fShowTime = 0.0f;
    SVector3 m_vGlowCentre = {0, 0, 0};
    bool m_bOpened = false;
    CBlockingWay* m_pNextWay = nullptr;

  private:
    void LeaveWorld();
};

// Every showing way in the world becomes solid (true) or not; the player's
// movement step makes them solid around its own move.
void SetBlockingWaysSolid(bool p_bSolid);
