/*
 * Keeps the recent level paths in g_aLevelNames and lets the developer pick one at a terminal
 * prompt. RunLevelChooser loads the array, applies each entered line to it and saves it when the
 * prompt is accepted. Slots may be empty, so the prompt numbers just the filled ones and
 * GetShownSlot maps such a number back to its slot. Code that changes the array must call
 * FillLevelList afterwards to bring g_nLevelNameCount up to date.
 */
#include "app/level_chooser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/whole_file.h"
#include "platform/user_folders.h"
#include "platform/outside_file.h"

char g_aLevelNames[kLevelNameSlotCount][kLevelNameSize];
int g_nLevelNameCount = 0;

namespace
{
void ClearLevelNames()
{
    std::memset(g_aLevelNames, 0, sizeof(g_aLevelNames));
    g_nLevelNameCount = 0;
}

std::string LevelNamePath()
{
    std::string sPath;
    if (!BuildUserFilePath(e_UserFolderSettings, kLevelNameFileName, sPath))
        return kLevelNameFileName;
    return sPath;
}

bool IsFile(const std::string& p_sPath)
{
    struct stat sStat;
    return ::stat(p_sPath.c_str(), &sStat) == 0 && S_ISREG(sStat.st_mode);
}
} // namespace

bool ReadLevelNames(const char* p_szPath)
{
    // Cleared first, so a file that cannot be opened leaves an empty list, not the previous one.
    ClearLevelNames();
    FILE* pFile = OpenOutsideStream(p_szPath, "rb");
    if (pFile == nullptr)
        return false;
    const size_t nRead = std::fread(g_aLevelNames, 1, kLevelNameFileSize, pFile);
    std::fclose(pFile);
    // A short read may have filled part of the array, hence the second clearing.
    if (nRead != kLevelNameFileSize)
    {
        ClearLevelNames();
        return false;
    }
    // Each slot stays a terminated string whatever the file held.
    for (auto& aSlot : g_aLevelNames)
        aSlot[kLevelNameSize - 1] = '\0';
    // The count is still 0 here; FillLevelList has to follow.
    return true;
}

bool WriteLevelNames(const char* p_szPath)
{
    const bool bWritten = WriteWholeFile(p_szPath, g_aLevelNames, kLevelNameFileSize);
    // The accents are single Latin-1 bytes. The literal is split after \xE9 because a following c
    // or e would be read as another hex digit.
    if (!bWritten)
        ErrorBoxAndLog("Le fichier level.nam n'est pas accessible. Il est peut-\xEAtre prot\xE9g\xE9 en \xE9"
                       "criture. Sauvegarde non effectu\xE9"
                       "e...");
    return bWritten;
}

int FillLevelList()
{
    g_nLevelNameCount = 0;
    for (const auto& aSlot : g_aLevelNames)
    {
        if (aSlot[0] != '\0')
            ++g_nLevelNameCount;
    }
    return g_nLevelNameCount;
}

// With slot 0 empty and slots 1 and 2 filled, shown entry 0 is slot 1 and entry 2 gives -1.
int GetShownSlot(int p_nShownIndex)
{
    if (p_nShownIndex < 0)
        return -1;
    int nShown = 0;
    for (int nSlot = 0; nSlot < kLevelNameSlotCount; ++nSlot)
    {
        if (g_aLevelNames[nSlot][0] == '\0')
            continue;
        if (nShown++ == p_nShownIndex)
            return nSlot;
    }
    return -1;
}

void AddLevelName(const char* p_szPath)
{
    // The longest path accepted has 1023 characters, which leaves room for the terminator.
    if (p_szPath == nullptr || p_szPath[0] == '\0' || std::strlen(p_szPath) >= kLevelNameSize)
        return;
    // Shown entries move down in order; the one in slot 9 falls off.
    char aShown[kLevelNameSlotCount][kLevelNameSize];
    int nShown = 0;
    for (const auto& aSlot : g_aLevelNames)
    {
        if (aSlot[0] != '\0')
            std::memcpy(aShown[nShown++], aSlot, kLevelNameSize);
    }
    // The filled slots were copied out first because this wipes them. Copying them back in
    // sequence also closes gaps.
    ClearLevelNames();
    std::strcpy(g_aLevelNames[0], p_szPath);
    // With ten entries, 0 to 8 go to slots 1 to 9 and the last is dropped.
    for (int i = 0; i < nShown && i + 1 < kLevelNameSlotCount; ++i)
        std::memcpy(g_aLevelNames[i + 1], aShown[i], kLevelNameSize);
    FillLevelList();
}

void SelectLevelName(int p_nShownIndex)
{
    // Covers both -1, no such entry, and 0, which is already the current choice.
    const int nSlot = GetShownSlot(p_nShownIndex);
    if (nSlot <= 0)
        return;
    char aSwap[kLevelNameSize];
    std::memcpy(aSwap, g_aLevelNames[0], kLevelNameSize);
    std::memcpy(g_aLevelNames[0], g_aLevelNames[nSlot], kLevelNameSize);
    std::memcpy(g_aLevelNames[nSlot], aSwap, kLevelNameSize);
    FillLevelList();
}

int RunLevelChooser()
{
    const std::string sPath = LevelNamePath();
    ReadLevelNames(sPath.c_str());
    FillLevelList();
    // Without a terminal nothing is asked and the file is not rewritten.
    if (!::isatty(STDIN_FILENO))
    {
        LogPrint("Level chooser: no terminal, level \"%s\" kept", g_aLevelNames[0]);
        return 1;
    }
    char szLine[kLevelNameSize + 2];
    for (;;)
    {
        std::printf("\nLevel selection (Enter: OK, q: Cancel, number: choose, path: add a .gel file)\n");
        for (int i = 0; i < g_nLevelNameCount; ++i)
            std::printf("  %d: %s\n", i, g_aLevelNames[GetShownSlot(i)]);
        std::printf("> ");
        std::fflush(stdout);
        // End of input counts as OK, like an empty line.
        if (std::fgets(szLine, sizeof(szLine), stdin) == nullptr)
            break;
        szLine[std::strcspn(szLine, "\r\n")] = '\0';
        if (szLine[0] == '\0')
            break;
        if (std::strcmp(szLine, "q") == 0)
        {
            // The exit comes before WriteLevelNames, so the emptied slot does not reach the file.
            g_aLevelNames[0][0] = '\0';
            std::exit(1);
        }
        char* pEnd = nullptr;
        const long nChoice = std::strtol(szLine, &pEnd, 10);
        // The whole line must be a number: "3" chooses an entry, while "3.gel" stops at the dot
        // and is tried as a path.
        if (pEnd != szLine && *pEnd == '\0')
            SelectLevelName(static_cast<int>(nChoice));
        else if (IsFile(szLine))
            AddLevelName(szLine);
        else
            std::printf("File selection: \"%s\" does not exist\n", szLine);
    }
    WriteLevelNames(sPath.c_str());
    return 1;
}
