/*
 * Builds a name-to-number table from the "#define" lines of a header and answers lookups by name.
 * Load runs the file through CDataTextReader, whose line callback tests the prefix, cuts out name
 * and value and gathers the entries in a local list. Only a list with at least one entry is sorted
 * and moved into the table, so a failed Load leaves the table empty and can be tried again.
 * FindValue relies on that sort and on the filter that Load stored.
 */
#include "script/define_table.h"

#include <algorithm>
#include <cstring>

#include "platform/zun_file.h"
#include "script/data_text_reader.h"

CDefineTable* g_pDefineTable = nullptr;

namespace
{

int CompareNames(const std::string& p_oA, const char* p_pszB)
{
    return std::strcmp(p_oA.c_str(), p_pszB);
}

// Restores the compressed-data switch when the read ends.
class CCompressedSwitchOff
{
public:
    CCompressedSwitchOff()
        : m_bPrevious(GetZunCompressedData())
    {
        SetZunCompressedData(false);
    }
    ~CCompressedSwitchOff() { SetZunCompressedData(m_bPrevious); }

private:
    bool m_bPrevious;
};

}  // namespace

bool CDefineTable::MatchesPrefix(const char* p_pszLine, int p_nLength, const std::string& p_oPrefix)
{
    const int nPrefix = static_cast<int>(p_oPrefix.size());
    if (p_nLength < nPrefix)
        return false;
    // Compared from the prefix's last character back to its second; a space
    // in the prefix, or a space or tab in the line, matches anything.
    for (int i = nPrefix - 1; i >= 1; --i)
    {
        const char cPrefix = p_oPrefix[static_cast<size_t>(i)];
        const char cLine = p_pszLine[i];
        if (cPrefix == ' ' || cLine == ' ' || cLine == '\t')
            continue;
        if (cPrefix != cLine)
            return false;
    }
    return true;
}

bool CDefineTable::Load(const char* p_pszPath, const char* p_pszFilter)
{
    if (!m_oEntries.empty())
        return true;

    m_bHasFilter = (p_pszFilter != nullptr);
    m_oFilter = m_bHasFilter ? p_pszFilter : "";
    const std::string oPrefix = m_bHasFilter ? ("#define " + m_oFilter) : std::string("#define");

    if (p_pszPath == nullptr || !ZunFileExists(p_pszPath, nullptr))
    {
        const char* pszPath = p_pszPath != nullptr ? p_pszPath : "";
        DataFileReport("Le fichier '%s' est introuvable\n", pszPath);
        return false;
    }

    // Declared before the file object, so it is destroyed after it: the switch stays off from the
    // opening to the end of the read, on each return path.
    CCompressedSwitchOff oSwitch;
    CZunFile oFile;
    if (!oFile.Open(p_pszPath, 5, false))
    {
        DataFileReport("Le fichier '%s' est introuvable\n", p_pszPath);
        return false;
    }

    // One pass with one line splitter (line feeds and carriage returns both
    // end a line), so the entries found are exactly the lines that match.
    std::vector<SEntry> oEntries;
    CDataTextReader oReader(k_nMaxHeaderLine, true, [&](char* p_pszLine, int p_nLength, int p_nLineNumber) {
        if (!MatchesPrefix(p_pszLine, p_nLength, oPrefix))
            return;
        // Entries are stored without the filter. With the filter "ITEM_", the line "#define
        // ITEM_Gun 1F" is kept as name "Gun" and value 31.
        const char* pName = p_pszLine + oPrefix.size();
        size_t nName = 0;
        while (pName[nName] != '\0' && pName[nName] != ' ' && pName[nName] != '\t')
            ++nName;
        SEntry oEntry;
        oEntry.m_oName.assign(pName, nName);
        oEntry.m_nValue = -1;
        const char* pValue = pName + nName;
        if (*pValue != '\0')
            ++pValue;
        // A line without a readable number is reported but still kept with -1, the same answer
        // FindValue gives for an unknown name.
        if (!ScanDataHex(pValue, k_nValueChars, &oEntry.m_nValue))
        {
            oEntry.m_nValue = -1;
            DataFileReport("%s, line %d : #define %s has no value", p_pszPath, p_nLineNumber, oEntry.m_oName.c_str());
        }
        oEntries.push_back(std::move(oEntry));
    });
    oReader.FeedAll([&](char* p_pBuffer, size_t p_nSize) { return oFile.ReadBytes(p_pBuffer, p_nSize); },
                    k_nHeaderChunkSize);
    oReader.Finish(true);
    oFile.Close();
    ReportForeignEncoding(oReader, p_pszPath);
    if (oReader.HasStopped())
        DataFileReport("%s, line %d longer than %d characters, the rest of the file is ignored", p_pszPath, oReader.GetStopLine(),
                       k_nMaxHeaderLine);

    if (oEntries.empty())
    {
        DataFileReport("Aucune ligne de trouv\xC3\xA9 avec le filtre '%s'\n", m_oFilter.c_str());
        return false;
    }

    // The sort is stable, so a name defined twice keeps its file order and the lower bound in
    // FindValue lands on the first definition.
    std::stable_sort(oEntries.begin(), oEntries.end(), [](const SEntry& p_oA, const SEntry& p_oB) {
        return CompareNames(p_oA.m_oName, p_oB.m_oName.c_str()) < 0;
    });
    m_oEntries = std::move(oEntries);
    return true;
}

int32_t CDefineTable::FindValue(const char* p_pszName) const
{
    if (p_pszName == nullptr)
        return -1;
    // The filter's characters are skipped, not compared: callers must pass the full name with the
    // filter in front. With the filter "ITEM_", "ITEM_Gun" is looked up as "Gun".
    const size_t nSkip = m_oFilter.size();
    if (std::strlen(p_pszName) < nSkip)
        return -1;
    const char* pszName = p_pszName + nSkip;
    auto it = std::lower_bound(m_oEntries.begin(), m_oEntries.end(), pszName,
                               [](const SEntry& p_oEntry, const char* p_pszKey) {
                                   return CompareNames(p_oEntry.m_oName, p_pszKey) < 0;
                               });
    if (it == m_oEntries.end() || CompareNames(it->m_oName, pszName) != 0)
        return -1;
    return it->m_nValue;
}
