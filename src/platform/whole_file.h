#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Saves a whole file so that a failure never leaves it cut or empty: the bytes
// go to a new file beside it, which is written, flushed to the disk and closed
// (each step checked) and then renamed over the old one. On failure the old
// file is left as it was, the new one removed, and errno tells why. The
// folder is flushed too, so that the new name outlives a power cut. The new
// file is named after the file, a dot and six letters or digits; such files
// left for a minute by a write that was killed are removed by the next write
// of the same file.
bool WriteWholeFile(const char* p_szPath, const void* p_pData, size_t p_nSize);

// Reads a whole regular file of at most p_nMaxSize bytes. Nothing that is not a
// regular file is read or waited on (a FIFO, a device, a folder), nor a file
// reached through a link planted at its name. False with errno set otherwise
// (EFBIG: larger than p_nMaxSize; EINVAL: not a regular file; ELOOP: a link).
bool ReadWholeFile(const char* p_szPath, std::vector<uint8_t>& p_rOut, size_t p_nMaxSize);
