/*
 * Runs compiled scripts: each handler carries out one instruction and returns the offset of the
 * next, until something sets m_bStop. BuildFromImage loads an image, Reset runs the initialisation
 * code of the blocks silently, RunNextInitBlock runs it again one block per call with messages
 * kept, and Update advances the script by one step. Writing a variable or waking a volume or
 * collision runs no code at once; it puts the watching blocks in a wake list that Update works
 * through. Run-time errors go through Fault, which ends the current run and leaves the machine
 * ready for the next.
 */
#include "script/script_machine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "script/script_network.h"
#include "script/script_opcodes.h"
#include "script/script_report.h"

namespace ZunScript {
namespace {

// Not owned. It points to the machine that last called MakeCurrent or to the default one from
// Current, and the destructor of that machine sets it back to null.
CScriptMachine* g_pCurrentMachine = nullptr;
// Keeps the low 24 bits of an entity, variable or block number, so 0x01000005 becomes 5.
constexpr uint32_t k_nEntityMask = 0xFFFFFF;
constexpr uint32_t k_nMaxReportedFaults = 64;

// --- stack helpers: a failure ends the block through Fault ---

inline bool PushInt(CScriptMachine& m, uint32_t p_nPc, uint32_t p_nValue) {
    // Handlers may ignore a false result, because Fault has set m_bStop and the address they
    // return is then not used.
    if (m.m_nStackCount >= k_nStackSize) {
        m.Fault(p_nPc, "integer stack overflow (%d slots)", k_nStackSize);
        return false;
    }
    m.m_anStack[m.m_nStackCount++] = p_nValue;
    return true;
}

inline bool PopInt(CScriptMachine& m, uint32_t p_nPc, uint32_t& p_rValue) {
    // On underflow p_rValue is not written, so a caller may use it only when the result is true.
    if (m.m_nStackCount <= 0) {
        m.Fault(p_nPc, "integer stack underflow");
        return false;
    }
    p_rValue = m.m_anStack[--m.m_nStackCount];
    return true;
}

inline bool PushBool(CScriptMachine& m, uint32_t p_nPc, bool p_bValue) {
    if (m.m_nBoolCount >= k_nStackSize) {
        m.Fault(p_nPc, "boolean stack overflow (%d slots)", k_nStackSize);
        return false;
    }
    // Only 0 or 1 is stored, which lets OpNot flip the value with an exclusive or.
    m.m_abBool[m.m_nBoolCount++] = p_bValue ? 1 : 0;
    return true;
}

inline bool PopBool(CScriptMachine& m, uint32_t p_nPc, bool& p_rValue) {
    if (m.m_nBoolCount <= 0) {
        m.Fault(p_nPc, "boolean stack underflow");
        return false;
    }
    p_rValue = m.m_abBool[--m.m_nBoolCount] != 0;
    return true;
}

// Index 0 is the word after the opcode. There is no range test, since the loader refuses an
// instruction that runs past the code.
inline uint32_t Operand(CScriptMachine& m, uint32_t p_nPc, int p_nIndex) { return m.m_pCode[p_nPc + 1 + p_nIndex]; }

// --- handlers: each returns the address of the next instruction ---

uint32_t OpNop(CScriptMachine&, uint32_t p_nPc) { return p_nPc + 1; }

uint32_t OpStop(CScriptMachine& m, uint32_t p_nPc) {
    // The loop tests this after the handler returns, so the address given back is not used.
    m.m_bStop = true;
    return p_nPc + 1;
}

uint32_t OpPushInt(CScriptMachine& m, uint32_t p_nPc) {
    PushInt(m, p_nPc, Operand(m, p_nPc, 0));
    return p_nPc + 2;
}

// A string is pushed as its index in the image's string table; receivers
// read it back with ZunScript::GetString.
uint32_t OpPushString(CScriptMachine& m, uint32_t p_nPc) {
    PushInt(m, p_nPc, Operand(m, p_nPc, 0));
    return p_nPc + 2;
}

uint32_t OpPushVar(CScriptMachine& m, uint32_t p_nPc) {
    PushInt(m, p_nPc, static_cast<uint32_t>(m.m_aVariables[Operand(m, p_nPc, 0)]));
    return p_nPc + 2;
}

uint32_t OpPopVar(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t x;
    // Goes through WriteVariable and not straight into m_aVariables, so that the blocks watching
    // the variable are woken.
    if (PopInt(m, p_nPc, x)) m.WriteVariable(Operand(m, p_nPc, 0), static_cast<int32_t>(x));
    return p_nPc + 2;
}

template <typename F>
uint32_t Arith(CScriptMachine& m, uint32_t p_nPc, F p_fn) {
    uint32_t a, b;
    // The right operand was pushed last and comes off first: push 7, push 3, subtract gives 4.
    // Unsigned arithmetic wraps with a defined result, so 3 - 7 gives 0xFFFFFFFC, which a signed
    // variable holds as -4.
    if (PopInt(m, p_nPc, b) && PopInt(m, p_nPc, a)) PushInt(m, p_nPc, p_fn(a, b));
    return p_nPc + 1;
}

uint32_t OpAdd(CScriptMachine& m, uint32_t p_nPc) { return Arith(m, p_nPc, [](uint32_t a, uint32_t b) { return a + b; }); }
uint32_t OpSub(CScriptMachine& m, uint32_t p_nPc) { return Arith(m, p_nPc, [](uint32_t a, uint32_t b) { return a - b; }); }
uint32_t OpMul(CScriptMachine& m, uint32_t p_nPc) { return Arith(m, p_nPc, [](uint32_t a, uint32_t b) { return a * b; }); }

uint32_t OpDiv(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t a, b;
    if (!PopInt(m, p_nPc, b) || !PopInt(m, p_nPc, a)) return p_nPc + 1;
    // Division by zero is undefined in C++, so it has to be caught first. The quotient is
    // unsigned: 0xFFFFFFFA, the word for -6, divided by 2 gives 0x7FFFFFFD.
    if (b == 0) return m.Fault(p_nPc, "division by zero");
    PushInt(m, p_nPc, a / b);
    return p_nPc + 1;
}

uint32_t OpNeg(CScriptMachine& m, uint32_t p_nPc) {
    if (m.m_nStackCount <= 0) return m.Fault(p_nPc, "integer stack underflow");
    // Changed in place, so no push can overflow. Subtracting from 0u avoids signed overflow, and
    // 0x80000000 stays as it is.
    m.m_anStack[m.m_nStackCount - 1] = 0u - m.m_anStack[m.m_nStackCount - 1];
    return p_nPc + 1;
}

uint32_t OpToBool(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t a;
    if (PopInt(m, p_nPc, a)) PushBool(m, p_nPc, a != 0);
    return p_nPc + 1;
}

template <typename F>
uint32_t Compare(CScriptMachine& m, uint32_t p_nPc, F p_fn) {
    uint32_t a, b;
    // The words are compared as unsigned, so 0xFFFFFFFF, the word for -1, counts as greater than
    // 1.
    if (PopInt(m, p_nPc, b) && PopInt(m, p_nPc, a)) PushBool(m, p_nPc, p_fn(a, b));
    return p_nPc + 1;
}

uint32_t OpEq(CScriptMachine& m, uint32_t p_nPc) { return Compare(m, p_nPc, [](uint32_t a, uint32_t b) { return a == b; }); }
uint32_t OpNe(CScriptMachine& m, uint32_t p_nPc) { return Compare(m, p_nPc, [](uint32_t a, uint32_t b) { return a != b; }); }
uint32_t OpGt(CScriptMachine& m, uint32_t p_nPc) { return Compare(m, p_nPc, [](uint32_t a, uint32_t b) { return a > b; }); }
uint32_t OpGe(CScriptMachine& m, uint32_t p_nPc) { return Compare(m, p_nPc, [](uint32_t a, uint32_t b) { return a >= b; }); }
uint32_t OpLt(CScriptMachine& m, uint32_t p_nPc) { return Compare(m, p_nPc, [](uint32_t a, uint32_t b) { return a < b; }); }
uint32_t OpLe(CScriptMachine& m, uint32_t p_nPc) { return Compare(m, p_nPc, [](uint32_t a, uint32_t b) { return a <= b; }); }

uint32_t OpOr(CScriptMachine& m, uint32_t p_nPc) {
    bool a, b;
    // Both values come off before they are combined, so a true right operand does not leave the
    // left one behind on the stack.
    if (PopBool(m, p_nPc, b) && PopBool(m, p_nPc, a)) PushBool(m, p_nPc, a || b);
    return p_nPc + 1;
}

uint32_t OpAnd(CScriptMachine& m, uint32_t p_nPc) {
    bool a, b;
    if (PopBool(m, p_nPc, b) && PopBool(m, p_nPc, a)) PushBool(m, p_nPc, a && b);
    return p_nPc + 1;
}

uint32_t OpNot(CScriptMachine& m, uint32_t p_nPc) {
    if (m.m_nBoolCount <= 0) return m.Fault(p_nPc, "boolean stack underflow");
    m.m_abBool[m.m_nBoolCount - 1] ^= 1;
    return p_nPc + 1;
}

uint32_t OpJump(CScriptMachine& m, uint32_t p_nPc) { return Operand(m, p_nPc, 0); }

uint32_t OpJumpIfFalse(CScriptMachine& m, uint32_t p_nPc) {
    bool b;
    if (!PopBool(m, p_nPc, b)) return p_nPc + 2;
    return b ? p_nPc + 2 : Operand(m, p_nPc, 0);
}

uint32_t OpDelay(CScriptMachine& m, uint32_t p_nPc) {
    // Operand 0 is the waiting time and operand 1 the offset to continue at. The block itself runs
    // on with the next instruction.
    m.AddDelay(Operand(m, p_nPc, 1), m.GetTime() + Operand(m, p_nPc, 0));
    return p_nPc + 3;
}

// Steps over its operand without reading it.
uint32_t OpSkip(CScriptMachine&, uint32_t p_nPc) { return p_nPc + 2; }

uint32_t OpDuring(CScriptMachine& m, uint32_t p_nPc) {
    m.AddDuring(Operand(m, p_nPc, 1), m.GetTime() + Operand(m, p_nPc, 0));
    return p_nPc + 3;
}

uint32_t OpPushTime(CScriptMachine& m, uint32_t p_nPc) {
    PushInt(m, p_nPc, m.GetTime());
    return p_nPc + 1;
}

// The n values on top of the stack, deepest first: the code, then the arguments.
bool PopMessage(CScriptMachine& m, uint32_t p_nPc, SScriptMessage& p_rOut) {
    // The count takes in the message code. With n = 3 and 5, 10, 20 on top of the stack, the code
    // is 5, m_nArgc is 2, the arguments are 10 and 20, and the other eight are set to 0.
    const uint32_t n = Operand(m, p_nPc, 0);
    if (n < 1 || n > k_nMaxMessageValues) {
        m.Fault(p_nPc, "message of %u values (a code and at most 10 arguments)", n);
        return false;
    }
    // The depth is tested before anything is read, so a message is taken whole or not at all.
    if (static_cast<uint32_t>(m.m_nStackCount) < n) {
        m.Fault(p_nPc, "integer stack underflow (message of %u values)", n);
        return false;
    }
    const uint32_t* pValues = m.m_anStack + m.m_nStackCount - n;
    p_rOut.m_nCode = static_cast<int32_t>(pValues[0]);
    p_rOut.m_nArgc = static_cast<int32_t>(n - 1);
    for (uint32_t i = 0; i < 10; ++i) p_rOut.m_anArgs[i] = i + 1 < n ? static_cast<int32_t>(pValues[i + 1]) : 0;
    m.m_nStackCount -= static_cast<int>(n);
    return true;
}

uint32_t OpPostMessage(CScriptMachine& m, uint32_t p_nPc) {
    SScriptMessage msg;
    if (PopMessage(m, p_nPc, msg)) {
        *m.m_Queue.AllocInitMessage() = msg;
        ++m.m_Stats.m_nMessagesLastUpdate;
        ++m.m_Stats.m_nMessagesTotal;
    }
    return p_nPc + 2;
}

// PopMessage is the first condition, so the values leave the stack even in the silent pass or with
// no hook set, and the code after the call finds the stack as it expects.
uint32_t OpHostCall(CScriptMachine& m, uint32_t p_nPc) {
    SScriptMessage msg;
    // The silent pass drops host calls as it drops queued messages.
    if (PopMessage(m, p_nPc, msg) && !m.m_bSilentPass && m.m_fnHostHook) m.m_fnHostHook(msg);
    return p_nPc + 2;
}

inline world_volume& Vol(CScriptMachine& m, uint32_t p_nPc, int p_nIndex) {
    // The index is not tested here. CheckCode has compared operands that the opcode table marks as
    // volumes with the size of the volume table, and m_aVolumes has that same size.
    return m.m_aVolumes[Operand(m, p_nPc, p_nIndex)];
}
inline world_collision& Col(CScriptMachine& m, uint32_t p_nPc, int p_nIndex) {
    return m.m_aCollisions[Operand(m, p_nPc, p_nIndex)];
}
inline uint32_t Entity(CScriptMachine& m, uint32_t p_nPc, int p_nIndex) {
    return Operand(m, p_nPc, p_nIndex) & k_nEntityMask;
}

// With the flag as a template argument, each flag instruction gets a handler of the plain
// signature that the opcode table needs.
template <uint16_t FLAG>
uint32_t OpVolFlag(CScriptMachine& m, uint32_t p_nPc) {
    PushBool(m, p_nPc, (Vol(m, p_nPc, 0).m_nFlags & FLAG) != 0);
    return p_nPc + 2;
}

template <uint16_t FLAG>
uint32_t OpColFlag(CScriptMachine& m, uint32_t p_nPc) {
    PushBool(m, p_nPc, (Col(m, p_nPc, 0).m_nFlags & FLAG) != 0);
    return p_nPc + 2;
}

uint32_t OpVolIdleOrLeft(CScriptMachine& m, uint32_t p_nPc) {
    const uint16_t f = Vol(m, p_nPc, 0).m_nFlags;
    // True for a volume with no flags at all, as well as for one with either of the two left
    // flags.
    PushBool(m, p_nPc, f == 0 || (f & (e_Volume_Left | e_Volume_PersoLeft)) != 0);
    return p_nPc + 2;
}

uint32_t OpVolCount(CScriptMachine& m, uint32_t p_nPc) {
    PushInt(m, p_nPc, Vol(m, p_nPc, 0).m_nCount);
    return p_nPc + 2;
}

// Listener: runs the body after it once per entity inside, then goes on at
// its exit. A body that ran leaves the stop flag set, ending the block.
uint32_t OpForEachInVolume(CScriptMachine& m, uint32_t p_nPc) {
    const int32_t nHead = Vol(m, p_nPc, 0).m_nEntryHead;
    const uint32_t nExit = Operand(m, p_nPc, 1);
    // Each level calls ExecuteBlock again on the C++ stack, so this limit also bounds the
    // recursion.
    if (m.m_nDepth >= k_nMaxListenerDepth) return m.Fault(p_nPc, "listeners nested deeper than %d", k_nMaxListenerDepth);
    for (int32_t n = nHead; n != k_nNoEntry;) {
        const SScriptEntry& e = m.m_Entries.Get(n);
        // Read before the body runs, so the walk does not depend on this entry's link afterwards.
        const int32_t nNext = e.m_nNext;
        if (!(e.m_nFlags & e_VolEntry_Left)) {
            // The body finds the current entity in register 0. A listener nested in the body
            // writes the same register.
            m.m_anReg[0] = e.m_nEntity;
            ++m.m_nDepth;
            // The body starts after the three words of this instruction. With m_nDepth above 0,
            // ExecuteBlock neither refills the budget nor clears m_bAbort, so a whole nest of
            // listeners shares one budget.
            m.ExecuteBlock(p_nPc + 3);
            --m.m_nDepth;
            // A fault in the body has to end the outer run too. m_bStop cannot tell the two cases
            // apart, since a body that ended normally leaves it set as well.
            if (m.m_bAbort) return p_nPc;
        }
        n = nNext;
    }
    // With nobody inside, m_bStop is still clear and the run goes on from here.
    return nExit;
}

uint32_t OpPushReg(CScriptMachine& m, uint32_t p_nPc) {
    PushInt(m, p_nPc, m.m_anReg[Operand(m, p_nPc, 0)]);
    return p_nPc + 2;
}

uint32_t OpPopReg(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t x;
    if (PopInt(m, p_nPc, x)) m.m_anReg[Operand(m, p_nPc, 0)] = x;
    return p_nPc + 2;
}

uint32_t OpVolHolds(CScriptMachine& m, uint32_t p_nPc) {
    const SScriptEntry* e = m.m_Entries.Find(Vol(m, p_nPc, 0).m_nEntryHead, Entity(m, p_nPc, 1));
    // An entry marked as left does not count as inside. OpVolLacks asks for no entry at all, so
    // for an entity whose entry is marked as left both instructions give false.
    PushBool(m, p_nPc, e && !(e->m_nFlags & e_VolEntry_Left));
    return p_nPc + 3;
}

uint32_t OpVolLacks(CScriptMachine& m, uint32_t p_nPc) {
    PushBool(m, p_nPc, m.m_Entries.Find(Vol(m, p_nPc, 0).m_nEntryHead, Entity(m, p_nPc, 1)) == nullptr);
    return p_nPc + 3;
}

uint32_t OpJumpIndirect(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t t;
    if (!PopInt(m, p_nPc, t)) return p_nPc + 1;
    // The target comes from the stack, so it could not be checked at load time and is checked on
    // each jump.
    if (!m.m_Image.IsInstructionStart(t)) return m.Fault(p_nPc, "indirect jump to %u, not an instruction", t);
    return t;
}

uint32_t OpVolStampFollows(CScriptMachine& m, uint32_t p_nPc) {
    // True when the second volume's stamp is exactly one above the first's: 7 then 8 gives true,
    // while 8 then 7 and 7 then 9 give false.
    PushBool(m, p_nPc, Vol(m, p_nPc, 1).m_nStamp - Vol(m, p_nPc, 0).m_nStamp == 1);
    return p_nPc + 3;
}

uint32_t OpVolEnteredBy(CScriptMachine& m, uint32_t p_nPc) {
    const world_volume& v = Vol(m, p_nPc, 0);
    const SScriptEntry* e = m.m_Entries.Find(v.m_nEntryHead, Entity(m, p_nPc, 1));
    // The volume's flag does not say which entity it is about, so this entity's own entry must
    // carry the flag too.
    PushBool(m, p_nPc, (v.m_nFlags & e_Volume_Entered) && e && (e->m_nFlags & e_VolEntry_Entered));
    return p_nPc + 3;
}

uint32_t OpVolLeftBy(CScriptMachine& m, uint32_t p_nPc) {
    const world_volume& v = Vol(m, p_nPc, 0);
    const SScriptEntry* e = m.m_Entries.Find(v.m_nEntryHead, Entity(m, p_nPc, 1));
    PushBool(m, p_nPc, (v.m_nFlags & e_Volume_Left) && e && (e->m_nFlags & e_VolEntry_Left));
    return p_nPc + 3;
}

// At least one entry, and every entry carries the bit.
bool AllEntriesHave(const CScriptEntryPool& p_rPool, int32_t p_nHead, uint32_t p_nBit) {
    // Without this test the loop would find nothing against an empty list and call it true.
    if (p_nHead == k_nNoEntry) return false;
    for (int32_t n = p_nHead; n != k_nNoEntry; n = p_rPool.Get(n).m_nNext) {
        if (!(p_rPool.Get(n).m_nFlags & p_nBit)) return false;
    }
    return true;
}

uint32_t OpVolAllLeft(CScriptMachine& m, uint32_t p_nPc) {
    PushBool(m, p_nPc, AllEntriesHave(m.m_Entries, Vol(m, p_nPc, 0).m_nEntryHead, e_VolEntry_Left));
    return p_nPc + 2;
}

uint32_t OpColAllUnpressed(CScriptMachine& m, uint32_t p_nPc) {
    PushBool(m, p_nPc, AllEntriesHave(m.m_Entries, Col(m, p_nPc, 0).m_nEntryHead, e_ColEntry_Released));
    return p_nPc + 2;
}

template <uint32_t BIT>
uint32_t OpColEntryBy(CScriptMachine& m, uint32_t p_nPc) {
    const SScriptEntry* e = m.m_Entries.Find(Col(m, p_nPc, 0).m_nEntryHead, Entity(m, p_nPc, 1));
    PushBool(m, p_nPc, e && (e->m_nFlags & BIT));
    return p_nPc + 3;
}

uint32_t OpCut(CScriptMachine& m, uint32_t p_nPc) {
    // False is pushed on every run, so the instruction that reads it finds a value. The notice is
    // given once, and loading another image does not bring it back.
    PushBool(m, p_nPc, false);
    if (!m.m_bCutReported) {
        m.m_bCutReported = true;
        Report("Emulation du mot cle cut ajournee.\n Vous ne serez plus avertis pour les executions ulterieures\n");
    }
    return p_nPc + 1;
}

uint32_t OpTestBlockFlags(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t nMask;
    // The mask comes from the stack and the block from the operand. Flags 6 with mask 2 give true,
    // with mask 1 false.
    if (PopInt(m, p_nPc, nMask)) PushBool(m, p_nPc, (m.m_aBlockFlags[Operand(m, p_nPc, 0)] & nMask) != 0);
    return p_nPc + 2;
}

uint32_t OpClearBlockFlags(CScriptMachine& m, uint32_t p_nPc) {
    const uint32_t k = Operand(m, p_nPc, 0);
    if (k < m.m_aBlockFlags.size()) m.m_aBlockFlags[k] = 0;
    return p_nPc + 2;
}

uint32_t OpVolMovedTo(CScriptMachine& m, uint32_t p_nPc) {
    const world_volume& v1 = Vol(m, p_nPc, 0);
    const uint32_t nEntity = Entity(m, p_nPc, 2);
    const SScriptEntry* e1 = m.m_Entries.Find(v1.m_nEntryHead, nEntity);
    const SScriptEntry* e2 = m.m_Entries.Find(Vol(m, p_nPc, 1).m_nEntryHead, nEntity);
    // Operand 0 is the volume left, operand 1 the one reached and operand 2 the entity. The entry
    // in the first volume must still exist, marked as left, while the entry in the second is
    // marked as in.
    PushBool(m, p_nPc, (v1.m_nFlags & e_Volume_Left) && e1 && (e1->m_nFlags & e_VolEntry_Left) && e2 &&
                           (e2->m_nFlags & e_VolEntry_In));
    return p_nPc + 4;
}

uint32_t OpDelayPop(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t d;
    // The time comes from the stack here, so the continuation is operand 0 and not operand 1 as in
    // OpDelay. CheckPaths relies on the same layout.
    if (PopInt(m, p_nPc, d)) m.AddDelay(Operand(m, p_nPc, 0), m.GetTime() + d);
    return p_nPc + 2;
}

uint32_t OpRandom(CScriptMachine& m, uint32_t p_nPc) {
    uint32_t n;
    if (!PopInt(m, p_nPc, n)) return p_nPc + 1;
    // Drawn before n is looked at, so the generator moves on one step even when n is 0.
    const uint32_t r = static_cast<uint32_t>(m.NextRandom());
    // The remainder lies in 0 to n - 1: a draw of 100 with n = 6 gives 4. Draws end at 32767, so a
    // larger n does not widen the range.
    PushInt(m, p_nPc, n == 0 ? 0 : r % n);
    return p_nPc + 1;
}

}  // namespace

// ---------------------------------------------------------------------------

CScriptMachine::CScriptMachine() : m_aSnapshot(k_nSnapshotCapacity, 0), m_pNetwork(new CScriptNetwork(*this)) {
    // Reset fills the table again, but a block can run before the first Reset.
    InitOpcodeTable();
}

CScriptMachine::~CScriptMachine() {
    if (g_pCurrentMachine == this) g_pCurrentMachine = nullptr;
}

CScriptMachine& CScriptMachine::Current() {
    // Made at the first call, even if another machine is current by then, and kept until the
    // program ends. A caller thus gets a machine when none was made current.
    static CScriptMachine s_DefaultMachine;
    if (!g_pCurrentMachine) g_pCurrentMachine = &s_DefaultMachine;
    return *g_pCurrentMachine;
}

void CScriptMachine::MakeCurrent() { g_pCurrentMachine = this; }

// Ends the current run. m_bStop leaves the loop and m_bAbort makes open listeners return as well;
// the next ExecuteBlock at depth 0 clears both. The result is p_nPc, so a handler can write
// "return m.Fault(...)".
uint32_t CScriptMachine::Fault(uint32_t p_nPc, const char* p_pszFormat, ...) {
    m_bStop = true;
    m_bAbort = true;
    // What the block left on the stacks is meaningless now.
    m_nStackCount = 0;
    m_nBoolCount = 0;
    ++m_nRuntimeErrors;
    // The count goes on rising past the limit, but only the first 64 faults are reported, the last
    // of them followed by the closing notice. BuildFromImage starts the count again.
    if (m_nRuntimeErrors <= k_nMaxReportedFaults) {
        char acText[256];
        va_list args;
        va_start(args, p_pszFormat);
        vsnprintf(acText, sizeof(acText), p_pszFormat, args);
        va_end(args);
        Report("ZunScript: bloc %u, offset %u: %s; bloc arrete", FindBlockOfOffset(p_nPc), p_nPc, acText);
        if (m_nRuntimeErrors == k_nMaxReportedFaults) Report("ZunScript: further run-time errors are not reported");
    }
    return p_nPc;
}

void CScriptMachine::InitOpcodeTable() {
    // Every slot gets OpStop first, so an opcode that is given no handler below ends its block
    // quietly.
    for (FOpcodeHandler& fn : m_afnOpcodes) fn = OpStop;
    FOpcodeHandler* t = m_afnOpcodes;
    t[e_Op_Nop] = OpNop;
    t[e_Op_Reserved] = OpStop;  // would repeat itself forever: ends the block
    t[e_Op_PushInt] = OpPushInt;
    t[e_Op_PushString] = OpPushString;
    t[e_Op_PushVar] = OpPushVar;
    t[e_Op_PopVar] = OpPopVar;
    t[e_Op_Add] = OpAdd;
    t[e_Op_Sub] = OpSub;
    t[e_Op_Mul] = OpMul;
    t[e_Op_Div] = OpDiv;
    t[e_Op_Neg] = OpNeg;
    t[e_Op_ToBool] = OpToBool;
    t[e_Op_Eq] = OpEq;
    t[e_Op_Ne] = OpNe;
    t[e_Op_Gt] = OpGt;
    t[e_Op_Ge] = OpGe;
    t[e_Op_Lt] = OpLt;
    t[e_Op_Le] = OpLe;
    t[e_Op_Or] = OpOr;
    t[e_Op_And] = OpAnd;
    t[e_Op_Not] = OpNot;
    t[e_Op_Jump] = OpJump;
    t[e_Op_JumpIfFalse] = OpJumpIfFalse;
    t[e_Op_Delay] = OpDelay;
    t[e_Op_Skip] = OpSkip;
    t[e_Op_During] = OpDuring;
    t[e_Op_PushTime] = OpPushTime;
    t[e_Op_PostMessage] = OpPostMessage;
    t[e_Op_VolPersoInside] = OpVolFlag<e_Volume_PersoInside>;
    t[e_Op_VolIdleOrLeft] = OpVolIdleOrLeft;
    t[e_Op_VolPersoEntered] = OpVolFlag<e_Volume_PersoEntered>;
    t[e_Op_VolPersoLeft] = OpVolFlag<e_Volume_PersoLeft>;
    t[e_Op_VolCount] = OpVolCount;
    t[e_Op_ForEachInVolume] = OpForEachInVolume;
    t[e_Op_PushReg] = OpPushReg;
    t[e_Op_PopReg] = OpPopReg;
    t[e_Op_VolHolds] = OpVolHolds;
    t[e_Op_VolLacks] = OpVolLacks;
    t[e_Op_ColPersoPressed] = OpColFlag<e_Collision_PersoPressed>;
    t[e_Op_ColPersoIn] = OpColFlag<e_Collision_PersoOn>;
    t[e_Op_ColPersoUnpressed] = OpColFlag<e_Collision_PersoReleased>;
    t[e_Op_ColFlag08] = OpColFlag<e_Collision_Flag08>;
    t[e_Op_JumpIndirect] = OpJumpIndirect;
    t[e_Op_VolStampFollows] = OpVolStampFollows;
    t[e_Op_VolEnteredBy] = OpVolEnteredBy;
    t[e_Op_VolLeftBy] = OpVolLeftBy;
    t[e_Op_VolFirstEntered] = OpVolFlag<e_Volume_FirstEntered>;
    t[e_Op_VolInside] = OpVolFlag<e_Volume_HadInside>;
    t[e_Op_VolAllLeft] = OpVolAllLeft;
    t[e_Op_ColFirstPressed] = OpColFlag<e_Collision_FirstPressed>;
    t[e_Op_ColIn] = OpColFlag<e_Collision_In>;
    t[e_Op_ColAllUnpressed] = OpColAllUnpressed;
    t[e_Op_ColPressedBy] = OpColEntryBy<e_ColEntry_Pressed>;
    t[e_Op_ColUnpressedBy] = OpColEntryBy<e_ColEntry_Released>;
    t[e_Op_ColInBy] = OpColEntryBy<e_ColEntry_In>;
    t[e_Op_Cut] = OpCut;
    t[e_Op_TestBlockFlags] = OpTestBlockFlags;
    t[e_Op_ClearBlockFlags] = OpClearBlockFlags;
    t[e_Op_VolMovedTo] = OpVolMovedTo;
    t[e_Op_DelayPop] = OpDelayPop;
    t[e_Op_Random] = OpRandom;
    t[e_Op_HostCall] = OpHostCall;
}

// The address is an offset in the code and need not be the start of a block: continuations and
// listener bodies come through here too.
void CScriptMachine::ExecuteBlock(uint32_t p_nAddress) {
    // Only an outermost run gets a full budget and a clear m_bAbort. If a nested run did the same,
    // each listener body would refill the budget, and a fault could be forgotten on the way out.
    if (m_nDepth == 0) {
        m_nBudget = m_nRunBudgetLimit;
        m_bAbort = false;
    }
    m_bStop = false;
    if (!m_pCode) return;
    // RunInitBlock has changed two words for the length of this run. The reference loop reads
    // m_pCode at each step, so it sees them.
    if (m_nCodePatched != 0) {
        RunReference(p_nAddress);
        return;
    }
    if (!m_bFastReady) TranslateCode();
    RunFast(p_nAddress);
}

// The reference loop: one image instruction at a time, every check made
// here. The internal form hands over to it whenever a check could fail.
void CScriptMachine::RunReference(uint32_t p_nAddress) {
    uint32_t nPc = p_nAddress;
    for (;;) {
        // The offset must be inside the code before the opcode is read, and the opcode must be
        // below e_Op_Count before it picks a handler, so these two tests come first.
        if (nPc >= m_nCodeSize) {
            Fault(nPc, "execution ran past the end of the code (size %u)", m_nCodeSize);
            return;
        }
        const uint32_t nOp = m_pCode[nPc];
        if (nOp >= e_Op_Count) {
            // An opcode out of range ends the block without being counted as a fault.
            m_bStop = true;
            return;
        }
        // Tested before it is lowered, so a limit of 3 lets 3 instructions run and faults at the
        // fourth. This budget covers one run, listeners included.
        if (m_nBudget == 0) {
            Fault(nPc, "more than %u instructions in one run", m_nRunBudgetLimit);
            return;
        }
        // The second budget covers a whole update, across its delays, durings and blocks.
        // Initialisation runs do not draw on it, because m_bInUpdate is set only inside Update.
        if (m_bInUpdate) {
            if (m_nUpdateBudget == 0) {
                EndUpdateEarly(nPc);
                return;
            }
            --m_nUpdateBudget;
        }
        --m_nBudget;
        // A handler may return an offset past the code; the test at the top of the loop catches it
        // in the next round.
        nPc = m_afnOpcodes[nOp](*this, nPc);
        if (m_bStop) return;
    }
}

// --- image ---------------------------------------------------------------

void CScriptMachine::EndUpdateEarly(uint32_t p_nPc) {
    // Stops the run as Fault does but is not counted as a run-time error. m_bUpdateOver tells the
    // loops in Update to start nothing more.
    m_bStop = true;
    m_bAbort = true;
    m_bUpdateOver = true;
    m_nStackCount = 0;
    m_nBoolCount = 0;
    ++m_nUpdatesCut;
    Report("ZunScript: more than %u instructions in one update, stopped in bloc %u at offset %u; the rest of the "
           "update waits for the next one",
           m_nUpdateBudgetLimit, FindBlockOfOffset(p_nPc), p_nPc);
}

// After success the variables hold their initial values, but no script code has run yet. Delays,
// durings and queued messages are not touched on that path; Reset drops them. After a failure Free
// has emptied the machine, so the previous level is gone too.
bool CScriptMachine::BuildFromImage(const uint8_t* p_pData, size_t p_nSize) {
    std::string sError;
    // Each level reports its own faults.
    m_nRuntimeErrors = 0;
    m_bEntityTestReported = false;
    m_Entries.Reset();
    m_Stats = SScriptStatistics();
    // Done before Parse replaces the words of the old code.
    DropTranslation();
    if (!m_Image.Parse(p_pData, p_nSize, &sError)) {
        Report("%s", sError.c_str());
        Free();
        return false;
    }
    // Points into the vector owned by m_Image, so it has to be fetched again after each Parse.
    // Free sets it to null when it clears the image.
    m_pCode = m_Image.GetCode();
    m_nCodeSize = m_Image.GetCodeSize();
    const uint32_t nBlocks = m_Image.GetBlockCount();
    m_aBlockStamp.assign(nBlocks, 0);
    m_aBlockFlags.assign(nBlocks, 0);
    m_aVariables.resize(m_Image.GetVariableCount());
    for (uint32_t i = 0; i < m_aVariables.size(); ++i) m_aVariables[i] = m_Image.GetVariableInit(i);
    m_aVolumes.assign(m_Image.GetVolumeCount(), world_volume());
    for (uint32_t i = 0; i < m_aVolumes.size(); ++i) {
        const SScriptVolumeRecord& r = m_Image.GetVolumeRecord(i);
        m_aVolumes[i].m_nCount = r.m_nCount;
        m_aVolumes[i].m_nFlags = r.m_nFlags;
        m_aVolumes[i].m_nStamp = r.m_nStamp;
        m_aVolumes[i].m_nWakeList = r.m_nWakeList;
        m_aVolumes[i].m_nEntryHead = k_nNoEntry;
    }
    m_aVolumeWoken.assign(m_aVolumes.size(), 0);
    // One slot per volume is enough, because WakeVolume lists a volume at most once per update.
    m_aTouchedVolumes.assign(m_aVolumes.size(), 0);
    m_nTouchedVolumes = 0;
    m_aCollisions.assign(m_Image.GetCollisionCount(), world_collision());
    for (uint32_t i = 0; i < m_aCollisions.size(); ++i) {
        const SScriptCollisionRecord& r = m_Image.GetCollisionRecord(i);
        m_aCollisions[i].m_nCount = r.m_nCount;
        m_aCollisions[i].m_nFlags = r.m_nFlags;
        m_aCollisions[i].m_nWakeList = r.m_nWakeList;
        m_aCollisions[i].m_nEntryHead = k_nNoEntry;  // no entry can exist before the first press
    }
    m_aCollisionWoken.assign(m_aCollisions.size(), 0);
    m_aTouchedCollisions.assign(m_aCollisions.size(), 0);
    m_nTouchedCollisions = 0;
    m_nNextInitBlock = 0;
    return true;
}

void CScriptMachine::Free() {
    DropTranslation();
    m_Image.Clear();
    // With a null pointer ExecuteBlock returns at once, so nothing runs until the next build.
    m_pCode = nullptr;
    m_nCodeSize = 0;
    m_aVariables.clear();
    m_aBlockStamp.clear();
    m_aBlockFlags.clear();
    m_aVolumes.clear();
    m_aVolumeWoken.clear();
    m_aTouchedVolumes.clear();
    m_nTouchedVolumes = 0;
    m_aCollisions.clear();
    m_aCollisionWoken.clear();
    m_aTouchedCollisions.clear();
    m_nTouchedCollisions = 0;
    m_anWakeCount[0] = m_anWakeCount[1] = 0;
    m_Queue.Clear();
    m_Delays.Reset();
    m_Durings.Reset();
    m_Entries.Reset();
    m_nNextInitBlock = 0;
}

// --- passes and updates ----------------------------------------------------

void CScriptMachine::ClearRunState() {
    // Clears the marks of past runs but keeps the variables, the volumes' and collisions' own
    // records, and the pending delays and durings. A stamp of 0 means "not in this update" as long
    // as m_nUpdateCounter is not 0.
    std::fill(m_aBlockStamp.begin(), m_aBlockStamp.end(), 0);
    std::fill(m_aVolumeWoken.begin(), m_aVolumeWoken.end(), 0);
    std::fill(m_aTouchedVolumes.begin(), m_aTouchedVolumes.end(), 0);
    m_nTouchedVolumes = 0;
    std::fill(m_aCollisionWoken.begin(), m_aCollisionWoken.end(), 0);
    std::fill(m_aTouchedCollisions.begin(), m_aTouchedCollisions.end(), 0);
    m_nTouchedCollisions = 0;
    std::fill(m_aBlockFlags.begin(), m_aBlockFlags.end(), 0);
    m_nStackCount = 0;
    m_nBoolCount = 0;
}

void CScriptMachine::RunInitBlock(uint32_t p_nBlock, bool p_bKeepMessages) {
    // The block's two-word prologue becomes two no-operations, so the code
    // between it and its reactive part runs.
    const uint32_t nStart = m_Image.GetBlockStart(p_nBlock);
    // The original words are saved because the change must last for this run only: at a normal
    // wake the block has to meet its prologue again.
    const uint32_t w0 = m_pCode[nStart], w1 = m_pCode[nStart + 1];
    m_pCode[nStart] = e_Op_Nop;
    m_pCode[nStart + 1] = e_Op_Nop;
    ++m_nCodePatched;
    ExecuteBlock(nStart);
    --m_nCodePatched;
    // Reached after a fault as well, since Fault only sets flags and ExecuteBlock returns
    // normally.
    m_pCode[nStart] = w0;
    m_pCode[nStart + 1] = w1;
    if (!p_bKeepMessages) m_Queue.Clear();
    // Drops the wakes collected so far, so the first values written by initialisation code do not
    // make the watching blocks run in the next Update.
    m_anWakeCount[m_nCollecting] = 0;
}

// Runs the initialisation code of the blocks once with messages and host calls suppressed, so that
// only its effect on the machine's state remains. The variables are not loaded again from the
// image: they keep what this pass wrote.
void CScriptMachine::Reset() {
    m_Delays.Reset();
    m_Durings.Reset();
    InitOpcodeTable();
    m_nStackCount = m_nBoolCount = 0;
    m_anReg[0] = m_anReg[1] = 0;
    if (IsBuilt()) {
        m_bSilentPass = true;
        for (uint32_t b = 0; b < m_Image.GetBlockCount(); ++b) RunInitBlock(b, false);
        m_bSilentPass = false;
    }
    ClearRunState();
    m_Queue.Clear();
    // Dropped a second time because the silent pass may have scheduled new ones; the first time
    // removed those from before.
    m_Delays.Reset();
    m_Durings.Reset();
    // Lets RunNextInitBlock start from block 0 again, this time with messages kept.
    m_nNextInitBlock = 0;
}

// Runs one block per call and returns false when none is left: with 3 blocks, three calls return
// true and the fourth false. Delays scheduled on the way stay pending, as ClearRunState does not
// touch them.
bool CScriptMachine::RunNextInitBlock() {
    if (!IsBuilt() || m_nNextInitBlock >= m_Image.GetBlockCount()) return false;
    RunInitBlock(m_nNextInitBlock, true);
    ++m_nNextInitBlock;
    if (m_nNextInitBlock == m_Image.GetBlockCount()) ClearRunState();
    return true;
}

// One step has a fixed order: occupied volumes wake their watchers, due delays run, then durings,
// then the woken blocks, and last the volumes and collisions close the update. Blocks woken by a
// delay or during still run in the same step, because the wake lists are swapped only after those
// two loops.
uint32_t CScriptMachine::Update() {
    m_Stats.m_nMessagesLastUpdate = 0;
    uint32_t nRun = 0;
    if (IsBuilt()) {
        for (uint32_t v = 0; v < m_aVolumes.size(); ++v) {
            // A volume with somebody inside wakes its watchers in each update, even if nothing
            // about it has changed.
            if (m_aVolumes[v].m_nFlags & (e_Volume_HadInside | e_Volume_PersoInside)) WakeVolume(v);
        }
        m_bInUpdate = true;
        m_bUpdateOver = false;
        m_nUpdateBudget = m_nUpdateBudgetLimit;
        // Only the delays pending when the step begins: one that a continuation
        // schedules now (even "delay 0" to itself) runs at the next update.
        const uint64_t nDelayMark = m_Delays.GetInsertMark();
        // m_bUpdateOver is tested before PopDue, so once the update is cut short no further delay
        // is taken from the list and lost.
        for (int64_t nOffset; !m_bUpdateOver && (nOffset = m_Delays.PopDue(m_nTime, nDelayMark)) >= 0;) {
            if (m_bTrace) m_aTrace.push_back(e_Trace_Delay | FindBlockOfOffset(static_cast<uint32_t>(nOffset)));
            ExecuteBlock(static_cast<uint32_t>(nOffset));
            ++m_Stats.m_nDelaysTotal;
        }
        m_Durings.BeginWalk();
        for (int64_t nOffset; !m_bUpdateOver && (nOffset = m_Durings.NextDuring(m_nTime)) >= 0;) {
            if (m_bTrace) m_aTrace.push_back(e_Trace_During | FindBlockOfOffset(static_cast<uint32_t>(nOffset)));
            ExecuteBlock(static_cast<uint32_t>(nOffset));
            ++m_Stats.m_nDuringsTotal;
        }
        const int nRunList = m_nCollecting;
        // From here on wakes go into the other list. A block that wakes itself or another block is
        // therefore heard at the next update and cannot prolong this one.
        m_nCollecting ^= 1;
        m_anWakeCount[m_nCollecting] = 0;
        uint32_t* pList = m_aanWake[nRunList];
        const uint32_t nCount = m_anWakeCount[nRunList];
        // Sorting and then walking from the end runs the blocks from the highest number to the
        // lowest, whatever order they were woken in. The list 4, 1, 4 becomes 1, 4, 4, so block 4
        // runs, its repeat is skipped, and block 1 follows.
        std::sort(pList, pList + nCount);
        for (uint32_t i = nCount; i-- > 0;) {
            const uint32_t b = pList[i];
            if (m_bUpdateOver) {
                // Cut short: the blocks not run yet run at the next update.
                WakeBlock(b);
                continue;
            }
            // The stamp holds the last update in which the block ran as a woken block, which is
            // what makes a repeated wake count once.
            if (m_aBlockStamp[b] == m_nUpdateCounter) continue;
            m_aBlockStamp[b] = m_nUpdateCounter;
            if (m_bTrace) m_aTrace.push_back(e_Trace_Wake | b);
            ExecuteBlock(m_Image.GetBlockStart(b));
            ++nRun;
        }
        m_anWakeCount[nRunList] = 0;
        m_bInUpdate = false;
        // Comes after the blocks, so that they still see the flags and entries of this update.
        EndUpdateVolumes();
        EndUpdateCollisions();
    }
    // Moves on even with no script loaded. The new value makes the stamps of the finished update
    // out of date without clearing them.
    ++m_nUpdateCounter;
    m_Stats.m_nBlocksLastUpdate = nRun;
    m_Stats.m_nBlocksTotal += nRun;
    ++m_Stats.m_nUpdates;
    m_Stats.m_nDelaysPending = m_Delays.GetCount();
    m_Stats.m_nDuringsRunning = m_Durings.GetCount();
    return nRun;
}

// Wakes the watchers on each write, even if the value does not change. Waking before storing makes
// no difference, as WakeBlock only adds to a list. After masking, the number 0xFFFFFF stands for
// no variable and is ignored without a report.
void CScriptMachine::WriteVariable(uint32_t p_nVariable, int32_t p_nValue) {
    p_nVariable &= k_nEntityMask;
    if (p_nVariable == k_nEntityMask) return;
    if (p_nVariable >= m_aVariables.size()) {
        Report("ZunScript::WriteVariable: variable %u hors table (%zu), ecriture ignoree", p_nVariable,
               m_aVariables.size());
        return;
    }
    const uint32_t* pList = m_Image.GetVariableWakeList(p_nVariable);
    for (uint32_t i = 0; i < pList[0]; ++i) WakeBlock(pList[1 + i]);
    m_aVariables[p_nVariable] = p_nValue;
}

int32_t CScriptMachine::GetVariable(uint32_t p_nVariable) const {
    // An unknown number reads as 0. It is not masked to 24 bits here, unlike in WriteVariable.
    return p_nVariable < m_aVariables.size() ? m_aVariables[p_nVariable] : 0;
}

// Only notes the block for Update. A block may be listed more than once, since Update drops the
// repeats, and a wake that finds the list full is dropped without a report.
void CScriptMachine::WakeBlock(uint32_t p_nBlock) {
    if (p_nBlock >= m_aBlockStamp.size()) {
        Report("ZunScript::WakeBlock: bloc %u hors table (%zu)", p_nBlock, m_aBlockStamp.size());
        return;
    }
    uint32_t& rCount = m_anWakeCount[m_nCollecting];
    if (rCount < static_cast<uint32_t>(k_nWakeListSize)) m_aanWake[m_nCollecting][rCount++] = p_nBlock;
}

uint32_t CScriptMachine::FindBlockOfOffset(uint32_t p_nOffset) const {
    const uint32_t nBlocks = m_Image.GetBlockCount();
    if (nBlocks <= 1) return 0;
    // Compares each start with that of the next block, so it relies on starts that rise with the
    // block number. With starts 0, 10 and 25, offset 12 gives block 1, and offset 40 matches no
    // pair and gives the last block, 2.
    for (uint32_t b = 0; b + 1 < nBlocks; ++b) {
        if (p_nOffset >= m_Image.GetBlockStart(b) && p_nOffset < m_Image.GetBlockStart(b + 1)) return b;
    }
    return nBlocks - 1;
}

// Returns the hook that was set before, so a caller can put it back later.
FScriptHostHook CScriptMachine::SetHostHook(FScriptHostHook p_fnHook) {
    FScriptHostHook fnPrevious = std::move(m_fnHostHook);
    m_fnHostHook = std::move(p_fnHook);
    return fnPrevious;
}

// The script's own generator (C rand() contract, RAND_MAX 32767), seeded
// from the seed both machines share, so that scripts stay in step.
int CScriptMachine::NextRandom() {
    // The state wraps modulo 2 to the 32nd, and the result is its bits 16 to 30. From state 1 the
    // next state is 214013 + 2531011 = 2745024, which gives 41.
    m_nRandomState = m_nRandomState * 214013u + 2531011u;
    return static_cast<int>((m_nRandomState >> 16) & 0x7FFF);
}

uint32_t CScriptMachine::GetBlockFlags(uint32_t p_nBlock) const {
    return p_nBlock < m_aBlockFlags.size() ? m_aBlockFlags[p_nBlock] : 0;
}

std::vector<std::string> CScriptMachine::ShowStatistics() const {
    std::vector<std::string> aLines;
    // Level 0 or below gives no lines, level 1 gives four, and level 2 or more adds four totals
    // and the state of the entry pool.
    if (m_nStatisticsLevel <= 0) return aLines;
    char acLine[128];
    auto add = [&](const char* p_pszFormat, uint32_t p_nValue) {
        snprintf(acLine, sizeof(acLine), p_pszFormat, static_cast<int>(p_nValue));
        aLines.push_back(acLine);
    };
    add("Objets executes %d", m_Stats.m_nBlocksLastUpdate);
    add("Messages en sortie %d", m_Stats.m_nMessagesLastUpdate);
    add("Delais en attente %d", m_Stats.m_nDelaysPending);
    add("During en cours %d", m_Stats.m_nDuringsRunning);
    if (m_nStatisticsLevel >= 2) {
        add("Total des objets executes %d", m_Stats.m_nBlocksTotal);
        add("Total de messages sortis %d", m_Stats.m_nMessagesTotal);
        add("Total des delais executes %d", m_Stats.m_nDelaysTotal);
        add("Total des during executes %d", m_Stats.m_nDuringsTotal);
        snprintf(acLine, sizeof(acLine), "NbFreelements %d/%d", static_cast<int>(m_Entries.GetFreeCount()),
                 static_cast<int>(k_nEntryPoolSize));
        aLines.push_back(acLine);
    }
    return aLines;
}

// --- messages --------------------------------------------------------------

void CScriptMachine::InstallSyncOperation(int p_nId, FScriptPost p_fnPost, FScriptQuery p_fnQuery) {
    // A number out of range is ignored. Either function may be null: PostMessage then does nothing
    // and QueryMessage returns false.
    if (p_nId < 0 || p_nId >= k_nSyncOperationCount) return;
    m_afnPost[p_nId] = p_fnPost;
    m_afnQuery[p_nId] = p_fnQuery;
}

void CScriptMachine::PostMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC) {
    if (p_nId < 0 || p_nId >= k_nSyncOperationCount || !m_afnPost[p_nId]) return;
    // Called directly and at once, without going through m_Queue.
    m_afnPost[p_nId](*this, p_nA, p_nB, p_nC);
}

bool CScriptMachine::QueryMessage(int p_nId, int32_t p_nA, int32_t p_nB, int32_t p_nC) {
    if (p_nId < 0 || p_nId >= k_nSyncOperationCount || !m_afnQuery[p_nId]) return false;
    return m_afnQuery[p_nId](*this, p_nA, p_nB, p_nC);
}

// --- delays, durings, volumes, collisions ----------------------------------

void CScriptMachine::AddDelay(uint32_t p_nOffset, uint32_t p_nDueTime) {
    // When the insertion fails the delay is lost: the script runs on, and only the report shows
    // it.
    if (!m_Delays.InsertSorted(p_nOffset, p_nDueTime)) {
        Report("Trop de delais simultan\xEF\xBF\xBDs. Maximum MAX_DELAY =%d. ", static_cast<int>(MAX_DELAY));
    }
}

void CScriptMachine::AddDuring(uint32_t p_nOffset, uint32_t p_nEndTime) {
    m_Durings.InsertFront(p_nOffset, p_nEndTime);  // a full pool drops it
}

void CScriptMachine::CancelBlockDelays(uint32_t p_nBlock) {
    p_nBlock &= k_nEntityMask;
    // Delays are matched by where they continue. CheckPaths has made sure that a continuation lies
    // in the block that schedules it, so the offset is enough to tell the owner.
    m_Delays.RemoveIf([this, p_nBlock](uint32_t p_nOffset) { return FindBlockOfOffset(p_nOffset) == p_nBlock; });
}

void CScriptMachine::ResetEntries() {
    // The heads are indices into the pool, so they must be cleared together with it or they would
    // lead to entries that are no longer theirs.
    m_Entries.Reset();
    for (world_volume& v : m_aVolumes) v.m_nEntryHead = k_nNoEntry;
    for (world_collision& c : m_aCollisions) c.m_nEntryHead = k_nNoEntry;
}

world_volume* CScriptMachine::GetVolume(uint32_t p_nIndex) {
    // The pointer leads into a vector that BuildFromImage and Free refill or empty, so it must not
    // be kept across them.
    return p_nIndex < m_aVolumes.size() ? &m_aVolumes[p_nIndex] : nullptr;
}

world_collision* CScriptMachine::GetCollision(uint32_t p_nIndex) {
    return p_nIndex < m_aCollisions.size() ? &m_aCollisions[p_nIndex] : nullptr;
}

void CScriptMachine::WakeVolume(uint32_t p_nVolume) {
    // Only the first call in an update counts, so watchers are listed once however many entities
    // move. The mark goes out of date when Update raises m_nUpdateCounter.
    if (p_nVolume >= m_aVolumes.size() || m_aVolumeWoken[p_nVolume] == m_nUpdateCounter) return;
    m_aVolumeWoken[p_nVolume] = m_nUpdateCounter;
    // Remembers the volume for EndUpdateVolumes, which visits only the volumes listed here.
    if (m_nTouchedVolumes < m_aTouchedVolumes.size()) m_aTouchedVolumes[m_nTouchedVolumes++] = p_nVolume;
    const uint32_t* pList = m_Image.GetWakeList(m_aVolumes[p_nVolume].m_nWakeList);
    for (uint32_t i = 0; i < pList[0]; ++i) WakeBlock(pList[1 + i]);
}

void CScriptMachine::WakeCollision(uint32_t p_nCollision) {
    // Works as WakeVolume does, with marks and a touched list of its own.
    if (p_nCollision >= m_aCollisions.size() || m_aCollisionWoken[p_nCollision] == m_nUpdateCounter) return;
    m_aCollisionWoken[p_nCollision] = m_nUpdateCounter;
    if (m_nTouchedCollisions < m_aTouchedCollisions.size()) m_aTouchedCollisions[m_nTouchedCollisions++] = p_nCollision;
    const uint32_t* pList = m_Image.GetWakeList(m_aCollisions[p_nCollision].m_nWakeList);
    for (uint32_t i = 0; i < pList[0]; ++i) WakeBlock(pList[1 + i]);
}

void CScriptMachine::EndUpdateVolumes() {
    // An occupied volume is also in the list, because Update wakes it at the start of the step.
    for (uint32_t i = 0; i < m_nTouchedVolumes; ++i) m_aVolumes[m_aTouchedVolumes[i]].EndUpdate(m_Entries);
    m_nTouchedVolumes = 0;
}

void CScriptMachine::EndUpdateCollisions() {
    for (uint32_t i = 0; i < m_nTouchedCollisions; ++i) m_aCollisions[m_aTouchedCollisions[i]].EndUpdate(m_Entries);
    m_nTouchedCollisions = 0;
}

}  // namespace ZunScript
