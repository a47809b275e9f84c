#pragma once

// The engine light list: every light that may reach geometry, with its mask,
// the per-frame reports of the strongest lights around a sphere, and the two
// ambient colours of the scene.

#include <cstdint>

namespace SarvelEngine
{

constexpr int32_t kLightCandidateLimit = 128;

// A light the scene layer implements.
class IBaseLightInfo
{
  public:
    virtual ~IBaseLightInfo() = default;
    virtual void GetPosition(float p_afOut[4]) const = 0;
    virtual float GetRange() const = 0;
    virtual float GetIntensity() const = 0;
    virtual int32_t GetKind() const { return 0; }
    virtual void GetColor(float p_afOut[4]) const
    {
        p_afOut[0] = p_afOut[1] = p_afOut[2] = p_afOut[3] = 1.0f;
    }
    virtual void GetDirection(float p_afOut[4]) const
    {
        p_afOut[0] = p_afOut[1] = p_afOut[3] = 0.0f;
        p_afOut[2] = 1.0f;
    }
};

class IBaseSpotLight : public IBaseLightInfo
{
};

class IBaseDirLight : public IBaseLightInfo
{
};

struct SLightInfoInstance
{
    IBaseLightInfo* m_pLight;
    uint32_t m_nMask;
};

// One answered query (frame pool): centre and radius, mask, then the lights,
// strongest first.
struct alignas(16) CFindLightReport
{
    float m_afSphere[4];
    uint32_t m_nMask;
    uint32_t m_nLightCount;
    IBaseLightInfo* m_apLights[1]; // m_nLightCount entries
};

void InitLights();
// The light's index; the list owns the light from here (deleted by ResetLights).
// -1 when the level pool has no room for a larger list.
int32_t RegisterLight(IBaseLightInfo* p_pLight, uint32_t p_nMask);
IBaseLightInfo* GetLight(int32_t p_nIndex);
int32_t GetLightCount();
int32_t GetLightCapacity();
// A report index, or -1 when no light qualifies or no report can be made.
int32_t FindLights(float p_fX, float p_fY, float p_fZ, float p_fRadius, float p_fExtraRange, int32_t p_nMaxCount,
                   uint32_t p_nMask);
const CFindLightReport* GetLightReport(int32_t p_nReport);
int32_t GetLightReportCount(int32_t p_nReport);
void ResetLightReports();
void ResetLights();
void SetAmbientColor(const float p_afColor[4]);
void SetSecondaryAmbientColor(const float p_afColor[4]);
void GetAmbientColor(float p_afOut[4]);
void GetSecondaryAmbientColor(float p_afOut[4]);

} // namespace SarvelEngine
