#pragma once

// A scope for the engine resource tests: a temporary data root and user
// folder, fresh engine logs (debug switch on), the three pools, a device
// (recording backend, or GL on the offscreen driver), the resource tables with
// a default bitmap and texture, a test material-type library and a test
// semantic list standing in for the game's.

#include <cstdint>
#include <memory>
#include <string>

#include "render/engine/material.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_types.h"
#include "support/gzip_writer.h"

class CVantorDeviceD3D;
namespace Gpu
{
class CDevice;
}

namespace ResourceTest
{

// Texture semantics DIFFUSEMAP, NORMALMAP, ENVMAP, SPECULARMAP; float4 TINT and
// COLOR4; float GLOSS.
class CTestSemanticList : public SarvelEngine::CSemanticNameTableList
{
  public:
    void Define() override;

  protected:
    const SarvelEngine::SSemanticName* GetNameTable() const override;
};

// Registers the test list once per process.
void RegisterTestSemantics();
int32_t SemanticId(const char* p_szName, int32_t p_nType);

// Render functions of the test material types ("default", "lit"): one pass each.
int32_t TestMaterialDefault(SarvelEngine::SMaterialRenderContext* p_pContext);
int32_t TestMaterialLit(SarvelEngine::SMaterialRenderContext* p_pContext);

class CResourceScope
{
  public:
    // The GL backend reads its own shader files from the data root: give the
    // folder to copy them from (the built data's "Shaders").
    explicit CResourceScope(Gpu::EBackend p_eBackend = Gpu::e_Backend_Recording, int p_nWidth = 640,
                            int p_nHeight = 480, const char* p_szShaderSource = nullptr);
    ~CResourceScope();
    CResourceScope(const CResourceScope&) = delete;
    CResourceScope& operator=(const CResourceScope&) = delete;

    bool IsReady() const { return m_pDevice != nullptr; }
    Gpu::CDevice* Device() const { return m_pDevice; }
    CVantorDeviceD3D* Wrapper() const { return m_pWrapper.get(); }
    // Absolute path of a file under the temporary data root.
    std::string Data(const std::string& p_sRelative) const;
    // Copies the shader files of a folder (the built data's) into the temporary root.
    bool CopyShaders(const std::string& p_sFrom) const;
    std::string ReadDebugLog() const;
    // Closes the log channels (engine.log is written at close) and reads it.
    std::string CloseAndReadEngineLog();
    int32_t DefaultBitmap() const { return m_nDefaultBitmap; }
    int32_t DefaultTexture() const { return m_nDefaultTexture; }

  private:
    FilesTest::CFolderScope m_Folders;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
    int32_t m_nDefaultBitmap = -1;
    int32_t m_nDefaultTexture = -1;
    bool m_bLogsOpen = false;
};

// Reads the textures of the built global bank (data/Layer1/Common_PC.eng) into
// bank 0, as the game does at start-up: false when the bank is not built or
// cannot be read.
bool LoadGlobalBankTextures();

}  // namespace ResourceTest
