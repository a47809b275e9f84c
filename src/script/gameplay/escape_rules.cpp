/*
 * Runs the three-island escape: it keeps the island order and the run's state, and sets up each
 * island by sending messages to level objects through an IEscapeWorld. SetupIsland drives the
 * setup on the host, choosing the exit, the spawner groups, the fuel stocks and the place of the
 * colossus in that order, because the colossus needs the exit's position and item. Chance comes
 * from shuffled decks of 100 cards and from the gameplay host. SaveRunState and ApplyRunState
 * carry both characters, the clock and the weather between the game and m_run, which the load
 * methods replace as a whole.
 */
#include "script/gameplay/escape_rules.h"

#include "platform/log.h"
#include "script/gameplay/gameplay_commands.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/level_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Set by the constructor and cleared by the destructor; null while no rules object exists, so
// users have to test it.
CGameRulesOneShotEscape* g_pGameRulesOneShotEscape = nullptr;

namespace
{
// Stands in when no world is given, so m_pWorld can be used without a null test.
IEscapeWorld g_EmptyWorld;

// The weight is the number of cards out of 100 that choose the type; the minimum and maximum bound
// the group size.
struct SSpawnEntry
{
    int32_t m_nType;
    int32_t m_nWeight;
    int32_t m_nMin;
    int32_t m_nMax;
};

// One row for each island. A weight of 0 can never be drawn, and cards beyond the row's sum fall
// to type 594: the sums are 4, 22 and 25, which leaves 96, 78 and 75 cards for it.
constexpr SSpawnEntry kSpawnTable[3][7] = {
    {{610, 0, 1, 1}, {604, 2, 1, 3}, {605, 2, 1, 1}, {611, 0, 1, 1}, {607, 0, 1, 3}, {606, 0, 1, 1}, {597, 0, 1, 4}},
    {{610, 1, 1, 1}, {604, 2, 1, 3}, {605, 2, 1, 1}, {611, 0, 1, 1}, {607, 1, 1, 3}, {606, 1, 1, 1}, {597, 15, 1, 1}},
    {{610, 0, 1, 1}, {604, 0, 1, 3}, {605, 0, 1, 1}, {611, 1, 1, 1}, {607, 3, 1, 3}, {606, 1, 1, 1}, {597, 20, 1, 2}},
};
// The highest first card that means no group: 10, 5 and 0 in 100. Cards start at 1, so on the last
// island each spawner gets a draw.
constexpr int32_t kNoSpawnDraw[3] = {10, 5, 0};
constexpr int32_t kArmored[3][4] = {{10, 60, 20, 20}, {20, 50, 30, 20}, {30, 35, 40, 25}};
// Number of required items to keep at the exit, by difficulty (rows 0 to 4) and island (columns).
constexpr int32_t kExitItems[5][3] = {{0, 1, 2}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {0, 1, 2}};

float Distance(const SVector3& p_rA, const SVector3& p_rB)
{
    const float dx = p_rA.x - p_rB.x;
    const float dy = p_rA.y - p_rB.y;
    const float dz = p_rA.z - p_rB.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

// The state of a fresh character. Torch time is 1 but the torch is unlit, so ApplyRunState passes
// 0 for it.
void SEscapePlayerState::Reset()
{
    uint8_t aInventory[sizeof(m_aInventory)];
    // The inventory's reset block is written by the inventory layer; an empty
    // block (no slot used) is what a fresh character carries.
    std::memset(aInventory, 0, sizeof(aInventory));
    std::memcpy(m_aInventory, aInventory, sizeof(m_aInventory));
    m_fHealth = 10.0f;
    m_afGauges[0] = m_afGauges[1] = m_afGauges[2] = 1.0f;
    m_nTorchLit = 0;
    m_fTorchTime = 1.0f;
    m_nLampState = 0;
}

void SEscapeRunState::Reset()
{
    m_aPlayers[0].Reset();
    m_aPlayers[1].Reset();
    std::memset(m_aWeather, 0, sizeof(m_aWeather));
    m_fHour = 0.0f;
    m_nDay = 1;
    m_anIslandOrder[0] = 19;
    m_anIslandOrder[1] = 20;
    m_anIslandOrder[2] = 21;
    m_nIsland = 0;
}

// Swaps from the end downwards, so each value from 1 to 100 stays in the deck exactly once.
void CPercentDeck::Shuffle()
{
    IGameplayHost& rHost = GetGameplayHost();
    for (int32_t i = 0; i < 100; ++i)
        m_anCards[i] = i + 1;
    for (int32_t i = 99; i > 0; --i)
        std::swap(m_anCards[i], m_anCards[rHost.RandomInt(i + 1)]);
    m_nNext = 0;
}

// Cards are not put back until the deck is used up, so 100 draws after a shuffle give each
// percentage once. Over a full deck the table weights are thus met exactly, not just on average.
int32_t CPercentDeck::Draw()
{
    if (m_nNext >= 100)
        Shuffle();
    return m_anCards[m_nNext++];
}

// The decks and Reset both ask the gameplay host for random numbers, so the host must be usable
// before this object is built. The world is not owned and must outlive its use here.
CGameRulesOneShotEscape::CGameRulesOneShotEscape(IEscapeWorld* p_pWorld)
    : m_pWorld(p_pWorld != nullptr ? p_pWorld : &g_EmptyWorld)
{
    for (CPercentDeck& rDeck : m_aDecks)
        rDeck.Shuffle();
    g_pGameRulesOneShotEscape = this;
    Reset();
}

CGameRulesOneShotEscape::~CGameRulesOneShotEscape()
{
    // A newer rules object may have taken over the global pointer; it is cleared only if it still
    // points here.
    if (g_pGameRulesOneShotEscape == this)
        g_pGameRulesOneShotEscape = nullptr;
}

void CGameRulesOneShotEscape::SetWorld(IEscapeWorld* p_pWorld)
{
    m_pWorld = p_pWorld != nullptr ? p_pWorld : &g_EmptyWorld;
}

void CGameRulesOneShotEscape::Reset()
{
    IGameplayHost& rHost = GetGameplayHost();
    m_nIsland = 0;
    m_run.Reset();
    int32_t anOrder[3] = {19, 20, 21};
    // Swapping keeps 19, 20 and 21 in the order once each, whatever numbers are drawn.
    for (int32_t i = 0; i < 3; ++i)
        std::swap(anOrder[i], anOrder[rHost.RandomInt(3)]);
    // The order is kept in the object and in m_run together, so the run is complete even before
    // the first SaveRunState.
    for (int32_t i = 0; i < 3; ++i)
        m_anIslandOrder[i] = m_run.m_anIslandOrder[i] = anOrder[i];
    m_nFuelStocks = 2;
    // A new run starts without an island record or a locked item.
    m_bIslandRecord = false;
    m_islandRecord = SEscapeIslandRecord();
    m_bItemLock = false;
    m_nLockedItem = -1;
}

void CGameRulesOneShotEscape::OpenIslandRecord(const SVector3& p_rPosition, std::vector<int32_t> p_anCarried)
{
    m_islandRecord.m_vPosition = p_rPosition;
    m_islandRecord.m_anCarried = std::move(p_anCarried);
    m_bIslandRecord = true;
}

// Answers from the open island record; without one, or for a negative item, nothing counts as
// carried.
bool CGameRulesOneShotEscape::IsCarried(int32_t p_nItem) const
{
    if (!m_bIslandRecord || p_nItem < 0)
        return false;
    return std::find(m_islandRecord.m_anCarried.begin(), m_islandRecord.m_anCarried.end(), p_nItem) !=
           m_islandRecord.m_anCarried.end();
}

void CGameRulesOneShotEscape::SetItemLock(bool p_bLocked, int32_t p_nItem)
{
    m_bItemLock = p_bLocked;
    m_nLockedItem = p_nItem;
}

// The index may reach 3, one past the last island; only a further call is refused and reported.
void CGameRulesOneShotEscape::SetNext()
{
    if (m_nIsland > 2)
    {
        ReportGameplayError("CGameRulesOneShotEscape::SetNext : on est deja sur la derniere ile");
        return;
    }
    ++m_nIsland;
}

// Table row for the current island. The clamp is needed because the index can be 3 after the last
// island, where row 2 is used.
int32_t CGameRulesOneShotEscape::IslandRow() const
{
    return std::clamp(m_nIsland, 0, 2);
}

// Takes effect only for the current difficulty and island, so a caller can pass values for others
// without harm. Reset and both load methods put the count back to 2, so this has to come after
// them.
void CGameRulesOneShotEscape::SetIslandValue(int32_t p_nDifficulty, int32_t p_nIsland, int32_t p_nValue)
{
    if (p_nDifficulty == m_pWorld->GetDifficulty() && p_nIsland == m_nIsland)
        m_nFuelStocks = p_nValue;
}

void CGameRulesOneShotEscape::LoadRunFromData(const SEscapeRunState& p_rRun)
{
    m_run = p_rRun;
    // The index and order come from a file or a peer: only the three islands count.
    m_nIsland = std::clamp(m_run.m_nIsland, 0, 3);
    for (int32_t i = 0; i < 3; ++i)
        m_anIslandOrder[i] = m_run.m_anIslandOrder[i];
    DebugPrint("From Data: %d, %d, %d", m_anIslandOrder[0], m_anIslandOrder[1], m_anIslandOrder[2]);
    m_nFuelStocks = 2;
}

void CGameRulesOneShotEscape::LoadRunFromPlayer(const SEscapeRunState& p_rRecordRun)
{
    m_run = p_rRecordRun;
    m_nIsland = std::clamp(m_run.m_nIsland, 0, 3);
    for (int32_t i = 0; i < 3; ++i)
        m_anIslandOrder[i] = m_run.m_anIslandOrder[i];
    DebugPrint("From Perso: %d, %d, %d", m_anIslandOrder[0], m_anIslandOrder[1], m_anIslandOrder[2]);
    m_nFuelStocks = 2;
}

// The exit and the colossus of the previous island are forgotten even when the new level is not an
// escape level.
void CGameRulesOneShotEscape::SetupIslandZombies(bool p_bEscapeLevel)
{
    m_nExitElement = -1;
    m_nGiant = -1;
    if (!p_bEscapeLevel)
        return;
    m_pWorld->ResetFrameCount();
    const int32_t* an = kArmored[IslandRow()];
    if (!m_pWorld->SetArmoredZombies(an[0], an[1], an[2], an[3]))
        LogPrint("One-shot escape: armoured-zombie settings refused: no zombie layer yet");
}

void CGameRulesOneShotEscape::ChooseSpawn(int32_t p_nNodeCount, int32_t& p_rnType, int32_t& p_rnCount)
{
    const int32_t a = m_aDecks[0].Draw();
    // The second card is drawn only when the first allows a group, so an empty spawner uses up one
    // card and not two.
    const int32_t b = a <= kNoSpawnDraw[IslandRow()] ? 0 : m_aDecks[0].Draw();
    ChooseSpawnWithDraws(a, b, p_nNodeCount, p_rnType, p_rnCount);
}

// The choice for given cards, without touching the deck. On the second island a first card of 5
// means no group; with a first card of 6, a second card of 8 gives type 597.
void CGameRulesOneShotEscape::ChooseSpawnWithDraws(int32_t p_nFirst, int32_t p_nSecond, int32_t p_nNodeCount,
                                                   int32_t& p_rnType, int32_t& p_rnCount)
{
    IGameplayHost& rHost = GetGameplayHost();
    const int32_t nRow = IslandRow();
    if (p_nFirst <= kNoSpawnDraw[nRow])
    {
        p_rnType = -1;
        p_rnCount = 0;
        return;
    }
    int32_t b = p_nSecond;
    for (const SSpawnEntry& rEntry : kSpawnTable[nRow])
    {
        // Walks the row and takes each weight off the card until one covers it. On the second
        // island card 4 becomes 3 after type 610 and 1 after type 604, and type 605 with weight 2
        // then covers it. The card stays at 1 or more, which is why a weight of 0 never matches.
        if (rEntry.m_nWeight >= b)
        {
            p_rnType = rEntry.m_nType;
            p_rnCount = rEntry.m_nMin < rEntry.m_nMax ? rHost.RandomRange(rEntry.m_nMin, rEntry.m_nMax + 1) : rEntry.m_nMax;
            return;
        }
        b -= rEntry.m_nWeight;
    }
    // The size grows with a fifth of the spawner's nodes and varies by two draws. It can fall
    // below 1: with 20 nodes and both draws at -3 it is -3 + max(1, 1) = -2, which
    // ChooseSpawnerGroups treats as no group.
    p_rnType = 594;
    const int32_t nFirst = rHost.RandomRange(-3, 3);
    p_rnCount = nFirst + std::max(1, rHost.RandomRange(-3, 3) + static_cast<int32_t>(0.2f * static_cast<float>(p_nNodeCount)));
}

// Leaves the exit element, its position and the item for the colossus to PlaceColossus. Both ids
// are cleared first, so an island without a candidate does not keep those of the last one.
void CGameRulesOneShotEscape::ChooseExit()
{
    IGameplayHost& rHost = GetGameplayHost();
    m_nExitElement = -1;
    m_nGiantItem = -1;
    const SVector3 vPlayer = m_pWorld->GetPlayer0Position();
    std::vector<SEscapeBrokenElement> aCandidates;
    for (const SEscapeBrokenElement& rElement : m_pWorld->GetBrokenElements())
    {
        if (rElement.m_nRequiredItems < 3)
            ReportGameplayError("Broken Element %x n'a pas assez d'objets à réparer, minimum %d",
                                static_cast<uint32_t>(rElement.m_nId), 3);
        // The last island takes only elements of kind 2 as exits, the others only elements of
        // different kinds.
        const bool bWrongKind = m_nIsland == 2 ? rElement.m_nKind != 2 : rElement.m_nKind == 2;
        // An exit has to be at least 5000 away from player 0; nearer elements are turned down like
        // those of the wrong kind.
        if (bWrongKind || Distance(rElement.m_vPosition, vPlayer) < 5000.0f)
            m_pWorld->SendMessage(rElement.m_nId, 198);
        else
            aCandidates.push_back(rElement);
    }
    if (aCandidates.empty())
        return; // no exit on this island: there are no required items to keep either
    const size_t nChosen = static_cast<size_t>(rHost.RandomInt(static_cast<int32_t>(aCandidates.size())));
    for (size_t i = 0; i < aCandidates.size(); ++i)
        m_pWorld->SendMessage(aCandidates[i].m_nId, i == nChosen ? 200 : 198);
    m_nExitElement = aCandidates[nChosen].m_nId;
    m_vExit = aCandidates[nChosen].m_vPosition;
    const int32_t nDifficulty = std::clamp(m_pWorld->GetDifficulty(), 0, 4);
    const int32_t n = kExitItems[nDifficulty][IslandRow()];
    // Called even when the number is 0, as on the first island at difficulty 0, so that the exit
    // is told to keep nothing. The returned item is used only when some were kept.
    const int32_t nItem = m_pWorld->KeepRequiredItems(m_nExitElement, n);
    if (n > 0)
        m_nGiantItem = nItem;
}

void CGameRulesOneShotEscape::ChooseSpawnerGroups()
{
    const SVector3 vPlayer = m_pWorld->GetPlayer0Position();
    for (const SEscapeSpawner& rSpawner : m_pWorld->GetSpawners())
    {
        // A spawner near player 0 is left out before any card is drawn.
        if (Distance(rSpawner.m_vPosition, vPlayer) < 2000.0f)
            continue;
        int32_t nType = -1;
        int32_t nCount = 0;
        ChooseSpawn(static_cast<int32_t>(rSpawner.m_avNodes.size()), nType, nCount);
        // Inactive spawners still draw cards, so moving this test before the draw would change the
        // groups of the spawners that follow.
        if (rSpawner.m_bActive && nCount > 0)
            m_pWorld->SendSpawnerGroup(rSpawner.m_nId, nType, nCount);
    }
}

// Picks m_nFuelStocks different generators at random, at least 5000 apart where possible. Indices
// move from anLeft to anChosen, so none is picked twice, and when too few exist the shortage is
// reported and all are used.
void CGameRulesOneShotEscape::ChooseFuelStocks()
{
    IGameplayHost& rHost = GetGameplayHost();
    const std::vector<SEscapeObject> aGenerators = m_pWorld->GetFuelGenerators();
    std::vector<size_t> anLeft;
    for (size_t i = 0; i < aGenerators.size(); ++i)
        anLeft.push_back(i);
    std::vector<size_t> anChosen;
    while (static_cast<int32_t>(anChosen.size()) < m_nFuelStocks)
    {
        if (anLeft.empty())
        {
            ReportGameplayError("pas assez de Gas Stock, nombre total = %d, nombre désiré %d",
                                static_cast<int32_t>(aGenerators.size()), m_nFuelStocks);
            break;
        }
        std::vector<size_t> anFar;
        for (size_t nLeft : anLeft)
        {
            bool bFar = true;
            for (size_t nChosen : anChosen)
                bFar &= Distance(aGenerators[nLeft].m_vPosition, aGenerators[nChosen].m_vPosition) >= 5000.0f;
            if (bFar)
                anFar.push_back(nLeft);
        }
        // When no generator left is far enough from each chosen one, distance gives way and any of
        // the rest may be picked. The first pick has nothing to compare with, so all are in the
        // pool.
        const std::vector<size_t>& rPool = anFar.empty() ? anLeft : anFar;
        const size_t nPick = rPool[size_t(rHost.RandomInt(static_cast<int32_t>(rPool.size())))];
        anChosen.push_back(nPick);
        anLeft.erase(std::find(anLeft.begin(), anLeft.end(), nPick));
    }
    // Each generator gets 204 first and the chosen ones 203 afterwards; in the other order 204
    // would be their last message.
    for (const SEscapeObject& rGenerator : aGenerators)
        m_pWorld->SendMessage(rGenerator.m_nId, 204);
    for (size_t nChosen : anChosen)
        m_pWorld->SendMessage(aGenerators[nChosen].m_nId, 203);
}

// Only the last island has a colossus; on the others each one gets message 146. Needs the exit
// from ChooseExit and does nothing further without it.
void CGameRulesOneShotEscape::PlaceColossus()
{
    IGameplayHost& rHost = GetGameplayHost();
    m_nGiant = -1;
    const std::vector<SEscapeObject> aColossi = m_pWorld->GetColossi();
    if (m_nIsland < 2)
    {
        for (const SEscapeObject& rColossus : aColossi)
            m_pWorld->SendMessage(rColossus.m_nId, 146);
        return;
    }
    if (m_nExitElement < 0)
    {
        ReportGameplayError("pas de sorties pour placer le colosse");
        return;
    }
    const SVector3 vPlayer = m_pWorld->GetPlayer0Position();
    const std::vector<SEscapeSpawner> aSpawners = m_pWorld->GetSpawners();
    bool bFound = false;
    SVector3 vPosition = {0.0f, 0.0f, 0.0f};
    // Looks for an active spawner far from both player 0 and the exit, and lowers the distance
    // step by step when there is none. A spawner 4500 from both fails at 5000 and qualifies at
    // 4000.
    for (float fLimit : {5000.0f, 4000.0f, 3000.0f, 1500.0f})
    {
        std::vector<const SEscapeSpawner*> aFar;
        for (const SEscapeSpawner& rSpawner : aSpawners)
            if (rSpawner.m_bActive && Distance(rSpawner.m_vPosition, vPlayer) > fLimit &&
                Distance(rSpawner.m_vPosition, m_vExit) > fLimit)
                aFar.push_back(&rSpawner);
        if (aFar.empty())
            continue;
        const SEscapeSpawner* pSpawner = aFar[size_t(rHost.RandomInt(static_cast<int32_t>(aFar.size())))];
        // A spawner without nodes offers no position, so the search goes on with the next lower
        // distance.
        if (pSpawner->m_avNodes.empty())
            continue;
        vPosition = pSpawner->m_avNodes[size_t(rHost.RandomInt(static_cast<int32_t>(pSpawner->m_avNodes.size())))];
        bFound = true;
        break;
    }
    if (!bFound)
        return;
    const int32_t nMission = m_pWorld->GetMissionId();
    // A shift by 32 or more, or by a negative number, is undefined in C++; a mission outside 0 to
    // 31 gives an empty mask, which matches no colossus.
    const uint32_t nBit = nMission >= 0 && nMission < 32 ? (1u << nMission) : 0u;
    for (const SEscapeObject& rColossus : aColossi)
    {
        // The first colossus whose mask has the mission's bit is placed with the exit's item;
        // later matches are sent away like the rest.
        if (m_nGiant < 0 && (rColossus.m_nMissionMask & nBit) != 0)
        {
            m_nGiant = rColossus.m_nId;
            m_pWorld->PlaceColossus(rColossus.m_nId, vPosition, m_nGiantItem);
        }
        else
            m_pWorld->SendMessage(rColossus.m_nId, 146);
    }
}

// Refreshes m_run from the game. Call it before the run is copied elsewhere, as FillPlayerRecord
// copies m_run without updating it.
void CGameRulesOneShotEscape::SaveRunState()
{
    IGameplayHost& rHost = GetGameplayHost();
    m_run.m_fHour = rHost.GetHour();
    m_run.m_nDay = rHost.GetDay();
    rHost.ReadWeather(m_run.m_aWeather);
    for (int32_t p = 0; p < 2; ++p)
    {
        SEscapePlayerState& rState = m_run.m_aPlayers[p];
        // Resetting first means that an absent player is stored as a fresh character and not with
        // values from an earlier save.
        rState.Reset();
        ISessionPlayer* pPlayer = g_pLevelSession != nullptr ? g_pLevelSession->GetSessionPlayer(p) : nullptr;
        if (pPlayer == nullptr)
            continue;
        pPlayer->WriteInventory(rState.m_aInventory);
        rState.m_fHealth = pPlayer->GetHealth();
        for (int32_t g = 0; g < 3; ++g)
            rState.m_afGauges[g] = pPlayer->GetGauge(g);
        rState.m_fTorchTime = pPlayer->GetTorchTime();
        rState.m_nTorchLit = rState.m_fTorchTime > 0.0f ? 1 : 0;
        rState.m_nLampState = pPlayer->GetLampState();
    }
    m_run.m_nIsland = m_nIsland;
    for (int32_t i = 0; i < 3; ++i)
        m_run.m_anIslandOrder[i] = m_anIslandOrder[i];
}

// Puts m_run back into the game, so a load has to come first. The island index and order are not
// touched here; the load methods have already set them.
void CGameRulesOneShotEscape::ApplyRunState()
{
    IGameplayHost& rHost = GetGameplayHost();
    rHost.WriteWeather(m_run.m_aWeather);
    rHost.SetHourAndDay(m_run.m_fHour, m_run.m_nDay);
    for (int32_t p = 0; p < 2; ++p)
    {
        ISessionPlayer* pPlayer = g_pLevelSession != nullptr ? g_pLevelSession->GetSessionPlayer(p) : nullptr;
        if (pPlayer == nullptr)
            continue;
        const SEscapePlayerState& rState = m_run.m_aPlayers[p];
        pPlayer->ReadInventory(rState.m_aInventory);
        // Health and gauges are changed by the difference to the current value, since the player
        // interface only adds.
        pPlayer->AddHealth(rState.m_fHealth - pPlayer->GetHealth());
        for (int32_t g = 0; g < 3; ++g)
            pPlayer->AddGauge(g, rState.m_afGauges[g] - pPlayer->GetGauge(g));
        pPlayer->SetTorch(rState.m_nTorchLit != 0 ? rState.m_fTorchTime : 0.0f);
        pPlayer->SetLampState(static_cast<uint8_t>(rState.m_nLampState));
    }
}

// Runs on the host or offline only, as the random choices would differ if each machine made its
// own. ChooseExit must come before PlaceColossus, which reads its exit, position and item.
void CGameRulesOneShotEscape::SetupIsland()
{
    if (!m_pWorld->IsHostOrOffline())
        return;
    if (m_pWorld == &g_EmptyWorld)
        LogPrint("One-shot escape: island %d set up without level objects (exit, fuel stocks, spawners and colossus "
                 "wait for them)",
                 m_nIsland);
    ChooseExit();
    ChooseSpawnerGroups();
    ChooseFuelStocks();
    PlaceColossus();
}
