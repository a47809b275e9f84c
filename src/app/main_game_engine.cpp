// The main game's calls into the engine's resource modules.
#include "app/main_game.h"

#include "render/engine/bitmap.h"
#include "render/engine/material_library.h"
#include "render/engine/shader_registration.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"

void MainGame::SetupSearchPaths()
{
    // Shaders come from the data root's "Shaders" folder.
    SarvelEngine::SetShaderPath(0, "/Shaders/");
    SarvelEngine::SetMaterialPath(0, "");
    SarvelEngine::SetTexturePath(0, "");
}

void MainGame::SetLevelAllocation(bool p_bLevel)
{
    SarvelEngine::SetBitmapLevelAllocation(p_bLevel);
    SarvelEngine::SetTextureLevelAllocation(p_bLevel);
}

void MainGame::MarkPersistentWatermarks()
{
    SarvelEngine::MarkBitmapWatermark();
    SarvelEngine::MarkTextureWatermark();
}
