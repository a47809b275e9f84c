// Growing a table of plain records without writing them, for readers that
// write every record straight after: the table's allocator constructs from
// STableUnset by doing nothing (see CWorldTableAllocator and the model
// store's table allocator), and the records come from a range of
// STableUnset values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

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

// A range of p_nCount STableUnset values, as a forward iterator pair.
struct SUnsetRecords
{
    using iterator_category = std::forward_iterator_tag;
    using value_type = STableUnset;
    using difference_type = std::ptrdiff_t;
    using pointer = const STableUnset*;
    using reference = STableUnset;
    size_t m_n = 0;
    STableUnset operator*() const { return {}; }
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
    bool operator==(const SUnsetRecords&) const = default;
};

// The table replaced by p_nCount unset records, its capacity its size, in
// the table's own memory.
template <typename Table>
void GrowUnset(Table& p_aTable, size_t p_nCount)
{
    p_aTable = Table(SUnsetRecords{0}, SUnsetRecords{p_nCount}, p_aTable.get_allocator());
}

// p_nCount unset records appended to the table (its growth as for any
// insertion at the end); returns the first of them.
template <typename Table>
size_t AppendUnset(Table& p_aTable, size_t p_nCount)
{
    const size_t nAt = p_aTable.size();
    p_aTable.insert(p_aTable.end(), SUnsetRecords{0}, SUnsetRecords{p_nCount});
    return nAt;
}

// Member defaults in the records from p_rnSet on, however the reading
// stops (all are set when it ends well).
template <typename Table>
struct SDefaultsPastSet
{
    Table& m_rTable;
    const size_t& m_rnSet;
    ~SDefaultsPastSet()
    {
        if (m_rnSet < m_rTable.size())
            std::fill(m_rTable.begin() + std::ptrdiff_t(m_rnSet), m_rTable.end(),
                      typename Table::value_type());
    }
};
