#include "app/level_table.h"

namespace
{
// The position is the level number, so rows can't be moved or inserted freely: the redirect, the
// difficulty offset and the chooser's search all use fixed positions. Rows 11 to 14 follow the
// order of rows 2 to 5.
const char* const k_apszLevelTable[kLevelTableSize] = {
    "Lvl_Menu/WldExportation/Layer1/Lvl_Menu.gel",
    "Lvl_Menu/WldExportation/Layer1/Lvl_Menu.gel",
    "Island_01/WldExportation/Layer1/Island_01.gel",
    "Island_02/WldExportation/Layer1/Island_02.gel",
    "Island_03/WldExportation/Layer1/Island_03.gel",
    "Island_05/WldExportation/Layer1/Island_05.gel",
    "Island_01_C/WldExportation/Layer1/Island_01.gel",
    "Island_02_C/WldExportation/Layer1/Island_02.gel",
    "Island_03_C/WldExportation/Layer1/Island_03.gel",
    "Island_05_C/WldExportation/Layer1/Island_05.gel",
    "Island_02_dlc_bm/WldExportation/Layer1/Island_02.gel",
    "Island_01/WldExportation/Layer1/Island_01.gel",
    "Island_02/WldExportation/Layer1/Island_02.gel",
    "Island_03/WldExportation/Layer1/Island_03.gel",
    "Island_05/WldExportation/Layer1/Island_05.gel",
    "Island_06/WldExportation/Layer1/Island_06.gel",
    "Island_07/WldExportation/Layer1/Island_07.gel",
    "Island_08/WldExportation/Layer1/Island_08.gel",
    "Island_09/WldExportation/Layer1/Island_09.gel",
    "Island_01_DLC_RL/WldExportation/Layer1/Island_01.gel",
    "Island_02_DLC_RL/WldExportation/Layer1/Island_02.gel",
    "Island_03_DLC_RL/WldExportation/Layer1/Island_03.gel",
    "Island_05_DLC_RL/WldExportation/Layer1/Island_05.gel",
    "Island_01_DLC_TD/WldExportation/Layer1/Island_01.gel",
};
} // namespace

const char* GetLevelTableEntry(int32_t p_nLevel)
{
    return p_nLevel >= 0 && p_nLevel < kLevelTableSize ? k_apszLevelTable[p_nLevel] : nullptr;
}

std::string MakeLevelDataPath(int32_t p_nLevel)
{
    const char* pszEntry = GetLevelTableEntry(p_nLevel);
    return pszEntry != nullptr ? std::string("/../../") + pszEntry : std::string();
}

SLevelRequest ResolveLevelRequest(int32_t p_nLevel, int32_t p_nKind, bool p_bStoryRestart, int32_t p_nIslandPart)
{
    SLevelRequest sOut;
    sOut.m_nLevel = p_nLevel;
    sOut.m_nIslandPart = p_nIslandPart;
    if (p_nKind == kStoryLevelKind && !p_bStoryRestart && p_nLevel >= 15 && p_nLevel <= 17)
    {
        sOut.m_nLevel = 5;
        sOut.m_nIslandPart = 2;
    }
    return sOut;
}

int32_t ResolveDifficultyLevel(int32_t p_nLevel, int32_t p_nKind, int32_t p_nDifficulty)
{
    // The offset of 9 leads from rows 2 to 5 to rows 11 to 14: level 3 at difficulty 2 becomes 12.
    // Other difficulties keep the level's own row.
    if (p_nKind == kStoryLevelKind && p_nDifficulty >= 2 && p_nDifficulty <= 4 && p_nLevel >= 2 && p_nLevel <= 5)
        return p_nLevel + 9;
    return p_nLevel;
}

std::string ResolveLevelDataPath(int32_t p_nLevel, int32_t p_nKind, int32_t p_nDifficulty,
                                 const std::function<bool(const std::string&)>& p_fnBuilt, bool& p_rStandIn)
{
    p_rStandIn = false;
    std::string sPath = MakeLevelDataPath(ResolveDifficultyLevel(p_nLevel, p_nKind, p_nDifficulty));
    // The order matters: an empty path or another kind returns before p_fnBuilt is called. For a
    // story level inside the table p_fnBuilt must hold a function, since calling an empty
    // std::function throws.
    if (sPath.empty() || p_nKind != kStoryLevelKind || p_fnBuilt(sPath))
        return sPath;
    p_rStandIn = true;
    return MakeLevelDataPath(ResolveDifficultyLevel(kStoryStandInLevel, p_nKind, p_nDifficulty));
}

std::string LevelFileName(const std::string& p_sPath)
{
    const size_t nCut = p_sPath.find_last_of("/\\");
    return nCut == std::string::npos ? p_sPath : p_sPath.substr(nCut + 1);
}

// Compares file names only, with case, and ignores the folders. Rows can share a name, and the
// lowest one wins: "Island_02.gel" gives 3, while "Island_06.gel" gives 15.
int32_t MatchChosenLevel(const std::string& p_sPath)
{
    const std::string sName = LevelFileName(p_sPath);
    if (sName.empty())
        return kChooserLevel;
    for (int32_t n = 0; n <= 18; ++n)
    {
        if (n == kChooserLevel)
            continue;
        if (LevelFileName(k_apszLevelTable[n]) == sName)
            return n;
    }
    return kChooserLevel;
}

// For "x/Layer1/Island_01.gel" and the root "data", the folder is "x/Layer1/", the base
// "x/Layer1/Island_01" and the common folder "data/Layer1/".
SLevelPaths SplitLevelPath(const std::string& p_sFile, const std::string& p_sDataRoot)
{
    SLevelPaths sOut;
    sOut.m_sFile = p_sFile;
    const size_t nCut = p_sFile.find_last_of("/\\");
    sOut.m_sFolder = nCut == std::string::npos ? std::string() : p_sFile.substr(0, nCut + 1);
    const size_t nDot = p_sFile.find_last_of('.');
    // A dot counts as the start of an extension only after the last separator; otherwise the dots
    // of "/../../" would cut a path whose file has no extension.
    sOut.m_sBase = nDot != std::string::npos && (nCut == std::string::npos || nDot > nCut) ? p_sFile.substr(0, nDot)
                                                                                             : p_sFile;
    // The folder's last folder name ("Layer1" for the table's levels).
    std::string sFolder = sOut.m_sFolder;
    // LevelFileName returns nothing for a path that ends in a separator, so the trailing ones go
    // first.
    while (!sFolder.empty() && (sFolder.back() == '/' || sFolder.back() == '\\'))
        sFolder.pop_back();
    sOut.m_sCommonFolder = p_sDataRoot + "/" + LevelFileName(sFolder) + "/";
    return sOut;
}
