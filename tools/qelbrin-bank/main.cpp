// qelbrin-bank: packs resources into a bank file from a manifest, and lists
// a bank file's contents.
//
//   qelbrin-bank pack MANIFEST OUTPUT.rck [SEARCH-DIR...]
//   qelbrin-bank list FILE.rck
//   qelbrin-bank --dump FILE.rck [CODEPAGE.chars]

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bank_dump.h"
#include "bank_manifest.h"
#include "platform/log.h"
#include "render/resources/resource_banks.h"
#include "platform/program_options.h"

namespace
{
const char* const kUsage = "usage: qelbrin-bank pack MANIFEST OUTPUT.rck [SEARCH-DIR...]\n"
                           "       qelbrin-bank list FILE.rck\n"
                           "       qelbrin-bank --dump FILE.rck [CODEPAGE.chars]   items with their texts and sizes\n"
                           "       qelbrin-bank --help | --version\n";

// Exit code 2 marks a wrong command line; 1 is used for files that can't be read, parsed or
// written.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The order of the names must follow the type numbers of TypeOfKeyword in the manifest parser.
// Texts, code lists and character maps are all type 2 and show as "data". Other numbers give "?"
// instead of reading past the table.
const char* TypeName(int32_t p_nType)
{
    static const char* s_aszNames[4] = {"sound", "texture", "data", "font"};
    return p_nType >= 0 && p_nType < 4 ? s_aszNames[p_nType] : "?";
}

int List(const char* p_szPath)
{
    std::vector<uint8_t> aBytes;
    if (!ResourceWriter::ReadBytes(p_szPath, aBytes))
    {
        std::fprintf(stderr, "qelbrin-bank: can't read '%s'\n", p_szPath);
        return 1;
    }
    SResourceFileHeader Header{};
    int32_t nCount = 0;
    std::vector<SResourceListEntry> aEntries(4 * kResourceMaxItems / 16);
    if (!ListResourceFile(aBytes.data(), aBytes.size(), &Header, aEntries.data(), int32_t(aEntries.size()), &nCount))
    {
        std::fprintf(stderr, "qelbrin-bank: %s", GetLastResourceMessage());
        return 1;
    }
    std::printf("bank %d, version %d, %d sounds, %d textures, %d data blocks, %d fonts\n", int(Header.m_nBank),
                Header.m_nVersion, Header.m_anCounts[0], Header.m_anCounts[1], Header.m_anCounts[2],
                Header.m_anCounts[3]);
    // Bounded by the table's size as well as by the reported count, so a count larger than the
    // table can't make the loop read past its end.
    for (int32_t i = 0; i < nCount && i < int32_t(aEntries.size()); ++i)
        std::printf("0x%08X  %-7s  %-4s  %8u bytes at %u\n", aEntries[size_t(i)].m_nId, TypeName(aEntries[size_t(i)].m_nType),
                    aEntries[size_t(i)].m_acTag, aEntries[size_t(i)].m_nBytes, aEntries[size_t(i)].m_nOffset);
    return 0;
}

int Dump(const char* p_szPath, const char* p_szCodePage)
{
    std::vector<uint8_t> aBytes, aChars;
    if (!ResourceWriter::ReadBytes(p_szPath, aBytes))
    {
        std::fprintf(stderr, "qelbrin-bank: can't read '%s'\n", p_szPath);
        return 1;
    }
    // Stays empty when no code page was named, and is passed to DumpResourceFile like that.
    std::vector<uint32_t> aCodePage;
    // The file is read before aChars is decoded, and either failure gives the same message. Naming
    // a code page that can't be used is an error; the dump doesn't go on without it.
    if (p_szCodePage != nullptr &&
        (!ResourceWriter::ReadBytes(p_szCodePage, aChars) ||
         !ResourceWriter::DecodeUtf8(std::string(aChars.begin(), aChars.end()), aCodePage)))
    {
        std::fprintf(stderr, "qelbrin-bank: can't read the code page '%s'\n", p_szCodePage);
        return 1;
    }
    std::string sOut, sError;
    if (!DumpResourceFile(aBytes, aCodePage, sOut, &sError))
    {
        std::fprintf(stderr, "qelbrin-bank: %s", sError.c_str());
        return 1;
    }
    std::fputs(sOut.c_str(), stdout);
    return 0;
}

int Pack(const char* p_szManifest, const char* p_szOutput)
{
    SBankManifest Manifest;
    std::string sError;
    if (!LoadBankManifest(p_szManifest, Manifest, &sError))
    {
        std::fprintf(stderr, "qelbrin-bank: %s: %s\n", p_szManifest, sError.c_str());
        return 1;
    }
    ResourceWriter::SFileOptions Options;
    // The cast loses nothing, since the parser accepts bank numbers 0..15 and the default is 0.
    Options.m_nBank = uint8_t(Manifest.m_nBank);
    // The output path is not touched until the whole manifest has been parsed, so a bad manifest
    // leaves an earlier bank file as it was.
    if (!ResourceWriter::WriteBytes(p_szOutput, ResourceWriter::BuildResourceFile(Manifest.m_aItems, Options)))
    {
        std::fprintf(stderr, "qelbrin-bank: can't write '%s'\n", p_szOutput);
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // A result of 0 or more means the call has dealt with the command line and is the exit code; a
    // negative one means carry on.
    const int nAnswer = HandleHelpAndVersion(argc, argv, "qelbrin-bank", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    // Comes before the commands, so that their errors go to the console and don't wait on a
    // message box.
    SetErrorBoxEnabled(false);
    if (argc == 3 && std::strcmp(argv[1], "list") == 0)
        return List(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--dump") == 0)
        return Dump(argv[2], argc == 4 ? argv[3] : nullptr);
    if (argc >= 4 && std::strcmp(argv[1], "pack") == 0)
    {
        // The folders must be set before Pack, because the manifest's paths are resolved while it
        // is parsed. With exactly four arguments both pointers are equal and the list is empty.
        SetBankSearchDirs(std::vector<std::string>(argv + 4, argv + argc));
        return Pack(argv[2], argv[3]);
    }
    return Usage();
}
