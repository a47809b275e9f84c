// The world's part of a level frame: the active list is taken afresh each
// frame and only its shown instances are sent for drawing.
#include <gtest/gtest.h>

#include <vector>

#include "app/world_frame.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

namespace
{
class CRecordedInstance : public CVantorInstance
{
  public:
    void UpdateVisual(uint32_t p_nFlags) override { m_anFlags.push_back(p_nFlags); }
    std::vector<uint32_t> m_anFlags;
};
} // namespace

TEST(WorldFrameTest, OnlyTheShownInstancesOfTheActiveListAreSubmitted)
{
    CVantorWorld World(nullptr);
    CRecordedInstance aInstances[3];
    World.m_apInstances.assign(3, nullptr);
    World.m_nInstanceCount = 3;
    for (uint32_t i = 0; i < 3; ++i)
    {
        aInstances[i].m_nId = 0x01000000u | i;
        World.m_apInstances[i] = &aInstances[i];
    }
    BeginWorldVisibility();
    // What the activity pass leaves: 0 and 1 active, 0 and 2 shown.
    aInstances[0].m_nFlags |= kVantorFlagVisible;
    aInstances[2].m_nFlags |= kVantorFlagVisible;
    World.m_pActiveList = &aInstances[0];
    aInstances[0].m_pNextActive = &aInstances[1];
    aInstances[1].m_pNextActive = nullptr;
    EXPECT_EQ(SubmitWorldInstances(), 1);
    EXPECT_EQ(aInstances[0].m_anFlags, std::vector<uint32_t>{kVisualSubmit});
    EXPECT_TRUE(aInstances[1].m_anFlags.empty());
    EXPECT_TRUE(aInstances[2].m_anFlags.empty()) << "shown but not active";
    // The next frame starts from an empty list.
    BeginWorldVisibility();
    EXPECT_EQ(World.m_pActiveList, nullptr);
    EXPECT_EQ(SubmitWorldInstances(), 0);
    // The instances are the test's, not the world's to delete.
    World.m_apInstances.assign(3, nullptr);
}
