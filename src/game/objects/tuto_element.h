// Tutorial and recipe sheets: lying in the level for the players to pick up.
// Picking a tutorial sheet teaches its tutorial and shows it full screen;
// picking a recipe sheet teaches its recipe and opens the recipe book at it.
// A sheet whose tutorial or recipe the first player already knows does not
// appear. What a sheet asks of the players' records, the menus and the video
// comes through SSheetHooks, which the game installs.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/instance_game.h"

constexpr int32_t kTutoSheetType = 1655;
constexpr int32_t kRecipeSheetType = 1662;
constexpr uint16_t kSheetPickedMessage = 168;

struct SSheetHooks
{
    // Player records: whether player p knows tutorial or recipe n (1-based), and learning them.
    std::function<bool(int32_t, int32_t)> m_fnKnowsTutorial;
    std::function<void(int32_t, int32_t)> m_fnLearnTutorial;
    std::function<bool(int32_t, int32_t)> m_fnKnowsRecipe;
    std::function<void(int32_t, int32_t)> m_fnLearnRecipe;
    std::function<bool()> m_fnIsOnline;
    std::function<int32_t()> m_fnPlayerCount;
    // The level session's current menu player, and whether player 1 is in a menu screen.
    std::function<int32_t()> m_fnMenuPlayer;
    std::function<bool()> m_fnIsPlayer1InMenu;
    // Closes the inventory screens of this machine's players, then every open menu.
    std::function<void()> m_fnCloseMenus;
    // The steps of a recipe sheet's menus: close menus 2 and 3, clear the
    // stack for player 1's recipe book, open a recipe-book menu at a page.
    std::function<void()> m_fnCloseRecipeMenus;
    std::function<void()> m_fnClearMenusForPlayer1;
    std::function<void(int32_t, int32_t)> m_fnOpenRecipeBook;
    // The full-screen tutorial (the main game's video 4 with the sheet's number).
    std::function<void(int32_t)> m_fnShowTutorial;
};
SSheetHooks& GetSheetHooks();

// The recipe book's menu and page for a recipe number.
void GetRecipeBookPage(int32_t p_nRecipe, int32_t* p_pMenu, int32_t* p_pPage);

class CTutoElt : public CInstance_Game
{
  public:
    explicit CTutoElt(bool p_bWithVirtualBase = true);
    ~CTutoElt() override;

    void Init() override;
    void OnActivated() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    const char* GetLevelClassName() const override { return "CTutoElt"; }
    virtual void OnPicked();
    virtual bool IsRecipe() const { return false; }

    static CTutoElt* FindNear(const SVector3& p_rPoint);
    static CTutoElt* GetFirst();
    static void ForgetAll();

    int32_t m_nSheetId = -1;
    CTutoElt* m_pNext = nullptr;

  protected:
    void LoadSheetModel(const char* p_szModel, const char* p_szAnim, bool p_bHalfSpeed);
    void Leave();
};

class CReceipeElts : public CTutoElt
{
  public:
    explicit CReceipeElts(bool p_bWithVirtualBase = true) : CTutoElt(p_bWithVirtualBase) {}
    void Init() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    const char* GetLevelClassName() const override { return "CReceipeElts"; }
    void OnPicked() override;
    bool IsRecipe() const override { return true; }
};
