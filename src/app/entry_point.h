#pragma once

// The program's entry: installs the crash handler, then runs the game and
// returns the process exit code (0 for a normal quit and for a second copy,
// 1 when start-up fails). The folder options (--data, --user-dir) must be
// taken out of argv and applied before.
int WinMainEntry(int p_nArgc, char** p_aArgv);
int WinMainBody(const char* p_szCommandLine);
// Constructs and initialises the main game; returns 1.
int CreateMainGame();

// Test hooks read from the environment (never set by the game itself):
// QELBRIN_TEST_CRASH=1 faults once the log is open, and
// QELBRIN_QUIT_AFTER_FRAMES=N asks the main game to quit after N frames,
// QELBRIN_TEST_MENU_KEYS="N:Escape,M:Return" presses each key (an SDL key
// name) for one frame at the Nth frame of the menu frame mode,
// QELBRIN_MENU_TEXT_TRACE=1 logs, once per text, how many glyph quads of
// each menu text reached the draw list, and QELBRIN_FIRST_FRAME_REPORT=1
// writes "First frame presented" on stderr once the first drawn frame of any
// screen (the start-up screen) has gone to the window, and "Title screen
// presented" once the first frame of the rendering thread (the title screen)
// has (the start-up benchmark times the game to both).
