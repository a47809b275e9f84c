// Digests of the text data files: each loader compares the CRC-32 of its file
// with the value the build computed from the shipped file, and the main game's
// start-up refuses to go on when one of them was changed.
#pragma once

#include <cstdint>

enum EDataFile
{
    e_DataFile_GeneralVars = 0,  // "GeneralVars2.dat"
    e_DataFile_ItemVars,         // "ItemVars2.dat"
    e_DataFile_Receipes,         // "GeneralReceipes2.dat"
    e_DataFile_Count,
};

const char* GetDataFileName(EDataFile p_eFile);

// The digest of the shipped file, computed by the build.
uint32_t GetExpectedDataDigest(EDataFile p_eFile);
// Replaces the expected digest (tests and content tools).
void SetExpectedDataDigest(EDataFile p_eFile, uint32_t p_nDigest);
// Back to the digests of the build.
void ResetExpectedDataDigests();

// CRC-32 of a data file (a path under the data root); the CRC's file error
// value when it cannot be read.
uint32_t ComputeDataFileDigest(const char* p_pszDataPath);
// The loaders' check: true unless the platform variant is 0 and the file's
// digest differs from the expected one.
bool CheckDataFileDigest(EDataFile p_eFile, const char* p_pszDataPath);

// True when the tuning variables, the item catalogue and the recipe book were
// all loaded from unmodified files.
bool AreDataFilesUnmodified();
inline bool IsDataModified() { return !AreDataFilesUnmodified(); }

// The main game's start-up check. Logs "\nMainGame Check data modified\n";
// on failure logs "\n\nFAIL CRC Check" and the text below (also on stderr) and
// returns false: the caller then lets the start-up screen end, shows the
// k_pszDataModifiedBoxText box titled "Error" and exits with code 1.
bool CheckDataFilesAtStartup();

extern const char* const k_pszDataModifiedLogText;
extern const char* const k_pszDataModifiedBoxTitle;
extern const char* const k_pszDataModifiedBoxText;
