#pragma once

// The environment modules as the game runs them: their places in the effects
// manager's fixed order, the per-frame lighting and rain preparation of the
// level update, the values other effects read from them, and the hand-over of
// hour, day and weather to and from the player's save record.

#include <cstdint>

struct SFxModuleHooks;
namespace Saves
{
struct SPlayerRecord;
}

// Fills the clock, weather, night fog, rain and water-level entries.
void InstallEnvironmentFxHooks(SFxModuleHooks& p_rHooks);
// Gives the effects that read the light of the hour, the storm and the
// water levels their sources, and registers the water-level boxes with the
// level-object factory. Called once at start-up.
void InstallEnvironmentSources();

// The level update, right after the effects: lighting and fog of the hour,
// then the rain's vertex jobs.
void UpdateEnvironmentFrame();
// Hands the frame's day/night and weather values to the special materials.
void PublishMaterialEnvironment();
// After the frame's jobs have ended: the rain's draw items.
void SubmitEnvironmentDraw();

// Hour, day and weather of the running level into a player record, and back
// when a record is applied at level start. Reading refuses a non-finite hour.
void WriteEnvironmentSave(Saves::SPlayerRecord& p_rRecord);
bool ApplyEnvironmentSave(const Saves::SPlayerRecord& p_rRecord);
