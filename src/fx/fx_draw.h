#pragma once

// Drawing of one effect item on the device through its technique.

#include <cstdint>

#include "fx/fx_renderers.h"
#include "render/engine/draw_list.h"

// Draws the item now (the frame's view-projection, its technique's states);
// false when the technique declined or the device could not take it.
bool DrawFxItemNow(const SFxDrawHeader& p_rHeader, const SFxDrawVertex* p_pVertices);
// The render callback of a queued item: draws it on the first pass.
int32_t RenderFxPacket(SarvelEngine::SGeometryPacketContext* p_pContext);
// Draws one origin of a vertex set now through the set's technique (with
// its texture, transparency type and origin as the item's values); false when
// the technique declined or the device could not take it.
bool DrawFxBatchNow(const SFxBatch& p_rBatch, int32_t p_nDraw);
// What a queued draw of a set carries.
struct SFxBatchDraw
{
    const SFxBatch* m_pBatch;
    int32_t m_nDraw;
};
int32_t RenderFxBatchPacket(SarvelEngine::SGeometryPacketContext* p_pContext);
// Frees the drawing buffers (device shutdown).
void ReleaseFxDrawBuffer();
