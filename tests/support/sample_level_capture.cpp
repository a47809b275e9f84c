/*
 * Changes the sample level's script as text, runs the game on it in a temporary folder and
 * collects the picture and log. AimSampleScriptCamera only edits source, and its result can be
 * passed to CaptureSampleLevelWithScript, which does the rest. Problems in the game's exit are
 * reported as test expectations, while the return value tells whether there is an image.
 */
#include "support/sample_level_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/app_process.h"
#include "support/script_assembly.h"

namespace AppTest
{
std::string AimSampleScriptCamera(std::string p_sSource, const std::string& p_sCamera, const std::string& p_sTarget,
                                  int p_nAbove)
{
    const size_t nAt = p_sSource.find("    stop\nb0_run:");
    if (nAt == std::string::npos)
        return "";
    // The lines go in before the stop, since code after it would not run in that block. Each post
    // names the number of pushes before it, three and then four.
    p_sSource.insert(nAt, "    push 521\n    push 0\n    push " + p_sCamera + "\n    post 3\n" +
                              "    push 502\n    push 0\n    push " + p_sTarget + "\n    push " +
                              std::to_string(p_nAbove) + "\n    post 4\n");
    return p_sSource;
}

bool CaptureSampleLevelWithScript(const std::string& p_sSource, const char* p_szShot, SCapturedImage* p_pOut,
                                  std::string* p_pLog)
{
    const std::string sCode = "Levels/Sample/CODE";
    CTempFolder Folder;
    std::string sData;
    const std::vector<uint8_t> abCode = AssembleScript(p_sSource);
    // The order matters: PrepareLevelRunFolder fills sData, which the script's path is then built
    // from.
    if (abCode.empty() || !PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData, {sCode}) ||
        !WriteBinaryFile(sData + "/" + sCode, std::vector<unsigned char>(abCode.begin(), abCode.end())))
        return false;
    const std::string sFrame = Folder.File("frame.ppm");
    std::vector<std::string> aEnv = FrameCaptureEnvironment(sFrame, 250, "13");
    aEnv.push_back("QELBRIN_SCRIPT_CAMERA=1");
    const SProcessResult r = RunGameOnFolder(Folder, sData, aEnv);
    EXPECT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    *p_pLog = ReadTextFile(Folder.File("Log.txt"));
    if (!ReadCapturedPpm(ReadBinaryFile(sFrame), *p_pOut))
        return false;
    KeepCapturedImage(*p_pOut, p_szShot);
    return true;
}
} // namespace AppTest
