// The render instance of a player character: a game render instance that
// asks its character for the blends between animations and hands the
// animation keys of the base and upper-body layers to it.
#pragma once

#include "scene/instances/sarvel_instance_game.h"

class CPersonnage;

class CSarvelPerso : public CSarvelInstanceGame
{
  public:
    explicit CSarvelPerso(CPersonnage* p_pOwner) : m_pPerso(p_pOwner) {}
    ~CSarvelPerso() override = default;

    CPersonnage* GetPerso() const { return m_pPerso; }
    void ClearPerso() { m_pPerso = nullptr; }

    // Once the body is drawn, the item in its hand and the worn pieces are
    // placed and drawn.
    void UpdateVisual(uint32_t p_nFlags) override;
    bool GetTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlendTime, int32_t p_nLayer) override;
    // Keys of layers 0 and 9 go to the character; other layers' are ignored.
    void OnAnimCustomKey(const SarvelEngine::SAnimCustomKey& p_rKey, int32_t p_nLayer) override;

  private:
    CPersonnage* m_pPerso;
};
