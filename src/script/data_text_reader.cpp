/*
 * Turns the raw bytes of a text data file into numbered lines, scans single values out of text,
 * and reports trouble. Bytes enter through Feed or FeedAll, pass one at a time through Take,
 * gather in m_oLine and leave through Emit to the line callback. The parsing state outlives each
 * call, so a chunk may end anywhere, even inside a CR LF pair. Finish must follow the last chunk,
 * since FeedAll does not call it.
 */
#include "script/data_text_reader.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <mutex>
#include <vector>

#include "platform/log.h"

CDataTextReader::CDataTextReader(int p_nMaxLine, bool p_bCarriageReturnEndsLine, FLine p_fnLine)
    : m_nMaxLine(p_nMaxLine)
    , m_bCarriageReturnEndsLine(p_bCarriageReturnEndsLine)
    , m_fnLine(std::move(p_fnLine))
{
    m_oLine.reserve(static_cast<size_t>(p_nMaxLine) + 1);
}

// A line may hold exactly m_nMaxLine characters. One more stops the reader and drops the whole
// line, so the callback never sees a shortened one.
void CDataTextReader::Append(char p_c)
{
    m_oLine.push_back(p_c);
    if (static_cast<int>(m_oLine.size()) > m_nMaxLine)
    {
        m_bStopped = true;
        m_nStopLine = m_nLineNumber + 1;
        m_oLine.clear();
    }
}

void CDataTextReader::Emit()
{
    ++m_nLineNumber;
    std::string oLine;
    // The swap hands the callback its own writable buffer and takes the storage along, so m_oLine
    // needs a new reserve.
    oLine.swap(m_oLine);
    m_oLine.reserve(static_cast<size_t>(m_nMaxLine) + 1);
    if (m_fnLine)
        m_fnLine(oLine.data(), static_cast<int>(oLine.size()), m_nLineNumber);
}

void CDataTextReader::Feed(const char* p_pData, size_t p_nSize)
{
    static constexpr unsigned char k_acBom[3] = {0xEF, 0xBB, 0xBF};
    for (size_t i = 0; i < p_nSize && !m_bStopped; ++i)
    {
        const char c = p_pData[i];
        // A UTF-8 byte-order mark at the start of the file is not text.
        if (m_nBomState >= 0)
        {
            // m_nBomState counts the mark bytes matched so far and is -1 once that is settled, so
            // a mark split between chunks is still found.
            if (static_cast<unsigned char>(c) == k_acBom[m_nBomState])
            {
                if (++m_nBomState == 3)
                    m_nBomState = -1;
                continue;
            }
            // Not a mark after all: its first bytes are text.
            const int nHeld = m_nBomState;
            // Held bytes matched the table, so they are replayed from it: EF BB 41 holds two, then
            // Take gets EF, BB and 41.
            m_nBomState = -1;
            for (int j = 0; j < nHeld && !m_bStopped; ++j)
                Take(static_cast<char>(k_acBom[j]));
        }
        Take(c);
    }
}

// The byte after a CR decides its meaning. Where CR does not end a line, "a\r\n" gives "a" and
// "a\rb" keeps the CR as text. Where it does, the line goes out at once and an LF right behind is
// swallowed, so "\r\n\n" makes two lines, not three.
void CDataTextReader::Take(char p_c)
{
    if (m_bStopped)
        return;
    if (p_c == '\0')
        m_bHasNulBytes = true;
    if (p_c == '\n')
    {
        m_bPendingCarriageReturn = false;
        // CR LF is one line end, also where a lone CR ends a line.
        if (m_bLineEndedByCarriageReturn)
        {
            m_bLineEndedByCarriageReturn = false;
            return;
        }
        Emit();
        return;
    }
    m_bLineEndedByCarriageReturn = false;
    if (m_bPendingCarriageReturn)
    {
        m_bPendingCarriageReturn = false;
        Append('\r');
        if (m_bStopped)
            return;
    }
    if (p_c == '\r')
    {
        if (m_bCarriageReturnEndsLine)
        {
            Emit();
            m_bLineEndedByCarriageReturn = true;
        }
        else
            m_bPendingCarriageReturn = true;
        return;
    }
    Append(p_c);
}

void CDataTextReader::FeedAll(const std::function<size_t(char*, size_t)>& p_fnRead, size_t p_nChunkSize)
{
    std::vector<char> oChunk(p_nChunkSize);
    while (!m_bStopped)
    {
        const size_t nRead = p_fnRead(oChunk.data(), oChunk.size());
        if (nRead == 0)
            break;
        Feed(oChunk.data(), nRead);
    }
}

// Settles what still waited for a next byte; a pending CR is dropped. An unterminated last line
// goes out only with p_bParseLastLine, and a final line end yields no extra empty line.
void CDataTextReader::Finish(bool p_bParseLastLine)
{
    // Held bytes of what looked like a byte-order mark are text.
    if (m_nBomState > 0)
    {
        static constexpr unsigned char k_acBom[3] = {0xEF, 0xBB, 0xBF};
        const int nHeld = m_nBomState;
        m_nBomState = -1;
        for (int j = 0; j < nHeld; ++j)
            Take(static_cast<char>(k_acBom[j]));
    }
    m_bPendingCarriageReturn = false;
    m_bLineEndedByCarriageReturn = false;
    if (m_bStopped)
        return;
    if (p_bParseLastLine && !m_oLine.empty())
        Emit();
    m_oLine.clear();
}

namespace
{

bool IsCSpace(char p_c)
{
    return p_c == ' ' || p_c == '\t' || p_c == '\n' || p_c == '\v' || p_c == '\f' || p_c == '\r';
}

const char* SkipSpaces(const char* p_psz)
{
    while (*p_psz != '\0' && IsCSpace(*p_psz))
        ++p_psz;
    return p_psz;
}

}  // namespace

// Text after the number is ignored, so "1.5abc" gives 1.5. On false the output is left untouched.
bool ScanDataFloat(const char* p_pszText, float* p_pfOut)
{
    const char* p = SkipSpaces(p_pszText);
    bool bNegative = false;
    if (*p == '+' || *p == '-')
    {
        bNegative = (*p == '-');
        ++p;
    }
    if (*p == '+' || *p == '-')
        return false;
    const char* pEnd = p;
    while (*pEnd != '\0')
        ++pEnd;
    float fValue = 0.0f;
    const std::from_chars_result oResult = std::from_chars(p, pEnd, fValue, std::chars_format::general);
    if (oResult.ptr == p)
        return false;
    // from_chars stores no value in this case, so strtof decides: "1e-60" becomes 0, while "1e60"
    // becomes infinity and is refused below.
    if (oResult.ec == std::errc::result_out_of_range)
    {
        // Too small rounds like strtof; too large is no number for the data.
        fValue = std::strtof(std::string(p, oResult.ptr).c_str(), nullptr);
    }
    else if (oResult.ec != std::errc())
    {
        return false;
    }
    // "nan", "inf" and overflowing values are refused: data must be finite.
    if (!std::isfinite(fValue))
        return false;
    *p_pfOut = bNegative ? -fValue : fValue;
    return true;
}

bool ScanDataInt(const char* p_pszText, int32_t* p_pnOut)
{
    const char* p = SkipSpaces(p_pszText);
    bool bNegative = false;
    if (*p == '+' || *p == '-')
    {
        bNegative = (*p == '-');
        ++p;
    }
    const char* pEnd = p;
    while (*pEnd >= '0' && *pEnd <= '9')
        ++pEnd;
    if (pEnd == p)
        return false;
    int64_t nValue = 0;
    const std::from_chars_result oResult = std::from_chars(p, pEnd, nValue, 10);
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" refused.
    // Digits too many for 64 bits already fail in from_chars.
    if (oResult.ec != std::errc() || nValue > INT32_MAX + (bNegative ? 1LL : 0LL))
        return false;
    *p_pnOut = static_cast<int32_t>(bNegative ? -nValue : nValue);
    return true;
}

bool ScanDataHex(const char* p_pszText, size_t p_nMaxChars, int32_t* p_pnOut)
{
    std::string oText;
    for (size_t i = 0; i < p_nMaxChars && p_pszText[i] != '\0'; ++i)
        oText.push_back(p_pszText[i]);
    const char* p = SkipSpaces(oText.c_str());
    bool bNegative = false;
    if (*p == '+' || *p == '-')
    {
        bNegative = (*p == '-');
        ++p;
    }
    // The prefix is skipped only with a hex digit behind it; otherwise "0x" reads as the plain
    // digit 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        const char c = p[2];
        const bool bHexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (bHexDigit)
            p += 2;
    }
    const char* pEnd = p;
    uint64_t nValue = 0;
    for (;; ++pEnd)
    {
        const char c = *pEnd;
        int nDigit = -1;
        if (c >= '0' && c <= '9')
            nDigit = c - '0';
        else if (c >= 'a' && c <= 'f')
            nDigit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nDigit = c - 'A' + 10;
        if (nDigit < 0)
            break;
        // Only the low 32 bits stay: "123456789" gives 0x23456789.
        nValue = ((nValue << 4) | static_cast<uint64_t>(nDigit)) & 0xFFFFFFFFull;
    }
    if (pEnd == p)
        return false;
    uint32_t nWord = static_cast<uint32_t>(nValue);
    // Negation wraps in unsigned arithmetic, so "-1" and "FFFFFFFF" both give -1.
    if (bNegative)
        nWord = 0u - nWord;
    *p_pnOut = static_cast<int32_t>(nWord);
    return true;
}

// A word too long for the buffer is cut, not refused: "sword" with a capacity of 4 gives "swo".
bool ScanDataWord(const char* p_pszText, char* p_pszOut, size_t p_nCapacity)
{
    if (p_nCapacity == 0)
        return false;
    const char* p = SkipSpaces(p_pszText);
    if (*p == '\0')
        return false;
    size_t n = 0;
    while (*p != '\0' && !IsCSpace(*p))
    {
        if (n + 1 < p_nCapacity)
            p_pszOut[n++] = *p;
        ++p;
    }
    p_pszOut[n] = '\0';
    return true;
}

namespace
{

std::mutex g_oDataSinkMutex;
FDataReportSink g_fnDataReportSink;
std::atomic<FDataFatalHook> g_pfnDataFatalHook{nullptr};
FDataReportSink g_fnDataLogSink;

// Text over 2047 bytes is cut. vsnprintf returns the length of the full text, so it is limited to
// what the buffer holds.
std::string FormatV(const char* p_pszFormat, va_list p_oArgs)
{
    char acBuffer[2048];
    va_list oCopy;
    va_copy(oCopy, p_oArgs);
    const int n = std::vsnprintf(acBuffer, sizeof(acBuffer), p_pszFormat, oCopy);
    va_end(oCopy);
    if (n < 0)
        return std::string();
    return std::string(acBuffer, static_cast<size_t>(n) < sizeof(acBuffer) ? static_cast<size_t>(n) : sizeof(acBuffer) - 1);
}

void Deliver(const std::string& p_oText)
{
    // The box while boxes are on, else the log and stderr: never lost.
    ErrorBoxAndLog("%s", p_oText.c_str());
    // The sink is copied under the lock and called outside it, so it can report again or replace
    // the sinks without deadlock.
    FDataReportSink fnSink;
    {
        std::lock_guard<std::mutex> oLock(g_oDataSinkMutex);
        fnSink = g_fnDataReportSink;
    }
    if (fnSink)
        fnSink(p_oText);
}

}  // namespace

void DataFileReport(const char* p_pszFormat, ...)
{
    va_list oArgs;
    va_start(oArgs, p_pszFormat);
    const std::string oText = FormatV(p_pszFormat, oArgs);
    va_end(oArgs);
    Deliver(oText);
}

void DataFileFatal(const char* p_pszFormat, ...)
{
    va_list oArgs;
    va_start(oArgs, p_pszFormat);
    const std::string oText = FormatV(p_pszFormat, oArgs);
    va_end(oArgs);
    Deliver(oText);
    static std::atomic<bool> s_bExiting{false};
    // Only the first call runs the hook, so a hook that itself ends in DataFileFatal goes straight
    // on to the exit.
    if (!s_bExiting.exchange(true))
    {
        if (FDataFatalHook pfnHook = g_pfnDataFatalHook.load())
            pfnHook();
    }
    std::fflush(nullptr);
    std::exit(1);
}

FDataFatalHook SetDataFatalHook(FDataFatalHook p_pfnHook)
{
    return g_pfnDataFatalHook.exchange(p_pfnHook);
}

void DataFileLog(const char* p_pszFormat, ...)
{
    va_list oArgs;
    va_start(oArgs, p_pszFormat);
    const std::string oText = FormatV(p_pszFormat, oArgs);
    va_end(oArgs);
    LogPrint("%s", oText.c_str());
    FDataReportSink fnSink;
    {
        std::lock_guard<std::mutex> oLock(g_oDataSinkMutex);
        fnSink = g_fnDataLogSink;
    }
    if (fnSink)
        fnSink(oText);
}

// Returns the previous sink so the caller can put it back. A report under way uses its own copy
// and may still call the old sink afterwards.
FDataReportSink SetDataReportSink(FDataReportSink p_fnSink)
{
    std::lock_guard<std::mutex> oLock(g_oDataSinkMutex);
    FDataReportSink fnPrevious = std::move(g_fnDataReportSink);
    g_fnDataReportSink = std::move(p_fnSink);
    return fnPrevious;
}

FDataReportSink SetDataLogSink(FDataReportSink p_fnSink)
{
    std::lock_guard<std::mutex> oLock(g_oDataSinkMutex);
    FDataReportSink fnPrevious = std::move(g_fnDataLogSink);
    g_fnDataLogSink = std::move(p_fnSink);
    return fnPrevious;
}

// A null or empty name gives "/", "a.dat" gives "/a.dat", and a leading slash of either kind stays
// as it is.
std::string DataRootFilePath(const char* p_pszFileName)
{
    std::string oPath = (p_pszFileName != nullptr) ? p_pszFileName : "";
    if (oPath.empty() || (oPath[0] != '/' && oPath[0] != '\\'))
        oPath.insert(oPath.begin(), '/');
    return oPath;
}

// Ask after the bytes have been fed, since Take sets the flag. ASCII text in UTF-16 has a NUL in
// every second byte.
bool ReportForeignEncoding(const CDataTextReader& p_oReader, const char* p_pszPath)
{
    if (!p_oReader.HasNulBytes())
        return false;
    DataFileReport("%s : NUL bytes, not a text file in UTF-8 or Windows-1252 (UTF-16?)", p_pszPath);
    return true;
}
