/*
 * Gives the loaded level's models their engine counterparts, with materials that draw the level's
 * texture bank. CreateLevelStoreEngineModels walks the models and passes CreateStoreEngineModel a
 * callback, which builds a material the first time its index is asked for. The texture bank has to
 * be loaded by then, because an index without a device texture gets no material. The drawing test
 * is installed separately and reads the frame's targets whenever it is called.
 */
#include "app/level_store_models.h"

#include <vector>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "platform/log.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"
#include "render/raster/texture_bank.h"
#include "scene/model/level_model.h"
#include "scene/model/level_model_store.h"
#include "scene/model/store_model_engine.h"

namespace
{
// The game semantic of the specular level (the geometry buffer's gloss).
constexpr int32_t kSpecularLevel = 3;

// An engine texture on the bank texture's device texture (the bank keeps its
// own reference), sampled with linear filtering; -1 without one.
int32_t WrapBankTexture(int32_t p_nIndex)
{
    STexture2D* pTexture = g_pVantorTextureManager != nullptr ? g_pVantorTextureManager->GetTexture(p_nIndex) : nullptr;
    if (pTexture == nullptr || pTexture->m_pDeviceTexture == nullptr)
        return -1;
    pTexture->m_pDeviceTexture->AddRef();
    const int32_t nTexture = SarvelEngine::WrapDeviceTexture(pTexture->m_pDeviceTexture);
    if (nTexture >= 0)
        SarvelEngine::SetTextureMaxAnisotropy(nTexture, 1.0f);
    return nTexture;
}

// The texture is wrapped first, so an index missing from the bank gives -1 even when a material
// file exists for it. Base "a/Island_01" and index 7 name the material "a/Island_01_7".
int32_t MakeLevelMaterial(const std::string& p_sBase, int32_t p_nIndex)
{
    const int32_t nTexture = WrapBankTexture(p_nIndex);
    if (nTexture < 0)
        return -1;
    const std::string sName = p_sBase + "_" + std::to_string(p_nIndex);
    const int32_t nMaterial = SarvelEngine::CreateMaterial(sName.c_str());
    if (nMaterial < 0)
        return -1;
    const int32_t nDiffuseMap = GameSemantic(e_GameSemantic_DiffuseMap);
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_Diffuse);
    // The file is read before any default is set, and each default below is written only where the
    // semantic has no value yet, so what the file says wins. Binding "Diffuse" supplies the type
    // when no file loads.
    if (SarvelEngine::LoadMaterialFile(nMaterial, sName.c_str(), nullptr))
        LogPrint("Level material %d: %s.mat\n", p_nIndex, sName.c_str());
    else if (SarvelEngine::BindMaterialType(nMaterial, "Diffuse") < 0)
        return -1;
    // What the file leaves unsaid: the bank's texture, as painted (DIFFUSE 0.5).
    if (SarvelEngine::GetMaterialSemanticValue(nDiffuseMap, nMaterial) == nullptr)
        SarvelEngine::SetMaterialSemanticValue(nDiffuseMap, nMaterial, &nTexture);
    if (SarvelEngine::GetMaterialSemanticValue(nDiffuse, nMaterial) == nullptr)
    {
        const float afDiffuse[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        SarvelEngine::SetMaterialSemanticValue(nDiffuse, nMaterial, afDiffuse);
    }
    // Matt, as the level's faces are: no specular light.
    const int32_t nSpecularLevel = GameSemantic(kSpecularLevel);
    if (SarvelEngine::GetMaterialSemanticValue(nSpecularLevel, nMaterial) == nullptr)
    {
        const float fNone = 0.0f;
        SarvelEngine::SetMaterialSemanticValue(nSpecularLevel, nMaterial, &fNone);
    }
    return nMaterial;
}

// Passed as a callback, so the answer follows the targets as they come and go. A negative bitmap
// index means there is no scene colour target.
bool LevelFrameDrawsEngineItems()
{
    return g_pFrameTargets != nullptr && g_pFrameTargets->Bitmap(e_FrameTarget_SceneColor) >= 0;
}
} // namespace

int32_t CreateLevelStoreEngineModels(const std::string& p_sBase)
{
    // Runs before the store is tested, so the earlier models are released even when there is no
    // store to replace them.
    ReleaseStoreEngineModels();
    if (g_pLevelModelStore == nullptr)
        return 0;
    // Made on first use: -2 not asked yet, -1 none.
    std::vector<int32_t> anMaterials;
    // The range test comes before the resize, so a bad index can't grow the table past 65536
    // entries. Asking first for index 5 makes six entries of -2 and fills only the last. A failure
    // is stored as -1 and isn't tried again.
    auto Material = [&](int32_t p_nIndex) -> int32_t {
        if (p_nIndex < 0 || p_nIndex >= (1 << 16))
            return -1;
        if (size_t(p_nIndex) >= anMaterials.size())
            anMaterials.resize(size_t(p_nIndex) + 1, -2);
        if (anMaterials[size_t(p_nIndex)] == -2)
            anMaterials[size_t(p_nIndex)] = MakeLevelMaterial(p_sBase, p_nIndex);
        return anMaterials[size_t(p_nIndex)];
    };
    int32_t nMade = 0, nKept = 0;
    for (const std::shared_ptr<SLevelModel>& pModel : g_apLevelModels)
    {
        if (!pModel)
            continue;
        std::string sWhy;
        // A model refused for "no drawn faces" counts in neither total, as it has nothing to draw
        // on either path. The test compares text, so it must match the reason
        // CreateStoreEngineModel writes.
        if (CreateStoreEngineModel(*pModel, Material, &sWhy))
            ++nMade;
        else if (sWhy != "no drawn faces")
            ++nKept;
    }
    LogPrint("Level models: %d drawn by the engine, %d by the transformed path\n", nMade, nKept);
    return nMade;
}

void InstallStoreEngineDrawing() { SetStoreEngineDrawing(&LevelFrameDrawsEngineItems); }
