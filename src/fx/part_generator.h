#pragma once

// A level object that emits a steady stream of particles (steam, sparks,
// smoke, spray) from a point along a direction taken from its model. It stays
// inert until the level script configures it with messages 1550 to 1553 and
// emits only while its sphere is in a view, at most one particle per frame.

#include <cstdint>

#include "game/objects/instance_game.h"
#include "platform/vector3.h"

struct SFxParticle;

// Level-object factory type of the generator.
constexpr int32_t kPartGeneratorFactoryType = 1702;
// The render flag bits its start clears, then sets.
constexpr uint32_t kPartGeneratorRenderFlagsCleared = 0x2B6u;
constexpr uint32_t kPartGeneratorRenderFlagsSet = 0x549u;

class CFX_PartGenerator : public CInstance_Game
{
  public:
    CFX_PartGenerator();
    // Takes its settings off the debug overlay (message 1553 put them there).
    ~CFX_PartGenerator() override;
    // The factory's start: the base start, its render flags, then the emitter from the model
    // (InitEmitter with the world vertices 0 and 1 of the model's first mesh
    // flagged 1; the instance's position and no direction without one).
    void Init() override;
    // The emission point is the first vertex of the model's first emitting
    // mesh, the direction runs from it toward the second vertex (kept as is
    // when of length 0). Emission off, every setting 0.
    void InitEmitter(const SVector3& p_vFirstVertex, const SVector3& p_vSecondVertex);
    void Update() override;
    // 1550 (texture, additive, frequency, life, speed, sizes, widening),
    // 1551 (opacity, fade-in, fade-out), 1552 (colour), 1553 (debug overlay
    // variables); other codes go to the base object.
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    const char* GetLevelClassName() const override { return "CFX_PartGenerator"; }

    SVector3 m_vEmitPosition = {0, 0, 0};
    SVector3 m_vEmitDirection = {0, 0, 0};
    int32_t m_nTextureId = -1;
    float m_fEmitTimer = 0.0f;
    float m_fFrequency = 0.0f;
    bool m_bAdditive = false;
    float m_fLifeTime = 0.0f; // hundredths of a second
    float m_fSpeed = 0.0f;
    float m_fStartSize = 0.0f;
    float m_fEndSize = 0.0f;
    float m_fWidening = 0.0f;
    float m_fAlpha = 0.0f;
    float m_fFadeIn = 0.0f;
    float m_fFadeOut = 0.0f;
    int32_t m_anColor[3] = {0, 0, 0};
    float m_fVisibleRadius = 0.0f;
};

// The particles' own step (size, fade, motion).
void UpdateGeneratorParticle(SFxParticle* p_pParticle);

// Which engine views see a sphere; tests replace it (null restores the engine's).
using PFN_FxSphereViewMask = uint32_t (*)(const float p_afCentre[3], float p_fRadius);
void SetFxGeneratorViewTest(PFN_FxSphereViewMask p_pfnTest);
// The view mask of a sphere through that test (the effects' objects share it).
uint32_t FxSphereViewMask(const float p_afCentre[3], float p_fRadius);

// Registers the builders of the effects' level objects (the particle
// generator, 1702, and the water sprayer, 1701) with the level-object factory.
void RegisterFxLevelObjects();
