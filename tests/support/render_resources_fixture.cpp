/*
 * Starts the engine's resource modules on a device for a test and takes them down again. The
 * CResourceScope constructor prepares shaders, semantics and logs, creates the device, starts the
 * modules with small pools, then installs a two-entry material library and the search paths. If
 * the device or the modules fail to start, it returns early and the later steps are not done. The
 * semantic list belongs to the process and is shared by successive scopes, while the destructor
 * undoes the rest.
 */
#include "support/render_resources_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/user_folders.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/bitmap.h"
#include "render/engine/draw_list.h"
#include "render/engine/dynamic_buffer.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_modules.h"
#include "render/resources/resource_banks.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_registration.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"

using namespace SarvelEngine;

namespace ResourceTest
{

namespace
{
// Matched by index with kTestTypes: "TINT" at 4 is a Float4 there. A new name needs a type at the
// same position; the null entry ends the table and has none.
const SSemanticName kTestNames[] = {{0, "DIFFUSEMAP"}, {1, "NORMALMAP"}, {2, "ENVMAP"}, {3, "SPECULARMAP"},
                                    {4, "TINT"},       {5, "COLOR4"},    {6, "GLOSS"},  {0, nullptr}};
const int32_t kTestTypes[] = {e_SemanticType_Texture, e_SemanticType_Texture, e_SemanticType_Texture,
                              e_SemanticType_Texture, e_SemanticType_Float4,  e_SemanticType_Float4,
                              e_SemanticType_Float};

CTestSemanticList g_TestList;
bool g_bTestListRegistered = false;

const SMaterialTypeEntry kTestLibrary[] = {
    {"default", &TestMaterialDefault}, {"lit", &TestMaterialLit}, {nullptr, nullptr}};
} // namespace

const SSemanticName* CTestSemanticList::GetNameTable() const
{
    return kTestNames;
}

void CTestSemanticList::Define()
{
    // -1 means not yet registered. Calling again keeps the first id and only repeats the
    // definitions.
    if (m_nFirstId == -1)
        m_nFirstId = RegisterSemanticList(this);
    const float afZero[16] = {};
    for (int32_t i = 0; i < int32_t(sizeof(kTestTypes) / sizeof(kTestTypes[0])); ++i)
        DefineSemantic(m_nFirstId + i, kTestTypes[i], afZero, afZero, afZero);
    EndSemanticDefinition();
}

void RegisterTestSemantics()
{
    // Each scope's constructor comes through here, but only the first one registers, so the ids
    // stay the same for the whole process.
    if (g_bTestListRegistered)
        return;
    g_bTestListRegistered = true;
    g_TestList.Define();
}

int32_t SemanticId(const char* p_szName, int32_t p_nType)
{
    return FindSemanticId(p_szName, p_nType);
}

// Answers 1 for pass 0 alone, where TestMaterialLit does so for passes 0 and 1, which gives a
// one-pass and a two-pass material.
int32_t TestMaterialDefault(SMaterialRenderContext* p_pContext)
{
    return p_pContext->m_nPass == 0 ? 1 : 0;
}

int32_t TestMaterialLit(SMaterialRenderContext* p_pContext)
{
    return p_pContext->m_nPass < 2 ? 1 : 0;
}

CResourceScope::CResourceScope(Gpu::EBackend p_eBackend, int p_nWidth, int p_nHeight, const char* p_szShaderSource)
{
    if (p_szShaderSource != nullptr)
        CopyShaders(p_szShaderSource);
    RegisterTestSemantics();
    // Closes channels an earlier test may have left open, so that OpenEngineLog starts afresh.
    CloseLogChannels();
    SetEngineDebugSwitch(true);
    // A negative result means the logs did not open, and the destructor then leaves them alone.
    m_bLogsOpen = OpenEngineLog() >= 0;
    m_pWrapper = std::make_unique<CVantorDeviceD3D>();
    m_pWrapper->SetBackend(p_eBackend);
    // Returning here still leaves a constructed object, so the destructor runs and calls
    // ShutdownEngineModules although InitEngineModules was not reached.
    if (m_pWrapper->Create(nullptr, p_nWidth, p_nHeight, 32, 1, 1, 0, 0) != 0)
        return;
    m_pDevice = m_pWrapper->GetDevice();
    ResetEngineClock();
    // The engine's own start-up, with pools and tables sized for tests.
    SEngineModuleConfig Config;
    // Defaults go in first, so that the fields not set below keep them.
    SetDefaultEngineModuleConfig(&Config);
    Config.m_nFramePoolSize = 4u * 1024 * 1024;
    Config.m_nLevelPoolSize = 16u * 1024 * 1024;
    Config.m_nPersistentPoolSize = 8u * 1024 * 1024;
    Config.m_nDynamicMeshRecords = 100;
    Config.m_nDynamicVertexBufferSize = 1024u * 1024;
    Config.m_nDrawListValue = 0;
    if (!InitEngineModules(&Config))
    {
        // A null device shows the test that start-up failed; the wrapper stays until the
        // destructor.
        m_pDevice = nullptr;
        return;
    }
    // Libraries from earlier code are dropped first, leaving just the test's "default" and "lit".
    ClearMaterialLibraries();
    RegisterMaterialLibrary(kTestLibrary);
    // Folder 0 gets the path and the others null, here and in the loops below, so paths set
    // earlier do not linger.
    for (int32_t i = 0; i < kTextureFolderCount; ++i)
        SetTexturePath(i, i == 0 ? "" : nullptr);
    for (int32_t i = 0; i < kMaterialFolderCount; ++i)
        SetMaterialPath(i, i == 0 ? "" : nullptr);
    // Unlike the other kinds, shaders have a subfolder, the one CopyShaders fills under the data
    // root.
    for (int32_t i = 0; i < kShaderFolderCount; ++i)
        SetShaderPath(i, i == 0 ? "/Shaders/" : nullptr);
    for (int32_t i = 0; i < kMeshFolderCount; ++i)
        SetMeshPath(i, i == 0 ? "" : nullptr);
    m_nDefaultBitmap = GetDefaultBitmap();
    m_nDefaultTexture = GetDefaultTexture();
    NextDynamicBuffer();
}

CResourceScope::~CResourceScope()
{
    // The modules go down while the device still exists; the wrapper it came from is released only
    // afterwards.
    ShutdownEngineModules();
    ClearGlobalSemantics();
    SetEngineViewMask(1);
    m_pWrapper.reset();
    // Asks for 1024-byte pools in place of the 16 MB level pool and 4 MB frame pool set up by the
    // constructor.
    CreateLevelPool(1024);
    CreateFramePool(1024, 1);
    if (m_bLogsOpen)
        CloseLogChannels();
}

std::string CResourceScope::Data(const std::string& p_sRelative) const
{
    return m_Folders.DataRoot() + "/" + p_sRelative;
}

bool CResourceScope::CopyShaders(const std::string& p_sFrom) const
{
    std::error_code Error;
    const std::filesystem::path Target(Data("Shaders"));
    std::filesystem::create_directories(Target, Error);
    // Does not descend into subfolders. Files of the same name are overwritten, so the copy can be
    // repeated.
    for (const auto& Entry : std::filesystem::directory_iterator(p_sFrom, Error))
        std::filesystem::copy_file(Entry.path(), Target / Entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, Error);
    return !Error;
}

std::string CResourceScope::ReadDebugLog() const
{
    // Lines still buffered would be missing from the file otherwise. The channel stays open, so
    // logging can go on.
    FlushLogChannel(kDebugLogChannel);
    return FilesTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/debug.log");
}

std::string CResourceScope::CloseAndReadEngineLog()
{
    CloseLogChannels();
    // Keeps the destructor from closing the channels a second time.
    m_bLogsOpen = false;
    return FilesTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/engine.log");
}

bool LoadGlobalBankTextures()
{
    std::ifstream File(QELBRIN_DATA_DIR "/Layer1/Common_PC.eng", std::ios::binary);
    if (!File.good())
        return false;
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> aFile((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    ResetResourceBanks();
    InstallResourceReaders(0, false);
    // The mask has the texture bit alone, and the result is the reader's own.
    return ReadResourceMemory(aFile.data(), aFile.size(), 1u << e_Resource_Texture, 0);
}

}  // namespace ResourceTest
