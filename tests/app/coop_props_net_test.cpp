// Two game processes meet on 127.0.0.1 in the sample level: the host plays
// it through the developer's chooser, the joining copy loads the level the
// host tells it. Counted from the first frame the other machine's player is
// here, the host breaks the crate, the joining copy's player hits it until
// it breaks, or the host's player throws the boomerang. Each
// machine simulates the crate's boards itself from the one explosion event,
// and flies the boomerang itself from the one launch: both log the boards'
// places and turns as they freeze and the flight's places frame by frame,
// and the test compares the two machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/app_process.h"
#include "support/coop_copies.h"

namespace
{
constexpr const char* kSampleLevel = "Levels/Sample/Sample.gel";

using AppTest::CountText;
using AppTest::WaitForText;

struct SPoint
{
    double x = 0.0, y = 0.0, z = 0.0;
};

double Distance(const SPoint& a, const SPoint& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The distance from p to the polyline through the points.
double DistanceToPolyline(const SPoint& p, const std::vector<SPoint>& p_aLine)
{
    double fBest = 1e30;
    for (size_t i = 0; i + 1 < p_aLine.size(); ++i)
    {
        const SPoint& a = p_aLine[i];
        const SPoint& b = p_aLine[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const double fLengthSq = dx * dx + dy * dy + dz * dz;
        double t =
            fLengthSq > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / fLengthSq : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        fBest = std::min(fBest, Distance(p, {a.x + t * dx, a.y + t * dy, a.z + t * dz}));
    }
    if (p_aLine.size() == 1)
        fBest = Distance(p, p_aLine[0]);
    return fBest;
}

// A boomerang flight as one machine logs it.
struct SFlight
{
    int m_nId = -1;
    SPoint m_Start, m_Turn;
    std::vector<SPoint> m_aPoints;
    std::vector<int> m_anStates;
};

// The first flight the log starts, and its places.
bool ReadFirstFlight(const std::string& p_sLog, SFlight* p_pOut)
{
    bool bStarted = false;
    for (const std::string& sLine : AppTest::LinesStarting(p_sLog, "Boomerang trace: flight "))
    {
        int nId = 0, nState = 0;
        unsigned nThrower = 0;
        SPoint p, d, t;
        if (!bStarted &&
            std::sscanf(
                sLine.c_str(),
                "Boomerang trace: flight %d of %x starts at (%lf, %lf, %lf) toward (%lf, %lf, %lf), turning "
                "at (%lf, %lf, %lf)",
                &nId, &nThrower, &p.x, &p.y, &p.z, &d.x, &d.y, &d.z, &t.x, &t.y, &t.z) == 11)
        {
            bStarted = true;
            p_pOut->m_nId = nId;
            p_pOut->m_Start = p;
            p_pOut->m_Turn = t;
        }
        else if (bStarted &&
                 std::sscanf(sLine.c_str(), "Boomerang trace: flight %d state %d at (%lf, %lf, %lf)", &nId,
                             &nState, &p.x, &p.y, &p.z) == 5 &&
                 nId == p_pOut->m_nId)
        {
            p_pOut->m_aPoints.push_back(p);
            p_pOut->m_anStates.push_back(nState);
        }
    }
    return bStarted;
}

// A board of the crate as it froze.
struct SPiece
{
    SPoint m_At;
    double m_afTurn[4] = {0, 0, 0, 1};
};

std::map<int, SPiece> ReadFrozenPieces(const std::string& p_sLog, const char* p_szProp)
{
    std::map<int, SPiece> aPieces;
    const std::string sPrefix = std::string("Physical prop ") + p_szProp + ": piece ";
    for (const std::string& sLine : AppTest::LinesStarting(p_sLog, sPrefix))
    {
        int n = -1;
        SPiece Piece;
        if (std::sscanf(sLine.c_str() + sPrefix.size(),
                        "%d frozen at (%lf, %lf, %lf) turned (%lf, %lf, %lf, %lf)", &n, &Piece.m_At.x,
                        &Piece.m_At.y, &Piece.m_At.z, &Piece.m_afTurn[0], &Piece.m_afTurn[1],
                        &Piece.m_afTurn[2], &Piece.m_afTurn[3]) == 8)
            aPieces[n] = Piece;
    }
    return aPieces;
}

// The rotation rows of a unit quaternion (x, y, z, w).
void RowsOf(const double* q, double r[3][3])
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z), r[0][1] = 2 * (x * y - z * w), r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w), r[1][1] = 1 - 2 * (x * x + z * z), r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w), r[2][1] = 2 * (y * z + x * w), r[2][2] = 1 - 2 * (x * x + y * y);
}

// The largest angle in degrees between a board's axes on one machine and the
// same axes on the other, each taken as a line: a board turned half round
// one of its axes looks the same.
double AxisAngle(const double* a, const double* b)
{
    double ra[3][3], rb[3][3];
    RowsOf(a, ra);
    RowsOf(b, rb);
    double fWorst = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        const double fDot = std::fabs(ra[0][k] * rb[0][k] + ra[1][k] * rb[1][k] + ra[2][k] * rb[2][k]);
        fWorst = std::max(fWorst, std::acos(std::min(1.0, fDot)) * 180.0 / M_PI);
    }
    return fWorst;
}

// The two copies' logs once both have logged p_szLine.
struct SRun
{
    std::string m_sHost, m_sJoiner;
};

// p_szHostUser and p_szJoinerUser name the copies; p_nPort: the test's discovery port base.
// p_aJoinerEnv: run options added to the joining copy's own.
void RunCopies(const std::vector<std::string>& p_aHostEnv, int p_nPort, const char* p_szHostUser,
               const char* p_szJoinerUser, const char* p_szLine, double p_fSeconds, SRun* p_pOut,
               const char* p_szJoinerLine = nullptr, const std::vector<std::string>& p_aJoinerEnv = {})
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    const std::string sPort = AppTest::CoopDiscoveryPort(p_nPort);
    AppTest::CCoopCopy Host, Joiner;
    std::vector<std::string> aHost = {"QELBRIN_CAPTURE_FRAME=" + Host.File("frame.ppm"), "QELBRIN_CAPTURE_AFTER=100000",
                                      "QELBRIN_AFTER_PARTNER=1"};
    aHost.insert(aHost.end(), p_aHostEnv.begin(), p_aHostEnv.end());
    std::vector<std::string> aJoiner = {"QELBRIN_CAPTURE_FRAME=" + Joiner.File("frame.ppm"),
                                        "QELBRIN_CAPTURE_AFTER=100000", "QELBRIN_BOOMERANG_TRACE=1"};
    aJoiner.insert(aJoiner.end(), p_aJoinerEnv.begin(), p_aJoinerEnv.end());
    ASSERT_TRUE(Host.Start(kSampleLevel, sPort, p_szHostUser, "Alpha", true, aHost));
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Game :: Join", 300.0)) << Host.Log();
    ASSERT_TRUE(Joiner.Start(kSampleLevel, sPort, p_szJoinerUser, "Beta", false, aJoiner));
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), "GameOnline: the host plays level 10 (kind 0); it loads here", 300.0))
        << Joiner.Log();
    ASSERT_TRUE(WaitForText(Host.LogPath(), p_szLine, p_fSeconds)) << Host.Log() << "\n******** joiner\n"
                                                                     << Joiner.Log();
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), p_szJoinerLine != nullptr ? p_szJoinerLine : p_szLine, 120.0))
        << Joiner.Log() << "\n******** host\n"
                                                                << Host.Log();
    // A moment more: the line's fellows are written in the same frame.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    p_pOut->m_sHost = Host.Log();
    p_pOut->m_sJoiner = Joiner.Log();
}

// The crate's frozen boards lie near the same places on both machines:
// every one within p_fFar of the other machine's, at least p_nClose of them
// within 15.
void CompareCrateBoards(const std::string& sHost, const std::string& sJoiner, double p_fFar, int p_nClose)
{
    const std::map<int, SPiece> aHost = ReadFrozenPieces(sHost, "1000006");
    const std::map<int, SPiece> aJoiner = ReadFrozenPieces(sJoiner, "1000006");
    ASSERT_EQ(aHost.size(), 12u) << sHost;
    ASSERT_EQ(aJoiner.size(), 12u) << sJoiner;
    // Each machine simulates the boards itself from the one explosion, with
    // its own frames, and they scatter about 100 around the crate: most
    // boards lie within 15 of where the other machine has them and none
    // farther than the crate is wide (60). Their turns are printed, not
    // judged: boards come to rest at different headings on the two machines.
    double fWorstPlace = 0.0, fWorstTurn = 0.0;
    int nClose = 0;
    for (const auto& [n, Host] : aHost)
    {
        const SPiece& Joiner = aJoiner.at(n);
        const double fPlace = Distance(Host.m_At, Joiner.m_At);
        const double fTurn = AxisAngle(Host.m_afTurn, Joiner.m_afTurn);
        std::printf("Crate board %d: host (%.1f, %.1f, %.1f), joining copy (%.1f, %.1f, %.1f): %.1f apart, axes %.1f "
                    "degrees apart\n",
                    n, Host.m_At.x, Host.m_At.y, Host.m_At.z, Joiner.m_At.x, Joiner.m_At.y, Joiner.m_At.z, fPlace,
                    fTurn);
        fWorstPlace = std::max(fWorstPlace, fPlace);
        fWorstTurn = std::max(fWorstTurn, fTurn);
        EXPECT_LT(fPlace, p_fFar) << "board " << n;
        nClose += fPlace < 15.0 ? 1 : 0;
        // Both machines bring it down to the floor (3 up) or onto a board
        // lying there: a board leaning on another rests some 30 up.
        EXPECT_LT(Host.m_At.y, 45.0) << "board " << n;
        EXPECT_LT(Joiner.m_At.y, 45.0) << "board " << n;
    }
    std::printf("Crate boards: %d of 12 within 15, farthest apart %.2f units, axes at most %.2f degrees apart\n",
                nClose, fWorstPlace, fWorstTurn);
    EXPECT_GE(nClose, p_nClose);
}

// The crate breaks once on each machine and its frozen boards lie near the
// same places on both.
void CheckCrateBoards(const std::string& sHost, const std::string& sJoiner)
{
    // The host alone decides the explosion; both run it once.
    EXPECT_EQ(CountText(sHost, "Run option: script message 340 sent"), 1) << sHost;
    EXPECT_EQ(CountText(sJoiner, "Run option: script message"), 0) << sJoiner;
    for (const std::string* p : {&sHost, &sJoiner})
    {
        EXPECT_EQ(CountText(*p, "Physical prop 1000006 explodes (force 5)"), 1) << *p;
        EXPECT_EQ(p->find("does not unpack"), std::string::npos) << "a record was refused\n" << *p;
    }
    // The boards scatter about 100 around the crate: none farther from the
    // other machine's than the crate is wide (60).
    CompareCrateBoards(sHost, sJoiner, 60.0, 6);
}

// The engine id this machine gives the other machine's player.
unsigned PartnerId(const std::string& p_sLog)
{
    for (const std::string& sLine : AppTest::LinesStarting(p_sLog, "Network game: the other machine's player joins the level"))
    {
        unsigned nValue = 0;
        if (std::sscanf(sLine.c_str(), "Network game: the other machine's player joins the level (id %x)", &nValue) == 1)
            return nValue;
    }
    return 0xFFFFFFFFu;
}

// The joining machine's player hits the crate twice: each hit travels to
// the host, which alone takes the damage; the second breaks the crate, once
// on each machine.
void CheckJoinersHitsOnTheCrate(const std::string& sHost, const std::string& sJoiner)
{
    // The joining machine hits with its own player, by that machine's id
    // for it.
    unsigned nAttacker = 0xFFFFFFFFu;
    const std::vector<std::string> aHits = AppTest::LinesStarting(sJoiner, "Run option: object 1000006 hit ");
    ASSERT_EQ(aHits.size(), 2u) << sJoiner;
    for (const std::string& sLine : aHits)
        ASSERT_EQ(std::sscanf(sLine.c_str(), "Run option: object 1000006 hit (type 2, damage 0.6) by %x at ", &nAttacker),
                  1)
            << sLine;
    ASSERT_NE(nAttacker, 0xFFFFFFFFu) << sJoiner;
    EXPECT_NE(nAttacker, PartnerId(sJoiner)) << "the joining machine hits with the host's player";
    std::printf("The joining machine's player hits as %x; the host has that player as %x\n", nAttacker,
                PartnerId(sHost));
    char szBy[160];
    EXPECT_EQ(CountText(sHost, "Run option: object"), 0) << sHost;
    // The host takes each hit once, with the attacker as sent: the crate's
    // health 1.0 goes to 0.4, then to -0.2, and it breaks.
    for (const char* pszHealth : {"0.40", "-0.20"})
    {
        std::snprintf(szBy, sizeof(szBy), "Physical prop 1000006 takes damage 0.60 (type 2) from %x: health %s\n",
                      nAttacker, pszHealth);
        EXPECT_EQ(CountText(sHost, szBy), 1) << szBy << "\n" << sHost;
    }
    EXPECT_EQ(CountText(sHost, "Physical prop 1000006 takes damage"), 2) << sHost;
    // The joining machine receives both messages and leaves them to the host.
    EXPECT_EQ(CountText(sJoiner, "Physical prop 1000006: a damage message left to the host"), 2) << sJoiner;
    EXPECT_EQ(CountText(sJoiner, "Physical prop 1000006 takes damage"), 0) << sJoiner;
    EXPECT_EQ(CountText(sHost, "Physical prop 1000006: a damage message left to the host"), 0) << sHost;
    for (const std::string* p : {&sHost, &sJoiner})
    {
        // One explosion, the damage message's (force 10), on each machine.
        EXPECT_EQ(CountText(*p, "Physical prop 1000006 explodes"), 1) << *p;
        EXPECT_EQ(CountText(*p, "Physical prop 1000006 explodes (force 10)"), 1) << *p;
        EXPECT_EQ(CountText(*p, "Physical prop 1000006: 12 piece(s) frozen"), 1) << *p;
        EXPECT_EQ(p->find("does not unpack"), std::string::npos) << "a record was refused\n" << *p;
        EXPECT_EQ(p->find("SendInstanceMessage : the instance event holds no network slot"), std::string::npos)
            << *p;
    }
    // Each machine throws and steps the boards itself from the one explosion
    // (nothing of a broken prop is sent between them): they scatter round the
    // crate's place, most near where the other machine has them.
    CompareCrateBoards(sHost, sJoiner, 90.0, 4);
}

// The boomerang flies the same curve on both machines.
void CheckBoomerangCurve(const std::string& sHost, const std::string& sJoiner)
{
    EXPECT_EQ(CountText(sHost, "Player 0 throws boomerang"), 1) << sHost;
    EXPECT_NE(sHost.find("Player 0 catches boomerang"), std::string::npos) << sHost;
    SFlight Host, Joiner;
    ASSERT_TRUE(ReadFirstFlight(sHost, &Host)) << sHost;
    ASSERT_TRUE(ReadFirstFlight(sJoiner, &Joiner)) << sJoiner;
    // One launch: the same flight from the same start toward the same turn.
    EXPECT_EQ(Host.m_nId, Joiner.m_nId);
    EXPECT_LT(Distance(Host.m_Start, Joiner.m_Start), 0.5);
    EXPECT_LT(Distance(Host.m_Turn, Joiner.m_Turn), 0.5);
    ASSERT_GE(Host.m_aPoints.size(), 5u) << sHost;
    ASSERT_GE(Joiner.m_aPoints.size(), 5u) << sJoiner;
    // Both fly out and come back (states 1 to 4), and the last place each
    // logs is where it lands (5) or on its way back.
    for (const SFlight* f : {&Host, &Joiner})
    {
        EXPECT_EQ(*std::min_element(f->m_anStates.begin(), f->m_anStates.end()), 1);
        EXPECT_NE(std::find(f->m_anStates.begin(), f->m_anStates.end(), 4), f->m_anStates.end());
        EXPECT_LE(*std::max_element(f->m_anStates.begin(), f->m_anStates.end()), 5);
    }
    // Every place one machine gives lies on the other's curve. The frames
    // differ, so the places do; the curve through them is the same (the
    // return leg ends at the thrower's hand, which each machine places from
    // its own copy of the thrower).
    double fWorst = 0.0;
    for (const auto& [a, b] : {std::pair{&Host, &Joiner}, std::pair{&Joiner, &Host}})
        for (const SPoint& p : a->m_aPoints)
            fWorst = std::max(fWorst, DistanceToPolyline(p, b->m_aPoints));
    // The farthest out each goes.
    double fHostReach = 0.0, fJoinerReach = 0.0;
    for (const SPoint& p : Host.m_aPoints)
        fHostReach = std::max(fHostReach, Distance(p, Host.m_Start));
    for (const SPoint& p : Joiner.m_aPoints)
        fJoinerReach = std::max(fJoinerReach, Distance(p, Joiner.m_Start));
    std::printf(
        "Boomerang: %zu places on the host, %zu on the joining copy; reach %.1f and %.1f; farthest off the "
        "other's curve %.2f; %d bounce(s) on the host, %d on the joining copy\n",
        Host.m_aPoints.size(), Joiner.m_aPoints.size(), fHostReach, fJoinerReach, fWorst,
        CountText(sHost, "Boomerang of "), CountText(sJoiner, "Boomerang of "));
    EXPECT_GT(fHostReach, 200.0);
    EXPECT_LT(std::fabs(fHostReach - fJoinerReach), 30.0);
    EXPECT_LT(fWorst, 30.0);
    // A bounce, when there is one, is the same on both: the same wall
    // point, and the same turn 50 units before it.
    const std::vector<std::string> aHostBounces = AppTest::LinesStarting(sHost, "Boomerang of ");
    const std::vector<std::string> aJoinerBounces = AppTest::LinesStarting(sJoiner, "Boomerang of ");
    ASSERT_EQ(aHostBounces.size(), aJoinerBounces.size());
    for (size_t i = 0; i < aHostBounces.size(); ++i)
    {
        SPoint aWall[2], aTurn[2];
        int k = 0;
        for (const std::string* p : {&aHostBounces[i], &aJoinerBounces[i]})
        {
            unsigned nThrower = 0;
            ASSERT_EQ(
                std::sscanf(p->c_str(),
                            "Boomerang of %x bounces off (%lf, %lf, %lf) and turns back at (%lf, %lf, %lf)",
                            &nThrower, &aWall[k].x, &aWall[k].y, &aWall[k].z, &aTurn[k].x, &aTurn[k].y,
                            &aTurn[k].z),
                7)
                << *p;
            ++k;
        }
        std::printf("Boomerang bounce %zu: walls %.1f apart, turns %.1f apart\n", i,
                    Distance(aWall[0], aWall[1]), Distance(aTurn[0], aTurn[1]));
        EXPECT_LT(Distance(aWall[0], aWall[1]), 30.0);
        EXPECT_LT(Distance(aTurn[0], aTurn[1]), 30.0);
    }
}
} // namespace

// 20 s after the other player is here, the level script's message tells the
// crate to blow up (the host decides it; both machines break it from the
// one explosion event). 4 s later each machine freezes the twelve boards
// where they lie.
TEST(CoopProps, TheHostsBrokenCrateFreezesItsBoardsNearTheSamePlacesOnBothMachines)
{
    SRun Run;
    RunCopies({"QELBRIN_SCRIPT_MESSAGE_AT=20:340,0x01000006"}, 30026, "7441", "7442", "Physical prop 1000006: piece 11 frozen", 500.0,
              &Run);
    if (HasFatalFailure())
        return;
    CheckCrateBoards(Run.m_sHost, Run.m_sJoiner);
}

// 20 s and 23 s after the other player is here, the joining machine's
// player hits the crate as a blade does (damage type 2, 0.6 each). The hits
// go to the host as instance messages; the host takes them and, at the
// second, fires the crate's explosion, which both machines run.
TEST(CoopProps, TheJoinersHitsOnTheCrateAreTakenByTheHostAndBreakItOnceOnBothMachines)
{
    SRun Run;
    RunCopies({}, 30028, "7461", "7462", "Physical prop 1000006: piece 11 frozen", 500.0, &Run, nullptr,
              {"QELBRIN_AFTER_PARTNER=1", "QELBRIN_HIT_AT=20,23:0x01000006,2,0.6"});
    if (HasFatalFailure())
        return;
    CheckJoinersHitsOnTheCrate(Run.m_sHost, Run.m_sJoiner);
}

// The host's player gets the boomerang. Counted from the other player's
// arrival: the first button let go hands the player the keyboard and mouse,
// the aim is held and the attack pressed once. The launch reaches the
// machines as an instance message. The host's player catches it; the
// joining machine's flight ends in the same frame's state.
TEST(CoopProps, TheHostsBoomerangFliesTheSameCurveOnBothMachines)
{
    SRun Run;
    RunCopies({"QELBRIN_BOOMERANG_TRACE=1", "QELBRIN_PLAYER_ITEMS=WEAPON_ID_54",
               "QELBRIN_TEST_GAME_KEYS=10:Mouse1:2,40:Mouse2:150,65:Mouse1:2"},
              30027, "7451", "7452", "Player 0 catches boomerang", 400.0, &Run, "Boomerang trace: flight 0 state 5");
    if (HasFatalFailure())
        return;
    CheckBoomerangCurve(Run.m_sHost, Run.m_sJoiner);
}
