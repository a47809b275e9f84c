#pragma once

// The in-game overlay: one object per loaded level that draws, once per
// gameplay frame, a status panel for every player of the level session (the
// left panel for the player on local input slot 0, the right panel for the
// other), plus the score details, the tower-defence status, the mouse cursor
// and the floating indicators. Everything is queued on the wide screen
// (1280 x 720) on list 9.
//
// The HUD reads the players and the level through IHudSession: the level
// session and the characters answer it once they exist; until then the game
// gives a stand-in and tests give fakes.

#include <cstdint>

#include "render/text/game_text.h"
#include "script/gameplay/level_services.h"

// One player as the panel shows it (the character's visible state).
struct SHudPlayer
{
    bool m_bLocalSlot0 = true;      // on local input slot 0: the left panel
    bool m_bLocallyOwned = true;
    bool m_bInventoryInUse = false; // the panel hides while the inventory is open
    bool m_bDayIntroOver = true;
    float m_fLife = 100.0f;
    float m_fMaxLife = 100.0f;
    // Need gauges: state 0 critical, 1 low, other good; fill 0..1.
    int32_t m_anGaugeState[3] = {2, 2, 2};
    float m_afGaugeFill[3] = {1.0f, 1.0f, 1.0f};
    bool m_abGaugeUnlocked[3] = {true, true, true};
    float m_fDodge = 1.0f;           // 1 when recharged
    int8_t m_anWear[3] = {0, 0, 0};  // worn-equipment percentages, 0 or less: nothing worn
    // The held item: catalogue index (negative: none), its count and second
    // value (negative: none), its icon texture and what the catalogue says.
    int32_t m_nHeldItem = -1;
    int32_t m_nCount = -1;
    int32_t m_nSecond = -1;
    int32_t m_nIconTexture = -1;
    int32_t m_nItemType = 0;
    bool m_bFuelWeapon = false;
    bool m_bElectrogun = false;
    bool m_bIncendiary = false;
    bool m_bExplosive = false;
    float m_fTorchTime = 0.0f;
    int32_t m_nFreeSkillPoints = 0;
    int32_t m_nRank = 0;
    bool m_bKeyboardMouse = false;
    bool m_bHidesCursor = false;
    bool m_bDead = false;
};

// The challenge score of a player, term by term.
struct SHudScoreDetails
{
    int32_t m_nScore = 0;
    int32_t m_nAccuracy = 0;
    int32_t m_nDamage = 0;
    int32_t m_nTime = 0;
    int32_t m_nKills = 0;
    int32_t m_nTimeLeft = 0;  // par time - level time, whole seconds (may be negative)
};

class IHudSession
{
public:
    virtual ~IHudSession() = default;
    virtual int32_t GetPlayerCount() const = 0;
    virtual bool GetPlayer(int32_t p_nIndex, SHudPlayer& p_rPlayer) const = 0;
    // The game clock: its time and this frame's step.
    virtual float GetClockTime() const = 0;
    virtual float GetTimeStep() const = 0;
    // The main game's frame mode: 0 menus, 1 gameplay.
    virtual int32_t GetFrameMode() const { return 1; }
    virtual bool IsTitleCardFinished() const { return true; }
    virtual bool IsStoryLevel() const { return false; }
    virtual bool IsOnlineGame() const { return false; }
    virtual void PlaySound2D(int32_t, float, float) {}
    // The score-details key, just pressed this frame.
    virtual bool WasScoreDetailsKeyPressed() const { return false; }
    virtual bool GetScoreDetails(int32_t, SHudScoreDetails&) const { return false; }
    virtual const TextCode* GetRankTitle(int32_t) const { return nullptr; }
    // The tower-defence level's manager, when there is one.
    virtual bool HasTowerDefense() const { return false; }
    virtual float GetDayPhase() const { return 0.0f; }
    virtual int32_t GetTowerDefenseScore() const { return 0; }
    virtual bool IsTowerDefenseCaptionShown() const { return false; }
    // The menus and the pointer (0..1000 on both axes).
    virtual int32_t GetTopMenu() const { return -1; }
    virtual bool QuestDialogWantsPointer() const { return false; }
    virtual bool GetPointer(float&, float&) const { return false; }
};

// Floating indicators over characters: the level services' six records
// (g_FloatingIndicators), handed out in order.
// Writes the index of the first free indicator and readies it; writes
// nothing when all six are in use.
void AcquireFloatingIndicator(int32_t* p_pIndex);
void ReleaseFloatingIndicators();

// The level session's menu-mode value (stored only).
void SetMenuMode(int32_t p_nMode);
int32_t GetMenuMode();

// Which window of a blinking need gauge a time falls in: 0 none, 1 the icon,
// 2 the percentage; and the blink period.
int32_t GetGaugeBlinkWindow(int32_t p_nGauge, int32_t p_nState, float p_fTime);
float GetGaugeBlinkPeriod(int32_t p_nState);

// The four two-digit groups of a packed counter (days, hours, minutes, seconds).
void SplitTwoDigitGroups(int32_t p_nPacked, int32_t p_anGroups[4]);

class CHud
{
public:
    // p_bLevelEntryZero: the level is entry 0 of the level table (no panels).
    CHud(IHudSession* p_pSession, bool p_bLevelEntryZero);
    ~CHud();
    CHud(const CHud&) = delete;
    CHud& operator=(const CHud&) = delete;

    void Draw();
    void DrawPlayerPanel(const SHudPlayer& p_rPlayer, bool p_bLeft, int32_t p_nPlayerIndex);
    void DrawScoreDetails(int32_t p_nPlayerIndex, bool p_bLeft);
    void DrawTowerDefenseStatus();

    void SetLayer(int32_t p_nLayer);
    void ResetView();
    void SetView(int32_t p_nView);

    void SetVisible(bool p_bVisible) { m_bVisible = p_bVisible; }
    bool IsVisible() const { return m_bVisible; }
    void SetIslandMap(bool p_bShown) { m_bIslandMap = p_bShown; }
    bool IsIslandMapShown() const { return m_bIslandMap; }
    int32_t GetTowerDefenseCounter() const { return m_nTowerDefenseCounter; }
    float GetEquipmentFade(int32_t p_nSide, int32_t p_nIndicator) const
    {
        return m_aafEquipmentFade[p_nSide][p_nIndicator];
    }
    IHudSession* GetSession() const { return m_pSession; }

    static bool IsScoreDetailsOn();
    static void SetScoreDetailsOn(bool p_bOn);

private:
    void DrawNeedGauges(const SHudPlayer& p_rPlayer, bool p_bLeft, float p_fX0, int32_t p_nMode);
    void DrawEquipment(const SHudPlayer& p_rPlayer, bool p_bLeft, float p_fX0, int32_t p_nMode);
    void DrawHeldItem(const SHudPlayer& p_rPlayer, bool p_bLeft, float p_fX0, int32_t p_nMode);

    IHudSession* m_pSession;
    bool m_abGaugeArmed[6] = {true, true, true, true, true, true};
    float m_fTimeStep = 0.0f;
    int32_t m_nView = 0;
    int32_t m_nLayer = 8;
    int32_t m_nTowerDefenseCounter = -1;
    bool m_bVisible = false;
    bool m_bIslandMap = false;
    float m_aafEquipmentFade[2][3] = {};
};

// The open level's HUD, null outside levels.
extern CHud* g_pHud;
void ReleaseHud();

// Fuel as a grid of pips, three to a column, from the bottom up.
void DrawFuelPips(float p_fUnits, int32_t p_nPips, float p_fX, float p_fY, float p_fScale, int32_t p_nMode);
// The mouse cursor, after the frame's menu or gameplay drawing.
void DrawMouseCursor(IHudSession* p_pSession);
