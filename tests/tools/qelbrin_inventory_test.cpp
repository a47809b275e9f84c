// The headless inventory driver's scripted steps with the shipped data.
#include <gtest/gtest.h>

#include <string>

#include "inventory_demo.h"
#include "platform/data_paths.h"

// Most expected strings join a step's heading to the grid row below it, so a row counts only
// directly after its own step. The amounts follow from the limits: 5 MEDIKIT against a stack of 3
// leave x3 in the grid, and 100 taken from 150 leave x50.
TEST(InventoryDriver, PrintsTheGridAfterEachScriptedStep)
{
    std::string sOut;
    ASSERT_TRUE(RunInventoryDemo(QELBRIN_DATA_DIR, &sOut)) << sOut;
    // Clears the data root so that later tests in this process start without one.
    SetDataRoot(nullptr);
    std::printf("%s", sOut.c_str());
    for (const char* pszLine :
         {"== pick up 5 MEDIKIT (stack limit 3)\n*MEDIKIT x3 | .", "== combined\n*AMMO_BOW_STD x35 | AMMO_BOW_FIRE x25 | JERRYCAN_EMPTY x1 | .",
          "== use held 2 s on FRESH_MEAT at a fire\n*COOKED_MEAT x1 | .",
          "== dismantled\n*JERRYCAN_FULL_GASOLINE x1 | WEAPON_PART_COMPRESSOR x1 | JERRYCAN_FULL_GASOLINE x1 | "
          "JERRYCAN_33_PERCENT_GASOLINE x1 | .",
          "offered 100 of 150\n== the partner took the offer\n*AMMO_HANDMADE_GUNS x50 | .",
          "save block: 736 bytes, read back whole, grid identical"})
        EXPECT_NE(sOut.find(pszLine), std::string::npos) << pszLine;
    // The third bag is not consumed: 36 slots, one bag left.
    EXPECT_NE(sOut.find("== MONKEY_BAG used\n*MONKEY_BAG x1 | ."), std::string::npos);
    EXPECT_NE(sOut.rfind("slots 36"), std::string::npos);
}
