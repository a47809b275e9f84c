/*
 * Opens, reads, writes and seeks data files through CZunFile, which hides whether the bytes come
 * from a plain file or from its gzip twin. An open joins root and path into one name; when the
 * compressed-data switch is on and the file is to be read, that name plus .gz is tried before the
 * plain one. Reads of a twin go through a decompressor while the object tracks the uncompressed
 * position, and seeking there means inflating and discarding. The helpers that work on bare
 * descriptors serve plain files only and decline while the switch is on.
 */
#include "platform/zun_file.h"

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/zun_decompression.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenResolvedDescriptorForRead(const char* p_szComposed, std::string& p_sResolved, uint64_t& p_rSize)
{
    // The open fills p_sResolved only when it succeeds.
    const int nFd = OpenDataFileForRead(p_szComposed, p_rSize, p_sResolved);
    if (nFd < 0)
    {
        // The name the search settled on, for the caller's report.
        const int nError = errno;
        // Searched into a local, so that a failed search leaves p_sResolved as the caller had it.
        std::string sResolved;
        if (ResolveDataPath(p_szComposed, false, sResolved))
            p_sResolved = sResolved;
        // The search may have changed errno; the caller needs the reason the open failed.
        errno = nError;
        return -1;
    }
    return nFd;
}

namespace
{
// Process-wide and atomic, so threads may read and change it at once. It is consulted when a file
// is opened; a CZunFile that is already open keeps the form it was opened in.
std::atomic<bool> g_bZunCompressedData{false};

// A data file opened for reading in one open (see OpenDataFileForRead),
// wrapped in a stream.
FILE* OpenResolvedForRead(const char* p_szComposed, const char* p_szMode, std::string& p_sResolved,
                          int64_t* p_pnSize)
{
    // A size above INT64_MAX is not passed on: p_pnSize then keeps the -1 that OpenResolvedFile
    // stored.
    uint64_t nSize = 0;
    const int nFd = OpenResolvedDescriptorForRead(p_szComposed, p_sResolved, nSize);
    if (nFd < 0)
        return nullptr;
    // The descriptor keeps O_NONBLOCK: it only kept the open from waiting on
    // a FIFO, and the descriptor is a regular file's, whose reads it leaves
    // as they are (no system call to clear it).
    FILE* pStream = ::fdopen(nFd, p_szMode);
    if (!pStream)
    {
        // Saved because close may overwrite the reason fdopen left.
        const int nError = errno;
        ::close(nFd);
        errno = nError;
    }
    else if (p_pnSize != nullptr && nSize <= uint64_t(INT64_MAX))
        *p_pnSize = int64_t(nSize);
    return pStream;
}
} // namespace

// Returns the previous setting in the same atomic step, so a caller can put it back afterwards.
bool SetZunCompressedData(bool p_bOn)
{
    return g_bZunCompressedData.exchange(p_bOn);
}

bool GetZunCompressedData()
{
    return g_bZunCompressedData.load();
}

// Write wins over read: write with text gives "wt", no flags give "rb". OpenResolvedFile drops the
// 't' again.
void BuildZunFileMode(uint32_t p_nFlags, char p_szMode[3])
{
    p_szMode[0] = (p_nFlags & e_ZunFileWrite) ? 'w' : 'r';
    p_szMode[1] = (p_nFlags & e_ZunFileText) ? 't' : 'b';
    p_szMode[2] = '\0';
}

// Joins root and path, turns backslashes into slashes and folds runs of separators into one, also
// across the join: root data/ with path \img//a.png gives data/img/a.png. No separator is added,
// so a root without one runs straight into the path. p_szOut must hold kZunPathCapacity bytes;
// null parts count as empty.
bool BuildDataPath(char* p_szOut, const char* p_szPath, const char* p_szRoot)
{
    const char* aszParts[2] = {p_szRoot ? p_szRoot : "", p_szPath ? p_szPath : ""};
    size_t nLen = 0;
    bool bLastSeparator = false;
    for (const char* szPart : aszParts)
    {
        for (const char* p = szPart; *p; ++p)
        {
            bool bSeparator = *p == '/' || *p == '\\';
            if (bSeparator && bLastSeparator)
                continue;
            // One byte is kept for the terminator, so the longest name has kZunPathCapacity - 1
            // characters. A longer one leaves an empty string, never a cut name.
            if (nLen + 1 >= kZunPathCapacity)
            {
                p_szOut[0] = '\0';
                return false;
            }
            p_szOut[nLen++] = bSeparator ? '/' : *p;
            bLastSeparator = bSeparator;
        }
    }
    p_szOut[nLen] = '\0';
    return true;
}

// Plain reads are handed to OpenResolvedForRead; literal names, writes and updates are opened
// here. Only the plain-read path can fill in p_pnSize, and elsewhere it stays -1 for unknown. The
// returned stream is the caller's to close, and null means failure.
FILE* OpenResolvedFile(const char* p_szComposed, const char* p_szMode, bool p_bWrite, bool p_bLiteral,
                       std::string& p_sResolved, int64_t* p_pnSize)
{
    if (p_pnSize != nullptr)
        *p_pnSize = -1;
    // No text mode on this system.
    char szMode[8];
    // Dropping 't' turns "rt" into "r", so text reads take the plain-read path below too.
    size_t n = 0;
    for (const char* p = p_szMode; *p && n + 1 < sizeof(szMode); ++p)
        if (*p != 't')
            szMode[n++] = *p;
    szMode[n] = '\0';
    // A plain read: the name as composed is opened first, and only a missing
    // name goes through the case-insensitive search.
    if (!p_bLiteral && !p_bWrite && (std::strcmp(szMode, "r") == 0 || std::strcmp(szMode, "rb") == 0))
        return OpenResolvedForRead(p_szComposed, szMode, p_sResolved, p_pnSize);
    std::string sPath;
    if (p_bLiteral)
        sPath = p_szComposed;
    else if (!ResolveDataPath(p_szComposed, p_bWrite, sPath))
        return nullptr;
    // Set before the open, so that a failed open still has a name to report.
    p_sResolved = sPath;
    // Opened without waiting (a FIFO would block the open until a peer comes)
    // and kept only when it is a regular file: a FIFO, a folder or a device is
    // not a data or settings file.
    const bool bPlus = std::strchr(szMode, '+') != nullptr;
    int nFlags = O_CLOEXEC | O_NONBLOCK;
    if (szMode[0] == 'r')
        nFlags |= bPlus ? O_RDWR : O_RDONLY;
    else if (szMode[0] == 'w')
        nFlags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW; // no planted link redirects a write
    else if (szMode[0] == 'a')
        nFlags |= (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    else
    {
        errno = EINVAL;
        return nullptr;
    }
    // Truncation waits until the file is known to be a regular one.
    const bool bTruncate = (nFlags & O_TRUNC) != 0;
    const int nFd = ::open(sPath.c_str(), nFlags & ~O_TRUNC, 0666);
    if (nFd < 0)
        return nullptr;
    struct stat St{};
    if (::fstat(nFd, &St) != 0 || !S_ISREG(St.st_mode))
    {
        const int nError = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
        ::close(nFd);
        errno = nError;
        return nullptr;
    }
    // O_NONBLOCK has done its work once the file is open and is cleared before a stream is built
    // on it. Truncation comes last in the chain: if clearing the flag fails, the old contents are
    // still there.
    const int nStatus = ::fcntl(nFd, F_GETFL);
    if (nStatus < 0 || ::fcntl(nFd, F_SETFL, nStatus & ~O_NONBLOCK) != 0 || (bTruncate && ::ftruncate(nFd, 0) != 0))
    {
        const int nError = errno;
        ::close(nFd);
        errno = nError;
        return nullptr;
    }
    FILE* pStream = ::fdopen(nFd, szMode);
    if (!pStream)
    {
        const int nError = errno;
        ::close(nFd);
        errno = nError;
    }
    return pStream;
}

// Returns -1 while compressed data is on, because a bare descriptor could not deliver a twin's
// inflated bytes; callers need a CZunFile for that. On success the caller owns the descriptor and
// closes it.
int OpenPlainZunFileForRead(const char* p_szPath, uint64_t& p_rSize)
{
    char szFull[kZunPathCapacity];
    if (GetZunCompressedData() || !p_szPath || !BuildDataPath(szFull, p_szPath, nullptr))
        return -1;
    return OpenDataFileForRead(szFull, p_rSize);
}

// Repeats read until the request is met, the file ends or an error comes. An error and the end
// look alike to the caller: both give the count of bytes read so far.
size_t ReadZunDescriptor(int p_nFd, void* p_pBuffer, size_t p_nBytes)
{
    // (A single read moves at most this many bytes on Linux.)
    constexpr size_t kMaxRead = 0x7ffff000;
    uint8_t* p = static_cast<uint8_t*>(p_pBuffer);
    size_t nDone = 0;
    while (nDone < p_nBytes)
    {
        const size_t nAsk = std::min(p_nBytes - nDone, kMaxRead);
        const ssize_t n = ::read(p_nFd, p + nDone, nAsk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += size_t(n);
        // A regular file gives fewer bytes than asked only at its end: no
        // second read to be told so.
        if (size_t(n) < nAsk)
            break;
    }
    return nDone;
}

// False means that the open failed, and p_rOut is then untouched. After a successful open it holds
// whatever could be read.
bool ReadWholePlainZunFile(const char* p_szPath, std::vector<uint8_t>& p_rOut)
{
    uint64_t nSize = 0;
    const int nFd = OpenPlainZunFileForRead(p_szPath, nSize);
    if (nFd < 0)
        return false;
    // Room for one byte more than the file says it holds: a read that fills
    // it shows that the file grew, and the reading goes on to its end.
    constexpr size_t kGrowBytes = size_t(64) << 10;
    // For a 100-byte file this asks for 101, gets 100 and stops after one round. A reported size
    // too close to SIZE_MAX for the sums below starts with a 64 KiB step instead.
    size_t nWant = nSize < uint64_t(SIZE_MAX - kGrowBytes) ? size_t(nSize) + 1 : kGrowBytes;
    size_t nAt = 0;
    p_rOut.clear();
    for (;;)
    {
        p_rOut.resize(nAt + nWant);
        const size_t n = ReadZunDescriptor(nFd, p_rOut.data() + nAt, nWant);
        nAt += n;
        if (n < nWant)
            break;
        nWant = kGrowBytes;
    }
    p_rOut.resize(nAt);
    ::close(nFd);
    return true;
}

// Answers by opening the file and closing it again, twin first and then the plain name as in
// OpenFile. A file that is there but can't be opened for reading therefore counts as absent.
bool ZunFileExists(const char* p_szPath, const char* p_szRoot)
{
    char szFull[kZunPathCapacity];
    if (!p_szPath || !BuildDataPath(szFull, p_szPath, p_szRoot))
        return false;
    std::string sResolved;
    if (GetZunCompressedData())
    {
        std::string sTwin = szFull;
        // A name ending in a slash would otherwise become a/.gz rather than a.gz.
        StripTrailingSeparators(sTwin);
        sTwin += ".gz";
        // A name that only the suffix makes too long skips the twin; the plain name is still
        // tried.
        if (sTwin.size() < kZunPathCapacity)
        {
            if (FILE* pStream = OpenResolvedFile(sTwin.c_str(), "rb", false, false, sResolved))
            {
                std::fclose(pStream);
                return true;
            }
        }
        std::string sPlain = szFull;
        StripTrailingSeparators(sPlain);
        std::strcpy(szFull, sPlain.c_str());
    }
    FILE* pStream = OpenResolvedFile(szFull, "rb", false, false, sResolved);
    if (!pStream)
        return false;
    std::fclose(pStream);
    return true;
}

CZunFile::~CZunFile()
{
    // Done before Close, while the stream is still open.
    DetachLogFile(this);
    Close();
}

bool CZunFile::Open(const char* p_szPath, uint32_t p_nFlags, bool p_bFatal)
{
    return OpenFile(p_szPath, p_nFlags, p_bFatal, true);
}

// A miss is neither reported nor fatal here, which suits files that may be absent; Open reports
// it.
bool CZunFile::OpenIfPresent(const char* p_szPath, uint32_t p_nFlags)
{
    return OpenFile(p_szPath, p_nFlags, false, false);
}

bool CZunFile::OpenFile(const char* p_szPath, uint32_t p_nFlags, bool p_bFatal, bool p_bReport)
{
    // The former file is closed first, so a failed open leaves the object with no file at all.
    if (m_pStream)
        Close();
    const char* szRoot = m_szRoot;
    // Makes OpenResolvedFile take the composed name as it stands, without the search. A root that
    // is set is still put in front.
    bool bLiteral = m_bIgnoreRoot;
    if (bLiteral && !szRoot)
        szRoot = "";

    char szFull[kZunPathCapacity];
    bool bComposed = p_szPath && BuildDataPath(szFull, p_szPath, szRoot);
    bool bWrite = (p_nFlags & e_ZunFileWrite) != 0;
    std::string sResolved;
    if (bComposed)
    {
        // Only reads look for a twin; a write goes to the plain name even with the switch on.
        if (GetZunCompressedData() && !bWrite)
        {
            std::string sTwin = szFull;
            StripTrailingSeparators(sTwin);
            sTwin += ".gz";
            if (sTwin.size() < kZunPathCapacity)
            {
                // Opened as binary whatever the flags say, since the stored bytes are gzip data.
                m_pStream = OpenResolvedFile(sTwin.c_str(), "rb", false, bLiteral, sResolved);
                if (m_pStream)
                {
                    m_sPath = sResolved;
                    StartCompressed();
                    return true;
                }
            }
            std::string sPlain = szFull;
            StripTrailingSeparators(sPlain);
            // Fits, because stripping can only shorten what came out of szFull.
            std::strcpy(szFull, sPlain.c_str());
        }
        char szMode[3];
        BuildZunFileMode(p_nFlags, szMode);
        m_pStream = OpenResolvedFile(szFull, szMode, bWrite, bLiteral, sResolved);
        if (m_pStream)
        {
            m_sPath = sResolved;
            // Lets GetSize ask the file system for the size: a stream that is only read has no
            // buffered writes missing from it.
            m_bReadOnly = szMode[0] == 'r' && std::strchr(szMode, '+') == nullptr;
            return true;
        }
    }

    if (!p_bReport)
        return false;
    // An over-long path is refused whole rather than cut (a cut path could name
    // another file); it is reported like any missing file.
    const char* szShown = !p_szPath            ? "(null)"
                          : !sResolved.empty() ? sResolved.c_str()
                          : bComposed          ? szFull
                                               : p_szPath;
    DebugPrintLine("Can't open file %s\n", szShown);
    if (p_bFatal)
    {
        LogPrint("Can't open file %s\n", szShown);
        ErrorBox("Can't open file %s\n", szShown);
        // std::exit does not unwind the stack, so the log is closed explicitly first.
        CloseLogFile();
        std::exit(1);
    }
    return false;
}

// Prepares inflation over m_pStream. The decompressor and the chunk belong to this object until
// Close, which frees them only while m_bCompressed is set. The size is taken from the trailer, so
// GetSize and a seek from the end need no inflating to know it.
bool CZunFile::StartCompressed()
{
    m_bCompressed = true;
    m_bReported = false;
    m_pDecompressor = new CZunDecompression();
    m_pInputChunk = new uint8_t[kZunInputChunkSize];
    m_nUncompressedSize = ReadGzipTrailerSize(m_pStream);
    m_nPosition = 0;
    return true;
}

size_t CZunFile::ReadCompressed(void* p_pBuffer, size_t p_nBytes)
{
    bool bTruncated = false;
    size_t nTotal = ReadDecompressedStream(*m_pDecompressor, m_pStream, m_pInputChunk, kZunInputChunkSize,
                                           p_pBuffer, p_nBytes, bTruncated);
    if ((bTruncated || m_pDecompressor->HasFailed()) && !m_bReported)
    {
        // Reported once per open; the read gives what came before the damage.
        m_bReported = true;
        const char* szWhat = bTruncated ? "truncated" : "damaged";
        LogPrint("Compressed file %s is %s\n", m_sPath.c_str(), szWhat);
        DebugPrintLine("Compressed file %s is %s\n", m_sPath.c_str(), szWhat);
    }
    // Counted in uncompressed bytes; Seek measures its target against this, so compressed reads
    // have to pass through here.
    m_nPosition += nTotal;
    return nTotal;
}

size_t CZunFile::Read(void* p_pBuffer, size_t p_nCount, size_t p_nSize)
{
    if (!m_pStream || !p_pBuffer || p_nCount == 0 || p_nSize == 0)
        return 0;
    if (!m_bCompressed)
        return std::fread(p_pBuffer, p_nSize, p_nCount, m_pStream);
    // The product would wrap to a smaller byte count, so the request is refused before anything is
    // read.
    if (p_nCount > SIZE_MAX / p_nSize)
        return 0;
    // Whole elements only, like fread: 10 bytes with p_nSize 4 give 2, although the position has
    // moved by 10.
    return ReadCompressed(p_pBuffer, p_nCount * p_nSize) / p_nSize;
}

size_t CZunFile::ReadBytes(void* p_pBuffer, size_t p_nBytes)
{
    if (!m_pStream || !p_pBuffer || p_nBytes == 0)
        return 0;
    if (m_bCompressed)
        return ReadCompressed(p_pBuffer, p_nBytes);
    return std::fread(p_pBuffer, 1, p_nBytes, m_pStream);
}

// Reads with pread, which neither moves the file position nor uses the stream's buffer, so it can
// be mixed with Read. Compressed files are refused because the offset would address stored bytes,
// not uncompressed ones. A short count means the end or an error.
size_t CZunFile::ReadBytesAt(void* p_pBuffer, size_t p_nBytes, uint64_t p_nOffset) const
{
    if (!m_pStream || m_bCompressed || !p_pBuffer)
        return 0;
    const int nFd = fileno(m_pStream);
    size_t nDone = 0;
    while (nDone < p_nBytes)
    {
        const uint64_t nAt = p_nOffset + nDone;
        // pread takes a signed offset, and a larger value would turn negative.
        if (nAt > uint64_t(INT64_MAX))
            break;
        const ssize_t n = pread(nFd, static_cast<uint8_t*>(p_pBuffer) + nDone, p_nBytes - nDone, static_cast<off_t>(nAt));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    return nDone;
}

size_t CZunFile::Write(const void* p_pBuffer, size_t p_nCount, size_t p_nSize)
{
    if (!m_pStream || m_bCompressed || !p_pBuffer || p_nCount == 0 || p_nSize == 0)
        return 0;
    return std::fwrite(p_pBuffer, p_nSize, p_nCount, m_pStream);
}

// Can be called without an open file or twice in a row, since pointers and flags are reset as
// their objects go.
void CZunFile::Close()
{
    m_bReadOnly = false;
    if (m_bCompressed)
    {
        // Goes before the chunk, because it still holds a pointer into it.
        delete m_pDecompressor;
        m_pDecompressor = nullptr;
        delete[] m_pInputChunk;
        m_pInputChunk = nullptr;
        m_bCompressed = false;
    }
    if (m_pStream)
    {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
    m_sPath.clear();
}

void CZunFile::Flush()
{
    if (m_pStream)
        std::fflush(m_pStream);
}

// A regular file answers through fstat, which leaves the stream's position and buffer alone;
// anything else is measured by seeking to the end and back. Meant for streams that are only read,
// as buffered writes would not be counted. Gives -1 when the size can't be found.
long GetReadStreamSize(FILE* p_pStream)
{
    if (p_pStream == nullptr)
        return -1;
    struct stat Info;
    if (fstat(fileno(p_pStream), &Info) == 0 && S_ISREG(Info.st_mode))
        return long(Info.st_size);
    const long nHere = std::ftell(p_pStream);
    if (nHere < 0 || std::fseek(p_pStream, 0, SEEK_END) != 0)
        return -1;
    const long nEnd = std::ftell(p_pStream);
    std::fseek(p_pStream, nHere, SEEK_SET);
    return nEnd;
}

uint32_t CZunFile::GetSize()
{
    if (!m_pStream)
        return 0;
    if (m_bCompressed)
        return m_nUncompressedSize;
    if (m_bReadOnly)
    {
        const long nSize = GetReadStreamSize(m_pStream);
        return nSize < 0 ? 0 : static_cast<uint32_t>(nSize);
    }
    // This stream may hold unwritten bytes. fseek writes them out first, so the end position
    // includes them.
    long nHere = std::ftell(m_pStream);
    if (nHere < 0 || std::fseek(m_pStream, 0, SEEK_END) != 0)
        return 0;
    long nEnd = std::ftell(m_pStream);
    std::fseek(m_pStream, nHere, SEEK_SET);
    return nEnd < 0 ? 0 : static_cast<uint32_t>(nEnd);
}

// Returns 0 or -1. Plain files go straight to fseek. A gzip stream can only be inflated forwards,
// so a target ahead is reached by reading and discarding, and one behind by starting over: from
// 10000 to 5000 restarts at 0 and skips 4096 and then 904 bytes. Going back thus costs as much as
// inflating everything before the target.
int CZunFile::Seek(long p_nOffset, int p_nOrigin)
{
    if (!m_pStream)
        return -1;
    if (!m_bCompressed)
        return std::fseek(m_pStream, p_nOffset, p_nOrigin);

    int64_t nTarget;
    switch (p_nOrigin)
    {
    case SEEK_SET:
        nTarget = p_nOffset;
        break;
    case SEEK_CUR:
        nTarget = static_cast<int64_t>(m_nPosition) + p_nOffset;
        break;
    case SEEK_END:
        // Relies on the size from the trailer, so nothing is inflated to find the end.
        nTarget = static_cast<int64_t>(m_nUncompressedSize) + p_nOffset;
        break;
    default:
        return -1;
    }
    if (nTarget < 0)
        return -1;
    if (static_cast<uint64_t>(nTarget) < m_nPosition)
    {
        // Restart the stream from the start of the stored file.
        if (std::fseek(m_pStream, 0, SEEK_SET) != 0)
            return -1;
        // A new decompressor also forgets the input still pending in the chunk, which belongs to
        // the old place in the file. The chunk itself is kept and refilled.
        delete m_pDecompressor;
        m_pDecompressor = new CZunDecompression();
        m_nPosition = 0;
    }
    uint8_t aSkip[4096];
    while (m_nPosition < static_cast<uint64_t>(nTarget))
    {
        size_t nWant = static_cast<size_t>(std::min<uint64_t>(sizeof(aSkip), nTarget - m_nPosition));
        // No more data before the target: a seek past the end fails here, whereas fseek accepts
        // one on a plain file.
        if (ReadCompressed(aSkip, nWant) == 0)
            return -1;
    }
    return 0;
}
