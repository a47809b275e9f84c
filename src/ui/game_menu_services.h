#pragma once

// What the game's menus ask of the rest of the game: sounds, the session's
// players, the main game's requests, the online session and saves, and game
// text. The base class answers as a game without any of them would (one
// local keyboard player, the menu level, storage that is always ready) and
// does nothing; the main game binds its own at start-up.

#include <cstdint>
#include <string>

class IGameMenuServices
{
public:
    virtual ~IGameMenuServices() = default;

    // Sounds. The voice is -1 when nothing plays.
    virtual int PlaySoundOutsideGameplay(int, float, float) { return -1; }
    virtual void PlayGameSound2D(int, float, float, float) {}
    virtual void StopGameSound(int) {}
    virtual bool IsSoundOutsideGameplay() const { return true; }

    // Session and platform.
    virtual int GetLocalPlayerCount() const { return 1; }
    // 0 keyboard and mouse, 1 a game pad.
    virtual int GetInputDeviceType(int) const { return 0; }
    virtual int GetPlatformVariant() const { return 0; }
    virtual int GetPadCount() const { return 4; }

    // Raw device pressures on the input layer's scale (1000 fully pressed):
    // a button of pad device n, a keyboard key 0..144 of the first keyboard,
    // a mouse input 0..17 of the first mouse. The base class reads the input
    // layer's devices.
    virtual float GetPadButtonPressure(int p_nPad, int p_nButton) const;
    virtual float GetKeyPressure(int p_nKey) const;
    virtual float GetMousePressure(int p_nInput) const;

    // Main game.
    virtual void RequestQuit(float) {}
    // (delay, level-table index, level kind, frame mode after the load, menu
    // opened after it, -1, level flag, extra value).
    virtual void RequestLevelChange(float, int, int, int, int, int, int, int) {}
    virtual void PlayVideo(int) {}
    virtual void SetGameType(int) {}
    virtual bool GetTwoPlayerFlag() const { return false; }
    // The level-table index of the level in memory (1 the menu level).
    virtual int GetLoadedLevel() const { return 1; }
    virtual int GetLanguage() const { return 7; }
    // Stores the difficulty (0..4) in the game and in the options.
    virtual void SetDifficulty(int) {}
    virtual void ResetQuestTable() {}
    // The one-shot-escape run: a fresh run, and the carried run of player 0's
    // record taken back (island order and current island).
    virtual void StartNewEscapeRun() {}
    virtual void RestoreEscapeRun() {}
    // The run's island (level-table index) at an index 0..2, and its index 0..3.
    virtual int GetEscapeIsland(int) const { return -1; }
    virtual int GetEscapeIslandIndex() const { return 0; }
    // The level session's current story slot (-1 none).
    virtual int GetStorySlot() const { return -1; }
    // The saved-game manager: ready, a read (character saves, level save or
    // -1, challenge flag), the options and character saves read again, and
    // the level-save buffer reset or taken from the save transfer (client).
    virtual bool IsSaveManagerReady() const { return true; }
    virtual void LoadSaves(bool, int, bool) {}
    virtual void ReloadOptionsAndCharacters() {}
    virtual void ResetLevelSaveBuffer() {}
    virtual void CopyReceivedLevelSave(int) {}
    virtual bool IsSaveTransferActive() const { return false; }
    virtual bool IsSaveTransferFinished() const { return false; }
    virtual bool IsHostOrOffline() const { return true; }
    // The platform's overlays and statistics.
    virtual void ShowAchievementsOverlay() {}
    virtual void ReportSystemStats() {}
    // The agreed online game configuration's challenge byte (0 any).
    virtual int GetOnlineChallengeByte() const { return 0; }
    // Loads the menu level and opens this menu afterwards.
    virtual void RequestMenuLevel(int) {}
    virtual void SetFrameMode(int) {}
    virtual int GetGameType() const { return 0; }
    virtual bool IsMenuLevel() const { return true; }
    virtual bool IsOneShotEscapeLevel() const { return false; }
    virtual bool IsTowerDefenseLevel() const { return false; }
    virtual bool IsStoryLevel() const { return false; }
    virtual bool GetOnlineGameFlag() const { return false; }
    virtual void SetTwoPlayerFlag(bool) {}
    virtual void ResetCharactersForNewGame() {}
    // Writes the controls record to its file and rebuilds the pad manager's
    // bindings from it.
    virtual void SaveControlBindings();
    // Writes the options file (the options record as it stands).
    virtual void SaveOptions() {}
    // The factor every mouse cursor moves by.
    virtual void SetPointerSensitivity(float) {}

    // Online session and saves.
    virtual bool IsOnline() const { return false; }
    virtual void LeaveRoom() {}
    virtual void Disconnect() {}
    virtual void SwapControllers(int, int) {}
    virtual void SetStoreReceived(int) {}
    virtual bool IsFirstConditionMet() const { return true; }
    virtual bool IsSecondConditionMet() const { return true; }

    // Other screens reached by the dialog (the online screen, the skill tree).
    virtual int GetOnlineDisplayState() const { return 0; }
    // The platform's user service: 3 when it is there, 0 or 2 while it is missing.
    virtual int GetPlatformUserStatus() const { return 3; }
    virtual void ShowOnlineSettings() {}
    virtual void ResetSkillsAndReopen() {}

    // Whether the menus show their input prompts (pad glyphs on buttons).
    virtual bool ShowMenuPrompts() const { return false; }
    // The main game's frame mode: 0 the menu frame.
    virtual int GetFrameMode() const { return 0; }
    // The platform table's prompt glyph of a row: a sprite region (-1 none)
    // and the glyph as game text (empty none).
    virtual int GetPlatformGlyph(int) const { return -1; }
    virtual std::u16string GetPlatformGlyphText(int) const { return {}; }
    // The resource id of a row of the platform's text and picture table (0 none).
    virtual int GetPlatformTextId(int) const { return 0; }

    // A local player's character as the status panel shows it; false when
    // the player has none.
    struct SPlayerStatus
    {
        float m_fHealth = 0.0f;
        float m_fMaxHealth = 0.0f;
        float m_afGauge[3] = {};       // 0..1
        bool m_abUnlocked[3] = {};
        float m_fWarningLevel = 0.5f;
    };
    virtual bool GetPlayerStatus(int, SPlayerStatus&) const { return false; }

    // Game text: a text id's string, and a string's size at a font size.
    virtual std::u16string GetText(int p_nTextId) const;
    // 8-bit text (the game's code page) as game text, at most p_nMax
    // characters: each byte through the bank's character map, so a colon or
    // a bracket gets its own glyph. Without a loaded map the characters pass
    // through unchanged (no bank: tests and tools).
    virtual std::u16string ConvertCodePage(const char* p_szText, size_t p_nMax) const;
    virtual void MeasureText(int p_nFont, const std::u16string& p_sText, float p_fSize, float& p_rWidth,
                             float& p_rHeight) const;
    // Draws text with its top-left corner at (x, y).
    virtual void DrawText(int, const std::u16string&, float, float, float, uint32_t, int, int) {}
    // The same with an outline of the given width (a fraction of the size)
    // and colour around each glyph; without fonts, the plain text.
    virtual void DrawTextOutlined(int p_nFont, const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize,
                                  uint32_t p_nColor, float, uint32_t, int p_nMode, int p_nLayer)
    {
        DrawText(p_nFont, p_sText, p_fX, p_fY, p_fSize, p_nColor, p_nMode, p_nLayer);
    }
};

// The bound services, never null (the base class when none is bound).
IGameMenuServices& GetGameMenuServices();
// Null binds the base class again.
void SetGameMenuServices(IGameMenuServices* p_pServices);
