// The world's two files, field by field: "<level>.gel" (faces, zones,
// vertices, collision cells, the cell tree, placement cells) and "<level>.vis"
// (the visibility lists of the placement cells). The readers check every count
// against the bytes left and every index against the table it names; the
// writers produce the same layout (the content tool and the test fixtures use
// them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/unset_records.h"

// The world's tables take their memory (when large) from blocks kept from
// one world to the next: a level's load refills memory already mapped
// instead of faulting in and clearing fresh pages for every table.
void* AllocateWorldTable(size_t p_nBytes);
void FreeWorldTable(void* p_p, size_t p_nBytes) noexcept;

template <typename T>
struct CWorldTableAllocator
{
    static_assert(alignof(T) <= 16, "kept blocks are 16-byte aligned");
    using value_type = T;
    CWorldTableAllocator() = default;
    template <typename U>
    CWorldTableAllocator(const CWorldTableAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t p_n)
    {
        if (p_n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateWorldTable(p_n * sizeof(T)));
    }
    void deallocate(T* p_p, size_t p_n) noexcept { FreeWorldTable(p_p, p_n * sizeof(T)); }
    // New elements are default-initialised: a resize leaves plain values
    // (indices, tree nodes) unset rather than clearing them, for readers
    // that write every one straight after; records with member defaults
    // get those.
    template <typename U>
    void construct(U* p_p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p_p)) U;
    }
    // Nothing written at all: the record's bytes come next.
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
    bool operator==(const CWorldTableAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using TWorldTable = std::vector<T, CWorldTableAllocator<T>>;

// Neighbour link value for "no neighbour" (the edge of the world).
constexpr int32_t kWorldLinkNone = INT32_MIN;
// Largest vertex count of one level face (the clipping buffers hold 64).
constexpr int32_t kWorldMaxFaceVertices = 60;
// Coordinates beyond this are refused (bounds may reach +-1e32, as the
// default world's do).
constexpr float kWorldMaxCoordinate = 1.0e7f;
constexpr float kWorldMaxBound = 1.0e33f;

// 16 bytes in the file and in memory.
struct STreeNode
{
    int16_t m_nAxis;           // 0 x, 1 y, 2 z
    int16_t m_nPlacementCell;  // -1 when the node is not a placement leaf
    float m_fOffset;           // side value = point[axis] + offset
    int32_t m_anChild[2];      // [0] side value <= 0, [1] above 0; negative c = collision cell -1 - c
};

struct SWorldFileFace
{
    int32_t m_nMaterial = 0;
    float m_afPlane[4] = {0, 1, 0, 0}; // nx, ny, nz, d
    // Its corners: m_nIndexCount vertex indices from m_nFirstIndex in the
    // file's m_anFaceIndices.
    uint32_t m_nFirstIndex = 0;
    uint32_t m_nIndexCount = 0;
};

struct SWorldFileVertex
{
    float m_afPosition[3] = {0, 0, 0};
    uint8_t m_abColour[4] = {0, 0, 0, 0}; // blue, green, red, unused
};

struct SWorldFileCell
{
    // Its face list: m_nFaceCount face indices from m_nFirstFace in the
    // file's m_anCellFaces.
    uint32_t m_nFirstFace = 0;
    uint32_t m_nFaceCount = 0;
    float m_afBounds[6] = {0, 0, 0, 0, 0, 0}; // min x, max x, min y, max y, min z, max z
    int32_t m_anLinks[6] = {kWorldLinkNone, kWorldLinkNone, kWorldLinkNone,
                            kWorldLinkNone, kWorldLinkNone, kWorldLinkNone}; // -x +x -y +y -z +z
    // Its link-tree nodes: m_nLinkNodeCount nodes from m_nFirstLinkNode in the
    // file's m_aLinkNodes. A link value of 0 or more is a node of this run.
    uint32_t m_nFirstLinkNode = 0;
    uint32_t m_nLinkNodeCount = 0;
};

// Every variable-length list sits in one table per kind; faces and cells
// name their run of it. The reader fills each table in file order, so the
// runs follow one another; the Set* helpers append a new run instead (the
// old one stays in the table, unused).
struct SWorldGeometryFile
{
    TWorldTable<SWorldFileFace> m_aFaces;
    TWorldTable<int32_t> m_anFaceIndices; // the corners of every face
    std::vector<int32_t> m_anZoneEnds; // cumulative face ends
    TWorldTable<SWorldFileVertex> m_aVertices;
    TWorldTable<SWorldFileCell> m_aCollisionCells;
    TWorldTable<STreeNode> m_aTree;
    std::vector<SWorldFileCell> m_aPlacementCells;
    TWorldTable<int32_t> m_anCellFaces;  // the face lists of every cell
    TWorldTable<STreeNode> m_aLinkNodes; // the link trees of every cell

    // A run outside its table reads as empty (CheckWorldGeometry refuses it).
    std::span<const int32_t> GetFaceIndices(const SWorldFileFace& p_rFace) const;
    std::span<int32_t> GetFaceIndices(const SWorldFileFace& p_rFace);
    std::span<const int32_t> GetCellFaces(const SWorldFileCell& p_rCell) const;
    std::span<int32_t> GetCellFaces(const SWorldFileCell& p_rCell);
    std::span<const STreeNode> GetLinkNodes(const SWorldFileCell& p_rCell) const;
    std::span<STreeNode> GetLinkNodes(const SWorldFileCell& p_rCell);

    // A face at the end of m_aFaces with its corners at the end of the table.
    SWorldFileFace& AddFace(int32_t p_nMaterial, const float p_afPlane[4], const std::vector<int32_t>& p_anIndices);
    void SetFaceIndices(SWorldFileFace& p_rFace, const std::vector<int32_t>& p_anIndices);
    void SetCellFaces(SWorldFileCell& p_rCell, const std::vector<int32_t>& p_anFaces);
    void SetLinkNodes(SWorldFileCell& p_rCell, const std::vector<STreeNode>& p_aNodes);
};

struct SVisibilityEntry
{
    int32_t m_nZone = 0;
    // Its pairs (2 words each: placement cell, kept value): m_nPairCount
    // pairs from word m_nFirstWord of the file's m_anPairWords.
    uint32_t m_nFirstWord = 0;
    uint32_t m_nPairCount = 0;
    int32_t GetPairCount() const { return static_cast<int32_t>(m_nPairCount); }
};

struct SVisibilityFile
{
    // One list per placement cell: the entries of cell c are those from
    // m_anCellEnds[c - 1] (0 for the first) to m_anCellEnds[c]. Empty lists
    // in every cell of a one-cell world is the single-zone form.
    std::vector<SVisibilityEntry> m_aEntries;
    std::vector<uint32_t> m_anCellEnds;
    std::vector<int32_t> m_anPairWords;

    size_t GetCellCount() const { return m_anCellEnds.size(); }
    // Empty for a cell out of range.
    std::span<const SVisibilityEntry> GetCellEntries(size_t p_nCell) const;
    // 2 words per pair; empty for a run outside the table.
    std::span<const int32_t> GetPairWords(const SVisibilityEntry& p_rEntry) const;
    // A new empty list after the last one.
    void AddCell();
    // An entry at the end of the last cell's list (pair words: 2 per pair).
    void AddEntry(int32_t p_nZone, const std::vector<int32_t>& p_anPairWords);
};

// Reads the bytes of a ".gel" file. A file whose face count is 0 reads as an
// empty world (no faces, nothing else read). False with the reason on any
// damage: short data, a count past the end, an index outside its table, a
// value that is not finite or out of range, a tree that loops.
bool ReadWorldGeometryFile(const std::vector<uint8_t>& p_aBytes, SWorldGeometryFile& p_rOut, std::string& p_rWhy);
bool ReadWorldGeometryBytes(std::span<const uint8_t> p_aBytes, SWorldGeometryFile& p_rOut, std::string& p_rWhy);
// A ".gel" file read through the game's file object (data root rules, gzip
// twin, a held set's bytes first, as ReadWholeZunFile) and then as
// ReadWorldGeometryFile reads its bytes. A plain file is read straight into
// a block kept from one load to the next. p_rbFound is false, with the
// reason, when the file cannot be opened.
bool LoadWorldGeometryFile(const char* p_szPath, SWorldGeometryFile& p_rOut, std::string& p_rWhy, bool& p_rbFound);
// For tests: while one lives, the helper threads of a large file's load
// start only once the loading thread has done their parts itself (as on a
// machine too busy to run them in time).
class CLateWorldLoadHelpers
{
  public:
    CLateWorldLoadHelpers();
    ~CLateWorldLoadHelpers();
    CLateWorldLoadHelpers(const CLateWorldLoadHelpers&) = delete;
    CLateWorldLoadHelpers& operator=(const CLateWorldLoadHelpers&) = delete;
};
// For tests: while one lives, the first walk over a large file's cells
// waits (up to two seconds) for the other thread to find the split before it
// takes a cell, so that the split falls where the cells' counts put it (as
// when that thread finds it early) rather than where the first walk's
// progress pushes it.
class CEarlyWorldLoadSplit
{
  public:
    CEarlyWorldLoadSplit();
    ~CEarlyWorldLoadSplit();
    CEarlyWorldLoadSplit(const CEarlyWorldLoadSplit&) = delete;
    CEarlyWorldLoadSplit& operator=(const CEarlyWorldLoadSplit&) = delete;
};
// The checks of the reader, on data in memory (the writer's input too).
bool CheckWorldGeometry(const SWorldGeometryFile& p_rFile, std::string& p_rWhy);
std::vector<uint8_t> WriteWorldGeometryFile(const SWorldGeometryFile& p_rFile);

// Reads a ".vis" file for a world of the given placement-cell and zone counts.
bool ReadVisibilityFile(const std::vector<uint8_t>& p_aBytes, int32_t p_nPlacementCells, int32_t p_nZones,
                        SVisibilityFile& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteVisibilityFile(const SVisibilityFile& p_rFile);

// Whole file through the game's file object (data root rules, gzip twin).
// False when it cannot be opened.
// While a held set covers the path, its bytes are handed over instead (once:
// a later read goes to the file).
bool ReadWholeZunFile(const char* p_szPath, bool p_bFatal, std::vector<uint8_t>& p_rOut);
// The held bytes of a path, handed over once; false when no held set covers
// it (for loaders that read through another file object).
bool TakeHeldZunFile(const char* p_szPath, std::vector<uint8_t>& p_rOut);

// Files already read and checked, held for the loaders that read them next
// (a level's load), so that each file is read from the disk once. Holding
// one set replaces the previous; the destructor drops it.
class CHeldZunFiles
{
public:
    CHeldZunFiles();
    ~CHeldZunFiles();
    CHeldZunFiles(const CHeldZunFiles&) = delete;
    CHeldZunFiles& operator=(const CHeldZunFiles&) = delete;
    void Hold(const std::string& p_sPath, std::vector<uint8_t>&& p_aBytes);
    // How many held files were handed over, and how many are still held.
    int32_t GetHandedCount() const;
    int32_t GetHeldCount() const;
};
