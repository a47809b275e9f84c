// Imports a model with its animations into the level model store's files:
// "<base>.mb2" (node names) and "<base>.ins" (one model, no instances).
#pragma once

// 0 on success, 1 with a message naming the file.
int ImportLevelModel(const char* p_szIn, const char* p_szBase);
