#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "script/script_assembler.h"
#include "script/script_image_builder.h"
#include "script/script_opcodes.h"
#include "platform/data_paths.h"
#include "script/script_runner.h"
#include "script/zun_script.h"
#include "support/script_assembly.h"

using namespace ZunScript;

namespace {

using Strings = std::vector<std::string>;

std::vector<std::string> AssembleErrors(const std::string& p_rSource) {
    std::vector<uint8_t> aImage;
    std::vector<std::string> aErrors;
    EXPECT_FALSE(CScriptAssembler().Assemble(p_rSource, "t.zsa", aImage, aErrors));
    EXPECT_TRUE(aImage.empty());
    return aErrors;
}

// A source that uses every assigned instruction once.
std::string EveryInstruction() {
    std::string s = ".string hello \"bonjour \\\"\\xE9t\\xE9\\\"\"\n.const K 12\n.var v 5 watchers=b0\n"
                    ".var w -1\n.volume o1 watchers=b0,b0\n.volume o2\n.collision c1 watchers=b0\n"
                    ".block b0\n jump body\n push 1\n post 1\n stop\nbody:\n";
    for (uint32_t op = 0; op < e_Op_Count; ++op) {
        const SScriptOpcodeInfo* p = GetOpcodeInfo(op);
        if (op == e_Op_Stop || op == e_Op_Jump) continue;
        s += std::string(" ") + p->m_pszMnemonic;
        for (uint32_t k = 0; k + 1 < p->m_nLength; ++k) {
            s += k ? ", " : " ";
            switch (p->m_aeOperands[k]) {
                case e_Operand_Variable: s += "w"; break;
                case e_Operand_String: s += "hello"; break;
                case e_Operand_Volume: s += k ? "o2" : "o1"; break;
                case e_Operand_Collision: s += "c1"; break;
                case e_Operand_Block: s += "b1"; break;
                case e_Operand_Register: s += "r1"; break;
                case e_Operand_Target: s += "body"; break;
                case e_Operand_Count: s += "11"; break;
                case e_Operand_Int: s += "-K"; break;
                default: s += "K"; break;
            }
        }
        s += "\n";
        if (s.find("-K") != std::string::npos) s.replace(s.find("-K"), 2, "-7");
    }
    s += " stop\n.block b1\n skip 0\n pushstr \"inline\"\n stop\n";
    return s;
}

}  // namespace

TEST(Zsasm, DisassemblyAssemblesBackToTheSameImage) {
    for (const std::string& sSource :
         {ReadSourceFile("data/Levels/Sample/door_volume.zsa"), EveryInstruction()}) {
        const std::vector<uint8_t> aImage = AssembleScript(sSource);
        ASSERT_FALSE(aImage.empty());
        std::string sError;
        const std::string sText = DisassembleScript(aImage.data(), aImage.size(), &sError);
        ASSERT_FALSE(sText.empty()) << sError;
        EXPECT_EQ(AssembleScript(sText), aImage) << sText;
        // And once more: the text is stable.
        EXPECT_EQ(DisassembleScript(aImage.data(), aImage.size(), &sError), sText);
    }
}

TEST(Zsasm, ImageLayoutOfASmallSource) {
    const std::vector<uint8_t> aImage = AssembleScript(".var x 3 watchers=b0\n.block b0\n skip 0\n stop\n");
    CScriptImageBuilder b;
    b.AddVariable(3);
    b.BeginBlock();
    b.Emit(e_Op_Skip, 0);
    b.Emit(e_Op_Stop);
    b.AddVariableWatcher(0, 0);
    EXPECT_EQ(aImage, b.Build());
    // header, one block offset, three code words, one variable record and its list, version
    EXPECT_EQ(aImage.size(), 4u * (12 + 1 + 3 + 2 + 2 + 1));
}

TEST(Zsasm, ErrorsNameTheLine) {
    const struct {
        const char* m_pszSource;
        const char* m_pszError;
    } aCases[] = {
        {".block b\n skip 0\n frobnicate\n", "t.zsa:3: unknown instruction 'frobnicate'"},
        {".block b\n skip 0\n jump nowhere\n", "t.zsa:3: unknown label 'nowhere'"},
        {".block b\n skip 0\n post 12\n stop\n", "t.zsa:3: post 12: a message is a code and at most 10 arguments"},
        {".block b\n push 1\n stop\n", "t.zsa:2: a block must open with jump (to its reactive part) or skip 0"},
        {".block b\n skip 0\n popvar ghost\n stop\n", "t.zsa:3: unknown variable 'ghost'"},
        {".block b\n skip 0\n pushstr 3\n stop\n", "t.zsa:3: string 3 out of range (0)"},
        {".var a\n.var a\n.block b\n skip 0\n stop\n", "t.zsa:2: 'a' is declared twice"},
        {" push 1\n", "t.zsa:1: instruction outside a block"},
        {".block b\n skip 0\n push\n", "t.zsa:3: push takes 1 operand(s)"},
        {".block b\n skip 0\n pushreg r2\n stop\n", "t.zsa:3: register r0 or r1 expected"},
        {".string s \"open\n.block b\n skip 0\n stop\n", "t.zsa:1: unterminated or badly escaped string"},
        {".volume v watchers=b9\n.block b\n skip 0\n stop\n", "t.zsa:1: unknown block 'b9'"},
    };
    for (const auto& c : aCases) {
        const std::vector<std::string> aErrors = AssembleErrors(c.m_pszSource);
        ASSERT_FALSE(aErrors.empty()) << "[" << c.m_pszSource << "]";
        EXPECT_NE(aErrors.front().find(c.m_pszError), std::string::npos) << aErrors.front();
    }
}

TEST(Zsasm, SampleScriptOpensTheDoorAfterItsDelay) {
    const std::vector<uint8_t> aImage = AssembleScript(ReadSourceFile("data/Levels/Sample/door_volume.zsa"));
    CScriptRunner runner;
    std::string sError;
    ASSERT_TRUE(runner.ParseEvents(ReadSourceFile("tools/zsasm/door_volume_events.txt"), &sError)) << sError;
    Strings aLog;
    ASSERT_TRUE(runner.RunSingle(aImage, 12, aLog));
    ASSERT_EQ(aLog.size(), 13u);
    EXPECT_EQ(aLog[0], "init b0: 1200(42)");
    EXPECT_EQ(aLog[3], "tick 2: run [] msg []");
    EXPECT_EQ(aLog[4], "tick 3: run [b1] msg [1112(145,100)]");  // enters: b1 posts at once
    EXPECT_EQ(aLog[8], "tick 7: run [b1] msg []");
    // One second later the delay writes "opened", which wakes b2 in the same update.
    EXPECT_EQ(aLog[9], "tick 8: run [delay:b1 b2 b1] msg [1172() 7(42)]");
}

TEST(Zsasm, RunnerEventErrorsNameTheLine) {
    CScriptRunner runner;
    std::string sError;
    EXPECT_FALSE(runner.ParseEvents("3 persoenter 0 100\n0 setvar 0 1\n", &sError));
    EXPECT_EQ(sError, "events:2: a tick of 1 or more expected, not '0'");
    EXPECT_FALSE(runner.ParseEvents("4 dance 1 2\n", &sError));
    EXPECT_FALSE(runner.ParseEvents("4 persoenter 1\n", &sError));
    EXPECT_EQ(sError, "events:1: persoenter takes 2 arguments");
}

TEST(Zsasm, ToolsRefuseAnImageOfAnotherVersion) {
    const std::filesystem::path bin = std::filesystem::path(QELBRIN_DATA_DIR).parent_path();
    if (!std::filesystem::exists(bin / "zsrun") || !std::filesystem::exists(bin / "zsasm")) {
        GTEST_SKIP() << "zsasm and zsrun are not built";
    }
    char acDir[] = "/tmp/qelbrin_zsasm_XXXXXX";
    const std::filesystem::path dir = mkdtemp(acDir);
    CScriptImageBuilder b;
    b.BeginBlock();
    b.Emit(e_Op_Skip, 0);
    b.Emit(e_Op_Stop);
    const std::vector<uint8_t> aImage = b.Build(5);
    std::ofstream(dir / "CODE", std::ios::binary)
        .write(reinterpret_cast<const char*>(aImage.data()), static_cast<std::streamsize>(aImage.size()));
    auto run = [&](const std::string& p_rCommand, std::string& p_rOutput) {
        FILE* p = popen((p_rCommand + " 2>&1").c_str(), "r");
        char acBuf[512];
        p_rOutput.clear();
        while (fgets(acBuf, sizeof(acBuf), p)) p_rOutput += acBuf;
        const int nStatus = pclose(p);
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    };
    std::string sOut;
    EXPECT_NE(run((bin / "zsrun").string() + " " + (dir / "CODE").string(), sOut), 0);
    EXPECT_NE(sOut.find("Conflit: La version du compilateur est 5. La version de l'emulateur est 6"),
              std::string::npos)
        << sOut;
    EXPECT_NE(run((bin / "zsasm").string() + " -d " + (dir / "CODE").string(), sOut), 0);
    EXPECT_NE(sOut.find("Conflit"), std::string::npos) << sOut;
    // The level script the build assembled runs and prints its door message.
    const std::filesystem::path code = std::filesystem::path(QELBRIN_DATA_DIR) / "Levels/Sample/CODE";
    if (std::filesystem::exists(code)) {
        EXPECT_EQ(run((bin / "zsrun").string() + " " + code.string() + " --pair --ticks 10 --events " +
                          QELBRIN_SOURCE_DIR + "/tools/zsasm/door_volume_events.txt",
                      sOut),
                  0);
        EXPECT_NE(sOut.find("client tick 8: run [delay:b1 b2 b1] msg [1172() 7(42)]"), std::string::npos) << sOut;
        EXPECT_NE(sOut.find("host and client logs match"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

TEST(Zsasm, BuiltLevelScriptLoadsFromTheDataRoot) {
    const std::filesystem::path code = std::filesystem::path(QELBRIN_DATA_DIR) / "Levels/Sample/CODE";
    if (!std::filesystem::exists(code)) GTEST_SKIP() << "the level scripts are not built";
    const std::string sPrevious = GetDataRoot();
    SetDataRoot(QELBRIN_DATA_DIR);
    std::vector<uint8_t> aImage;
    EXPECT_TRUE(LoadCompiledScript(MakeScriptPath("\\Levels\\Sample\\Sample.gel").c_str(), aImage));
    SetDataRoot(sPrevious.c_str());
    EXPECT_EQ(aImage, AssembleScript(ReadSourceFile("data/Levels/Sample/door_volume.zsa")));
}
