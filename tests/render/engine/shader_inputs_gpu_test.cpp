// Vertex shader inputs against their declaration comments: the linked
// program's active inputs are compared with the declared vertex format when
// the shader loads, and an input with no declaration is reported.

#include <gtest/gtest.h>

#include <string>

#include "render/engine/shader_registration.h"
#include "render/gpu/gpu_resources.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// One shader body is loaded under three sets of declaration comments, so the program's active
// inputs stay the same and only the declared mask varies. What is reported is the active set minus
// the declared set: 0x201 without 0x1 leaves 0x200, which is location 9.
TEST(ShaderInputs, AnInputWithoutItsDeclarationIsReportedAtLoad)
{
    ResourceTest::CResourceScope Scope(Gpu::e_Backend_GL, 320, 240, QELBRIN_DATA_DIR "/Shaders");
    ASSERT_TRUE(Scope.IsReady());
    const char* const kBody = "layout(location = 0) in vec3 iPosition;\n"
                              "layout(location = 9) in vec4 iColor0;\n"
                              "void main()\n"
                              "{\n"
                              "    gl_Position = vec4(iPosition, 1.0);\n"
                              "    vCol0 = iColor0;\n"
                              "}\n";
    const struct
    {
        // The name becomes both the .vsh file name and the text searched for in the log, so each
        // case needs its own.
        const char* szName;
        std::string sText;
        bool bReported;
        // The bit number is the input location: position is bit 0, texcoord0 bit 7 and color0 bit
        // 9, hence 0x1 + 0x80 + 0x200 = 0x281.
        int32_t nMask;
    } aCases[] = {
        {"Declared", std::string("// dcl_position v0\n// dcl_color0 v9\n") + kBody, false, 0x201},
        {"ColourUndeclared", std::string("// dcl_position v0\n") + kBody, true, 0x1},
        // Declared but unread inputs are harmless: the stream is bound for nothing.
        {"ExtraDeclared", std::string("// dcl_position v0\n// dcl_color0 v9\n// dcl_texcoord0 v7\n") + kBody,
         false, 0x281},
    };
    for (const auto& Case : aCases)
    {
        ASSERT_TRUE(MaterialTest::WriteTextFile(Scope.Data(std::string("Shaders/") + Case.szName + ".vsh"), Case.sText));
        SVertexShaderRecord* pRecord = nullptr;
        int32_t nMask = 0;
        // An undeclared input is no load error: the result is e_Shader_Ok in each case and the log
        // carries the report.
        ASSERT_EQ(LoadVertexShader(Case.szName, &nMask, &pRecord), e_Shader_Ok) << Scope.ReadDebugLog();
        ASSERT_NE(pRecord, nullptr);
        EXPECT_EQ(pRecord->m_pShader->GetActiveInputs(), 0x201u) << Case.szName;
        EXPECT_EQ(nMask, Case.nMask) << Case.szName;
        const std::string sLine = std::string("Vertex inputs without a declaration : ");
        const std::string sLog = Scope.ReadDebugLog();
        // The file name is joined to the masks in the searched text, so a report about another
        // case cannot count for this one.
        const bool bReported = sLog.find(sLine) != std::string::npos && sLog.find(Case.szName) != std::string::npos &&
                               sLog.find(std::string(Case.szName) + ".vsh (locations 0x200, declared 0x1)") !=
                                   std::string::npos;
        EXPECT_EQ(bReported, Case.bReported) << Case.szName << "\n" << sLog;
        Gpu::SafeRelease(pRecord->m_pShader);
    }
}

}  // namespace
