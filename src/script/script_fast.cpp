// The internal form of the script code and its loop.
//
// The loader has verified every operand (tables, registers, message sizes)
// and every jump target, so the records carry their operands resolved and
// the loop does not check them again. What the image cannot promise (the
// depth of the two stacks, which blocks share between runs, a divisor, the
// instruction budgets) is checked per record, before the record changes
// anything: when a check fails, the run goes on from the record's own offset
// on the reference loop, which executes the same instructions one by one
// and reports the fault exactly where it arises. Each record counts the
// image instructions it stands for against the run and update budgets.
#include <algorithm>

#include "script/script_machine.h"
#include "script/script_opcodes.h"

// Records are dispatched through a table of label addresses where the
// compiler has them (GCC, Clang), otherwise through a switch on their kind.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(QELBRIN_SCRIPT_SWITCH_DISPATCH)
#define QZ_THREADED 1
#else
#define QZ_THREADED 0
#endif

namespace ZunScript {
namespace {

// Record kinds. The arithmetic and comparison families are laid out in the
// order of kArith and kCompare below.
enum EFastKind : uint16_t {
    e_Fast_Reference = 0,  // hand over to the reference loop at this offset
    e_Fast_Call,           // an opcode handler of the machine
    e_Fast_Nop,
    e_Fast_Stop,
    e_Fast_Push,      // push *A
    e_Fast_PopReg,    // pop into register m_nTarget
    e_Fast_PopVar,    // pop into variable m_nTarget
    e_Fast_Not,
    e_Fast_Jump,
    e_Fast_JumpIfFalse,
    e_Fast_Post,      // queue a message of m_nTarget values
    e_Fast_DivConst,  // push d; div                       (d >= 2, by multiplication)
    e_Fast_ModConst,  // push d; div; push d; mul; sub     a - (b / d) * d: the remainder idiom
    // arithmetic: 4 operations x 7 shapes
    e_Fast_Arith = 16,
    // comparisons: 6 operations x 4 shapes
    e_Fast_Compare = e_Fast_Arith + 4 * 7,
    e_Fast_KindCount = e_Fast_Compare + 6 * 4
};

// Arithmetic shapes: what surrounds the operation.
enum EArithShape : uint16_t {
    e_Shape_Stack = 0,  // op                          a, b from the stack
    e_Shape_S,          // push B; op                  a from the stack
    e_Shape_SS,         // push A; push B; op
    e_Shape_SS_Reg,     // push A; push B; op; popreg
    e_Shape_SS_Var,     // push A; push B; op; popvar
    e_Shape_S_Reg,      // push B; op; popreg
    e_Shape_S_Var,      // push B; op; popvar
    e_Shape_Count
};

// Comparison shapes (each but the first ends in jumpiffalse).
enum ECompareShape : uint16_t {
    e_Cmp_Stack = 0,  // cmp                     pushes a bool
    e_Cmp_J,          // cmp; jumpiffalse
    e_Cmp_S_J,        // push B; cmp; jumpiffalse
    e_Cmp_SS_J,       // push A; push B; cmp; jumpiffalse
    e_Cmp_Count
};

int ArithIndex(uint32_t p_nOp) {
    switch (p_nOp) {
        case e_Op_Add: return 0;
        case e_Op_Sub: return 1;
        case e_Op_Mul: return 2;
        case e_Op_Div: return 3;
        default: return -1;
    }
}

int CompareIndex(uint32_t p_nOp) {
    return p_nOp >= e_Op_Eq && p_nOp <= e_Op_Le ? static_cast<int>(p_nOp - e_Op_Eq) : -1;
}

uint64_t DivisionMagic(uint32_t p_nDivisor) { return UINT64_C(0xFFFFFFFFFFFFFFFF) / p_nDivisor + 1; }

inline uint32_t DivideByMagic(uint32_t p_nValue, uint64_t p_nMagic) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(p_nMagic) * p_nValue) >> 64);
}

bool IsPushSource(uint32_t p_nOp) {
    return p_nOp == e_Op_PushInt || p_nOp == e_Op_PushString || p_nOp == e_Op_PushVar || p_nOp == e_Op_PushReg ||
           p_nOp == e_Op_PushTime;
}

}  // namespace

void CScriptMachine::DropTranslation() {
    m_aFast.clear();
    m_bFastReady = false;
    ++m_nFastGeneration;
}

void CScriptMachine::TranslateCode() {
    const uint32_t n = m_nCodeSize;
    const uint32_t* pCode = m_pCode;
    // One record per offset, and one past the end that hands over (the
    // reference loop reports a run off the code).
    m_aFast.assign(static_cast<size_t>(n) + 1, SFastOp());
    ++m_nFastGeneration;
    m_bFastReady = true;

    struct SInstr {
        uint32_t m_nOp = e_Op_Count;
        uint32_t m_nPc = 0;
        uint32_t m_nNext = 0;
        bool m_bValid = false;
    };
    auto decode = [&](uint32_t p_nPc) {
        SInstr i;
        if (p_nPc >= n) return i;
        const uint32_t nOp = pCode[p_nPc];
        const SScriptOpcodeInfo* pInfo = GetOpcodeInfo(nOp);
        if (!pInfo || p_nPc + pInfo->m_nLength > n) return i;
        i.m_nOp = nOp;
        i.m_nPc = p_nPc;
        i.m_nNext = p_nPc + pInfo->m_nLength;
        i.m_bValid = true;
        return i;
    };
    auto operand = [&](const SInstr& p_rInstr, int p_nIndex) { return pCode[p_rInstr.m_nPc + 1 + p_nIndex]; };
    const uint32_t nVars = static_cast<uint32_t>(m_aVariables.size());
    auto varStore = [&](uint32_t p_nVar, SFastOp& p_rRecord) {
        // A store that wakes nobody writes the variable directly.
        p_rRecord.m_nTarget = p_nVar;
        p_rRecord.m_nFlags = m_Image.GetVariableWakeList(p_nVar)[0] == 0 ? 1 : 0;
    };
    // Where a push reads its value; false when the push cannot be fused.
    auto source = [&](const SInstr& p_rInstr, SFastOp& p_rRecord, bool p_bFirst) -> bool {
        uint32_t& rImm = p_bFirst ? p_rRecord.m_nImmA : p_rRecord.m_nImmB;
        const uint32_t*& rPtr = p_bFirst ? p_rRecord.m_pA : p_rRecord.m_pB;
        switch (p_rInstr.m_nOp) {
            case e_Op_PushInt:
            case e_Op_PushString:
                rImm = operand(p_rInstr, 0);
                rPtr = &rImm;
                return true;
            case e_Op_PushVar:
                if (operand(p_rInstr, 0) >= nVars) return false;
                rPtr = reinterpret_cast<const uint32_t*>(&m_aVariables[operand(p_rInstr, 0)]);
                return true;
            case e_Op_PushReg:
                if (operand(p_rInstr, 0) > 1) return false;
                rPtr = &m_anReg[operand(p_rInstr, 0)];
                return true;
            case e_Op_PushTime: rPtr = &m_nTime; return true;
            default: return false;
        }
    };
    auto storeOk = [&](const SInstr& p_rInstr) {
        return (p_rInstr.m_nOp == e_Op_PopReg && operand(p_rInstr, 0) <= 1) ||
               (p_rInstr.m_nOp == e_Op_PopVar && operand(p_rInstr, 0) < nVars && operand(p_rInstr, 0) < 0xFFFFFFu);
    };
    auto targetOk = [&](uint32_t p_nTarget) { return p_nTarget <= n; };

    for (uint32_t nPc = 0; nPc < n; ++nPc) {
        if (!m_Image.IsInstructionStart(nPc)) continue;
        SInstr w[4];
        w[0] = decode(nPc);
        if (!w[0].m_bValid) continue;
        for (int k = 1; k < 4; ++k) w[k] = w[k - 1].m_bValid ? decode(w[k - 1].m_nNext) : SInstr();
        SFastOp& r = m_aFast[nPc];
        const uint32_t o0 = w[0].m_nOp, o1 = w[1].m_nOp, o2 = w[2].m_nOp, o3 = w[3].m_nOp;

        auto arith = [&](int p_nOp, EArithShape p_eShape, uint16_t p_nCount, uint32_t p_nNext) {
            r.m_nKind = static_cast<uint16_t>(e_Fast_Arith + p_nOp * e_Shape_Count + p_eShape);
            r.m_nCount = p_nCount;
            r.m_nNext = p_nNext;
        };
        auto compare = [&](int p_nOp, ECompareShape p_eShape, uint16_t p_nCount, const SInstr& p_rJump) {
            r.m_nKind = static_cast<uint16_t>(e_Fast_Compare + p_nOp * e_Cmp_Count + p_eShape);
            r.m_nCount = p_nCount;
            r.m_nNext = p_rJump.m_nNext;
            r.m_nTarget = operand(p_rJump, 0);
        };
        auto store = [&](const SInstr& p_rStore) {
            if (p_rStore.m_nOp == e_Op_PopReg) {
                r.m_nTarget = operand(p_rStore, 0);
            } else {
                varStore(operand(p_rStore, 0), r);
            }
        };

        // push d; div; push d; mul; sub   /   push d; div   (d a constant of at least 2)
        if (o0 == e_Op_PushInt && o1 == e_Op_Div && operand(w[0], 0) >= 2) {
            const uint32_t d = operand(w[0], 0);
            const SInstr w4 = w[3].m_bValid ? decode(w[3].m_nNext) : SInstr();
            r.m_nImmB = d;
            r.m_nMagic = DivisionMagic(d);
            if (o2 == e_Op_PushInt && operand(w[2], 0) == d && o3 == e_Op_Mul && w4.m_nOp == e_Op_Sub) {
                r.m_nKind = e_Fast_ModConst;
                r.m_nCount = 5;
                r.m_nNext = w4.m_nNext;
            } else {
                r.m_nKind = e_Fast_DivConst;
                r.m_nCount = 2;
                r.m_nNext = w[1].m_nNext;
            }
            continue;
        }
        // push A; push B; op; popreg|popvar   /   push A; push B; cmp; jumpiffalse
        if (IsPushSource(o0) && IsPushSource(o1) && w[3].m_bValid) {
            SFastOp t;
            if (source(w[0], t, true) && source(w[1], t, false)) {
                if (ArithIndex(o2) >= 0 && storeOk(w[3])) {
                    r = t;
                    arith(ArithIndex(o2), o3 == e_Op_PopReg ? e_Shape_SS_Reg : e_Shape_SS_Var, 4, w[3].m_nNext);
                    store(w[3]);
                    r.m_pA = r.m_pA == &t.m_nImmA ? &r.m_nImmA : r.m_pA;
                    r.m_pB = r.m_pB == &t.m_nImmB ? &r.m_nImmB : r.m_pB;
                    continue;
                }
                if (CompareIndex(o2) >= 0 && o3 == e_Op_JumpIfFalse && targetOk(operand(w[3], 0))) {
                    r = t;
                    compare(CompareIndex(o2), e_Cmp_SS_J, 4, w[3]);
                    r.m_pA = r.m_pA == &t.m_nImmA ? &r.m_nImmA : r.m_pA;
                    r.m_pB = r.m_pB == &t.m_nImmB ? &r.m_nImmB : r.m_pB;
                    continue;
                }
            }
        }
        // push A; push B; op
        if (IsPushSource(o0) && IsPushSource(o1) && ArithIndex(o2) >= 0) {
            if (source(w[0], r, true) && source(w[1], r, false)) {
                arith(ArithIndex(o2), e_Shape_SS, 3, w[2].m_nNext);
                continue;
            }
            r = SFastOp();
        }
        if (IsPushSource(o0) && w[2].m_bValid) {
            // push B; op; popreg|popvar   /   push B; cmp; jumpiffalse
            if (ArithIndex(o1) >= 0 && storeOk(w[2]) && source(w[0], r, false)) {
                arith(ArithIndex(o1), o2 == e_Op_PopReg ? e_Shape_S_Reg : e_Shape_S_Var, 3, w[2].m_nNext);
                store(w[2]);
                continue;
            }
            r = SFastOp();
            if (CompareIndex(o1) >= 0 && o2 == e_Op_JumpIfFalse && targetOk(operand(w[2], 0)) &&
                source(w[0], r, false)) {
                compare(CompareIndex(o1), e_Cmp_S_J, 3, w[2]);
                continue;
            }
            r = SFastOp();
        }
        // push B; op
        if (IsPushSource(o0) && ArithIndex(o1) >= 0 && source(w[0], r, false)) {
            arith(ArithIndex(o1), e_Shape_S, 2, w[1].m_nNext);
            continue;
        }
        r = SFastOp();
        // cmp; jumpiffalse
        if (CompareIndex(o0) >= 0 && o1 == e_Op_JumpIfFalse && targetOk(operand(w[1], 0))) {
            compare(CompareIndex(o0), e_Cmp_J, 2, w[1]);
            continue;
        }

        // One instruction.
        r.m_nCount = 1;
        r.m_nNext = w[0].m_nNext;
        if (ArithIndex(o0) >= 0) {
            arith(ArithIndex(o0), e_Shape_Stack, 1, w[0].m_nNext);
        } else if (CompareIndex(o0) >= 0) {
            r.m_nKind = static_cast<uint16_t>(e_Fast_Compare + CompareIndex(o0) * e_Cmp_Count + e_Cmp_Stack);
        } else if (IsPushSource(o0) && source(w[0], r, true)) {
            r.m_nKind = e_Fast_Push;
        } else {
            switch (o0) {
                case e_Op_Nop:
                case e_Op_Skip: r.m_nKind = e_Fast_Nop; break;
                case e_Op_Stop:
                case e_Op_Reserved:
                case e_Op_Unassigned47:
                case e_Op_Unassigned63: r.m_nKind = e_Fast_Stop; break;
                case e_Op_PopReg:
                case e_Op_PopVar:
                    if (storeOk(w[0])) {
                        r.m_nKind = o0 == e_Op_PopReg ? e_Fast_PopReg : e_Fast_PopVar;
                        store(w[0]);
                    } else {
                        r.m_nKind = e_Fast_Call;
                        r.m_nTarget = o0;
                    }
                    break;
                case e_Op_Not: r.m_nKind = e_Fast_Not; break;
                case e_Op_Jump:
                case e_Op_JumpIfFalse:
                    if (targetOk(operand(w[0], 0))) {
                        r.m_nKind = o0 == e_Op_Jump ? e_Fast_Jump : e_Fast_JumpIfFalse;
                        r.m_nTarget = operand(w[0], 0);
                    } else {
                        r = SFastOp();
                    }
                    break;
                case e_Op_PostMessage: {
                    const uint32_t nValues = operand(w[0], 0);
                    if (nValues >= 1 && nValues <= k_nMaxMessageValues) {
                        r.m_nKind = e_Fast_Post;
                        r.m_nTarget = nValues;
                    } else {
                        r.m_nKind = e_Fast_Call;
                        r.m_nTarget = o0;
                    }
                    break;
                }
                default:
                    r.m_nKind = e_Fast_Call;
                    r.m_nTarget = o0;
                    break;
            }
        }
    }

    // A record with one way on whose next instruction is a jump takes the
    // jump itself (counting it): the loop's back edge costs no dispatch.
    for (uint32_t nPc = 0; nPc < n; ++nPc) {
        SFastOp& r = m_aFast[nPc];
        const bool bOneWay = r.m_nKind == e_Fast_Nop || r.m_nKind == e_Fast_Push || r.m_nKind == e_Fast_PopReg ||
                             r.m_nKind == e_Fast_PopVar || r.m_nKind == e_Fast_Not || r.m_nKind == e_Fast_Post ||
                             r.m_nKind == e_Fast_DivConst || r.m_nKind == e_Fast_ModConst ||
                             (r.m_nKind >= e_Fast_Arith && r.m_nKind < e_Fast_Compare);
        if (!bOneWay || r.m_nNext >= n || r.m_nCount >= 0xFFFF) continue;
        const SFastOp& rJump = m_aFast[r.m_nNext];
        if (rJump.m_nKind != e_Fast_Jump) continue;
        r.m_nNext = rJump.m_nTarget;
        ++r.m_nCount;
    }

    // Links: every offset the loop may go on to has a record (the array
    // holds one past the end), so the pointers are resolved here once.
    SFastOp* const pBase = m_aFast.data();
    for (uint32_t nPc = 0; nPc < n; ++nPc) {
        SFastOp& r = m_aFast[nPc];
        if (r.m_nKind == e_Fast_Reference) continue;
        r.m_pNextOp = pBase + r.m_nNext;
        const bool bBranch = r.m_nKind == e_Fast_Jump || r.m_nKind == e_Fast_JumpIfFalse ||
                             (r.m_nKind >= e_Fast_Compare && r.m_nKind < e_Fast_KindCount &&
                              (r.m_nKind - e_Fast_Compare) % e_Cmp_Count != e_Cmp_Stack);
        if (bBranch) r.m_pTargetOp = pBase + r.m_nTarget;
    }
}

void CScriptMachine::RunFast(uint32_t p_nPc) {
#if QZ_THREADED
#define QZ_ARITH_LABELS(OP) &&L_##OP##_Stack, &&L_##OP##_S, &&L_##OP##_SS, &&L_##OP##_SS_Reg, &&L_##OP##_SS_Var, \
                            &&L_##OP##_S_Reg, &&L_##OP##_S_Var
#define QZ_CMP_LABELS(OP) &&L_##OP##_Stack, &&L_##OP##_J, &&L_##OP##_S_J, &&L_##OP##_SS_J
    static const void* const s_apLabels[e_Fast_KindCount] = {
        &&L_Reference, &&L_Call, &&L_Nop, &&L_Stop, &&L_Push, &&L_PopReg, &&L_PopVar, &&L_Not, &&L_Jump,
        &&L_JumpIfFalse, &&L_Post, &&L_DivConst, &&L_ModConst, &&L_Reference, &&L_Reference, &&L_Reference,
        QZ_ARITH_LABELS(Add), QZ_ARITH_LABELS(Sub), QZ_ARITH_LABELS(Mul), QZ_ARITH_LABELS(Div),
        QZ_CMP_LABELS(Eq), QZ_CMP_LABELS(Ne), QZ_CMP_LABELS(Gt), QZ_CMP_LABELS(Ge), QZ_CMP_LABELS(Lt),
        QZ_CMP_LABELS(Le)};
#undef QZ_ARITH_LABELS
#undef QZ_CMP_LABELS

    // Direct threading: each record learns where its handler is once.
    if (!m_aFast.empty() && !m_aFast[0].m_pHandler) {
        for (SFastOp& r : m_aFast) r.m_pHandler = s_apLabels[r.m_nKind < e_Fast_KindCount ? r.m_nKind : 0];
    }
#endif
    const SFastOp* const pBase = m_aFast.data();
    const uint32_t nGeneration = m_nFastGeneration;
    uint32_t* const st = m_anStack;
    uint8_t* const bs = m_abBool;
    int32_t* const pVars = m_aVariables.data();
    int sc = m_nStackCount;
    int bc = m_nBoolCount;
    // Instructions this run may still execute: the smaller of the two budgets.
    uint32_t nStartLeft = m_bInUpdate ? std::min(m_nBudget, m_nUpdateBudget) : m_nBudget;
    uint32_t nLeft = nStartLeft;
    const SFastOp* p = pBase + p_nPc;

    // Writes the loop's state back into the machine.
#define QZ_SYNC()                                           \
    do {                                                    \
        m_nStackCount = sc;                                 \
        m_nBoolCount = bc;                                  \
        const uint32_t nUsed = nStartLeft - nLeft;          \
        m_nBudget -= nUsed;                                 \
        if (m_bInUpdate) m_nUpdateBudget -= nUsed;          \
        nStartLeft = nLeft;                                 \
    } while (0)
#define QZ_DISPATCH()                                       \
    do {                                                    \
        if (nLeft < p->m_nCount) goto L_Reference;          \
        nLeft -= p->m_nCount;                               \
        QZ_JUMP();                                          \
    } while (0)
#if QZ_THREADED
#define QZ_JUMP() goto* p->m_pHandler
#else
#define QZ_JUMP() goto L_Switch
#endif
#define QZ_NEXT()                                           \
    do {                                                    \
        p = p->m_pNextOp;                                   \
        QZ_DISPATCH();                                      \
    } while (0)
// A branch: goes on to its target or to the record after it, each way
// with its own dispatch (a predicted branch, not a select the next
// record's address would wait on).
#define QZ_BRANCH(TAKEN)                                    \
    do {                                                    \
        if (TAKEN) {                                        \
            p = p->m_pTargetOp;                             \
            QZ_DISPATCH();                                  \
        }                                                   \
        p = p->m_pNextOp;                                   \
        QZ_DISPATCH();                                      \
    } while (0)
#define QZ_GOTO(OFFSET)                                     \
    do {                                                    \
        p = pBase + (OFFSET);                               \
        QZ_DISPATCH();                                      \
    } while (0)
// A check failed before the record changed anything: the reference loop
// runs the same instructions from the record's offset.
#define QZ_BAIL()                                           \
    do {                                                    \
        nLeft += p->m_nCount;                               \
        goto L_Reference;                                   \
    } while (0)
#define QZ_STORE(VALUE, KIND)                                                          \
    do {                                                                               \
        const uint32_t nValue_ = (VALUE);                                              \
        if ((KIND) == 0) {                                                             \
            m_anReg[p->m_nTarget] = nValue_;                                           \
        } else if (p->m_nFlags) {                                                      \
            pVars[p->m_nTarget] = static_cast<int32_t>(nValue_);                       \
        } else {                                                                       \
            WriteVariable(p->m_nTarget, static_cast<int32_t>(nValue_));                \
        }                                                                              \
    } while (0)

    QZ_DISPATCH();

#if !QZ_THREADED
    // The portable dispatch: one switch on the record's kind.
L_Switch:
#define QZ_ARITH_CASES(OP, INDEX)                                                             \
    case e_Fast_Arith + (INDEX) * e_Shape_Count + e_Shape_Stack: goto L_##OP##_Stack;        \
    case e_Fast_Arith + (INDEX) * e_Shape_Count + e_Shape_S: goto L_##OP##_S;                \
    case e_Fast_Arith + (INDEX) * e_Shape_Count + e_Shape_SS: goto L_##OP##_SS;              \
    case e_Fast_Arith + (INDEX) * e_Shape_Count + e_Shape_SS_Reg: goto L_##OP##_SS_Reg;      \
    case e_Fast_Arith + (INDEX) * e_Shape_Count + e_Shape_SS_Var: goto L_##OP##_SS_Var;      \
    case e_Fast_Arith + (INDEX) * e_Shape_Count + e_Shape_S_Reg: goto L_##OP##_S_Reg;        \
    case e_Fast_Arith + (INDEX) * e_Shape_Count + e_Shape_S_Var: goto L_##OP##_S_Var;
#define QZ_CMP_CASES(OP, INDEX)                                                               \
    case e_Fast_Compare + (INDEX) * e_Cmp_Count + e_Cmp_Stack: goto L_##OP##_Stack;          \
    case e_Fast_Compare + (INDEX) * e_Cmp_Count + e_Cmp_J: goto L_##OP##_J;                  \
    case e_Fast_Compare + (INDEX) * e_Cmp_Count + e_Cmp_S_J: goto L_##OP##_S_J;              \
    case e_Fast_Compare + (INDEX) * e_Cmp_Count + e_Cmp_SS_J: goto L_##OP##_SS_J;
    switch (p->m_nKind) {
        case e_Fast_Call: goto L_Call;
        case e_Fast_Nop: goto L_Nop;
        case e_Fast_Stop: goto L_Stop;
        case e_Fast_Push: goto L_Push;
        case e_Fast_PopReg: goto L_PopReg;
        case e_Fast_PopVar: goto L_PopVar;
        case e_Fast_Not: goto L_Not;
        case e_Fast_Jump: goto L_Jump;
        case e_Fast_JumpIfFalse: goto L_JumpIfFalse;
        case e_Fast_Post: goto L_Post;
        case e_Fast_DivConst: goto L_DivConst;
        case e_Fast_ModConst: goto L_ModConst;
        QZ_ARITH_CASES(Add, 0)
        QZ_ARITH_CASES(Sub, 1)
        QZ_ARITH_CASES(Mul, 2)
        QZ_ARITH_CASES(Div, 3)
        QZ_CMP_CASES(Eq, 0)
        QZ_CMP_CASES(Ne, 1)
        QZ_CMP_CASES(Gt, 2)
        QZ_CMP_CASES(Ge, 3)
        QZ_CMP_CASES(Lt, 4)
        QZ_CMP_CASES(Le, 5)
        default: goto L_Reference;
    }
#undef QZ_ARITH_CASES
#undef QZ_CMP_CASES
#endif

L_Reference:
    QZ_SYNC();
    RunReference(static_cast<uint32_t>(p - pBase));
    return;

L_Call: {
    QZ_SYNC();
    const uint32_t nPc = static_cast<uint32_t>(p - pBase);
    const uint32_t nNext = m_afnOpcodes[p->m_nTarget](*this, nPc);
    if (m_bStop) return;
    sc = m_nStackCount;
    bc = m_nBoolCount;
    nStartLeft = nLeft = m_bInUpdate ? std::min(m_nBudget, m_nUpdateBudget) : m_nBudget;
    // A handler that reloaded the image leaves the rest to the reference loop.
    if (nGeneration != m_nFastGeneration || nNext > m_nCodeSize) {
        RunReference(nNext);
        return;
    }
    QZ_GOTO(nNext);
}

L_Nop:
    QZ_NEXT();

L_Stop:
    QZ_SYNC();
    m_bStop = true;
    return;

L_Push:
    if (sc >= k_nStackSize) QZ_BAIL();
    st[sc++] = *p->m_pA;
    QZ_NEXT();

L_PopReg:
    if (sc < 1) QZ_BAIL();
    m_anReg[p->m_nTarget] = st[--sc];
    QZ_NEXT();

L_PopVar:
    if (sc < 1) QZ_BAIL();
    --sc;
    QZ_STORE(st[sc], 1);
    QZ_NEXT();

L_Not:
    if (bc < 1) QZ_BAIL();
    bs[bc - 1] ^= 1;
    QZ_NEXT();

L_Jump:
    p = p->m_pTargetOp;
    QZ_DISPATCH();

L_JumpIfFalse:
    if (bc < 1) QZ_BAIL();
    --bc;
    QZ_BRANCH(!bs[bc]);

L_Post: {
    const uint32_t nValues = p->m_nTarget;
    if (static_cast<uint32_t>(sc) < nValues) QZ_BAIL();
    const uint32_t* pValues = st + sc - nValues;
    SScriptMessage* pMsg = m_Queue.AllocInitMessage();
    pMsg->m_nCode = static_cast<int32_t>(pValues[0]);
    pMsg->m_nArgc = static_cast<int32_t>(nValues - 1);
    for (uint32_t i = 0; i < 10; ++i) pMsg->m_anArgs[i] = i + 1 < nValues ? static_cast<int32_t>(pValues[i + 1]) : 0;
    sc -= static_cast<int>(nValues);
    ++m_Stats.m_nMessagesLastUpdate;
    ++m_Stats.m_nMessagesTotal;
    QZ_NEXT();
}

L_DivConst:
    if (sc < 1 || sc >= k_nStackSize) QZ_BAIL();
    st[sc - 1] = DivideByMagic(st[sc - 1], p->m_nMagic);
    QZ_NEXT();

L_ModConst: {
    // Needs the room of the pushes, and a value under the divided one for the sub.
    if (sc < 2 || sc >= k_nStackSize) QZ_BAIL();
    const uint32_t b = st[sc - 1];
    st[sc - 2] = st[sc - 2] - DivideByMagic(b, p->m_nMagic) * p->m_nImmB;
    --sc;
    QZ_NEXT();
}

// Arithmetic: DIVCHECK(b) bails out on a zero divisor before any change.
#define QZ_ARITH(OP, EXPR, DIVCHECK)                                       \
    L_##OP##_Stack : {                                                     \
        if (sc < 2) QZ_BAIL();                                             \
        const uint32_t b = st[sc - 1], a = st[sc - 2];                     \
        DIVCHECK(b);                                                       \
        st[sc - 2] = (EXPR);                                               \
        --sc;                                                              \
        QZ_NEXT();                                                         \
    }                                                                      \
    L_##OP##_S : {                                                         \
        if (sc < 1 || sc >= k_nStackSize) QZ_BAIL();                       \
        const uint32_t b = *p->m_pB, a = st[sc - 1];                       \
        DIVCHECK(b);                                                       \
        st[sc - 1] = (EXPR);                                               \
        QZ_NEXT();                                                         \
    }                                                                      \
    L_##OP##_SS : {                                                        \
        if (sc > k_nStackSize - 2) QZ_BAIL();                              \
        const uint32_t a = *p->m_pA, b = *p->m_pB;                         \
        DIVCHECK(b);                                                       \
        st[sc++] = (EXPR);                                                 \
        QZ_NEXT();                                                         \
    }                                                                      \
    L_##OP##_SS_Reg : {                                                    \
        if (sc > k_nStackSize - 2) QZ_BAIL();                              \
        const uint32_t a = *p->m_pA, b = *p->m_pB;                         \
        DIVCHECK(b);                                                       \
        QZ_STORE(EXPR, 0);                                                 \
        QZ_NEXT();                                                         \
    }                                                                      \
    L_##OP##_SS_Var : {                                                    \
        if (sc > k_nStackSize - 2) QZ_BAIL();                              \
        const uint32_t a = *p->m_pA, b = *p->m_pB;                         \
        DIVCHECK(b);                                                       \
        QZ_STORE(EXPR, 1);                                                 \
        QZ_NEXT();                                                         \
    }                                                                      \
    L_##OP##_S_Reg : {                                                     \
        if (sc < 1 || sc >= k_nStackSize) QZ_BAIL();                       \
        const uint32_t b = *p->m_pB, a = st[sc - 1];                       \
        DIVCHECK(b);                                                       \
        --sc;                                                              \
        QZ_STORE(EXPR, 0);                                                 \
        QZ_NEXT();                                                         \
    }                                                                      \
    L_##OP##_S_Var : {                                                     \
        if (sc < 1 || sc >= k_nStackSize) QZ_BAIL();                       \
        const uint32_t b = *p->m_pB, a = st[sc - 1];                       \
        DIVCHECK(b);                                                       \
        --sc;                                                              \
        QZ_STORE(EXPR, 1);                                                 \
        QZ_NEXT();                                                         \
    }
#define QZ_NO_CHECK(B) (void)0
#define QZ_DIV_CHECK(B) \
    if ((B) == 0) QZ_BAIL()

    QZ_ARITH(Add, a + b, QZ_NO_CHECK)
    QZ_ARITH(Sub, a - b, QZ_NO_CHECK)
    QZ_ARITH(Mul, a * b, QZ_NO_CHECK)
    QZ_ARITH(Div, a / b, QZ_DIV_CHECK)

// Comparisons: the fused forms branch at once instead of going through
// the boolean stack (they still need the room the boolean would take).
#define QZ_COMPARE(OP, EXPR)                                               \
    L_##OP##_Stack : {                                                     \
        if (sc < 2 || bc >= k_nStackSize) QZ_BAIL();                       \
        const uint32_t b = st[sc - 1], a = st[sc - 2];                     \
        sc -= 2;                                                           \
        bs[bc++] = (EXPR) ? 1 : 0;                                         \
        QZ_NEXT();                                                         \
    }                                                                      \
    L_##OP##_J : {                                                         \
        if (sc < 2 || bc >= k_nStackSize) QZ_BAIL();                       \
        const uint32_t b = st[sc - 1], a = st[sc - 2];                     \
        sc -= 2;                                                           \
        QZ_BRANCH(!(EXPR));                                                \
    }                                                                      \
    L_##OP##_S_J : {                                                       \
        if (sc < 1 || sc >= k_nStackSize || bc >= k_nStackSize) QZ_BAIL(); \
        const uint32_t b = *p->m_pB, a = st[sc - 1];                       \
        --sc;                                                              \
        QZ_BRANCH(!(EXPR));                                                \
    }                                                                      \
    L_##OP##_SS_J : {                                                      \
        if (sc > k_nStackSize - 2 || bc >= k_nStackSize) QZ_BAIL();        \
        const uint32_t a = *p->m_pA, b = *p->m_pB;                         \
        QZ_BRANCH(!(EXPR));                                                \
    }

    QZ_COMPARE(Eq, a == b)
    QZ_COMPARE(Ne, a != b)
    QZ_COMPARE(Gt, a > b)
    QZ_COMPARE(Ge, a >= b)
    QZ_COMPARE(Lt, a < b)
    QZ_COMPARE(Le, a <= b)

#undef QZ_ARITH
#undef QZ_COMPARE
#undef QZ_NO_CHECK
#undef QZ_DIV_CHECK
#undef QZ_STORE
#undef QZ_BAIL
#undef QZ_GOTO
#undef QZ_NEXT
#undef QZ_BRANCH
#undef QZ_DISPATCH
#undef QZ_JUMP
#undef QZ_SYNC
}

}  // namespace ZunScript
