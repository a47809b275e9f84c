/*
 * Keeps a light's values and lets the engine's light list reach a scene light through a separate
 * entry object. RegisterThroughEntry links the two both ways, and whichever is destroyed first
 * clears the other's pointer, so an entry can outlive its light and then answers with fixed
 * values.
 */
#include "scene/instances/sarvel_light.h"

#include <cstring>
#include <limits>

void CSarvelBaseLight::GetPosition(float p_afOut[4]) const { std::memcpy(p_afOut, m_afPosition, sizeof(m_afPosition)); }
void CSarvelBaseLight::GetColor(float p_afOut[4]) const { std::memcpy(p_afOut, m_afColour, sizeof(m_afColour)); }
void CSarvelBaseLight::GetDirection(float p_afOut[4]) const
{
    std::memcpy(p_afOut, m_afDirection, sizeof(m_afDirection));
}
void CSarvelBaseLight::GetUpVector(float p_afOut[4]) const { std::memcpy(p_afOut, m_afUp, sizeof(m_afUp)); }

void CSarvelBaseLight::SetPosition(float p_fX, float p_fY, float p_fZ, float p_fW)
{
    m_afPosition[0] = p_fX;
    m_afPosition[1] = p_fY;
    m_afPosition[2] = p_fZ;
    m_afPosition[3] = p_fW;
}

// While the light is off the value goes to the saved slot, so it stays dark: off at 2, set to 5,
// then on gives 5.
void CSarvelBaseLight::SetIntensity(float p_fValue)
{
    if (m_bSwitchedOff)
        m_fSavedIntensity = p_fValue;
    else
        m_fIntensity = p_fValue;
}

void CSarvelBaseLight::SwitchOff()
{
    // A second switch-off would save the 0 over the real intensity.
    if (m_bSwitchedOff)
        return;
    m_fSavedIntensity = m_fIntensity;
    m_fIntensity = 0.0f;
    m_bSwitchedOff = true;
}

void CSarvelBaseLight::SwitchOn()
{
    // On a lit light the saved value is not current, so copying it back would lose the intensity.
    if (!m_bSwitchedOff)
        return;
    m_fIntensity = m_fSavedIntensity;
    m_fSavedIntensity = 0.0f;
    m_bSwitchedOff = false;
}

void CSarvelInstanceLight::SetPosition(float p_fX, float p_fY, float p_fZ, float p_fW)
{
    CSarvelBaseLight::SetPosition(p_fX, p_fY, p_fZ, p_fW);
    // The instance's own position must follow the light's; w exists only in the base.
    m_vPosition = {p_fX, p_fY, p_fZ};
}

CSarvelInstanceLight::~CSarvelInstanceLight()
{
    if (m_pListEntry != nullptr)
        m_pListEntry->m_pLight = nullptr;
}

int32_t CSarvelInstanceLight::RegisterThroughEntry(uint32_t p_nMask)
{
    auto* pEntry = new CSarvelLightListEntry(this);
    m_pListEntry = pEntry;
    const int32_t n = SarvelEngine::RegisterLight(pEntry, p_nMask);
    // Deleting the refused entry also resets m_pListEntry, through the entry's destructor.
    if (n < 0)
        delete pEntry;
    return n;
}

CSarvelLightListEntry::~CSarvelLightListEntry()
{
    if (m_pLight != nullptr)
        m_pLight->m_pListEntry = nullptr;
}

void CSarvelLightListEntry::GetPosition(float p_afOut[4]) const
{
    if (m_pLight != nullptr)
        m_pLight->GetPosition(p_afOut);
    else
    {
        // Beyond the reach of any query.
        p_afOut[0] = p_afOut[1] = p_afOut[2] = std::numeric_limits<float>::max();
        p_afOut[3] = 0.0f;
    }
}

void CSarvelLightListEntry::GetColor(float p_afOut[4]) const
{
    if (m_pLight != nullptr)
        m_pLight->GetColor(p_afOut);
    else
        p_afOut[0] = p_afOut[1] = p_afOut[2] = p_afOut[3] = 0.0f;
}

void CSarvelLightListEntry::GetDirection(float p_afOut[4]) const
{
    if (m_pLight != nullptr)
        m_pLight->GetDirection(p_afOut);
    else
        p_afOut[0] = p_afOut[1] = p_afOut[2] = p_afOut[3] = 0.0f;
}
