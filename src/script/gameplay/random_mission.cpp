// Level load: the pooled characters and the parts of a level that vary from
// one play to the next (start hour and status, exit vehicles, blocked ways,
// items on polylines, the weapon cache).
#include "script/gameplay/random_mission.h"

#include "platform/log.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/level_session.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Caps the points ChooseSpacedPoints can draw without repetition. On a longer polyline the points
// from index 512 on are not candidates, though the fallback draw still picks from the full list.
constexpr int32_t kMaxCandidates = 512;

bool IsVolcanoLevel(int32_t p_nLevel)
{
    return p_nLevel == 15 || p_nLevel == 16 || p_nLevel == 17;
}

const SObjectDescriptor* Descriptor(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

const char* ItemName(int32_t p_nItem)
{
    const SObjectDescriptor* pItem = Descriptor(p_nItem);
    return pItem != nullptr && pItem->GetName() != nullptr ? pItem->GetName() : "?";
}
} // namespace

// Depends on the level's facts alone and asks the host nothing, so equal input gives equal rows.
// The row number is not a unique key: on levels 15 to 17, row 8 stands for three classes.
std::vector<SNpcPrecreationRow> BuildNpcPrecreationPlan(const SNpcPrecreationLevel& p_rLevel)
{
    std::vector<SNpcPrecreationRow> aRows;
    const int32_t L = p_rLevel.m_nLevelIndex;
    // A tower defence level gets a walker row with count 0, which PrecreateNpcs skips; its walkers
    // come from row 11 instead, three variants of 60, 180 in all.
    const int32_t nWalkers = p_rLevel.m_bOneShotEscape ? 80 : (p_rLevel.m_bTowerDefense ? 0 : 90);
    int32_t nSet = 0;
    // The story flag is tested before the escape flag. Story level 6 gives set 2, level 7 set 1,
    // level 16 set 3 and level 4 set 0.
    if (p_rLevel.m_bStory)
        nSet = (L == 2 || L == 6) ? 2 : (L == 3 || L == 7) ? 1 : IsVolcanoLevel(L) ? 3 : 0;
    else if (p_rLevel.m_bOneShotEscape)
        nSet = p_rLevel.m_nEscapeIsland;
    aRows.push_back({1, "CZombieSimple", nWalkers, nSet});
    aRows.push_back({2, "CAttractor", 30, 0});
    aRows.push_back({3, "CZombieStalker", 12, 0});
    aRows.push_back({4, "CZombieBomber", 15, 0});
    if (!IsVolcanoLevel(L))
    {
        aRows.push_back({5, "CNpcNandou", 60, 0});
        aRows.push_back({6, "CNpcNandou", 60, 1});
    }
    aRows.push_back({7, "CNpcDeer", 10, 1});
    if (IsVolcanoLevel(L))
    {
        aRows.push_back({8, "CNpcIguana", 20, 1});
        aRows.push_back({8, "CZombieVulcano", 20, 0});
        aRows.push_back({8, "CZombieElectric", 20, 0});
    }
    if (p_rLevel.m_bOneShotEscape)
    {
        aRows.push_back({9, "CNpcBear", 10, 0});
        aRows.push_back({9, "CNpcBear", 10, 1});
        aRows.push_back({9, "CNpcDeer", 10, 0});
        for (int32_t i = 0; i < 3; ++i)
            aRows.push_back({10, "CZombieSimple", 3, i});
    }
    if (p_rLevel.m_bTowerDefense)
    {
        for (int32_t i = 0; i < 3; ++i)
            aRows.push_back({11, "CZombieSimple", 60, i});
        aRows.push_back({12, "CTowerDefense_Obstacle", 2, 0});
        aRows.push_back({13, "CTowerDefense_Obstacle", 32, 1});
        aRows.push_back({14, "CTurret", 2, 0});
        aRows.push_back({15, "CTurret", 50, 1});
    }
    return aRows;
}

void CLevelSession::PrecreateNpcs(bool p_bMenuLevel)
{
    IGameplayHost& rHost = GetGameplayHost();
    if (!p_bMenuLevel)
    {
        SNpcPrecreationLevel Level;
        Level.m_nLevelIndex = rHost.GetLevelIndex();
        Level.m_bStory = rHost.IsStoryLevel();
        Level.m_bOneShotEscape = rHost.IsOneShotEscapeLevel();
        // One-shot escape rules out tower defence here, because the plan would otherwise add the
        // rows of both modes.
        Level.m_bTowerDefense = !Level.m_bOneShotEscape && rHost.IsTowerDefenseLevel();
        Level.m_nEscapeIsland = g_pGameRulesOneShotEscape != nullptr ? g_pGameRulesOneShotEscape->GetIsland() : 0;
        int32_t nRefused = 0;
        // Empty rows are not sent to the host. A refused row counts with its full size, so one
        // refused row of 60 logs 60 characters, and the rows after it are still tried.
        for (const SNpcPrecreationRow& rRow : BuildNpcPrecreationPlan(Level))
            if (rRow.m_nCount > 0 && !rHost.PrecreateNpcRow(rRow.m_nRow, rRow.m_szClass, rRow.m_nCount, rRow.m_nVariant))
                nRefused += rRow.m_nCount;
        if (nRefused > 0)
            LogPrint("NPC pre-creation: %d pooled characters refused: kinds the game does not make\n", nRefused);
    }
    // The host's rows take the characters into the world's table as it makes
    // them; the boomerang model pool belongs to the NPC pool's layer.
}

// Draws up to p_nCount polyline points at random, without repetition and, while that is possible,
// at least p_fSpacing apart along the node paths rather than in a straight line. The output is
// emptied first and stays empty when the polyline has no points. With 3 points and a count of 5,
// p_bFallback false gives 3 results; true gives those 3 and 2 displaced repeats.
void CLevelSession::ChooseSpacedPoints(int32_t p_nInstance, float p_fSpacing, int32_t p_nCount, bool p_bFallback,
                                       std::vector<SVector3>& p_rOut)
{
    IGameplayHost& rHost = GetGameplayHost();
    p_rOut.clear();
    std::vector<SVector3> avPoints;
    if (!rHost.GetPolylinePoints(p_nInstance, avPoints) || avPoints.empty())
        return;
    const int32_t nPoints = std::min<int32_t>(static_cast<int32_t>(avPoints.size()), kMaxCandidates);
    std::vector<int32_t> anCandidates(static_cast<size_t>(nPoints));
    for (int32_t i = 0; i < nPoints; ++i)
        anCandidates[size_t(i)] = i;
    std::vector<int32_t> anPlaced;
    bool bSpacing = true;
    for (int32_t k = 0; k < p_nCount; ++k)
    {
        if (anCandidates.empty())
        {
            if (!p_bFallback)
                break;
            // The candidates are used up, so a polyline point may come again. It is moved 20 units
            // in a random horizontal direction; 6.28 is nearly a full turn in radians.
            SVector3 vPoint = avPoints[size_t(rHost.RandomInt(static_cast<int32_t>(avPoints.size())))];
            const float fHeading = rHost.RandomUnit() * 6.28f;
            vPoint.x += 20.0f * std::cos(fHeading);
            vPoint.z += 20.0f * std::sin(fHeading);
            p_rOut.push_back(vPoint);
            continue;
        }
        const int32_t nCandidates = static_cast<int32_t>(anCandidates.size());
        int32_t g = rHost.RandomInt(nCandidates);
        int32_t nNode = -1;
        if (bSpacing)
        {
            auto IsSpaced = [&](int32_t p_nNode)
            {
                for (int32_t nPlaced : anPlaced)
                    if (rHost.GetNodePathLength(p_nNode, nPlaced) < p_fSpacing)
                        return false;
                return true;
            };
            nNode = rHost.FindNearestNode(avPoints[size_t(anCandidates[size_t(g)])]);
            if (!anPlaced.empty() && !IsSpaced(nNode))
            {
                bool bFound = false;
                // Tries the other candidates once each, in a ring from the drawn one, and takes
                // the first that is far enough. With 5 candidates and g at 3 the order is 4, 0, 1,
                // 2.
                for (int32_t t = 1; t < nCandidates && !bFound; ++t)
                {
                    const int32_t h = (g + t) % nCandidates;
                    const int32_t nOther = rHost.FindNearestNode(avPoints[size_t(anCandidates[size_t(h)])]);
                    if (IsSpaced(nOther))
                    {
                        g = h;
                        nNode = nOther;
                        bFound = true;
                    }
                }
                // Placed points only grow in number and candidates only shrink, so once no
                // candidate is far enough none will be later. Spacing stays off for the rest of
                // the call, and the point first drawn is used.
                if (!bFound)
                    bSpacing = false;
            }
            anPlaced.push_back(nNode);
        }
        p_rOut.push_back(avPoints[size_t(anCandidates[size_t(g)])]);
        anCandidates[size_t(g)] = anCandidates.back();
        anCandidates.pop_back();
    }
}

void CLevelSession::PlaceRandomItems(int32_t p_nRequest)
{
    if (p_nRequest < 0 || p_nRequest >= m_nRandomItems)
        return;
    IGameplayHost& rHost = GetGameplayHost();
    const SRandomItemRequest& rRequest = m_aRandomItems[size_t(p_nRequest)];
    int32_t K = rRequest.m_nPoints;
    // T is how many of the last drops get true as their fourth argument. nLeft does not fall below
    // 1, so -100 means no drop gets it.
    int32_t T = -100;
    const SObjectDescriptor* pItem = Descriptor(rRequest.m_nItem);
    if (!rHost.IsStoryLevel() && pItem != nullptr && pItem->m_bDoubleForTwoPlayers)
    {
        // A request for 3 points becomes K 6 and T 3. nLeft runs 6, 5, 4 for the first half, which
        // passes false, then 3, 2, 1 for the second, which passes true.
        T = K;
        K = 2 * K;
    }
    std::vector<SVector3> avChosen;
    ChooseSpacedPoints(rRequest.m_nInstance, rRequest.m_fSpacing, K, true, avChosen);
    for (size_t j = 0; j < avChosen.size(); ++j)
    {
        const int32_t nLeft = K - static_cast<int32_t>(j);
        const int32_t nCount = rHost.RandomRange(rRequest.m_nCountMin, rRequest.m_nCountMax + 1);
        if (!rHost.DropItem(rRequest.m_nItem, avChosen[j], nCount, nLeft <= T, true))
            LogPrint("Random mission: item %d refused: no world-item manager yet", rRequest.m_nItem);
    }
}

void CLevelSession::PlaceWeaponCache()
{
    if (m_nWeaponCachePath < 0 || g_pObjectDescriptorManager == nullptr)
        return;
    IGameplayHost& rHost = GetGameplayHost();
    const int32_t n = std::clamp(m_nWeaponCacheCount, 0, 4);
    int32_t anTypes[4] = {3, 4, 5, 6};
    // A partial shuffle: the first n entries end up as a random choice without repeats, so the
    // cache holds n different types. RandomRange must leave out its upper bound, or the index
    // would pass the end of the array.
    for (int32_t i = 0; i < n; ++i)
        std::swap(anTypes[i], anTypes[rHost.RandomRange(i, 4)]);
    std::vector<SVector3> avChosen;
    ChooseSpacedPoints(m_nWeaponCachePath, m_fWeaponCacheSpacing, n, false, avChosen);
    const int32_t nItems = g_pObjectDescriptorManager->GetCount();
    // Types are handed out from slot n - 1 down. Without the fallback at most n points come back,
    // so the index stays valid. If n is 2 and the shuffle starts 5, 3, the first point gets type 3
    // and the second type 5.
    int32_t nType = n - 1;
    for (const SVector3& rPoint : avChosen)
    {
        const int32_t nWanted = anTypes[nType--];
        int32_t nWeapon = -1;
        for (int32_t i = 0; i < nItems && nWeapon < 0; ++i)
            if (const SObjectDescriptor* p = Descriptor(i); p != nullptr && p->m_nType == nWanted)
                nWeapon = i;
        if (nWeapon < 0)
            continue;
        rHost.DropItem(nWeapon, rPoint, 1, false, true);
        const int32_t nAmmoType = Descriptor(nWeapon)->m_nAmmoType;
        // Takes the first catalogue entry of the weapon's ammo type that is neither incendiary nor
        // explosive, and drops it up to 50 units away on x and on z. The break keeps it to one
        // ammo drop per weapon.
        for (int32_t i = 0; i < nItems; ++i)
        {
            const SObjectDescriptor* p = Descriptor(i);
            if (p == nullptr || p->m_nType != nAmmoType || p->m_bIncendiary || p->m_bExplosive)
                continue;
            SVector3 vAmmo = rPoint;
            vAmmo.x += rHost.RandomUnit() * 100.0f - 50.0f;
            vAmmo.z += rHost.RandomUnit() * 100.0f - 50.0f;
            rHost.DropItem(i, vAmmo, 10000, false, true);
            break;
        }
    }
}

// Mission 0 draws the start hour, the start status, the exit vehicles, the number of blocked ways
// and the weapon cache. With another mission id the stored start status is applied as it stands,
// while the random items are still placed. A refusal by the host is logged and the later steps go
// on.
void CLevelSession::GenerateRandomMission()
{
    IGameplayHost& rHost = GetGameplayHost();
    const int32_t nMission = rHost.GetMissionId();
    if (!rHost.SetMissionMasks(nMission))
        LogPrint("Random mission: mission masks refused: no level objects yet");
    const int32_t nDifficulty = std::clamp(m_rHost.GetDifficulty(), 0, 4);
    if (nMission == 0)
    {
        if (!m_rHost.IsMenuLevel())
        {
            const int32_t nWeapon =
                g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName("WEAPON_ID_01") : -1;
            for (int32_t i = 0; i < m_nPlayers && nWeapon >= 0; ++i)
                if (m_ppPlayers[i] != nullptr)
                    m_ppPlayers[i]->AddItem(nWeapon, 1);
        }
        const int32_t nDawn = static_cast<int32_t>(rHost.GetDawnHour());
        const int32_t nDusk = static_cast<int32_t>(rHost.GetDuskHour());
        const int32_t nMinutes = rHost.RandomInt(60);
        // Hour and minutes are packed into one number. With dawn at 6 and dusk at 20 the hour is
        // drawn from 7 to 17; 13 hours and 45 minutes give 1345, and the start hour becomes 13 +
        // 45 / 60 = 13.75.
        const int32_t nHhmm = nMinutes + 100 * rHost.RandomRange(nDawn + 1, nDusk - 2);
        m_fStartHour = static_cast<float>(nHhmm / 100) + static_cast<float>(nHhmm % 100) / 60.0f;
        if (!rHost.SetStartHour(m_fStartHour))
            LogPrint("Random mission: start hour refused: no day/night clock yet");
        LogPrint("Generation Random heure %d\n", nHhmm);
        float fLow = 0.75f;
        float fHigh = 1.0f;
        if (nDifficulty == 0)
            fLow = 0.5f;
        else if (nDifficulty == 1)
        {
            fLow = 0.25f;
            fHigh = 0.75f;
        }
        // Each value has its own draw. At difficulty 1 a draw of 0.5 gives 0.25 + 0.5 * 0.5 = 0.5;
        // difficulties 2 to 4 keep the range 0.75 to 1.
        for (float& rf : m_afStartStatus)
            rf = fLow + rHost.RandomUnit() * (fHigh - fLow);
    }
    for (int32_t i = 0; i < m_nPlayers; ++i)
        if (m_ppPlayers[i] != nullptr)
            m_ppPlayers[i]->SetStartStatus(m_afStartStatus);
    if (nMission == 0)
    {
        const int32_t nVehicles = m_anExitVehicles[nDifficulty];
        LogPrint("Generation Nb de vehicules de sortie %d\n", nVehicles);
        // The log line shows the table's number, but a 0 there still asks the host for one
        // vehicle.
        if (!rHost.KeepExitVehicles(std::max(nVehicles, 1)))
            LogPrint("Random mission: exit vehicles refused: no level objects yet");
    }
    // Repair resources first, so that the blocked ways keep them reachable.
    for (int32_t r = 0; r < m_nRandomItems; ++r)
    {
        const SObjectDescriptor* pItem = Descriptor(m_aRandomItems[size_t(r)].m_nItem);
        if (pItem == nullptr || !pItem->m_bRepairResource)
            continue;
        LogPrint("Generation Ressource de réparation %s\n", ItemName(m_aRandomItems[size_t(r)].m_nItem));
        PlaceRandomItems(r);
    }
    const bool bObstacles = nMission != 0 ? rHost.ActivateObstacles(true, 0)
                                          : rHost.ActivateObstacles(false, rHost.RandomRange(m_nMinObstacles,
                                                                                              m_nMaxObstacles + 1));
    if (!bObstacles)
        LogPrint("Random mission: blocked ways refused: no level objects yet");
    // The opposite test to the repair loop, so each request is placed in exactly one of the two
    // passes. Items without a descriptor come here.
    for (int32_t r = 0; r < m_nRandomItems; ++r)
    {
        const SObjectDescriptor* pItem = Descriptor(m_aRandomItems[size_t(r)].m_nItem);
        if (pItem == nullptr || !pItem->m_bRepairResource)
            PlaceRandomItems(r);
    }
    if (nMission == 0)
        PlaceWeaponCache();
    if (rHost.IsOneShotEscapeLevel() && !m_rHost.IsMenuLevel() && g_pGameRulesOneShotEscape != nullptr)
        g_pGameRulesOneShotEscape->SetupIsland();
}
