#include "network/network_context.h"

#include <cstdarg>
#include <cstdio>

#include "network/network_instance.h"
#include "network/object_manager.h"
#include "platform/log.h"

namespace Network {

namespace {
// Built on first use, so that objects constructed during static
// initialisation find it ready.
CNetworkContext& DefaultContext()
{
    static CNetworkContext s_Context;
    return s_Context;
}

CNetworkContext* g_pNetworkContext = nullptr;
}  // namespace

CNetworkContext::CNetworkContext() = default;

CNetworkContext::~CNetworkContext()
{
    {
        CScopedContext Scope(this);
        DestroyInstanceEvent();
        DestroyObjectManager();
    }
    if (g_pNetworkContext == this) g_pNetworkContext = nullptr;
}

void CNetworkContext::ReportDrop(const char* p_szFormat, ...)
{
    char szText[512];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    ++m_Drops.m_nDropped;
    m_Drops.m_szLastReason = szText;
    LogPrint("Network: message dropped: %s", szText);
}

CNetworkContext& GetContext()
{
    if (!g_pNetworkContext) g_pNetworkContext = &DefaultContext();
    return *g_pNetworkContext;
}

CNetworkContext* SetContext(CNetworkContext* p_pContext)
{
    CNetworkContext* pPrevious = &GetContext();
    g_pNetworkContext = p_pContext ? p_pContext : &DefaultContext();
    return pPrevious;
}

void SetInstanceTable(IInstanceTable* p_pTable)
{
    GetContext().m_pInstanceTable = p_pTable;
}

IInstanceTable* GetInstanceTable()
{
    return GetContext().m_pInstanceTable;
}

void SetNetworkHooks(const SNetworkHooks& p_Hooks)
{
    GetContext().m_Hooks = p_Hooks;
}

}  // namespace Network
