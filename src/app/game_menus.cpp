#include "app/game_menus.h"

#include <memory>

#include "app/main_game.h"
#include "ui/game_menu_services.h"
#include "ui/menu_list_game.h"

namespace
{
// The main game's answers to the menus; what it does not have yet keeps the
// menus' defaults (level changes, the online session and saves).
class CMainGameMenuServices final : public IGameMenuServices
{
public:
    explicit CMainGameMenuServices(MainGame& p_rGame) : m_rGame(p_rGame) {}

    void RequestQuit(float p_fDelay) override { m_rGame.RequestQuit(p_fDelay); }
    void SetFrameMode(int p_nMode) override { m_rGame.SetFrameMode(p_nMode); }
    bool IsMenuLevel() const override { return m_rGame.GetCurrentLevel() == 1; }

private:
    MainGame& m_rGame;
};

std::unique_ptr<CMainGameMenuServices> g_pServices;
std::unique_ptr<CMenuListGame> g_pMenus;
} // namespace

void CreateGameMenus(MainGame& p_rGame)
{
    g_pServices = std::make_unique<CMainGameMenuServices>(p_rGame);
    SetGameMenuServices(g_pServices.get());
    g_pMenus = std::make_unique<CMenuListGame>();
    g_pMenus->OpenMenu(CMenuListGame::k_nTitleMenu, true, false);
}

void RunGameMenus(float p_fTimeStep)
{
    if (!g_pMenus)
        return;
    g_pMenus->Update(p_fTimeStep);
    g_pMenus->Render();
}

CMenuListGame* GetGameMenus()
{
    return g_pMenus.get();
}
