// zsasm: the text form of compiled level scripts. The assembler turns a
// source into a "CODE" image; the disassembler prints an image back in the
// same language. The language is described in tools/zsasm/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZunScript {

class CScriptAssembler {
public:
    // Assembles a whole source; on failure p_rErrors holds "name:line: text"
    // lines and p_rImage is empty.
    bool Assemble(const std::string& p_rSource, const std::string& p_rName, std::vector<uint8_t>& p_rImage,
                  std::vector<std::string>& p_rErrors);
};

// Prints a verified image as assembler source; empty with p_pError set
// when the image does not verify.
std::string DisassembleScript(const uint8_t* p_pData, size_t p_nSize, std::string* p_pError);

}  // namespace ZunScript
