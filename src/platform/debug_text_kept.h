#pragma once

// Whether AddDebugText (platform/log.h) keeps its lines, on at start. The game
// turns it off while nothing shows them, so that the frame's lines are not
// formatted.
void SetDebugTextKept(bool p_bKept);
bool IsDebugTextKept();
