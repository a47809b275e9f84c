// qelbrin-npc-sandbox: the character classes in a small code-built world,
// driven through scenarios that print what the characters decide.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "npc_generic.h"
#include "npc_sandbox.h"
#include "npc_walk.h"
#include "npc_walkers.h"
#include "platform/log.h"
#include "script/text_data_files.h"
#include "platform/program_options.h"

namespace
{
// Shown for --help, for a wrong number of arguments and for an unknown scenario. The scenario
// names are spelled out again in main's comparisons, so a new scenario has to be added in both
// places.
const char* const k_szUsage =
    "usage: qelbrin-npc-sandbox SCENARIO\n"
    "Runs one scenario in a code-built world (flat ground, two walls, a ledge,\n"
    "a slope and a face of the special ground material) and prints its trace.\n"
    "  threat   each character's chosen target every 0.2 s: a walker facing\n"
    "           player A, player B behind it until B hits it, a quest character\n"
    "           heard by a second walker, a giant that sees a player no path\n"
    "           leads to\n"
    "  rings    fifteen walkers book attack slots round a player (caps 1/4/8),\n"
    "           then side-step probes round the short wall and the long wall\n"
    "  bench    times target choice of 200 NPCs round two players and two\n"
    "           remembered attackers, over 300 frames\n"
    "  walk     position trace of three NPCs: one looping a spline path with a\n"
    "           wait, one following a computed path off a platform, round a wall\n"
    "           and up to a steep slope, one riding a moving box\n"
    "  replica  an NPC's host trace and its replica's, fed with the states the\n"
    "           host writes (first update, hide and show teleport the replica)\n"
    "  crowd    times 200 NPCs following computed paths with crowd avoidance,\n"
    "           over 300 frames\n"
    "  generic  test NPCs of a minimal generic kind parked and made to appear by\n"
    "           script: their states, idle variations, bookings on two players'\n"
    "           rings, rushes with the rush id of each impact, script 301/100,\n"
    "           and an NPC far behind the camera back in the pool\n"
    "  genpair  one generic NPC owned by this process and its replica in a\n"
    "           second process over 127.0.0.1: the states each side runs\n"
    "  genbench times the state machines, target choice and movement of 200,\n"
    "           400 and 800 generic NPCs round two players\n"
    "  walkers  walker zombies: eight spreading their approach round a player,\n"
    "           the swings of an attack loop (and without the left arm), the\n"
    "           moan gap of eight near the camera, ten run decisions at\n"
    "           difficulty 0 and the ammunition drops of 100 kills (with the\n"
    "           data folder's item catalogue)\n"
    "  payloads the bytes of the seven zombie payload records\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";
} // namespace

// Picks one scenario by its name and runs it to the end. Only genpair turns its outcome into the
// exit code; the other scenarios print what they found and end with 0, so a script that calls them
// has to read the output.
int main(int argc, char** argv)
{
    // A result of zero or more is the exit code to leave with. This comes before the scenario
    // names are compared, since --help is also a single argument and would otherwise be refused as
    // an unknown scenario.
    const int nHelp = HandleHelpAndVersion(argc, argv, "qelbrin-npc-sandbox", k_szUsage);
    if (nHelp >= 0)
        return nHelp;
    // Exactly one argument is taken, so a scenario name followed by anything else also ends here
    // with code 2.
    if (argc != 2)
    {
        std::fputs(k_szUsage, stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "threat") == 0)
        NpcSandbox::RunThreatScenario(stdout);
    else if (std::strcmp(argv[1], "rings") == 0)
        NpcSandbox::RunRingsScenario(stdout);
    else if (std::strcmp(argv[1], "bench") == 0)
    {
        // The bench is built before the clock starts, so the cost of setting up its world is not
        // in the average.
        NpcSandbox::CTargetChoiceBench oBench(200);
        int nChosen = 0;
        const auto tStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 300; ++i)
            nChosen += oBench.Frame();
        // The whole run is timed once and divided by its 300 frames, so a total of 1250 ms prints
        // as 4.167. The figure is a mean: one slow frame among fast ones does not show.
        const double fMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count() / 300.0;
        // The targets are averaged with an integer division, which drops the fraction: 59999
        // choices over 300 frames print as 199.
        std::printf("target choice, 200 NPCs: %.3f ms per frame (%d targets per frame; goal 4.167 ms)\n", fMs,
                    nChosen / 300);
    }
    else if (std::strcmp(argv[1], "walk") == 0)
        NpcSandbox::RunWalkScenario(stdout);
    else if (std::strcmp(argv[1], "genpair") == 0)
    {
        const NpcSandbox::SPairTrace t = NpcSandbox::RunGenericPairScenario(stdout);
        // Success needs both an empty failure text and equal state lists. The lists alone would
        // not do, since two empty ones also compare equal.
        return t.m_sFailure.empty() && t.m_anOwnerStates == t.m_anReplicaStates ? 0 : 1;
    }
    else if (std::strcmp(argv[1], "replica") == 0)
        NpcSandbox::RunReplicaScenario(stdout);
    else if (std::strcmp(argv[1], "crowd") == 0)
    {
        NpcSandbox::CCrowdBench oBench(200);
        const auto tStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 300; ++i)
            oBench.Frame();
        const double fMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count() / 300.0;
        // The number of followers is asked for after the time was taken, so counting them does not
        // weigh on the result.
        std::printf("200 NPCs following paths with crowd avoidance: %.3f ms per frame (%d following at the end; goal "
                    "together with target choice 4.167 ms)\n",
                    fMs, oBench.Following());
    }
    else if (std::strcmp(argv[1], "generic") == 0)
    {
        // The scenario writes its own trace to stdout while it runs; the summary below comes after
        // it, from the returned trace.
        const NpcSandbox::SGenericTrace t = NpcSandbox::RunGenericScenario(stdout);
        // A slowest target time of -1.000 means that at least one of the six attackers never found
        // a target. The rushes counted are those that delivered an impact.
        std::printf("idle variations %d; slowest target found after %.3f s; slots booked %d / %d; %d rushes, "
                    "one id per rush: %s; script 100 wrote",
                    t.m_nIdleVariations, t.m_fSlowestTargetFind, t.m_anBooked[0], t.m_anBooked[1], t.m_nRushes,
                    t.m_bEveryImpactOfOneRushShareAnId ? "yes" : "no");
        // The values follow on the same line in the order they were written; with none, the line
        // simply goes on.
        for (int32_t n : t.m_anVariableWrites)
            std::printf(" %d", n);
        std::printf("; far NPC back in the pool after %.3f s (taken again: %s)\n", t.m_fFarBackInPool,
                    t.m_bFarTakenAgain ? "yes" : "no");
    }
    else if (std::strcmp(argv[1], "genbench") == 0)
    {
        // Each size gets a bench of its own, destroyed at the end of the turn. Its destructor
        // clears the players, slot rings and services that are shared by the whole process, so the
        // next size starts without them.
        for (int32_t nNpcs : {200, 400, 800})
        {
            NpcSandbox::CGenericNpcBench oBench(nNpcs);
            // These frames are not timed, so what the NPCs do just after appearing stays out of
            // the average.
            for (int i = 0; i < 30; ++i) // settle
                oBench.Frame();
            const auto tStart = std::chrono::steady_clock::now();
            for (int i = 0; i < 300; ++i)
                oBench.Frame();
            const double fMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count() / 300.0;
            std::printf("%d generic NPCs: %.3f ms per frame (%d with a target; goal for 200: 4.167 ms)\n", nNpcs, fMs,
                        oBench.WithTarget());
        }
    }
    else if (std::strcmp(argv[1], "walkers") == 0)
    {
        SetErrorBoxEnabled(false);
        // The text data has to be loaded before the scenario runs and stay loaded until it
        // returns. The trace is still read after the release, so it must own what it holds and not
        // point into that data.
        LoadTextDataFiles();
        const NpcSandbox::SWalkerTrace t = NpcSandbox::RunWalkerScenario(stdout);
        ReleaseTextDataFiles();
        std::printf("swings %zu (without the left arm %zu); %zu moans; %d runs of 10; %d ammunition drops of 100\n",
                    t.m_afSwings.size(), t.m_afSwingsNoLeftArm.size(), t.m_afMoans.size(), t.m_nRunsOfTen,
                    t.m_nAmmoDropsOfHundred);
    }
    else if (std::strcmp(argv[1], "payloads") == 0)
        NpcSandbox::DumpZombiePayloads(stdout);
    else
        return RefuseArgument("qelbrin-npc-sandbox", argv[1], k_szUsage);
    return 0;
}
