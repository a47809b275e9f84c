/*
 * Builds file fixtures in memory and on disk, and gives tests temporary folders to put them in.
 * Gzip fixtures are compressed completely in memory first and then go through the plain byte
 * writer, so a failed compression leaves no file behind. The folder class owns one directory on
 * disk, and the scope class builds on it to redirect the process-wide data and user paths, which
 * makes overlapping scopes interfere with each other.
 */
#include "support/gzip_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <zlib.h>

#include "platform/data_paths.h"
#include "platform/user_folders.h"
#include <sys/stat.h>

namespace FilesTest
{

std::vector<uint8_t> GzipBytes(const void* p_pData, size_t p_nSize, int p_nLevel)
{
    // Zeroed so that zlib finds null allocator fields and uses its default allocator.
    z_stream Stream{};
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for the gzip
    // wrapper.
    if (deflateInit2(&Stream, p_nLevel, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Room for the worst case, because deflate is called just once with Z_FINISH and must complete
    // in that call.
    std::vector<uint8_t> aOut(deflateBound(&Stream, static_cast<uLong>(p_nSize)) + 64);
    Stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(p_pData));
    Stream.avail_in = static_cast<uInt>(p_nSize);
    Stream.next_out = aOut.data();
    Stream.avail_out = static_cast<uInt>(aOut.size());
    int nResult = deflate(&Stream, Z_FINISH);
    size_t nOut = Stream.total_out;
    deflateEnd(&Stream);
    if (nResult != Z_STREAM_END)
        return {};
    aOut.resize(nOut);
    return aOut;
}

bool WriteBytesFile(const std::string& p_sPath, const void* p_pData, size_t p_nSize)
{
    std::filesystem::path Path(p_sPath);
    if (Path.has_parent_path())
        std::filesystem::create_directories(Path.parent_path());
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (!pFile)
        return false;
    // A size of zero skips fwrite, so null data is accepted and an empty file results.
    bool bOk = p_nSize == 0 || std::fwrite(p_pData, 1, p_nSize, pFile) == p_nSize;
    // The close comes first so that it happens even after a short write; it can also fail itself
    // when buffered bytes are flushed.
    return std::fclose(pFile) == 0 && bOk;
}

bool WriteGzipFile(const std::string& p_sPath, const void* p_pData, size_t p_nSize, int p_nLevel)
{
    std::vector<uint8_t> aBytes = GzipBytes(p_pData, p_nSize, p_nLevel);
    // Empty bytes can only mean failure, since even empty input compresses to a gzip header and
    // trailer.
    return !aBytes.empty() && WriteBytesFile(p_sPath, aBytes.data(), aBytes.size());
}

std::vector<uint8_t> ReadBytesFile(const std::string& p_sPath)
{
    std::ifstream In(p_sPath, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::string ReadTextFile(const std::string& p_sPath)
{
    std::vector<uint8_t> aBytes = ReadBytesFile(p_sPath);
    return std::string(aBytes.begin(), aBytes.end());
}

std::vector<uint8_t> MakeTestContent(size_t p_nSize, uint32_t p_nSeed)
{
    static const char* const kWords[] = {"zombie ", "island ", "craft ", "water ",
                                         "night ",  "42 ",     "\n",     "axe "};
    std::vector<uint8_t> aOut;
    aOut.reserve(p_nSize);
    uint32_t nState = p_nSeed;
    while (aOut.size() < p_nSize)
    {
        nState = nState * 1103515245u + 12345u;
        uint32_t nPick = (nState >> 16) & 0x7FFF;
        // One pick in five adds a raw byte, the others a word: 10 adds the byte 1, while 11 adds
        // "water " (11 % 8 = 3). The last word is cut so that the size is exact.
        if (nPick % 5 == 0)
            aOut.push_back(static_cast<uint8_t>(nPick >> 3));
        else
            for (const char* p = kWords[nPick % 8]; *p && aOut.size() < p_nSize; ++p)
                aOut.push_back(static_cast<uint8_t>(*p));
    }
    return aOut;
}

CFilesTestFolder::CFilesTestFolder()
{
    const char* szBase = std::getenv("TMPDIR");
    std::string sTemplate = std::string(szBase != nullptr && szBase[0] == '/' ? szBase : "/tmp") + "/qelbrin-files-XXXXXX";
    // mkdtemp replaces the X characters in place. On failure the path stays empty, which the
    // destructor takes as nothing to remove.
    if (mkdtemp(sTemplate.data()) != nullptr)
        m_sPath = sTemplate;
}

CFilesTestFolder::~CFilesTestFolder()
{
    if (!m_sPath.empty())
    {
        std::error_code Error;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_sPath, Error);
    }
}

std::string CFilesTestFolder::Make(const std::string& p_sRelative) const
{
    std::string sPath = m_sPath + "/" + p_sRelative;
    std::filesystem::path Path(sPath);
    if (Path.has_parent_path())
        std::filesystem::create_directories(Path.parent_path());
    return sPath;
}

CFolderScope::CFolderScope()
{
    // Without its folder the scope would name folders at the file system's
    // root: the run stops instead.
    if (m_Folder.Path().empty())
    {
        std::fprintf(stderr, "no temporary folder for the files of the run\n");
        std::abort();
    }
    mkdir((m_Folder.Path() + "/data").c_str(), 0700);
    SetDataRoot(DataRoot().c_str());
    SetupUserFolders(UserDir().c_str());
    SetDataWorkingFolder("/");
}

CFolderScope::~CFolderScope()
{
    // Runs before m_Folder is destroyed, so the global paths are reset while the directory still
    // exists.
    SetDataWorkingFolder("/");
    SetDataRoot(nullptr);
    SetupUserFolders(nullptr);
}

} // namespace FilesTest
