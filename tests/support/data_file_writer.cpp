/*
 * Builds the text of small data files in memory, as strings a test can still alter before
 * WriteDataFile puts them on disk. CDataReportCapture then swaps itself in for the loaders' report
 * and log sinks, so it has to exist before the load whose messages a test wants to check.
 */
#include "support/data_file_writer.h"

#include <cstdio>

namespace DataFileTest
{

const char* const k_szKeyDamage = "Arme d\xE9gats";
const char* const k_szKeyFireRate = "Arme fr\xE9quence tir";
// The literal is split because a hex escape takes in every hex digit after it: unsplit, the "ab"
// of "able" would join \xE7.
const char* const k_szKeyThrowable = "Item lan\xE7" "able";

bool WriteDataFile(const FilesTest::CFolderScope& p_oScope, const std::string& p_sRelative, const std::string& p_sBytes)
{
    const std::string sPath = p_oScope.Folder().Make("data/" + p_sRelative);
    return FilesTest::WriteBytesFile(sPath, p_sBytes.data(), p_sBytes.size());
}

std::string VarFileText(const std::vector<std::pair<std::string, std::string>>& p_aRows, const char* p_szEol)
{
    std::string sText;
    for (const auto& oRow : p_aRows)
        sText += oRow.first + ": " + oRow.second + p_szEol;
    return sText;
}

std::string DefineHeaderText(const std::vector<std::pair<std::string, uint32_t>>& p_aDefines, const char* p_szEol)
{
    std::string sText;
    for (const auto& oDefine : p_aDefines)
    {
        // Ten characters and the terminator fit: 0x81 becomes "0x00000081".
        char szValue[16];
        std::snprintf(szValue, sizeof(szValue), "0x%08X", oDefine.second);
        sText += "#define " + oDefine.first + " " + szValue + p_szEol;
    }
    return sText;
}

std::string ItemRecordText(const SItemRecord& p_oRecord, const char* p_szEol)
{
    std::string sText = std::string("[") + p_oRecord.m_sName + "]" + p_szEol;
    sText += "Nom Objet: " + p_oRecord.m_sName + p_szEol;
    sText += "Type: " + p_oRecord.m_sType + p_szEol;
    // The icon and text have non-empty defaults, so a test must clear them to leave these lines
    // out.
    if (!p_oRecord.m_sIcon.empty())
        sText += "Icone Inventaire: " + p_oRecord.m_sIcon + p_szEol;
    if (!p_oRecord.m_sText.empty())
        sText += "Description Texte Inventaire: " + p_oRecord.m_sText + p_szEol;
    if (!p_oRecord.m_sMesh.empty())
        sText += "Mesh: " + p_oRecord.m_sMesh + p_szEol;
    for (const std::string& sLine : p_oRecord.m_aLines)
        sText += sLine + p_szEol;
    return sText;
}

std::string TestDefineHeader()
{
    return "// test ids\n" + DefineHeaderText({{"ICON_TEST", 0x10001}, {"TXT_TEST", 0x20001}, {"SND_TEST", 0x81}});
}

CDataReportCapture::CDataReportCapture()
{
    // The sinks hold this object's address, hence no copying; the previous sinks receive nothing
    // meanwhile.
    m_fnPreviousReport = SetDataReportSink([this](const std::string& p_sText) { m_aReports.push_back(p_sText); });
    m_fnPreviousLog = SetDataLogSink([this](const std::string& p_sText) { m_aLogLines.push_back(p_sText); });
}

CDataReportCapture::~CDataReportCapture()
{
    // Nested captures must end in reverse order, or a sink of a dead object is put back.
    SetDataReportSink(m_fnPreviousReport);
    SetDataLogSink(m_fnPreviousLog);
}

int CDataReportCapture::CountReports(const std::string& p_sPart) const
{
    // Counts reports, not occurrences; an empty part matches each one.
    int nCount = 0;
    for (const std::string& sReport : m_aReports)
        nCount += sReport.find(p_sPart) != std::string::npos ? 1 : 0;
    return nCount;
}

std::string CDataReportCapture::AllLog() const
{
    std::string sText;
    for (const std::string& sLine : m_aLogLines)
        sText += sLine;
    return sText;
}

} // namespace DataFileTest
