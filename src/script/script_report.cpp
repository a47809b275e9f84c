/*
 * Formats script diagnostics into a fixed buffer, sends them to the log or the error box, then
 * hands the trimmed text to the sink if one is installed.
 */
#include "script/script_report.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"

namespace ZunScript {
namespace {

// Created on first use, so a report made during static initialisation still finds a constructed,
// empty sink.
FScriptReportSink& Sink() {
    static FScriptReportSink s_fnSink;
    return s_fnSink;
}

std::string Trim(const char* p_pszText) {
    std::string s(p_pszText);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

void Report(const char* p_pszFormat, ...) {
    char acText[kZunBoxBufferSize];
    va_list args;
    va_start(args, p_pszFormat);
    // Text longer than the buffer is cut, still with its terminator.
    vsnprintf(acText, sizeof(acText), p_pszFormat, args);
    va_end(args);
    const std::string sLine = Trim(acText);
    LogPrint("%s", sLine.c_str());
    if (Sink()) Sink()(sLine);
}

void ReportFatal(const char* p_pszFormat, ...) {
    char acText[kZunBoxBufferSize];
    va_list args;
    va_start(args, p_pszFormat);
    vsnprintf(acText, sizeof(acText), p_pszFormat, args);
    va_end(args);
    ErrorBoxAndLog("%s", acText);
    if (Sink()) Sink()(Trim(acText));
}

FScriptReportSink SetReportSink(FScriptReportSink p_fnSink) {
    FScriptReportSink fnPrevious = std::move(Sink());
    // Assigned straight after the move, which leaves the old function unspecified.
    Sink() = std::move(p_fnSink);
    return fnPrevious;
}

}  // namespace ZunScript
