// Instances made while a level runs (pooled characters, the other machine's
// player): they take the ids just beyond the level's own world instances.
#pragma once

#include <cstdint>

class CVantorWorld;
class CVantorInstance;

// How many ids beyond the level's own instances the run-time ones may take.
constexpr int32_t kWorldRunTimeInstances = 1024;

// Takes an instance made while the level runs into the world's table at its
// id's index, which lies beyond the level's own instances (the table's
// capacity) and less than kWorldRunTimeInstances past them; the table grows
// to hold it (with empty entries before it when ids were passed over), and
// the world then owns it as any other. False, nothing done, for an index
// outside that range or already taken, or while reserved ids wait for the
// table.
bool AddRunTimeInstance(CVantorWorld& p_rWorld, CVantorInstance* p_pInstance);
