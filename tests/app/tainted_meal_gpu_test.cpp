// The sample level's carcass in the running game: the level script makes it
// a tainted meal, which draws the carcass's own model lying on the ground
// and its blood stains around it (the level's box is not drawn). Seen from
// the camera point south of it, the middle of the view shows the dark red
// of the stains and the open belly; with the instance left a plain object
// it shows the box on the ground. The spawn volume gets no walkers (they
// would come to eat at the carcass and hide it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"
#include "support/sample_level_capture.h"
#include "support/script_assembly.h"

namespace
{
// The sample level from the carcass's camera point, looking at the carcass;
// with p_bMeal false the script leaves the carcass a plain object.
bool CaptureCarcass(bool p_bMeal, const char* p_szShot, AppTest::SCapturedImage* p_pOut, std::string* p_pLog)
{
    std::string sSource = ReadSourceFile("data/Levels/Sample/door_volume.zsa");
    // No walkers in the volume: none comes to eat and hide the carcass.
    const std::string sSlots =
        "; five slots of walkers\n    push SPAWN_VOLUME\n    push NPC_WALKER\n    push 5\n";
    const size_t nSlots = sSource.find(sSlots);
    if (nSlots == std::string::npos)
        return false;
    sSource.replace(nSlots, sSlots.size(), "\n    push SPAWN_VOLUME\n    push NPC_WALKER\n    push 0\n");
    if (!p_bMeal)
    {
        const std::string sTyped = "    push MEAL_INSTANCE\n    push TYPE_TAINTED_MEAL\n";
        const size_t nTyped = sSource.find(sTyped);
        if (nTyped == std::string::npos)
            return false;
        sSource.replace(nTyped, sTyped.size(), "    push MEAL_INSTANCE\n    push TYPE_GAME_OBJECT\n");
    }
    sSource = AppTest::AimSampleScriptCamera(sSource, "MEAL_CAMERA", "MEAL_INSTANCE", 10);
    return !sSource.empty() && AppTest::CaptureSampleLevelWithScript(sSource, p_szShot, p_pOut, p_pLog);
}

// Dark red: blood on the ground or raw flesh.
bool IsBloodRed(const unsigned char* p)
{
    return p[0] >= 40 && p[0] > 2 * p[1] + 10 && p[0] > 2 * p[2] + 10;
}
} // namespace

TEST(TaintedMealLevelTest, TheCarcassIsDrawnWithItsModelAndItsStains)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::SCapturedImage Meal, Plain;
    std::string sMealLog, sPlainLog;
    ASSERT_TRUE(CaptureCarcass(true, "tainted_meal.png", &Meal, &sMealLog));
    ASSERT_TRUE(CaptureCarcass(false, "tainted_meal_none.png", &Plain, &sPlainLog));
    EXPECT_EQ(sMealLog.find("Impossible de charger ObjetCommun/Objects/Props/carcasse"), std::string::npos)
        << "the carcass's model does not load";
    EXPECT_EQ(sMealLog.find("Tainted meal 1000025: no model"), std::string::npos);
    ASSERT_EQ(Meal.m_nWidth, Plain.m_nWidth);
    ASSERT_EQ(Meal.m_nHeight, Plain.m_nHeight);
    // The middle third of the view: the stains and the belly are dark red
    // where the other run shows the box and the ground. How much of the
    // red shows varies with the stains' random sizes and the carcass lying
    // over the large one (800 to 1,100 pixels in runs here): a few hundred prove
    // them drawn, since the run without the meal has none.
    int nMeal = 0, nPlain = 0;
    for (int y = Meal.m_nHeight / 3; y < 2 * Meal.m_nHeight / 3; ++y)
        for (int x = Meal.m_nWidth / 3; x < 2 * Meal.m_nWidth / 3; ++x)
        {
            nMeal += IsBloodRed(Meal.At(x, y)) ? 1 : 0;
            nPlain += IsBloodRed(Plain.At(x, y)) ? 1 : 0;
        }
    const int nArea = (Meal.m_nWidth / 3) * (Meal.m_nHeight / 3);
    EXPECT_GT(nMeal, nArea / 100) << "no stains nor flesh where the carcass lies (" << nPlain
                                 << " without the meal)";
    EXPECT_LT(nPlain, nArea / 100);
    // The player stands out of this view: none of its prompts (the dark
    // box of the "Take" prompt, the item's picture above it) shows, neither
    // over the carcass nor elsewhere.
    int nPrompt = 0;
    for (int y = 0; y < Meal.m_nHeight; ++y)
        for (int x = 0; x < Meal.m_nWidth; ++x)
        {
            const unsigned char* p = Meal.At(x, y);
            nPrompt += std::abs(p[0] - 0x42) <= 2 && std::abs(p[1] - 0x0d) <= 2 && std::abs(p[2] - 0x06) <= 2 ? 1 : 0;
        }
    EXPECT_LT(nPrompt, 20) << "a prompt's box is drawn in a view without the player";
    // The carcass's own model stays in front of its large stain: the stain
    // is not drawn over the hide, whose pale pixels show amid the red.
    int nHide = 0;
    for (int y = Meal.m_nHeight / 3; y < 2 * Meal.m_nHeight / 3; ++y)
        for (int x = Meal.m_nWidth / 3; x < 2 * Meal.m_nWidth / 3; ++x)
        {
            const unsigned char* p = Meal.At(x, y);
            nHide += p[0] > 150 && p[1] > 110 && p[0] > p[2] + 30 ? 1 : 0;
        }
    EXPECT_GT(nHide, nArea / 200) << "the stain covers the carcass";
}
