/*
 * Translates between the ids that controls and their events carry and the character objects that
 * the subclasses work with. ControlIdOf turns a character into an id on the way out, through
 * TakeControl; FindControlCharacter turns an id back into a character on the way in, for the
 * overloads that take an id. Both rely on the shared hooks, which say which machine plays which
 * character and stay empty until they are filled in.
 */
#include "game/objects/perso_control_instance.h"

#include "scene/world/vantor_world.h"

SControlPlayerHooks& GetControlPlayerHooks()
{
    static SControlPlayerHooks s_Hooks;
    return s_Hooks;
}

CInstance_Game* FindControlCharacter(int32_t p_nCharacterId)
{
    if (p_nCharacterId < 0)
        return nullptr;
    CInstance_Game* pCharacter = nullptr;
    // Ids 0xFFFF00 to 0xFFFF03 mean the players of machines 0 to 3, so 0xFFFF02 asks the hook for
    // machine 2. An id in this range is not looked up in the world, even when the hook is unset.
    if (p_nCharacterId >= kPlayerOfMachineId && p_nCharacterId < kPlayerOfMachineId + kPlayerOfMachineCount)
    {
        const SControlPlayerHooks& h = GetControlPlayerHooks();
        if (h.m_fnPlayerOfMachine)
            pCharacter = h.m_fnPlayerOfMachine(p_nCharacterId - kPlayerOfMachineId);
    }
    else if (g_pVantorWorld != nullptr)
        pCharacter = dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nCharacterId)));
    if (pCharacter == nullptr || pCharacter->GetCategory() != e_CategoryPlayer)
        return nullptr;
    return pCharacter;
}

int32_t ControlIdOf(const CInstance_Game* p_pCharacter)
{
    if (p_pCharacter == nullptr)
        return -1;
    const SControlPlayerHooks& h = GetControlPlayerHooks();
    const int32_t nMachine =
        p_pCharacter->GetCategory() == e_CategoryPlayer && h.m_fnMachineOfPlayer ? h.m_fnMachineOfPlayer(*p_pCharacter) : -1;
    // A machine number outside 0 to 3 has no reserved id, so the character goes by its world
    // index, as it does when no machine plays it.
    if (nMachine >= 0 && nMachine < kPlayerOfMachineCount)
        return kPlayerOfMachineId + nMachine;
    return static_cast<int32_t>(p_pCharacter->GetIndex());
}

bool CLevelControlUsers::IsPlayerCharacter(int32_t p_nInstanceId)
{
    return FindControlCharacter(p_nInstanceId) != nullptr;
}

SVector3 CLevelControlUsers::GetPosition(int32_t p_nInstanceId)
{
    // The character lookup comes first because it understands the machine ids; other instances are
    // then found by world id, and the origin stands for none.
    if (const CInstance_Game* pCharacter = FindControlCharacter(p_nInstanceId))
        return pCharacter->m_vPosition;
    if (p_nInstanceId < 0 || g_pVantorWorld == nullptr)
        return SVector3{0, 0, 0};
    const CVantorInstance* pInstance = g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nInstanceId));
    return pInstance != nullptr ? pInstance->m_vPosition : SVector3{0, 0, 0};
}

CLevelControlUsers& GetLevelControlUsers()
{
    static CLevelControlUsers s_Users;
    return s_Users;
}

CPersoControlInstance::CPersoControlInstance() : CInstance_Game(false)
{
    // The users object is a function-local static, so it exists before the first control needs it
    // and is shared by them all.
    SetUsers(&GetLevelControlUsers());
}

void CPersoControlInstance::GetCharacterPoint(SVector3* p_pPoint, CInstance_Game* p_pCharacter)
{
    *p_pPoint = p_pCharacter != nullptr ? p_pCharacter->m_vPosition : SVector3{0, 0, 0};
}

void CPersoControlInstance::Activate(int32_t p_nUser, int32_t p_nUseCode)
{
    if (CInstance_Game* pCharacter = FindControlCharacter(p_nUser))
        Activate(pCharacter, p_nUseCode);
}

bool CPersoControlInstance::CanActivate(int32_t p_nUser, float* p_pDistanceSq, float* p_pDot, float* p_pAngleLimit)
{
    CInstance_Game* pCharacter = FindControlCharacter(p_nUser);
    // When the id names no player character the three outputs are left unwritten, so a caller may
    // read them only after a true result.
    return pCharacter != nullptr && CanActivate(pCharacter, p_pDistanceSq, p_pDot, p_pAngleLimit);
}

float CPersoControlInstance::GetUseCost(int32_t p_nUser)
{
    CInstance_Game* pCharacter = FindControlCharacter(p_nUser);
    // A cost of 0 also stands for an unknown user; it is CanActivate that refuses one.
    return pCharacter != nullptr ? GetUseCost(pCharacter) : 0.0f;
}

bool CPersoControlInstance::IsExclusive(int32_t p_nUser)
{
    CInstance_Game* pCharacter = FindControlCharacter(p_nUser);
    return pCharacter != nullptr && IsExclusive(pCharacter);
}

void CPersoControlInstance::GetCharacterPoint(SVector3* p_pPoint, int32_t p_nUser)
{
    GetCharacterPoint(p_pPoint, FindControlCharacter(p_nUser));
}

void CPersoControlInstance::TakeControl(CInstance_Game* p_pCharacter, int32_t p_nUseCode)
{
    // Peers name a player character by its machine, another by the index
    // part of its id.
    if (p_pCharacter != nullptr)
        TakeControl(ControlIdOf(p_pCharacter), p_nUseCode);
}
