// Death, corpse and loot of the generic NPCs: the kill and its experience,
// the dying and dead states, the corpse that dissolves once it may go, the
// loot sent once per life by the host, and burning with the rain that puts
// it out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/fx_decal.h"
#include "fx/weather.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/generic_npc_messages.h"
#include "game/objects/level_object_factory.h"
#include "game/npc/npc_pool.h"
#include "game/npc/threat_table.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "game/objects/virtual_npc_spawner.h"
#include "network/saves/stats_steam.h"
#include "network/network_instance.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/world_item_manager.h"
#include "script/gameplay/xp_manager.h"
#include "script/object_descriptor_manager.h"

namespace
{
// The first of the global bank's four large blood stains.
constexpr int32_t kLargeBloodStainTextures = 65552;

float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}
bool g_bQuickCorpses = false;
float DefaultRain() { return GetMeteoRainAmount(); }
FRainStrength g_fnRain = &DefaultRain;

bool OwnsNpcs() { return GetCharacterServices().m_fnIsHostOrOffline(); }

void CountStatInService(int32_t p_nStat)
{
    if (Saves::CStatsSteam* pStats = Saves::GetStatsSteam())
        pStats->AddInt(p_nStat, 1);
}
FNpcStatCounter g_fnCountStat = &CountStatInService;
bool PlayerFlagInSession(int32_t p_nPlayer, int32_t p_nFlag) { return ::HasPlayerFlag(p_nFlag, p_nPlayer); }
FNpcPlayerFlag g_fnPlayerFlag = &PlayerFlagInSession;
SNetworkInstanceRef g_TowerDefenceManager;

// Statistic counted when an NPC of kind 23 kills a generic NPC.
constexpr int32_t kStatKilledByKind23 = 48;
constexpr int32_t kKillerKindCounted = 23;
// The burn rate of a player instigator with this player flag.
constexpr int32_t kPlayerFlagHotterFire = 20;
constexpr float kHotterFireFactor = 1.5f;
// The blood decal textures and how far from the NPC one lands.
constexpr int32_t kBloodDecalTexture = 65556;
constexpr int32_t kBloodDecalTextures = 4;
bool IsPlayerCharacter(CInstance_Game* p) { return p != nullptr && p->GetCategory() == e_CategoryPlayer; }

// The part drop of the zombie kinds, in draw order; the weights sum to 100.
struct SPartDrop
{
    const char* m_szItem;
    int32_t m_nWeight;
    int32_t m_nCount;
};
constexpr SPartDrop kPartDrops[] = {
    {"COGWHEEL", 5, 1},
    {"REMOTE_SPARE_PART", 5, 1},
    {"WEAPON_PART_SHORT_TUBE", 5, 1},
    {"WEAPON_PART_BOTTLE", 5, 1},
    {"WEAPON_PART_MOTOR", 2, 1},
    {"WEAPON_PART_HARDWARE", 5, 1},
    {"BARRICADE_RESSOURCE_METAL", 2, 1},
    {"BARRICADE_RESSOURCE_FENCE", 7, 1},
    {"BARRICADE_RESSOURCE_WOOD", 10, 1},
    {"AMMO_HANDMADE_GUNS", 54, 100},
};

// The dying time of 16 to 17 s, or 1 to 2 s when nothing is under the body.
float DyingTime(CGenericNpc& p_rNpc)
{
    const SVector3 p = p_rNpc.m_vPosition;
    const SGroundProbe g = ProbeCharacterGround({p.x, p.y + 50.0f, p.z});
    const float fBase = g.m_nKind == 0 ? 1.0f : p_rNpc.m_fDyingTime;
    return fBase + RandomUnit();
}
} // namespace

void SetQuickCorpses(bool p_bQuick) { g_bQuickCorpses = p_bQuick; }
bool GetQuickCorpses() { return g_bQuickCorpses; }
void SetNpcRainStrength(FRainStrength p_fnRain) { g_fnRain = p_fnRain != nullptr ? p_fnRain : &DefaultRain; }
void SetNpcStatCounter(FNpcStatCounter p_fnCount) { g_fnCountStat = p_fnCount != nullptr ? p_fnCount : &CountStatInService; }
void SetNpcPlayerFlagQuery(FNpcPlayerFlag p_fnQuery)
{
    g_fnPlayerFlag = p_fnQuery != nullptr ? p_fnQuery : &PlayerFlagInSession;
}
void SetTowerDefenceManagerRef(const SNetworkInstanceRef& p_rRef) { g_TowerDefenceManager = p_rRef; }

bool CGenericNpc::IsSpecialKillHit(int32_t p_nDamageType, bool p_bSpecial)
{
    return p_bSpecial || p_nDamageType == 19 || p_nDamageType == 28;
}

int32_t CGenericNpc::PickHitSounds(int32_t p_nDamageType, bool p_bSpecial, bool p_bFlagB, bool p_bFlagC,
                                   int32_t (*p_fnRandom)(int32_t), SHitSound p_aOut[2])
{
    const auto One = [&](int32_t p_nBase, int32_t p_nRange, float p_fVolume = 0.8f)
    {
        p_aOut[0].m_nSound = p_nBase + p_fnRandom(p_nRange);
        p_aOut[0].m_fVolume = p_fVolume;
        return 1;
    };
    switch (p_nDamageType)
    {
    case 2:
        if (!p_bSpecial)
            return p_bFlagC ? One(267, 4) : One(271, 6);
        return p_bFlagB ? One(277, 4) : One(233, 4);
    case 3:
        if (!p_bSpecial)
            return p_bFlagC ? One(237, 4) : One(241, 4);
        return p_bFlagB ? One(245, 4) : One(394, 4);
    case 4:
    case 5:
    case 7:
        if (!p_bSpecial)
            return p_bFlagC ? One(252, 4) : One(256, 5);
        return p_bFlagB ? One(261, 3) : One(229, 4, 1.0f);
    case 6:
    case 8:
    case 14:
        if (!p_bSpecial)
            return p_bFlagC ? One(214, 3) : One(217, 3);
        return p_bFlagB ? One(220, 3) : One(226, 3);
    case 12:
        if (p_bFlagC)
            return One(699, 3);
        return One(691, 4);
    case 13:
        if (!p_bFlagC)
            return One(691, 4);
        One(394, 4, 1.0f);
        p_aOut[1].m_nSound = 699 + p_fnRandom(3);
        p_aOut[1].m_fVolume = 0.8f;
        return 2;
    default:
        return 0;
    }
}

void CGenericNpc::PlayHitSound(int32_t p_nDamageType, bool p_bSpecial, bool, bool p_bFlagB, bool p_bFlagC)
{
    if (p_nDamageType == 7)
    {
        const float fNow = CharacterNow();
        if (m_fLastRapidHitSoundTime >= 0.0f && fNow - m_fLastRapidHitSoundTime < 0.1f)
            return;
        m_fLastRapidHitSoundTime = fNow;
    }
    SHitSound aSounds[2];
    const int32_t n = PickHitSounds(p_nDamageType, p_bSpecial, p_bFlagB, p_bFlagC, &RandomInt, aSounds);
    SCharacterServices& rServices = GetCharacterServices();
    for (int32_t i = 0; i < n && rServices.m_fnPlaySoundAt; ++i)
        rServices.m_fnPlaySoundAt(aSounds[i].m_nSound, m_vPosition, aSounds[i].m_fVolume, 1.0f, 300.0f, 1.5f);
}

void CGenericNpc::Die(CInstance_Game* p_pKiller, int32_t p_nFlag)
{
    if (!OwnsNpcs() || m_nState == e_NpcStateDying || m_nState == e_NpcStateDead || m_nState == e_NpcStateRemoved ||
        m_bOutOfPlay)
        return;
    // Only a player is credited by name; without one the nearest player. A
    // kill by an NPC of kind 23 counts in the statistics.
    CInstance_Game* pKiller = IsPlayerCharacter(p_pKiller) ? p_pKiller : nullptr;
    if (p_pKiller != nullptr && pKiller == nullptr && p_pKiller->GetKind() == kKillerKindCounted)
        g_fnCountStat(kStatKilledByKind23);
    CInstance_Game* pCredited = pKiller;
    if (pCredited == nullptr)
    {
        const SPlayerList& rPlayers = GetPlayerList();
        float fBest = 0.0f;
        for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
        {
            CInstance_Game* p = rPlayers.m_apPlayers[i];
            if (p == nullptr)
                continue;
            const float d = DistanceSq(p->m_vPosition, m_vPosition);
            if (pCredited == nullptr || d < fBest)
            {
                pCredited = p;
                fBest = d;
            }
        }
    }
    if (m_Tuning.m_nKillXp > 0 && g_pXPManager != nullptr && pCredited != nullptr)
    {
        const int32_t nPlayer = CThreatTable::PlayerIndexOf(pCredited);
        if (nPlayer >= 0)
            g_pXPManager->AddXP(nPlayer, m_Tuning.m_nKillCategory, m_Tuning.m_nKillXp,
                                static_cast<int32_t>(CVantorInstance::GetIndex()), m_bSpecialKill, m_bBurnedToDeath);
    }
    m_fHealth = std::min(m_fHealth, 0.0f);
    m_StartDeadEvent.Send(pKiller != nullptr ? static_cast<int32_t>(pKiller->GetIndex()) : -1, p_nFlag != 0);
}

void CGenericNpc::DieWithoutAnimation(int32_t p_nValue, int32_t p_nFlag)
{
    m_StartDeadWithoutAnimEvent.Send(p_nValue, p_nFlag != 0);
}

void CGenericNpc::OnStartDeadEvent(int32_t p_nKiller, bool p_bFlag)
{
    if (m_nState != e_NpcStateDead)
    {
        PlayAnimation(3005 + RandomInt(4), false);
    }
    // The same fields go to the event without animation, run here only.
    m_StartDeadWithoutAnimEvent.m_nKiller = p_nKiller;
    m_StartDeadWithoutAnimEvent.m_bFlag = p_bFlag;
    m_StartDeadWithoutAnimEvent.m_nDeathStyle = m_nDeathStyle;
    m_StartDeadWithoutAnimEvent.OnTrigger();
    OnDeathAnimationStarted();
}

void CGenericNpc::OnStartDeadWithoutAnimEvent(int32_t p_nStyle)
{
    m_nDeathStyle = p_nStyle;
    StartDying();
}

void CGenericNpc::StartDying()
{
    if (m_bLaunched != 0)
        m_bLaunchedCorpse = true;
    DropAttackSlot();
    m_fFadeTarget = 0.0f;
    // From here on each machine runs its own death states.
    m_bApplyReplicatedAnims = false;
    m_bFollowHostStates = false;
    m_fHealth = std::min(m_fHealth, 0.0f);
    m_fDeadTime = 0.0f;
    SetState(e_NpcStateDying);
    SetTarget(nullptr);
    m_fStateTimer = DyingTime(*this);
    m_fCorpseFadeTime = 0.0f;
    m_fCorpseCheckTimer = 0.0f;
    m_bCorpseHidden = false;
    m_fCorpseShade = 1.0f;
    // The virtual spawner that placed the NPC frees its slot as a kill.
    if (auto* pSpawner = dynamic_cast<CVirtualNpcSpawner*>(m_pSpawner))
        pSpawner->ReleaseNpc(static_cast<int32_t>(m_nId), true);
    if (m_bNotifyOnDeath && OwnsNpcs())
    {
        m_bNotifyOnDeath = false;
        SNetMsgInt16 Id;
        Id.m_nValue = static_cast<int16_t>(CVantorInstance::GetIndex());
        if (g_TowerDefenceManager.m_anWord[0] == 0xFFFFFFFFu)
            LogPrint("Generic NPC %x: no tower-defence manager for its death notice\n", m_nId);
        else
            SendInstanceMessage(g_TowerDefenceManager, e_NpcMsgDeathNotice, &Id);
    }
}

void CGenericNpc::EnterDying()
{
    if (!OwnsNpcs())
    {
        DieWithoutAnimation(0, 0);
        m_fHealth = std::min(m_fHealth, 0.0f);
    }
    m_bCorpse = true;
    m_fStateTimer = DyingTime(*this);
}

void CGenericNpc::OnDeathAnimationStarted()
{
    if (!HasRagdoll())
    {
        // Without a ragdoll the body stays dying and the host drops the loot.
        DropLootOnce();
        return;
    }
    if (m_Tuning.m_bGroundCheckAtDeath != 0)
    {
        const SGroundProbe g = ProbeCharacterGround({m_vPosition.x, m_vPosition.y + 50.0f, m_vPosition.z});
        if (g.m_nKind == 3 && m_vPosition.y - g.m_fHeight < 30.0f)
            return;
    }
    BecomeDead();
}

void CGenericNpc::BecomeDead()
{
    m_bApplyReplicatedAnims = false;
    m_bFollowHostStates = false;
    SetState(e_NpcStateDead);
    StartRagdoll();
}

void CGenericNpc::UpdateDeathStates()
{
    const float dt = m_fFrameTime;
    if (m_nState == e_NpcStateDying)
    {
        // The dying time runs at the same pace on every machine; the body
        // fades in its last second.
        m_fStateTimer -= dt;
        if (m_fStateTimer < 1.0f)
            m_fFadeTarget = std::clamp(1.0f - m_fStateTimer, 0.0f, 1.0f);
    }
    else if (m_nState == e_NpcStateDead)
    {
        m_fStateTimer += dt;
        UpdateRagdoll();
    }
    else
        return;
    // The arrows stuck in the body fall 1 s into the death.
    if (m_nState == e_NpcStateDying && m_fDeadTime < 1.0f && m_fDeadTime + dt >= 1.0f)
        DropStuckArrows();
    m_fDeadTime += dt;
    if (m_fDeadTime > 2.0f)
        PutOutFire();
    CleanUpDeadBodyArrows();
    m_fCorpseShade = std::max(0.0f, m_fCorpseShade - dt / 3.0f);
    UpdateCorpse();
}

void CGenericNpc::UpdateCorpse()
{
    // The corpse may go once the dying time ran out, or 6 s into the dead
    // state (1 s with the quick-corpse flag).
    bool bMayGo = false;
    if (m_nState == e_NpcStateDying)
        bMayGo = m_fStateTimer <= 0.0f;
    else if (m_nState == e_NpcStateDead)
        bMayGo = m_fStateTimer >= (g_bQuickCorpses ? 1.0f : 6.0f);
    if (!bMayGo)
        return;
    if (!m_bCorpseHidden)
    {
        m_fCorpseCheckTimer -= m_fFrameTime;
        if (m_fCorpseCheckTimer <= 0.0f)
        {
            m_fCorpseCheckTimer += 2.0f + 2.0f * RandomUnit();
            CheckCorpseVisibility();
        }
        if (!m_bCorpseHidden)
            return;
    }
    m_fCorpseFadeTime += m_fFrameTime;
    float fProgress = 1.0f, fOpacity = 1.0f;
    if (m_fCorpseFadeTime < 2.0f)
        fProgress = m_fCorpseFadeTime * 0.5f;
    else
        fOpacity = std::max(0.0f, 1.0f - (m_fCorpseFadeTime - 2.0f));
    SetDissolve(fProgress, fOpacity, -1, false);
    if (GetGenericNpcObserver() != nullptr)
        GetGenericNpcObserver()->OnDissolve(*this, fProgress, fOpacity);
    if (m_fCorpseFadeTime >= 3.0f)
    {
        // The killed event takes effect where the NPC is owned.
        if (OwnsNpcs() && !m_bKilledHandled)
        {
            m_bKilledHandled = true;
            OnKilled();
        }
        m_KilledEvent.Send();
    }
}

void CGenericNpc::CheckCorpseVisibility()
{
    if (m_bCorpseHidden)
        return;
    SLevelObjectServices& rServices = GetLevelObjectServices();
    SVector3 vEye = {0, 0, 0}, vForward = {0, 0, 1};
    const bool bCamera = rServices.m_fnCameraFrame && rServices.m_fnCameraFrame(&vEye, &vForward);
    const SGroundProbe g = ProbeCharacterGround({m_vPosition.x, m_vPosition.y + 50.0f, m_vPosition.z});
    if (g_bQuickCorpses || !bCamera || DistanceSq(vEye, m_vPosition) > 5000.0f * 5000.0f || g.m_nKind == 0)
    {
        m_bCorpseHidden = true;
        return;
    }
    if (!m_bDrawnThisFrame)
        return;
    // A drawn corpse goes only when the screen is crowded with NPCs.
    int32_t nOnScreen = 0;
    for (CGenericNpc* p = g_pGenericNpcList; p != nullptr; p = p->m_pNextGenericNpc)
    {
        if (p->m_bOutOfPlay || p->m_bCorpseHidden || !p->m_bDrawnThisFrame)
            continue;
        const SVector3 vMiddle = {p->m_vPosition.x, p->m_vPosition.y + 0.5f * p->GetHeight(), p->m_vPosition.z};
        float fX = 0.0f, fY = 0.0f;
        if (rServices.m_fnProjectToScreen && rServices.m_fnProjectToScreen(vMiddle, &fX, &fY) && fX >= 0.0f &&
            fX <= 1280.0f && fY >= 0.0f && fY <= 720.0f)
            ++nOnScreen;
    }
    if (nOnScreen >= 11)
        m_bCorpseHidden = true;
}

void CGenericNpc::OnKilledEvent()
{
    m_nState = e_NpcStateRemoved;
    m_fFadeTarget = 1.0f;
    DropAttackSlot();
    SetTarget(nullptr);
    PutOutFire();
    ReleaseAttachedItems();
    // Gone, not killed: a slot still held (a recycled NPC) is simply freed.
    if (auto* pSpawner = dynamic_cast<CVirtualNpcSpawner*>(m_pSpawner))
        pSpawner->ReleaseNpc(static_cast<int32_t>(m_nId), false);
    RemoveFromWorld();
    m_bInterpolate = false;
    // The corpse's pieces go off with it.
    m_Ragdoll.Drop();
    if (GetGenericNpcObserver() != nullptr)
        GetGenericNpcObserver()->OnPool(*this, "removed");
}

void CGenericNpc::OnKilled()
{
    // A body that never started the dying animation (a kind's own death)
    // still drops its loot once.
    DropStuckArrows();
    DropLootOnce();
    // A special kill leaves blood under the chest.
    if (m_bSpecialKill && g_pFxDecal != nullptr)
    {
        const SVector3 vChest = {m_vPosition.x, m_vPosition.y + 0.7f * GetHeight(), m_vPosition.z};
        g_pFxDecal->Add(vChest, {0.0f, -1.0f, 0.0f}, 6.28f * RandomUnit(), kLargeBloodStainTextures + RandomInt(4), 10.0f,
                        RandomInt(2) == 1, RandomInt(2) == 1, false, 0.0f, 0.0f, 60.0f);
    }
}

void CGenericNpc::CleanUpDeadBodyArrows()
{
    // Arrows picked up from the body (the world-item manager no longer
    // knows them) are taken off it on every machine.
    if (g_pWorldItemManager == nullptr)
        return;
    int32_t nSlot = -1;
    if (m_nArrowItem >= 0 && !g_pWorldItemManager->FindItem(m_nArrowItem, &nSlot))
    {
        m_nArrowItem = -1;
        SendInstanceMessage(GetInstanceRef(), e_NpcMsgRemoveArrows, nullptr);
    }
    if (m_nFireArrowItem >= 0 && !g_pWorldItemManager->FindItem(m_nFireArrowItem, &nSlot))
    {
        m_nFireArrowItem = -1;
        SendInstanceMessage(GetInstanceRef(), e_NpcMsgRemoveFireArrows, nullptr);
    }
}

void CGenericNpc::DropStuckArrows()
{
    if (!OwnsNpcs() || m_bArrowsDropped)
        return;
    m_bArrowsDropped = true;
    const int32_t nFireArrow =
        g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName("AMMO_BOW_FIRE") : -1;
    const std::pair<int32_t, int32_t> aDrops[] = {{g_nStandardArrowItem, m_nArrowsStuck},
                                                  {nFireArrow, m_nFireArrowsStuck}};
    for (const auto& [nItem, nCount] : aDrops)
    {
        if (nItem < 0 || nCount < 1)
            continue;
        LogPrint("Generic NPC %x: %d arrows of item %d fall\n", m_nId, nCount, nItem);
        PlaceWorldItemHere(nItem, nCount);
    }
}

void CGenericNpc::DropLootOnce()
{
    if (!OwnsNpcs() || m_bLootSent)
        return;
    m_bLootSent = true;
    DropLoot();
}

bool CGenericNpc::PickRandomPart(int32_t p_nDraw, const char** p_pszItem, int32_t* p_pnCount)
{
    int32_t n = p_nDraw;
    for (const SPartDrop& r : kPartDrops)
    {
        if (n < r.m_nWeight)
        {
            *p_pszItem = r.m_szItem;
            *p_pnCount = r.m_nCount;
            return true;
        }
        n -= r.m_nWeight;
    }
    return false;
}

void CGenericNpc::DropRandomPart()
{
    const char* szItem = nullptr;
    int32_t nCount = 0;
    const int32_t nDraw = GetSharedPercentDeck(e_DeckGenericNpcLoot).Draw();
    if (!PickRandomPart(nDraw, &szItem, &nCount))
    {
        LogPrint("Generic NPC %x: loot draw %d drops nothing\n", m_nId, nDraw);
        return;
    }
    const int32_t nItem = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(szItem) : -1;
    SendLoot(nItem, nCount);
}

void CGenericNpc::SendLoot(int32_t p_nItem, int32_t p_nCount)
{
    // An item the catalogue lacks, or an empty stack, is no drop.
    if (!OwnsNpcs() || p_nItem < 0 || p_nCount < 1)
        return;
    if (GetGenericNpcObserver() != nullptr)
        GetGenericNpcObserver()->OnLoot(*this, p_nItem, p_nCount);
    LogPrint("Generic NPC %x: loot item %d x %d\n", m_nId, p_nItem, p_nCount);
    PlaceWorldItemHere(p_nItem, p_nCount);
}

// A stack of the item laid where the NPC stands, hidden until the world item
// manager shows it, replaceable, credited to this NPC.
void CGenericNpc::PlaceWorldItemHere(int32_t p_nItem, int32_t p_nCount)
{
    if (g_pWorldItemManager == nullptr)
        return;
    SNetMsgAddGameplayElement Msg;
    Msg.m_nItem = p_nItem;
    Msg.m_nCount = p_nCount;
    Msg.m_afPosition[0] = m_vPosition.x;
    Msg.m_afPosition[1] = m_vPosition.y;
    Msg.m_afPosition[2] = m_vPosition.z;
    Msg.m_bVisible = 0;
    Msg.m_bReplaceable = 1;
    Msg.m_nAdder = static_cast<int32_t>(GetInstanceRef().m_anWord[0]);
    SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemAdd, &Msg);
}

// ---- Burning ----

void CGenericNpc::Ignite(int32_t p_nIgniterId, int32_t p_nFireKind)
{
    if (IsDead() || m_bFireBurning)
        return;
    if (p_nIgniterId >= 0 && OwnsNpcs())
    {
        // A target already chosen keeps the threat table as it is.
        CThreatTable* pThreat = GetThreatTable();
        if (GetTarget() == nullptr)
        {
            CCharacterMessage* pIgniter = GetCharacterById(p_nIgniterId);
            if (pIgniter != nullptr && pIgniter != this && pThreat != nullptr)
                pThreat->AddThreat(pIgniter, 3.0f);
            RememberInstigator(p_nIgniterId);
        }
    }
    // Every machine sets the effect burning (message 65 with the fire kind).
    SNetMsgByte Kind;
    Kind.m_nValue = static_cast<uint8_t>(p_nFireKind);
    if (!SendInstanceMessage(GetInstanceRef(), e_NpcMsgIgnite, &Kind))
        SetFireBurning(p_nFireKind);
}

void CGenericNpc::RememberInstigator(int32_t p_nId)
{
    if (p_nId < 0 || m_bFireBurning)
        return;
    CCharacterMessage* p = GetPlayerById(p_nId);
    if (p != nullptr)
        m_pInstigator = p;
}

float CGenericNpc::GetBurnRate()
{
    const int32_t nPlayer = m_pInstigator != nullptr ? CThreatTable::PlayerIndexOf(m_pInstigator) : -1;
    if (nPlayer >= 0 && g_fnPlayerFlag(nPlayer, kPlayerFlagHotterFire))
        return m_Tuning.m_fBurnRate * kHotterFireFactor;
    return m_Tuning.m_fBurnRate;
}

void CGenericNpc::SetFireBurning(int32_t p_nFireKind)
{
    // A re-ignition keeps the first time, except with fire kind 3.
    if (!m_bFireBurning || p_nFireKind == 3)
    {
        m_nFireKind = p_nFireKind;
        m_fIgniteTime = CharacterNow();
    }
    if (!m_bFireBurning && GetGenericNpcObserver() != nullptr)
        GetGenericNpcObserver()->OnFire(*this, true);
    m_bFireBurning = true;
}

void CGenericNpc::PutOutFire()
{
    if (!m_bFireBurning)
        return;
    m_bFireBurning = false;
    if (GetGenericNpcObserver() != nullptr)
        GetGenericNpcObserver()->OnFire(*this, false);
}

void CGenericNpc::UpdateFire()
{
    if (!OwnsNpcs() || !m_bFireBurning || IsDead())
        return;
    if (g_fnRain() > 0.5f && CanBeExtinguished() && CharacterNow() - m_fIgniteTime > 2.0f)
    {
        // Put out on every machine (message 82).
        if (!SendInstanceMessage(GetInstanceRef(), e_NpcMsgPutOutFire, nullptr))
            PutOutFire();
        return;
    }
    const float fBefore = m_fHealth;
    m_fHealth -= GetBurnRate() * m_fFrameTime;
    if (fBefore > 0.0f && m_fHealth <= 0.0f)
    {
        // The fire's death goes to the NPC's own instance (message 87),
        // where a kind may play it its own way.
        m_bBurnedToDeath = true;
        if (!SendInstanceMessage(GetInstanceRef(), e_NpcMsgBurnedToDeath, nullptr))
            OnInstanceMessage(e_NpcMsgBurnedToDeath, nullptr, 0);
    }
}

// ---- Messages ----

bool CGenericNpc::OnLifeMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    switch (p_nMessage)
    {
    case e_NpcMsgIgnite:
    {
        // The igniter on the owner (size of an int32), or the fire kind on
        // every machine (one byte).
        if (p_nSize == 1)
        {
            SNetMsgByte Kind;
            if (ReadInstancePayload(Kind, p_pPayload, p_nSize) && !IsDead())
                SetFireBurning(Kind.m_nValue);
            return true;
        }
        SNetMsgInt32 Igniter;
        if (!OwnsNpcs() || !ReadInstancePayload(Igniter, p_pPayload, p_nSize))
            return true;
        if (GetTarget() == nullptr)
        {
            CCharacterMessage* p = GetCharacterById(Igniter.m_nValue);
            if (p != nullptr && p != this && GetThreatTable() != nullptr)
                GetThreatTable()->AddThreat(p, 3.0f);
            RememberInstigator(Igniter.m_nValue);
        }
        return true;
    }
    case e_NpcMsgPutOutFire:
        PutOutFire();
        return true;
    case e_NpcMsgBurnedToDeath:
        if (OwnsNpcs() && p_nSize == 0)
        {
            const float a = 6.2831853f * RandomUnit();
            const float fSpeed = 200.0f + 100.0f * RandomUnit();
            m_vDeathImpulse = {std::cos(a) * fSpeed, 0.0f, std::sin(a) * fSpeed};
            m_fDeathSpin = 1.0f + 9.0f * RandomUnit();
            Die(m_pInstigator, 0);
        }
        return true;
    case e_NpcMsgNotifyOnDeath:
        m_bNotifyOnDeath = true;
        return true;
    case e_NpcMsgDebugName:
    {
        // The text comes from the other machine: a bounded copy, always
        // terminated; a payload without text is ignored.
        if (p_pPayload == nullptr || p_nSize <= 0)
            return true;
        const char* szText = static_cast<const char*>(p_pPayload);
        const size_t nLength = strnlen(szText, std::min<size_t>(size_t(p_nSize), sizeof(m_szDebugName) - 1));
        std::memcpy(m_szDebugName, szText, nLength);
        m_szDebugName[nLength] = 0;
        m_bShowDebugName = true;
        return true;
    }
    case e_NpcMsgHealthFactor:
    {
        SNetMsgInt32 Factor;
        if (!ReadInstancePayload(Factor, p_pPayload, p_nSize))
            return true;
        float f = 0.0f;
        std::memcpy(&f, &Factor.m_nValue, sizeof(f));
        const float fNew = m_Tuning.m_fHealth * f;
        // A factor that is not a finite positive number changes nothing.
        if (!std::isfinite(f) || f <= 0.0f || !std::isfinite(fNew) || fNew > kNpcMaxHealth)
            return true;
        m_Tuning.m_fHealth = fNew;
        m_fHealth = fNew;
        return true;
    }
    default:
        return false;
    }
}
