/*
 * Turns the options, character, level, game and control records into file bytes and back. Each
 * reader checks the tag and the size, and hands its result to the caller's record only after the
 * file has been accepted, so a refused file leaves that record unchanged and gives its reason as
 * text. Older options and character files are raised to the current tag while they are read. The
 * level save differs in where its data comes from: Snapshot and Restore walk the registered saved
 * objects in the same order and let each one write or read its own bytes. Callers supply and
 * receive byte buffers; no file is opened here.
 */
#include "network/saves/save_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "network/saved_object.h"
#include "network/saves/save_log.h"
#include "network/saves/stats_steam.h"

namespace Saves
{
// CLevelSaveRecord::Restore raises this before the first object reads its bytes and lowers it
// after the last, so an object can tell a restore from normal play.
bool g_bRestoringLevelSave = false;
// Raised at the end of a completed restore and left raised; a refused level save does not touch
// it.
bool g_bLevelRestoredFromSave = false;

// --- Reader and writer -------------------------------------------------------------

bool CRecordReader::Bytes(void* p_pOut, size_t p_nCount)
{
    // Compares with the bytes left instead of adding to the position, so a huge count cannot wrap
    // around. With size 10 and position 8, a request for 4 fails because 4 > 2, and the position
    // stays at 8.
    if (p_nCount > m_nSize - m_nPosition)
        return false;
    // memcpy must not be given a null pointer even for zero bytes, and an empty buffer may have
    // one.
    if (p_nCount != 0)
        std::memcpy(p_pOut, m_pData + m_nPosition, p_nCount);
    m_nPosition += p_nCount;
    return true;
}

bool CRecordReader::U32(uint32_t& p_nOut)
{
    uint8_t a[4];
    if (!Bytes(a, 4))
        return false;
    // Builds the number from its bytes, lowest first, so the result does not depend on the
    // machine: 01 02 00 00 gives 513. The casts come before the shifts because a promoted signed
    // int could overflow when shifted by 24.
    p_nOut = static_cast<uint32_t>(a[0]) | static_cast<uint32_t>(a[1]) << 8 | static_cast<uint32_t>(a[2]) << 16 |
             static_cast<uint32_t>(a[3]) << 24;
    return true;
}

bool CRecordReader::I32(int32_t& p_nOut)
{
    uint32_t n = 0;
    if (!U32(n))
        return false;
    p_nOut = static_cast<int32_t>(n);
    return true;
}

bool CRecordReader::F32(float& p_fOut)
{
    uint32_t n = 0;
    if (!U32(n))
        return false;
    float fValue = 0.0f;
    std::memcpy(&fValue, &n, 4);
    // No save holds NaN or an infinity: such a number is damage.
    if (!std::isfinite(fValue))
        return false;
    p_fOut = fValue;
    return true;
}

bool CRecordReader::F64(double& p_fOut)
{
    uint32_t nLow = 0, nHigh = 0;
    // The low word comes first, as CRecordWriter::F64 writes it. If the high word is missing, the
    // low one has already been consumed, so a caller has to give up the read rather than try
    // again.
    if (!U32(nLow) || !U32(nHigh))
        return false;
    const uint64_t n = static_cast<uint64_t>(nHigh) << 32 | nLow;
    double fValue = 0.0;
    std::memcpy(&fValue, &n, 8);
    if (!std::isfinite(fValue))
        return false;
    p_fOut = fValue;
    return true;
}

bool CRecordReader::Skip(size_t p_nCount)
{
    if (p_nCount > m_nSize - m_nPosition)
        return false;
    m_nPosition += p_nCount;
    return true;
}

void CRecordWriter::Bytes(const void* p_pData, size_t p_nCount)
{
    const uint8_t* p = static_cast<const uint8_t*>(p_pData);
    m_aData.insert(m_aData.end(), p, p + p_nCount);
}

void CRecordWriter::U32(uint32_t p_nValue)
{
    // The mirror of CRecordReader::U32: 513 goes out as 01 02 00 00 on any machine.
    const uint8_t a[4] = {static_cast<uint8_t>(p_nValue), static_cast<uint8_t>(p_nValue >> 8),
                          static_cast<uint8_t>(p_nValue >> 16), static_cast<uint8_t>(p_nValue >> 24)};
    Bytes(a, 4);
}

void CRecordWriter::F32(float p_fValue)
{
    uint32_t n = 0;
    std::memcpy(&n, &p_fValue, 4);
    U32(n);
}

void CRecordWriter::F64(double p_fValue)
{
    uint64_t n = 0;
    std::memcpy(&n, &p_fValue, 8);
    U32(static_cast<uint32_t>(n));
    U32(static_cast<uint32_t>(n >> 32));
}

// --- Options -----------------------------------------------------------------------

SSaveOptions::SSaveOptions()
{
    for (auto& rRow : m_aChallenge)
        for (SScorePair& rPair : rRow)
            rPair = SScorePair{};
    for (int i = 0; i < kTowerDefensePairs; ++i)
        m_aTowerDefense[i] = m_aSecondBlock[i] = SScorePair{};
    m_nTag = kOptionsTag;
    m_nMusicVolume = 90;
    m_nMasterVolume = 60;
    m_nEffectsVolume = 90;
    m_bSubtitles = 1;
    m_bVoiceChat = 1;
    m_nVoiceLevel = 10;
    m_bGameOptionA = 0;
    m_fScreenScale = 1.0f;
    // -1 means not played. GetChallengeMedalTotal passes over a pair only when both of its scores
    // are negative, while a stored 0 earns grade 1.
    for (auto& rRow : m_aChallenge)
        for (SScorePair& rPair : rRow)
            rPair = SScorePair{-1, -1};
    std::memset(m_abHerbarium, 0, sizeof(m_abHerbarium));
    m_nPointerSensitivity = 50;
    m_bShowTutorials = 1;
    m_nTombDisplay = 2;
    m_bInvertCamera = 0;
}

void SSaveOptions::SetScreenScale(float p_fScale)
{
    m_fScreenScale = std::clamp(p_fScale, 0.85f, 1.0f);
}

void SSaveOptions::AddChallengeScore(int32_t p_nScore, int p_nRow, int p_nPair, int p_nPlayers)
{
    if (p_nRow < 0 || p_nRow >= kChallengeRows || p_nPair < 0 || p_nPair >= kChallengePairs)
        return;
    // Keeps the better score, so a lower one changes nothing, and a first score of 0 replaces the
    // initial -1. A player count other than 1 or 2 is logged and stores nothing.
    SScorePair& rPair = m_aChallenge[p_nRow][p_nPair];
    if (p_nPlayers == 1)
        rPair.m_nSolo = std::max(rPair.m_nSolo, p_nScore);
    else if (p_nPlayers == 2)
        rPair.m_nDuo = std::max(rPair.m_nDuo, p_nScore);
    else
        SaveLog("AddChallengeScore : erreur nombre de joueurs");
}

int32_t SSaveOptions::GetChallengeScore(int p_nRow, int p_nPair, int p_nPlayers) const
{
    // A row or pair that does not exist gives the same -1 as one that was never played.
    if (p_nRow < 0 || p_nRow >= kChallengeRows || p_nPair < 0 || p_nPair >= kChallengePairs)
        return -1;
    const SScorePair& rPair = m_aChallenge[p_nRow][p_nPair];
    return p_nPlayers == 1 ? rPair.m_nSolo : rPair.m_nDuo;
}

void SSaveOptions::AddTowerDefenseScore(int32_t p_nScore, int p_nIndex, int p_nPlayers)
{
    if (p_nIndex < 0 || p_nIndex >= kTowerDefensePairs)
        return;
    // Here each player count other than 1 goes to the duo score, where AddChallengeScore accepts
    // exactly 2.
    int32_t& rScore = p_nPlayers == 1 ? m_aTowerDefense[p_nIndex].m_nSolo : m_aTowerDefense[p_nIndex].m_nDuo;
    rScore = std::max(rScore, p_nScore);
}

int32_t SSaveOptions::GetBestTowerDefenseScore() const
{
    // Starts at 0, so a table holding only negative scores still gives 0.
    int32_t nBest = 0;
    for (const SScorePair& rPair : m_aTowerDefense)
        nBest = std::max({nBest, rPair.m_nSolo, rPair.m_nDuo});
    return nBest;
}

int SSaveOptions::GetBestTowerDefenseIndex() const
{
    // On a tie the lowest index wins. If no stored score equals the best, which happens when all
    // of them are negative and the best is 0, the answer is index 0.
    const int32_t nBest = GetBestTowerDefenseScore();
    for (int i = 0; i < kTowerDefensePairs; ++i)
        if (m_aTowerDefense[i].m_nSolo == nBest || m_aTowerDefense[i].m_nDuo == nBest)
            return i;
    return 0;
}

int GetChallengeGrade(int32_t p_nScore, int p_nPlayers)
{
    // A duo score is graded at half its value: 5999 becomes 2999 and gets grade 2, 6000 becomes
    // 3000 and gets grade 3.
    if (p_nPlayers >= 2)
        p_nScore /= 2;
    if (p_nScore < 2500)
        return 1;
    if (p_nScore < 3000)
        return 2;
    if (p_nScore < 3500)
        return 3;
    return 4;
}

int GetChallengeGradeTextId(int p_nGrade)
{
    // The ids of grades 2 and 3 are crossed, so the id cannot be computed by adding the grade to a
    // base. An unknown grade is returned unchanged.
    switch (p_nGrade)
    {
    case 1: return 133881;
    case 2: return 133883;
    case 3: return 133882;
    case 4: return 133884;
    default: return p_nGrade;
    }
}

int GetTitleTagTextId(int p_nIndex)
{
    return p_nIndex + 133958;
}

int SSaveOptions::GetChallengeMedalTotal() const
{
    // Each row adds only its best medal. With solo 3200 in pair 0 (grade 3) and duo 5400 in pair 1
    // (2700, grade 2, raised to 3), the row adds 3, not 6.
    int nTotal = 0;
    for (const auto& rRow : m_aChallenge)
    {
        int nRowBest = 0;
        for (int nPair = 0; nPair < kChallengePairs; ++nPair)
        {
            const SScorePair& rPair = rRow[nPair];
            if (rPair.m_nSolo < 0 && rPair.m_nDuo < 0)
                continue;
            // An unplayed side counts as 0 here because GetChallengeGrade would return 1 for -1.
            int nGrade = std::max(rPair.m_nSolo >= 0 ? GetChallengeGrade(rPair.m_nSolo, 1) : 0,
                                  rPair.m_nDuo >= 0 ? GetChallengeGrade(rPair.m_nDuo, 2) : 0);
            // The two middle positions are worth one grade more, so a row can reach 5 instead of
            // 4.
            if (nPair == 1 || nPair == 2)
                ++nGrade;
            nRowBest = std::max(nRowBest, nGrade);
        }
        nTotal += nRowBest;
    }
    return nTotal;
}

namespace
{
// The sum of each row's best score, held at the largest total when a file
// carries scores no game could make.
template <class F> int32_t SumOfBestScores(const SScorePair (&p_aRows)[kChallengeRows][kChallengePairs], F p_fnScore)
{
    // Summed in 64 bits: two rows near the int32 limit would already overflow a 32-bit total.
    int64_t nTotal = 0;
    for (const auto& rRow : p_aRows)
    {
        // Starting from 0 keeps the -1 of an unplayed row from lowering the total.
        int32_t nBest = 0;
        for (const SScorePair& rPair : rRow)
            nBest = std::max(nBest, p_fnScore(rPair));
        nTotal += nBest;
    }
    return static_cast<int32_t>(std::min<int64_t>(nTotal, std::numeric_limits<int32_t>::max()));
}
} // namespace

int32_t SSaveOptions::GetSoloScoreTotal() const
{
    return SumOfBestScores(m_aChallenge, [](const SScorePair& p_rPair) { return p_rPair.m_nSolo; });
}

int32_t SSaveOptions::GetDuoScoreTotal() const
{
    return SumOfBestScores(m_aChallenge, [](const SScorePair& p_rPair) { return p_rPair.m_nDuo; });
}

bool SSaveOptions::IsHerbariumEntryFound(int p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < kHerbariumEntries && m_abHerbarium[p_nIndex] != 0;
}

int SSaveOptions::SetHerbariumEntryFound(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= kHerbariumEntries)
        return -1;
    // Read before the flag is set, so finding the same entry again reports no progress. Once the
    // table is full, though, each further call asks for the achievement again.
    const bool bWasFound = m_abHerbarium[p_nIndex] != 0;
    m_abHerbarium[p_nIndex] = 1;
    int nFound = 0;
    // Counted from the flags each time, so the number also agrees with a table that was just
    // loaded from a file.
    for (uint8_t b : m_abHerbarium)
        nFound += b != 0 ? 1 : 0;
    if (nFound >= kHerbariumEntries)
        UnlockAchievement(5);
    else if (!bWasFound)
        CTrophy::Get().IndicateProgress(5, nFound, kHerbariumEntries);
    return nFound;
}

namespace
{
void PutPairs(CRecordWriter& p_rOut, const SScorePair* p_pPairs, int p_nCount)
{
    for (int i = 0; i < p_nCount; ++i)
    {
        p_rOut.I32(p_pPairs[i].m_nSolo);
        p_rOut.I32(p_pPairs[i].m_nDuo);
    }
}

// A failure leaves the pairs before it already filled, so the target should be a temporary record,
// as it is in ReadOptionsFile.
bool GetPairs(CRecordReader& p_rIn, SScorePair* p_pPairs, int p_nCount)
{
    for (int i = 0; i < p_nCount; ++i)
        if (!p_rIn.I32(p_pPairs[i].m_nSolo) || !p_rIn.I32(p_pPairs[i].m_nDuo))
            return false;
    return true;
}

// Gives the smallest length each version may have, or 0 for a tag that is not an options tag. The
// steps match the added fields: 4 bytes for the sensitivity, then 12 for two padded flags and the
// tomb display.
size_t MinimumOptionsSize(uint32_t p_nTag)
{
    switch (p_nTag)
    {
    case kOptionsTagV1: return 4052; // through the herbarium
    case kOptionsTagV2: return 4056; // through the pointer sensitivity
    case kOptionsTagV3: return 4068; // through the invert-camera flag
    case kOptionsTag: return kOptionsFileSize;
    default: return 0;
    }
}
} // namespace

std::vector<uint8_t> WriteOptionsFile(const SSaveOptions& p_Options)
{
    CRecordWriter w;
    w.U32(p_Options.m_nTag);
    w.I32(p_Options.m_nMusicVolume);
    w.I32(p_Options.m_nMasterVolume);
    w.I32(p_Options.m_nEffectsVolume);
    w.U8(p_Options.m_bSubtitles);
    w.U8(p_Options.m_bVoiceChat);
    // The zero bytes keep the following integer on a multiple of 4: the two flags sit at 16 and
    // 17, so the voice level lands at 20. ReadOptionsFile skips the same counts, and the two have
    // to change together.
    w.Zero(2);
    w.I32(p_Options.m_nVoiceLevel);
    w.U8(p_Options.m_bGameOptionA);
    w.Zero(3);
    w.F32(p_Options.m_fScreenScale);
    PutPairs(w, &p_Options.m_aChallenge[0][0], kChallengeRows * kChallengePairs);
    w.Bytes(p_Options.m_abHerbarium, kHerbariumEntries);
    w.I32(p_Options.m_nPointerSensitivity);
    w.U8(p_Options.m_bShowTutorials);
    w.Zero(3);
    w.I32(p_Options.m_nTombDisplay);
    w.U8(p_Options.m_bInvertCamera);
    w.Zero(3);
    PutPairs(w, p_Options.m_aTowerDefense, kTowerDefensePairs);
    PutPairs(w, p_Options.m_aSecondBlock, kTowerDefensePairs);
    return std::move(w.Data());
}

// p_rOut works both ways: it comes in holding the defaults for fields an old file lacks, and it is
// overwritten only on success.
EOptionsRead ReadOptionsFile(const uint8_t* p_pData, size_t p_nSize, SSaveOptions& p_rOut, std::string& p_sError)
{
    uint32_t nTag = 0;
    CRecordReader sTagReader(p_pData, p_nSize);
    if (p_nSize == 0 || !sTagReader.U32(nTag))
    {
        p_sError = "Save file SaveOptions.sav is damaged: " + std::to_string(p_nSize) + " bytes";
        return e_OptionsRefused;
    }
    const size_t nMinimum = MinimumOptionsSize(nTag);
    if (nMinimum == 0)
    {
        p_sError = "Save file SaveOptions.sav is obsolete...";
        return e_OptionsRefused;
    }
    // An older file may be longer than its version's minimum but never longer than the current
    // size; that upper limit also keeps the memcpy below inside aFull.
    if (p_nSize < nMinimum || p_nSize > kOptionsFileSize)
    {
        p_sError = "Save file SaveOptions.sav is damaged: " + std::to_string(p_nSize) + " bytes where " +
                   std::to_string(nMinimum == kOptionsFileSize ? kOptionsFileSize : nMinimum) + " or more are needed";
        if (nMinimum == kOptionsFileSize)
            p_sError = "Save file SaveOptions.sav is damaged: " + std::to_string(p_nSize) + " bytes instead of 4148";
        return e_OptionsRefused;
    }
    // The file lies over a defaulted record: an older, shorter version keeps the
    // defaults of the fields it does not have.
    std::vector<uint8_t> aFull = WriteOptionsFile(p_rOut);
    // A 4052-byte file of the first version replaces bytes 0 to 4051, and the bytes from 4052 on
    // still hold what p_rOut had.
    std::memcpy(aFull.data(), p_pData, p_nSize);
    SSaveOptions sRead = p_rOut;
    CRecordReader r(aFull.data(), aFull.size());
    // The fields are read in the order WriteOptionsFile puts them, and the chain stops at the
    // first failure. The final GetLeft test catches a field added to the writer but not here.
    bool bOk = r.U32(sRead.m_nTag) && r.I32(sRead.m_nMusicVolume) && r.I32(sRead.m_nMasterVolume) &&
               r.I32(sRead.m_nEffectsVolume) && r.U8(sRead.m_bSubtitles) && r.U8(sRead.m_bVoiceChat) && r.Skip(2) &&
               r.I32(sRead.m_nVoiceLevel) && r.U8(sRead.m_bGameOptionA) && r.Skip(3) && r.F32(sRead.m_fScreenScale) &&
               GetPairs(r, &sRead.m_aChallenge[0][0], kChallengeRows * kChallengePairs) &&
               r.Bytes(sRead.m_abHerbarium, kHerbariumEntries) && r.I32(sRead.m_nPointerSensitivity) &&
               r.U8(sRead.m_bShowTutorials) && r.Skip(3) && r.I32(sRead.m_nTombDisplay) &&
               r.U8(sRead.m_bInvertCamera) && r.Skip(3) && GetPairs(r, sRead.m_aTowerDefense, kTowerDefensePairs) &&
               GetPairs(r, sRead.m_aSecondBlock, kTowerDefensePairs) && r.GetLeft() == 0;
    if (!bOk)
    {
        p_sError = "Save file SaveOptions.sav is damaged";
        return e_OptionsRefused;
    }
    EOptionsRead eResult = e_OptionsCurrent;
    // Extra bytes in an old file can fall on fields its version did not have, so these fields get
    // fixed values whatever the overlay left in them.
    if (nTag == kOptionsTagV1)
        sRead.m_nPointerSensitivity = 50;
    if (nTag == kOptionsTagV1 || nTag == kOptionsTagV2)
    {
        sRead.m_bShowTutorials = 1;
        sRead.m_nTombDisplay = 2;
    }
    // The version before the current one comes through here too: both tower blocks are cleared,
    // and the new tag makes the next write a current file. e_OptionsUpgraded tells the caller that
    // the record no longer matches the file.
    if (nTag != kOptionsTag)
    {
        for (int i = 0; i < kTowerDefensePairs; ++i)
            sRead.m_aTowerDefense[i] = sRead.m_aSecondBlock[i] = SScorePair{};
        sRead.m_nTag = kOptionsTag;
        eResult = e_OptionsUpgraded;
    }
    p_rOut = sRead;
    return eResult;
}

// --- Character record --------------------------------------------------------------

void SPlayerRecord::Reset(bool p_bResetCharacterIndex)
{
    // The memset below wipes the index with everything else, so it is saved first. Clearing the
    // whole object this way works only while the record holds plain data, without strings, vectors
    // or virtual functions.
    const int32_t nIndex = m_nCharacterIndex;
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    if (!p_bResetCharacterIndex)
        m_nCharacterIndex = nIndex;
    m_nTag = kCharacterTag;
    m_bFresh = 1;
    m_nLevel = 1;
    m_nSkillExtra = 4;
    // A fresh record: noon of day 1 on level 4, full gauges and health, no torch time.
    m_fHour = 12.0f;
    m_nDay = 1;
    m_nLevelIndex = 4;
    for (float& rGauge : m_afGauges)
        rGauge = 1.0f;
    m_fHealth = 100000.0f;
    m_fTorchTime = -1.0f;
    m_nForcedQuest = -1;
    // -1 is also what GetEquipSlot returns for a slot that does not exist.
    for (int32_t& rSlot : m_anEquip)
        rSlot = -1;
    ResetWeather();
}

void SPlayerRecord::ResetWeather()
{
    // Sun with a 1 s state: the amounts and times 0, then the state's
    // duration (word 10) and ramp length (word 11) 1.0.
    std::memset(m_aWeather, 0, sizeof(m_aWeather));
    // The weather is kept as raw bytes, so the floats are copied in at offsets 40 and 44 instead
    // of being assigned.
    const float fOne = 1.0f;
    std::memcpy(m_aWeather + 10 * 4, &fOne, 4);
    std::memcpy(m_aWeather + 11 * 4, &fOne, 4);
}

int SPlayerRecord::GetFreeSkillPoints() const
{
    // A skill costs one point whatever its nonzero value: level 10 with 4 skills leaves 10 - 1 - 4
    // = 5. A record with more skills than its level allows gives 0, not a negative number.
    int nUsed = 0;
    for (const auto& rGroup : m_aSkills)
        for (uint8_t b : rGroup)
            nUsed += b != 0 ? 1 : 0;
    return std::max(0, m_nLevel - 1 - nUsed);
}

int32_t SPlayerRecord::GetEquipSlot(int p_nSlot) const
{
    return p_nSlot >= 0 && p_nSlot <= 3 ? m_anEquip[p_nSlot] : -1;
}

void SPlayerRecord::SetEquipSlot(int p_nSlot, int32_t p_nValue)
{
    if (p_nSlot >= 0 && p_nSlot <= 3)
        m_anEquip[p_nSlot] = p_nValue;
}

void SPlayerRecord::SetFlag100(int p_nId)
{
    if (p_nId >= 0 && p_nId < 100)
        m_abFlags100[p_nId] = 1;
}

bool SPlayerRecord::IsFlag100Set(int p_nId) const
{
    return p_nId >= 0 && p_nId < 100 && m_abFlags100[p_nId] != 0;
}

void SPlayerRecord::SetFlag25(int p_nId)
{
    if (p_nId >= 0 && p_nId < 25)
        m_abFlags25[p_nId] = 1;
}

bool SPlayerRecord::IsFlag25Set(int p_nId) const
{
    return p_nId >= 0 && p_nId < 25 && m_abFlags25[p_nId] != 0;
}

bool SPlayerRecord::HasEscapeRun() const
{
    // The run's state is the last 4 bytes of the block, so a change to the block's size or tail
    // has to keep it there. The zeros left by Reset mean no run.
    int32_t nState = 0;
    std::memcpy(&nState, m_aEscapeRun + kEscapeRunSize - 4, 4);
    return nState == 1 || nState == 2;
}

void SPlayerRecord::TakeWorldState(const SPlayerRecord& p_Source, float p_fFreshHealth)
{
    // Has to come before m_bHasWorldState is copied below, since it asks whether this record had a
    // world of its own. If it did, its health is kept.
    if (m_bHasWorldState == 0)
        m_fHealth = p_fFreshHealth;
    m_nLevelIndex = p_Source.m_nLevelIndex;
    m_bHasWorldState = p_Source.m_bHasWorldState;
    m_nDifficulty = p_Source.m_nDifficulty;
    m_nStorySession = p_Source.m_nStorySession;
    std::memcpy(m_abVisited, p_Source.m_abVisited, sizeof(m_abVisited));
    m_fHour = p_Source.m_fHour;
    m_nDay = p_Source.m_nDay;
    std::memcpy(m_aQuests, p_Source.m_aQuests, sizeof(m_aQuests));
    m_nForcedQuest = p_Source.m_nForcedQuest;
    std::memcpy(m_aQuestItems, p_Source.m_aQuestItems, sizeof(m_aQuestItems));
    m_nQuestItemCount = p_Source.m_nQuestItemCount;
    std::memcpy(m_aWeather, p_Source.m_aWeather, sizeof(m_aWeather));
}

void SPlayerRecord::TakeProgress(const SPlayerRecord& p_Source)
{
    // Level and skills travel together because GetFreeSkillPoints subtracts one from the other;
    // copying only one would change the number of free points.
    m_nExperience = p_Source.m_nExperience;
    m_nLevel = p_Source.m_nLevel;
    std::memcpy(m_aSkills, p_Source.m_aSkills, sizeof(m_aSkills));
    m_nSkillExtra = p_Source.m_nSkillExtra;
}

void SPlayerRecord::TakeEscapeRun(const SPlayerRecord& p_Source)
{
    std::memcpy(m_aEscapeRun, p_Source.m_aEscapeRun, sizeof(m_aEscapeRun));
}

void SPlayerRecord::MergeStartedQuests(const uint8_t (*p_aLive)[kQuestEntrySize])
{
    for (int i = 0; i < kQuestCount; ++i)
    {
        // Bytes 4 to 7 of an entry hold its state, and 0 there means not started. Mine 0 and live
        // 2 copies the whole entry; mine 1 and live 2 leaves it, so the record's own progress is
        // never replaced.
        int32_t nMine = 0, nLive = 0;
        std::memcpy(&nMine, m_aQuests[i] + 4, 4);
        std::memcpy(&nLive, p_aLive[i] + 4, 4);
        if (nMine == 0 && nLive != 0)
            std::memcpy(m_aQuests[i], p_aLive[i], kQuestEntrySize);
    }
}

bool SPlayerRecord::RestoreQuestTable(uint8_t (*p_aLive)[kQuestEntrySize], int32_t& p_rnForcedQuest) const
{
    // Without a saved world both outputs stay untouched. Otherwise the whole table is copied, so
    // p_aLive must have room for kQuestCount entries.
    if (m_bHasWorldState == 0)
        return false;
    std::memcpy(p_aLive, m_aQuests, sizeof(m_aQuests));
    p_rnForcedQuest = m_nForcedQuest;
    return true;
}

// The order of the entries is the order in the file, while each offset is a place in memory.
// WriteCharacterFile and ReadCharacterFile both follow this table, so moving a line changes the
// file format. An unknown tag gives an empty table.
std::vector<SFieldEntry> BuildCharacterFieldTable(uint32_t p_nTag)
{
    std::vector<SFieldEntry> a;
    if (p_nTag != kCharacterTag && p_nTag != kCharacterTagV2)
        return a;
    auto Add = [&a](size_t p_nOffset, size_t p_nSize) {
        // File size and memory size are equal for each entry made here; ReadCharacterFile can also
        // take entries where they differ.
        a.push_back({static_cast<uint32_t>(p_nSize), static_cast<uint32_t>(p_nOffset), static_cast<uint32_t>(p_nSize)});
    };
#define QEL_FIELD(m) Add(offsetof(SPlayerRecord, m), sizeof(SPlayerRecord::m))
    QEL_FIELD(m_nCharacterIndex);
    QEL_FIELD(m_bFresh);
    QEL_FIELD(m_nExperience);
    QEL_FIELD(m_nLevel);
    QEL_FIELD(m_aSkills);
    QEL_FIELD(m_nSkillExtra);
    QEL_FIELD(m_szSaveDate);
    QEL_FIELD(m_fHour);
    QEL_FIELD(m_nDay);
    QEL_FIELD(m_nLevelIndex);
    QEL_FIELD(m_bHasWorldState);
    QEL_FIELD(m_nDifficulty);
    QEL_FIELD(m_afGauges);
    QEL_FIELD(m_fHealth);
    QEL_FIELD(m_nByteA);
    QEL_FIELD(m_nByteB);
    QEL_FIELD(m_abVisited);
    QEL_FIELD(m_nStorySession);
    QEL_FIELD(m_bTorchLit);
    QEL_FIELD(m_fTorchTime);
    QEL_FIELD(m_nLampState);
    QEL_FIELD(m_nOtherSession);
    QEL_FIELD(m_nForcedQuest); // before the quest table in the file
    for (int i = 0; i < kQuestCount; ++i)
        Add(offsetof(SPlayerRecord, m_aQuests) + static_cast<size_t>(i) * kQuestEntrySize, kQuestEntrySize);
    QEL_FIELD(m_aInventory);
    QEL_FIELD(m_anEquip);
    QEL_FIELD(m_nQuestItemCount);
    for (int i = 0; i < kQuestItemRows; ++i)
        Add(offsetof(SPlayerRecord, m_aQuestItems) + static_cast<size_t>(i) * kQuestItemRowSize, kQuestItemRowSize);
    QEL_FIELD(m_abFlags100);
    QEL_FIELD(m_abFlags25);
    QEL_FIELD(m_aWeather);
    // A version 2 file ends after the weather. Its escape run therefore keeps the zeros from
    // Reset, and HasEscapeRun answers false.
    if (p_nTag == kCharacterTag)
        QEL_FIELD(m_aEscapeRun);
#undef QEL_FIELD
    return a;
}

std::vector<uint8_t> WriteCharacterFile(SPlayerRecord& p_rRecord)
{
    // The caller's record is changed as well, so its tag agrees with the layout just written.
    p_rRecord.m_nTag = kCharacterTag;
    CRecordWriter w;
    w.U32(p_rRecord.m_nTag);
    const uint8_t* pRecord = reinterpret_cast<const uint8_t*>(&p_rRecord);
    // Fields follow one another without the struct's padding and are copied as they lie in memory,
    // not through U32 or F32.
    for (const SFieldEntry& rEntry : BuildCharacterFieldTable(kCharacterTag))
        w.Bytes(pRecord + rEntry.m_nOffset, rEntry.m_nMemorySize);
    return std::move(w.Data());
}

namespace
{
// One field of the oldest version: where it sits in that file, how long it is, and where it goes
// in the present record.
struct SOldField
{
    uint32_t m_nOldOffset;
    uint32_t m_nSize;
    size_t m_nNewOffset;
};
} // namespace

bool ReadCharacterFile(const uint8_t* p_pData, size_t p_nSize, SPlayerRecord& p_rRecord, std::string& p_sError)
{
    uint32_t nTag = 0;
    CRecordReader sHead(p_pData, p_nSize);
    if (!sHead.U32(nTag))
    {
        p_sError = "Save file SaveChar.sav is damaged: " + std::to_string(p_nSize) + " bytes";
        return false;
    }
    if (nTag != kCharacterTag && nTag != kCharacterTagV2 && nTag != kCharacterTagOld)
    {
        p_sError = "Save file SaveChar.sav is obsolete...";
        return false;
    }
    // The two newer versions have one exact length each. The oldest has only a minimum, and any
    // bytes past the mapped fields are ignored.
    if (p_nSize > kPlayerRecordSize || (nTag == kCharacterTag && p_nSize != kCharacterFileSize) ||
        (nTag == kCharacterTagV2 && p_nSize != kCharacterFileSizeV2) ||
        (nTag == kCharacterTagOld && p_nSize < kCharacterOldMinSize))
    {
        p_sError = "Save file SaveChar.sav is damaged: " + std::to_string(p_nSize) + " bytes do not fit version 0x" +
                   [nTag] {
                       char sz[16];
                       std::snprintf(sz, sizeof(sz), "%x", nTag);
                       return std::string(sz);
                   }();
        return false;
    }
    SPlayerRecord sNew;
    // Set before Reset(false), which reads the index in order to keep it. Fields that the file
    // does not carry stay at the values Reset gives them.
    sNew.m_nCharacterIndex = p_rRecord.m_nCharacterIndex;
    sNew.Reset(false);
    uint8_t* pNew = reinterpret_cast<uint8_t*>(&sNew);
    if (nTag == kCharacterTagOld)
    {
        // Offsets count from the start of the file, tag included, and the gaps are padding: the
        // 1-byte flag at 8 is followed by a field at 12. The two inventory parts join in both
        // layouts, 4352 + 12 = 4364. Where an old array is shorter than the present one, the rest
        // keeps its zeros.
        static const SOldField k_aMap[] = {
            {4, 4, offsetof(SPlayerRecord, m_nCharacterIndex)},
            {8, 1, offsetof(SPlayerRecord, m_bFresh)},
            {12, 4, offsetof(SPlayerRecord, m_nExperience)},
            {16, 4, offsetof(SPlayerRecord, m_nLevel)},
            {20, 36, offsetof(SPlayerRecord, m_aSkills)},
            {56, 4, offsetof(SPlayerRecord, m_nSkillExtra)},
            {60, 20, offsetof(SPlayerRecord, m_szSaveDate)},
            {80, 4, offsetof(SPlayerRecord, m_fHour)},
            {84, 4, offsetof(SPlayerRecord, m_nDay)},
            {88, 4, offsetof(SPlayerRecord, m_nLevelIndex)},
            {92, 1, offsetof(SPlayerRecord, m_bHasWorldState)},
            {93, 1, offsetof(SPlayerRecord, m_nDifficulty)},
            {96, 12, offsetof(SPlayerRecord, m_afGauges)},
            {108, 4, offsetof(SPlayerRecord, m_fHealth)},
            {112, 1, offsetof(SPlayerRecord, m_nByteA)},
            {113, 1, offsetof(SPlayerRecord, m_nByteB)},
            {114, kOldVisitedLevels, offsetof(SPlayerRecord, m_abVisited)},
            {128, 4, offsetof(SPlayerRecord, m_nStorySession)},
            {132, 1, offsetof(SPlayerRecord, m_bTorchLit)},
            {136, 4, offsetof(SPlayerRecord, m_fTorchTime)},
            {140, 1, offsetof(SPlayerRecord, m_nLampState)},
            {144, 4, offsetof(SPlayerRecord, m_nOtherSession)},
            {148, kOldQuestCount * kQuestEntrySize, offsetof(SPlayerRecord, m_aQuests)},
            {4348, 4, offsetof(SPlayerRecord, m_nForcedQuest)},
            {4352, 12, offsetof(SPlayerRecord, m_aInventory)},
            {4364, 300, offsetof(SPlayerRecord, m_aInventory) + 12},
            {4664, 16, offsetof(SPlayerRecord, m_anEquip)},
            {4680, 300, offsetof(SPlayerRecord, m_aQuestItems)},
            {4980, 4, offsetof(SPlayerRecord, m_nQuestItemCount)},
            {4984, 100, offsetof(SPlayerRecord, m_abFlags100)},
            {5084, 25, offsetof(SPlayerRecord, m_abFlags25)},
        };
        for (const SOldField& rField : k_aMap)
        {
            // A new reader for each field, because Skip moves from the current position and the
            // offsets are absolute.
            CRecordReader r(p_pData, p_nSize);
            if (!r.Skip(rField.m_nOldOffset) || !r.Bytes(pNew + rField.m_nNewOffset, rField.m_nSize))
            {
                p_sError = "Save file SaveChar.sav is damaged";
                return false;
            }
        }
        sNew.ResetWeather();
    }
    else
    {
        CRecordReader r(p_pData, p_nSize);
        // Steps over the tag, which sHead has already read.
        r.Skip(4);
        for (const SFieldEntry& rEntry : BuildCharacterFieldTable(nTag))
        {
            // Copies what fits in the field and skips the rest of its file bytes, so the next
            // field starts in the right place even when the two sizes differ.
            const size_t nCopy = std::min(rEntry.m_nFileSize, rEntry.m_nMemorySize);
            if (rEntry.m_nOffset + nCopy > sizeof(SPlayerRecord) || !r.Bytes(pNew + rEntry.m_nOffset, nCopy) ||
                !r.Skip(rEntry.m_nFileSize - nCopy))
            {
                p_sError = "Save file SaveChar.sav is damaged";
                return false;
            }
        }
        // Bytes left over mean that the field table and the file length disagree.
        if (r.GetLeft() != 0)
        {
            p_sError = "Save file SaveChar.sav is damaged";
            return false;
        }
    }
    // The fields were copied as bytes and so missed the finite test in CRecordReader::F32; the
    // hour, health, torch time and gauges are tested here instead.
    bool bFinite = std::isfinite(sNew.m_fHour) && std::isfinite(sNew.m_fHealth) && std::isfinite(sNew.m_fTorchTime);
    for (float fGauge : sNew.m_afGauges)
        bFinite = bFinite && std::isfinite(fGauge);
    if (!bFinite)
    {
        p_sError = "Save file SaveChar.sav is damaged: a number is not finite";
        return false;
    }
    // An older file wrote no present-day tag into the record, so it is set here for all three
    // versions.
    sNew.m_nTag = kCharacterTag;
    p_rRecord = sNew;
    return true;
}

// --- Level save --------------------------------------------------------------------

void CLevelSaveRecord::Reset()
{
    // The data bytes and the object count keep their old contents; the cleared m_bValid is what
    // marks the record as empty.
    m_nTag = kLevelSaveTag;
    m_bValid = 0;
}

bool CLevelSaveRecord::Snapshot(double p_fClockTotal1, double p_fClockTotal2)
{
    const int32_t nCount = CSavedObject::GetRegisteredCount();
    // All sizes are added up before anything is written, so a snapshot that is too large leaves
    // the previous one usable. The 64-bit sum cannot wrap, and negative sizes count as 0.
    uint64_t nTotal = 0;
    for (int32_t i = 0; i < nCount; ++i)
        if (CSavedObject* pObject = CSavedObject::GetRegistered(i))
            nTotal += static_cast<uint64_t>(std::max(0, pObject->GetSaveSize()));
    if (nTotal > kLevelSaveDataSize)
    {
        ErrorBox("echec sauvegarde, trop grosse");
        SaveLog("echec sauvegarde, trop grosse (%llu bytes)", static_cast<unsigned long long>(nTotal));
        return false; // the record stays as it was
    }
    // Counts registry places, including ones that give no object, because Restore walks the same
    // indexes.
    m_nObjectCount = nCount;
    m_fClockTotal1 = p_fClockTotal1;
    m_fClockTotal2 = p_fClockTotal2;
    uint32_t nPosition = 0;
    for (int32_t i = 0; i < nCount; ++i)
        if (CSavedObject* pObject = CSavedObject::GetRegistered(i))
        {
            const int32_t nWritten =
                pObject->Save(m_aData + nPosition, static_cast<uint32_t>(kLevelSaveDataSize - nPosition));
            // Keeps the position inside the buffer whatever an object reports: with 100 bytes
            // left, a report of 150 moves it by 100 and the next object is offered 0 bytes. A
            // negative report moves it by nothing.
            nPosition += static_cast<uint32_t>(std::clamp<int32_t>(
                nWritten, 0, static_cast<int32_t>(kLevelSaveDataSize - nPosition)));
        }
    m_nTag = kLevelSaveTag;
    m_bValid = 1;
    return true;
}

bool CLevelSaveRecord::Restore(double* p_pfClockTotal1, double* p_pfClockTotal2)
{
    if (!IsValid())
        return false;
    // More objects may be registered now than were saved, and those past the saved count are left
    // alone. Nothing here stores an index or a length between the blocks, so objects have to be
    // registered in the same order as at the snapshot.
    if (m_nObjectCount < 0 || m_nObjectCount > CSavedObject::GetRegisteredCount())
    {
        SaveLog("Level save refused: %d objects saved, %d registered", m_nObjectCount,
                CSavedObject::GetRegisteredCount());
        return false;
    }
    g_bRestoringLevelSave = true;
    if (p_pfClockTotal1 != nullptr)
        *p_pfClockTotal1 = m_fClockTotal1;
    if (p_pfClockTotal2 != nullptr)
        *p_pfClockTotal2 = m_fClockTotal2;
    // Moves by what each object reports to have read, so Save and Restore of an object must agree
    // on its length or the objects after it read from the wrong place.
    uint32_t nPosition = 0;
    for (int32_t i = 0; i < m_nObjectCount; ++i)
        if (CSavedObject* pObject = CSavedObject::GetRegistered(i))
        {
            int32_t nRead =
                pObject->Restore(m_aData + nPosition, static_cast<uint32_t>(kLevelSaveDataSize - nPosition));
            // An object that refuses its record still owns its bytes: the
            // objects after it read theirs where they were written.
            if (nRead <= 0)
                nRead = pObject->GetSaveSize();
            nPosition += static_cast<uint32_t>(
                std::clamp<int32_t>(nRead, 0, static_cast<int32_t>(kLevelSaveDataSize - nPosition)));
        }
    g_bLevelRestoredFromSave = true;
    g_bRestoringLevelSave = false;
    return true;
}

std::vector<uint8_t> WriteLevelSaveFile(const CLevelSaveRecord& p_Record)
{
    CRecordWriter w;
    w.U32(p_Record.m_nTag);
    w.Bytes(p_Record.m_aData, kLevelSaveDataSize);
    w.I32(p_Record.m_nObjectCount);
    w.U8(p_Record.m_bValid);
    // Fills up the 8 bytes begun by the flag, so the clocks start on a multiple of 8. Everything
    // besides the data takes 32 bytes: 184320 + 32 = 184352.
    w.Zero(7);
    w.F64(p_Record.m_fClockTotal1);
    w.F64(p_Record.m_fClockTotal2);
    return std::move(w.Data());
}

bool ReadLevelSaveFile(const uint8_t* p_pData, size_t p_nSize, CLevelSaveRecord& p_rRecord, std::string& p_sError)
{
    // The exact length is settled first, so the tag read, the skip and the later copy from p_pData
    // + 4 all stay inside the buffer.
    if (p_nSize != kLevelSaveFileSize)
    {
        p_sError = "Level save is damaged: " + std::to_string(p_nSize) + " bytes instead of 184352";
        return false;
    }
    CRecordReader r(p_pData, p_nSize);
    uint32_t nTag = 0;
    int32_t nCount = 0;
    uint8_t bValid = 0;
    double f1 = 0.0, f2 = 0.0;
    r.U32(nTag);
    if (nTag != kLevelSaveTag)
    {
        p_sError = "Level save is obsolete...";
        return false;
    }
    // The large data block is only passed over here and copied at the end, once the fields behind
    // it have been accepted.
    r.Skip(kLevelSaveDataSize);
    if (!r.I32(nCount) || !r.U8(bValid) || !r.Skip(7) || !r.F64(f1) || !r.F64(f2) || r.GetLeft() != 0)
    {
        p_sError = "Level save is damaged";
        return false;
    }
    // Tests against the registry's capacity, since a file can be read before its objects exist;
    // Restore compares with the number actually registered.
    if (nCount < 0 || nCount > Network::kSavedObjectRegistrySize)
    {
        p_sError = "Level save is damaged: " + std::to_string(nCount) + " objects";
        return false;
    }
    p_rRecord.m_nTag = nTag;
    std::memcpy(p_rRecord.m_aData, p_pData + 4, kLevelSaveDataSize);
    p_rRecord.m_nObjectCount = nCount;
    p_rRecord.m_bValid = bValid;
    p_rRecord.m_fClockTotal1 = f1;
    p_rRecord.m_fClockTotal2 = f2;
    return true;
}

// --- Game-save image ---------------------------------------------------------------

SGameSaveImage::SGameSaveImage()
{
    std::memset(m_aReserved, 0, sizeof(m_aReserved));
    m_nTag = kGameSaveTag;
    for (auto& rRecord : m_aRecords)
    {
        // The image keeps records as raw bytes, while SaveGameRecordReset takes a typed record, so
        // the defaults are made in a temporary and copied back. It is zeroed first, so bytes the
        // reset does not set are 0.
        SGameSaveRecord sRecord;
        std::memcpy(sRecord.m_aData, rRecord, kGameRecordSize);
        std::memset(sRecord.m_aData, 0, kGameRecordSize);
        SaveGameRecordReset(&sRecord);
        std::memcpy(rRecord, sRecord.m_aData, kGameRecordSize);
    }
}

std::vector<uint8_t> WriteGameSaveFile(const SGameSaveImage& p_Image)
{
    CRecordWriter w;
    // The tag of this file is at offset 12, not 0; ReadGameSaveFile and DescribeSaveFile skip the
    // same 12 bytes. Zeros are written here, not the contents of m_aReserved.
    w.Zero(12);
    w.U32(p_Image.m_nTag);
    for (const auto& rRecord : p_Image.m_aRecords)
        w.Bytes(rRecord, kGameRecordSize);
    return std::move(w.Data());
}

bool ReadGameSaveFile(const uint8_t* p_pData, size_t p_nSize, SGameSaveImage& p_rImage, std::string& p_sError)
{
    if (p_nSize != kGameSaveFileSize)
    {
        p_sError = "Save file game.sav is damaged: " + std::to_string(p_nSize) + " bytes instead of 3712";
        return false;
    }
    CRecordReader r(p_pData, p_nSize);
    uint32_t nTag = 0;
    r.Skip(12);
    r.U32(nTag);
    if (nTag != kGameSaveTag)
    {
        p_sError = "Save file game.sav is obsolete...";
        return false;
    }
    // Reads straight into the caller's image, which is possible because size and tag have passed:
    // 3712 - 16 leaves 3696 bytes, exactly the records.
    for (auto& rRecord : p_rImage.m_aRecords)
        r.Bytes(rRecord, kGameRecordSize);
    p_rImage.m_nTag = nTag;
    return true;
}

// --- Control bindings --------------------------------------------------------------

void SControlBindings::MakeFresh()
{
    m_nTag = kControlsTag;
    // -1 stands for no binding in all three tables, as 0 could be a real code. The pad flag then
    // starts off for the first player and on for the second.
    for (int p = 0; p < kBindingPlayers; ++p)
        for (int g = 0; g < kGoalCount; ++g)
            m_anCodes[p][g] = m_anDevices[p][g] = m_anPadCodes[p][g] = -1;
    m_anUsePad[0] = 0;
    m_anUsePad[1] = 1;
}

std::vector<uint8_t> WriteControlsFile(const SControlBindings& p_Bindings)
{
    CRecordWriter w;
    w.U32(p_Bindings.m_nTag);
    // Codes and devices alternate player by player, but the pad codes of all players follow in a
    // block of their own. ReadControlsFile needs the same two separate loops.
    for (int p = 0; p < kBindingPlayers; ++p)
    {
        for (int32_t n : p_Bindings.m_anCodes[p])
            w.I32(n);
        for (int32_t n : p_Bindings.m_anDevices[p])
            w.I32(n);
    }
    for (int p = 0; p < kBindingPlayers; ++p)
        for (int32_t n : p_Bindings.m_anPadCodes[p])
            w.I32(n);
    w.I32(p_Bindings.m_anUsePad[0]);
    w.I32(p_Bindings.m_anUsePad[1]);
    return std::move(w.Data());
}

bool ReadControlsFile(const uint8_t* p_pData, size_t p_nSize, const char* p_szName, SControlBindings& p_rOut,
                      std::string& p_sError)
{
    CRecordReader r(p_pData, p_nSize);
    SControlBindings sRead;
    // The tag is tested before the length, so a file too short to hold a tag is reported as
    // obsolete, not as damaged.
    if (!r.U32(sRead.m_nTag) || sRead.m_nTag != kControlsTag)
    {
        p_sError = std::string("Save file ") + p_szName + " is obsolete...";
        return false;
    }
    if (p_nSize != kControlsFileSize)
    {
        p_sError = std::string("Save file ") + p_szName + " is damaged: " + std::to_string(p_nSize) +
                   " bytes instead of 6156";
        return false;
    }
    // The results are not tested because the length has matched: 4 bytes of tag, 6144 of tables
    // and 8 of pad flags make 6156.
    for (int p = 0; p < kBindingPlayers; ++p)
    {
        for (int32_t& n : sRead.m_anCodes[p])
            r.I32(n);
        for (int32_t& n : sRead.m_anDevices[p])
            r.I32(n);
    }
    for (int p = 0; p < kBindingPlayers; ++p)
        for (int32_t& n : sRead.m_anPadCodes[p])
            r.I32(n);
    r.I32(sRead.m_anUsePad[0]);
    r.I32(sRead.m_anUsePad[1]);
    p_rOut = sRead;
    return true;
}

const char* DescribeSaveFile(const uint8_t* p_pData, size_t p_nSize)
{
    // Goes by the tag alone and checks no length, so a named file can still be refused by its
    // reader. An unknown or too short file gives an empty string, never null.
    CRecordReader r(p_pData, p_nSize);
    uint32_t nTag = 0;
    if (!r.U32(nTag))
        return "";
    if (nTag == kOptionsTag || nTag == kOptionsTagV1 || nTag == kOptionsTagV2 || nTag == kOptionsTagV3)
        return "options";
    if (nTag == kCharacterTag || nTag == kCharacterTagV2 || nTag == kCharacterTagOld)
        return "character";
    if (nTag == kLevelSaveTag)
        return "level";
    if (nTag == kControlsTag)
        return "controls";
    // The game save is tried last because its tag lies 12 bytes in. It takes a new reader, as the
    // first has already moved past 4 bytes.
    CRecordReader r2(p_pData, p_nSize);
    if (r2.Skip(12) && r2.U32(nTag) && nTag == kGameSaveTag)
        return "game";
    return "";
}
} // namespace Saves
