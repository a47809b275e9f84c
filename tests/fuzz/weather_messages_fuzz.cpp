// What the weather reads from the other machine and from saves: the first
// byte picks the input (0 state message, 1 fast-forward, 2 lightning strike,
// 3 save record), the rest is its bytes. Whatever comes in, the weather stays
// in one of its six states with a known rain kind and amounts in [0, 1].
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "fx/weather.h"
#include "network/network_context.h"
#include "network/network_update.h"

namespace
{
bool Replica()
{
    return false;
}

void Check(const CFX_Meteo& m)
{
    if (m.m_nState < 0 || m.m_nState > 5 || m.m_nRainKind < 0 || m.m_nRainKind > 2)
        std::abort();
    for (float f : {m.m_fRain, m.m_fCloud, m.m_fSkinWetness, m.m_fWaterLevel, m.m_fCloudShade})
        if (!(f >= 0.0f && f <= 1.0f))
        {
            std::fprintf(stderr, "state %d kind %d rain %g cloud %g skin %g water %g shade %g\n", m.m_nState,
                         m.m_nRainKind, m.m_fRain, m.m_fCloud, m.m_fSkinWetness, m.m_fWaterLevel,
                         m.m_fCloudShade);
            std::abort();
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1)
        return 0;
    static Network::CNetworkContext s_Context;
    Network::CScopedContext Scope(&s_Context);
    static bool s_bStarted = Network::Start(2);
    (void)s_bStarted;
    GetEnvironmentServices().m_pfnIsHostOrOffline = &Replica;
    GetWeatherHooks().m_pfnPlayLoop = [](int32_t, float) -> SSoundVoice* { return nullptr; };
    GetWeatherHooks().m_pfnPlayThunder = [](int32_t, float, float) { return -1.0f; };
    GetWeatherHooks().m_pfnDrawFlash = [](int32_t) {};
    GetFxParticlePools().MakeCurrent();
    GetFxParticlePools().Clear();
    {
        CFX_Meteo m;
        const uint8_t* p = p_pData + 1;
        const int32_t n = int32_t(p_nSize - 1);
        switch (p_pData[0] % 4)
        {
        case 0:
            m.OnInstanceMessage(kMeteoStateMessage, p, n);
            break;
        case 1:
            m.OnInstanceMessage(kMeteoFastForwardMessage, p, n);
            break;
        case 2:
            m.m_pLightning->OnInstanceMessage(kLightningStrikeMessage, p, n);
            break;
        default:
            if (n >= 92)
                ReadMeteoSave(p);
            break;
        }
        g_fFxTimeStep = 0.1f;
        for (int i = 0; i < 3; ++i)
        {
            m.Update();
            GetFxParticlePools().Update();
        }
        g_fFxTimeStep = 0.0f;
        Check(m);
    }
    GetFxParticlePools().Clear();
    // References restart with each input (as at each level close).
    CNetworkInstance::ClearRegistry();
    return 0;
}
