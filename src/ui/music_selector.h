#pragma once

// The level's music follows the situation: calm tracks by day, the night
// track, action tracks while several enemies fight, the giant's track, the
// menu track in the menu level and the game-over track when every player is
// dead. The situation is checked five times a second; the mood changes at
// most once every 7 seconds, except for game over.

#include <cstdint>

// What the selector reads of the level and where it sends the music. The
// level session, the active characters and the day clock answer it; tests
// give fakes.
class IMusicSituation
{
public:
    virtual ~IMusicSituation() = default;
    // Players of the session and whether every one of them is dead (false
    // without players).
    virtual int32_t GetPlayerCount() const = 0;
    virtual bool IsPlayerDead(int32_t p_nPlayer) const = 0;
    virtual bool IsAnyGiantInFight() const { return false; }
    // The tower-defence manager of the level, when there is one, and its calm flag.
    virtual bool HasTowerDefense() const { return false; }
    virtual bool IsTowerDefenseCalm() const { return true; }
    // Characters of the previous frame's active list.
    virtual int32_t GetActiveCharacterCount() const { return 0; }
    virtual uint32_t GetGameClassCode(int32_t) const { return 0; }
    virtual bool HasRecentTargetActivity(int32_t) const { return false; }
    virtual bool IsMenuLevel() const { return false; }
    virtual bool IsNight() const { return false; }
    // A uniform draw in [p_nLow, p_nHigh].
    virtual int32_t RandomRange(int32_t p_nLow, int32_t p_nHigh) { return p_nLow + (p_nHigh - p_nLow) / 2; }
    // Cross-fades the music to a track of the music table.
    virtual void SwitchMusic(int32_t p_nTrack, bool p_bLoop, float p_fFadeTime) = 0;
};

class CGameMusicSelector
{
public:
    enum EMood : int32_t
    {
        e_Mood_None = 0,
        e_Mood_CalmDay = 1,
        e_Mood_CalmNight = 2,
        e_Mood_Fight = 3,
        e_Mood_Giant = 4,
        e_Mood_MenuLevel = 5,
        e_Mood_GameOver = 6,
    };
    static constexpr float k_fCheckPeriod = 0.2f;
    static constexpr float k_fMinMoodTime = 7.0f;

    explicit CGameMusicSelector(IMusicSituation& p_rSituation);
    ~CGameMusicSelector();
    CGameMusicSelector(const CGameMusicSelector&) = delete;
    CGameMusicSelector& operator=(const CGameMusicSelector&) = delete;

    void Reset();
    void Update(float p_fDt);
    void SetMood(int32_t p_nMood);

    int32_t GetMood() const { return m_nMood; }
    // Engaged enemies of the active list: kind 3, not one of the sub-kinds
    // that never count, with recent target activity.
    int32_t CountEngagedEnemies() const;
    static bool IsEnemyClass(uint32_t p_nGameClassCode);

private:
    IMusicSituation& m_rSituation;
    float m_fCheckTimer = 0.0f;
    float m_fSinceChange = 100.0f;
    int32_t m_nMood = e_Mood_None;
};

// The selector of the open level, null outside levels.
extern CGameMusicSelector* g_pGameMusicSelector;
