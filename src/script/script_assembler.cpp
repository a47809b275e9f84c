/*
 * Converts script text to a binary image and back. Assemble reads the source line by line,
 * declaring names and emitting opcodes with zeroed operands; Resolve then fills in the operands
 * and attaches watchers, which lets code refer to names declared further down. Errors are
 * collected with their source line, and a non-empty list stops the work before the next stage. The
 * built image has to parse as a CScriptImage before the caller gets it. DisassembleScript starts
 * from that same parser and prints text in the assembler's own syntax.
 */
#include "script/script_assembler.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "script/script_image.h"
#include "script/script_image_builder.h"
#include "script/script_opcodes.h"

namespace ZunScript {
namespace {

// The cast matters: the ctype functions are undefined for negative char values, which bytes above
// 0x7F can be.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool IsName(const std::string& s) {
    if (s.empty() || !IsNameStart(s[0])) return false;
    for (char c : s) {
        if (!IsNameChar(c)) return false;
    }
    return true;
}

// Decimal, negative or 0x-hexadecimal number that fits 32 bits.
bool ParseNumber(const std::string& s, uint32_t& p_rValue) {
    if (s.empty()) return false;
    const char* p = s.c_str();
    bool bNeg = false;
    if (*p == '-' || *p == '+') {
        bNeg = *p == '-';
        ++p;
    }
    // strtoull would itself accept blanks or another sign, so a digit is demanded first; "-",
    // "--5" and "+ 5" fail here.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* pEnd = nullptr;
    errno = 0;
    // The base is chosen by hand so that a leading zero does not mean octal: "010" is 10. For "0x"
    // alone the parse stops at the x and the end check refuses it.
    const unsigned long long v = std::strtoull(p, &pEnd, (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10);
    if (*pEnd != '\0' || errno != 0) return false;
    // Accepts -2147483648 to 4294967295, so signed and unsigned spellings share one word: "-1" and
    // "0xFFFFFFFF" give the same value.
    if (bNeg ? v > 0x80000000ull : v > 0xFFFFFFFFull) return false;
    p_rValue = bNeg ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
    return true;
}

// A "quoted" string with \n \t \\ \" \xHH escapes; p_rPos is just past the opening quote.
bool ParseQuoted(const std::string& p_rLine, size_t& p_rPos, std::string& p_rOut) {
    // On success p_rPos is left just past the closing quote, where Tokenize carries on.
    p_rOut.clear();
    while (p_rPos < p_rLine.size()) {
        char c = p_rLine[p_rPos++];
        if (c == '"') return true;
        if (c != '\\') {
            p_rOut += c;
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (p_rPos >= p_rLine.size()) return false;
        c = p_rLine[p_rPos++];
        switch (c) {
            case 'n': p_rOut += '\n'; break;
            case 't': p_rOut += '\t'; break;
            case 'r': p_rOut += '\r'; break;
            case '\\': p_rOut += '\\'; break;
            case '"': p_rOut += '"'; break;
            case 'x': {
                // Exactly two digits are taken: \x414 gives the character 0x41 followed by a plain
                // 4.
                if (p_rPos + 2 > p_rLine.size() || !std::isxdigit(static_cast<unsigned char>(p_rLine[p_rPos])) ||
                    !std::isxdigit(static_cast<unsigned char>(p_rLine[p_rPos + 1]))) {
                    return false;
                }
                p_rOut += static_cast<char>(std::strtoul(p_rLine.substr(p_rPos, 2).c_str(), nullptr, 16));
                p_rPos += 2;
                break;
            }
            default: return false;
        }
    }
    // The line ended before a closing quote; a string cannot run over several lines.
    return false;
}

// The flag keeps quoted text apart from a bare word with the same characters, since labels and
// string operands depend on the difference.
struct SToken {
    std::string m_sText;
    bool m_bQuoted = false;
};

// Splits a line into tokens at spaces, tabs and commas; ';' starts a comment.
bool Tokenize(const std::string& p_rLine, std::vector<SToken>& p_rTokens, std::string& p_rError) {
    p_rTokens.clear();
    size_t i = 0;
    while (i < p_rLine.size()) {
        const char c = p_rLine[i];
        if (c == ';') break;
        // Two slashes open a comment only where a token would start: "a//b" stays one word, while
        // "a;b" is cut at the semicolon. Neither mark counts inside quotes, which ParseQuoted
        // consumes whole.
        if (c == '/' && i + 1 < p_rLine.size() && p_rLine[i + 1] == '/') break;
        // Accepting a carriage return as a blank lets lines with CRLF endings through, as getline
        // removes just the line feed.
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        SToken t;
        if (c == '"') {
            ++i;
            if (!ParseQuoted(p_rLine, i, t.m_sText)) {
                p_rError = "unterminated or badly escaped string";
                return false;
            }
            t.m_bQuoted = true;
        } else {
            // A quote also ends a bare word, so abc"def" gives two tokens.
            while (i < p_rLine.size() && p_rLine[i] != ' ' && p_rLine[i] != '\t' && p_rLine[i] != ',' &&
                   p_rLine[i] != ';' && p_rLine[i] != '\r' && p_rLine[i] != '"') {
                t.m_sText += p_rLine[i++];
            }
        }
        p_rTokens.push_back(t);
    }
    return true;
}

// Kept after the first pass because operand names can be resolved only once the whole source is
// read; the line number serves later error messages.
struct SInstruction {
    int m_nLine;
    uint32_t m_nOpcode;
    std::vector<SToken> m_aOperands;
};

// A watcher list waiting for Resolve. Blocks are stored by name because they may be declared
// further down than the watched object.
struct SWatched {
    int m_nLine;
    char m_cKind;  // 'v', 'o', 'c'
    uint32_t m_nIndex;
    std::vector<std::string> m_aBlocks;
};

// State of one assembly. Directive and Instruction take the lines in source order,
// CheckBlockNotEmpty closes the last block, and Resolve follows once, after which m_Builder can
// build. The error list belongs to the caller and must outlive this object.
class CAssembly {
public:
    CAssembly(const std::string& p_rName, std::vector<std::string>& p_rErrors) : m_sName(p_rName), m_rErrors(p_rErrors) {}

    void Error(int p_nLine, const std::string& p_rText) {
        m_rErrors.push_back(m_sName + ":" + std::to_string(p_nLine) + ": " + p_rText);
    }

    // One set covers every kind of name, so a variable and a label cannot share one. The name
    // stays taken even if the rest of its line turns out wrong.
    bool Declare(int p_nLine, const std::string& p_rName) {
        if (!IsName(p_rName)) {
            Error(p_nLine, "'" + p_rName + "' is not a name");
            return false;
        }
        if (!m_aNames.insert(p_rName).second) {
            Error(p_nLine, "'" + p_rName + "' is declared twice");
            return false;
        }
        return true;
    }

    // Watchers "watchers=a,b" may run over several tokens.
    void ReadWatchers(int p_nLine, const std::vector<SToken>& p_rTokens, size_t p_nFirst, char p_cKind,
                      uint32_t p_nIndex) {
        // Tokenize has already split at commas: "watchers=a,b" arrives as "watchers=a" and "b", so
        // only the first token carries the prefix.
        SWatched w{p_nLine, p_cKind, p_nIndex, {}};
        for (size_t i = p_nFirst; i < p_rTokens.size(); ++i) {
            std::string s = p_rTokens[i].m_sText;
            if (i == p_nFirst) {
                if (s.rfind("watchers=", 0) != 0) {
                    Error(p_nLine, "unexpected '" + s + "' (watchers=... expected)");
                    return;
                }
                // Drops the 9 characters of "watchers=". What remains may be empty, as in
                // "watchers= a", and is then left out.
                s = s.substr(9);
            }
            if (!s.empty()) w.m_aBlocks.push_back(s);
        }
        m_aWatched.push_back(w);
    }

    void Directive(int p_nLine, const std::vector<SToken>& t) {
        const std::string& d = t[0].m_sText;
        if (d == ".block") {
            // Declare runs only when the token count is right and reports its own errors, so the
            // inner test adds a message just for a wrong count.
            if (t.size() != 2 || !Declare(p_nLine, t[1].m_sText)) {
                if (t.size() != 2) Error(p_nLine, ".block takes one name");
                return;
            }
            // Has to come before m_nPrologueLine and m_sBlockName are overwritten, as they still
            // describe the previous block.
            CheckBlockNotEmpty();
            // The name is entered twice, as a block index here and as a code offset below, so it
            // can serve both as a block operand and as a jump target.
            m_aBlocks[t[1].m_sText] = m_Builder.BeginBlock();
            m_aLabels[t[1].m_sText] = m_Builder.GetCodeSize();
            // Arms the opening check in Instruction for this block's first instruction.
            m_nPrologueCheck = m_Builder.GetBlockCount();
            m_nPrologueLine = p_nLine;
            m_sBlockName = t[1].m_sText;
        } else if (d == ".var") {
            if (t.size() < 2 || !Declare(p_nLine, t[1].m_sText)) {
                if (t.size() < 2) Error(p_nLine, ".var takes a name");
                return;
            }
            size_t nNext = 2;
            uint32_t nInit = 0;
            // The initial value is optional: ".var x 5 watchers=b" reads its watchers from token
            // 3, ".var x watchers=b" from token 2 with a start value of 0.
            if (t.size() > 2 && t[2].m_sText.rfind("watchers=", 0) != 0) {
                // Evaluated at once, unlike instruction operands, so a constant used here must be
                // declared above this line.
                if (!Value(p_nLine, t[2].m_sText, nInit)) return;
                nNext = 3;
            }
            const uint32_t v = m_Builder.AddVariable(static_cast<int32_t>(nInit));
            m_aVariables[t[1].m_sText] = v;
            if (t.size() > nNext) ReadWatchers(p_nLine, t, nNext, 'v', v);
        } else if (d == ".volume" || d == ".collision") {
            if (t.size() < 2 || !Declare(p_nLine, t[1].m_sText)) {
                if (t.size() < 2) Error(p_nLine, d + " takes a name");
                return;
            }
            const bool bVolume = d == ".volume";
            // Volumes and collisions are numbered separately, and the kind letter passed to
            // ReadWatchers keeps equal indices apart.
            const uint32_t n = bVolume ? m_Builder.AddVolume() : m_Builder.AddCollision();
            (bVolume ? m_aVolumes : m_aCollisions)[t[1].m_sText] = n;
            if (t.size() > 2) ReadWatchers(p_nLine, t, 2, bVolume ? 'o' : 'c', n);
        } else if (d == ".string") {
            if (t.size() != 3 || !t[2].m_bQuoted) {
                Error(p_nLine, ".string takes a name and a quoted text");
                return;
            }
            if (!Declare(p_nLine, t[1].m_sText)) return;
            // This error and the next do not return: the string is still added, and the recorded
            // error ends Assemble before Resolve.
            if (t[2].m_sText.empty()) Error(p_nLine, "a string cannot be empty");
            if (t[2].m_sText.find('\0') != std::string::npos) Error(p_nLine, "a string cannot hold a NUL character");
            m_aStrings[t[1].m_sText] = m_Builder.AddString(t[2].m_sText);
        } else if (d == ".const") {
            uint32_t v = 0;
            if (t.size() != 3) {
                Error(p_nLine, ".const takes a name and a value");
                return;
            }
            // The value is worked out before the constant enters the table, so it can use earlier
            // constants but not itself.
            if (!Declare(p_nLine, t[1].m_sText) || !Value(p_nLine, t[2].m_sText, v)) return;
            m_aConsts[t[1].m_sText] = v;
        } else {
            Error(p_nLine, "unknown directive " + d);
        }
    }

    // Numbers are tried first; no constant can be mistaken for one, as names do not start with a
    // digit or a sign.
    bool Value(int p_nLine, const std::string& s, uint32_t& p_rValue) {
        if (ParseNumber(s, p_rValue)) return true;
        auto it = m_aConsts.find(s);
        if (it != m_aConsts.end()) {
            p_rValue = it->second;
            return true;
        }
        Error(p_nLine, "'" + s + "' is neither a number nor a constant");
        return false;
    }

    // Tries the declared name, then a raw index below p_nCount: with 3 variables "2" is accepted
    // and "3" is reported. "-1" parses as 4294967295 and so fails the range check too.
    bool Lookup(int p_nLine, const std::map<std::string, uint32_t>& p_rTable, const SToken& t, const char* p_pszWhat,
                uint32_t p_nCount, uint32_t& p_rValue) {
        auto it = p_rTable.find(t.m_sText);
        if (it != p_rTable.end()) {
            p_rValue = it->second;
            return true;
        }
        if (!ParseNumber(t.m_sText, p_rValue)) {
            Error(p_nLine, std::string("unknown ") + p_pszWhat + " '" + t.m_sText + "'");
            return false;
        }
        if (p_rValue >= p_nCount) {
            Error(p_nLine, std::string(p_pszWhat) + " " + t.m_sText + " out of range (" + std::to_string(p_nCount) + ")");
            return false;
        }
        return true;
    }

    // Checks one instruction and reserves its code words. p_nFirst is 1 when a label stands before
    // the mnemonic. Operand names are not looked up here, apart from quoted text, which goes into
    // the string table at once.
    void Instruction(int p_nLine, const std::vector<SToken>& t, size_t p_nFirst) {
        const int nOp = FindOpcode(t[p_nFirst].m_sText.c_str());
        if (nOp < 0) {
            Error(p_nLine, "unknown instruction '" + t[p_nFirst].m_sText + "'");
            return;
        }
        if (m_Builder.GetBlockCount() == 0) {
            Error(p_nLine, "instruction outside a block");
            return;
        }
        const SScriptOpcodeInfo* pInfo = GetOpcodeInfo(nOp);
        SInstruction ins{p_nLine, static_cast<uint32_t>(nOp), {}};
        ins.m_aOperands.assign(t.begin() + p_nFirst + 1, t.end());
        // m_nLength counts the opcode word as well, so a length of 3 means two operands.
        if (ins.m_aOperands.size() + 1 != pInfo->m_nLength) {
            Error(p_nLine, std::string(pInfo->m_pszMnemonic) + " takes " + std::to_string(pInfo->m_nLength - 1) +
                               " operand(s)");
            return;
        }
        // Inline string literals become strings of the table.
        for (size_t k = 0; k < ins.m_aOperands.size(); ++k) {
            if (!ins.m_aOperands[k].m_bQuoted) continue;
            if (pInfo->m_aeOperands[k] != e_Operand_String) {
                Error(p_nLine, "a quoted text is only a string operand");
                return;
            }
            if (ins.m_aOperands[k].m_sText.empty() || ins.m_aOperands[k].m_sText.find('\0') != std::string::npos) {
                Error(p_nLine, "a string cannot be empty or hold a NUL character");
                return;
            }
            // IsName refuses '$', so a generated name cannot clash with one from a .string
            // directive.
            const std::string sName = "$str" + std::to_string(m_Builder.GetStringCount());
            m_aStrings[sName] = m_Builder.AddString(ins.m_aOperands[k].m_sText);
            // Rewritten as a bare name, the operand goes through the same string lookup in Resolve
            // as a declared one.
            ins.m_aOperands[k] = {sName, false};
        }
        // True just for the first instruction after .block; clearing m_nPrologueLine below
        // switches the test off until the next block.
        if (m_nPrologueCheck == m_Builder.GetBlockCount() && m_nPrologueLine >= 0) {
            // Init passes turn a block's first two words into no-operations.
            if (ins.m_nOpcode != e_Op_Jump && ins.m_nOpcode != e_Op_Skip) {
                // No return here: the instruction is still emitted, so the rest of the block is
                // checked in the same run.
                Error(p_nLine, "a block must open with jump (to its reactive part) or skip 0");
            }
            m_nPrologueLine = -1;
        }
        // Zeros hold the operand places until Resolve. The size is final at once, which keeps
        // label offsets right: an instruction of length 3 at offset 10 has operands at 11 and 12,
        // and the next one starts at 13.
        const uint32_t nOffset = m_Builder.Emit(ins.m_nOpcode);
        for (size_t k = 1; k < pInfo->m_nLength; ++k) m_Builder.Emit(0);
        m_aInstructions.push_back({ins, nOffset});
    }

    // A block needs at least its prologue: an empty one would share the
    // next block's start.
    void CheckBlockNotEmpty() {
        // A line still set here means that no instruction has been accepted since the last .block.
        if (m_nPrologueLine >= 0) Error(m_nPrologueLine, "block '" + m_sBlockName + "' has no instruction");
        m_nPrologueLine = -1;
    }

    // Source line of the instruction at a code offset (0 when none).
    int LineOfOffset(uint32_t p_nOffset) const {
        // Matches opcode words only; the offset of an operand word gives 0.
        for (const auto& [ins, nOffset] : m_aInstructions)
            if (nOffset == p_nOffset) return ins.m_nLine;
        return 0;
    }

    // Second pass: turns each stored operand into its number and patches it over the zero, then
    // attaches the watchers. It needs the complete name tables and final counts, so it must follow
    // the last source line. A bad operand is reported and the loop goes on, gathering further
    // errors.
    void Resolve() {
        for (auto& [ins, nOffset] : m_aInstructions) {
            const SScriptOpcodeInfo* pInfo = GetOpcodeInfo(ins.m_nOpcode);
            for (size_t k = 0; k < ins.m_aOperands.size(); ++k) {
                const SToken& t = ins.m_aOperands[k];
                uint32_t v = 0;
                bool bOk = true;
                // The opcode table decides which names an operand may use, so a variable's name in
                // a block operand is reported as an unknown block.
                switch (pInfo->m_aeOperands[k]) {
                    case e_Operand_Variable:
                        bOk = Lookup(ins.m_nLine, m_aVariables, t, "variable", m_Builder.GetVariableCount(), v);
                        break;
                    case e_Operand_String:
                        bOk = Lookup(ins.m_nLine, m_aStrings, t, "string", m_Builder.GetStringCount(), v);
                        break;
                    case e_Operand_Volume:
                        bOk = Lookup(ins.m_nLine, m_aVolumes, t, "volume", m_Builder.GetVolumeCount(), v);
                        break;
                    case e_Operand_Collision:
                        bOk = Lookup(ins.m_nLine, m_aCollisions, t, "collision", m_Builder.GetCollisionCount(), v);
                        break;
                    case e_Operand_Block:
                        bOk = Lookup(ins.m_nLine, m_aBlocks, t, "block", m_Builder.GetBlockCount(), v);
                        break;
                    case e_Operand_Register:
                        if (t.m_sText == "r0" || t.m_sText == "R0" || t.m_sText == "0") v = 0;
                        else if (t.m_sText == "r1" || t.m_sText == "R1" || t.m_sText == "1") v = 1;
                        else {
                            Error(ins.m_nLine, "register r0 or r1 expected, not '" + t.m_sText + "'");
                            bOk = false;
                        }
                        break;
                    case e_Operand_Target:
                        // m_aLabels also holds the block names, so a jump can aim at the start of
                        // a block. A raw number is taken as a code offset.
                        bOk = Lookup(ins.m_nLine, m_aLabels, t, "label", m_Builder.GetCodeSize(), v);
                        break;
                    case e_Operand_Count:
                        bOk = Value(ins.m_nLine, t.m_sText, v);
                        // The value is unsigned, so the upper limit also catches negative text:
                        // "-1" arrives here as 4294967295.
                        if (bOk && (v < 1 || v > k_nMaxMessageValues)) {
                            Error(ins.m_nLine, std::string(pInfo->m_pszMnemonic) + " " + t.m_sText +
                                                   ": a message is a code and at most 10 arguments (1 to 11 values)");
                            bOk = false;
                        }
                        break;
                    default: bOk = Value(ins.m_nLine, t.m_sText, v); break;
                }
                // Operand k sits k + 1 words after its opcode. A failed operand keeps its zero,
                // but its error stops Assemble before Build.
                if (bOk) m_Builder.Patch(nOffset + 1 + static_cast<uint32_t>(k), v);
            }
        }
        for (const SWatched& w : m_aWatched) {
            for (const std::string& sBlock : w.m_aBlocks) {
                uint32_t b = 0;
                // An unknown block skips just this entry, so the other names in the list are still
                // checked.
                if (!Lookup(w.m_nLine, m_aBlocks, {sBlock, false}, "block", m_Builder.GetBlockCount(), b)) continue;
                if (w.m_cKind == 'v') m_Builder.AddVariableWatcher(w.m_nIndex, b);
                else if (w.m_cKind == 'o') m_Builder.AddVolumeWatcher(w.m_nIndex, b);
                else m_Builder.AddCollisionWatcher(w.m_nIndex, b);
            }
        }
    }

    std::string m_sName;
    std::vector<std::string>& m_rErrors;
    CScriptImageBuilder m_Builder;
    std::set<std::string> m_aNames;
    std::map<std::string, uint32_t> m_aVariables, m_aVolumes, m_aCollisions, m_aStrings, m_aBlocks, m_aLabels, m_aConsts;
    std::vector<SWatched> m_aWatched;
    // Each instruction is paired with the code offset of its opcode word.
    std::vector<std::pair<SInstruction, uint32_t>> m_aInstructions;
    uint32_t m_nPrologueCheck = 0;
    // Line of the .block still waiting for its first instruction, or -1 when none is.
    int m_nPrologueLine = -1;
    std::string m_sBlockName;
};

}  // namespace

// The image is emptied at the start and filled only on success, so a false return leaves it empty
// with at least one error listed. p_rName serves just as the prefix of the messages.
bool CScriptAssembler::Assemble(const std::string& p_rSource, const std::string& p_rName,
                                std::vector<uint8_t>& p_rImage, std::vector<std::string>& p_rErrors) {
    p_rImage.clear();
    p_rErrors.clear();
    CAssembly a(p_rName, p_rErrors);
    std::istringstream in(p_rSource);
    std::string sLine;
    int nLine = 0;
    std::vector<SToken> aTokens;
    while (std::getline(in, sLine)) {
        ++nLine;
        std::string sError;
        if (!Tokenize(sLine, aTokens, sError)) {
            a.Error(nLine, sError);
            // The token list may be half filled here, so the line is dropped; the lines after it
            // are still read.
            continue;
        }
        size_t nFirst = 0;
        // The length test keeps a lone ":" from becoming an empty label; it goes on to Instruction
        // as a mnemonic instead.
        if (!aTokens.empty() && !aTokens[0].m_bQuoted && aTokens[0].m_sText.size() > 1 &&
            aTokens[0].m_sText.back() == ':') {
            const std::string sLabel = aTokens[0].m_sText.substr(0, aTokens[0].m_sText.size() - 1);
            if (a.m_Builder.GetBlockCount() == 0) a.Error(nLine, "label outside a block");
            else if (a.Declare(nLine, sLabel)) a.m_aLabels[sLabel] = a.m_Builder.GetCodeSize();
            // Set even after a rejected label, so that an instruction on the same line is still
            // checked.
            nFirst = 1;
        }
        // Covers blank lines, comment lines and a label standing alone, which then marks the next
        // instruction emitted.
        if (nFirst >= aTokens.size()) continue;
        if (aTokens[nFirst].m_sText[0] == '.') {
            if (nFirst != 0) a.Error(nLine, "a label cannot stand before a directive");
            else a.Directive(nLine, aTokens);
        } else {
            a.Instruction(nLine, aTokens, nFirst);
        }
    }
    if (a.m_Builder.GetBlockCount() == 0) a.Error(nLine, "the script has no block");
    // The last block has no following .block to trigger this check.
    a.CheckBlockNotEmpty();
    // Stopping here avoids follow-on errors about names whose declarations have just failed.
    if (!p_rErrors.empty()) return false;
    a.Resolve();
    if (!p_rErrors.empty()) return false;
    std::vector<uint8_t> aImage = a.m_Builder.Build();
    // The image must pass the loader's checks (for instance: every path ends
    // with a stop inside its block).
    CScriptImage check;
    std::string sError;
    if (!check.Parse(aImage.data(), aImage.size(), &sError)) {
        // The parser reports a code offset, which is traced back to a source line where possible;
        // otherwise the message carries the script name alone.
        const int nErrorLine =
            check.GetErrorOffset() != CScriptImage::k_nNoOffset ? a.LineOfOffset(check.GetErrorOffset()) : 0;
        if (nErrorLine > 0) a.Error(nErrorLine, sError);
        else p_rErrors.push_back(p_rName + ": " + sError);
        return false;
    }
    p_rImage.swap(aImage);
    return true;
}

// --- disassembler ------------------------------------------------------------

namespace {

// Counterpart of ParseQuoted. Bytes outside printable ASCII become \x with two digits, which is
// also what the reader takes, so a following digit is not swallowed: byte 0x07 before "1" is
// written \x071.
std::string Quote(const char* p_pszText) {
    std::string s = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(p_pszText); *p; ++p) {
        char acHex[8];
        switch (*p) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\t': s += "\\t"; break;
            case '\r': s += "\\r"; break;
            default:
                if (*p < 0x20 || *p >= 0x7F) {
                    snprintf(acHex, sizeof(acHex), "\\x%02X", *p);
                    s += acHex;
                } else {
                    s += static_cast<char>(*p);
                }
        }
    }
    return s + "\"";
}

// The list starts with its length, followed by the block indices: 2, 0, 3 gives " watchers=b0,b3".
// The leading space lets the caller append it directly.
std::string WatcherList(const uint32_t* p_pList) {
    if (p_pList[0] == 0) return "";
    std::string s = " watchers=";
    for (uint32_t i = 0; i < p_pList[0]; ++i) {
        if (i) s += ',';
        s += 'b';
        s += std::to_string(p_pList[1 + i]);
    }
    return s;
}

}  // namespace

std::string DisassembleScript(const uint8_t* p_pData, size_t p_nSize, std::string* p_pError) {
    CScriptImage image;
    // Everything below relies on this check: opcodes are looked up and the code is walked without
    // further tests. On failure the result is empty and p_pError is handed to the parser for the
    // reason.
    if (!image.Parse(p_pData, p_nSize, p_pError)) return std::string();
    std::ostringstream out;
    out << "; " << image.GetBlockCount() << " blocks, " << image.GetCodeSize() << " code words\n";
    // The printed number is the index itself, so these names match the operands written in the
    // code below.
    for (uint32_t i = 0; i < image.GetStringCount(); ++i) out << ".string s" << i << " " << Quote(image.GetString(i)) << "\n";
    for (uint32_t i = 0; i < image.GetVariableCount(); ++i) {
        out << ".var v" << i << " " << image.GetVariableInit(i) << WatcherList(image.GetVariableWakeList(i)) << "\n";
    }
    for (uint32_t i = 0; i < image.GetVolumeCount(); ++i) {
        // Volumes and collisions reach their wake list through a record, while a variable's list
        // is asked for by its index.
        out << ".volume o" << i << WatcherList(image.GetWakeList(image.GetVolumeRecord(i).m_nWakeList)) << "\n";
    }
    for (uint32_t i = 0; i < image.GetCollisionCount(); ++i) {
        out << ".collision c" << i << WatcherList(image.GetWakeList(image.GetCollisionRecord(i).m_nWakeList)) << "\n";
    }
    // Block starts and jump targets get names.
    std::map<uint32_t, std::vector<std::string>> aNames;
    bool bOrdered = true;
    for (uint32_t b = 0; b < image.GetBlockCount(); ++b) {
        std::string sName = "b";
        sName += std::to_string(b);
        aNames[image.GetBlockStart(b)].push_back(sName);
        // Block numbers come from the order of .block lines on reassembly. If block 0 starts at 40
        // and block 1 at 0, the text shows b1 first and it would become block 0.
        if (b > 0 && image.GetBlockStart(b) < image.GetBlockStart(b - 1)) bOrdered = false;
    }
    if (!bOrdered || image.GetBlockStart(0) != 0) {
        out << "; note: blocks are not laid out in index order; reassembly renumbers them\n";
    }
    const uint32_t* pCode = image.GetCode();
    std::set<uint32_t> aTargets;
    // Steps by whole instructions, so an operand word is not mistaken for an opcode. Targets are
    // gathered before printing because a backward jump would otherwise name a line already
    // written.
    for (uint32_t nPc = 0; nPc < image.GetCodeSize(); nPc += GetOpcodeInfo(pCode[nPc])->m_nLength) {
        const SScriptOpcodeInfo* pInfo = GetOpcodeInfo(pCode[nPc]);
        for (uint32_t k = 0; k + 1 < pInfo->m_nLength; ++k) {
            if (pInfo->m_aeOperands[k] == e_Operand_Target) aTargets.insert(pCode[nPc + 1 + k]);
        }
    }
    // A block name wins over an L name, matching the print loop, which writes no L label where a
    // block starts.
    auto labelOf = [&](uint32_t p_nOffset) {
        auto it = aNames.find(p_nOffset);
        if (it != aNames.end()) return it->second.front();
        return "L" + std::to_string(p_nOffset);
    };
    for (uint32_t nPc = 0; nPc < image.GetCodeSize();) {
        auto it = aNames.find(nPc);
        if (it != aNames.end()) {
            for (size_t i = 0; i < it->second.size(); ++i) {
                // The first name alone gets a .block line. A second directive at the same offset
                // would leave the first block empty, which the assembler refuses, so the others
                // appear as comments.
                if (i == 0) out << ".block " << it->second[i] << "\n";
                else out << "; block " << it->second[i] << " shares this start\n";
            }
        } else if (aTargets.count(nPc)) {
            out << "L" << nPc << ":\n";
        }
        const SScriptOpcodeInfo* pInfo = GetOpcodeInfo(pCode[nPc]);
        out << "    " << pInfo->m_pszMnemonic;
        for (uint32_t k = 0; k + 1 < pInfo->m_nLength; ++k) {
            const uint32_t v = pCode[nPc + 1 + k];
            out << (k ? ", " : " ");
            switch (pInfo->m_aeOperands[k]) {
                case e_Operand_Variable: out << "v" << v; break;
                case e_Operand_String: out << "s" << v; break;
                case e_Operand_Volume: out << "o" << v; break;
                case e_Operand_Collision: out << "c" << v; break;
                case e_Operand_Block: out << "b" << v; break;
                case e_Operand_Register: out << "r" << v; break;
                case e_Operand_Target: out << labelOf(v); break;
                // Shown signed, so the word 0xFFFFFFFF prints as -1, which ParseNumber turns back
                // into the same word.
                case e_Operand_Int: out << static_cast<int32_t>(v); break;
                default: out << v; break;
            }
        }
        out << "\n";
        // The loop header has no step of its own; the advance waits until the operands have been
        // printed.
        nPc += pInfo->m_nLength;
    }
    return out.str();
}

}  // namespace ZunScript
