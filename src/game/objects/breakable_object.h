// Breakable objects: props with health that thrown boomerangs wear down.
// Each hit flashes the prop red and shakes the camera; at zero health the
// host tells every machine that it breaks (a break animation, a harder shake,
// an optional script variable set to 1). While broken, each node of its
// model that sinks below the water surface splashes once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/objects/instance_game.h"
#include "network/base_trigger.h"

constexpr int32_t kBreakableObjectType = 1250;
constexpr uint32_t kBreakableObjectKind = 41;
constexpr int32_t kBreakableMsgSetup = 377;
constexpr int32_t kBreakableMsgModel = 470;
constexpr float kBreakableDefaultHealth = 200.0f;
constexpr float kBreakableFlashTime = 0.3f;

// The splash of a sinking node: rings (size 3 + 3 r) and droplets (15
// bursts). Unset: no effect.
struct SBreakableServices
{
    std::function<void(const SVector3&)> m_fnNodeSplash;
};
SBreakableServices& GetBreakableServices();

class CBreakableObject : public CInstance_Game
{
  public:
    class BreakEvent : public Network::ReliableEvent
    {
      public:
        BreakEvent() : Network::ReliableEvent(true) {}
        void OnTrigger() override;
        const char* GetClassName() override { return "BreakEvent"; }
    };

    CBreakableObject();

    void Init() override;
    void Restart() override;
    void PostUpdate() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    const char* GetLevelClassName() const override { return "CBreakableObject"; }

    // A thrown weapon's damage. Ignored at zero health; the host fires the
    // break when it reaches zero, a client only lowers its own count.
    void Damage(float p_fAmount);
    // The break on this machine (the event's handler).
    void OnBreak();

    float GetHealth() const { return m_fHealth; }
    float GetFlashTime() const { return m_fFlashTime; }
    bool IsFlashShown() const { return m_bFlashOverride; }
    int32_t GetNodeCount() const { return m_nNodeCount; }
    bool HasNodeSplashed(int32_t p_nNode) const;
    // The world height of a node of the model (its evaluated matrix).
    virtual bool GetNodeHeight(int32_t p_nNode, float* p_pHeight);

    float m_fMaxHealth = kBreakableDefaultHealth;
    float m_fHealth = kBreakableDefaultHealth;
    int32_t m_nIdleAnim = 0;
    int32_t m_nBreakAnim = 1;
    int32_t m_nScriptVariable = -1;
    float m_fFlashTime = 0.0f;
    float m_fFlashDuration = 1.0f;
    bool m_bFlashOverride = false; // the flash material is on the nodes
    std::vector<uint8_t> m_abNodeSplashed;
    int32_t m_nNodeCount = 0;
    BreakEvent m_BreakEvent;

  private:
    void SizeNodeArray();
    // Gives the render model this instance's rows after the mesh file's turn.
    void StandModelUp(CSarvelInstanceGame& p_rModel) const;
};

// Whether an instance is a breakable object (category 9, kind 41).
CBreakableObject* AsBreakableObject(CVantorInstance* p_pInstance);
