/*
 * Maps each opcode number to its mnemonic, its length in words and the kinds of its operands, and
 * maps a mnemonic back to its number. Both lookups read one constant table whose row position is
 * the opcode, so they cannot disagree. Nothing here changes at run time, and no call has to come
 * first.
 */
#include "script/script_opcodes.h"

#include <strings.h>

namespace ZunScript {
namespace {

constexpr EScriptOperand N = e_Operand_None;
constexpr EScriptOperand I = e_Operand_Int;
constexpr EScriptOperand V = e_Operand_Variable;
constexpr EScriptOperand S = e_Operand_String;
constexpr EScriptOperand O = e_Operand_Volume;
constexpr EScriptOperand C = e_Operand_Collision;
constexpr EScriptOperand B = e_Operand_Block;
constexpr EScriptOperand R = e_Operand_Register;
constexpr EScriptOperand T = e_Operand_Target;
constexpr EScriptOperand K = e_Operand_Count;
constexpr EScriptOperand E = e_Operand_Entity;
constexpr EScriptOperand D = e_Operand_Time;

// Row n describes opcode n, so rows must stay in the order of EScriptOpcode: a swapped pair would
// still compile and give both opcodes the wrong length and operands. The length is one word for
// the opcode plus one per operand that is not N. For example row 24, "delay", has {D, T, N}: a
// time, then a target, so 3 words.
const SScriptOpcodeInfo g_aOpcodeInfo[e_Op_Count] = {
    {"nop", 1, {N, N, N}},
    {"reserved", 1, {N, N, N}},
    {"stop", 1, {N, N, N}},
    {"push", 2, {I, N, N}},
    {"pushstr", 2, {S, N, N}},
    {"pushvar", 2, {V, N, N}},
    {"popvar", 2, {V, N, N}},
    {"add", 1, {N, N, N}},
    {"sub", 1, {N, N, N}},
    {"mul", 1, {N, N, N}},
    {"div", 1, {N, N, N}},
    {"neg", 1, {N, N, N}},
    {"tobool", 1, {N, N, N}},
    {"eq", 1, {N, N, N}},
    {"ne", 1, {N, N, N}},
    {"gt", 1, {N, N, N}},
    {"ge", 1, {N, N, N}},
    {"lt", 1, {N, N, N}},
    {"le", 1, {N, N, N}},
    {"or", 1, {N, N, N}},
    {"and", 1, {N, N, N}},
    {"not", 1, {N, N, N}},
    {"jump", 2, {T, N, N}},
    {"jumpiffalse", 2, {T, N, N}},
    {"delay", 3, {D, T, N}},
    {"skip", 2, {I, N, N}},
    {"during", 3, {D, T, N}},
    {"pushtime", 1, {N, N, N}},
    {"post", 2, {K, N, N}},
    {"volpersoinside", 2, {O, N, N}},
    {"volidleorleft", 2, {O, N, N}},
    {"volpersoentered", 2, {O, N, N}},
    {"volpersoleft", 2, {O, N, N}},
    {"volcount", 2, {O, N, N}},
    {"foreach", 3, {O, T, N}},
    {"pushreg", 2, {R, N, N}},
    {"popreg", 2, {R, N, N}},
    {"volholds", 3, {O, E, N}},
    {"vollacks", 3, {O, E, N}},
    {"colpersopressed", 2, {C, N, N}},
    {"colpersoin", 2, {C, N, N}},
    {"colpersounpressed", 2, {C, N, N}},
    {"colflag08", 2, {C, N, N}},
    {"jumpind", 1, {N, N, N}},
    {"volstampfollows", 3, {O, O, N}},
    {"volenteredby", 3, {O, E, N}},
    {"volleftby", 3, {O, E, N}},
    {"op47", 1, {N, N, N}},
    {"volfirstentered", 2, {O, N, N}},
    {"volinside", 2, {O, N, N}},
    {"volallleft", 2, {O, N, N}},
    {"colfirstpressed", 2, {C, N, N}},
    {"colin", 2, {C, N, N}},
    {"colallunpressed", 2, {C, N, N}},
    {"colpressedby", 3, {C, E, N}},
    {"colunpressedby", 3, {C, E, N}},
    {"colinby", 3, {C, E, N}},
    {"cut", 1, {N, N, N}},
    {"testflags", 2, {B, N, N}},
    {"clearflags", 2, {B, N, N}},
    {"volmovedto", 4, {O, O, E}},
    {"delaypop", 2, {T, N, N}},
    {"random", 1, {N, N, N}},
    {"op63", 1, {N, N, N}},
    {"hostcall", 2, {K, N, N}},
};

}  // namespace

const SScriptOpcodeInfo* GetOpcodeInfo(uint32_t p_nOpcode) {
    // The number is unsigned, so one comparison covers the whole range: 64 gives the last row, 65
    // gives null.
    return p_nOpcode < e_Op_Count ? &g_aOpcodeInfo[p_nOpcode] : nullptr;
}

int FindOpcode(const char* p_pszMnemonic) {
    for (uint32_t i = 0; i < e_Op_Count; ++i) {
        // Linear search, where the row index is the answer. It needs a mnemonic in each row and a
        // non-null argument.
        if (strcasecmp(g_aOpcodeInfo[i].m_pszMnemonic, p_pszMnemonic) == 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace ZunScript
