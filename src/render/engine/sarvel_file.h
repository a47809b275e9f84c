#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CZunDecompression;

namespace SarvelEngine
{

// Open flags.
enum EFileFlags : uint32_t
{
    e_FileRead = 1,
    e_FileWrite = 2,
    e_FileBinary = 4,
    e_FileText = 8,
    e_FileProbe = 16
};

const size_t kFilePathCapacity = 1024;     // joined paths hold at most 1023 characters
const size_t kFileReadBufferSize = 65536;  // read buffer inside the object
const size_t kFileDirectReadSize = 131072; // reads at least this large skip the buffer
const size_t kFileCompressedInputSize = 65536;

class CBaseFile
{
  public:
    virtual ~CBaseFile() = default;
    virtual void SetBaseDirectory(const char* p_szDirectory) = 0;
    virtual void SetUseBaseDirectory(bool p_bUse) = 0;
    virtual bool Open(const char* p_szPath, uint32_t p_nFlags, bool p_bChangeDirectory) = 0;
    virtual size_t ReadCompressed(void* p_pBuffer, size_t p_nBytes) = 0;
    virtual size_t Read(void* p_pBuffer, size_t p_nBytes) = 0;
    virtual size_t ReadEx(void* p_pBuffer, size_t p_nBytes, int p_nUnused) = 0;
    virtual size_t ReadLimited(void* p_pBuffer, size_t p_nBytes, size_t p_nLimit) = 0;
    virtual size_t Write(const void* p_pBuffer, size_t p_nBytes) = 0;
    virtual void Close() = 0;
    virtual int Printf(const char* p_szFormat, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void SetAccessHint(int p_nHint) = 0;
    virtual void Flush() = 0;
    virtual uint32_t GetSize() = 0;
    virtual bool IsOpen() = 0;
};

// The engine's file object: buffered reads, gzip twins read transparently while
// the compressed-data switch is on, paths resolved under the data root. With the
// change-directory flag, the file's folder becomes this thread's working folder
// of the data root until the object is destroyed.
class CFile : public CBaseFile
{
  public:
    CFile();
    CFile(const char* p_szPath, uint32_t p_nFlags, bool p_bChangeDirectory);
    ~CFile() override;

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Kept by pointer: the string must outlive the object.
    void SetBaseDirectory(const char* p_szDirectory) override { m_szBaseDirectory = p_szDirectory; }
    // With no base directory: true takes the path as given (not under the data root).
    void SetUseBaseDirectory(bool p_bUse) override { m_bUseBaseDirectory = p_bUse; }
    bool Open(const char* p_szPath, uint32_t p_nFlags, bool p_bChangeDirectory) override;
    // Open without reporting a missing file: for loaders that try several
    // folders in turn and open the first file there (one open, where a
    // FileExists test then an Open took two).
    bool OpenIfPresent(const char* p_szPath, uint32_t p_nFlags, bool p_bChangeDirectory);
    size_t ReadCompressed(void* p_pBuffer, size_t p_nBytes) override;
    size_t Read(void* p_pBuffer, size_t p_nBytes) override;
    size_t ReadEx(void* p_pBuffer, size_t p_nBytes, int) override { return Read(p_pBuffer, p_nBytes); }
    size_t ReadLimited(void* p_pBuffer, size_t p_nBytes, size_t p_nLimit) override;
    size_t Write(const void* p_pBuffer, size_t p_nBytes) override;
    void Close() override;
    // Close, then give this thread back the working folder it had before an
    // open that changed it (what the destructor does): for a file object kept
    // from one use to the next.
    void CloseAndRestoreDirectory();
    int Printf(const char* p_szFormat, ...) override __attribute__((format(printf, 2, 3)));
    int PrintfV(const char* p_szFormat, va_list p_Args);
    // Accepted and ignored.
    void SetAccessHint(int) override {}
    void Flush() override;
    uint32_t GetSize() override;
    bool IsOpen() override { return m_pStream != nullptr || m_nFd >= 0; }

    bool IsCompressed() const { return m_bCompressed; }
    bool IsProbe() const { return m_bProbe; }
    // Bytes held in the read buffer and not yet read.
    size_t GetBufferedCount() const { return m_nBuffered; }
    // The mode string Open used ("rb", "wt", "rb+", ...).
    const char* GetMode() const { return m_szMode; }
    // The resolved path of the open file.
    const std::string& GetPath() const { return m_sPath; }

  private:
    size_t BufferedRead(uint8_t* p_pOut, size_t p_nBytes);
    // Up to p_nBytes from the file: from its descriptor when it has no
    // stream, else through the stream.
    size_t ReadPlain(void* p_pOut, size_t p_nBytes);

    FILE* m_pStream = nullptr;
    // A plain data file opened only to be read is held by its descriptor
    // alone (no stream over it): read with the system's calls, one read per
    // request up to the file's end, and no read after the end was met.
    int m_nFd = -1;
    bool m_bEnded = false;
    uint64_t m_nFdRead = 0; // bytes read from the descriptor
    bool m_bProbe = false;
    const char* m_szBaseDirectory = nullptr;
    bool m_bUseBaseDirectory = false;
    uint32_t m_nUncompressedSize = 0;
    bool m_bCompressed = false;
    bool m_bReported = false;
    CZunDecompression* m_pDecompressor = nullptr;
    uint8_t* m_pCompressedInput = nullptr;
    std::string m_sSavedWorkingFolder;
    bool m_bChangedDirectory = false;
    bool m_bQuietMissing = false;
    char m_szMode[4] = {};
    std::string m_sPath;
    // The size the open measured (a plain read of a regular file), else -1.
    int64_t m_nOpenedSize = -1;
    size_t m_nReadPosition = 0;
    size_t m_nBuffered = 0;
    uint8_t m_aReadBuffer[kFileReadBufferSize];
};

// Mode string of the flags; p_pbProbe (may be null) tells the probe flag.
void BuildFileMode(uint32_t p_nFlags, char p_szMode[4], bool* p_pbProbe);

// Base (null: the default root, an empty string) followed by the path, every run
// of '/' and '\' turned into one '/'. False, with an empty output, when the
// result would not fit the 1024-byte buffer.
bool JoinPathNormalized(char* p_szOut, const char* p_szPath, const char* p_szBase);

// A search folder, a name and a suffix written one after the other in
// p_szOut (kFilePathCapacity bytes), as the loaders look a file up in their
// folders. False when the result would be empty or would not fit.
bool JoinFolderAndName(char* p_szOut, const std::string& p_sFolder, const char* p_szName,
                       const char* p_szSuffix = "");

// Whether the file (or its twin while the switch is on) can be opened for reading.
bool FileExists(const char* p_szPath, const char* p_szBase = nullptr, int p_nUnused = 0);

} // namespace SarvelEngine
