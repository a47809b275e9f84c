/*
 * Keeps a level's list of reusable NPCs and hands one out on request, and implements the id rings
 * and the shuffled decks. The list is reached through one global pointer, set by the constructor;
 * an entry stays listed while its NPC is in play, so whether it can be taken is asked of the NPC
 * at each request. The rings fill their slots in order, then overwrite at the head. The decks deal
 * from a shuffled array and start a new round right after the last value, so the next draw finds a
 * valid position.
 */
#include "game/npc/npc_pool.h"

#include <algorithm>
#include <cstring>

#include "game/npc/generic_npc.h"
#include "game/objects/level_object_services.h"
#include "render/engine/random.h"

CNpcPool* g_pNpcPool = nullptr;

namespace
{
// Where a point falls on the first view, in 0..1 on both axes inside the
// screen. A point behind the camera counts as far outside.
void ProjectToView(const SVector3& p_rPoint, float* p_pX, float* p_pY)
{
    // The service answers in a 1280 by 720 space, so (640, 360) becomes (0.5, 0.5). With no
    // service, or when it refuses the point, both axes are -1, which Take reads as off the screen.
    SLevelObjectServices& rServices = GetLevelObjectServices();
    float fX = 0.0f, fY = 0.0f;
    if (rServices.m_fnProjectToScreen && rServices.m_fnProjectToScreen(p_rPoint, &fX, &fY))
    {
        *p_pX = fX / 1280.0f;
        *p_pY = fY / 720.0f;
        return;
    }
    *p_pX = *p_pY = -1.0f;
}

// Variant and appearance narrow the choice for kind 10, and the variant alone for kind 13; for
// other kinds both are ignored. With p_bAppearance false the appearance is not compared.
bool Qualifies(CGenericNpc* p_pNpc, int32_t p_nKind, int32_t p_nVariant, int32_t p_nAppearance, bool p_bAppearance)
{
    if (p_pNpc == nullptr || static_cast<int32_t>(p_pNpc->GetKind()) != p_nKind)
        return false;
    if (p_nKind == 10)
    {
        if (p_nVariant != -1 && p_pNpc->m_TuningOwner.m_nVariant != p_nVariant)
            return false;
        if (p_bAppearance && p_nAppearance != -1 && p_pNpc->m_TuningOwner.m_nAppearanceSet != p_nAppearance)
            return false;
        // The variant-3 walkers come only when asked for.
        if (p_nVariant == -1 && p_pNpc->m_TuningOwner.m_nVariant == 3)
            return false;
    }
    else if (p_nKind == 13)
    {
        if (p_nVariant != -1 && p_pNpc->m_TuningOwner.m_nVariant != p_nVariant)
            return false;
    }
    return true;
}
} // namespace

CNpcPool::CNpcPool() { g_pNpcPool = this; }

CNpcPool::~CNpcPool()
{
    if (g_pNpcPool == this)
        g_pNpcPool = nullptr;
}

void CNpcPool::ClearGlobal() { g_pNpcPool = nullptr; }

// True means the NPC is listed, by this call or an earlier one; null and a full list give false.
bool CNpcPool::Add(CGenericNpc* p_pNpc)
{
    if (p_pNpc == nullptr)
        return false;
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_apNpcs[i] == p_pNpc)
            return true;
    if (m_nCount >= kNpcPoolCapacity)
    {
        LevelObjectReport("NPC pool full (%d): NPC %x not parked", kNpcPoolCapacity, p_pNpc->m_nId);
        return false;
    }
    m_apNpcs[m_nCount++] = p_pNpc;
    return true;
}

void CNpcPool::Remove(CGenericNpc* p_pNpc)
{
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_apNpcs[i] == p_pNpc)
        {
            // Closes the gap and keeps the order, which decides the free NPC that Take finds
            // first. With 5 entries and i = 1, three pointers move down and slot 4 is cleared.
            std::memmove(&m_apNpcs[i], &m_apNpcs[i + 1], sizeof(m_apNpcs[0]) * size_t(m_nCount - i - 1));
            m_apNpcs[--m_nCount] = nullptr;
            return;
        }
}

CGenericNpc* CNpcPool::Take(int32_t p_nKind, int32_t p_nVariant, int32_t p_nAppearance, bool p_bOffscreenOnly)
{
    // First pass: a free NPC must match the appearance too, and the first in list order wins.
    for (int32_t i = 0; i < m_nCount; ++i)
        if (Qualifies(m_apNpcs[i], p_nKind, p_nVariant, p_nAppearance, true) && m_apNpcs[i]->IsOutOfWorld())
            return m_apNpcs[i];
    // Second pass: a dead NPC will do, even if its appearance differs from the one asked for. Null
    // comes back when none qualifies.
    CGenericNpc* pBest = nullptr;
    float fBest = 0.0f;
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        CGenericNpc* p = m_apNpcs[i];
        if (!Qualifies(p, p_nKind, p_nVariant, p_nAppearance, false) || !p->IsDead())
            continue;
        float fX = 0.0f, fY = 0.0f;
        ProjectToView(p->GetPosition(), &fX, &fY);
        if (p_bOffscreenOnly && fX > 0.0f && fX < 1.0f && fY > 0.0f && fY < 1.0f)
            continue;
        // Squared distance from the centre of the view: a screen corner scores 0.5, while the (-1,
        // -1) of a point that could not be projected scores 4.5 and so beats anything visible.
        const float fScore = (0.5f - fX) * (0.5f - fX) + (0.5f - fY) * (0.5f - fY);
        if (fScore > fBest)
        {
            fBest = fScore;
            pBest = p;
        }
    }
    return pBest;
}

// ---- Ring buffers ----

void CShortRingBuffer::Init(int16_t p_nCapacity)
{
    Free();
    if (p_nCapacity > 0)
    {
        m_pIds = new int16_t[size_t(p_nCapacity)]();
        m_nCapacity = p_nCapacity;
    }
}

void CShortRingBuffer::Free()
{
    delete[] m_pIds;
    m_pIds = nullptr;
    m_nCapacity = m_nCount = m_nHead = 0;
}

void CShortRingBuffer::CopyFrom(const CShortRingBuffer& p_rOther)
{
    if (&p_rOther == this)
        return;
    if (p_rOther.m_nCount <= m_nCapacity)
    {
        const int32_t n = std::min(m_nCapacity, p_rOther.m_nCapacity);
        if (n > 0)
            std::memcpy(m_pIds, p_rOther.m_pIds, sizeof(int16_t) * size_t(n));
        m_nCount = p_rOther.m_nCount;
        m_nHead = p_rOther.m_nCapacity > 0 && m_nCapacity > 0 ? static_cast<int16_t>(p_rOther.m_nHead % m_nCapacity) : 0;
        // The head matters only in a full buffer, where Push overwrites at it; with room left,
        // Push appends.
        if (m_nCount < m_nCapacity)
            m_nHead = 0;
        return;
    }
    // The source holds more than fits: keep its most recent entries, oldest
    // first, and start overwriting from the front.
    Clear();
    const int32_t nSkip = p_rOther.m_nCount - m_nCapacity;
    for (int32_t k = nSkip; k < p_rOther.m_nCount; ++k)
    {
        // In a full source the oldest entry sits at the head. With 16 entries, head 3 and room for
        // 4 here, k runs from 12 to 15 and reads slots 15, 0, 1 and 2, the newest last.
        const int32_t nIndex = p_rOther.m_nCount < p_rOther.m_nCapacity ? k : (p_rOther.m_nHead + k) % p_rOther.m_nCapacity;
        Push(p_rOther.m_pIds[nIndex]);
    }
}

void CShortRingBuffer::Push(int16_t p_nId)
{
    if (m_nCapacity <= 0)
        return;
    if (m_nCount < m_nCapacity)
    {
        m_pIds[m_nCount++] = p_nId;
        return;
    }
    m_pIds[m_nHead] = p_nId;
    m_nHead = static_cast<int16_t>(m_nHead + 1 >= m_nCapacity ? 0 : m_nHead + 1);
}

bool CShortRingBuffer::Contains(int16_t p_nId, int32_t* p_pIndex) const
{
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_pIds[i] == p_nId)
        {
            if (p_pIndex != nullptr)
                *p_pIndex = i;
            return true;
        }
    return false;
}

void CShortRing6::Push(int16_t p_nId)
{
    if (m_nCount <= 5)
    {
        m_anIds[m_nCount++] = p_nId;
        return;
    }
    m_anIds[m_nHead] = p_nId;
    m_nHead = static_cast<int16_t>(m_nHead >= 5 ? 0 : m_nHead + 1);
}

bool CShortRing6::Contains(int16_t p_nId) const
{
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_anIds[i] == p_nId)
            return true;
    return false;
}

// ---- Decks ----

namespace Npc
{

void CPercentDeck::Shuffle()
{
    for (int32_t i = 0; i < 100; ++i)
        m_anValues[i] = static_cast<uint8_t>(i + 1);
    // Swaps only reorder the values, so each number from 1 to 100 stays in the deck exactly once.
    for (int32_t i = 0; i < 100; ++i)
        std::swap(m_anValues[i], m_anValues[RandomInt(100)]);
    m_nPosition = 0;
}

int32_t CPercentDeck::Draw()
{
    const int32_t n = m_anValues[m_nPosition++];
    // Reshuffling now keeps m_nPosition within 0..99 for the next call. The last value of one
    // round may come up again as the first of the next.
    if (m_nPosition > 99)
        Shuffle();
    return n;
}

void CBoolDeck::Init(int32_t p_nSize, int32_t p_nTrueCount)
{
    delete[] m_pFlags;
    m_pFlags = nullptr;
    m_nSize = p_nSize > 0 ? p_nSize : 0;
    if (m_nSize > 0)
        m_pFlags = new uint8_t[size_t(m_nSize)]();
    m_nTrueCount = p_nTrueCount;
    Fill();
}

// Starts a new round: flags not yet drawn from the old one are dropped.
void CBoolDeck::SetTrueCount(int32_t p_nTrueCount)
{
    m_nTrueCount = p_nTrueCount;
    Fill();
}

void CBoolDeck::Fill()
{
    m_nPosition = 0;
    if (m_nSize < 1)
        return;
    std::memset(m_pFlags, 0, size_t(m_nSize));
    // Capped at the size, or the search for a free slot below would never end; a negative count
    // sets no flag.
    const int32_t nTrue = std::min(m_nTrueCount, m_nSize);
    for (int32_t k = 0; k < nTrue; ++k)
    {
        int32_t i = RandomInt(m_nSize);
        // A taken slot passes the flag on to the next free one, wrapping at the end: in a deck of
        // 4 with only slot 0 free, a pick of 2 tries 3 and lands on 0.
        while (m_pFlags[i] != 0)
            i = i + 1 >= m_nSize ? 0 : i + 1;
        m_pFlags[i] = 1;
    }
}

bool CBoolDeck::Draw()
{
    if (m_nSize < 1)
        return false;
    const bool b = m_pFlags[m_nPosition++] != 0;
    if (m_nPosition >= m_nSize)
        Fill();
    return b;
}

void CIndexDeck::Init(int32_t p_nCount)
{
    Free();
    // A count below 1 leaves the deck empty; Draw then answers 0, which looks the same as a real
    // index 0.
    if (p_nCount < 1)
        return;
    m_pIndices = new int32_t[size_t(p_nCount)];
    m_nCount = p_nCount;
    for (int32_t i = 0; i < p_nCount; ++i)
        m_pIndices[i] = i;
    Shuffle();
}

void CIndexDeck::Free()
{
    delete[] m_pIndices;
    m_pIndices = nullptr;
    m_nCount = m_nPosition = 0;
}

void CIndexDeck::Shuffle()
{
    for (int32_t i = 0; i < m_nCount; ++i)
        std::swap(m_pIndices[i], m_pIndices[RandomInt(m_nCount)]);
    m_nPosition = 0;
}

int32_t CIndexDeck::Draw()
{
    if (m_nCount < 1)
        return 0;
    const int32_t n = m_pIndices[m_nPosition++];
    if (m_nPosition >= m_nCount)
        Shuffle();
    return n;
}

} // namespace Npc

Npc::CPercentDeck& GetSharedPercentDeck(ESharedPercentDeck p_eDeck)
{
    // The decks are built and shuffled together at the first call; a value out of range gets deck
    // 0.
    static Npc::CPercentDeck s_aDecks[e_SharedPercentDeckCount];
    return s_aDecks[p_eDeck >= 0 && p_eDeck < e_SharedPercentDeckCount ? p_eDeck : 0];
}
