// The machine's internal form against its reference loop: generated blocks
// built from the sequences the loader fuses (and single instructions), run
// both ways with the same budgets, must leave the same messages, variables,
// registers, stacks and fault reports (offsets included).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "script/zun_script.h"
#include "support/script_assembly.h"

using namespace ZunScript;

namespace {

// Plain copy of what a run leaves behind, so that the machine can be gone before the comparison.
// The two stacks are compared by depth, not by content. The defaults are what RunTicks hands back
// when the source does not build.
struct SOutcome {
    std::vector<std::string> m_aTicks;
    std::vector<std::string> m_aReports;
    std::vector<int32_t> m_anVariables;
    uint32_t m_anReg[2] = {0, 0};
    int m_nStack = 0;
    int m_nBools = 0;
    uint32_t m_nErrors = 0;
    uint32_t m_nUpdatesCut = 0;
};

void ExpectSame(const SOutcome& p_rFast, const SOutcome& p_rReference, const std::string& p_rSource) {
    EXPECT_EQ(p_rFast.m_aTicks, p_rReference.m_aTicks) << p_rSource;
    EXPECT_EQ(p_rFast.m_aReports, p_rReference.m_aReports) << p_rSource;
    EXPECT_EQ(p_rFast.m_anVariables, p_rReference.m_anVariables) << p_rSource;
    EXPECT_EQ(p_rFast.m_anReg[0], p_rReference.m_anReg[0]) << p_rSource;
    EXPECT_EQ(p_rFast.m_anReg[1], p_rReference.m_anReg[1]) << p_rSource;
    EXPECT_EQ(p_rFast.m_nStack, p_rReference.m_nStack) << p_rSource;
    EXPECT_EQ(p_rFast.m_nBools, p_rReference.m_nBools) << p_rSource;
    EXPECT_EQ(p_rFast.m_nErrors, p_rReference.m_nErrors) << p_rSource;
    EXPECT_EQ(p_rFast.m_nUpdatesCut, p_rReference.m_nUpdatesCut) << p_rSource;
}

// Two ticks of the source, each writing "go"; bReference keeps the machine on
// its reference loop (as during the initialisation passes).
SOutcome RunTicks(const std::string& p_rSource, bool p_bReference, uint32_t p_nRunBudget, uint32_t p_nUpdateBudget) {
    SOutcome out;
    // Set up before the machine, so that reports made while building are captured as well.
    CScriptReportCapture reports;
    CScriptTestMachine m(p_rSource);
    EXPECT_TRUE(m.m_bBuilt) << p_rSource;
    if (!m.m_bBuilt) return out;
    if (p_bReference) m.m_Machine.m_nCodePatched = 1;
    m.m_Machine.SetRunBudget(p_nRunBudget);
    m.m_Machine.SetUpdateBudget(p_nUpdateBudget);
    // A fixed time, because the sources may contain pushtime and both runs must push the same
    // value.
    m.m_Machine.SetTime(12345);
    for (int nTick = 0; nTick < 3; ++nTick) {
        WriteVariable(0, nTick + 1);
        std::string sLine;
        for (const std::string& s : m.Tick()) sLine += s + " ";
        out.m_aTicks.push_back(sLine);
    }
    out.m_aReports = reports.m_aLines;
    for (uint32_t v = 0; v < m.m_Machine.GetImage().GetVariableCount(); ++v) out.m_anVariables.push_back(m.m_Machine.GetVariable(v));
    out.m_anReg[0] = m.m_Machine.m_anReg[0];
    out.m_anReg[1] = m.m_Machine.m_anReg[1];
    out.m_nStack = m.m_Machine.m_nStackCount;
    out.m_nBools = m.m_Machine.m_nBoolCount;
    out.m_nErrors = m.m_Machine.GetRuntimeErrorCount();
    out.m_nUpdatesCut = m.m_Machine.GetUpdatesCut();
    return out;
}

// A random block made of fusable sequences and single instructions, with
// forward branches only (so every run ends) and a loop bounded by r1.
std::string GenerateSource(std::mt19937& p_rRandom) {
    // Takes the remainder of the raw draw instead of using a standard distribution: the standard
    // fixes the sequence of mt19937 but not what its distributions make of it. The same seed thus
    // gives the same sources with each library. The stream expressions below draw from left to
    // right, an order that C++17 guarantees for the shift operator.
    auto pick = [&](int p_nCount) { return static_cast<int>(p_rRandom() % static_cast<uint32_t>(p_nCount)); };
    // Zero provokes division faults, and the words around 0x7FFFFFFF and 0xFFFFFFFF give different
    // results when an operation is wrongly taken as signed.
    const char* const apImmediates[] = {"0", "1", "2", "3", "7", "10", "0x7FFFFFFF", "0x80000000", "0xFFFFFFFF",
                                        "0xFFFFFFFE", "1000", "65536"};
    auto source = [&]() -> std::string {
        switch (pick(6)) {
            case 0:
            case 1: return std::string(" push ") + apImmediates[pick(12)] + "\n";
            case 2: return pick(2) ? " pushreg r0\n" : " pushreg r1\n";
            case 3: return std::string(" pushvar ") + (pick(2) ? "v1" : "v2") + "\n";
            case 4: return " pushtime\n";
            default: return " pushstr s0\n";
        }
    };
    const char* const apArith[] = {"add", "sub", "mul", "div"};
    const char* const apCompare[] = {"eq", "ne", "gt", "ge", "lt", "le"};
    // Register r1 is not a target here: it counts the turns of the loop, and a random value in it
    // could upset the bound.
    auto store = [&]() -> std::string {
        switch (pick(4)) {
            case 0: return " popreg r0\n";
            case 1: return " popvar v1\n";
            case 2: return " popvar v2\n";  // wakes b1
            default: return " popvar go\n";  // wakes b0 again next update
        }
    };
    std::ostringstream s;
    s << ".var go 0 watchers=b0\n.var v1 3\n.var v2 0 watchers=b1\n.string s0 \"x\"\n.block b0\n jump run\n stop\nrun:\n";
    // A short loop on r1 around the body, so that budgets run out inside it.
    s << " push 0\n popreg r1\nloop:\n";
    int nLabel = 0;
    // From 4 to 17 pieces.
    const int nPieces = 4 + pick(14);
    for (int k = 0; k < nPieces; ++k) {
        switch (pick(14)) {
            // Cases 0 to 4 push two, one or no operands before the operation and take the rest
            // from whatever the stack holds. With too little on it the operation underflows, and
            // the fault and its offset must then be the same in both runs.
            case 0: s << source() << source() << " " << apArith[pick(4)] << "\n" << store(); break;
            case 1: s << source() << source() << " " << apArith[pick(4)] << "\n"; break;
            case 2: s << source() << " " << apArith[pick(4)] << "\n" << store(); break;
            case 3: s << source() << " " << apArith[pick(4)] << "\n"; break;
            case 4: s << " " << apArith[pick(4)] << "\n"; break;
            case 5: {
                // With x twice on the stack this leaves x - (x / d) * d, the remainder. In one
                // draw of four the multiplier is 3 whatever the divisor, a near miss: unless d is
                // 3 too, it must not be taken for a remainder.
                const char* pszD = apImmediates[pick(12)];
                s << " push " << pszD << "\n div\n push " << (pick(4) ? pszD : "3") << "\n mul\n sub\n";
                break;
            }
            case 6: s << source() << source() << " " << apCompare[pick(6)] << "\n jumpiffalse l" << nLabel << "\n"
                      << source() << " post 1\nl" << nLabel << ":\n";
                ++nLabel;
                break;
            case 7: s << source() << " " << apCompare[pick(6)] << "\n jumpiffalse l" << nLabel << "\n push 5\n post 1\nl"
                      << nLabel << ":\n";
                ++nLabel;
                break;
            case 8: s << " " << apCompare[pick(6)] << "\n" << (pick(2) ? " not\n" : "") << " jumpiffalse l" << nLabel
                      << "\n push 6\n post 1\nl" << nLabel << ":\n";
                ++nLabel;
                break;
            case 9: s << source(); break;
            case 10: s << store(); break;
            case 11: s << " post " << 1 + pick(4) << "\n"; break;
            case 12:
                // Up to 39 values pushed in a row, so that the stack grows deep and deeper still
                // with the turns of the loop.
                for (int n = pick(40); n > 0; --n) s << source();
                break;
            default: s << " " << apCompare[pick(6)] << "\n" << (pick(2) ? " not\n" : " tobool\n"); break;
        }
    }
    // The turn count is raised before it is compared, so the bound drawn here is the number of
    // turns: with 3, r1 becomes 1 and 2 and loops again, then 3 and leaves through out. A fault or
    // a spent budget ends the block earlier.
    s << " pushreg r1\n push 1\n add\n popreg r1\n pushreg r1\n push " << 1 + pick(4) << "\n lt\n jumpiffalse out\n jump loop\n"
      << "out:\n pushreg r0\n post 1\n stop\n";
    s << ".block b1\n jump r1run\n stop\nr1run:\n pushvar v2\n push 100\n add\n post 1\n stop\n";
    return s.str();
}

TEST(ScriptFast, GeneratedBlocksRunAsOnTheReferenceLoop) {
    std::mt19937 random(20261212);
    for (int nCase = 0; nCase < 300; ++nCase) {
        const std::string sSource = GenerateSource(random);
        // Whole runs, then budgets that end the run or the update part-way.
        const uint32_t anRun[] = {k_nMaxInstructionsPerRun, 1 + static_cast<uint32_t>(random() % 150), k_nMaxInstructionsPerRun};
        // Read in step with anRun: the first pair has both budgets at their maximum, the second
        // cuts the run at 1 to 150 instructions, the third cuts the update at 1 to 200.
        const uint32_t anUpdate[] = {k_nMaxInstructionsPerUpdate, k_nMaxInstructionsPerUpdate,
                                     1 + static_cast<uint32_t>(random() % 200)};
        for (int k = 0; k < 3; ++k) {
            ExpectSame(RunTicks(sSource, false, anRun[k], anUpdate[k]), RunTicks(sSource, true, anRun[k], anUpdate[k]),
                       sSource + " budgets " + std::to_string(anRun[k]) + "/" + std::to_string(anUpdate[k]));
        }
        // One failing source is enough to work from; going on could print hundreds.
        if (HasFailure()) break;
    }
}

// The remainder idiom and division by constants against plain arithmetic.
TEST(ScriptFast, DivisionByConstantsIsExact) {
    const uint32_t anDivisors[] = {2, 3, 7, 10, 641, 65535, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    const uint32_t anValues[] = {0, 1, 6, 7, 8, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 123456789};
    for (uint32_t d : anDivisors) {
        std::ostringstream s;
        s << ".var go 0 watchers=b0\n.block b0\n jump run\n stop\nrun:\n";
        for (uint32_t x : anValues) {
            s << " push " << x << "\n push " << d << "\n div\n post 1\n";
            // The remainder idiom for x = 8 and d = 7: 8 / 7 is 1, times 7 is 7, and 8 - 7 leaves
            // 1.
            s << " push " << x << "\n push " << x << "\n push " << d << "\n div\n push " << d << "\n mul\n sub\n post 1\n";
        }
        s << " stop\n";
        CScriptTestMachine m(s.str());
        ASSERT_TRUE(m.m_bBuilt);
        WriteVariable(0, 1);
        std::vector<std::string> aExpected;
        for (uint32_t x : anValues) {
            // The value is posted as the message code, which prints as a signed number: 0xFFFFFFFE
            // % 0xFFFFFFFF is 0xFFFFFFFE and reads "-2()". The division itself has to be unsigned,
            // hence the cast after it.
            aExpected.push_back(std::to_string(static_cast<int32_t>(x / d)) + "()");
            aExpected.push_back(std::to_string(static_cast<int32_t>(x % d)) + "()");
        }
        EXPECT_EQ(m.Tick(), aExpected) << d;
    }
}

// A long loop on the internal form still ends after exactly the run budget.
TEST(ScriptFast, LongLoopCountsEveryInstructionAgainstTheRunBudget) {
    const std::string sSource =
        ".var go 0 watchers=b0\n.block b0\n jump run\n stop\nrun:\n push 0\n popreg r0\nloop:\n pushreg r0\n push 1\n "
        "add\n popreg r0\n jump loop\n";
    CScriptTestMachine m(sSource);
    ASSERT_TRUE(m.m_bBuilt);
    // Chosen to end on a whole turn: 3 + 5 * 200 = 1003, so r0 must be 200. The popreg is the
    // fourth instruction of a turn, so four instructions too many would already show as 201.
    m.m_Machine.SetRunBudget(1003);
    CScriptReportCapture reports;
    WriteVariable(0, 1);
    m.Tick();
    // 3 before the loop (the prologue's jump, push 0, popreg), 5 a turn.
    EXPECT_EQ(m.m_Machine.m_anReg[0], (1003u - 3u) / 5u);
    EXPECT_TRUE(reports.Contains("more than 1003 instructions in one run"));
}

}  // namespace
