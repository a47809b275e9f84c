// One effects frame of a fight with fire: 20 characters burning on ten bones
// each (flames drawn, darkening, their fire loops) and a flamethrower stream
// aimed through them (its four families, the damage flames' sweep of the
// characters), the particle pools aged and drawn into the frame's draw list;
// next to filling as many quads as the frame keeps live into a plain array.
#include <benchmark/benchmark.h>

#include <vector>

#include "fx/character_fx.h"
#include "fx/flamethrower_fx.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "network/net_msg_damage.h"
#include "render/device/viewports.h"
#include "render/engine/draw_list.h"
#include "render/engine/mixed_allocator.h"
#include "script/gameplay/loop_sound_table.h"

namespace
{
constexpr int kCharacters = 20;
constexpr int kFireBones = 10;
constexpr float kStep = 1.0f / 60.0f;

// A character standing in a row across the stream; bone i is i x 18 units
// above its feet.
class CBurningCharacter final : public IFxCharacter
{
  public:
    int32_t FindFxBone(const char* p_szName) const override
    {
        return p_szName[0] == 'b' && p_szName[1] >= '0' && p_szName[1] <= '9' && p_szName[2] == '\0'
                   ? p_szName[1] - '0'
                   : -1;
    }
    SMatrix34 GetFxBoneMatrix(int32_t p_nBone) const override
    {
        return {{{1, 0, 0, m_vAt.x}, {0, 1, 0, m_vAt.y + 18.0f * float(p_nBone)}, {0, 0, 1, m_vAt.z}}};
    }
    SVector3 GetFxPosition() const override { return m_vAt; }
    const float* GetFxFollowedPoint() const override { return &m_vAt.x; }
    float GetFxHeight() const override { return 180.0f; }
    float GetFxRadius() const override { return 40.0f; }
    bool IsFxVisible() const override { return true; }
    int32_t GetFxInstanceId() const override { return m_nId; }
    float* GetFxColour() override { return m_afColour; }

    SVector3 m_vAt = {0, 0, 0};
    int32_t m_nId = 0;
    float m_afColour[4] = {1, 1, 1, 1};
};

// Open ground: nothing stops the stream; the hits are counted.
class COpenWorld final : public IFxFlameWorld
{
  public:
    SFxSegmentHit CollideSegment(const SVector3&, const SVector3&) override { return {}; }
    bool IsOwnedHere(int32_t) override { return true; }
    float GetFlamethrowerDamage(int32_t, int32_t) override { return 30.0f; }
    void DamageCharacter(IFxCharacter&, const SNetMsgDamage&) override { ++m_nHits; }
    void FlameStopsOnObject(int32_t, SNetMsgDamage&) override {}
    int32_t FindOutFire(const SVector3&) override { return -1; }
    void LightFire(int32_t) override {}
    int64_t m_nHits = 0;
};

CBurningCharacter s_aCharacters[kCharacters];
int32_t CharacterCount()
{
    return kCharacters;
}
IFxCharacter* Character(int32_t p_nIndex)
{
    return &s_aCharacters[p_nIndex];
}

// The scene, set up on the engine's globals and given back on leaving.
class CBurningScene
{
  public:
    CBurningScene() : m_List(1, 0)
    {
        using namespace SarvelEngine;
        m_pSavedPool = g_pFramePool;
        m_pSavedList = g_pDrawList;
        m_pSavedLoops = g_pLoopSoundTable;
        g_pFramePool = nullptr;
        m_bReady = CreateFramePool(8u * 1024 * 1024, 2);
        g_pDrawList = &m_List;
        g_pLoopSoundTable = &m_Loops;
        g_pFxFlameWorld = &m_World;
        GetFxCharacterList() = {&CharacterCount, &Character};
        EnableViewport(0);
        m_rPools.MakeCurrent();
        m_rPools.Clear();
        FillFxAngleTables();
        ResetFireSoundCount();
        static const char* const s_apBones[kFireBones] = {"b0", "b1", "b2", "b3", "b4",
                                                          "b5", "b6", "b7", "b8", "b9"};
        for (int i = 0; i < kCharacters; ++i)
        {
            // Two rows of ten, 300 and 500 units ahead of the nozzle.
            s_aCharacters[i].m_vAt = {float(i % 10) * 80.0f - 360.0f, -100.0f, i < 10 ? 300.0f : 500.0f};
            s_aCharacters[i].m_nId = 100 + i;
            m_aFires[i].m_pOwner = &s_aCharacters[i];
            for (const char* szBone : s_apBones)
                m_aFires[i].AddBone(szBone, 1.0f);
            m_aFires[i].Ignite();
        }
        m_Stream.Reset();
        g_fFxTimeStep = kStep;
        // Two seconds for the stream and the flames to fill the pools.
        for (int i = 0; i < 120; ++i)
            Step();
    }
    ~CBurningScene()
    {
        using namespace SarvelEngine;
        for (SCharacterFireFx& rFire : m_aFires)
            rFire.Reset();
        m_Stream.Reset();
        m_rPools.Clear();
        ResetFireSoundCount();
        g_fFxTimeStep = 0.0f;
        GetFxCharacterList() = {};
        g_pFxFlameWorld = nullptr;
        g_pLoopSoundTable = m_pSavedLoops;
        g_pDrawList = m_pSavedList;
        delete g_pFramePool;
        g_pFramePool = m_pSavedPool;
    }
    CBurningScene(const CBurningScene&) = delete;
    CBurningScene& operator=(const CBurningScene&) = delete;

    // One frame: the characters' fires, the stream, the pools, the next lists.
    void Step()
    {
        for (SCharacterFireFx& rFire : m_aFires)
            rFire.Update(true);
        m_Stream.Update({0, 0, 0}, {0, 0, 1}, 1, 3);
        m_rPools.Update();
        m_List.NextFrame();
        SarvelEngine::g_pFramePool->NextBuffer();
    }
    int32_t LiveParticles() const
    {
        return m_rPools.GetLiveCount(e_FxPool_Particle) + m_rPools.GetLiveCount(e_FxPool_Timed);
    }

    bool m_bReady = false;
    COpenWorld m_World;

  private:
    SarvelEngine::CMixedAllocator* m_pSavedPool = nullptr;
    SarvelEngine::CDrawList* m_pSavedList = nullptr;
    CLoopSoundTable* m_pSavedLoops = nullptr;
    SarvelEngine::CDrawList m_List;
    CLoopSoundTable m_Loops;
    CFxParticlePools& m_rPools = GetFxParticlePools();
    SCharacterFireFx m_aFires[kCharacters];
    SFlamethrowerFx m_Stream;
};

// How many particles and records the scene keeps live, once measured.
int32_t s_nLiveParticles = 0;

void BM_FxBurningCharactersFrame(benchmark::State& p_State)
{
    CBurningScene Scene;
    if (!Scene.m_bReady)
    {
        p_State.SkipWithError("no frame pool");
        return;
    }
    s_nLiveParticles = Scene.LiveParticles();
    for (auto _ : p_State)
        Scene.Step();
    p_State.counters["live_particles"] = double(Scene.LiveParticles());
    p_State.counters["hits"] = double(Scene.m_World.m_nHits);
    p_State.SetItemsProcessed(p_State.iterations() * Scene.LiveParticles());
}
BENCHMARK(BM_FxBurningCharactersFrame);

// The peer: as many quads as the scene keeps live, written into a plain array.
void BM_PlainQuadFillBurning(benchmark::State& p_State)
{
    if (s_nLiveParticles == 0)
    {
        CBurningScene Scene;
        s_nLiveParticles = Scene.m_bReady ? Scene.LiveParticles() : 0;
    }
    const size_t nCount = size_t(s_nLiveParticles > 0 ? s_nLiveParticles : 1);
    std::vector<SFxDrawVertex> aVertices(nCount * 4);
    std::vector<SVector3> aPositions(nCount);
    for (size_t i = 0; i < nCount; ++i)
        aPositions[i] = {float(i % 40), float(i / 40), 10.0f};
    for (auto _ : p_State)
    {
        for (size_t i = 0; i < nCount; ++i)
        {
            SVector3& P = aPositions[i];
            P.y += 0.01f;
            for (size_t k = 0; k < 4; ++k)
            {
                SFxDrawVertex& v = aVertices[i * 4 + k];
                v.m_fX = P.x + ((k & 2) != 0 ? 0.5f : -0.5f);
                v.m_fY = P.y + (k == 1 || k == 2 ? 0.5f : -0.5f);
                v.m_fZ = P.z;
                v.m_nColor = 0xFFFFFFFFu;
                v.m_fU = float(k >> 1);
                v.m_fV = float(k & 1);
            }
        }
        benchmark::DoNotOptimize(aVertices.data());
        benchmark::ClobberMemory();
    }
    p_State.counters["live_particles"] = double(nCount);
    p_State.SetItemsProcessed(p_State.iterations() * int64_t(nCount));
}
BENCHMARK(BM_PlainQuadFillBurning);
} // namespace
