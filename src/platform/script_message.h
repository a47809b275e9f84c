// The numbered message record shared by scripts, game objects, the engine's
// instances and the message pump.
#pragma once

#include <cstdint>

struct SScriptMessage {
    int32_t m_nCode;
    int32_t m_nArgc;  // 0 to 10
    int32_t m_anArgs[10];
};
static_assert(sizeof(SScriptMessage) == 48, "SScriptMessage is a 48-byte record");
