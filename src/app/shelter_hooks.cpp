/*
 * Connects safe rooms, arenas and rhea herd paths to the running game, and can walk player 0
 * through a safe room by itself. InstallShelterHooks registers the three object kinds once, then
 * fills their hook tables with small functions that look up the session, clock and character list
 * when they are called. IsAnyPlayerThreatened answers one of those hooks and can also be called
 * directly. The scripted walk moves on by at most one step per UpdateSafeRoomUseStandIn call, its
 * progress kept in the flags below. PlacePlayersAtSaveRoom stands apart from both and moves the
 * local players to the save room's spawn point.
 */
#include "app/shelter_hooks.h"

#include <cmath>

#include "app/main_game.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "game/npc/character_message.h"
#include "game/npc/generic_npc.h"
#include "game/npc/nav_node_area.h"
#include "game/objects/arena_npc.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/nandou_path.h"
#include "game/objects/placed_helpers.h"
#include "game/objects/safe_room.h"
#include "game/objects/instance_payloads.h"
#include "game/player/perso_life.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/personnage.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/loop_sound_table.h"

namespace
{
bool g_bSafeRoomUse = false;
bool g_bSafeRoomBed = false;
bool g_bArenaRunning = false;
// The stand-in's progress in the current level (a new clock is a new level).
CGameClock* g_pStandInClock = nullptr;
// These three are set in this order, door, save, bed, and each keeps its step from running twice
// in a level.
bool g_bDoorUsed = false;
bool g_bSaved = false;
bool g_bRested = false;

// The kinds listed never count as a threat. Any other kind does, so a new peaceful kind has to be
// added here or it will count as a threat when it targets a player.
bool IsHostileKind(uint16_t p_nKind)
{
    switch (p_nKind)
    {
    case 14:
    case 18:
    case 19:
    case 20:
    case 22:
    case 24:
    case 33: return false;
    default: return true;
    }
}

// Gives the world origin while there is no level session.
SVector3 PlayersCentre()
{
    return g_pLevelSession != nullptr ? g_pLevelSession->GetPlayersCentre() : SVector3{0, 0, 0};
}

// The beacon: one glow (green once secured) and, under siege, two beams
// turning once a second round the room's up axis.
void DrawBeacon(const SVector3& p_rAt, int32_t p_nState, const SVector3& p_rFirst, const SVector3& p_rThird)
{
    SVector3 vEye{0, 0, 0};
    SVector3 vForward{0, 0, 1};
    const SLevelObjectServices& s = GetLevelObjectServices();
    if (s.m_fnCameraFrame)
        s.m_fnCameraFrame(&vEye, &vForward);
    SVector3 d = {vEye.x - p_rAt.x, vEye.y - p_rAt.y, vEye.z - p_rAt.z};
    const float f = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With the eye exactly on the beacon the length is 0. The division is then skipped and the
    // glow stays at the beacon itself.
    if (f > 0.0f)
        d = {d.x / f, d.y / f, d.z / f};
    // The glow is drawn 40 units from the beacon towards the camera. With the beacon at the origin
    // and the eye at (0, 0, 200), d is (0, 0, 1) and the glow sits at (0, 0, 40).
    const SVector3 vGlow = {p_rAt.x + 40.0f * d.x, p_rAt.y + 40.0f * d.y, p_rAt.z + 40.0f * d.z};
    SFxParticle Glow;
    Glow.m_vPosition = vGlow;
    Glow.m_fSize = 150.0f;
    Glow.m_nTextureId = p_nState == 2 ? 0x1009A : 0x10099;
    Glow.m_nBlendMode = 5;
    for (uint8_t& c : Glow.m_aColor)
        c = 0x80;
    DrawFxParticle(Glow, 0);
    if (p_nState != 1)
        return;
    // 6.28 radians per second of game time is about one full turn. At 0 s the beam points along
    // p_rFirst, at 0.25 s (1.57) along p_rThird. Without a clock the angle stays 0.
    const float a = (g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f) * 6.28f;
    const SVector3 vDir = {std::cos(a) * p_rFirst.x + std::sin(a) * p_rThird.x,
                           std::cos(a) * p_rFirst.y + std::sin(a) * p_rThird.y,
                           std::cos(a) * p_rFirst.z + std::sin(a) * p_rThird.z};
    for (float fSign : {1.0f, -1.0f})
    {
        const SVector3 v = {fSign * vDir.x, fSign * vDir.y, fSign * vDir.z};
        // Each beam is centred 100 units out from the glow, the second one in the opposite
        // direction, so the pair turns as one line through the glow.
        const SVector3 vCentre = {vGlow.x + 100.0f * v.x, vGlow.y + 100.0f * v.y, vGlow.z + 100.0f * v.z};
        DrawFxBeam(vCentre, v, 200.0f, 400.0f, 0x1009B, false, false, 0xFF808080u, 0xFF808080u, false, false, 0.0f);
    }
}

void InstallSafeRoomHooks()
{
    SSafeRoomHooks& h = GetSafeRoomHooks();
    h.m_fnSearchNodes = [](const SVector3& p_rAt, float p_fMin, float p_fRadius, float p_fCost, bool p_bAvoid,
                           std::vector<SVector3>& p_rOut)
    {
        // One search area is reused by all calls, so the positions are copied out before the next
        // search. They are appended: p_rOut is not cleared here.
        static CNavNodeArea s_Area;
        s_Area.SearchAround(p_rAt, p_fMin, p_fRadius, p_fCost, p_bAvoid);
        for (int32_t i = 0; i < s_Area.m_nCount; ++i)
        {
            SVector3 v;
            s_Area.GetNodePosition(i, &v);
            p_rOut.push_back(v);
        }
    };
    h.m_fnPlayersCentre = &PlayersCentre;
    h.m_fnIsPlayerThreatened = &IsAnyPlayerThreatened;
    h.m_fnTryCheckpoint = []
    {
        if (g_pLevelSession != nullptr)
            g_pLevelSession->TryCheckpoint(true);
    };
    // p_rAt has to be a vector that outlives the loop, never a temporary, because its address is
    // handed on. The result is the slot that m_fnStopLoop takes, or -1 without a sound table.
    h.m_fnStartLoop = [](int32_t p_nSound, const SVector3& p_rAt, float p_fVolume, float p_fRange)
    {
        // The table keeps the position's address: the room's beacon member.
        return g_pLoopSoundTable != nullptr
                   ? g_pLoopSoundTable->AddWithRange(p_nSound, p_fVolume, &p_rAt.x, p_fRange, 1.0f, nullptr)
                   : -1;
    };
    h.m_fnStopLoop = [](int32_t p_nSlot, float p_fFade)
    {
        if (g_pLoopSoundTable != nullptr)
            g_pLoopSoundTable->Stop(p_nSlot, p_fFade);
    };
    h.m_fnDrawBeacon = &DrawBeacon;
    h.m_fnCharacterCount = [] { return GetActiveCharacterCount(); };
    h.m_fnCharacter = [](int32_t p_nIndex) -> CInstance_Game* { return GetActiveCharacter(p_nIndex); };
    h.m_fnIsDead = [](CInstance_Game& p_rCharacter)
    {
        auto* p = dynamic_cast<CCharacterMessage*>(&p_rCharacter);
        return p != nullptr && p->IsDead();
    };
    h.m_fnGroundPoint = [](CInstance_Game& p_rCharacter)
    {
        // The instance's own position is the answer for anything that is not a CCharacterMessage.
        SVector3 v = p_rCharacter.m_vPosition;
        if (auto* p = dynamic_cast<CCharacterMessage*>(&p_rCharacter))
            p->GetGroundPoint(&v);
        return v;
    };
    h.m_fnLevelKind = [] { return g_pMainGame != nullptr ? g_pMainGame->m_nLevelKind : 0; };
    h.m_fnIsOneShotEscape = [] { return g_pMainGame != nullptr && g_pMainGame->IsOneShotEscapeLevel(); };
    h.m_fnEscapeIsland = []
    { return g_pGameRulesOneShotEscape != nullptr ? g_pGameRulesOneShotEscape->GetRun().m_nIsland : 0; };
    // The navigation search leaves out the nodes inside a room that is not under siege.
    GetNavAreaServices().m_fnInQuietSafeRoom = [](const SVector3& p_rPoint)
    {
        CSafeRoom* pRoom = CSafeRoom::FindContaining(p_rPoint);
        return pRoom != nullptr && pRoom->GetState() != e_SafeRoomSiege;
    };
}

void InstallArenaHooks()
{
    SArenaHooks& h = GetArenaHooks();
    h.m_fnGiantAppear = [](CInstance_Game& p_rGiant, const SVector3& p_rAt, CInstance_Game* p_pTarget)
    {
        auto* pNpc = dynamic_cast<CGenericNpc*>(&p_rGiant);
        // False tells the caller that the instance is no generic NPC and that nothing was done to
        // it.
        if (pNpc == nullptr)
            return false;
        pNpc->Appear(p_rAt, nullptr);
        // A null target, or one that is not a CCharacterMessage, arrives here as null.
        pNpc->SetTarget(dynamic_cast<CCharacterMessage*>(p_pTarget));
        return true;
    };
    h.m_fnIsDead = [](CInstance_Game& p_rCharacter)
    {
        auto* p = dynamic_cast<CCharacterMessage*>(&p_rCharacter);
        return p != nullptr && p->IsDead();
    };
    h.m_fnCountWalkers = []
    {
        int32_t n = 0;
        // Death is not tested, so a dead walker counts for as long as the active list holds it.
        for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
            if (CCharacterMessage* p = GetActiveCharacter(i); p != nullptr && p->GetCategory() == 3 && p->GetKind() == 10)
                ++n;
        return n;
    };
    // The quest table comes with the quest characters.
    h.m_fnSetQuestState = [](int32_t p_nQuest, int32_t p_nState)
    { LogPrint("Arena: quest %d to state %d: the quest table is not built\n", p_nQuest, p_nState); };
    h.m_fnSetArenaRunning = [](bool p_bRunning) { g_bArenaRunning = p_bRunning; };
    h.m_fnSessionExiting = [] { return g_pLevelSession != nullptr && g_pLevelSession->GetState() == 5; };
    h.m_fnDrawCentredText = [](int32_t p_nText, float p_fY, float p_fAlpha)
    {
        const SPlacedObjectHooks& rPlaced = GetPlacedObjectHooks();
        if (rPlaced.m_fnDrawCenteredTextLines)
            rPlaced.m_fnDrawCenteredTextLines(p_nText, 1, false, p_fY, p_fAlpha);
    };
    // Without a session the arena reckons with one player.
    h.m_fnPlayerCount = [] { return g_pLevelSession != nullptr ? g_pLevelSession->GetPlayers() : 1; };
}

void InstallNandouHooks()
{
    SNandouHooks& h = GetNandouHooks();
    h.m_fnPlayersCentre = &PlayersCentre;
    // The rheas read the herd path; the rhea kind brings these answers.
    h.m_fnSetHerdPath = [](CInstance_Game& p_rNpc, CNandouPath* p_pPath)
    {
        LogPrint("Rhea herd %x: NPC %x has no herd to follow (the rhea kind is not built)\n",
                 p_pPath != nullptr ? p_pPath->m_nId : 0u, p_rNpc.m_nId);
    };
}
} // namespace

// True when a living, quest-enabled hostile NPC has a target of category 1 or kind 13 closer than
// p_fDistance. The distance runs from the NPC to its own target, so an NPC standing beside a
// player without targeting anyone is no threat.
bool IsAnyPlayerThreatened(float p_fDistance)
{
    const float fSq = p_fDistance * p_fDistance;
    for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
    {
        auto* pNpc = dynamic_cast<CInstance_Npc*>(GetActiveCharacter(i));
        if (pNpc == nullptr || pNpc->GetCategory() != 3 || pNpc->IsDead() || !IsHostileKind(pNpc->GetKind()) ||
            !pNpc->IsEnabledByQuests())
            continue;
        CCharacterMessage* pTarget = pNpc->GetTarget();
        if (pTarget == nullptr || (pTarget->GetCategory() != 1 && pTarget->GetKind() != 13))
            continue;
        const SVector3 a = pNpc->m_vPosition, b = pTarget->m_vPosition;
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // Squares are compared, which saves the root, and the limit itself is outside. For 1000
        // the limit is 1000000: an offset of (600, 0, 800) gives exactly that and fails, (600, 0,
        // 700) gives 850000 and passes.
        if (dx * dx + dy * dy + dz * dz < fSq)
            return true;
    }
    return false;
}

// May be called again: registration runs only the first time, while the hooks are simply assigned
// anew.
void InstallShelterHooks()
{
    static bool s_bRegistered = false;
    if (!s_bRegistered)
    {
        s_bRegistered = true;
        RegisterSafeRooms();
        RegisterArenaNpcs();
        RegisterNandouPaths();
    }
    InstallSafeRoomHooks();
    InstallArenaHooks();
    InstallNandouHooks();
}

// p_bBed counts only together with p_bOn. The progress flags are left alone, so switching off and
// on within a level resumes where the walk stopped.
void SetSafeRoomUseStandIn(bool p_bOn, bool p_bBed)
{
    g_bSafeRoomUse = p_bOn;
    g_bSafeRoomBed = p_bOn && p_bBed;
}

// Meant to be called repeatedly. The walk uses the door, waits until a room is secured, steps to
// its save point, saves and then, if asked, goes to bed. A step whose conditions are not met
// returns and is tried again on the next call.
void UpdateSafeRoomUseStandIn()
{
    if (!g_bSafeRoomUse)
        return;
    // This comes before the checks below, so progress is also cleared when the clock goes away
    // between levels.
    if (g_pStandInClock != g_pGameClock)
    {
        g_pStandInClock = g_pGameClock;
        g_bDoorUsed = g_bSaved = g_bRested = false;
    }
    CPersonnage* pPlayer = GetPersonnage(0);
    if (pPlayer == nullptr || g_pGameClock == nullptr || g_pGameClock->m_fGameTime < 2.0f)
        return;
    if (g_bSaved)
    {
        // Saved: to bed 1, where the player's visible message 19 sends every
        // player to rest (as its context action does).
        CSafeRoom* pRoom = CSafeRoom::FindSaveRoom();
        // A bed height below -999999 is taken as no bed being set in that room.
        if (!g_bSafeRoomBed || g_bRested || pRoom == nullptr || pRoom->m_vBed1.y < -999999.0f)
            return;
        // Set before the message goes out, so the rest is requested once whatever becomes of the
        // sending.
        g_bRested = true;
        pPlayer->SetPosition(pRoom->m_vBed1, false);
        LogPrint("Player 0 goes to bed in safe room %x\n", pRoom->m_nId);
        SNetMsgInt16 Room;
        Room.m_nValue = static_cast<int16_t>(pRoom->GetIndex());
        // When the player has no visible interface, or the send reports failure, the same message
        // is packed and handed straight to the player, so the rest does not depend on the network
        // path.
        if (CPersoVisibleInterface* pVisible = pPlayer->GetVisibleInterface();
            pVisible == nullptr || !SendInstanceMessage(pVisible->GetInstanceRef(), e_PersoVisBedRest, &Room))
        {
            uint8_t aBuffer[8];
            const int32_t nSize = Room.Pack(aBuffer, sizeof(aBuffer));
            if (nSize > 0)
                pPlayer->ReceiveVisibleMessage(e_PersoVisBedRest, aBuffer, nSize);
        }
        return;
    }
    SSafeRoomInteraction Found;
    CSafeRoom::FindInteraction(pPlayer->GetPosition(), &Found);
    if (!g_bDoorUsed && Found.m_pDoorRoom != nullptr)
    {
        // The door message is sent once per level, whether the door is open or closed; that state
        // only goes into the log.
        g_bDoorUsed = true;
        LogPrint("Player 0 uses the door of safe room %x (%s)\n", Found.m_pDoorRoom->m_nId,
                 Found.m_bDoorClosed ? "closed" : "open");
        SendInstanceMessage(Found.m_pDoorRoom->GetInstanceRef(), e_SafeRoomMsgDoor, nullptr);
        return;
    }
    if (!g_bDoorUsed)
        return;
    // Once the room is secured the player steps in to its save point.
    CSafeRoom* pRoom = CSafeRoom::FindNear(pPlayer->GetPosition(), 1000.0f, e_SafeRoomSecured);
    if (pRoom == nullptr)
        return;
    // Found was looked up from the position before this move, so the save has to wait for the next
    // call, which searches again from the save point.
    if (Found.m_pSaveRoom == nullptr)
    {
        LogPrint("Player 0 steps to the save point of safe room %x\n", pRoom->m_nId);
        pPlayer->SetPosition(pRoom->m_vSavePoint, false);
        return;
    }
    // The session is tested before CanCheckpoint is called on it. g_bSaved is still false on this
    // return, which is what brings about the retry.
    if (Found.m_pSaveRoom->CountCharactersInside() >= 1 || g_pLevelSession == nullptr ||
        !g_pLevelSession->CanCheckpoint(true))
        return; // refused for now (text 132655); tried again next frame
    // From the next call on, this leads into the bed branch above instead of the door and save
    // steps.
    g_bSaved = true;
    Found.m_pSaveRoom->MarkSaved();
    LogPrint("Player 0 saves at safe room %x\n", Found.m_pSaveRoom->m_nId);
    g_pLevelSession->SaveGame(0);
}

// Does nothing when there is no save room.
void PlacePlayersAtSaveRoom()
{
    CSafeRoom* pRoom = CSafeRoom::FindSaveRoom();
    if (pRoom == nullptr)
        return;
    const SVector3 vAt = pRoom->m_vSpawnPoint;
    // Only players owned by this machine are moved, all to the same point; empty player slots are
    // skipped.
    for (int32_t i = 0; i < GetPersonnageCount(); ++i)
        if (CPersonnage* p = GetPersonnage(i); p != nullptr && p->IsLocallyOwned())
            p->SetPosition(vAt, false);
    LogPrint("The players continue at safe room %x (%.0f, %.0f, %.0f)\n", pRoom->m_nId, double(vAt.x), double(vAt.y),
             double(vAt.z));
}
