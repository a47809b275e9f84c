#pragma once

#include <cstdint>

namespace SarvelEngine
{

// The next model handle for a model built in memory (as a mesh file's load
// would take it, and freed with the level's models), or -1 when the model
// table is full.
int32_t ClaimMeshHandle();

} // namespace SarvelEngine
