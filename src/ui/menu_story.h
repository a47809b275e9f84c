#pragma once

// The story continue-or-restart menu (menu 38): the chosen character holds
// progress in the story or in a one-shot-escape run; continue goes to the
// level start, start over asks (dialog 39) and then goes to the difficulty.

#include "ui/menu_local.h"

class CMenuStory : public CMenuSetupList
{
public:
    static constexpr int k_nMenuId = 38;
    static constexpr int k_nConfirmation = 39;

    CMenuStory();
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;
};
