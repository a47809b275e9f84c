// Tuning variables: the 404 named floats of "GeneralVars2.dat", read once at
// start-up over built-in defaults and read everywhere by index.
#pragma once

#include <cstdint>

// One row of a table of named floats.
struct SFileVar
{
    const char* m_pszName;
    float m_fValue;
    bool m_bFound;
};

constexpr int k_nGeneralVarCount = 404;
constexpr int k_nMaxVarLine = 511;

// Reads the data root's p_pszFileName ("GeneralVars2.dat") into the table.
void LoadGeneralVars(const char* p_pszFileName);
// Reads a file of named floats into any table of that shape. Returns false
// when the file cannot be opened.
bool ReadVarFile(const char* p_pszPath, int p_nCount, SFileVar* p_pTable);
// Applies one line "name: value" to every row whose name begins with the key.
void ParseVarLine(const char* p_pszLine, int p_nLength, int p_nCount, SFileVar* p_pTable);

// The value of a variable; 1.0 for an index outside 0..403.
float GetGeneralVar(int p_nIndex);
const char* GetGeneralVarName(int p_nIndex);
bool IsGeneralVarFound(int p_nIndex);
SFileVar* GetGeneralVarTable();
// Back to the built-in defaults with every found flag clear.
void ResetGeneralVars();

// Digest check of the last read: true when "GeneralVars2.dat" matched.
bool IsGeneralVarsDataCheckPassed();
