#pragma once

#include <cstdint>
#include <string>

// The data root: every data path is resolved under it and it is never written
// to. Default: the "data" folder beside the executable.
void SetDataRoot(const char* p_szDir);
std::string GetDataRoot();

// The working folder inside the data root (per thread) against which relative
// data paths resolve. Empty = the root itself. A path is taken as a data path
// (a leading separator meaning the root). Returns false for a folder outside
// the data root.
bool SetDataWorkingFolder(const char* p_szFolder);
std::string GetDataWorkingFolder(); // absolute

// Resolves a composed path to the file to open:
// - an absolute path inside the data root or one of the user folders stays in
//   that folder;
// - any other path is a data path: "/" or "\" leading means the root, otherwise
//   the working folder; "\" is a separator, "." and ".." are resolved lexically
//   and never climb above the root;
// - a missing name is matched case-insensitively, folder by folder;
// - writes under the data root go to the same path under the cache folder, and a
//   read of a name missing from the data root finds it there;
// - writes inside the user folders create the missing parent folders.
bool ResolveDataPath(const char* p_szPath, bool p_bWrite, std::string& p_sOut);
// Opens a data file for reading as ResolveDataPath finds it, with the fewest
// system calls: the path as composed is opened first and only a missing name
// goes through the case-insensitive and cache-folder search. Returns the
// descriptor of a regular file (its size and resolved path filled in), or -1
// with errno set. The caller closes it.
int OpenDataFileForRead(const char* p_szPath, uint64_t& p_rSize, std::string& p_sResolved);
// The same, for a caller that does not need the resolved path.
int OpenDataFileForRead(const char* p_szPath, uint64_t& p_rSize);

// The process's working folder ("/" when it cannot be read).
std::string CurrentDirectory();

// Lexical clean-up of an absolute or relative path: separators folded to '/',
// "." dropped, ".." removing the previous part (never above the start).
std::string NormalizePathLexically(const std::string& p_sPath);

// Drops trailing '/' and '\\' separators.
void StripTrailingSeparators(std::string& p_sPath);
// mkdir -p (mode 0700 for new folders).
bool MakeDirectories(const std::string& p_sDir);
