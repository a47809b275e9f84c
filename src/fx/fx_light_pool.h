#pragma once

// Point lights that effects borrow from a fixed pool made once per level
// (the first few can cast shadows), and the camera shake that gameplay code
// and script command 1590 start: a timed record of the particle pools that
// hands each frame's step to one player's Target camera.

#include <cstdint>

class CSarvelInstanceLight;
struct SFxTimedEffect;

struct SFxLight
{
    CSarvelInstanceLight* m_pLight = nullptr;
    int32_t m_nEngineIndex = -1;
    bool m_bFree = true;
    uint8_t m_nKey = 0; // 1 shadow-casting, 0 ordinary

    // Gives the entry back: the light keeps its position and gives no light.
    void Release();
};
void ReleaseFxLight(SFxLight* p_pEntry);

constexpr int32_t kFxLightPoolSize = 50;
constexpr int32_t kFxLightPoolShadowCount = 5;

class CFxLightPool
{
  public:
    // Creates and registers the n engine lights (the engine light list owns
    // them from then on); the first s have key 1.
    CFxLightPool(int32_t p_nSize, int32_t p_nShadowCount);
    ~CFxLightPool();
    CFxLightPool(const CFxLightPool&) = delete;
    CFxLightPool& operator=(const CFxLightPool&) = delete;

    // The first free entry of the key; a key other than 0 falls back to an
    // ordinary light. Null when none is free.
    SFxLight* Acquire(int32_t p_nKey);
    int32_t CountFree() const;
    int32_t GetSize() const { return m_nCount; }
    SFxLight* GetEntry(int32_t p_nIndex)
    {
        return p_nIndex >= 0 && p_nIndex < m_nCount ? &m_pEntries[p_nIndex] : nullptr;
    }

  private:
    SFxLight* m_pEntries = nullptr;
    int32_t m_nCount = 0;
};

extern CFxLightPool* g_pFxLightPool;

// The shadow records of the lights manager, as the pool uses them: set up the
// record of a shadow-casting light, and set a light's shadow strength. They
// start as the lights manager's own (the set-up makes the manager when it is
// missing; the strength leaves a missing manager alone); tests may replace
// them, and null hooks do nothing.
struct SFxShadowLightHooks
{
    void (*m_pfnSetupShadowLight)(int32_t p_nEngineIndex, CSarvelInstanceLight* p_pLight) = nullptr;
    void (*m_pfnSetShadowStrength)(int32_t p_nEngineIndex, float p_fStrength) = nullptr;
    // Whether the light's shadow record has a map, and its shadow strength.
    bool (*m_pfnGetShadowMap)(int32_t p_nEngineIndex, float* p_pStrength) = nullptr;
};
SFxShadowLightHooks& GetFxShadowLightHooks();

namespace Fx
{
// Shakes player p's Target camera for the duration (seconds) with a strength in
// per cent (100 gives amplitude 0.05). Nothing happens when no timed record is
// free; values outside the camera's limits (kCameraShakeMaxDuration,
// kCameraShakeMaxStrength, negative or not finite) are refused with a log line.
void StartCameraShake(int32_t p_nPlayer, float p_fDuration, float p_fStrength);
// The shake timer's update: hands the frame's effects step to the camera.
void UpdateCameraShake(SFxTimedEffect* p_pRecord);
} // namespace Fx
