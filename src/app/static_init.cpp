#include "app/static_init.h"

#include <cstdlib>

#include "app/general_config.h"
#include "input/input_snapshot.h"
#include "render/engine/engine_log.h"

namespace
{
bool g_bStaticGlobalsDone = false;

void CloseStaticGlobals()
{
    SarvelEngine::CloseLogChannels();
}
} // namespace

void InitStaticGlobals()
{
    if (g_bStaticGlobalsDone)
        return;
    g_bStaticGlobalsDone = true;
    // The engine log channel "debug.log" (unbuffered) and the engine log
    // ("engine.log"); every channel is closed at exit.
    SarvelEngine::OpenLogChannel("debug.log", 0);
    SarvelEngine::OpenEngineLog();
    std::atexit(&CloseStaticGlobals);
    // The input snapshot exists before any device reads it.
    CInputSnapshot::Get();
}
