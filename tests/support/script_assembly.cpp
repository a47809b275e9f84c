/*
 * Gives script tests an assembled image, a machine to run it on and a record of what was reported.
 * Both CScriptTestMachine constructors remember the current machine and pass through Start; the
 * destructor puts the old one back, so nested machines must end in reverse order. Tests then
 * advance with Tick and compare the message strings it returns.
 */
#include "support/script_assembly.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "script/script_assembler.h"
#include "script/script_report.h"
#include "script/zun_script.h"

std::vector<uint8_t> AssembleScript(const std::string& p_rSource) {
    std::vector<uint8_t> aImage;
    std::vector<std::string> aErrors;
    ZunScript::CScriptAssembler assembler;
    const bool bOk = assembler.Assemble(p_rSource, "test.zsa", aImage, aErrors);
    // A non-fatal check: the test goes on, and the caller gets whatever image the assembler left.
    EXPECT_TRUE(bOk) << (aErrors.empty() ? std::string() : aErrors.front());
    return aImage;
}

std::string ReadTextFile(const std::string& p_rPath) {
    std::ifstream in(p_rPath, std::ios::binary);
    EXPECT_TRUE(in.good()) << p_rPath;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CScriptTestMachine::CScriptTestMachine(const std::string& p_rSource, bool p_bRunInit)
    : m_pPrevious(&ZunScript::CScriptMachine::Current()) {
    Start(AssembleScript(p_rSource), p_bRunInit);
}

CScriptTestMachine::CScriptTestMachine(const std::vector<uint8_t>& p_rImage, bool p_bRunInit)
    : m_pPrevious(&ZunScript::CScriptMachine::Current()) {
    Start(p_rImage, p_bRunInit);
}

void CScriptTestMachine::Start(const std::vector<uint8_t>& p_rImage, bool p_bRunInit) {
    // Must come first, since the ZunScript functions below take no machine argument and work on
    // the current one.
    m_Machine.MakeCurrent();
    m_bBuilt = ZunScript::BuildFromImage(p_rImage);
    // On a failed build the machine stays current but is not reset, so tests should look at
    // m_bBuilt.
    if (!m_bBuilt) return;
    ZunScript::Reset();
    ZunScript::InitNetwork();
    ZunScript::SetDirectMode();
    ZunScript::ResetNetworkSync();
    if (p_bRunInit) {
        while (ZunScript::RunNextInitBlock()) {
        }
        // Drops what the init blocks posted, so the first Tick returns only later messages.
        ZunScript::ClearMessages();
    }
}

CScriptTestMachine::~CScriptTestMachine() { m_pPrevious->MakeCurrent(); }

std::vector<std::string> CScriptTestMachine::Drain() {
    std::vector<std::string> aOut;
    for (int i = 0; i < ZunScript::GetMessageCount(); ++i) {
        const SScriptMessage& m = ZunScript::GetMessage(i);
        // Code 12 with arguments 3 and 4 becomes "12(3,4)", and without arguments "12()".
        std::string s = std::to_string(m.m_nCode) + "(";
        for (int k = 0; k < m.m_nArgc; ++k) {
            if (k) s += ',';
            s += std::to_string(m.m_anArgs[k]);
        }
        s += ')';
        aOut.push_back(s);
    }
    ZunScript::ClearMessages();
    return aOut;
}

std::vector<std::string> CScriptTestMachine::Tick() {
    m_Machine.Update();
    return Drain();
}

CScriptReportCapture::CScriptReportCapture() {
    // The sink holds this object's address, so it has to be removed before the object goes; the
    // destructor does that by setting no sink at all.
    ZunScript::SetReportSink([this](const std::string& p_rLine) { m_aLines.push_back(p_rLine); });
}

CScriptReportCapture::~CScriptReportCapture() { ZunScript::SetReportSink(nullptr); }

bool CScriptReportCapture::Contains(const std::string& p_rText) const {
    for (const std::string& s : m_aLines) {
        if (s.find(p_rText) != std::string::npos) return true;
    }
    return false;
}
