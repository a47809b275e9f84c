// Options of a run taken from the environment, for headless runs and tests:
// QELBRIN_QUIT_DELAY=S asks the main game to quit S seconds of game clock
// after start-up, QELBRIN_REPLAY_MODE=2 fixes the time step at 1/25 s and
// plays back the input replay QELBRIN_REPLAY_FILE names (a path under the
// data folder; mode 1 records the levels' input there instead),
// QELBRIN_RANDOM_SEED=N (0 to 2147483647) seeds the game's random draws with
// N instead of the clock, and
// QELBRIN_LOG_TIME_STEPS=1 logs every frame's time step and clock,
// QELBRIN_LEVEL=N requests a change to level N after start-up (10: the
// developer's chooser, which takes "level.nam"'s first slot without a
// terminal) and QELBRIN_LEVEL_CYCLES=C repeats that change C times in all,
// then quits. With QELBRIN_CAPTURE_FRAME=PATH the run's last level first
// runs QELBRIN_CAPTURE_AFTER frames (2 when unset), then the next presented
// frame is written to PATH as a binary PPM before the quit (the log then
// gives player 0's position and view 0's camera). QELBRIN_CAPTURE_COUNT=N
// (1 to 100) makes it a series of N frames, QELBRIN_CAPTURE_EVERY=K frames
// apart (3 when unset), the later ones written beside PATH with "-1", "-2",
// ... before its extension. With QELBRIN_CAPTURE_WITH_PARTNER=1 a network
// run counts the frames from the first one the other machine's player is
// here (the log then gives that player's place and where it falls in view),
// and the run plays on after its captures for the other machine's.
// QELBRIN_START_HOUR=H (0 to 24) starts the levels' day/night clocks at that
// hour instead of the tuning's, and QELBRIN_RAIN=1 starts their weather in
// lasting full rain. QELBRIN_NPC_TRACE=1 logs every generic NPC's state
// changes and delivered impacts with its distance to player 0 (and the
// capture gives each NPC in play, its death animation, loot, dissolve and
// fire), and the hits the players' weapons send. QELBRIN_NPC_KILL_AT=S kills,
// S seconds into each level, the living generic NPC nearest to player 0
// (with QELBRIN_NPC_IGNITE=1 it is set on fire instead, and burns to death;
// =3 sets it fully alight, so a walker runs burning before it falls), or
// with QELBRIN_NPC_KILL_ID=ID the generic NPC of that engine id; in a
// network game QELBRIN_NPC_KILL_AFTER_PARTNER=1 counts the S seconds from the
// first frame the other machine's player is here;
// QELBRIN_NPC_KILL_IN_VIEW=1 takes the nearest of those well inside the
// first view, QELBRIN_NPC_KILL_KIND=K the nearest of NPC kind K, and the
// log tells where the chosen NPC is in view then and at each captured frame.
// QELBRIN_CONTINUE=1 makes the run's level changes continue from the stored
// checkpoint (as a continued game does).
// QELBRIN_PLAYER_ITEMS="NAME:COUNT,..." gives each player those catalogue
// items when its level starts (a count of 1 when left out);
// QELBRIN_PLAYER_WEAR="NAME,..." gives it those armour pieces and puts them on.
// QELBRIN_RUN_WALKERS=N brings up to N walkers of the level's pool before
// player 0's camera, once per level, when the other machine's player is here
// (or after 120 frames of play without one), each after one of the players.
// In a network game QELBRIN_AFTER_PARTNER=1 counts the seconds of
// QELBRIN_HIT_AT and QELBRIN_SCRIPT_MESSAGE_AT and the gameplay frames of
// QELBRIN_TEST_GAME_KEYS from the
// first frame of the level the other machine's player is here.
// QELBRIN_BOOMERANG_TRACE=1 logs every boomerang flight's place each frame.
// QELBRIN_NETWORK_TRACE=1 logs every network object slot and instance
// reference taken, with its class and game instance id.
// QELBRIN_AIM_TRACE=1 logs player 0's aim camera each gameplay frame it
// aims, blends back or recoils; QELBRIN_PLAYER_TRACE=1 logs player 0's place,
// state and health every 25th gameplay frame.
// The players' debug switches: QELBRIN_DEBUG_DAMAGE=1 adds 15 to the damage
// factor of every shot a player fires, QELBRIN_DEBUG_RUN_SPEED=1 lowers the
// run threshold of the walk-and-run blend to 350, and
// QELBRIN_PICKED_TARGET_ONLY=1 makes the character under the mouse cursor the
// only shot candidate; QELBRIN_PLAYERS_UNHURT=1 has the players take no hit
// (the characters still come for them and strike).
#pragma once

#include <cstdint>

class MainGame;
class ISessionPlayer;

void ApplyRunOptions(MainGame& p_rGame);
// The replay mode the run was started with (0 without the option): a level
// change ends a replay but keeps the run's own fixed step.
int32_t GetRunReplayMode();
// After each frame: the frame's log line when asked for, and the quit line.
void LogFrameTimeStep(const MainGame& p_rGame);
// Whether this gameplay frame counts for the test keys (QELBRIN_AFTER_PARTNER).
bool RunTestKeysCount();
// After each frame: the next requested level change of the run, or the quit.
void StepRunOptions(MainGame& p_rGame);
// At the frame hand-off, while no render runs: arms the present capture
// and writes the captured frame.
void ServeFrameCapture(int32_t p_nFrame);
// At level start: the items QELBRIN_PLAYER_ITEMS names, to a player.
void GiveRunStartItems(ISessionPlayer& p_rPlayer, int32_t p_nPlayer);
// The fire kind that has the debug kill (SetDebugNpcKill) only choose its
// NPC and log where it is, neither killing nor lighting it.
constexpr int32_t kDebugNpcMarkOnly = -1;
// The debug kill (SetDebugNpcKill) chooses among the NPCs well inside view
// 0 only, and among those of that kind (-1 any).
void SetDebugNpcKillInView(bool p_bInView, int32_t p_nKind);
// Logs where the NPC the debug kill chose is in view 0 (nothing before it chose).
void LogDebugNpcInView();
