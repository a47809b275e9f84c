#pragma once

// The level's static scenery stream (the level path + ".std", or ".sts" in
// colour mode 0): meshes made of parts, each part drawn with one group of the
// level's texture bank. Read once when the level loads into one vertex buffer
// and one index buffer per mesh, drawn by the render frame's static-mesh pass
// while the static-mesh switch is set.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Gpu
{
class CBuffer;
}
class CVantorRasterizer;

constexpr int32_t kStaticMeshMaxMeshes = 65536;
constexpr int32_t kStaticMeshMaxParts = 4096;          // parts of one mesh
constexpr int32_t kStaticMeshMaxPartVertices = 65536;  // indices are 16-bit, relative to the part
constexpr int32_t kStaticMeshMaxStrips = 1 << 20;      // strips of one part
constexpr uint32_t kStaticMeshVertexBytes = 24;

// One vertex as the device buffer holds it: position, ARGB colour, u, v.
struct SStaticMeshVertex
{
    float m_fX, m_fY, m_fZ;
    uint32_t m_nColor;
    float m_fU, m_fV;
};
static_assert(sizeof(SStaticMeshVertex) == kStaticMeshVertexBytes, "24-byte vertices");

struct SStaticMeshPart
{
    int32_t m_nTextureGroup = 0;
    int32_t m_nVertexCount = 0;
    int32_t m_nTriangleCount = 0;
    int32_t m_nZero = 0;
};

struct SStaticMesh
{
    Gpu::CBuffer* m_pVertexBuffer = nullptr;
    Gpu::CBuffer* m_pIndexBuffer = nullptr;
    int32_t m_nTriangleCount = 0;
    int32_t m_nVertexCount = 0;
    int32_t m_nPartCount = 0;
    SStaticMeshPart* m_pParts = nullptr;
};

// A part as read from the stream, before it goes to the device buffers.
struct SStaticStreamPart
{
    int32_t m_nTextureGroup = 0;
    std::vector<SStaticMeshVertex> m_aVertices;
    std::vector<uint16_t> m_aIndices;  // three per triangle, relative to the part's first vertex
};
struct SStaticStreamMesh
{
    std::vector<SStaticStreamPart> m_aParts;
};

// Reads a whole stream. False with a message when the stream is malformed
// (a count past its table or the file, a strip shorter than two indices, an
// index past its part's vertices, an index count that is not the strips'
// total); the meshes are then left empty.
bool ReadStaticMeshStream(const uint8_t* p_pData, size_t p_nSize, int32_t p_nColorMode,
                          std::vector<SStaticStreamMesh>* p_pMeshes, std::string* p_pMessage);
// The colour of a vertex from its stored word, by colour mode (2 draws random numbers).
uint32_t ConvertStaticMeshColor(uint32_t p_nStored, int32_t p_nColorMode, const float p_afPosition[3]);
// Appends the triangles of one strip (none for a strip of two).
void AppendStripTriangles(const uint32_t* p_pIndices, int32_t p_nLength, std::vector<uint16_t>* p_pTriangles);

class CVantorMeshManagerD3D
{
  public:
    // Opens path + ".std" (colour mode not 0) or ".sts" (colour mode 0),
    // compressed twins allowed; becomes the current manager when the file opened.
    CVantorMeshManagerD3D(const char* p_szPath, int32_t p_nColorMode);
    // From memory (tests and tools); always becomes the current manager.
    CVantorMeshManagerD3D(const uint8_t* p_pData, size_t p_nSize, int32_t p_nColorMode);
    virtual ~CVantorMeshManagerD3D();
    CVantorMeshManagerD3D(const CVantorMeshManagerD3D&) = delete;
    CVantorMeshManagerD3D& operator=(const CVantorMeshManagerD3D&) = delete;

    // With the draw flag, draws the listed meshes. The caller sets the vertex
    // format and stage 0's colour operation. Ids outside the mesh table are
    // skipped and counted.
    void Draw(int32_t p_nCount, const int32_t* p_pIds, int32_t p_bDraw, int32_t p_bBlended);

    int32_t GetColorMode() const { return m_nColorMode; }
    int32_t GetMeshCount() const { return m_nMeshCount; }
    const SStaticMesh* GetMesh(int32_t p_nId) const;
    // False when the stream was refused or its buffers could not be made.
    bool IsValid() const { return m_bValid; }
    const std::string& GetMessage() const { return m_sMessage; }
    // Mesh ids refused by Draw so far.
    int32_t GetRefusedIdCount() const { return m_nRefusedIds; }

  private:
    void Build(const uint8_t* p_pData, size_t p_nSize);
    void Release();

    int32_t m_nColorMode = 1;
    int32_t m_nMeshCount = 0;
    SStaticMesh* m_pMeshes = nullptr;
    bool m_bValid = true;
    std::string m_sMessage;
    int32_t m_nRefusedIds = 0;
};

// The current manager (null while no stream is loaded).
extern CVantorMeshManagerD3D* g_pVantorMeshManager;
// The static-mesh switch: the render frame's static-mesh pass runs only while
// it is set (0 at start; nothing in the game sets it).
extern uint8_t g_bStaticMeshSwitch;

// The render frame's static-mesh pass: each enabled player view from 3 down
// to 0 draws the world's static-mesh entries that hold its bit. Nothing when
// the switch is off; the meshes are skipped while no stream is loaded.
void DrawStaticMeshPass(CVantorRasterizer* p_pRaster);
// The same views and states whatever the switch: the deferred level frame
// draws the level's static scenery (the world's drawn faces) this way inside
// its geometry pass.
void DrawStaticMeshViews(CVantorRasterizer* p_pRaster);
// Enters every mesh of the stream in the rasterizer's static-mesh list, seen
// by every view (the level's drawn faces are meant to show wherever the
// camera stands). A stream longer than the list enters its first entries.
void RegisterStaticMeshesForAllViews(const CVantorMeshManagerD3D& p_rMeshes);
// Lets the rasterizer's DrawStaticMeshes reach the current manager (done by
// the manager's constructor; harmless to repeat).
void RegisterStaticMeshDrawer();
