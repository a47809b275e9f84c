// The aim camera: the framing blend and its curve, the normal distance by
// pitch, the look input (stick, smoothed mouse, invert), the recoil kick and
// its recovery, the recoil values by weapon, and the aim depth of field.
#include <gtest/gtest.h>

#include <cmath>

#include "game/player/perso_aim_camera.h"
#include "script/general_vars.h"
#include "script/object_descriptor.h"

namespace
{
constexpr float kFrame = 1.0f / 100.0f;

SPersoAimCameraInput Input(bool p_bAiming, float p_fDt = kFrame)
{
    SPersoAimCameraInput In;
    In.m_fDeltaTime = p_fDt;
    In.m_bAiming = p_bAiming;
    In.m_bReadInput = true;
    return In;
}

// Steps until the condition holds; the time it took (-1 when it never did
// within the limit).
template <typename F> float TimeUntil(CPersoAimCamera& p_rCam, const SPersoAimCameraInput& p_rIn, F p_fnDone)
{
    for (int i = 1; i <= 500; ++i)
    {
        p_rCam.Update(p_rIn);
        if (p_fnDone())
            return float(i) * p_rIn.m_fDeltaTime;
    }
    return -1.0f;
}
} // namespace

TEST(PersoAimCameraTest, TheFramingCurveAndTheNormalDistanceByPitch)
{
    const float aafCurve[][2] = {{0.0f, 0.0f}, {0.25f, 0.125f}, {0.5f, 0.5f}, {0.75f, 0.875f}, {1.0f, 1.0f},
                                 {-1.0f, 0.0f}, {2.0f, 1.0f},    {NAN, 0.0f}};
    for (const auto& C : aafCurve)
        EXPECT_FLOAT_EQ(CPersoAimCamera::FramingFactor(C[0]), C[1]) << C[0];
    const float aafDistance[][2] = {{35.0f, 300.0f}, {0.0f, 300.0f}, {-10.0f, 300.0f}, {-20.0f, 215.0f}, {-30.0f, 130.0f}};
    for (const auto& C : aafDistance)
        EXPECT_FLOAT_EQ(CPersoAimCamera::NormalDistance(C[0]), C[1]) << C[0];
    const float aafMouse[][2] = {{0.0f, 0.1f}, {25.0f, 0.55f}, {50.0f, 1.0f}, {75.0f, 2.0f}, {100.0f, 3.0f}};
    for (const auto& C : aafMouse)
        EXPECT_NEAR(CPersoAimCamera::MouseSensitivityCurve(C[0]), C[1], 1e-5f) << C[0];
}

TEST(PersoAimCameraTest, AimingFramesOverTheShoulderInASeventhOfASecondAndReleasingTakesHalfASecond)
{
    CPersoAimCamera Cam;
    Cam.Init();
    Cam.Update(Input(false));
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fDistance, 300.0f);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fLateral, -40.0f);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fHeight, 165.0f);
    const float fIn = TimeUntil(Cam, Input(true), [&] { return Cam.m_fAimBlend >= 1.0f; });
    EXPECT_NEAR(fIn, 1.0f / 7.0f, kFrame);
    EXPECT_TRUE(Cam.m_bPlayerAiming);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fDistance, 130.0f);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fLateral, -65.0f);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fHeight, 180.0f);
    EXPECT_FALSE(Cam.m_bAimBlending);
    // Half-way back the framing is at the curve's middle.
    float fOut = TimeUntil(Cam, Input(false), [&] { return Cam.m_fAimBlend <= 0.5f; });
    EXPECT_NEAR(fOut, 0.25f, kFrame);
    EXPECT_NEAR(Cam.m_Current.m_fDistance, 300.0f - 170.0f * CPersoAimCamera::FramingFactor(Cam.m_fAimBlend), 1e-3f);
    EXPECT_NEAR(Cam.m_Current.m_fDistance, 215.0f, 10.0f);
    EXPECT_TRUE(Cam.m_bAimBlending);
    fOut += TimeUntil(Cam, Input(false), [&] { return Cam.m_fAimBlend <= 0.0f; });
    EXPECT_NEAR(fOut, 0.5f, kFrame);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fDistance, 300.0f);
}

TEST(PersoAimCameraTest, TheStickTurnsTheCameraSlowerWhileAimingAndThePitchIsClamped)
{
    CPersoAimCamera Cam;
    Cam.Init();
    SPersoAimCameraInput In = Input(false, 0.1f);
    In.m_afLook[3] = 1.0f; // right, full
    Cam.Update(In);
    EXPECT_NEAR(Cam.m_Current.m_fYaw, -16.0f, 1e-4f);
    In.m_bAiming = true;
    Cam.Update(In);
    EXPECT_NEAR(Cam.m_Current.m_fYaw, -24.0f, 1e-4f);
    // Inside the dead zone nothing turns.
    In.m_afLook[3] = 0.2f;
    Cam.Update(In);
    EXPECT_NEAR(Cam.m_Current.m_fYaw, -24.0f, 1e-4f);
    // Up held: the pitch falls to -30, where the normal distance is the aim's.
    In = Input(false, 0.1f);
    In.m_afLook[0] = 1.0f;
    Cam.Update(In);
    EXPECT_NEAR(Cam.m_Current.m_fPitch, 3.0f, 1e-4f);
    for (int i = 0; i < 20; ++i)
        Cam.Update(In);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fPitch, kPersoPitchMin);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fDistance, 130.0f);
    // Inverted, the same stick raises it up to 35.
    In.m_bInvert = true;
    for (int i = 0; i < 20; ++i)
        Cam.Update(In);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fPitch, kPersoPitchMax);
    // Without input (inventory screen, input off) the stick is not read.
    In.m_bReadInput = false;
    In.m_bInvert = false;
    Cam.Update(In);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fPitch, kPersoPitchMax);
}

TEST(PersoAimCameraTest, TheMouseIsAveragedOverTheSmoothingWindow)
{
    const struct
    {
        int32_t m_nWindow;
        int32_t m_nFrames; // frames of movement before the still one
        float m_fYawAfterStill;
    } aCases[] = {
        {1, 10, 0.0f},            // not smoothed: the still frame adds nothing
        {5, 10, 10.0f * 0.16f * 4.0f / 5.0f},
        {100, 40, 10.0f * 0.16f * 29.0f / 30.0f}, // at most 30 frames
        {0, 10, 0.0f},            // a window below one frame is one frame
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_nWindow);
        CPersoAimCamera Cam;
        Cam.m_nSmoothMouseFrames = C.m_nWindow;
        SPersoAimCameraInput In = Input(false);
        In.m_fMouseDx = 10.0f;
        for (int i = 0; i < C.m_nFrames; ++i)
            Cam.Update(In);
        const float fYaw = Cam.m_Current.m_fYaw;
        In.m_fMouseDx = 0.0f;
        Cam.Update(In);
        EXPECT_NEAR(Cam.m_Current.m_fYaw - fYaw, C.m_fYawAfterStill, 1e-4f);
    }
    // Aiming halves the factor; the options' sensitivity scales it.
    CPersoAimCamera Cam;
    Cam.m_nSmoothMouseFrames = 1;
    SPersoAimCameraInput In = Input(true);
    In.m_fMouseDy = 10.0f;
    In.m_fMouseFactor = 3.0f;
    Cam.Update(In);
    EXPECT_NEAR(Cam.m_Current.m_fPitch, 11.0f + 10.0f * 0.08f * 3.0f, 1e-4f);
}

TEST(PersoAimCameraTest, AShotKicksThePitchAndTheYawAndTheyRecover)
{
    CPersoAimCamera Cam;
    Cam.Init();
    int nDraws = 0;
    Cam.m_Random = [&] { ++nDraws; return 7000; }; // above 5000: the yaw kicks to +1
    SPersoAimCameraInput In = Input(true);
    In.m_bHasWeapon = true;
    In.m_Recoil = {2.0f, 0.5f, 6.0f, 6.0f};
    bool bShot = true;
    In.m_pShot = &bShot;
    const float fPitch0 = 11.0f, fYaw0 = 0.0f;
    float fLowest = fPitch0, fHighestYaw = fYaw0;
    for (int i = 0; i < 100; ++i)
    {
        Cam.Update(In);
        fLowest = std::min(fLowest, Cam.m_Current.m_fPitch);
        fHighestYaw = std::max(fHighestYaw, Cam.m_Current.m_fYaw);
    }
    EXPECT_FALSE(bShot) << "the camera took the shot";
    EXPECT_EQ(nDraws, 1);
    // 3 x recoil Y degrees up (the pitch falls), 3 x recoil X to the side.
    EXPECT_NEAR(fPitch0 - fLowest, 6.0f, 0.3f);
    EXPECT_NEAR(fHighestYaw - fYaw0, 1.5f, 1.0f);
    EXPECT_FALSE(Cam.m_Recoil.m_bPitchRunning);
    EXPECT_FALSE(Cam.m_Recoil.m_bYawRunning);
    EXPECT_NEAR(Cam.m_Current.m_fPitch, fPitch0, 1e-3f) << "back where it was";
    EXPECT_NEAR(Cam.m_Current.m_fYaw, fYaw0, 1e-3f);
    // A weapon without sideways recoil draws no sense; one without upward
    // recoil does not kick the pitch.
    In.m_Recoil = {0.0f, 0.0f, 6.0f, 6.0f};
    bShot = true;
    Cam.Update(In);
    EXPECT_EQ(nDraws, 1);
    EXPECT_FALSE(Cam.m_Recoil.m_bPitchRunning);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fPitch, fPitch0);
}

TEST(PersoAimCameraTest, ReleasingTheAimDuringAKickLeavesTheCameraWhereTheKickLeftIt)
{
    CPersoAimCamera Cam;
    Cam.Init();
    SPersoAimCameraInput In = Input(true);
    In.m_bHasWeapon = true;
    In.m_Recoil = {4.0f, 0.0f, 4.0f, 4.0f};
    bool bShot = true;
    In.m_pShot = &bShot;
    for (int i = 0; i < 20; ++i)
        Cam.Update(In);
    const float fKicked = Cam.m_Current.m_fPitch;
    EXPECT_NEAR(fKicked, 11.0f - 5.0f, 1e-3f);
    In.m_bAiming = false;
    for (int i = 0; i < 100; ++i)
        Cam.Update(In);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fPitch, fKicked);
    EXPECT_FLOAT_EQ(Cam.m_Recoil.m_fPitchKickLeft, 0.0f);
    // A shot fired without aiming is dropped: the next aim does not kick.
    bShot = true;
    Cam.Update(In);
    EXPECT_FALSE(bShot);
    In.m_bAiming = true;
    Cam.Update(In);
    EXPECT_FLOAT_EQ(Cam.m_Current.m_fPitch, fKicked);
}

TEST(PersoAimCameraTest, RecoilValuesComeFromTheTuningByWeaponType)
{
    ResetGeneralVars();
    for (int i = 376; i < 404; ++i)
        GetGeneralVarTable()[i].m_fValue = float(i);
    const struct
    {
        int32_t m_nType;
        bool m_bAutoFire;
        bool m_bCrossbow;
        float m_fFirst; // recoil Y; the three others follow it
    } aCases[] = {
        {e_ItemType_Gun, false, false, 376.0f}, {e_ItemType_Gun, true, false, 400.0f},
        {e_ItemType_Ak47, true, false, 388.0f}, {e_ItemType_Snipe, false, false, 392.0f},
        {e_ItemType_Snipe, false, true, 384.0f}, {e_ItemType_Shotgun, false, false, 396.0f},
        {e_ItemType_Bow, false, false, 380.0f}, {e_ItemType_Batte, false, false, 0.0f},
        {e_ItemType_Chainsaw, false, false, 0.0f},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_nType);
        SObjectDescriptor Item;
        Item.m_nType = C.m_nType;
        Item.m_bAutoFire = C.m_bAutoFire;
        Item.m_bCrossbowSkill = C.m_bCrossbow;
        const SPersoRecoilValues V = GetRecoilValues(&Item);
        EXPECT_FLOAT_EQ(V.m_fRecoilY, C.m_fFirst);
        EXPECT_FLOAT_EQ(V.m_fRecoverX, C.m_fFirst > 0.0f ? C.m_fFirst + 3.0f : 0.0f);
    }
    EXPECT_FLOAT_EQ(GetRecoilValues(nullptr).m_fRecoilY, 0.0f);
    ResetGeneralVars();
}

TEST(PersoAimCameraTest, TheDepthOfFieldBlendsFromTheDefaultsToTheWeaponsAimProfile)
{
    const SPersoAimProfile Rifle = GetAimProfile(2, true);
    const SPersoAimProfile None = BlendAimProfile(Rifle, 0.0f);
    EXPECT_FLOAT_EQ(None.m_fFieldOfView, 50.0f);
    EXPECT_EQ(None.m_nFarMaxBlur, 4000);
    EXPECT_FLOAT_EQ(None.m_fFocusRange, 1450.0f);
    const SPersoAimProfile Full = BlendAimProfile(Rifle, 1.0f);
    EXPECT_FLOAT_EQ(Full.m_fFieldOfView, 38.0f);
    EXPECT_FLOAT_EQ(Full.m_fFocusDistance, 2200.0f);
    EXPECT_EQ(Full.m_nNearMaxBlur, 1200);
    const SPersoAimProfile Half = BlendAimProfile(Rifle, 0.5f);
    EXPECT_FLOAT_EQ(Half.m_fFieldOfView, 44.0f);
    EXPECT_EQ(Half.m_nFarMaxBlur, 3000);
    EXPECT_FLOAT_EQ(Half.m_fFarVisible, 0.25f);
}
