#pragma once

// The confirmation dialog: one class behind every yes/no question and short
// notice of the game menus. Each instance asks the question of its menu id and
// carries out that question's consequence when answered.

#include "ui/game_menu.h"

class CBaseButtonGame;

// What each dialog id asks.
struct SValidationKind
{
    int m_nMenuId;
    int m_nKind;
    int m_nBackLabel;
    int m_nValidateLabel;
    bool m_bBackEnabled;
    bool m_bValidateEnabled;
    int m_nDrawLayer;
    bool m_bAnyPlayer;
};

constexpr int k_nValidationKindCount = 30;
// The dialog ids in table order.
const SValidationKind* GetValidationKinds();
// The row of a menu id, null when the id is not a dialog.
const SValidationKind* FindValidationKind(int p_nMenuId);

class CMenuValidation : public CBaseMenuGame
{
public:
    static constexpr int k_nOnlineMenu = 40;
    static constexpr int k_nSearchingState = 7;
    static constexpr int k_nValidateSound = 138;

    CMenuValidation();

    void Update(float p_fTimeStep) override;
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    int GetKind() const { return m_nKind; }
    int GetDots() const { return m_nDots; }
    bool GetCloseFade() const { return m_bCloseFade; }
    CBaseButtonGame* GetValidateButton() const { return m_pValidate; }
    CBaseButtonGame* GetBackButton() const { return m_pBack; }

    static float ms_fDotsClock;
    static bool ms_bValidateSoundLatch;

private:
    void ValidateConsequence();
    void BackConsequence();
    // Leaves the game for the menu level with menu m opened afterwards.
    void LeaveTo(int p_nMenu);
    void AbandonGame(int p_nLocalMenu);
    void SwapControllers(int p_nSlot);
    void DrawLine(int p_nTextId, float p_fY, float p_fMaxWidth);

    int m_nDots = 0;
    bool m_bCloseFade = false;
    int m_nKind = 0;
    CBaseButtonGame* m_pValidate = nullptr;
    CBaseButtonGame* m_pBack = nullptr;
};
