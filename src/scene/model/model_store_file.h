// The level model store's files, field by field: "<level>.mb2" (mesh blocks),
// "<level>.ins" (models, nodes, vertices, faces, texture records, instances,
// camera points), "<level>.col" (the collision cells' static-instance
// references) and "<level>.hsm" (the models' vertex and index streams). The
// readers check every count against the bytes left; the writers produce the
// same layout for the content tools and the test fixtures.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/kept_blocks.h"
#include "platform/unset_records.h"

// Node flags selecting the variant record.
constexpr uint32_t kInsNodeShape = 0x10u;
// Entries of the instance table at most: an instance id's low 24 bits index it.
constexpr uint32_t kInsMaxInstanceTable = 0x1000000u;
constexpr uint32_t kInsNodeFaceCountOnly = 0x20u;
constexpr uint32_t kInsNodeLight = 0x40u;
constexpr uint32_t kInsNodeVariantMask = 0x70u;
// Bytes of one texture-record entry in the file.
constexpr size_t kInsRecordEntryBytes = 36;
// Largest counts the readers accept before looking at the bytes (a count
// above them is damage, not data).
constexpr uint32_t kInsMaxAnimations = 4096;
constexpr uint32_t kInsMaxPolylinePoints = 32767;

// The mesh blocks (node names) of a ".mb2" file: every block's bytes one after
// the other in one table, with the end of each, so a read file is two tables
// however many blocks it has.
struct SMeshBlockFile
{
    uint32_t m_nHeader = 0;
    std::vector<uint8_t> m_abBytes;
    std::vector<uint32_t> m_anEnds; // block k is [end of k - 1, end of k)

    size_t Count() const { return m_anEnds.size(); }
    std::span<const uint8_t> Block(size_t p_nBlock) const
    {
        const uint32_t nFirst = p_nBlock == 0 ? 0u : m_anEnds[p_nBlock - 1];
        return {m_abBytes.data() + nFirst, size_t(m_anEnds[p_nBlock] - nFirst)};
    }
    // Appends a block; returns its index.
    uint32_t Add(std::span<const uint8_t> p_abBlock)
    {
        m_abBytes.insert(m_abBytes.end(), p_abBlock.begin(), p_abBlock.end());
        m_anEnds.push_back(uint32_t(m_abBytes.size()));
        return uint32_t(m_anEnds.size() - 1);
    }
    bool operator==(const SMeshBlockFile&) const = default;
};

// The collision cells' static-instance references of a ".col" file: every
// cell's references one after the other in one table, with the end of each.
struct SStaticReferences
{
    std::vector<uint32_t> m_anReferences;
    std::vector<uint32_t> m_anEnds; // cell k is [end of k - 1, end of k)

    SStaticReferences() = default;
    // The same cells, from one list per cell.
    explicit SStaticReferences(const std::vector<std::vector<uint32_t>>& p_aCells)
    {
        for (const auto& c : p_aCells)
            Add(c);
    }
    size_t Count() const { return m_anEnds.size(); }
    std::span<const uint32_t> Cell(size_t p_nCell) const
    {
        const uint32_t nFirst = p_nCell == 0 ? 0u : m_anEnds[p_nCell - 1];
        return {m_anReferences.data() + nFirst, size_t(m_anEnds[p_nCell] - nFirst)};
    }
    void Add(std::span<const uint32_t> p_anCell)
    {
        m_anReferences.insert(m_anReferences.end(), p_anCell.begin(), p_anCell.end());
        m_anEnds.push_back(uint32_t(m_anReferences.size()));
    }
    // One list per cell.
    std::vector<std::vector<uint32_t>> Cells() const
    {
        std::vector<std::vector<uint32_t>> a(Count());
        for (size_t k = 0; k < a.size(); ++k)
            a[k].assign(Cell(k).begin(), Cell(k).end());
        return a;
    }
    bool operator==(const SStaticReferences&) const = default;
};

// The memory of one read file's tables (SInsFile::m_pTables): a block of the
// expected size handed out front to back, then, past its end, blocks from the
// heap. Nothing is freed before the whole. The step within the block is
// inline: a model's tables are sized one after the other as it is read.
//
// A memory may also own the bytes of the file read into it: a table whose
// records are those bytes as they lie is then made on them (PlaceNext), not
// copied. They are this memory's own, so a write to such a table changes no
// bytes anyone else reads.
class CInsTableMemory
{
  public:
    explicit CInsTableMemory(size_t p_nExpected);
    CInsTableMemory(size_t p_nExpected, COwnedBytes&& p_Bytes);
    ~CInsTableMemory();
    CInsTableMemory(const CInsTableMemory&) = delete;
    CInsTableMemory& operator=(const CInsTableMemory&) = delete;

    std::span<const uint8_t> Bytes() const { return m_Bytes.Get(); }
    // p_nBytes at p_p as writable bytes of this memory's own, or null when
    // they are not all its file's bytes.
    uint8_t* OwnedBytes(const uint8_t* p_p, size_t p_nBytes) const
    {
        const uintptr_t nAt = reinterpret_cast<uintptr_t>(p_p) - reinterpret_cast<uintptr_t>(m_pOwned);
        if (m_pOwned == nullptr || nAt > m_nOwned || p_nBytes > m_nOwned - nAt)
            return nullptr;
        return m_pOwned + nAt;
    }
    // While it lives, the memory hands out p_nBytes at p_p (then, as for a
    // block that is full, from the heap): the next table made, of that many
    // bytes, lies there.
    class CPlaceNext
    {
      public:
        CPlaceNext(CInsTableMemory& p_rMemory, uint8_t* p_p, size_t p_nBytes)
            : m_rMemory(p_rMemory), m_pBlock(p_rMemory.m_pBlock), m_nCapacity(p_rMemory.m_nCapacity),
              m_nUsed(p_rMemory.m_nUsed)
        {
            p_rMemory.m_pBlock = p_p;
            p_rMemory.m_nCapacity = p_nBytes;
            p_rMemory.m_nUsed = 0;
        }
        ~CPlaceNext()
        {
            m_rMemory.m_pBlock = m_pBlock;
            m_rMemory.m_nCapacity = m_nCapacity;
            m_rMemory.m_nUsed = m_nUsed;
        }
        CPlaceNext(const CPlaceNext&) = delete;
        CPlaceNext& operator=(const CPlaceNext&) = delete;

      private:
        CInsTableMemory& m_rMemory;
        uint8_t* const m_pBlock;
        const size_t m_nCapacity;
        const size_t m_nUsed;
    };

    [[gnu::always_inline]] void* Allocate(size_t p_nBytes, size_t p_nAlign)
    {
        const size_t nAt = (m_nUsed + p_nAlign - 1) & ~(p_nAlign - 1);
        if (nAt <= m_nCapacity && p_nBytes <= m_nCapacity - nAt) [[likely]]
        {
            m_nUsed = nAt + p_nBytes;
            return m_pBlock + nAt;
        }
        return AllocatePastBlock(p_nBytes, p_nAlign);
    }

  private:
    void* AllocatePastBlock(size_t p_nBytes, size_t p_nAlign);

    // (Declared first: freed after the block and the heap's blocks.)
    COwnedBytes m_Bytes;
    // (Where they are, which does not change: null when there are none.)
    uint8_t* m_pOwned = nullptr;
    size_t m_nOwned = 0;
    uint8_t* m_pBlock = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nUsed = 0;
    std::pmr::monotonic_buffer_resource m_Overflow;
};

// The allocator of a model's tables: in a read file's table memory (a model
// the reader makes keeps its tables there, where freeing does nothing), or
// on the heap (no memory). It also constructs a record from STableUnset by
// leaving it unset, for the reader, which writes each such record straight
// after. A copied table goes to the heap; an assigned, moved-into or swapped
// table keeps its own memory (elements move when the memories differ).
template <typename T>
struct CInsTableAllocator
{
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    CInsTableAllocator() = default;
    CInsTableAllocator(CInsTableMemory* p_pMemory) noexcept : m_pMemory(p_pMemory) {}
    template <typename U>
    CInsTableAllocator(const CInsTableAllocator<U>& p_r) noexcept : m_pMemory(p_r.Memory())
    {
    }
    CInsTableMemory* Memory() const noexcept { return m_pMemory; }

    [[gnu::always_inline]] T* allocate(size_t p_n)
    {
        if (m_pMemory == nullptr)
            return std::allocator<T>().allocate(p_n);
        if (p_n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(m_pMemory->Allocate(p_n * sizeof(T), alignof(T)));
    }
    [[gnu::always_inline]] void deallocate(T* p_p, size_t p_n) noexcept
    {
        if (m_pMemory == nullptr)
            std::allocator<T>().deallocate(p_p, p_n);
    }
    CInsTableAllocator select_on_container_copy_construction() const { return CInsTableAllocator(); }
    template <typename U>
    void construct(U*, STableUnset) noexcept
    {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    }
    template <typename U, typename... TArgs>
    void construct(U* p_p, TArgs&&... p_Args)
    {
        ::new (static_cast<void*>(p_p)) U(std::forward<TArgs>(p_Args)...);
    }
    template <typename U>
    bool operator==(const CInsTableAllocator<U>& p_r) const noexcept
    {
        return m_pMemory == p_r.Memory();
    }

  private:
    CInsTableMemory* m_pMemory = nullptr;
};

struct SInsPolyline
{
    std::vector<std::array<float, 4>> m_aPoints;
    uint32_t m_nLooped = 0;
};

// A run of entries in one of a model's tables.
struct SInsRun
{
    uint32_t m_nFirst = 0;
    uint32_t m_nCount = 0;
};

struct SInsFace
{
    uint32_t m_nFirstValue = 0;
    uint32_t m_nUnused = 0;
    SInsRun m_Indices; // in SInsModel::m_anFaceIndices; low 16 bits stored
};

struct SInsTrackEntry
{
    uint32_t m_nOffset = 0;
    uint32_t m_nCount = 0;
};

// The three key streams of a node.
enum EInsStream : int
{
    e_InsStreamPosition = 0, // position keys, 4 words each
    e_InsStreamRotation = 1, // rotation records, 5 words: time, x, y, z, w as floats
    e_InsStreamEvent = 2,    // event records, words
    e_InsStreamCount = 3
};

struct SInsNode
{
    uint32_t m_nMeshBlock = 0;
    uint32_t m_nFlags = 0; // low byte: kind
    uint32_t m_anFlagWords[4] = {0, 0, 0, 0};
    uint32_t m_nFaceCount = 0;
    // Light variant: intensity (stored x 3), colour 0x00RRGGBB, range.
    float m_fIntensity = 0.0f;
    uint32_t m_nColour = 0;
    float m_fRange = 0.0f;
    // Shape variant: a and b as stored (1/a, 1/b).
    float m_fA = 0.0f;
    float m_fB = 0.0f;
    uint32_t m_nVertexCount = 0;
    float m_afCentre[3] = {0, 0, 0};
    uint32_t m_anKept[3] = {0, 0, 0};
    // Key streams (in SInsModel::m_anKeyWords) and, when a stream is present,
    // its table of one entry per animation (in SInsModel::m_aTrackEntries).
    SInsRun m_aStreams[e_InsStreamCount];
    SInsRun m_aTables[e_InsStreamCount];
    int32_t m_nFirstChild = -1;
    int32_t m_nNextSibling = -1;

    bool HasFaces() const { return (m_nFlags & kInsNodeVariantMask) == 0; }
};

struct SInsOptimisationEntry
{
    uint32_t m_nNode = 0;
    int32_t m_nCount = 0;
    SInsRun m_Words; // in SInsModel::m_anOptimisationWords; read only for a count above 0
};

using SInsRecordEntry = std::array<uint8_t, kInsRecordEntryBytes>;

struct SInsRecord
{
    int32_t m_nTexture = -1;
    uint32_t m_nA = 0;
    uint32_t m_nB = 0;
    SInsRun m_Entries; // in SInsModel::m_aRecordEntries
};

// An instance's record is the 52 bytes of an instance without a polyline in
// the file (its point count, 0, is that of m_nLooped): the reader copies them
// as they are. Its polyline and words are runs the model holds by the
// instance's index (SInsModel::GetInstanceRuns).
struct SInsInstance
{
    uint32_t m_nUnused = 0;
    uint32_t m_nLooped = 0;
    float m_afPosition[3] = {0, 0, 0};
    float m_afOrientation[4] = {0, 0, 0, 1}; // x, y, z, w
    float m_afScale[3] = {1, 1, 1};
    uint32_t m_nId = 0;
};

// An instance's polyline (in SInsModel::m_aInstancePoints) and volume script
// ids (in SInsModel::m_anInstanceWords; the file holds InstanceWordCount() of
// them, zeros past the run).
struct SInsInstanceRuns
{
    SInsRun m_Points;
    SInsRun m_Words;
};

// A model with every list of its records in one table per kind: records hold
// runs (first, count) into the tables. The reader packs the tables in file
// order, each sized once; the builders append a new run for each Set*, and the
// writer writes only the runs, so a replaced run leaves unused entries and the
// same bytes. A run that falls outside its table reads as empty.
//
// A model made here (the builders, a copy) keeps its tables on the heap; the
// models the reader makes keep theirs in their file's block (SInsFile), so a
// whole file is a handful of allocations. Such a model holds that block too,
// so it may be copied or moved out and outlive its file.
struct SInsModel
{
    template <typename T> using Table = std::vector<T, CInsTableAllocator<T>>;

    // The memory the tables were made in, held while they are: a moved model
    // takes it with its tables; a copy's tables are on the heap and an
    // assigned model keeps its own (its tables stay where they were).
    class CTableMemoryHold
    {
      public:
        CTableMemoryHold() = default;
        explicit CTableMemoryHold(std::shared_ptr<CInsTableMemory> p_pMemory)
            : m_pMemory(std::move(p_pMemory))
        {
        }
        CTableMemoryHold(const CTableMemoryHold&) {}
        CTableMemoryHold(CTableMemoryHold&&) noexcept = default;
        CTableMemoryHold& operator=(const CTableMemoryHold&) { return *this; }
        CTableMemoryHold& operator=(CTableMemoryHold&&) noexcept { return *this; }
        CInsTableMemory* Get() const { return m_pMemory.get(); }
        void Release() noexcept { m_pMemory.reset(); }

      private:
        std::shared_ptr<CInsTableMemory> m_pMemory;
    };

    SInsModel() = default;
    // Every list and table in the given memory, held by the model: memory
    // that frees nothing before it goes as a whole (a read file's block).
    explicit SInsModel(std::shared_ptr<CInsTableMemory> p_pMemory)
        : SInsModel(CTableMemoryHold(std::move(p_pMemory)))
    {
    }

    // Ends a model of a file's list. A model holding its memory has every
    // table there (a copy's tables go to the heap, and an assigned or grown
    // table stays in its own memory), where freeing them does nothing: it
    // only lets go of the memory, without going through its 23 tables.
    static void DestroyInFile(SInsModel* p_p) noexcept
    {
        // (Their records have nothing to end either.)
        static_assert(std::is_trivially_destructible_v<SInsNode> && std::is_trivially_destructible_v<SInsFace> &&
                      std::is_trivially_destructible_v<SInsRecord> && std::is_trivially_destructible_v<SInsInstance> &&
                      std::is_trivially_destructible_v<SInsInstanceRuns> &&
                      std::is_trivially_destructible_v<SInsOptimisationEntry> &&
                      std::is_trivially_destructible_v<SInsTrackEntry>);
        if (p_p->m_TableMemory.Get() != nullptr)
            p_p->m_TableMemory.Release();
        else
            p_p->~SInsModel();
    }

  private:
    // Declared first: the tables go before the memory they are in.
    CTableMemoryHold m_TableMemory;

    // (The memory is taken from the hold, made first.)
    explicit SInsModel(CTableMemoryHold&& p_Hold) : SInsModel(std::move(p_Hold), p_Hold.Get()) {}
    SInsModel(CTableMemoryHold&& p_Hold, CInsTableMemory* p_pMemory)
        : m_TableMemory(std::move(p_Hold)), m_aAnimations(p_pMemory),
          m_aLists{Table<uint32_t>(p_pMemory), Table<uint32_t>(p_pMemory), Table<uint32_t>(p_pMemory),
                   Table<uint32_t>(p_pMemory), Table<uint32_t>(p_pMemory), Table<uint32_t>(p_pMemory),
                   Table<uint32_t>(p_pMemory)},
          m_aNodes(p_pMemory), m_aOptimisation(p_pMemory), m_afPositions(p_pMemory), m_afNormals(p_pMemory),
          m_afThirds(p_pMemory), m_aFaces(p_pMemory), m_aRecords(p_pMemory), m_aInstances(p_pMemory),
          m_anFaceIndices(p_pMemory), m_anKeyWords(p_pMemory), m_aTrackEntries(p_pMemory),
          m_anOptimisationWords(p_pMemory), m_aRecordEntries(p_pMemory), m_aInstancePoints(p_pMemory),
          m_anInstanceWords(p_pMemory), m_aInstanceRuns(p_pMemory)
    {
    }

  public:
    Table<std::array<int32_t, 2>> m_aAnimations; // frames, duration x 4096
    uint32_t m_nValue1 = 0;
    uint32_t m_nVertexCountCopy = 0;
    uint32_t m_nFirstNode = 1;
    uint32_t m_nValue2 = 0;
    std::array<Table<uint32_t>, 7> m_aLists;
    uint32_t m_nList6Extra = 0;
    // Instance k's runs: m_aInstanceRuns[k] while k is in that table. Past it
    // an instance has none, but in a model the reader made and no builder has
    // changed since (no table yet, the stride set): there instance k has the
    // file's fixed-size run of words, m_nInstanceWordStride from k times it,
    // and no polyline (the reader makes the table for a file with one). The
    // first builder call makes the table. Runs go with the index in
    // m_aInstances, not with the record.
    uint32_t m_nInstanceWordStride = 0;
    Table<SInsNode> m_aNodes;
    Table<SInsOptimisationEntry> m_aOptimisation;
    Table<float> m_afPositions, m_afNormals, m_afThirds; // 3 per vertex
    // Faces of the nodes that carry them, in node order.
    Table<SInsFace> m_aFaces;
    uint32_t m_anGeometryHeader[4] = {0, 0, 0, 0}; // R1, E1, R2, E2
    Table<SInsRecord> m_aRecords;
    Table<SInsInstance> m_aInstances;
    // The tables.
    Table<uint32_t> m_anFaceIndices;
    Table<uint32_t> m_anKeyWords;
    Table<SInsTrackEntry> m_aTrackEntries;
    Table<uint32_t> m_anOptimisationWords;
    Table<SInsRecordEntry> m_aRecordEntries;
    Table<std::array<float, 4>> m_aInstancePoints;
    Table<uint32_t> m_anInstanceWords;
    Table<SInsInstanceRuns> m_aInstanceRuns;

    // Words per instance: list 3's count plus list 6's extra word.
    uint64_t InstanceWordCount() const { return uint64_t(m_aLists[2].size()) + m_nList6Extra; }
    // Entries of the optimisation table the file holds.
    size_t OptimisationEntryCount() const
    {
        return (!m_aLists[3].empty() || !m_aLists[5].empty() || !m_aLists[6].empty()) ? m_aLists[3].size() + 1 : 0;
    }

    // The runs' entries.
    std::span<const uint32_t> GetFaceIndices(const SInsFace& p_rFace) const { return Run(m_anFaceIndices, p_rFace.m_Indices); }
    std::span<const uint32_t> GetStream(const SInsNode& p_rNode, int p_nStream) const
    {
        return Run(m_anKeyWords, p_rNode.m_aStreams[p_nStream]);
    }
    std::span<const SInsTrackEntry> GetTable(const SInsNode& p_rNode, int p_nStream) const
    {
        return Run(m_aTrackEntries, p_rNode.m_aTables[p_nStream]);
    }
    std::span<const uint32_t> GetOptimisationWords(const SInsOptimisationEntry& p_rEntry) const
    {
        return Run(m_anOptimisationWords, p_rEntry.m_Words);
    }
    std::span<const SInsRecordEntry> GetRecordEntries(const SInsRecord& p_rRecord) const
    {
        return Run(m_aRecordEntries, p_rRecord.m_Entries);
    }
    // An instance's runs, by its index in m_aInstances (the points and words
    // also by its record there).
    SInsInstanceRuns GetInstanceRuns(size_t p_nInstance) const
    {
        if (p_nInstance < m_aInstanceRuns.size())
            return m_aInstanceRuns[p_nInstance];
        return ImpliedInstanceRuns(p_nInstance);
    }
    std::span<const std::array<float, 4>> GetInstancePoints(size_t p_nInstance) const
    {
        return Run(m_aInstancePoints, GetInstanceRuns(p_nInstance).m_Points);
    }
    std::span<const uint32_t> GetInstanceWords(size_t p_nInstance) const
    {
        return Run(m_anInstanceWords, GetInstanceRuns(p_nInstance).m_Words);
    }
    std::span<const std::array<float, 4>> GetInstancePoints(const SInsInstance& p_rInstance) const
    {
        return GetInstancePoints(InstanceIndex(p_rInstance));
    }
    std::span<const uint32_t> GetInstanceWords(const SInsInstance& p_rInstance) const
    {
        return GetInstanceWords(InstanceIndex(p_rInstance));
    }
    // The index of a record of m_aInstances; throws std::out_of_range for any
    // other record (one not yet added has no runs here).
    size_t InstanceIndex(const SInsInstance& p_rInstance) const
    {
        const std::less<const SInsInstance*> Before;
        const SInsInstance* const p = &p_rInstance;
        if (Before(p, m_aInstances.data()) || !Before(p, m_aInstances.data() + m_aInstances.size()))
            throw std::out_of_range("the instance is not one of the model's");
        return size_t(p - m_aInstances.data());
    }

    // Builders: each appends a new run to its table and points the record at it.
    SInsFace& AddFace(std::span<const uint32_t> p_anIndices)
    {
        SInsFace& f = m_aFaces.emplace_back();
        SetFaceIndices(f, p_anIndices);
        return f;
    }
    void SetFaceIndices(SInsFace& p_rFace, std::span<const uint32_t> p_anIndices)
    {
        p_rFace.m_Indices = Append(m_anFaceIndices, p_anIndices);
    }
    void SetStream(SInsNode& p_rNode, int p_nStream, std::span<const uint32_t> p_anWords)
    {
        p_rNode.m_aStreams[p_nStream] = Append(m_anKeyWords, p_anWords);
    }
    void SetTable(SInsNode& p_rNode, int p_nStream, std::span<const SInsTrackEntry> p_aEntries)
    {
        p_rNode.m_aTables[p_nStream] = Append(m_aTrackEntries, p_aEntries);
    }
    SInsOptimisationEntry& AddOptimisation(uint32_t p_nNode, int32_t p_nCount, std::span<const uint32_t> p_anWords)
    {
        SInsOptimisationEntry& e = m_aOptimisation.emplace_back();
        e.m_nNode = p_nNode;
        e.m_nCount = p_nCount;
        SetOptimisationWords(e, p_anWords);
        return e;
    }
    void SetOptimisationWords(SInsOptimisationEntry& p_rEntry, std::span<const uint32_t> p_anWords)
    {
        p_rEntry.m_Words = Append(m_anOptimisationWords, p_anWords);
    }
    void SetRecordEntries(SInsRecord& p_rRecord, std::span<const SInsRecordEntry> p_aEntries)
    {
        p_rRecord.m_Entries = Append(m_aRecordEntries, p_aEntries);
    }
    // (Of an instance in m_aInstances, by its index: add it first.)
    void SetInstancePoints(size_t p_nInstance, std::span<const std::array<float, 4>> p_aPoints, bool p_bLooped)
    {
        // (The table first: the implied runs are read off the words table
        // as it is before anything is appended.)
        SInsInstance& rInstance = m_aInstances.at(p_nInstance);
        SInsInstanceRuns& rRuns = MakeInstanceRuns(p_nInstance);
        rRuns.m_Points = Append(m_aInstancePoints, p_aPoints);
        rInstance.m_nLooped = p_bLooped ? 1u : 0u;
    }
    void SetInstanceWords(size_t p_nInstance, std::span<const uint32_t> p_anWords)
    {
        static_cast<void>(m_aInstances.at(p_nInstance));
        SInsInstanceRuns& rRuns = MakeInstanceRuns(p_nInstance);
        rRuns.m_Words = Append(m_anInstanceWords, p_anWords);
    }
    void SetInstanceRuns(size_t p_nInstance, SInsInstanceRuns p_Runs)
    {
        static_cast<void>(m_aInstances.at(p_nInstance));
        MakeInstanceRuns(p_nInstance) = p_Runs;
    }

    // The runs' table, with an entry up to instance p_nInstance and for every
    // instance of m_aInstances (those it lacked get the runs they had).
    SInsInstanceRuns& MakeInstanceRuns(size_t p_nInstance)
    {
        const size_t nFrom = m_aInstanceRuns.size();
        const size_t nTo = std::max(p_nInstance + 1, m_aInstances.size());
        if (nTo > nFrom)
        {
            m_aInstanceRuns.resize(nTo);
            if (m_nInstanceWordStride != 0)
                for (size_t k = nFrom; k < nTo; ++k)
                    m_aInstanceRuns[k] = ImpliedInstanceRuns(k);
        }
        m_nInstanceWordStride = 0;
        return m_aInstanceRuns[p_nInstance];
    }

  private:
    // Instance k's runs when the table has no entry for it.
    SInsInstanceRuns ImpliedInstanceRuns(size_t p_nInstance) const
    {
        const uint64_t nFirst = uint64_t(p_nInstance) * m_nInstanceWordStride;
        if (nFirst + m_nInstanceWordStride > m_anInstanceWords.size())
            return {};
        return {{}, {uint32_t(nFirst), m_nInstanceWordStride}};
    }
    template <typename T> static std::span<const T> Run(const Table<T>& p_a, SInsRun p_Run)
    {
        if (p_Run.m_nFirst > p_a.size() || p_Run.m_nCount > p_a.size() - p_Run.m_nFirst)
            return {};
        return {p_a.data() + p_Run.m_nFirst, p_Run.m_nCount};
    }
    template <typename T> static SInsRun Append(Table<T>& p_a, std::span<const T> p_aNew)
    {
        // The source may be a run of the same table: copied before the table grows.
        const std::vector<T> aCopy(p_aNew.begin(), p_aNew.end());
        const SInsRun Run{uint32_t(p_a.size()), uint32_t(aCopy.size())};
        p_a.insert(p_a.end(), aCopy.begin(), aCopy.end());
        return Run;
    }
};

struct SInsCamera
{
    float m_afPosition[3] = {0, 0, 0};
    uint32_t m_nId = 0;
    SInsPolyline m_oPolyline; // must be empty
};

// The allocator of a file's models: the heap's, and a model ends as
// SInsModel::DestroyInFile ends it.
template <typename T>
struct CInsModelsAllocator
{
    using value_type = T;
    CInsModelsAllocator() = default;
    template <typename U>
    CInsModelsAllocator(const CInsModelsAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t p_n) { return std::allocator<T>().allocate(p_n); }
    void deallocate(T* p_p, size_t p_n) noexcept { std::allocator<T>().deallocate(p_p, p_n); }
    template <typename U>
    void destroy(U* p_p) noexcept
    {
        if constexpr (std::is_same_v<U, SInsModel>)
            SInsModel::DestroyInFile(p_p);
        else
            p_p->~U();
    }
    template <typename U>
    bool operator==(const CInsModelsAllocator<U>&) const noexcept
    {
        return true;
    }
};

// The models a reader makes keep their lists and tables in m_pTables, one
// block that grows by doubling and is freed with the last file holding it.
// Assigning a file drops its old models before their block.
struct SInsFile
{
    std::shared_ptr<CInsTableMemory> m_pTables;
    uint32_t m_nInstanceTableSize = 0;
    std::vector<SInsModel, CInsModelsAllocator<SInsModel>> m_aModels;
    std::vector<SInsCamera> m_aCameras;
    uint32_t m_nTrailer = 0;

    SInsFile() = default;
    // A copy keeps its models on the heap.
    SInsFile(const SInsFile& p_r)
        : m_nInstanceTableSize(p_r.m_nInstanceTableSize), m_aModels(p_r.m_aModels), m_aCameras(p_r.m_aCameras),
          m_nTrailer(p_r.m_nTrailer)
    {
    }
    SInsFile(SInsFile&&) noexcept = default;
    SInsFile& operator=(const SInsFile& p_r)
    {
        if (this != &p_r)
            *this = SInsFile(p_r);
        return *this;
    }
    SInsFile& operator=(SInsFile&& p_r) noexcept
    {
        if (this == &p_r)
            return *this;
        m_aModels = std::move(p_r.m_aModels);
        m_pTables = std::move(p_r.m_pTables);
        m_nInstanceTableSize = p_r.m_nInstanceTableSize;
        m_aCameras = std::move(p_r.m_aCameras);
        m_nTrailer = p_r.m_nTrailer;
        return *this;
    }
};

// ".hsm" blocks.
constexpr uint32_t kHsmTagFile = 0x424D4C31u;   // "BML1"
constexpr uint32_t kHsmTagModel = 0x48534D31u;  // "HSM1"
constexpr uint32_t kHsmTagSkip = 0x534B4950u;   // "PIKS"
constexpr uint32_t kHsmTagEnd = 0x454D4C31u;    // "EML1"
constexpr uint32_t kHsmTagStream = 0x53545231u; // "STR1"

struct SHsmStream
{
    uint32_t m_nTag = kHsmTagStream;
    uint32_t m_nCode = 0;
    uint32_t m_nFlags = 0;
    uint32_t m_nFormat = 0;
    uint32_t m_nComponents = 0;
    std::vector<uint8_t> m_abData;
};

struct SHsmBatch
{
    uint32_t m_anUnused[2] = {0, 0};
    uint32_t m_anValues[7] = {0, 0, 0, 0, 0, 0, 0}; // the seventh is the list length
    std::vector<uint32_t> m_anList;
};

struct SHsmBlock
{
    uint32_t m_nTag = kHsmTagModel; // HSM1 or PIKS
    uint32_t m_nObjectId = 0;
    uint32_t m_nVertexCount = 0;
    uint32_t m_nIndexCount = 0;
    uint32_t m_nVertexStreamCount = 0; // of m_aStreams, the first ones
    uint32_t m_nListCapacity = 0;
    std::vector<SHsmStream> m_aStreams;
    std::vector<SHsmBatch> m_aBatches;
};

struct SHsmFile
{
    uint32_t m_nCount = 1;
    std::vector<SHsmBlock> m_aBlocks;
};

// Component size of an element format (shared with the mesh files).
int32_t GetFormatComponentSize(uint32_t p_nFormat);

bool ReadMeshBlockFile(std::span<const uint8_t> p_aBytes, SMeshBlockFile& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteMeshBlockFile(const SMeshBlockFile& p_rFile);

// Every texture record is kept; the model geometry chooses which it uses.
bool ReadInsFile(std::span<const uint8_t> p_aBytes, SInsFile& p_rOut, std::string& p_rWhy);
// The same read of bytes handed over: the file's models keep them (with
// their tables, see CInsTableMemory), and tables whose records are the bytes
// as they lie are made on them. When the header is refused the bytes are
// left to the caller.
bool ReadInsFile(COwnedBytes&& p_Bytes, SInsFile& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteInsFile(const SInsFile& p_rFile);

// One run per collision cell, in cell order.
bool ReadStaticReferenceFile(std::span<const uint8_t> p_aBytes, int32_t p_nCellCount, SStaticReferences& p_rOut,
                             std::string& p_rWhy);
// The same, as one list per cell.
bool ReadStaticReferenceFile(std::span<const uint8_t> p_aBytes, int32_t p_nCellCount,
                             std::vector<std::vector<uint32_t>>& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteStaticReferenceFile(const SStaticReferences& p_rCells);
std::vector<uint8_t> WriteStaticReferenceFile(const std::vector<std::vector<uint32_t>>& p_aCells);

std::vector<uint8_t> WriteHsmFile(const SHsmFile& p_rFile);

// The tag as it is stored: its four bytes in reverse order.
std::string HsmTagText(uint32_t p_nTag);
