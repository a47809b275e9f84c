// The ragdoll side file of a model source: IN.ragdoll beside IN.gltf. One
// piece per line (blank lines and lines starting with # are skipped):
//   piece BONE PARENT SHAPE AX AY AZ BX BY BZ RADIUS MASS LIMIT
// BONE is the node the piece follows, PARENT the bone of the piece it is
// held to ("-" for the one root piece); SHAPE is box (centred on A, half
// sizes B), sphere (centred on A, RADIUS) or capsule (from A to B, RADIUS);
// points are in the bone's space, in the source's frame (metres, y up);
// MASS is the piece's mass, LIMIT the joint's angular limit in degrees on
// every axis (0..180). The import turns it into the mesh file's frame.
#pragma once

#include <map>
#include <string>

#include "render/engine/mesh_ragdoll.h"

// False (with a message) for a line that does not parse, an unknown bone or
// parent, a second root or none; then nothing is written.
bool ReadRagdollSource(const std::string& p_sText, const std::map<std::string, int32_t>& p_rNodeByName,
                       SarvelEngine::SMeshRagdoll& p_rOut, std::string& p_rError);
