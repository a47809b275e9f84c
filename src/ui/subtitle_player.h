#pragma once

// Timed subtitles of the full-screen videos. A video "X.mp4" may have a
// subtitle file "X.zunsrt" beside it: numbered cues in the common style,
//
//     1
//     00:00:01,500 --> 00:00:03,000
//     T_INTRO_LINE_1
//
// where each cue names a text of the "#define" table instead of holding its
// text, so the subtitles follow the game's language. Lines end at every CR
// and every LF (a CR LF pair gives an extra empty line); trailing spaces are
// removed; a line of more than 255 characters ends the reading. While a
// timing line is expected, lines of 4 characters or fewer are skipped; a
// timing line is exactly "hh:mm:ss,ccc --> hh:mm:ss,ccc". While a text line
// is expected, empty lines are skipped and any other line must be a 'T' name
// of the table. Cues follow one another without overlap, each ending after
// it starts; at most 128 cues.

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/text/game_text.h"

struct SSubtitleCue
{
    int32_t m_nTextId = 0;
    float m_fStart = 0.0f;
    float m_fEnd = 0.0f;
};

// What the player asks of the game; a null entry takes the default.
struct SSubtitleServices
{
    // The subtitles option (default: on).
    bool (*m_pfnSubtitlesOn)() = nullptr;
    // The value of a "#define" name, -1 when there is none (default: the
    // program's define table).
    int32_t (*m_pfnFindTextId)(const char* p_szName) = nullptr;
    // Stops the first sound stream that is not music (the video's voice) at once.
    void (*m_pfnStopVoiceStream)() = nullptr;
};
void SetSubtitleServices(const SSubtitleServices& p_Services);

float SubtitleTimeToSeconds(int32_t p_nHours, int32_t p_nMinutes, int32_t p_nSeconds, int32_t p_nMilliseconds);

// Reads subtitle text into the cue table. True at the end of the text (or at
// a line that is too long); false at the first error, with its message (the
// line number and the line) in p_rMessage. p_rCount is the number of cues read.
bool ParseSubtitleText(const char* p_pData, size_t p_nSize, int32_t (*p_pfnFindTextId)(const char*),
                       SSubtitleCue* p_pCues, int32_t p_nCapacity, int32_t& p_rCount, std::string& p_rMessage);

class CSubtitlePlayer
{
public:
    static constexpr int32_t k_nMaxCues = 128;
    static constexpr size_t k_nMaxPath = 512;
    static constexpr size_t k_nMaxFileBytes = 1u << 20;

    enum EState : int32_t
    {
        e_State_Idle = 0,
        e_State_Opened = 1,
        e_State_Playing = 2,
    };

    void Clear();
    // False for paths shorter than 5 characters or of 512 characters or more;
    // otherwise true whether or not subtitles were found.
    bool Open(const char* p_szVideoPath);
    bool Load(const char* p_szFileName);
    bool Start();
    void Update(float p_fDt);
    void Stop();

    int32_t GetState() const { return m_nState; }
    bool IsLoaded() const { return m_bLoaded; }
    int32_t GetCurrent() const { return m_nCurrent; }
    float GetClock() const { return m_fClock; }
    int32_t GetLineOffset() const { return m_nLineOffset; }
    const SSubtitleCue& GetCue(int32_t p_nIndex) const { return m_aCues[p_nIndex]; }
    // The text colour's alpha of the current cue at the current clock.
    int32_t GetCueAlpha() const;

    // The subtitle file of a video: its last three characters replaced.
    static std::string BuildFileName(const char* p_szVideoPath);

private:
    void DrawCue();

    SSubtitleCue m_aCues[k_nMaxCues] = {};
    int32_t m_nCurrent = 0;
    int32_t m_nState = e_State_Idle;
    float m_fClock = 0.0f;
    int32_t m_nLineOffset = 0;
    bool m_bLoaded = false;
};

// The game's player (built with the main game).
CSubtitlePlayer& GetSubtitlePlayer();
