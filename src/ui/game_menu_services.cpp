#include "ui/game_menu_services.h"

#include <cstdio>

namespace
{
IGameMenuServices g_sNoServices;
IGameMenuServices* g_pServices = &g_sNoServices;
} // namespace

std::u16string IGameMenuServices::GetText(int p_nTextId) const
{
    char acBuffer[16];
    std::snprintf(acBuffer, sizeof(acBuffer), "#%d", p_nTextId);
    std::u16string sText;
    for (const char* p = acBuffer; *p != '\0'; ++p)
        sText.push_back(static_cast<char16_t>(*p));
    return sText;
}

void IGameMenuServices::MeasureText(int, const std::u16string& p_sText, float p_fSize, float& p_rWidth,
                                    float& p_rHeight) const
{
    // Without fonts: half the size per character.
    p_rWidth = 0.5f * p_fSize * static_cast<float>(p_sText.size());
    p_rHeight = p_fSize;
}

IGameMenuServices& GetGameMenuServices()
{
    return *g_pServices;
}

void SetGameMenuServices(IGameMenuServices* p_pServices)
{
    g_pServices = p_pServices != nullptr ? p_pServices : &g_sNoServices;
}
