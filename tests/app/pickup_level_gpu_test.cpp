// The sample level's medical kit in the running game: the level script makes
// it a pickup, which is drawn with the kit's own model (the marker box it is
// placed on is not drawn) and finds its animation bank. Seen from the camera point south of it, the
// middle of the view is the kit; without the pickup it is the ground.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"
#include "support/sample_level_capture.h"
#include "support/script_assembly.h"

namespace
{
// The sample level from the kit's camera point, looking at the kit; with
// p_bPickup false the script leaves the kit's instance untyped.
bool CaptureKit(bool p_bPickup, const char* p_szShot, AppTest::SCapturedImage* p_pOut, std::string* p_pLog)
{
    std::string sSource = ReadSourceFile("data/Levels/Sample/door_volume.zsa");
    if (!p_bPickup)
    {
        const std::string sTyped = "    push PICKUP_INSTANCE\n    push TYPE_MEDIC_PICKUP\n";
        const size_t nTyped = sSource.find(sTyped);
        if (nTyped == std::string::npos)
            return false;
        sSource.replace(nTyped, sTyped.size(), "    push PICKUP_INSTANCE\n    push TYPE_GAME_OBJECT\n");
    }
    sSource = AppTest::AimSampleScriptCamera(sSource, "PICKUP_CAMERA", "PICKUP_INSTANCE", 10);
    return !sSource.empty() && AppTest::CaptureSampleLevelWithScript(sSource, p_szShot, p_pOut, p_pLog);
}

int ColourDistance(const unsigned char* a, const unsigned char* b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}
} // namespace

TEST(PickupLevelTest, TheMedicalKitIsDrawnWithItsOwnModel)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::SCapturedImage Kit, Ground;
    std::string sKitLog, sGroundLog;
    ASSERT_TRUE(CaptureKit(true, "pickup_kit.png", &Kit, &sKitLog));
    ASSERT_TRUE(CaptureKit(false, "pickup_none.png", &Ground, &sGroundLog));
    EXPECT_EQ(sKitLog.find("Impossible de charger ObjetCommun/Objets/Medic50/Compiled/Medic50.cmh"), std::string::npos)
        << "the kit's model does not load";
    // The medium kit plays the small kit's animation bank, which is built.
    EXPECT_EQ(sKitLog.find("mocapMedic25.big not found"), std::string::npos) << "the kit's bank is missing";
    ASSERT_EQ(Kit.m_nWidth, Ground.m_nWidth);
    ASSERT_EQ(Kit.m_nHeight, Ground.m_nHeight);
    // The middle of the view: the white case and its red cross where the
    // other run shows the ground.
    const int cx = Kit.m_nWidth / 2, cy = Kit.m_nHeight / 2;
    int nChanged = 0;
    for (int y = cy - 8; y < cy + 8; ++y)
        for (int x = cx - 8; x < cx + 8; ++x)
            nChanged += ColourDistance(Kit.At(x, y), Ground.At(x, y)) > 60 ? 1 : 0;
    EXPECT_GT(nChanged, 60) << "the kit is not drawn where it lies";
}
