// The physical props, explosions, gas canisters, obstacles and pickups of
// the main game: what they ask of the characters, the effects, the sounds,
// the water and the tuning variables is bound here when a level opens, and
// the obstacles are set up when its load finishes (a random few in a level
// of kind 0, all of them in the others).

#include "app/main_game.h"
#include "fx/water_levels.h"
#include "fx/world_fx.h"
#include "game/npc/character_message.h"
#include "game/objects/bomb_explosion.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/obstacle.h"
#include "game/objects/prop_services.h"
#include "media/play_sound.h"
#include "network/hit_events.h"
#include "render/engine/random.h"
#include "script/general_vars.h"

#include <cstring>

namespace
{
float TuningByName(const char* p_szName)
{
    for (int i = 0; i < k_nGeneralVarCount; ++i)
    {
        const char* szName = GetGeneralVarName(i);
        if (szName != nullptr && std::strcmp(szName, p_szName) == 0)
            return GetGeneralVar(i);
    }
    return 0.0f;
}

bool BlastCharacter(int32_t p_nIndex, SBlastCharacter* p_pOut)
{
    CCharacterMessage* p = GetActiveCharacter(p_nIndex);
    if (p == nullptr)
        return false;
    p_pOut->m_pInstance = p;
    p->GetGroundPoint(&p_pOut->m_vGroundPoint);
    p_pOut->m_vPosition = p->m_vPosition;
    p_pOut->m_fRadius = p->GetRadius();
    p_pOut->m_fHeight = p->GetHeight();
    p_pOut->m_bDead = p->IsDead();
    p_pOut->m_bPlayer = p->GetCategory() == e_CategoryPlayer;
    p_pOut->m_bGenericNpc = p->GetCategory() == e_CategoryGenericNpc;
    return true;
}
} // namespace

void OpenGameProps()
{
    RegisterPhysicalProps();
    SPropServices& s = GetPropServices();
    s.m_fnTuningVar = &TuningByName;
    s.m_fnCharacterCount = [] { return GetActiveCharacterCount(); };
    s.m_fnGetCharacter = &BlastCharacter;
    s.m_fnWaterHeight = [](const SVector3& p_rAt)
    {
        float f = 0.0f;
        return FindWaterLevel(&f, p_rAt) ? f : -1.0e30f;
    };
    s.m_fnPlaySoundAt = [](int32_t p_nSound, const SVector3& p_rAt, float p_fReference, float p_fRolloff)
    {
        const float af[3] = {p_rAt.x, p_rAt.y, p_rAt.z};
        PlayGameSound3D(p_nSound, nullptr, 1.0f, 1.0f, af, p_fReference, p_fRolloff);
    };
    // A canister's blast on a character: the 48-byte hit record of an impact.
    s.m_fnImpact = [](CInstance_Game& p_rWho, const SVector3& p_rFrom, const SVector3& p_rDirection, float p_fForce)
    {
        auto* pCharacter = dynamic_cast<CCharacterMessage*>(&p_rWho);
        if (pCharacter == nullptr)
            return;
        SCharacterHitRecord r;
        r.m_nAttacker = 0;
        r.m_afA[0] = p_rDirection.x;
        r.m_afA[1] = p_rDirection.y;
        r.m_afA[2] = p_rDirection.z;
        r.m_afB[0] = p_rFrom.x;
        r.m_afB[1] = p_rFrom.y;
        r.m_afB[2] = p_rFrom.z;
        r.m_anValue[0] = 0;
        r.m_anValue[1] = -1;
        r.m_anValue[2] = NextHitSequence();
        std::memcpy(&r.m_anValue[3], &p_fForce, 4);
        r.m_anValue[4] = -1;
        pCharacter->OnImpact(&r);
    };
    s.m_fnBlastFx = [](const SVector3& p_rAt) { SpawnBigExplosionFx(p_rAt); };
    s.m_fnExplosionFx = [](const SVector3& p_rAt) { SpawnExplosionFx(p_rAt); };
    s.m_fnGasJetFx = [](const SVector3& p_rAt, const SVector3& p_rDirection, const uint8_t* p_pStop)
    { SpawnLeakJet(p_rAt, p_rDirection, p_pStop); };

    SObstacleServices& o = GetObstacleServices();
    o.m_fnLevelKind = [] { return g_pMainGame != nullptr ? g_pMainGame->m_nLevelKind : 0; };
    o.m_fnReferencePoint = [](SVector3* p_pOut)
    {
        const SPlayerList& r = GetPlayerList();
        if (r.m_nCount < 1 || r.m_apPlayers[0] == nullptr)
            return false;
        *p_pOut = r.m_apPlayers[0]->m_vPosition;
        return true;
    };
    OpenGameDecor();
}

void FinishGamePropsLoad(int32_t p_nLevelKind)
{
    // A level of kind 0 stands a random few of its blocking obstacles (the
    // level configuration's range is not read yet: one to three); the other
    // kinds stand all of them.
    if (p_nLevelKind == 0)
        CObstacle::PlaceRandom(1 + RandomInt(3), false);
    else
        CObstacle::SetAllActive(true);
    FinishGameDecorLoad();
}
