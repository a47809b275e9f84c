// One-shot item generators: scatter items over the points of their polyline
// once, when the level script asks, in the islands of the one-shot-escape
// run. Each point takes at most one item while free points remain; items the
// players carry from island to island are kept away from where they were
// left. What the run's rules decide comes through SOneShotHooks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/objects/instance_game.h"

constexpr int32_t kItemOneShotGeneratorType = 1664;
constexpr float kCarriedItemDistance = 6000.0f;

struct SOneShotHooks
{
    std::function<bool()> m_fnIsOneShotEscapeLevel;
    std::function<int32_t()> m_fnCurrentIsland;
    std::function<bool()> m_fnIsTwoPlayers;
    // The run's island record: false when there is none.
    std::function<bool()> m_fnHasIslandRecord;
    // The run's locked item (-1 none), whether an item is among the carried
    // ones (and where it was left), whether the catalogue flags it important.
    std::function<int32_t()> m_fnLockedItem;
    std::function<bool(int32_t, SVector3*)> m_fnIsCarried;
    std::function<bool(int32_t)> m_fnIsImportant;
    // The world-item manager's drop (item, point, quantity, indicated).
    std::function<void(int32_t, const SVector3&, int32_t, bool)> m_fnDropItem;
};
SOneShotHooks& GetOneShotHooks();

class CItemOneShotGenerator : public CInstance_Game
{
  public:
    explicit CItemOneShotGenerator(bool p_bWithVirtualBase = true);
    ~CItemOneShotGenerator() override;

    void Init() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    const char* GetLevelClassName() const override { return "CItemOneShotGenerator"; }

    void AddItems(int32_t p_nItem, int32_t p_nCountAlone, int32_t p_nCountTwo, int32_t p_nMin, int32_t p_nMax,
                  bool p_bLast);
    bool CheckItem(int32_t p_nItem, bool* p_pCarried, SVector3* p_pLeftAt);
    int32_t GetPointCount() const;
    SVector3 GetPoint(int32_t p_nIndex) const;

    static void ForgetAll();

    std::vector<uint8_t> m_abPointUsed;
    int32_t m_nPointCount = 0;
    CItemOneShotGenerator* m_pNext = nullptr;
    // The points of a generator without a level polyline (tests, tools).
    std::vector<SVector3> m_avPoints;
};
