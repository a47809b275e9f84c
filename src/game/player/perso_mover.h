// The player's mover: a model of one moving bone ("SK_Mover") whose own
// animations carry the body's root motion. A hit reaction or a finish move
// starts one of its animations where the player stands, facing the way the
// player faces, and the bone's travel from frame to frame is how far the
// player is carried.
#pragma once

#include <cstdint>
#include <memory>

#include "game/npc/anim_mover.h"

class CSarvelInstanceGame;

// The mover model the game loads: a render instance of the character
// folder's mover mesh that is never drawn, with its own animation player.
class CPersoMoverModel final : public IAnimMoverModel
{
  public:
    bool Load(const char* p_szModel, const char* p_szAnimations, int32_t p_nOption) override;
    int32_t FindNode(const char* p_szName) override;
    void Place(const SVector3& p_rPosition, const SVector3& p_rFacing, float p_fScale) override;
    void Play(int32_t p_nAnimation, float p_fBlend) override;
    SMatrix34 EvaluateNode(int32_t p_nNode) override;
    // A further animation file from that animation id on (the finish moves'
    // mover animations from 1000); false when it cannot be read.
    bool LoadAnimations(const char* p_szAnimations, int32_t p_nFirstAnimation);
    CSarvelInstanceGame* GetInstance() const { return m_pInstance; }

  private:
    CSarvelInstanceGame* m_pInstance = nullptr;
};

// The first animation id of the finish moves' mover animations.
inline constexpr int32_t kPersoFinishMoverSlot = 1000;
// The option the player's mover is made with.
inline constexpr int32_t kPersoMoverOption = 2;

// The player's mover motions of the hit reactions by damage type: -1 where
// the reaction has none (types 26 and 30).
int32_t GetPersoReactionMoverMotion(int32_t p_nDamageType);
