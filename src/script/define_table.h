// Name-to-number table read from a C header of "#define NAME HEX" lines
// ("/Layer1/Common.H"): the symbolic ids that data files and scripts use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDefineTable
{
public:
    static constexpr int k_nMaxHeaderLine = 255;
    static constexpr size_t k_nHeaderChunkSize = 256;
    static constexpr size_t k_nValueChars = 10;

    struct SEntry
    {
        int32_t m_nValue;
        std::string m_oName;
    };

    CDefineTable() = default;
    ~CDefineTable() = default;

    // Reads the header once with the name filter (null: no filter); a table
    // that already has entries returns true at once without reading.
    bool Load(const char* p_pszPath, const char* p_pszFilter);
    // The value of a name given with the filter in front, or -1.
    int32_t FindValue(const char* p_pszName) const;

    int GetCount() const { return static_cast<int>(m_oEntries.size()); }
    const SEntry& GetEntry(int p_nIndex) const { return m_oEntries[static_cast<size_t>(p_nIndex)]; }
    const char* GetFilter() const { return m_bHasFilter ? m_oFilter.c_str() : nullptr; }

    // Whether a header line counts for the prefix ("#define " + filter).
    static bool MatchesPrefix(const char* p_pszLine, int p_nLength, const std::string& p_oPrefix);

private:
    std::string m_oFilter;
    bool m_bHasFilter = false;
    std::vector<SEntry> m_oEntries;  // sorted by name, byte order
};

// The program's table, built by the main game from "/Layer1/Common.H"; the
// item catalogue looks its define words up here.
extern CDefineTable* g_pDefineTable;
