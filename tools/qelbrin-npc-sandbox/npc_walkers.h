// The walker zombie scenario of the sandbox: eight walkers spreading their
// approach round a player, the swings of an attack loop (and one walker
// without its left arm), the moan gap of eight walkers near the camera, the
// run decisions of difficulty 0, the ammunition drops of 100 kills, and the
// bytes of the zombie payload records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace NpcSandbox
{
struct SWalkerTrace
{
    std::vector<float> m_afApproachOffsets; // sideways, from the line to the target
    std::vector<float> m_afSwings;          // times of the blows sent to the player
    std::vector<float> m_afSwingsNoLeftArm;
    std::vector<float> m_afMoans;
    int32_t m_nRunsOfTen = -1;
    int32_t m_nAmmoDropsOfHundred = -1; // -1: no catalogue item to drop
};
SWalkerTrace RunWalkerScenario(FILE* p_pOut);
// Walkers chasing two players: one frame of their behaviour and movement.
class CWalkerBench
{
  public:
    explicit CWalkerBench(int32_t p_nWalkers);
    ~CWalkerBench();
    void Frame();
    int32_t WithTarget() const;

  private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};

// The seven zombie payload records filled with sample values, byte by byte.
void DumpZombiePayloads(FILE* p_pOut);
} // namespace NpcSandbox
