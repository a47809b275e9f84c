// The game's look of the ground items: models only within draw distance of
// view 0's camera, and the pick-up highlight queued where the camera sees
// the item.

#include <gtest/gtest.h>

#include "app/gain_text.h"
#include "app/world_item_presenter.h"
#include "fx/shot_fx.h"
#include "script/object_descriptor.h"
#include "scene/camera/cameras.h"
#include "support/fixed_view_camera.h"
#include "platform/log.h"
#include "render/resources/resource_banks.h"
#include "support/resource_file_writer.h"
#include "ui/hud_widgets.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"
#include "ui/ui_recorder.h"

namespace
{
class WorldItemPresenterTest : public UiTest::RecorderTest
{
  protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        SetScreen(1280.0f, 720.0f, 2, 2);
        TestSupport::AimFixedViewCamera(&m_vEye, &m_vLook, 1280, 720);
    }
    void TearDown() override
    {
        TestSupport::ReleaseFixedViewCamera();
        UiTest::RecorderTest::TearDown();
    }
    SVector3 m_vEye = {0.0f, 100.0f, 0.0f};
    SVector3 m_vLook = {0.0f, 100.0f, 1000.0f};
};
} // namespace

TEST_F(WorldItemPresenterTest, ItemsNearTheCameraAreDrawnAndTheirHighlightSitsOverThem)
{
    OpenWorldItemPresenter();
    CGameWorldItemPresenter* pPresenter = GetWorldItemPresenter();
    ASSERT_NE(pPresenter, nullptr);
    SWorldItem Item;
    Item.m_nType = 100000; // no model: nothing to submit, still within reach
    Item.m_vCentre = {0.0f, 100.0f, 1000.0f};
    EXPECT_TRUE(pPresenter->DrawItem(Item));
    Item.m_vCentre = {0.0f, 100.0f, 4100.0f};
    EXPECT_FALSE(pPresenter->DrawItem(Item)) << "beyond the draw distance";

    m_aQuads.clear();
    pPresenter->ShowIndicator({0.0f, 100.0f, 1000.0f});
    ASSERT_EQ(m_aQuads.size(), 1u);
    EXPECT_EQ(m_aQuads[0].m_nTexture, GetSpriteRegion(kWorldItemHighlightRegion)->m_nTexture);
    EXPECT_EQ(m_aQuads[0].m_nListIndex, 8u);
    float afBounds[4];
    Bounds(m_aQuads[0], afBounds);
    EXPECT_NEAR((afBounds[0] + afBounds[2]) / 2.0f, 0.5f, 1e-3f);
    EXPECT_NEAR((afBounds[1] + afBounds[3]) / 2.0f, 0.5f, 1e-3f);
    for (const SOverlayVertex& v : m_aQuads[0].m_aVertices)
        EXPECT_EQ(v.m_nColor, 0xB4808080u) << "the neutral tint without a clock";

    CloseWorldItemPresenter();
    EXPECT_EQ(GetWorldItemPresenter(), nullptr);
}

namespace
{
SObjectDescriptor* g_pArmour = nullptr;
SObjectDescriptor* g_pWeapon = nullptr;
const SObjectDescriptor* LookUpItem(int32_t p_nItem)
{
    return p_nItem == 6 ? g_pArmour : p_nItem == 7 ? g_pWeapon : nullptr;
}
} // namespace

// How far each kind of ground item widens its model's sphere while drawn:
// a torch only at night, armour always, other items not.
TEST(WorldItemRadiusOffsetTest, TorchAtNightAndArmourWidenTheirSphere)
{
    SObjectDescriptor Armour, Weapon;
    Armour.m_nType = 20;
    Weapon.m_nType = 3;
    g_pArmour = &Armour;
    g_pWeapon = &Weapon;
    SetFxItemLookup(&LookUpItem);
    const int32_t nSavedTorch = g_nWorldItemTorchType;
    g_nWorldItemTorchType = 5;
    struct SCase
    {
        int32_t m_nItem;
        float m_fNight;
        float m_fOffset;
    } const aCases[] = {{5, 0.5f, 550.0f}, {5, 0.0f, -1.0f}, {6, 0.0f, 200.0f}, {6, 1.0f, 200.0f},
                        {7, 1.0f, -1.0f},  {8, 1.0f, -1.0f}, {-1, 1.0f, -1.0f}};
    for (const SCase& c : aCases)
        EXPECT_EQ(GetItemRadiusOffset(c.m_nItem, c.m_fNight), c.m_fOffset) << c.m_nItem << " " << c.m_fNight;
    g_nWorldItemTorchType = -2;
    EXPECT_EQ(GetItemRadiusOffset(-2, 1.0f), -1.0f) << "no torch known yet";
    g_nWorldItemTorchType = nSavedTorch;
    SetFxItemLookup(nullptr);
}

// A gain text's characters take the bank's codes: '+' and the digits are not
// glyph codes of their own (without a map they pass as they are).
TEST(GainTextCodesTest, ThePlainTextGoesThroughTheCharacterMap)
{
    SetErrorBoxEnabled(false);
    ResetResourceBanks();
    InstallResourceReaders(0, false);
    EXPECT_EQ(GetGainTextCodes(u"+12"), (std::vector<uint16_t>{'+', '1', '2', 0}));

    // Texts 0..66 and the map at 67 (0x20043): byte b has code 1000 + b.
    std::vector<ResourceWriter::SItem> aItems(68);
    for (size_t i = 0; i + 1 < aItems.size(); ++i)
        aItems[i].m_aPayload = ResourceWriter::BuildTextPayload({1});
    std::vector<uint16_t> aMap(256);
    for (int b = 0; b < 256; ++b)
        aMap[size_t(b)] = uint16_t(b == 0 ? 0 : 1000 + b);
    aItems.back().m_aPayload = ResourceWriter::BuildTextPayload(aMap);
    const std::vector<uint8_t> aFile = ResourceWriter::BuildResourceFile(aItems, ResourceWriter::SFileOptions());
    ASSERT_TRUE(ReadResourceMemory(aFile.data(), aFile.size(), 0xFFFFFFFFu, -1));
    ASSERT_TRUE(HasCharacterMap());
    EXPECT_EQ(GetGainTextCodes(u"+12"), (std::vector<uint16_t>{1000 + '+', 1000 + '1', 1000 + '2', 0}));
    EXPECT_EQ(GetGainTextCodes(u""), (std::vector<uint16_t>{0}));
    FreeResourceBank(0, 0xFFFFFFFFu);
    ResetResourceBanks();
}
