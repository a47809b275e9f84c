// Tutorial zones: while a player stands inside the zone and the action it
// teaches has not been done yet, three lines of help show in the middle of
// the screen. Seven level-wide records say which actions were done and when;
// the game code that sees an action done marks it.
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"

constexpr int32_t kTutoActionFirstType = 1850;
constexpr int32_t kTutoActionLastType = 1856;
constexpr int32_t kTutoActionCount = 7;
constexpr int32_t kTutoActionParamsMessage = 337;
constexpr float kTutoActionFlashTime = 6.0f;

enum ETutoAction : int32_t
{
    e_TutoFireLit = 0,
    e_TutoBrambleCleared = 1,
    e_TutoPropExploded = 2,
    e_TutoWeaponPartsHeld = 3,
    e_TutoWeaponReceived = 4,
    e_TutoRootHeld = 5,
    e_TutoTimed = 6
};

struct STutoActionDone
{
    bool m_bDone = false;
    float m_fTime = 0.0f;
};

class CTutoAction : public CInstance_Game
{
  public:
    explicit CTutoAction(int32_t p_nVariant);
    ~CTutoAction() override;
    const char* GetLevelClassName() const override { return "CTutoAction"; }

    void Init() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    // Marks an action done at the current game time (variants outside 0..6 are ignored).
    static void SetActionDone(int32_t p_nVariant);
    static const STutoActionDone& GetActionDone(int32_t p_nVariant);
    static void ResetActions();

    bool m_bActive = true;
    int32_t m_nTextId = -1;
    int32_t m_nVariant = 0;

  private:
    void DrawPrompt(int32_t p_nSlot);
};

// The centred help-text panel: line count texts from the first text id, one
// under the other at y, each on its own panel, with the button icon after
// the first line when asked.
void DrawCenteredTextLines(int32_t p_nFirstText, int32_t p_nLineCount, bool p_bWithIcon, float p_fY, float p_fAlpha);
