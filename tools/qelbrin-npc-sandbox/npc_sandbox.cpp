/*
 * Builds a small collision world and runs scripted scenes in it that exercise the game's threat
 * tables, attack slot rings and side-step probes. The world answers the game's queries through the
 * global character services, where Install puts callbacks that read its geometry and clock. A
 * scenario resets the global lists and services, installs a world, loads the tuning, registers
 * players, runs its steps and returns a trace, printed as well if a stream is given. The services
 * and the player list refer to objects that the scenario or bench owns, so they are cleared before
 * those objects go.
 */
#include "npc_sandbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/threat_table.h"
#include "game/objects/level_object_factory.h"
#include "render/engine/random.h"
#include "script/general_vars.h"

namespace NpcSandbox
{
namespace
{
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Fraction along the segment where it crosses the triangle, or -1.
float SegmentTriangle(const SVector3& s, const SVector3& e, const STriangle& t)
{
    // Solves start + f * d = corner 0 + u * e1 + v * e2 and accepts the point only if u, v and f
    // are in range. From (0, 500, 0) down to (0, -9500, 0), the flat ground gives f = 0.05.
    const SVector3 d = Sub(e, s);
    const SVector3 e1 = Sub(t.m_av[1], t.m_av[0]);
    const SVector3 e2 = Sub(t.m_av[2], t.m_av[0]);
    const SVector3 p = Cross(d, e2);
    const float fDet = Dot(e1, p);
    // Near zero, the segment is parallel to the triangle's plane or the triangle has no area, and
    // the division below would blow up. The absolute value lets either face be hit, so corner
    // order does not matter.
    if (std::fabs(fDet) < 1e-9f)
        return -1.0f;
    const float fInv = 1.0f / fDet;
    const SVector3 o = Sub(s, t.m_av[0]);
    const float u = Dot(o, p) * fInv;
    if (u < 0.0f || u > 1.0f)
        return -1.0f;
    const SVector3 q = Cross(o, e1);
    const float v = Dot(d, q) * fInv;
    // u and v within 0..1 alone would accept the whole parallelogram on e1 and e2; u + v <= 1
    // keeps the half that is the triangle.
    if (v < 0.0f || u + v > 1.0f)
        return -1.0f;
    const float f = Dot(e2, q) * fInv;
    return f >= 0.0f && f <= 1.0f ? f : -1.0f;
}

// Returns the fraction where the segment enters the box, or -1 on a miss. Each axis gives the
// interval of fractions spent between its two faces, and a hit needs all three to overlap. Going
// 10000 down from y 500 onto a box 300 high, the y axis gives 0.02..0.05 and the result is 0.02.
float SegmentBox(const SVector3& s, const SVector3& e, const SBox& b)
{
    const float as[3] = {s.x, s.y, s.z}, ad[3] = {e.x - s.x, e.y - s.y, e.z - s.z};
    const float amin[3] = {b.m_vMin.x, b.m_vMin.y, b.m_vMin.z}, amax[3] = {b.m_vMax.x, b.m_vMax.y, b.m_vMax.z};
    // Starting from 0..1 limits the test to the segment itself; a start inside the box returns 0.
    float fNear = 0.0f, fFar = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Without movement along this axis there is nothing to divide by: the start must already
        // lie between the faces, and the axis then sets no limit.
        if (std::fabs(ad[i]) < 1e-9f)
        {
            if (as[i] < amin[i] || as[i] > amax[i])
                return -1.0f;
            continue;
        }
        float t0 = (amin[i] - as[i]) / ad[i], t1 = (amax[i] - as[i]) / ad[i];
        // A segment running toward smaller coordinates meets the max face first, so the two are
        // put in order of travel.
        if (t0 > t1)
            std::swap(t0, t1);
        fNear = std::max(fNear, t0);
        fFar = std::min(fFar, t1);
        if (fNear > fFar)
            return -1.0f;
    }
    return fNear;
}

// Scratch space for one trace line, shared by the scenarios. Each snprintf overwrites it, so the
// text is copied into the trace before the next one.
char g_szLine[256];
} // namespace

CSandboxWorld::CSandboxWorld() = default;

std::unique_ptr<CSandboxWorld> CSandboxWorld::MakeStandard()
{
    auto p = std::make_unique<CSandboxWorld>();
    // Flat ground, with a face of the special material cut out of it at
    // x 500..700, z -1000..-800 (a square of its own, level with the ground).
    p->AddQuad({-6000, 0, -6000}, {6000, 0, -6000}, {6000, 0, -1000}, {-6000, 0, -1000});
    p->AddQuad({-6000, 0, -800}, {6000, 0, -800}, {6000, 0, 6000}, {-6000, 0, 6000});
    // This strip and the next fill the band z -1000..-800 on both sides of the special face,
    // leaving neither a hole nor an overlap.
    p->AddQuad({-6000, 0, -1000}, {500, 0, -1000}, {500, 0, -800}, {-6000, 0, -800});
    p->AddQuad({700, 0, -1000}, {6000, 0, -1000}, {6000, 0, -800}, {700, 0, -800});
    p->AddQuad({500, 0, -1000}, {700, 0, -1000}, {700, 0, -800}, {500, 0, -800}, kSpecialGroundMaterial);
    // A short wall (600 wide) and a long one that no side step gets round.
    p->AddBox({-300, 0, 1900}, {300, 300, 2100});
    p->AddBox({-4000, 0, 4900}, {4000, 300, 5100});
    // A ledge 100 high, and a 60-degree slope up to a closed platform.
    p->AddBox({1500, 0, -3000}, {2500, 100, -2000});
    // A run of 200 at 60 degrees rises 200 * 1.732, about 346.
    const float fRise = 200.0f * std::tan(60.0f * 3.1415927f / 180.0f);
    p->AddQuad({-2000, 0, -3000}, {-2000, 0, -2000}, {-2200, fRise, -2000}, {-2200, fRise, -3000});
    // Player A's corner of the test: no path leads there.
    p->AddClosedArea({-100, 100, 300, 500});
    return p;
}

// Splits the quad along its a-c diagonal, so the corners must be given in order round the edge.
// Both halves carry the material, so ProbeGround reports the same one whichever it hits.
void CSandboxWorld::AddQuad(const SVector3& a, const SVector3& b, const SVector3& c, const SVector3& d,
                            int32_t p_nMaterial)
{
    STriangle t1, t2;
    t1.m_av[0] = a;
    t1.m_av[1] = b;
    t1.m_av[2] = c;
    t2.m_av[0] = a;
    t2.m_av[1] = c;
    t2.m_av[2] = d;
    t1.m_nMaterial = t2.m_nMaterial = p_nMaterial;
    m_aTriangles.push_back(t1);
    m_aTriangles.push_back(t2);
}

void CSandboxWorld::AddBox(const SVector3& p_rMin, const SVector3& p_rMax) { m_aBoxes.push_back({p_rMin, p_rMax}); }

// Finds the nearest hit as a fraction of the way from s to e, or -1 when the way is clear. A
// negative fBest means no hit yet, while 0 is a real hit at the start point, so callers test for
// >= 0.
float CSandboxWorld::Segment(const SVector3& s, const SVector3& e) const
{
    float fBest = -1.0f;
    for (const STriangle& t : m_aTriangles)
    {
        const float f = SegmentTriangle(s, e, t);
        if (f >= 0.0f && (fBest < 0.0f || f < fBest))
            fBest = f;
    }
    for (const SBox& b : m_aBoxes)
    {
        const float f = SegmentBox(s, e, b);
        if (f >= 0.0f && (fBest < 0.0f || f < fBest))
            fBest = f;
    }
    return fBest;
}

// Casts a segment 10000 straight down and turns the nearest fraction into a height: from y 500, a
// hit at 0.02 gives 500 - 200 = 300. A point inside a box gets its own height back. On a miss the
// height is left untouched.
bool CSandboxWorld::ProbeGround(const SVector3& p, float* p_pHeight)
{
    const SVector3 e = {p.x, p.y - 10000.0f, p.z};
    float fBest = -1.0f;
    int32_t nMaterial = 0;
    for (const STriangle& t : m_aTriangles)
    {
        const float f = SegmentTriangle(p, e, t);
        if (f >= 0.0f && (fBest < 0.0f || f < fBest))
        {
            fBest = f;
            nMaterial = t.m_nMaterial;
        }
    }
    for (const SBox& b : m_aBoxes)
    {
        const float f = SegmentBox(p, e, b);
        if (f >= 0.0f && (fBest < 0.0f || f < fBest))
        {
            fBest = f;
            // Boxes have no material, so a box above the ground must clear the one noted from the
            // triangle beneath it.
            nMaterial = 0;
        }
    }
    // Kept for the m_fnLastGroundHit service. A miss is stored too, as kind 0 and material 0, so
    // an older hit does not linger.
    m_nLastGroundKind = fBest >= 0.0f ? 2 : 0;
    m_nLastGroundMaterial = nMaterial;
    if (fBest >= 0.0f && p_pHeight != nullptr)
        *p_pHeight = p.y - fBest * 10000.0f;
    return fBest >= 0.0f;
}

// Fails when exactly one of the points lies in a closed area; two points inside the same area
// still reach each other. Boxes and walls play no part.
bool CSandboxWorld::HasPath(const SVector3& a, const SVector3& b) const
{
    for (const SClosedArea& r : m_aClosed)
    {
        if (r.Contains(a) != r.Contains(b))
            return false;
    }
    return true;
}

// The callbacks capture this object, so the services must be reset or pointed elsewhere before it
// is destroyed. It can be called again, which RunProbe uses to get the normal segment test back.
void CSandboxWorld::Install()
{
    SCharacterServices& s = GetCharacterServices();
    s.m_fnSegmentBlocked = [this](const SVector3& a, const SVector3& b) {
        ++m_nSegmentTests;
        return Segment(a, b) >= 0.0f;
    };
    s.m_fnLastGroundHit = [this]() {
        SGroundHit h;
        h.m_nKind = m_nLastGroundKind;
        h.m_nMaterial = m_nLastGroundMaterial;
        return h;
    };
    // A path is a single point, the destination itself; 0 means there is none or the caller left
    // no room for it.
    s.m_fnFindPath = [this](const SVector3& a, const SVector3& b, SVector3* p_pOut, int32_t p_nMax) -> int32_t {
        if (p_nMax < 1 || !HasPath(a, b))
            return 0;
        p_pOut[0] = b;
        return 1;
    };
    // The clock is read at each call, so a scenario moves the game's time just by changing
    // m_fTime.
    s.m_fnNow = [this]() { return m_fTime; };
    s.m_fnFrameTime = [this]() { return m_fTimeStep; };
}

CSandboxCharacter::CSandboxCharacter(const char* p_szName, uint32_t p_nCategory, uint32_t p_nKind,
                                     const SVector3& p_rPosition, const SVector3& p_rFacing)
    : m_sName(p_szName), m_vFacing(p_rFacing)
{
    m_nClassCode = MakeGameClassCode(p_nCategory, p_nKind);
    m_vPosition = p_rPosition;
    // The low 16 bits of the registry index under a fixed high byte: index 5 gives 0x01000005.
    // Indexes a multiple of 65536 apart would share an id.
    m_nId = 0x01000000u | static_cast<uint32_t>(GetRegistryIndex() & 0xFFFF);
    Init();
    Restart();
    SNpcTuningOwner oOwner;
    oOwner.m_pCharacter = this;
    m_Tuning.Init(oOwner);
}

// Feeds "name: value" lines through the game's own parser into the global variable table; nothing
// here undoes them afterwards. Names must match later lookups exactly, such as the "Aggro, Npc
// Hit" that RunThreatScenario asks for.
void SetSandboxTuning()
{
    static const char* const s_apLines[] = {
        "Aggro offset, Distance target: 300", "Aggro, Npc Alert: 20", "Aggro, Npc Hit: 200",
        "Zombie vie: 100", "Zombie degats: 10", "Geant vie: 2000", "Geant degats rush: 40",
        "XP kill Zombie: 10", "Zombie ile 2, scale vie: 1", "Zombie ile 2, scale degats: 1",
        "Zombie ile 3, scale vie: 1", "Zombie ile 3, scale degats: 1",
        "Zombie difficulte difficile, scale vie: 1.5", "Zombie difficulte difficile, scale degats: 1.5",
        "Zombie difficulte Brankel, scale vie: 2", "Zombie difficulte Brankel, scale degats: 2",
        "Zombie difficulte Brankel Normal, scale vie: 1", "Zombie difficulte Brankel Normal, scale degats: 1",
        "Zombie difficulte Brankel Easy, scale vie: 0.7", "Zombie difficulte Brankel Easy, scale degats: 0.7",
    };
    for (const char* psz : s_apLines)
        ParseVarLine(psz, static_cast<int>(std::strlen(psz)), k_nGeneralVarCount, GetGeneralVarTable());
}

// The list only borrows the pointers, so callers pass nulls before the characters are destroyed. A
// and B give a count of 2, A alone 1, two nulls 0.
void SetPlayers(CSandboxCharacter* p_pA, CSandboxCharacter* p_pB)
{
    SPlayerList& oList = GetPlayerList();
    oList.m_apPlayers[0] = p_pA;
    oList.m_apPlayers[1] = p_pB;
    oList.m_nCount = p_pB != nullptr ? 2 : (p_pA != nullptr ? 1 : 0);
}

// Time 0 also works when the first choice came later, because ChoiceAt reads on until it has found
// one.
std::string SThreatTrace::FirstChoiceOf(const std::string& p_sChooser) const { return ChoiceAt(p_sChooser, 0.0f); }

// Reads the choice back from the trace text: the chooser's last line not later than the time. "-"
// means it had no target, an empty string that it has no line at all. The lines must be in time
// order, since the scan stops at the first later one.
std::string SThreatTrace::ChoiceAt(const std::string& p_sChooser, float p_fTime) const
{
    std::string sChoice;
    for (const std::string& s : m_asLines)
    {
        float t = 0.0f;
        char szChooser[64] = {}, szChoice[64] = {};
        // A line such as "t=1.00 playerB hits walker" fails at the arrow after two fields and is
        // skipped. %63s stops at a blank, so character names must not contain one.
        if (std::sscanf(s.c_str(), "t=%f %63s -> %63s", &t, szChooser, szChoice) != 3)
            continue;
        if (p_sChooser != szChooser)
            continue;
        // Times in the lines are rounded to hundredths, so a choice made at 0.2167 counts only
        // from 0.22.
        if (t > p_fTime + 1e-4f && !sChoice.empty())
            break;
        sChoice = szChoice;
    }
    return sChoice;
}

SThreatTrace RunThreatScenario(FILE* p_pOut)
{
    SThreatTrace oTrace;
    ResetCharacterLists();
    ResetCharacterServices();
    auto pWorld = CSandboxWorld::MakeStandard();
    pWorld->Install();
    SetSandboxTuning();

    const SVector3 vPlusZ = {0, 0, 1}, vPlusX = {1, 0, 0};
    CSandboxCharacter A("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, 400}, vPlusZ);
    CSandboxCharacter B("playerB", e_CategoryPlayer, e_KindPlayer, {0, 0, -400}, vPlusZ);
    SetPlayers(&A, &B);
    // The walker faces A; B stands behind it, out of hearing.
    CSandboxCharacter Walker("walker", e_CategoryGenericNpc, e_KindWalkerZombie, {0, 0, 0}, vPlusZ);
    // A second walker far from both players, with a quest character behind it
    // that it hears at full strength.
    CSandboxCharacter Listener("listener", e_CategoryGenericNpc, e_KindWalkerZombie, {3000, 0, 0}, vPlusX);
    CSandboxCharacter Quest("quest", e_CategoryGenericNpc, e_KindQuestCharacter, {3000, 0, -300}, vPlusX);
    Quest.m_fHeard = 1.0f;
    AddQuestCharacter(&Quest);
    // A giant that sees both players; no path leads to A's corner.
    CSandboxCharacter Giant("giant", e_CategoryGenericNpc, e_KindGiant, {-1000, 0, 400}, vPlusX);

    CSandboxCharacter* apChoosers[] = {&Walker, &Listener, &Giant};
    const float fHitTime = 1.0f;
    bool bHit = false;
    for (int32_t nFrame = 0; nFrame <= 120; ++nFrame)
    {
        // Taken from the frame number instead of a running sum, so rounding errors do not add up.
        pWorld->m_fTime = static_cast<float>(nFrame) * pWorld->m_fTimeStep;
        // Comes before this frame's choices, so an evaluation in the same frame already sees the
        // added threat. bHit keeps it to a single hit.
        if (!bHit && pWorld->m_fTime >= fHitTime)
        {
            bHit = true;
            const float fAmount = GetNpcTuningVar("Aggro, Npc Hit");
            Walker.GetThreatTable()->AddThreat(&B, fAmount);
            std::snprintf(g_szLine, sizeof g_szLine, "t=%.2f playerB hits walker (threat +%.0f)", pWorld->m_fTime,
                          static_cast<double>(fAmount));
            oTrace.m_asLines.push_back(g_szLine);
            if (p_pOut != nullptr)
                std::fprintf(p_pOut, "%s\n", g_szLine);
        }
        for (CSandboxCharacter* p : apChoosers)
        {
            float fScore = 0.0f;
            CThreatTable& t = *p->GetThreatTable();
            const float fBefore = t.m_fLastChoiceTime;
            CCharacterMessage* pTarget = t.ChooseTarget(&fScore);
            if (t.m_fLastChoiceTime == fBefore)
                continue; // not evaluated: under 0.2 s since the last choice
            const CSandboxCharacter* pNamed = dynamic_cast<CSandboxCharacter*>(pTarget);
            std::snprintf(g_szLine, sizeof g_szLine, "t=%.2f %s -> %s score %.1f", pWorld->m_fTime, p->m_sName.c_str(),
                          pNamed != nullptr ? pNamed->m_sName.c_str() : "-",
                          static_cast<double>(pTarget != nullptr ? fScore : 0.0f));
            oTrace.m_asLines.push_back(g_szLine);
            if (p_pOut != nullptr)
                std::fprintf(p_pOut, "%s\n", g_szLine);
        }
    }
    // The scores are read while the players, the quest character and the world's services are
    // still in place.
    oTrace.m_fQuestScore = Listener.GetThreatTable()->GetDistanceScore(&Quest);
    // 300 is the distance between the listener at z 0 and the quest character at z -300, so it
    // must change if either is moved.
    oTrace.m_fQuestHearing = 1.0f - 300.0f / Listener.GetThreatTable()->m_fHearMax;
    oTrace.m_fGiantScoreOfA = Giant.GetThreatTable()->GetDistanceScore(&A);
    oTrace.m_fGiantScoreOfB = Giant.GetThreatTable()->GetDistanceScore(&B);
    if (p_pOut != nullptr)
    {
        std::fprintf(p_pOut, "quest character heard by listener: score %.3f = 0.7 x hearing %.3f\n",
                     static_cast<double>(oTrace.m_fQuestScore), static_cast<double>(oTrace.m_fQuestHearing));
        std::fprintf(p_pOut, "giant: playerA (no path) %.3f, playerB %.3f\n",
                     static_cast<double>(oTrace.m_fGiantScoreOfA), static_cast<double>(oTrace.m_fGiantScoreOfB));
    }
    // The lists point at characters local to this function and the services at its world, so all
    // are cleared before the return destroys them.
    RemoveQuestCharacter(&Quest);
    SetPlayers(nullptr, nullptr);
    ResetCharacterServices();
    return oTrace;
}

namespace
{
// Runs one probe to its end, noting every lateral offset it tries.
SSideStepProbe* RunProbe(CSandboxWorld& p_rWorld, const SVector3& a, const SVector3& b, std::vector<float>& p_rOffsets)
{
    // The caller must Release the probe once it has read the result; null means none was started.
    SSideStepProbe* pProbe = StartSideStepProbe(a, b, 50.0f);
    if (pProbe == nullptr)
        return nullptr;
    SCharacterServices& s = GetCharacterServices();
    // The probe's current offset is read at each segment test and noted when it differs from the
    // last one. UpdateSideStepProbes takes no probe argument, so a second one running now could
    // have its tests noted under this offset.
    s.m_fnSegmentBlocked = [&p_rWorld, pProbe, &p_rOffsets](const SVector3& x, const SVector3& y) {
        if (p_rOffsets.empty() || p_rOffsets.back() != pProbe->m_fOffset)
            p_rOffsets.push_back(pProbe->m_fOffset);
        return p_rWorld.Segment(x, y) >= 0.0f;
    };
    // The limit ends the loop for a probe that never finishes; its result is then neither 1 nor 2
    // and is printed as searching.
    for (int32_t nFrame = 0; nFrame < 100 && !pProbe->IsDone(); ++nFrame)
        UpdateSideStepProbes();
    // Puts the normal segment test back, as the recording one holds a pointer to a probe the
    // caller is about to release.
    p_rWorld.Install();
    return pProbe;
}
} // namespace

SRingsTrace RunRingsScenario(FILE* p_pOut)
{
    SRingsTrace oTrace;
    ResetCharacterLists();
    ResetCharacterServices();
    ResetSideStepProbes();
    auto pWorld = CSandboxWorld::MakeStandard();
    pWorld->Install();
    SetSandboxTuning();
    // A fixed seed makes the random draws the same on every run.
    SeedRandom(57);

    CSandboxCharacter A("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, 0}, {0, 0, 1});
    SetPlayers(&A, nullptr);
    CAttackSlotRings& oRings = GetAttackSlotRings(0);
    oRings.ResetSlots();
    oRings.m_pOwner = &A;
    oRings.PlaceSlotsAround(A.GetPosition());

    // Fifteen walkers come from all sides, each asking for the inner ring first.
    std::vector<std::unique_ptr<CSandboxCharacter>> apNpcs;
    for (int32_t i = 0; i < 15; ++i)
    {
        // Steps of 0.42 rad, about 24 degrees: the last walker stands at 14 * 0.42 = 5.88 rad,
        // short of a full turn, so no two share a direction.
        const float fAngle = static_cast<float>(i) * 0.42f;
        const SVector3 v = {900.0f * std::cos(fAngle), 0.0f, 900.0f * std::sin(fAngle)};
        char szName[16];
        std::snprintf(szName, sizeof szName, "npc%d", i);
        apNpcs.push_back(std::make_unique<CSandboxCharacter>(szName, e_CategoryGenericNpc, e_KindWalkerZombie, v,
                                                             SVector3{0, 0, 1}));
        // By the trace's own totals the rings hold 1 + 4 + 8 = 13 slots, so with fifteen walkers
        // at least two get none and are recorded as -1.
        SAttackSlot* pSlot = oRings.FindFreeSlot(v, apNpcs.back().get(), 0);
        oTrace.m_anBookedRing.push_back(pSlot != nullptr ? pSlot->m_nRing : -1);
        if (pSlot != nullptr)
            std::snprintf(g_szLine, sizeof g_szLine, "%s books ring %d at %.0f deg: rings %d/1 %d/4 %d/8", szName,
                          pSlot->m_nRing, static_cast<double>(pSlot->m_fAngle * 180.0f / 3.1415927f),
                          oRings.CountOccupied(0), oRings.CountOccupied(1), oRings.CountOccupied(2));
        else
            std::snprintf(g_szLine, sizeof g_szLine, "%s finds no slot: rings %d/1 %d/4 %d/8", szName,
                          oRings.CountOccupied(0), oRings.CountOccupied(1), oRings.CountOccupied(2));
        oTrace.m_asLines.push_back(g_szLine);
        if (p_pOut != nullptr)
            std::fprintf(p_pOut, "%s\n", g_szLine);
    }
    for (int32_t r = 0; r < 3; ++r)
        oTrace.m_anOccupied[r] = oRings.CountOccupied(r);
    // The rings are global and outlive this function, so its player and walkers are taken out of
    // them, after the counts have been read.
    oRings.ResetSlots();
    oRings.m_pOwner = nullptr;

    // Side steps: round the short wall, and against the long one.
    SSideStepProbe* pShort = RunProbe(*pWorld, {0, 0, 1700}, {0, 0, 2300}, oTrace.m_afShortWallOffsets);
    if (pShort != nullptr)
    {
        oTrace.m_nShortWallResult = pShort->m_nResult;
        oTrace.m_vShortWallPoint = pShort->m_vResult;
        pShort->Release();
    }
    SSideStepProbe* pLong = RunProbe(*pWorld, {0, 0, 4700}, {0, 0, 5300}, oTrace.m_afLongWallOffsets);
    if (pLong != nullptr)
    {
        oTrace.m_nLongWallResult = pLong->m_nResult;
        pLong->Release();
    }
    // Adds one probe's offsets and outcome to the trace as a single line; the cast to int drops
    // any fraction.
    auto PrintProbe = [&](const char* p_szName, const std::vector<float>& a, int32_t nResult) {
        std::string s = std::string(p_szName) + ": offsets";
        for (float f : a)
            s += " " + std::to_string(static_cast<int>(f));
        s += nResult == 1 ? " -> found" : (nResult == 2 ? " -> failed" : " -> searching");
        oTrace.m_asLines.push_back(s);
        if (p_pOut != nullptr)
            std::fprintf(p_pOut, "%s\n", s.c_str());
    };
    PrintProbe("side step round the short wall", oTrace.m_afShortWallOffsets, oTrace.m_nShortWallResult);
    if (p_pOut != nullptr && oTrace.m_nShortWallResult == 1)
        std::fprintf(p_pOut, "  detour point (%.0f, %.0f, %.0f)\n", static_cast<double>(oTrace.m_vShortWallPoint.x),
                     static_cast<double>(oTrace.m_vShortWallPoint.y), static_cast<double>(oTrace.m_vShortWallPoint.z));
    PrintProbe("side step against the long wall", oTrace.m_afLongWallOffsets, oTrace.m_nLongWallResult);
    SetPlayers(nullptr, nullptr);
    ResetCharacterServices();
    return oTrace;
}

// The two players and two helpers must be added first, as Frame treats everything from index 4 on
// as an NPC. The player list borrows pA and pB, while m_apCharacters owns them.
CTargetChoiceBench::CTargetChoiceBench(int32_t p_nNpcs)
{
    ResetCharacterLists();
    ResetCharacterServices();
    m_pWorld = CSandboxWorld::MakeStandard();
    m_pWorld->Install();
    SetSandboxTuning();
    auto* pA = new CSandboxCharacter("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, 400}, {0, 0, 1});
    auto* pB = new CSandboxCharacter("playerB", e_CategoryPlayer, e_KindPlayer, {600, 0, -400}, {0, 0, 1});
    m_apCharacters.emplace_back(pA);
    m_apCharacters.emplace_back(pB);
    SetPlayers(pA, pB);
    // Two more player-like candidates reach each NPC as remembered attackers.
    auto* pC = new CSandboxCharacter("helperC", e_CategoryGenericNpc, e_KindBait, {-600, 0, 0}, {1, 0, 0});
    auto* pD = new CSandboxCharacter("helperD", e_CategoryGenericNpc, e_KindBait, {0, 0, -900}, {1, 0, 0});
    m_apCharacters.emplace_back(pC);
    m_apCharacters.emplace_back(pD);
    for (int32_t i = 0; i < p_nNpcs; ++i)
    {
        // Sets the NPCs on a widening spiral, each facing the origin: number 0 at (200, 0, 0)
        // looks along -x, number 10 stands at radius 280.
        const float fAngle = static_cast<float>(i) * 0.7f;
        const float fRadius = 200.0f + 8.0f * static_cast<float>(i);
        const SVector3 v = {fRadius * std::cos(fAngle), 0.0f, fRadius * std::sin(fAngle)};
        auto* p = new CSandboxCharacter("npc", e_CategoryGenericNpc, e_KindWalkerZombie, v,
                                        {-std::cos(fAngle), 0.0f, -std::sin(fAngle)});
        p->GetThreatTable()->AddThreat(pC, 1.0f);
        p->GetThreatTable()->AddThreat(pD, 2.0f);
        // Every evaluation counts in the benchmark: no interval.
        p->GetThreatTable()->m_fChoiceInterval = 0.0f;
        m_apCharacters.emplace_back(p);
    }
}

// Players leave the global list before they are freed. The services are reset in the body because
// m_pWorld, which their callbacks use, is destroyed only after it.
CTargetChoiceBench::~CTargetChoiceBench()
{
    SetPlayers(nullptr, nullptr);
    m_apCharacters.clear();
    ResetCharacterServices();
}

// Advances the clock one step, lets each NPC choose once and returns how many found a target.
int32_t CTargetChoiceBench::Frame()
{
    m_pWorld->m_fTime += m_pWorld->m_fTimeStep;
    int32_t n = 0;
    for (size_t i = 4; i < m_apCharacters.size(); ++i)
        n += m_apCharacters[i]->GetThreatTable()->ChooseTarget() != nullptr ? 1 : 0;
    return n;
}

} // namespace NpcSandbox
