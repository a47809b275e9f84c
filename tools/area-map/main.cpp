// qelbrin-area-map OUTPUT
// Writes the anti-aliasing's area table as an uncompressed DDS file.
#include <cstdio>
#include <vector>

#include "EngineExtensions/AntiAliasing/area_map.h"
#include "platform/program_options.h"
#include "platform/whole_file.h"

namespace
{
const char* const k_pszUsage =
    "usage: qelbrin-area-map OUTPUT\n"
    "Writes the anti-aliasing area table (AreaMap33.dds) to OUTPUT (a build step).\n"
    "  --help, -h   print this help and exit\n"
    "  --version    print the version and exit\n";
} // namespace

int main(int argc, char** argv)
{
    // HandleHelpAndVersion gives a negative number when there is nothing to answer; any other
    // value is the exit code.
    if (const int nDone = HandleHelpAndVersion(argc, argv, "qelbrin-area-map", k_pszUsage); nDone >= 0)
        return nDone;
    for (int i = 1; i < argc; ++i)
    {
        // Dash arguments are refused before the count check, so a mistyped option is reported by
        // name and never becomes the output file.
        if (argv[i][0] == '-')
            return RefuseArgument("qelbrin-area-map", argv[i], k_pszUsage);
    }
    if (argc != 2)
    {
        // Bad usage exits with 2, a failed write with 1, so a build step can tell them apart.
        std::fputs(k_pszUsage, stderr);
        return 2;
    }
    const std::vector<uint8_t> aFile = BuildAreaMapFile();
    if (!WriteWholeFile(argv[1], aFile.data(), aFile.size()))
    {
        std::fprintf(stderr, "qelbrin-area-map: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
