/*
 * Checks the script assembler, its disassembler, the script runner and the command-line tools
 * built on them. Sources, either fixed, read from the sample level or generated from a seed, are
 * assembled to an image, turned back into text and assembled again, and the two images must match
 * byte for byte. Other tests compare an image with one built by hand, match error texts with their
 * line numbers, and replay the sample door script against an events file. The last two work with
 * files on disk and skip when the build did not make what they need.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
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

// Assembles a source that must fail and returns its errors. A failed run must also leave the image
// empty. The name "t.zsa" given here is the prefix the expected messages carry. EXPECT is used
// since gtest's ASSERT macros cannot return from a function that yields a value.
std::vector<std::string> AssembleErrors(const std::string& p_rSource) {
    std::vector<uint8_t> aImage;
    std::vector<std::string> aErrors;
    EXPECT_FALSE(CScriptAssembler().Assemble(p_rSource, "t.zsa", aImage, aErrors));
    EXPECT_TRUE(aImage.empty());
    return aErrors;
}

// A source that uses every assigned instruction once.
std::string EveryInstruction() {
    // Declares the names the operands below refer to, and opens b0 with a jump over a short first
    // part that has its own stop. The string carries escaped quotes and bytes above 127, and o1
    // lists the same watcher twice.
    std::string s = ".string hello \"bonjour \\\"\\xE9t\\xE9\\\"\"\n.const K 12\n.var v 5 watchers=b0\n"
                    ".var w -1\n.volume o1 watchers=b0,b0\n.volume o2\n.collision c1 watchers=b0\n"
                    ".block b0\n jump body\n push 1\n post 1\n stop\nbody:\n";
    for (uint32_t op = 0; op < e_Op_Count; ++op) {
        const SScriptOpcodeInfo* p = GetOpcodeInfo(op);
        // Stop and jump already appear in the opening text. Emitting them here would add nothing,
        // and a stop in mid-list would cut off what follows it.
        if (op == e_Op_Stop || op == e_Op_Jump) continue;
        s += std::string(" ") + p->m_pszMnemonic;
        // The length counts the instruction's own word, so an instruction of length 3 has two
        // operands and one of length 1 has none.
        for (uint32_t k = 0; k + 1 < p->m_nLength; ++k) {
            s += k ? ", " : " ";
            switch (p->m_aeOperands[k]) {
                case e_Operand_Variable: s += "w"; break;
                case e_Operand_String: s += "hello"; break;
                // The first operand gets o1 and a later one o2, so an instruction with volumes in
                // both places refers to two different table entries.
                case e_Operand_Volume: s += k ? "o2" : "o1"; break;
                case e_Operand_Collision: s += "c1"; break;
                case e_Operand_Block: s += "b1"; break;
                case e_Operand_Register: s += "r1"; break;
                case e_Operand_Target: s += "body"; break;
                // 11 is the largest count post accepts: one code and ten arguments. The error
                // cases below show 12 being refused.
                case e_Operand_Count: s += "11"; break;
                case e_Operand_Int: s += "-K"; break;
                default: s += "K"; break;
            }
        }
        s += "\n";
        // "-K" is a placeholder, not source syntax to be tested: once the line is complete it
        // becomes the literal -7, so " push -K" would end up as " push -7". One placeholder is
        // replaced per instruction.
        if (s.find("-K") != std::string::npos) s.replace(s.find("-K"), 2, "-7");
    }
    // Ends b0 and defines b1, which the block operands above have already named, so the source
    // also needs forward references to blocks. Its pushstr takes a quoted string in place of a
    // declared name.
    s += " stop\n.block b1\n skip 0\n pushstr \"inline\"\n stop\n";
    return s;
}

}  // namespace

TEST(Zsasm, DisassemblyAssemblesBackToTheSameImage) {
    for (const std::string& sSource :
         {ReadSourceFile("data/Levels/Sample/door_volume.zsa"), EveryInstruction()}) {
        // The images are compared, not the texts: the disassembly may be worded differently from
        // the source as long as it assembles to the same bytes.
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

namespace {

// A random but valid source: tables with watchers, blocks whose init and
// reactive parts hold random instructions, forward branches, delay and
// during continuations and listeners, every path ending with a stop.
std::string RandomSource(std::mt19937& r) {
    // Yields 0 to n - 1. n must not be 0, as the remainder would be undefined, so picks from a
    // table that may be empty need a check first.
    auto pick = [&r](uint32_t n) { return static_cast<uint32_t>(r() % n); };
    // There is at least one block and one variable, so those operands can be filled at any time.
    // Volumes, collisions and strings number 0 to 2, which also exercises images with empty
    // tables.
    const uint32_t nBlocks = 1 + pick(5), nVars = 1 + pick(4), nVols = pick(3), nCols = pick(3), nStrings = pick(3);
    auto block = [](uint32_t b) { return "blk" + std::to_string(b); };
    auto watchers = [&]() {
        std::string w;
        // Gives 0 to 2 watchers; with 0 the attribute is left out altogether. The same block may
        // be drawn twice, as in " watchers=blk0,blk0".
        const uint32_t n = pick(3);
        for (uint32_t i = 0; i < n; ++i) w += (i ? "," : " watchers=") + block(pick(nBlocks));
        return w;
    };
    std::string s;
    for (uint32_t i = 0; i < nStrings; ++i) {
        std::string t;
        // Makes 1 to 6 characters with values from 1 to 255, because the assembler refuses an
        // empty pushstr string and a NUL in any string.
        for (uint32_t k = 1 + pick(6); k-- > 0;) t += static_cast<char>(1 + pick(255));
        std::string q;
        // Each byte is written as a hex escape, so quotes, backslashes and line ends need no
        // special case. Reading it as unsigned matters: where char is signed, byte E9 would
        // otherwise widen to a negative int and print as FFFFFFE9.
        for (unsigned char c : t) {
            char ac[8];
            snprintf(ac, sizeof(ac), "\\x%02X", c);
            q += ac;
        }
        s += ".string str" + std::to_string(i) + " \"" + q + "\"\n";
    }
    for (uint32_t i = 0; i < nVars; ++i)
        s += ".var var" + std::to_string(i) + " " + std::to_string(static_cast<int32_t>(r())) + watchers() + "\n";
    for (uint32_t i = 0; i < nVols; ++i) s += ".volume vol" + std::to_string(i) + watchers() + "\n";
    for (uint32_t i = 0; i < nCols; ++i) s += ".collision col" + std::to_string(i) + watchers() + "\n";
    // Straight-line instructions with operands of the right kind.
    std::vector<uint32_t> aPlain;
    for (uint32_t op = 0; op < e_Op_Count; ++op) {
        const SScriptOpcodeInfo* p = GetOpcodeInfo(op);
        // The plain list must not hold instructions that take a label or end a path. The operand
        // switch below has no case for a target and would write a random number there. Jumps,
        // delays and listeners are therefore emitted by the block loop, which places their labels
        // itself.
        bool bOk = op != e_Op_Stop && op != e_Op_Reserved && op != e_Op_Unassigned47 && op != e_Op_Unassigned63 &&
                   op != e_Op_Jump && op != e_Op_JumpIfFalse && op != e_Op_JumpIndirect &&
                   op != e_Op_ForEachInVolume && op != e_Op_Delay && op != e_Op_During && op != e_Op_DelayPop;
        // Drops instructions that refer to a table this source left empty: there would be no name
        // to write, and pick would be called with 0.
        for (uint32_t k = 0; k + 1 < p->m_nLength; ++k) {
            const EScriptOperand e = p->m_aeOperands[k];
            if ((e == e_Operand_Volume && nVols == 0) || (e == e_Operand_Collision && nCols == 0) ||
                (e == e_Operand_String && nStrings == 0))
                bOk = false;
        }
        if (bOk) aPlain.push_back(op);
    }
    auto plain = [&]() {
        const SScriptOpcodeInfo* p = GetOpcodeInfo(aPlain[pick(static_cast<uint32_t>(aPlain.size()))]);
        std::string t = std::string("    ") + p->m_pszMnemonic;
        for (uint32_t k = 0; k + 1 < p->m_nLength; ++k) {
            t += k ? ", " : " ";
            switch (p->m_aeOperands[k]) {
                case e_Operand_Variable: t += "var" + std::to_string(pick(nVars)); break;
                case e_Operand_String: t += "str" + std::to_string(pick(nStrings)); break;
                case e_Operand_Volume: t += "vol" + std::to_string(pick(nVols)); break;
                case e_Operand_Collision: t += "col" + std::to_string(pick(nCols)); break;
                case e_Operand_Block: t += block(pick(nBlocks)); break;
                case e_Operand_Register: t += "r" + std::to_string(pick(2)); break;
                // Stays within 1 to 11, the range in which a message has its code and at most ten
                // arguments.
                case e_Operand_Count: t += std::to_string(1 + pick(11)); break;
                case e_Operand_Int: t += std::to_string(static_cast<int32_t>(r())); break;
                // Keeps the low 24 bits, so other operands are never negative and reach at most
                // 16777215.
                default: t += std::to_string(r() & 0xFFFFFF); break;
            }
        }
        return t + "\n";
    };
    // Counts across all blocks, so no label is declared twice. A number drawn for a step that
    // needs no label is simply left unused.
    uint32_t nLabel = 0;
    for (uint32_t b = 0; b < nBlocks; ++b) {
        const std::string sRun = "run" + std::to_string(b);
        s += ".block " + block(b) + "\n";
        // A block has to open with a jump or with skip 0, and both forms are produced. After skip
        // 0 the stop below still closes the first part, so nothing falls through into the run
        // label.
        s += pick(2) ? "    jump " + sRun + "\n" : std::string("    skip 0\n");
        for (uint32_t k = pick(3); k-- > 0;) s += plain();
        s += "    stop\n" + sRun + ":\n";
        std::vector<std::string> aTails;  // continuations and listener exits, each ending with a stop
        for (uint32_t k = pick(12); k-- > 0;) {
            const std::string sL = "lab" + std::to_string(nLabel++);
            // Draws 5 to 7 also reach the default, so three draws in eight give a plain
            // instruction. Draw 4 adds nothing when there are no volumes.
            switch (pick(8)) {
                // The label is only noted here and written after the block's main stop. Its target
                // therefore lies ahead in the same block, as the assembler refuses a jump into
                // another block.
                case 0: s += "    jumpiffalse " + sL + "\n"; aTails.push_back(sL); break;
                case 1: s += "    delay " + std::to_string(pick(100)) + ", " + sL + "\n"; aTails.push_back(sL); break;
                case 2: s += "    during " + std::to_string(pick(100)) + ", " + sL + "\n"; aTails.push_back(sL); break;
                case 3: s += "    delaypop " + sL + "\n"; aTails.push_back(sL); break;
                case 4:
                    if (nVols == 0) break;
                    // Unlike the other labels, this one is placed at once, right behind the
                    // listener body's own stop, so the block's main line goes on from it: foreach
                    // vol0, lab3, then one instruction, stop, and lab3.
                    s += "    foreach vol" + std::to_string(pick(nVols)) + ", " + sL + "\n" + plain() + "    stop\n" +
                         sL + ":\n";
                    break;
                default: s += plain(); break;
            }
        }
        s += "    stop\n";
        for (const std::string& sL : aTails) {
            s += sL + ":\n";
            for (uint32_t k = pick(3); k-- > 0;) s += plain();
            // Three tails in four end with a stop and the rest jump back to the block's run label.
            // That can form a loop, which does no harm here because these sources are assembled
            // but not run.
            s += pick(4) ? "    stop\n" : "    jump " + sRun + "\n";
        }
    }
    return s;
}

}  // namespace

// For any valid source, assemble -> disassemble -> assemble gives the same bytes.
TEST(Zsasm, RandomSourcesSurviveTheRoundTrip) {
    for (uint32_t nSeed = 1; nSeed <= 300; ++nSeed) {
        std::mt19937 r(nSeed);
        // The generated source is printed with a failure, so a bad case can be studied without
        // running the generator again.
        const std::string sSource = RandomSource(r);
        std::vector<uint8_t> aImage, aAgain;
        std::vector<std::string> aErrors;
        ASSERT_TRUE(CScriptAssembler().Assemble(sSource, "gen.zsa", aImage, aErrors))
            << "seed " << nSeed << ": " << (aErrors.empty() ? "" : aErrors.front()) << "\n" << sSource;
        std::string sError;
        const std::string sText = DisassembleScript(aImage.data(), aImage.size(), &sError);
        ASSERT_FALSE(sText.empty()) << "seed " << nSeed << ": " << sError;
        // The second pass uses its own file name, so an error text shows whether the generated
        // source or the disassembly was refused.
        ASSERT_TRUE(CScriptAssembler().Assemble(sText, "gen.dis.zsa", aAgain, aErrors))
            << "seed " << nSeed << ": " << (aErrors.empty() ? "" : aErrors.front()) << "\n" << sText;
        EXPECT_EQ(aAgain, aImage) << "seed " << nSeed << "\n" << sSource << "\n--\n" << sText;
    }
}

// Pins the binary layout by building the same script through the image builder. The sizes add up
// to 21 words of 4 bytes, 84 in all; the three code words are skip, its operand and stop.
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

// Lines count from 1, while code offsets count words from 0 across all blocks. In the case where
// post falls into block 1, jump takes words 0 and 1, stop 2, push 3 and 4, so post is at 5. In the
// jumpiffalse case the code fills words 0 to 6, so a label after the last stop is 7, one past the
// end.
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
        // Every path ends with a stop inside its own block.
        {".block a\n jump r\n stop\nr:\n push 100\n post 1\n.block b\n skip 0\n stop\n",
         "t.zsa:6: CODE: post at code offset 5 falls into block 1 without a stop"},
        {".block a\n skip 0\n push 1\n", "t.zsa:3: CODE: push at code offset 2 runs off the end of the code"},
        {".block a\n skip 0\n jump there\n.block b\n skip 0\nthere:\n stop\n", "t.zsa:3: CODE: jump at code offset 2 jumps into block 1"},
        {".block a\n jump r\n stop\nr:\n delay 5, later\n stop\nlater:\n push 1\n",
         "t.zsa:8: CODE: push at code offset 7 runs off the end"},
        {".block a\n skip 0\n push 0\n jumpiffalse out\n stop\nout:\n", "t.zsa:4: CODE: jumpiffalse at code offset 4 jumps to 7, outside the code"},
        // An empty block, and strings the image cannot hold.
        {".var x 0 watchers=a,b\n.block a\n.block b\n skip 0\n stop\n", "t.zsa:2: block 'a' has no instruction"},
        {".block a\n skip 0\n stop\n.block b\n", "t.zsa:4: block 'b' has no instruction"},
        {".string s \"\\x00\"\n.block b\n skip 0\n stop\n", "t.zsa:1: a string cannot hold a NUL character"},
        {".string s \"ab\\x00cd\"\n.block b\n skip 0\n stop\n", "t.zsa:1: a string cannot hold a NUL character"},
        {".block b\n skip 0\n pushstr \"a\\x00\"\n stop\n", "t.zsa:3: a string cannot be empty or hold a NUL"},
    };
    for (const auto& c : aCases) {
        const std::vector<std::string> aErrors = AssembleErrors(c.m_pszSource);
        // Stops before front() is called on an empty list. Just the first error is compared, and
        // as a substring, so an expected text may leave off the end of the message.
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
    // Guards the indexing below. In the entries checked, tick n stands at index n + 1. A message
    // is shown as its code with the arguments in brackets, so 1112(145,100) is code 1112 with two
    // arguments.
    ASSERT_EQ(aLog.size(), 13u);
    // The set-up: the level objects (the crates with their pieces model, the player's start with the walking
    // figure's model and animations, the campfire and the water source), the
    // static instances, the pathfinding graph's route, the island map's image
    // and corners, the arrow on the ground, the start camera, the spot's and
    // the crate lamp's shadows (engine lights 1 and 2), the spawn volume, its
    // tainted meal, the toxic cloud, the four walker bodies parked in the pool and the volume's five slots, then
    // the placed helpers: ladder, herb, tutorial zone, landing point, blocking
    // way, sound zone, ground sound zone, blocker, camera volume, forbidden
    // box, fishing line and NPC path with their settings, the broken cart
    // asking for three cogwheels and the landing point in it, then the decor
    // (the thicket and the exploding box with their models), the tutorial and
    // recipe sheets with the landing point beside the recipe sheet, the arrow
    // stacks and the one-shot generator.
    EXPECT_EQ(aLog[0], "init b0: 1200(16777217,0) 1200(16777220,0) 1200(16777222,1200) 1200(16777221,1200) "
                       "380(16777222,5) 380(16777221,5) 1200(16777226,12) 470(16777226,0,2,3) 471(16777226,1) 1200(16777241,1) 470(16777241,0,2,3) "
                       "471(16777241,1) 1200(16777242,1651) 1200(16777243,1652) 1198() 1177(16777234,0) "
                       "1008(33,50331663,50331664) "
                       "1196(50331665,66075,1) 1196(50331792,66075,1) 500(0,1) 521(0,50331650) 502(0,16777222,50) 491(16777217,1) "
                       "494(16777217,2) 1200(16777248,1051) 1200(16777253,1622) 1200(16777254,1663) "
                       "1200(16777249,1290) 301(16777249,103) "
                       "1200(16777250,1291) 301(16777250,103) 1200(16777251,1290) 301(16777251,103) "
                       "1200(16777252,1291) 301(16777252,103) 460(16777248,594,5) "
                       "1200(16777312,406) 1200(16777313,1661) 336(16777313,3) "
                       "1200(16777314,1852) 337(16777314,133427) 1200(16777315,1680) 457(16777315,1) "
                       "1200(16777344,1621) 1200(16777345,1680) 457(16777345,2) "
                       "1200(16777317,1656) 465(16777317,16777316,-1,2,3) 1200(16777318,1900) 435(16777318,0) "
                       "1200(16777319,1230) 372(16777319,145) 1200(16777320,1300) 1200(16777321,1050) "
                       "1200(16777322,1500) 1200(16777323,1800) 1200(16777324,11) 303(16777324,1,1,250) "
                       "1200(16777376,1620) 365(16777376,4,3,-1) 1200(16777377,1680) 457(16777377,3) "
                       "1200(16777328,1250) 470(16777328,8) 471(16777328,9) 377(16777328,200,0,1,-1) 1200(16777329,1220) "
                       "470(16777329,6) 1200(16777334,1220) 470(16777334,6) 1200(16777330,10) 470(16777330,7) "
                       "1200(16777331,705) 1200(16777392,1655) 478(16777392,2) 1200(16777393,1662) 478(16777393,40) "
                       "1200(16777396,1680) 457(16777396,4) "
                       "1200(16777394,1658) 466(16777394,3,1,3,3,1500) 1200(16777395,1664) 436(16777395,-1,3,3,4,1,2)");
    // Nothing may run or be posted before the first event wakes a block.
    EXPECT_EQ(aLog[3], "tick 2: run [] msg []");
    EXPECT_EQ(aLog[4], "tick 3: run [b1] msg [1112(145,100)]");  // enters: b1 posts at once
    // b1 is woken again but must not repeat its message, and this run must not cancel the waiting
    // delay, which still fires in the next tick.
    EXPECT_EQ(aLog[8], "tick 7: run [b1] msg []");
    // One second later the delay writes "opened", which wakes b2 in the same update.
    EXPECT_EQ(aLog[9], "tick 8: run [delay:b1 b2 b1] msg [1172() 7(16777217)]");
}

// Event errors carry the fixed prefix "events" and a line counted from 1. They cover a tick below
// 1, an unknown event name and a known event with too few arguments.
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
    // The tools are looked for beside the data folder. Both are needed, so the test skips when
    // either is absent.
    const std::filesystem::path bin = std::filesystem::path(QELBRIN_DATA_DIR).parent_path();
    if (!std::filesystem::exists(bin / "zsrun") || !std::filesystem::exists(bin / "zsasm")) {
        GTEST_SKIP() << "zsasm and zsrun are not built";
    }
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char acDir[] = "/tmp/qelbrin_zsasm_XXXXXX";
    const std::filesystem::path dir = mkdtemp(acDir);
    CScriptImageBuilder b;
    b.BeginBlock();
    b.Emit(e_Op_Skip, 0);
    b.Emit(e_Op_Stop);
    // The block itself is valid and the version is set to 5, so the version is what the tools have
    // to object to.
    const std::vector<uint8_t> aImage = b.Build(5);
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a tool opens it.
    std::ofstream(dir / "CODE", std::ios::binary)
        .write(reinterpret_cast<const char*>(aImage.data()), static_cast<std::streamsize>(aImage.size()));
    // Runs a command through the shell and collects stdout and stderr together, as the checks look
    // for error texts too. The result is the exit code, or -1 when the process did not exit
    // normally.
    auto run = [&](const std::string& p_rCommand, std::string& p_rOutput) {
        FILE* p = popen((p_rCommand + " 2>&1").c_str(), "r");
        char acBuf[512];
        p_rOutput.clear();
        while (fgets(acBuf, sizeof(acBuf), p)) p_rOutput += acBuf;
        // pclose returns a wait status, not the exit code, so it must be unpacked before it is
        // compared with 0 or 2.
        const int nStatus = pclose(p);
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    };
    std::string sOut;
    EXPECT_NE(run((bin / "zsrun").string() + " " + (dir / "CODE").string(), sOut), 0);
    // The text matters as much as the code above: a crash would also give a value other than 0,
    // but not this message.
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
        // With --pair the client's tick 8 must read the same as that tick does in the single run
        // tested above.
        EXPECT_NE(sOut.find("client tick 8: run [delay:b1 b2 b1] msg [1172() 7(16777217)]"), std::string::npos) << sOut;
        EXPECT_NE(sOut.find("host and client logs match"), std::string::npos);
        // A count that is not a number is refused rather than read as 0.
        EXPECT_EQ(run((bin / "zsrun").string() + " " + code.string() + " --ticks ten", sOut), 2);
        EXPECT_NE(sOut.find("--ticks takes a whole number, not 'ten'"), std::string::npos) << sOut;
    }
    // Reached even after a failed check, since everything after the folder is made uses EXPECT,
    // which does not leave the test.
    std::filesystem::remove_all(dir);
}

TEST(Zsasm, BuiltLevelScriptLoadsFromTheDataRoot) {
    const std::filesystem::path code = std::filesystem::path(QELBRIN_DATA_DIR) / "Levels/Sample/CODE";
    if (!std::filesystem::exists(code)) GTEST_SKIP() << "the level scripts are not built";
    // The data root is shared by the whole process, so it is copied here and put back for the
    // tests that follow.
    const std::string sPrevious = GetDataRoot();
    SetDataRoot(QELBRIN_DATA_DIR);
    std::vector<uint8_t> aImage;
    // EXPECT and not ASSERT, so that a failed load still reaches the line that restores the data
    // root. The level is named by its .gel path with backslashes, from which MakeScriptPath
    // derives the script's path.
    EXPECT_TRUE(LoadCompiledScript(MakeScriptPath("\\Levels\\Sample\\Sample.gel").c_str(), aImage));
    SetDataRoot(sPrevious.c_str());
    // Catches a built script that is out of step with its source or with the assembler linked into
    // this test.
    EXPECT_EQ(aImage, AssembleScript(ReadSourceFile("data/Levels/Sample/door_volume.zsa")));
}
