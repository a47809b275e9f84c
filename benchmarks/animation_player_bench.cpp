// Characters animated per second: 200 render-instance players on a 20-bone
// skeleton, each with three layers (a looped body animation, a weighted
// upper-body layer on a subset of the bones and a half-weight overlay), every
// frame updated, evaluated to node and skinning matrices and their keys fired.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/animation_player.h"
#include "support/animation_file_writer.h"

using namespace SarvelEngine;

namespace
{
// Times whole frames of a small crowd against engine state it sets up itself: memory pools, name
// table, polygonal 0 and an animation store built in memory. Each owner holds the matrix pointers
// of one player, and each player draws its three layers from the one shared store. A frame
// advances the engine clock once, takes every player through Update, EvaluatePose and ProcessKeys
// in that order, then moves the frame pool to its next buffer. The teardown depends on the players
// and the store being gone before the pools are deleted.
constexpr int32_t kCharacters = 200;
constexpr int32_t kBones = 20;
constexpr int32_t kFrames = 31;

// Stands in for the instance a player animates. Model 0 is the polygonal that receives the
// hierarchy and skin below. The matrix slots are handed out as addresses of its own pointers, and
// the owner never frees what they point to.
class CBenchOwner : public IAnimPlayerOwner
{
  public:
    int32_t GetAnimModel() const override { return 0; }
    const SMatrix34& GetAnimWorldMatrix() const override { return m_World; }
    SMatrix34** GetAnimNodeMatrixSlot() override { return &m_pNodes; }
    SMatrix34** GetAnimSkinMatrixSlot() override { return &m_pSkin; }
    void OnAnimCustomKey(const SAnimCustomKey&, int32_t) override { ++m_nKeys; }
    SMatrix34 m_World = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    SMatrix34* m_pNodes = nullptr;
    SMatrix34* m_pSkin = nullptr;
    int64_t m_nKeys = 0;
};

std::vector<uint8_t> MakeStore(const std::vector<std::string>& p_aNames)
{
    AnimTest::SStoreDesc S;
    for (int32_t a = 0; a < 3; ++a)
    {
        AnimTest::SAnimDesc A;
        A.m_aNodes = p_aNames;
        A.m_aEntries.push_back({kFrames, 1.0f / 30.0f, 1.0f});
        for (int32_t b = 0; b < kBones; ++b)
        {
            std::vector<SQuaternion> aRot;
            std::vector<AnimTest::Vec3> aPos;
            for (int32_t f = 0; f < kFrames; ++f)
            {
                // The phase f + a + b shifts the swing by one sample per bone and per animation,
                // so neighbouring tracks differ. For a = 1, b = 2, f = 3 the angle is 0.3 *
                // sin(1.2), about 0.28.
                aRot.push_back(AnimTest::AxisAngle(0, 0, 1, 0.3f * std::sin(0.2f * float(f + a + b))));
                aPos.push_back({0.0f, 0.1f, 0.01f * float(f)});
            }
            AnimTest::AddTrack(A, e_AnimTrack_Position | e_AnimTrack_Rotation | e_AnimTrack_Packed, aRot, aPos, {});
        }
        // Four floats per frame, so 31 frames give 124 values.
        for (int32_t f = 0; f < kFrames; ++f)
            A.m_afSpheres.insert(A.m_afSpheres.end(), {0.0f, 1.0f, 0.0f, 2.0f});
        A.m_nChunkCount = 6;
        S.m_aAnims.push_back(A);
        // Pushed in step with m_aAnims, so that entry a of both lists belongs to the same
        // animation.
        S.m_aKeys.push_back({AnimTest::SCustomKey{0.5f, {'k'}}});
    }
    return AnimTest::WriteAnimStoreFile(S);
}

void BM_AnimationPlayerCharacters(benchmark::State& p_State)
{
    // The pools come first, and the end of the function takes everything down in the reverse
    // order.
    CreateLevelPool(32u * 1024 * 1024);
    CreateFramePool(8u * 1024 * 1024, 2);
    InitNameTable(0, 4096);
    InitPolygonals(4, 4);
    {
        // A skeleton of a spine chain with branches every fourth bone.
        std::vector<std::string> aNames;
        std::vector<const char*> aszNames;
        std::vector<int32_t> aIndex, aParent;
        for (int32_t b = 0; b < kBones; ++b)
            aNames.push_back("bone" + std::to_string(b));
        // A second loop, because c_str() pointers are only good once aNames has stopped growing: a
        // reallocation would move the strings.
        for (int32_t b = 0; b < kBones; ++b)
        {
            aszNames.push_back(aNames[size_t(b)].c_str());
            aIndex.push_back(b);
            // A parent always has a lower index than its child. Bone 0 is the root, bone 4 hangs
            // from 1, bone 5 from 4 and bone 8 from 5.
            aParent.push_back(b == 0 ? -1 : (b % 4 == 0 ? b - 3 : b - 1));
        }
        SHierarchyDesc Desc;
        Desc.m_nNodeCount = kBones;
        Desc.m_pszNames = aszNames.data();
        Desc.m_nNameCount = kBones;
        Desc.m_pnNameIndex = aIndex.data();
        Desc.m_pnParentNameIndex = aParent.data();
        GetPolygonal(0);
        SetPolygonalHierarchy(0, CreateHierarchy(Desc));
        std::vector<SMatrix34> aSkin(kBones, SMatrix34{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
        SetPolygonalSkin(0, kBones, aSkin.data(), nullptr);

        SarvelAnimStore Store;
        const std::vector<uint8_t> aBytes = MakeStore(aNames);
        ReadAnimStore(&Store, aBytes.data(), aBytes.size(), "bench.big");
        // Players keep a raw pointer to their owner, so owners live on the heap, where growth of
        // the vector does not move them. Being declared before the players, they are also
        // destroyed after them.
        std::vector<std::unique_ptr<CBenchOwner>> aOwners;
        std::vector<std::unique_ptr<CSarvelAnimPlayer>> aPlayers;
        ResetEngineClock();
        for (int32_t i = 0; i < kCharacters; ++i)
        {
            aOwners.push_back(std::make_unique<CBenchOwner>());
            auto p = std::make_unique<CSarvelAnimPlayer>();
            p->Init(-1, -1);
            p->SetOwner(aOwners.back().get());
            p->AddAnimSet(&Store, 0);
            p->CreateBlendRecords();
            // The second argument runs from 1.0 to 1.199 over the 200 players, so they do not all
            // ask for the same thing.
            p->PlayLooped(0, 1.0f + 0.001f * float(i), 0, 0, 1.0f);
            p->PlayLooped(1, 1.0f, 1, 4, 0.6f);
            p->PlayLooped(2, 0.5f, 2, 0, 0.5f);
            aPlayers.push_back(std::move(p));
        }
        for (auto _ : p_State)
        {
            AddEngineTime(1.0 / 60.0);
            for (int32_t i = 0; i < kCharacters; ++i)
            {
                // NextBuffer has moved the frame pool on since these pointers were filled, so last
                // frame's values are dropped before the update.
                aOwners[size_t(i)]->m_pNodes = aOwners[size_t(i)]->m_pSkin = nullptr;
                aPlayers[size_t(i)]->Update();
                aPlayers[size_t(i)]->EvaluatePose();
                aPlayers[size_t(i)]->ProcessKeys();
            }
            GetFramePool()->NextBuffer();
        }
        p_State.SetItemsProcessed(p_State.iterations() * kCharacters);
        p_State.SetLabel("characters of 20 bones, 3 layers");
    }
    // The block above has closed, so players, owners and store are already destroyed here.
    ShutdownPolygonals();
    ResetNameTable();
    delete g_pFramePool;
    g_pFramePool = nullptr;
    delete g_pLevelPool;
    g_pLevelPool = nullptr;
}
BENCHMARK(BM_AnimationPlayerCharacters)->Unit(benchmark::kMicrosecond);

} // namespace
