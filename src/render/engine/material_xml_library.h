#pragma once

// The material XML reader is a shared module of this project, opened from the
// executable's folder when the first material file is parsed (not linked):
// the XML library and its own large dependency closure stay out of the
// process until a material is read.

#include <string>

#include "render/engine/material_xml_module.h"

namespace SarvelEngine
{

struct SMaterialXmlFunctions
{
    PFN_MaterialXmlStart m_pfnStart = nullptr;
    PFN_MaterialXmlStop m_pfnStop = nullptr;
    PFN_MaterialXmlRead m_pfnRead = nullptr;
};

// <executable's folder>/libqelbrin_material_xml.so
std::string DefaultMaterialXmlModulePath();

// Opens the module at the path and resolves its functions, all or nothing;
// false with the reason in p_rError (the path, and what was missing).
bool OpenMaterialXmlModule(const std::string& p_sPath, SMaterialXmlFunctions& p_rFunctions, std::string& p_rError);

// The module's functions, loaded on the first call (from any thread); never
// unloaded. Null when it cannot be loaded: the reason is written once, to
// stderr, Log.txt and the engine log, and later calls return null at once.
const SMaterialXmlFunctions* LoadMaterialXmlModule();
// The functions if already loaded; never loads.
const SMaterialXmlFunctions* LoadedMaterialXmlModule();
// Tests: another path for the module, taken only before the first load.
void SetMaterialXmlModulePathBeforeLoad(const std::string& p_sPath);

} // namespace SarvelEngine
