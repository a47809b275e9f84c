#pragma once

#include <cstddef>

// Saves a whole file so that a failure never leaves it cut or empty: the bytes
// go to a new file beside it, which is written, flushed to the disk and closed
// (each step checked) and then renamed over the old one. On failure the old
// file is left as it was, the new one removed, and errno tells why.
bool WriteWholeFile(const char* p_szPath, const void* p_pData, size_t p_nSize);
