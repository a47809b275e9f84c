// Builds a world's files from polygons: faces with their planes, zones, the
// vertex table, collision cells found through a binary cell tree, the
// neighbour links between cells and the placement cells. The content tool and
// the tests use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vector3.h"
#include "scene/world/world_file.h"

// Faces one build takes at most (a height field of 1000 x 1000 squares; the
// build needs about 0.5 KB a face).
constexpr int32_t kWorldMaxBuildFaces = 2000000;

struct SWorldBuildOptions
{
    int32_t m_nMaxFacesPerCell = 16;
    int32_t m_nMaxDepth = 24;
    // Depth of the tree nodes that become placement cells (0: one cell).
    int32_t m_nPlacementDepth = 0;
    // Room left around the geometry by the outer cells.
    float m_fMarginSide = 1000.0f;
    float m_fMarginUp = 2000.0f;
    float m_fMarginDown = 100.0f;
};

class CWorldBuilder
{
  public:
    // A flat, convex polygon wound counter-clockwise seen from its front (the
    // side its normal points to). False, with the reason, when it is
    // degenerate, not flat, not convex, crosses itself or would pass the
    // level's face limit.
    bool AddPolygon(const std::vector<SVector3>& p_avPoints, int32_t p_nMaterial, int32_t p_nZone, std::string* p_pWhy);
    // A solid box: six faces, normals outward.
    bool AddBox(const SVector3& p_rMin, const SVector3& p_rMax, int32_t p_nMaterial, int32_t p_nZone,
                std::string* p_pWhy);
    // A solid wedge over the rectangle [x0, x1] x [z0, z1] standing on y0:
    // its top rises along +x from y0 + h0 at x0 to y0 + h1 at x1.
    bool AddRamp(float p_fX0, float p_fX1, float p_fZ0, float p_fZ1, float p_fY0, float p_fH0, float p_fH1,
                 int32_t p_nMaterial, int32_t p_nZone, std::string* p_pWhy);
    // A height field of (nx + 1) x (nz + 1) heights, row by row along x, two
    // upward triangles per square.
    bool AddHeightField(const SVector3& p_rOrigin, float p_fStep, int32_t p_nX, int32_t p_nZ,
                        const std::vector<float>& p_afHeights, int32_t p_nMaterial, int32_t p_nZone,
                        std::string* p_pWhy);

    int32_t GetFaceCount() const { return static_cast<int32_t>(m_aFaces.size()); }
    bool Build(const SWorldBuildOptions& p_rOptions, SWorldGeometryFile& p_rGeometry, SVisibilityFile& p_rVisibility,
               std::string& p_rWhy) const;

  private:
    struct SFace
    {
        std::vector<SVector3> m_av;
        float m_afPlane[4];
        int32_t m_nMaterial;
        int32_t m_nZone;
    };
    std::vector<SFace> m_aFaces;
};
