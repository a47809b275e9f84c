// Loading of the text data files in the main game's order: tuning variables,
// the "#define" header, the item catalogue and the recipe book.
#pragma once

class CDefineTable;

// The program's "#define" header under the data root.
constexpr const char* k_pszDefineHeaderPath = "/Layer1/Common.H";
constexpr const char* k_pszGeneralVarsFileName = "GeneralVars2.dat";

// Creates the program's define table (g_pDefineTable) when there is none and
// loads the header with an empty filter.
CDefineTable* LoadProgramDefineTable(const char* p_pszPath = k_pszDefineHeaderPath);
// The four loads in order; the catalogue and the recipe book become the
// globals g_pObjectDescriptorManager and g_pRecipeBook. The game starts its
// job workers between the tuning variables and the rest (the callback).
void LoadTextDataFiles(void (*p_pfnAfterTuningVariables)() = nullptr);
// Deletes the recipe book, the catalogue and the define table made above, and
// puts the tuning variables back to their defaults (tools and tests).
void ReleaseTextDataFiles();
