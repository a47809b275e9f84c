// The material XML reader as a module opened at the first parse: where it is
// found, what a wrong or missing module gives, and that the XML library stays
// out of the process until a material file is read.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/material_xml_library.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using namespace MaterialTest;

namespace
{

bool ProcessMaps(const char* p_szName)
{
    std::ifstream Maps("/proc/self/maps");
    std::stringstream Text;
    Text << Maps.rdbuf();
    return Text.str().find(p_szName) != std::string::npos;
}

size_t CountOf(const std::string& p_sText, const std::string& p_sPart)
{
    size_t nCount = 0;
    for (size_t n = p_sText.find(p_sPart); n != std::string::npos; n = p_sText.find(p_sPart, n + 1))
        ++nCount;
    return nCount;
}

void WriteLitMaterial(const ResourceTest::CResourceScope& p_rScope, const std::string& p_sName)
{
    SMaterialXml Xml;
    Xml.m_sType = "lit";
    Xml.m_aParameters = {FloatParameter("GLOSS", "0.5")};
    if (!WriteTextFile(p_rScope.Data("Materials/" + p_sName + ".mat"), MaterialXmlText(Xml)))
        std::_Exit(90);
    SetMaterialPath(0, "/Materials/");
}

TEST(MaterialXmlModule, OpensTheBuiltModuleAndRefusesAnyOtherFile)
{
    const std::string sBuilt = DefaultMaterialXmlModulePath();
    EXPECT_NE(sBuilt.find("/bin/libqelbrin_material_xml.so"), std::string::npos) << sBuilt;
    struct SCase
    {
        std::string m_sPath;
        bool m_bOpens;
        std::string m_sError; // a part of the reason
    };
    const SCase aCases[] = {
        {sBuilt, true, ""},
        {"/nonexistent/libqelbrin_material_xml.so", false, "cannot load /nonexistent/libqelbrin_material_xml.so: "},
        // A real library, but not this one.
        {"libz.so.1", false, "libz.so.1 has no qelbrin_material_xml_interface"},
    };
    for (const SCase& Case : aCases)
    {
        SCOPED_TRACE(Case.m_sPath);
        SMaterialXmlFunctions Functions;
        std::string sError = "stale";
        EXPECT_EQ(OpenMaterialXmlModule(Case.m_sPath, Functions, sError), Case.m_bOpens);
        if (Case.m_bOpens)
        {
            EXPECT_EQ(sError, "");
            EXPECT_NE(Functions.m_pfnStart, nullptr);
            EXPECT_NE(Functions.m_pfnStop, nullptr);
            EXPECT_NE(Functions.m_pfnRead, nullptr);
        }
        else
        {
            EXPECT_NE(sError.find(Case.m_sError), std::string::npos) << sError;
            EXPECT_EQ(Functions.m_pfnStart, nullptr);
            EXPECT_EQ(Functions.m_pfnRead, nullptr);
        }
    }
}

// A fresh process: the engine starts without the XML library, the first
// parse maps it, and a stop and a second start of the engine read again.
TEST(MaterialXmlModuleDeathTest, XmlLibraryIsMappedAtTheFirstParseOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ResourceTest::CResourceScope Scope;
            if (!Scope.IsReady())
                std::_Exit(91);
            WriteLitMaterial(Scope, "gloss");
            if (ProcessMaps("libxerces") || LoadedMaterialXmlModule() != nullptr)
                std::_Exit(92);
            const int32_t m = CreateMaterial(nullptr);
            if (!LoadMaterialFile(m, "gloss", nullptr) || !ProcessMaps("libxerces") ||
                !ProcessMaps("libqelbrin_material_xml.so"))
                std::_Exit(93);
            // The engine's shutdown stops the XML library; the next start
            // starts it again at its first parse.
            ShutdownMaterialLibrary();
            if (LoadMaterialFile(m, "gloss", nullptr))
                std::_Exit(94);
            InitMaterialLibrary();
            if (!LoadMaterialFile(m, "gloss", nullptr))
                std::_Exit(95);
            const float* pfGloss = static_cast<const float*>(
                GetMaterialSemanticValue(ResourceTest::SemanticId("GLOSS", e_SemanticType_Float), m));
            std::_Exit(pfGloss != nullptr && *pfGloss == 0.5f ? 7 : 96);
        },
        ::testing::ExitedWithCode(7), "");
}

// A fresh process without the module: every material file fails to load,
// the game goes on, and the reason is written once.
TEST(MaterialXmlModuleDeathTest, MissingModuleFailsEveryMaterialAndSaysWhyOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ResourceTest::CResourceScope Scope;
            if (!Scope.IsReady())
                std::_Exit(91);
            WriteLitMaterial(Scope, "gloss");
            SetMaterialXmlModulePathBeforeLoad("/nonexistent/libqelbrin_material_xml.so");
            const int32_t m = CreateMaterial(nullptr);
            for (int i = 0; i < 3; ++i)
                if (LoadMaterialFile(m, "gloss", nullptr))
                    std::_Exit(92);
            if (GetMaterialTypeHandler(m) != nullptr || ProcessMaps("libxerces"))
                std::_Exit(93);
            const std::string sLog = Scope.ReadDebugLog();
            const std::string sReason = "Materials: the XML reader is not available, material files are not read "
                                        "(cannot load /nonexistent/libqelbrin_material_xml.so: ";
            if (CountOf(sLog, sReason) != 1 || CountOf(sLog, " (Failed)\n") != 3)
            {
                std::fputs(sLog.c_str(), stderr);
                std::_Exit(94);
            }
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
