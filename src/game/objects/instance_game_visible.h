// The visible interface of level objects: a replicated companion through
// which an object's instance messages reach the same object on every
// machine and turn into sounds, animations and footstep dust there.
#pragma once

#include <cstdint>

#include "network/network_visible_interface.h"

class CInstance_Game;

class CInstance_Game_VisibleInterface : public CNetworkVisibleInterface
{
  public:
    explicit CInstance_Game_VisibleInterface(int32_t p_nOwnerId);

    const char* GetClassName() override { return "CInstance_Game_VisibleInterface"; }
    bool WantsFirstUpdate() override { return true; }
    // Receive side of instance messages 3, 6 and 194-197.
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    // The per-frame light step (the owner's UpdateLights); nothing here.
    virtual void UpdateLightStep() {}

    // The owner on this machine (the world's instance of the owner id), or null.
    CInstance_Game* GetOwner() const;
    // Tests and tools may name the owner directly (no world).
    void SetOwnerOverride(CInstance_Game* p_pOwner) { m_pOwnerOverride = p_pOwner; }

  private:
    CInstance_Game* m_pOwnerOverride = nullptr;
};

// Repeat guards of the animation key sounds (the game time each group last played).
void ResetAnimKeySoundGuards();
