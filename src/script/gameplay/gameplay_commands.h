// The gameplay commands (messages 1000-1499 of the level scripts), their
// refusal reports and the random-item requests some of them store.
#pragma once

#include <cstdint>

struct SScriptMessage;

// Level-object type number -> NPC kind (-1 for a type without one).
int32_t NpcTypeToKind(int32_t p_nType);

// One AddItemWithRandomPos request (command 1040).
struct SRandomItemRequest
{
    int32_t m_nItem = -1;
    int32_t m_nInstance = -1; // the polyline instance
    float m_fSpacing = 0.0f;
    int16_t m_nPoints = 0;
    int16_t m_nCountMin = 0;
    int16_t m_nCountMax = 0;
};
constexpr int32_t kMaxRandomItems = 256;

struct SGameplayCommandStats
{
    uint32_t m_nRefused = 0;     // commands whose receiver is not in the game yet
    uint32_t m_nBadArgument = 0; // commands naming an instance or a handle that does not exist
};
SGameplayCommandStats& GetGameplayCommandStats();
void ResetGameplayCommandStats();

// A diagnostic of a command or a rule: the error box while boxes are shown,
// the log afterwards (level scripts run long after start-up).
void ReportGameplayError(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));
// "Gameplay command %d refused: no <receiver> yet", rate-limited per code.
void ReportRefusedCommand(int32_t p_nCode, const char* p_szReceiver);
