// Growing a table of plain records without writing them, for readers that
// write every record straight after: the table's allocator constructs from
// STableUnset by doing nothing (see CWorldTableAllocator and the model
// store's table allocator), and the records come from a range of
// STableUnset values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

// Constructs a table record without setting it. Where a record must be
// assigned from it instead (an insertion before other records, which the
// readers never make), it is a default record.
struct STableUnset
{
    template <typename T>
    operator T() const
    {
        return T();
    }
};

// A run of STableUnset values as a random-access range: a table is made of
// its length at once, with no walk over it.
struct SUnsetRecords
{
    using iterator_category = std::random_access_iterator_tag;
    using value_type = STableUnset;
    using difference_type = std::ptrdiff_t;
    using pointer = const STableUnset*;
    using reference = STableUnset;
    std::ptrdiff_t m_n = 0;
    STableUnset operator*() const { return {}; }
    STableUnset operator[](std::ptrdiff_t) const { return {}; }
    SUnsetRecords& operator++()
    {
        ++m_n;
        return *this;
    }
    SUnsetRecords operator++(int)
    {
        SUnsetRecords Was = *this;
        ++m_n;
        return Was;
    }
    SUnsetRecords& operator--()
    {
        --m_n;
        return *this;
    }
    SUnsetRecords operator--(int)
    {
        SUnsetRecords Was = *this;
        --m_n;
        return Was;
    }
    SUnsetRecords& operator+=(std::ptrdiff_t p_n)
    {
        m_n += p_n;
        return *this;
    }
    SUnsetRecords& operator-=(std::ptrdiff_t p_n)
    {
        m_n -= p_n;
        return *this;
    }
    SUnsetRecords operator+(std::ptrdiff_t p_n) const { return {m_n + p_n}; }
    SUnsetRecords operator-(std::ptrdiff_t p_n) const { return {m_n - p_n}; }
    std::ptrdiff_t operator-(const SUnsetRecords& p_r) const { return m_n - p_r.m_n; }
    auto operator<=>(const SUnsetRecords&) const = default;
};

// p_nCount unset records, as a range.
inline SUnsetRecords UnsetBegin() { return {0}; }
inline SUnsetRecords UnsetEnd(size_t p_nCount) { return {std::ptrdiff_t(p_nCount)}; }

// An empty table with no room (a new one) made again in place as p_nCount
// unset records, its capacity its size: no second table to move from.
template <typename Table>
[[gnu::always_inline]] inline void MakeUnsetInPlace(Table& p_aTable, size_t p_nCount)
{
    const typename Table::allocator_type Memory = p_aTable.get_allocator();
    std::destroy_at(&p_aTable);
    try
    {
        std::construct_at(&p_aTable, UnsetBegin(), UnsetEnd(p_nCount), Memory);
    }
    catch (...)
    {
        std::construct_at(&p_aTable, Memory);
        throw;
    }
}

// A table with room replaced by p_nCount unset records (out of line: the
// common case, a new table, stays short).
template <typename Table>
[[gnu::noinline]] void RemakeUnset(Table& p_aTable, size_t p_nCount)
{
    p_aTable = Table(UnsetBegin(), UnsetEnd(p_nCount), p_aTable.get_allocator());
}

// The table replaced by p_nCount unset records, its capacity its size, in
// the table's own memory.
template <typename Table>
void GrowUnset(Table& p_aTable, size_t p_nCount)
{
    if (p_aTable.capacity() != 0)
        RemakeUnset(p_aTable, p_nCount);
    else
        MakeUnsetInPlace(p_aTable, p_nCount);
}

// p_nCount unset records appended to the table (its growth as for any
// insertion at the end); returns the first of them.
template <typename Table>
size_t AppendUnset(Table& p_aTable, size_t p_nCount)
{
    const size_t nAt = p_aTable.size();
    p_aTable.insert(p_aTable.end(), UnsetBegin(), UnsetEnd(p_nCount));
    return nAt;
}

// Member defaults in the records from p_nSet on (out of line: only a read
// that stops early has any).
template <typename Table>
[[gnu::noinline]] void FillDefaultsFrom(Table& p_rTable, size_t p_nSet)
{
    std::fill(p_rTable.begin() + std::ptrdiff_t(p_nSet), p_rTable.end(), typename Table::value_type());
}

// Member defaults in the records from p_rnSet on, however the reading
// stops (all are set when it ends well, and the check stays inline).
template <typename Table>
struct SDefaultsPastSet
{
    Table& m_rTable;
    const size_t& m_rnSet;
    [[gnu::always_inline]] ~SDefaultsPastSet()
    {
        if (m_rnSet < m_rTable.size()) [[unlikely]]
            FillDefaultsFrom(m_rTable, m_rnSet);
    }
};
