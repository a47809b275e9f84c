/*
 * Loads the XML reader module at run time and hands out its table of functions. The first call of
 * LoadMaterialXmlModule opens the library, checks its interface number and publishes the table;
 * later calls return the same pointer or, after a failure, null. A mutex covers that single
 * attempt and the path override, while an atomic pointer lets callers skip the lock once the table
 * is ready.
 */
#include "render/engine/material_xml_library.h"

#include <atomic>
#include <mutex>

#include <dlfcn.h>

#include "platform/log.h"
#include "platform/os/process.h"
#include "render/engine/engine_log.h"

namespace SarvelEngine
{

namespace
{
std::mutex g_LoadMutex;
std::atomic<const SMaterialXmlFunctions*> g_pLoaded{nullptr};
// Set before the attempt, so a failed load is not repeated and its reason is not written again.
// Guarded by g_LoadMutex, as is the path below.
bool g_bLoadTried = false;
std::string g_sPathBeforeLoad;
} // namespace

std::string DefaultMaterialXmlModulePath()
{
    const std::string sFolder = Os::GetExecutableFolder();
    return (sFolder.empty() ? std::string(".") : sFolder) + "/" QELBRIN_MATERIAL_XML_MODULE;
}

bool OpenMaterialXmlModule(const std::string& p_sPath, SMaterialXmlFunctions& p_rFunctions, std::string& p_rError)
{
    // Cleared first, so that a failure leaves null functions and not those of an earlier call.
    p_rFunctions = SMaterialXmlFunctions();
    p_rError.clear();
    // Never unmapped, even when closed: the XML library's dependencies keep
    // what their constructors allocated in their own globals.
    void* pHandle = ::dlopen(p_sPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (pHandle == nullptr)
    {
        const char* szWhy = ::dlerror();
        p_rError = "cannot load " + p_sPath + ": " + (szWhy != nullptr ? szWhy : "unknown error");
        return false;
    }
    // Does nothing once an error is set, so the message names the first missing symbol.
    auto Resolve = [&](const char* p_szName) -> void* {
        void* pSymbol = p_rError.empty() ? ::dlsym(pHandle, p_szName) : nullptr;
        if (pSymbol == nullptr && p_rError.empty())
            p_rError = p_sPath + " has no " + p_szName;
        return pSymbol;
    };
    const auto pfnInterface = reinterpret_cast<PFN_MaterialXmlInterface>(Resolve("qelbrin_material_xml_interface"));
    SMaterialXmlFunctions Functions;
    Functions.m_pfnStart = reinterpret_cast<PFN_MaterialXmlStart>(Resolve("qelbrin_material_xml_start"));
    Functions.m_pfnStop = reinterpret_cast<PFN_MaterialXmlStop>(Resolve("qelbrin_material_xml_stop"));
    Functions.m_pfnRead = reinterpret_cast<PFN_MaterialXmlRead>(Resolve("qelbrin_material_xml_read"));
    // The error is tested first because pfnInterface is null when its symbol was missing.
    if (p_rError.empty() && pfnInterface() != QELBRIN_MATERIAL_XML_INTERFACE)
        p_rError = p_sPath + " has interface " + std::to_string(pfnInterface()) + ", built for " +
                   std::to_string(QELBRIN_MATERIAL_XML_INTERFACE);
    if (!p_rError.empty())
    {
        ::dlclose(pHandle);
        return false;
    }
    p_rFunctions = Functions;
    return true;
}

const SMaterialXmlFunctions* LoadMaterialXmlModule()
{
    if (const SMaterialXmlFunctions* pLoaded = g_pLoaded.load(std::memory_order_acquire))
        return pLoaded;
    std::lock_guard<std::mutex> Lock(g_LoadMutex);
    // A thread that waited for the lock gets the outcome of the thread that did the load.
    if (g_bLoadTried)
        return g_pLoaded.load(std::memory_order_acquire);
    g_bLoadTried = true;
    // Static, since callers keep using the returned pointer after this call.
    static SMaterialXmlFunctions s_Functions;
    const std::string sPath = g_sPathBeforeLoad.empty() ? DefaultMaterialXmlModulePath() : g_sPathBeforeLoad;
    std::string sError;
    if (!OpenMaterialXmlModule(sPath, s_Functions, sError))
    {
        DebugPrint("Materials: the XML reader is not available, material files are not read (%s)\n", sError.c_str());
        LogPrint("Materials: the XML reader is not available, material files are not read (%s)", sError.c_str());
        EngineLog(true, true, "Materials: the XML reader is not available, material files are not read (%s)\n",
                  sError.c_str());
        return nullptr;
    }
    // The release store pairs with the acquire loads: a thread that sees the pointer also sees the
    // filled table.
    g_pLoaded.store(&s_Functions, std::memory_order_release);
    return &s_Functions;
}

const SMaterialXmlFunctions* LoadedMaterialXmlModule() { return g_pLoaded.load(std::memory_order_acquire); }

void SetMaterialXmlModulePathBeforeLoad(const std::string& p_sPath)
{
    std::lock_guard<std::mutex> Lock(g_LoadMutex);
    if (!g_bLoadTried)
        g_sPathBeforeLoad = p_sPath;
}

} // namespace SarvelEngine
