#include "app/game_control_bindings.h"

#include <SDL_keyboard.h>

#include <cmath>
#include <cstdio>

#include "input/key_index.h"
#include "network/saves/control_bindings.h"
#include "render/resources/resource_banks.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"

namespace
{
// Keys whose name is a game text (the cursor and editing block, the keys
// right of the space bar, the pad's Enter and divide).
struct SKeyText
{
    int32_t m_nCode;
    uint32_t m_nTextId;
};
constexpr SKeyText k_aKeyTexts[] = {
    {40, 138650},  {105, 138651}, {106, 138645}, {115, 138648}, {117, 138646}, {119, 138641},
    {120, 132992}, {121, 138642}, {122, 132994}, {123, 132995}, {124, 138644}, {125, 132997},
    {126, 138643}, {127, 138640}, {128, 138639}, {131, 138647}, {221, 138649},
};
constexpr uint32_t kFirstMouseText = 138599;
constexpr int32_t kMouseInputs = 18;
constexpr int32_t kMaxNameLength = 127;
constexpr uint32_t kCapColor = 0x808080u;
constexpr int32_t kCapSmall = 479, kCapMedium = 480, kCapLarge = 481;

// The text of an id when the bank holds it with characters.
const TextCode* AuthoredText(uint32_t p_nTextId)
{
    const auto* pText = static_cast<const TextCode*>(GetResource(p_nTextId));
    return pText != nullptr && pText[0] != 0 ? pText : nullptr;
}

// UTF-8 (SDL's names) to the bank's 8-bit code page, one byte a character:
// characters past 0xFF become '?'.
std::string Utf8ToLatin1(const char* p_szUtf8)
{
    std::string sOut;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(p_szUtf8); *p != 0;)
    {
        uint32_t c = *p++;
        int32_t nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (nMore > 0)
            c &= 0x3Fu >> nMore;
        for (; nMore > 0 && (*p & 0xC0) == 0x80; --nMore)
            c = (c << 6) | (*p++ & 0x3Fu);
        sOut.push_back(c >= 0x20 && c <= 0xFF && nMore == 0 ? char(c) : '?');
        if (sOut.size() >= size_t(kMaxNameLength))
            break;
    }
    return sOut;
}

std::basic_string<TextCode> CodePageToGameText(const std::string& p_sText)
{
    TextCode aText[kMaxNameLength + 1] = {};
    if (HasCharacterMap())
        ConvertCodePageToText(aText, p_sText.c_str(), kMaxNameLength + 1);
    else
        return AsciiToGameText(p_sText.c_str());
    return std::basic_string<TextCode>(aText, aText + TextLength(aText));
}

// The keyboard layout's name of a key index; the scan code's own name when
// the layout gives none.
std::string SystemKeyName(int32_t p_nCode)
{
    const SDL_Scancode eScancode = static_cast<SDL_Scancode>(ScancodeFromKeyIndex(p_nCode));
    if (eScancode == SDL_SCANCODE_UNKNOWN)
        return std::string();
    const SDL_Keycode nKey = SDL_GetKeyFromScancode(eScancode);
    const char* szName = nKey != SDLK_UNKNOWN ? SDL_GetKeyName(nKey) : "";
    if (szName == nullptr || szName[0] == 0)
        szName = SDL_GetScancodeName(eScancode);
    return szName != nullptr ? std::string(szName) : std::string();
}
} // namespace

std::basic_string<TextCode> GetControlKeyName(int32_t p_nCode, int32_t p_nKind)
{
    if (p_nKind == 1)
    {
        if (p_nCode < 0 || p_nCode >= kMouseInputs)
            return std::basic_string<TextCode>();
        if (const TextCode* pText = AuthoredText(kFirstMouseText + uint32_t(p_nCode)))
            return std::basic_string<TextCode>(pText, pText + TextLength(pText));
        char szName[32];
        std::snprintf(szName, sizeof(szName), "Mouse %d", p_nCode);
        return AsciiToGameText(szName);
    }
    if (p_nKind != 0 || p_nCode < 0)
        return std::basic_string<TextCode>();
    for (const SKeyText& r : k_aKeyTexts)
        if (r.m_nCode == p_nCode)
            if (const TextCode* pText = AuthoredText(r.m_nTextId))
                return std::basic_string<TextCode>(pText, pText + TextLength(pText));
    const std::string sName = SystemKeyName(p_nCode);
    if (!sName.empty())
        return CodePageToGameText(Utf8ToLatin1(sName.c_str()));
    char szName[32];
    std::snprintf(szName, sizeof(szName), "Key %d", p_nCode);
    return AsciiToGameText(szName);
}

int32_t CGameControlBindings::GetInputConfiguration(int32_t p_nPlayer) const
{
    if (p_nPlayer < 0 || p_nPlayer >= Saves::kBindingPlayers)
        return 1;
    return Saves::GetControlBindings().m_anUsePad[p_nPlayer];
}

bool CGameControlBindings::GetBinding(int32_t p_nPlayer, int32_t p_nGoal, int32_t& p_rCode, int32_t& p_rKind) const
{
    if (p_nPlayer < 0 || p_nPlayer >= Saves::kBindingPlayers || p_nGoal < 0 || p_nGoal >= Saves::kGoalCount)
        return false;
    const Saves::SControlBindings& r = Saves::GetControlBindings();
    p_rCode = r.m_anCodes[p_nPlayer][p_nGoal];
    p_rKind = r.m_anDevices[p_nPlayer][p_nGoal];
    return p_rCode >= 0;
}

// The key cap of a keyboard action of the keyboard player: the smallest cap
// that holds the name (the name shrinks to fit the largest), the name in the
// middle of it, outlined in black.
void CGameControlBindings::DrawKeyboardBinding(int32_t p_nRow, float p_fX, float p_fY, int32_t p_nMode,
                                               uint32_t p_nColor, float p_fSize)
{
    int32_t nPlayer = -1;
    for (int32_t i = 0; i < Saves::kBindingPlayers && nPlayer < 0; ++i)
        if (GetInputConfiguration(i) == 0)
            nPlayer = i;
    const int32_t nGoal = GetKeyboardActionGoal(p_nRow);
    int32_t nCode = -1, nKind = -1;
    if (nPlayer < 0 || nGoal < 0 || !GetBinding(nPlayer, nGoal, nCode, nKind))
        return;
    const std::basic_string<TextCode> sName = GetControlKeyName(nCode, nKind);
    if (sName.empty())
        return;
    const uint32_t nAlpha = p_nColor & 0xFF000000u;
    float h = p_fSize, w = 0.0f, fMeasuredHeight = 0.0f;
    MeasureHudText(sName.c_str(), h, w, fMeasuredHeight);
    // The caps stand one and a half text heights tall (the caps' pictures
    // are 32 texels high).
    const float fCapHeight = GetSpriteRegionHeight(kCapSmall);
    const float k = fCapHeight > 0.0f ? 1.5f * p_fSize / fCapHeight : 0.0f;
    int32_t nCap = kCapLarge;
    for (const int32_t nTry : {kCapSmall, kCapMedium})
        if (GetSpriteRegionWidth(nTry) * k * 0.8f > w)
        {
            nCap = nTry;
            break;
        }
    const float fRoom = GetSpriteRegionWidth(nCap) * k * 0.8f;
    while (w > fRoom && h > 1.0f)
    {
        h -= 0.2f;
        MeasureHudText(sName.c_str(), h, w, fMeasuredHeight);
    }
    DrawSpriteWide(p_fX + 3.0f, p_fY - GetSpriteRegionHeight(nCap) * k * 0.2f, nCap, k, k, kCapColor | nAlpha, true,
                   p_nMode, false, kListAboveMenus, false);
    DrawHudText(sName.c_str(), p_fX + GetSpriteRegionWidth(nCap) * k / 2.0f - w / 2.0f,
                p_fY + p_fSize / 2.0f - h / 2.0f, h, p_nColor, p_nMode, kListAboveMenus, 1.0f, nAlpha);
}
