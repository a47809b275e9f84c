#pragma once

// The online-status notice (menu 53): stacked over its caller, it darkens
// it and says the platform's user service is missing, and closes itself as
// soon as the service is there (at once, drawing nothing, when it already
// is). Validate only re-arms its buttons; Back closes it.

#include "ui/game_menu.h"

class CMenuOnlineCheckStatus : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 53;
    // The user service's status when it is there.
    static constexpr int k_nUserAvailable = 3;

    CMenuOnlineCheckStatus();
    void Update(float p_fTimeStep) override;
    void Render() override;
    void Open() override;
    void Close(int p_nResult) override;

    int m_nPhase = 1; // 1 waiting for the service, 0 the service is there
    bool m_bLeaving = true;
    bool m_bShowing = false;
};

// Lines of a box: line i of n centred at (480, 360 - 20 n + 40 i), size 30,
// in the given colour with the menu's fade.
void DrawTextLines(CBaseMenuGame& p_rMenu, const int* p_pnTextIds, int p_nCount, uint32_t p_nColor);
