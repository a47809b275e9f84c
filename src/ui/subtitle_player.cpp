/*
 * Reads timed cue files and draws the current cue over a video. Open resets the player and tries
 * to load the cues, Start begins playback, Update moves the clock and draws, and Stop ends it;
 * Start, Update and Stop do nothing in the wrong state. The cue table has no stored length: zeroed
 * entries after the last cue mark its end. The service hooks are shared by the whole file and are
 * already used while loading, so they must be set before Open.
 */
#include "ui/subtitle_player.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "platform/zun_file.h"
#include "render/resources/resource_banks.h"
#include "ui/sprite2d.h"

namespace
{
constexpr uint32_t kSubtitleFont = 0x30000;
constexpr size_t kMaxLine = 255;
// Two times of 12 characters and the 5 of " --> " make 29.
constexpr size_t kTimingLineLength = 29;
constexpr float kFadeSeconds = 0.3f;

SSubtitleServices s_Services;

bool SubtitlesOn()
{
    return s_Services.m_pfnSubtitlesOn == nullptr || s_Services.m_pfnSubtitlesOn();
}

std::string Format(const char* p_szFormat, int32_t p_nLine, const std::string& p_sText)
{
    // Leaves 256 bytes beyond the longest line for the message and line number; snprintf cuts
    // whatever does not fit.
    char szMessage[kMaxLine + 256];
    std::snprintf(szMessage, sizeof(szMessage), p_szFormat, p_nLine, p_sText.c_str());
    return szMessage;
}
} // namespace

void SetSubtitleServices(const SSubtitleServices& p_Services)
{
    s_Services = p_Services;
}

float SubtitleTimeToSeconds(int32_t p_nHours, int32_t p_nMinutes, int32_t p_nSeconds, int32_t p_nMilliseconds)
{
    // 00:01:02,500 gives 62.5.
    return float(p_nHours) * 3600.0f + float(p_nMinutes) * 60.0f + float(p_nSeconds) +
           float(p_nMilliseconds) / 1000.0f;
}

// Alternates between waiting for a timing line and waiting for a text name. A cue enters the table
// only once its name is resolved, so a timing line at the very end of the data is dropped without
// an error. After an error p_rCount still holds the cues stored before it.
bool ParseSubtitleText(const char* p_pData, size_t p_nSize, int32_t (*p_pfnFindTextId)(const char*),
                       SSubtitleCue* p_pCues, int32_t p_nCapacity, int32_t& p_rCount, std::string& p_rMessage)
{
    p_rCount = 0;
    p_rMessage.clear();
    bool bExpectText = false;
    SSubtitleCue Pending;
    int32_t nLine = 0;
    size_t nPos = 0;
    while (nPos < p_nSize)
    {
        // One line: up to the next CR or LF (each ends a line of its own).
        size_t nEnd = nPos;
        while (nEnd < p_nSize && p_pData[nEnd] != '\r' && p_pData[nEnd] != '\n')
            ++nEnd;
        ++nLine;
        if (nEnd - nPos > kMaxLine)
            return true; // what was read stays
        std::string sLine(p_pData + nPos, nEnd - nPos);
        nPos = nEnd < p_nSize ? nEnd + 1 : nEnd;
        while (!sLine.empty() && sLine.back() == ' ')
            sLine.pop_back();
        // Text read as a C string stops at a zero byte.
        sLine.resize(std::strlen(sLine.c_str()));

        if (!bExpectText)
        {
            // This passes over cue numbers and empty lines without looking at them. A cue number
            // of five digits would be taken for a timing line and rejected.
            if (sLine.size() <= 4)
                continue;
            int32_t a[8] = {};
            // The length test is needed because sscanf accepts numbers of other widths and ignores
            // what follows the last one.
            if (sLine.size() != kTimingLineLength ||
                std::sscanf(sLine.c_str(), "%d:%d:%d,%d --> %d:%d:%d,%d", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5],
                            &a[6], &a[7]) != 8)
            {
                p_rMessage = Format("La ligne %d n'est pas correcte: format attendu 'hh:mm:ss,ccc --> hh:mm:ss,ccc' => %s",
                                    nLine, sLine);
                return false;
            }
            Pending.m_fStart = SubtitleTimeToSeconds(a[0], a[1], a[2], a[3]);
            Pending.m_fEnd = SubtitleTimeToSeconds(a[4], a[5], a[6], a[7]);
            // A cue may start exactly when the previous one ends: after one ending at 3.0, a start
            // of 3.0 passes and 2.9 fails.
            if (p_rCount > 0 && (Pending.m_fStart < p_pCues[p_rCount - 1].m_fStart ||
                                 Pending.m_fStart < p_pCues[p_rCount - 1].m_fEnd))
            {
                p_rMessage = Format("La ligne %d n'est pas correcte: le soustitre commence avant ou pendant son "
                                    "pr\xEF\xBF\xBD" "d\xEF\xBF\xBD" "cesseur => %s",
                                    nLine, sLine);
                return false;
            }
            if (!(Pending.m_fEnd > Pending.m_fStart))
            {
                p_rMessage = Format("La ligne %d n'est pas correcte: le soustitre semble avoir des temps incorrectes => %s",
                                    nLine, sLine);
                return false;
            }
            // Testing for room here, before the text line is accepted, keeps the later write to
            // p_pCues within the capacity.
            if (p_rCount >= p_nCapacity)
            {
                p_rMessage = Format("La ligne %d n'est pas correcte: trop de soustitres => %s", nLine, sLine);
                return false;
            }
            bExpectText = true;
            continue;
        }
        if (sLine.empty())
            continue;
        if (sLine[0] != 'T')
        {
            p_rMessage = Format("La ligne %d n'est pas correcte: identifiant de text attendu => %s", nLine, sLine);
            return false;
        }
        const int32_t nId = p_pfnFindTextId != nullptr ? p_pfnFindTextId(sLine.c_str()) : -1;
        if (nId == -1)
        {
            p_rMessage = Format("La ligne %d n'est pas correcte: identifiant de text introuvable => %s", nLine, sLine);
            return false;
        }
        Pending.m_nTextId = nId;
        p_pCues[p_rCount++] = Pending;
        Pending = SSubtitleCue();
        bExpectText = false;
    }
    return true;
}

void CSubtitlePlayer::Clear()
{
    m_nState = e_State_Idle;
    m_nCurrent = 0;
    m_fClock = 0.0f;
    m_nLineOffset = 0;
    m_bLoaded = false;
    // Every entry must be zeroed: cues left from a longer earlier file would otherwise play on
    // after the last cue of a shorter one.
    for (SSubtitleCue& rCue : m_aCues)
        rCue = SSubtitleCue();
}

std::string CSubtitlePlayer::BuildFileName(const char* p_szVideoPath)
{
    std::string sName(p_szVideoPath != nullptr ? p_szVideoPath : "");
    // The extension is taken to be three characters and its dot is kept: "intro.mp4" becomes
    // "intro.zunsrt". A name too short to cut gives an empty string.
    if (sName.size() < 3)
        return {};
    sName.resize(sName.size() - 3);
    return sName + "zunsrt";
}

bool CSubtitlePlayer::Open(const char* p_szVideoPath)
{
    Clear();
    // A null path counts as length 0 and is refused, leaving the player idle and cleared.
    const size_t nLength = p_szVideoPath != nullptr ? std::strlen(p_szVideoPath) : 0;
    if (nLength < 5 || nLength >= k_nMaxPath)
        return false;
    // A failed load only leaves m_bLoaded false. The player still reaches the opened state, so
    // Start and Stop work for a video without subtitles.
    m_bLoaded = Load(BuildFileName(p_szVideoPath).c_str());
    m_nState = e_State_Opened;
    return true;
}

bool CSubtitlePlayer::Load(const char* p_szFileName)
{
    if (!SubtitlesOn() || !ZunFileExists(p_szFileName))
        return false;
    CZunFile File;
    if (!File.Open(p_szFileName, e_ZunFileRead | e_ZunFileBinary))
        return false;
    std::vector<char> aData;
    char aChunk[4096];
    size_t nRead = 0;
    // The size is tested after the read, so the chunk read once the limit is reached is thrown
    // away. Short reads can still overshoot the limit, hence the trim below.
    while ((nRead = File.ReadBytes(aChunk, sizeof(aChunk))) > 0 && aData.size() < k_nMaxFileBytes)
        aData.insert(aData.end(), aChunk, aChunk + nRead);
    File.Close();
    if (aData.size() > k_nMaxFileBytes)
        aData.resize(k_nMaxFileBytes);

    // Cues are read into a scratch table: a file with an error gives no subtitles.
    std::vector<SSubtitleCue> aCues(k_nMaxCues);
    int32_t nCount = 0;
    std::string sMessage;
    if (!ParseSubtitleText(aData.data(), aData.size(), s_Services.m_pfnFindTextId, aCues.data(), k_nMaxCues, nCount,
                           sMessage))
    {
        ErrorBox("%s", sMessage.c_str());
        LogPrint("%s\n", sMessage.c_str());
        return false;
    }
    // Copies only the cues read and relies on the Clear in Open to have zeroed the rest.
    for (int32_t i = 0; i < nCount; ++i)
        m_aCues[i] = aCues[size_t(i)];
    return true;
}

bool CSubtitlePlayer::Start()
{
    if (m_nState != e_State_Opened)
        return false;
    m_nState = e_State_Playing;
    if (m_bLoaded)
        m_nLineOffset = 2;
    return true;
}

void CSubtitlePlayer::Update(float p_fDt)
{
    if (m_nState != e_State_Playing || !m_bLoaded)
        return;
    m_fClock += p_fDt;
    // Moves on by one cue at most per call. After a long step the clock may already be past the
    // next cue too; that one is then drawn with alpha 0 and the following calls catch up.
    if (m_fClock >= m_aCues[m_nCurrent].m_fEnd)
    {
        ++m_nCurrent;
        // A zero start marks the end of the table. The first cue is never tested this way, so it
        // may begin at 0; a file without cues goes idle on the first Update.
        if (m_nCurrent >= k_nMaxCues || m_aCues[m_nCurrent].m_fStart == 0.0f)
        {
            // Keeps the index inside the table, as GetCueAlpha reads the current cue in any state.
            if (m_nCurrent >= k_nMaxCues)
                m_nCurrent = k_nMaxCues - 1;
            m_nState = e_State_Idle;
            return;
        }
        m_nLineOffset = 2;
    }
    if (m_fClock >= m_aCues[m_nCurrent].m_fStart)
        DrawCue();
}

void CSubtitlePlayer::Stop()
{
    if (m_nState != e_State_Playing)
        return;
    if (s_Services.m_pfnStopVoiceStream != nullptr)
        s_Services.m_pfnStopVoiceStream();
    m_nState = e_State_Idle;
}

int32_t CSubtitlePlayer::GetCueAlpha() const
{
    // Full alpha until the last 0.3 seconds, then a linear fade out: with 0.1 seconds left the
    // result is 85. There is no fade in.
    const float r = m_aCues[m_nCurrent].m_fEnd - m_fClock;
    const float a = r < kFadeSeconds ? r / kFadeSeconds : 1.0f;
    return int32_t(std::lround(std::fmin(std::fmax(a, 0.0f), 1.0f) * 255.0f));
}

void CSubtitlePlayer::DrawCue()
{
    CZunFont* pFont = static_cast<CZunFont*>(GetResource(kSubtitleFont));
    const auto* pText = static_cast<const TextCode*>(GetResource(uint32_t(m_aCues[m_nCurrent].m_nTextId)));
    // Returns before any shared drawing state is touched, so a missing font or text leaves nothing
    // to restore.
    if (pFont == nullptr || pText == nullptr)
        return;
    const uint32_t nAlpha = uint32_t(GetCueAlpha()) << 24;
    pFont->SetHeight(30.0f);
    pFont->SetColor(0x808080u | nAlpha);
    // The layer and the coordinate space are shared with other text drawing, so both are saved
    // here and put back at the end. The quad sink is not saved but reset to null.
    const int32_t nLayer = Get2DTextLayer();
    Set2DTextLayer(kListAboveMenus);
    const int32_t nSpace = SetTextCoordinateSpace(0);
    float w = 0.0f, h = 0.0f;
    pFont->MeasureText(pText, &w, &h);
    // Centres the measured width on x = 640. The line offset is 2 while loaded cues play, which
    // puts y at 635.
    float x = 640.0f - w / 2.0f;
    float y = 585.0f + 25.0f * float(m_nLineOffset);
    SetDirectTextQuadSink(SubmitHudTextQuad, nullptr);
    pFont->DrawTextBatched(&x, &y, pText, 0.07f, nAlpha, false, 0);
    SetDirectTextQuadSink(nullptr, nullptr);
    SetTextCoordinateSpace(nSpace);
    Set2DTextLayer(nLayer);
}

CSubtitlePlayer& GetSubtitlePlayer()
{
    // Built on the first call and kept until the program ends.
    static CSubtitlePlayer s_Player;
    return s_Player;
}
