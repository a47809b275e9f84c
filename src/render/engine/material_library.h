#pragma once

#include <cstdint>

#include "render/engine/material.h"

namespace SarvelEngine
{

constexpr int32_t kMaterialFolderCount = 4;
constexpr int32_t kMaterialLibraryCapacity = 16;
constexpr int32_t kMaterialTypeNameMax = 255;
constexpr int32_t kMaterialTextureNameMax = 255;

// One entry of a material-type library; a library ends with a null name.
struct SMaterialTypeEntry
{
    const char* m_szName;
    PFN_MaterialRender m_pfnType;
};

// Sets up the XML parser once; false when the XML library can't start.
bool InitMaterialLibrary();
// Releases the parser and the XML library (end of run).
void ShutdownMaterialLibrary();
// True when the file was found, parsed and had a "material" root.
bool LoadMaterialFile(int32_t p_nMaterial, const char* p_szName, const char* p_szFolder);
// Adds a library in front of the registered ones (a full list is reported).
void RegisterMaterialLibrary(const SMaterialTypeEntry* p_pLibrary);
// Forgets every registered library (tests).
void ClearMaterialLibraries();
PFN_MaterialRender FindMaterialType(const char* p_szTypeName, const SMaterialTypeEntry* p_pLibrary);
void SetMaterialPath(int32_t p_nFolder, const char* p_szFolder);
const char* GetMaterialPath(int32_t p_nFolder);
// Material files and textures loaded so far.
int32_t GetLoadedMaterialCount();
int32_t GetLoadedTextureCount();

} // namespace SarvelEngine
