#pragma once

// What the level's ground items look like: their world models, the pick-up
// highlight over the indicated ones, and a lying torch's smoke and light.
// Installed on the world item manager once the level's effects are open,
// taken away before the manager and the effects close.

#include <cstdint>
#include <unordered_map>

#include "fx/torch_fx.h"
#include "script/gameplay/world_item_manager.h"

struct SFxLight;

class CGameWorldItemPresenter final : public IWorldItemPresenter
{
  public:
    ~CGameWorldItemPresenter() override;

    bool DrawItem(const SWorldItem& p_rItem) override;
    void ShowIndicator(const SVector3& p_rPosition) override;
    void DrawTorch(const SWorldItem& p_rItem, const SVector3& p_rFlame, bool p_bIntenseSmoke,
                   float p_fLightIntensity) override;
    void ReleaseLight(const SWorldItem& p_rItem) override;
    float GetNightFactor() override;
    bool IsSphereInMainView(const SVector3& p_rCentre, float p_fRadius) override;
    float GetRainAmount() override;
    void DrawItemFlames(const SWorldItem& p_rItem, const SVector3& p_rAt) override;

    // Gives every borrowed light back and forgets the torches.
    void ReleaseAll();

  private:
    // Per ground torch, by network id.
    std::unordered_map<int32_t, STorchSmokeFx> m_Smoke;
    std::unordered_map<int32_t, SFxLight*> m_Lights;
    std::unordered_map<int32_t, STorchFlameFx> m_Flames;
};

// Beyond this distance from view 0's camera a ground item is not drawn.
constexpr float kWorldItemDrawDistance = 4000.0f;
// How far a ground item's model sphere is widened while it is drawn: a torch
// at night (as far as its light reaches), armour; -1 when it keeps its own.
constexpr float kTorchNightRadiusOffset = 550.0f;
constexpr float kArmourRadiusOffset = 200.0f;
float GetItemRadiusOffset(int32_t p_nItem, float p_fNightFactor);

// Level load (after the effects open) and level close (before the ground
// items and the effects go).
void OpenWorldItemPresenter();
void CloseWorldItemPresenter();
CGameWorldItemPresenter* GetWorldItemPresenter();
