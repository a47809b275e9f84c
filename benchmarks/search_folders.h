// The engine's search folders for meshes, materials and textures are
// process-wide: a benchmark that sets them for its own files would leave them
// set for every benchmark that runs after it in the same process (a level
// load then looks for its scenery meshes in another benchmark's folder). A
// benchmark's setup holds one of these scopes: it saves the folders on entry
// and puts them back as they were when the setup goes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/texture_loading.h"

class CSearchFoldersScope
{
  public:
    CSearchFoldersScope()
    {
        for (int32_t i = 0; i < SarvelEngine::kMeshFolderCount; ++i)
            m_aMesh[size_t(i)] = Saved(SarvelEngine::GetMeshPath(i));
        for (int32_t i = 0; i < SarvelEngine::kMaterialFolderCount; ++i)
            m_aMaterial[size_t(i)] = Saved(SarvelEngine::GetMaterialPath(i));
        for (int32_t i = 0; i < SarvelEngine::kTextureFolderCount; ++i)
            m_aTexture[size_t(i)] = Saved(SarvelEngine::GetTexturePath(i));
    }
    ~CSearchFoldersScope()
    {
        for (int32_t i = 0; i < SarvelEngine::kMeshFolderCount; ++i)
            SarvelEngine::SetMeshPath(i, Given(m_aMesh[size_t(i)]));
        for (int32_t i = 0; i < SarvelEngine::kMaterialFolderCount; ++i)
            SarvelEngine::SetMaterialPath(i, Given(m_aMaterial[size_t(i)]));
        for (int32_t i = 0; i < SarvelEngine::kTextureFolderCount; ++i)
            SarvelEngine::SetTexturePath(i, Given(m_aTexture[size_t(i)]));
    }
    CSearchFoldersScope(const CSearchFoldersScope&) = delete;
    CSearchFoldersScope& operator=(const CSearchFoldersScope&) = delete;

    // Every folder unset: no mesh, material or texture file is searched for
    // until a folder is given.
    static void UnsetAll()
    {
        for (int32_t i = 0; i < SarvelEngine::kMeshFolderCount; ++i)
            SarvelEngine::SetMeshPath(i, nullptr);
        for (int32_t i = 0; i < SarvelEngine::kMaterialFolderCount; ++i)
            SarvelEngine::SetMaterialPath(i, nullptr);
        for (int32_t i = 0; i < SarvelEngine::kTextureFolderCount; ++i)
            SarvelEngine::SetTexturePath(i, nullptr);
    }

  private:
    // A folder that is not set is kept as none (not as an empty folder,
    // which the engine searches: the data root itself).
    static std::optional<std::string> Saved(const char* p_sz)
    {
        return p_sz != nullptr ? std::optional<std::string>(p_sz) : std::nullopt;
    }
    static const char* Given(const std::optional<std::string>& p_Folder)
    {
        return p_Folder ? p_Folder->c_str() : nullptr;
    }
    std::array<std::optional<std::string>, SarvelEngine::kMeshFolderCount> m_aMesh;
    std::array<std::optional<std::string>, SarvelEngine::kMaterialFolderCount> m_aMaterial;
    std::array<std::optional<std::string>, SarvelEngine::kTextureFolderCount> m_aTexture;
};
