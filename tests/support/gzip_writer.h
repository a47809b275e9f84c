#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FilesTest
{

// gzip fixtures written with zlib (deflate with the gzip wrapper).
std::vector<uint8_t> GzipBytes(const void* p_pData, size_t p_nSize, int p_nLevel = 6);
bool WriteGzipFile(const std::string& p_sPath, const void* p_pData, size_t p_nSize, int p_nLevel = 6);

// Plain file helpers for file fixtures.
bool WriteBytesFile(const std::string& p_sPath, const void* p_pData, size_t p_nSize);
std::vector<uint8_t> ReadBytesFile(const std::string& p_sPath);
std::string ReadTextFile(const std::string& p_sPath);

// Deterministic test content: text-like and compressible, but not trivially.
std::vector<uint8_t> MakeTestContent(size_t p_nSize, uint32_t p_nSeed = 1);

// A fresh folder under /tmp, removed with its content on destruction.
class CFilesTestFolder
{
  public:
    CFilesTestFolder();
    ~CFilesTestFolder();
    CFilesTestFolder(const CFilesTestFolder&) = delete;
    CFilesTestFolder& operator=(const CFilesTestFolder&) = delete;

    const std::string& Path() const { return m_sPath; }
    // Path + "/" + relative name, with the parent folders created.
    std::string Make(const std::string& p_sRelative) const;

  private:
    std::string m_sPath;
};

// A temporary data root (<folder>/data) and user folder (<folder>/user) for the
// life of the object; the defaults are restored after.
class CFolderScope
{
  public:
    CFolderScope();
    ~CFolderScope();

    std::string DataRoot() const { return m_Folder.Path() + "/data"; }
    std::string UserDir() const { return m_Folder.Path() + "/user"; }
    const CFilesTestFolder& Folder() const { return m_Folder; }

  private:
    CFilesTestFolder m_Folder;
};

} // namespace FilesTest
