/*
 * Runs a level's shelters, from the script messages that declare their waves to the attackers
 * those waves place. Init links a room into a global list that the static queries walk, and
 * OnLevelLoaded gives it the model, light and bone positions that the distance tests rely on. A
 * door message flips the door, and on the deciding machine the first one starts UpdateSiege, whose
 * progress comes back as instance messages that set the state. Save keeps three flags, from which
 * Restore, to be called after OnLevelLoaded, rebuilds the rest. The hooks, list head and candidate
 * index are shared by all rooms.
 */
#include "game/objects/safe_room.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "EngineExtensions/Lights/lights_manager.h"
#include "game/objects/instance_game_visible.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "game/objects/resource_generator.h"
#include "game/objects/virtual_npc_spawner.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/animation/animation_player.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
// Head of an intrusive list linked through m_pNextRoom, with the room initialised last in front.
// It does not own the rooms.
CSafeRoom* g_pRooms = nullptr;
SSafeRoomHooks g_Hooks;
// One candidate index for every room's spawn search.
int32_t g_nCandidate = 0;

// The constants ending in Sq are already squared (900 * 900 = 810000) and compare directly with
// DistanceSq. The plain ranges below are multiplied by themselves where they are used.
constexpr float kInteractionRangeSq = 810000.0f; // 900
constexpr float kSavePointRange = 100.0f;
constexpr float kBedRange = 150.0f;
constexpr float kDoorRange = 100.0f;
constexpr float kContainRangeSq = 12250000.0f; // 3500
constexpr int32_t kAlarmLoop = 171;
constexpr int32_t kSecuredSound = 172;
constexpr int32_t kDoorOpenSound = 683;
constexpr int32_t kDoorCloseSound = 684;
constexpr float kHouseHalfWidth = 200.0f;
constexpr float kHouseHeight = 300.0f;

// Without a clock the time is 0, which still lies past the initial -100 of m_fNextDoorUseTime, so
// a new door can be used.
float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

int32_t FrameNumber()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
}

float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// In a bone matrix the translation is the fourth column and the axes are columns, unlike
// m_aafRoomRows, whose axes are read as rows.
SVector3 Translation(const SMatrix34& m)
{
    return {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
}

SVector3 FirstAxis(const SMatrix34& m)
{
    return {m.m_af[0][0], m.m_af[1][0], m.m_af[2][0]};
}

void PlaySound3D(const CSafeRoom& p_rRoom, int32_t p_nSound, float p_fReference)
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    if (!s.m_fnPlaySound)
        return;
    SGameSoundRequest r;
    r.m_nSoundId = p_nSound;
    r.m_nOwnerId = p_rRoom.m_nId;
    r.m_fReferenceDistance = p_fReference;
    r.m_fRolloff = 1.5f;
    s.m_fnPlaySound(r);
}

// The hook, when set, replaces the world test. With neither a hook nor a world nothing blocks, so
// each point counts as visible and the spawn search finds no place.
bool SegmentBlocked(const SVector3& a, const SVector3& b)
{
    if (g_Hooks.m_fnSegmentBlocked)
        return g_Hooks.m_fnSegmentBlocked(a, b);
    if (g_pVantorWorld == nullptr)
        return false;
    // The cast leaves its result in the global g_CollisionResult, which has to be read before
    // another cast replaces it.
    CollideSegment(a, b, -1);
    return g_CollisionResult.m_nKind != e_CollisionNone;
}

// Fails when no camera service is installed. The service also fills a forward vector, which is
// dropped here.
bool CameraPosition(SVector3* p_pOut)
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    SVector3 vForward{0, 0, 1};
    return s.m_fnCameraFrame && s.m_fnCameraFrame(p_pOut, &vForward);
}

// Null when there are no players; SpawnPooledNpcAt hands that null on to the target hook.
CInstance_Game* RandomPlayer()
{
    SPlayerList& rPlayers = GetPlayerList();
    if (rPlayers.m_nCount <= 0)
        return nullptr;
    return rPlayers.m_apPlayers[RandomInt(rPlayers.m_nCount)];
}
} // namespace

SSafeRoomHooks& GetSafeRoomHooks()
{
    return g_Hooks;
}

void ResetSafeRoomHooks()
{
    g_Hooks = SSafeRoomHooks();
}

int32_t GetSafeRoomCandidateIndex()
{
    return g_nCandidate;
}

// ---- Shared helpers ----

bool IsPointHiddenFromCamera(const SVector3& p_rPoint, const SVector3& p_rCamera, int32_t* p_pRays)
{
    const SVector3 d = {p_rPoint.x - p_rCamera.x, 0.0f, p_rPoint.z - p_rCamera.z};
    // The horizontal offset turned by 90 degrees gives the sideways direction. For a point 300
    // along x from the camera, d is (300, 0, 0) and the side becomes (0, 0, 1), so the side rays
    // start at z - 100 and z + 100.
    SVector3 vSide = {-d.z, 0.0f, d.x};
    const float fLength = std::sqrt(vSide.x * vSide.x + vSide.z * vSide.z);
    // A point straight above or below the camera has no sideways direction. The division is
    // skipped and both side rays then start at the point itself.
    if (fLength > 0.0f)
        vSide = {vSide.x / fLength, 0.0f, vSide.z / fLength};
    const SVector3 aStarts[4] = {p_rPoint,
                                 {p_rPoint.x, p_rPoint.y + 100.0f, p_rPoint.z},
                                 {p_rPoint.x + 100.0f * vSide.x, p_rPoint.y, p_rPoint.z + 100.0f * vSide.z},
                                 {p_rPoint.x - 100.0f * vSide.x, p_rPoint.y, p_rPoint.z - 100.0f * vSide.z}};
    // The first clear segment settles the answer, so a visible point costs one to four casts and a
    // hidden one costs four. The counter is added to and not reset, which lets a caller total the
    // casts of several points.
    for (const SVector3& rStart : aStarts)
    {
        if (p_pRays != nullptr)
            ++*p_pRays;
        if (!SegmentBlocked(rStart, p_rCamera))
            return false;
    }
    return true;
}

CInstance_Game* SpawnPooledNpcAt(const SVector3& p_rPoint, int32_t p_nKind)
{
    SArmourChoice Armour;
    // Drawn before the NPC is taken because the pool is asked for the chosen variant. The same
    // variant decides further down whether the armour hook runs.
    if (p_nKind == 10)
        GetArmourChoice(&Armour);
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    CInstance_Game* pNpc = h.m_fnTake ? h.m_fnTake(p_nKind, Armour.m_nVariant, true) : nullptr;
    if (pNpc == nullptr)
        return nullptr;
    // The heading is a random angle, scaled by a full turn of 2 pi radians.
    if (h.m_fnAppear)
        h.m_fnAppear(*pNpc, p_rPoint, HeadingDirection(RandomUnit() * 6.2831853f), nullptr);
    if (h.m_fnSetTarget)
        h.m_fnSetTarget(*pNpc, RandomPlayer());
    if (Armour.m_nVariant >= 0 && h.m_fnSetArmour)
        h.m_fnSetArmour(*pNpc, Armour.m_bArmourA, Armour.m_bArmourB);
    RecordSpawnedNpc(*pNpc);
    return pNpc;
}

// AddWave reports a type outside this table but still stores its wave, with kind -1.
int32_t GetSafeRoomWaveKind(int32_t p_nFactoryType)
{
    switch (p_nFactoryType)
    {
    case 594: return 10;
    case 596: return 11;
    case 597: return 15;
    case 604: return 20;
    case 605: return 22;
    case 606: return 23;
    case 607: return 21;
    case 610: return 27;
    case 611: return 28;
    case 612: return 29;
    case 615: return 32;
    default: return -1;
    }
}

// ---- The room ----

CSafeRoom::CSafeRoom(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}

CSafeRoom::~CSafeRoom()
{
    // The rooms die together with the level: the list goes with the first.
    g_pRooms = nullptr;
    g_nCandidate = 0;
}

CSafeRoom* CSafeRoom::GetFirst()
{
    return g_pRooms;
}

void CSafeRoom::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(9, kSafeRoomKind);
    // Pushes the room at the front of the list. Init must run once per room: a second call on the
    // head would make it its own successor, and the loops over the list would not end.
    m_pNextRoom = g_pRooms;
    g_pRooms = this;
    m_vSpawnPoint = {0, 0, 0};
    // A height of -1000000 keeps the points out of reach until ReadBones fills them: the squared
    // distance is about 1e12, against an interaction limit of 810000.
    m_vBed1 = m_vBed2 = m_vBeacon = m_vSavePoint = m_vDoor = {0, -1000000.0f, 0};
    m_vBed1Axis = m_vBed2Axis = {1, 0, 0};
    m_fNextDoorUseTime = -100.0f;
    m_aWaves.clear();
    m_bSiegeStarted = m_bSiegeOver = false;
    m_fSiegeTime = 0.0f;
    m_fSecureCheckTimer = 1.0f;
    m_fSearchTimer = 0.0f;
    m_vLastSpawnPosition = {0, 0, 0};
    m_nAlarmSound = -1;
    m_bSaveRoom = false;
    // m_aafRotation must hold the room's placement by now. The copy keeps it, because
    // OnLevelLoaded overwrites m_aafRotation with rows that include the mesh file's frame.
    std::memcpy(m_aafRoomRows, m_aafRotation, sizeof(m_aafRoomRows));
    m_pVisibleInterface = std::make_unique<CInstance_Game_VisibleInterface>(static_cast<int32_t>(m_nId));
}

void CSafeRoom::OnLevelLoaded()
{
    // The model is created only when the instance manager has none for this id, so a repeated call
    // goes on without a second one.
    if (g_pSarvelInstanceGameManager != nullptr && g_pSarvelInstanceGameManager->Get(m_nId) == nullptr &&
        g_pSarvelInstanceGameManager->CreateForInstance(m_nId, kSafeRoomModel, -1, -1, nullptr) != nullptr)
    {
        g_pSarvelInstanceGameManager->LoadAnimFile(m_nId, kSafeRoomAnim, 0);
        // The render model follows this instance's rows: they take the mesh
        // file's frame (z up) to the room's placement in the world.
        float aafRows[3][3];
        // Matrix product of the mesh frame and the placement. It reads m_aafRoomRows and not
        // m_aafRotation, so its own result never feeds back into it.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                aafRows[i][j] = kMeshFileToWorldRows[i][0] * m_aafRoomRows[0][j] +
                                kMeshFileToWorldRows[i][1] * m_aafRoomRows[1][j] +
                                kMeshFileToWorldRows[i][2] * m_aafRoomRows[2][j];
        std::memcpy(m_aafRotation, aafRows, sizeof(aafRows));
        g_pSarvelInstanceGameManager->SyncFromWorldInstance(m_nId);
    }
    m_nDoorBone = GetBoneIndex("Sk_Bone_Door");
    if (CSarvelInstanceGame* pModel = GetRenderModel())
    {
        pModel->m_fRadiusOffset = std::max(pModel->m_fRadiusOffset, 600.0f);
        CreateScriptModelBody();
    }
    // Puts the door in its closed pose almost at once: 600 is 300 times the speed of a used door,
    // and the negative sign plays towards closed. No sound is played.
    PlayDoorAnimation(-600.0f, false, false);
    // This and the idle state below overwrite what Restore sets, so a saved room has to be
    // restored after this call.
    m_bDoorClosed = true;
    // A negative index means that no light was obtained, and the later light calls test for it.
    // The light is added before SetState so that the state's colour reaches it.
    m_nBeaconLight = m_LightManager.AddLight(3, "Sk_Bone_Gyro", 6, false);
    if (m_nBeaconLight >= 0)
    {
        SetLightRange(m_nBeaconLight, 1000.0f);
        SetLightRange2(m_nBeaconLight, 200.0f);
    }
    SetState(e_SafeRoomIdle);
    ReadBones();
    LogPrint("Safe room %x: door %s at (%.0f, %.0f, %.0f), save point (%.0f, %.0f, %.0f), bed (%.0f, %.0f, %.0f)\n", m_nId,
             m_nDoorBone >= 0 ? "found" : "missing", double(m_vDoor.x), double(m_vDoor.y), double(m_vDoor.z),
             double(m_vSavePoint.x), double(m_vSavePoint.y), double(m_vSavePoint.z), double(m_vBed1.x),
             double(m_vBed1.y), double(m_vBed1.z));
}

void CSafeRoom::LoadAllModels()
{
    for (CSafeRoom* p = g_pRooms; p != nullptr; p = p->m_pNextRoom)
        p->OnLevelLoaded();
}

void CSafeRoom::ReadBones()
{
    if (GetRenderModel() == nullptr)
        return;
    // Updates the pose before the bones are read. Flag 4 is left out, so no beacon is drawn.
    UpdateVisual(1);
    auto Read = [this](const char* p_szBone, SVector3* p_pPosition, SVector3* p_pAxis)
    {
        const int32_t nBone = GetBoneIndex(p_szBone);
        // A missing bone leaves the old value in place, so its point stays at the unreachable
        // height set by Init.
        if (nBone < 0)
            return false;
        const SMatrix34 m = GetBoneMatrix(nBone);
        *p_pPosition = Translation(m);
        if (p_pAxis != nullptr)
            *p_pAxis = FirstAxis(m);
        return true;
    };
    Read("Sk_Bone_Spawn", &m_vSpawnPoint, nullptr);
    // The save point is lowered to the room's own height. This is done only when the bone exists:
    // otherwise the unset point would rise from -1000000 to a height players can reach.
    if (Read("Sk_Bone_Save", &m_vSavePoint, nullptr))
        m_vSavePoint.y = m_vPosition.y;
    Read("Sk_Bone_Gyro", &m_vBeacon, nullptr);
    Read("Sk_Bone_Bed01", &m_vBed1, &m_vBed1Axis);
    Read("Sk_Bone_Bed02", &m_vBed2, &m_vBed2Axis);
    if (m_nDoorBone >= 0)
        m_vDoor = Translation(GetBoneMatrix(m_nDoorBone));
    // Both camera points derive from positions read above, so they come last.
    m_vSleepCameraTarget = m_vBed1;
    m_vSleepCameraEye = {m_vBeacon.x, m_vBeacon.y + 200.0f, m_vBeacon.z};
}

void CSafeRoom::SetState(int32_t p_nState)
{
    if (p_nState != m_eState)
        LogPrint("Safe room %x: state %d (%s beacon)\n", m_nId, p_nState, p_nState == 2 ? "green" : "red");
    // Colour and light are applied even when the state is unchanged, which lets loading and
    // restoring reapply them. Idle and siege share the red colour.
    m_eState = p_nState;
    if (p_nState == e_SafeRoomSecured)
    {
        const float af[4] = {159.0f / 255.0f, 1.0f, 8.0f / 255.0f, 1.0f};
        std::copy(af, af + 4, m_afBeaconColour);
        m_fBeaconIntensity = 1.0f;
    }
    else
    {
        const float af[4] = {1.0f, 0.2f, 0.1f, 1.0f};
        std::copy(af, af + 4, m_afBeaconColour);
        m_fBeaconIntensity = 1.5f;
    }
    if (m_nBeaconLight >= 0)
    {
        SetLightColor(m_nBeaconLight, m_afBeaconColour);
        SetLightIntensity(m_nBeaconLight, m_fBeaconIntensity);
    }
}

void CSafeRoom::Update()
{
    CInstance_Game::Update();
    // Counts down on each machine, but only FindSpawnPosition, reached through UpdateSiege, sets
    // it again.
    m_fSearchTimer -= LevelObjectFrameTime();
    if (LevelObjectsDecideHere())
        UpdateSiege();
    // The alarm follows the state on every machine: each plays its own sounds.
    UpdateAlarm();
    const float fNight = g_Hooks.m_fnNightFactor ? g_Hooks.m_fnNightFactor() : CFireWaterGenerator::GetNightLightFactor();
    // Replaces the intensity from SetState at each update: a night factor of 0.5 gives 0.75, and a
    // factor of 0 turns the light off whatever the state.
    if (m_nBeaconLight >= 0)
        SetLightIntensity(m_nBeaconLight, fNight * 1.5f);
    // An x of exactly 0 stands for bones not read yet, so the reading is tried again at each
    // update until the model provides them.
    if (m_vSpawnPoint.x == 0.0f)
        ReadBones();
}

void CSafeRoom::UpdateAlarm()
{
    if (m_eState == e_SafeRoomSecured)
    {
        // A running loop also serves as the memory that a siege was heard here. A room restored as
        // secured has no loop and therefore plays no secured sound.
        if (m_nAlarmSound >= 0)
        {
            if (g_Hooks.m_fnStopLoop)
                g_Hooks.m_fnStopLoop(m_nAlarmSound, 0.2f);
            m_nAlarmSound = -1;
            PlaySound3D(*this, kSecuredSound, 200.0f);
        }
    }
    else if (m_eState == e_SafeRoomSiege)
    {
        // If no slot was free, m_nAlarmSound stays negative and the start is tried again at the
        // next update.
        if (m_nAlarmSound < 0 && g_Hooks.m_fnStartLoop)
            m_nAlarmSound = g_Hooks.m_fnStartLoop(kAlarmLoop, m_vBeacon, 1.0f, 500.0f);
    }
    else if (m_nAlarmSound >= 0)
    {
        if (g_Hooks.m_fnStopLoop)
            g_Hooks.m_fnStopLoop(m_nAlarmSound, 0.2f);
        m_nAlarmSound = -1;
    }
}

void CSafeRoom::UpdateVisual(uint32_t p_nFlags)
{
    // Flag 4 asks for drawing. It is cleared before the base class sees it, so a room its quests
    // have not enabled draws neither model nor beacon.
    if ((p_nFlags & 4u) != 0 && !IsEnabledByQuests())
        p_nFlags &= ~4u;
    CInstance_Game::UpdateVisual(p_nFlags);
    if ((p_nFlags & 4u) == 0 || !g_Hooks.m_fnDrawBeacon)
        return;
    if (g_Hooks.m_fnSphereInView && !g_Hooks.m_fnSphereInView(m_vBeacon, 700.0f))
        return;
    // The axes come from the placement rows because m_aafRotation also contains the mesh frame
    // once the model is loaded.
    const SVector3 vFirst = {m_aafRoomRows[0][0], m_aafRoomRows[0][1], m_aafRoomRows[0][2]};
    const SVector3 vThird = {m_aafRoomRows[2][0], m_aafRoomRows[2][1], m_aafRoomRows[2][2]};
    g_Hooks.m_fnDrawBeacon(m_vBeacon, m_eState, vFirst, vThird);
}

bool CSafeRoom::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    switch (p_rMessage.m_nCode)
    {
    case 378:
    case 379:
        // AddWave may reject the wave for this level, but the message still counts as handled.
        AddWave(p_rMessage);
        return true;
    case 474: return true;
    default: return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CSafeRoom::AddWave(const SScriptMessage& p_rMessage)
{
    // The code reads arguments 1 to 6, so a shorter message is reported and dropped before any of
    // them is used.
    if (p_rMessage.m_nArgc < 7)
    {
        LevelObjectReport("SafeRoom %x : vague avec %d argument(s) au lieu de 7", m_nId, p_rMessage.m_nArgc);
        return;
    }
    const int32_t* a = p_rMessage.m_anArgs;
    const bool bEscape = g_Hooks.m_fnIsOneShotEscape && g_Hooks.m_fnIsOneShotEscape();
    // Message 378 counts outside a one-shot escape and only for the matching level kind. Message
    // 379 counts only within one, for the current island or, with a negative argument, for any
    // island.
    if (p_rMessage.m_nCode == 378)
    {
        const int32_t nKind = g_Hooks.m_fnLevelKind ? g_Hooks.m_fnLevelKind() : 10;
        if (bEscape || a[1] != nKind)
            return;
    }
    else
    {
        const int32_t nIsland = g_Hooks.m_fnEscapeIsland ? g_Hooks.m_fnEscapeIsland() : 0;
        if (!bEscape || (a[1] != nIsland && a[1] >= 0))
            return;
    }
    SSafeRoomWave Wave;
    // Script times are in hundredths of a second: 500 becomes 5.0 s of siege time.
    Wave.m_fStartTime = float(a[2]) * 0.01f;
    Wave.m_nMaximum = a[3];
    Wave.m_nSecondCount = a[4];
    const uint32_t nIndex = static_cast<uint32_t>(a[5]) & kVantorInstanceIndexMask;
    Wave.m_pPolyline = g_pVantorWorld != nullptr ? g_pVantorWorld->GetInstance(nIndex) : nullptr;
    Wave.m_nKind = GetSafeRoomWaveKind(a[6]);
    if (Wave.m_nKind < 0)
        LevelObjectReport("SafeRoom %x : type de npc %d inconnu pour la vague", m_nId, a[6]);
    // Waves can share a polyline, which is snapped only for the first of them. The test runs
    // before the insertion, since the new wave would otherwise match itself.
    const bool bSnapped = std::any_of(m_aWaves.begin(), m_aWaves.end(),
                                      [&](const SSafeRoomWave& w) { return w.m_pPolyline == Wave.m_pPolyline; });
    if (!bSnapped && Wave.m_pPolyline != nullptr)
        if (auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(Wave.m_pPolyline))
            if (SPolyline* pLine = pPolygonal->GetPolylineMover())
                pLine->SnapToGround();
    m_aWaves.insert(m_aWaves.begin(), Wave);
}

// ---- Door ----

void CSafeRoom::PlayDoorAnimation(float p_fSpeed, bool p_bKeepPhase, bool p_bOpening)
{
    SarvelEngine::CSarvelAnimPlayer* pPlayer = GetAnimPlayer();
    if (pPlayer == nullptr)
        return;
    // The phase is read before the reset, which would lose it.
    const float fPhase = pPlayer->GetLayerPhase(0);
    pPlayer->ResetAllLayers();
    pPlayer->PlayOnce(0, p_fSpeed, 0, -1, 1.0f);
    // Lets a door reversed in mid-movement carry on from its pose: opening keeps the phase and
    // closing takes its complement, so 0.3 becomes 0.7.
    if (p_bKeepPhase)
        pPlayer->SetLayerPhase(p_bOpening ? fPhase : 1.0f - fPhase, 0);
}

void CSafeRoom::ToggleDoor()
{
    // Asked for before the door or the siege flag changes, so a checkpoint taken during this call
    // records the room as it was before the siege.
    if (!m_bSiegeStarted && g_Hooks.m_fnTryCheckpoint)
        g_Hooks.m_fnTryCheckpoint();
    // For one second FindInteraction does not offer the door. ToggleDoor itself does not check
    // this time.
    m_fNextDoorUseTime = GameTime() + 1.0f;
    // Played here on each machine: the message already reached every one.
    PlaySound3D(*this, m_bDoorClosed ? kDoorOpenSound : kDoorCloseSound, 300.0f);
    m_bDoorClosed = !m_bDoorClosed;
    // m_bDoorClosed already holds the new state here, so a closing door plays at -2 and an opening
    // one at 2.
    PlayDoorAnimation(m_bDoorClosed ? -2.0f : 2.0f, true, !m_bDoorClosed);
    LogPrint("Safe room %x: door %s\n", m_nId, m_bDoorClosed ? "closed" : "opened");
    if (LevelObjectsDecideHere() && !m_bSiegeStarted)
    {
        // Set before sending, so a second toggle cannot start the siege again. The state itself
        // changes only when the message arrives in OnInstanceMessage.
        m_bSiegeStarted = true;
        SendInstanceMessage(GetInstanceRef(), e_SafeRoomMsgSiege, nullptr);
    }
}

void CSafeRoom::OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    (void)p_pPayload;
    (void)p_nSize;
    switch (p_nMessage)
    {
    // The message carries no wanted position, it only flips the door, so machines agree as long as
    // each handles the same number of them.
    case e_SafeRoomMsgDoor: ToggleDoor(); break;
    case e_SafeRoomMsgSiege: SetState(e_SafeRoomSiege); break;
    case e_SafeRoomMsgSecured: SetState(e_SafeRoomSecured); break;
    default: CInstance_Game::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize); break;
    }
}

// ---- Queries ----

CSafeRoom* CSafeRoom::FindNear(const SVector3& p_rPoint, float p_fRadius, int32_t p_nState)
{
    for (CSafeRoom* p = g_pRooms; p != nullptr; p = p->m_pNextRoom)
        if (DistanceSq(p->m_vPosition, p_rPoint) < p_fRadius * p_fRadius && p->IsEnabledByQuests() &&
            (p_nState < 0 || p->m_eState == p_nState))
            return p;
    return nullptr;
}

bool CSafeRoom::ContainsPoint(const SVector3& p_rPoint)
{
    if (GetRenderModel() != nullptr)
        UpdateVisual(1);
    // A model with volume nodes gives the exact answer, and the box below serves only without
    // them.
    if (HasVolumeNodes())
        return IsPointInVolume(p_rPoint);
    // The house's own volume: its 400 x 400 floor along the room's axes, up
    // to its 300-unit roof.
    const SVector3 d = {p_rPoint.x - m_vPosition.x, p_rPoint.y - m_vPosition.y, p_rPoint.z - m_vPosition.z};
    // The offset is projected on the room's first and third axes. With an unrotated room at the
    // origin, (150, 50, -180) gives a = 150 and b = -180 and is inside, while x = 210 is outside.
    const float a = d.x * m_aafRoomRows[0][0] + d.y * m_aafRoomRows[0][1] + d.z * m_aafRoomRows[0][2];
    const float b = d.x * m_aafRoomRows[2][0] + d.y * m_aafRoomRows[2][1] + d.z * m_aafRoomRows[2][2];
    return std::fabs(a) <= kHouseHalfWidth && std::fabs(b) <= kHouseHalfWidth && d.y >= -10.0f &&
           d.y <= kHouseHeight;
}

CSafeRoom* CSafeRoom::FindContaining(const SVector3& p_rPoint)
{
    // The distance test comes first because ContainsPoint may have to update the model's pose.
    for (CSafeRoom* p = g_pRooms; p != nullptr; p = p->m_pNextRoom)
        if (DistanceSq(p->m_vSavePoint, p_rPoint) <= kContainRangeSq && p->ContainsPoint(p_rPoint))
            return p;
    return nullptr;
}

void CSafeRoom::FindInteraction(const SVector3& p_rPoint, SSafeRoomInteraction* p_pOut)
{
    *p_pOut = SSafeRoomInteraction();
    const int32_t nFrame = FrameNumber();
    for (CSafeRoom* p = g_pRooms; p != nullptr; p = p->m_pNextRoom)
    {
        // Rooms not updated lately are passed over: at frame 100 a room last updated at 98 still
        // counts and one from 97 does not.
        if (p->m_nUpdateFrame < nFrame - 2 || DistanceSq(p->m_vSavePoint, p_rPoint) > kInteractionRangeSq ||
            !p->IsEnabledByQuests())
            continue;
        // The order sets the priority: save point, then bed 1, then door. The first room to pass
        // the tests above ends the search, even if it offers nothing.
        if (DistanceSq(p->m_vSavePoint, p_rPoint) < kSavePointRange * kSavePointRange)
        {
            p_pOut->m_pSaveRoom = p;
            return;
        }
        if (DistanceSq(p->m_vBed1, p_rPoint) < kBedRange * kBedRange)
        {
            p_pOut->m_pBedRoom = p;
            return;
        }
        // No door is offered during the siege, so the players cannot open or close it until the
        // room is secured.
        if (GameTime() >= p->m_fNextDoorUseTime && p->m_eState != e_SafeRoomSiege)
        {
            // The door bone moves with the animation, so its position is read afresh.
            if (p->GetRenderModel() != nullptr && p->m_nDoorBone >= 0)
            {
                p->UpdateVisual(1);
                p->m_vDoor = Translation(p->GetBoneMatrix(p->m_nDoorBone));
            }
            const SVector3& d = p->m_vDoor;
            // The sign tells whether the point is on bed 1's side of the door. With the door at x
            // = 0 and the bed at 300, a player at 50 gives 15000 and one at -50 gives -15000. An
            // open door is offered only on the bed's side, a closed one on both.
            const float fDot = (p->m_vBed1.x - d.x) * (p_rPoint.x - d.x) + (p->m_vBed1.y - d.y) * (p_rPoint.y - d.y) +
                               (p->m_vBed1.z - d.z) * (p_rPoint.z - d.z);
            if (DistanceSq(d, p_rPoint) < kDoorRange * kDoorRange && (p->m_bDoorClosed || fDot >= 0.0f))
            {
                p_pOut->m_pDoorRoom = p;
                p_pOut->m_bDoorClosed = p->m_bDoorClosed;
            }
            return;
        }
        return;
    }
}

CSafeRoom* CSafeRoom::FindSaveRoom()
{
    for (CSafeRoom* p = g_pRooms; p != nullptr; p = p->m_pNextRoom)
        if (p->m_bSaveRoom)
            return p;
    return nullptr;
}

void CSafeRoom::MarkSaved()
{
    // Clears the mark on the other rooms in the same pass, so at most one listed room is the save
    // room.
    for (CSafeRoom* p = g_pRooms; p != nullptr; p = p->m_pNextRoom)
        p->m_bSaveRoom = p == this;
}

int32_t CSafeRoom::CountCharactersInside()
{
    if (!g_Hooks.m_fnCharacterCount || !g_Hooks.m_fnCharacter)
        return 0;
    if (GetRenderModel() != nullptr)
        UpdateVisual(1);
    int32_t n = 0;
    const int32_t nCount = g_Hooks.m_fnCharacterCount();
    for (int32_t i = 0; i < nCount; ++i)
    {
        CInstance_Game* pCharacter = g_Hooks.m_fnCharacter(i);
        if (pCharacter == nullptr || pCharacter->GetCategory() == 1 || pCharacter->GetKind() == 13 ||
            pCharacter->GetKind() == 19)
            continue;
        // Distant characters are dropped before the costlier death, ground and volume tests.
        if (DistanceSq(pCharacter->m_vPosition, m_vSavePoint) > kInteractionRangeSq)
            continue;
        if (g_Hooks.m_fnIsDead && g_Hooks.m_fnIsDead(*pCharacter))
            continue;
        SVector3 v = g_Hooks.m_fnGroundPoint ? g_Hooks.m_fnGroundPoint(*pCharacter) : pCharacter->m_vPosition;
        // Raises the tested point so that a ground point a little under the floor still counts: at
        // -40 it would miss the fallback box, which begins at -10, but at 10 it is inside.
        v.y += 50.0f;
        if (ContainsPoint(v))
            ++n;
    }
    return n;
}

void CSafeRoom::GetBedPosition(SVector3* p_pOut, int32_t p_nIndex) const
{
    *p_pOut = p_nIndex > 0 ? m_vBed2 : m_vBed1;
}

void CSafeRoom::GetBedAxis(SVector3* p_pOut, int32_t p_nIndex) const
{
    *p_pOut = p_nIndex > 0 ? m_vBed2Axis : m_vBed1Axis;
}

void CSafeRoom::UseBed(int32_t p_nIndex)
{
    int32_t& rUses = m_anBedUses[p_nIndex > 0 ? 1 : 0];
    // The count stops at INT32_MAX. Overflow is undefined, and a negative count would read as an
    // unused bed.
    if (rUses < INT32_MAX)
        ++rUses;
    LogPrint("Safe room %x: bed %d used\n", m_nId, p_nIndex > 0 ? 2 : 1);
}

void CSafeRoom::SetSleepCamera()
{
    if (g_Hooks.m_fnSetSleepCamera)
    {
        g_Hooks.m_fnSetSleepCamera(m_vSleepCameraEye, m_vSleepCameraTarget);
        return;
    }
    // Player 0's target camera, its eye fixed above the beacon, looking at bed 1.
    SetCameraMode(0, 1);
    SetCameraMotionFixe(0, &m_vSleepCameraEye);
    FollowWithTargetCamera(0, &m_vSleepCameraTarget, 0.0f);
}

// ---- Siege ----

void CSafeRoom::UpdateSiege()
{
    const float dt = LevelObjectFrameTime();
    if (m_bSiegeOver)
    {
        m_fSecureCheckTimer -= dt;
        if (m_fSecureCheckTimer <= 0.0f)
        {
            m_fSecureCheckTimer = 0.5f;
            // Without the hook no player counts as threatened. The state leaves siege only when
            // the message arrives, so until then it may be sent again every half second.
            if (m_eState == e_SafeRoomSiege && !(g_Hooks.m_fnIsPlayerThreatened && g_Hooks.m_fnIsPlayerThreatened(1500.0f)))
                SendInstanceMessage(GetInstanceRef(), e_SafeRoomMsgSecured, nullptr);
        }
    }
    if (!m_bSiegeStarted || m_bSiegeOver)
        return;
    m_fSiegeTime += dt;
    float fNearest = 150.0f;
    for (SSafeRoomWave& w : m_aWaves)
    {
        // Finds the time since the latest wave began, and runs before the skips below so that full
        // waves count too. With waves at 0 and 20 s, a siege time of 22 gives 2; a wave still to
        // come gives a negative value.
        if (m_fSiegeTime - w.m_fStartTime < fNearest)
            fNearest = m_fSiegeTime - w.m_fStartTime;
        if (m_fSiegeTime < w.m_fStartTime || w.m_nSpawned >= w.m_nMaximum)
            continue;
        w.m_fSpawnTimer -= dt;
        if (w.m_fSpawnTimer > 0.0f)
            continue;
        // Each wave tries at most about ten times a second. A try that finds no position is not
        // counted towards the maximum and is repeated after this delay.
        w.m_fSpawnTimer = 0.1f;
        SVector3 vAt;
        if (!FindSpawnPosition(&vAt))
            continue;
        // Counted even when the pool had no character.
        if (SpawnPooledNpcAt(vAt, w.m_nKind) != nullptr)
            LogPrint("Safe room %x: wave character %d of %d at (%.0f, %.0f, %.0f)\n", m_nId, w.m_nSpawned + 1,
                     w.m_nMaximum, double(vAt.x), double(vAt.y), double(vAt.z));
        ++w.m_nSpawned;
    }
    // A room without waves ends its siege at the first update. Spawning stops here as well, even
    // for a wave that has not reached its maximum.
    if (m_aWaves.empty() || fNearest > 5.0f)
    {
        m_bSiegeOver = true;
        LogPrint("Safe room %x: every wave has started\n", m_nId);
    }
}

bool CSafeRoom::FindSpawnPosition(SVector3* p_pOut)
{
    // A search serves all waves of the room for half a second. A new one restarts the shared
    // candidate index, since the old index means nothing in the new list.
    if (m_fSearchTimer <= 0.0f)
    {
        m_fSearchTimer = 0.5f;
        SVector3 vCentre = g_Hooks.m_fnPlayersCentre ? g_Hooks.m_fnPlayersCentre() : m_vPosition;
        vCentre.y += 100.0f;
        m_aSpawnArea.clear();
        if (g_Hooks.m_fnSearchNodes)
            g_Hooks.m_fnSearchNodes(vCentre, 2000.0f, 3500.0f, 7000.0f, true, m_aSpawnArea);
        g_nCandidate = 0;
    }
    SVector3 vCamera{0, 0, 0};
    if (!CameraPosition(&vCamera))
        return false;
    const int32_t nCount = static_cast<int32_t>(m_aSpawnArea.size());
    int32_t nRays = 0;
    // The index does not advance on success, so the next call tests the same node first and moves
    // on only once it is in sight.
    while (g_nCandidate >= 0 && g_nCandidate < nCount)
    {
        const SVector3& rNode = m_aSpawnArea[size_t(g_nCandidate)];
        if (IsPointHiddenFromCamera(rNode, vCamera, &nRays))
        {
            *p_pOut = rNode;
            m_vLastSpawnPosition = rNode;
            return true;
        }
        // Limits the casts of one call: a visible node costs up to four, so a call ends after 19
        // at most. The index stays where it is and the next call resumes at this node.
        if (nRays > 15)
            return false;
        ++g_nCandidate;
    }
    // Every candidate of this search is in sight: no character until the
    // next search finds a hidden node.
    return false;
}

// ---- Save ----

int32_t CSafeRoom::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    // Returns 0 and writes nothing when the buffer is too small. The beacon state and wave counts
    // are not stored, as Restore derives them from the siege flag.
    if (p_nCapacity < kSafeRoomSaveSize)
        return 0;
    p_pBuffer[0] = m_bDoorClosed ? 1 : 0;
    p_pBuffer[1] = m_bSiegeStarted ? 1 : 0;
    // Byte 2: the room the last save was made at (a reader that does not
    // know it skips it with byte 3).
    p_pBuffer[2] = m_bSaveRoom ? 1 : 0;
    p_pBuffer[3] = 0;
    return kSafeRoomSaveSize;
}

int32_t CSafeRoom::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_nSize < kSafeRoomSaveSize)
        return 0;
    m_bDoorClosed = p_pBuffer[0] != 0;
    m_bSiegeStarted = p_pBuffer[1] != 0;
    // Only the value 1 marks the save room; any other byte reads as no mark.
    m_bSaveRoom = p_pBuffer[2] == 1;
    LogPrint("Safe room %x restored: door %s, siege %s%s\n", m_nId, m_bDoorClosed ? "closed" : "open",
             m_bSiegeStarted ? "started" : "not started", m_bSaveRoom ? ", the last save's room" : "");
    for (SSafeRoomWave& w : m_aWaves)
    {
        w.m_fSpawnTimer = 3.0f;
        // A siege that had begun is restored as finished, even if saved midway: the waves are
        // filled to their maximum so that none spawns again.
        if (m_bSiegeStarted)
        {
            w.m_nSpawned = w.m_nMaximum;
            w.m_nSecondCounter = w.m_nSecondCount;
        }
        else
        {
            w.m_nSpawned = 0;
            w.m_nSecondCounter = 0;
            w.m_fLast = 1.0f;
        }
    }
    m_bSiegeOver = m_bSiegeStarted;
    // A time far beyond the wave starts agrees with m_bSiegeOver, which already keeps UpdateSiege
    // from running the waves.
    m_fSiegeTime = m_bSiegeStarted ? 100000.0f : 0.0f;
    SetState(m_bSiegeStarted ? e_SafeRoomSecured : e_SafeRoomIdle);
    // Lies before any game time counted from 0, so the door can be used at once after loading.
    m_fNextDoorUseTime = -110.0f;
    PlayDoorAnimation(m_bDoorClosed ? -600.0f : 600.0f, false, false);
    return kSafeRoomSaveSize;
}

void RegisterSafeRooms()
{
    // A built room joins the list only in Init, so the static queries cannot return it before
    // then.
    RegisterLevelObjectBuilder(kSafeRoomType, kSafeRoomType, [](int32_t) -> CInstance_Polygonal* { return new CSafeRoom(); });
}
