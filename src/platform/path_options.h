#pragma once

#include <string>

// Folder options of the command line: "--data DIR" (or "--data=DIR") and
// "--user-dir DIR" (or "--user-dir=DIR").
struct SPathOptions
{
    std::string m_sDataDir; // empty: the default data root
    std::string m_sUserDir; // empty: the XDG folders
};

// Removes the folder options from argv (argc and argv updated, argv[argc] kept
// null) and stores them. Returns false, with a message in p_sError, when an
// option lacks its folder.
bool ExtractPathOptions(int& p_nArgc, char** p_aArgv, SPathOptions& p_Options, std::string& p_sError);

// Sets the data root and the user folders from the options.
void ApplyPathOptions(const SPathOptions& p_Options);

// Both steps: what the entry point calls first. On a bad option, writes the
// message to stderr and returns false.
bool SetupFoldersFromCommandLine(int& p_nArgc, char** p_aArgv);
