/*
 * Steps the player character through scripted scenarios at a fixed time step and records what each
 * frame did. CSandbox installs itself as the world the character code asks: it answers input,
 * clock, camera, forbidden boxes and nodes from its own fields and passes collision queries on to
 * the engine's world. RunScenario makes a new sandbox per call, spawns the player, sets a hook for
 * timed events and calls Run. Spawn must come before Run, and only on a ready sandbox. The data
 * root, current world and character lists are global, so sandboxes must not overlap.
 */
#include "player_sandbox.h"

#include <cmath>
#include <filesystem>

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "network/net_msg_damage.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "platform/data_paths.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

// Publishes a world as g_pVantorWorld for the lifetime of this object. It doesn't own the world,
// which must therefore live longer.
class CCurrentWorldScope
{
  public:
    explicit CCurrentWorldScope(CVantorWorld* p_pWorld) : m_pWorld(p_pWorld) { g_pVantorWorld = p_pWorld; }
    ~CCurrentWorldScope()
    {
        // If another world has been published since, it stays in place.
        if (g_pVantorWorld == m_pWorld)
            g_pVantorWorld = nullptr;
    }
    CCurrentWorldScope(const CCurrentWorldScope&) = delete;
    CCurrentWorldScope& operator=(const CCurrentWorldScope&) = delete;

  private:
    CVantorWorld* m_pWorld;
};

namespace PlayerSandbox
{
namespace
{
const char* const kSampleBase = "Levels/Sample/Sample";
} // namespace

// A null folder selects QELBRIN_DATA_DIR. Readiness depends only on the level's .gel file being
// there; without it the constructor stops before making a world, but the globals are already set
// and the destructor still undoes them.
CSandbox::CSandbox(const char* p_szDataDir)
{
    const std::string sRoot = p_szDataDir != nullptr ? p_szDataDir : QELBRIN_DATA_DIR;
    // Kept as a copy before the root changes, for the destructor to put back.
    m_sPreviousRoot = GetDataRoot();
    SetDataRoot(sRoot.c_str());
    m_bReady = std::filesystem::exists(sRoot + "/" + kSampleBase + ".gel");
    ResetCharacterLists();
    ResetCharacterServices();
    SetPersoWorld(this);
    if (!m_bReady)
        return;
    m_pWorld = std::make_unique<CVantorWorld>(kSampleBase);
    m_pCurrent = std::make_unique<CCurrentWorldScope>(m_pWorld.get());
    InitCollision(kCollisionGatheredCells);
}

// The player goes first, while this sandbox still answers its queries and the level still exists.
// The world is withdrawn as the current one before it is destroyed.
CSandbox::~CSandbox()
{
    m_pPlayer.reset();
    SetPersoWorld(nullptr);
    ResetCharacterServices();
    ResetCharacterLists();
    m_pCurrent.reset();
    m_pWorld.reset();
    SetDataRoot(m_sPreviousRoot.c_str());
}

// Clears the trace but not the clock, frame counter or hook, so a second spawn carries on in time.
// The returned reference is valid until the next Spawn.
CPersonnage& CSandbox::Spawn(const SVector3& p_rAt, const SVector3& p_rFacing)
{
    // Destroys the old player before the new one is constructed; the assignment alone would have
    // both alive for a moment.
    m_pPlayer.reset();
    m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
    m_pPlayer->m_vPosition = p_rAt;
    m_pPlayer->InitPlayer(0);
    m_pPlayer->SetMoveDirection(p_rFacing);
    m_pPlayer->SetPosition(p_rAt, false);
    m_aTrace.clear();
    return *m_pPlayer;
}

// The hook gets the number of frames already run, counted from 0 across calls, and sees the clock
// before it advances. Pressures are set before the hook, so it can change them for the current
// frame.
void CSandbox::Run(int32_t p_nFrames, float p_fForward, float p_fSide)
{
    for (int32_t n = 0; n < p_nFrames; ++n)
    {
        // Splits each signed axis into two one-sided goals: a forward value of -0.5 gives goal 0
        // nothing and goal 1 0.5.
        m_afPressure[0] = p_fForward > 0.0f ? p_fForward : 0.0f;
        m_afPressure[1] = p_fForward < 0.0f ? -p_fForward : 0.0f;
        m_afPressure[2] = p_fSide > 0.0f ? p_fSide : 0.0f;
        m_afPressure[3] = p_fSide < 0.0f ? -p_fSide : 0.0f;
        if (m_fnBeforeFrame)
            m_fnBeforeFrame(*this, m_nFrame);
        m_fTime += m_fTimeStep;
        ++m_nFrame;
        SwapCharacterFrameLists();
        // The other characters of the sandbox stand where they are.
        for (int32_t i = 0; i < GetCharacterCount(); ++i)
            if (CCharacterMessage* p = GetCharacter(i); p != nullptr && p != m_pPlayer.get())
                p->RegisterActive();
        // A copy, since the speeds below compare the positions before and after the update.
        const SVector3 vBefore = m_pPlayer->m_vPosition;
        m_pPlayer->UpdateLogic(true);
        m_pPlayer->PostUpdate();
        const SVector3& v = m_pPlayer->m_vPosition;
        STraceFrame f;
        f.m_fTime = m_fTime;
        f.m_vPosition = v;
        f.m_nState = m_pPlayer->GetState();
        f.m_nFallState = m_pPlayer->GetJumpController().GetState();
        const float dx = v.x - vBefore.x, dz = v.z - vBefore.z;
        // Speeds come from the distance really covered, so a blocked player shows 0 even with the
        // stick held. Moving 5 units in a 1/60 s frame gives 300.
        f.m_fSpeed = std::sqrt(dx * dx + dz * dz) / m_fTimeStep;
        f.m_fVSpeed = (v.y - vBefore.y) / m_fTimeStep;
        f.m_bOnGround = m_pPlayer->IsOnGround();
        f.m_fProtection = m_pPlayer->m_fProtectionTime;
        m_aTrace.push_back(f);
        if (m_pOut != nullptr)
            std::fprintf(m_pOut, "t %6.3f  pos %8.1f %8.1f %8.1f  state %2d  fall %d  speed %7.1f  vspeed %8.1f%s\n",
                         double(f.m_fTime), double(v.x), double(v.y), double(v.z), f.m_nState, f.m_nFallState,
                         double(f.m_fSpeed), double(f.m_fVSpeed), f.m_bOnGround ? "" : "  (air)");
    }
}

// Goals 0 to 3 are analogue and come from m_afPressure; goals 4 to 63 are on or off and come from
// m_abGoalDown, whose first four entries are not read here. Other pads and goals read as released.
// IsDown is built on this.
float CSandbox::GetPressure(int32_t p_nPad, int32_t p_nGoal)
{
    if (p_nPad != 0 || p_nGoal < 0 || p_nGoal >= 64)
        return 0.0f;
    if (p_nGoal > 3)
        return m_abGoalDown[p_nGoal] ? 1.0f : 0.0f;
    return m_afPressure[p_nGoal];
}

// This and the next three methods go to the engine's world unchanged, so the player meets the real
// level geometry. GetLastHitKind has to ask the same object that did the sweep.
int32_t CSandbox::SweepCharacter(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                                 float p_fHeight, float p_fStepHeight)
{
    return GetEnginePersoWorld().SweepCharacter(p_rOut, p_rFrom, p_rTo, p_fRadius, p_fHeight, p_fStepHeight);
}

int32_t CSandbox::GetLastHitKind()
{
    return GetEnginePersoWorld().GetLastHitKind();
}

SPersoSegmentHit CSandbox::CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd)
{
    return GetEnginePersoWorld().CollideSegment(p_rStart, p_rEnd);
}

SPersoGroundProbe CSandbox::ProbeGround(const SVector3& p_rPoint)
{
    return GetEnginePersoWorld().ProbeGround(p_rPoint);
}

// Bounds are inclusive and height is ignored. With no boxes nowhere is forbidden.
bool CSandbox::IsInWrongPlace(const SVector3& p)
{
    for (const SForbiddenBox& b : m_aForbidden)
        if (p.x >= b.m_fMinX && p.x <= b.m_fMaxX && p.z >= b.m_fMinZ && p.z <= b.m_fMaxZ)
            return true;
    return false;
}

// Compares squared horizontal distances; on a tie the earlier node wins. Nodes more than 150 units
// above or below are skipped, so one 200 higher is not chosen even when directly overhead. p_pOut
// is left alone when false is returned.
bool CSandbox::FindNearestNode(const SVector3& p, SVector3* p_pOut)
{
    // Negative means no node found yet, as a squared distance can't be below 0.
    float fBest = -1.0f;
    for (const SVector3& n : m_avNodes)
    {
        if (std::fabs(n.y - p.y) > 150.0f)
            continue;
        const float d = (n.x - p.x) * (n.x - p.x) + (n.z - p.z) * (n.z - p.z);
        if (fBest < 0.0f || d < fBest)
        {
            fBest = d;
            *p_pOut = n;
        }
    }
    return fBest >= 0.0f;
}

// Create it after the sandbox, whose constructor resets the character lists, and keep it alive for
// the whole Run.
CStandingCharacter::CStandingCharacter(const SVector3& p_rAt, uint32_t p_nKind) : CCharacterMessage(true)
{
    m_vPosition = p_rAt;
    SetGameCategory(*this, 3);
    SetGameKind(*this, p_nKind);
}

// ---- scenarios ----

namespace
{
// Each name needs its branch in RunScenario; the program checks its arguments against this list
// and runs it in this order.
const char* const kScenarios[] = {"wake", "walk", "step", "slide", "fall", "push", "forbidden", "ladder", "swing"};

// The observer is a plain function without a context argument, so its stream is passed through
// this global. Null keeps it silent.
FILE* g_pHitOut = nullptr;

// Each hit the player's weapons send, under the frame lines.
void PrintHit(int32_t, int32_t p_nTarget, const SNetMsgDamage& p_rDamage)
{
    if (g_pHitOut != nullptr)
        std::fprintf(g_pHitOut, "hit %x  type %d  heavy %d  damage %.1f\n", unsigned(p_nTarget),
                     int(p_rDamage.m_nDamageType), int(p_rDamage.m_bCritical), double(p_rDamage.m_fDamage));
}
} // namespace

const char* const* GetScenarioNames(int32_t* p_pCount)
{
    *p_pCount = int32_t(sizeof(kScenarios) / sizeof(kScenarios[0]));
    return kScenarios;
}

// A name without a branch runs nothing, clears *p_pKnown and returns an empty trace. An unbuilt
// level also gives an empty trace.
std::vector<STraceFrame> RunScenario(const std::string& p_sName, FILE* p_pOut, bool* p_pKnown)
{
    if (p_pKnown != nullptr)
        *p_pKnown = true;
    CSandbox s;
    if (!s.IsReady())
    {
        if (p_pOut != nullptr)
            std::fprintf(p_pOut, "the sample level is not built\n");
        return {};
    }
    s.m_pOut = p_pOut;
    if (p_sName == "wake")
    {
        // Held in the spawn pose until the title card ends at 1 s.
        CPersonnage& p = s.Spawn({0, 0, -1200}, {0, 0, 1});
        s.m_bTitleCardFinished = false;
        p.EnterSpawn();
        s.m_fnBeforeFrame = [](CSandbox& b, int32_t n)
        {
            // Sixty frames of 1/60 s have run by now, which makes 1 s.
            if (n == 60)
            {
                b.m_bTitleCardFinished = true;
                b.Player().OnIntroEnded();
            }
        };
        s.Run(210, 1.0f);
    }
    else if (p_sName == "walk")
    {
        // Full forward for a second, then nothing for half a second.
        s.Spawn({0, 0, -1400}, {0, 0, 1});
        s.Run(60, 1.0f);
        // Adds to the same trace, which ends with 90 frames.
        s.Run(30, 0.0f);
    }
    else if (p_sName == "step")
    {
        // Toward the 40-unit step (its riser at x 500).
        s.m_vCameraForward = {1, 0, 0};
        s.Spawn({300, 0, 0}, {1, 0, 0});
        s.Run(90, 1.0f);
    }
    else if (p_sName == "slide")
    {
        // Diagonally into the steep face rising along +x from x 1000.
        const float k = 0.70710678f;
        // k is 1/√2, so the direction has length 1. The face is 70 units away in x, about 99 along
        // the diagonal.
        s.m_vCameraForward = {k, 0, k};
        s.Spawn({930, 0, -1000}, {k, 0, k});
        s.Run(60, 1.0f);
    }
    else if (p_sName == "fall")
    {
        // Off the upper floor (top 400) over its +z edge at z 300.
        s.Spawn({-1200, 400, 200}, {0, 0, 1});
        s.Run(90, 1.0f);
    }
    else if (p_sName == "push")
    {
        // Into a zombie standing in the way.
        CStandingCharacter Other({0, 0, -1100});
        s.Spawn({0, 0, -1400}, {0, 0, 1});
        s.Run(90, 1.0f);
    }
    else if (p_sName == "forbidden")
    {
        // Into a forbidden box; the nodes of the graph around it.
        s.m_aForbidden.push_back({-200, 200, -1150, -1000});
        // From {0, 0, -1200} the nearest is {0, 0, -1500}: 90000 squared against 370000 for the
        // other two.
        s.m_avNodes = {{-600, 0, -1300}, {0, 0, -1500}, {600, 0, -1300}};
        s.Spawn({0, 0, -1400}, {0, 0, 1});
        s.Run(60, 1.0f);
    }
    else if (p_sName == "ladder")
    {
        // Attached to the ladder for a second (the stick does nothing), then free.
        CSandboxLadder Ladder;
        CPersonnage& p = s.Spawn({0, 0, -1400}, {0, 0, 1});
        s.m_fnBeforeFrame = [&Ladder](CSandbox& b, int32_t n)
        {
            // Attached for frames 10 to 69, then free for the last 30.
            if (n == 10)
                Ladder.Attach(b.Player());
            else if (n == 70)
                Ladder.Detach(b.Player());
        };
        s.Run(100, 1.0f);
        (void)p;
    }
    else if (p_sName == "swing")
    {
        // A knife against three standing zombies: one in front, one behind,
        // one out of reach. A tap (light swing), a hold (heavy swing once the
        // charge time and 1 s have passed), then a tap on an empty stomach.
        LoadTextDataFiles();
        // The catalogue must be loaded before the knife is looked up. Front and Behind stand 100
        // units from the player, Far 600.
        CStandingCharacter Front({0, 0, -1300}), Behind({0, 0, -1500}), Far({600, 0, -1400});
        Front.m_nId = 0x01000101u;
        Behind.m_nId = 0x01000102u;
        Far.m_nId = 0x01000103u;
        CPersonnage& p = s.Spawn({0, 0, -1400}, {0, 0, 1});
        p.m_nId = 0x01000008u;
        const int32_t nKnife =
            g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName("WEAPON_ID_05") : -1;
        if (nKnife < 0 || !p.AddItem(nKnife, 1))
        {
            if (p_pOut != nullptr)
                std::fprintf(p_pOut, "the item catalogue has no knife\n");
            ReleaseTextDataFiles();
            return {};
        }
        g_pHitOut = p_pOut;
        SetPersoHitObserver(&PrintHit);
        s.m_fnBeforeFrame = [](CSandbox& b, int32_t n)
        {
            // Goal 22 is held for 3 frames, then 140 (about 2.3 s), then 3 again; the gauge is
            // emptied 10 frames before the last tap.
            b.m_abGoalDown[22] = (n >= 10 && n < 13) || (n >= 60 && n < 200) || (n >= 260 && n < 263);
            if (n == 250)
                b.Player().m_afGauge[0] = 0.0f;
        };
        s.Run(320, 0.0f);
        // Removed straight after the run, so no later hit is written to the caller's stream.
        SetPersoHitObserver(nullptr);
        g_pHitOut = nullptr;
        // The player's inventory goes before the catalogue.
        std::vector<STraceFrame> aTrace = s.m_aTrace;
        // Spawning again destroys the player who holds the knife, and also clears the trace, hence
        // the copy above.
        s.Spawn({0, 0, -1400}, {0, 0, 1});
        ReleaseTextDataFiles();
        return aTrace;
    }
    else if (p_pKnown != nullptr)
        *p_pKnown = false;
    return s.m_aTrace;
}

} // namespace PlayerSandbox
