/*
 * Checks how a compiled script is taken in, from the path of the file to the tables of a running
 * machine. Images come from the builder, either as built or with single words changed, and go to
 * CScriptImage::Parse, to the file readers or to a whole machine. Parse gives its reason in an
 * error string, while the readers and the machine send theirs to the captured reports. An image
 * ends with the compiler version, so a test that appends words must put the version back as the
 * last one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "script/script_image.h"
#include "script/script_image_builder.h"
#include "script/script_opcodes.h"
#include "script/zun_script.h"
#include "support/script_assembly.h"

using namespace ZunScript;

namespace {

// Two blocks, two variables (the first with no watcher), one volume, one
// collision, two strings.
CScriptImageBuilder SmallBuilder() {
    // Later tests count on this exact content. Variable 0 wakes nothing, variable 1 wakes blocks 0
    // and 1, the volume wakes block 1 and the collision block 0; a change here moves the offsets
    // and values they expect.
    CScriptImageBuilder b;
    const uint32_t v0 = b.AddVariable(7);
    const uint32_t v1 = b.AddVariable(-3);
    const uint32_t o = b.AddVolume();
    const uint32_t c = b.AddCollision();
    b.AddString("porte");
    b.AddString("levier");
    b.BeginBlock();
    // A block has to open with a two-word instruction, here a skip and its operand; the loader
    // refuses it otherwise.
    b.Emit(e_Op_Skip, 0);
    b.Emit(e_Op_Stop);
    b.BeginBlock();
    b.Emit(e_Op_Skip, 0);
    b.Emit(e_Op_Stop);
    b.AddVariableWatcher(v1, 0);
    b.AddVariableWatcher(v1, 1);
    b.AddVolumeWatcher(o, 1);
    b.AddCollisionWatcher(c, 0);
    (void)v0;
    return b;
}

// Passes on the error text so that the caller can search it, after checking that a refused image
// is left empty. The checks are EXPECT because a gtest ASSERT cannot stand in a function that
// returns a value.
std::string ParseError(const std::vector<uint32_t>& p_rWords) {
    const std::vector<uint8_t> aBytes = WordsToBytes(p_rWords);
    CScriptImage image;
    std::string sError;
    EXPECT_FALSE(image.Parse(aBytes.data(), aBytes.size(), &sError));
    EXPECT_TRUE(image.IsEmpty());
    return sError;
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to the literal. Each object gets a directory of its own, which the
        // destructor removes with its contents.
        char acTemplate[] = "/tmp/qelbrin_script_XXXXXX";
        m_sPath = mkdtemp(acTemplate);
    }
    ~TempDir() { std::filesystem::remove_all(m_sPath); }
    std::string Write(const std::string& p_rName, const std::vector<uint8_t>& p_rBytes) {
        const std::string sPath = m_sPath + "/" + p_rName;
        // The stream is a temporary: it closes at the end of this statement, so the file is
        // complete when the path is returned. Opening truncates, so writing the same name again
        // replaces the earlier file.
        std::ofstream(sPath, std::ios::binary).write(reinterpret_cast<const char*>(p_rBytes.data()),
                                                   static_cast<std::streamsize>(p_rBytes.size()));
        return sPath;
    }
    std::string m_sPath;
};

}  // namespace

TEST(ScriptImage, ScriptPathIsCutAfterTheLastSeparatorOfEitherKind) {
    // Two cases mix the separators in opposite orders, so a search for one kind alone would cut
    // one of them too early. With no separator the result is the bare file name.
    const struct {
        const char* m_pszLevel;
        const char* m_pszCode;
    } aCases[] = {
        {"Levels\\Island/beach.gel", "Levels\\Island/CODE"},
        {"Levels/Island\\beach.gel", "Levels/Island\\CODE"},
        {"/Levels/a.gel", "/Levels/CODE"},
        {"a.gel", "CODE"},
    };
    for (const auto& c : aCases) EXPECT_EQ(MakeScriptPath(c.m_pszLevel), c.m_pszCode) << c.m_pszLevel;
}

TEST(ScriptImage, TablesAndWakeListsAreFoundWhereTheWalkPutsThem) {
    const std::vector<uint32_t> aWords = SmallBuilder().BuildWords();
    const std::vector<uint8_t> aBytes = WordsToBytes(aWords);
    CScriptImage image;
    std::string sError;
    ASSERT_TRUE(image.Parse(aBytes.data(), aBytes.size(), &sError)) << sError;
    EXPECT_EQ(image.GetBlockCount(), 2u);
    EXPECT_EQ(image.GetVariableInit(0), 7);
    EXPECT_EQ(image.GetVariableInit(1), -3);
    // An empty wake list still takes one word: the second list starts right after it.
    const uint32_t* pList0 = image.GetVariableWakeList(0);
    const uint32_t* pList1 = image.GetVariableWakeList(1);
    // A wake list is a count followed by block numbers. The first is the single word 0, the second
    // is 2, 0, 1.
    EXPECT_EQ(pList0[0], 0u);
    EXPECT_EQ(pList1, pList0 + 1);
    EXPECT_EQ(pList1[0], 2u);
    EXPECT_EQ(pList1[2], 1u);
    // Index 0 of the list is the count, so index 1 is its first block.
    EXPECT_EQ(image.GetWakeList(image.GetVolumeRecord(0).m_nWakeList)[1], 1u);
    EXPECT_EQ(image.GetWakeList(image.GetCollisionRecord(0).m_nWakeList)[1], 0u);
    EXPECT_STREQ(image.GetString(0), "porte");
    EXPECT_STREQ(image.GetString(1), "levier");
    // One past the last string gives null, not a read beyond the table.
    EXPECT_EQ(image.GetString(2), nullptr);
}

TEST(ScriptImage, StringsSeparatedBySeveralNulsAreFoundAtTheirFirstByte) {
    CScriptImageBuilder b;
    b.BeginBlock();
    b.Emit(e_Op_Skip, 0);
    b.Emit(e_Op_Stop);
    std::vector<uint32_t> w = b.BuildWords();
    // Takes the version word off, so that the string table can be appended before it is put back
    // at the end.
    w.pop_back();
    // String table of two entries, then "ab\0\0" "\0\0\0\0" "cd\0\0".
    w[e_Header_StringCount] = 2;
    w[e_Header_StringTable] = static_cast<uint32_t>(w.size());
    // The two table entries are zero, so the strings must be found by walking the bytes behind
    // them. Words are stored low byte first: 0x00006261 is 'a', 'b' and two nuls. The empty word
    // between the strings is padding and not a string, which puts "cd" 8 bytes after "ab".
    w.insert(w.end(), {0, 0, 0x00006261u, 0, 0x00006463u});
    w.push_back(k_nCompilerVersion);
    const std::vector<uint8_t> aBytes = WordsToBytes(w);
    CScriptImage image;
    std::string sError;
    ASSERT_TRUE(image.Parse(aBytes.data(), aBytes.size(), &sError)) << sError;
    EXPECT_STREQ(image.GetString(0), "ab");
    EXPECT_STREQ(image.GetString(1), "cd");
    EXPECT_EQ(image.GetString(1) - image.GetString(0), 8);
}

TEST(ScriptImage, VersionOtherThanSixIsRefusedWithBothVersions) {
    TempDir dir;
    for (uint32_t nVersion : {5u, 7u}) {
        const std::string sPath = dir.Write("CODE", SmallBuilder().Build(nVersion));
        CScriptReportCapture reports;
        std::vector<uint8_t> aImage;
        EXPECT_FALSE(LoadCompiledScript(sPath.c_str(), aImage, true));
        // A refusal leaves the caller no bytes to use by mistake.
        EXPECT_TRUE(aImage.empty());
        EXPECT_TRUE(reports.Contains("Conflit: La version du compilateur est " + std::to_string(nVersion) +
                                     ". La version de l'emulateur est 6"));
    }
    // Overwrites the refused file under the same name; the correct version now loads from it.
    const std::string sPath = dir.Write("CODE", SmallBuilder().Build());
    std::vector<uint8_t> aImage;
    EXPECT_TRUE(LoadCompiledScript(sPath.c_str(), aImage, true));
    EXPECT_EQ(aImage.size() % 4, 0u);
}

// Bytes already read (the level check holds them for the script loader) pass
// or fail exactly as the same bytes read from the file do, with one report
// for each refusal.
TEST(ScriptImage, BytesAlreadyReadAreCheckedAsTheFileIs) {
    const std::vector<uint8_t> aGood = SmallBuilder().Build();
    std::vector<uint8_t> aCut = aGood;
    aCut.pop_back();
    std::vector<uint8_t> aLonger = aGood;
    aLonger.push_back(0);
    std::vector<uint8_t> aWordLonger = aGood;
    // The extra word goes in at the front and shifts the whole content, yet the case is accepted.
    // These readers thus judge the length and the version at the end; the structure is left to
    // Parse.
    aWordLonger.insert(aWordLonger.begin(), {0, 0, 0, 0});
    const struct {
        const char* m_pszName;
        std::vector<uint8_t> m_aBytes;
        bool m_bTaken;
    } aCases[] = {
        {"good", aGood, true},
        {"version 5", SmallBuilder().Build(5), false},
        {"version 7", SmallBuilder().Build(7), false},
        {"empty", {}, false},
        {"header only", {6, 0, 0, 0}, false},
        {"last byte cut", aCut, false},
        {"one byte more", aLonger, false},
        {"one word more before the version", aWordLonger, true},
    };
    TempDir dir;
    for (const auto& c : aCases) {
        const std::string sPath = dir.Write("CODE", c.m_aBytes);
        CScriptReportCapture reports;
        std::vector<uint8_t> aImage;
        EXPECT_EQ(LoadCompiledScript(sPath.c_str(), aImage, true), c.m_bTaken) << c.m_pszName;
        EXPECT_EQ(CheckCompiledScript(sPath.c_str(), c.m_aBytes), c.m_bTaken) << c.m_pszName;
        // Two reports for a refusal, one from the load and one from the check of the bytes.
        EXPECT_EQ(reports.m_aLines.size(), c.m_bTaken ? 0u : 2u) << c.m_pszName;
        if (c.m_bTaken)
            EXPECT_EQ(aImage, c.m_aBytes) << c.m_pszName;
        // The reader for a script that may be missing: present, same answer.
        const size_t nBefore = reports.m_aLines.size();
        // The third reader is counted from nBefore, since its reports land in the same capture. On
        // a refusal it must leave its vector empty, as the first reader does.
        std::vector<uint8_t> aPresent;
        bool bPresent = false;
        EXPECT_EQ(LoadCompiledScriptIfPresent(sPath.c_str(), aPresent, bPresent, true), c.m_bTaken) << c.m_pszName;
        EXPECT_TRUE(bPresent) << c.m_pszName;
        EXPECT_EQ(reports.m_aLines.size() - nBefore, c.m_bTaken ? 0u : 1u) << c.m_pszName;
        EXPECT_EQ(aPresent, aImage) << c.m_pszName;
    }
}

// A script that is not there is no report for the reader that allows it, a
// refusal reported for the one that needs it.
TEST(ScriptImage, MissingScriptIsNotReportedWhereItMayBeMissing) {
    TempDir dir;
    const std::string sMissing = dir.m_sPath + "/none";
    CScriptReportCapture reports;
    // Both outputs start with the wrong content, so the checks show that the call clears them and
    // does not just leave them alone.
    std::vector<uint8_t> aImage = {1, 2, 3};
    bool bPresent = true;
    EXPECT_FALSE(LoadCompiledScriptIfPresent(sMissing.c_str(), aImage, bPresent, true));
    EXPECT_FALSE(bPresent);
    EXPECT_TRUE(aImage.empty());
    EXPECT_TRUE(reports.m_aLines.empty());
    // A null path counts as a script that is not there, again without a report.
    EXPECT_FALSE(LoadCompiledScriptIfPresent(nullptr, aImage, bPresent));
    EXPECT_FALSE(bPresent);
    EXPECT_TRUE(reports.m_aLines.empty());
    EXPECT_FALSE(LoadCompiledScript(sMissing.c_str(), aImage, true));
    EXPECT_EQ(reports.m_aLines.size(), 1u);
}

TEST(ScriptImage, MissingEmptyOrShortFileIsRefused) {
    TempDir dir;
    CScriptReportCapture reports;
    std::vector<uint8_t> aImage;
    EXPECT_FALSE(LoadCompiledScript((dir.m_sPath + "/none").c_str(), aImage, true));
    EXPECT_FALSE(LoadCompiledScript(dir.Write("empty", {}).c_str(), aImage, true));
    // This one word holds the right version, so it is the length that gets the file refused.
    EXPECT_FALSE(LoadCompiledScript(dir.Write("short", {6, 0, 0, 0}).c_str(), aImage, true));
    EXPECT_EQ(reports.m_aLines.size(), 3u);
}

TEST(ScriptImage, MalformedImagesAreRefusedWithAReport) {
    const std::vector<uint32_t> aGood = SmallBuilder().BuildWords();
    // Truncated: cut in the middle of the tables, version word kept last.
    std::vector<uint32_t> aCut(aGood.begin(), aGood.begin() + 20);
    aCut.push_back(k_nCompilerVersion);
    EXPECT_NE(ParseError(aCut).find("runs past the image"), std::string::npos);
    // Fewer than thirteen words, or not whole words.
    EXPECT_NE(ParseError({1, 2, 3, 6}).find("truncated"), std::string::npos);
    {
        std::vector<uint8_t> aBytes = WordsToBytes(aGood);
        aBytes.pop_back();
        CScriptImage image;
        std::string sError;
        EXPECT_FALSE(image.Parse(aBytes.data(), aBytes.size(), &sError));
    }
    // A wake list naming a block that does not exist.
    std::vector<uint32_t> aBadWake = aGood;
    // The table has two words per variable and the lists follow it. For two variables they start 4
    // words on: first the empty list's count, then the second list's count, then its first watcher
    // at +2.
    const uint32_t nVarLists = aGood[e_Header_VariableTable] + 2 * 2;
    aBadWake[nVarLists + 2] = 9;  // second variable's first watcher
    EXPECT_NE(ParseError(aBadWake).find("names block 9"), std::string::npos);
    // A header position beyond the image.
    std::vector<uint32_t> aBadTable = aGood;
    // So near the top of the 32-bit range that adding a size to it could wrap round to a small
    // number.
    aBadTable[e_Header_CollisionTable] = 0xFFFFFFF0u;
    EXPECT_NE(ParseError(aBadTable).find("collision table"), std::string::npos);
}

TEST(ScriptImage, BadCodeIsRefused) {
    // Offsets count words from the start of the code. A jump to 3 hits the operand of the jump at
    // 2. The value count of a message includes its code, so 11 is the most for ten arguments and
    // 12 is refused. A delay takes two operands, and the case that gives it one runs past the
    // code.
    const struct {
        const char* m_pszWhat;
        std::vector<uint32_t> m_aCode;
        const char* m_pszError;
    } aCases[] = {
        {"jump out of the code", {e_Op_Skip, 0, e_Op_Jump, 1000}, "jumps to 1000"},
        {"jump inside an instruction", {e_Op_Skip, 0, e_Op_Jump, 3}, "inside an instruction"},
        {"string index beyond the table", {e_Op_Skip, 0, e_Op_PushString, 2, e_Op_Stop}, "names string 2 of 2"},
        {"message of more than ten arguments", {e_Op_Skip, 0, e_Op_PostMessage, 12, e_Op_Stop}, "takes 12 values"},
        {"host call of no value", {e_Op_Skip, 0, e_Op_HostCall, 0, e_Op_Stop}, "takes 0 values"},
        {"variable out of the table", {e_Op_Skip, 0, e_Op_PopVar, 2, e_Op_Stop}, "names variable 2 of 2"},
        {"register 2", {e_Op_Skip, 0, e_Op_PushReg, 2, e_Op_Stop}, "names register 2"},
        {"unknown opcode", {e_Op_Skip, 0, 65, e_Op_Stop}, "unknown opcode 65"},
        {"instruction past the code", {e_Op_Skip, 0, e_Op_Delay, 5}, "runs past the code"},
        {"block without a two-word prologue", {e_Op_Stop, e_Op_Skip, 0, e_Op_Stop}, "prologue"},
    };
    for (const auto& c : aCases) {
        CScriptImageBuilder b;
        // Two variables and two strings make index 2 the first one outside each table.
        b.AddVariable(0);
        b.AddVariable(0);
        b.AddString("a");
        b.AddString("b");
        b.BeginBlock();
        for (uint32_t w : c.m_aCode) b.Emit(w);
        const std::string sError = ParseError(b.BuildWords());
        EXPECT_NE(sError.find(c.m_pszError), std::string::npos) << c.m_pszWhat << ": " << sError;
    }
}

// Paths must end with a stop inside their block, and no block is empty.
TEST(ScriptImage, PathsLeavingTheirBlockAndEmptyBlocksAreRefused) {
    // Offsets run on across the blocks. In the second case block 0 fills words 0 to 2, so the push
    // in block 1, behind its prologue, is at 5. In the third, block 0 has five words and a jump to
    // 5 lands on the start of block 1.
    const struct {
        const char* m_pszWhat;
        std::vector<uint32_t> m_aFirst, m_aSecond;  // the code of blocks 0 and 1
        const char* m_pszError;
    } aCases[] = {
        {"fall into the next block", {e_Op_Skip, 0, e_Op_Nop}, {e_Op_Skip, 0, e_Op_Stop}, "nop at code offset 2 falls into block 1"},
        {"run off the code", {e_Op_Skip, 0, e_Op_Stop}, {e_Op_Skip, 0, e_Op_PushInt, 1}, "push at code offset 5 runs off the end"},
        {"jump into another block", {e_Op_Skip, 0, e_Op_Jump, 5, e_Op_Stop}, {e_Op_Skip, 0, e_Op_Stop}, "jumps into block 1"},
        {"continuation that runs off", {e_Op_Skip, 0, e_Op_Delay, 1, 7, e_Op_Stop, e_Op_Stop, e_Op_Nop}, {},
         "nop at code offset 7 runs off the end"},
        {"empty block", {}, {e_Op_Skip, 0, e_Op_Stop}, "blocks 0 and 1 both start at code offset 0"},
        {"continuation in another block", {e_Op_Skip, 0, e_Op_Delay, 1, 8, e_Op_Stop}, {e_Op_Skip, 0, e_Op_Stop},
         "delay at code offset 2 continues in block 1"},
    };
    for (const auto& c : aCases) {
        CScriptImageBuilder b;
        b.BeginBlock();
        for (uint32_t w : c.m_aFirst) b.Emit(w);
        // A row with code for block 0 alone gets a single block, so that its last instruction runs
        // off the code and does not fall into a block 1.
        if (!c.m_aSecond.empty() || c.m_aFirst.empty()) {
            b.BeginBlock();
            for (uint32_t w : c.m_aSecond) b.Emit(w);
        }
        const std::string sError = ParseError(b.BuildWords());
        EXPECT_NE(sError.find(c.m_pszError), std::string::npos) << c.m_pszWhat << ": " << sError;
    }
}

TEST(ScriptImage, MachineRefusesABadImageAndASecondBuildReplacesTheFirst) {
    CScriptTestMachine m(SmallBuilder().Build());
    ASSERT_TRUE(m.m_bBuilt);
    EXPECT_NE(GetVolume(0), nullptr);
    EXPECT_NE(GetCollision(0), nullptr);

    CScriptImageBuilder b;
    b.AddVolume();
    b.AddVolume();
    b.AddVolume();
    b.BeginBlock();
    b.Emit(e_Op_Skip, 0);
    b.Emit(e_Op_Stop);
    // Builds into the current machine, which is m. The new image has no collision, so a null
    // GetCollision(0) shows that the old tables are gone.
    ASSERT_TRUE(BuildFromImage(b.Build()));
    EXPECT_NE(GetVolume(2), nullptr);
    EXPECT_EQ(GetCollision(0), nullptr);

    CScriptReportCapture reports;
    EXPECT_FALSE(BuildFromImage(b.Build(5)));
    EXPECT_TRUE(reports.Contains("Conflit"));
    // The image before had three volumes: a refused build leaves the machine empty and does not
    // fall back on the script it held.
    EXPECT_EQ(GetVolume(0), nullptr);
    EXPECT_EQ(Update(), 0u);  // a refused script runs nothing
}
