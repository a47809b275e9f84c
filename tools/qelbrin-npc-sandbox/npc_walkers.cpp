/*
 * Runs a fixed set of walker checks and prints what it measures: approach points, blow times, moan
 * gaps, run decisions and ammunition drops, plus a crowd bench and a byte dump of payload records.
 * Each check builds an SWorld, which installs handlers in process-wide services, places walkers
 * through Walker() and advances them with Frame(); its destructor resets those services. Results
 * leave through lambdas that append to the trace while a frame runs. CWalkerBench does a similar
 * setup on its own for two players. Because the services and character lists are shared, one world
 * must be gone before the next is built.
 */
#include "npc_walkers.h"

#include <cmath>
#include <memory>
#include <vector>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/zombie_payloads.h"
#include "game/npc/zombie_simple.h"
#include "network/net_msg_damage.h"
#include "npc_generic.h"
#include "npc_sandbox.h"
#include "npc_walk.h"
#include "script/gameplay/bullet_network.h"
#include "script/object_descriptor_manager.h"

namespace NpcSandbox
{
namespace
{
class CSandboxWalker : public CZombieSimple
{
  public:
    explicit CSandboxWalker(const SVector3& p_rPosition) : CZombieSimple(true, 0, 0)
    {
        m_vPosition = p_rPosition;
        // The registry index becomes the low part of the id: index 5 gives 0x03000005. The mask
        // keeps 16 bits, so a large index cannot spill into the upper bits.
        m_nId = 0x03000000u | static_cast<uint32_t>(GetRegistryIndex() & 0xFFFF);
        Init();
        Restart();
        m_bInActiveList = true;
    }
};

// Service lambdas hold the address of this object, so an SWorld must stay where it was built and
// its destructor must run before another one is made.
struct SWorld
{
    CWalkWorld m_World;
    SSandboxCamera m_Camera;
    std::unique_ptr<CSandboxCharacter> m_pPlayer;
    std::vector<std::unique_ptr<CSandboxWalker>> m_apWalkers;
    float m_fClock = 0.0f;

    SWorld()
    {
        SetSandboxTuning();
        ResetCharacterLists();
        ResetAttackSlotRings();
        CZombieSimple::ReleaseClassData();
        // Install follows the resets and precedes the single handlers, so the handlers assigned
        // below are the ones that remain in force.
        m_World.Install();
        m_Camera.m_vEye = {1000, 600, -1000};
        m_Camera.Install();
        GetCharacterServices().m_fnDifficulty = [] { return 0; };
        GetCharacterServices().m_fnFrameNumber = [this] { return m_World.m_nFrame; };
        GetZombieSimpleServices().m_fnAudible = [](const SVector3&) { return true; };
        m_pPlayer = std::make_unique<CSandboxCharacter>("player", e_CategoryPlayer, e_KindPlayer,
                                                        SVector3{1000, 0, 1500}, SVector3{0, 0, -1});
        m_pPlayer->m_fSeen = m_pPlayer->m_fHeard = 1.0f;
        SetPlayers(m_pPlayer.get(), nullptr);
    }
    ~SWorld()
    {
        // Walkers go first, while the player they target still exists. The player is a member and
        // is freed only after this body, when SetPlayers has already dropped the pointer to it.
        m_apWalkers.clear();
        CZombieSimple::ReleaseClassData();
        SetPlayers(nullptr, nullptr);
        ResetAttackSlotRings();
        ResetZombieSimpleServices();
        ResetCharacterServices();
    }
    // The returned reference survives later calls: the vector holds pointers, so its growth moves
    // those and not the walkers.
    CSandboxWalker& Walker(const SVector3& p)
    {
        m_apWalkers.push_back(std::make_unique<CSandboxWalker>(p));
        CSandboxWalker& w = *m_apWalkers.back();
        w.ParkInPool();
        SendNpcScript(w, 102, -1);
        const float dx = m_pPlayer->m_vPosition.x - p.x, dz = m_pPlayer->m_vPosition.z - p.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        // A walker standing on the player has no direction to it; the test avoids dividing by zero
        // and leaves its facing alone.
        if (d > 1e-3f)
            w.SetMoveDirection({dx / d, 0, dz / d});
        w.GoIdle(0.0f);
        return w;
    }
    void Frame()
    {
        // The clock moves with the world, and the lists and attack slots are renewed before the
        // walkers update, so all of them work on the same frame's data.
        m_World.Step();
        m_fClock += m_World.m_fTimeStep;
        SwapCharacterFrameLists();
        PlaceAttackSlotsAroundPlayers();
        for (auto& p : m_apWalkers)
            p->Update();
    }
};

// Records when one attack loop lands its blows. The walker stands 60 units from the player (z 1440
// against 1500), and without the left arm the same loop shows which blows are lost.
void Swings(FILE* p_pOut, bool p_bNoLeftArm, std::vector<float>& p_rTimes)
{
    SWorld w;
    GetZombieSimpleServices().m_fnSendHit = [&](CZombieSimple&, CInstance_Game&, const SNetMsgDamage& h)
    {
        p_rTimes.push_back(w.m_fClock);
        std::fprintf(p_pOut, "  %.3f s: message 1 to the player, damage type %d, damage %.0f\n", w.m_fClock,
                     h.m_nDamageType, h.m_fDamage);
    };
    CSandboxWalker& z = w.Walker({1000, 0, 1440});
    if (p_bNoLeftArm)
        z.DetachPart(0);
    z.SetTarget(w.m_pPlayer.get());
    z.StartAttack();
    w.Frame();
    // After the first frame the world clock is set to the attack's own clock, so the recorded
    // times count from the start of the swing and not from the building of the world.
    w.m_fClock = z.m_fAttackClock;
    while (w.m_fClock < 1.5f)
        w.Frame();
}
} // namespace

SWalkerTrace RunWalkerScenario(FILE* p_pOut)
{
    SWalkerTrace t;
    {
        SWorld w;
        std::fprintf(p_pOut, "eight walkers on one player, 1000 units away: their approach points\n");
        for (int32_t i = 0; i < 8; ++i)
            w.Walker({1000.0f + float(i - 4) * 150.0f, 0, 300.0f});
        for (auto& p : w.m_apWalkers)
            p->SetTarget(w.m_pPlayer.get());
        // A second loop, so that all eight walkers have their target before the first of them is
        // asked for its approach point.
        for (auto& p : w.m_apWalkers)
        {
            p->StartShambling();
            SVector3 v = {0, 0, 0};
            p->GetLookAtPoint(&v);
            const SVector3 o = w.m_pPlayer->m_vPosition;
            const float dx = o.x - p->m_vPosition.x, dz = o.z - p->m_vPosition.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            // Signed distance of the approach point from the line walker to player, by a 2D cross
            // product. With dx 0, dz 1200 and a point 50 units to +x of the player: 50 * 1200 /
            // 1200 = +50.
            const float fSide = ((v.x - o.x) * dz - (v.z - o.z) * dx) / d;
            t.m_afApproachOffsets.push_back(fSide);
            std::fprintf(p_pOut, "  walker at (%.0f, %.0f): heads for (%.0f, %.0f), %+.0f units aside\n",
                         p->m_vPosition.x, p->m_vPosition.z, v.x, v.z, fSide);
        }
    }
    std::fprintf(p_pOut, "swings of one attack loop at a player in reach\n");
    Swings(p_pOut, false, t.m_afSwings);
    std::fprintf(p_pOut, "the same without the left arm\n");
    Swings(p_pOut, true, t.m_afSwingsNoLeftArm);
    {
        SWorld w;
        GetCharacterServices().m_fnNpcsPassive = [] { return true; };
        GetZombieSimpleServices().m_fnSound = [&](CZombieSimple&, int32_t n)
        {
            // Only sounds 12 to 18 count as moans; other sounds of a walker must not shorten the
            // measured gaps. The first moan has no predecessor and reports a gap of 0.
            if (n < 12 || n > 18)
                return;
            const float fGap = t.m_afMoans.empty() ? 0.0f : w.m_fClock - t.m_afMoans.back();
            t.m_afMoans.push_back(w.m_fClock);
            std::fprintf(p_pOut, "  %.3f s: moan %d (%.2f s after the last; %d walkers near the camera, gap %.2f s)\n",
                         w.m_fClock, n, fGap, CZombieSimple::GetNearCameraLast(),
                         CZombieSimple::MoanGap(CZombieSimple::GetNearCameraLast()));
        };
        std::fprintf(p_pOut, "eight idle walkers near the camera for 20 s\n");
        for (int32_t i = 0; i < 8; ++i)
            w.Walker({700.0f + float(i) * 80.0f, 0, 1000.0f});
        // 60 * 20 = 1200 frames of 1/60 s make the 20 seconds.
        for (int32_t i = 0; i < 60 * 20; ++i)
            w.Frame();
    }
    {
        SWorld w;
        CSandboxWalker& z = w.Walker({1000, 0, 0});
        // The trace starts at -1 for "not run", so the count has to be zeroed before adding to it.
        t.m_nRunsOfTen = 0;
        std::fprintf(p_pOut, "run decisions at difficulty 0:");
        for (int32_t i = 0; i < 10; ++i)
        {
            const bool b = z.DecideToRun();
            t.m_nRunsOfTen += b ? 1 : 0;
            std::fprintf(p_pOut, " %s", b ? "run" : "shamble");
        }
        std::fprintf(p_pOut, "\n");
        if (g_pObjectDescriptorManager != nullptr)
        {
            int32_t nAmmo = 0;
            GetZombieSimpleServices().m_fnDropItem = [&](CZombieSimple&, int32_t nItem, int32_t, const SVector3&)
            {
                const SObjectDescriptor* p = g_pObjectDescriptorManager->GetDescriptor(nItem);
                // An item id without a descriptor counts as no ammunition. Without a catalogue
                // this whole branch is skipped and the trace keeps its -1.
                nAmmo += p != nullptr && p->IsPlainHandmadeAmmo() ? 1 : 0;
            };
            CZombieSimple::SetDropPercents(30, 30);
            for (int32_t i = 0; i < 100; ++i)
                z.DropWalkerLoot();
            t.m_nAmmoDropsOfHundred = nAmmo;
            std::fprintf(p_pOut, "100 kills at drop percent 30: %d ammunition drops\n", nAmmo);
        }
        else
            std::fprintf(p_pOut, "no item catalogue: no loot drawn\n");
    }
    return t;
}

struct CWalkerBench::SImpl
{
    CWalkWorld m_World;
    std::unique_ptr<CSandboxCharacter> m_pA, m_pB;
    std::vector<std::unique_ptr<CSandboxWalker>> m_apWalkers;
};

CWalkerBench::CWalkerBench(int32_t p_nWalkers) : m_pImpl(std::make_unique<SImpl>())
{
    SetSandboxTuning();
    ResetCharacterLists();
    ResetAttackSlotRings();
    CZombieSimple::ReleaseClassData();
    m_pImpl->m_World.Install();
    // The lambda reads the frame number through this bench, so the destructor resets the services
    // before m_pImpl is freed.
    GetCharacterServices().m_fnFrameNumber = [this] { return m_pImpl->m_World.m_nFrame; };
    GetZombieSimpleServices().m_fnSound = [](CZombieSimple&, int32_t) {};
    GetZombieSimpleServices().m_fnSendHit = [](CZombieSimple&, CInstance_Game&, const SNetMsgDamage&) {};
    const SVector3 vPlusZ = {0, 0, 1};
    m_pImpl->m_pA = std::make_unique<CSandboxCharacter>("playerA", e_CategoryPlayer, e_KindPlayer,
                                                        SVector3{0, 0, -2000}, vPlusZ);
    m_pImpl->m_pB = std::make_unique<CSandboxCharacter>("playerB", e_CategoryPlayer, e_KindPlayer,
                                                        SVector3{800, 0, -2000}, vPlusZ);
    m_pImpl->m_pA->m_fSeen = m_pImpl->m_pB->m_fSeen = m_pImpl->m_pA->m_fHeard = m_pImpl->m_pB->m_fHeard = 1.0f;
    SetPlayers(m_pImpl->m_pA.get(), m_pImpl->m_pB.get());
    for (int32_t i = 0; i < p_nWalkers; ++i)
    {
        // Walkers stand on a ring round (400, -2000), midway between the players, with radii from
        // 500 to 860 in steps of 40. Walker 0 has angle 0 and radius 500 and so starts at (900,
        // -2000).
        const float a = 6.2831853f * float(i) / float(p_nWalkers);
        const float r = 500.0f + 40.0f * float(i % 10);
        auto p = std::make_unique<CSandboxWalker>(SVector3{400 + r * std::cos(a), 0, -2000 + r * std::sin(a)});
        p->ParkInPool();
        SendNpcScript(*p, 102, -1);
        p->m_bSeeFirst = false;
        // Even indices chase player A and odd ones player B. The target is set before RunOrShamble
        // starts the pursuit.
        p->SetTarget(i % 2 == 0 ? m_pImpl->m_pA.get() : m_pImpl->m_pB.get());
        p->RunOrShamble();
        m_pImpl->m_apWalkers.push_back(std::move(p));
    }
}

CWalkerBench::~CWalkerBench()
{
    // The walkers go while both players still exist; the players are freed with m_pImpl after this
    // body.
    m_pImpl->m_apWalkers.clear();
    CZombieSimple::ReleaseClassData();
    SetPlayers(nullptr, nullptr);
    ResetAttackSlotRings();
    ResetZombieSimpleServices();
    ResetCharacterServices();
}

void CWalkerBench::Frame()
{
    m_pImpl->m_World.Step();
    SwapCharacterFrameLists();
    PlaceAttackSlotsAroundPlayers();
    for (auto& p : m_pImpl->m_apWalkers)
        p->Update();
}

int32_t CWalkerBench::WithTarget() const
{
    int32_t n = 0;
    for (const auto& p : m_pImpl->m_apWalkers)
        n += p->GetTarget() != nullptr ? 1 : 0;
    return n;
}

void DumpZombiePayloads(FILE* p_pOut)
{
    auto Dump = [&](const char* p_szName, const CNetworkEventData& r)
    {
        // The buffer takes its size from the record itself, so Pack has room for exactly the bytes
        // that are then printed.
        std::vector<uint8_t> a(r.GetDataSize());
        r.Pack(a.data(), static_cast<uint32_t>(a.size()));
        std::fprintf(p_pOut, "%-14s %2u bytes:", p_szName, r.GetDataSize());
        for (uint8_t b : a)
            std::fprintf(p_pOut, " %02X", b);
        std::fprintf(p_pOut, "\n");
    };
    SPointMsg p;
    p.m_vPoint = {1, 2, 3};
    Dump("SPointMsg", p);
    SSegmentMsg s;
    s.m_afPoint[0] = 1;
    s.m_afDirection[2] = 1;
    Dump("SSegmentMsg", s);
    SSegmentIdMsg si;
    si.m_afPoint[0] = 1;
    si.m_afVelocity[1] = 1;
    Dump("SSegmentIdMsg", si);
    SBytePointMsg b;
    b.m_nIndex = 2;
    b.m_vVector = {0, 1, 0};
    Dump("SBytePointMsg", b);
    SIntShortMsg is;
    // The three low bytes differ, so the dump shows their order.
    is.m_nValue = 0x123456;
    is.m_nIndex = 7;
    Dump("SIntShortMsg", is);
    SShortFloatMsg sf;
    sf.m_nIndex = 3;
    sf.m_fValue = 1.5f;
    Dump("SShortFloatMsg", sf);
    SFinishMoveMsg f;
    f.m_nAttacker = 5;
    f.m_vDirection = {0, 0, 1};
    f.m_nAnim = 1001;
    f.m_nMoverAnim = 1002;
    f.m_nFlag = 1;
    Dump("SFinishMoveMsg", f);
}
} // namespace NpcSandbox
