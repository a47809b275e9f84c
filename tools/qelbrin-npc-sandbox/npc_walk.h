// The movement scenarios of the sandbox: NPCs walking in a code-built world
// (ground, a wall, a high platform, a steep slope and a moving box), and a
// replica of an NPC fed with the states its host writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/npc/character_services.h"
#include "game/npc/npc_base.h"
#include "game/npc/npc_ways.h"
#include "game/npc/path_follower.h"
#include "network/network_buffer.h"

namespace NpcSandbox
{

// Messages of one frame between the two machines.
class CBytesOut : public Network::INetworkBufferOut
{
  public:
    void BeginMessage() override {}
    uint32_t GetMessageSize() override { return static_cast<uint32_t>(m_aBytes.size()); }
    bool ToggleSection() override { return true; }
    void Flush() override {}
    uint32_t GetMaxMessageSize() override { return 1400; }
    uint32_t Write(const void* p_pSource, uint32_t p_nCount) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(p_pSource);
        m_aBytes.insert(m_aBytes.end(), p, p + p_nCount);
        return p_nCount;
    }
    void EndMessage() override {}
    bool HasRoom() override { return true; }
    std::vector<uint8_t> m_aBytes;
};

class CBytesIn : public Network::INetworkBufferIn
{
  public:
    explicit CBytesIn(std::vector<uint8_t> p_aBytes) : m_aBytes(std::move(p_aBytes)) {}
    void BeginMessage() override {}
    uint32_t GetMessageSize() override { return static_cast<uint32_t>(m_aBytes.size() - m_nPos); }
    bool ToggleSection() override { return true; }
    uint32_t Read(void* p_pDestination, uint32_t p_nCount) override
    {
        if (GetMessageSize() < p_nCount)
            return 0;
        std::memcpy(p_pDestination, m_aBytes.data() + m_nPos, p_nCount);
        m_nPos += p_nCount;
        return p_nCount;
    }
    uint32_t EndMessage() override
    {
        const uint32_t n = GetMessageSize();
        m_nPos = m_aBytes.size();
        return n;
    }
    bool ToggleDiscard() override { return true; }
    bool IsBad() override { return false; }
    bool NoMessageReady() override { return GetMessageSize() == 0; }

  private:
    std::vector<uint8_t> m_aBytes;
    size_t m_nPos = 0;
};

struct SWalkBox
{
    SVector3 m_vMin;
    SVector3 m_vMax;
};

// The world of the movement scenarios. Boxes are solid; the slope is a
// single steep face; the moving box is an object (probes under it answer
// kind 3) that slides back and forth along x.
class CWalkWorld
{
  public:
    CWalkWorld();
    void Install();
    void Step(); // advances the clock and the moving box
    float Segment(const SVector3& a, const SVector3& b, SVector3* p_pNormal, int32_t* p_pKind) const;
    SGroundProbe Probe(const SVector3& p) const;
    void Slide(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius, float p_fLift) const;
    // Path round the wall: the far corners when the straight way crosses it.
    int32_t FindPath(const SVector3& a, const SVector3& b, SVector3* p_pOut, int32_t p_nMax) const;
    SWalkBox MovingBox() const;

    std::vector<SWalkBox> m_aBoxes;
    SWalkBox m_Wall;
    // The steep face: rises along +x from x0 with the given gradient.
    float m_fSlopeX0 = 1500.0f;
    float m_fSlopeGradient = 2.1445f; // 65 degrees
    float m_fSlopeZ0 = -400.0f, m_fSlopeZ1 = 400.0f;
    float m_fTime = 0.0f;
    float m_fTimeStep = 1.0f / 60.0f;
    int32_t m_nFrame = 0;
    float m_fBoxX = 0.0f;
};

// An NPC of the sandbox: a walker's tuning, a path follower and a ground
// probe, moved by its current way or its follower.
class CSandboxNpc : public CInstance_Npc
{
  public:
    CSandboxNpc(const char* p_szName, const SVector3& p_rPosition);
    const char* GetLevelClassName() const override { return "CSandboxNpc"; }
    int32_t GetMaxPathNodes() override { return 100; }
    SVector3* GetPathBuffer() override { return m_avPath; }
    float GetPathFollowValue() override { return m_Follower.GetSideValue(); }
    float GetWantedSpeed() override { return m_fWanted > 0.0f ? m_fWanted : GetWalkSpeed(); }

    std::string m_sName;
    CPathFollower m_Follower;
    SVector3 m_avPath[100] = {};
    float m_fWanted = -1.0f; // the walk speed when not positive
};

struct SWalkTrace
{
    std::vector<std::string> m_asLines;
    // Spline NPC: times of the waits at the waiting vertex, lowest speed
    // seen near it, laps.
    std::vector<float> m_afWaitStarts;
    float m_fSlowestNearWait = 1e9f;
    int32_t m_nSplineLaps = 0;
    // Follower: shortcuts, fall and landing, x where the slope stopped it.
    int32_t m_nShortcuts = 0;
    bool m_bFell = false;
    float m_fFallHeight = 0.0f;
    float m_fLandingPause = 0.0f;
    float m_fStopX = 0.0f;
    float m_fSlopeFootX = 0.0f;
    bool m_bPassedWall = false;
    bool m_bReachedB = false;
    // Up the slope: searches made, and whether the follower gave up and
    // told its NPC.
    int32_t m_nSlopeSearches = 0;
    bool m_bSlopeGivenUp = false;
    float m_fGiveUpTime = 0.0f;
    // Rider: largest gap between the rider and the box centre along x.
    float m_fRiderGap = 0.0f;
    float m_fBoxTravel = 0.0f;
};
SWalkTrace RunWalkScenario(FILE* p_pOut);

struct SReplicaTrace
{
    std::vector<std::string> m_asLines;
    float m_fLargestGapAfterStart = 0.0f; // |host - replica| after the first frames
    float m_fLargestStep = 0.0f;          // host's largest move per frame
    bool m_bFirstUpdateTeleported = false;
    bool m_bHideTeleported = false;
    bool m_bShowTeleported = false;
    uint32_t m_nRefused = 0;
    int32_t m_nFrames = 0;  // frames run
    int32_t m_nRecords = 0; // states the host sent
};
SReplicaTrace RunReplicaScenario(FILE* p_pOut);

// 200 NPCs following computed paths with crowd avoidance.
class CCrowdBench
{
  public:
    explicit CCrowdBench(int32_t p_nNpcs);
    ~CCrowdBench();
    void Frame();
    int32_t Following() const;

  private:
    std::unique_ptr<CWalkWorld> m_pWorld;
    std::vector<std::unique_ptr<CSandboxNpc>> m_apNpcs;
};

} // namespace NpcSandbox
