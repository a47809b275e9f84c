// Camera objects: an animated model that carries player 0's camera on one
// of its bones (the camera sits at the bone and looks along it, following
// the animation), and invisible volumes that only the game camera collides
// with (solid only inside the camera's own collision test).
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"

constexpr int32_t kSarvelCameraInstanceType = 1450;
constexpr int32_t kCameraCollisionType = 1050;
constexpr int32_t kAttachCameraMessage = 425;

class CSarvelCameraInstance : public CInstance_Game
{
  public:
    CSarvelCameraInstance();
    const char* GetLevelClassName() const override { return "CSarvelCameraInstance"; }

    void Init() override;
    void Update() override;
    void PostUpdate() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    // Player 0's camera to a bone (a bone the model lacks gives bone 0).
    void AttachCamera(int32_t p_nBone);
    // The camera's place from the bone's pose.
    void ReadPlacement();

    SVector3 m_vCameraPosition = {0, 0, 0};
    SVector3 m_vCameraTarget = {0, 0, 0};
    int32_t m_nCameraBone = -1;
};

class CCameraCollision : public CInstance_Game
{
  public:
    CCameraCollision();
    ~CCameraCollision() override;
    const char* GetLevelClassName() const override { return "CCameraCollision"; }

    void Init() override;

    static void EnableAll();
    static void DisableAll();
    static CCameraCollision* GetFirst();
    static void ForgetAll();

    CCameraCollision* m_pNextCameraCollision = nullptr;
};
