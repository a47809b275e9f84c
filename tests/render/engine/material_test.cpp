// The material table and material XML files.

#include <gtest/gtest.h>

#include <string>

#include "render/engine/bitmap.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "support/dds_writer.h"
#include "support/material_xml_writer.h"
#include "support/png_image.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using namespace MaterialTest;
using ResourceTest::SemanticId;

namespace
{

// An override is handed over as a bare function pointer and can hold no state of its own, so its
// calls are counted here. The test using it sets the count to 0 first.
int g_nOverrideCalls = 0;
// Reports one draw on pass 0 and nothing afterwards. It doesn't advance m_nPass itself: it relies
// on CallMaterialRender to do that between two calls.
int32_t CountingOverride(SMaterialRenderContext* p_pContext)
{
    ++g_nOverrideCalls;
    return p_pContext->m_nPass == 0 ? 1 : 0;
}

// Each test starts with two texture files on disk and path slot 0 pointing at the material folder.
// Tests write XML with WriteMaterial, load it through the engine, then read the results back with
// FloatOf and TextureOf, which go through the same semantic lookup for every material.
class MaterialTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        DdsTest::SDdsDesc Desc;
        ASSERT_TRUE(DdsTest::WriteFile(m_Scope.Data("Textures/rock.dds"),
                                       DdsTest::MakeDds(Desc, DdsTest::SolidPayload(Desc, 0xFF806040u))));
        // Case matters here: the file is written as Diffuse_Moss.bmp, a material later asks for
        // Diffuse_Moss.BMP, and the bitmap is then looked up in lower case.
        ASSERT_TRUE(TestSupport::WritePngARGB(m_Scope.Data("Textures/Diffuse_Moss.bmp"), 2, 2,
                                              std::vector<uint32_t>(4, 0xFF00FF00u)));
        // Without this path a bare name such as "rock" would not lead to the files WriteMaterial
        // puts under Materials/. The log shows the joined form, /Materials/rock.mat.
        SetMaterialPath(0, "/Materials/");
    }
    // p_sName carries its extension and may carry a folder. A failed ASSERT returns from this
    // helper only, so the test is marked failed but its body runs on.
    void WriteMaterial(const std::string& p_sName, const SMaterialXml& p_Xml)
    {
        ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/" + p_sName), MaterialXmlText(p_Xml)));
    }
    // A semantic is identified by name and type together, so a caller after a four-part value
    // passes that type as well. The component isn't range checked: keep it at 0 for a single float
    // and within 0 to 3 for a float4.
    float FloatOf(int32_t p_nMaterial, const char* p_szSemantic, int p_nComponent = 0, int32_t p_nType = 2)
    {
        const float* pf = static_cast<const float*>(GetMaterialSemanticValue(SemanticId(p_szSemantic, p_nType), p_nMaterial));
        // No test writes -12345, so an absent value fails an equality check instead of passing as
        // 0.
        return pf != nullptr ? pf[p_nComponent] : -12345.0f;
    }
    // The handle is stored unsigned and returned signed. An absent value gives -1, and so would a
    // stored handle with all bits set, so callers test for below 0 or at least 0.
    int32_t TextureOf(int32_t p_nMaterial, const char* p_szSemantic)
    {
        const uint32_t* pn = static_cast<const uint32_t*>(
            GetMaterialSemanticValue(SemanticId(p_szSemantic, e_SemanticType_Texture), p_nMaterial));
        return pn != nullptr ? int32_t(*pn) : -1;
    }
    // GoogleTest builds a new fixture object for each test, so every test gets its own scope and
    // shares none with the one before.
    ResourceTest::CResourceScope m_Scope;
};

// Follows slot numbers through the watermark, then the render call with and without an override,
// and last a table too small for its materials.
TEST_F(MaterialTest, TableWatermarkAndOverride)
{
    for (int i = 0; i < 40; ++i)
        CreateMaterial(nullptr);
    // The mark is taken at 40 materials, slots 0 to 39. The 60 that follow bring the count to 100,
    // the release takes it back to 40, and the next material gets slot 40 again.
    MarkMaterialWatermark();
    for (int i = 0; i < 60; ++i)
        CreateMaterial("level");
    ReleaseMaterialsAboveWatermark();
    EXPECT_EQ(GetMaterialCount(), 40);
    EXPECT_EQ(CreateMaterial("next"), 40);
    EXPECT_STREQ(GetMaterial(40)->m_szName, "next");
    // Slot 40 does carry this name, yet the search doesn't return it: a name given to
    // CreateMaterial isn't enough to be found by.
    EXPECT_EQ(FindMaterial("next"), -1);

    // An untyped material draws nothing, unless the override draws it.
    SMaterialRenderContext Context;
    Context.m_pfnType = GetMaterialTypeHandler(40);
    EXPECT_EQ(CallMaterialRender(&Context), -2);
    // The pass moves on even when nothing was drawn, so a caller looping on passes can't use it as
    // a sign of success.
    EXPECT_EQ(Context.m_nPass, 1);
    g_nOverrideCalls = 0;
    SetMaterialRenderOverride(&CountingOverride);
    // The pass goes back to 0 so that the override sees a first pass. The first call returns 1 and
    // leaves the pass at 1, so the second returns 0; both reached the override, hence a count of
    // 2.
    Context.m_nPass = 0;
    EXPECT_EQ(CallMaterialRender(&Context), 1);
    EXPECT_EQ(CallMaterialRender(&Context), 0);
    EXPECT_EQ(g_nOverrideCalls, 2);
    // The override is set for the whole engine, not for this Context, so it is taken out before
    // anything else renders.
    SetMaterialRenderOverride(nullptr);
    EXPECT_EQ(BindMaterialType(40, "lit"), 1);
    EXPECT_EQ(GetMaterialTypeHandler(40), &ResourceTest::TestMaterialLit);
    // BindMaterialType tells an unknown type from a bound one by its result: -1000 here against 1
    // for "lit".
    EXPECT_EQ(BindMaterialType(40, "unknown"), -1000);

    // A full table refuses the material.
    InitMaterials(2);
    EXPECT_EQ(CreateMaterial(nullptr), 0);
    EXPECT_EQ(CreateMaterial(nullptr), 1);
    EXPECT_EQ(CreateMaterial(nullptr), -1);
}

// Checks that a material made before the watermark keeps its name and values when the level memory
// is reset under it.
TEST_F(MaterialTest, StartUpMaterialsOutliveTheLevelPool)
{
    const int32_t nStartUp = CreateMaterial("start-up");
    const float fGloss = 0.25f;
    ASSERT_TRUE(SetMaterialSemanticValue(SemanticId("GLOSS", e_SemanticType_Float), nStartUp, &fGloss));
    // Only the order counts: what exists at this call is persistent, what is created after it
    // belongs to the level. The value is set before the mark as well.
    MarkMaterialWatermark();
    const int32_t nLevel = CreateMaterial("level");
    EXPECT_TRUE(IsMaterialPersistent(nStartUp));
    EXPECT_FALSE(IsMaterialPersistent(nLevel));
    // Level close: the level's materials go, then the level pool is reset.
    ReleaseMaterialsAboveWatermark();
    // Had the start-up name or its GLOSS value been kept in the level pool, the reset would take
    // them away and the two reads below would show it.
    CreateLevelPool(1024 * 1024);
    EXPECT_STREQ(GetMaterial(nStartUp)->m_szName, "start-up");
    EXPECT_FLOAT_EQ(FloatOf(nStartUp, "GLOSS"), 0.25f);
    // A released slot reads as null, not as the old material.
    EXPECT_EQ(GetMaterial(nLevel), nullptr);
}

// One complete load: type, a float, a float4, a texture and the log lines they leave, then a
// second material that reuses the texture.
TEST_F(MaterialTest, TypeParameterAndTextureLoad)
{
    SMaterialXml Xml;
    Xml.m_sType = "lit";
    // The TINT text has outer blanks and a tab between numbers on purpose. It must still split
    // into 0.5, 0.25, 1 and 2, which the checks on components 1 and 3 confirm.
    Xml.m_aParameters = {FloatParameter("TRANSPARENCY_TYPE", "5"), Float4Parameter("TINT", " 0.5 0.25\t1 2 ")};
    Xml.m_aTextures = {{"DIFFUSEMAP", "Textures/rock.dds", true}};
    WriteMaterial("rock.mat", Xml);
    const int32_t m = CreateMaterial("rock");
    // Both counts are taken just before the load, because the log prints running totals. The
    // checks below compare with these plus one and so don't depend on what was loaded earlier.
    const int32_t nMaterials = GetLoadedMaterialCount();
    const int32_t nTextures = GetLoadedTextureCount();
    ASSERT_TRUE(LoadMaterialFile(m, "rock", nullptr));
    EXPECT_EQ(GetMaterialTypeHandler(m), &ResourceTest::TestMaterialLit);
    EXPECT_FLOAT_EQ(FloatOf(m, "TRANSPARENCY_TYPE"), 5.0f);
    EXPECT_FLOAT_EQ(FloatOf(m, "TINT", 1, e_SemanticType_Float4), 0.25f);
    EXPECT_FLOAT_EQ(FloatOf(m, "TINT", 3, e_SemanticType_Float4), 2.0f);
    const int32_t t = TextureOf(m, "DIFFUSEMAP");
    // This has to stop the test: a handle of -1 must not go on to GetTexture, whose result is read
    // without a null check.
    ASSERT_GE(t, 0);
    const CTextureHandle* pTexture = GetTexture(t);
    EXPECT_EQ(pTexture->m_nMinFilter, 3u);
    EXPECT_EQ(pTexture->m_nMipFilter, 2u);
    EXPECT_FLOAT_EQ(pTexture->m_fMaxAnisotropy, 8.0f);
    ASSERT_NE(GetBitmap(pTexture->m_nBitmap)->m_pResource, nullptr);

    // A second material naming the same texture shares the handle.
    WriteMaterial("rock2.mat", Xml);
    const int32_t m2 = CreateMaterial("rock2");
    ASSERT_TRUE(LoadMaterialFile(m2, "rock2-material", nullptr)); // the suffix is cut
    EXPECT_EQ(TextureOf(m2, "DIFFUSEMAP"), t);

    // The log is read after both loads, so it holds the lines of rock and rock2 together.
    const std::string sLog = m_Scope.ReadDebugLog();
    // The count line comes between the loading line and its ending.
    EXPECT_NE(sLog.find("Loading material : /Materials/rock.matNb Mats " + std::to_string(nMaterials + 1) +
                        ", last mat name /Materials/rock\n (Success)\n"),
              std::string::npos)
        << sLog;
    EXPECT_NE(sLog.find("Bind material type : lit (Success)\n"), std::string::npos);
    // The material names Textures/rock.dds, but the texture is logged in lower case.
    EXPECT_NE(sLog.find("Loading texture : textures/rock.dds (Success)\n"), std::string::npos);
    EXPECT_NE(sLog.find("\nNb textures " + std::to_string(nTextures + 1) + ", last tex name textures/rock.dds\n"),
              std::string::npos);
    // Two materials were loaded and the texture count rose by one only, which confirms that the
    // second load made no new handle.
    EXPECT_EQ(GetLoadedTextureCount(), nTextures + 1);
    EXPECT_NE(sLog.find("last mat name /Materials/rock2\n (Success)\n"), std::string::npos);
}

// A file read again for a new material is not parsed again, yet each
// material gets its own values, and a file whose bytes changed on disk gives
// what it holds now.
TEST_F(MaterialTest, AFileReadAgainGivesEachMaterialItsOwnValuesFromItsCurrentBytes)
{
    SMaterialXml Xml;
    Xml.m_sType = "lit";
    Xml.m_aParameters = {FloatParameter("TRANSPARENCY_TYPE", "5"), Float4Parameter("TINT", "0.5 0.25 1 2")};
    Xml.m_aTextures = {{"DIFFUSEMAP", "Textures/rock.dds", true}};
    WriteMaterial("again.mat", Xml);
    // Two materials may be created with the same name; each gets a slot of its own.
    const int32_t m1 = CreateMaterial("again"), m2 = CreateMaterial("again");
    ASSERT_TRUE(LoadMaterialFile(m1, "again", nullptr));
    ASSERT_TRUE(LoadMaterialFile(m2, "again", nullptr));
    for (const int32_t m : {m1, m2})
    {
        EXPECT_EQ(GetMaterialTypeHandler(m), &ResourceTest::TestMaterialLit) << m;
        EXPECT_FLOAT_EQ(FloatOf(m, "TRANSPARENCY_TYPE"), 5.0f) << m;
        EXPECT_FLOAT_EQ(FloatOf(m, "TINT", 3, e_SemanticType_Float4), 2.0f) << m;
    }
    ASSERT_GE(TextureOf(m1, "DIFFUSEMAP"), 0);
    EXPECT_EQ(TextureOf(m2, "DIFFUSEMAP"), TextureOf(m1, "DIFFUSEMAP"));
    // Writes to m2 and reads m1. If both pointed at one set of parsed values, m1 would now give 7
    // instead of 5.
    const float fSeven = 7.0f;
    SetMaterialSemanticValue(SemanticId("TRANSPARENCY_TYPE", e_SemanticType_Float), m2, &fSeven);
    EXPECT_FLOAT_EQ(FloatOf(m1, "TRANSPARENCY_TYPE"), 5.0f);

    // The same path now holds 9 instead of 5 and no texture. A result kept by file name alone
    // would give m3 the old value and the old texture.
    Xml.m_aParameters = {FloatParameter("TRANSPARENCY_TYPE", "9")};
    Xml.m_aTextures.clear();
    WriteMaterial("again.mat", Xml);
    const int32_t m3 = CreateMaterial("again");
    ASSERT_TRUE(LoadMaterialFile(m3, "again", nullptr));
    EXPECT_FLOAT_EQ(FloatOf(m3, "TRANSPARENCY_TYPE"), 9.0f);
    EXPECT_LT(TextureOf(m3, "DIFFUSEMAP"), 0);
    // Rewriting the file doesn't reach back into materials loaded from it earlier.
    EXPECT_FLOAT_EQ(FloatOf(m1, "TRANSPARENCY_TYPE"), 5.0f);

    // Every read is logged like the first.
    const std::string sLog = m_Scope.ReadDebugLog();
    size_t nLoads = 0;
    // The searched text includes the material path and the success ending, so only completed loads
    // of this file count: one each for m1, m2 and m3.
    for (size_t n = sLog.find("last mat name /Materials/again\n (Success)\n"); n != std::string::npos;
         n = sLog.find("last mat name /Materials/again\n (Success)\n", n + 1))
        ++nLoads;
    EXPECT_EQ(nLoads, 3u) << sLog;
}

// One file holds the ways a parameter or texture can clash with its semantic. Refused entries
// leave a warning, and the load as a whole still succeeds.
TEST_F(MaterialTest, CombiningRules)
{
    SMaterialXml Xml;
    Xml.m_sType = "nosuchtype";
    SMaterialParameter Both = FloatParameter("GLOSS", "0.75");
    Both.m_sFloat4 = "9 9 9 9";
    Both.m_bFloat4 = true;
    // The order of this list matters. COLOR4 is first filled with 0.5 and later given "1 2", so it
    // must end as 1, 2, 0, 0; a 0.5 in the third part would mean that the values were merged, not
    // replaced.
    Xml.m_aParameters = {Both,                                     // the float wins
                         FloatParameter("COLOR4", "0.5"),          // float into float4: all four
                         Float4Parameter("ALPHA_MASK", "1 2 3 4"), // float4 into float: refused
                         FloatParameter("", "3"),                  // no semantic: ignored
                         FloatParameter("TINT", ""),               // empty text: the placeholder
                         Float4Parameter("COLOR4", "1 2"),         // replaces, missing parts 0
                         FloatParameter("DIFFUSEMAP", "1")};       // float into texture: refused
    Xml.m_aTextures = {{"DIFFUSEMAP", "Textures/rock.dds", true},
                       {"DIFFUSEMAP", "Textures/rock.dds", true}, // already held
                       {"GLOSS", "Textures/rock.dds", true},      // texture into float
                       {"NORMALMAP", "", false}};                 // no file: skipped
    // ALPHA_MASK was refused as a float4 above, so the 0.5 read back below can only come from this
    // nested parameter.
    Xml.m_sExtra = "  <unknown><parameter semantic=\"ALPHA_MASK\"><float>0.5</float></parameter></unknown>\n";
    WriteMaterial("mix.mat", Xml);
    const int32_t m = CreateMaterial(nullptr);
    ASSERT_TRUE(LoadMaterialFile(m, "mix", nullptr));
    // An unknown type doesn't fail the load: the material gets the default handler, and the log
    // says so.
    EXPECT_EQ(GetMaterialTypeHandler(m), &ResourceTest::TestMaterialDefault);
    EXPECT_FLOAT_EQ(FloatOf(m, "GLOSS"), 0.75f);
    EXPECT_FLOAT_EQ(FloatOf(m, "COLOR4", 0, 5), 1.0f);
    EXPECT_FLOAT_EQ(FloatOf(m, "COLOR4", 1, 5), 2.0f);
    EXPECT_FLOAT_EQ(FloatOf(m, "COLOR4", 2, 5), 0.0f);
    EXPECT_FLOAT_EQ(FloatOf(m, "TINT", 2, 5), 1.1234568e18f);
    EXPECT_FLOAT_EQ(FloatOf(m, "ALPHA_MASK"), 0.5f); // from the parameter nested in an unknown element
    EXPECT_GE(TextureOf(m, "DIFFUSEMAP"), 0);
    EXPECT_EQ(TextureOf(m, "NORMALMAP"), -1);

    const std::string sLog = m_Scope.ReadDebugLog();
    // The lines are searched one by one, so their order in the log is left open. The wording
    // differs by direction: "affect" for a parameter that doesn't fit, "combine" for a texture
    // that doesn't.
    EXPECT_NE(sLog.find("Bind material type : nosuchtype (Failed) -> Bind to default\n"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("WARNING : Cannot affect semantic \"ALPHA_MASK\" in float one\n"), std::string::npos);
    EXPECT_NE(sLog.find("WARNING : Cannot affect semantic \"DIFFUSEMAP\" in texture one\n"), std::string::npos);
    EXPECT_NE(sLog.find("WARNING : Cannot combine semantic \"DIFFUSEMAP\" with texture\n"), std::string::npos);
    EXPECT_NE(sLog.find("WARNING : Cannot combine semantic \"GLOSS\" with float semantic\n"), std::string::npos);
}

TEST_F(MaterialTest, BmpDiffuseClearsTheAlphaMask)
{
    SMaterialXml Xml;
    Xml.m_sType = "default";
    // The file asks for 0.5, but the check below wants 0: the .BMP diffuse texture overrides the
    // mask written beside it.
    Xml.m_aParameters = {FloatParameter("ALPHA_MASK", "0.5")};
    Xml.m_aTextures = {{"DIFFUSEMAP", "Diffuse_Moss.BMP", true}};
    WriteMaterial("Textures/moss.mat", Xml); // the folder prefixes the material name too
    const int32_t m = CreateMaterial(nullptr);
    // The folder argument goes in front of the texture name too, so Diffuse_Moss.BMP is found as
    // textures/diffuse_moss.bmp.
    ASSERT_TRUE(LoadMaterialFile(m, "moss", "Textures/"));
    EXPECT_FLOAT_EQ(FloatOf(m, "ALPHA_MASK"), 0.0f);
    EXPECT_GE(FindBitmap("textures/diffuse_moss.bmp"), 0);
}

// Writes all the files first, then loads them in turn, mostly into one material, and checks both
// the results and the log.
TEST_F(MaterialTest, BadFilesAreRefused)
{
    // This file is well formed and has a valid type; only its root element name is wrong.
    SMaterialXml Wrong;
    Wrong.m_sRoot = "materiel";
    Wrong.m_sType = "default";
    WriteMaterial("wrong.mat", Wrong);
    ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/broken.mat"), "<material type=\"default\"><parameter>"));
    ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/entity.mat"),
                              "<!DOCTYPE material [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                              "<material type=\"default\"><parameter semantic=\"GLOSS\"><float>&x;</float>"
                              "</parameter></material>"));
    // An external DTD that would define the entity, billions of laughs, very
    // deep nesting and bytes that are not XML.
    ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/ext.dtd"), "<!ENTITY leak \"0.5\">"));
    ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/external.mat"),
                              "<!DOCTYPE material SYSTEM \"file://" + m_Scope.Data("Materials/ext.dtd") +
                                  "\"><material type=\"default\"><parameter semantic=\"GLOSS\"><float>&leak;"
                                  "</float></parameter></material>"));
    // Each entity repeats the one below it ten times, so l4 stands for 10 x 10 x 10 x 10 = 10,000
    // copies of "ha", or 20,000 characters from a short file.
    std::string sLaughs = "<!DOCTYPE material [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 5; ++i)
    {
        std::string sTen;
        for (int k = 0; k < 10; ++k)
            sTen += "&l" + std::to_string(i - 1) + ";";
        sLaughs += "<!ENTITY l" + std::to_string(i) + " \"" + sTen + "\">";
    }
    sLaughs += "]><material type=\"default\"><parameter semantic=\"TINT\"><float4>&l4;</float4>"
               "</parameter></material>";
    ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/laughs.mat"), sLaughs));
    // The parameter sits below 10,000 unknown elements. Reading 0.125 back shows that the reader
    // went all the way down, not just that it survived.
    std::string sDeep = "<material type=\"default\">";
    for (int i = 0; i < 10000; ++i)
        sDeep += "<a>";
    sDeep += "<parameter semantic=\"GLOSS\"><float>0.125</float></parameter>";
    for (int i = 0; i < 10000; ++i)
        sDeep += "</a>";
    sDeep += "</material>";
    ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/deep.mat"), sDeep));
    std::string sNoise;
    // A fixed formula gives the same bytes on every run: 7, 138, 13 and so on. As 131 is odd, all
    // 256 byte values occur, zero included.
    for (int i = 0; i < 4096; ++i)
        sNoise += char((i * 131 + 7) & 0xFF);
    ASSERT_TRUE(WriteTextFile(m_Scope.Data("Materials/noise.mat"), sNoise));
    SMaterialXml Untyped;
    WriteMaterial("untyped.mat", Untyped);

    const int32_t m = CreateMaterial(nullptr);
    EXPECT_FALSE(LoadMaterialFile(m, "missing", nullptr));
    EXPECT_FALSE(LoadMaterialFile(m, "wrong", nullptr));
    EXPECT_FALSE(LoadMaterialFile(m, "broken", nullptr));
    // None of the three failed loads may leave a type behind on the material.
    EXPECT_EQ(GetMaterialTypeHandler(m), nullptr);
    // The results of this load and the next are ignored on purpose: either outcome is accepted, as
    // long as the outside file's content doesn't turn up.
    LoadMaterialFile(m, "entity", nullptr); // never reads the named file
    LoadMaterialFile(m, "external", nullptr);
    // If GLOSS was never set, FloatOf gives its -12345 marker, which passes as well.
    EXPECT_NE(FloatOf(m, "GLOSS"), 0.5f); // the DTD was not read
    EXPECT_FALSE(LoadMaterialFile(m, "laughs", nullptr));
    EXPECT_FALSE(LoadMaterialFile(m, "noise", nullptr));
    // Uses a new material, so that its type and GLOSS stay apart from those of m.
    const int32_t nDeep = CreateMaterial(nullptr);
    EXPECT_TRUE(LoadMaterialFile(nDeep, "deep", nullptr));
    EXPECT_FLOAT_EQ(FloatOf(nDeep, "GLOSS"), 0.125f);
    // A missing type isn't an error: the load succeeds, the material has no handler, and only a
    // log line tells of it.
    EXPECT_TRUE(LoadMaterialFile(m, "untyped", nullptr));
    EXPECT_EQ(GetMaterialTypeHandler(m), nullptr);

    const std::string sLog = m_Scope.ReadDebugLog();
    // A file that doesn't exist leaves no line at all, not even the one that announces a load.
    EXPECT_EQ(sLog.find("missing"), std::string::npos) << sLog;
    // The wrong root leaves its loading line unfinished: the next line follows on it.
    EXPECT_NE(sLog.find("Loading material : /Materials/wrong.mat"), std::string::npos);
    EXPECT_EQ(sLog.find("Loading material : /Materials/wrong.mat (Success)"), std::string::npos);
    EXPECT_NE(sLog.find("last mat name /Materials/broken\n (Failed)\n"), std::string::npos);
    EXPECT_NE(sLog.find("!!! No material type defined !!!\n"), std::string::npos);
    EXPECT_EQ(sLog.find("root:"), std::string::npos);
}

// With no library registered, a type can be found only in the table passed by the caller.
TEST_F(MaterialTest, NoLibraryRegistered)
{
    ClearMaterialLibraries();
    EXPECT_EQ(FindMaterialType("default", nullptr), nullptr);
    EXPECT_NE(m_Scope.ReadDebugLog().find("!!! No material library registered !!!\n"), std::string::npos);
    // The table has no length, so the null entry marks its end and must stay last.
    static const SMaterialTypeEntry kOwn[] = {{"own", &ResourceTest::TestMaterialLit}, {nullptr, nullptr}};
    EXPECT_EQ(FindMaterialType("own", kOwn), &ResourceTest::TestMaterialLit);
}

} // namespace
