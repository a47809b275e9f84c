/*
 * Runs arena fights as a three-state machine. Script messages fill the wave and giant tables,
 * Start resets their progress and sets the arena running, and Update then drives RunWaves or, once
 * finished, RunEndless on the machine that decides for level objects. RunWaves only detects the
 * end and sends a message; the change to the finished state is made in OnInstanceMessage, so
 * sender and receivers share one path. Init has to come before the script messages, because it
 * sets both table counts back to zero. Work on characters, quests and the screen goes through
 * hooks that may be empty, and the constructor enters arenas in a file-wide table that Find
 * searches.
 */
#include "game/objects/arena_npc.h"

#include <algorithm>
#include <cmath>

#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "game/objects/safe_room.h"
#include "game/objects/virtual_npc_spawner.h"
#include "network/network_instance.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_session_queries.h"

namespace
{
// Filled by the constructor and searched by Find. The entries are plain pointers and own nothing.
CArenaNpc* g_apArenas[kArenaMaxArenas] = {};
int32_t g_nArenas = 0;
// Each hook may be empty, so the code here tests one before calling it and must go on doing so.
SArenaHooks g_Hooks;

constexpr int32_t kWalkerKind = 10;
constexpr int32_t kGiantKind = 17;
constexpr int32_t kMaxEndlessWalkers = 20;
constexpr int32_t kMaxPointTries = 10;
// Stops a wave's search in this frame once the counter handed to IsPointHiddenFromCamera reaches
// it, even if point tries are left.
constexpr int32_t kMaxRaysPerWave = 15;

SPolyline* PolylineOf(CVantorInstance* p_pInstance)
{
    auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(p_pInstance);
    return pPolygonal != nullptr ? pPolygonal->GetPolylineMover() : nullptr;
}

// Takes the smaller of the stored points and the low 16 bits of m_nCountAndFlags, so an index
// below the result is valid for the vector. With 8 stored points and a field of 0x10005 the result
// is 5.
int32_t PointCount(const SPolyline& p_rLine)
{
    return static_cast<int32_t>(std::min<size_t>(p_rLine.m_aPoints.size(), p_rLine.m_nCountAndFlags & 0xFFFFu));
}

// Returns false and leaves the output alone when the instance has no polyline or the line has no
// usable point.
bool RandomPoint(CVantorInstance* p_pInstance, SVector3* p_pOut)
{
    SPolyline* pLine = PolylineOf(p_pInstance);
    const int32_t n = pLine != nullptr ? PointCount(*pLine) : 0;
    if (n <= 0)
        return false;
    *p_pOut = pLine->m_aPoints[size_t(RandomInt(n))].m_vPosition;
    return true;
}

// Only the index bits of the id select the instance; the higher bits are masked off and not
// compared. Gives null while no world exists.
CVantorInstance* InstanceOf(int32_t p_nId)
{
    if (g_pVantorWorld == nullptr)
        return nullptr;
    return g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nId) & kVantorInstanceIndexMask);
}

// Null when the player list is empty, and the callers pass that on to the hooks as the target.
CInstance_Game* RandomPlayer()
{
    SPlayerList& rPlayers = GetPlayerList();
    return rPlayers.m_nCount > 0 ? rPlayers.m_apPlayers[RandomInt(rPlayers.m_nCount)] : nullptr;
}

bool CameraPosition(SVector3* p_pOut)
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    SVector3 vForward{0, 0, 1};
    return s.m_fnCameraFrame && s.m_fnCameraFrame(p_pOut, &vForward);
}

// Off view 0's screen: behind the camera or outside the 1280 x 720 frame.
bool IsOffScreen(const SVector3& p_rPoint)
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    float x = 0.0f, y = 0.0f;
    // A point that cannot be projected counts as off screen, and so does every point when the
    // projection service is missing. The frame's edges themselves count as on screen.
    if (!s.m_fnProjectToScreen || !s.m_fnProjectToScreen(p_rPoint, &x, &y))
        return true;
    return x < 0.0f || x > 1280.0f || y < 0.0f || y > 720.0f;
}
} // namespace

SNetMsgArenaEnd::SNetMsgArenaEnd()
{
    AddField(&m_bQuestArena, sizeof(m_bQuestArena));
    AddField(&m_nQuestId, sizeof(m_nQuestId));
}

SArenaHooks& GetArenaHooks()
{
    return g_Hooks;
}

void ResetArenaHooks()
{
    g_Hooks = SArenaHooks();
}

// An arena beyond the table's limit is reported but still constructed; it is just not entered, so
// Find cannot return it.
CArenaNpc::CArenaNpc(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase)
{
    if (g_nArenas < kArenaMaxArenas)
        g_apArenas[g_nArenas++] = this;
    else
        LevelObjectReport("trop d'arenes dans le niveau (%d au plus)", kArenaMaxArenas);
}

CArenaNpc::~CArenaNpc()
{
    // The table goes with the level.
    std::fill(std::begin(g_apArenas), std::end(g_apArenas), nullptr);
    g_nArenas = 0;
}

// Compares index bits only, so two ids that differ in their high bits find the same arena.
CArenaNpc* CArenaNpc::Find(int32_t p_nInstanceId)
{
    const uint32_t nIndex = static_cast<uint32_t>(p_nInstanceId) & kVantorInstanceIndexMask;
    for (int32_t i = 0; i < g_nArenas; ++i)
        if (g_apArenas[i] != nullptr && (g_apArenas[i]->m_nId & kVantorInstanceIndexMask) == nIndex)
            return g_apArenas[i];
    return nullptr;
}

int32_t CArenaNpc::Count()
{
    return g_nArenas;
}

void CArenaNpc::Init()
{
    CInstance_Game::Init();
    m_nWaveCount = 0;
    m_nGiantCount = 0;
    m_nState = 0;
    m_bQuestArena = false;
    m_fEndlessTimer = 0.0f;
    m_nQuestId = -1;
    m_pReferenceInstance = nullptr;
    m_nReferenceValue = 0;
    m_bEndSent = false;
}

bool CArenaNpc::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    const int32_t* a = p_rMessage.m_anArgs;
    switch (p_rMessage.m_nCode)
    {
    // Arguments 1 to 8 are start time, NPC type, spawn instance, count, variant percentage and
    // three armour weights. A refused wave still returns true, so the message counts as handled
    // and does not reach the base class.
    case 385:
    {
        if (p_rMessage.m_nArgc < 9)
        {
            LevelObjectReport("ARENA_NPC_ADD_WAVE : %d argument(s) au lieu de 9 (arene %x)", p_rMessage.m_nArgc, m_nId);
            return true;
        }
        if (m_nWaveCount >= kArenaMaxWaves)
        {
            LevelObjectReport("trop de vagues dans Arene %x", m_nId);
            return true;
        }
        CVantorInstance* pHolder = InstanceOf(a[3]);
        SPolyline* pLine = PolylineOf(pHolder);
        if (pLine == nullptr || PointCount(*pLine) <= 0)
        {
            // A wave without spawn points could never spawn: it is left out.
            LevelObjectReport("ARENA_NPC_ADD_WAVE : polyline de spawn n'existe pas sur instance %x", uint32_t(a[3]));
            return true;
        }
        pLine->SnapToGround();
        // The slot is cleared before it is filled, since Init resets only the count and an earlier
        // wave's timer or spawn count could still be in it.
        SArenaWave& w = m_aWaves[m_nWaveCount++];
        w = SArenaWave();
        // The script gives hundredths of the unit m_fArenaTime counts in: 250 becomes 2.5.
        w.m_fStartTime = float(a[1]) * 0.01f;
        w.m_nKind = GetNpcKindOfType(a[2]);
        w.m_pSpawnInstance = pHolder;
        w.m_nCount = static_cast<int16_t>(a[4]);
        w.m_nVariantPercent = static_cast<int16_t>(a[5]);
        w.m_nWeightFirstFlag = static_cast<int16_t>(a[6]);
        w.m_nWeightSecondFlag = static_cast<int16_t>(a[7]);
        w.m_nWeightBothFlags = static_cast<int16_t>(a[8]);
        return true;
    }
    case 386:
        // With fewer than three arguments the previous reference stays in force.
        if (p_rMessage.m_nArgc >= 3)
        {
            m_pReferenceInstance = InstanceOf(a[1]);
            m_nReferenceValue = a[2];
        }
        return true;
    case 387:
    {
        if (p_rMessage.m_nArgc < 4)
        {
            LevelObjectReport("ARENA_NPC_ADD_GIANT : %d argument(s) au lieu de 4 (arene %x)", p_rMessage.m_nArgc, m_nId);
            return true;
        }
        if (m_nGiantCount >= kArenaMaxGiants)
        {
            LevelObjectReport("trop de colosses dans l'arene %x", m_nId);
            return true;
        }
        CVantorInstance* pGiant = InstanceOf(a[2]);
        CVantorInstance* pHolder = InstanceOf(a[3]);
        SPolyline* pLine = PolylineOf(pHolder);
        if (pLine == nullptr || PointCount(*pLine) <= 0)
        {
            LevelObjectReport("ARENA_NPC_ADD_GIANT : polyline de spawn n'existe pas sur instance %x", uint32_t(a[3]));
            return true;
        }
        // This check only reports. The entry is stored all the same, and SpawnGiant later skips an
        // instance that is not a CInstance_Game.
        if (pGiant == nullptr || InstanceTypeDiffers(pGiant, 3, kGiantKind))
            LevelObjectReport("ARENA_NPC_ADD_GIANT : instance %x n'est pas un colosse",
                              pGiant != nullptr ? pGiant->m_nId : uint32_t(a[2]));
        pLine->SnapToGround();
        // Order matters in this table: RunWaves ties the end of the arena to the entry added last.
        SArenaGiant& g = m_aGiants[m_nGiantCount++];
        g = SArenaGiant();
        g.m_pGiant = pGiant;
        g.m_fAppearTime = float(a[1]) * 0.01f;
        g.m_pSpawnInstance = pHolder;
        return true;
    }
    default: return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

// Works only from the idle state, so a second call on a running or finished arena changes nothing.
// The waves and giants must already be in their tables, because only the entries present now get
// their progress reset.
void CArenaNpc::Start(bool p_bQuestArena, int32_t p_nQuestId)
{
    if (m_nState != 0)
        return;
    m_bQuestArena = p_bQuestArena;
    m_nState = 1;
    m_fArenaTime = 0.0f;
    m_fEndlessTimer = 0.0f;
    m_nQuestId = p_nQuestId;
    m_bEndSent = false;
    for (int32_t i = 0; i < m_nWaveCount; ++i)
    {
        // A random first delay below 1 keeps waves with the same start time from all spawning in
        // the same frame.
        m_aWaves[i].m_fSpawnTimer = std::min(RandomUnit(), 0.9999f);
        m_aWaves[i].m_nSpawned = 0;
    }
    for (int32_t i = 0; i < m_nGiantCount; ++i)
        m_aGiants[i].m_bAppeared = false;
    if (g_Hooks.m_fnSetArenaRunning)
        g_Hooks.m_fnSetArenaRunning(true);
    LogPrint("Arena %x started (%d wave(s), %d giant(s))\n", m_nId, m_nWaveCount, m_nGiantCount);
}

// Without a reference instance the output is not written, so the caller has to put a fallback
// value there first.
void CArenaNpc::GetReferencePosition(SVector3* p_pOut) const
{
    if (m_pReferenceInstance != nullptr)
        *p_pOut = m_pReferenceInstance->m_vPosition;
}

// Flattens the first row of the reference's rotation onto the ground plane and scales it back to
// length 1: (0.6, 0.8, 0) gives (1, 0, 0). A row pointing straight up or down gives the zero
// vector, and without a polygonal reference the output stays as it was.
void CArenaNpc::GetReferenceDirection(SVector3* p_pOut) const
{
    auto* pReference = dynamic_cast<CInstance_Polygonal*>(m_pReferenceInstance);
    if (pReference == nullptr)
        return;
    SVector3 v = {pReference->m_aafRotation[0][0], 0.0f, pReference->m_aafRotation[0][2]};
    const float f = std::sqrt(v.x * v.x + v.z * v.z);
    if (f > 0.0f)
        v = {v.x / f, 0.0f, v.z / f};
    *p_pOut = v;
}

int32_t CArenaNpc::GetWaveTarget(const SArenaWave& p_rWave) const
{
    const int32_t nPlayers =
        g_Hooks.m_fnPlayerCount ? g_Hooks.m_fnPlayerCount() : GetLevelSessionQueries()->GetPlayerCount();
    // Widened to 32 bits before the multiplication by three.
    const int32_t n = p_rWave.m_nCount;
    // Half as many again with two players, rounded up: 5 gives 8.
    return nPlayers > 1 ? (3 * n + 1) / 2 : n;
}

void CArenaNpc::Update()
{
    // Drawn before the LevelObjectsDecideHere test, so machines that do not run the waves show the
    // end text too.
    if (m_nState == 2 && m_bQuestArena && !(g_Hooks.m_fnSessionExiting && g_Hooks.m_fnSessionExiting()) &&
        g_Hooks.m_fnDrawCentredText)
        g_Hooks.m_fnDrawCentredText(kArenaEndText, 360.0f, 1.0f);
    if (!LevelObjectsDecideHere())
        return;
    CInstance_Game::Update();
    const float dt = LevelObjectFrameTime();
    if (m_nState == 1)
        RunWaves(dt);
    else if (m_nState == 2)
        RunEndless(dt);
}

// Advances the clock, gives each started wave at most one spawn per frame, brings in giants that
// are due and then tests for the end.
void CArenaNpc::RunWaves(float p_fDt)
{
    m_fArenaTime += p_fDt;
    bool bAllDone = true;
    SVector3 vCamera{0, 0, 0};
    const bool bCamera = CameraPosition(&vCamera);
    for (int32_t i = 0; i < m_nWaveCount; ++i)
    {
        SArenaWave& w = m_aWaves[i];
        const int32_t nTarget = GetWaveTarget(w);
        // Tested before the start time, so a wave that has not begun yet also holds the arena
        // open. The target is recomputed each frame and follows a change in the number of players.
        if (w.m_nSpawned < nTarget)
            bAllDone = false;
        if (w.m_fStartTime > m_fArenaTime)
            continue;
        // The timer stops falling once it reaches zero or less, so a wave that waits long for a
        // hidden point does not build up a debt and then release a burst.
        if (w.m_fSpawnTimer > 0.0f)
            w.m_fSpawnTimer -= p_fDt;
        if (w.m_fSpawnTimer > 0.0f || w.m_nSpawned >= nTarget || !bCamera)
            continue;
        int32_t nRays = 0;
        for (int32_t t = 0; t < kMaxPointTries && nRays < kMaxRaysPerWave; ++t)
        {
            SVector3 vPoint;
            if (!RandomPoint(w.m_pSpawnInstance, &vPoint))
                break;
            // A visible point costs one try. If no try succeeds the timer is left as it is, and
            // the wave searches again next frame.
            if (!IsPointHiddenFromCamera(vPoint, vCamera, &nRays))
                continue;
            // Added rather than assigned, so the overshoot carries over: a timer at -0.02 becomes
            // 0.48. The delay is also paid when SpawnNpc fails, which spaces out the retries, but
            // only a success raises the count.
            w.m_fSpawnTimer += 0.5f;
            if (SpawnNpc(vPoint, w.m_nKind, i))
                ++w.m_nSpawned;
            break;
        }
    }
    for (int32_t i = 0; i < m_nGiantCount; ++i)
    {
        SArenaGiant& g = m_aGiants[i];
        if (!g.m_bAppeared)
            bAllDone = false;
        if (g.m_fAppearTime < m_fArenaTime && !g.m_bAppeared)
        {
            // Set before the call, so a giant gets one attempt even if SpawnGiant cannot bring it
            // in.
            g.m_bAppeared = true;
            SpawnGiant(g);
        }
    }
    // Without giants the arena ends when each wave has reached its target. With giants the next
    // block replaces this result: only the last entry counts, which must have appeared and be dead
    // according to the hook, whatever the waves have spawned.
    bool bEnd = bAllDone && m_nGiantCount == 0;
    if (m_nGiantCount > 0)
    {
        const SArenaGiant& rLast = m_aGiants[m_nGiantCount - 1];
        auto* pGiant = dynamic_cast<CInstance_Game*>(rLast.m_pGiant);
        bEnd = rLast.m_bAppeared && pGiant != nullptr && g_Hooks.m_fnIsDead && g_Hooks.m_fnIsDead(*pGiant);
    }
    if (!bEnd)
        return;
    SNetMsgArenaEnd End;
    End.m_bQuestArena = m_bQuestArena ? 1 : 0;
    End.m_nQuestId = static_cast<int16_t>(m_nQuestId);
    // The flag limits only the log line. The message itself goes out on each update until its
    // arrival moves the state to 2 and RunWaves is no longer called.
    if (!m_bEndSent)
        LogPrint("Arena %x: every wave done, the end is sent\n", m_nId);
    m_bEndSent = true;
    SendInstanceMessage(GetInstanceRef(), kArenaEndMessage, &End);
}

// Deals the numbers 1 to 100 from a shuffled deck, so each full deck holds every value once. A
// wave with 30 percent wins on exactly the 30 cards from 1 to 30, where independent rolls would
// only average that. All waves of the arena draw from the same deck.
int32_t CArenaNpc::DrawPercent()
{
    // The index starts at 100, so the first draw builds and shuffles the deck.
    if (m_nPercentNext >= 100)
    {
        for (int32_t i = 0; i < 100; ++i)
            m_anPercentDeck[i] = i + 1;
        for (int32_t i = 99; i > 0; --i)
            std::swap(m_anPercentDeck[i], m_anPercentDeck[RandomInt(i + 1)]);
        m_nPercentNext = 0;
    }
    return m_anPercentDeck[m_nPercentNext++];
}

// Picks the armour first, because the variant is needed to take a character from the population,
// then places, targets and equips it. Returns false when no character could be taken, and the wave
// then does not count it.
bool CArenaNpc::SpawnNpc(const SVector3& p_rPoint, int32_t p_nKind, int32_t p_nWave)
{
    SArmourChoice Armour;
    if (p_nKind == kWalkerKind)
    {
        // RunEndless passes -1, so its walkers get the general armour choice instead of a wave's
        // percentages.
        if (p_nWave < 0 || p_nWave >= m_nWaveCount)
            GetArmourChoice(&Armour);
        else
        {
            const SArenaWave& w = m_aWaves[p_nWave];
            if (w.m_nVariantPercent >= DrawPercent())
            {
                Armour.m_nVariant = 2;
                const int32_t w1 = std::max<int32_t>(0, w.m_nWeightFirstFlag);
                const int32_t w2 = std::max<int32_t>(0, w.m_nWeightSecondFlag);
                const int32_t w3 = std::max<int32_t>(0, w.m_nWeightBothFlags);
                if (w1 + w2 + w3 > 0)
                {
                    // One roll covers three adjacent ranges. With weights 20, 30 and 50, 0 to 19
                    // gives only A, 20 to 49 only B, and 50 to 99 both.
                    const int32_t r = RandomInt(w1 + w2 + w3);
                    Armour.m_bArmourA = r < w1 || r - w1 >= w2;
                    Armour.m_bArmourB = r >= w1;
                }
                else
                    // No weights: the armoured variant without armour parts.
                    LevelObjectReport("Arene %x : les trois poids d'armure sont nuls", m_nId);
            }
            else if (DrawSecondVariant())
                Armour.m_nVariant = 3;
        }
    }
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    CInstance_Game* pNpc = h.m_fnTake ? h.m_fnTake(p_nKind, Armour.m_nVariant, true) : nullptr;
    if (pNpc == nullptr)
        return false;
    // The heading is a random angle within one full turn, in radians.
    if (h.m_fnAppear)
        h.m_fnAppear(*pNpc, p_rPoint, HeadingDirection(RandomUnit() * 6.2831853f), nullptr);
    if (h.m_fnSetTarget)
        h.m_fnSetTarget(*pNpc, RandomPlayer());
    if (Armour.m_nVariant >= 0 && h.m_fnSetArmour)
        h.m_fnSetArmour(*pNpc, Armour.m_bArmourA, Armour.m_bArmourB);
    if (p_nKind == kWalkerKind && h.m_fnWalkerAlert)
        h.m_fnWalkerAlert(*pNpc);
    RecordSpawnedNpc(*pNpc);
    return true;
}

// Starts at a random point and goes round the polyline until one is hidden: with 4 points and a
// start at 2 it tests 2, 3, 0, 1. If none is hidden the giant appears at the last one tested, in
// view. Without a camera the first point is taken.
void CArenaNpc::SpawnGiant(SArenaGiant& p_rGiant)
{
    auto* pGiant = dynamic_cast<CInstance_Game*>(p_rGiant.m_pGiant);
    SPolyline* pLine = PolylineOf(p_rGiant.m_pSpawnInstance);
    const int32_t n = pLine != nullptr ? PointCount(*pLine) : 0;
    if (pGiant == nullptr || n <= 0)
        return;
    SVector3 vCamera{0, 0, 0};
    const bool bCamera = CameraPosition(&vCamera);
    int32_t nIndex = RandomInt(n);
    SVector3 vAt = pLine->m_aPoints[size_t(nIndex)].m_vPosition;
    for (int32_t t = 0; t < n; ++t)
    {
        vAt = pLine->m_aPoints[size_t(nIndex)].m_vPosition;
        int32_t nRays = 0;
        if (!bCamera || IsPointHiddenFromCamera(vAt, vCamera, &nRays))
            break;
        nIndex = (nIndex + 1) % n;
    }
    if (!g_Hooks.m_fnGiantAppear || !g_Hooks.m_fnGiantAppear(*pGiant, vAt, RandomPlayer()))
        LogPrint("Arena %x: giant %x not brought in: its kind is not built\n", m_nId, pGiant->m_nId);
}

// Tries to add one walker per unit of time, and only in a quest arena. The spawn instance of a
// random wave supplies the point, whatever kind of NPC that wave sent.
void CArenaNpc::RunEndless(float p_fDt)
{
    if (!m_bQuestArena)
        return;
    m_fEndlessTimer -= p_fDt;
    if (m_fEndlessTimer > 0.0f)
        return;
    m_fEndlessTimer += 1.0f;
    if (m_nWaveCount <= 0)
        return; // nothing to draw spawn points from
    // Without the counting hook there is no upper limit.
    if (g_Hooks.m_fnCountWalkers && g_Hooks.m_fnCountWalkers() >= kMaxEndlessWalkers)
        return;
    const SArenaWave& w = m_aWaves[RandomInt(m_nWaveCount)];
    SVector3 vPoint{0, 0, 0};
    // Unlike a wave, this search does not give up: after ten points on screen the last one drawn
    // is used anyway. Each point is tested at its own height and 200 above, which is where the
    // walker is placed.
    for (int32_t t = 0; t < kMaxPointTries; ++t)
    {
        if (!RandomPoint(w.m_pSpawnInstance, &vPoint))
            return;
        if (IsOffScreen(vPoint) && IsOffScreen({vPoint.x, vPoint.y + 200.0f, vPoint.z}))
            break;
    }
    // Shifts the point by up to 30 either way in x and z, so walkers from the same point do not
    // all start on one spot.
    const SVector3 vAt = {vPoint.x + RandomUnit() * 60.0f - 30.0f, vPoint.y + 200.0f,
                          vPoint.z + RandomUnit() * 60.0f - 30.0f};
    SpawnNpc(vAt, kWalkerKind, -1);
}

void CArenaNpc::OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    if (p_nMessage != kArenaEndMessage)
        return;
    SNetMsgArenaEnd End;
    if (!ReadInstancePayload(End, p_pPayload, p_nSize))
    {
        LogPrint("Arena %x: end message of %d byte(s) dropped\n", m_nId, p_nSize);
        return;
    }
    // The payload replaces the local values, so a machine on which Start never ran still learns
    // whether this was a quest arena and for which quest.
    m_bQuestArena = End.m_bQuestArena != 0;
    m_nQuestId = End.m_nQuestId;
    m_nState = 2;
    LogPrint("Arena %x: finished%s\n", m_nId, m_bQuestArena ? " (quest arena)" : "");
    if (m_bQuestArena)
    {
        // The quest table holds quests 0 to 255.
        if (m_nQuestId < 0 || m_nQuestId > 255)
            LogPrint("Arena %x: quest %d outside the quest table, not completed\n", m_nId, m_nQuestId);
        else if (g_Hooks.m_fnSetQuestState)
            g_Hooks.m_fnSetQuestState(m_nQuestId, 2);
    }
    else if (g_Hooks.m_fnSetArenaRunning)
        g_Hooks.m_fnSetArenaRunning(false);
}

// Writes the state and then the quest id, low byte first whatever the machine's byte order. A
// quest id of -1 becomes four FF bytes. A buffer below 8 bytes is left untouched.
int32_t CArenaNpc::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    if (p_nCapacity < 8)
        return 0;
    const uint32_t a = static_cast<uint32_t>(m_nState), b = static_cast<uint32_t>(m_nQuestId);
    for (int i = 0; i < 4; ++i)
    {
        p_pBuffer[i] = static_cast<uint8_t>(a >> (8 * i));
        p_pBuffer[4 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
    return 8;
}

int32_t CArenaNpc::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_nSize < 8)
        return 0;
    uint32_t a = 0, b = 0;
    for (int i = 0; i < 4; ++i)
    {
        a |= uint32_t(p_pBuffer[i]) << (8 * i);
        b |= uint32_t(p_pBuffer[4 + i]) << (8 * i);
    }
    // Checked before either member is written, so state and quest id change together or not at
    // all. A refused record still returns 8, the same as an accepted one.
    const int32_t nState = static_cast<int32_t>(a);
    // A damaged record leaves the arena as it was.
    if (nState < 0 || nState > 2)
        return 8;
    m_nState = nState;
    m_nQuestId = static_cast<int32_t>(b);
    return 8;
}

void RegisterArenaNpcs()
{
    RegisterLevelObjectBuilder(kArenaNpcType, kArenaNpcType, [](int32_t) -> CInstance_Polygonal* { return new CArenaNpc(); });
}
