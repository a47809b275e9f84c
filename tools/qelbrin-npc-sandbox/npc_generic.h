// The generic NPC scenario of the sandbox: test NPCs of a minimal generic
// kind parked in a pool and made to appear by script messages, two players,
// a camera over the first one, and the trace of what the NPCs decide (state
// changes, bookings, impacts with their rush ids, pool moves).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/npc/generic_npc.h"
#include "npc_sandbox.h"
#include "npc_walk.h"

namespace NpcSandbox
{

// The minimal generic kind: the generic behaviour, idle variations mapped
// to animations of its own, and fixed animation lengths.
class CTestGenericNpc : public CGenericNpc
{
  public:
    CTestGenericNpc(const char* p_szName, const SVector3& p_rPosition);
    const char* GetLevelClassName() const override { return "CTestGenericNpc"; }
    int32_t RemapAnimationId(int32_t p_nAnim) override;
    float GetAnimationDuration(int32_t p_nMappedAnim) override;

    std::string m_sName;
};

// The camera of the scenarios: an eye behind and above a point, looking
// along +z, with a 90-degree field of view onto a 1280 x 720 screen.
struct SSandboxCamera
{
    SVector3 m_vEye = {0, 600, -1500};
    bool Project(const SVector3& p_rPoint, float* p_pX, float* p_pY) const;
    void Install();
};

struct SGenericTrace
{
    std::vector<std::string> m_asLines;
    // Per NPC, its states in order.
    std::map<std::string, std::vector<int32_t>> m_anStates;
    int32_t m_nIdleVariations = 0;
    // Time from the appearance to the first target, the slowest NPC.
    float m_fSlowestTargetFind = -1.0f;
    // Slots booked on each player's rings once the NPCs settled.
    int32_t m_anBooked[2] = {0, 0};
    // Impacts: the rush id of each, with the frame, per rush.
    std::map<int32_t, int32_t> m_anImpactsPerRush;
    int32_t m_nRushes = 0;
    // At the end: no slot is held by an NPC that forgot it.
    bool m_bSlotsHeldByTheirOccupants = true;
    bool m_bEveryImpactOfOneRushShareAnId = true;
    // Sub-message 100 results, in order.
    std::vector<int32_t> m_anVariableWrites;
    // The far NPC: seconds from leaving the screen to the pool, and whether
    // the pool hands it out again.
    float m_fFarBackInPool = -1.0f;
    bool m_bFarTakenAgain = false;
};
SGenericTrace RunGenericScenario(FILE* p_pOut);

// One NPC of the minimal kind owned by this process and replicated in a
// second, forked process over 127.0.0.1, in lock step for 8 s of game time
// (one message a frame, half-way one tampered message).
struct SPairTrace
{
    std::vector<int32_t> m_anOwnerStates;
    std::vector<int32_t> m_anReplicaStates;
    int32_t m_nReplicaRefused = -1;
    int32_t m_nReplicaProcess = -1;
    bool m_bReplied = false;
    bool m_bReplicaExited = false;
    float m_fOwnerEndX = 0.0f, m_fOwnerEndZ = 0.0f;
    // The owner kills its NPC near the end: the loot each side dropped, and
    // whether the replica's health reached 0.
    int32_t m_nOwnerLoot = -1, m_nReplicaLoot = -1;
    bool m_bReplicaDead = false;
    std::string m_sFailure;
    // Per NPC (several over a lossy path): the states each side ran, and
    // how many of the replica's NPCs ended with no health.
    std::vector<std::vector<int32_t>> m_aanOwnerStates;
    std::vector<std::vector<int32_t>> m_aanReplicaStates;
    int32_t m_nReplicaDeadCount = 0;
    // Frames whose answer never came back (lost on the way there or back).
    int32_t m_nUnansweredFrames = 0;
};
// The pair over a lossy path: p_fnRoute, given the replica's port on
// 127.0.0.1, answers the port the owner sends to instead (a relay's); the
// replica answers whoever sent to it. The owner waits a short while for each
// frame's answer and goes on without it; several NPCs each die at a frame of
// their own. Without a route, one NPC in lock step as before.
struct SPairOptions
{
    std::function<uint16_t(uint16_t)> m_fnRoute;
    int32_t m_nNpcs = 1;
};
SPairTrace RunGenericPairScenario(FILE* p_pOut);
SPairTrace RunGenericPairScenario(FILE* p_pOut, const SPairOptions& p_rOptions);

// Many generic NPCs round two players: one frame of their state machines,
// target choice and movement.
class CGenericNpcBench
{
  public:
    explicit CGenericNpcBench(int32_t p_nNpcs);
    ~CGenericNpcBench();
    void Frame();
    int32_t WithTarget() const;

  private:
    std::unique_ptr<CWalkWorld> m_pWorld;
    std::unique_ptr<CSandboxCharacter> m_pA, m_pB;
    std::vector<std::unique_ptr<CTestGenericNpc>> m_apNpcs;
};

// Sends a script message of family 301 to an NPC.
void SendNpcScript(CGenericNpc& p_rNpc, int32_t p_nSub, int32_t p_nFirst = -1, int32_t p_nSecond = 0);

} // namespace NpcSandbox
