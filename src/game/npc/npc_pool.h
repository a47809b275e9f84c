// The level's pool of pre-created NPCs, and three small containers used
// across the game: a ring buffer of 16-bit ids that remembers the most
// recent ones, and shuffled decks that draw values without repetition.
#pragma once

#include <cstdint>

class CGenericNpc;

constexpr int32_t kNpcPoolCapacity = 512;

// Every NPC parked at least once, whether parked now or in play. An NPC is
// free while it is out of the world (outside every world cell).
class CNpcPool
{
  public:
    CNpcPool();
    ~CNpcPool();
    CNpcPool(const CNpcPool&) = delete;
    CNpcPool& operator=(const CNpcPool&) = delete;

    // Clears the global pointer (level end).
    static void ClearGlobal();
    // Lists the NPC. An NPC already listed is not listed again; past the
    // capacity the NPC is reported and left out.
    bool Add(CGenericNpc* p_pNpc);
    // A free NPC of the kind (variant and appearance set -1: any); when none
    // is free, the dead one farthest from the centre of the first view
    // (off the screen only, when asked). The entry stays listed.
    CGenericNpc* Take(int32_t p_nKind, int32_t p_nVariant, int32_t p_nAppearance, bool p_bOffscreenOnly);
    // Drops the entry of an NPC that is being destroyed.
    void Remove(CGenericNpc* p_pNpc);

    int32_t GetCount() const { return m_nCount; }
    CGenericNpc* GetEntry(int32_t p_nIndex) const { return m_apNpcs[p_nIndex]; }

  private:
    CGenericNpc* m_apNpcs[kNpcPoolCapacity] = {};
    int32_t m_nCount = 0;
};

extern CNpcPool* g_pNpcPool;

// Remembers the last ids pushed (the oldest overwritten once full).
class CShortRingBuffer
{
  public:
    CShortRingBuffer() = default;
    ~CShortRingBuffer() { Free(); }
    CShortRingBuffer(const CShortRingBuffer&) = delete;
    CShortRingBuffer& operator=(const CShortRingBuffer&) = delete;

    void Init(int16_t p_nCapacity);
    void Init16() { Init(16); }
    void Free();
    // Copies the other's entries; with a larger source only the most
    // recent entries that fit are kept.
    void CopyFrom(const CShortRingBuffer& p_rOther);
    void Push(int16_t p_nId);
    bool Contains(int16_t p_nId, int32_t* p_pIndex = nullptr) const;
    void Clear() { m_nCount = m_nHead = 0; }

    int16_t GetCapacity() const { return m_nCapacity; }
    int16_t GetCount() const { return m_nCount; }
    int16_t GetHead() const { return m_nHead; }
    int16_t GetEntry(int32_t p_nIndex) const { return m_pIds[p_nIndex]; }

  private:
    int16_t* m_pIds = nullptr;
    int16_t m_nCapacity = 0;
    int16_t m_nCount = 0;
    int16_t m_nHead = 0;
};

class CShortRing6
{
  public:
    void Push(int16_t p_nId);
    bool Contains(int16_t p_nId) const;
    void Clear() { m_nCount = m_nHead = 0; }

    int16_t m_anIds[6] = {};
    int16_t m_nCount = 0;
    int16_t m_nHead = 0;
};

// The escape rules and the weather keep decks of their own under these
// names; the NPC framework's are in this namespace.
namespace Npc
{

// The numbers 1..100 in shuffled order: each comes once every 100 draws.
class CPercentDeck
{
  public:
    CPercentDeck() { Shuffle(); }
    void Shuffle();
    int32_t Draw();

    uint8_t m_anValues[100] = {};
    int32_t m_nPosition = 0;
};

// A deck of flags with a given number of true ones.
class CBoolDeck
{
  public:
    CBoolDeck() = default;
    ~CBoolDeck() { delete[] m_pFlags; }
    CBoolDeck(const CBoolDeck&) = delete;
    CBoolDeck& operator=(const CBoolDeck&) = delete;

    // A size below 1 gives an empty deck that draws false.
    void Init(int32_t p_nSize, int32_t p_nTrueCount);
    void SetTrueCount(int32_t p_nTrueCount);
    bool Draw();
    int32_t GetSize() const { return m_nSize; }

  private:
    void Fill();
    uint8_t* m_pFlags = nullptr;
    int32_t m_nSize = 0;
    int32_t m_nPosition = 0;
    int32_t m_nTrueCount = 0;
};

// The indices 0..n-1 in shuffled order.
class CIndexDeck
{
  public:
    CIndexDeck() = default;
    ~CIndexDeck() { Free(); }
    CIndexDeck(const CIndexDeck&) = delete;
    CIndexDeck& operator=(const CIndexDeck&) = delete;

    void Init(int32_t p_nCount);
    void Free();
    int32_t Draw();
    void Shuffle();
    int32_t GetCount() const { return m_nCount; }

  private:
    int32_t* m_pIndices = nullptr;
    int32_t m_nCount = 0;
    int32_t m_nPosition = 0;
};

} // namespace Npc

// Three ids and a word used by the effect code.
struct SIdTriple
{
    int32_t m_anIds[3] = {-1, -1, -1};
    int32_t m_nValue = 0;
    void Reset()
    {
        m_anIds[0] = m_anIds[1] = m_anIds[2] = -1;
        m_nValue = 0;
    }
};

// The game's shared decks, each drawn by one user.
enum ESharedPercentDeck : int32_t
{
    e_DeckWorldItemCode = 0,
    e_DeckWalkerLoot,
    e_DeckElectricLoot,
    e_DeckCrocodile,
    e_DeckBear,
    e_DeckGenericNpcLoot,
    e_DeckZombieShared,
    e_SharedPercentDeckCount
};
Npc::CPercentDeck& GetSharedPercentDeck(ESharedPercentDeck p_eDeck);
