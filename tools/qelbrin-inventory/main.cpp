// qelbrin-inventory: the headless inventory driver. Runs the scripted steps
// on one inventory with a data folder's catalogue and recipes and prints the
// grid after each step.
#include <cstdio>
#include <cstring>
#include <string>

#include "inventory_demo.h"
#include "platform/program_options.h"

namespace
{

const char* const kUsage = "usage: qelbrin-inventory [--data DIR]\n"
                           "  Runs the scripted inventory steps with the catalogue and recipes of DIR\n"
                           "  (default: the built data folder) and prints the grid after each step.\n"
                           "  --help, --version\n";

} // namespace

int main(int argc, char** argv)
{
    const int nHandled = HandleHelpAndVersion(argc, argv, "qelbrin-inventory", kUsage);
    if (nHandled >= 0)
        return nHandled;
    std::string sData = QELBRIN_DATA_DIR;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            sData = argv[++i];
        else
            return RefuseArgument("qelbrin-inventory", argv[i], kUsage);
    }
    std::string sOut;
    const bool bOk = RunInventoryDemo(sData.c_str(), &sOut);
    std::fputs(sOut.c_str(), bOk ? stdout : stderr);
    return bOk ? 0 : 1;
}
