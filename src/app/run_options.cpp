#include "app/run_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_settings.h"
#include "app/level_table.h"
#include "app/game_overlays.h"
#include "app/main_game.h"
#include "app/message_pool.h"
#include "app/placed_object_hooks.h"
#include "app/shelter_hooks.h"
#include "app/player_hands_hooks.h"
#include "app/station_use_stand_in.h"
#include "EngineExtensions/Frame/selection_outline.h"
#include "fx/day_night_clock.h"
#include "fx/foot_dust_count.h"
#include "fx/weather.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/objects/boomerang_manager.h"
#include "game/objects/breakable_object.h"
#include "game/objects/instance_game.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "network/network_instance.h"
#include "network/network_trace.h"
#include "scene/world/vantor_world.h"
#include "game/player/perso_debug_options.h"
#include "game/player/perso_trace.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_weapons.h"
#include "game/player/personnage.h"
#include "network/net_msg_damage.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/projectile_trace.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "platform/game_clock.h"
#include "script/gameplay/level_session.h"
#include "platform/log.h"
#include "platform/whole_file.h"
#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_backend.h"
#include "render/gpu/gpu_device.h"
#include "render/engine/random.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/camera/cameras.h"
#include "script/gameplay/game_camera.h"
#include "ui/hud.h"

namespace
{
bool g_bLogTimeSteps = false;
bool g_bQuitLogged = false;
int32_t g_nRunLevel = -1;
int32_t g_nRunLevelKind = 0;
bool g_bRunContinue = false;
int32_t g_nRunLevelCycles = 0;
int32_t g_nRunLevelRequests = 0;
// A torch lit in player 0's hand once the level plays (seconds; 0 none).
float g_fRunTorchTime = 0.0f;
// QELBRIN_RUN_WALKERS=N: walkers of the level's pool brought before player
// 0's camera once per level, once the other machine's player is here (or
// after 120 frames of play without one), half of them after each player.
int32_t g_nRunWalkers = 0;
const CPersonnage* g_pRunWalkersPlayer = nullptr;
int32_t g_nRunWalkersWait = 0;
// QELBRIN_PLAYER_USE_ITEM_AT="S:NAME": once the game clock reaches S seconds
// of a level, player 0 uses one NAME of its inventory, as its use action
// does (a throwable is thrown).
float g_fRunItemUseAt = -1.0f;
std::string g_sRunItemUse;
const CGameClock* g_pRunItemUsedIn = nullptr;

void SetRunItemUse(const char* p_szValue)
{
    g_fRunItemUseAt = -1.0f;
    g_sRunItemUse.clear();
    g_pRunItemUsedIn = nullptr;
    if (p_szValue == nullptr)
        return;
    char* pEnd = nullptr;
    const float f = std::strtof(p_szValue, &pEnd);
    if (pEnd == p_szValue || *pEnd != ':' || !(f >= 0.0f && f <= 100000.0f) || pEnd[1] == '\0')
        return;
    g_fRunItemUseAt = f;
    g_sRunItemUse = pEnd + 1;
}

void StepRunItemUse(CPersonnage& p_rPlayer)
{
    if (g_fRunItemUseAt < 0.0f || g_pGameClock == nullptr || g_pRunItemUsedIn == g_pGameClock ||
        g_pGameClock->m_fGameTime < g_fRunItemUseAt || g_pObjectDescriptorManager == nullptr)
        return;
    // Once per level (a new level has a new clock).
    g_pRunItemUsedIn = g_pGameClock;
    CInventory* pInventory = p_rPlayer.GetWeapons().GetInventory();
    const int32_t nItem = g_pObjectDescriptorManager->FindByName(g_sRunItemUse.c_str());
    const int32_t nSlot = pInventory != nullptr && nItem >= 0 ? pInventory->FindItem(nItem) : -1;
    if (nSlot < 0)
    {
        LogPrint("Run option: player 0 has no \"%s\" to use\n", g_sRunItemUse.c_str());
        return;
    }
    LogPrint("Run option: player 0 uses \"%s\" at %.2f s\n", g_sRunItemUse.c_str(), double(g_pGameClock->m_fGameTime));
    pInventory->SetSelectedSlot(nSlot);
    pInventory->UseSelected(false);
}
// QELBRIN_AFTER_PARTNER=1: in a network game the hits' seconds and the test
// keys' gameplay frames count from the first frame of a level the other
// machine's player is here (the game clock then, per level).
bool g_bRunAfterPartner = false;
const CGameClock* g_pRunPartnerClock = nullptr;
float g_fRunPartnerAt = -1.0f;

// The game clock's time the other machine's player was first here in this
// level, or a negative value before.
float RunPartnerArrival()
{
    if (g_pGameClock == nullptr)
        return -1.0f;
    if (g_pRunPartnerClock != g_pGameClock)
    {
        g_pRunPartnerClock = g_pGameClock;
        g_fRunPartnerAt = -1.0f;
    }
    if (g_fRunPartnerAt < 0.0f)
    {
        const CPersonnage* pPartner = GetPersonnage(1);
        if (pPartner == nullptr || !pPartner->m_bNetReceived)
            return -1.0f;
        g_fRunPartnerAt = g_pGameClock->m_fGameTime;
        LogPrint("Run option: the other machine's player is here at %.2f s\n", double(g_fRunPartnerAt));
    }
    return g_fRunPartnerAt;
}
// QELBRIN_SCRIPT_MESSAGE_AT="S:CODE,A0,A1,...": once the game clock reaches S
// seconds of a level, one script message record (its code and up to ten
// integer arguments, the first the addressed instance) is routed as the level
// script's own messages are. A fixed-rate run then sees it at the same frame
// whatever the machine's speed, where the script's own delays count the
// machine's time.
float g_fRunMessageAt = -1.0f;
SScriptMessage g_RunMessage = {};
const CGameClock* g_pRunMessageSentIn = nullptr;

void SetRunScriptMessage(const char* p_szValue)
{
    g_fRunMessageAt = -1.0f;
    g_RunMessage = SScriptMessage{};
    g_pRunMessageSentIn = nullptr;
    if (p_szValue == nullptr)
        return;
    char* pEnd = nullptr;
    const float f = std::strtof(p_szValue, &pEnd);
    if (pEnd == p_szValue || *pEnd != ':' || !(f >= 0.0f && f <= 100000.0f))
        return;
    // The code, then the arguments: decimal or 0x-prefixed integers, comma-separated.
    int32_t anValues[11] = {};
    int32_t nCount = 0;
    const char* p = pEnd + 1;
    while (true)
    {
        if (nCount == 11)
            return;
        errno = 0;
        const long long n = std::strtoll(p, &pEnd, 0);
        if (pEnd == p || errno != 0 || n < INT32_MIN || n > INT32_MAX)
            return;
        anValues[nCount++] = static_cast<int32_t>(n);
        if (*pEnd == '\0')
            break;
        if (*pEnd != ',')
            return;
        p = pEnd + 1;
    }
    g_RunMessage.m_nCode = anValues[0];
    g_RunMessage.m_nArgc = nCount - 1;
    for (int32_t i = 1; i < nCount; ++i)
        g_RunMessage.m_anArgs[i - 1] = anValues[i];
    g_fRunMessageAt = f;
}

void StepRunScriptMessage(MainGame& p_rGame)
{
    if (g_fRunMessageAt < 0.0f || g_pGameClock == nullptr || g_pRunMessageSentIn == g_pGameClock ||
        p_rGame.GetFrameMode() != MainGame::e_FrameMode_Gameplay)
        return;
    const float fFrom = g_bRunAfterPartner ? RunPartnerArrival() : 0.0f;
    if (fFrom < 0.0f || g_pGameClock->m_fGameTime < fFrom + g_fRunMessageAt)
        return;
    // Once per level (a new level has a new clock).
    g_pRunMessageSentIn = g_pGameClock;
    LogPrint("Run option: script message %d sent at %.2f s\n", g_RunMessage.m_nCode,
             double(g_pGameClock->m_fGameTime));
    if (CMessagePool* pPool = p_rGame.GetMessagePool(); pPool != nullptr && pPool->Dispatch(g_RunMessage))
        pPool->Add(g_RunMessage);
}
// QELBRIN_HIT_AT="S1,S2,...:INSTANCE,TYPE,DAMAGE[;...]": at each of those
// seconds of a level's game clock, the level object of that engine id (or
// with INSTANCE "partner" the other machine's player) takes
// a hit as a blow or a thrown boomerang gives it: a breakable prop loses
// DAMAGE of its health, any other object gets the damage record (instance
// message 1) of that damage type and amount from player 0.
struct SRunHit
{
    std::vector<float> m_afTimes;
    uint32_t m_nInstance = 0;
    bool m_bPartner = false; // the other machine's player, whatever its id
    int32_t m_nType = 0;
    float m_fDamage = 0.0f;
    size_t m_nNext = 0;
};
std::vector<SRunHit> g_aRunHits;
const CGameClock* g_pRunHitsClock = nullptr;

// One "S1,S2,...:INSTANCE,TYPE,DAMAGE" entry; false when it does not read.
bool ReadRunHit(const std::string& p_sEntry, SRunHit* p_pOut)
{
    const size_t nColon = p_sEntry.find(':');
    if (nColon == std::string::npos)
        return false;
    const std::string sTimes = p_sEntry.substr(0, nColon);
    const char* p = sTimes.c_str();
    while (*p != '\0')
    {
        char* pEnd = nullptr;
        const float f = std::strtof(p, &pEnd);
        if (pEnd == p || !(f >= 0.0f && f <= 100000.0f) || p_pOut->m_afTimes.size() >= 100 ||
            (*pEnd != ',' && *pEnd != '\0'))
            return false;
        p_pOut->m_afTimes.push_back(f);
        p = *pEnd == ',' ? pEnd + 1 : pEnd;
    }
    const std::string sTarget = p_sEntry.substr(nColon + 1);
    char* pEnd = nullptr;
    unsigned long long nInstance = 0;
    if (sTarget.rfind("partner,", 0) == 0)
    {
        p_pOut->m_bPartner = true;
        pEnd = const_cast<char*>(sTarget.c_str()) + 7;
    }
    else
    {
        errno = 0;
        nInstance = std::strtoull(sTarget.c_str(), &pEnd, 0);
        if (pEnd == sTarget.c_str() || errno != 0 || nInstance > 0xFFFFFFFFull || *pEnd != ',')
            return false;
    }
    const char* q = pEnd + 1;
    const long nType = std::strtol(q, &pEnd, 0);
    if (pEnd == q || nType < 0 || nType > 255 || *pEnd != ',')
        return false;
    q = pEnd + 1;
    const float fDamage = std::strtof(q, &pEnd);
    if (pEnd == q || *pEnd != '\0' || !(fDamage >= 0.0f && fDamage <= 1.0e6f))
        return false;
    std::sort(p_pOut->m_afTimes.begin(), p_pOut->m_afTimes.end());
    p_pOut->m_nInstance = static_cast<uint32_t>(nInstance);
    p_pOut->m_nType = static_cast<int32_t>(nType);
    p_pOut->m_fDamage = fDamage;
    return !p_pOut->m_afTimes.empty();
}

void SetRunHits(const char* p_szValue)
{
    g_aRunHits.clear();
    g_pRunHitsClock = nullptr;
    if (p_szValue == nullptr)
        return;
    const std::string sValue = p_szValue;
    size_t nFrom = 0;
    while (nFrom <= sValue.size() && g_aRunHits.size() < 16)
    {
        const size_t nEnd = std::min(sValue.find(';', nFrom), sValue.size());
        SRunHit Hit;
        if (ReadRunHit(sValue.substr(nFrom, nEnd - nFrom), &Hit))
            g_aRunHits.push_back(Hit);
        else
            LogPrint("Run option: hit \"%s\" not read\n", sValue.substr(nFrom, nEnd - nFrom).c_str());
        nFrom = nEnd + 1;
    }
}

void StepRunHits(MainGame& p_rGame)
{
    if (g_aRunHits.empty() || g_pGameClock == nullptr || g_pVantorWorld == nullptr ||
        p_rGame.GetFrameMode() != MainGame::e_FrameMode_Gameplay)
        return;
    // Each level's clock runs its own hits from the first.
    if (g_pRunHitsClock != g_pGameClock)
    {
        g_pRunHitsClock = g_pGameClock;
        for (SRunHit& r : g_aRunHits)
            r.m_nNext = 0;
    }
    float fNow = g_pGameClock->m_fGameTime;
    if (g_bRunAfterPartner)
    {
        const float fPartner = RunPartnerArrival();
        if (fPartner < 0.0f)
            return;
        fNow -= fPartner;
    }
    for (SRunHit& r : g_aRunHits)
        while (r.m_nNext < r.m_afTimes.size() && r.m_afTimes[r.m_nNext] <= fNow)
        {
            ++r.m_nNext;
            if (r.m_bPartner)
            {
                const CPersonnage* pPartner = GetPersonnage(1);
                if (pPartner == nullptr)
                {
                    LogPrint("Run option: the other machine's player is not here to hit\n");
                    continue;
                }
                r.m_nInstance = pPartner->m_nId;
            }
            auto* pObject = dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(r.m_nInstance));
            // The other machine's player has a run-time id the world's
            // table of level objects does not hold.
            for (int32_t nSlot : {0, 1})
                if (CPersonnage* pPlayer = GetPersonnage(nSlot);
                    (pObject == nullptr || pObject->m_nId != r.m_nInstance) && pPlayer != nullptr &&
                    pPlayer->m_nId == r.m_nInstance)
                    pObject = pPlayer;
            if (pObject == nullptr || pObject->m_nId != r.m_nInstance)
            {
                LogPrint("Run option: no level object %x to hit\n", r.m_nInstance);
                continue;
            }
            // Player 0 is the machine's own player (in a network game the
            // other machine's joins after it).
            const CPersonnage* pPlayer = GetPersonnage(0);
            const int32_t nAttacker = pPlayer != nullptr ? static_cast<int32_t>(pPlayer->m_nId) : -1;
            LogPrint("Run option: object %x hit (type %d, damage %.1f) by %x at %.2f s\n", r.m_nInstance, r.m_nType,
                     double(r.m_fDamage), unsigned(nAttacker), double(g_pGameClock->m_fGameTime));
            if (auto* pBreakable = dynamic_cast<CBreakableObject*>(pObject))
            {
                pBreakable->Damage(r.m_fDamage);
                continue;
            }
            SNetMsgDamage Damage;
            Damage.m_nAttackerId = nAttacker;
            Damage.m_nDamageType = static_cast<uint8_t>(r.m_nType);
            Damage.m_fDamage = r.m_fDamage;
            Damage.m_vVector2 = pObject->m_vPosition;
            if (!SendInstanceMessage(pObject->GetInstanceRef(), e_InstMsgHit, &Damage))
                LogPrint("Run option: the hit on %x was not sent\n", r.m_nInstance);
        }
}
bool g_bAimTrace = false;
bool g_bPlayerTrace = false;
const void* g_pRunTorchPlayer = nullptr;
// The item each player's hand last showed in the player trace (-2: none
// traced yet).
int32_t g_anTracedHandItem[2] = {-2, -2};
int32_t g_anTracedShownItem[2] = {-2, -2};

// Both players every 5th gameplay frame (the other machine's as this machine
// shows it: its place, state and health, its body's layer 0 animation and
// speed), and the item each one's hand shows whenever it changes.
void TracePlayers(MainGame& p_rGame)
{
    if (p_rGame.GetFrameMode() != MainGame::e_FrameMode_Gameplay)
        return;
    for (int32_t nSlot : {0, 1})
    {
        CPersonnage* pPlayer = GetPersonnage(nSlot);
        if (pPlayer == nullptr || (nSlot == 1 && !pPlayer->m_bNetReceived))
        {
            g_anTracedHandItem[nSlot] = -2;
            continue;
        }
        const SPersoHand& Hand = pPlayer->GetEquipment()->GetCurrentHand();
        const int32_t nHand = Hand.m_pModel != nullptr ? Hand.m_nItem : -1;
        CPersoVisibleInterface* pVisible = pPlayer->GetVisibleInterface();
        const int32_t nShown = pVisible != nullptr ? pVisible->GetState().m_nHandItem : -1;
        if (nHand != g_anTracedHandItem[nSlot] || nShown != g_anTracedShownItem[nSlot])
        {
            g_anTracedHandItem[nSlot] = nHand;
            g_anTracedShownItem[nSlot] = nShown;
            LogPrint("Player trace: frame %d player %d holds item %d%s (visible state's hand item %d, torch %d)\n",
                     int(p_rGame.GetFrameCounter()), int(nSlot), int(nHand), nHand >= 0 ? ", its model in hand" : "",
                     int(nShown), pPlayer->m_bTorchLit ? 1 : 0);
        }
        if (p_rGame.GetFrameCounter() % 5 != 0)
            continue;
        const CSarvelInstanceGame* pModel = pPlayer->GetRenderModel();
        const SarvelEngine::CSarvelAnimPlayer* pAnims = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
        const SVector3 P = pPlayer->GetPosition();
        LogPrint("Player trace: frame %d player %d at (%.1f, %.1f, %.1f), state %d, health %.1f, anim %d speed %.2f\n",
                 int(p_rGame.GetFrameCounter()), int(nSlot), double(P.x), double(P.y), double(P.z),
                 int(pPlayer->GetState()), double(pPlayer->m_fHealth), pAnims != nullptr ? int(pAnims->GetLayerAnim(0)) : -1,
                 pAnims != nullptr ? double(pAnims->GetLayerSpeed(0)) : 0.0);
    }
}

// One presented frame written as a PPM once the run's last level has run
// g_nCaptureAfter frames; with a series, g_nCaptureCount frames, each
// g_nCaptureEvery frames after the one before.
std::string g_sCapturePath;
int32_t g_nCaptureAfter = 0;
int32_t g_nCaptureCount = 1;
int32_t g_nCaptureEvery = 1;
int32_t g_nCaptureIndex = 0;
bool g_bCaptureWanted = false;
bool g_bCaptureArmed = false;
bool g_bCaptureDone = false;
bool g_bCaptureQuitAsked = false;
int32_t g_nCaptureWaits = 0;
// A network run's captures count from the first frame the other machine's
// player is here (its first fields received), not from the level's start.
bool g_bCaptureWithPartner = false;
bool g_bCapturePartnerMet = false;
Gpu::SPresentCapture g_Capture;

Gpu::IBackend* PresentBackend()
{
    Gpu::CDevice* pDevice = g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
    return pDevice != nullptr ? pDevice->GetBackend() : nullptr;
}

// Binary PPM (P6), rows top first, from A8R8G8B8 words.
bool WriteCaptureFile(const std::string& p_sPath, const Gpu::SPresentCapture& p_Capture)
{
    const std::string sHeader =
        "P6\n" + std::to_string(p_Capture.m_nWidth) + " " + std::to_string(p_Capture.m_nHeight) + "\n255\n";
    std::vector<uint8_t> ab(sHeader.begin(), sHeader.end());
    ab.reserve(ab.size() + p_Capture.m_aPixels.size() * 3);
    for (const uint32_t n : p_Capture.m_aPixels)
    {
        ab.push_back(static_cast<uint8_t>(n >> 16));
        ab.push_back(static_cast<uint8_t>(n >> 8));
        ab.push_back(static_cast<uint8_t>(n));
    }
    return WriteWholeFile(p_sPath.c_str(), ab.data(), ab.size());
}

// The frame the series' current capture waits for.
int32_t CaptureFrame()
{
    return g_nCaptureAfter + g_nCaptureIndex * g_nCaptureEvery;
}

// The series' current file: the path itself first, then "-1", "-2", ...
// before its extension ("frame.ppm", "frame-1.ppm", ...).
std::string CapturePath()
{
    if (g_nCaptureIndex == 0)
        return g_sCapturePath;
    const size_t nSlash = g_sCapturePath.rfind('/');
    size_t nDot = g_sCapturePath.rfind('.');
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash))
        nDot = g_sCapturePath.size();
    return g_sCapturePath.substr(0, nDot) + "-" + std::to_string(g_nCaptureIndex) + g_sCapturePath.substr(nDot);
}

// True once the captures are written (or cannot be made): the run may quit.
// The backend is only touched by ServeFrameCapture, at the hand-off.
bool StepCapture(const MainGame& p_rGame)
{
    if (g_sCapturePath.empty() || g_bCaptureDone)
        return true;
    if (g_bCaptureWithPartner && !g_bCapturePartnerMet)
    {
        const CPersonnage* pPartner = GetPersonnage(1);
        if (pPartner == nullptr || !pPartner->m_bNetReceived)
            return false;
        g_bCapturePartnerMet = true;
        g_nCaptureAfter += p_rGame.GetFrameCounter();
        LogPrint("Frame capture: the other machine's player is here at frame %d\n", int(p_rGame.GetFrameCounter()));
    }
    if (p_rGame.GetFrameCounter() < CaptureFrame())
        return false;
    g_bCaptureWanted = true;
    // A frame that never reaches the hand-off must not keep the run going.
    if (p_rGame.GetFrameCounter() > CaptureFrame() + 60)
    {
        LogPrint("Frame capture: no hand-off, \"%s\" not written\n", CapturePath().c_str());
        g_bCaptureDone = true;
    }
    return g_bCaptureDone;
}

// Ground distance from the NPC to player 0 (-1 without a player).
double DistanceToPlayer0(CGenericNpc& p_rNpc)
{
    CPersonnage* pPlayer = GetPersonnage(0);
    if (pPlayer == nullptr)
        return -1.0;
    const SVector3 P = pPlayer->GetPosition();
    const double dx = double(p_rNpc.m_vPosition.x) - double(P.x), dz = double(p_rNpc.m_vPosition.z) - double(P.z);
    return std::sqrt(dx * dx + dz * dz);
}

// The generic NPCs' state changes and the impacts they deliver, in the log.
struct SNpcTraceObserver final : SGenericNpcObserver
{
    void OnState(CGenericNpc& p_rNpc, int32_t p_nFrom, int32_t p_nTo) override
    {
        LogPrint("NPC trace: %x state %d -> %d, %.0f from player 0\n", p_rNpc.m_nId, p_nFrom, p_nTo,
                 DistanceToPlayer0(p_rNpc));
    }
    void OnImpactSent(CGenericNpc& p_rNpc, CCharacterMessage& p_rVictim, const SNpcImpact& p_rImpact) override
    {
        LogPrint("NPC trace: %x hits %x, rush %d, damage %.0f\n", p_rNpc.m_nId, p_rVictim.m_nId, p_rImpact.m_nRushId,
                 double(p_rImpact.m_fDamage));
    }
    void OnAnimation(CGenericNpc& p_rNpc, int32_t p_nAnim) override
    {
        if (p_nAnim >= 3005 && p_nAnim <= 3008)
            LogPrint("NPC trace: %x death animation %d\n", p_rNpc.m_nId, p_nAnim);
    }
    void OnLoot(CGenericNpc& p_rNpc, int32_t p_nItem, int32_t p_nCount) override
    {
        LogPrint("NPC trace: %x loot item %d x %d\n", p_rNpc.m_nId, p_nItem, p_nCount);
    }
    void OnPool(CGenericNpc& p_rNpc, const char* p_szWhat) override
    {
        LogPrint("NPC trace: %x pool: %s\n", p_rNpc.m_nId, p_szWhat);
    }
    void OnDissolve(CGenericNpc& p_rNpc, float p_fProgress, float p_fOpacity) override
    {
        LogPrint("NPC trace: %x dissolve %.2f opacity %.2f at %.2f s\n", p_rNpc.m_nId, double(p_fProgress),
                 double(p_fOpacity), double(CharacterNow()));
    }
    void OnRagdoll(CGenericNpc& p_rNpc, float p_fRootHeight, bool p_bFrozen) override
    {
        // Every sixth frame of the fall, and the freeze.
        if (p_bFrozen || (m_nRagdollFrames++ % 6) == 0)
            LogPrint("NPC trace: %x ragdoll %s height %.1f at %.2f s\n", p_rNpc.m_nId, p_bFrozen ? "frozen" : "falls",
                     double(p_fRootHeight), double(CharacterNow()));
    }
    int32_t m_nRagdollFrames = 0;
    void OnFire(CGenericNpc& p_rNpc, bool p_bBurning) override
    {
        LogPrint("NPC trace: %x fire %s at %.2f s\n", p_rNpc.m_nId, p_bBurning ? "burning" : "put out",
                 double(CharacterNow()));
    }
};
SNpcTraceObserver g_NpcTrace;

// The hits the players' weapons send, in the same trace.
void TracePlayerHit(int32_t p_nAttacker, int32_t p_nTarget, const SNetMsgDamage& p_rDamage)
{
    LogPrint("Player trace: %x hits %x, type %d, heavy %d, damage %.1f\n", unsigned(p_nAttacker), unsigned(p_nTarget),
             int(p_rDamage.m_nDamageType), int(p_rDamage.m_bCritical), double(p_rDamage.m_fDamage));
}

// What the captured frame shows: player 0 and view 0's camera (its eye and,
// for a Target camera, the point it looks at).
void LogCapturedScene()
{
    if (CPersonnage* pPlayer = GetPersonnage(0))
    {
        const SVector3 P = pPlayer->GetPosition();
        const std::string& rFolder = pPlayer->GetCharacterFolder();
        LogPrint("Frame capture: player 0 at (%.1f, %.1f, %.1f), state %d, %s\n", double(P.x), double(P.y), double(P.z),
                 int(pPlayer->GetState()), rFolder.empty() ? "no character" : rFolder.c_str());
        LogPrint("Frame capture: player 0 health %.1f of %.1f, gauges %.3f %.3f %.3f, evade %.2f, torch %.1f s%s\n",
                 double(pPlayer->m_fHealth), double(pPlayer->m_fHealthMax), double(pPlayer->m_afGauge[0]),
                 double(pPlayer->m_afGauge[1]), double(pPlayer->m_afGauge[2]), double(pPlayer->m_fEvadeGauge),
                 double(pPlayer->GetTorchTime()), pPlayer->m_apLights[0] != nullptr ? ", torch light on" : "");
        LogPrint("Frame capture: player 0 ground special %d, lava %.2f s, foot dust steps %d, lamp %d\n",
                 pPlayer->IsOnSpecialMaterial() ? 1 : 0, double(pPlayer->m_fLavaTime), int(GetFootDustStepCount()),
                 pPlayer->m_bLampOn ? 1 : 0);
        SHudPlayer Hud;
        if (const IHudSession* pHud = GetHudSession(); pHud != nullptr && pHud->GetPlayer(0, Hud))
            LogPrint("Frame capture: HUD player 0 life %.1f of %.1f, gauges %.3f/%d %.3f/%d %.3f/%d\n",
                     double(Hud.m_fLife), double(Hud.m_fMaxLife), double(Hud.m_afGaugeFill[0]), Hud.m_anGaugeState[0],
                     double(Hud.m_afGaugeFill[1]), Hud.m_anGaugeState[1], double(Hud.m_afGaugeFill[2]),
                     Hud.m_anGaugeState[2]);
        const CSarvelInstanceGame* pModel = pPlayer->GetRenderModel();
        const SarvelEngine::CSarvelAnimPlayer* pAnims = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
        if (pPlayer->HasDescribedBody() && pAnims != nullptr)
            LogPrint("Frame capture: player 0 body %s, layer 0 anim %d speed %.2f, layer 1 anim %d weight %.2f\n",
                     pPlayer->GetPersoInfo()->m_szCharName, int(pAnims->GetLayerAnim(0)),
                     double(pAnims->GetLayerSpeed(0)), int(pAnims->GetLayerAnim(1)),
                     double(pAnims->GetLayerWeight(1)));
        const SPersoCameraRecord& Cam = GetPersoCameraRecord();
        LogPrint("Frame capture: player 0 camera pitch %.2f yaw %.2f distance %.1f lateral %.1f height %.1f, aim blend "
                 "%.3f, field of view %.1f\n",
                 double(Cam.m_fPitch), double(Cam.m_fYaw), double(Cam.m_fDistance), double(Cam.m_fLateral),
                 double(Cam.m_fHeight), double(GetPersoAimCamera().m_fAimBlend), double(g_fTpsCamFov));
        const SPersoHand& Hand = pPlayer->GetEquipment()->GetCurrentHand();
        if (Hand.m_pModel != nullptr)
        {
            int32_t nLeft = -1, nRight = -1;
            pPlayer->GetEquipment()->GetHandPropsBones(&nLeft, &nRight);
            const int32_t nBone = pPlayer->GetEquipment()->IsLeftHanded() ? nLeft : nRight;
            pPlayer->GetRenderModel()->UpdateVisual(kVisualEvaluatePose);
            const SMatrix34 B = pPlayer->GetBoneMatrix(nBone);
            const SMatrix34& W = pPlayer->GetEquipment()->GetPlacedMatrix();
            SMatrix34 M;
            pPlayer->GetEquipment()->GetMuzzleMatrix(&M);
            LogPrint("Frame capture: player 0 holds item %d class %d%s, grip node %d fire node %d, hand (%.1f, %.1f, %.1f), model (%.1f, %.1f, %.1f), "
                     "muzzle (%.1f, %.1f, %.1f)\n",
                     int(Hand.m_nItem), int(Hand.m_nHandClass),
                     pPlayer->GetEquipment()->WasPlacedThisFrame() ? ", placed this frame" : "", int(Hand.m_nMasterBone),
                     int(Hand.m_nFireBone), double(B.m_af[0][3]),
                     double(B.m_af[1][3]), double(B.m_af[2][3]), double(W.m_af[0][3]), double(W.m_af[1][3]),
                     double(W.m_af[2][3]), double(M.m_af[0][3]), double(M.m_af[1][3]), double(M.m_af[2][3]));
        }
        if (const SPersoCombatTarget* pSelected = pPlayer->GetWeapons().GetSelectedTarget())
            LogPrint("Frame capture: player 0 marks %x selected, outline %s\n", unsigned(pSelected->m_nInstanceId),
                     HasSelectionThisFrame() ? "drawn" : "not drawn");
    }
    // The other machine's player, where this machine shows it, and where its
    // chest falls in view 0 (0..1 across and down).
    if (CPersonnage* pPartner = GetPersonnage(1); pPartner != nullptr && pPartner->m_bNetReceived)
    {
        const SVector3 P = pPartner->GetPosition();
        const CSarvelInstanceGame* pModel = pPartner->GetRenderModel();
        LogPrint("Frame capture: player 1 at (%.1f, %.1f, %.1f), %s\n", double(P.x), double(P.y), double(P.z),
                 pModel != nullptr && pPartner->HasDescribedBody() ? "with its body" : "without a body");
        float fX = 0.0f, fY = 0.0f;
        if (ProjectToView(0, {P.x, P.y + 0.5f * pPartner->GetHeight(), P.z}, &fX, &fY))
            LogPrint("Frame capture: player 1 in view at (%.3f, %.3f)\n", double(fX), double(fY));
        else
            LogPrint("Frame capture: player 1 not in front of view 0\n");
    }
    const SCameraSet* pSet = GetCameraSet(0);
    if (pSet == nullptr)
        return;
    SVector3 Eye;
    GetActiveCameraPosition(0, &Eye);
    LogPrint("Frame capture: camera 0 mode %d at (%.1f, %.1f, %.1f)\n", pSet->m_nMode, double(Eye.x), double(Eye.y),
             double(Eye.z));
    if (pSet->m_nMode == e_CameraModeTarget)
        LogPrint("Frame capture: camera 0 looks at (%.1f, %.1f, %.1f)\n", double(pSet->m_Target.m_vTarget.x),
                 double(pSet->m_Target.m_vTarget.y), double(pSet->m_Target.m_vTarget.z));
    for (CGenericNpc* pNpc = g_pGenericNpcList; pNpc != nullptr; pNpc = pNpc->m_pNextGenericNpc)
        if (!pNpc->IsOutOfWorld())
        {
            float fX = -1.0f, fY = -1.0f;
            const SVector3 P = pNpc->m_vPosition;
            const bool bInView = ProjectToView(0, {P.x, P.y + 90.0f, P.z}, &fX, &fY) && fX >= 0.0f && fX <= 1.0f &&
                                 fY >= 0.0f && fY <= 1.0f;
            LogPrint("Frame capture: NPC %x state %d, %.0f from player 0%s%s\n", pNpc->m_nId, pNpc->GetState(),
                     DistanceToPlayer0(*pNpc), pNpc->GetTarget() != nullptr ? ", with a target" : "",
                     bInView ? ", in view" : "");
        }
}

// Ends the current capture; a written one goes on to the series' next
// frame, a failed one ends the series.
void EndCapture(Gpu::IBackend* p_pBackend, bool p_bWritten)
{
    if (p_pBackend != nullptr)
        p_pBackend->SetPresentCapture(nullptr);
    g_Capture = Gpu::SPresentCapture();
    g_bCaptureWanted = false;
    g_bCaptureArmed = false;
    g_nCaptureWaits = 0;
    if (p_bWritten && ++g_nCaptureIndex < g_nCaptureCount)
        return;
    g_bCaptureDone = true;
}

void RequestRunLevel(MainGame& p_rGame)
{
    ++g_nRunLevelRequests;
    LogPrint("Level change %d of %d requested: level %d\n", g_nRunLevelRequests, g_nRunLevelCycles, g_nRunLevel);
    p_rGame.RequestLevelChange(0.0f, g_nRunLevel, g_nRunLevelKind, MainGame::e_FrameMode_Gameplay, 0, -1,
                               g_bRunContinue ? 1 : 0, 1);
}

// A number from the environment; false when unset or not a number.
bool EnvFloat(const char* p_szName, float& p_rValue)
{
    const char* szValue = std::getenv(p_szName);
    if (szValue == nullptr || *szValue == '\0')
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const float fValue = std::strtof(szValue, &pEnd);
    if (errno != 0 || *pEnd != '\0')
        return false;
    p_rValue = fValue;
    return true;
}
} // namespace

namespace
{
int32_t s_nRunReplayMode = 0;
}

int32_t GetRunReplayMode()
{
    return s_nRunReplayMode;
}

bool RunTestKeysCount()
{
    return !g_bRunAfterPartner || RunPartnerArrival() >= 0.0f;
}

void ApplyRunOptions(MainGame& p_rGame)
{
    float fValue = 0.0f;
    s_nRunReplayMode = 0;
    if (EnvFloat("QELBRIN_REPLAY_MODE", fValue) && p_rGame.m_pSettings != nullptr)
    {
        s_nRunReplayMode = static_cast<int32_t>(fValue);
        p_rGame.m_pSettings->m_nReplayMode = s_nRunReplayMode;
        LogPrint("Replay mode %d, %d frames a second\n", p_rGame.m_pSettings->m_nReplayMode,
                 p_rGame.m_pSettings->m_nFixedFrameRate);
    }
    // A fixed seed for the game's random draws in place of the clock's, so
    // that a replayed run draws as the recorded one did.
    if (const char* szSeed = std::getenv("QELBRIN_RANDOM_SEED"); szSeed != nullptr && *szSeed != '\0')
    {
        char* pEnd = nullptr;
        errno = 0;
        const long long nSeed = std::strtoll(szSeed, &pEnd, 10);
        if (errno != 0 || *pEnd != '\0' || nSeed < 0 || nSeed > INT32_MAX)
            LogPrint("Run option: random seed %s refused (0 to %d)\n", szSeed, INT32_MAX);
        else
        {
            p_rGame.SetRandomSeed(static_cast<int32_t>(nSeed));
            SeedRandom(static_cast<uint32_t>(nSeed));
            LogPrint("Run option: random seed %lld\n", nSeed);
        }
    }
    // The input replay the levels play back (replay mode 2 or 3) or record
    // (mode 1), under the data folder.
    if (const char* szReplay = std::getenv("QELBRIN_REPLAY_FILE"); szReplay != nullptr && p_rGame.m_pSettings != nullptr)
    {
        const size_t nLength = std::strlen(szReplay);
        if (nLength == 0 || nLength >= sizeof(p_rGame.m_pSettings->m_szReplayPath))
            LogPrint("Run option: replay file name refused (1 to %zu characters)\n",
                     sizeof(p_rGame.m_pSettings->m_szReplayPath) - 1);
        else
        {
            std::memcpy(p_rGame.m_pSettings->m_szReplayPath, szReplay, nLength + 1);
            LogPrint("Run option: replay file %s\n", szReplay);
        }
    }
    g_bLogTimeSteps = EnvFloat("QELBRIN_LOG_TIME_STEPS", fValue) && fValue != 0.0f;
    // The kind the levels are played as (10: a story level, 0 by default).
    g_nRunLevelKind = 0;
    if (EnvFloat("QELBRIN_LEVEL_KIND", fValue) && fValue >= 0.0f && fValue <= 1000.0f)
        g_nRunLevelKind = static_cast<int32_t>(fValue);
    // The run's level goes on from the stored checkpoint, as a continued game does.
    g_bRunContinue = EnvFloat("QELBRIN_CONTINUE", fValue) && fValue != 0.0f;
    if (EnvFloat("QELBRIN_LEVEL", fValue) && fValue >= 0.0f)
    {
        g_nRunLevel = static_cast<int32_t>(fValue);
        g_nRunLevelCycles = EnvFloat("QELBRIN_LEVEL_CYCLES", fValue) && fValue >= 1.0f ? static_cast<int32_t>(fValue) : 1;
        RequestRunLevel(p_rGame);
    }
    if (const char* szCapture = std::getenv("QELBRIN_CAPTURE_FRAME"); szCapture != nullptr && *szCapture != '\0')
    {
        g_sCapturePath = szCapture;
        g_nCaptureAfter = EnvFloat("QELBRIN_CAPTURE_AFTER", fValue) && fValue >= 2.0f && fValue <= 1.0e6f
                              ? static_cast<int32_t>(fValue)
                              : 2;
        g_nCaptureCount = EnvFloat("QELBRIN_CAPTURE_COUNT", fValue) && fValue >= 1.0f && fValue <= 100.0f
                              ? static_cast<int32_t>(fValue)
                              : 1;
        g_nCaptureEvery = EnvFloat("QELBRIN_CAPTURE_EVERY", fValue) && fValue >= 3.0f && fValue <= 1000.0f
                              ? static_cast<int32_t>(fValue)
                              : 3;
        g_bCaptureWithPartner = EnvFloat("QELBRIN_CAPTURE_WITH_PARTNER", fValue) && fValue == 1.0f;
    }
    if (EnvFloat("QELBRIN_MISSION", fValue) && fValue >= 0.0f && fValue <= 1000.0f)
        p_rGame.SetMissionId(static_cast<int32_t>(fValue));
    if (EnvFloat("QELBRIN_START_HOUR", fValue) && fValue >= 0.0f && fValue <= 24.0f)
        SetDayNightStartHourOverride(fValue);
    if (EnvFloat("QELBRIN_START_DAY", fValue) && fValue >= 1.0f && fValue <= 1000000.0f)
        SetDayNightStartDayOverride(static_cast<int32_t>(fValue));
    // The levels seen from their script's camera, players or not.
    SetLevelScriptCameraKept(EnvFloat("QELBRIN_SCRIPT_CAMERA", fValue) && fValue != 0.0f);
    if (EnvFloat("QELBRIN_RAIN", fValue) && fValue != 0.0f)
        SetWeatherStartsRaining(true);
    g_fRunTorchTime = 0.0f;
    g_pRunTorchPlayer = nullptr;
    g_nRunWalkers = EnvFloat("QELBRIN_RUN_WALKERS", fValue) && fValue >= 1.0f && fValue <= 400.0f
                        ? static_cast<int32_t>(fValue)
                        : 0;
    g_pRunWalkersPlayer = nullptr;
    g_nRunWalkersWait = 0;
    if (EnvFloat("QELBRIN_PLAYER_TORCH", fValue) && fValue > 0.0f && fValue <= 100000.0f)
        g_fRunTorchTime = fValue;
    g_bAimTrace = EnvFloat("QELBRIN_AIM_TRACE", fValue) && fValue != 0.0f;
    g_bPlayerTrace = EnvFloat("QELBRIN_PLAYER_TRACE", fValue) && fValue != 0.0f;
    SetPersoHitTakenTrace(g_bPlayerTrace);
    g_anTracedHandItem[0] = g_anTracedHandItem[1] = -2;
    SPersoDebugOptions Debug;
    Debug.m_bShotDamage = EnvFloat("QELBRIN_DEBUG_DAMAGE", fValue) && fValue != 0.0f;
    Debug.m_bRunSpeed = EnvFloat("QELBRIN_DEBUG_RUN_SPEED", fValue) && fValue != 0.0f;
    Debug.m_bPickedTargetOnly = EnvFloat("QELBRIN_PICKED_TARGET_ONLY", fValue) && fValue != 0.0f;
    Debug.m_bPlayersUnhurt = EnvFloat("QELBRIN_PLAYERS_UNHURT", fValue) && fValue != 0.0f;
    SetPersoDebugOptions(Debug);
    if (Debug.m_bShotDamage || Debug.m_bRunSpeed || Debug.m_bPickedTargetOnly)
        LogPrint("Player debug switches: shot damage %d, run speed %d, picked target only %d\n",
                 Debug.m_bShotDamage ? 1 : 0, Debug.m_bRunSpeed ? 1 : 0, Debug.m_bPickedTargetOnly ? 1 : 0);
    if (Debug.m_bPlayersUnhurt)
        LogPrint("Player debug switches: the players take no hit\n");
    SetStationUseStandIn(EnvFloat("QELBRIN_STATION_USE", fValue) && fValue != 0.0f);
    SetRunItemUse(std::getenv("QELBRIN_PLAYER_USE_ITEM_AT"));
    SetRunScriptMessage(std::getenv("QELBRIN_SCRIPT_MESSAGE_AT"));
    SetRunHits(std::getenv("QELBRIN_HIT_AT"));
    g_bRunAfterPartner = EnvFloat("QELBRIN_AFTER_PARTNER", fValue) && fValue == 1.0f;
    SetBoomerangTrace(EnvFloat("QELBRIN_BOOMERANG_TRACE", fValue) && fValue != 0.0f);
    Network::SetNetworkTrace(EnvFloat("QELBRIN_NETWORK_TRACE", fValue) && fValue != 0.0f);
    Network::SetNetworkTraceIdSource(
        [](const CNetworkInstance* p_pInstance, uint32_t* p_pId)
        {
            const CInstance_Game* pGame = dynamic_cast<const CInstance_Game*>(p_pInstance);
            if (pGame == nullptr)
                return false;
            *p_pId = pGame->m_nId;
            return true;
        });
    SetLadderUseStandIn(EnvFloat("QELBRIN_LADDER_USE", fValue) && fValue != 0.0f);
    SetSafeRoomUseStandIn(EnvFloat("QELBRIN_SAFE_ROOM_USE", fValue) && fValue != 0.0f,
                          EnvFloat("QELBRIN_SAFE_ROOM_USE", fValue) && fValue >= 2.0f);
    SetPlayerInteractTimes(std::getenv("QELBRIN_PLAYER_INTERACT_AT"));
    SetRunScriptVariable(EnvFloat("QELBRIN_SCRIPT_VARIABLE", fValue) && fValue >= 0.0f && fValue < 100000.0f
                             ? static_cast<int32_t>(fValue)
                             : -1);
    SetLandingPointKey(EnvFloat("QELBRIN_LANDING_POINT", fValue) && fValue >= 0.0f && fValue < 1e9f
                           ? static_cast<int32_t>(fValue)
                           : -1);
    // The NPC trace also writes every projectile launch flown here.
    SetProjectileLaunchTrace(false);
    if (EnvFloat("QELBRIN_NPC_TRACE", fValue) && fValue != 0.0f)
    {
        SetGenericNpcObserver(&g_NpcTrace);
        SetPersoHitObserver(&TracePlayerHit);
        SetProjectileLaunchTrace(true);
    }
    if (EnvFloat("QELBRIN_NPC_KILL_AT", fValue) && fValue >= 0.0f && fValue <= 100000.0f)
    {
        const float fKillAt = fValue;
        // The fire's kind: 3 sets a walker fully alight (it runs burning),
        // 2 as given; any other value but 0 is the debug fire (kind 1).
        int32_t nFireKind = 0;
        if (EnvFloat("QELBRIN_NPC_IGNITE", fValue) && fValue != 0.0f)
            nFireKind = fValue == 2.0f || fValue == 3.0f ? static_cast<int32_t>(fValue) : 1;
        // Only chosen and followed in the log, left as it is: the same run
        // without the fire or the kill, to compare frames with.
        if (EnvFloat("QELBRIN_NPC_KILL_MARK_ONLY", fValue) && fValue != 0.0f)
            nFireKind = kDebugNpcMarkOnly;
        // The NPC of that engine id instead of the nearest.
        uint32_t nId = 0;
        if (const char* szId = std::getenv("QELBRIN_NPC_KILL_ID"); szId != nullptr && *szId != '\0')
        {
            char* pEnd = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(szId, &pEnd, 0);
            if (errno == 0 && *pEnd == '\0' && n > 0 && n <= 0xFFFFFFFFull && szId[0] != '-')
                nId = static_cast<uint32_t>(n);
            else
                LogPrint("Run option: NPC id \"%s\" not read\n", szId);
        }
        SetDebugNpcKill(fKillAt, nFireKind, nId,
                        EnvFloat("QELBRIN_NPC_KILL_AFTER_PARTNER", fValue) && fValue == 1.0f);
        const bool bInView = EnvFloat("QELBRIN_NPC_KILL_IN_VIEW", fValue) && fValue != 0.0f;
        SetDebugNpcKillInView(bInView, EnvFloat("QELBRIN_NPC_KILL_KIND", fValue) && fValue >= 0.0f && fValue < 256.0f
                                           ? static_cast<int32_t>(fValue)
                                           : -1);
    }
    if (EnvFloat("QELBRIN_QUIT_DELAY", fValue) && fValue >= 0.0f)
    {
        LogPrint("Quit requested in %.3f s\n", fValue);
        p_rGame.RequestQuit(fValue);
    }
}

void LogFrameTimeStep(const MainGame& p_rGame)
{
    const CGameClock* pClock = g_pGameClock;
    if (g_bLogTimeSteps && pClock != nullptr)
        LogPrint("Frame %d time step %.6f total %.6f\n", p_rGame.GetFrameCounter(), pClock->m_fTimeStep,
                 pClock->m_dTotalTime);
    if (p_rGame.GetQuitRequest() != 0 && !g_bQuitLogged)
    {
        g_bQuitLogged = true;
        LogPrint("Quit at frame %d, game clock %.6f s\n", p_rGame.GetFrameCounter(),
                 pClock != nullptr ? pClock->m_dTotalTime : 0.0);
    }
}

// Rows of ten across 50 degrees of player 0's view, 500 units ahead and
// 100 farther each row, each walker on the ground there facing the player.
static void StepRunWalkers(MainGame& p_rGame)
{
    CPersonnage* pPlayer = GetPersonnage(0);
    if (g_nRunWalkers <= 0 || pPlayer == nullptr || pPlayer == g_pRunWalkersPlayer ||
        p_rGame.GetFrameMode() != MainGame::e_FrameMode_Gameplay)
        return;
    CPersonnage* pPartner = GetPersonnage(1);
    const bool bPartner = pPartner != nullptr && pPartner->m_bNetReceived;
    if (!bPartner && ++g_nRunWalkersWait < 120)
        return;
    g_pRunWalkersPlayer = pPlayer;
    g_nRunWalkersWait = 0;
    const SVector3 vAt = pPlayer->GetPosition();
    SVector3 vEye = vAt, vForward = {0.0f, 0.0f, 1.0f};
    if (const SLevelObjectServices& s = GetLevelObjectServices(); s.m_fnCameraFrame)
        s.m_fnCameraFrame(&vEye, &vForward);
    float fX = vForward.x, fZ = vForward.z;
    const float fLength = std::sqrt(fX * fX + fZ * fZ);
    if (fLength > 1e-3f)
    {
        fX /= fLength;
        fZ /= fLength;
    }
    else
    {
        fX = 0.0f;
        fZ = 1.0f;
    }
    const SCharacterServices& Services = GetCharacterServices();
    // The walker variant of the tall walkers.
    constexpr int32_t kTallWalkerVariant = 3;
    const SNpcPopulationHooks& Hooks = GetNpcPopulationHooks();
    int32_t nBrought = 0;
    for (int32_t i = 0; i < g_nRunWalkers; ++i)
    {
        const float fAngle = (float(i % 10) - 4.5f) * 0.097f;
        const float fDistance = 500.0f + 100.0f * float(i / 10);
        const float fC = std::cos(fAngle), fS = std::sin(fAngle);
        const float fDX = fX * fC - fZ * fS, fDZ = fX * fS + fZ * fC;
        SVector3 vPoint = {vAt.x + fDX * fDistance, vAt.y, vAt.z + fDZ * fDistance};
        if (Services.m_fnProbeGround)
        {
            const SGroundProbe Ground = Services.m_fnProbeGround({vPoint.x, vAt.y + 1000.0f, vPoint.z});
            if (Ground.m_nKind != 0)
                vPoint.y = Ground.m_fHeight;
        }
        CInstance_Game* pNpc = SpawnNpcOfKindAt(vPoint, {-fDX, 0.0f, -fDZ}, e_KindWalkerZombie);
        // The pool keeps its tall walkers for those who ask for them: a crowd
        // this large takes them too once the others are out.
        if (pNpc == nullptr && Hooks.m_fnTake && Hooks.m_fnAppear)
        {
            pNpc = Hooks.m_fnTake(e_KindWalkerZombie, kTallWalkerVariant, true);
            if (pNpc != nullptr)
            {
                Hooks.m_fnAppear(*pNpc, vPoint, {-fDX, 0.0f, -fDZ}, nullptr);
                RecordSpawnedNpc(*pNpc);
            }
        }
        if (pNpc == nullptr)
            break;
        if (Hooks.m_fnSetTarget)
            Hooks.m_fnSetTarget(*pNpc, bPartner && i % 2 == 1 ? static_cast<CInstance_Game*>(pPartner) : pPlayer);
        ++nBrought;
    }
    LogPrint("Run walkers: %d of %d brought before player 0's camera%s\n", nBrought, g_nRunWalkers,
             bPartner ? ", with the other machine's player" : "");
}

void StepRunOptions(MainGame& p_rGame)
{
    if (p_rGame.IsLevelClosing() || p_rGame.GetQuitRequest() != 0)
        return;
    // The aim camera of each gameplay frame while it aims, blends or recoils.
    if (const CPersonnage* pPlayer = GetPersonnage(0);
        g_bAimTrace && pPlayer != nullptr && p_rGame.GetFrameMode() == MainGame::e_FrameMode_Gameplay)
    {
        const CPersoAimCamera& Cam = GetPersoAimCamera();
        if (Cam.m_bPlayerAiming || Cam.m_fAimBlend > 0.0f || Cam.m_Recoil.m_bPitchRunning)
            LogPrint("Aim trace: time %.3f aiming %d blend %.3f distance %.1f lateral %.1f pitch %.2f yaw %.2f field of "
                     "view %.1f kick %d\n",
                     g_pGameClock != nullptr ? double(g_pGameClock->m_fGameTime) : 0.0, int(Cam.m_bPlayerAiming),
                     double(Cam.m_fAimBlend), double(Cam.m_Current.m_fDistance), double(Cam.m_Current.m_fLateral),
                     double(Cam.m_Current.m_fPitch), double(Cam.m_Current.m_fYaw), double(g_fTpsCamFov),
                     int(Cam.m_Recoil.m_bPitchRunning));
    }
    // Player 0's place every 25th gameplay frame.
    if (CPersonnage* pPlayer = GetPersonnage(0);
        g_bPlayerTrace && pPlayer != nullptr && p_rGame.GetFrameMode() == MainGame::e_FrameMode_Gameplay &&
        p_rGame.GetFrameCounter() % 25 == 0)
    {
        const SVector3 P = pPlayer->GetPosition();
        LogPrint("Player trace: frame %d at (%.1f, %.1f, %.1f), state %d, health %.1f\n",
                 int(p_rGame.GetFrameCounter()), double(P.x), double(P.y), double(P.z), int(pPlayer->GetState()),
                 double(pPlayer->m_fHealth));
    }
    if (g_bPlayerTrace)
        TracePlayers(p_rGame);
    if (CPersonnage* pPlayer = GetPersonnage(0); g_fRunTorchTime > 0.0f && pPlayer != nullptr &&
                                                  pPlayer != g_pRunTorchPlayer &&
                                                  p_rGame.GetFrameMode() == MainGame::e_FrameMode_Gameplay)
    {
        g_pRunTorchPlayer = pPlayer;
        pPlayer->LightTorch(true, g_fRunTorchTime);
        LogPrint("Run option: player 0 lights a torch for %.0f s\n", double(g_fRunTorchTime));
    }
    if (CPersonnage* pPlayer = GetPersonnage(0);
        pPlayer != nullptr && p_rGame.GetFrameMode() == MainGame::e_FrameMode_Gameplay)
        StepRunItemUse(*pPlayer);
    StepRunWalkers(p_rGame);
    StepRunScriptMessage(p_rGame);
    StepRunHits(p_rGame);
    if (g_nRunLevel < 0)
    {
        // Without a run level, a capture waits for the first level played
        // (not the menu level under the title), however the menus reach it.
        if (g_sCapturePath.empty() || g_bCaptureQuitAsked || p_rGame.GetCurrentLevel() == kMenuLevel ||
            p_rGame.GetFrameMode() != MainGame::e_FrameMode_Gameplay || p_rGame.GetFrameCounter() < 2)
            return;
        if (StepCapture(p_rGame))
        {
            g_bCaptureQuitAsked = true;
            // A network run plays on for the other machine, which may not
            // have captured yet: what runs it ends it.
            if (!g_bCaptureWithPartner)
                p_rGame.RequestQuit(0.0f);
        }
        return;
    }
    // Each change is carried out at the end of a frame; the next is asked for
    // once a frame of the loaded level has run.
    if (p_rGame.GetLevelChangeCount() < g_nRunLevelRequests || p_rGame.GetFrameCounter() < 2)
        return;
    if (g_nRunLevelRequests < g_nRunLevelCycles)
        RequestRunLevel(p_rGame);
    else if (StepCapture(p_rGame))
    {
        g_nRunLevel = -1;
        g_bCaptureQuitAsked = true;
        if (!g_bCaptureWithPartner)
            p_rGame.RequestQuit(0.0f);
    }
}

void ServeFrameCapture(int32_t p_nFrame)
{
    if (!g_bCaptureWanted)
        return;
    Gpu::IBackend* pBackend = PresentBackend();
    if (pBackend == nullptr)
    {
        LogPrint("Frame capture: no device, \"%s\" not written\n", CapturePath().c_str());
        EndCapture(nullptr, false);
        return;
    }
    if (!g_bCaptureArmed)
    {
        // The next present fills it.
        g_Capture = Gpu::SPresentCapture();
        pBackend->SetPresentCapture(&g_Capture);
        g_bCaptureArmed = true;
        return;
    }
    // A backend without a window never fills it: give up after a while.
    if (g_Capture.m_nWidth == 0 && ++g_nCaptureWaits < 30)
        return;
    const std::string sPath = CapturePath();
    bool bWritten = false;
    if (g_Capture.m_nWidth == 0)
        LogPrint("Frame capture: no frame presented, \"%s\" not written\n", sPath.c_str());
    else if (WriteCaptureFile(sPath, g_Capture))
    {
        LogPrint("Frame capture: frame %d, %ux%u, written to \"%s\"\n", p_nFrame, g_Capture.m_nWidth,
                 g_Capture.m_nHeight, sPath.c_str());
        LogCapturedScene();
        LogDebugNpcInView();
        bWritten = true;
    }
    else
        LogPrint("Frame capture: \"%s\" not written\n", sPath.c_str());
    EndCapture(pBackend, bWritten);
}

void GiveRunStartItems(ISessionPlayer& p_rPlayer, int32_t p_nPlayer)
{
    if (g_pObjectDescriptorManager == nullptr)
        return;
    const char* szValue = std::getenv("QELBRIN_PLAYER_ITEMS");
    std::string sRest = szValue != nullptr ? szValue : "";
    while (!sRest.empty())
    {
        const size_t nComma = sRest.find(',');
        std::string sItem = sRest.substr(0, nComma);
        sRest = nComma == std::string::npos ? std::string() : sRest.substr(nComma + 1);
        long nCount = 1;
        if (const size_t nColon = sItem.find(':'); nColon != std::string::npos)
        {
            char* pEnd = nullptr;
            nCount = std::strtol(sItem.c_str() + nColon + 1, &pEnd, 10);
            sItem.resize(nColon);
            if (pEnd == nullptr || *pEnd != '\0' || nCount < 1 || nCount > 10000)
                nCount = 0;
        }
        const int nItem = g_pObjectDescriptorManager->FindByName(sItem.c_str());
        if (nItem < 0 || nCount < 1)
        {
            LogPrint("Player %d: start item \"%s\" refused\n", int(p_nPlayer), sItem.c_str());
            continue;
        }
        const bool bTaken = p_rPlayer.AddItem(nItem, int32_t(nCount));
        LogPrint("Player %d given %s x%ld%s\n", int(p_nPlayer), sItem.c_str(), nCount, bTaken ? "" : ", not taken");
    }
    // QELBRIN_PLAYER_WEAR="NAME,...": armour pieces given and put on, as the
    // inventory's use puts them on.
    const char* szWear = std::getenv("QELBRIN_PLAYER_WEAR");
    auto* pPlayer = dynamic_cast<CPersonnage*>(&p_rPlayer);
    CInventory* pInventory = pPlayer != nullptr ? pPlayer->GetWeapons().GetInventory() : nullptr;
    if (szWear == nullptr || pInventory == nullptr)
        return;
    std::string sWear = szWear;
    while (!sWear.empty())
    {
        const size_t nComma = sWear.find(',');
        const std::string sItem = sWear.substr(0, nComma);
        sWear = nComma == std::string::npos ? std::string() : sWear.substr(nComma + 1);
        const int nItem = g_pObjectDescriptorManager->FindByName(sItem.c_str());
        const SObjectDescriptor* pItem = nItem >= 0 ? g_pObjectDescriptorManager->GetDescriptor(nItem) : nullptr;
        if (pItem == nullptr || !pItem->IsArmour() || !pPlayer->AddItem(nItem, 1))
        {
            LogPrint("Player %d: armour \"%s\" refused\n", int(p_nPlayer), sItem.c_str());
            continue;
        }
        pInventory->SetSelectedSlot(pInventory->FindItem(nItem));
        pInventory->EquipArmour(pItem);
        LogPrint("Player %d wears %s\n", int(p_nPlayer), sItem.c_str());
    }
}
