/*
 * Implements reference counting, CPU copies and locking for the resources the device hands out. A
 * caller locks a texture level or buffer range, writes into the CPU copy, and the unlock passes
 * the changed part to the device for upload. Copies start uncleared and owe their zeros, which are
 * paid at the first lock or read that needs them. Lock flags, ranges and owed zeros change under
 * the device lock while the resource has a device. That lock must allow the same thread to take it
 * again, as LockBox holds it while calling LockCubeRect.
 */
#include "render/gpu/gpu_resources.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kept_blocks.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"

namespace Gpu
{

// CPU copies.

namespace
{

// A level's buffers and textures go at its close and the next level's come
// right after: blocks of at least kKeptBlockMin bytes are kept (up to
// kKeptBytesMax in all, the oldest dropped first) for new copies that fit
// them with at most an eighth to spare, so those reuse memory already mapped
// instead of faulting in and clearing fresh pages.
constexpr size_t kKeptBlockMin = size_t(64) << 10;
constexpr size_t kKeptBytesMax = size_t(64) << 20;

// Never destroyed: a resource may be released during static destruction.
CKeptBlocks& KeptBlocks()
{
    static CKeptBlocks* const s_pBlocks = new CKeptBlocks(kKeptBytesMax, SIZE_MAX);
    return *s_pBlocks;
}

} // namespace

// The capacity tells where the bytes go: 0 is borrowed, less than kKeptBlockMin is deleted, and
// anything larger goes to the kept blocks. It must therefore be the real size of the block, not
// the size the copy asked for.
void SShadowGiveBack::operator()(uint8_t* p_pBytes) const
{
    if (m_nCapacity == 0)
        return; // borrowed: the block's owner frees it
    if (p_pBytes != nullptr && m_nCapacity < kKeptBlockMin)
        delete[] p_pBytes;
    else
        KeptBlocks().GiveBack(p_pBytes, m_nCapacity);
}

size_t GetKeptShadowBytes()
{
    return KeptBlocks().Bytes();
}

// The bytes are not cleared, whether fresh or reused, so the owner has to track the zeros it owes.
// A copy of 80 KiB may get a kept block of up to 90 KiB: m_nSize stays at 80 KiB while the deleter
// remembers the full capacity. A size of 0 holds no memory.
CShadowBytes::CShadowBytes(size_t p_nSize) : m_nSize(p_nSize)
{
    if (p_nSize == 0)
        return;
    size_t nCapacity = p_nSize;
    uint8_t* pBytes = p_nSize >= kKeptBlockMin ? KeptBlocks().Take(p_nSize, p_nSize / 8, &nCapacity) : nullptr;
    if (pBytes == nullptr)
    {
        pBytes = new uint8_t[p_nSize]; // not cleared
        nCapacity = p_nSize;
    }
    m_pBytes = std::unique_ptr<uint8_t[], SShadowGiveBack>(pBytes, SShadowGiveBack{nCapacity});
}

// The result does not own the bytes, so whoever does must keep them alive for as long as this
// object is used.
CShadowBytes CShadowBytes::Borrowed(uint8_t* p_pBytes, size_t p_nSize)
{
    CShadowBytes Bytes;
    Bytes.m_nSize = p_nSize;
    if (p_nSize != 0)
        Bytes.m_pBytes = std::unique_ptr<uint8_t[], SShadowGiveBack>(p_pBytes, SShadowGiveBack{0});
    return Bytes;
}

bool CShadowBytes::operator==(const std::vector<uint8_t>& p_aOther) const
{
    return m_nSize == p_aOther.size() && (m_nSize == 0 || std::memcmp(data(), p_aOther.data(), m_nSize) == 0);
}

// Returns null for more than 64 MiB or when the mapping failed, so a caller needs another source
// of zeros for those cases. The pages are mapped for reading only, and writing through the pointer
// faults.
const uint8_t* GetZeroBytes(size_t p_nSize)
{
    // One read-only anonymous mapping for the run: its pages all read as the
    // system's zero page, so it costs address space, not memory.
    constexpr size_t kZeroBlock = size_t(64) << 20;
    static const uint8_t* const s_pZeros = []() -> const uint8_t* {
        void* p = mmap(nullptr, kZeroBlock, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(p);
    }();
    return p_nSize <= kZeroBlock ? s_pZeros : nullptr;
}

CResource::CResource(CDevice* p_pDevice, EResourceType p_eType) : m_pDevice(p_pDevice), m_eType(p_eType), m_nSerial(0)
{
}

CResource::~CResource() = default;

// Releasing and acquiring in one step makes the writes of other threads that dropped their
// references visible to the thread that destroys the object. A caller must not touch the resource
// after its own reference is gone, as another thread may release the last one at any time.
uint32_t CResource::Release()
{
    const uint32_t nLeft = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (nLeft == 0)
    {
        if (m_pDevice)
            m_pDevice->DestroyResource(this);
        else
            delete this;
    }
    return nLeft;
}

// Surfaces.

CSurface::CSurface(CDevice* p_pDevice, CTexture* p_pTexture, uint32_t p_nLevel, int32_t p_nFace)
    : CResource(p_pDevice, e_ResourceType_Surface), m_pTexture(p_pTexture), m_nLevel(p_nLevel), m_nFace(p_nFace)
{
    // A surface holds a reference to its texture, so the texture outlives the caller's own
    // reference while a surface of it exists. The destructor gives it back.
    m_pTexture->AddRef();
}

CSurface::~CSurface() { m_pTexture->Release(); }

uint32_t CSurface::GetWidth() const { return m_pTexture->GetLevelWidth(m_nLevel); }
uint32_t CSurface::GetHeight() const { return m_pTexture->GetLevelHeight(m_nLevel); }
uint32_t CSurface::GetFormat() const { return m_pTexture->GetFormat(); }

// Textures.

CTexture::CTexture(CDevice* p_pDevice, ETextureKind p_eKind, uint32_t p_nWidth, uint32_t p_nHeight,
                   uint32_t p_nDepth, uint32_t p_nLevels, uint32_t p_nUsage, uint32_t p_nFormat, uint32_t p_nPool)
    : CResource(p_pDevice, p_eKind == e_TextureKind_Cube     ? e_ResourceType_CubeTexture
                           : p_eKind == e_TextureKind_Volume ? e_ResourceType_VolumeTexture
                                                             : e_ResourceType_Texture),
      m_eKind(p_eKind), m_nWidth(p_nWidth), m_nHeight(p_nHeight), m_nDepth(p_nDepth), m_nLevels(p_nLevels),
      m_nUsage(p_nUsage), m_nFormat(p_nFormat), m_nPool(p_nPool)
{
    // One entry for each level of each face, reached through Index(). Render targets keep these
    // entries with empty data and owe no zeros.
    const uint32_t nFaces = GetFaceCount();
    m_aLevels = std::make_unique<SLevel[]>(size_t(nFaces) * m_nLevels);
    if (IsRenderTarget())
        return;
    // Not cleared here: each level owes its zeros until it is locked or read.
    // A texture whose levels together stay under the size of a kept block
    // takes them from one block of its own (16-byte aligned each); a larger
    // one takes a copy per level, which a kept block may serve.
    size_t nTotal = 0;
    // The sum stops growing once it reaches the limit, so it is exact only for small textures. A
    // 64 x 64 texture with 4 bytes per texel and 7 levels needs 21856 bytes, the last level
    // rounded from 4 to 16, and gets a single block. At 128 x 128 level 0 alone is 65536 bytes, so
    // each level gets its own copy.
    for (uint32_t nLevel = 0; nLevel < m_nLevels && nTotal < kKeptBlockMin; ++nLevel)
        nTotal += ((GetLevelByteSize(nLevel) + 15) & ~size_t(15)) * nFaces;
    uint8_t* pBlock = nullptr;
    if (nTotal > 0 && nTotal < kKeptBlockMin)
    {
        m_pSmallLevelBytes = std::make_unique_for_overwrite<uint8_t[]>(nTotal);
        pBlock = m_pSmallLevelBytes.get();
    }
    uint32_t nOwing = 0;
    for (uint32_t nFace = 0; nFace < nFaces; ++nFace)
        for (uint32_t nLevel = 0; nLevel < m_nLevels; ++nLevel)
        {
            const size_t nBytes = GetLevelByteSize(nLevel);
            SLevel& Level = m_aLevels[Index(nFace, nLevel)];
            if (pBlock != nullptr)
            {
                Level.m_Data = CShadowBytes::Borrowed(pBlock, nBytes);
                pBlock += (nBytes + 15) & ~size_t(15);
            }
            else
                Level.m_Data = CShadowBytes(nBytes);
            Level.m_bOwesZeros = nBytes > 0;
            nOwing += nBytes > 0;
        }
    // Must equal the number of levels with m_bOwesZeros set, because readers skip the lock and the
    // flags once it is 0. Relaxed is enough while no other thread can see the texture.
    m_nLevelsOwingZeros.store(nOwing, std::memory_order_relaxed);
}

CTexture::~CTexture() = default;

// The caller holds the device lock if there is a device. The count goes down after the bytes are
// cleared and with release order, so a reader that loads 0 with acquire also sees the zeros.
void CTexture::PayZeros(uint32_t p_nIndex) const
{
    SLevel& Level = m_aLevels[p_nIndex];
    if (!Level.m_bOwesZeros)
        return;
    std::memset(Level.m_Data.data(), 0, Level.m_Data.size());
    Level.m_bOwesZeros = 0;
    m_nLevelsOwingZeros.fetch_sub(1, std::memory_order_release);
}

// Once no level owes zeros, reads go through without the device lock. Until then the lock is taken
// even for a level already paid, and PayZeros checks the flag again under it, since another thread
// may have paid in between.
const CShadowBytes& CTexture::GetLevelData(uint32_t p_nFace, uint32_t p_nLevel) const
{
    const uint32_t nIndex = Index(p_nFace, p_nLevel);
    if (m_nLevelsOwingZeros.load(std::memory_order_acquire) != 0)
    {
        if (GetDevice() != nullptr)
        {
            std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
            PayZeros(nIndex);
        }
        else
            PayZeros(nIndex);
    }
    return m_aLevels[nIndex].m_Data;
}

CShadowBytes& CTexture::GetLevelData(uint32_t p_nFace, uint32_t p_nLevel)
{
    // The const overload pays the owed zeros; its result is dropped because a writable reference
    // is needed here.
    static_cast<const CTexture*>(this)->GetLevelData(p_nFace, p_nLevel);
    return m_aLevels[Index(p_nFace, p_nLevel)].m_Data;
}

bool CTexture::LevelOwesZeros(uint32_t p_nFace, uint32_t p_nLevel) const
{
    return p_nFace < GetFaceCount() && p_nLevel < m_nLevels &&
           m_nLevelsOwingZeros.load(std::memory_order_acquire) != 0 && m_aLevels[Index(p_nFace, p_nLevel)].m_bOwesZeros != 0;
}

bool CTexture::IsLevelLocked(uint32_t p_nFace, uint32_t p_nLevel) const
{
    return p_nFace < GetFaceCount() && p_nLevel < m_nLevels && m_aLevels[Index(p_nFace, p_nLevel)].m_bLocked != 0;
}

// Each successful call makes a new surface object, even for a level that already has one, so
// surfaces cannot be compared by pointer to tell whether they show the same level. Face -1 stands
// for a texture that is not a cube.
Result CTexture::GetSurfaceLevel(uint32_t p_nLevel, CSurface** p_ppSurface)
{
    if (!p_ppSurface || m_eKind != e_TextureKind_2D || p_nLevel >= m_nLevels || !GetDevice())
        return e_Result_InvalidCall;
    std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
    *p_ppSurface = new CSurface(GetDevice(), this, p_nLevel, -1);
    return e_Result_Ok;
}

Result CTexture::GetCubeMapSurface(uint32_t p_nFace, uint32_t p_nLevel, CSurface** p_ppSurface)
{
    if (!p_ppSurface || m_eKind != e_TextureKind_Cube || p_nFace >= 6 || p_nLevel >= m_nLevels || !GetDevice())
        return e_Result_InvalidCall;
    std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
    *p_ppSurface = new CSurface(GetDevice(), this, p_nLevel, int32_t(p_nFace));
    return e_Result_Ok;
}

// Hands out a pointer into the CPU copy and marks the level locked; a second lock of the same
// level fails until the unlock. The device lock is held only during the call, not while the caller
// writes. Volumes are refused here and come in through LockBox.
Result CTexture::LockCubeRect(uint32_t p_nFace, uint32_t p_nLevel, SLockedRect* p_pLocked, uint32_t p_nFlags)
{
    if (!p_pLocked || m_eKind == e_TextureKind_Volume || p_nFace >= GetFaceCount() || p_nLevel >= m_nLevels ||
        IsRenderTarget() || !GetDevice())
        return e_Result_InvalidCall;
    std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
    const uint32_t nIndex = Index(p_nFace, p_nLevel);
    SLevel& Level = m_aLevels[nIndex];
    if (Level.m_bLocked)
        return e_Result_InvalidCall;
    Level.m_bLocked = 1;
    // A lock that writes the whole level needs none of its owed zeros.
    if ((p_nFlags & e_Lock_WritesAll) && (p_nFlags & e_Lock_ReadOnly) == 0 && Level.m_bOwesZeros)
    {
        // The debt is dropped without clearing, so the caller has to fill the whole level: bytes
        // it leaves out keep whatever the memory held before.
        Level.m_bOwesZeros = 0;
        m_nLevelsOwingZeros.fetch_sub(1, std::memory_order_release);
    }
    else
        PayZeros(nIndex);
    // Rows are packed without padding, and for compressed formats the pitch spans a row of blocks.
    p_pLocked->m_nPitch = int32_t(GetRowPitch(m_nFormat, GetLevelWidth(p_nLevel)));
    p_pLocked->m_pBits = Level.m_Data.data();
    if (CCallLog* pLog = GetDevice()->GetCallLog())
        pLog->Add(e_Call_LockTexture, uint32_t(GetSerial()), p_nLevel, p_nFace);
    return e_Result_Ok;
}

Result CTexture::LockRect(uint32_t p_nLevel, SLockedRect* p_pLocked, uint32_t p_nFlags)
{
    if (m_eKind != e_TextureKind_2D)
        return e_Result_InvalidCall;
    return LockCubeRect(0, p_nLevel, p_pLocked, p_nFlags);
}

// Unlocking a level that is not locked fails. The flags of the lock are not kept, so the device is
// told of the unlock after a read-only lock too, and its result is what the caller gets.
Result CTexture::UnlockCubeRect(uint32_t p_nFace, uint32_t p_nLevel)
{
    if (p_nFace >= GetFaceCount() || p_nLevel >= m_nLevels || !GetDevice())
        return e_Result_InvalidCall;
    std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
    uint8_t& bLocked = m_aLevels[Index(p_nFace, p_nLevel)].m_bLocked;
    if (!bLocked)
        return e_Result_InvalidCall;
    bLocked = 0;
    return GetDevice()->OnTextureUnlock(this, p_nFace, p_nLevel);
}

Result CTexture::UnlockRect(uint32_t p_nLevel)
{
    if (m_eKind != e_TextureKind_2D)
        return e_Result_InvalidCall;
    return UnlockCubeRect(0, p_nLevel);
}

Result CTexture::LockBox(uint32_t p_nLevel, SLockedBox* p_pLocked, uint32_t p_nFlags)
{
    SLockedRect Rect;
    if (m_eKind != e_TextureKind_Volume || !p_pLocked || !GetDevice())
        return e_Result_InvalidCall;
    // Under the device lock: no other thread sees the kind while it is borrowed.
    std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
    m_eKind = e_TextureKind_2D;  // share the level lock of the 2D path
    const Result nResult = LockCubeRect(0, p_nLevel, &Rect, p_nFlags);
    // Restored before the result is checked, so a failed lock does not leave the volume marked as
    // a 2D texture.
    m_eKind = e_TextureKind_Volume;
    if (Failed(nResult))
        return nResult;
    p_pLocked->m_nRowPitch = Rect.m_nPitch;
    // Bytes from one depth slice to the next: an 8 x 8 DXT1 level has 2 rows of 2 blocks, 2 x 8 x
    // 2 = 32 bytes.
    p_pLocked->m_nSlicePitch =
        int32_t(GetSliceSize(m_nFormat, GetLevelWidth(p_nLevel), GetLevelHeight(p_nLevel)));
    p_pLocked->m_pBits = Rect.m_pBits;
    return e_Result_Ok;
}

// UnlockCubeRect does not look at the kind, so the swap that LockBox makes is not needed here.
Result CTexture::UnlockBox(uint32_t p_nLevel)
{
    if (m_eKind != e_TextureKind_Volume)
        return e_Result_InvalidCall;
    return UnlockCubeRect(0, p_nLevel);
}

// Buffers.

CBuffer::CBuffer(CDevice* p_pDevice, EResourceType p_eType, uint32_t p_nSize, uint32_t p_nUsage, uint32_t p_nFVF,
                 uint32_t p_nFormat, uint32_t p_nPool)
    : CResource(p_pDevice, p_eType), m_nSize(p_nSize), m_nUsage(p_nUsage), m_nFVF(p_nFVF), m_nFormat(p_nFormat),
      m_nPool(p_nPool), m_aData(p_nSize), m_bOwesZeros(p_nSize > 0)
{
}

CBuffer::~CBuffer() = default;

// Clears the buffer except for the bytes from p_nKeepBegin up to, not including, p_nKeepEnd, which
// the caller is about to write. With 100 bytes and a kept range of 20 to 60 it clears 0-19 and
// 60-99; passing 0, 0 clears everything. The debt is paid once for the whole buffer, so later
// calls return at once.
void CBuffer::PayZeros(uint32_t p_nKeepBegin, uint32_t p_nKeepEnd) const
{
    if (!m_bOwesZeros.load(std::memory_order_relaxed))
        return;
    // Clamping puts the range in order and inside the buffer, so the subtraction in the second
    // memset cannot wrap.
    p_nKeepEnd = std::min(std::max(p_nKeepEnd, p_nKeepBegin), m_nSize);
    p_nKeepBegin = std::min(p_nKeepBegin, p_nKeepEnd);
    if (p_nKeepBegin == p_nKeepEnd)
        p_nKeepBegin = p_nKeepEnd = 0;
    std::memset(m_aData.data(), 0, p_nKeepBegin);
    std::memset(m_aData.data() + p_nKeepEnd, 0, m_nSize - p_nKeepEnd);
    // Stored last and with release order: the flag must not read as paid before the bytes are
    // cleared.
    m_bOwesZeros.store(false, std::memory_order_release);
}

// The first check runs without the lock so that a paid buffer is read at no cost; PayZeros repeats
// it under the lock in case another thread got there first.
const CShadowBytes& CBuffer::GetData() const
{
    if (OwesZeros())
    {
        if (GetDevice() != nullptr)
        {
            std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
            PayZeros(0, 0);
        }
        else
            PayZeros(0, 0);
    }
    return m_aData;
}

// Locks may nest: each call gets its own pointer, while the buffer remembers one range covering
// them all for the upload at the last unlock. A size of 0 means up to the end of the buffer. A
// discard lock still returns the same CPU copy with its old contents.
Result CBuffer::Lock(uint32_t p_nOffset, uint32_t p_nSize, void** p_ppData, uint32_t p_nFlags)
{
    if (!p_ppData || !GetDevice())
        return e_Result_InvalidCall;
    std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
    if (p_nOffset > m_nSize)
        return e_Result_InvalidCall;
    uint32_t nSize = p_nSize == 0 ? m_nSize - p_nOffset : p_nSize;
    // Compared with the space left rather than as offset plus size, which could wrap in 32 bits.
    // With 100 bytes and offset 40, a size of 70 exceeds the 60 left and is refused.
    if (nSize > m_nSize - p_nOffset)
        return e_Result_InvalidCall;
    if (p_nOffset == 0 && p_nSize == 0)
        nSize = m_nSize;
    // The outermost lock starts the range and alone decides on discard, as a nested lock does not
    // change m_bLockDiscard.
    if (m_nLockCount == 0)
    {
        m_nLockBegin = p_nOffset;
        m_nLockEnd = p_nOffset + nSize;
        m_bLockDiscard = (p_nFlags & e_Lock_Discard) != 0;
        m_bLockNoOverwrite = (p_nFlags & e_Lock_NoOverwrite) != 0;
        m_bLockWrites = false;
    }
    else
    {
        // The range grows to cover both locks: 0-16 and 64-80 become 0-80, so the bytes between
        // them are uploaded as well. No-overwrite survives only if each nested lock asks for it.
        m_nLockBegin = std::min(m_nLockBegin, p_nOffset);
        m_nLockEnd = std::max(m_nLockEnd, p_nOffset + nSize);
        m_bLockNoOverwrite &= (p_nFlags & e_Lock_NoOverwrite) != 0;
    }
    // One writing lock among the nested ones is enough to cause the upload.
    m_bLockWrites |= (p_nFlags & e_Lock_ReadOnly) == 0;
    // A lock that writes all it locks needs the owed zeros only around it.
    if ((p_nFlags & e_Lock_WritesAll) && (p_nFlags & e_Lock_ReadOnly) == 0)
        PayZeros(p_nOffset, p_nOffset + nSize);
    else
        PayZeros(0, 0);
    ++m_nLockCount;
    *p_ppData = m_aData.data() + p_nOffset;
    if (CCallLog* pLog = GetDevice()->GetCallLog())
        pLog->Add(e_Call_LockBuffer, uint32_t(GetSerial()), p_nOffset, nSize, p_nFlags);
    return e_Result_Ok;
}

// The largest count is cut down to the locked range, so the whole range is uploaded.
Result CBuffer::Unlock()
{
    return UnlockWritten(UINT32_MAX);
}

// p_nWritten counts from the start of the merged range, not from the pointer of the last lock.
// With a range of 64 to 192 and 48 bytes written, 64-111 is uploaded. Only the count given to the
// last unlock matters, since the earlier ones return before it is read.
Result CBuffer::UnlockWritten(uint32_t p_nWritten)
{
    if (!GetDevice())
        return e_Result_InvalidCall;
    std::lock_guard<CDeviceLock> Guard(GetDevice()->GetLock());
    if (m_nLockCount == 0)
        return e_Result_InvalidCall;
    // The count goes down even when nothing is uploaded, so read-only locks need their unlock too.
    if (--m_nLockCount != 0 || !m_bLockWrites)
        return e_Result_Ok;
    const uint32_t nSpan = std::min(m_nLockEnd - m_nLockBegin, p_nWritten);
    if (nSpan == 0)
        return e_Result_Ok;
    // Discard wins over no-overwrite when the lock asked for both; with neither, the upload
    // carries no flag.
    const uint32_t nFlags = m_bLockDiscard ? e_Lock_Discard : (m_bLockNoOverwrite ? e_Lock_NoOverwrite : 0u);
    return GetDevice()->OnBufferUnlock(this, m_nLockBegin, nSpan, nFlags);
}

// Declarations, shaders, queries, fonts.

CVertexDeclaration::CVertexDeclaration(CDevice* p_pDevice, const SVertexElement* p_pElements, uint32_t p_nCount)
    : CResource(p_pDevice, EResourceType(0)), m_aElements(p_pElements, p_pElements + p_nCount)
{
}

CVertexDeclaration::~CVertexDeclaration() = default;

// Keeps its own copy of the source text, so the caller's string may go after the call.
CShader::CShader(CDevice* p_pDevice, EShaderKind p_eKind, const std::string& p_sSource)
    : CResource(p_pDevice, EResourceType(0)), m_eKind(p_eKind), m_sSource(p_sSource)
{
}

CShader::~CShader() = default;

CQuery::CQuery(CDevice* p_pDevice) : CResource(p_pDevice, EResourceType(0)) {}
CQuery::~CQuery() = default;

// The query leaves the work to its device and fails without one, as GetData does.
Result CQuery::Issue() { return GetDevice() ? GetDevice()->OnQueryIssue(this) : e_Result_InvalidCall; }

Result CQuery::GetData(bool p_bFlush)
{
    return GetDevice() ? GetDevice()->OnQueryGetData(this, p_bFlush) : e_Result_InvalidCall;
}

// A null face name becomes an empty string, because constructing std::string from a null pointer
// is undefined.
CFont::CFont(CDevice* p_pDevice, int32_t p_nHeight, const char* p_szFaceName)
    : CResource(p_pDevice, EResourceType(0)), m_nHeight(p_nHeight), m_sFaceName(p_szFaceName ? p_szFaceName : "")
{
}

CFont::~CFont() = default;

}  // namespace Gpu
