// The level objects of the main game: the factory receives messages
// 1200-1300, the level objects read the main game's level kind and time
// scale, and their per-frame step runs in the level update.

#include "app/main_game.h"
#include "app/message_pool.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"

void OpenGameLevelObjects()
{
    SLevelObjectServices& rServices = GetLevelObjectServices();
    rServices.m_fnIsStoryLevel = [] { return g_pMainGame != nullptr && g_pMainGame->IsStoryLevel(); };
    rServices.m_fnSetTimeScale = [](float p_fScale)
    {
        if (g_pMainGame != nullptr)
            g_pMainGame->SetTimeScale(p_fScale);
    };
    GetMessageReceivers().m_fnCreateLevelObject = [](const SScriptMessage& p_rMessage)
    { CreateLevelObject(p_rMessage); };
    OpenLevelObjects();
}

void CloseGameLevelObjects()
{
    if (AreLevelObjectsOpen())
        CloseLevelObjects();
    GetMessageReceivers().m_fnCreateLevelObject = nullptr;
}

void UpdateGameLevelObjects(bool p_bFrozen)
{
    if (AreLevelObjectsOpen())
        UpdateLevelObjects(p_bFrozen);
}
