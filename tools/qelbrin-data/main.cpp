// qelbrin-data [--data] DIR
// Loads the tuning variables, the "#define" header, the item catalogue and the
// recipes of a data folder the way the game does, prints them, then checks the
// files' digests against those of the build. Exit code: 0 when everything
// loaded from unmodified files, 1 on "FAIL CRC Check" or a fatal data error.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/program_options.h"
#include "script/data_file_digests.h"
#include "script/data_text_reader.h"
#include "script/define_table.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"
#include "script/text_data_files.h"

namespace
{

// Receives the loaders' log messages through SetDataLogSink. A newline is added only when the text
// lacks one, so messages with and without it both take whole lines.
void PrintLogLine(const std::string& p_oText)
{
    std::fputs(p_oText.c_str(), stdout);
    if (p_oText.empty() || p_oText.back() != '\n')
        std::fputc('\n', stdout);
}

const char* const k_pszUsage =
    "usage: qelbrin-data [--data] DIR\n"
    "Loads the text data files of the data folder DIR as the game does, prints\n"
    "them and checks them against the build's digests (exit 1 when changed).\n"
    "  --help, -h   print this help and exit\n"
    "  --version    print the version and exit\n";

int Usage()
{
    std::fputs(k_pszUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int nDone = HandleHelpAndVersion(argc, argv, "qelbrin-data", k_pszUsage); nDone >= 0)
        return nDone;
    // One folder is accepted, as --data DIR, --data=DIR or a plain name. Once it is set, a second
    // plain name leads to the usage text, while a leftover argument starting with '-' is refused
    // by name; so is a "--data" with nothing after it.
    const char* pszDir = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc && pszDir == nullptr)
            pszDir = argv[++i];
        else if (std::strncmp(argv[i], "--data=", 7) == 0 && pszDir == nullptr)
            pszDir = argv[i] + 7;
        else if (argv[i][0] != '-' && pszDir == nullptr)
            pszDir = argv[i];
        else if (argv[i][0] == '-')
            return RefuseArgument("qelbrin-data", argv[i], k_pszUsage);
        else
            return Usage();
    }
    // An empty folder name would silently check the build's own data folder.
    if (pszDir == nullptr)
        return Usage();
    if (pszDir[0] == '\0')
    {
        std::fprintf(stderr, "qelbrin-data: the data folder name is empty\n");
        return Usage();
    }

    // Must come before the loaders and the digest loop, which look for their files under this
    // root.
    SetDataRoot(pszDir);
    // No message boxes here: reports go to stderr.
    SetErrorBoxEnabled(false);
    // Installed before the first load, so the messages of every loader below appear in the listing
    // at the point where they arise.
    SetDataLogSink(PrintLogLine);
    // Line buffering writes each finished line at once even when the output is redirected, which
    // keeps it in step with the reports on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("Data root: %s\n\n--- Tuning variables (%s)\n", GetDataRoot().c_str(), k_pszGeneralVarsFileName);
    LoadGeneralVars(k_pszGeneralVarsFileName);
    int nFound = 0;
    // Counted in a pass of its own so the total can be printed above the table.
    for (int i = 0; i < k_nGeneralVarCount; ++i)
        nFound += IsGeneralVarFound(i) ? 1 : 0;
    std::printf("%d of %d variables found\n", nFound, k_nGeneralVarCount);
    // Variables the file didn't set are listed too, with the value they hold and a "(default)"
    // mark.
    for (int i = 0; i < k_nGeneralVarCount; ++i)
        std::printf("%3d %-52s %12f%s\n", i, GetGeneralVarName(i), static_cast<double>(GetGeneralVar(i)),
                    IsGeneralVarFound(i) ? "" : "  (default)");

    std::printf("\n--- Define table (%s)\n", k_pszDefineHeaderPath);
    const CDefineTable* pDefines = LoadProgramDefineTable();
    // A null table is shown as 0 names and the run goes on to the next section.
    std::printf("%d names\n", pDefines != nullptr ? pDefines->GetCount() : 0);

    std::printf("\n--- Item catalogue (%s)\n", CObjectDescriptorManager::k_pszFileName);
    // The result isn't kept here: the catalogue is reached through g_pObjectDescriptorManager, so
    // the object must exist before the next line takes its reference. The recipe book below works
    // the same way with g_pRecipeBook.
    new CObjectDescriptorManager();
    const CObjectDescriptorManager& oCatalogue = *g_pObjectDescriptorManager;
    std::printf("%d items\n%5s %-34s %-10s %4s %-10s %-10s %s\n", oCatalogue.GetCount(), "index", "name", "code", "type",
                "icon", "text", "mesh");
    for (int i = 0; i < oCatalogue.GetCount(); ++i)
    {
        const SObjectDescriptor& oItem = *oCatalogue.GetDescriptor(i);
        // Codes, icons and texts are cast to unsigned because they are printed as eight
        // hexadecimal digits. An item without a mesh shows "-", as a null pointer must not be
        // given to %s.
        std::printf("%5d %-34s 0x%08X %4d 0x%08X 0x%08X %s\n", i, oItem.GetName(), static_cast<uint32_t>(oItem.m_nCode),
                    oItem.m_nType, static_cast<uint32_t>(oItem.m_nIcon), static_cast<uint32_t>(oItem.m_nDescription),
                    oItem.m_pszMesh != nullptr ? oItem.m_pszMesh : "-");
    }

    std::printf("\n--- Recipes (%s)\n", CRecipeBook::k_pszFileName);
    new CRecipeBook();
    std::printf("%d recipes\n", g_pRecipeBook->GetCount());

    std::printf("\n--- Digests\n");
    for (int i = 0; i < e_DataFile_Count; ++i)
    {
        const EDataFile eFile = static_cast<EDataFile>(i);
        // The digest is computed from the file under the data root, not from the tables loaded
        // above, so it covers the file's bytes even where a loader ignores them.
        const uint32_t nDigest = ComputeDataFileDigest(DataRootFilePath(GetDataFileName(eFile)).c_str());
        const uint32_t nExpected = GetExpectedDataDigest(eFile);
        std::printf("%-22s 0x%08X, build 0x%08X %s\n", GetDataFileName(eFile), nDigest, nExpected,
                    nDigest == nExpected ? "OK" : "CHANGED");
    }
    // The loop above only reports file by file; the verdict and the exit code come from this call.
    const bool bPassed = AreDataFilesUnmodified();
    std::printf("%s\n", bPassed ? "CRC Check OK" : "FAIL CRC Check");

    // Comes after the last use of pDefines, the catalogue reference and the recipe book.
    ReleaseTextDataFiles();
    return bPassed ? 0 : 1;
}
