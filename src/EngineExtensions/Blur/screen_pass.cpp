/*
 * Binds the shader pair while component 7 is set to type 1, then resets it to -1 whether or not
 * binding worked.
 */
#include "EngineExtensions/Blur/screen_pass.h"

#include "render/engine/render_state_cache.h"

bool BindScreenShaders(SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel)
{
    SarvelEngine::SetVertexComponentType(7, 1);
    const bool bOk = BindShaderSlots(p_Vertex, p_Pixel);
    SarvelEngine::SetVertexComponentType(7, -1);
    return bOk;
}
