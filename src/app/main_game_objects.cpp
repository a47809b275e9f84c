// The level objects of the main game: the factory receives messages
// 1200-1300, the level objects read the main game's level kind and time
// scale, and their per-frame step runs in the level update.

#include "app/gain_text.h"
#include "app/main_game.h"
#include "app/message_pool.h"
#include "app/placed_object_hooks.h"
#include "app/shelter_hooks.h"
#include "app/station_use_stand_in.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "ui/sprite2d.h"

#include <string>
#include <vector>

namespace
{
// The "+N" over an object, centred on its point of the 1280 x 720 screen in
// the menu font.
void DrawGainText(const SGainTextDraw& p_rDraw)
{
    // The cast is unchecked, so m_nFont must name a font resource; a null one draws nothing.
    auto* pFont = static_cast<CZunFont*>(GetResource(p_rDraw.m_nFont));
    if (pFont == nullptr || p_rDraw.m_sText.empty())
        return;
    const std::vector<TextCode> aCodes = GetGainTextCodes(p_rDraw.m_sText);
    pFont->SetHeight(p_rDraw.m_fHeight);
    float fWidth = 0.0f;
    float fHeight = 0.0f;
    pFont->MeasureText(aCodes.data(), &fWidth, &fHeight);
    // Half the measured size comes off each axis: text 40 wide and 20 high at y 300 gets y 290 and
    // an x 20 left of the adjusted one.
    float fX = AdjustWideX(p_rDraw.m_fX) - fWidth * 0.5f;
    float fY = p_rDraw.m_fY - fHeight * 0.5f;
    pFont->SetColor(p_rDraw.m_nColour);
    pFont->DrawTextBatched(&fX, &fY, aCodes.data(), p_rDraw.m_fSize, 0, false, 0);
}
} // namespace

// The codes end in 0, so data() can go to the font even for empty text. Without a character map
// the UTF-16 units pass unchanged.
std::vector<uint16_t> GetGainTextCodes(const std::u16string& p_sText)
{
    std::vector<uint16_t> aCodes;
    if (!HasCharacterMap())
    {
        aCodes.assign(p_sText.begin(), p_sText.end());
        aCodes.push_back(0);
        return aCodes;
    }
    std::string sPlain;
    // Codes 1 to 255 are kept as bytes and the rest become '?'; a 0 kept here would end c_str()
    // early.
    for (char16_t c : p_sText)
        sPlain.push_back(c > 0 && c < 256 ? static_cast<char>(c) : '?');
    aCodes.assign(sPlain.size() + 1, 0);
    ConvertCodePageToText(aCodes.data(), sPlain.c_str(), int32_t(aCodes.size()));
    return aCodes;
}

// Services, receiver and hooks are bound before OpenLevelObjects runs. The lambdas look up
// g_pMainGame at each call, so a null one answers false or does nothing.
void OpenGameLevelObjects()
{
    SLevelObjectServices& rServices = GetLevelObjectServices();
    rServices.m_fnIsStoryLevel = [] { return g_pMainGame != nullptr && g_pMainGame->IsStoryLevel(); };
    rServices.m_fnSetTimeScale = [](float p_fScale)
    {
        if (g_pMainGame != nullptr)
            g_pMainGame->SetTimeScale(p_fScale);
    };
    rServices.m_fnDrawGainText = &DrawGainText;
    GetMessageReceivers().m_fnCreateLevelObject = [](const SScriptMessage& p_rMessage)
    { CreateLevelObject(p_rMessage); };
    InstallPlacedObjectHooks();
    InstallShelterHooks();
    OpenLevelObjects();
}

// Decor closes before the level objects, and does so even when none are open.
void CloseGameLevelObjects()
{
    CloseGameDecor();
    if (AreLevelObjectsOpen())
        CloseLevelObjects();
    GetMessageReceivers().m_fnCreateLevelObject = nullptr;
}

void UpdateGameLevelObjects(bool p_bFrozen)
{
    if (AreLevelObjectsOpen())
    {
        UpdateLevelObjects(p_bFrozen);
        // Called while frozen too: UpdateGameDecor then stops moving the boomerangs but goes on
        // drawing them.
        UpdateGameDecor(p_bFrozen);
        if (!p_bFrozen)
        {
            UpdateStationUseStandIn();
            UpdateSafeRoomUseStandIn();
        }
    }
}
