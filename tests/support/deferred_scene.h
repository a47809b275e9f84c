#pragma once

// Scenes for the deferred frame's image tests and benchmarks: one-packet
// mesh files built in code (a flat quad, a cube, a skinned strip of any
// number of bones, every triangle given both windings), placements, and a
// perspective camera handed to the engine.

#include <cstdint>
#include <string>
#include <vector>

#include "render/engine/matrix.h"

namespace DeferredScene
{

// A quad of half size 1 in the xz plane (y = 0), normal up.
std::vector<uint8_t> BuildGroundMesh(const std::string& p_sMaterial);
// A cube of half size 1.
std::vector<uint8_t> BuildCubeMesh(const std::string& p_sMaterial);
// A strip 20 wide standing on y = 0, p_nBones segments of p_fSegment each
// along +y, bone i carrying segment i; the joint rows are shared half and
// half by the two bones they join.
std::vector<uint8_t> BuildSkinnedStripMesh(const std::string& p_sMaterial, int32_t p_nBones, float p_fSegment);

// Uniform scale s and a move.
SMatrix34 Placement(float p_fScale, float p_fX, float p_fY, float p_fZ);
// A quarter turn about z around the point (0, p_fJointY, 0), towards -x.
SMatrix34 QuarterTurnAbout(float p_fJointY);

// A left-handed view from the eye to the target, 60 degrees of height,
// near 10 and far 15000, for a screen of the given size; also engine view 0.
void SetCamera(const float p_afEye[3], const float p_afAt[3], int32_t p_nWidth, int32_t p_nHeight);

bool WriteFile(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes);

} // namespace DeferredScene
