#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CZunDecompression;

// Open flags.
enum EZunFileFlags : uint32_t
{
    e_ZunFileRead = 1,
    e_ZunFileWrite = 2,
    e_ZunFileBinary = 4,
    e_ZunFileText = 8
};

const size_t kZunPathCapacity = 1024;   // composed paths hold at most 1023 characters
const size_t kZunInputChunkSize = 2048; // compressed input read per step

class CBaseZunFile
{
  public:
    virtual ~CBaseZunFile() = default;
    virtual bool Open(const char* p_szPath, uint32_t p_nFlags, bool p_bFatal) = 0;
    virtual void SetRoot(const char*) {}
    virtual void SetIgnoreRoot(bool) {}
    virtual size_t Read(void* p_pBuffer, size_t p_nCount, size_t p_nSize) = 0;
    virtual size_t ReadBytes(void* p_pBuffer, size_t p_nBytes) = 0;
    virtual size_t Write(const void* p_pBuffer, size_t p_nCount, size_t p_nSize) = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual uint32_t GetSize() = 0;
    virtual bool IsOpen() = 0;
};

// The game layer's file object. Paths resolve under the data root (see
// data_paths.h); a reading open tries the ".gz" twin first while the
// compressed-data switch is on.
class CZunFile : public CBaseZunFile
{
  public:
    CZunFile() = default;
    ~CZunFile() override;

    CZunFile(const CZunFile&) = delete;
    CZunFile& operator=(const CZunFile&) = delete;

    bool Open(const char* p_szPath, uint32_t p_nFlags, bool p_bFatal = false) override;
    // Open for a file that may be missing: one that cannot be opened is not
    // reported (ZunFileExists and then Open, in one open).
    bool OpenIfPresent(const char* p_szPath, uint32_t p_nFlags);
    // The root string is kept by pointer and must outlive the object. An
    // absolute root inside the data root or a user folder names that folder.
    void SetRoot(const char* p_szRoot) override { m_szRoot = p_szRoot; }
    // With no root: the path is used as given (not under the data root).
    void SetIgnoreRoot(bool p_bIgnore) override { m_bIgnoreRoot = p_bIgnore; }
    size_t Read(void* p_pBuffer, size_t p_nCount, size_t p_nSize) override;
    size_t ReadBytes(void* p_pBuffer, size_t p_nBytes) override;
    size_t Write(const void* p_pBuffer, size_t p_nCount, size_t p_nSize) override;
    void Close() override;
    void Flush() override;
    uint32_t GetSize() override;
    bool IsOpen() override { return m_pStream != nullptr; }
    // The runtime's seek on a plain file. A compressed twin is read forward
    // from its start: seeking back restarts the stream, seeking ahead skips.
    virtual int Seek(long p_nOffset, int p_nOrigin);
    // Up to p_nBytes of a plain file from byte p_nOffset of the file, as many
    // as it holds there: the stream's position and buffer are left as they
    // are, so that several threads may read parts of one file at once. 0 for
    // a compressed twin or a closed file.
    size_t ReadBytesAt(void* p_pBuffer, size_t p_nBytes, uint64_t p_nOffset) const;

    bool IsCompressed() const { return m_bCompressed; }
    // The file's resolved path (empty when closed).
    const std::string& GetPath() const { return m_sPath; }

  private:
    bool OpenFile(const char* p_szPath, uint32_t p_nFlags, bool p_bFatal, bool p_bReport);
    size_t ReadCompressed(void* p_pBuffer, size_t p_nBytes);
    bool StartCompressed();

    const char* m_szRoot = nullptr;
    bool m_bIgnoreRoot = false;
    bool m_bCompressed = false;
    bool m_bReadOnly = false;  // plain stream opened for reading only
    bool m_bReported = false; // a damaged twin is reported once
    CZunDecompression* m_pDecompressor = nullptr;
    uint8_t* m_pInputChunk = nullptr;
    uint32_t m_nUncompressedSize = 0;
    uint64_t m_nPosition = 0; // uncompressed bytes read from a twin
    FILE* m_pStream = nullptr;
    std::string m_sPath;
};

// Root (null: the default data root, an empty string) followed by the path,
// each run of '/' and '\' folded into one '/'. False, with an empty output, when
// the result would not fit the 1024-byte buffer.
bool BuildDataPath(char* p_szOut, const char* p_szPath, const char* p_szRoot);

// The descriptor of the file a reading CZunFile::Open(p_szPath) opens when
// that is a plain file (no root set, the compressed-data switch off), with its
// size in p_rSize, for a caller that reads it whole itself; the caller closes
// it. -1 when the switch is on or the open fails, nothing reported: the
// caller then opens it through CZunFile, which decides and reports.
int OpenPlainZunFileForRead(const char* p_szPath, uint64_t& p_rSize);

// Up to p_nBytes of the open regular file p_nFd from its position, read on
// until that many came, a read gave fewer than it asked (the file's end) or
// failed: how many came.
size_t ReadZunDescriptor(int p_nFd, void* p_pBuffer, size_t p_nBytes);

// The whole of the plain file OpenPlainZunFileForRead(p_szPath) opens, in
// p_rOut: the bytes a CZunFile opened on it and read to its end gives, in one
// open, one size and (for a file no longer than it says) one read. A file
// longer than its size said reads on to its end, a shorter one gives what it
// holds. False, p_rOut untouched and nothing reported, when that open gives
// no descriptor: the caller then reads through CZunFile, which decides and
// reports.
bool ReadWholePlainZunFile(const char* p_szPath, std::vector<uint8_t>& p_rOut);

// Whether the file (or its twin while the switch is on) can be opened for reading.
bool ZunFileExists(const char* p_szPath, const char* p_szRoot = nullptr);

// The process-wide compressed-data switch (off at start). Returns the previous value.
bool SetZunCompressedData(bool p_bOn);
bool GetZunCompressedData();

// Mode string of the flags: "rb" with 'w' for write and 't' for text.
void BuildZunFileMode(uint32_t p_nFlags, char p_szMode[3]);

// Size of a stream open for reading only: one fstat for a regular file (no
// seeks), else its end found by seeking with the position kept. -1 when unknown.
long GetReadStreamSize(FILE* p_pStream);

// The descriptor of the regular file a plain read of the composed data path
// opens (OpenResolvedFile with "rb"), its size in p_rSize and its resolved
// path in p_sResolved; on failure -1 with errno set, and p_sResolved the name
// the search settled on (when there is one) for the caller's report. The
// caller closes it. It keeps O_NONBLOCK, which leaves a regular file's reads
// as they are.
int OpenResolvedDescriptorForRead(const char* p_szComposed, std::string& p_sResolved, uint64_t& p_rSize);

// Used by both file objects: opens a composed path for reading or writing,
// following the data-path rules unless p_bLiteral. p_sResolved gets the path.
// p_pnSize (may be null) gets the size of a regular file the open measured
// (a plain read of a data path), else -1.
FILE* OpenResolvedFile(const char* p_szComposed, const char* p_szMode, bool p_bWrite, bool p_bLiteral,
                       std::string& p_sResolved, int64_t* p_pnSize = nullptr);
