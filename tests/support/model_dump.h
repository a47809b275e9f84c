// The content tests' look at a built model: the mesh tool's text dump of a
// .cmh file (nodes, parents, materials, bounds), a text file read whole, and
// whether the dump names a node. Needs QELBRIN_DATA_DIR (the built data
// root, beside which the mesh tool lies).
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace ModelDump
{
inline std::string Dump(const std::string& p_sFile)
{
    const std::string sCommand = "ASAN_OPTIONS=detect_leaks=0 " + std::string(QELBRIN_DATA_DIR) +
                                 "/../qelbrin-mesh --dump " + p_sFile + " 2>&1";
    std::string sOutput;
    if (FILE* pPipe = popen(sCommand.c_str(), "r"))
    {
        char aBuffer[4096];
        size_t n;
        while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0)
            sOutput.append(aBuffer, n);
        pclose(pPipe);
    }
    return sOutput;
}

inline std::string ReadText(const std::string& p_sPath)
{
    std::ifstream In(p_sPath);
    std::stringstream s;
    s << In.rdbuf();
    return s.str();
}

inline bool HasNode(const std::string& p_sDump, const std::string& p_sName)
{
    return p_sDump.find(" " + p_sName + " parent ") != std::string::npos;
}
} // namespace ModelDump
