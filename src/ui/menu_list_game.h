#pragma once

// The game's menu manager: builds every screen once at its fixed id, binds
// the seven menu actions to input goals, and keeps the launch and previous
// menu ids the screens share.

#include "ui/game_menu.h"
#include "ui/menu_list.h"

// A screen that stands at an id until its own screen is built: an empty
// page with a Validate button. Back (Escape, the pad's back, a right click)
// asks the quit question (dialog 0) over it.
class CMenuStandIn : public CBaseMenuGame
{
public:
    static constexpr int k_nQuitDialog = 0;
    CMenuStandIn();
    void Render() override;
    void Close(int p_nResult) override;
};

class CMenuListGame : public CEIHM_MenuList
{
public:
    static constexpr int k_nMenuCount = 87;
    static constexpr int k_nStackDepth = 10;
    static constexpr int k_nTitleMenu = 22;

    CMenuListGame();

    void SetLaunchMenu(int p_nId) { m_nLaunchMenu = p_nId; }

    int m_nPreviousMenu = -1;
    int m_nLaunchMenu = -1;
};

// The ids that hold a screen (built screens, dialogs and stand-ins), in
// increasing order.
const int* GetGameMenuIds(int& p_rCount);
