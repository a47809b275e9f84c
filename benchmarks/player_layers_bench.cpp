// The animation of a co-op scene per frame: four players on the player's
// 34-bone skeleton, each with the seven layers a player aiming on the move
// blends (walk, run, two directional aim poses, the aim straight and up, an
// upper-body action), and 200 characters on a 24-bone skeleton with three
// layers, every one updated, posed and skinned (node and skinning matrices).
// Its peer is the floor of that arithmetic: the same keys read, the same
// rotations unpacked and interpolated, the same layer blends and matrix
// products, written as plain loops over arrays laid out for them, without
// the animation player's queues, track look-ups and fades.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/animation_file.h"
#include "scene/animation/animation_player.h"
#include "support/animation_file_writer.h"

using namespace SarvelEngine;

namespace
{
constexpr int32_t kPlayers = 4;
constexpr int32_t kCharacters = 200;
constexpr int32_t kPlayerBones = 34;
constexpr int32_t kCharacterBones = 24;
constexpr int32_t kPlayerLayers = 14;
constexpr int32_t kAnims = 4;
constexpr int32_t kFrames = 31;
constexpr float kFrameRate = 30.0f;
// 31 keys span 30 intervals, so at 30 frames a second a loop lasts exactly one second.
constexpr float kDuration = float(kFrames - 1) / kFrameRate;
constexpr double kStep = 1.0 / 60.0;

// One layer of a body: its layer, animation, speed and weight.
struct SLayerPlan
{
    int32_t m_nLayer;
    int32_t m_nAnim;
    float m_fSpeed;
    float m_fWeight;
};
// Entries are in blending order. The first must be layer 0, because FloorBody fills its working
// pose from it before anything is blended on top. Animation numbers must stay below kAnims. Both
// benchmarks play these same tables.
constexpr SLayerPlan kPlayerPlan[] = {{0, 0, 1.0f, 1.0f},  {1, 1, 1.0f, 0.5f}, {2, 2, 1.0f, 0.6f}, {4, 3, 1.0f, 0.4f},
                                      {6, 2, 0.5f, 0.9f},  {7, 3, 0.5f, 0.3f}, {9, 1, 1.5f, 0.5f}};
constexpr SLayerPlan kCharacterPlan[] = {{0, 0, 1.0f, 1.0f}, {1, 1, 1.0f, 0.6f}, {2, 2, 0.5f, 0.5f}};

// MakeStore and SFlatKeys both take their keys from here and from KeyPosition, which keeps the two
// benchmarks on the same data. The angle swings between -0.3 and 0.3 about z; animation, bone and
// frame only shift its phase.
SQuaternion KeyRotation(int32_t a, int32_t b, int32_t f)
{
    return AnimTest::AxisAngle(0, 0, 1, 0.3f * std::sin(0.2f * float(f + a + b)));
}

AnimTest::Vec3 KeyPosition(int32_t a, int32_t b, int32_t f)
{
    return {0.01f * float(a), 0.1f + 0.001f * float(b), 0.01f * float(f)};
}

std::vector<uint8_t> MakeStore(const std::vector<std::string>& p_aNames)
{
    AnimTest::SStoreDesc S;
    const int32_t nBones = int32_t(p_aNames.size());
    for (int32_t a = 0; a < kAnims; ++a)
    {
        AnimTest::SAnimDesc A;
        A.m_aNodes = p_aNames;
        A.m_fFrameRate = kFrameRate;
        A.m_aEntries.push_back({kFrames, 1.0f / kFrameRate, kDuration});
        for (int32_t b = 0; b < nBones; ++b)
        {
            std::vector<SQuaternion> aRot;
            std::vector<AnimTest::Vec3> aPos;
            for (int32_t f = 0; f < kFrames; ++f)
            {
                aRot.push_back(KeyRotation(a, b, f));
                aPos.push_back(KeyPosition(a, b, f));
            }
            // The rotations are stored packed, so the animation player has to unpack them, as the
            // floor does with the words from PackAnimRotation.
            AnimTest::AddTrack(A, e_AnimTrack_Position | e_AnimTrack_Rotation | e_AnimTrack_Packed, aRot, aPos, {});
        }
        // Four floats for each frame, 124 per animation.
        for (int32_t f = 0; f < kFrames; ++f)
            A.m_afSpheres.insert(A.m_afSpheres.end(), {0.0f, 1.0f, 0.0f, 2.0f});
        A.m_nChunkCount = 6;
        S.m_aAnims.push_back(A);
        S.m_aKeys.push_back({});
    }
    return AnimTest::WriteAnimStoreFile(S);
}

// A spine chain with a branch every fourth bone.
int32_t ParentOf(int32_t b)
{
    // Bone 4 hangs from bone 1, bone 8 from bone 5, and the bones between follow their
    // predecessor. A parent's number is always lower than its child's; FloorBody needs this to
    // build the node matrices in one pass.
    return b == 0 ? -1 : (b % 4 == 0 ? b - 3 : b - 1);
}

const SMatrix34 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// A skeleton's model: its hierarchy and skinning offsets (a small shift each).
void MakeModel(int32_t p_nModel, int32_t p_nBones, std::vector<std::string>* p_pNames)
{
    std::vector<const char*> aszNames;
    std::vector<int32_t> aIndex, aParent;
    // The model number is part of the name, so the two skeletons share no bone names: m0_bone1 and
    // m1_bone1. The list must come in empty, since the next loop reads it from index 0.
    for (int32_t b = 0; b < p_nBones; ++b)
        p_pNames->push_back("m" + std::to_string(p_nModel) + "_bone" + std::to_string(b));
    // A second loop, because the pointers from c_str() may only be taken once the list has stopped
    // growing: a reallocation moves the strings and can leave earlier pointers dangling.
    for (int32_t b = 0; b < p_nBones; ++b)
    {
        aszNames.push_back((*p_pNames)[size_t(b)].c_str());
        aIndex.push_back(b);
        aParent.push_back(ParentOf(b));
    }
    SHierarchyDesc Desc;
    Desc.m_nNodeCount = p_nBones;
    Desc.m_pszNames = aszNames.data();
    Desc.m_nNameCount = p_nBones;
    Desc.m_pnNameIndex = aIndex.data();
    Desc.m_pnParentNameIndex = aParent.data();
    GetPolygonal(p_nModel);
    SetPolygonalHierarchy(p_nModel, CreateHierarchy(Desc));
    std::vector<SMatrix34> aSkin(size_t(p_nBones), kIdentity);
    // SFlatKeys repeats this offset, -0.1 times the bone number along y; change both together or
    // the two sides no longer compute the same matrices.
    for (int32_t b = 0; b < p_nBones; ++b)
        aSkin[size_t(b)].m_af[1][3] = -0.1f * float(b);
    SetPolygonalSkin(p_nModel, p_nBones, aSkin.data(), nullptr);
}

// Stands in for a game object: it tells the animation player which model to pose and where it
// stands, and offers two pointers for the resulting matrices. The slots are returned by address so
// that the pointers themselves can be set from outside.
class CBenchOwner : public IAnimPlayerOwner
{
  public:
    explicit CBenchOwner(int32_t p_nModel) : m_nModel(p_nModel) {}
    int32_t GetAnimModel() const override { return m_nModel; }
    const SMatrix34& GetAnimWorldMatrix() const override { return m_World; }
    SMatrix34** GetAnimNodeMatrixSlot() override { return &m_pNodes; }
    SMatrix34** GetAnimSkinMatrixSlot() override { return &m_pSkin; }
    void OnAnimCustomKey(const SAnimCustomKey&, int32_t) override {}
    int32_t m_nModel;
    SMatrix34 m_World = kIdentity;
    SMatrix34* m_pNodes = nullptr;
    SMatrix34* m_pSkin = nullptr;
};

// The engine set up with the two skeletons and their animation stores.
class CEngineScope
{
  public:
    // The pools come first and the name table and polygonals next, then the models and last the
    // stores, whose tracks go by the bone names MakeModel filled in. The clock is reset so that
    // each run starts from the same time.
    CEngineScope()
    {
        CreateLevelPool(32u * 1024 * 1024);
        CreateFramePool(16u * 1024 * 1024, 2);
        InitNameTable(0, 4096);
        InitPolygonals(4, 4);
        std::vector<std::string> aPlayer, aCharacter;
        MakeModel(0, kPlayerBones, &aPlayer);
        MakeModel(1, kCharacterBones, &aCharacter);
        const std::vector<uint8_t> aPlayerBytes = MakeStore(aPlayer);
        const std::vector<uint8_t> aCharacterBytes = MakeStore(aCharacter);
        ReadAnimStore(&m_PlayerStore, aPlayerBytes.data(), aPlayerBytes.size(), "player.big");
        ReadAnimStore(&m_CharacterStore, aCharacterBytes.data(), aCharacterBytes.size(), "character.big");
        ResetEngineClock();
    }
    ~CEngineScope()
    {
        // The stores are cleared by hand because members are destroyed only after this body has
        // run, and by then the polygonals, name table and pools are gone.
        m_PlayerStore.Clear();
        m_CharacterStore.Clear();
        ShutdownPolygonals();
        ResetNameTable();
        delete g_pFramePool;
        // Benchmark may call a function several times to settle its iteration count, so the
        // globals must not keep pointing at deleted pools between two scopes.
        g_pFramePool = nullptr;
        delete g_pLevelPool;
        g_pLevelPool = nullptr;
    }
    SarvelAnimStore m_PlayerStore;
    SarvelAnimStore m_CharacterStore;
};

void BM_PlayersAndCharactersAnimated(benchmark::State& p_State)
{
    // Declaration order matters at the end: the animation players are destroyed first, then their
    // owners, and the engine with its pools last.
    CEngineScope Engine;
    std::vector<std::unique_ptr<CBenchOwner>> aOwners;
    std::vector<std::unique_ptr<CSarvelAnimPlayer>> aPlayers;
    for (int32_t i = 0; i < kPlayers + kCharacters; ++i)
    {
        const bool bPlayer = i < kPlayers;
        // The first four bodies use model 0 with the player store, the other 200 model 1 with the
        // character store. Model and store must match, as the bone names differ.
        aOwners.push_back(std::make_unique<CBenchOwner>(bPlayer ? 0 : 1));
        auto p = std::make_unique<CSarvelAnimPlayer>();
        p->Init(bPlayer ? kPlayerLayers : -1, -1);
        // The owner is held through a unique_ptr, so this raw address stays good while aOwners
        // grows.
        p->SetOwner(aOwners.back().get());
        p->AddAnimSet(bPlayer ? &Engine.m_PlayerStore : &Engine.m_CharacterStore, 0);
        p->CreateBlendRecords();
        if (bPlayer)
            for (const SLayerPlan& L : kPlayerPlan)
                p->PlayLooped(L.m_nAnim, L.m_fSpeed, L.m_nLayer, -1, L.m_fWeight);
        else
            for (const SLayerPlan& L : kCharacterPlan)
                p->PlayLooped(L.m_nAnim, L.m_fSpeed, L.m_nLayer, -1, L.m_fWeight);
        aPlayers.push_back(std::move(p));
    }
    for (auto _ : p_State)
    {
        // The clock moves once per frame, before any body is updated, so all 204 are posed for the
        // same moment.
        AddEngineTime(kStep);
        for (size_t i = 0; i < aPlayers.size(); ++i)
        {
            // No body enters a frame with the matrix pointers of the frame before.
            aOwners[i]->m_pNodes = aOwners[i]->m_pSkin = nullptr;
            aPlayers[i]->Update();
            aPlayers[i]->EvaluatePose();
        }
        benchmark::DoNotOptimize(aOwners.back()->m_pSkin);
        // The pool was created with two buffers. The switch comes after all bodies are posed and
        // the last skin pointer has been read.
        GetFramePool()->NextBuffer();
    }
    p_State.SetItemsProcessed(p_State.iterations() * (kPlayers + kCharacters));
    p_State.SetLabel("4 players of 34 bones, 7 layers; 200 characters of 24 bones, 3 layers");
}
BENCHMARK(BM_PlayersAndCharactersAnimated)->Unit(benchmark::kMicrosecond);

// ---- the floor ----

// One skeleton's keys as the arithmetic reads them: per animation, per bone,
// per frame, the packed rotation's two words and the position.
struct SFlatKeys
{
    int32_t m_nBones = 0;
    // Both arrays are filled in the order animation, bone, frame, which FloorBody's index
    // arithmetic must match. For 34 bones, animation 1, bone 2, frame 3 is key (1 * 34 + 2) * 31 +
    // 3 = 1119, so its words start at 2238 and its position at 3357.
    std::vector<uint32_t> m_anRotation; // [anim][bone][frame][2]
    std::vector<float> m_afPosition;    // [anim][bone][frame][3]
    std::vector<int32_t> m_anParent;
    std::vector<SMatrix34> m_aSkinOffsets;

    explicit SFlatKeys(int32_t p_nBones) : m_nBones(p_nBones)
    {
        for (int32_t a = 0; a < kAnims; ++a)
            for (int32_t b = 0; b < p_nBones; ++b)
                for (int32_t f = 0; f < kFrames; ++f)
                {
                    uint32_t nA = 0, nB = 0;
                    PackAnimRotation(KeyRotation(a, b, f), &nA, &nB);
                    m_anRotation.push_back(nA);
                    m_anRotation.push_back(nB);
                    const AnimTest::Vec3 P = KeyPosition(a, b, f);
                    m_afPosition.insert(m_afPosition.end(), {P[0], P[1], P[2]});
                }
        for (int32_t b = 0; b < p_nBones; ++b)
        {
            m_anParent.push_back(ParentOf(b));
            SMatrix34 M = kIdentity;
            M.m_af[1][3] = -0.1f * float(b);
            m_aSkinOffsets.push_back(M);
        }
    }
};

// Expands the quaternion into a rotation matrix, which holds only for unit length, and puts the
// position in the fourth column. A quarter turn about z (w = z = 0.7071) gives the rows {0, -1,
// 0}, {1, 0, 0}, {0, 0, 1}.
void PoseMatrix(const SBonePose& p, SMatrix34* p_pOut)
{
    const SQuaternion& q = p.m_Rotation;
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    const float R[3][3] = {{1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)},
                           {2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)},
                           {2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)}};
    for (int r = 0; r < 3; ++r)
    {
        // Scaling by column applies the scale along the bone's own axes, before the rotation.
        for (int c = 0; c < 3; ++c)
            p_pOut->m_af[r][c] = R[r][c] * p.m_afScale[c];
        p_pOut->m_af[r][3] = p.m_afPosition[r];
    }
}

// One body's frame: each layer sampled at its time and blended in, then the
// node and skinning matrices.
template <size_t N>
void FloorBody(const SFlatKeys& K, const SLayerPlan (&p_aPlan)[N], double p_fNow, const SMatrix34& p_rWorld,
               SBonePose* p_pWork, SBonePose* p_pLayer, SMatrix34* p_pNodes, SMatrix34* p_pSkin)
{
    for (const SLayerPlan& L : p_aPlan)
    {
        // The remainder makes the layer loop. At time 0.9 and speed 1.5 the layer is at 1.35,
        // which wraps to 0.35; that is frame 10.5, so keys 10 and 11 are mixed half and half.
        const float t = float(std::fmod(p_fNow * double(L.m_fSpeed), double(kDuration)));
        const float f = t * kFrameRate;
        // Rounding to float can bring the time up to the full duration, giving frame 30. The two
        // limits then keep both keys on the last frame instead of reading into the next bone's.
        const int32_t k = std::min(int32_t(f), kFrames - 1);
        const int32_t k1 = std::min(k + 1, kFrames - 1);
        const float w = f - float(k);
        // Layer 0, or a layer of practically full weight, overwrites the working pose directly.
        // Any other is sampled into p_pLayer and blended afterwards.
        const bool bReplace = L.m_nLayer == 0 || L.m_fWeight >= 0.999f;
        SBonePose* pOut = bReplace ? p_pWork : p_pLayer;
        for (int32_t b = 0; b < K.m_nBones; ++b)
        {
            const size_t nKey = (size_t(L.m_nAnim) * size_t(K.m_nBones) + size_t(b)) * kFrames;
            const uint32_t* r = &K.m_anRotation[nKey * 2];
            const float* p = &K.m_afPosition[nKey * 3];
            SBonePose& P = pOut[b];
            P.m_Rotation = AnimSlerp(UnpackAnimRotation(r[2 * k], r[2 * k + 1]),
                                     UnpackAnimRotation(r[2 * k1], r[2 * k1 + 1]), w);
            for (int c = 0; c < 3; ++c)
            {
                P.m_afPosition[c] = p[3 * k + c] * (1 - w) + p[3 * k1 + c] * w;
                P.m_afScale[c] = 1.0f;
            }
        }
        // Each layer is blended over the result of those before it, so the order of the plan
        // changes the pose.
        if (!bReplace)
            for (int32_t b = 0; b < K.m_nBones; ++b)
                BlendBonePose(&p_pWork[b], p_pWork[b], p_pLayer[b], L.m_fWeight);
    }
    for (int32_t b = 0; b < K.m_nBones; ++b)
    {
        SMatrix34 Local;
        PoseMatrix(p_pWork[b], &Local);
        const int32_t nParent = K.m_anParent[size_t(b)];
        // The parent's node matrix is already final here because parents have lower numbers. Bone
        // 0 has none and takes the world matrix.
        MultiplyMatrix34(&p_pNodes[b], nParent >= 0 ? &p_pNodes[nParent] : &p_rWorld, &Local);
        MultiplyMatrix34(&p_pSkin[b], &p_pNodes[b], &K.m_aSkinOffsets[size_t(b)]);
    }
}

void BM_PlayersAndCharactersFloor(benchmark::State& p_State)
{
    const SFlatKeys Player(kPlayerBones), Character(kCharacterBones);
    // One pair of scratch poses serves every body, since layer 0 overwrites the working pose each
    // time. They are sized for the 34-bone skeleton; characters use the first 24 entries.
    std::vector<SBonePose> aWork(kPlayerBones), aLayer(kPlayerBones);
    // Every body writes to its own range, 4 * 34 + 200 * 24 = 4936 matrices in each array.
    std::vector<SMatrix34> aNodes(size_t(kPlayers * kPlayerBones + kCharacters * kCharacterBones));
    std::vector<SMatrix34> aSkin(aNodes.size());
    double fNow = 0.0;
    for (auto _ : p_State)
    {
        fNow += kStep;
        size_t nAt = 0;
        // nAt runs on through both loops, so the first character's matrices begin at 136, just
        // after the players'.
        for (int32_t i = 0; i < kPlayers; ++i, nAt += kPlayerBones)
            FloorBody(Player, kPlayerPlan, fNow, kIdentity, aWork.data(), aLayer.data(), &aNodes[nAt], &aSkin[nAt]);
        for (int32_t i = 0; i < kCharacters; ++i, nAt += kCharacterBones)
            FloorBody(Character, kCharacterPlan, fNow, kIdentity, aWork.data(), aLayer.data(), &aNodes[nAt],
                      &aSkin[nAt]);
        benchmark::DoNotOptimize(aSkin.data());
        // Makes the compiler treat the matrices as read, so it cannot drop the stores that
        // produced them.
        benchmark::ClobberMemory();
    }
    p_State.SetItemsProcessed(p_State.iterations() * (kPlayers + kCharacters));
    p_State.SetLabel("the same keys, blends and matrices as plain loops");
}
BENCHMARK(BM_PlayersAndCharactersFloor)->Unit(benchmark::kMicrosecond);

} // namespace
