// qelbrin-mesh --model: a glTF hinge turning 90 degrees in one second becomes
// a level model whose packed rotation keys play back the same turn, in the
// world's frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "platform/game_clock.h"
#include "scene/model/level_model_store.h"

namespace
{
const std::string kTool = std::string(QELBRIN_DATA_DIR) + "/../qelbrin-mesh";

bool ReadWholeFile(const std::string& p_sPath, std::vector<uint8_t>& p_rOut)
{
    std::ifstream f(p_sPath, std::ios::binary);
    p_rOut.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return bool(f) || f.eof();
}

std::string Base64(const std::vector<uint8_t>& p)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < p.size(); i += 3)
    {
        uint32_t n = uint32_t(p[i]) << 16 | (i + 1 < p.size() ? uint32_t(p[i + 1]) << 8 : 0u) |
                     (i + 2 < p.size() ? uint32_t(p[i + 2]) : 0u);
        s += k[(n >> 18) & 63];
        s += k[(n >> 12) & 63];
        s += i + 1 < p.size() ? k[(n >> 6) & 63] : '=';
        s += i + 2 < p.size() ? k[n & 63] : '=';
    }
    return s;
}

void Floats(std::vector<uint8_t>& p_rOut, std::initializer_list<float> p_af)
{
    for (float f : p_af)
    {
        uint8_t ab[4];
        std::memcpy(ab, &f, 4);
        p_rOut.insert(p_rOut.end(), ab, ab + 4);
    }
}

// A hinge node (animated) with a leaf node holding one triangle.
std::string HingeGltf()
{
    std::vector<uint8_t> ab;
    Floats(ab, {0.0f, 1.0f});                                      // times, 8 bytes
    const float s = std::sqrt(0.5f);
    Floats(ab, {0, 0, 0, 1, 0, s, 0, s});                          // rotations, 32 bytes
    Floats(ab, {0, 0, 0, 1, 0, 0, 0, 1, 0});                       // triangle, 36 bytes
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
 "nodes":[{"name":"hinge","children":[1]},{"name":"leaf","mesh":0,"translation":[0.5,0,0]}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":2}}]}],
 "animations":[{"channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}}],
   "samplers":[{"input":0,"output":1,"interpolation":"LINEAR"}]}],
 "buffers":[{"byteLength":76,"uri":"data:application/octet-stream;base64,)" +
           Base64(ab) + R"("}],
 "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":8},{"buffer":0,"byteOffset":8,"byteLength":32},
   {"buffer":0,"byteOffset":40,"byteLength":36}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
   {"bufferView":1,"componentType":5126,"count":2,"type":"VEC4"},
   {"bufferView":2,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})";
}
} // namespace

TEST(QelbrinMeshModelTest, AnimatedHingeBecomesPackedNodeTracks)
{
    if (access(kTool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "qelbrin-mesh is not built";
    // One folder per process: two checkouts may test on one machine.
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("qelbrin_mesh_model_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    {
        std::ofstream f(Dir / "hinge.gltf");
        f << HingeGltf();
    }
    const std::string sBase = (Dir / "hinge").string();
    const std::string sCommand = "ASAN_OPTIONS=detect_leaks=0 " + kTool + " --model " + (Dir / "hinge.gltf").string() +
                                 " " + sBase + " 2>&1";
    ASSERT_EQ(std::system(sCommand.c_str()), 0);
    std::vector<uint8_t> abIns, abMb2;
    ASSERT_TRUE(ReadWholeFile(sBase + ".ins", abIns));
    ASSERT_TRUE(ReadWholeFile(sBase + ".mb2", abMb2));
    SInsFile Ins;
    SMeshBlockFile Blocks;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(abIns, Ins, sWhy)) << sWhy;
    ASSERT_TRUE(ReadMeshBlockFile(abMb2, Blocks, sWhy)) << sWhy;
    ASSERT_EQ(Ins.m_aModels.size(), 1u);
    SInsModel& m = Ins.m_aModels[0];
    ASSERT_EQ(m.m_aAnimations.size(), 1u);
    EXPECT_EQ(m.m_aAnimations[0][0], 30);
    EXPECT_EQ(m.m_aAnimations[0][1], 4096);
    // Find the hinge node: its two rotation records at key times 0 and 30.
    int32_t nHinge = -1;
    for (size_t k = 0; k < m.m_aNodes.size(); ++k)
        if (m.GetStream(m.m_aNodes[k], e_InsStreamRotation).size() == 10)
            nHinge = int32_t(k);
    ASSERT_GE(nHinge, 0);
    // Place the model and play it.
    SInsInstance s;
    s.m_nId = 1;
    m.m_aInstances.push_back(s);
    CGameClock Clock(0, 0, 256, nullptr);
    CVantorInstancePolygonalManager Store(&Blocks, &Ins, nullptr);
    ASSERT_EQ(Store.m_apInstances.size(), 1u);
    CInstance_Polygonal* p = Store.m_apInstances[0];
    p->m_nPlacementCell = 0; // no world: treat it as placed
    p->m_nFlags |= kVantorFlagAlwaysVisible;
    p->PlayAnimation(0, 1.0f);
    Clock.m_nFrameCount = 1;
    Clock.m_fGameTime = 0.5f;
    p->EvaluatePose(nullptr);
    const SMatrix34* pM = p->GetNodeMatrix(nHinge + 1);
    ASSERT_NE(pM, nullptr);
    const float fYaw = std::atan2(-pM->m_af[2][0], pM->m_af[0][0]) * 180.0f / 3.14159265f;
    std::printf("imported hinge at 0.5 s: yaw %.3f\n", fYaw);
    // The source turns +90 degrees about its y axis; in the engine's mirrored
    // (left-handed) frame the same turn on screen reads as a negative yaw.
    EXPECT_NEAR(fYaw, -45.0f, 0.01f);
    std::filesystem::remove_all(Dir);
}
