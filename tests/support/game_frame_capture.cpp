/*
 * Prepares a folder for a run of the game, starts the game as a separate process and turns what it
 * leaves behind into values a test can check. PrepareLevelRunFolder must come first, as
 * RunGameOnFolder points the game at that folder and its linked data. The log readers then find
 * frames, points and NPC lines by fixed prefixes, which must match the game's log text exactly,
 * and ReadLoggedFrame loads the picture that a logged line names. No state is kept between calls.
 */
#include "support/game_frame_capture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "app/general_config.h"
#include "app/level_chooser.h"
#include "support/app_process.h"
#include "support/png_image.h"

namespace AppTest
{
// Cuts the data path at its last slash: "/b/data" gives "/b/qelbrin". The path must not end in a
// slash, or the result would lie inside the data folder.
std::string GameExecutablePath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin";
}

std::vector<unsigned char> SmallWindowConfig()
{
    return WindowConfig(640, 480);
}

std::vector<unsigned char> WindowConfig(int p_nWidth, int p_nHeight)
{
    SGeneralConfig sConfig;
    uint8_t aRecord[kGeneralConfigRecordSize] = {};
    DecodeGeneralConfig(aRecord, sConfig);
    sConfig.m_nScreenWidth = p_nWidth;
    sConfig.m_nScreenHeight = p_nHeight;
    sConfig.m_nColourDepth = 32;
    sConfig.m_nWindowed = 1;
    std::vector<unsigned char> aFile(kGeneralConfigFileSize);
    EncodeGeneralConfigFile(sConfig, aFile.data());
    return aFile;
}

bool PrepareLevelRunFolder(const CTempFolder& p_rFolder, const std::string& p_sLevel, std::string& p_rDataOut,
                           const std::vector<std::string>& p_aOwn)
{
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    // Equal length is refused too, so at least one zero byte follows the name in the fixed-size
    // file. p_rDataOut is untouched in this case, but is set when a later write fails.
    if (p_sLevel.size() >= aNames.size())
        return false;
    std::copy(p_sLevel.begin(), p_sLevel.end(), aNames.begin());
    p_rDataOut = p_rFolder.File("data");
    return WriteBinaryFile(p_rFolder.File("general.cfg"), SmallWindowConfig()) &&
           WriteBinaryFile(p_rFolder.File("level.nam"), aNames) &&
           MakeLinkedDataFolder(QELBRIN_DATA_DIR, p_rDataOut, p_aOwn);
}

std::vector<std::string> FrameCaptureEnvironment(const std::string& p_sFrame, int p_nAfter, const std::string& p_sHour)
{
    return {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + p_sFrame, "QELBRIN_CAPTURE_AFTER=" + std::to_string(p_nAfter),
            "QELBRIN_REPLAY_MODE=2", "QELBRIN_START_HOUR=" + p_sHour};
}

SProcessResult RunGameOnFolder(const CTempFolder& p_rFolder, const std::string& p_sData,
                               const std::vector<std::string>& p_aEnv, double p_fTimeoutSeconds)
{
    return RunProcess(GameExecutablePath(), {"--user-dir", p_rFolder.Path(), "--data", p_sData}, p_aEnv,
                      p_fTimeoutSeconds);
}

bool ReadCapturedPpm(const std::vector<unsigned char>& p_aFile, SCapturedImage& p_rOut)
{
    // The file bytes have no terminator and sscanf needs one, so the start is copied into a
    // string; 32 bytes are enough for the header.
    const std::string sText(p_aFile.begin(), p_aFile.begin() + std::min<size_t>(p_aFile.size(), 32));
    int nMax = 0, nUsed = 0;
    // The %n is not counted in sscanf's result, so 3 means that all three numbers were read. The
    // width and height may already be overwritten when this returns false.
    if (std::sscanf(sText.c_str(), "P6 %d %d %d%n", &p_rOut.m_nWidth, &p_rOut.m_nHeight, &nMax, &nUsed) != 3 ||
        nMax != 255 || p_rOut.m_nWidth <= 0 || p_rOut.m_nHeight <= 0)
        return false;
    // One whitespace byte separates the header from the pixels. For "P6\n640 480\n255\n" nUsed is
    // 14, the pixels start at 15 and the file must be exactly 15 + 921600 bytes long.
    const size_t nStart = size_t(nUsed) + 1;
    const size_t nSize = size_t(p_rOut.m_nWidth) * size_t(p_rOut.m_nHeight) * 3;
    if (p_aFile.size() != nStart + nSize)
        return false;
    p_rOut.m_aRGB.assign(p_aFile.begin() + long(nStart), p_aFile.end());
    return true;
}

void KeepCapturedImage(const SCapturedImage& p_rImage, const std::string& p_sName)
{
    std::vector<uint32_t> aArgb;
    aArgb.reserve(p_rImage.m_aRGB.size() / 3);
    // Packs each pixel as opaque ARGB: bytes 0x10, 0x20, 0x30 become 0xFF102030. A trailing
    // partial pixel is ignored.
    for (size_t i = 0; i + 2 < p_rImage.m_aRGB.size(); i += 3)
        aArgb.push_back(0xFF000000u | uint32_t(p_rImage.m_aRGB[i]) << 16 | uint32_t(p_rImage.m_aRGB[i + 1]) << 8 |
                        p_rImage.m_aRGB[i + 2]);
    TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_sName, p_rImage.m_nWidth, p_rImage.m_nHeight,
                              aArgb);
}

bool ReadLoggedPoint(const std::string& p_sLog, const std::string& p_sPrefix, SLoggedPoint& p_rOut)
{
    // Only the last occurrence is tried. If it does not parse, the result is false even when an
    // earlier line would have matched.
    const size_t nAt = p_sLog.rfind(p_sPrefix);
    return nAt != std::string::npos &&
           std::sscanf(p_sLog.c_str() + nAt + p_sPrefix.size(), "(%f, %f, %f)", &p_rOut.x, &p_rOut.y, &p_rOut.z) == 3;
}

std::vector<SLoggedFrame> ReadLoggedFrames(const std::string& p_sLog)
{
    static const std::string kPrefix = "Frame capture: frame ";
    static const std::string kWritten = "written to \"";
    std::vector<SLoggedFrame> aFrames;
    for (size_t n = p_sLog.find(kPrefix); n != std::string::npos; n = p_sLog.find(kPrefix, n + 1))
    {
        const size_t nEnd = p_sLog.find('\n', n);
        const std::string sLine = p_sLog.substr(n, nEnd == std::string::npos ? std::string::npos : nEnd - n);
        const size_t nPath = sLine.find(kWritten);
        // The last quote on the line ends the path, so a path with quotes in it is kept whole.
        const size_t nClose = sLine.rfind('"');
        SLoggedFrame F;
        F.m_nLogAt = n;
        // When the closing quote is missing, rfind finds the opening one, which lies before the
        // path's start, so the length test rejects that line as well as an empty path.
        if (std::sscanf(sLine.c_str() + kPrefix.size(), "%d", &F.m_nFrame) != 1 || nPath == std::string::npos ||
            nClose <= nPath + kWritten.size())
            continue;
        F.m_sPath = sLine.substr(nPath + kWritten.size(), nClose - nPath - kWritten.size());
        aFrames.push_back(F);
    }
    return aFrames;
}

bool ReadLoggedFrame(const SLoggedFrame& p_rFrame, SCapturedImage& p_rOut)
{
    return ReadCapturedPpm(ReadBinaryFile(p_rFrame.m_sPath), p_rOut);
}

// Adds up the second number of each matching line: "row 3, 5 " adds 5, while "row 10, 4 " adds
// nothing.
int CountPrecreatedParked(const std::string& p_sLog)
{
    const std::string sLine = "NPC pre-creation: row ";
    int nParked = 0;
    for (size_t i = p_sLog.find(sLine); i != std::string::npos; i = p_sLog.find(sLine, i + 1))
    {
        int nRow = 0, nCount = 0;
        if (std::sscanf(p_sLog.c_str() + i + sLine.size(), "%d, %d ", &nRow, &nCount) == 2 && nRow != 10)
            nParked += nCount;
    }
    return nParked;
}

// Both vectors grow together, so index i in each belongs to the same change. "NPC trace: 1f state
// 2 -> 5, 300.5 from player 0" appends 5 and 300.5 under id 31, as the id is read as hexadecimal;
// the old state is parsed but not kept. Lines that do not give all four values are skipped.
std::map<unsigned, SNpcTrace> ReadNpcTrace(const std::string& p_sLog)
{
    std::map<unsigned, SNpcTrace> aTrace;
    std::istringstream In(p_sLog);
    std::string sLine;
    while (std::getline(In, sLine))
    {
        const size_t nAt = sLine.find("NPC trace: ");
        unsigned nId = 0;
        int nFrom = 0, nTo = 0;
        double fDistance = 0.0;
        if (nAt != std::string::npos &&
            std::sscanf(sLine.c_str() + nAt, "NPC trace: %x state %d -> %d, %lf from player 0", &nId, &nFrom, &nTo,
                        &fDistance) == 4)
        {
            aTrace[nId].m_anStates.push_back(nTo);
            aTrace[nId].m_afDistances.push_back(fDistance);
        }
    }
    return aTrace;
}

} // namespace AppTest
