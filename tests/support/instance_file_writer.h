#pragma once

// Writers of the level's scenery and light files (".cin", ".cli", ".li2"),
// byte for byte what the readers of scene/instances/instance_files.h take,
// and small box models for the render-instance and collision tests.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/instances/instance_files.h"

namespace InstanceTest
{

std::vector<uint8_t> WriteCinFile(const SCinFile& p_rFile);
std::vector<uint8_t> WriteCliFile(const SCliFile& p_rFile);
std::vector<uint8_t> WriteLi2File(const SLi2File& p_rFile);
bool SaveBytes(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes);

// One part of a box model: its name (the prefix gives its role) and corners.
struct SBoxPart
{
    std::string m_sName;
    std::array<float, 3> m_afMin;
    std::array<float, 3> m_afMax;
};
// A model without drawable packets: node "root" and one CPU-mesh part per box.
std::vector<uint8_t> BuildBoxModel(const std::vector<SBoxPart>& p_aParts);

// The sample level's light file: ambient (1, 0.5, 0), a point light at file
// position (1, 2, 3), a spot and one record of the unused type.
SLi2File SampleLightFile();

} // namespace InstanceTest
