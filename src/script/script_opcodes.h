// Instruction set of the level-script machine: opcodes, lengths and the
// kinds of their operands, shared by the machine, the loader's verifier,
// the assembler and the disassembler.
#pragma once

#include <cstdint>

namespace ZunScript {

enum EScriptOpcode : uint32_t {
    e_Op_Nop = 0,
    e_Op_Reserved = 1,
    e_Op_Stop = 2,
    e_Op_PushInt = 3,
    e_Op_PushString = 4,
    e_Op_PushVar = 5,
    e_Op_PopVar = 6,
    e_Op_Add = 7,
    e_Op_Sub = 8,
    e_Op_Mul = 9,
    e_Op_Div = 10,
    e_Op_Neg = 11,
    e_Op_ToBool = 12,
    e_Op_Eq = 13,
    e_Op_Ne = 14,
    e_Op_Gt = 15,
    e_Op_Ge = 16,
    e_Op_Lt = 17,
    e_Op_Le = 18,
    e_Op_Or = 19,
    e_Op_And = 20,
    e_Op_Not = 21,
    e_Op_Jump = 22,
    e_Op_JumpIfFalse = 23,
    e_Op_Delay = 24,
    e_Op_Skip = 25,
    e_Op_During = 26,
    e_Op_PushTime = 27,
    e_Op_PostMessage = 28,
    e_Op_VolPersoInside = 29,
    e_Op_VolIdleOrLeft = 30,
    e_Op_VolPersoEntered = 31,
    e_Op_VolPersoLeft = 32,
    e_Op_VolCount = 33,
    e_Op_ForEachInVolume = 34,
    e_Op_PushReg = 35,
    e_Op_PopReg = 36,
    e_Op_VolHolds = 37,
    e_Op_VolLacks = 38,
    e_Op_ColPersoPressed = 39,
    e_Op_ColPersoIn = 40,
    e_Op_ColPersoUnpressed = 41,
    e_Op_ColFlag08 = 42,
    e_Op_JumpIndirect = 43,
    e_Op_VolStampFollows = 44,
    e_Op_VolEnteredBy = 45,
    e_Op_VolLeftBy = 46,
    e_Op_Unassigned47 = 47,
    e_Op_VolFirstEntered = 48,
    e_Op_VolInside = 49,
    e_Op_VolAllLeft = 50,
    e_Op_ColFirstPressed = 51,
    e_Op_ColIn = 52,
    e_Op_ColAllUnpressed = 53,
    e_Op_ColPressedBy = 54,
    e_Op_ColUnpressedBy = 55,
    e_Op_ColInBy = 56,
    e_Op_Cut = 57,
    e_Op_TestBlockFlags = 58,
    e_Op_ClearBlockFlags = 59,
    e_Op_VolMovedTo = 60,
    e_Op_DelayPop = 61,
    e_Op_Random = 62,
    e_Op_Unassigned63 = 63,
    e_Op_HostCall = 64,
    e_Op_Count = 65
};

// What an operand word names; the verifier checks each kind against its table.
enum EScriptOperand : uint8_t {
    e_Operand_None = 0,
    e_Operand_Int,        // immediate value
    e_Operand_Variable,   // < NV
    e_Operand_String,     // < NS
    e_Operand_Volume,     // < NO
    e_Operand_Collision,  // < NC
    e_Operand_Block,      // < NB
    e_Operand_Register,   // 0 or 1
    e_Operand_Target,     // code offset on an instruction start
    e_Operand_Count,      // message size, 1 to 11
    e_Operand_Entity,     // any 24-bit entity id
    e_Operand_Time        // hundredths of a second
};

constexpr uint32_t k_nMaxOperands = 3;
constexpr uint32_t k_nMaxMessageValues = 11;  // code + 10 arguments

struct SScriptOpcodeInfo {
    const char* m_pszMnemonic;
    uint8_t m_nLength;  // words, opcode included
    EScriptOperand m_aeOperands[k_nMaxOperands];
};

// Info for opcodes 0 to 64; null for anything else.
const SScriptOpcodeInfo* GetOpcodeInfo(uint32_t p_nOpcode);
// Opcode of a mnemonic (case-insensitive), or -1.
int FindOpcode(const char* p_pszMnemonic);

}  // namespace ZunScript
