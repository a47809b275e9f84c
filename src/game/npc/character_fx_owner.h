#pragma once

// A character as its effects see it: bones, points, visibility and the
// model's look, answered by the character it belongs to.

#include "fx/character_fx.h"

class CCharacterMessage;

class CCharacterFxOwner : public IFxCharacter
{
  public:
    explicit CCharacterFxOwner(CCharacterMessage& p_rCharacter) : m_rCharacter(p_rCharacter) {}

    int32_t FindFxBone(const char* p_szName) const override;
    SMatrix34 GetFxBoneMatrix(int32_t p_nBone) const override;
    SVector3 GetFxPosition() const override;
    const float* GetFxFollowedPoint() const override;
    float GetFxHeight() const override;
    float GetFxRadius() const override;
    SVector3 GetFxGroundPoint() const override;
    SVector3 GetFxChestPoint() const override;
    bool IsFxVisible() const override;
    bool IsFxAlive() const override;
    int32_t GetFxInstanceId() const override;
    void EvaluateFxPose() override;
    float* GetFxColour() override;
    void SetFxLightFlash(float p_fPercent, const float* p_pColour, float p_fBloom) override;
    void ClearFxLightFlash() override;
    void SetFxTransparencyType(float p_fValue) override;
    SCharacterRainSplash* GetFxRainSplash() override;

    CCharacterMessage& GetCharacter() const { return m_rCharacter; }

  private:
    CCharacterMessage& m_rCharacter;
};

// Hands the level's active characters to the effects.
void InstallCharacterFxList();
