// The machine's internal form of the code: one record per code offset,
// built once from the verified image on the first run after loading. A
// record holds a decoded instruction or a fused run of common ones (push,
// push, operation, store; push, compare, branch...), with its operands
// resolved to the storage they read, so the loop dispatches once per record.
#pragma once

#include <cstdint>

namespace ZunScript {

struct SFastOp {
    uint16_t m_nKind = 0;   // EFastKind (script_fast.cpp); 0: run this offset on the reference loop
    uint16_t m_nCount = 0;  // image instructions the record stands for (budget)
    uint32_t m_nNext = 0;   // offset of the instruction after the record
    uint32_t m_nTarget = 0; // jump target, register, variable, message size or opcode
    uint32_t m_nFlags = 0;  // a variable store: 1 when the variable wakes no block
    uint32_t m_nImmA = 0;   // immediates read through m_pA / m_pB
    uint32_t m_nImmB = 0;
    const uint32_t* m_pA = nullptr;
    const uint32_t* m_pB = nullptr;
    // Division by a constant d >= 2: floor(2^64 / d) + 1, so that
    // x / d = (x * m_nMagic) >> 64 for every 32-bit x.
    uint64_t m_nMagic = 0;
    // The records the loop goes on to: the one at m_nNext, and for a branch
    // the one at m_nTarget (filled once the records are built, so that the
    // loop follows a pointer instead of computing a record's address).
    const SFastOp* m_pNextOp = nullptr;
    const SFastOp* m_pTargetOp = nullptr;
    // Where the loop handles this record (filled by the loop itself).
    const void* m_pHandler = nullptr;
};

}  // namespace ZunScript
