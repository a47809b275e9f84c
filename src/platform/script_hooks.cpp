/*
 * Forwards calls to the script side through a table of function pointers, so callers need no
 * direct link to it. SetScriptHooks copies a whole table into g_ScriptHooks, and each ScriptCall
 * function passes its arguments unchanged to its own entry. When that entry is null, a command
 * does nothing and a query answers false. The table is a plain global without a lock, so it should
 * not be replaced while another thread makes calls.
 */
#include "platform/script_hooks.h"

namespace
{
SScriptHooks g_ScriptHooks;
} // namespace

// Replaces all entries at once: one that is null in p_rHooks is cleared, not kept. To change a
// single hook, copy the current table, alter the copy and set it.
void SetScriptHooks(const SScriptHooks& p_rHooks)
{
    g_ScriptHooks = p_rHooks;
}

// Refers to the live table, so a later SetScriptHooks shows through it; copy it to restore it
// afterwards.
const SScriptHooks& GetScriptHooks()
{
    return g_ScriptHooks;
}

namespace ScriptCall
{

// Without a hook the value is lost; nothing is stored for a hook set later.
void SetVariable(int32_t p_nVariable, int32_t p_nValue)
{
    if (g_ScriptHooks.m_pfnSetVariable != nullptr)
        g_ScriptHooks.m_pfnSetVariable(p_nVariable, p_nValue);
}

void CancelBlockDelays(uint32_t p_nBlock)
{
    if (g_ScriptHooks.m_pfnCancelBlockDelays != nullptr)
        g_ScriptHooks.m_pfnCancelBlockDelays(p_nBlock);
}

void PostMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC)
{
    if (g_ScriptHooks.m_pfnPostMessage != nullptr)
        g_ScriptHooks.m_pfnPostMessage(p_nId, p_nA, p_nB, p_nC);
}

bool QueryMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC)
{
    // The null test must stay first, as && then skips the call. False can mean a missing hook or
    // the hook's own answer.
    return g_ScriptHooks.m_pfnQueryMessage != nullptr && g_ScriptHooks.m_pfnQueryMessage(p_nId, p_nA, p_nB, p_nC);
}

bool IsInVolume(int32_t p_nVolume, int32_t p_nEntity)
{
    return g_ScriptHooks.m_pfnIsInVolume != nullptr && g_ScriptHooks.m_pfnIsInVolume(p_nVolume, p_nEntity);
}

bool IsPersoEnterPending(int32_t p_nVolume, int32_t p_nEntity)
{
    return g_ScriptHooks.m_pfnIsPersoEnterPending != nullptr && g_ScriptHooks.m_pfnIsPersoEnterPending(p_nVolume, p_nEntity);
}

bool IsPersoLeavePending(int32_t p_nVolume, int32_t p_nEntity)
{
    return g_ScriptHooks.m_pfnIsPersoLeavePending != nullptr && g_ScriptHooks.m_pfnIsPersoLeavePending(p_nVolume, p_nEntity);
}

void PostVolumePersoEnter(int32_t p_nVolume, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostVolumePersoEnter != nullptr)
        g_ScriptHooks.m_pfnPostVolumePersoEnter(p_nVolume, p_nEntity);
}

void PostVolumePersoIn(int32_t p_nVolume, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostVolumePersoIn != nullptr)
        g_ScriptHooks.m_pfnPostVolumePersoIn(p_nVolume, p_nEntity);
}

void PostVolumePersoLeave(int32_t p_nVolume, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostVolumePersoLeave != nullptr)
        g_ScriptHooks.m_pfnPostVolumePersoLeave(p_nVolume, p_nEntity);
}

// Independent of PostCollisionPersoPress: each has its own hook, and neither falls back on the
// other.
void PostCollisionPress(int32_t p_nCollision, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostCollisionPress != nullptr)
        g_ScriptHooks.m_pfnPostCollisionPress(p_nCollision, p_nEntity);
}

void PostCollisionMessageIn(int32_t p_nCollision, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostCollisionMessageIn != nullptr)
        g_ScriptHooks.m_pfnPostCollisionMessageIn(p_nCollision, p_nEntity);
}

void PostCollisionUnPress(int32_t p_nCollision, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostCollisionUnPress != nullptr)
        g_ScriptHooks.m_pfnPostCollisionUnPress(p_nCollision, p_nEntity);
}

void PostCollisionPersoPress(int32_t p_nCollision, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostCollisionPersoPress != nullptr)
        g_ScriptHooks.m_pfnPostCollisionPersoPress(p_nCollision, p_nEntity);
}

void PostCollisionPersoIn(int32_t p_nCollision, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostCollisionPersoIn != nullptr)
        g_ScriptHooks.m_pfnPostCollisionPersoIn(p_nCollision, p_nEntity);
}

// No pairing is checked here; the call is forwarded even when no press came before it.
void PostCollisionPersoUnpress(int32_t p_nCollision, int32_t p_nEntity)
{
    if (g_ScriptHooks.m_pfnPostCollisionPersoUnpress != nullptr)
        g_ScriptHooks.m_pfnPostCollisionPersoUnpress(p_nCollision, p_nEntity);
}

} // namespace ScriptCall
