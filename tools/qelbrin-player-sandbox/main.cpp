// qelbrin-player-sandbox [SCENARIO...]: runs the player character through
// scripted input in the built sample level and prints one line per frame.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/program_options.h"
#include "player_sandbox.h"

int main(int argc, char** argv)
{
    int32_t nCount = 0;
    const char* const* ppNames = PlayerSandbox::GetScenarioNames(&nCount);
    std::string sUsage = "usage: qelbrin-player-sandbox [SCENARIO...]\nscenarios:";
    for (int32_t i = 0; i < nCount; ++i)
        sUsage += std::string(" ") + ppNames[i];
    sUsage += "\n(all of them without an argument)\n"
              "  --help     print this help and exit\n"
              "  --version  print the version and exit\n";
    const int nHelp = HandleHelpAndVersion(argc, argv, "qelbrin-player-sandbox", sUsage.c_str());
    if (nHelp >= 0)
        return nHelp;
    // Every argument must name a scenario before any runs.
    for (int i = 1; i < argc; ++i)
    {
        bool bKnown = false;
        for (int32_t k = 0; k < nCount; ++k)
            bKnown = bKnown || std::strcmp(argv[i], ppNames[k]) == 0;
        if (!bKnown)
            return RefuseArgument("qelbrin-player-sandbox", argv[i], sUsage.c_str());
    }
    auto Run = [](const char* p_szName)
    {
        std::printf("== %s\n", p_szName);
        bool bKnown = true;
        PlayerSandbox::RunScenario(p_szName, stdout, &bKnown);
    };
    if (argc > 1)
        for (int i = 1; i < argc; ++i)
            Run(argv[i]);
    else
        for (int32_t i = 0; i < nCount; ++i)
            Run(ppNames[i]);
    return 0;
}
