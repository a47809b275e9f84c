// The level script's entry points for the layers below the script machine
// (the engine's instances and collisions, the sound layer). The script
// library installs them at start-up; until then the calls do nothing and the
// questions answer no.
#pragma once

#include <cstdint>

struct SScriptHooks
{
    void (*m_pfnSetVariable)(int32_t p_nVariable, int32_t p_nValue) = nullptr;
    void (*m_pfnCancelBlockDelays)(uint32_t p_nBlock) = nullptr;
    void (*m_pfnPostMessage)(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC) = nullptr;
    bool (*m_pfnQueryMessage)(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC) = nullptr;
    // An entity's volume events (volume id, entity).
    bool (*m_pfnIsInVolume)(int32_t p_nVolume, int32_t p_nEntity) = nullptr;
    bool (*m_pfnIsPersoEnterPending)(int32_t p_nVolume, int32_t p_nEntity) = nullptr;
    bool (*m_pfnIsPersoLeavePending)(int32_t p_nVolume, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostVolumePersoEnter)(int32_t p_nVolume, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostVolumePersoIn)(int32_t p_nVolume, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostVolumePersoLeave)(int32_t p_nVolume, int32_t p_nEntity) = nullptr;
    // An entity's collision events (collision id, entity).
    void (*m_pfnPostCollisionPress)(int32_t p_nCollision, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostCollisionMessageIn)(int32_t p_nCollision, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostCollisionUnPress)(int32_t p_nCollision, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostCollisionPersoPress)(int32_t p_nCollision, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostCollisionPersoIn)(int32_t p_nCollision, int32_t p_nEntity) = nullptr;
    void (*m_pfnPostCollisionPersoUnpress)(int32_t p_nCollision, int32_t p_nEntity) = nullptr;
};

void SetScriptHooks(const SScriptHooks& p_rHooks);
const SScriptHooks& GetScriptHooks();

// The calls through the installed entry points.
namespace ScriptCall
{
void SetVariable(int32_t p_nVariable, int32_t p_nValue);
void CancelBlockDelays(uint32_t p_nBlock);
void PostMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC);
bool QueryMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC);
bool IsInVolume(int32_t p_nVolume, int32_t p_nEntity);
bool IsPersoEnterPending(int32_t p_nVolume, int32_t p_nEntity);
bool IsPersoLeavePending(int32_t p_nVolume, int32_t p_nEntity);
void PostVolumePersoEnter(int32_t p_nVolume, int32_t p_nEntity);
void PostVolumePersoIn(int32_t p_nVolume, int32_t p_nEntity);
void PostVolumePersoLeave(int32_t p_nVolume, int32_t p_nEntity);
void PostCollisionPress(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionMessageIn(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionUnPress(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionPersoPress(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionPersoIn(int32_t p_nCollision, int32_t p_nEntity);
void PostCollisionPersoUnpress(int32_t p_nCollision, int32_t p_nEntity);
} // namespace ScriptCall
