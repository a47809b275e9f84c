// Every shader file of the data folder compiles offline with glslang
// (Debian's glslang-tools), framed by the text the GL backend adds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "render/gpu/gpu_backend.h"

namespace
{

// Wraps each shader source in the prelude and epilogue of the GL backend, writes it to a scratch
// folder and runs glslangValidator on it through the shell. The helper that reads the shader
// sources also reads the validator's output. Failures are gathered while the loop runs and
// reported after the scratch folder is gone, so one bad shader neither hides the others nor leaves
// files behind.
std::string ReadFile(const std::filesystem::path& p_Path)
{
    std::ifstream File(p_Path, std::ios::binary);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

bool HaveValidator()
{
    return std::system("glslangValidator --version > /dev/null 2>&1") == 0;
}

TEST(ShaderFilesTest, EveryShaderFileCompilesWithGlslang)
{
    ASSERT_TRUE(HaveValidator()) << "glslangValidator not found: install glslang-tools (scripts/install-deps)";
    const std::filesystem::path Folder = QELBRIN_SOURCE_DIR "/data/Shaders";
    // The process id keeps test runs going on at the same time out of each other's folders.
    const std::filesystem::path Work = std::filesystem::temp_directory_path() /
                                       ("qelbrin-glslang-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + std::to_string(getpid()));
    std::filesystem::create_directories(Work);
    std::vector<std::string> aFailed;
    int nChecked = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    {
        const std::string sExtension = Entry.path().extension().string();
        if (sExtension != ".vsh" && sExtension != ".psh")
            continue;
        const bool bVertex = sExtension == ".vsh";
        const char* szPrelude = nullptr;
        const char* szEpilogue = nullptr;
        Gpu::GetGLShaderFrame(bVertex, &szPrelude, &szEpilogue);
        // The validator picks the shader stage from this extension.
        const std::filesystem::path Source =
            Work / (Entry.path().stem().string() + (bVertex ? ".vert" : ".frag"));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the command reads it.
        std::ofstream(Source, std::ios::binary) << szPrelude << ReadFile(Entry.path()) << szEpilogue;
        const std::filesystem::path Output = Work / (Source.filename().string() + ".log");
        const std::string sCommand = "glslangValidator '" + Source.string() + "' > '" + Output.string() + "' 2>&1";
        // The output is read now, as the folder is deleted before the failures are reported.
        if (std::system(sCommand.c_str()) != 0)
            aFailed.push_back(Entry.path().filename().string() + ":\n" + ReadFile(Output));
        ++nChecked;
    }
    std::filesystem::remove_all(Work);
    EXPECT_GT(nChecked, 0);
    for (const std::string& s : aFailed)
        ADD_FAILURE() << s;
}

} // namespace
