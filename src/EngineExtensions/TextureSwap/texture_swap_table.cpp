/*
 * Keeps replacement diffuse textures for the model parts of world instances, and the one currently
 * chosen for each part. Build sizes the table once, AddAlternative fills a part's slots, and
 * SelectVariant copies the handle of one slot into the part's atomic selection, which
 * GetSelectedTexture returns. SetInstanceModel gives an entry another model and drops its
 * alternatives, so they have to be added again afterwards. Throughout, -1 stands for no texture,
 * and as a selection it means the part's own map.
 */
#include "EngineExtensions/TextureSwap/texture_swap_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/bitmap.h"
#include "render/engine/polygonal.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"

using namespace SarvelEngine;

CTextureSwapTable* g_pTextureSwapTable = nullptr;

namespace
{
// Id 0x02000005 gives index 5. A negative id would also mask to a plausible index (-1 to
// 0xFFFFFF), so the sign is tested on the unmasked id.
constexpr int32_t kIdMask = 0xFFFFFF;
} // namespace

// Goes from name to bitmap to texture. A null or unknown name gives -1, which PartMatches never
// accepts.
int32_t FindNamedTexture(const char* p_szBitmapName)
{
    if (p_szBitmapName == nullptr)
        return -1;
    const int32_t nBitmap = FindBitmap(p_szBitmapName);
    return nBitmap >= 0 ? FindTextureForBitmap(nBitmap) : -1;
}

CTextureSwapTable::CTextureSwapTable()
{
    g_pTextureSwapTable = this;
}

CTextureSwapTable::~CTextureSwapTable()
{
    // A table created later may have taken the pointer over; destroying the older one must not
    // clear it.
    if (g_pTextureSwapTable == this)
        g_pTextureSwapTable = nullptr;
}

void CTextureSwapTable::Build(const STextureSwapInstance* p_pInstances, int32_t p_nCount)
{
    if (m_bBuilt)
        return;
    // Set before the input is examined: a null or empty list also counts as built, with no
    // entries, and a second call cannot fill it.
    m_bBuilt = true;
    m_nCount = p_nCount > 0 && p_pInstances != nullptr ? p_nCount : 0;
    m_pEntries.reset(new SEntry[size_t(m_nCount)]);
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        SEntry& E = m_pEntries[size_t(i)];
        E.m_pInstance = p_pInstances[i].m_pInstance;
        E.m_nModel = p_pInstances[i].m_nModel;
        // An empty slot keeps its place, since the position in the table is the masked instance
        // id.
        if (E.m_pInstance == nullptr)
            continue;
        E.m_nPartCount = GetPolygonalPartCount(E.m_nModel);
        if (E.m_nPartCount <= 0)
        {
            E.m_nPartCount = 0;
            continue;
        }
        E.m_pParts.reset(new SPart[size_t(E.m_nPartCount)]);
        // The alternatives have no initialiser, so new leaves them undefined; AddAlternative
        // recognises a free slot by -1. The selection starts at -1 by itself.
        for (int32_t p = 0; p < E.m_nPartCount; ++p)
            for (int32_t& n : E.m_pParts[size_t(p)].m_anAlternatives)
                n = -1;
    }
}

bool CTextureSwapTable::SetInstanceModel(int32_t p_nInstanceId, const void* p_pInstance, int32_t p_nModel)
{
    const int32_t n = p_nInstanceId & kIdMask;
    if (!m_bBuilt || p_nInstanceId < 0 || n >= m_nCount || p_pInstance == nullptr)
        return false;
    SEntry& E = m_pEntries[size_t(n)];
    // Repeating the same instance and model keeps the alternatives and the selection; a change of
    // either one discards both.
    if (E.m_pInstance == p_pInstance && E.m_nModel == p_nModel)
        return true;
    E.m_pInstance = p_pInstance;
    E.m_nModel = p_nModel;
    // A negative part count becomes 0, which leaves the entry without an array and makes the loops
    // over its parts do nothing.
    E.m_nPartCount = std::max(GetPolygonalPartCount(p_nModel), 0);
    E.m_pParts.reset(E.m_nPartCount > 0 ? new SPart[size_t(E.m_nPartCount)] : nullptr);
    for (int32_t p = 0; p < E.m_nPartCount; ++p)
        for (int32_t& nSlot : E.m_pParts[size_t(p)].m_anAlternatives)
            nSlot = -1;
    return true;
}

// Yields a half-open range: id 7 gives 7 to 8, and -1 gives 0 to the count. On false the outputs
// are untouched.
bool CTextureSwapTable::Range(int32_t p_nInstanceId, int32_t& p_nFirst, int32_t& p_nEnd) const
{
    if (p_nInstanceId == -1)
    {
        p_nFirst = 0;
        p_nEnd = m_nCount;
        return true;
    }
    const int32_t n = p_nInstanceId & kIdMask;
    if (n >= m_nCount)
        return false;
    p_nFirst = n;
    p_nEnd = n + 1;
    return true;
}

bool CTextureSwapTable::PartMatches(const SEntry& p_Entry, int32_t p_nPart, int32_t p_nTexture) const
{
    // Without this, an unknown texture name (-1) would match parts whose own diffuse handle is -1.
    if (p_nTexture < 0)
        return false;
    const int32_t nMaterial = GetPolygonalPartMaterial(p_Entry.m_nModel, p_nPart);
    const void* pValue = GetMaterialSemanticValue(GameSemantic(e_GameSemantic_DiffuseMap), nMaterial);
    if (pValue == nullptr)
        return false;
    int32_t nDiffuse;
    // The semantic's value arrives as untyped memory; copying the bytes makes no demand on its
    // alignment or type.
    std::memcpy(&nDiffuse, pValue, sizeof(nDiffuse));
    return nDiffuse == p_nTexture;
}

void CTextureSwapTable::AddAlternative(const char* p_szTextureName, const char* p_szPath, int32_t p_nInstanceId)
{
    int32_t nFirst = 0, nEnd = 0;
    if (p_szPath == nullptr || !Range(p_nInstanceId, nFirst, nEnd))
        return;
    const int32_t nTarget = FindNamedTexture(p_szTextureName);
    // The file's own name names its bitmap; the whole path finds the file.
    const char* szSlash = std::strrchr(p_szPath, '/');
    // "skins/a.dds" gives "a.dds"; a path without a slash is used whole.
    const char* szFile = szSlash != nullptr ? szSlash + 1 : p_szPath;
    for (int32_t i = nFirst; i < nEnd; ++i)
    {
        SEntry& E = m_pEntries[size_t(i)];
        if (E.m_pInstance == nullptr || E.m_nPartCount == 0)
            continue;
        for (int32_t p = 0; p < E.m_nPartCount; ++p)
        {
            if (!PartMatches(E, p, nTarget))
                continue;
            // Reached only for a matching part, so a file no part needs is not loaded. Further
            // matching parts find the bitmap that the first one created.
            int32_t nBitmap = FindBitmap(szFile);
            if (nBitmap < 0)
            {
                nBitmap = CreateBitmap(szFile);
                if (nBitmap >= 0 && LoadTextureFile(nBitmap, p_szPath) < 0)
                {
                    // A bitmap left behind after a failed load would be found by name next time
                    // and taken for a loaded one.
                    ReleaseBitmap(nBitmap);
                    nBitmap = -1;
                }
            }
            if (nBitmap < 0)
                continue;
            int32_t nTexture = FindTextureForBitmap(nBitmap);
            if (nTexture < 0)
                nTexture = CreateTexture(nBitmap);
            if (nTexture < 0)
                continue;
            SetTextureFilter(nTexture, 2, 3, 3);
            SetTextureMaxAnisotropy(nTexture, 8.0f);
            SetTextureAddress(nTexture, 0, 0, 0);
            // Takes the first free slot, so the order of the calls decides the number
            // SelectVariant expects: after 12 and 15, the next texture lands in slot 2. Once all
            // eight are taken, the texture is not added.
            for (int32_t& nSlot : E.m_pParts[size_t(p)].m_anAlternatives)
                if (nSlot == -1)
                {
                    nSlot = nTexture;
                    break;
                }
        }
    }
}

void CTextureSwapTable::SelectVariant(const char* p_szTextureName, int32_t p_nAlternative, int32_t p_nInstanceId)
{
    int32_t nFirst = 0, nEnd = 0;
    if (p_nAlternative < 0 || p_nAlternative >= kTextureAlternatives || !Range(p_nInstanceId, nFirst, nEnd))
        return;
    const int32_t nTarget = FindNamedTexture(p_szTextureName);
    for (int32_t i = nFirst; i < nEnd; ++i)
    {
        SEntry& E = m_pEntries[size_t(i)];
        if (E.m_pInstance == nullptr)
            continue;
        // Matching goes by the material's map, which selecting does not alter here, so a swapped
        // part is still found under its original name. An empty slot stores -1 and so brings back
        // the part's own map. Relaxed order is enough because the handle is published alone.
        for (int32_t p = 0; p < E.m_nPartCount; ++p)
            if (PartMatches(E, p, nTarget))
                E.m_pParts[size_t(p)].m_nSelected.store(E.m_pParts[size_t(p)].m_anAlternatives[p_nAlternative],
                                                        std::memory_order_relaxed);
    }
}

void CTextureSwapTable::ResetVariant(const char* p_szTextureName, int32_t p_nInstanceId)
{
    const int32_t n = p_nInstanceId & kIdMask;
    // Works on one instance: unlike in SelectVariant, -1 does not mean all but is turned away with
    // the other negative ids.
    if (p_nInstanceId < 0 || n >= m_nCount || m_pEntries[size_t(n)].m_pInstance == nullptr)
        return;
    const int32_t nTarget = FindNamedTexture(p_szTextureName);
    SEntry& E = m_pEntries[size_t(n)];
    for (int32_t p = 0; p < E.m_nPartCount; ++p)
        if (PartMatches(E, p, nTarget))
            E.m_pParts[size_t(p)].m_nSelected.store(-1, std::memory_order_relaxed);
}

// Answers -1 both for ids or parts outside the table and for parts with nothing selected, so a
// caller can fall back to the own map in either case.
int32_t CTextureSwapTable::GetSelectedTexture(int32_t p_nInstanceId, int32_t p_nPart) const
{
    const int32_t n = p_nInstanceId & kIdMask;
    if (p_nInstanceId < 0 || n >= m_nCount)
        return -1;
    const SEntry& E = m_pEntries[size_t(n)];
    if (E.m_pInstance == nullptr || p_nPart < 0 || p_nPart >= E.m_nPartCount)
        return -1;
    return E.m_pParts[size_t(p_nPart)].m_nSelected.load(std::memory_order_relaxed);
}

int32_t CTextureSwapTable::GetAlternative(int32_t p_nInstanceId, int32_t p_nPart, int32_t p_nSlot) const
{
    const int32_t n = p_nInstanceId & kIdMask;
    if (p_nInstanceId < 0 || n >= m_nCount || p_nSlot < 0 || p_nSlot >= kTextureAlternatives)
        return -1;
    const SEntry& E = m_pEntries[size_t(n)];
    if (E.m_pInstance == nullptr || p_nPart < 0 || p_nPart >= E.m_nPartCount)
        return -1;
    return E.m_pParts[size_t(p_nPart)].m_anAlternatives[p_nSlot];
}
