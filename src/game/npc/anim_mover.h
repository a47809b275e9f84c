// Root motion for the kinds that walk with their animation: a mover model
// plays the same move animation as the character, and the displacement of
// its mover bone between two refreshes is how far the character walks.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

class CCharacterMessage;

// The mover model the bone mover reads: a render instance with its own
// animation player. The game gives the engine one; tests give a scripted
// pose.
class IAnimMoverModel
{
  public:
    virtual ~IAnimMoverModel() = default;
    // Loads the model and its animation bank; false when either is missing.
    virtual bool Load(const char* p_szModel, const char* p_szAnimations, int32_t p_nOption) = 0;
    // Node index of the named bone, -1 when the model has none.
    virtual int32_t FindNode(const char* p_szName) = 0;
    // Places the instance (position, facing direction, scale).
    virtual void Place(const SVector3& p_rPosition, const SVector3& p_rFacing, float p_fScale) = 0;
    // Resets the player and plays the animation with the blend.
    virtual void Play(int32_t p_nAnimation, float p_fBlend) = 0;
    // Evaluates the pose now and gives the node's world matrix.
    virtual SMatrix34 EvaluateNode(int32_t p_nNode) = 0;
    // Changes once per engine frame: the pose is evaluated at most once per
    // value.
    virtual int32_t FrameStamp();
};

class CAnimMover
{
  public:
    CAnimMover() = default;
    explicit CAnimMover(std::unique_ptr<IAnimMoverModel> p_pModel) : m_pInstance(std::move(p_pModel)) {}

    // False when the model is missing (the mover then stands still).
    bool Init(const char* p_szModel, const char* p_szAnimations, const char* p_szBone, int32_t p_nOption);
    void StartAt(CCharacterMessage* p_pCharacter, int32_t p_nAnimation, float p_fBlend);
    void GetDisplacement(SVector3* p_pOut);
    void GetPosition(SVector3* p_pOut);
    void GetAxis(SVector3* p_pOut);
    float GetSpeed();

    std::unique_ptr<IAnimMoverModel> m_pInstance;
    bool m_bLoaded = false;
    int32_t m_nBone = 0;
    SVector3 m_vPrevious = {0, 0, 0};
    SVector3 m_vCurrent = {0, 0, 0};
    int32_t m_nAxis = 1;
    float m_fAxisScale = 1.0f;
    SVector3 m_vAxis = {0, 0, 0};

  private:
    void Refresh();
    int32_t m_nStamp = 0;
    bool m_bStampValid = false;
};

// The bone and animation option every root-motion kind uses.
inline constexpr const char* k_szMoverBone = "SK_Mover";
inline constexpr int32_t k_nMoverAnimOption = 52;
