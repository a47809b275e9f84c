// Semantics and their lookup chain; shader files and their annotations.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/engine/engine_log.h"
#include "render/engine/material.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/shader_registration.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_resources.h"
#include "support/gzip_writer.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using ResourceTest::SemanticId;

namespace
{

// Ids are handed out in order of registration, and a material or shader finds a semantic by name
// and type. The test pins both ends: the engine's semantics hold the ids from 0 up, and the test
// list's semantics start no lower than kEngineSemanticCount even though the test list is what
// triggers the registration.
TEST(Semantics, EngineListKeepsTheFirstIds)
{
    // The test list registers first in this process; the engine list defines itself before it.
    ResourceTest::RegisterTestSemantics();
    EXPECT_EQ(GetEngineSemantics()->m_nFirstId, 0);
    EXPECT_EQ(SemanticId("TRANSPARENCY_TYPE", e_SemanticType_Float), 0);
    EXPECT_EQ(SemanticId("ROTATIONZLIMITMAX", e_SemanticType_Float), 15);
    EXPECT_GE(SemanticId("DIFFUSEMAP", e_SemanticType_Texture), kEngineSemanticCount);
    EXPECT_GE(GetSemanticCount(), kEngineSemanticCount + 7);
    // Aliases are exact, case included; a name of another type resolves to nothing.
    EXPECT_EQ(SemanticId("RotationXLimitMin", e_SemanticType_Float), 10);
    EXPECT_EQ(SemanticId("rotationxlimitmin", e_SemanticType_Float), -1);
    // The type is part of the lookup, so asking for this name as a texture gives -1 rather than an
    // id of another type.
    EXPECT_EQ(SemanticId("ALPHA_MASK", e_SemanticType_Texture), -1);
    // Passing an alias asks for the one after it. Null here means the walk over the aliases of id
    // 10 ends at this spelling.
    EXPECT_STREQ(GetEngineSemantics()->GetNextAlias(10, "ROTATIONXLIMITMIN"), nullptr);
    EXPECT_STREQ(GetEngineSemantics()->GetName(7), "ENGINE_MAT_ID_FROM_MAT_FILE");
    EXPECT_EQ(GetSemanticType(8), int32_t(e_SemanticType_Word));
    EXPECT_FLOAT_EQ(*static_cast<const float*>(GetSemanticDefault(4)), -1.0f);
    // The table's size is the limit.
    EXPECT_FALSE(DefineSemantic(kSemanticCapacity, e_SemanticType_Float, nullptr, nullptr, nullptr));
}

// Heads of the two lists that the provider functions below hand out. They are global because the
// providers are plain function pointers and cannot capture a test's locals.
SSemanticParam* g_pInstanceList = nullptr;
SSemanticParam* g_pModelList = nullptr;
int32_t g_nPartMaterial = -1;
// Returns the address of the head, not the head itself, so that a setter can attach the first
// value to a list that is still empty. Null means there is no such instance, which makes the
// setter fail.
SSemanticParam** InstanceList(int32_t p_nInstance)
{
    return p_nInstance == 3 ? &g_pInstanceList : nullptr;
}
// Same contract as InstanceList, for model 5 alone.
SSemanticParam** ModelList(int32_t p_nModel)
{
    return p_nModel == 5 ? &g_pModelList : nullptr;
}
// Gives the same material for whatever model and part it is asked about; LookupChain sets it
// before the first lookup.
int32_t PartMaterial(int32_t, int32_t)
{
    return g_nPartMaterial;
}

// A value is looked up in the item's own list, the game instance, the model, the part's material,
// the global list and the default, in that order. The test fills these from the weak end to the
// strong one and reads after each step, so each new value must hide the one before it.
TEST(Semantics, LookupChain)
{
    ResourceTest::CResourceScope Scope;
    // The heads outlive a test run, so they are emptied here; a value left in them would hide the
    // material's value in the first check.
    g_pInstanceList = g_pModelList = nullptr;
    SetSemanticListProviders(&InstanceList, &ModelList, &PartMaterial);
    const int32_t nGloss = SemanticId("GLOSS", e_SemanticType_Float);
    ASSERT_GE(nGloss, 0);
    g_nPartMaterial = CreateMaterial("m");
    // A different number for each source, so that the value read back tells which list answered.
    const float f1 = 1.0f, f2 = 2.0f, f3 = 3.0f, f4 = 4.0f;
    ASSERT_TRUE(SetMaterialSemanticValue(nGloss, g_nPartMaterial, &f1));

    SSemanticSource Item;
    Item.m_nGameInstance = 3;
    Item.m_nPolygonalModel = 5;
    // Looks the value up afresh on each call, since the pointer returned depends on which lists
    // are filled at that moment.
    auto Value = [&](int32_t p_nPart) { return *static_cast<const float*>(GetSemanticValue(nGloss, &Item, p_nPart)); };
    EXPECT_FLOAT_EQ(Value(0), 1.0f);            // the part's material
    EXPECT_FLOAT_EQ(Value(-1), 0.0f);           // no part: the default
    // The global value is read with part -1, because with part 0 the material's 1.0 would answer
    // first.
    ASSERT_TRUE(SetGlobalSemanticValue(nGloss, &f4));
    EXPECT_FLOAT_EQ(Value(-1), 4.0f);           // then the global list
    ASSERT_TRUE(SetPolygonalSemanticValue(nGloss, 5, &f2));
    EXPECT_FLOAT_EQ(Value(0), 2.0f);            // the model before the material
    ASSERT_TRUE(SetInstanceSemanticValue(nGloss, 3, &f3));
    EXPECT_FLOAT_EQ(Value(0), 3.0f);            // the instance before the model
    // InstanceList returns null for 9, so there is no list to put the value in.
    EXPECT_FALSE(SetInstanceSemanticValue(nGloss, 9, &f3)); // no such instance
    ASSERT_TRUE(SetRenderItemSemanticValue(nGloss, &Item, &f4));
    EXPECT_FLOAT_EQ(Value(0), 4.0f);            // the item's own list first
    EXPECT_FLOAT_EQ(*static_cast<const float*>(GetRenderItemSemanticValue(nGloss, &Item)), 4.0f);

    // Without a game instance (LOD decoration): own list, the model, the
    // part's material, global list, default.
    SSemanticSource Loose;
    Loose.m_nPolygonalModel = 5;
    EXPECT_FLOAT_EQ(*static_cast<const float*>(GetSemanticValue(nGloss, &Loose, 0)), 2.0f); // the model
    SSemanticSource LooseOther;
    LooseOther.m_nPolygonalModel = 6; // a model without a list: its part's material
    EXPECT_FLOAT_EQ(*static_cast<const float*>(GetSemanticValue(nGloss, &LooseOther, 0)), 1.0f);
    // Part 0 is passed and its material still holds 1.0, yet the global 4.0 answers: a part index
    // counts only together with a model.
    SSemanticSource Bare; // no model either
    EXPECT_FLOAT_EQ(*static_cast<const float*>(GetSemanticValue(nGloss, &Bare, 0)), 4.0f); // global
    ClearGlobalSemantics();
    EXPECT_FLOAT_EQ(*static_cast<const float*>(GetSemanticValue(nGloss, &Bare, 0)), 0.0f);
    // The pointers themselves are compared: without a source the lookup hands back the default's
    // own storage.
    EXPECT_EQ(GetSemanticValue(nGloss, nullptr, 0), GetSemanticDefault(nGloss));

    // Setting again replaces the value in place.
    ASSERT_TRUE(SetMaterialSemanticValue(nGloss, g_nPartMaterial, &f3));
    EXPECT_FLOAT_EQ(*static_cast<const float*>(GetMaterialSemanticValue(nGloss, g_nPartMaterial)), 3.0f);
    // One node without a successor shows that the second set did not add a duplicate entry in
    // front of or behind the first.
    EXPECT_EQ((*GetMaterialSemanticList(g_nPartMaterial))->m_pNext, nullptr);
    // The providers are process-wide, so they are taken out again to keep later tests from reading
    // this test's lists.
    SetSemanticListProviders(nullptr, nullptr, nullptr);
}

// Gives each shader test its own resource scope with a data folder, into which the test writes the
// shader files it then loads by name.
class ShaderTest : public ::testing::Test
{
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use the scope
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    void WriteShader(const std::string& p_sName, const std::string& p_sText)
    {
        // ASSERT leaves just this helper; the calling test is marked as failed but goes on.
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Shaders/" + p_sName), p_sText));
    }
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(ShaderTest, SamplerAnnotations)
{
    const int32_t nDiffuse = SemanticId("DIFFUSEMAP", e_SemanticType_Texture);
    const int32_t nNormal = SemanticId("NORMALMAP", e_SemanticType_Texture);
    // Two of the five annotations count, with or without spaces around the colon. The others have
    // a unit past the last sampler, a semantic that is a float and not a texture, and a unit
    // without a number.
    const std::string sText = "// Two maps\n//semantic DIFFUSEMAP : TEXUNIT0\n//semantic NORMALMAP:TEXUNIT3\n"
                              "//semantic ENVMAP : TEXUNIT16\n//semantic GLOSS : TEXUNIT4\n"
                              "//semantic SPECULARMAP : TEXUNIT\n";
    int32_t anKeys[kShaderSamplerKeyCount];
    for (int32_t& n : anKeys)
        n = -1;
    ReadSamplerAnnotations(sText.data(), uint32_t(sText.size()), anKeys);
    for (int32_t i = 0; i < kShaderSamplerKeyCount; ++i)
        EXPECT_EQ(anKeys[i], i == 0 ? nDiffuse : (i == 3 ? nNormal : -1)) << i;

    // Past byte 1023 nothing is seen.
    std::string sLate(1020, ' ');
    sLate += "//semantic DIFFUSEMAP : TEXUNIT5\n";
    for (int32_t& n : anKeys)
        n = -1;
    ReadSamplerAnnotations(sLate.data(), uint32_t(sLate.size()), anKeys);
    EXPECT_EQ(anKeys[5], -1);
}

// The register number is the index into the table and the input component is the value stored
// there; the returned mask has one bit per component. In the first case v0, v1 and v2 take
// components 0, 7 and 9, which gives 0x1 + 0x80 + 0x200 = 0x281.
TEST_F(ShaderTest, VertexDeclarations)
{
    struct SCase
    {
        // The texts cover the spellings: color may omit its number but texcoord may not, V may be
        // upper case, a tab separates as well as a space, and two declarations can share a line
        // that has no line end. A register of 16 or an overlong name is skipped without stopping
        // the rest.
        const char* m_szText;
        uint32_t m_nMask;
        int32_t m_anRegisters[3];
    } const aCases[] = {
        {"// dcl_position v0\n// dcl_texcoord0 v1\n// dcl_color V2\n", 0x281, {0, 7, 9}},
        {"// dcl_texcoord v0\n", 0, {-1, -1, -1}},
        {"// dcl_normal v16\n// dcl_binormal v2\n", 0x10, {-1, -1, 4}},
        {"// dcl_averyveryverylongname v0\n// dcl_blendindices\tv1\n", 0x40, {-1, 6, -1}},
        {"// dcl_color1 v0 dcl_tangent v1", 0x408, {10, 3, -1}},
    };
    for (const SCase& c : aCases)
    {
        int32_t anRegisters[kShaderInputRegisterCount];
        for (int32_t& n : anRegisters)
            n = -1;
        EXPECT_EQ(ReadVertexDeclarations(c.m_szText, uint32_t(std::strlen(c.m_szText)), anRegisters), c.m_nMask)
            << c.m_szText;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(anRegisters[i], c.m_anRegisters[i]) << c.m_szText;
    }
}

// With the engine's debug log off, as in the game, a missing shader file is
// still named in Log.txt, once however many times it is asked for.
TEST_F(ShaderTest, AMissingShaderIsLoggedOnceWithTheDebugLogOff)
{
    CZunFile LogFile;
    OpenLogFile(&LogFile);
    // Switched off after the log file is open, so what the file receives cannot have come through
    // the engine's debug log.
    SetEngineDebugSwitch(false);
    for (int i = 0; i < 3; ++i)
    {
        SPixelShaderRecord* pPixel = nullptr;
        SVertexShaderRecord* pVertex = nullptr;
        int32_t nMask = 0;
        EXPECT_EQ(LoadPixelShader("NeverWritten", &pPixel), e_Shader_NotFound);
        EXPECT_EQ(LoadVertexShader("NeverWritten", &nMask, &pVertex), e_Shader_NotFound);
    }
    // The switch is global and other tests read the debug log, so it has to be on again before
    // this one ends.
    SetEngineDebugSwitch(true);
    CloseLogFile();
    const std::string sLog = FilesTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/Log.txt");
    for (const char* szLine : {"Cannot find pixel shader file NeverWritten", "Cannot find vertex shader file NeverWritten"})
    {
        // The second search starts one character after the first hit, so it finds a repeat but not
        // the same line again.
        const size_t nAt = sLog.find(szLine);
        ASSERT_NE(nAt, std::string::npos) << sLog;
        EXPECT_EQ(sLog.find(szLine, nAt + 1), std::string::npos) << sLog;
    }
}

TEST_F(ShaderTest, LoadingByNameAndTheRegistry)
{
    // The sources use oC0, vTex0 and pc without declaring them: the loader has to supply those
    // declarations, and a shader file holds just its own samplers, inputs and main.
    WriteShader("Tinted.psh", "//semantic DIFFUSEMAP : TEXUNIT0\nuniform sampler2D s0;\n"
                              "void main() { oC0 = texture(s0, vTex0.xy) * pc[0]; }\n");
    WriteShader("Tinted.vsh", "// dcl_position v0\n// dcl_texcoord0 v7\nlayout(location = 0) in vec3 iPosition;\n"
                              "layout(location = 7) in vec2 iTex0;\n"
                              "void main() { gl_Position = vec4(iPosition, 1.0); vTex0 = vec4(iTex0, 0.0, 1.0); }\n");
    SPixelShaderRecord* pPixel = nullptr;
    ASSERT_EQ(LoadPixelShader("Tinted", &pPixel), e_Shader_Ok);
    ASSERT_NE(pPixel, nullptr);
    EXPECT_EQ(pPixel->m_anSamplerKey[0], SemanticId("DIFFUSEMAP", e_SemanticType_Texture));
    SVertexShaderRecord* pVertex = nullptr;
    int32_t nMask = 0;
    ASSERT_EQ(LoadVertexShader("Tinted", &nMask, &pVertex), e_Shader_Ok);
    // Position is bit 0 and texcoord0 bit 7: 0x1 + 0x80 = 0x81.
    EXPECT_EQ(nMask, 0x81);
    EXPECT_EQ(pVertex->m_anInputComponent[7], 7);

    SPixelShaderRecord* pMissing = nullptr;
    // Three failures are told apart: no file for a name, no path at all, and a path that cannot be
    // opened. The record pointer stays null after them.
    EXPECT_EQ(LoadPixelShader("Missing", &pMissing), e_Shader_NotFound);
    EXPECT_EQ(pMissing, nullptr);
    EXPECT_EQ(AssemblePixelShader(nullptr, &pMissing), e_Shader_NoPath);
    EXPECT_EQ(AssemblePixelShader("/Shaders/None.psh", &pMissing), e_Shader_CannotOpen);
    // There is a sampler but no main, so the file is found and read and then fails to build, which
    // gives e_Shader_Errors instead of e_Shader_NotFound.
    WriteShader("Broken.psh", "//semantic DIFFUSEMAP : TEXUNIT0\nuniform sampler2D s0;\n");
    EXPECT_EQ(LoadPixelShader("Broken", &pMissing), e_Shader_Errors);
    EXPECT_EQ(pMissing, nullptr);
    const std::string sLog = m_Scope.ReadDebugLog();
    EXPECT_NE(sLog.find("Loading shader : /Shaders/Broken.psh (Failed)\n<---Errors---> "), std::string::npos)
        << sLog;
    EXPECT_NE(sLog.find("Cannot find pixel shader file : Missing\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Loading shader : /Shaders/Tinted.psh (Success)\n"), std::string::npos);

    // A slot filled on demand is skipped by the registry loaders.
    static SPixelShaderRecord* s_pRegistered = nullptr;
    static SPixelShaderRegistration s_Registration("Tinted", &s_pRegistered);
    s_pRegistered = pPixel;
    const int32_t nCount = GetLoadedShaderCount();
    LoadRegisteredPixelShaders();
    EXPECT_EQ(GetLoadedShaderCount(), nCount);
    // Emptying the slot makes the loader build the shader again. The count rises by one although
    // pPixel still holds a shader from the same file, so records are not shared by name here.
    s_pRegistered = nullptr;
    LoadRegisteredPixelShaders();
    EXPECT_EQ(GetLoadedShaderCount(), nCount + 1);
    ASSERT_NE(s_pRegistered, nullptr);
    ReleaseRegisteredShaders();
    EXPECT_EQ(s_pRegistered, nullptr);
    // These two were loaded by name and are not in a registered slot at this point, so
    // ReleaseRegisteredShaders did not release them.
    pPixel->m_pShader->Release();
    pVertex->m_pShader->Release();
}

} // namespace
