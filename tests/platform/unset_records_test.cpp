/*
 * Checks that GrowUnset leaves a vector with exactly the requested size and capacity, in memory
 * from the vector's own allocator. The allocator here counts its allocations through a shared int,
 * which shows both that it was the one used and how often.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/unset_records.h"

namespace
{

// A table's own memory, counted: equal allocators share one count.
template <typename T>
struct CCountedAllocator
{
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    // The counter is borrowed and must outlive every table that uses it.
    explicit CCountedAllocator(int* p_pnTaken) : m_pnTaken(p_pnTaken) {}
    // Containers may rebind the allocator to another type, and the copy must keep counting in the
    // same place.
    template <typename U>
    CCountedAllocator(const CCountedAllocator<U>& p_r) : m_pnTaken(p_r.m_pnTaken)
    {
    }
    T* allocate(size_t p_n)
    {
        ++*m_pnTaken;
        return std::allocator<T>().allocate(p_n);
    }
    void deallocate(T* p_p, size_t p_n) { std::allocator<T>().deallocate(p_p, p_n); }
    template <typename U>
    bool operator==(const CCountedAllocator<U>& p_r) const
    {
        return m_pnTaken == p_r.m_pnTaken;
    }
    int* m_pnTaken;
};

// A new table and one that already has room (more or less than asked) end
// with exactly the records asked for, in their own memory.
TEST(UnsetRecords, GrowUnsetSizesNewTablesAndTablesWithRoomInTheirOwnMemory)
{
    struct SCase
    {
        size_t m_nSize;
        size_t m_nRoom;
        size_t m_nCount;
    };
    const SCase aCases[] = {{0, 0, 0}, {0, 0, 5}, {3, 10, 2}, {3, 10, 10}, {3, 10, 20}, {4, 4, 0}};
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_nSize << " of " << c.m_nRoom << " -> " << c.m_nCount);
        int nTaken = 0;
        std::vector<int, CCountedAllocator<int>> an{CCountedAllocator<int>(&nTaken)};
        an.reserve(c.m_nRoom);
        an.resize(c.m_nSize);
        // reserve has already been counted, so the difference below belongs to GrowUnset alone.
        const int nTakenBefore = nTaken;
        GrowUnset(an, c.m_nCount);
        EXPECT_EQ(an.size(), c.m_nCount);
        // Room is not reused: 3 of 10 asked for 2 ends with a capacity of 2, which costs one new
        // block. A count of 0 takes none.
        EXPECT_EQ(an.capacity(), c.m_nCount);
        EXPECT_EQ(an.get_allocator().m_pnTaken, &nTaken);
        EXPECT_EQ(nTaken - nTakenBefore, c.m_nCount != 0 ? 1 : 0);
    }
}

} // namespace
