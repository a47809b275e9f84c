// Diagnostics of the script layer. Every report goes to the log; a sink can
// be installed to watch them (tools print them, tests check them).
#pragma once

#include <functional>
#include <string>

namespace ZunScript {

using FScriptReportSink = std::function<void(const std::string&)>;

// printf-style report: one log line (trailing newlines trimmed).
void Report(const char* p_pszFormat, ...) __attribute__((format(printf, 1, 2)));
// A report that must never be lost: the error box while boxes are on,
// otherwise the log and stderr.
void ReportFatal(const char* p_pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Installs a sink that sees every report after the log; returns the previous one.
FScriptReportSink SetReportSink(FScriptReportSink p_fnSink);

}  // namespace ZunScript
