/*
 * Reads a texture bank from memory or a file into one array of records, and picks the frame of an
 * animated sequence to draw. The reader walks groups, sequences and textures with a single
 * position, checking the bytes left before it advances; the first error ends the reading, drops
 * the group in progress and keeps those before it. Frames of a sequence lie side by side in the
 * array, so choosing one is pointer arithmetic. Three built-in textures follow the bank's own,
 * their device textures shared between banks by reference count. Constructing a bank resets the
 * shared animation slots and makes that bank the current one.
 */
#include "render/raster/texture_bank.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/game_clock.h"
#include "platform/log.h"
#include "platform/zun_file.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/texture_image.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"

CVantorTextureManager* g_pVantorTextureManager = nullptr;
// These three point into the texture array of the bank that last added its built-ins; they own
// nothing.
STexture2D* g_pBankWhiteTexture = nullptr;
STexture2D* g_pReflectionRamp = nullptr;
STexture2D* g_pNormalisationCubeMap = nullptr;

namespace
{
// One table for all banks. Element 0 is slot -1, so an index is shifted by one before use.
SAnimationSlot s_aSlots[kAnimationSlotCount];

// The bank's built-ins (a white square, the normalisation cube map and the
// reflection ramp) have the same texels in every bank and nothing writes
// into them: one device texture of each, made on first use, serves every
// bank made on that device, each bank holding a reference of its own (one
// is this table's). A texture whose device has gone has lost it and is made
// again on the current one.
enum EKeptBuiltin
{
    e_KeptWhite,
    e_KeptCube,
    e_KeptRamp,
    e_KeptBuiltinCount
};
Gpu::CTexture* s_apKeptBuiltins[e_KeptBuiltinCount] = {};

// Returns a reference that the caller owns, or null when the device texture could not be made.
Gpu::CTexture* MakeBuiltin(EKeptBuiltin p_eWhich)
{
    STexture2D Made;
    switch (p_eWhich)
    {
    case e_KeptWhite:
    {
        const std::vector<uint32_t> aWhite(32 * 32, 0xFFFFFFFFu);
        CreateTextureFromPixels(aWhite.data(), 32, 32, 1, 4, &Made, false);
        break;
    }
    case e_KeptRamp:
    {
        std::vector<uint32_t> aRamp(256 * 256);
        // Each row is the same hard step: columns 0 to 127 are light grey, 128 to 255 white.
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x)
                aRamp[size_t(y) * 256 + size_t(x)] = x < 128 ? 0xFFCCCCCCu : 0xFFFFFFFFu;
        CreateTextureFromPixels(aRamp.data(), 256, 256, 1, 4, &Made, false);
        break;
    }
    default:
    {
        SarvelEngine::SImageData Image;
        Image.m_nKind = SarvelEngine::e_ImageKind_Cube;
        Image.m_nFormat = Gpu::e_Format_A8R8G8B8;
        Image.m_nWidth = Image.m_nHeight = kNormalisationCubeEdge;
        Image.m_nLevels = 1;
        Image.m_nFaces = 6;
        // Uploaded straight from the faces made once.
        return SarvelEngine::CreateDeviceTextureFromLevels(Image, NormalisationCubeFaces());
    }
    }
    // STexture2D has no destructor, so taking the pointer out passes the reference on. It is still
    // null if the creation failed.
    Gpu::CTexture* p = Made.m_pDeviceTexture;
    Made.m_pDeviceTexture = nullptr;
    return p;
}

// Fills a bank's record of a built-in with the kept device texture (made
// when there is none on the current device). False without a device.
bool TakeKeptBuiltin(EKeptBuiltin p_eWhich, STexture2D* p_pTexture)
{
    // Indexed by EKeptBuiltin, so the order must follow the enum: white, cube, ramp.
    static const int32_t k_anEdge[e_KeptBuiltinCount] = {32, kNormalisationCubeEdge, 256};
    p_pTexture->m_nWidth = p_pTexture->m_nHeight = k_anEdge[p_eWhich];
    p_pTexture->m_nFormat = 4;
    if (g_pVantorDevice == nullptr || g_pVantorDevice->GetDevice() == nullptr)
        return false;
    Gpu::CTexture*& rKept = s_apKeptBuiltins[p_eWhich];
    if (rKept != nullptr && rKept->GetDevice() != g_pVantorDevice->GetDevice())
    {
        rKept->Release();
        rKept = nullptr;
    }
    if (rKept == nullptr)
        rKept = MakeBuiltin(p_eWhich);
    if (rKept == nullptr)
        return false;
    // This reference belongs to the bank's record and is given back by DestroyTexture2D. The
    // pointer is overwritten without a release, so the record must not already hold a device
    // texture.
    rKept->AddRef();
    p_pTexture->m_pDeviceTexture = rKept;
    return true;
}

// Assembles the value byte by byte, so p needs no alignment, but four bytes must be readable.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Clearing the lowest set bit leaves 0 for a power of two: 64 & 63 is 0, while 96 & 95 is 64. A
// side of 1 is refused too.
bool IsPowerOfTwoSize(int32_t n)
{
    return n >= 2 && n <= 4096 && (n & (n - 1)) == 0;
}

// Bytes a mip-mapped group's stored smaller levels take.
size_t StoredMipBytes(int32_t p_nWidth, int32_t p_nHeight, size_t p_nTexelBytes)
{
    // Levels are stored until a side reaches 8. For 64x32 at 4 bytes a texel these are 32x16 and
    // 16x8, or 2048 + 512 = 2560 bytes.
    size_t nBytes = 0;
    int32_t w = p_nWidth, h = p_nHeight;
    while (w > 8 && h > 8)
    {
        w /= 2;
        h /= 2;
        nBytes += size_t(w) * size_t(h) * p_nTexelBytes;
    }
    return nBytes;
}

// Clamped before the conversion: a tiny duration or a far clock gives values
// no int holds (and NaN), which show the first or the last frame.
int32_t Frame(int32_t p_nFrames, double p_dUnit)
{
    // With 4 frames, a unit of 0.6 gives 2.4 and so frame 2; a unit of 1.0 gives 4, held to frame
    // 3. The negated test below also catches NaN.
    const double f = p_dUnit * p_nFrames;
    if (!(f >= 0.0))
        return 0;
    return f >= double(p_nFrames) ? p_nFrames - 1 : int32_t(f);
}
} // namespace

SAnimationSlot* GetAnimationSlot(int32_t p_nIndex)
{
    // Accepts -1, the no-animation slot, up to kAnimationSlotCount - 2; other indices give null.
    return p_nIndex >= -1 && p_nIndex < kAnimationSlotCount - 1 ? &s_aSlots[p_nIndex + 1] : nullptr;
}

void ResetAnimationSlots()
{
    for (SAnimationSlot& Slot : s_aSlots)
        Slot = SAnimationSlot();
}

// F must be the first texture of a sequence, as the frame count is stored there and the result is
// an offset from it.
STexture2D* GetAnimationFrameAt(STexture2D* F, const SAnimationSlot* p_pSlot, double p_dNow)
{
    if (F == nullptr || p_pSlot == nullptr)
        return F;
    // Records without a stored count, such as the built-ins, count as one frame.
    const int32_t n = F->m_anScratch[1] > 0 ? F->m_anScratch[1] : 1;
    const int32_t m = p_pSlot->m_nMode;
    if (m == 0 || n == 1)
        return F;
    // A duration of 0 or less, or not finite, shows the first frame.
    if (!(p_pSlot->m_fDuration > 0.0f) || !std::isfinite(p_pSlot->m_fDuration))
        return F;
    const double d = p_pSlot->m_fDuration, t = p_dNow - p_pSlot->m_fStart;
    // u is the time elapsed in durations and f its fraction, used by the looping modes. Taking the
    // floor keeps f from going negative before the start: u = -0.25 gives f = 0.75.
    const double u = t / d;
    const double f = u - std::floor(u);
    // Steps of a there-and-back run. With n = 4 there are 7, and k = 0 to 6 shows frames 0, 1, 2,
    // 3, 3, 2, 1; the next loop then starts at 0 without repeating it.
    const int32_t n2 = 2 * n - 1;
    switch (m)
    {
    case 1:
        // Plays once and holds the last frame: 4 frames over 2 seconds show frame 2 after 1
        // second.
        return d <= t ? F + (n - 1) : F + Frame(n, u);
    case 2:
        // Plays once backwards. At u = 0 the unit is 1.0, which Frame holds to the last frame;
        // once the duration has passed, the first frame stays.
        return d <= t ? F : F + Frame(n, 1.0 - u);
    case 3: {
        if (d <= t)
            return F;
        const int32_t k = Frame(n2, u);
        return F + (k < n ? k : n2 - k);
    }
    case 4:
        return F + Frame(n, f);
    case 5:
        return F + Frame(n, 1.0 - f);
    case 6: {
        // The same there-and-back run as mode 3, but looping because it takes the fraction.
        const int32_t k = Frame(n2, f);
        return F + (k < n ? k : n2 - k);
    }
    default:
        return F;
    }
}

STexture2D* GetAnimationFrame(STexture2D* p_pFirst, const SAnimationSlot* p_pSlot)
{
    // Without a game clock the time is taken as 0.
    return GetAnimationFrameAt(p_pFirst, p_pSlot, g_pGameClock != nullptr ? g_pGameClock->m_dGameTime : 0.0);
}

// Returns the bytes the texture takes in the stream, or 0 when it is refused. A device texture
// that cannot be made is not a refusal, so a bank can be read through without a device. Format 9
// is read as 5.
size_t CreateTextureFromStream(const uint8_t* p, size_t p_nSize, int32_t w, int32_t h, int32_t p_nLevelMode,
                               int32_t p_nFormat, STexture2D* T, bool p_bForceOpaque)
{
    const int32_t nFormat = p_nFormat == 9 ? 5 : p_nFormat;
    T->m_nFormat = nFormat;
    T->m_nWidth = w;
    T->m_nHeight = h;
    if (w < 1 || h < 1 || w > kTexture2DMaxSize || h > kTexture2DMaxSize)
        return 0;
    // Smaller levels need both a level mode other than 1 and the group's 0x10 flag.
    const bool bMip = p_nLevelMode != 1 && T->m_pGroup != nullptr && (T->m_pGroup->m_nTextureFlags & 0x10) != 0;
    const size_t nTexels = size_t(w) * size_t(h);
    if (nFormat == 6)
    {
        // A 32-bit byte size and a DDS image of that size, with the levels it stores.
        if (p_nSize < 4 || Le32(p) > p_nSize - 4)
            return 0;
        const size_t nBytes = Le32(p);
        T->m_nFormat = 0;  // set again once the image decodes
        // A format of 6 after a false return means the image decoded and only the device texture
        // is missing. The bytes then still count as used, and the reader can go on to the next
        // texture.
        if (!CreateTextureFromImageFile(p + 4, nBytes, T) && T->m_nFormat != 6)
            return 0;
        return 4 + nBytes;
    }
    // Each format's texels are checked to be there before the level is made.
    const size_t nTexelBytes = nFormat == 4 ? 4 : nFormat == 13 ? 3 : 1;
    if ((nFormat == 4 || nFormat == 5 || nFormat == 13) &&
        p_nSize < nTexels * nTexelBytes + (nFormat == 5 ? 1024 : 0))
        return 0;
    // An unknown format allocates nothing here and is refused by the switch below.
    std::vector<uint32_t> aPixels(nFormat == 4 || nFormat == 5 || nFormat == 13 ? nTexels : 0);
    size_t nUsed = 0;
    switch (nFormat)
    {
    case 4: {
        if (p_nSize < nTexels * 4)
            return 0;
        const bool bKey = T->m_pGroup != nullptr && T->m_pGroup->m_nTypeFlags == 3;
        for (size_t i = 0; i < nTexels; ++i)
        {
            // The key comparison ignores alpha, and a matching texel takes the replacement colour
            // with alpha 0. Forcing opaque skips the keying altogether.
            uint32_t c = Le32(p + i * 4);
            if (p_bForceOpaque)
                c |= 0xFF000000u;
            else if (bKey && (c & 0xFFFFFFu) == (T->m_pGroup->m_nKeyColor & 0xFFFFFFu))
                c = T->m_pGroup->m_nReplacementColor & 0xFFFFFFu;
            aPixels[i] = c;
        }
        nUsed = nTexels * 4 + (bMip ? StoredMipBytes(w, h, 4) : 0);
        break;
    }
    case 5: {
        if (p_nSize < 1024 + nTexels)
            return 0;
        // A palette of 256 four-byte colours comes first, then one index byte per texel. Even
        // index 255 reads bytes 1020 to 1023, still inside the palette.
        for (size_t i = 0; i < nTexels; ++i)
            aPixels[i] = Le32(p + 4 * size_t(p[1024 + i]));
        nUsed = 1024 + nTexels + (bMip ? StoredMipBytes(w, h, 1) : 0);
        break;
    }
    case 13: {
        if (p_nSize < nTexels * 3)
            return 0;
        // The first of the three bytes goes to red and the last to blue; alpha is set to 255.
        for (size_t i = 0; i < nTexels; ++i)
            aPixels[i] = 0xFF000000u | uint32_t(p[i * 3]) << 16 | uint32_t(p[i * 3 + 1]) << 8 | p[i * 3 + 2];
        nUsed = nTexels * 3 + (bMip ? StoredMipBytes(w, h, 3) : 0);
        break;
    }
    default:
        return 0;
    }
    // The stored smaller levels are counted in nUsed, so a stream that ends within them is refused
    // before any device texture is made.
    if (nUsed > p_nSize)
        return 0;
    // The stored smaller levels are skipped, not uploaded: a level count of 0 leaves the number to
    // the device, and the upload computes them from the first level. The result is ignored so that
    // reading goes on without a device.
    CreateTextureFromPixels(aPixels.data(), w, h, bMip ? 0 : 1, 4, T, false);
    return nUsed;
}

// If the file does not open, nothing is read and no built-ins are added, yet this object still
// becomes the current bank.
CVantorTextureManager::CVantorTextureManager(const char* p_szPath)
{
    ResetAnimationSlots();
    std::vector<uint8_t> aBytes;
    CZunFile File;
    const std::string sPath = std::string(p_szPath != nullptr ? p_szPath : "") + ".mat";
    if (File.Open(sPath.c_str(), e_ZunFileRead | e_ZunFileBinary, false))
    {
        aBytes.resize(File.GetSize());
        // Shrinks the buffer to what was really read, so that the bounds checks in Read match the
        // data.
        aBytes.resize(aBytes.empty() ? 0 : File.ReadBytes(aBytes.data(), aBytes.size()));
        File.Close();
        Read(aBytes.data(), aBytes.size());
    }
    g_pVantorTextureManager = this;
}

CVantorTextureManager::CVantorTextureManager(const uint8_t* p_pData, size_t p_nSize)
{
    ResetAnimationSlots();
    Read(p_pData, p_nSize);
    g_pVantorTextureManager = this;
}

CVantorTextureManager::~CVantorTextureManager()
{
    // The count includes the built-ins. Releasing them gives up this bank's references, while the
    // kept table holds its own.
    for (int32_t i = 0; i < m_nTextureCount; ++i)
        DestroyTexture2D(&m_pTextures[i]);
    delete[] m_pTextures;
    delete[] m_pGroups;
    delete[] m_ppGroupStarts;
    // A bank constructed later may have taken over; the shared pointers are then its own and must
    // stay.
    if (g_pVantorTextureManager == this)
    {
        g_pVantorTextureManager = nullptr;
        g_pBankWhiteTexture = nullptr;
        g_pNormalisationCubeMap = nullptr;
        g_pReflectionRamp = nullptr;
    }
}

STexture2D* CVantorTextureManager::GetGroupStart(int32_t p_nGroup) const
{
    return p_nGroup >= 0 && p_nGroup < m_nGroupCount ? m_ppGroupStarts[p_nGroup] : nullptr;
}

STextureGroup* CVantorTextureManager::GetGroup(int32_t p_nGroup) const
{
    return p_nGroup >= 0 && p_nGroup < m_nGroupCount ? &m_pGroups[p_nGroup] : nullptr;
}

// The built-ins are reachable here too, as the last three indices.
STexture2D* CVantorTextureManager::GetTexture(int32_t p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < m_nTextureCount ? &m_pTextures[p_nIndex] : nullptr;
}

// Allocates the arrays without freeing earlier ones, so it runs once per object, from a
// constructor. The header takes 16 bytes, with the group count at offset 8 and the texture count
// at 12.
void CVantorTextureManager::Read(const uint8_t* p, size_t p_nSize)
{
    size_t nPos = 0;
    // Reports the error and clears m_bValid but does not leave the function, so each use is
    // followed by a break, a return or zeroed counts.
    auto Fail = [&](const char* p_szWhy) {
        std::snprintf(m_szMessage, sizeof(m_szMessage), "Banque de textures invalide: %s (position %zu).", p_szWhy,
                      nPos);
        ErrorBox("%s", m_szMessage);
        m_bValid = false;
    };
    // Compares against the bytes left instead of adding to nPos, so a huge n cannot wrap round.
    // This needs nPos to stay within p_nSize.
    auto Need = [&](size_t n) { return n <= p_nSize - nPos; };
    int32_t nGroups = 0, nTextures = 0;
    if (p == nullptr || p_nSize < 16)
    {
        Fail("en-tete tronque");
        AddBuiltins();
        return;
    }
    nGroups = int32_t(Le32(p + 8));
    nTextures = int32_t(Le32(p + 12));
    nPos = 16;
    // Checked before the counts size any allocation. Zeroed counts still let the arrays be made,
    // with room for the built-ins.
    if (nGroups < 0 || nGroups > kTextureBankMaxGroups || nTextures < 0 || nTextures > kTextureBankMaxCount)
    {
        Fail("nombres de groupes ou de textures hors limites");
        nTextures = 0;
        nGroups = 0;
    }
    m_pTextures = new STexture2D[size_t(nTextures) + kTextureBankBuiltins];
    m_pGroups = new STextureGroup[size_t(nGroups > 0 ? nGroups : 1)];
    m_ppGroupStarts = new STexture2D*[size_t(nGroups > 0 ? nGroups : 1)]();
    int32_t nRead = 0;
    for (int32_t g = 0; g < nGroups && m_bValid; ++g)
    {
        STextureGroup& G = m_pGroups[g];
        if (!Need(16))
        {
            Fail("groupe tronque");
            break;
        }
        // A group is 16 bytes ending in its sequence count, then 4 bytes per sequence, then 60
        // bytes of settings. With 2 sequences the first texture starts 16 + 8 + 60 = 84 bytes on.
        const int32_t nSequences = int32_t(Le32(p + nPos + 12));
        nPos += 16;
        if (nSequences < 0 || nSequences > kTextureBankMaxSequences || !Need(size_t(nSequences) * 4 + 60))
        {
            Fail("nombre de sequences incorrect");
            break;
        }
        std::vector<int32_t> aFrames(static_cast<size_t>(nSequences));
        for (int32_t s = 0; s < nSequences; ++s, nPos += 4)
            aFrames[size_t(s)] = int32_t(Le32(p + nPos));
        G.m_nSequenceCount = nSequences;
        G.m_nTypeFlags = int32_t(Le32(p + nPos));
        G.m_nTextureFlags = int32_t(Le32(p + nPos + 4));
        G.m_nKeyColor = Le32(p + nPos + 12);
        G.m_nReplacementColor = Le32(p + nPos + 16);
        G.m_nAnimationSlot = int32_t(Le32(p + nPos + 28));
        G.m_nAnimationMode = int32_t(Le32(p + nPos + 32));
        std::memcpy(&G.m_fAnimationDuration, p + nPos + 36, 4);
        nPos += 60;
        // Remembered so that a group that fails part way can be undone back to here.
        const int32_t nGroupFirst = nRead;
        m_ppGroupStarts[g] = &m_pTextures[nRead];
        for (int32_t s = 0; s < nSequences && m_bValid; ++s)
        {
            // Comparing with the records left keeps nRead inside the array and avoids a sum that
            // could overflow.
            if (aFrames[size_t(s)] < 1 || aFrames[size_t(s)] > nTextures - nRead)
            {
                // More frames than the bank's texture count: stop here.
                Fail("plus d'images que de textures");
                break;
            }
            // Stored on the sequence's first texture alone, where GetAnimationFrameAt looks for
            // it.
            m_pTextures[nRead].m_anScratch[1] = aFrames[size_t(s)];
            for (int32_t f = 0; f < aFrames[size_t(s)]; ++f)
            {
                // The break leaves just the frame loop; the cleared m_bValid then stops the
                // sequence loop.
                if (!Need(20))
                {
                    Fail("texture tronquee");
                    break;
                }
                STexture2D& T = m_pTextures[nRead];
                const int32_t w = int32_t(Le32(p + nPos + 8)), h = int32_t(Le32(p + nPos + 12));
                const int32_t nFormat = int32_t(Le32(p + nPos + 16));
                nPos += 20;
                // Set before the texels are read, because CreateTextureFromStream takes the mip
                // flag and the key colours from the group.
                T.m_pGroup = &G;
                if (w <= 0 || h <= 0)
                {
                    Fail("taille de texture nulle ou negative");
                    break;
                }
                // An odd size is reported but does not end the reading.
                if (!IsPowerOfTwoSize(w) || !IsPowerOfTwoSize(h))
                    ErrorBox("Problem with texture size : xsize = %d, ysize = %d", w, h);
                // Reported, then refused: no device texture is made above 4096 a side.
                if (w > kTexture2DMaxSize || h > kTexture2DMaxSize)
                {
                    Fail("taille de texture au-dela de 4096");
                    break;
                }
                const size_t nUsed = CreateTextureFromStream(p + nPos, p_nSize - nPos, w, h, 4, nFormat, &T, false);
                // Zero can stand for failure because an accepted texture takes at least one byte.
                if (nUsed == 0)
                {
                    Fail("donnees de texture tronquees ou format inconnu");
                    break;
                }
                nPos += nUsed;
                ++nRead;
            }
        }
        if (!m_bValid)
        {
            // A group stopped part way is not kept: its records are emptied
            // (the built-ins go there) and it is not counted.
            for (int32_t i = nGroupFirst; i <= nRead && i < nTextures; ++i)
                DestroyTexture2D(&m_pTextures[i]);
            // The loop above includes record nRead, which the failed texture may have partly
            // filled; its second bound applies when nRead has reached the end of the bank's own
            // records.
            nRead = nGroupFirst;
            m_ppGroupStarts[g] = nullptr;
            break;
        }
        // The first texture of each group: the no-animation slot, or the group's own.
        if (m_ppGroupStarts[g] != nullptr)
        {
            m_ppGroupStarts[g]->m_nAnimationSlot = -1;
            // Groups naming the same slot share it, and the last one read sets its mode and
            // duration. An index outside the table leaves the texture at -1.
            if ((G.m_nTextureFlags & 0x100) != 0)
                if (SAnimationSlot* pSlot = GetAnimationSlot(G.m_nAnimationSlot))
                {
                    pSlot->m_nMode = G.m_nAnimationMode;
                    pSlot->m_fDuration = G.m_fAnimationDuration;
                    m_ppGroupStarts[g]->m_nAnimationSlot = G.m_nAnimationSlot;
                }
        }
        // Counted once the group is complete, so GetGroup and GetGroupStart do not reach a dropped
        // one.
        m_nGroupCount = g + 1;
    }
    // Must be set before AddBuiltins, which appends at this index; it may be lower than the
    // header's count after an error.
    m_nTextureCount = nRead;
    AddBuiltins();
}

void CVantorTextureManager::AddBuiltins()
{
    // The array is missing here when Read refused the data before allocating.
    if (m_pTextures == nullptr)
        m_pTextures = new STexture2D[kTextureBankBuiltins];
    // The order white, cube, ramp fixes the last three indices. Without a device the records still
    // get their size and the shared pointers are still set, but there is no device texture behind
    // them.
    STexture2D* pWhite = &m_pTextures[m_nTextureCount++];
    TakeKeptBuiltin(e_KeptWhite, pWhite);
    STexture2D* pCube = &m_pTextures[m_nTextureCount++];
    CreateNormalisationCubeMap(pCube);
    STexture2D* pRamp = &m_pTextures[m_nTextureCount++];
    TakeKeptBuiltin(e_KeptRamp, pRamp);
    g_pBankWhiteTexture = pWhite;
    g_pNormalisationCubeMap = pCube;
    g_pReflectionRamp = pRamp;
}

uint32_t NormalisationCubeTexel(int32_t p_nFace, int32_t p_nRow, int32_t p_nColumn)
{
    // Maps columns and rows to -1 up to just under 1: 0 gives -1, 128 gives 0 and 255 about 0.99.
    const float s = (float(p_nColumn) / 256.0f - 0.5f) * 2.0f, t = (float(p_nRow) / 256.0f - 0.5f) * 2.0f;
    float d[3];
    // Faces run +X, -X, +Y, -Y, +Z, -Z, the Direct3D cube order; any other number is treated as
    // the last.
    switch (p_nFace)
    {
    case 0: d[0] = 1, d[1] = -t, d[2] = -s; break;
    case 1: d[0] = -1, d[1] = -t, d[2] = s; break;
    case 2: d[0] = s, d[1] = 1, d[2] = t; break;
    case 3: d[0] = s, d[1] = -1, d[2] = -t; break;
    case 4: d[0] = s, d[1] = -t, d[2] = 1; break;
    default: d[0] = -s, d[1] = -t, d[2] = -1; break;
    }
    // One component is always 1 or -1, so the length is at least 1 and the division below cannot
    // be by zero.
    const float fLength = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    uint32_t anChannel[3];
    // Packs -1..1 into 0..254 with 127 as zero. Face 0 at row 128, column 128 points along (1, 0,
    // 0) and gives 254, 127, 127, or 0xFFFE7F7F.
    for (int k = 0; k < 3; ++k)
        anChannel[k] = uint32_t(int32_t(d[k] / fLength * 127.0f + 127.0f));
    return 0xFF000000u | anChannel[0] << 16 | anChannel[1] << 8 | anChannel[2];
}

const std::vector<std::vector<uint8_t>>& NormalisationCubeFaces()
{
    // Every bank makes the cube again on every level load, always with the
    // same texels: they are worked out once and copied from then on.
    static const std::vector<std::vector<uint8_t>> s_aFaces = [] {
        std::vector<std::vector<uint8_t>> aFaces(6);
        for (int32_t f = 0; f < 6; ++f)
        {
            std::vector<uint8_t>& Face = aFaces[size_t(f)];
            Face.resize(size_t(kNormalisationCubeEdge) * kNormalisationCubeEdge * 4);
            for (int32_t r = 0; r < kNormalisationCubeEdge; ++r)
                for (int32_t c = 0; c < kNormalisationCubeEdge; ++c)
                {
                    const uint32_t n = NormalisationCubeTexel(f, r, c);
                    // The word is copied as it lies in memory, which on a little-endian machine is
                    // the byte order of A8R8G8B8.
                    std::memcpy(&Face[(size_t(r) * kNormalisationCubeEdge + size_t(c)) * 4], &n, 4);
                }
        }
        return aFaces;
    }();
    return s_aFaces;
}

// False without a device, though the record then still has its size and format.
bool CreateNormalisationCubeMap(STexture2D* p_pTexture)
{
    return TakeKeptBuiltin(e_KeptCube, p_pTexture);
}

// Gives up the table's own references. Banks still alive keep theirs, and the next bank made
// causes new textures to be created.
void ReleaseKeptBankBuiltins()
{
    for (Gpu::CTexture*& p : s_apKeptBuiltins)
    {
        if (p != nullptr)
            p->Release();
        p = nullptr;
    }
}
