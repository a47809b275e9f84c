/*
 * Logs which object took which slot or instance reference, once the objects are complete. The
 * tables call TraceObjectSlot and TraceInstanceReference, which queue a record while tracing is
 * on; a flush later checks each record against the table and writes its line. The queues are
 * shared by all contexts, so a flush handles its own context's records and puts the others back.
 * Switching the trace off stops new records but not the writing of those already queued.
 */
#include "network/network_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "network/network_instance.h"
#include "network/network_object.h"
#include "network/object_manager.h"
#include "platform/log.h"

namespace Network {

namespace {
bool g_bTrace = false;
FnTraceId g_pfnTraceId = nullptr;

// Registrations waiting for their line: the context, the slot or reference
// and the object that took it.
struct STracedSlot {
    const CNetworkContext* m_pContext;
    int32_t m_nSlot;
    int16_t m_nOwner;
    // Kept for comparison with the table. The object may be gone by the time of the flush, so this
    // pointer is not followed itself.
    const NetworkObject* m_pObject;
};
struct STracedReference {
    const CNetworkContext* m_pContext;
    uint32_t m_nReference;
    const CNetworkInstance* m_pInstance;
};
std::vector<STracedSlot> g_aSlots;
std::vector<STracedReference> g_aReferences;

std::string DemangledName(const std::type_info& p_rType)
{
    int nStatus = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. When it
    // fails, the raw type name is returned instead.
    std::unique_ptr<char, void (*)(void*)> pName(abi::__cxa_demangle(p_rType.name(), nullptr, nullptr, &nStatus),
                                                  std::free);
    return nStatus == 0 && pName ? std::string(pName.get()) : std::string(p_rType.name());
}

std::string IdPart(const CNetworkInstance& p_rInstance)
{
    uint32_t nId = 0;
    // Without an id source, or when it knows no id, the line carries no id part. An id of 255
    // gives ", id ff".
    if (!g_pfnTraceId || !g_pfnTraceId(&p_rInstance, &nId)) return {};
    char acText[32];
    std::snprintf(acText, sizeof(acText), ", id %x", nId);
    return acText;
}
}  // namespace

void SetNetworkTrace(bool p_bOn) { g_bTrace = p_bOn; }
bool IsNetworkTraceOn() { return g_bTrace; }
void SetNetworkTraceIdSource(FnTraceId p_pfnSource) { g_pfnTraceId = p_pfnSource; }

void TraceObjectSlot(CNetworkContext& p_rContext, int32_t p_nSlot, int16_t p_nOwner)
{
    if (!g_bTrace) return;
    const SObjectEntry* pEntry = GetObjectEntry(p_rContext, p_nSlot);
    if (pEntry) g_aSlots.push_back({&p_rContext, p_nSlot, p_nOwner, pEntry->m_pObject});
}

void TraceInstanceReference(CNetworkContext& p_rContext, uint32_t p_nReference, const CNetworkInstance* p_pInstance)
{
    if (g_bTrace) g_aReferences.push_back({&p_rContext, p_nReference, p_pInstance});
}

void FlushNetworkTrace(CNetworkContext& p_rContext)
{
    if (g_aSlots.empty() && g_aReferences.empty()) return;
    // Each list is written in the order the registrations happened.
    std::vector<STracedSlot> aOthers;
    for (const STracedSlot& r : g_aSlots) {
        if (r.m_pContext != &p_rContext) {
            aOthers.push_back(r);
            continue;
        }
        const SObjectEntry* pEntry = GetObjectEntry(p_rContext, r.m_nSlot);
        NetworkObject* pObject = pEntry ? pEntry->m_pObject : nullptr;
        // An empty slot, or one now held by another object, means the recorded object has left it.
        // Asking the present holder for its class would log the wrong one.
        if (!pObject || pObject != r.m_pObject) {
            LogPrint("Network trace: slot %d taken (owner %d), freed before its class was known\n", r.m_nSlot,
                     int(r.m_nOwner));
            continue;
        }
        // Works across the two unrelated bases because the object is complete by now; during its
        // NetworkObject constructor the cast could not have found the derived class.
        const CNetworkInstance* pInstance = dynamic_cast<const CNetworkInstance*>(pObject);
        const std::string sInstance =
            pInstance ? ", instance " + std::to_string(pInstance->GetInstanceRef().m_anWord[0]) + IdPart(*pInstance)
                      : std::string();
        LogPrint("Network trace: slot %d %s (owner %d)%s\n", r.m_nSlot, pObject->GetClassName(), int(r.m_nOwner),
                 sInstance.c_str());
    }
    // Leaves the records of other contexts queued for their own flush.
    g_aSlots.swap(aOthers);
    FlushTracedReferences(p_rContext);
}

void FlushTracedReferences(CNetworkContext& p_rContext)
{
    std::vector<STracedReference> aOthers;
    for (const STracedReference& r : g_aReferences) {
        if (r.m_pContext != &p_rContext) {
            aOthers.push_back(r);
            continue;
        }
        // The registry may have been emptied since the record was made, so the reference is
        // checked against the present count before it is used as an index.
        const CNetworkInstance* pInstance = r.m_nReference < static_cast<uint32_t>(p_rContext.m_nInstanceCount)
                                                ? p_rContext.m_apInstances[r.m_nReference]
                                                : nullptr;
        if (!pInstance || pInstance != r.m_pInstance) {
            LogPrint("Network trace: instance %u taken, gone before its class was known\n", r.m_nReference);
            continue;
        }
        LogPrint("Network trace: instance %u %s%s\n", r.m_nReference, DemangledName(typeid(*pInstance)).c_str(),
                 IdPart(*pInstance).c_str());
    }
    g_aReferences.swap(aOthers);
}

void FlushNetworkTrace() { FlushNetworkTrace(GetContext()); }

}  // namespace Network
