/*
 * Chooses the music mood of a level from what IMusicSituation reports and sends the matching track
 * back through the same interface. Update polls on a fixed period, tests the conditions in order
 * of priority and hands the winner to SetMood, which refuses repeats and changes that come too
 * soon. The situation is held by reference, so it must outlive the selector. The newest instance
 * is also published in a global pointer.
 */
#include "ui/music_selector.h"

#include "platform/log.h"

CGameMusicSelector* g_pGameMusicSelector = nullptr;

namespace
{
// Tracks of the music table.
constexpr int32_t kTrackMenu = 0;
constexpr int32_t kTrackNight = 1;
constexpr int32_t kTrackGiant = 2;
constexpr int32_t kTrackAmbientFirst = 3;
constexpr int32_t kTrackAmbientLast = 8;
constexpr int32_t kTrackActionFirst = 9;
constexpr int32_t kTrackActionLast = 13;
constexpr int32_t kTrackGameOver = 14;
} // namespace

CGameMusicSelector::CGameMusicSelector(IMusicSituation& p_rSituation) : m_rSituation(p_rSituation)
{
    g_pGameMusicSelector = this;
}

CGameMusicSelector::~CGameMusicSelector()
{
    // Clears the pointer only if it is still this instance, so destroying an old selector after a
    // new one was built leaves the new one registered.
    if (g_pGameMusicSelector == this)
        g_pGameMusicSelector = nullptr;
}

void CGameMusicSelector::Reset()
{
    m_nMood = e_Mood_None;
    m_fCheckTimer = 0.0f;
    // Starts well above k_fMinMoodTime, so the first mood after a reset is accepted at once.
    m_fSinceChange = 100.0f;
}

bool CGameMusicSelector::IsEnemyClass(uint32_t p_nGameClassCode)
{
    // The low five bits hold the kind and the next six the sub-kind. Code 0x1C3 has kind 3 but
    // sub-kind 14, so it is not counted.
    if ((p_nGameClassCode & 0x1Fu) != 3u)
        return false;
    const uint32_t nSubKind = (p_nGameClassCode >> 5) & 0x3Fu;
    return nSubKind != 14u && nSubKind != 20u && nSubKind != 22u && nSubKind != 24u;
}

int32_t CGameMusicSelector::CountEngagedEnemies() const
{
    int32_t nCount = 0;
    const int32_t nActive = m_rSituation.GetActiveCharacterCount();
    for (int32_t i = 0; i < nActive; ++i)
        if (IsEnemyClass(m_rSituation.GetGameClassCode(i)) && m_rSituation.HasRecentTargetActivity(i))
            ++nCount;
    return nCount;
}

void CGameMusicSelector::Update(float p_fDt)
{
    m_fCheckTimer -= p_fDt;
    m_fSinceChange += p_fDt;
    if (m_fCheckTimer > 0.0f)
        return;
    // Adding the period keeps the overshoot: a timer at -0.05 becomes 0.15. After a very long
    // frame it stays negative and the next frames check again until it has caught up.
    m_fCheckTimer += k_fCheckPeriod;

    // Every player dead: the game-over track, and nothing else is chosen
    // while it lasts (a session without players is not a game over).
    const int32_t nPlayers = m_rSituation.GetPlayerCount();
    bool bAllDead = nPlayers > 0;
    for (int32_t i = 0; i < nPlayers && bAllDead; ++i)
        bAllDead = m_rSituation.IsPlayerDead(i);
    if (bAllDead)
    {
        SetMood(e_Mood_GameOver);
        return;
    }

    const bool bTowerDefense = m_rSituation.HasTowerDefense();
    // None leaves the current mood alone. Outside tower defence and the menu level, 1 to 3 engaged
    // enemies match no branch, so fight music started by a fourth enemy goes on until the count is
    // back to 0.
    int32_t nMood = e_Mood_None;
    if (m_rSituation.IsAnyGiantInFight())
        nMood = e_Mood_Giant;
    else if (bTowerDefense ? !m_rSituation.IsTowerDefenseCalm() : CountEngagedEnemies() > 3)
        nMood = e_Mood_Fight;
    else if (m_rSituation.IsMenuLevel())
        nMood = e_Mood_MenuLevel;
    else if (bTowerDefense ? m_rSituation.IsTowerDefenseCalm() : CountEngagedEnemies() == 0)
        nMood = m_rSituation.IsNight() ? e_Mood_CalmNight : e_Mood_CalmDay;
    if (nMood != e_Mood_None)
        SetMood(nMood);
}

void CGameMusicSelector::SetMood(int32_t p_nMood)
{
    // A refused mood is not remembered; Update proposes it again at a later check if the situation
    // still calls for it.
    if (p_nMood == m_nMood || (m_fSinceChange < k_fMinMoodTime && p_nMood != e_Mood_GameOver))
        return;
    const int32_t nPrevious = m_nMood;
    m_nMood = p_nMood;
    m_fSinceChange = 0.0f;
    int32_t nTrack = kTrackMenu;
    bool bLoop = true;
    float fFade = 3.0f;
    switch (p_nMood)
    {
    case e_Mood_CalmDay:
        nTrack = m_rSituation.RandomRange(kTrackAmbientFirst, kTrackAmbientLast);
        fFade = nPrevious == e_Mood_Fight ? 5.0f : 3.0f;
        break;
    case e_Mood_CalmNight:
        nTrack = kTrackNight;
        break;
    case e_Mood_Fight:
        nTrack = m_rSituation.RandomRange(kTrackActionFirst, kTrackActionLast);
        fFade = 0.5f;
        break;
    case e_Mood_Giant:
        nTrack = kTrackGiant;
        fFade = 0.5f;
        break;
    case e_Mood_GameOver:
        nTrack = kTrackGameOver;
        bLoop = false;
        fFade = 0.3f;
        break;
    // The menu level lands here and keeps the values set above: the menu track, looped, with a 3
    // second fade.
    default:
        break;
    }
    LogPrint("Music mood %d -> %d: track %d, fade %.1f s\n", nPrevious, p_nMood, nTrack, double(fFade));
    m_rSituation.SwitchMusic(nTrack, bLoop, fFade);
}
