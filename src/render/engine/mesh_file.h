#pragma once

// The mesh file: one polygonal model as a sequence of chunks (8-byte head:
// tag and payload size, little-endian), read into the model, CPU-mesh,
// hierarchy and material managers. Every count, offset and index is checked
// against what was read; a bad file gives an error code and no model.
//
// Layouts (offsets within a chunk's payload):
//   MSH1 (108 bytes): 4 centre (3 floats), 16 four floats and 32 four words
//     (passed on, not kept), 48 radius, 52 three model values, 96 packet count,
//     100 no-streams flag, 104 a value passed on.
//   MTN1: count, then per material a length byte (at most 127) and the name.
//   MTP1: count, then per material name length byte, name, folder length byte,
//     folder.
//   NNL1 and BNL1: count, then per name a 32-bit length including the
//     terminating zero (at most 128) and the bytes. NNL1 is followed by a
//     chunk (any tag) holding one signed 32-bit parent index per node.
//   BBL1: per bone of the BNL1 list, a 3x4 matrix and a vector (60 bytes).
//   CPU1 (168-byte header, then the name): 0 vertex count, 4 weights per
//     vertex, 8 face count, 12 index count, 16 position (4 floats), 32 four
//     weights, 48 four bone indices, 64 sphere radius, 68 three box axes,
//     104 half extents, 116 capsule half-axis, 128 capsule radius, 152
//     material index (-1 none), 156 initial flags, 160 collision mask, 164
//     name length (at most 127).
//   CST1: part index, stream type, two unused words, then the stream data:
//     6 vertices (4 floats each), 32 weights, 33 node indices (16-bit), 0x2000
//     face index list (16-bit), 0x2001 face starts (16-bit), 0x2002 face sizes
//     (bytes), 0x2003 face planes (4 floats each).
//   STR1: component code, type code, element count, vertex count, data (skipped).
//   PPK1 (108-byte header, then the palette and 0 or 1 32-byte records) and
//   DLOD (812-byte header, then the palette, the ranges and their data):
//     4 centre (3 floats), 16 value, 20 half extents (3 floats), 32 four bone
//     indices, 48 four words, 88 view mask, 92 material index, 96 palette
//     count (at most 64). PPK1: 100 record count; its record holds a level's
//     eight batch values (batch 1 triangle count, base vertex, vertex count;
//     batch 2 first triangle, triangle count, base vertex, vertex count;
//     batch 1 last triangle). DLOD: 100 range count (1 to 16), 104 sixteen
//     stream codes (-1 ends), 168 sixteen element type codes, 232 sixteen set
//     numbers, 296 sixteen scales, 552 sixteen biases (4 floats each), 808
//     vertex stride; per range a vertex count and a triangle count, then per
//     range its vertices (count x stride) and triangles (count x three 16-bit
//     indices, relative to the range's first vertex). Vertex elements are
//     interleaved in stream order, each in its plain layout.
//   PFL1 (optional, once, after every packet): the model's packet count, then
//     one flags word per packet in packet order. Without it every part's
//     flags word has all bits set. Bit 20 marks a fragment part: a piece an
//     exploding object's model flies apart into.
//   RGD1 (optional, once, after NNL1): the model's ragdoll (mesh_ragdoll.h).
//     Without it the model has none.

#include <cstddef>
#include <cstdint>

namespace SarvelEngine
{

constexpr uint32_t MakeMeshTag(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

constexpr uint32_t e_MeshTag_MSH1 = MakeMeshTag('M', 'S', 'H', '1');
constexpr uint32_t e_MeshTag_MTN1 = MakeMeshTag('M', 'T', 'N', '1');
constexpr uint32_t e_MeshTag_MTP1 = MakeMeshTag('M', 'T', 'P', '1');
constexpr uint32_t e_MeshTag_NNL1 = MakeMeshTag('N', 'N', 'L', '1');
constexpr uint32_t e_MeshTag_BNL1 = MakeMeshTag('B', 'N', 'L', '1');
constexpr uint32_t e_MeshTag_BBL1 = MakeMeshTag('B', 'B', 'L', '1');
constexpr uint32_t e_MeshTag_CPU1 = MakeMeshTag('C', 'P', 'U', '1');
constexpr uint32_t e_MeshTag_CST1 = MakeMeshTag('C', 'S', 'T', '1');
constexpr uint32_t e_MeshTag_STR1 = MakeMeshTag('S', 'T', 'R', '1');
constexpr uint32_t e_MeshTag_PPK1 = MakeMeshTag('P', 'P', 'K', '1');
constexpr uint32_t e_MeshTag_DLOD = MakeMeshTag('D', 'L', 'O', 'D');
constexpr uint32_t e_MeshTag_PFL1 = MakeMeshTag('P', 'F', 'L', '1');
constexpr uint32_t e_MeshTag_RGD1 = MakeMeshTag('R', 'G', 'D', '1');
constexpr uint32_t e_MeshTag_FEND = MakeMeshTag('F', 'E', 'N', 'D');

constexpr uint32_t kMeshHeaderSize = 108;
constexpr uint32_t kMeshPacketHeaderSize = 108;
constexpr uint32_t kMeshLodHeaderSize = 812;
constexpr uint32_t kMeshCPUPartHeaderSize = 168;
constexpr uint32_t kMeshBoneBindSize = 60;
constexpr uint32_t kMeshPacketRecordSize = 32;
constexpr int32_t kMeshMaxMaterials = 256;
constexpr int32_t kMeshMaxNameLength = 127;
constexpr int32_t kMeshMaxNodes = 6144;
constexpr int32_t kMeshMaxPalette = 64;
constexpr int32_t kMeshMaxRanges = 16;
constexpr uint32_t kMeshScratchBytes = 192000;
constexpr size_t kMeshMaxFileSize = 512u * 1024 * 1024;
constexpr int32_t kMeshFolderCount = 4;
constexpr uint32_t kMeshPartFragmentBit = 0x100000u;

// CPU-mesh stream types of CST1.
constexpr uint32_t e_MeshStream_Vertices = 6;
constexpr uint32_t e_MeshStream_Weights = 32;
constexpr uint32_t e_MeshStream_Nodes = 33;
constexpr uint32_t e_MeshStream_Indices = 0x2000;
constexpr uint32_t e_MeshStream_FaceStarts = 0x2001;
constexpr uint32_t e_MeshStream_FaceSizes = 0x2002;
constexpr uint32_t e_MeshStream_Planes = 0x2003;

enum EMeshError : int32_t
{
    e_MeshError_None = 0,
    e_MeshError_Refused = 1,         // model description refused, or a material not loaded
    e_MeshError_StreamBeforeHeader = 2,
    e_MeshError_PacketBeforeHeader = 3,
    e_MeshError_PacketCount = 4,
    e_MeshError_StreamNoValues = 5,
    e_MeshError_StreamSkip = 6,
    e_MeshError_Unreadable = 7,      // a payload past the end of the file, or no FEND
    e_MeshError_Malformed = 10       // a count, size, index or name out of its bounds
};

// The new model handle, or -1 (the failure lines are written).
int32_t LoadMeshFile(const char* p_szFileName);
// Reads a whole mesh file held in memory into the model handle; 0 or an error code.
int32_t ReadMeshChunks(const uint8_t* p_pData, size_t p_nSize, int32_t p_nModel);
void SetMeshPath(int32_t p_nFolder, const char* p_szFolder);
const char* GetMeshPath(int32_t p_nFolder);
void ResetMeshCounter();
int32_t GetMeshCounter();

} // namespace SarvelEngine
