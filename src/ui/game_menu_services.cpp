/*
 * Holds the one pointer through which menus reach the rest of the game, and the base-class answers
 * given while nothing else is bound. GetGameMenuServices dereferences that pointer without a test;
 * this holds because it starts at a static base object and SetGameMenuServices replaces null with
 * the same object. Text falls back to numbered placeholders and estimated widths, while the
 * pressure queries go to the input devices.
 */
#include "ui/game_menu_services.h"

#include <cstdio>
#include <vector>

#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/pc_paddle.h"
#include "network/saves/control_bindings.h"
#include "ui/sprite2d.h"

namespace
{
IGameMenuServices g_sNoServices;
IGameMenuServices* g_pServices = &g_sNoServices;
} // namespace

std::u16string IGameMenuServices::GetText(int p_nTextId) const
{
    char acBuffer[16];
    // The longest result, # followed by -2147483648, takes 12 characters and a terminator, so it
    // fits the 16 bytes.
    std::snprintf(acBuffer, sizeof(acBuffer), "#%d", p_nTextId);
    std::u16string sText;
    for (const char* p = acBuffer; *p != '\0'; ++p)
        sText.push_back(static_cast<char16_t>(*p));
    return sText;
}

std::u16string IGameMenuServices::ConvertCodePage(const char* p_szText, size_t p_nMax) const
{
    std::u16string sText;
    if (p_szText == nullptr || p_nMax == 0)
        return sText;
    if (HasCharacterMap())
    {
        // One zeroed element more than p_nMax; the loop below ends after p_nMax characters or at
        // the first zero code.
        std::vector<uint16_t> aCodes(p_nMax + 1, 0);
        ConvertCodePageToText(aCodes.data(), p_szText, int32_t(aCodes.size()));
        for (size_t i = 0; i < p_nMax && aCodes[i] != 0; ++i)
            sText.push_back(static_cast<char16_t>(aCodes[i]));
        return sText;
    }
    // The cast goes through unsigned char so that byte 0xE9 becomes 0x00E9 and not a sign-extended
    // 0xFFE9.
    for (size_t i = 0; p_szText[i] != '\0' && i < p_nMax; ++i)
        sText.push_back(static_cast<char16_t>(static_cast<unsigned char>(p_szText[i])));
    return sText;
}

void IGameMenuServices::MeasureText(int, const std::u16string& p_sText, float p_fSize, float& p_rWidth,
                                    float& p_rHeight) const
{
    // Without fonts: half the size per character.
    p_rWidth = 0.5f * p_fSize * static_cast<float>(p_sText.size());
    p_rHeight = p_fSize;
}

float IGameMenuServices::GetPadButtonPressure(int p_nPad, int p_nButton) const
{
    CPCPaddle* pPad = CPCPaddle::GetInstance(p_nPad);
    return pPad != nullptr ? pPad->GetPressure(p_nButton) : 0.0f;
}

float IGameMenuServices::GetKeyPressure(int p_nKey) const
{
    CKeyboardNexGen* pKeyboard = CKeyboardNexGen::GetInstance(0);
    return pKeyboard != nullptr ? pKeyboard->GetPressure(p_nKey) : 0.0f;
}

float IGameMenuServices::GetMousePressure(int p_nInput) const
{
    CMouseNexGen* pMouse = CMouseNexGen::GetInstance(0);
    return pMouse != nullptr ? pMouse->GetPressure(p_nInput) : 0.0f;
}

void IGameMenuServices::SaveControlBindings()
{
    Saves::SaveControlBindings();
    Saves::ApplyControlBindings();
}

IGameMenuServices& GetGameMenuServices()
{
    return *g_pServices;
}

void SetGameMenuServices(IGameMenuServices* p_pServices)
{
    // The pointer is only borrowed: a bound object has to stay alive until another one is bound.
    g_pServices = p_pServices != nullptr ? p_pServices : &g_sNoServices;
}
