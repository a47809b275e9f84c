// A small headless world for the character classes: flat ground, a short
// wall, a long wall, a ledge, a slope and a face of the special ground
// material, built in code. The sandbox puts itself in place of the world's
// collision, of the path search (a path exists unless one end stands in a
// closed area) and of the game clock, and drives scenarios that print what
// the characters decide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/npc/character_message.h"
#include "game/npc/npc_tuning.h"

namespace NpcSandbox
{

struct STriangle
{
    SVector3 m_av[3];
    int32_t m_nMaterial = 0;
};

struct SBox
{
    SVector3 m_vMin;
    SVector3 m_vMax;
};

// A horizontal area where no path leads (x and z bounds).
struct SClosedArea
{
    float m_fMinX, m_fMaxX, m_fMinZ, m_fMaxZ;
    bool Contains(const SVector3& p) const { return p.x >= m_fMinX && p.x <= m_fMaxX && p.z >= m_fMinZ && p.z <= m_fMaxZ; }
};

class CSandboxWorld
{
  public:
    CSandboxWorld();
    // The standard test world.
    static std::unique_ptr<CSandboxWorld> MakeStandard();

    void AddQuad(const SVector3& a, const SVector3& b, const SVector3& c, const SVector3& d, int32_t p_nMaterial = 0);
    void AddBox(const SVector3& p_rMin, const SVector3& p_rMax);
    void AddClosedArea(const SClosedArea& p_rArea) { m_aClosed.push_back(p_rArea); }

    // Fraction along the segment of the first hit, or -1.
    float Segment(const SVector3& p_rStart, const SVector3& p_rEnd) const;
    // The ground under a point (down to 10000 units): keeps the hit as the
    // last ground hit. False when there is none.
    bool ProbeGround(const SVector3& p_rPoint, float* p_pHeight);
    bool HasPath(const SVector3& p_rFrom, const SVector3& p_rTo) const;

    // Puts the world, the path search and the clock in the character services.
    void Install();

    float m_fTime = 0.0f;
    float m_fTimeStep = 1.0f / 60.0f;
    int32_t m_nLastGroundKind = 0;
    int32_t m_nLastGroundMaterial = 0;
    int64_t m_nSegmentTests = 0;

  private:
    std::vector<STriangle> m_aTriangles;
    std::vector<SBox> m_aBoxes;
    std::vector<SClosedArea> m_aClosed;
};

// A character of the sandbox: a position, a facing and the values the
// threat table and the rings read.
class CSandboxCharacter : public CCharacterMessage
{
  public:
    CSandboxCharacter(const char* p_szName, uint32_t p_nCategory, uint32_t p_nKind, const SVector3& p_rPosition,
                      const SVector3& p_rFacing);

    void SetPosition(const SVector3& p_rPoint, bool) override { m_vPosition = p_rPoint; }
    void GetMoveDirection(SVector3* p_pOut) override { *p_pOut = m_vFacing; }
    void SetMoveDirection(const SVector3& p_rDirection) override { m_vFacing = p_rDirection; }
    float GetRadius() override { return m_Tuning.m_fRadius; }
    float GetRayRadius() override { return m_Tuning.m_fRayRadius; }
    float GetHeight() override { return m_Tuning.m_fHeight; }
    float GetReach() override { return m_Tuning.m_fReach; }
    bool QueryStateFlag() override { return false; }
    void GetLookAtPoint(SVector3* p_pOut) override { GetChestPoint(p_pOut); }
    bool IsDead() override { return m_bDead; }
    float GetMoveWeight() override { return m_fHeard; }
    float GetMoveWeight2() override { return m_fSeen; }
    const char* GetLevelClassName() const override { return "CSandboxCharacter"; }

    std::string m_sName;
    SVector3 m_vFacing;
    bool m_bDead = false;
    float m_fHeard = 0.0f;
    float m_fSeen = 0.0f;
    CNpcTuning m_Tuning;
};

// The tuning values the scenarios use, written into the tuning table.
void SetSandboxTuning();
// The game's player list from the given characters (at most two).
void SetPlayers(CSandboxCharacter* p_pA, CSandboxCharacter* p_pB);

// What the scenarios saw, for the tests; the trace goes to the stream.
struct SThreatTrace
{
    // One line per choice: time, chooser, choice ("-" none) and score.
    std::vector<std::string> m_asLines;
    std::string FirstChoiceOf(const std::string& p_sChooser) const;
    // The chooser's choice at a time (the last line at or before it).
    std::string ChoiceAt(const std::string& p_sChooser, float p_fTime) const;
    float m_fQuestScore = 0.0f;
    float m_fQuestHearing = 0.0f;
    float m_fGiantScoreOfA = -1.0f;
    float m_fGiantScoreOfB = -1.0f;
};
SThreatTrace RunThreatScenario(FILE* p_pOut);

struct SRingsTrace
{
    std::vector<std::string> m_asLines;
    std::vector<int32_t> m_anBookedRing; // per NPC: ring of its slot, -1 none
    int32_t m_anOccupied[3] = {0, 0, 0};
    // Side-step probes: the offsets tried, in order, and the result.
    std::vector<float> m_afShortWallOffsets;
    int32_t m_nShortWallResult = 0;
    SVector3 m_vShortWallPoint = {0, 0, 0};
    std::vector<float> m_afLongWallOffsets;
    int32_t m_nLongWallResult = 0;
};
SRingsTrace RunRingsScenario(FILE* p_pOut);

// One frame of target choice for p_nNpcs NPCs round two players; returns
// the number of targets chosen (for the benchmark).
class CTargetChoiceBench
{
  public:
    explicit CTargetChoiceBench(int32_t p_nNpcs);
    ~CTargetChoiceBench();
    int32_t Frame();

  private:
    std::unique_ptr<CSandboxWorld> m_pWorld;
    std::vector<std::unique_ptr<CSandboxCharacter>> m_apCharacters;
};

} // namespace NpcSandbox
