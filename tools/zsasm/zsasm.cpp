// zsasm: assembles a level script source into a "CODE" image, or prints an
// image back as source.
//   zsasm SOURCE -o CODE      assemble
//   zsasm -d CODE             disassemble to the standard output
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_options.h"
#include "script/script_assembler.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zsasm SOURCE -o CODE\n       zsasm -d CODE\n");
    return 2;
}

bool ReadFile(const char* p_pszPath, std::string& p_rData) {
    std::ifstream in(p_pszPath, std::ios::binary);  // outside-file: a file named on the command line
    if (!in) return false;
    p_rData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int nDone = HandleHelpAndVersion(argc, argv, "zsasm", "usage: zsasm SOURCE -o CODE\n       zsasm -d CODE\n"); nDone >= 0)
        return nDone;
    if (argc == 3 && std::strcmp(argv[1], "-d") == 0) {
        std::string sData;
        if (!ReadFile(argv[2], sData)) {
            std::fprintf(stderr, "zsasm: cannot read %s\n", argv[2]);
            return 1;
        }
        std::string sError;
        const std::string sText =
            ZunScript::DisassembleScript(reinterpret_cast<const uint8_t*>(sData.data()), sData.size(), &sError);
        if (sText.empty()) {
            std::fprintf(stderr, "zsasm: %s: %s\n", argv[2], sError.c_str());
            return 1;
        }
        std::fputs(sText.c_str(), stdout);
        return 0;
    }
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) return Usage();
    std::string sSource;
    if (!ReadFile(argv[1], sSource)) {
        std::fprintf(stderr, "zsasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> aImage;
    std::vector<std::string> aErrors;
    if (!ZunScript::CScriptAssembler().Assemble(sSource, argv[1], aImage, aErrors)) {
        for (const std::string& s : aErrors) std::fprintf(stderr, "%s\n", s.c_str());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);  // outside-file: the output named on the command line
    out.write(reinterpret_cast<const char*>(aImage.data()), static_cast<std::streamsize>(aImage.size()));
    if (!out) {
        std::fprintf(stderr, "zsasm: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
