// A world a benchmark owns, made the process's current world
// (g_pVantorWorld) only while the benchmark runs. The current world belongs
// to the level flow, whose close deletes it: a benchmark's own world left
// there would be deleted by the next level benchmark and again by its owner.
#pragma once

#include "scene/world/vantor_world.h"

class CCurrentWorldScope
{
  public:
    explicit CCurrentWorldScope(CVantorWorld* p_pWorld) : m_pWorld(p_pWorld) { g_pVantorWorld = p_pWorld; }
    ~CCurrentWorldScope()
    {
        if (g_pVantorWorld == m_pWorld)
            g_pVantorWorld = nullptr;
    }
    CCurrentWorldScope(const CCurrentWorldScope&) = delete;
    CCurrentWorldScope& operator=(const CCurrentWorldScope&) = delete;

  private:
    CVantorWorld* m_pWorld;
};
