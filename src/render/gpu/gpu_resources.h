#pragma once

// Device objects: textures and their surfaces, vertex and index buffers,
// vertex declarations, shaders, queries and the debug font. Every object is
// reference counted (AddRef/Release) and keeps a CPU copy of what the
// engine wrote into it, so the recording backend can show it and a lock
// never waits on the GPU.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/gpu/gpu_formats.h"
#include "render/gpu/gpu_types.h"

namespace Gpu
{

class CDevice;
class CTexture;

// The CPU copy of a texture level or of a buffer. Its memory is taken
// without being cleared: a new resource owes zeros, written on its first
// lock or read, so a loader that overwrites all it locks never pays for
// clearing it first. Large copies give their memory back to a bounded
// store of freed blocks that new copies of about their size take first
// (GetKeptShadowBytes).
// How a CPU copy's memory goes back: kept for a new copy, or freed.
// A capacity of 0 marks bytes borrowed from a block their owner frees.
struct SShadowGiveBack
{
    size_t m_nCapacity = 0;
    void operator()(uint8_t* p_pBytes) const;
};

class CShadowBytes
{
public:
    CShadowBytes() = default;
    explicit CShadowBytes(size_t p_nSize);
    uint8_t* data() { return m_pBytes.get(); }
    const uint8_t* data() const { return m_pBytes.get(); }
    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    uint8_t& operator[](size_t p_nIndex) { return m_pBytes[p_nIndex]; }
    const uint8_t& operator[](size_t p_nIndex) const { return m_pBytes[p_nIndex]; }
    const uint8_t* begin() const { return m_pBytes.get(); }
    const uint8_t* end() const { return m_pBytes.get() + m_nSize; }
    std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(begin(), end()); }
    bool operator==(const std::vector<uint8_t>& p_aOther) const;

private:
    friend class CTexture;
    // p_nSize bytes at p_pBytes, inside a block that outlives this copy.
    static CShadowBytes Borrowed(uint8_t* p_pBytes, size_t p_nSize);
    std::unique_ptr<uint8_t[], SShadowGiveBack> m_pBytes;
    size_t m_nSize = 0;
};

// Bytes of freed CPU copies kept for new ones (tests).
size_t GetKeptShadowBytes();

// At least p_nSize bytes of zeros that are never written (null when larger
// than the block kept for it): what a backend uploads for a resource whose
// CPU copy still owes its zeros.
const uint8_t* GetZeroBytes(size_t p_nSize);

class CResource
{
public:
    CResource(const CResource&) = delete;
    CResource& operator=(const CResource&) = delete;

    uint32_t AddRef() { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; the object is destroyed when none is left.
    uint32_t Release();
    uint32_t GetRefCount() const { return m_nRefCount.load(std::memory_order_relaxed); }

    EResourceType GetType() const { return m_eType; }
    uint64_t GetSerial() const { return m_nSerial; }
    CDevice* GetDevice() const { return m_pDevice; }

    // Backend data: GL object name and the fence of the last upload.
    uint32_t m_nBackendName = 0;
    void* m_pUploadFence = nullptr;
    uint32_t m_nSyncedContexts = 0;  // contexts that have waited on that fence
    uint32_t m_nUsedContexts = 0;    // contexts that have drawn with (or into) it

protected:
    CResource(CDevice* p_pDevice, EResourceType p_eType);
    virtual ~CResource();

private:
    friend class CDevice;
    std::atomic<uint32_t> m_nRefCount{1};
    CDevice* m_pDevice;
    EResourceType m_eType;
    uint64_t m_nSerial;
    CResource* m_pPrevLive = nullptr;
    CResource* m_pNextLive = nullptr;
};

// A level of a 2D texture or of a cube face. Holds a reference on its texture.
class CSurface : public CResource
{
public:
    CTexture* GetTexture() const { return m_pTexture; }
    uint32_t GetLevel() const { return m_nLevel; }
    int32_t GetFace() const { return m_nFace; }  // -1 for a 2D texture
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetFormat() const;

private:
    friend class CDevice;
    friend class CTexture;
    CSurface(CDevice* p_pDevice, CTexture* p_pTexture, uint32_t p_nLevel, int32_t p_nFace);
    ~CSurface() override;
    CTexture* m_pTexture;
    uint32_t m_nLevel;
    int32_t m_nFace;
};

enum ETextureKind : uint32_t
{
    e_TextureKind_2D = 0,
    e_TextureKind_Cube = 1,
    e_TextureKind_Volume = 2,
};

class CTexture : public CResource
{
public:
    ETextureKind GetKind() const { return m_eKind; }
    uint32_t GetWidth() const { return m_nWidth; }
    uint32_t GetHeight() const { return m_nHeight; }
    uint32_t GetDepth() const { return m_nDepth; }
    uint32_t GetLevelCount() const { return m_nLevels; }
    uint32_t GetFormat() const { return m_nFormat; }
    uint32_t GetUsage() const { return m_nUsage; }
    uint32_t GetPool() const { return m_nPool; }
    bool IsRenderTarget() const { return (m_nUsage & (e_Usage_RenderTarget | e_Usage_DepthStencil)) != 0; }
    uint32_t GetFaceCount() const { return m_eKind == e_TextureKind_Cube ? 6u : 1u; }

    // Level 0 of a 2D texture, or of a cube face (p_nFace 0-5).
    Result GetSurfaceLevel(uint32_t p_nLevel, CSurface** p_ppSurface);
    Result GetCubeMapSurface(uint32_t p_nFace, uint32_t p_nLevel, CSurface** p_ppSurface);

    // Locks a whole level (of a cube face); the pitch is the tight row size.
    Result LockRect(uint32_t p_nLevel, SLockedRect* p_pLocked, uint32_t p_nFlags);
    Result LockCubeRect(uint32_t p_nFace, uint32_t p_nLevel, SLockedRect* p_pLocked, uint32_t p_nFlags);
    Result UnlockRect(uint32_t p_nLevel);
    Result UnlockCubeRect(uint32_t p_nFace, uint32_t p_nLevel);
    // Volume textures: the whole level, slices one after the other.
    Result LockBox(uint32_t p_nLevel, SLockedBox* p_pLocked, uint32_t p_nFlags);
    Result UnlockBox(uint32_t p_nLevel);

    // CPU copy of one level (of one face); empty for render targets. Reading
    // it writes the zeros a level never locked still owes.
    const CShadowBytes& GetLevelData(uint32_t p_nFace, uint32_t p_nLevel) const;
    CShadowBytes& GetLevelData(uint32_t p_nFace, uint32_t p_nLevel);
    // True while a level was never locked nor read: it holds zeros, not yet
    // written into its CPU copy (a backend uploads GetZeroBytes instead).
    bool LevelOwesZeros(uint32_t p_nFace, uint32_t p_nLevel) const;
    // Bytes of one level (of one face) of a texture that is not a render target.
    size_t GetLevelByteSize(uint32_t p_nLevel) const
    {
        return size_t(GetSliceSize(m_nFormat, GetLevelWidth(p_nLevel), GetLevelHeight(p_nLevel))) *
               GetLevelDepth(p_nLevel);
    }
    uint32_t GetLevelWidth(uint32_t p_nLevel) const { return LevelSize(m_nWidth, p_nLevel); }
    uint32_t GetLevelHeight(uint32_t p_nLevel) const { return LevelSize(m_nHeight, p_nLevel); }
    uint32_t GetLevelDepth(uint32_t p_nLevel) const { return LevelSize(m_nDepth, p_nLevel); }
    bool IsLevelLocked(uint32_t p_nFace, uint32_t p_nLevel) const;

private:
    friend class CDevice;
    CTexture(CDevice* p_pDevice, ETextureKind p_eKind, uint32_t p_nWidth, uint32_t p_nHeight,
             uint32_t p_nDepth, uint32_t p_nLevels, uint32_t p_nUsage, uint32_t p_nFormat,
             uint32_t p_nPool);
    ~CTexture() override;
    uint32_t Index(uint32_t p_nFace, uint32_t p_nLevel) const { return p_nFace * m_nLevels + p_nLevel; }
    // Writes the owed zeros of one level (under the device lock).
    void PayZeros(uint32_t p_nIndex) const;

    ETextureKind m_eKind;
    uint32_t m_nWidth, m_nHeight, m_nDepth, m_nLevels;
    uint32_t m_nUsage, m_nFormat, m_nPool;
    // One record per level of each face: its CPU copy, whether it is
    // locked, whether it still owes its zeros.
    struct SLevel
    {
        CShadowBytes m_Data;
        uint8_t m_bLocked = 0;
        uint8_t m_bOwesZeros = 0;
    };
    mutable std::unique_ptr<SLevel[]> m_aLevels;
    // The CPU copies of a small texture's levels, in one block (see the constructor).
    std::unique_ptr<uint8_t[]> m_pSmallLevelBytes;
    mutable std::atomic<uint32_t> m_nLevelsOwingZeros{0};
};

// Vertex or index buffer.
class CBuffer : public CResource
{
public:
    uint32_t GetSize() const { return m_nSize; }
    uint32_t GetUsage() const { return m_nUsage; }
    uint32_t GetPool() const { return m_nPool; }
    uint32_t GetFVF() const { return m_nFVF; }
    uint32_t GetFormat() const { return m_nFormat; }  // index buffers: Index16 or Index32
    bool IsIndexBuffer() const { return GetType() == e_ResourceType_IndexBuffer; }

    // Size 0 locks the whole buffer. Discard orphans the GPU copy; no-overwrite
    // promises that no range a pending draw reads is written, so the upload
    // does not wait for the GPU. Locks nest (each needs its unlock); the last
    // unlock uploads the span of every range locked.
    Result Lock(uint32_t p_nOffset, uint32_t p_nSize, void** p_ppData, uint32_t p_nFlags);
    Result Unlock();
    // Unlock when only the first p_nWritten bytes of the locked span were written: the last unlock
    // uploads just those (nothing at all for 0), so a buffer locked whole for a frame and barely
    // filled costs what was filled.
    Result UnlockWritten(uint32_t p_nWritten);
    bool IsLocked() const { return m_nLockCount != 0; }

    // Reading the CPU copy writes the zeros a buffer never locked still owes.
    const CShadowBytes& GetData() const;
    // True while the buffer was never locked nor read: it holds zeros not
    // yet written into its CPU copy (a backend uploads GetZeroBytes instead).
    bool OwesZeros() const { return m_bOwesZeros.load(std::memory_order_acquire); }

private:
    friend class CDevice;
    CBuffer(CDevice* p_pDevice, EResourceType p_eType, uint32_t p_nSize, uint32_t p_nUsage,
            uint32_t p_nFVF, uint32_t p_nFormat, uint32_t p_nPool);
    ~CBuffer() override;

    // Writes the owed zeros outside [p_nKeepBegin, p_nKeepEnd) (under the device lock).
    void PayZeros(uint32_t p_nKeepBegin, uint32_t p_nKeepEnd) const;

    uint32_t m_nSize, m_nUsage, m_nFVF, m_nFormat, m_nPool;
    mutable CShadowBytes m_aData;
    mutable std::atomic<bool> m_bOwesZeros{true};
    uint32_t m_nLockCount = 0;
    uint32_t m_nLockBegin = 0, m_nLockEnd = 0;
    bool m_bLockDiscard = false, m_bLockWrites = false;
    bool m_bLockNoOverwrite = false;  // every lock of the nest promised it
};

class CVertexDeclaration : public CResource
{
public:
    const std::vector<SVertexElement>& GetElements() const { return m_aElements; }

private:
    friend class CDevice;
    CVertexDeclaration(CDevice* p_pDevice, const SVertexElement* p_pElements, uint32_t p_nCount);
    ~CVertexDeclaration() override;
    std::vector<SVertexElement> m_aElements;
};

enum EShaderKind : uint32_t
{
    e_ShaderKind_Vertex = 0,
    e_ShaderKind_Pixel = 1,
};

// A GLSL 3.30 vertex or pixel program as written in a shader file; the layer
// adds its own declarations and end code when it builds the program.
class CShader : public CResource
{
public:
    EShaderKind GetKind() const { return m_eKind; }
    const std::string& GetSource() const { return m_sSource; }
    const std::string& GetInfoLog() const { return m_sInfoLog; }
    // Vertex programs: bit N set when the linked program reads input
    // location N; kInputsUnknown when the backend cannot tell.
    static constexpr uint32_t kInputsUnknown = 0xFFFFFFFFu;
    uint32_t GetActiveInputs() const { return m_nActiveInputs; }

    uint32_t m_nActiveInputs = kInputsUnknown;  // set by the backend
    uint32_t m_nBackendSlot = 0;                 // the backend's index for its programs (0: none)

private:
    friend class CDevice;
    CShader(CDevice* p_pDevice, EShaderKind p_eKind, const std::string& p_sSource);
    ~CShader() override;
    EShaderKind m_eKind;
    std::string m_sSource;
    std::string m_sInfoLog;
};

// Event query: signalled once the commands issued before it have run.
class CQuery : public CResource
{
public:
    Result Issue();
    // e_Result_Ok when signalled, 1 (false) while pending.
    Result GetData(bool p_bFlush);

private:
    friend class CDevice;
    explicit CQuery(CDevice* p_pDevice);
    ~CQuery() override;
};

// The debug font object: kept for its owner, never drawn with.
class CFont : public CResource
{
public:
    int32_t GetHeight() const { return m_nHeight; }
    const std::string& GetFaceName() const { return m_sFaceName; }

private:
    friend class CDevice;
    CFont(CDevice* p_pDevice, int32_t p_nHeight, const char* p_szFaceName);
    ~CFont() override;
    int32_t m_nHeight;
    std::string m_sFaceName;
};

// Releases a pointer and clears it.
template <class T> inline void SafeRelease(T*& p_pObject)
{
    if (p_pObject)
    {
        p_pObject->Release();
        p_pObject = nullptr;
    }
}

}  // namespace Gpu
