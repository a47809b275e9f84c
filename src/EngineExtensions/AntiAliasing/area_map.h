#pragma once

// The coverage table of the morphological anti-aliasing ("AreaMap33.dds").
//
// An edge run between two rows (or two columns) of pixels ends on each side
// in a crossing edge on the far side of the run (1), on the near side (2),
// on both or on neither (3, 0): four end shapes. For each pair of end shapes
// (left e1, right e2) the table has a block of 33 x 33 texels indexed by the
// pixel's distance to the left end d1 and to the right end d2 (0..32). The
// reconstructed boundary goes from the middle of one crossing edge to the
// middle of the other (opposite sides), or to the middle of the run and back
// (same side), or to the run's other end (one crossing edge). The texel holds
// the shares of the pixel pair the boundary moves across the edge: red, the
// near pixel taken by the far pixel's colour; green, the far pixel taken by
// the near pixel's colour (0..1 as 0..255).
//
// Texel (x, y) = (e1 x 33 + d1, e2 x 33 + d2); the image is 132 x 132.

#include <cstdint>
#include <vector>

constexpr int32_t kAreaMapSteps = 33;
constexpr int32_t kAreaMapShapes = 4;
constexpr int32_t kAreaMapSize = kAreaMapSteps * kAreaMapShapes;
constexpr const char* kAreaMapFileName = "AreaMap33.dds";
constexpr const char* kAreaMapFolder = "ObjetCommun/DDS/";

// The two shares for a pixel of a run (0..1 each).
void ComputeEdgeArea(int32_t p_nLeftShape, int32_t p_nRightShape, int32_t p_nLeft, int32_t p_nRight,
                     float p_afOut[2]);
// The table as A8R8G8B8 words, top row first.
std::vector<uint32_t> BuildAreaMapPixels();
// The whole DDS file (uncompressed 32-bit, one level).
std::vector<uint8_t> BuildAreaMapFile();
