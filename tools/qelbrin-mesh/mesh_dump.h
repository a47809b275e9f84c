#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Prints a mesh file's chunks, header, materials, nodes, bones, packets and
// CPU-mesh parts with their role flags. Every field is checked against the
// chunk it sits in. Returns false (after saying why) for a damaged file.
bool DumpMeshFile(const std::vector<uint8_t>& p_aBytes, std::string& p_rOut);
