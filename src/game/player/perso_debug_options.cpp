/*
 * Keeps one set of switches for the whole process; the setter replaces all of them.
 */
#include "game/player/perso_debug_options.h"

namespace
{
SPersoDebugOptions g_PersoDebugOptions;
} // namespace

const SPersoDebugOptions& GetPersoDebugOptions()
{
    return g_PersoDebugOptions;
}

void SetPersoDebugOptions(const SPersoDebugOptions& p_rOptions)
{
    g_PersoDebugOptions = p_rOptions;
}
