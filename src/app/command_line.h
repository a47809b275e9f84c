#pragma once

#include <cstdint>

// The lobby to join given by "+connect_lobby <id>" (0 = none), kept until the
// online layer takes it.
extern uint64_t g_nPendingLobbyJoin;

// Scans the command line for "+connect_lobby <id>": the character after the
// keyword is always skipped, then blanks, then an unsigned decimal id. A
// non-zero id is stored as the pending join and handed to the main game;
// returns it (0 when none was found).
uint64_t ParseCommandLine(const char* p_szCommandLine);
