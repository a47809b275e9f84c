// qelbrin-config: writes a default "general.cfg" and sets its fields.
//
//   qelbrin-config -createCFG                 write the default file
//   qelbrin-config width=1920 height=1080     set fields (the file is created
//                                             with defaults when missing)
//   qelbrin-config --show                     print the fields
// Options: --file PATH (default: general.cfg of the settings folder),
// --user-dir DIR.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/general_config.h"
#include "platform/program_options.h"
#include "platform/path_options.h"

namespace
{
// Ties a command line name to a member of SGeneralConfig through a pointer to member, so setting,
// printing and the usage text all work from one table.
struct SField
{
    const char* m_szName;
    int32_t SGeneralConfig::*m_pField;
};

// A new field needs just a line here to be settable, shown and listed in the usage. The order is
// the order of the --show output. "sound" is missing on purpose of the table's form: it sets two
// members, so SetField handles it and PrintUsage names it separately.
constexpr SField k_aFields[] = {
    {"width", &SGeneralConfig::m_nScreenWidth},
    {"height", &SGeneralConfig::m_nScreenHeight},
    {"depth", &SGeneralConfig::m_nColourDepth},
    {"windowed", &SGeneralConfig::m_nWindowed},
    {"vsync", &SGeneralConfig::m_nVSync},
    {"detail", &SGeneralConfig::m_nDetailLevel},
    {"detail-in-use", &SGeneralConfig::m_nDetailLevelInUse},
    {"no-device-scan", &SGeneralConfig::m_nNoDeviceScan},
    {"sound-a", &SGeneralConfig::m_nSoundFlagA},
    {"sound-b", &SGeneralConfig::m_nSoundFlagB},
    {"sound-78", &SGeneralConfig::m_nSoundSetting78},
    {"sound-7c", &SGeneralConfig::m_nSoundSetting7C},
    {"sound-a0", &SGeneralConfig::m_nSoundSettingA0},
    {"options-a", &SGeneralConfig::m_nOptionsDefaultA},
    {"options-b", &SGeneralConfig::m_nOptionsDefaultB},
};

void PrintUsage(FILE* p_pOut)
{
    std::fprintf(p_pOut,
                 "usage: qelbrin-config [--file PATH] [--user-dir DIR] [-createCFG] [--show] [FIELD=VALUE...]\n"
                 "Writes or edits the game's \"general.cfg\".\n"
                 "  --help, -h   print this help and exit\n"
                 "  --version    print the version and exit\n"
                 "fields: sound (both sound flags)");
    for (const SField& sField : k_aFields)
        std::fprintf(p_pOut, ", %s", sField.m_szName);
    std::fprintf(p_pOut, "\n");
}

// Accepts a decimal number that fills the whole text, so "12x" and an empty value are refused.
// p_rValue changes only on success.
bool ParseInt(const char* p_szText, int32_t& p_rValue)
{
    if (*p_szText == '\0')
        return false;
    char* pEnd = nullptr;
    // strtol reports overflow through errno but doesn't clear it, so an old error would otherwise
    // make a good number fail.
    errno = 0;
    const long nValue = std::strtol(p_szText, &pEnd, 10);
    // The range test matters where long has 64 bits: 3000000000 is then read without an error but
    // doesn't fit the field.
    if (errno != 0 || *pEnd != '\0' || nValue < INT32_MIN || nValue > INT32_MAX)
        return false;
    p_rValue = static_cast<int32_t>(nValue);
    return true;
}

// Called twice for each assignment: on a scratch object to check it, then on the real
// configuration. For "width=1920" the '=' is at 5, so the name is the first 5 characters and the
// number starts at 6. Values are checked as integers only, not against what a field can sensibly
// hold.
bool SetField(SGeneralConfig& p_rConfig, const std::string& p_sAssignment)
{
    const size_t nEqual = p_sAssignment.find('=');
    if (nEqual == std::string::npos)
        return false;
    const std::string sName = p_sAssignment.substr(0, nEqual);
    int32_t nValue = 0;
    if (!ParseInt(p_sAssignment.c_str() + nEqual + 1, nValue))
        return false;
    if (sName == "sound")
    {
        p_rConfig.m_nSoundFlagA = nValue;
        p_rConfig.m_nSoundFlagB = nValue;
        return true;
    }
    for (const SField& sField : k_aFields)
    {
        if (sName == sField.m_szName)
        {
            p_rConfig.*(sField.m_pField) = nValue;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Help and version get a pass of their own, so they are answered before folders are set up and
    // even when other arguments are wrong.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0)
            return HandleHelpAndVersion(argc, argv, "qelbrin-config", "");
    }
    // Has to come before the loop below, which has no case for --user-dir and would call it
    // unknown, and before the default path is asked for.
    if (!SetupFoldersFromCommandLine(argc, argv))
    {
        PrintUsage(stderr);
        return 2;
    }
    std::string sPath;
    bool bCreate = false;
    bool bShow = false;
    // Scratch object: assignments are tried on it so that a bad name or number ends the program
    // before any configuration file is read or written.
    SGeneralConfig sChanges;
    std::string aAssignments[64];
    int nAssignments = 0;
    for (int i = 1; i < argc; ++i)
    {
        // The order of the tests matters: "--file=" also contains a '=', so it is taken out before
        // the field test. A "--file" with nothing after it, and a 65th assignment, both fall
        // through to the error.
        const std::string sArg = argv[i];
        if (sArg == "-createCFG")
            bCreate = true;
        else if (sArg == "--show")
            bShow = true;
        else if (sArg == "--file" && i + 1 < argc)
            sPath = argv[++i];
        else if (sArg.rfind("--file=", 0) == 0)
            sPath = sArg.substr(7);
        else if (sArg.find('=') != std::string::npos && nAssignments < 64 && SetField(sChanges, sArg))
            aAssignments[nAssignments++] = sArg;
        else
        {
            std::fprintf(stderr, "qelbrin-config: unknown argument \"%s\"\n", sArg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (sPath.empty())
    {
        char szPath[4096];
        if (!GetGeneralConfigPath(szPath, sizeof(szPath)))
        {
            std::fprintf(stderr, "qelbrin-config: no settings folder\n");
            return 1;
        }
        sPath = szPath;
    }

    SGeneralConfig sConfig;
    bool bMissing = false;
    // With -createCFG the file isn't read at all, so its old content can't get in the way.
    // Otherwise there are three outcomes: read, missing, or present but not usable.
    const bool bRead = !bCreate && ReadGeneralConfigFile(sPath.c_str(), sConfig, bMissing);
    // An existing file that can't be read as a configuration is never replaced by accident; the
    // user has to ask for that with -createCFG.
    if (!bCreate && !bRead && !bMissing)
    {
        std::fprintf(stderr, "qelbrin-config: %s is not a %zu-byte configuration file; write a new one with -createCFG\n",
                     sPath.c_str(), kGeneralConfigFileSize);
        return 1;
    }
    if (!bRead)
        SetDefaultGeneralConfig(sConfig);
    // Applied after the file or the defaults have filled sConfig, so fields not named keep their
    // values. The order is kept and the last one wins: "width=800 width=1024" gives 1024.
    for (int i = 0; i < nAssignments; ++i)
        SetField(sConfig, aAssignments[i]);

    // A missing file is written with the defaults, except when only shown.
    if (bCreate || nAssignments > 0 || (bMissing && !bShow))
    {
        if (!WriteGeneralConfigFile(sPath.c_str(), sConfig))
        {
            std::fprintf(stderr, "qelbrin-config: cannot write %s: %s\n", sPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // Prints the configuration after the changes. On a missing file, --show alone prints the
    // defaults and writes nothing.
    if (bShow)
    {
        std::printf("%s\n", sPath.c_str());
        for (const SField& sField : k_aFields)
            std::printf("%s=%d\n", sField.m_szName, static_cast<int>(sConfig.*(sField.m_pField)));
    }
    return 0;
}
