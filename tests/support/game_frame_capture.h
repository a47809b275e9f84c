#pragma once

// What the tests that run the game and read back one of its presented frames
// (QELBRIN_CAPTURE_FRAME) share: the game's path, a small windowed
// configuration, and the captured PPM.

#include <map>
#include <string>
#include <vector>

namespace AppTest
{
// The game beside the built data folder.
std::string GameExecutablePath();

// A "general.cfg" for a 640 x 480, 32-bit, windowed game.
std::vector<unsigned char> SmallWindowConfig();
// The same at another size.
std::vector<unsigned char> WindowConfig(int p_nWidth, int p_nHeight);

class CTempFolder;

// Makes p_rFolder a user folder for a game run on one level: the small
// windowed configuration, a "level.nam" naming p_sLevel for the developer's
// chooser, and a linked data folder, whose path goes to p_rDataOut, without
// the files of p_aOwn (the caller's to write). False when a file could not be
// written.
bool PrepareLevelRunFolder(const CTempFolder& p_rFolder, const std::string& p_sLevel, std::string& p_rDataOut,
                           const std::vector<std::string>& p_aOwn = {});

// The environment of a run that opens the chooser's level and captures its
// p_nAfter-th frame to p_sFrame, in fixed steps of 1/25 s from the hour given.
std::vector<std::string> FrameCaptureEnvironment(const std::string& p_sFrame, int p_nAfter, const std::string& p_sHour);

struct SProcessResult;
// The game run on the prepared folder and data with the extra environment.
SProcessResult RunGameOnFolder(const CTempFolder& p_rFolder, const std::string& p_sData,
                               const std::vector<std::string>& p_aEnv, double p_fTimeoutSeconds = 400.0);

// A captured frame as R, G, B bytes, top row first.
struct SCapturedImage
{
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<unsigned char> m_aRGB;
    const unsigned char* At(int x, int y) const { return &m_aRGB[(size_t(y) * size_t(m_nWidth) + size_t(x)) * 3]; }
};

// A binary PPM (P6, 255); false when the file is not one.
bool ReadCapturedPpm(const std::vector<unsigned char>& p_aFile, SCapturedImage& p_rOut);

// Keeps the image as a PNG in the test image folder, under the name given.
void KeepCapturedImage(const SCapturedImage& p_rImage, const std::string& p_sName);
// A point the game logged as "<prefix>(x, y, z)": its last such line.
struct SLoggedPoint
{
    float x = 0, y = 0, z = 0;
};
bool ReadLoggedPoint(const std::string& p_sLog, const std::string& p_sPrefix, SLoggedPoint& p_rOut);

// One frame of a captured series as the run logged it ("Frame capture:
// frame N, WxH, written to "PATH""): where its line stands in the log (the
// order against the game's other lines), its frame number and its file.
struct SLoggedFrame
{
    size_t m_nLogAt = 0;
    int m_nFrame = 0;
    std::string m_sPath;
};
std::vector<SLoggedFrame> ReadLoggedFrames(const std::string& p_sLog);
// The logged frame's picture; false when its file is not a captured frame.
bool ReadLoggedFrame(const SLoggedFrame& p_rFrame, SCapturedImage& p_rOut);

// Per NPC (by id), from the "NPC trace: " lines of a run's log: the states it
// entered in order and its distance to player 0 at each change.
struct SNpcTrace
{
    std::vector<int> m_anStates;
    std::vector<double> m_afDistances;
};
std::map<unsigned, SNpcTrace> ReadNpcTrace(const std::string& p_sLog);
// The characters the level start's pre-creation made and parked in the NPC
// pool (its rows' counts, the unparked row 10 left out).
int CountPrecreatedParked(const std::string& p_sLog);
} // namespace AppTest
