#include "app/entry_point.h"
#include "platform/path_options.h"

int main(int argc, char** argv)
{
    // "--data DIR" and "--user-dir DIR" first: every folder depends on them.
    if (!SetupFoldersFromCommandLine(argc, argv))
        return 2;
    // The entry point opens and closes "Log.txt" once it knows it is the only copy.
    return WinMainEntry(argc, argv);
}
