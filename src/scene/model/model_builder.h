// Small models made of shape primitives for the level tool and the tests: a
// box (collision, bounding or drawable node) and a door that swings about
// its hinge with one yaw animation. Node names go to the mesh blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/model/model_store_file.h"

// The index of a named block, added when missing.
uint32_t AddMeshBlock(SMeshBlockFile& p_rBlocks, const std::string& p_sName);

// A node of 8 box vertices (centre at the box's middle); with faces, six
// quads. Returns the node number (1-based). Links are left to the caller.
int32_t AddBoxNode(SInsModel& p_rModel, SMeshBlockFile& p_rBlocks, const std::string& p_sName, uint32_t p_nKind,
                   const float p_afMin[3], const float p_afMax[3], bool p_bFaces);
// A node without vertices (a bone or an in-between node).
int32_t AddEmptyNode(SInsModel& p_rModel, SMeshBlockFile& p_rBlocks, const std::string& p_sName, uint32_t p_nKind);

struct SYawKey
{
    float m_fTime;    // key-time units
    float m_fDegrees; // about +y
};
// Rotation keys of a node, one list per animation of the model (an empty
// list: no keys in that animation).
void SetYawTracks(SInsModel& p_rModel, SInsNode& p_rNode, const std::vector<std::vector<SYawKey>>& p_aAnimations);

// A door: a bone "door" turning by the given yaw over the given seconds
// (30 key-time units), its collision box "door_col", a trigger-volume node
// "door_trig" (list 3), an in-between node "~mid" and an 8-vertex bounding
// node "door_box".
SInsModel MakeDoorModel(SMeshBlockFile& p_rBlocks, float p_fWidth, float p_fHeight, float p_fSeconds,
                        float p_fDegrees);
// A box model: one node of the given kind (1 collision, 0 drawable) with faces.
SInsModel MakeBoxModel(SMeshBlockFile& p_rBlocks, const std::string& p_sName, uint32_t p_nKind,
                       const float p_afHalf[3]);

// A drawn box: a node of kind 0 with the box's 8 vertices (colour factors
// 255) and, in the model's texture records, its 12 triangles: the four sides
// in the first material's record, top and bottom in the second's (the first
// again when only one is given; -1 draws plain white). Returns the node number.
int32_t AddDrawnBox(SInsModel& p_rModel, SMeshBlockFile& p_rBlocks, const std::string& p_sName, const float p_afMin[3],
                    const float p_afMax[3], const std::vector<int32_t>& p_anMaterials);

SInsInstance MakeInstance(uint32_t p_nId, float x, float y, float z, float p_fYawDegrees = 0.0f);
