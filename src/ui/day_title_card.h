#pragma once

// The day title card shown when a level starts (6 s, then a 1.5 s fade):
// the day's pictures and texts over the game, with the menus that show over
// it.

#include <cstdint>
#include <string>

class CDecorMenuPattern16;

class CDayTitleCard
{
  public:
    CDayTitleCard();
    ~CDayTitleCard();
    CDayTitleCard(const CDayTitleCard&) = delete;
    CDayTitleCard& operator=(const CDayTitleCard&) = delete;

    void Reset();
    void Update();
    // The card over the game (nothing once finished, or over a video in
    // gameplay-with-video mode 3).
    void Draw(int32_t p_nFrameMode);
    void DrawBackground(float p_fAlpha);
    // The two pictures, each growing taller over its first seconds.
    void DrawPictures(float p_fPicture1, float p_fPicture2);
    // The texts of the card for a view: title, the hour shown, the players
    // line, the status of player 0's needs, and on tower-defence levels the
    // best saved score with its captions.
    void DrawTexts(float p_fAlpha, int32_t p_nView);
    // The open menus that show over the card (ids 47, 21 and 67), above it,
    // with text in the 960 x 720 menu space. Returns how many were drawn.
    int32_t DrawMenusOver();
    bool IsFinished() const { return m_nState == 2; }

    // Element alphas of this frame (text panel, first and second picture,
    // whole card), as the drawing uses them.
    void GetAlphas(float* p_pText, float* p_pPicture1, float* p_pPicture2, float* p_pOverall) const;

    int32_t m_nState = 0;
    float m_fStateTimer = 0.0f;
    float m_afTimers[3] = {-0.3f, -0.3f, -0.3f}; // text panel, picture 1, picture 2
    int32_t m_nHourShown = -1;
    CDecorMenuPattern16* m_pPattern = nullptr;
};
extern CDayTitleCard* g_pDayTitleCard;

// Told when the card's first 6 s have passed (the player characters end
// their intro) and when it has finished; null: nobody listens. The card also
// asks what it shows; null entries answer as a one-player level with no
// pressing needs, no escape run and no tower defence.
struct SDayTitleCardHooks
{
    void (*m_pfnIntroEnded)() = nullptr;
    void (*m_pfnFinished)() = nullptr;
    int32_t (*m_pfnPlayerCount)() = nullptr;
    // Player 0's unlocked survival gauges below their warning level (0..3).
    int32_t (*m_pfnPressingNeeds)() = nullptr;
    // The hour carried by an escape run past its first island, else -1.
    int32_t (*m_pfnEscapeRunHour)() = nullptr;
    // On a tower-defence level: the best saved score and the pair (0..4)
    // holding it; false elsewhere.
    bool (*m_pfnBestTowerDefense)(int32_t* p_pScore, int32_t* p_pPair) = nullptr;
};

// Texts and pictures of the card (ids of the game's bank 0).
constexpr uint32_t kDayCardPictureLeft = 65780;
constexpr uint32_t kDayCardPictureRight = 65779;
constexpr uint32_t kDayCardTitleText = 133936;
constexpr uint32_t kDayCardStartText = 133937;
constexpr uint32_t kDayCardPlayersText = 133939; // + 1 for two players
constexpr uint32_t kDayCardStatusText = 133941;  // + the count of pressing needs
constexpr uint32_t kDayCardTowerDefenseText = 141424;
// The hour shown on the card (minute 0) as game text.
std::basic_string<uint16_t> FormatDayCardHour(int32_t p_nHour);
// The caption under the tower-defence score for the pair holding it.
uint32_t GetDayCardTowerDefenseCaption(int32_t p_nPair);
// A score as four two-digit groups, most significant first.
void SplitDayCardScore(int32_t p_nScore, int32_t p_anGroups[4]);
SDayTitleCardHooks& GetDayTitleCardHooks();
