#pragma once

#include <cstdint>
#include <string>

#include "network/online/online_types.h"

// Remote storage of the online layer: whole files in one folder per user under
// the data folder. A write goes to a temporary file that is renamed over the
// old one, so a read returns the bytes written last or the ones before, never a
// mix. Names are checked: one leading "/" is dropped; "/" separates folders; an
// empty part, "." or "..", a backslash, a control character or a name longer
// than kStorageNameMax is refused.
namespace Online
{
constexpr size_t kStorageNameMax = 260;
constexpr int32_t kStorageFileMax = 100 * 1024 * 1024;

// What the game asks of remote storage, whoever keeps the files (this
// folder, or a game-services server behind another back end).
class IOnlineStorage
{
public:
    virtual ~IOnlineStorage() = default;
    virtual bool FileWrite(const char* p_szName, const void* p_pData, int32_t p_nSize) = 0;
    // Bytes read (at most p_nCapacity), 0 when the file is absent or unreadable.
    virtual int32_t FileRead(const char* p_szName, void* p_pBuffer, int32_t p_nCapacity) = 0;
    virtual bool FileExists(const char* p_szName) = 0;
    virtual int32_t GetFileSize(const char* p_szName) = 0;
    virtual bool FileDelete(const char* p_szName) = 0;
};

class COnlineStorage : public IOnlineStorage
{
public:
    bool Open(const std::string& p_sFolder, UserId p_nUser);
    const std::string& GetRoot() const { return m_sRoot; }

    bool FileWrite(const char* p_szName, const void* p_pData, int32_t p_nSize) override;
    int32_t FileRead(const char* p_szName, void* p_pBuffer, int32_t p_nCapacity) override;
    bool FileExists(const char* p_szName) override;
    int32_t GetFileSize(const char* p_szName) override;
    bool FileDelete(const char* p_szName) override;

    // The checked relative path of a storage name, or false.
    static bool CheckName(const char* p_szName, std::string& p_sRelative);

private:
    bool PathOf(const char* p_szName, std::string& p_sPath) const;
    std::string m_sRoot;
};
} // namespace Online
