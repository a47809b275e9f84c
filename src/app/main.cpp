#include "app/entry_point.h"

#include <cstdio>
#include <cstring>

#include "platform/path_options.h"
#include "platform/program_options.h"

namespace
{
const char* const k_szUsage =
    "usage: qelbrin [--data DIR] [--user-dir DIR] [+connect_lobby LOBBY]\n"
    "Starts the game.\n"
    "  --data DIR            the data folder (default: \"data\" beside the program)\n"
    "  --user-dir DIR        one folder for the settings, logs and saves\n"
    "                        (default: the XDG folders, e.g. ~/.config/qelbrin)\n"
    "  +connect_lobby LOBBY  join the lobby of that number once started\n"
    "  --help, -h            print this help and exit\n"
    "  --version             print the version and exit\n";
} // namespace

int main(int argc, char** argv)
{
    if (const int nDone = HandleHelpAndVersion(argc, argv, "qelbrin", k_szUsage); nDone >= 0)
        return nDone;
    // "--data DIR" and "--user-dir DIR" first: every folder depends on them.
    if (!SetupFoldersFromCommandLine(argc, argv))
    {
        std::fputs(k_szUsage, stderr);
        return 2;
    }
    // What remains is the game's own command line ("+connect_lobby N", a
    // lone "--" ending the options); anything else is a mistake, not
    // something to ignore.
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!bOptionsEnded && std::strcmp(argv[i], "--") == 0)
        {
            bOptionsEnded = true;
            continue;
        }
        if (!bOptionsEnded && argv[i][0] == '-')
            return RefuseArgument("qelbrin", argv[i], k_szUsage);
        if (std::strcmp(argv[i], "+connect_lobby") == 0 && i + 1 < argc)
        {
            ++i;
            continue;
        }
        // "+connect_lobby N" given as one argument.
        if (std::strncmp(argv[i], "+connect_lobby ", 15) == 0)
            continue;
        std::fprintf(stderr, "qelbrin: unexpected argument \"%s\"\n", argv[i]);
        std::fputs(k_szUsage, stderr);
        return 2;
    }
    // The entry point opens and closes "Log.txt" once it knows it is the only copy.
    return WinMainEntry(argc, argv);
}
