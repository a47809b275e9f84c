/*
 * Turns image files or bytes in memory into device textures and attaches them to bitmap handles. A
 * file load searches the folder table, reads the whole file, decodes it, shapes the result as 2D,
 * cube or volume, and uploads it level by level. The folder table and the last path found are
 * shared by all loads, so the folders have to be set before a load that depends on them. Until a
 * bitmap takes a new texture, the code that made it must release it on failure. Empty textures
 * built from a description take a separate route that skips decoding and upload.
 */
#include "render/engine/texture_loading.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/zun_file.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_log.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/resource_device.h"
#include "render/engine/sarvel_file.h"
#include "render/engine/texture.h"
#include "render/engine/texture_image.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_formats.h"

namespace SarvelEngine
{

namespace
{
// The file name is appended with nothing in between, so a folder string has to bring its own
// trailing separator.
std::string g_asFolders[kTextureFolderCount];
// Kept apart from the strings because an unset slot is skipped, while a set slot takes part in the
// search even when its string is empty.
bool g_abFolderSet[kTextureFolderCount] = {true, false, false, false};
char g_szLastPath[kTexturePathCapacity] = {};

// CFile sizes are 32-bit: a larger file is refused as the file object would.
constexpr uint64_t kMaxTextureFileBytes = 0xFFFFFFFFu;

// The shape the request asks for, taken from the prefix of the name and not from the file's
// content. MakeTexture reconciles the two when they differ.
enum EDecodeMode
{
    e_Decode_2D,
    e_Decode_Cube,
    e_Decode_Volume
};

// A texture file found in the search folders: the plain file stays open for
// the read (one open, one stat, one read); a compressed twin is read through
// the file object.
struct SFoundFile
{
    // Still -1 after a successful search when compressed data is in use. ReadWholeFile takes that
    // as the sign to go through CFile.
    int m_nFd = -1;
    uint64_t m_nSize = 0;
    // Closes the file on every way out of a load. Pass the struct by reference, since a copy would
    // close the same descriptor twice.
    ~SFoundFile()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
};

// The folder and name of the file found go to p_szPath (kTexturePathCapacity bytes).
bool FindInFolders(const std::string& p_sName, char* p_szPath, SFoundFile& p_rFile)
{
    const bool bCompressed = GetZunCompressedData();
    for (int32_t i = 0; i < kTextureFolderCount; ++i)
    {
        if (!g_abFolderSet[i])
            continue;
        // Folder and name joined; a pair too long for the buffer is skipped.
        char szPath[kTexturePathCapacity];
        const std::string& sFolder = g_asFolders[i];
        const size_t nFolder = std::strlen(sFolder.c_str()), nName = std::strlen(p_sName.c_str());
        // Equal lengths are refused too, to leave room for the terminator: with 1024 bytes, folder
        // and name may total 1023 characters. The second copy below takes nName + 1 bytes to bring
        // that terminator along.
        if (nFolder + nName >= sizeof(szPath))
            continue;
        std::memcpy(szPath, sFolder.c_str(), nFolder);
        std::memcpy(szPath + nFolder, p_sName.c_str(), nName + 1);
        if (bCompressed)
        {
            // Only existence is tested here and no descriptor is opened, so the read has to find
            // the file again by this path.
            if (FileExists(szPath))
            {
                std::memcpy(p_szPath, szPath, nFolder + nName + 1);
                return true;
            }
            continue;
        }
        char szFull[kFilePathCapacity];
        if (!BuildDataPath(szFull, szPath, nullptr))
            continue;
        const int nFd = OpenDataFileForRead(szFull, p_rFile.m_nSize);
        if (nFd >= 0)
        {
            p_rFile.m_nFd = nFd;
            // The caller gets folder plus name, not the full path that was opened, so both
            // branches report a file in the same form.
            std::memcpy(p_szPath, szPath, nFolder + nName + 1);
            return true;
        }
    }
    return false;
}

// Swaps a three-letter extension or appends one. "wall.png" becomes "wall.dds", but "wall.jpeg"
// has no dot four characters from its end and becomes "wall.jpeg.dds"; the next call then turns
// that into "wall.jpeg.tga".
void SetExtension(std::string& p_sName, const char* p_szExtension)
{
    if (p_sName.size() >= 4 && p_sName[p_sName.size() - 4] == '.')
        p_sName.replace(p_sName.size() - 3, 3, p_szExtension);
    else
        p_sName += std::string(".") + p_szExtension;
}

// A file's bytes, in storage the read fills (never cleared first): a small
// file stays on the stack, a larger one gets a block of its size.
struct SFileBytes
{
    static constexpr size_t kInlineBytes = 4096;
    alignas(16) uint8_t m_aInline[kInlineBytes];
    std::unique_ptr<uint8_t[]> m_pHeap;
    uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
    // 4096 bytes still fit inline and 4097 go to the heap. A size of 0 gives a valid pointer with
    // no bytes behind it. Since m_pData may point into the object itself, the object must stay
    // where it is once this has run, and its bytes are undefined until a read fills them.
    void Allocate(size_t p_nSize)
    {
        if (p_nSize <= kInlineBytes)
            m_pData = m_aInline;
        else
        {
            m_pHeap = std::make_unique_for_overwrite<uint8_t[]>(p_nSize);
            m_pData = m_pHeap.get();
        }
        m_nSize = p_nSize;
    }
};

// Succeeds only when every expected byte has arrived, so the decoder is never handed a partly
// filled buffer.
bool ReadWholeFile(const char* p_szPath, SFoundFile& p_rFile, SFileBytes& p_rData)
{
    if (p_rFile.m_nFd < 0)
    {
        std::unique_ptr<CFile> pFile(new CFile());
        if (!pFile->Open(p_szPath, e_FileRead | e_FileBinary, false))
            return false;
        const uint32_t nSize = pFile->GetSize();
        p_rData.Allocate(nSize);
        // An empty file skips the read and counts as read in full; judging zero bytes is left to
        // the decoder.
        const size_t nRead = nSize ? pFile->Read(p_rData.m_pData, nSize) : 0;
        pFile->Close();
        return nRead == nSize;
    }
    // The size the open saw, read to that end and no further.
    if (p_rFile.m_nSize > kMaxTextureFileBytes)
        return false;
    p_rData.Allocate(size_t(p_rFile.m_nSize));
    size_t nDone = 0;
    // A single read may deliver less than asked, so each pass continues at nDone. An interrupted
    // call is repeated, while a return of 0 means the file ended before the size seen at opening,
    // and the load fails.
    while (nDone < p_rData.m_nSize)
    {
        const ssize_t nRead = ::read(p_rFile.m_nFd, p_rData.m_pData + nDone, p_rData.m_nSize - nDone);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return false;
        nDone += size_t(nRead);
    }
    return true;
}

// Ignoring case raises only the text to upper case, so the prefix must already be in capitals:
// "cube_sky" matches "CUBE_" but would not match "cube_". A text shorter than the prefix does not
// match.
bool StartsWith(const char* p_szText, const char* p_szPrefix, bool p_bIgnoreCase)
{
    for (; *p_szPrefix != '\0'; ++p_szText, ++p_szPrefix)
    {
        if (*p_szText == '\0')
            return false;
        const char a = p_bIgnoreCase ? char(std::toupper(static_cast<unsigned char>(*p_szText))) : *p_szText;
        if (a != *p_szPrefix)
            return false;
    }
    return true;
}

// The decoded image shaped as the decode mode asks; *p_pbNotCube reports a
// cube request that got a plain image.
Gpu::CTexture* MakeTexture(SImageData& p_Image, EDecodeMode p_eMode, bool p_bFullChain, bool* p_pbNotCube)
{
    if (p_pbNotCube != nullptr)
        *p_pbNotCube = false;
    switch (p_eMode)
    {
    // A plain image keeps its stored levels and is relabelled 2D, because the upload picks the
    // kind of device texture from m_nKind. Only a real cube gets its chain completed.
    case e_Decode_Cube:
        if (p_Image.m_nKind != e_ImageKind_Cube)
        {
            if (p_pbNotCube != nullptr)
                *p_pbNotCube = true;
            p_Image.m_nKind = e_ImageKind_2D;
        }
        else if (p_bFullChain)
            GenerateMipChain(p_Image);
        break;
    // A 2D image becomes a volume of its own depth, normally one slice. No levels are added
    // whatever p_bFullChain says, since GenerateMipChain handles 2D and cube images only.
    case e_Decode_Volume:
        if (p_Image.m_nKind == e_ImageKind_Cube)
            KeepFirstFace(p_Image);
        p_Image.m_nKind = e_ImageKind_Volume;
        break;
    case e_Decode_2D:
        // The steps depend on their order: one face is left first, then one slice, and only then
        // is the kind overwritten, because the slice test still needs the old one. The chain comes
        // last, as it is built from a flat 2D image.
        KeepFirstFace(p_Image);
        if (p_Image.m_nKind == e_ImageKind_Volume && p_Image.m_nDepth > 1)
        {
            // First slice of each level.
            for (uint32_t nLevel = 0; nLevel < p_Image.m_nLevels; ++nLevel)
            {
                // Slices lie one after the other, so shortening the level keeps slice 0. For 8x8x4
                // with 32-bit texels, level 0 goes from 1024 bytes to 256 and level 1, 4x4x2, from
                // 128 to 64.
                std::vector<uint8_t>& Level = p_Image.Level(0, nLevel);
                Level.resize(Gpu::GetSliceSize(p_Image.m_nFormat, Gpu::LevelSize(p_Image.m_nWidth, nLevel),
                                               Gpu::LevelSize(p_Image.m_nHeight, nLevel)));
            }
            p_Image.m_nDepth = 1;
        }
        p_Image.m_nKind = e_ImageKind_2D;
        // The result is ignored on purpose of the flow: a format that can't be filtered, such as
        // DXT, leaves the levels unchanged and is uploaded with those it has.
        if (p_bFullChain)
            GenerateMipChain(p_Image);
        break;
    }
    return CreateDeviceTextureFromImage(p_Image);
}

// The common end of both loaders. The bitmap is touched only when there is a texture, so a failed
// load leaves its resource as it was. The logged text completes the line that LoadTextureFile
// began.
int32_t StoreTexture(int32_t p_nBitmap, Gpu::CTexture* p_pTexture, bool p_bLog)
{
    if (p_pTexture == nullptr)
    {
        if (p_bLog)
            EngineLog(false, false, " (Failed)\n");
        return -1;
    }
    SetBitmapResource(p_nBitmap, p_pTexture);
    if (p_bLog)
        EngineLog(false, false, " (Success)\n");
    return p_nBitmap;
}
} // namespace

namespace
{
// Compared with the top level over all slices and faces, without the smaller levels. A 64x128
// image with 32-bit texels is 256 * 128 = 32768 bytes and just qualifies; 128x128 does not.
constexpr uint64_t kSmallUploadBytes = 32u * 1024;

// The device texture of the image's shape, each level copied from
// p_fnLevel(index) (a pointer and a size, [face * levels + level]).
template <class TLevel>
Gpu::CTexture* CreateDeviceTextureWith(const SImageData& p_Image, size_t p_nLevelCount, const TLevel& p_fnLevel)
{
    Gpu::CDevice* pDevice = GetResourceDevice();
    // p_fnLevel is called with indices up to faces * levels - 1, so the source must have that many
    // entries: a cube with 3 levels needs 18.
    if (pDevice == nullptr || p_Image.m_nLevels == 0 || p_nLevelCount < size_t(p_Image.m_nFaces) * p_Image.m_nLevels)
        return nullptr;
    // A small texture is made and filled under one hold of the device's
    // lock (its own locks then nest); a larger one lets other threads at
    // the device between its levels.
    std::unique_lock<Gpu::CDeviceLock> Hold(pDevice->GetLock(), std::defer_lock);
    if (uint64_t(Gpu::GetRowPitch(p_Image.m_nFormat, p_Image.m_nWidth)) *
            Gpu::GetRowCount(p_Image.m_nFormat, p_Image.m_nHeight) * p_Image.m_nDepth * p_Image.m_nFaces <=
        kSmallUploadBytes)
        Hold.lock();
    Gpu::CTexture* pTexture = nullptr;
    Gpu::Result nResult;
    if (p_Image.m_nKind == e_ImageKind_Cube)
        nResult = pDevice->CreateCubeTexture(p_Image.m_nWidth, p_Image.m_nLevels, 0, p_Image.m_nFormat,
                                             Gpu::e_Pool_Managed, &pTexture);
    else if (p_Image.m_nKind == e_ImageKind_Volume)
        nResult = pDevice->CreateVolumeTexture(p_Image.m_nWidth, p_Image.m_nHeight, p_Image.m_nDepth, p_Image.m_nLevels, 0,
                                               p_Image.m_nFormat, Gpu::e_Pool_Managed, &pTexture);
    else
        nResult = pDevice->CreateTexture(p_Image.m_nWidth, p_Image.m_nHeight, p_Image.m_nLevels, 0, p_Image.m_nFormat,
                                         Gpu::e_Pool_Managed, &pTexture);
    if (Gpu::Failed(nResult) || pTexture == nullptr)
        return nullptr;
    // The device may have made fewer levels than the image has, so the smaller count bounds the
    // loop. The index below still steps by the image's own count: with 10 image levels and 8
    // device levels, face 1 starts at 10, not 8.
    const uint32_t nLevels = pTexture->GetLevelCount() < p_Image.m_nLevels ? pTexture->GetLevelCount() : p_Image.m_nLevels;
    for (uint32_t nFace = 0; nFace < p_Image.m_nFaces; ++nFace)
        for (uint32_t nLevel = 0; nLevel < nLevels; ++nLevel)
        {
            const SImageLevelView Source = p_fnLevel(size_t(nFace) * p_Image.m_nLevels + nLevel);
            // A source level as long as the device's overwrites it whole: nothing to clear first.
            const uint32_t nLock = Source.m_nSize >= pTexture->GetLevelByteSize(nLevel) ? Gpu::e_Lock_WritesAll : 0u;
            void* pBits = nullptr;
            size_t nCapacity = 0;
            bool bLocked = false;
            if (p_Image.m_nKind == e_ImageKind_Volume)
            {
                Gpu::SLockedBox Box;
                bLocked = Gpu::Succeeded(pTexture->LockBox(nLevel, &Box, nLock));
                pBits = Box.m_pBits;
                // A volume level is locked as a whole, so its capacity spans all slices of that
                // level, and the depth is asked per level because it shrinks along the chain.
                nCapacity = size_t(Box.m_nSlicePitch) * pTexture->GetLevelDepth(nLevel);
            }
            else
            {
                Gpu::SLockedRect Rect;
                bLocked = p_Image.m_nKind == e_ImageKind_Cube
                              ? Gpu::Succeeded(pTexture->LockCubeRect(nFace, nLevel, &Rect, nLock))
                              : Gpu::Succeeded(pTexture->LockRect(nLevel, &Rect, nLock));
                pBits = Rect.m_pBits;
                nCapacity = size_t(Rect.m_nPitch) * Gpu::GetRowCount(p_Image.m_nFormat, pTexture->GetLevelHeight(nLevel));
            }
            if (!bLocked)
            {
                // A texture with only some levels filled is not handed out; the reference from its
                // creation is given back here.
                pTexture->Release();
                return nullptr;
            }
            // The level goes over in one copy, so the device's pitch has to match the tightly
            // packed rows of SImageData. The smaller size wins, which keeps the copy inside both
            // buffers when they differ.
            if (pBits != nullptr && Source.m_nSize > 0)
                std::memcpy(pBits, Source.m_pData, Source.m_nSize < nCapacity ? Source.m_nSize : nCapacity);
            if (p_Image.m_nKind == e_ImageKind_Volume)
                pTexture->UnlockBox(nLevel);
            else if (p_Image.m_nKind == e_ImageKind_Cube)
                pTexture->UnlockCubeRect(nFace, nLevel);
            else
                pTexture->UnlockRect(nLevel);
        }
    return pTexture;
}
} // namespace

Gpu::CTexture* CreateDeviceTextureFromImage(const SImageData& p_Image)
{
    return CreateDeviceTextureFromLevels(p_Image, p_Image.m_aLevels);
}

Gpu::CTexture* CreateDeviceTextureFromLevels(const SImageData& p_Image, const std::vector<std::vector<uint8_t>>& p_aLevels)
{
    // The lambda only wraps each vector's pointer and size, so no texels are copied before the
    // upload itself. The vectors have to stay unchanged until the call returns.
    return CreateDeviceTextureWith(p_Image, p_aLevels.size(), [&p_aLevels](size_t i)
                                   { return SImageLevelView{p_aLevels[i].data(), p_aLevels[i].size()}; });
}

Gpu::CTexture* CreateDeviceTextureFromViews(const SImageData& p_Image, const std::vector<SImageLevelView>& p_aViews)
{
    // The views own nothing: the bytes they point into must stay alive for the whole call.
    return CreateDeviceTextureWith(p_Image, p_aViews.size(), [&p_aViews](size_t i) { return p_aViews[i]; });
}

int32_t LoadTextureFile(int32_t p_nBitmap, const char* p_szFileName)
{
    if (p_szFileName == nullptr || p_szFileName[0] == '\0' || std::strlen(p_szFileName) >= kTexturePathCapacity)
        return -1;
    // The search uses a lower-case copy, while the prefix test further down reads the caller's
    // spelling. "CUBE_Sky.dds" is looked up as "cube_sky.dds" and still loads as a cube.
    std::string sName = p_szFileName;
    for (char& c : sName)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    char szPath[kTexturePathCapacity];
    szPath[0] = '\0';
    SFoundFile File;
    bool bFound = FindInFolders(sName, szPath, File);
    static const char* const kExtensions[] = {"dds", "tga", "bmp"};
    // The name as given comes first, then each extension in turn through all the folders.
    // "wall.png" is followed by "wall.dds", "wall.tga" and "wall.bmp", so a dds in the last folder
    // wins over a tga in the first.
    for (int i = 0; i < 3 && !bFound; ++i)
    {
        SetExtension(sName, kExtensions[i]);
        bFound = FindInFolders(sName, szPath, File);
    }
    if (!bFound)
    {
        // By now sName carries the last extension tried, so the messages name the bmp variant and
        // not the name that was asked for.
        const std::string sCurrent = GetDataWorkingFolder();
        EngineLog(true, true, "Cannot find texture : %s (Failed), path %s\n", sName.c_str(), sCurrent.c_str());
        EngineMessageBox("Cannot find texture : %s (Failed) path %s\n", sName.c_str(), sCurrent.c_str());
        DebugPrint("Cannot find texture : %s (Failed) path %s\n", sName.c_str(), sCurrent.c_str());
        return -1;
    }
    {
        // As much of the path as the buffer holds.
        const size_t nPath = std::min(std::strlen(szPath), sizeof(g_szLastPath) - 1);
        // Recorded before the read, so the last path also names a file that was found but then
        // failed to decode.
        std::memcpy(g_szLastPath, szPath, nPath);
        g_szLastPath[nPath] = '\0';
    }
    EngineLog(true, true, "Loading texture : %s", szPath);

    // Must outlive the upload, because the level views point into these bytes.
    SFileBytes Data;
    SImageData Image;
    // The level views of this thread's loads, kept with their capacity.
    thread_local std::vector<SImageLevelView> t_aViews;
    std::vector<SImageLevelView>& aViews = t_aViews;
    // Entries left by the previous load point into a buffer that is gone, so they are dropped
    // before anything can read them.
    aViews.clear();
    if (!ReadWholeFile(szPath, File, Data) || !DecodeImageViews(Data.m_pData, Data.m_nSize, Image, aViews))
        return StoreTexture(p_nBitmap, nullptr, true);
    EDecodeMode eMode = e_Decode_2D;
    if (StartsWith(p_szFileName, "CUBE_", false))
        eMode = e_Decode_Cube;
    else if (StartsWith(p_szFileName, "3D_", false))
        eMode = e_Decode_Volume;
    bool bNotCube = false;
    Gpu::CTexture* pTexture = nullptr;
    // A chain runs down to 1x1, so a 256x256 file needs 9 levels to qualify. With fewer, or with a
    // cube or volume involved, the image takes the slower branch, where it can be reshaped and
    // completed.
    if (!aViews.empty() && eMode == e_Decode_2D && Image.m_nKind == e_ImageKind_2D && Image.m_nFaces == 1 &&
        Image.m_nLevels >= Gpu::GetFullChainLevelCount(Image.m_nWidth, Image.m_nHeight, 1))
    {
        // A plain 2D file with its whole chain goes to the device straight
        // from the bytes read: nothing to reshape or add.
        pTexture = CreateDeviceTextureWith(Image, aViews.size(), [&aViews](size_t i) { return aViews[i]; });
    }
    else
    {
        // MakeTexture trims and extends the image's own level vectors, so levels that are only
        // views are copied into them first. When there are no views, the decoder has already
        // filled the vectors.
        if (!aViews.empty())
        {
            Image.m_aLevels.resize(aViews.size());
            for (size_t i = 0; i < aViews.size(); ++i)
                Image.m_aLevels[i].assign(aViews[i].m_pData, aViews[i].m_pData + aViews[i].m_nSize);
        }
        pTexture = MakeTexture(Image, eMode, eMode != e_Decode_Volume, &bNotCube);
    }
    if (bNotCube)
        EngineLog(false, false, " (Warning: not a cube texture)");
    if (pTexture != nullptr)
    {
        CBitmap* pBitmap = GetBitmap(p_nBitmap);
        // An unknown handle leaves the new texture without an owner, so it is released here before
        // the failure is reported.
        if (pBitmap == nullptr)
        {
            pTexture->Release();
            return StoreTexture(p_nBitmap, nullptr, true);
        }
        pBitmap->m_nType = eMode == e_Decode_Cube ? e_BitmapType_Cube
                                                  : (eMode == e_Decode_Volume ? e_BitmapType_Volume : e_BitmapType_2D);
    }
    return StoreTexture(p_nBitmap, pTexture, true);
}

// Works like LoadTextureFile without the search and the log, and leaves the last path alone. Here
// the prefix counts in either case, so "cube_sky" asks for a cube. The levels are decoded into
// Image, so the upload reads from there.
int32_t LoadTextureFromMemory(int32_t p_nBitmap, const void* p_pData, size_t p_nSize, const char* p_szName)
{
    SImageData Image;
    if (p_pData == nullptr || !DecodeImage(static_cast<const uint8_t*>(p_pData), p_nSize, Image))
        return StoreTexture(p_nBitmap, nullptr, false);
    EDecodeMode eMode = e_Decode_2D;
    if (p_szName != nullptr && StartsWith(p_szName, "CUBE_", true))
        eMode = e_Decode_Cube;
    else if (p_szName != nullptr && StartsWith(p_szName, "3D_", true))
        eMode = e_Decode_Volume;
    // A 2D texture keeps the levels the data has; a cube gets a full chain.
    Gpu::CTexture* pTexture = MakeTexture(Image, eMode, eMode == e_Decode_Cube, nullptr);
    // No bitmap means nobody would own the texture. Clearing the pointer after the release makes
    // StoreTexture report the failure.
    if (pTexture != nullptr && GetBitmap(p_nBitmap) == nullptr)
    {
        pTexture->Release();
        pTexture = nullptr;
    }
    return StoreTexture(p_nBitmap, pTexture, false);
}

int32_t FindOrLoadTexture(const char* p_szFileName, const char* p_szBitmapName)
{
    // A name FindBitmap cannot search for would load a new copy at every request.
    if (p_szBitmapName != nullptr && std::strlen(p_szBitmapName) > size_t(kBitmapNameSearchMax))
        return -1;
    // The bitmap name alone decides: when it is already known, the file name is not looked at and
    // nothing is loaded.
    const int32_t nExisting = FindBitmap(p_szBitmapName);
    if (nExisting >= 0)
        return nExisting;
    const int32_t nBitmap = CreateBitmap(p_szBitmapName);
    if (nBitmap < 0)
        return -1;
    if (LoadTextureFile(nBitmap, p_szFileName) < 0)
    {
        // Without this the empty bitmap would keep the name, and a later request could find it
        // instead of trying the file again.
        ReleaseBitmap(nBitmap);
        return -1;
    }
    return nBitmap;
}

int32_t WrapDeviceTexture(Gpu::CTexture* p_pTexture)
{
    const int32_t nBitmap = CreateBitmap(nullptr);
    if (nBitmap < 0)
    {
        // The texture is taken over even on failure, so the caller must not release it after a -1.
        if (p_pTexture != nullptr)
            p_pTexture->Release();
        return -1;
    }
    SetBitmapResource(nBitmap, p_pTexture);
    const int32_t nTexture = CreateTexture(nBitmap);
    if (nTexture < 0)
    {
        // The bitmap holds the texture from SetBitmapResource on, so releasing the bitmap is
        // enough; a release of the texture as well would be one too many.
        ReleaseBitmap(nBitmap);
        return -1;
    }
    SetTextureFilter(nTexture, 2, 3, 2);
    SetTextureMaxAnisotropy(nTexture, 8.0f);
    SetTextureAddress(nTexture, 0, 0, 0);
    return nTexture;
}

// Fills p_pHolder from p_pDesc and writes the sizes and level count it settled on back into
// p_pDesc. The old resource goes first, so after a failure the holder is empty and does not keep
// its previous texture.
bool CreateBitmapDeviceTexture(CBitmap* p_pHolder, SBitmapDesc* p_pDesc)
{
    if (p_pHolder == nullptr || p_pDesc == nullptr)
        return false;
    // A resource marked as not owned is only forgotten, since its reference belongs to someone
    // else.
    if (p_pHolder->m_pResource != nullptr && p_pHolder->m_nFormat != e_BitmapFormat_NotOwned)
        p_pHolder->m_pResource->Release();
    p_pHolder->m_pResource = nullptr;

    uint32_t nFormat = 0;
    bool bDepth = false;
    switch (p_pDesc->m_nFormat)
    {
    // True with an empty holder, so success alone does not prove that there is a texture.
    case 1: return true; // no device texture wanted
    case 2: nFormat = Gpu::e_Format_A8R8G8B8; break;
    case 9:
    case 10: nFormat = Gpu::e_Format_G16R16; break;
    case 11: nFormat = Gpu::e_Format_A2B10G10R10; break;
    case 13: nFormat = Gpu::e_Format_R16F; break;
    case 14: nFormat = Gpu::e_Format_G16R16F; break;
    case 15: nFormat = Gpu::e_Format_A16B16G16R16F; break;
    case 18: nFormat = Gpu::e_Format_R32F; break;
    case 19: nFormat = Gpu::e_Format_G32R32F; break;
    case 20: nFormat = Gpu::e_Format_A32B32G32R32F; break;
    case 21:
        nFormat = Gpu::e_Format_D24X8;
        bDepth = true;
        break;
    case 22:
        nFormat = Gpu::e_Format_D24S8;
        bDepth = true;
        break;
    default: return false;
    }
    uint32_t nUsage = 0;
    uint32_t nPool = Gpu::e_Pool_Managed;
    if (bDepth)
    {
        nUsage = Gpu::e_Usage_DepthStencil;
        nPool = Gpu::e_Pool_Default;
    }
    // Runs after the depth case and replaces its pool choice. Render targets further down set the
    // default pool again, so for them the system memory flag has no effect on the pool.
    if (p_pDesc->m_nFlags & e_BitmapFlag_Dynamic)
    {
        nUsage |= Gpu::e_Usage_Dynamic;
        nPool = (p_pDesc->m_nFlags & e_BitmapFlag_SystemMemory) ? Gpu::e_Pool_SystemMem : Gpu::e_Pool_Default;
    }
    Gpu::CDevice* pDevice = GetResourceDevice();
    Gpu::CTexture* pTexture = nullptr;
    Gpu::Result nResult = Gpu::e_Result_Fail;
    switch (p_pDesc->m_nType)
    {
    case e_BitmapType_2D:
    case e_BitmapType_Row:
    {
        p_pDesc->m_nDepth = 1;
        if (p_pDesc->m_nType == e_BitmapType_Row)
            p_pDesc->m_nHeight = 1;
        // Depth formats stay out, as they already carry the depth-stencil usage.
        if ((p_pDesc->m_nFlags & e_BitmapFlag_RenderTarget) && !bDepth)
        {
            nUsage |= Gpu::e_Usage_RenderTarget;
            nPool = Gpu::e_Pool_Default;
        }
        if (p_pDesc->m_nFlags & e_BitmapFlag_AutoMipMap)
            nUsage |= Gpu::e_Usage_AutoGenMipMap;
        if (p_pDesc->m_nFlags & e_BitmapFlag_ViewportRelative)
        {
            // The product is cut to whole texels: a viewport 1365 wide at scale 0.5 gives 682.
            p_pDesc->m_nWidth = uint32_t(float(GetEngineViewportWidth()) * p_pDesc->m_fWidthScale);
            p_pDesc->m_nHeight = uint32_t(float(GetEngineViewportHeight()) * p_pDesc->m_fHeightScale);
        }
        // The description is already settled here, so without the create flag the caller still
        // gets the sizes, together with false and an empty holder.
        if (!(p_pDesc->m_nFlags & e_BitmapFlag_Create) || pDevice == nullptr)
            return false;
        nResult = pDevice->CreateTexture(p_pDesc->m_nWidth, p_pDesc->m_nHeight, p_pDesc->m_nLevels, nUsage, nFormat,
                                         nPool, &pTexture);
        break;
    }
    case e_BitmapType_Cube:
        // Cube faces are square, so the width also sets the height and any height given is
        // overwritten.
        p_pDesc->m_nHeight = p_pDesc->m_nWidth;
        p_pDesc->m_nDepth = 1;
        if (p_pDesc->m_nFlags & e_BitmapFlag_RenderTarget)
        {
            nUsage |= Gpu::e_Usage_RenderTarget;
            nPool = Gpu::e_Pool_Default;
        }
        if (p_pDesc->m_nFlags & e_BitmapFlag_AutoMipMap)
            nUsage |= Gpu::e_Usage_AutoGenMipMap;
        if (!(p_pDesc->m_nFlags & e_BitmapFlag_Create) || pDevice == nullptr)
            return false;
        nResult = pDevice->CreateCubeTexture(p_pDesc->m_nWidth, p_pDesc->m_nLevels, nUsage, nFormat, nPool, &pTexture);
        break;
    case e_BitmapType_Volume:
        // The render target and automatic mipmap flags are not consulted for volumes, and the
        // depth is used as given.
        if (!(p_pDesc->m_nFlags & e_BitmapFlag_Create) || pDevice == nullptr)
            return false;
        nResult = pDevice->CreateVolumeTexture(p_pDesc->m_nWidth, p_pDesc->m_nHeight, p_pDesc->m_nDepth,
                                               p_pDesc->m_nLevels, nUsage, nFormat, nPool, &pTexture);
        break;
    default: return false;
    }
    if (Gpu::Failed(nResult) || pTexture == nullptr)
        return false;
    p_pHolder->m_pResource = pTexture;
    // The device has the last word on the number of levels, so the description is brought in line
    // with what was made.
    p_pDesc->m_nLevels = pTexture->GetLevelCount();
    return true;
}

void SetTexturePath(int32_t p_nFolder, const char* p_szFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kTextureFolderCount)
        return;
    // Null switches the slot off, so searches skip it and GetTexturePath returns null for it. Any
    // other string is copied, and the caller may free its own afterwards.
    g_abFolderSet[p_nFolder] = p_szFolder != nullptr;
    g_asFolders[p_nFolder] = p_szFolder != nullptr ? p_szFolder : "";
}

const char* GetTexturePath(int32_t p_nFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kTextureFolderCount || !g_abFolderSet[p_nFolder])
        return nullptr;
    // Points into the stored string, so it holds only until that slot is set again.
    return g_asFolders[p_nFolder].c_str();
}

const char* GetLastLoadedTexturePath()
{
    // The shared buffer itself: the next file found overwrites it, so copy the text to keep it.
    return g_szLastPath;
}

} // namespace SarvelEngine
