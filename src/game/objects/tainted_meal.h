// Tainted meals: animal carcasses lying on the ground with blood stains
// round them and flies over them, which draw zombies. A spawn volume that
// holds a meal sends its walkers to it; each walker eating at it (within
// 300 units) counts as an eater for the frame, and the more eaters, the
// faster the eating sounds come: every 3 s for one or two, 2.5, 2 and
// 1.5 s for three to five, every second from six on. A meal is placed at a
// random point of its polyline when the level starts and lies along the
// ground with a random heading.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/instance_game.h"

constexpr int32_t kTaintedMealType = 1622;
constexpr int32_t kTaintedMealStains = 3;
constexpr int32_t kTaintedMealFliesSound = 153;
constexpr int32_t kTaintedMealFirstEatSound = 454;
constexpr float kTaintedMealEatRadius = 300.0f;
// The carcass's model, and the stains' textures of the global bank: the
// large one under the carcass, and the five the small ones are drawn from.
constexpr const char* kTaintedMealModel = "ObjetCommun/Objects/Props/carcasse/Compiled/carcasse.cmh";
constexpr int32_t kTaintedMealLargeStainTexture = 65552;
constexpr int32_t kTaintedMealStainTextures[] = {65556, 65557, 65558, 65559, 65544};

struct SMealStain
{
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vDirection = {0, -1, 0};
    int32_t m_nTexture = 65556;
    float m_fSize = 50.0f;
    float m_fAngle = 0.0f;
    bool m_bFlag = false;
};

// What a meal asks of the effects: a stain decal drawn this frame (the
// colour as alpha, red, green, blue from the high byte down), and whether a
// sphere is in view 0. Without them no stain is drawn.
struct STaintedMealHooks
{
    std::function<void(const SMealStain&, uint32_t)> m_fnDrawStain;
    std::function<bool(const SVector3&, float)> m_fnSphereInView;
    // Starts the flies' loop sound at a point (sound, volume, audible range).
    std::function<void(int32_t, const SVector3&, float, float)> m_fnLoopSound;
};
STaintedMealHooks& GetTaintedMealHooks();

class CTaintedMeal : public CInstance_Game
{
  public:
    explicit CTaintedMeal(bool p_bWithVirtualBase = true);
    ~CTaintedMeal() override;

    void Init() override;
    void LateUpdate() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    const char* GetLevelClassName() const override { return "CTaintedMeal"; }

    // The visual flags the meal passes on: without its quests it is not
    // submitted for drawing (the pose is still evaluated).
    uint32_t VisualFlags(uint32_t p_nFlags) const;

    // One zombie eats here this frame.
    void AddEater() { ++m_nEaters; }
    // The interval between eating sounds for a number of eaters (0: none).
    static float EatSoundInterval(int32_t p_nEaters);
    // The step of the eating sounds (before the eaters are counted again).
    void UpdateEatSounds(float p_fFrameTime);

    static CTaintedMeal* GetFirst();
    CTaintedMeal* GetNext() const { return m_pNext; }

    float m_fStainAngle = 0.0f;
    int32_t m_nEaters = 0;
    float m_fEatSoundTimer = 0.0f;
    SMealStain m_aStains[kTaintedMealStains];

  private:
    CTaintedMeal* m_pNext = nullptr;
};

void RegisterTaintedMeals();
