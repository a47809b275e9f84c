#pragma once

// The input choice (menu 81), the controls entry of help and options: key
// remapping (15), the controls picture (55) and the pad configuration (83).
// The key remapping is locked while player 1 plays on the keyboard: only one
// player can use it.

#include "ui/game_menu.h"

class CButtonGameList;

// What the input choice hands the key remapping: the player it configures
// and the input configuration it stores for that player.
struct SKeyRemapRequest
{
    int m_nPlayer = 0;
    int m_nConfiguration = 0;
};
SKeyRemapRequest& GetKeyRemapRequest();

class CMenuChooseInput : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 81;
    static constexpr int k_nRows = 3;

    CMenuChooseInput();
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    CButtonGameList* GetEntry(int p_nRow) const;
    int FocusedRow() const;
};
