/*
 * Runs test NPCs of the generic kind in a small world and records what they decide. The scenario
 * builds the NPCs, parks them by script, lets them appear at chosen places and steps the world
 * frame by frame, while an observer writes their states, idle variations and impacts into the
 * trace. The benchmark class steps a ring of the same NPCs without an observer. Both work on state
 * shared by the whole process (players, character lists, slot rings, services), so each resets it
 * at the start and clears it at the end, and two of them must not be alive at once.
 */
#include "npc_generic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/npc_pool.h"
#include "game/npc/threat_table.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "script/script_message.h"

namespace NpcSandbox
{
namespace
{
constexpr float kStep = 1.0f / 60.0f;

// The script variable writer is set as a plain function without a context, so it reaches the
// running scenario's trace through this pointer. It is null whenever no scenario runs, and writes
// are then dropped.
std::vector<int32_t>* g_pVariableWrites = nullptr;
void RecordVariable(int32_t, int32_t p_nValue)
{
    if (g_pVariableWrites != nullptr)
        g_pVariableWrites->push_back(p_nValue);
}

// Writes what the NPCs decide into the trace.
struct STraceObserver : SGenericNpcObserver
{
    // Trace and clock have to be set before the observer is installed, because Line uses both
    // unchecked. The output file may stay null; lines then go to the trace alone.
    SGenericTrace* m_pTrace = nullptr;
    FILE* m_pOut = nullptr;
    const float* m_pTime = nullptr;
    // The scenario's loop sets this before it steps the NPCs, so impacts are stamped with the
    // frame they happen in.
    int32_t m_nFrame = 0;
    std::map<int32_t, int32_t> m_anLastFrameOfRush;

    static const char* Name(CGenericNpc& p_rNpc)
    {
        auto* p = dynamic_cast<CTestGenericNpc*>(&p_rNpc);
        return p != nullptr ? p->m_sName.c_str() : "?";
    }
    // Puts time and name in front, then formats the two numbers. Both are passed every time, so a
    // caller with fewer to show has to use them up in its format.
    void Line(const char* p_szFormat, const char* p_szName, int32_t a, int32_t b)
    {
        char sz[160];
        const int n = std::snprintf(sz, sizeof(sz), "t=%.3f %s ", *m_pTime, p_szName);
        std::snprintf(sz + n, sizeof(sz) - size_t(n), p_szFormat, a, b);
        m_pTrace->m_asLines.push_back(sz);
        if (m_pOut != nullptr)
            std::fprintf(m_pOut, "%s\n", sz);
    }
    void OnState(CGenericNpc& p_rNpc, int32_t p_nFrom, int32_t p_nTo) override
    {
        m_pTrace->m_anStates[Name(p_rNpc)].push_back(p_nTo);
        Line("state %d -> %d", Name(p_rNpc), p_nFrom, p_nTo);
    }
    void OnAnimation(CGenericNpc& p_rNpc, int32_t p_nAnim) override
    {
        // These are the generic ids: one that RemapAnimationId has already changed, such as 4053
        // for 3053, would not be counted.
        if (p_nAnim >= 3053 && p_nAnim <= 3055)
        {
            ++m_pTrace->m_nIdleVariations;
            // A zero printed with %.0d yields no characters, which uses up the second number
            // unseen.
            Line("idle variation %d%.0d", Name(p_rNpc), p_nAnim, 0);
        }
    }
    void OnImpactSent(CGenericNpc& p_rNpc, CCharacterMessage& p_rVictim, const SNpcImpact& p_rImpact) override
    {
        auto* pVictim = dynamic_cast<CSandboxCharacter*>(&p_rVictim);
        ++m_pTrace->m_anImpactsPerRush[p_rImpact.m_nRushId];
        // One rush delivers on consecutive frames: a gap would mean a new
        // rush that kept the old id.
        auto it = m_anLastFrameOfRush.find(p_rImpact.m_nRushId);
        // With the last impact of an id on frame 100, another on 100 (a second victim) or 101
        // passes, and one on 102 clears the flag. Nothing here sets the flag again, so it has to
        // start as true.
        if (it != m_anLastFrameOfRush.end() && it->second != m_nFrame - 1 && it->second != m_nFrame)
            m_pTrace->m_bEveryImpactOfOneRushShareAnId = false;
        m_anLastFrameOfRush[p_rImpact.m_nRushId] = m_nFrame;
        char sz[64];
        // The doubled percent signs come out as single ones, and Line fills them in a second
        // formatting. The victim's name becomes part of that format, so it must not contain a
        // percent sign.
        std::snprintf(sz, sizeof(sz), "impact on %s rush %%d damage %%d", pVictim != nullptr ? pVictim->m_sName.c_str() : "?");
        Line(sz, Name(p_rNpc), p_rImpact.m_nRushId, static_cast<int32_t>(p_rImpact.m_fDamage));
    }
    void OnPool(CGenericNpc& p_rNpc, const char* p_szWhat) override
    {
        char sz[96];
        std::snprintf(sz, sizeof(sz), "pool: %s%%.0d%%.0d", p_szWhat);
        Line(sz, Name(p_rNpc), 0, 0);
    }
};

// The NPCs update last, so they see the character lists, slot places and probes of the current
// frame. Updating them earlier would have them choose by those of the frame before.
void StepNpcs(CWalkWorld& p_rWorld, std::vector<std::unique_ptr<CTestGenericNpc>>& p_rNpcs)
{
    p_rWorld.Step();
    SwapCharacterFrameLists();
    PlaceAttackSlotsAroundPlayers();
    UpdateSideStepProbes();
    for (auto& p : p_rNpcs)
        p->Update();
}
} // namespace

CTestGenericNpc::CTestGenericNpc(const char* p_szName, const SVector3& p_rPosition) : m_sName(p_szName)
{
    m_vPosition = p_rPosition;
    // The low 16 bits come from the registry index, so index 5 gives 0x03000005. SendNpcScript
    // addresses the NPC by this id.
    m_nId = 0x03000000u | static_cast<uint32_t>(GetRegistryIndex() & 0xFFFF);
    Init();
    Restart();
    // Set after Init and Restart, so these speeds hold whatever those two do to the tuning.
    m_Tuning.m_fWalkSpeed = 220.0f;
    m_Tuning.m_fRunSpeed = 450.0f;
    m_bInActiveList = true;
}

int32_t CTestGenericNpc::RemapAnimationId(int32_t p_nAnim)
{
    // Its own idle variations; everything else as the generic ids.
    return p_nAnim >= 3053 && p_nAnim <= 3055 ? p_nAnim + 1000 : p_nAnim;
}

// Takes ids that have been through RemapAnimationId. The NPC's own idle variations, 4053 to 4055,
// therefore reach the default of one second, and wind-up, dash and recovery add up to 1.4 s.
float CTestGenericNpc::GetAnimationDuration(int32_t p_nMappedAnim)
{
    switch (p_nMappedAnim)
    {
    case 3036: return 0.4f; // rush wind-up
    case 3037: return 0.6f; // dash
    case 3038: return 0.4f; // recover
    case 3003: return 0.8f;
    case 3024: return 0.5f;
    default: return 1.0f;
    }
}

// A pinhole view along +z with its centre at (640, 360) and screen y growing downwards. From the
// eye (400, 600, -3500), the point (400, 0, -1300) lies 2200 ahead and 600 below, which gives
// (640, 534.5). Points less than or just one unit ahead are refused and leave the outputs
// untouched; points outside the picture are still accepted.
bool SSandboxCamera::Project(const SVector3& p, float* p_pX, float* p_pY) const
{
    const float rx = p.x - m_vEye.x, ry = p.y - m_vEye.y, rz = p.z - m_vEye.z;
    if (rz <= 1.0f)
        return false;
    *p_pX = 640.0f + 640.0f * rx / rz;
    *p_pY = 360.0f - 640.0f * ry / rz;
    return true;
}

// The functions keep this camera's address, so moving the eye takes effect at once, and the
// services must be reset before the camera goes out of scope.
void SSandboxCamera::Install()
{
    SLevelObjectServices& s = GetLevelObjectServices();
    s.m_fnCameraFrame = [this](SVector3* p_pEye, SVector3* p_pForward) {
        *p_pEye = m_vEye;
        *p_pForward = {0, 0, 1};
        return true;
    };
    s.m_fnProjectToScreen = [this](const SVector3& p, float* x, float* y) { return Project(p, x, y); };
    s.m_fnReport = [](const std::string&) {};
}

// Hands the message straight to the NPC. The argument count is four even for a sub-command that
// needs fewer values.
void SendNpcScript(CGenericNpc& p_rNpc, int32_t p_nSub, int32_t p_nFirst, int32_t p_nSecond)
{
    SScriptMessage m = {};
    m.m_nCode = 301;
    m.m_nArgc = 4;
    m.m_anArgs[0] = static_cast<int32_t>(p_rNpc.m_nId);
    m.m_anArgs[1] = p_nSub;
    m.m_anArgs[2] = p_nFirst;
    m.m_anArgs[3] = p_nSecond;
    p_rNpc.OnScriptMessage(m);
}

SGenericTrace RunGenericScenario(FILE* p_pOut)
{
    SGenericTrace t;
    SetSandboxTuning();
    ResetCharacterLists();
    ResetAttackSlotRings();
    auto pWorld = std::make_unique<CWalkWorld>();
    pWorld->Install();
    SSandboxCamera Camera;
    Camera.m_vEye = {400, 600, -3500};
    Camera.Install();
    CNpcPool Pool;

    const SVector3 vPlusZ = {0, 0, 1};
    CSandboxCharacter A("playerA", e_CategoryPlayer, e_KindPlayer, {0, 0, -2000}, vPlusZ);
    CSandboxCharacter B("playerB", e_CategoryPlayer, e_KindPlayer, {800, 0, -2000}, vPlusZ);
    A.m_fSeen = B.m_fSeen = A.m_fHeard = B.m_fHeard = 1.0f;
    SetPlayers(&A, &B);

    // The observer and the variable writer are in place before any NPC is built, so what happens
    // during building and parking can reach the trace too.
    STraceObserver Observer;
    Observer.m_pTrace = &t;
    Observer.m_pOut = p_pOut;
    Observer.m_pTime = &pWorld->m_fTime;
    SetGenericNpcObserver(&Observer);
    g_pVariableWrites = &t.m_anVariableWrites;
    SetScriptVariableWriter(&RecordVariable);

    // The pool: every test NPC is built far away and parked by script.
    std::vector<std::unique_ptr<CTestGenericNpc>> apNpcs;
    // The order matters: below, entries 0 and 1 are the idlers, 2 to 7 the attackers and 8 the far
    // NPC.
    const char* const apNames[] = {"idle1", "idle2", "n1", "n2", "n3", "n4", "n5", "n6", "far"};
    for (const char* psz : apNames)
    {
        apNpcs.push_back(std::make_unique<CTestGenericNpc>(psz, SVector3{0, 0, 30000}));
        SendNpcScript(*apNpcs.back(), 103);
    }
    // A parked NPC is dead to the scripts.
    SendNpcScript(*apNpcs[0], 100, 7);

    // Two idlers far from the players, six attackers in front of them.
    auto AppearAt = [&](CTestGenericNpc& n, const SVector3& p, const SVector3& vFacing) {
        CGenericNpc* pTaken = Pool.Take(kGenericNpcKind, -1, -1, false);
        (void)pTaken;
        // The place is set before the message that makes the NPC appear, so it does not start from
        // its parking place.
        n.m_vPosition = p;
        SendNpcScript(n, 102, -1);
        n.SetMoveDirection(vFacing);
    };
    // The idlers stand about 5400 and 5000 units from their nearest player.
    AppearAt(*apNpcs[0], {-3000, 0, 2500}, {0, 0, 1});
    AppearAt(*apNpcs[1], {3000, 0, 2500}, {0, 0, 1});
    // The attackers stand at x = -300, -50, 200, 450, 700 and 950, 700 units in front of the
    // players and facing them.
    for (int32_t i = 0; i < 6; ++i)
        AppearAt(*apNpcs[size_t(2 + i)], {-300.0f + 250.0f * float(i), 0, -1300}, {0, 0, -1});
    // The 7 sent earlier went to a parked NPC and this 8 goes to one that has appeared, so the
    // recorded values tell which of the two messages took effect.
    SendNpcScript(*apNpcs[2], 100, 8);
    std::map<CTestGenericNpc*, float> afFound;
    const float fAppear = pWorld->m_fTime;

    bool bFarSent = false;
    float fFarAppear = -1.0f;
    for (int32_t nFrame = 0; nFrame < 60 * 14; ++nFrame)
    {
        Observer.m_nFrame = nFrame;
        StepNpcs(*pWorld, apNpcs);
        for (int32_t i = 2; i < 8; ++i)
        {
            CTestGenericNpc* p = apNpcs[size_t(i)].get();
            // Only the first sighting is kept; losing the target and finding it again does not
            // change the time.
            if (afFound.count(p) == 0 && p->GetTarget() != nullptr)
                afFound[p] = pWorld->m_fTime - fAppear;
        }
        if (nFrame == 60 * 3)
        {
            for (int32_t r = 0; r < 2; ++r)
                t.m_anBooked[r] = GetAttackSlotRings(r).CountOccupied();
            char sz[96];
            std::snprintf(sz, sizeof(sz), "t=%.3f slots booked: playerA %d, playerB %d", pWorld->m_fTime,
                          t.m_anBooked[0], t.m_anBooked[1]);
            t.m_asLines.push_back(sz);
            if (p_pOut != nullptr)
                std::fprintf(p_pOut, "%s\n", sz);
        }
        // The far NPC appears 5000 units behind the camera.
        if (nFrame == 60 * 8 && !bFarSent)
        {
            AppearAt(*apNpcs[8], {400, 0, -8600}, {0, 0, 1});
            bFarSent = true;
            fFarAppear = pWorld->m_fTime;
        }
        // The negative time marks that the return has not been seen yet, so the pool is asked only
        // once, in the frame of the return.
        if (bFarSent && t.m_fFarBackInPool < 0.0f && apNpcs[8]->IsOutOfWorld())
        {
            t.m_fFarBackInPool = pWorld->m_fTime - fFarAppear;
            t.m_bFarTakenAgain = Pool.Take(kGenericNpcKind, -1, -1, false) == apNpcs[8].get();
        }
    }
    // Every booked slot is held by the NPC it names, and the other way round.
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t nRing = 0; nRing < kAttackRingCount; ++nRing)
            for (SAttackSlot* s = GetAttackSlotRings(r).GetFirstSlot(nRing); s != nullptr; s = s->m_pNext)
                if (auto* pNpc = dynamic_cast<CGenericNpc*>(s->m_pOccupant); pNpc != nullptr && pNpc->m_pReservedAttackSlot != s)
                    t.m_bSlotsHeldByTheirOccupants = false;
    // The loop above sees only slots that have an occupant. This one also finds an NPC that still
    // points at a slot which is empty or given to another. Both have to run before the NPCs are
    // destroyed.
    for (auto& p : apNpcs)
        if (p->m_pReservedAttackSlot != nullptr && p->m_pReservedAttackSlot->m_pOccupant != p.get())
            t.m_bSlotsHeldByTheirOccupants = false;
    for (auto& r : afFound)
        t.m_fSlowestTargetFind = std::max(t.m_fSlowestTargetFind, r.second);
    // If one of the six attackers is missing, the maximum of the others would look like a good
    // result, so it is replaced by -1.
    if (afFound.size() < 6)
        t.m_fSlowestTargetFind = -1.0f;
    // There is one entry per rush id that delivered an impact, so a rush that hit nobody is not
    // counted.
    t.m_nRushes = static_cast<int32_t>(t.m_anImpactsPerRush.size());

    // The observer and the writer go first, so destroying the NPCs adds nothing to the trace. The
    // camera's functions are dropped further down, while the camera still exists.
    SetGenericNpcObserver(nullptr);
    SetScriptVariableWriter(nullptr);
    g_pVariableWrites = nullptr;
    SetPlayers(nullptr, nullptr);
    apNpcs.clear();
    ResetAttackSlotRings();
    GetLevelObjectServices() = SLevelObjectServices();
    ResetCharacterServices();
    return t;
}

// ---- Benchmark ----

CGenericNpcBench::CGenericNpcBench(int32_t p_nNpcs)
{
    SetSandboxTuning();
    ResetCharacterLists();
    ResetAttackSlotRings();
    m_pWorld = std::make_unique<CWalkWorld>();
    m_pWorld->Install();
    const SVector3 vPlusZ = {0, 0, 1};
    m_pA = std::make_unique<CSandboxCharacter>("playerA", e_CategoryPlayer, e_KindPlayer, SVector3{0, 0, -2000}, vPlusZ);
    m_pB = std::make_unique<CSandboxCharacter>("playerB", e_CategoryPlayer, e_KindPlayer, SVector3{800, 0, -2000}, vPlusZ);
    m_pA->m_fSeen = m_pB->m_fSeen = m_pA->m_fHeard = m_pB->m_fHeard = 1.0f;
    SetPlayers(m_pA.get(), m_pB.get());
    for (int32_t i = 0; i < p_nNpcs; ++i)
    {
        // Spreads the NPCs evenly round (400, -2000), the midpoint of the two players, at ten
        // distances from 700 to 1060. Of 200, number 50 stands a quarter turn round at distance
        // 700, which is (400, -1300).
        const float a = 6.2831853f * float(i) / float(p_nNpcs);
        const float r = 700.0f + 40.0f * float(i % 10);
        auto p = std::make_unique<CTestGenericNpc>("bench", SVector3{400 + r * std::cos(a), 0, -2000 + r * std::sin(a)});
        p->m_bSeeFirst = false;
        p->ParkInPool();
        SendNpcScript(*p, 102, -1);
        // Cleared a second time so that it is false whatever parking and appearing did to it.
        p->m_bSeeFirst = false;
        m_apNpcs.push_back(std::move(p));
    }
}

// The NPCs go while the players and the slot rings they may refer to still exist. The players are
// unregistered before the members that own them are destroyed.
CGenericNpcBench::~CGenericNpcBench()
{
    m_apNpcs.clear();
    SetPlayers(nullptr, nullptr);
    ResetAttackSlotRings();
    ResetCharacterServices();
}

// The same order as StepNpcs, and it has to stay so for the times to stand for what the scenario
// runs.
void CGenericNpcBench::Frame()
{
    m_pWorld->Step();
    SwapCharacterFrameLists();
    PlaceAttackSlotsAroundPlayers();
    UpdateSideStepProbes();
    for (auto& p : m_apNpcs)
        p->Update();
}

int32_t CGenericNpcBench::WithTarget() const
{
    int32_t n = 0;
    for (const auto& p : m_apNpcs)
        n += p->GetTarget() != nullptr ? 1 : 0;
    return n;
}

} // namespace NpcSandbox
