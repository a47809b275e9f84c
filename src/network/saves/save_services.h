#pragma once

// The game's start-up and frame for saves, settings and online records.
namespace Saves
{
// The save manager (started, everything loaded); before the pad manager and bindings.
void CreateSaveManagers();
// The account manager, statistics, leaderboards, content packs and the error
// handler; after the pad manager and bindings.
void CreateAccountAndOnlineRecords();
// Once per frame: statistics, leaderboards and the tomb board.
void UpdateSaveServices(float p_fFrameTime);
} // namespace Saves
