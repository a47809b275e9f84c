// qelbrin-player-sandbox [SCENARIO...]: runs the player character through
// scripted input in the built sample level and prints one line per frame.
#include <cstdio>
#include <cstring>
#include <string>

#include "player_sandbox.h"

int main(int argc, char** argv)
{
    int32_t nCount = 0;
    const char* const* ppNames = PlayerSandbox::GetScenarioNames(&nCount);
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf("usage: qelbrin-player-sandbox [SCENARIO...]\nscenarios:");
        for (int32_t i = 0; i < nCount; ++i)
            std::printf(" %s", ppNames[i]);
        std::printf("\n(all of them without an argument)\n");
        return 0;
    }
    int nResult = 0;
    auto Run = [&nResult](const char* p_szName)
    {
        std::printf("== %s\n", p_szName);
        bool bKnown = true;
        PlayerSandbox::RunScenario(p_szName, stdout, &bKnown);
        if (!bKnown)
        {
            std::fprintf(stderr, "unknown scenario: %s\n", p_szName);
            nResult = 2;
        }
    };
    if (argc > 1)
        for (int i = 1; i < argc; ++i)
            Run(argv[i]);
    else
        for (int32_t i = 0; i < nCount; ++i)
            Run(ppNames[i]);
    return nResult;
}
