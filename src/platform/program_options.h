#pragma once

// The options every program of the project answers the same way: "--help"
// (or "-h") prints the usage on standard output and ends with 0, "--version"
// prints the program and version and ends with 0, an unknown option prints
// the usage on standard error and ends with 2. Header only: the small tools
// that link no library use it too.
#include <cstdio>
#include <cstring>

#include "platform/os/product.h"

// -1 when neither "--help" nor "--version" is among the arguments (before a
// lone "--"), else the exit code once the answer is printed.
inline int HandleHelpAndVersion(int p_nArgc, char** p_aArgv, const char* p_szProgram, const char* p_szUsage)
{
    for (int i = 1; i < p_nArgc && p_aArgv[i] != nullptr; ++i)
    {
        if (std::strcmp(p_aArgv[i], "--") == 0)
            break;
        if (std::strcmp(p_aArgv[i], "--help") == 0 || std::strcmp(p_aArgv[i], "-h") == 0)
        {
            std::fputs(p_szUsage, stdout);
            return 0;
        }
        if (std::strcmp(p_aArgv[i], "--version") == 0)
        {
            std::printf("%s %s\n", p_szProgram, kProductVersion);
            return 0;
        }
    }
    return -1;
}

// Refuses an argument: names it, prints the usage on standard error, returns 2.
inline int RefuseArgument(const char* p_szProgram, const char* p_szArgument, const char* p_szUsage)
{
    std::fprintf(stderr, "%s: unknown option \"%s\"\n", p_szProgram, p_szArgument);
    std::fputs(p_szUsage, stderr);
    return 2;
}
