/*
 * Takes the two folder options out of the command line and passes their values on.
 * ExtractPathOptions walks argv once, asks MatchOption about each argument and closes the gaps in
 * place; ApplyPathOptions then hands over null for a folder left empty.
 * SetupFoldersFromCommandLine applies the options even after a bad one, so the folders are set up
 * in either case.
 */
#include "platform/path_options.h"

#include "platform/data_paths.h"
#include "platform/user_folders.h"

#include <cstdio>
#include <cstring>

namespace
{
// Matches "--name VALUE" or "--name=VALUE"; p_nUsed gets the argument count.
bool MatchOption(const char* p_szName, int p_nIndex, int p_nArgc, char** p_aArgv, std::string& p_sValue,
                 int& p_nUsed, bool& p_bMissing)
{
    const char* szArg = p_aArgv[p_nIndex];
    size_t nLen = std::strlen(p_szName);
    if (std::strncmp(szArg, p_szName, nLen) != 0)
        return false;
    if (szArg[nLen] == '=')
    {
        p_sValue = szArg + nLen + 1;
        p_nUsed = 1;
        p_bMissing = p_sValue.empty();
        return true;
    }
    // A longer name that merely starts the same, such as "--database", is not this option.
    if (szArg[nLen] != '\0')
        return false;
    if (p_nIndex + 1 >= p_nArgc || !p_aArgv[p_nIndex + 1] || !p_aArgv[p_nIndex + 1][0])
    {
        // An empty next argument is used up along with the option; at the end of argv there is
        // only the option.
        p_nUsed = p_nIndex + 1 < p_nArgc ? 2 : 1;
        p_bMissing = true;
        return true;
    }
    p_sValue = p_aArgv[p_nIndex + 1];
    p_nUsed = 2;
    p_bMissing = false;
    return true;
}
} // namespace

// "prog --data d1 -x" becomes "prog -x" with a count of 2. A repeated option keeps its last
// folder.
bool ExtractPathOptions(int& p_nArgc, char** p_aArgv, SPathOptions& p_Options, std::string& p_sError)
{
    bool bOk = true;
    int nOut = p_nArgc > 0 ? 1 : 0;
    for (int i = nOut; i < p_nArgc;)
    {
        std::string sValue;
        int nUsed = 0;
        bool bMissing = false;
        std::string* pTarget = nullptr;
        const char* szName = nullptr;
        if (MatchOption("--data", i, p_nArgc, p_aArgv, sValue, nUsed, bMissing))
        {
            pTarget = &p_Options.m_sDataDir;
            szName = "--data";
        }
        else if (MatchOption("--user-dir", i, p_nArgc, p_aArgv, sValue, nUsed, bMissing))
        {
            pTarget = &p_Options.m_sUserDir;
            szName = "--user-dir";
        }
        if (!pTarget)
        {
            // nOut never passes i, so this overwrites only slots already read.
            p_aArgv[nOut++] = p_aArgv[i++];
            continue;
        }
        if (bMissing)
        {
            // The first error is the one reported, but the walk goes on so that later folder
            // options are removed too.
            if (bOk)
                p_sError = std::string(szName) + " needs a folder";
            bOk = false;
        }
        else
            *pTarget = sValue;
        i += nUsed;
    }
    if (p_nArgc >= 0)
    {
        p_nArgc = nOut;
        p_aArgv[nOut] = nullptr;
    }
    return bOk;
}

void ApplyPathOptions(const SPathOptions& p_Options)
{
    SetDataRoot(p_Options.m_sDataDir.empty() ? nullptr : p_Options.m_sDataDir.c_str());
    SetupUserFolders(p_Options.m_sUserDir.empty() ? nullptr : p_Options.m_sUserDir.c_str());
}

bool SetupFoldersFromCommandLine(int& p_nArgc, char** p_aArgv)
{
    SPathOptions Options;
    std::string sError;
    bool bOk = ExtractPathOptions(p_nArgc, p_aArgv, Options, sError);
    if (!bOk)
        std::fprintf(stderr, "%s\n", sError.c_str());
    ApplyPathOptions(Options);
    return bOk;
}
