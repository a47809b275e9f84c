// The level table and the rules that turn a level request into the level
// actually loaded: story redirects, difficulty variants and the developer
// chooser's file-name match.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

constexpr int32_t kLevelTableSize = 24;
constexpr int32_t kMenuLevel = 1;
constexpr int32_t kChooserLevel = 10;
constexpr int32_t kStoryLevelKind = 10;
// The level whose world a story level plays on while its own island's world
// is not built: the first island.
constexpr int32_t kStoryStandInLevel = 2;

// The table entry below the data root (without the leading "/../../"); null
// outside the table.
const char* GetLevelTableEntry(int32_t p_nLevel);
// "/../../" + the entry, empty outside the table.
std::string MakeLevelDataPath(int32_t p_nLevel);

// A story request (kind 10) for levels 15, 16 or 17 without the story-restart
// byte loads level 5 with island part 2; anything else is kept.
struct SLevelRequest
{
    int32_t m_nLevel = 0;
    int32_t m_nIslandPart = -1;
};
SLevelRequest ResolveLevelRequest(int32_t p_nLevel, int32_t p_nKind, bool p_bStoryRestart, int32_t p_nIslandPart);

// Story levels 2 to 5 at difficulty 2, 3 or 4 load entries 11 to 14.
int32_t ResolveDifficultyLevel(int32_t p_nLevel, int32_t p_nKind, int32_t p_nDifficulty);

// The path a level request of the table loads ("/../../" + the entry of the
// level after its difficulty variant; empty outside the table). A story
// level whose world is not built (p_fnBuilt says no) plays on the stand-in
// level's world, and p_rStandIn says so.
std::string ResolveLevelDataPath(int32_t p_nLevel, int32_t p_nKind, int32_t p_nDifficulty,
                                 const std::function<bool(const std::string&)>& p_fnBuilt, bool& p_rStandIn);

// The part of a path after its last '/' or '\'.
std::string LevelFileName(const std::string& p_sPath);
// The chooser's path: the first table entry among 0 to 18 (10 skipped) with
// the same file name gives the level; none gives the chooser level (10).
int32_t MatchChosenLevel(const std::string& p_sPath);

// The paths of one level file: its folder (with the trailing separator), the
// base (the path without its extension) and the common folder (the data
// root + "/" + the level folder's last folder + "/").
struct SLevelPaths
{
    std::string m_sFile;
    std::string m_sFolder;
    std::string m_sBase;
    std::string m_sCommonFolder;
};
SLevelPaths SplitLevelPath(const std::string& p_sFile, const std::string& p_sDataRoot);
