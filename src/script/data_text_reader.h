// Line splitting, value scanning and reports shared by the text data files
// (tuning variables, #define headers, item catalogue, recipes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Collects bytes into lines. A line ends at a line feed (and, when asked, at
// a carriage return, a CR LF pair still being one line end); a carriage return
// just before a line feed is dropped. A UTF-8 byte-order mark at the start is
// skipped. A line that reaches the limit stops the collecting: the rest is
// ignored.
class CDataTextReader
{
public:
    using FLine = std::function<void(char* p_pszLine, int p_nLength, int p_nLineNumber)>;

    // p_nMaxLine: longest line kept (511 for the data files, 255 for headers).
    CDataTextReader(int p_nMaxLine, bool p_bCarriageReturnEndsLine, FLine p_fnLine);

    void Feed(const char* p_pData, size_t p_nSize);
    // Feeds what p_fnRead(buffer, size) returns, chunk by chunk, until it
    // returns 0 or the collecting stops.
    void FeedAll(const std::function<size_t(char*, size_t)>& p_fnRead, size_t p_nChunkSize);
    // End of the file: the characters collected since the last line end are
    // handed over as a last line when p_bParseLastLine is set.
    void Finish(bool p_bParseLastLine);

    bool HasStopped() const { return m_bStopped; }
    // NUL bytes were met: the file is in another encoding (UTF-16, binary).
    bool HasNulBytes() const { return m_bHasNulBytes; }
    // Line number (1-based) of the over-long line that stopped the reading.
    int GetStopLine() const { return m_nStopLine; }
    int GetLineCount() const { return m_nLineNumber; }

private:
    void Take(char p_c);
    void Append(char p_c);
    void Emit();

    int m_nMaxLine;
    bool m_bCarriageReturnEndsLine;
    FLine m_fnLine;
    std::string m_oLine;
    bool m_bPendingCarriageReturn = false;
    bool m_bLineEndedByCarriageReturn = false;
    int m_nBomState = 0; // bytes of a UTF-8 byte-order mark matched, -1 once past the start
    bool m_bHasNulBytes = false;
    bool m_bStopped = false;
    int m_nStopLine = 0;
    int m_nLineNumber = 0;
};

// Scanners with the C library's "%f", "%d", "%x" and "%s" rules (leading
// white space skipped), always in the C locale. They return false when
// nothing could be read, leaving the output untouched. A float must be
// finite: "nan", "inf" and values beyond the float range are refused.
bool ScanDataFloat(const char* p_pszText, float* p_pfOut);
bool ScanDataInt(const char* p_pszText, int32_t* p_pnOut);
// "%x" over at most the first p_nMaxChars characters ("0x" accepted).
bool ScanDataHex(const char* p_pszText, size_t p_nMaxChars, int32_t* p_pnOut);
// "%s": the first white-space delimited word, at most p_nCapacity - 1 bytes
// (a longer word is cut). Returns false when there is no word.
bool ScanDataWord(const char* p_pszText, char* p_pszOut, size_t p_nCapacity);

// Reports of the data loaders: the error box while boxes are on (early
// start-up), otherwise the log and stderr, so that none is lost.
using FDataReportSink = std::function<void(const std::string&)>;

void DataFileReport(const char* p_pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Reports, runs the before-exit hook, then ends the process with exit code 1.
[[noreturn]] void DataFileFatal(const char* p_pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Log lines of the loaders ("File Var : ...", the recipe block).
void DataFileLog(const char* p_pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Sinks that see every report / log line after the usual outputs (the data
// tool prints them, tests check them). Each returns the previous sink.
FDataReportSink SetDataReportSink(FDataReportSink p_fnSink);
FDataReportSink SetDataLogSink(FDataReportSink p_fnSink);

// Runs in DataFileFatal after the report and before the exit: the game stops
// its loading and rendering threads there, since exit() tears down what they
// still use. Runs once even if it reports again. Returns the previous hook.
using FDataFatalHook = void (*)();
FDataFatalHook SetDataFatalHook(FDataFatalHook p_pfnHook);

// Reports a file read with NUL bytes (another encoding); true when it did.
bool ReportForeignEncoding(const CDataTextReader& p_oReader, const char* p_pszPath);

// Path of a data file under the data root ("GeneralVars2.dat" gives
// "/GeneralVars2.dat": a leading separator names the root itself).
std::string DataRootFilePath(const char* p_pszFileName);
