// Switch-destructible props: physical props that weapon hits always damage
// and that set a script variable when they are destroyed (a level script's
// gameplay command gives them their health and variable). Gas canisters
// (factory type 456) are such props: they leak gas when a hit leaves them
// standing and blow up, throwing their pieces upward, striking the
// non-player characters around them and pushing the props within 500.
#pragma once

#include "game/objects/physic_instance.h"

constexpr int32_t kGasCanisterFactoryType = 456;
constexpr int32_t kGasCanisterMaxHits = 3;
constexpr float kGasCanisterPushRadius = 500.0f;
constexpr float kGasCanisterImpactReach = 400.0f;

class CSwitchDestructible : public CPhysicInstance
{
  public:
    void Init() override;
    void Explode(float p_fForce, const SVector3& p_rPoint, float p_fValue) override;
    const char* GetLevelClassName() const override { return "CSwitchDestructible"; }
    // The gameplay command's set-up (the first value is not used).
    virtual void Configure(float p_fIgnored, float p_fHealth, int32_t p_nScriptVariable);
    int32_t GetSwitchVariable() const { return m_nSwitchVariable; }

  protected:
    int32_t m_nSwitchVariable = -1;
};

class CGazContainer : public CSwitchDestructible
{
  public:
    ~CGazContainer() override;
    void Init() override;
    void Update() override;
    void ApplyHit(const SPropHit& p_rHit, bool p_bDelivered) override;
    void GetExplosionCentre(SVector3* p_pOut) override;
    void TakeDamage(const SPropHit& p_rHit) override;
    void Explode(float p_fForce, const SVector3& p_rPoint, float p_fValue) override;
    void Configure(float p_fIgnored, float p_fHealth, int32_t p_nScriptVariable) override;
    const char* GetLevelClassName() const override { return "CGazContainer"; }

    bool HasExploded() const { return m_bExploded; }
    int32_t GetHits() const { return m_nHits; }
    int32_t GetLeaks() const { return m_nLeaks; }

    bool m_bExploded = false;
    int32_t m_nLeakSound = -1;
    int32_t m_nSeenHits = 0;
    int32_t m_nHits = 0;
    int32_t m_nVariant = -1;

  private:
    // The leak's loop sound fades out (a new hit's jet brings its own).
    void StopLeakSound();

    int32_t m_nLeaks = 0;     // gas jets started
    uint8_t m_nLeakStop = 0; // the jets stop when the canister blows up
    SVector3 m_vLeakPoint = {0, 0, 0}; // where the leak sounds (the loop keeps the point)
};

// Gameplay command 1075 on an instance: false when it is no
// switch-destructible prop (kind 61).
bool ConfigureSwitchDestructible(int32_t p_nInstanceId, float p_fHealth, int32_t p_nScriptVariable);
