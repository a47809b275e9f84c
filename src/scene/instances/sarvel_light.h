// Engine lights of the scene: a light with its position, direction, colour,
// two ranges, two spot values and up vector that can be switched off and on
// without losing its intensity, and the light that is also a world instance.
#pragma once

#include <cstdint>

#include "render/engine/engine_lights.h"
#include "scene/world/vantor_instance.h"

// Types 0 to 5 as the light files give them (5 is the spot).
constexpr int32_t kSarvelLightSpot = 5;

class CSarvelBaseLight : public SarvelEngine::IBaseSpotLight
{
  public:
    CSarvelBaseLight() = default;
    ~CSarvelBaseLight() override = default;

    // The engine light list's operations (range = range 1, kind = type).
    void GetPosition(float p_afOut[4]) const override;
    float GetRange() const override { return m_fRange1; }
    float GetIntensity() const override { return m_fIntensity; }
    int32_t GetKind() const override { return m_nType; }
    void GetColor(float p_afOut[4]) const override;
    void GetDirection(float p_afOut[4]) const override;

    float GetRange1() const { return m_fRange1; }
    float GetRange2() const { return m_fRange2; }
    int32_t GetType() const { return m_nType; }
    float GetSpotValue1() const { return m_fSpotValue1; }
    float GetSpotValue2() const { return m_fSpotValue2; }
    void GetUpVector(float p_afOut[4]) const;
    int32_t GetIndex() const { return m_nIndex; }
    virtual void SetPosition(float p_fX, float p_fY, float p_fZ, float p_fW);
    // While switched off only the value SwitchOn restores changes.
    void SetIntensity(float p_fValue);
    void SwitchOff();
    void SwitchOn();
    bool IsSwitchedOff() const { return m_bSwitchedOff; }

    int32_t m_nLightId = 0; // -1 for the lights of ".li2" files
    int32_t m_nType = 0;
    float m_afDirection[4] = {0, 0, 0, 0};
    float m_afColour[4] = {0, 0, 0, 0};
    float m_fRange1 = 0.0f;
    float m_fRange2 = 0.0f;
    float m_fSpotValue1 = 0.0f;
    float m_fSpotValue2 = 0.0f;
    float m_afUp[4] = {0, 1, 0, 0};
    // Texture a spot light with a cone (type 6) projects; -1 the default.
    int32_t m_nProjectionTexture = -1;
    int32_t m_nIndex = -1;
    float m_afPosition[4] = {0, 0, 0, 0};
    float m_fIntensity = 0.0f;
    float m_fSavedIntensity = 0.0f;
    bool m_bSwitchedOff = false;
};

// The instance part of a light: kind 5, in no cell; it draws and collides with nothing.
class CSarvelLightInstancePart : public CVantorInstance
{
  public:
    CSarvelLightInstancePart() { m_nFlags = e_VantorKindRenderLight; }
};

class CSarvelLightListEntry;

class CSarvelInstanceLight : public CSarvelBaseLight, public CSarvelLightInstancePart
{
  public:
    CSarvelInstanceLight() = default;
    ~CSarvelInstanceLight() override;
    CSarvelInstanceLight(const CSarvelInstanceLight&) = delete;
    CSarvelInstanceLight& operator=(const CSarvelInstanceLight&) = delete;
    // Also moves the instance part.
    void SetPosition(float p_fX, float p_fY, float p_fZ, float p_fW) override;
    CVantorInstance* GetInstancePart() { return this; }
    // A light in the world's instance table belongs to the world, which
    // deletes its instances: the engine light list then holds an entry that
    // speaks for it (and that the list deletes). -1 when the list is full.
    int32_t RegisterThroughEntry(uint32_t p_nMask);

  private:
    friend class CSarvelLightListEntry;
    CSarvelLightListEntry* m_pListEntry = nullptr;
};

// The light list's entry for a light it does not own; once the light is
// gone the entry lies out of reach of every query.
class CSarvelLightListEntry : public SarvelEngine::IBaseSpotLight
{
  public:
    explicit CSarvelLightListEntry(CSarvelInstanceLight* p_pLight) : m_pLight(p_pLight) {}
    ~CSarvelLightListEntry() override;
    CSarvelLightListEntry(const CSarvelLightListEntry&) = delete;
    CSarvelLightListEntry& operator=(const CSarvelLightListEntry&) = delete;
    void GetPosition(float p_afOut[4]) const override;
    float GetRange() const override { return m_pLight != nullptr ? m_pLight->GetRange() : 0.0f; }
    float GetIntensity() const override { return m_pLight != nullptr ? m_pLight->GetIntensity() : 0.0f; }
    int32_t GetKind() const override { return m_pLight != nullptr ? m_pLight->CSarvelBaseLight::GetKind() : 0; }
    void GetColor(float p_afOut[4]) const override;
    void GetDirection(float p_afOut[4]) const override;
    CSarvelInstanceLight* GetLight() const { return m_pLight; }

  private:
    friend class CSarvelInstanceLight;
    CSarvelInstanceLight* m_pLight;
};
