#pragma once

// The in-game overlays inside the main game: the warning pop-ups (shown over
// every frame), the subtitles of the videos, the HUD and the gameplay music
// of the open level, and the network error line's font.

#include <cstdint>

class MainGame;
class CHud;
class IHudSession;
namespace Network
{
struct SErrorDisplay;
struct SErrorLineFont;
struct SSaveSyncDisplay;
}

// Start-up: the warning manager with the main game as its host, the
// subtitle services, the network and save displays, the controls record for
// the prompts (the level flow opens each level's overlays).
void CreateGameOverlays(MainGame& p_rGame);
void DestroyGameOverlays();
// The HUD and the music selector of a level (the level flow opens them with
// each level it loads and closes them with it).
void OpenLevelOverlays(int32_t p_nLevel);
void CloseLevelOverlays();
// Once a frame, after the frame mode's work: every shown warning.
void UpdateWarnings(float p_fTimeStep);
// Once a gameplay frame: the music check, then the HUD's panels and overlays.
void UpdateLevelMusic();
void DrawLevelHud();
// The font the network error line measures and draws with.
const Network::SErrorLineFont& GetErrorLineFont();
// A matchmaking error on the custom warning: its game text when the bank has
// one with characters, else the generic text and the error's code.
void ShowNetworkError(const Network::SErrorDisplay& p_Display);
// The room search gave up without a room.
void ShowNoRoomFound();
// The save transfer's progress and refusals on the warnings.
void FillSaveSyncDisplay(Network::SSaveSyncDisplay& p_rDisplay);
// The HUD's view of the level session (a stand-in until the level session
// and the characters answer it).
IHudSession* GetHudSession();
