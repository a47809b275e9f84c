/*
 * Fills box volumes with pooled NPCs and hands those NPCs back when no player is near. Volumes
 * link themselves into a global list in Init, get their slots from script messages or SetSlots,
 * and then do their work in Update: watch the NPCs held, examine one slot, ask for distant NPCs to
 * be recycled, watch again. A slot moves from free to occupied in SpawnStep and leaves that state
 * through ReleaseNpc. Taking, placing and following NPCs goes through the population hooks, so an
 * unset hook turns that step off. The armour decks and percentages are shared by the whole level
 * unless a volume received its own deck.
 */
#include "game/objects/virtual_npc_spawner.h"

#include <algorithm>
#include <cmath>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "game/objects/record_bytes.h"
#include "game/objects/tainted_meal.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/script_message.h"

namespace
{
// Head of the list threaded through m_pNextVolume. Init pushes at the front, so the walk from
// GetFirst meets the newest volume first.
CVirtualNpcSpawner* g_pVolumes = nullptr;

constexpr int32_t kDefaultArmouredPercent = 10;
constexpr int32_t kDefaultSecondVariantPercent = 5;
int32_t g_nArmouredPercent = kDefaultArmouredPercent;
int32_t g_anArmourWeights[3] = {1, 1, 1};
int32_t g_nSecondVariantPercent = kDefaultSecondVariantPercent;
CSpawnFlagDeck g_ArmourDeck;
CSpawnFlagDeck g_SecondVariantDeck;
// False means the two level-wide decks must be built before a draw; EnsureDecks checks it and
// ResetVirtualSpawnerSettings clears it.
bool g_bDecksBuilt = false;

constexpr float kStepInterval = 0.1f;

float Dot(const SVector3& a, const float* b)
{
    return a.x * b[0] + a.y * b[1] + a.z * b[2];
}

// Picks the tuning key for the kind's delay after death. Kind 10 and any kind not listed use the
// first key. The strings are lookup keys, so they must stay exactly as spelled.
float RespawnDelay(int32_t p_nKind)
{
    const char* szName = "Zombie temps entre Repopes apres mort";
    switch (p_nKind)
    {
    case 15: szName = "Zombie Bomber temps repop"; break;
    case 20: szName = "Nandou temps repop apres mort"; break;
    case 21: szName = "Zombie Nandou temps repop apres mort"; break;
    case 22: szName = "Cerf temps repop apres mort"; break;
    case 23: szName = "Zombie Cerf temps repop apres mort"; break;
    case 27: szName = "Ours temps repop apres mort"; break;
    case 28: szName = "Zombie Ours temps repop apres mort"; break;
    default: break;
    }
    return NpcPopulationTuning(szName, 30.0f);
}

// Kind 10 plus the seven kinds that have their own key in RespawnDelay. SpawnStep replaces
// anything else by 10, so a new kind has to be added here as well as there.
bool IsSpawnableKind(int32_t p_nKind)
{
    switch (p_nKind)
    {
    case 10:
    case 15:
    case 20:
    case 21:
    case 22:
    case 23:
    case 27:
    case 28: return true;
    default: return false;
    }
}

// GetArmourChoice and DrawSecondVariant may be called by other spawning code before a volume's
// OnLevelLoaded has built the decks. Without this check an empty deck would answer false to each
// draw.
void EnsureDecks()
{
    if (!g_bDecksBuilt)
        BuildVirtualSpawnerDecks();
}

// Armour kind from the weights: A only, B only, or both. Weights that sum
// to nothing give no armour at all (reported).
void DrawArmourParts(const int32_t (&p_anWeights)[3], SArmourChoice* p_pOut)
{
    // A negative weight counts as 0, so it cannot shrink the sum or shift the ranges compared
    // below.
    const int32_t nA = std::max(0, p_anWeights[0]), nB = std::max(0, p_anWeights[1]),
                  nAB = std::max(0, p_anWeights[2]);
    const int32_t nSum = nA + nB + nAB;
    if (nSum <= 0)
    {
        LevelObjectReport("Armure des zombies : les trois poids sont nuls, aucune armure");
        // Takes back the variant 2 that DrawArmour has just set, so the caller sees an ordinary
        // walker and sets no parts.
        p_pOut->m_nVariant = -1;
        return;
    }
    // One draw is cut into three ranges: A only, B only, both. With weights 2, 3 and 5 the sum is
    // 10: 0 to 1 gives A, 2 to 4 gives B, and 5 to 9 passes both tests.
    const int32_t u = RandomInt(nSum);
    p_pOut->m_bArmourA = u < nA || u >= nA + nB;
    p_pOut->m_bArmourB = u >= nA;
}

// The second-variant deck is drawn only when the armour deck says no, so the two variants exclude
// each other and the second share applies to the rest. With 10 and 5 percent, about 4.5 percent of
// draws end as variant 3. A volume's own armour deck still uses the shared second-variant deck.
void DrawArmour(CSpawnFlagDeck& p_rDeck, const int32_t (&p_anWeights)[3], SArmourChoice* p_pOut)
{
    *p_pOut = SArmourChoice();
    if (p_rDeck.Draw())
    {
        p_pOut->m_nVariant = 2;
        DrawArmourParts(p_anWeights, p_pOut);
    }
    else if (g_SecondVariantDeck.Draw())
        p_pOut->m_nVariant = 3;
}
} // namespace

// ---- Flag decks ----

void CSpawnFlagDeck::Init(int32_t p_nSize, int32_t p_nTrueCount)
{
    const int32_t nSize = std::max(0, p_nSize);
    // Bounds the true count by the size, so the fill loop below cannot write past the flags.
    const int32_t nTrue = std::clamp(p_nTrueCount, 0, nSize);
    m_abFlags.assign(size_t(nSize), 0);
    for (int32_t i = 0; i < nTrue; ++i)
        m_abFlags[size_t(i)] = 1;
    Shuffle();
}

// Swaps each place, from the last down, with a random place at or before it, then rewinds. The
// flags are only moved, so the number of true ones stays what Init set.
void CSpawnFlagDeck::Shuffle()
{
    for (size_t i = m_abFlags.size(); i > 1; --i)
        std::swap(m_abFlags[i - 1], m_abFlags[size_t(RandomInt(int(i)))]);
    m_nPosition = 0;
}

bool CSpawnFlagDeck::Draw()
{
    if (m_abFlags.empty())
        return false;
    // A used-up deck is shuffled again rather than refilled, so the exact share holds for each
    // full pass and not for 100 draws that straddle two passes.
    if (m_nPosition >= m_abFlags.size())
        Shuffle();
    return m_abFlags[m_nPosition++] != 0;
}

// ---- Level-wide settings ----

void GetArmourChoice(SArmourChoice* p_pOut)
{
    EnsureDecks();
    DrawArmour(g_ArmourDeck, g_anArmourWeights, p_pOut);
}

bool DrawSecondVariant()
{
    EnsureDecks();
    return g_SecondVariantDeck.Draw();
}

bool SetZombieArmoredFrequencies(int32_t p_nPercent, int32_t p_nWeightA, int32_t p_nWeightB, int32_t p_nWeightBoth)
{
    // Accepted only while the frame count is 0, or when there is no clock. A later call changes
    // nothing and returns false.
    if (g_pGameClock != nullptr && g_pGameClock->m_nFrameCount != 0)
    {
        LevelObjectReport("SetZombieArmoredFrequencies doit etre fait dans Init sans delay");
        return false;
    }
    // Only the percentage is clamped here; the weights are stored as given, and DrawArmourParts
    // deals with negative or all-zero ones.
    g_nArmouredPercent = std::clamp(p_nPercent, 0, 100);
    g_anArmourWeights[0] = p_nWeightA;
    g_anArmourWeights[1] = p_nWeightB;
    g_anArmourWeights[2] = p_nWeightBoth;
    // Decks already drawn from take the new share at once.
    if (g_bDecksBuilt)
        g_ArmourDeck.Init(100, g_nArmouredPercent);
    return true;
}

int32_t GetArmouredPercent()
{
    return g_nArmouredPercent;
}

void BuildVirtualSpawnerDecks()
{
    g_ArmourDeck.Init(100, g_nArmouredPercent);
    g_SecondVariantDeck.Init(100, g_nSecondVariantPercent);
    g_bDecksBuilt = true;
}

// Empties the decks as well as restoring the defaults. The cleared flag makes the next draw
// rebuild them through EnsureDecks, so percentages of one level do not reach the next.
void ResetVirtualSpawnerSettings()
{
    g_nArmouredPercent = kDefaultArmouredPercent;
    g_anArmourWeights[0] = g_anArmourWeights[1] = g_anArmourWeights[2] = 1;
    g_nSecondVariantPercent = kDefaultSecondVariantPercent;
    g_ArmourDeck.Init(0, 0);
    g_SecondVariantDeck.Init(0, 0);
    g_bDecksBuilt = false;
}

// ---- The volume ----

CVirtualNpcSpawner::CVirtualNpcSpawner(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase)
{
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kVirtualNpcSpawnerKind);
}

CVirtualNpcSpawner::~CVirtualNpcSpawner()
{
    g_pVolumes = nullptr;
    ResetVirtualSpawnerSettings();
}

CVirtualNpcSpawner* CVirtualNpcSpawner::GetFirst()
{
    return g_pVolumes;
}

void CVirtualNpcSpawner::Init()
{
    m_pNextVolume = g_pVolumes;
    g_pVolumes = this;
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kVirtualNpcSpawnerKind);
    m_vBoxCentre = m_vPosition;
    // Has to be read before the scale is shrunk further down, and before FindPoints, which tests
    // nodes against these extents. A scale of 1.5 gives 300 units on each side of the centre.
    m_vHalfExtents = {m_afScale[0] * 200.0f, m_afScale[1] * 200.0f, m_afScale[2] * 200.0f};

    FindPoints();
    // The box is never seen.
    m_afScale[0] = m_afScale[1] = m_afScale[2] = 0.000001f;
    // A tilted box: told on screen, and in the log for the record.
    if (m_aafRotation[1][1] < 0.8f)
    {
        AddDebugText("CVirtualNpcSpawner : ne pas coucher les virtuals de spawn, le calcul de distance par rapport aux "
                     "bords sera incorrect");
        LogPrint("CVirtualNpcSpawner : ne pas coucher les virtuals de spawn, le calcul de distance par rapport aux "
                 "bords sera incorrect\n");
    }
    m_aSlots.clear();
    m_bIdle = true;
    m_pTaintedMeal = nullptr;
    m_bOwnDeck = false;
    m_anArmourWeights[0] = m_anArmourWeights[1] = m_anArmourWeights[2] = 1;
    m_nNextSlot = 0;
    // A random first delay keeps volumes initialised together from all examining a slot in the
    // same frame.
    m_fSpawnTimer = RandomUnit();
}

// Rebuilds the list from nothing, so it can be called again, as OnLevelLoaded does when the first
// attempt found no node.
void CVirtualNpcSpawner::FindPoints()
{
    m_anPoints.clear();
    if (g_pPathfindingGraph == nullptr)
        return;
    int32_t nNodes = g_pPathfindingGraph->GetNodeCount();
    // Node indices are stored as int16_t, so the limit may be raised to 32767 at most before the
    // stored numbers go wrong.
    if (nNodes > kVirtualSpawnerMaxPoints - 1)
    {
        LevelObjectReport("CVirtualNpcSpawner : Trop de point de pathfinding, augmentez la limite");
        nNodes = kVirtualSpawnerMaxPoints;
    }
    for (int32_t i = 0; i < nNodes; ++i)
    {
        SVector3 vNode;
        g_pPathfindingGraph->GetNodePosition(vNode, i);
        if (IsPointInside(vNode))
            m_anPoints.push_back(static_cast<int16_t>(i));
    }
}

// Projects the offset from the centre on the three rotation rows and compares each with its half
// extent. Unlike DistanceTo it also tests height, and a point on a face counts as inside.
bool CVirtualNpcSpawner::IsPointInside(const SVector3& p_rPoint) const
{
    const SVector3 d = {p_rPoint.x - m_vBoxCentre.x, p_rPoint.y - m_vBoxCentre.y, p_rPoint.z - m_vBoxCentre.z};
    return std::fabs(Dot(d, m_aafRotation[0])) <= m_vHalfExtents.x &&
           std::fabs(Dot(d, m_aafRotation[1])) <= m_vHalfExtents.y &&
           std::fabs(Dot(d, m_aafRotation[2])) <= m_vHalfExtents.z;
}

// Gives 0 for a point over or under the box, since the second row is left out. This distance
// decides both spawning and release, so a player on another floor counts as near.
float CVirtualNpcSpawner::DistanceTo(const SVector3& p_rPoint) const
{
    const SVector3 d = {p_rPoint.x - m_vBoxCentre.x, p_rPoint.y - m_vBoxCentre.y, p_rPoint.z - m_vBoxCentre.z};
    const float a = std::fabs(Dot(d, m_aafRotation[0]));
    const float b = std::fabs(Dot(d, m_aafRotation[2]));
    const float hx = m_vHalfExtents.x, hy = m_vHalfExtents.z;
    if (a < hx)
        return std::max(0.0f, b - hy);
    if (b < hy)
        return std::max(0.0f, a - hx);
    // Past both sides, the nearest place is a corner. With half extents of 200, a point 500 along
    // the first axis and 600 along the third gives 300 and 400, so 500.
    const float u = std::max(0.0f, a - hx), v = std::max(0.0f, b - hy);
    return std::sqrt(u * u + v * v);
}

// Slots are created once: when some exist, the call changes nothing, not even the kind. A count
// below 1 leaves the list empty, so a later call can still set the volume up.
void CVirtualNpcSpawner::SetSlots(int32_t p_nKind, int32_t p_nCount)
{
    if (!m_aSlots.empty())
        return;
    if (p_nCount > kVirtualSpawnerMaxSlots)
    {
        LevelObjectReport("CVirtualNpcSpawner %x : %d slots, limite %d", m_nId, p_nCount, kVirtualSpawnerMaxSlots);
        p_nCount = kVirtualSpawnerMaxSlots;
    }
    m_nKind = p_nKind;
    if (p_nCount >= 1)
        m_aSlots.assign(size_t(p_nCount), SSpawnSlot());
    else if (m_bToldNoSlots)
        return; // a script that repeats an empty set-up is told once
    else
        m_bToldNoSlots = true;
    LogPrint("Spawn volume %x: %d slot(s) of NPC kind %d, %d point(s)\n", m_nId, static_cast<int32_t>(m_aSlots.size()),
             m_nKind, static_cast<int32_t>(m_anPoints.size()));
}

bool CVirtualNpcSpawner::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    const int32_t* a = p_rMessage.m_anArgs;
    switch (p_rMessage.m_nCode)
    {
    case kVirtualSpawnerSlotsMessage:
        // The message counts as handled even when it is too short or slots exist; then it has no
        // effect.
        if (p_rMessage.m_nArgc >= 3)
            SetSlots(GetNpcKindOfType(a[1]), a[2]);
        return true;
    case kVirtualSpawnerMissionSlotsMessage:
    {
        if (p_rMessage.m_nArgc < 4 || !m_aSlots.empty())
            return true;
        SNpcPopulationHooks& h = GetNpcPopulationHooks();
        const int32_t nMission = h.m_fnMissionId ? h.m_fnMissionId() : 0;
        // Slots are made only when the current mission is the one named in the message; with no
        // mission hook the current one is 0.
        if (nMission != a[3])
            return true;
        // One and a half times the asked count, rounded up, which GetUsedSlotCount undoes for a
        // lone player. Asking for 5 gives 16 / 2 = 8 slots, and 8 / 1.5 brings back 5. SetSlots
        // cuts the result to the slot limit.
        const int64_t nCount = (int64_t(std::clamp(a[2], 0, kVirtualSpawnerMaxSlots)) * 3 + 1) / 2;
        SetSlots(GetNpcKindOfType(a[1]), static_cast<int32_t>(nCount));
        return true;
    }
    case kVirtualSpawnerArmourMessage:
        // A volume takes its own armour settings once. A message that is too short does not use up
        // that chance, since the flag is set after the length test.
        if (m_bOwnDeck)
        {
            LevelObjectReport("SET_ZOMBIE_ARMORED_FREQUENCIES : 2 fois sur une instance, INTERDIT, instanceId=%x", m_nId);
            return true;
        }
        if (p_rMessage.m_nArgc < 6)
            return true;
        m_bOwnDeck = true;
        m_ArmourDeck.Init(100, std::clamp(a[2], 0, 100));
        // Only the low 16 bits of the first weight are kept, read as signed: 70000 becomes 4464.
        // The other two are stored whole.
        m_anArmourWeights[0] = static_cast<int16_t>(a[3] & 0xFFFF);
        m_anArmourWeights[1] = a[4];
        m_anArmourWeights[2] = a[5];
        return true;
    default: return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

// With fewer than two players only two thirds of the slots are used, rounded down: 10 slots give
// 6, and a single slot gives 0, which SpawnStep takes as nothing to do. Slots past that number are
// not refilled but keep the NPCs they hold.
int32_t CVirtualNpcSpawner::GetUsedSlotCount() const
{
    const int32_t nSlots = static_cast<int32_t>(m_aSlots.size());
    return GetPlayerList().m_nCount >= 2 ? nSlots : static_cast<int32_t>(float(nSlots) / 1.5f);
}

int32_t CVirtualNpcSpawner::CountOccupied() const
{
    int32_t n = 0;
    for (const SSpawnSlot& s : m_aSlots)
        n += s.m_nState == e_SlotOccupied ? 1 : 0;
    return n;
}

void CVirtualNpcSpawner::SpawnStep(float p_fFrameTime)
{
    // Only the host, or an offline game, decides spawns; the timer does not run elsewhere.
    if (!NpcPopulationIsHost())
        return;
    m_fSpawnTimer -= p_fFrameTime;
    if (m_fSpawnTimer > 0.0f)
        return;
    // Adds the interval instead of resetting, so lost time is carried over: after a long frame the
    // timer stays negative and a slot is examined each frame until it has caught up.
    m_fSpawnTimer += kStepInterval;
    if (m_aSlots.empty())
        return;
    const SLevelObjectServices& rServices = GetLevelObjectServices();
    if (rServices.m_fnIsStoryLevel && rServices.m_fnIsStoryLevel() && !IsEnabledByQuests())
        return;
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    if (h.m_fnLevelHeld && h.m_fnLevelHeld())
        return;
    const SPlayerList& rPlayers = GetPlayerList();
    bool bNear = false;
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
        if (rPlayers.m_apPlayers[i] != nullptr &&
            DistanceTo(rPlayers.m_apPlayers[i]->m_vPosition) < kVirtualSpawnerActiveDistance)
            bNear = true;
    if (!bNear)
        return;

    const int32_t nUsed = GetUsedSlotCount();
    if (nUsed <= 0)
        return;
    // The number of used slots can fall when a player leaves, so the cursor is checked again
    // before it indexes the list.
    if (m_nNextSlot >= nUsed)
        m_nNextSlot = 0;
    // The cursor moves on whatever happens to this slot, so one that cannot be filled does not
    // hold up the others. With 20 used slots each one is looked at every 2 seconds.
    SSpawnSlot& rSlot = m_aSlots[size_t(m_nNextSlot++)];
    const float fNow = NpcPopulationSessionTime();
    if (rSlot.m_nState == e_SlotOccupied)
        return;
    // A released slot waits until strictly more than the delay has passed. A free slot skips the
    // wait.
    if (rSlot.m_nState == e_SlotReleased && !(fNow - rSlot.m_fReleaseTime > RespawnDelay(m_nKind)))
        return;
    // A box without points spawns nothing; the slot waits as it is.
    if (m_anPoints.empty())
        return;
    const int16_t nNode = m_anPoints[size_t(RandomInt(static_cast<int32_t>(m_anPoints.size())))];

    // The armour is drawn before an NPC is asked for, because the hook needs the variant. A draw
    // is therefore spent even when no NPC turns out to be free.
    SArmourChoice Choice;
    EnsureDecks();
    if (m_bOwnDeck)
        DrawArmour(m_ArmourDeck, m_anArmourWeights, &Choice);
    else
        DrawArmour(g_ArmourDeck, g_anArmourWeights, &Choice);

    // The replacement is local: m_nKind keeps its value and still chooses the respawn delay.
    const int32_t nKind = IsSpawnableKind(m_nKind) ? m_nKind : 10;
    CInstance_Game* pNpc = h.m_fnTake ? h.m_fnTake(nKind, Choice.m_nVariant, true) : nullptr;
    // No NPC free: the slot keeps its state and is tried again.
    if (pNpc == nullptr)
        return;
    // The box centre stands in when the graph is gone or no longer has the node chosen earlier.
    SVector3 vPoint = m_vBoxCentre;
    if (g_pPathfindingGraph != nullptr && nNode < g_pPathfindingGraph->GetNodeCount())
        g_pPathfindingGraph->GetNodePosition(vPoint, nNode);
    // Moves the NPC off the node in a random direction, on x and z only. The box test was made on
    // the node, so the final place can lie a little outside the box.
    const SVector3 vShift = HeadingDirection(6.28f * RandomUnit());
    const float fShift = 100.0f * RandomUnit();
    vPoint.x += vShift.x * fShift;
    vPoint.z += vShift.z * fShift;
    const SVector3 vFacing = HeadingDirection(6.28f * RandomUnit());
    if (h.m_fnAppear)
        h.m_fnAppear(*pNpc, vPoint, vFacing, this);
    if (Choice.m_nVariant != -1 && h.m_fnSetArmour)
        h.m_fnSetArmour(*pNpc, Choice.m_bArmourA, Choice.m_bArmourB);
    // Clears the release time along with filling the slot; -100 is the value of a slot that was
    // never released.
    rSlot = {pNpc, fNow, -100.0f, e_SlotOccupied};
    m_bIdle = false;
    LogPrint("Spawn volume %x: slot %d takes NPC %x\n", m_nId, m_nNextSlot - 1, pNpc->m_nId);
}

void CVirtualNpcSpawner::WatchSlots()
{
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    if (!h.m_fnFate)
        return;
    for (SSpawnSlot& s : m_aSlots)
        if (s.m_nState == e_SlotOccupied && s.m_pNpc != nullptr)
        {
            const ENpcFate eFate = h.m_fnFate(*s.m_pNpc);
            // ReleaseNpc rewrites slots in place and never resizes the list, so this loop over the
            // same list stays valid.
            if (eFate != ENpcFate::e_InPlay)
                ReleaseNpc(static_cast<int32_t>(s.m_pNpc->m_nId), eFate == ENpcFate::e_Killed);
        }
}

// Returns true, and marks the volume idle, when no slot holds an NPC any more. An unknown id
// changes no slot but still gets that answer.
bool CVirtualNpcSpawner::ReleaseNpc(int32_t p_nNpcId, bool p_bKilled)
{
    const float fNow = NpcPopulationSessionTime();
    for (SSpawnSlot& s : m_aSlots)
    {
        if (s.m_nState != e_SlotOccupied || s.m_pNpc == nullptr || static_cast<int32_t>(s.m_pNpc->m_nId) != p_nNpcId)
            continue;
        if (p_bKilled)
            s = {nullptr, s.m_fSpawnTime, fNow, e_SlotReleased};
        else if (s.m_pNpc->GetKind() == 20)
        {
            // A rhea that fled comes back after the flight delay.
            const float fBack = NpcPopulationTuning("Nandou temps repop apres mort", 30.0f) -
                                NpcPopulationTuning("Nandou temps repop apres fuite", 30.0f);
            // SpawnStep measures the wait against the death delay, so the release time is moved
            // back by the difference. With 30 for death and 10 for flight it is set 20 seconds
            // back, leaving 10 to wait.
            s = {nullptr, s.m_fSpawnTime, fNow - fBack, e_SlotReleased};
        }
        else
            s = SSpawnSlot();
    }
    for (const SSpawnSlot& s : m_aSlots)
        if (s.m_pNpc != nullptr)
            return false;
    m_bIdle = true;
    return true;
}

// Recycles when the level is held or no player is within the release distance, which includes
// having no players. Between 4000 and 5000 units the volume neither spawns nor releases, so a
// player walking along the border does not make NPCs come and go.
void CVirtualNpcSpawner::CheckRelease()
{
    if (m_bIdle)
        return;
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    bool bRelease = h.m_fnLevelHeld && h.m_fnLevelHeld();
    if (!bRelease)
    {
        bRelease = true;
        const SPlayerList& rPlayers = GetPlayerList();
        for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
            if (rPlayers.m_apPlayers[i] != nullptr &&
                DistanceTo(rPlayers.m_apPlayers[i]->m_vPosition) < kVirtualSpawnerReleaseDistance)
                bRelease = false;
    }
    if (!bRelease || !h.m_fnRecycleIfFar)
        return;
    for (SSpawnSlot& s : m_aSlots)
        if (s.m_nState == e_SlotOccupied && s.m_pNpc != nullptr)
            h.m_fnRecycleIfFar(*s.m_pNpc);
}

// The order matters: the first watch lets go of NPCs that died or left before a slot is examined,
// the idle flag is recounted before CheckRelease reads it, and the second watch catches NPCs
// recycled in this same update, before the meal's eaters are counted.
void CVirtualNpcSpawner::Update()
{
    CInstance_Game::Update();
    WatchSlots();
    SpawnStep(g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f);
    m_bIdle = CountOccupied() == 0;
    CheckRelease();
    WatchSlots();
    CountMealEaters();
}

// Asks for recycling whatever the players' distance, and leaves the slots as they are; a later
// WatchSlots clears them.
void CVirtualNpcSpawner::OnDeactivated()
{
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    if (m_bIdle || !h.m_fnRecycleIfFar)
        return;
    for (SSpawnSlot& s : m_aSlots)
        if (s.m_nState == e_SlotOccupied && s.m_pNpc != nullptr)
            h.m_fnRecycleIfFar(*s.m_pNpc);
}

void CVirtualNpcSpawner::OnLevelLoaded()
{
    // A graph built after the level's script initialised is complete now.
    if (m_anPoints.empty())
        FindPoints();
    if (m_anPoints.empty())
        LevelObjectReport("CVirtualNpcSpawner %x ne contient pas de points de pathfinding, il est donc inutile.\n"
                          "Verifiez son placement.",
                          m_nId);
    // The first meal lying in the box draws its walkers.
    for (CTaintedMeal* p = CTaintedMeal::GetFirst(); p != nullptr && m_pTaintedMeal == nullptr; p = p->GetNext())
        if (DistanceTo(p->m_vPosition) <= 0.0f)
        {
            m_pTaintedMeal = p;
            LogPrint("Spawn volume %x: tainted meal %x\n", m_nId, p->m_nId);
        }
    // Builds the decks again even if a draw already did, so they hold the percentages set by the
    // level's script and start on a full pass.
    BuildVirtualSpawnerDecks();
}

// Runs each update, so a walker that stays in range is added again every frame. Distances are
// compared squared and include height.
void CVirtualNpcSpawner::CountMealEaters()
{
    // The meal is stored as a plain game instance and SetTaintedMeal accepts any, so the type is
    // checked before use.
    auto* pMeal = dynamic_cast<CTaintedMeal*>(GetTaintedMeal());
    if (pMeal == nullptr)
        return;
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    for (const SSpawnSlot& s : m_aSlots)
    {
        if (s.m_nState != e_SlotOccupied || s.m_pNpc == nullptr || s.m_pNpc->GetKind() != 10 ||
            (h.m_fnFate && h.m_fnFate(*s.m_pNpc) != ENpcFate::e_InPlay))
            continue;
        const float dx = s.m_pNpc->m_vPosition.x - pMeal->m_vPosition.x;
        const float dy = s.m_pNpc->m_vPosition.y - pMeal->m_vPosition.y;
        const float dz = s.m_pNpc->m_vPosition.z - pMeal->m_vPosition.z;
        if (dx * dx + dy * dy + dz * dz < kTaintedMealEatRadius * kTaintedMealEatRadius)
            pMeal->AddEater();
    }
}

CInstance_Game* CVirtualNpcSpawner::GetTaintedMeal() const
{
    // A meal without a placement cell is treated as absent, but the pointer is kept, so it counts
    // again if the cell comes back.
    if (m_pTaintedMeal == nullptr || m_pTaintedMeal->m_nPlacementCell < 0)
        return nullptr;
    return m_pTaintedMeal;
}

int32_t CVirtualNpcSpawner::Save(uint8_t* p_pData, uint32_t p_nSize)
{
    const int32_t nSize = GetSaveSize();
    if (p_pData == nullptr || p_nSize < uint32_t(nSize))
        return 0;
    // Four bytes come first: the low 16 bits of the meal's id, low byte first, with -1 for no
    // meal, then two zero bytes. Each slot follows in 16 bytes: NPC id, spawn time, release time,
    // state. Three slots make 52 bytes.
    const int16_t nMeal = m_pTaintedMeal != nullptr ? static_cast<int16_t>(m_pTaintedMeal->m_nId & 0xFFFFu) : -1;
    p_pData[0] = static_cast<uint8_t>(nMeal & 0xFF);
    p_pData[1] = static_cast<uint8_t>((nMeal >> 8) & 0xFF);
    p_pData[2] = p_pData[3] = 0;
    uint8_t* p = p_pData + 4;
    for (const SSpawnSlot& s : m_aSlots)
    {
        RecordBytes::WriteU32(p, s.m_pNpc != nullptr ? s.m_pNpc->m_nId : 0xFFFFFFFFu);
        RecordBytes::WriteFloat(p + 4, s.m_fSpawnTime);
        RecordBytes::WriteFloat(p + 8, s.m_fReleaseTime);
        RecordBytes::WriteU32(p + 12, static_cast<uint32_t>(s.m_nState));
        p += 16;
    }
    return nSize;
}

int32_t CVirtualNpcSpawner::Restore(const uint8_t* p_pData, uint32_t p_nSize)
{
    // The slot count is not in the record: the size comes from the slots that exist now, so they
    // must be set up as they were at saving before this is called.
    const int32_t nSize = GetSaveSize();
    // The level record hands over the rest of its buffer: this record is its first bytes.
    if (p_pData == nullptr || p_nSize < uint32_t(nSize))
    {
        LevelObjectReport("CVirtualNpcSpawner %x : sauvegarde de %u octets refusee (%d attendus)", m_nId, p_nSize, nSize);
        return 0;
    }
    // Gives null when there is no world or the id does not lead to a game instance, which the
    // checks below turn into a refusal.
    auto GameById = [](uint32_t p_nId) -> CInstance_Game*
    {
        if (g_pVantorWorld == nullptr)
            return nullptr;
        return dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(p_nId & kVantorInstanceIndexMask));
    };
    const int16_t nMeal = static_cast<int16_t>(p_pData[0] | (p_pData[1] << 8));
    CInstance_Game* pMeal =
        nMeal == -1 ? nullptr : dynamic_cast<CTaintedMeal*>(GameById(static_cast<uint16_t>(nMeal)));
    bool bOk = nMeal == -1 || pMeal != nullptr;
    // Slots are read into a separate list and moved in only after every check has passed, so a
    // refused record leaves the volume untouched.
    std::vector<SSpawnSlot> aSlots(m_aSlots.size());
    const uint8_t* p = p_pData + 4;
    for (SSpawnSlot& s : aSlots)
    {
        const uint32_t nId = RecordBytes::ReadU32(p);
        s.m_pNpc = nId == 0xFFFFFFFFu ? nullptr : GameById(nId);
        s.m_fSpawnTime = RecordBytes::ReadFloat(p + 4);
        s.m_fReleaseTime = RecordBytes::ReadFloat(p + 8);
        s.m_nState = static_cast<int32_t>(RecordBytes::ReadU32(p + 12));
        bOk = bOk && (nId == 0xFFFFFFFFu || s.m_pNpc != nullptr) && std::isfinite(s.m_fSpawnTime) &&
              std::isfinite(s.m_fReleaseTime) && s.m_nState >= e_SlotFree && s.m_nState <= e_SlotReleased;
        // An occupied slot whose NPC is not there is free.
        if (s.m_nState == e_SlotOccupied && s.m_pNpc == nullptr)
            s = SSpawnSlot();
        p += 16;
    }
    if (!bOk)
    {
        LevelObjectReport("CVirtualNpcSpawner %x : sauvegarde invalide, refusee", m_nId);
        return 0;
    }
    m_pTaintedMeal = pMeal;
    m_aSlots = std::move(aSlots);
    // The cursor is not saved, so the round of slots starts again from the first.
    m_nNextSlot = 0;
    m_bIdle = CountOccupied() == 0;
    return nSize;
}

// The builder ignores its argument and returns a new volume that is not yet in the list; Init
// links it.
void RegisterVirtualNpcSpawners()
{
    RegisterLevelObjectBuilder(kVirtualNpcSpawnerType, kVirtualNpcSpawnerType,
                               [](int32_t) -> CInstance_Polygonal* { return new CVirtualNpcSpawner(); });
}
