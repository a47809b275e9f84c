/*
 * Decodes a compiled script from bytes into 32-bit words and checks it before it can run. Parse
 * reads the header, finds the code area and fills the side tables for variables, volumes,
 * collisions and strings. CheckCode then tests instructions and operands against those tables, and
 * CheckPaths follows the possible flow of control inside each block. The order matters, because
 * the operand limits are the sizes of tables filled earlier. A failed check goes through Fail,
 * which empties the image, so a caller gets either a whole image or none.
 */
#include "script/script_image.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "script/script_opcodes.h"

namespace ZunScript {
namespace {

// The attribute lets GCC and Clang check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string Format(const char* p_pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* p_pszFormat, ...) {
    char acText[512];
    va_list args;
    va_start(args, p_pszFormat);
    // Longer text is cut to 511 characters and still ends with NUL.
    vsnprintf(acText, sizeof(acText), p_pszFormat, args);
    va_end(args);
    return acText;
}

// true when [p_nPos, p_nPos + p_nCount * p_nSize) lies below p_nLimit.
bool RangeFits(uint64_t p_nPos, uint64_t p_nCount, uint64_t p_nSize, uint64_t p_nLimit) {
    // The first test keeps the subtraction from wrapping below zero. The counts arrive as 32-bit
    // values widened to 64 bits, so the product with a small record size cannot overflow. With
    // limit 100 and position 90, 5 records of 2 words need 10 and fit; 6 records need 12 and do
    // not.
    return p_nPos <= p_nLimit && p_nCount * p_nSize <= p_nLimit - p_nPos;
}

}  // namespace

// The result is always false, so a check can set the text, clear the image and leave in one
// statement. The text has to be complete before Clear runs, since it often quotes counts that
// Clear sets to zero.
bool CScriptImage::Fail(std::string* p_pError, const std::string& p_rText) {
    if (p_pError) *p_pError = p_rText;
    Clear();
    return false;
}

// m_nErrorOffset is left alone, so the offset of a failed Parse can still be read from the emptied
// image. Parse resets it at its own start.
void CScriptImage::Clear() {
    m_aWords.clear();
    m_nCodeStart = m_nCodeSize = 0;
    m_aBlockStart.clear();
    m_aInstructionStart.clear();
    m_aVariableInit.clear();
    m_aVariableWakeList.clear();
    m_aVolumes.clear();
    m_aCollisions.clear();
    m_aStringOffset.clear();
}

// Gives null for an index outside the table. The pointer leads into m_aWords, so it holds only
// until the next Parse or Clear.
const char* CScriptImage::GetString(uint32_t p_nString) const {
    if (p_nString >= m_aStringOffset.size()) return nullptr;
    return reinterpret_cast<const char*>(m_aWords.data()) + m_aStringOffset[p_nString];
}

// Checks a table whose fixed-size records are followed by one wake list per record. The lists
// differ in length, so list i is found only by walking those before it, and each start is kept in
// p_rLists. With 2 records of 2 words at word 40, the first list begins at 44; if it names 3
// blocks, the second begins at 48. m_aBlockStart must be filled before the call, as it sets the
// limit for block indices.
bool CScriptImage::CheckWakeLists(uint32_t p_nCount, uint32_t p_nTable, uint32_t p_nRecordWords,
                                  std::vector<uint32_t>& p_rLists, const char* p_pszWhat,
                                  std::string* p_pError) {
    const uint64_t nLimit = m_aWords.size() - 1;  // the version word is not table space
    const uint32_t nBlocks = GetBlockCount();
    if (!RangeFits(p_nTable, p_nCount, p_nRecordWords, nLimit)) {
        return Fail(p_pError, Format("CODE: %s table (%u records at word %u) runs past the image",
                                     p_pszWhat, p_nCount, p_nTable));
    }
    p_rLists.resize(p_nCount);
    uint64_t nPos = uint64_t(p_nTable) + uint64_t(p_nCount) * p_nRecordWords;
    for (uint32_t i = 0; i < p_nCount; ++i) {
        // The count word must itself lie inside the image before it is read; its value is then
        // tested before the indices are.
        if (nPos >= nLimit) {
            return Fail(p_pError, Format("CODE: wake list of %s %u runs past the image", p_pszWhat, i));
        }
        const uint32_t n = m_aWords[nPos];
        if (!RangeFits(nPos + 1, n, 1, nLimit)) {
            return Fail(p_pError, Format("CODE: wake list of %s %u (%u blocks) runs past the image",
                                         p_pszWhat, i, n));
        }
        for (uint32_t k = 0; k < n; ++k) {
            if (m_aWords[nPos + 1 + k] >= nBlocks) {
                return Fail(p_pError, Format("CODE: wake list of %s %u names block %u of %u", p_pszWhat, i,
                                             m_aWords[nPos + 1 + k], nBlocks));
            }
        }
        p_rLists[i] = static_cast<uint32_t>(nPos);
        nPos += uint64_t(n) + 1;
    }
    return true;
}

// Two passes are needed because a jump may lead forward: its target can be judged only once
// m_aInstructionStart is complete. The second pass needs no null test on GetOpcodeInfo, since the
// first has refused unknown opcodes.
bool CScriptImage::CheckCode(std::string* p_pError) {
    const uint32_t* pCode = m_aWords.data() + m_nCodeStart;
    m_aInstructionStart.assign(m_nCodeSize, 0);
    // Pass 1: every word of the code area belongs to a known instruction.
    for (uint32_t nPc = 0; nPc < m_nCodeSize;) {
        const SScriptOpcodeInfo* pInfo = GetOpcodeInfo(pCode[nPc]);
        if (!pInfo) return Fail(p_pError, Format("CODE: unknown opcode %u at code offset %u", pCode[nPc], nPc));
        // Compares with the space left, which cannot wrap because nPc is below m_nCodeSize. At
        // offset 8 of a 10-word code a 3-word instruction is refused, as 3 > 2.
        if (pInfo->m_nLength > m_nCodeSize - nPc) {
            return Fail(p_pError, Format("CODE: instruction %s at code offset %u runs past the code",
                                         pInfo->m_pszMnemonic, nPc));
        }
        // Only the first word is marked. Operand words stay 0, which is how a jump into the middle
        // of an instruction is recognised.
        m_aInstructionStart[nPc] = 1;
        nPc += pInfo->m_nLength;
    }
    // Pass 2: operands against their tables, targets on instruction starts.
    for (uint32_t nPc = 0; nPc < m_nCodeSize;) {
        const SScriptOpcodeInfo* pInfo = GetOpcodeInfo(pCode[nPc]);
        // The length includes the opcode, so an instruction of 3 words has the operands k = 0 and
        // k = 1.
        for (uint32_t k = 0; k + 1 < pInfo->m_nLength; ++k) {
            const uint32_t v = pCode[nPc + 1 + k];
            uint32_t nLimit = 0;
            // Stays null for targets, counts and unlisted kinds, which switches off the shared
            // index test after the switch.
            const char* pszWhat = nullptr;
            switch (pInfo->m_aeOperands[k]) {
                case e_Operand_Variable: nLimit = GetVariableCount(); pszWhat = "variable"; break;
                case e_Operand_String: nLimit = GetStringCount(); pszWhat = "string"; break;
                case e_Operand_Volume: nLimit = GetVolumeCount(); pszWhat = "volume"; break;
                case e_Operand_Collision: nLimit = GetCollisionCount(); pszWhat = "collision"; break;
                case e_Operand_Block: nLimit = GetBlockCount(); pszWhat = "block"; break;
                // OpPushReg and OpPopReg index m_anReg with this operand and make no test of their
                // own.
                case e_Operand_Register: nLimit = 2; pszWhat = "register"; break;
                case e_Operand_Target:
                    if (!IsInstructionStart(v)) {
                        Fail(p_pError, Format("CODE: %s at code offset %u jumps to %u, outside the code or inside "
                                              "an instruction (code size %u)",
                                              pInfo->m_pszMnemonic, nPc, v, m_nCodeSize));
                        m_nErrorOffset = nPc;
                        return false;
                    }
                    break;
                case e_Operand_Count:
                    // The count includes the message code, so 1 means a message without arguments.
                    if (v < 1 || v > k_nMaxMessageValues) {
                        return Fail(p_pError, Format("CODE: %s at code offset %u takes %u values; a message "
                                                     "holds a code and at most 10 arguments",
                                                     pInfo->m_pszMnemonic, nPc, v));
                    }
                    break;
                default: break;
            }
            if (pszWhat && v >= nLimit) {
                return Fail(p_pError, Format("CODE: %s at code offset %u names %s %u of %u", pInfo->m_pszMnemonic,
                                             nPc, pszWhat, v, nLimit));
            }
        }
        nPc += pInfo->m_nLength;
    }
    // Blocks start on an instruction and open with a whole two-word prologue
    // that the initialisation passes turn into two no-operations.
    for (uint32_t b = 0; b < GetBlockCount(); ++b) {
        const uint32_t nStart = m_aBlockStart[b];
        // RunInitBlock overwrites the words at nStart and nStart + 1, so the word at nStart + 2
        // must begin an instruction or the run would land on an operand. The test also fails when
        // the code ends right after the prologue.
        if (!IsInstructionStart(nStart) || !IsInstructionStart(nStart + 2)) {
            return Fail(p_pError, Format("CODE: block %u starts at code offset %u without a two-word prologue "
                                         "instruction (code size %u)",
                                         b, nStart, m_nCodeSize));
        }
        // Blocks with equal starts could not be told apart by the sorted search in CheckPaths.
        // Each pair is compared once, so the cost grows with the square of the block count.
        for (uint32_t c = 0; c < b; ++c) {
            if (m_aBlockStart[c] == nStart) {
                return Fail(p_pError, Format("CODE: blocks %u and %u both start at code offset %u: block %u is "
                                             "empty",
                                             c, b, nStart, c));
            }
        }
    }
    return CheckPaths(p_pError);
}

// Every path that starts in a block (at its start, after its prologue, or at
// a delay or during continuation) stays in that block's code until it
// stops: none falls or jumps into another block or runs off the code.
// Indirect jumps are checked when they run.
bool CScriptImage::CheckPaths(std::string* p_pError) {
    const uint32_t* pCode = m_aWords.data() + m_nCodeStart;
    // Blocks need not lie in number order. Sorting the starts makes each block reach up to the
    // next start.
    std::vector<uint32_t> aStarts(m_aBlockStart);
    std::sort(aStarts.begin(), aStarts.end());
    // The block whose code holds an offset: its index in aStarts, or -1 before the first.
    auto regionOf = [&aStarts](uint32_t p_nOffset) {
        // upper_bound gives the first start beyond the offset, and the region is the one before
        // it. With starts 0, 10 and 25, offsets 10 and 12 both give 2 - 1 = 1, and offset 30 gives
        // 3 - 1 = 2.
        return static_cast<int64_t>(std::upper_bound(aStarts.begin(), aStarts.end(), p_nOffset) - aStarts.begin()) - 1;
    };
    // Turns a position in aStarts back into a block number for the error text, as the two orders
    // may differ. It is called only with a start taken from aStarts, so the loop finds a match.
    auto blockAt = [this](uint32_t p_nStart) {
        for (uint32_t b = 0; b < GetBlockCount(); ++b)
            if (m_aBlockStart[b] == p_nStart) return b;
        return 0u;
    };
    // aWork holds offsets still to be followed, and aSeen lets each offset enter it at most once.
    // That is why loops in the script cannot keep the walk going for ever.
    std::vector<uint8_t> aSeen(m_nCodeSize, 0);
    std::vector<uint32_t> aWork;
    auto entry = [&](uint32_t p_nOffset) {
        // An offset past the code is dropped without an error here; the walk below reports such a
        // successor before it gets this far.
        if (p_nOffset < m_nCodeSize && !aSeen[p_nOffset]) {
            aSeen[p_nOffset] = 1;
            aWork.push_back(p_nOffset);
        }
    };
    for (uint32_t b = 0; b < GetBlockCount(); ++b) {
        entry(m_aBlockStart[b]);
        entry(m_aBlockStart[b] + 2);  // the initialisation passes run on after the prologue
    }
    // Goes through the code from end to end and not along paths, so a continuation is checked even
    // if the walk never reaches the instruction that schedules it.
    for (uint32_t nPc = 0; nPc < m_nCodeSize; nPc += GetOpcodeInfo(pCode[nPc])->m_nLength) {
        const uint32_t nOp = pCode[nPc];
        if (nOp != e_Op_Delay && nOp != e_Op_During && nOp != e_Op_DelayPop) continue;
        // A delay or during has its time first and its continuation second. DelayPop takes the
        // time from the stack, so its continuation is the first operand.
        const uint32_t nContinuation = nOp == e_Op_DelayPop ? pCode[nPc + 1] : pCode[nPc + 2];
        // A continuation runs for the block that scheduled it: its code is
        // that block's.
        const int64_t nTarget = regionOf(nContinuation);
        if (nContinuation < m_nCodeSize && nTarget != regionOf(nPc)) {
            const uint32_t nBlock = nTarget >= 0 ? blockAt(aStarts[static_cast<size_t>(nTarget)]) : 0;
            Fail(p_pError, Format("CODE: %s at code offset %u continues in block %u", GetOpcodeInfo(nOp)->m_pszMnemonic,
                                  nPc, nBlock));
            m_nErrorOffset = nPc;
            return false;
        }
        entry(nContinuation);
    }
    while (!aWork.empty()) {
        const uint32_t nPc = aWork.back();
        aWork.pop_back();
        const uint32_t nOp = pCode[nPc];
        const uint32_t nNext = nPc + GetOpcodeInfo(nOp)->m_nLength;
        // No instruction has more than two successors. abJump only records whether control gets
        // there by a jump, to choose the wording of the error.
        uint32_t anTo[2];
        bool abJump[2] = {false, false};
        int nTo = 0;
        switch (nOp) {
            // Reserved and unassigned opcodes run as OpStop in the machine, and the target of an
            // indirect jump is known only from the stack, so there is no successor to follow.
            case e_Op_Stop:
            case e_Op_Reserved:
            case e_Op_Unassigned47:
            case e_Op_Unassigned63:
            case e_Op_JumpIndirect: break;
            case e_Op_Jump:
                anTo[nTo] = pCode[nPc + 1];
                abJump[nTo++] = true;
                break;
            case e_Op_JumpIfFalse:
                anTo[nTo] = pCode[nPc + 1];
                abJump[nTo++] = true;
                anTo[nTo++] = nNext;
                break;
            case e_Op_ForEachInVolume:  // the listener's body, then its exit
                anTo[nTo++] = nNext;
                anTo[nTo] = pCode[nPc + 2];
                abJump[nTo++] = true;
                break;
            default: anTo[nTo++] = nNext; break;
        }
        const int64_t nRegion = regionOf(nPc);
        for (int k = 0; k < nTo; ++k) {
            // This has to come before the region test, because regionOf would count an offset past
            // the end as part of the last block.
            if (anTo[k] >= m_nCodeSize) {
                const std::string sText = Format("CODE: %s at code offset %u runs off the end of the code without "
                                                 "a stop (code size %u)",
                                                 GetOpcodeInfo(nOp)->m_pszMnemonic, nPc, m_nCodeSize);
                Fail(p_pError, sText);
                m_nErrorOffset = nPc;
                return false;
            }
            const int64_t nTarget = regionOf(anTo[k]);
            if (nTarget != nRegion) {
                const uint32_t nBlock = nTarget >= 0 ? blockAt(aStarts[static_cast<size_t>(nTarget)]) : 0;
                const std::string sText =
                    nTarget < 0 ? Format("CODE: %s at code offset %u leaves its block", GetOpcodeInfo(nOp)->m_pszMnemonic, nPc)
                    : abJump[k] ? Format("CODE: %s at code offset %u jumps into block %u", GetOpcodeInfo(nOp)->m_pszMnemonic,
                                         nPc, nBlock)
                                : Format("CODE: %s at code offset %u falls into block %u without a stop",
                                         GetOpcodeInfo(nOp)->m_pszMnemonic, nPc, nBlock);
                Fail(p_pError, sText);
                m_nErrorOffset = nPc;
                return false;
            }
            entry(anTo[k]);
        }
    }
    return true;
}

bool CScriptImage::Parse(const uint8_t* p_pData, size_t p_nSize, std::string* p_pError) {
    Clear();
    m_nErrorOffset = k_nNoOffset;
    // The smallest size accepted is the header plus the version word: 13 words, or 52 bytes.
    if (!p_pData || p_nSize % 4 != 0 || p_nSize / 4 < k_nHeaderWords + 1) {
        return Fail(p_pError, Format("CODE: image of %zu bytes is truncated or not made of 32-bit words "
                                     "(at least %u words needed)",
                                     p_nSize, k_nHeaderWords + 1));
    }
    const size_t nWords = p_nSize / 4;
    // 0x3FFFFFFF words are 0xFFFFFFFC bytes, so the byte offsets kept for strings still fit in 32
    // bits.
    if (nWords > 0x3FFFFFFF) return Fail(p_pError, "CODE: image too large");
    m_aWords.resize(nWords);
    for (size_t i = 0; i < nWords; ++i) {
        const uint8_t* p = p_pData + 4 * i;
        // Putting the word together from single bytes gives the same value on any host and asks no
        // alignment of p_pData. The bytes 06 00 00 00 become 6.
        m_aWords[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    const uint32_t nVersion = m_aWords.back();
    if (nVersion != k_nCompilerVersion) {
        return Fail(p_pError, Format("Conflit: La version du compilateur est %d. La version de l'emulateur est %d\n",
                                     static_cast<int>(nVersion), static_cast<int>(k_nCompilerVersion)));
    }
    // The last word is the version, so tables, code and strings must end before it.
    const uint64_t nLimit = nWords - 1;
    const uint32_t* h = m_aWords.data();

    const uint32_t nBlocks = h[e_Header_BlockCount], nBlockTable = h[e_Header_BlockTable];
    // The table must also begin after the header, or header words would be read as block starts.
    if (!RangeFits(nBlockTable, nBlocks, 1, nLimit) || nBlockTable < k_nHeaderWords) {
        return Fail(p_pError, Format("CODE: block table (%u blocks at word %u) lies outside the image", nBlocks,
                                     nBlockTable));
    }
    if (nBlocks == 0) return Fail(p_pError, "CODE: the script has no block");
    // Block starts and jump targets count from this word, not from the start of the image.
    m_nCodeStart = nBlockTable + nBlocks;

    // The code area runs to the first table placed after it, or to the version word.
    uint64_t nCodeEnd = nLimit;
    const uint32_t aTables[4][2] = {{h[e_Header_VariableCount], h[e_Header_VariableTable]},
                                    {h[e_Header_VolumeCount], h[e_Header_VolumeTable]},
                                    {h[e_Header_StringCount], h[e_Header_StringTable]},
                                    {h[e_Header_CollisionCount], h[e_Header_CollisionTable]}};
    for (const auto& t : aTables) {
        // A table without records does not bound the code, nor does one placed before it. With the
        // code starting at word 14, variables at 40 and strings at 60, the code is 40 - 14 = 26
        // words long.
        if (t[0] != 0 && t[1] >= m_nCodeStart && t[1] < nCodeEnd) nCodeEnd = t[1];
    }
    m_nCodeSize = static_cast<uint32_t>(nCodeEnd - m_nCodeStart);
    m_aBlockStart.assign(m_aWords.begin() + nBlockTable, m_aWords.begin() + nBlockTable + nBlocks);

    // Variables: {initial value, reserved} records, then the wake lists.
    const uint32_t nVars = h[e_Header_VariableCount], nVarTable = h[e_Header_VariableTable];
    // CheckWakeLists has already called Fail, so the text is set and the image is empty on this
    // return.
    if (!CheckWakeLists(nVars, nVarTable, 2, m_aVariableWakeList, "variable", p_pError)) return false;
    m_aVariableInit.resize(nVars);
    for (uint32_t i = 0; i < nVars; ++i) m_aVariableInit[i] = static_cast<int32_t>(m_aWords[nVarTable + 2 * i]);

    // Serves the volumes and then the collisions: CheckWakeLists resizes it and rewrites its
    // entries, and the records take copies.
    std::vector<uint32_t> aLists;
    const uint32_t nVols = h[e_Header_VolumeCount], nVolTable = h[e_Header_VolumeTable];
    if (!CheckWakeLists(nVols, nVolTable, k_nVolumeRecordWords, aLists, "volume", p_pError)) return false;
    m_aVolumes.resize(nVols);
    for (uint32_t i = 0; i < nVols; ++i) {
        const uint32_t* r = m_aWords.data() + nVolTable + k_nVolumeRecordWords * i;
        // The first word packs two 16-bit fields: 0x00050002 gives count 2 and flags 5.
        m_aVolumes[i] = {static_cast<uint16_t>(r[0] & 0xFFFF), static_cast<uint16_t>(r[0] >> 16), r[1], aLists[i]};
    }

    const uint32_t nCols = h[e_Header_CollisionCount], nColTable = h[e_Header_CollisionTable];
    if (!CheckWakeLists(nCols, nColTable, k_nCollisionRecordWords, aLists, "collision", p_pError)) return false;
    m_aCollisions.resize(nCols);
    for (uint32_t i = 0; i < nCols; ++i) {
        const uint32_t* r = m_aWords.data() + nColTable + k_nCollisionRecordWords * i;
        m_aCollisions[i] = {static_cast<uint16_t>(r[0] & 0xFFFF), static_cast<uint16_t>(r[0] >> 16), aLists[i]};
    }

    // Strings follow their table; each ends with NUL and may be padded with NULs.
    const uint32_t nStrings = h[e_Header_StringCount], nStrTable = h[e_Header_StringTable];
    if (!RangeFits(nStrTable, nStrings, 1, nLimit)) {
        return Fail(p_pError, Format("CODE: string table (%u strings at word %u) runs past the image", nStrings,
                                     nStrTable));
    }
    const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(m_aWords.data());
    const uint64_t nByteLimit = nLimit * 4;
    // The words of the string table are not read; the texts are found by scanning the bytes behind
    // it. With the table at word 50 and 3 strings, the first text starts at byte (50 + 3) * 4 =
    // 212.
    uint64_t nByte = (uint64_t(nStrTable) + nStrings) * 4;
    m_aStringOffset.resize(nStrings);
    for (uint32_t i = 0; i < nStrings; ++i) {
        if (nByte >= nByteLimit) {
            return Fail(p_pError, Format("CODE: string %u of %u lies past the image", i, nStrings));
        }
        m_aStringOffset[i] = static_cast<uint32_t>(nByte);
        while (nByte < nByteLimit && pBytes[nByte] != 0) ++nByte;
        // The NUL must come before the version word. The whole run of NULs is then skipped, so the
        // next string starts at the next non-NUL byte, and a string after the first cannot be
        // empty.
        if (nByte >= nByteLimit) return Fail(p_pError, Format("CODE: string %u has no terminator", i));
        while (nByte < nByteLimit && pBytes[nByte] == 0) ++nByte;
    }

    for (uint32_t b = 0; b < nBlocks; ++b) {
        // There is at least one block here, so a code area of size 0 is refused by this test too.
        if (m_aBlockStart[b] >= m_nCodeSize) {
            return Fail(p_pError, Format("CODE: block %u starts at code offset %u, outside the code (size %u)", b,
                                         m_aBlockStart[b], m_nCodeSize));
        }
    }
    return CheckCode(p_pError);
}

// The path "data/one/map.bin" gives "data/one/CODE", and "map.bin" without a separator gives
// "CODE".
std::string MakeScriptPath(const std::string& p_rLevelPath) {
    const size_t nCut = p_rLevelPath.find_last_of("\\/");
    return (nCut == std::string::npos ? std::string() : p_rLevelPath.substr(0, nCut + 1)) + "CODE";
}

}  // namespace ZunScript
