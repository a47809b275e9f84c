// NPC paths: a polyline placed in the level along which a scripted NPC
// walks. The path carries, per point, whether the NPC waits there and for
// how long (script message 303), and a value per segment for the ways.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/instance_game.h"

constexpr int32_t kNpcPathType = 11;
constexpr int32_t kNpcPathCapacity = 128;
constexpr int32_t kNpcPathPointMessage = 303;

struct SNpcPathPoint
{
    int32_t m_nWait = 0;
    float m_fWaitTime = 0.0f;
    int32_t m_nUnused = 0;
};

class CNpcPath : public CInstance_Game
{
  public:
    CNpcPath();
    ~CNpcPath() override;
    const char* GetLevelClassName() const override { return "CNpcPath"; }

    void Init() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    static int32_t GetCount();
    static CNpcPath* Get(int32_t p_nIndex);
    static void ForgetAll();

    std::vector<SNpcPathPoint> m_aPointSettings;
    std::vector<int32_t> m_anSegmentValues;
};
