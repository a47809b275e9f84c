// A level model as the instances share it: nodes with their tracks, the
// animations, vertices, faces and the drawing geometry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vector3.h"
#include "scene/model/model_geometry.h"
#include "scene/model/node_tracks.h"

// Node kinds (low byte of the flags word).
constexpr uint8_t kNodeKindCollision = 1;
constexpr uint8_t kNodeKindNotBone = 0x80;
// Limits of one model and of a level.
constexpr int32_t kMaxLevelModels = 2048;
constexpr int32_t kMaxModelNodes = 512;
constexpr int32_t kMaxModelLights = 32;
constexpr int32_t kMaxAnimatedTextures = 16;
constexpr int32_t kMaxCollisionNodeVertices = 63;
constexpr int32_t kMaxCollisionFaceVertices = 16;
constexpr int32_t kMaxCustomKeys = 256;

struct SLevelModelFace
{
    uint32_t m_nFirstValue = 0;
    int32_t m_nVertexCount = 0;
    float m_afPlane[4] = {1, 0, 0, 0}; // normal, d: n.p + d = 0 on the plane
    int32_t m_nFirstIndex = 0;          // into the model's face indices
};

struct SLevelModelLight
{
    uint8_t m_abColour[3] = {0, 0, 0}; // R, G, B
    float m_fIntensity = 0.0f;
    float m_fRange = 0.0f;
};

struct SLevelModelNode : STrackNode
{
    uint8_t m_nKind = 0;
    int32_t m_nMeshBlock = -1;
    int32_t m_nFaceCount = 0;
    float m_afVariant[2] = {0, 0};
    int32_t m_nVertexCount = 0;
    int32_t m_nFirstVertex = 0;
    SVector3 m_vCentre = {0, 0, 0}; // the rest position
    uint32_t m_anKept[3] = {0, 0, 0};
    int32_t m_nParent = -1; // record index
    bool m_bHasOptimisation = false;
    std::vector<uint32_t> m_anOptimisation;
    float m_fRadius = 0.0f;
    SVector3 m_vMean = {0, 0, 0};
    int32_t m_nFirstFace = 0;
    std::string m_sName; // the mesh block's text; "~" first: in-between node

    bool IsInBetween() const { return !m_sName.empty() && m_sName[0] == '~'; }
};

struct SLevelModelAnimation
{
    int32_t m_nFrames = 0;   // length in key-time units
    int32_t m_nDuration = 0; // seconds x 4096
};

struct SLevelModel
{
    int32_t m_nReferenceCount = 0;
    int32_t m_nNodeCount = 0;
    std::vector<SLevelModelNode> m_aNodes; // node number k is m_aNodes[k - 1]
    int32_t m_nFirstNode = 1;
    std::vector<SLevelModelAnimation> m_aAnimations;
    std::vector<SVector3> m_avPositions, m_avNormals, m_avThirds;
    std::vector<SLevelModelFace> m_aFaces;
    std::vector<uint16_t> m_anFaceIndices;
    std::array<std::vector<uint32_t>, 7> m_aLists;
    uint32_t m_nList6Extra = 0;
    uint32_t m_anValues[2] = {0, 0};
    SModelGeometry m_oGeometry;
    std::vector<SLevelModelLight> m_aLights;
    std::vector<int32_t> m_anAnimatedTextures;
    std::vector<SAnimKey> m_aCustomKeys; // at most kMaxCustomKeys
    // Node lists (record indices) taken from the nodes: visible meshes (a
    // mesh block that is not empty), collision nodes (kind 1), the bounding
    // node (the first node with exactly 8 vertices and kind 0x80), the
    // shape nodes (flag 0x10).
    std::vector<int32_t> m_anVisibleMeshes;
    std::vector<int32_t> m_anCollisionNodes;
    std::vector<int32_t> m_anShapeNodes;
    int32_t m_nBoundingNode = -1;

    int32_t GetAnimationCount() const { return static_cast<int32_t>(m_aAnimations.size()); }
    const SLevelModelNode* GetNode(int32_t p_nNumber) const
    {
        return p_nNumber >= 1 && p_nNumber <= m_nNodeCount ? &m_aNodes[size_t(p_nNumber - 1)] : nullptr;
    }
};
