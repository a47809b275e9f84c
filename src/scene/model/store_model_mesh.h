// A level model's drawn faces laid out once for the device: one vertex per
// distinct corner (model vertex, texture pair, colour), kept in the space of
// the node that holds it together with that node's slot in the model's node
// palette, and the triangles grouped by part (one texture record: material
// and view mask) so that each part is one indexed draw. An instance draws
// every part with its node matrices as the palette: a pose changes nothing
// in the buffers, so they are made when the level loads and freed when it
// closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SLevelModel;
struct SMatrix34;
class CInstance_Polygonal;

struct SStoreMeshVertex
{
    float m_afPosition[3] = {0, 0, 0}; // in the node's space
    float m_afNormal[3] = {0, 1, 0};
    uint32_t m_nColour =
        0xFFFFFFFFu; // A8R8G8B8: the vertex colour factors (plain parts: times the face colour)
    float m_afUv[2] = {0, 0};
    uint32_t m_nPaletteSlot = 0; // into SStoreModelMesh::m_anPalette
};

struct SStoreMeshPart
{
    int32_t m_nMaterial = -1;           // the level's material (texture bank entry); -1 plain
    uint32_t m_nNodeMask = 0xFFFFFFFFu; // the record's visibility mask, met by the instance's node mask
    int32_t m_nRecord = 0;              // the texture record it comes from
    uint32_t m_nFirstIndex = 0;
    uint32_t m_nIndexCount = 0; // three per triangle
    // Texture pairs projected from another node each frame: the buffers
    // cannot hold them (their pairs are left 0).
    bool m_bProjected = false;
};

struct SStoreModelMesh
{
    std::vector<SStoreMeshVertex> m_aVertices;
    std::vector<uint16_t> m_anIndices;
    std::vector<SStoreMeshPart> m_aParts;
    std::vector<int32_t> m_anPalette; // node numbers (1-based), one per slot
    int32_t m_nDroppedTriangles = 0;  // corners outside the drawn nodes' vertices

    bool IsEmpty() const { return m_anIndices.empty(); }
};

// At most this many node slots per model: what a part's bone list holds.
constexpr int32_t kStoreMeshMaxPalette = 64;

// Lays the model's texture records out as above. False (with the reason)
// when the model cannot be drawn from buffers: more corners than 16-bit
// indices reach or more drawn nodes than the palette holds; the mesh is then
// empty and the model keeps being drawn from its transformed vertices. A
// model without records gives an empty mesh and true.
bool BuildStoreModelMesh(const SLevelModel& p_rModel, SStoreModelMesh& p_rOut, std::string* p_pWhy = nullptr);

// The instance's node matrices in palette order (as its last evaluated pose
// gives them; identity for a node without one). Returns the slots written.
int32_t GetStoreMeshPalette(const CInstance_Polygonal& p_rInstance, const SStoreModelMesh& p_rMesh,
                            SMatrix34* p_pOut, int32_t p_nCapacity);
