#pragma once

#include <cstdio>
#include <string>

// Files the player or a peer can place where the game reads: saves, the
// online identity and statistics, sound banks, videos, shaders, the level
// names. Every reader of such a file opens it here. The open never waits (a
// FIFO would block it until a writer comes) and only a regular file is kept:
// a FIFO, a device or a socket fails with EINVAL, a folder with EISDIR.

// open(2) of the path with p_nFlags (O_CREAT allowed, mode p_nMode). Returns
// the descriptor, in blocking mode, or -1 with errno set.
int OpenOutsideFile(const std::string& p_sPath, int p_nFlags, unsigned p_nMode = 0600);

// The same as a stdio stream ("rb", "wb", "ab", "r+b"...; a write never
// follows a link). Null with errno set on failure.
FILE* OpenOutsideStream(const std::string& p_sPath, const char* p_szMode);

// For libraries that open files by name themselves (SQLite, FFmpeg): true
// when the path names a regular file, or nothing while p_bMissingIsFine.
// Otherwise false with errno set as above (ENOENT for a missing file).
bool CheckOutsideFile(const std::string& p_sPath, bool p_bMissingIsFine);
