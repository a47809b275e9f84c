// Fixture writers for the text data files (tuning variables, "#define"
// headers, item catalogue, recipes) and a capture of the loaders' reports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "script/data_text_reader.h"
#include "support/gzip_writer.h"

namespace DataFileTest
{

// Writes the bytes to a path under the scope's data root (folders created).
bool WriteDataFile(const FilesTest::CFolderScope& p_oScope, const std::string& p_sRelative, const std::string& p_sBytes);

// "name: value" lines, each ended by p_szEol.
std::string VarFileText(const std::vector<std::pair<std::string, std::string>>& p_aRows, const char* p_szEol = "\n");
// "#define NAME 0xVALUE" lines, each ended by p_szEol.
std::string DefineHeaderText(const std::vector<std::pair<std::string, uint32_t>>& p_aDefines,
                             const char* p_szEol = "\n");

// One catalogue record: "[", the name, type, icon and text lines, the mesh
// when given, then the extra "key: value" lines as they stand.
struct SItemRecord
{
    std::string m_sName;
    std::string m_sType = "RESSOURCE";
    std::string m_sIcon = "ICON_TEST";
    std::string m_sText = "TXT_TEST";
    std::string m_sMesh;
    std::vector<std::string> m_aLines;
};
std::string ItemRecordText(const SItemRecord& p_oRecord, const char* p_szEol = "\n");

// A header with ICON_TEST (0x10001), TXT_TEST (0x20001), SND_TEST (0x81).
std::string TestDefineHeader();

// Catalogue keys with accented letters, as Windows-1252 bytes.
extern const char* const k_szKeyDamage;     // "Arme dégats"
extern const char* const k_szKeyFireRate;   // "Arme fréquence tir"
extern const char* const k_szKeyThrowable;  // "Item lançable"

// Sees every data report and log line for the life of the object.
class CDataReportCapture
{
public:
    CDataReportCapture();
    ~CDataReportCapture();
    CDataReportCapture(const CDataReportCapture&) = delete;
    CDataReportCapture& operator=(const CDataReportCapture&) = delete;

    const std::vector<std::string>& Reports() const { return m_aReports; }
    const std::vector<std::string>& LogLines() const { return m_aLogLines; }
    int CountReports(const std::string& p_sPart) const;
    bool HasReport(const std::string& p_sPart) const { return CountReports(p_sPart) > 0; }
    std::string AllLog() const;

private:
    std::vector<std::string> m_aReports;
    std::vector<std::string> m_aLogLines;
    FDataReportSink m_fnPreviousReport;
    FDataReportSink m_fnPreviousLog;
};

} // namespace DataFileTest
