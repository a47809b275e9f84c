#pragma once

// Reports a failure of the thread layer to "Log.txt" and the debugger output.
void ReportThreadError(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));
