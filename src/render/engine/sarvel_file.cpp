/*
 * Opens, reads, writes and sizes files by data path, taking a gzip twin (the name plus .gz)
 * instead when compressed data is enabled and no writing is asked. An open file sits on a bare
 * descriptor for plain reads, on a stdio stream, or on a stream that feeds a decompressor. Read
 * and ReadLimited choose between ReadCompressed and BufferedRead; the latter fetches through
 * ReadPlain, which hides whether a descriptor or a stream is behind it. Opening can also move the
 * working folder to the file's own, and Close does not undo that: the destructor or
 * CloseAndRestoreDirectory does.
 */
#include "render/engine/sarvel_file.h"

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/zun_decompression.h"
#include "platform/zun_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace SarvelEngine
{

// A probe is opened as plain "r" whatever else is asked, and its flag makes reads and writes
// return 0. Otherwise read outranks write: read, write and binary together give "rb+", whose three
// characters and terminator fill the four bytes exactly.
void BuildFileMode(uint32_t p_nFlags, char p_szMode[4], bool* p_pbProbe)
{
    size_t n = 0;
    bool bProbe = (p_nFlags & e_FileProbe) != 0;
    if (bProbe)
        p_szMode[n++] = 'r';
    else
    {
        if (p_nFlags & e_FileRead)
            p_szMode[n++] = 'r';
        else if (p_nFlags & e_FileWrite)
            p_szMode[n++] = 'w';
        if (p_nFlags & e_FileBinary)
            p_szMode[n++] = 'b';
        else if (p_nFlags & e_FileText)
            p_szMode[n++] = 't';
        if ((p_nFlags & e_FileRead) && (p_nFlags & e_FileWrite))
            p_szMode[n++] = '+';
    }
    p_szMode[n] = '\0';
    if (p_pbProbe)
        *p_pbProbe = bProbe;
}

// p_szOut needs room for kZunPathCapacity bytes, since the shortcut copies up to that many,
// terminator included.
bool JoinPathNormalized(char* p_szOut, const char* p_szPath, const char* p_szBase)
{
    // Without a base, a path with no '\\' and no doubled '/' is written as it
    // comes (as the join would write it).
    if ((p_szBase == nullptr || *p_szBase == '\0') && p_szPath != nullptr)
    {
        const size_t nLength = std::strlen(p_szPath);
        if (nLength < kZunPathCapacity && std::memchr(p_szPath, '\\', nLength) == nullptr &&
            std::strstr(p_szPath, "//") == nullptr)
        {
            std::memcpy(p_szOut, p_szPath, nLength + 1);
            return true;
        }
    }
    return BuildDataPath(p_szOut, p_szPath, p_szBase);
}

// No separator is put between the parts, so the folder must bring its own: "a/", "b" and ".x" give
// "a/b.x", 5 characters in 6 bytes. An empty result, or one without room for the terminator, is
// refused before p_szOut is touched.
bool JoinFolderAndName(char* p_szOut, const std::string& p_sFolder, const char* p_szName, const char* p_szSuffix)
{
    const size_t nName = std::strlen(p_szName), nSuffix = std::strlen(p_szSuffix);
    const size_t nTotal = p_sFolder.size() + nName + nSuffix;
    if (nTotal == 0 || nTotal >= kFilePathCapacity)
        return false;
    std::memcpy(p_szOut, p_sFolder.data(), p_sFolder.size());
    std::memcpy(p_szOut + p_sFolder.size(), p_szName, nName);
    std::memcpy(p_szOut + p_sFolder.size() + nName, p_szSuffix, nSuffix + 1);
    return true;
}

bool FileExists(const char* p_szPath, const char* p_szBase, int)
{
    char szFull[kFilePathCapacity];
    if (!p_szPath || !JoinPathNormalized(szFull, p_szPath, p_szBase))
        return false;
    std::string sResolved;
    std::string sPlain = szFull;
    if (GetZunCompressedData())
    {
        StripTrailingSeparators(sPlain);
        std::string sTwin = sPlain + ".gz";
        if (sTwin.size() < kFilePathCapacity)
            if (FILE* pStream = OpenResolvedFile(sTwin.c_str(), "rb", false, false, sResolved))
            {
                std::fclose(pStream);
                return true;
            }
    }
    FILE* pStream = OpenResolvedFile(sPlain.c_str(), "rb", false, false, sResolved);
    if (!pStream)
        return false;
    std::fclose(pStream);
    return true;
}

CFile::CFile() = default;

CFile::CFile(const char* p_szPath, uint32_t p_nFlags, bool p_bChangeDirectory)
{
    Open(p_szPath, p_nFlags, p_bChangeDirectory);
}

CFile::~CFile()
{
    Close();
    // Close leaves the folder alone, so it is put back here; after CloseAndRestoreDirectory the
    // flag is already false and nothing is set twice.
    if (m_bChangedDirectory)
        SetDataWorkingFolder(m_sSavedWorkingFolder.c_str());
}

bool CFile::Open(const char* p_szPath, uint32_t p_nFlags, bool p_bChangeDirectory)
{
    // A file still open is given up first, so a failed open loses the previous one as well.
    if (IsOpen())
        Close();
    const char* szBase = m_szBaseDirectory;
    bool bLiteral = m_bUseBaseDirectory;
    if (bLiteral && !szBase)
        szBase = "";
    if (!p_szPath)
        return false;

    char szFull[kFilePathCapacity];
    bool bJoined = JoinPathNormalized(szFull, p_szPath, szBase);
    BuildFileMode(p_nFlags, m_szMode, &m_bProbe);
    bool bWrite = !m_bProbe && (p_nFlags & e_FileWrite) != 0;
    // The resolved path is built in place (the object holds no path while
    // closed); a failed open leaves it empty again.
    std::string& sResolved = m_sPath;
    sResolved.clear();
    if (bJoined && GetZunCompressedData() && !(p_nFlags & e_FileWrite))
    {
        char szMode[4];
        std::strcpy(szMode, m_szMode);
        // The twin holds gzip bytes, which must be read raw: "rt" becomes "rb" in this copy, while
        // m_szMode keeps the mode that was asked for.
        std::replace(szMode, szMode + std::strlen(szMode), 't', 'b');
        std::string sTwin = szFull;
        StripTrailingSeparators(sTwin);
        // The stripped name replaces szFull too, so the plain fallback opens the same name the
        // twin was built from.
        std::strcpy(szFull, sTwin.c_str());
        sTwin += ".gz";
        if (sTwin.size() < kFilePathCapacity)
        {
            m_pStream = OpenResolvedFile(sTwin.c_str(), szMode, false, bLiteral, sResolved);
            if (m_pStream)
            {
                // Close frees the decompressor and its input buffer only while this flag is set.
                m_bCompressed = true;
                m_bReported = false;
                m_pDecompressor = new CZunDecompression();
                m_pCompressedInput = new uint8_t[kFileCompressedInputSize];
                m_nUncompressedSize = ReadGzipTrailerSize(m_pStream);
            }
        }
    }
    // These restart with each open: m_bEnded would stop ReadPlain at once, and BufferedRead works
    // out the bytes left from m_nFdRead. A size of -1 means not known.
    m_nOpenedSize = -1;
    m_bEnded = false;
    m_nFdRead = 0;
    if (!m_pStream && bJoined)
    {
        // A plain read of a data path ("r" or "rb", 't' meaning nothing here):
        // the descriptor alone, as the stream would have been opened on it.
        const bool bPlainRead = !bLiteral && !bWrite &&
                                (std::strcmp(m_szMode, "r") == 0 || std::strcmp(m_szMode, "rb") == 0 ||
                                 std::strcmp(m_szMode, "rt") == 0);
        // A probe without a base directory lands here too, its mode being "r".
        if (bPlainRead)
        {
            uint64_t nSize = 0;
            m_nFd = OpenResolvedDescriptorForRead(szFull, sResolved, nSize);
            if (m_nFd >= 0)
                m_nOpenedSize = int64_t(nSize);
        }
        else
            m_pStream = OpenResolvedFile(szFull, m_szMode, bWrite, bLiteral, sResolved, &m_nOpenedSize);
    }
    if (!IsOpen())
    {
        // Raised by OpenIfPresent, for which an absent file is an ordinary answer and not worth a
        // log line.
        if (m_bQuietMissing)
        {
            m_sPath.clear();
            return false;
        }
        // Over-long paths are refused whole (never cut) and reported the same way.
        const char* szShown = !sResolved.empty() ? sResolved.c_str() : bJoined ? szFull : p_szPath;
        DebugPrintLine("File %s not found in FileANSI", szShown);
        LogPrint("File %s not found in FileANSI", szShown);
        // Cleared only after the log lines, because szShown may point into this very string.
        m_sPath.clear();
        return false;
    }
    // A file only read goes through this object's own buffer (or straight to
    // the caller for large reads): a second buffer in the stream would only
    // cut large reads into an aligned read and a buffered rest, one system
    // call more each, and cost an fstat to size itself.
    if (m_pStream != nullptr && std::strpbrk(m_szMode, "wa+") == nullptr)
        std::setvbuf(m_pStream, nullptr, _IONBF, 0);

    // The folder of the file becomes this thread's working folder until the
    // object is destroyed.
    const char* szSeparator = std::strrchr(szFull, '/');
    // A name with no slash, or with only a leading one as in "/x", has no folder part to enter.
    if (p_bChangeDirectory && szSeparator && szSeparator != szFull)
    {
        std::string sSaved = GetDataWorkingFolder();
        // The added slash makes the prefix test match whole folder names: a root of "/data"
        // accepts "/data/a/x" but not "/data2/x".
        std::string sRoot = GetDataRoot() + "/";
        size_t nSlash = sResolved.find_last_of('/');
        bool bInRoot = sResolved.compare(0, sRoot.size(), sRoot) == 0;
        if (bInRoot && nSlash != std::string::npos &&
            SetDataWorkingFolder(sResolved.substr(0, nSlash).c_str()))
        {
            // Only the first change records the old folder, so opening a file in A and then one in
            // B still leads back to the folder in force before A.
            if (!m_bChangedDirectory)
                m_sSavedWorkingFolder = sSaved;
            m_bChangedDirectory = true;
        }
    }
    m_nReadPosition = 0;
    m_nBuffered = 0;
    return true;
}

bool CFile::OpenIfPresent(const char* p_szPath, uint32_t p_nFlags, bool p_bChangeDirectory)
{
    m_bQuietMissing = true;
    const bool bOpen = Open(p_szPath, p_nFlags, p_bChangeDirectory);
    // Lowered again so that a later Open on this object reports a missing file.
    m_bQuietMissing = false;
    return bOpen;
}

// Damage is not returned as an error: the caller gets the count of bytes delivered and must
// compare it with what it asked for.
size_t CFile::ReadCompressed(void* p_pBuffer, size_t p_nBytes)
{
    if (p_nBytes == 0 || !m_bCompressed || m_bProbe || !p_pBuffer)
        return 0;
    bool bTruncated = false;
    size_t nTotal = ReadDecompressedStream(*m_pDecompressor, m_pStream, m_pCompressedInput,
                                           kFileCompressedInputSize, p_pBuffer, p_nBytes, bTruncated);
    // Logged once per opened file, since m_bReported stays set until the next twin is opened; a
    // caller that keeps reading does not repeat the message.
    if ((bTruncated || m_pDecompressor->HasFailed()) && !m_bReported)
    {
        m_bReported = true;
        const char* szWhat = bTruncated ? "truncated" : "damaged";
        LogPrint("Compressed file %s is %s", m_sPath.c_str(), szWhat);
        DebugPrintLine("Compressed file %s is %s", m_sPath.c_str(), szWhat);
    }
    return nTotal;
}

// Empties the buffer first, then refills or bypasses it. With 30 bytes held and 100 asked, 70
// being small enough to buffer, it copies 30, refills, and takes 70 on the next pass; if the file
// had only 20 more, the result would be 50.
size_t CFile::BufferedRead(uint8_t* p_pOut, size_t p_nBytes)
{
    size_t nDone = 0;
    for (;;)
    {
        if (p_nBytes < m_nBuffered)
        {
            std::memcpy(p_pOut, m_aReadBuffer + m_nReadPosition, p_nBytes);
            m_nReadPosition += p_nBytes;
            m_nBuffered -= p_nBytes;
            return nDone + p_nBytes;
        }
        // A request for zero bytes on an empty buffer also ends here, without reading the file.
        if (p_nBytes == m_nBuffered)
        {
            if (p_nBytes)
                std::memcpy(p_pOut, m_aReadBuffer + m_nReadPosition, p_nBytes);
            m_nReadPosition += p_nBytes;
            m_nBuffered = 0;
            return nDone + p_nBytes;
        }
        size_t nHeld = m_nBuffered;
        if (nHeld)
            std::memcpy(p_pOut, m_aReadBuffer + m_nReadPosition, nHeld);
        m_nReadPosition = 0;
        m_nBuffered = 0;
        nDone += nHeld;
        p_pOut += nHeld;
        // The size test below subtracts unsigned numbers, so it first checks that m_nFdRead has
        // not passed m_nOpenedSize, as it could if the file grew after opening. With 1000 bytes
        // measured and 400 fetched, a rest of 600 or more goes direct.
        size_t nRest = p_nBytes - nHeld;
        // A large read, or one for all the file holds by its size, goes
        // straight to the caller: nothing would be left to buffer.
        if (nRest >= kFileDirectReadSize ||
            (m_nFd >= 0 && m_nOpenedSize >= 0 && m_nFdRead <= uint64_t(m_nOpenedSize) &&
             nRest >= uint64_t(m_nOpenedSize) - m_nFdRead))
            return nDone + ReadPlain(p_pOut, nRest);
        size_t nGot = ReadPlain(m_aReadBuffer, kFileReadBufferSize);
        m_nBuffered = nGot;
        // A full buffer does not mean the end is near, so the loop goes on even when the rest is
        // larger; a partial fill will do only if it covers the rest.
        if (nGot == kFileReadBufferSize || nGot >= nRest)
        {
            p_nBytes = nRest;
            continue;
        }
        // The file ended.
        if (nGot)
            std::memcpy(p_pOut, m_aReadBuffer, nGot);
        m_nBuffered = 0;
        return nDone + nGot;
    }
}

// A negative m_nFd is taken to mean that m_pStream is valid, so callers must have checked that the
// file is open.
size_t CFile::ReadPlain(void* p_pOut, size_t p_nBytes)
{
    if (m_nFd < 0)
        return std::fread(p_pOut, 1, p_nBytes, m_pStream);
    // As the stream would: the end, once met, ends every later read.
    if (m_bEnded || p_nBytes == 0)
        return 0;
    const size_t nGot = ReadZunDescriptor(m_nFd, p_pOut, p_nBytes);
    // Includes bytes still waiting in the read buffer, so it can run ahead of what callers have
    // received.
    m_nFdRead += nGot;
    m_bEnded = nGot < p_nBytes;
    return nGot;
}

// A result of 0 does not tell a closed file, a probe, a null buffer and the end of the file apart.
size_t CFile::Read(void* p_pBuffer, size_t p_nBytes)
{
    if (m_bCompressed)
        return ReadCompressed(p_pBuffer, p_nBytes);
    if (!IsOpen() || m_bProbe || !p_pBuffer)
        return 0;
    return BufferedRead(static_cast<uint8_t*>(p_pBuffer), p_nBytes);
}

size_t CFile::ReadLimited(void* p_pBuffer, size_t p_nBytes, size_t)
{
    // A compressed file never falls back to its stored bytes.
    if (m_bCompressed)
        return ReadCompressed(p_pBuffer, p_nBytes);
    if (!IsOpen() || m_bProbe || !p_pBuffer)
        return 0;
    return BufferedRead(static_cast<uint8_t*>(p_pBuffer), p_nBytes);
}

// Needs a stream, so a file held by descriptor gives 0. The element size of 1 makes the result a
// byte count.
size_t CFile::Write(const void* p_pBuffer, size_t p_nBytes)
{
    if (!m_pStream || m_bProbe || m_bCompressed || !p_pBuffer || p_nBytes == 0)
        return 0;
    return std::fwrite(p_pBuffer, 1, p_nBytes, m_pStream);
}

// Gives -1 with errno set for a file held by descriptor, but 0 for a closed file, a probe, a
// compressed file or a null format.
int CFile::PrintfV(const char* p_szFormat, va_list p_Args)
{
    // A file held for reading takes no text (as its stream would refuse it).
    if (m_nFd >= 0 && !m_bProbe && p_szFormat)
    {
        errno = EBADF;
        return -1;
    }
    if (!m_pStream || m_bProbe || m_bCompressed || !p_szFormat)
        return 0;
    return std::vfprintf(m_pStream, p_szFormat, p_Args);
}

int CFile::Printf(const char* p_szFormat, ...)
{
    va_list Args;
    va_start(Args, p_szFormat);
    int n = PrintfV(p_szFormat, Args);
    va_end(Args);
    return n;
}

void CFile::Flush()
{
    if (m_pStream && !m_bProbe)
        std::fflush(m_pStream);
}

// Each handle is reset once released, so a second call releases nothing twice. The working folder
// stays as it is.
void CFile::Close()
{
    if (m_bCompressed)
    {
        delete m_pDecompressor;
        m_pDecompressor = nullptr;
        delete[] m_pCompressedInput;
        m_pCompressedInput = nullptr;
        m_bCompressed = false;
    }
    if (m_pStream)
    {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
    if (m_nFd >= 0)
    {
        ::close(m_nFd);
        // Not 0, which is a valid descriptor number.
        m_nFd = -1;
    }
    m_bEnded = false;
    m_nFdRead = 0;
    m_nOpenedSize = -1;
    m_nReadPosition = 0;
    m_nBuffered = 0;
    m_sPath.clear();
}

void CFile::CloseAndRestoreDirectory()
{
    Close();
    if (m_bChangedDirectory)
    {
        SetDataWorkingFolder(m_sSavedWorkingFolder.c_str());
        // Lets the destructor skip the restore, and lets a later Open record a fresh folder to
        // return to.
        m_bChangedDirectory = false;
    }
}

uint32_t CFile::GetSize()
{
    if (m_nFd >= 0)
        return static_cast<uint32_t>(m_nOpenedSize);
    if (!m_pStream)
        return 0;
    // Must come before the mode test: a twin is opened for reading as well, and would otherwise
    // report the size of its packed bytes.
    if (m_bCompressed)
        return m_nUncompressedSize;
    if (m_szMode[0] == 'r' && std::strchr(m_szMode, '+') == nullptr)
    {
        // A regular file only read: the size its open measured.
        if (m_nOpenedSize >= 0)
            return static_cast<uint32_t>(m_nOpenedSize);
        const long nSize = GetReadStreamSize(m_pStream);
        return nSize < 0 ? 0 : static_cast<uint32_t>(nSize);
    }
    // A writable stream can grow after opening, so its end is measured on each call by seeking
    // there.
    long nHere = std::ftell(m_pStream);
    if (nHere < 0 || std::fseek(m_pStream, 0, SEEK_END) != 0)
        return 0;
    long nEnd = std::ftell(m_pStream);
    // Without the return, the next read or write would start at the end of the file.
    std::fseek(m_pStream, nHere, SEEK_SET);
    return nEnd < 0 ? 0 : static_cast<uint32_t>(nEnd);
}

} // namespace SarvelEngine
