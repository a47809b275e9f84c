// A scripted character that walks the path given to its own level instance,
// looping, with its spline way and without collision (as the cinematic
// characters move). It stands in for the cinematic character class until
// that class exists; the sample level's figure is one.
#pragma once

#include "game/npc/npc_base.h"
#include "game/npc/npc_ways.h"

// The animation a walker loops while it walks (the sample figure's "walk").
constexpr int32_t kPathWalkerWalkAnimation = 1;

class CPathWalkerNpc : public CInstance_Npc
{
  public:
    CPathWalkerNpc();
    ~CPathWalkerNpc() override;
    void Init() override;
    void Restart() override;
    void UpdateLiving() override;
    // The path it walks (the level's path once its start has taken it over).
    bool GetPathPoints(std::vector<SVector3>& p_rPoints) const override;
    const char* GetLevelClassName() const override { return "CNpcCinematic"; }

    SNpcPath m_Path;
    // How far it walked and how many vertices it passed (logged at the end).
    float m_fWalked = 0.0f;
    int32_t m_nVerticesPassed = 0;
    // Whether its render model loops the walk animation.
    bool m_bWalkCyclePlaying = false;

  private:
    // Starts the walk loop on layer 0 of the render model's player; false
    // while the walker has no model or no animation of that id.
    bool PlayWalkCycle();
};

// Makes the level-object type of the cinematic characters build path walkers.
void RegisterPathWalkerNpcs();
