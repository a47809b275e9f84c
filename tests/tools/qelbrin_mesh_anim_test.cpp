// qelbrin-mesh --anim: the sample figure's animations exported with their
// custom keys (text and typed), dumped, and bad keys files refused with the
// file and line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Runs the mesh tool as a child process and judges it by its exit status and printed text. RunTool
// returns both in one SRun. The test works in pairs of runs: an export writes a store, then a dump
// of that store shows which keys went in. The typed export reuses the first one's output path, so
// its dump must follow it directly. The last runs feed in faulty input and expect a non-zero
// status.
struct SRun
{
    // Stays -1 when the pipe can't be opened, so a check for status 0 fails instead of passing on
    // empty output.
    int m_nStatus = -1;
    std::string m_sOutput;
};

std::string Tool() { return std::string(QELBRIN_DATA_DIR) + "/../qelbrin-mesh"; }

SRun RunTool(const std::string& p_sArguments)
{
    const std::string sCommand = "ASAN_OPTIONS=detect_leaks=0 " + Tool() + " " + p_sArguments + " 2>&1";
    SRun Run;
    FILE* pPipe = popen(sCommand.c_str(), "r");
    if (pPipe == nullptr)
        return Run;
    char aBuffer[4096];
    size_t n;
    while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0)
        Run.m_sOutput.append(aBuffer, n);
    // pclose waits for the child and gives a wait status, not the plain exit code: on Linux an
    // exit code of 1 arrives as 256. The checks below therefore compare with zero alone.
    Run.m_nStatus = pclose(pPipe);
    return Run;
}

TEST(QelbrinMeshAnimTest, FigureAnimationsExportWithTheirKeys)
{
    if (access(Tool().c_str(), X_OK) != 0)
        GTEST_SKIP() << "qelbrin-mesh was not built (no Assimp)";
    const std::filesystem::path Folder = std::filesystem::temp_directory_path() / ("anim_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(Folder);
    const std::string sSource = std::string(QELBRIN_SOURCE_DIR) + "/data/Meshes/Sources/figure.gltf";
    const std::string sOut = (Folder / "figure.big").string();

    SRun Run = RunTool("--anim " + sSource + " " + sOut + " " + QELBRIN_SOURCE_DIR + "/data/Meshes/Sources/figure.keys");
    ASSERT_EQ(Run.m_nStatus, 0) << Run.m_sOutput;
    EXPECT_NE(Run.m_sOutput.find("animation 2 \"wave\": 1.000 s, 31 frames"), std::string::npos) << Run.m_sOutput;
    Run = RunTool("--dump " + sOut);
    ASSERT_EQ(Run.m_nStatus, 0) << Run.m_sOutput;
    EXPECT_NE(Run.m_sOutput.find("3 animations, custom keys"), std::string::npos) << Run.m_sOutput;
    EXPECT_NE(Run.m_sOutput.find("track arm_r flags 1b"), std::string::npos) << Run.m_sOutput;
    EXPECT_NE(Run.m_sOutput.find("key 0.500 s \"hand_up\""), std::string::npos) << Run.m_sOutput;

    // Typed keys: the type and its fields, dumped as they were written.
    std::ofstream((Folder / "typed.keys").string()) << "walk 0.5 1 102 105 0.7 1.0\nwalk 0.5 2 500 0 0\nwave 0.25 hand\n";
    Run = RunTool("--anim " + sSource + " " + sOut + " " + (Folder / "typed.keys").string());
    ASSERT_EQ(Run.m_nStatus, 0) << Run.m_sOutput;
    Run = RunTool("--dump " + sOut);
    ASSERT_EQ(Run.m_nStatus, 0) << Run.m_sOutput;
    // Two keys at the same time keep the order of the keys file. The search text spans both lines,
    // so a swap or a line between them fails. The 1.0 that was written comes back as 1.
    EXPECT_NE(Run.m_sOutput.find("key 0.500 s type 1 102 105 0.7 1\n  key 0.500 s type 2 500 0 0\n"), std::string::npos)
        << Run.m_sOutput;
    EXPECT_NE(Run.m_sOutput.find("key 0.250 s \"hand\""), std::string::npos) << Run.m_sOutput;

    struct
    {
        const char* m_szKeys;
        const char* m_szMessage;
    } aBad[] = {{"# fine\nwave 0.5 up\ndance 0.1 x\n", "bad.keys:3: no animation \"dance\""},
                {"wave soon\n", "bad.keys:1: expected \"animation time payload\""},
                {"7 0.2 x\n", "bad.keys:1: no animation \"7\""},
                {"walk 0.1 1 102 105 0.7\n", "bad.keys:1: key type 1 takes 4 fields (iiff), not 3"},
                {"walk 0.1 2 500 left 0\n", "bad.keys:1: field 2 \"left\" is not an integer"},
                {"walk 0.1 0 66 loud 0 100 1\n", "bad.keys:1: field 2 \"loud\" is not a number"},
                {"walk 0.1 1 102 105 nan 1\n", "bad.keys:1: field 3 \"nan\" is not a number"},
                {"walk 0.1 70000 1\n", "bad.keys:1: key type \"70000\" is not 0 to 65534"},
                {"walk 0.1 step left\n", "bad.keys:1: a text payload is one word"}};
    for (const auto& Bad : aBad)
    {
        // The temporary stream closes at the end of this statement, so the keys are on disk before
        // the tool starts. Opening the file again truncates the previous case.
        std::ofstream((Folder / "bad.keys").string()) << Bad.m_szKeys;
        Run = RunTool("--anim " + sSource + " " + (Folder / "bad.big").string() + " " + (Folder / "bad.keys").string());
        EXPECT_NE(Run.m_nStatus, 0) << Bad.m_szKeys;
        EXPECT_NE(Run.m_sOutput.find(Bad.m_szMessage), std::string::npos) << Run.m_sOutput;
    }
    // A damaged store dumps what it can and fails.
    std::ofstream((Folder / "damaged.big").string(), std::ios::binary) << std::string("\x02\x00\x00\x00\x10\x00", 6);
    // The six bytes were given with their length because they hold zeros; without it the string
    // would end after the first byte.
    Run = RunTool("--dump " + (Folder / "damaged.big").string());
    EXPECT_NE(Run.m_nStatus, 0) << Run.m_sOutput;
    std::filesystem::remove_all(Folder);
}

} // namespace
