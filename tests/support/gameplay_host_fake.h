// A gameplay host for headless tests: a small world of instances and
// polylines on flat ground at height 0, pathfinding nodes on the polyline
// points (path length = straight distance), scripted random draws, and a
// record of what the commands asked for.
#pragma once

#include "script/gameplay/gameplay_host.h"

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Tests drive commands through this host in three stages: fill the public fields, run the command,
// then read back what was recorded. The getters answer straight from those fields, while the
// acting calls append their arguments to vectors or overwrite a single value, and mostly report
// success. Constructing the object installs it as the current gameplay host, so it must exist
// before the command runs. Instances and polylines live in separate maps, and nodes are added
// during the run as points are asked for.
class CFakeGameplayHost : public IGameplayHost
{
  public:
    CFakeGameplayHost() { SetGameplayHost(this); }
    // Clears the host to null and does not bring back an earlier one, so keep one fake alive at a
    // time.
    ~CFakeGameplayHost() override { SetGameplayHost(nullptr); }

    // The arguments of one DropItem call; its last flag is not kept.
    struct SDrop
    {
        int32_t m_nItem;
        SVector3 m_vPoint;
        int32_t m_nCount;
        bool m_bMultiplayerOnly;
    };

    int32_t GetMissionId() override { return m_nMission; }
    bool IsStoryLevel() override { return m_bStory; }
    bool IsOneShotEscapeLevel() override { return m_bEscape; }
    bool IsTowerDefenseLevel() override { return m_bTowerDefense; }
    int32_t GetLevelIndex() override { return m_nLevel; }
    int32_t GetPlatformVariant() override { return m_nVariant; }
    int32_t GetQuestState(int32_t p_nQuest) override
    {
        // Looks up with find so that asking about an unset quest gives 0 without adding an entry
        // to the map.
        auto it = m_anQuestStates.find(p_nQuest);
        return it != m_anQuestStates.end() ? it->second : 0;
    }
    int32_t GetClockFrameCount() override { return m_nFrame; }
    float GetClockTime() override { return m_fTime; }
    bool DrawOverlayFill(uint32_t p_nColour) override
    {
        m_anFills.push_back(p_nColour);
        return true;
    }
    bool RepostMessage(const SScriptMessage& p_rMessage) override
    {
        m_aReposted.push_back(p_rMessage);
        return true;
    }
    bool AreCheckpointsEnabled() override { return m_bCheckpoints; }
    bool SetStartHour(float p_fHour) override
    {
        m_fStartHour = p_fHour;
        return true;
    }
    bool SetTallZombiePercent(int32_t p_nPercent) override
    {
        m_nTallPercent = p_nPercent;
        return true;
    }
    bool IsNight() override { return m_bNight; }
    bool IsPlayerThreatened(float) override { return m_bThreatened; }

    // A fixed upper bound, unrelated to the size of m_aInstances; numbers without an entry make
    // GetInstancePosition return false.
    int32_t GetInstanceCount() override { return 1000; }
    bool GetInstancePosition(int32_t p_nInstance, SVector3& p_rOut) override
    {
        // Only the low 24 bits select the entry, so 0x01000005 and 5 both find key 5. Tests must
        // therefore fill the maps with keys that have no higher bits. On a miss the output is left
        // untouched.
        auto it = m_aInstances.find(p_nInstance & 0xFFFFFF);
        if (it == m_aInstances.end())
            return false;
        p_rOut = it->second;
        return true;
    }
    bool GetPolylinePoints(int32_t p_nInstance, std::vector<SVector3>& p_rPoints) override
    {
        auto it = m_aPolylines.find(p_nInstance & 0xFFFFFF);
        if (it == m_aPolylines.end())
            return false;
        p_rPoints = it->second;
        return true;
    }
    bool SetPolylinePoint(int32_t p_nInstance, int32_t p_nPoint, const SVector3& p_rPoint) override
    {
        m_aPolylines[p_nInstance & 0xFFFFFF][size_t(p_nPoint)] = p_rPoint;
        return true;
    }
    bool ProbeGround(const SVector3&, float& p_rfHeight) override
    {
        p_rfHeight = 0.0f;
        return true;
    }
    bool DropItem(int32_t p_nItem, const SVector3& p_rPoint, int32_t p_nCount, bool p_bMultiplayerOnly,
                  bool) override
    {
        m_aDrops.push_back({p_nItem, p_rPoint, p_nCount, p_bMultiplayerOnly});
        return true;
    }
    // Nodes are the points themselves, numbered as they are first met.
    int32_t FindNearestNode(const SVector3& p_rPoint) override
    {
        // A node matches only on exactly equal x and z, and height is ignored: (1, 0, 2) and (1,
        // 5, 2) share a node. A point that matches none becomes a new node instead of snapping to
        // a close one.
        for (size_t i = 0; i < m_avNodes.size(); ++i)
            if (m_avNodes[i].x == p_rPoint.x && m_avNodes[i].z == p_rPoint.z)
                return static_cast<int32_t>(i);
        m_avNodes.push_back(p_rPoint);
        return static_cast<int32_t>(m_avNodes.size() - 1);
    }
    float GetNodePathLength(int32_t p_nA, int32_t p_nB) override
    {
        // Both numbers index m_avNodes directly, so they must come from earlier FindNearestNode
        // calls.
        const SVector3& a = m_avNodes[size_t(p_nA)];
        const SVector3& b = m_avNodes[size_t(p_nB)];
        // Measured on the ground plane only: nodes at x, z of (0, 0) and (3, 4) are 5 apart
        // whatever their heights.
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
    }
    bool LightCommand(const SScriptMessage& p_rMessage) override
    {
        // The code is recorded even when m_bLights is false, so a test can refuse the command and
        // still see that it was asked for.
        m_anLightCodes.push_back(p_rMessage.m_nCode);
        return m_bLights;
    }
    void PlaySound2D(int32_t p_nId) override { m_anSounds2D.push_back(p_nId); }
    bool WriteSaves(int32_t p_nA, int32_t p_nB, bool p_bCurrentLevel) override
    {
        // Gives text such as "write 1 2 level". SendCharacterSave appends to the same list, which
        // keeps the order between the two kinds of call.
        m_asSaves.push_back("write " + std::to_string(p_nA) + " " + std::to_string(p_nB) + (p_bCurrentLevel ? " level" : ""));
        return true;
    }
    bool SendCharacterSave(int32_t p_nSlot) override
    {
        m_asSaves.push_back("send " + std::to_string(p_nSlot));
        return true;
    }
    bool StoreCheckpoint(int32_t) override
    {
        ++m_nStored;
        return true;
    }

    // Draws come from the queue first (then 0); RandomRange and RandomUnit
    // take the low end unless queued.
    int32_t RandomInt(int32_t p_nCount) override
    {
        // Returns before Next, so a count of zero or less uses up no queued draw.
        if (p_nCount <= 0)
            return 0;
        const int32_t n = Next(0);
        // The second modulo brings negative draws into range: -1 with a count of 4 gives -1, then
        // 3.
        return ((n % p_nCount) + p_nCount) % p_nCount;
    }
    int32_t RandomRange(int32_t p_nLow, int32_t p_nHigh) override
    {
        // Taken before the range is looked at, so an empty range still uses up one queued draw,
        // unlike RandomInt.
        const int32_t n = Next(0);
        // The high end is excluded: for 10 to 15, a draw of 7 gives 12 and a draw of 5 wraps back
        // to 10.
        return p_nHigh > p_nLow ? p_nLow + (((n % (p_nHigh - p_nLow)) + (p_nHigh - p_nLow)) % (p_nHigh - p_nLow))
                                : p_nLow;
    }
    float RandomUnit() override
    {
        // Unit draws have a queue of their own and are handed out unclamped, so they never shift
        // the integer draws.
        if (m_afUnits.empty())
            return 0.0f;
        const float f = m_afUnits.front();
        m_afUnits.pop_front();
        return f;
    }

    int32_t Next(int32_t p_nDefault)
    {
        if (m_anDraws.empty())
            return p_nDefault;
        const int32_t n = m_anDraws.front();
        m_anDraws.pop_front();
        return n;
    }

    int32_t m_nMission = 0;
    bool m_bStory = false;
    bool m_bEscape = false;
    bool m_bTowerDefense = false;
    int32_t m_nLevel = 4;
    int32_t m_nVariant = 0;
    std::map<int32_t, int32_t> m_anQuestStates;
    int32_t m_nFrame = 0;
    float m_fTime = 0.0f;
    bool m_bCheckpoints = true;
    bool m_bNight = false;
    bool m_bThreatened = false;
    bool m_bLights = true;
    std::map<int32_t, SVector3> m_aInstances;
    std::map<int32_t, std::vector<SVector3>> m_aPolylines;
    // A node's number is its index here, so entries must not be removed or reordered during a
    // test.
    std::vector<SVector3> m_avNodes;
    std::deque<int32_t> m_anDraws;
    std::deque<float> m_afUnits;

    // From here on are the results. The -1 start values let a test tell that the setter was not
    // called.
    float m_fStartHour = -1.0f;
    int32_t m_nTallPercent = -1;
    std::vector<uint32_t> m_anFills;
    std::vector<SScriptMessage> m_aReposted;
    std::vector<SDrop> m_aDrops;
    std::vector<int32_t> m_anLightCodes;
    std::vector<int32_t> m_anSounds2D;
    int32_t m_nStored = 0;
    std::vector<std::string> m_asSaves;
};
