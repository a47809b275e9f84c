// Helpers for script tests: assemble a source, and a machine made current
// for the length of a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_machine.h"

// Assembles a zsasm source; fails the current test on errors.
std::vector<uint8_t> AssembleScript(const std::string& p_rSource);

// Reads a file (empty when it cannot be read).
std::string ReadTextFile(const std::string& p_rPath);
#ifdef QELBRIN_SOURCE_DIR
// A file of the source tree, relative to its root.
inline std::string ReadSourceFile(const std::string& p_rRelativePath) {
    return ReadTextFile(std::string(QELBRIN_SOURCE_DIR) + "/" + p_rRelativePath);
}
#endif

// A machine of its own, current while the object lives, with the image
// built, reset, the network layer in direct mode and the init passes run.
class CScriptTestMachine {
public:
    explicit CScriptTestMachine(const std::string& p_rSource, bool p_bRunInit = true);
    explicit CScriptTestMachine(const std::vector<uint8_t>& p_rImage, bool p_bRunInit = true);
    ~CScriptTestMachine();
    CScriptTestMachine(const CScriptTestMachine&) = delete;
    CScriptTestMachine& operator=(const CScriptTestMachine&) = delete;

    // One tick: Update then drain; returns the drained message codes with
    // their arguments, "code(a,b)".
    std::vector<std::string> Tick();
    std::vector<std::string> Drain();

    ZunScript::CScriptMachine m_Machine;
    bool m_bBuilt = false;

private:
    void Start(const std::vector<uint8_t>& p_rImage, bool p_bRunInit);
    ZunScript::CScriptMachine* m_pPrevious;
};

// Collects the script layer's reports while it lives.
class CScriptReportCapture {
public:
    CScriptReportCapture();
    ~CScriptReportCapture();
    bool Contains(const std::string& p_rText) const;
    std::vector<std::string> m_aLines;
};
