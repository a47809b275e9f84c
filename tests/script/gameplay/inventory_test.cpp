// The inventory with the shipped item catalogue and recipes, carried by the
// stand-in owner: stacking, hands and links, crafting, sources, dismantling,
// offers, use, the screen, quick use and the save block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/data_paths.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session_queries.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"
#include "script/text_data_files.h"

namespace
{

// Stands in for the level session behind the inventory's global queries. A test changes m_aFlags,
// m_nViewMode or m_bBrankel directly and the next query sees it, so perks can be switched on in
// the middle of a test, between two calls on the same inventory.
class CFlagSession : public ILevelSessionQueries
{
  public:
    int32_t GetPlayerCount() override { return 2; }
    bool IsCheckpointLocked() override { return false; }
    // Returning false without writing the matrix tells the caller that there is no rotation to
    // read, so the output must not be used after this answer.
    bool GetFirstPlayerRotation(float[3][3]) override { return false; }
    bool HasPlayerFlag(int32_t, uint32_t p_nFlag) override { return m_aFlags.count(p_nFlag) != 0; }
    int32_t GetViewMode() override { return m_nViewMode; }
    bool IsBrankelDifficulty() override { return m_bBrankel; }
    std::set<uint32_t> m_aFlags;
    int32_t m_nViewMode = 0;
    bool m_bBrankel = false;
};

// An owner whose options ask for the debug start inventory.
class CDebugOwner : public CInventoryOwner
{
  public:
    // The save test uses this owner to have ReadSave accept a stack far past its catalogue limit,
    // which the same call refuses for a plain CInventoryOwner.
    bool IsDebugStartInventory() override { return true; }
};

// Gives a test the shipped catalogue, a session whose flags it controls and an empty inventory of
// 25 slots for player 0. The catalogue is loaded and released around each test, which is why tests
// that edit a descriptor, such as m_nMaxSlots or m_bChainUse, do not put the old value back.
class InventoryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The order matters: the data root has to be set before the text files are read from it,
        // and the catalogue, recipes and session queries are all in place before the inventory is
        // built.
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        ASSERT_NE(g_pObjectDescriptorManager, nullptr);
        ASSERT_NE(g_pRecipeBook, nullptr);
        SetLevelSessionQueries(&m_Session);
        // The draw recorder is global and would still hold the calls of the test that ran before,
        // which would upset tests that count recorded draws.
        GetInventoryDrawRecorder()->Clear();
        m_pInventory = std::make_unique<CInventory>(0, &m_Owner);
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the inventory goes while the catalogue and the session queries
        // still exist, and the global query pointer is taken back before m_Session, which it
        // points to, is destroyed.
        m_pInventory.reset();
        SetLevelSessionQueries(nullptr);
        ReleaseTextDataFiles();
        SetDataRoot(nullptr);
    }
    // Looks an item up by its catalogue name. The check is an EXPECT because gtest's ASSERT macros
    // return without a value and so cannot be used in a function that returns one; an unknown name
    // is reported and its negative index is still passed on to the test.
    static int32_t Item(const char* p_pszName)
    {
        const int32_t n = g_pObjectDescriptorManager->FindByName(p_pszName);
        EXPECT_GE(n, 0) << p_pszName;
        return n;
    }
    // Adds up units over all slots in use, not stacks: 60 arrows in one slot and 5 in another
    // count as 65. Empty slots are skipped before their item is compared.
    int32_t CountOf(const char* p_pszName) const
    {
        int32_t n = 0;
        const int32_t nItem = Item(p_pszName);
        for (int32_t i = 0; i < m_pInventory->GetSlotCount(); ++i)
            if (!m_pInventory->GetSlot(i).IsEmpty() && m_pInventory->GetSlot(i).m_nItem == nItem)
                n += m_pInventory->GetSlot(i).m_nCount;
        return n;
    }
    // Every empty slot gets a full stack of the item.
    void Fill(const char* p_pszName)
    {
        // Writes the stacks straight into the slots instead of calling AddItem, so no hand is
        // filled, no weapon is linked and the selection does not move. Slots already in use keep
        // their contents, so a test places its own items first and then fills the rest.
        const int32_t nItem = Item(p_pszName);
        const int32_t nLimit = g_pObjectDescriptorManager->GetDescriptor(nItem)->m_nStackLimit;
        for (int32_t i = 0; i < m_pInventory->GetSlotCount(); ++i)
        {
            SInventoryItem& r = m_pInventory->GetSlot(i);
            if (r.IsEmpty())
            {
                // Clearing first resets the fields not set below, so nothing left from an earlier
                // item stays in the slot.
                r.Clear();
                r.m_nItem = nItem;
                r.m_nCount = nLimit;
            }
        }
        // Direct writes bypass the inventory's own bookkeeping, so the flag behind IsEmpty has to
        // be brought up to date by hand.
        m_pInventory->UpdateEmptyFlag();
    }
    // One frame of the context use with the use goal held.
    void HoldFrame(bool p_bDown)
    {
        // Both lists are rebuilt on each call, so a frame with p_bDown false counts as a release.
        // Goal 32 is put in the held list and not in the pressed list. The time that passes is
        // m_Owner.m_fFrameTime, which the test sets beforehand.
        m_Owner.m_anDown.clear();
        m_Owner.m_anPressed.clear();
        if (p_bDown)
            m_Owner.m_anDown.push_back(32);
        m_pInventory->UpdateContextUse();
    }

    // The session and the owner are declared before the inventory, which is built with the owner's
    // address. Members are destroyed in reverse order, so both outlive it even without the reset
    // in TearDown.
    CFlagSession m_Session;
    CInventoryOwner m_Owner;
    std::unique_ptr<CInventory> m_pInventory;
};

// Covers how AddItem picks a slot and what it reports. With a limit of 3, adding 5 medikits
// returns true and leaves 3 in slot 0; the other two are held nowhere, so a true result does not
// mean that the whole count was placed.
TEST_F(InventoryTest, StackingKeepsTheLimitAndFillsPartStacksFirst)
{
    CInventory& r = *m_pInventory;
    ASSERT_EQ(g_pObjectDescriptorManager->GetDescriptor(Item("MEDIKIT"))->m_nStackLimit, 3);
    EXPECT_TRUE(r.AddItem(Item("MEDIKIT"), 5));
    EXPECT_EQ(r.GetSlot(0).m_nCount, 3);
    EXPECT_EQ(CountOf("MEDIKIT"), 3);
    EXPECT_EQ(r.GetSelectedSlot(), 0); // the first item of an empty bag is selected

    // A part-filled stack is filled before the preferred empty slot; later
    // adds leave the selection alone.
    ASSERT_TRUE(r.AddItem(Item("FABRIC"), 2, 5));
    // The preferred slot 9 loses to the part-filled stack: the 2 units in slot 5 become 2 + 3 = 5
    // and slot 9 stays empty.
    EXPECT_TRUE(r.AddItem(Item("FABRIC"), 3, 9));
    EXPECT_EQ(r.GetSlot(5).m_nCount, 5);
    EXPECT_TRUE(r.GetSlot(9).IsEmpty());
    EXPECT_EQ(r.GetSelectedSlot(), 0);

    // One full stack with at most one stack allowed: -2 even with room.
    SObjectDescriptor* pKit = g_pObjectDescriptorManager->GetDescriptor(Item("MEDIKIT"));
    // The descriptor is changed in the loaded catalogue, so the one full medikit stack already
    // uses up the allowed number of slots although 23 slots are still empty.
    pKit->m_nMaxSlots = 1;
    EXPECT_FALSE(r.AddItem(Item("MEDIKIT"), 1));
    EXPECT_EQ(r.GetLastAddResult(), -2);
    EXPECT_FALSE(r.AddItem(Item("FABRIC"), 0)); // nothing to place
    // AddItemSpread returns what it could not place. The slot limit lets nothing in, so all 4
    // units come back.
    EXPECT_EQ(r.AddItemSpread(Item("MEDIKIT"), 4), 4);

    // The molotov perk doubles the stack.
    const SObjectDescriptor* pMolotov = g_pObjectDescriptorManager->GetDescriptor(Item("MOLOTOV"));
    // The plain limit is read before the flag is set, so the check compares the two answers and
    // does not depend on the catalogue's number.
    const int32_t nLimit = r.GetStackLimit(pMolotov);
    m_Session.m_aFlags.insert(29);
    EXPECT_EQ(r.GetStackLimit(pMolotov), 2 * nLimit);
}

// Checks by a balance of units that spreading neither loses nor duplicates any. The test runs
// without flag 29, so the molotov limit is the plain 20.
TEST_F(InventoryTest, SpreadingKeepsEveryUnitItPlaces)
{
    // Units arriving from outside fill the slots in order; an empty slot
    // before a part-filled stack takes its share itself.
    const struct
    {
        // Filling in slot order, the first case has 19 in slot 1 and spreads 40: slot 0 takes 20,
        // slot 1 takes the 1 it lacks and slot 2 takes 19. In the second, slots 0 to 3 take 80
        // units, slot 4 goes from 5 to 20 and slot 5 takes the last 5.
        int32_t m_nPartSlot, m_nPartCount, m_nSpread;
    } aCases[] = {{1, 19, 40}, {4, 5, 100}, {0, 19, 40}, {2, 1, 1}};
    for (const auto& c : aCases)
    {
        // A new owner and inventory for each case keep the molotovs of one case out of the next
        // case's sum.
        CInventoryOwner Owner;
        CInventory r(0, &Owner);
        const int32_t nMolotov = Item("MOLOTOV");
        ASSERT_TRUE(r.AddItem(nMolotov, c.m_nPartCount, c.m_nPartSlot));
        const int32_t nLeft = r.AddItemSpread(nMolotov, c.m_nSpread);
        int32_t nHeld = 0;
        for (int32_t i = 0; i < r.GetSlotCount(); ++i)
        {
            if (!r.GetSlot(i).IsEmpty())
            {
                EXPECT_EQ(r.GetSlot(i).m_nItem, nMolotov);
                EXPECT_LE(r.GetSlot(i).m_nCount, 20);
                nHeld += r.GetSlot(i).m_nCount;
            }
        }
        // The balance is checked apart from the leftover, so a failure shows whether units
        // vanished or were merely turned away. For the first case, 59 held and 0 left must equal
        // 19 + 40.
        EXPECT_EQ(nHeld + nLeft, c.m_nPartCount + c.m_nSpread) << c.m_nPartSlot << " " << c.m_nPartCount;
        EXPECT_EQ(nLeft, 0);
    }
}

// Using a bag (action 100) spends it and enlarges the inventory from 25 slots to 30 and then to
// 36. At 36 a further use does nothing, and the bag must not be spent.
TEST_F(InventoryTest, GrowsToThirtyThenThirtySixAndTheThirdBagStays)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("MONKEY_BAG"), 3));
    // Each row holds the slot count and the bags left after one use. The last two rows are alike
    // because the third use is refused, and Grow called directly afterwards says the same.
    const int32_t anExpected[3][2] = {{30, 2}, {36, 1}, {36, 1}};
    for (const auto& e : anExpected)
    {
        r.OnMenuAction(0, 100, -1);
        EXPECT_EQ(r.GetSlotCount(), e[0]);
        EXPECT_EQ(CountOf("MONKEY_BAG"), e[1]);
    }
    EXPECT_FALSE(r.Grow());
}

// Follows the hands and the links between weapons and ammunition through adding, relinking and
// clearing. Set 0 stands for the melee hand and set 1 for the ranged hand.
TEST_F(InventoryTest, HandsAndAmmunitionLinks)
{
    CInventory& r = *m_pInventory;
    // The first ranged weapon picked up is equipped and current.
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_47"), 1)); // a hand-made gun
    EXPECT_EQ(r.GetEquippedSlot(), 0);
    EXPECT_EQ(r.GetRangedSlot(), 0);
    EXPECT_EQ(r.GetWeaponSet(), 1);
    // Choosing a set whose hand is empty is refused and must leave the current set as it was, or
    // the player would end up with no weapon.
    EXPECT_FALSE(r.SelectWeaponSet(0)); // no melee hand
    EXPECT_EQ(r.GetWeaponSet(), 1);

    // Ammunition links itself to the weapon; a later weapon takes the last
    // stack, a relink the first.
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 10));
    EXPECT_EQ(r.GetSlot(0).m_nLinkedSlot, 1);
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 10, 4)); // into the part stack
    EXPECT_EQ(r.GetSlot(1).m_nCount, 20);
    SObjectDescriptor* pAmmo = g_pObjectDescriptorManager->GetDescriptor(Item("AMMO_HANDMADE_GUNS"));
    const int32_t nLimit = pAmmo->m_nStackLimit;
    // The limit is lowered for a single call so that the 20 rounds in slot 1 count as a full stack
    // and the next 5 have to open a second stack in slot 4. It is put back at once, so the later
    // steps run with the shipped limit.
    pAmmo->m_nStackLimit = 20;
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 5, 4));
    pAmmo->m_nStackLimit = nLimit;
    ASSERT_EQ(r.GetSlot(4).m_nCount, 5);
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_49"), 1, 6));
    EXPECT_EQ(r.GetSlot(6).m_nLinkedSlot, 4);
    // The link is cut by hand so that the value checked next can only come from RelinkWeapons. It
    // finds slot 1 before slot 4, whereas picking the weapon up had linked it to slot 4.
    r.GetSlot(6).m_nLinkedSlot = -1;
    r.RelinkWeapons();
    EXPECT_EQ(r.GetSlot(6).m_nLinkedSlot, 1);

    // Clearing the ammunition unlinks and relinks to what is left.
    r.GetSlot(0).m_nMagazineCount = 3;
    // Slot 0 was linked to slot 1, so clearing slot 1 moves the link to the remaining stack in
    // slot 4. The 3 rounds set just before show that the magazine is emptied as part of this.
    r.ClearSlot(1);
    EXPECT_EQ(r.GetSlot(0).m_nLinkedSlot, 4);
    EXPECT_EQ(r.GetSlot(0).m_nMagazineCount, 0);
}

// With both a gun and a bow loaded, EquipBestWeapon takes the bow; once a bat is present it takes
// the bat. The items land in slots 0 to 3 in the order they are added, so the bow is in slot 2.
TEST_F(InventoryTest, BestWeaponPrefersTheBatThenTheBowWithArrows)
{
    CInventory& r = *m_pInventory;
    m_Owner.m_fTorchTime = 10.0f; // a lit torch keeps the hands from equipping on pick-up
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_47"), 1));
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 10));
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_11"), 1)); // a bow
    ASSERT_TRUE(r.AddItem(Item("AMMO_BOW_STD"), 10));
    EXPECT_TRUE(r.EquipBestWeapon());
    EXPECT_EQ(r.GetEquippedSlot(), 2);
    EXPECT_EQ(r.GetCurrentWeaponSlot(), 2) << "the bow's set is the current one";
    int32_t nBat = -1;
    // The bat is searched for by type and subtype, so the test does not depend on a catalogue
    // name. The torch is left out because it has rules of its own for the hand, and the search
    // stops at the first match.
    for (int32_t i = 0; i < g_pObjectDescriptorManager->GetCount() && nBat < 0; ++i)
    {
        const SObjectDescriptor* p = g_pObjectDescriptorManager->GetDescriptor(i);
        if (p->m_nType == e_ItemType_Batte && p->m_nSubType == 0 && i != Item("TORCH"))
            nBat = i;
    }
    ASSERT_GE(nBat, 0);
    ASSERT_TRUE(r.AddItem(nBat, 1, 7));
    EXPECT_TRUE(r.EquipBestWeapon());
    EXPECT_EQ(r.GetEquippedSlot(), 7);
    EXPECT_EQ(r.GetCurrentWeaponSlot(), 7) << "then the bat's";
}

// A torch taking the hand clears the hand selection: no weapon is current,
// the hands and the set stay (and are saved as they are) until a weapon is
// chosen again.
TEST_F(InventoryTest, AClearedHandSelectionHoldsNoWeaponUntilOneIsChosenAgain)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_47"), 1));
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 10));
    ASSERT_EQ(r.GetCurrentWeaponSlot(), 0);
    const struct
    {
        const char* m_szChoice;
        // A plain function pointer accepts only lambdas without captures, so each choice gets its
        // inventory as an argument.
        void (*m_pfnChoose)(CInventory&);
    } aChoices[] = {
        {"the set selected", [](CInventory& i) { EXPECT_TRUE(i.SelectWeaponSet(1)); }},
        {"the best weapon picked", [](CInventory& i) { EXPECT_TRUE(i.EquipBestWeapon()); }},
        {"the weapon equipped", [](CInventory& i) { i.EquipItem(i.GetSlot(0).m_nItem); }},
        {"a save read back",
         [](CInventory& i) {
             // The block is written while the selection is cleared, yet it carries set 1. Reading
             // it back counts as choosing a weapon, so the cleared state does not survive a save
             // and load.
             SInventorySave Save;
             i.WriteSave(&Save);
             EXPECT_EQ(Save.m_nWeaponSet, 1) << "the set is saved as it is";
             EXPECT_TRUE(i.ReadSave(Save));
         }},
    };
    for (const auto& c : aChoices)
    {
        // The selection is cleared again at the start of each round, so every way of choosing is
        // tried from the same state and not from what the previous one left behind.
        r.ClearHandSelection();
        EXPECT_TRUE(r.IsHandSelectionCleared()) << c.m_szChoice;
        EXPECT_EQ(r.GetCurrentWeaponSlot(), -1) << c.m_szChoice;
        EXPECT_EQ(r.GetRangedSlot(), 0) << "the hand is kept";
        EXPECT_EQ(r.GetWeaponSet(), 1);
        c.m_pfnChoose(r);
        EXPECT_FALSE(r.IsHandSelectionCleared()) << c.m_szChoice;
        EXPECT_EQ(r.GetCurrentWeaponSlot(), 0) << c.m_szChoice;
    }

    // A melee weapon picked up while the torch burns fills its hand but does
    // not take the hand from the torch; once the torch is out it does.
    r.ClearHandSelection();
    // The torch time stays at 10 to the end of the test. The pick-up below therefore fills the
    // melee hand and selects set 0 but leaves no weapon current.
    m_Owner.m_fTorchTime = 10.0f;
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_01"), 1, 5));
    EXPECT_EQ(r.GetMeleeSlot(), 5);
    EXPECT_EQ(r.GetCurrentWeaponSlot(), -1);
    EXPECT_EQ(r.GetWeaponSet(), 0) << "its set is selected";
    // The torch time has not changed here: asking for the set outright is enough to end the
    // cleared selection, without waiting for the torch to run out.
    EXPECT_TRUE(r.SelectWeaponSet(0));
    EXPECT_EQ(r.GetCurrentWeaponSlot(), 5) << "choosing the set gives the hand back";
}

// One full jerrycan turns at most 25 arrows, so 60 arrows become 25 fire arrows and 60 - 25 = 35
// plain ones, which stay in slot 0. The jerrycan comes back empty as the second result.
TEST_F(InventoryTest, ArrowsWithFuelUnderTheCapGiveTwentyFiveFireArrows)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("AMMO_BOW_STD"), 60));
    ASSERT_TRUE(r.AddItem(Item("JERRYCAN_FULL_GASOLINE"), 1));
    // Action 101 combines the slot in the first argument with the slot in the third. It crafts
    // here with no perk flag set, while the highlight in the next test needs flag 15 for the same
    // pair.
    r.OnMenuAction(0, 101, 1);
    EXPECT_EQ(CountOf("AMMO_BOW_FIRE"), 25);
    EXPECT_EQ(CountOf("AMMO_BOW_STD"), 35);
    EXPECT_EQ(CountOf("JERRYCAN_FULL_GASOLINE"), 0);
    EXPECT_EQ(CountOf("JERRYCAN_EMPTY"), 1);
    EXPECT_EQ(r.GetSlot(0).m_nItem, Item("AMMO_BOW_STD"));
    EXPECT_EQ(r.GetMenuState(), 1);
}

// Perks act in two places: one decides which slots light up as partners of an item, the other
// swaps the result of a finished recipe.
TEST_F(InventoryTest, PerkGatesDecideWhichSlotsCombine)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("AMMO_BOW_STD"), 10));
    ASSERT_TRUE(r.AddItem(Item("JERRYCAN_FULL_GASOLINE"), 1));
    ASSERT_TRUE(r.AddItem(Item("FABRIC"), 1));
    auto Highlighted = [&r]() {
        GetInventoryDrawRecorder()->Clear();
        // The recorder is emptied first so that just this call's highlights are collected. Action
        // -1 with target -1 combines nothing and is used here for the highlights it draws for slot
        // 0.
        r.OnMenuAction(0, -1, -1);
        std::set<int32_t> aCells;
        // Row and column are folded back into a slot index, so the sets can be compared with slot
        // numbers: row 0, column 1 is slot 1, the jerrycan. The fabric in slot 2 stays unlit in
        // both checks.
        for (const SInventoryDrawCall& c : GetInventoryDrawRecorder()->Of(e_InventoryDraw_Highlight))
            aCells.insert(c.m_nRow * kInventoryColumns + c.m_nColumn);
        return aCells;
    };
    EXPECT_TRUE(Highlighted().empty()); // fire arrows need perk 15
    m_Session.m_aFlags.insert(15);
    EXPECT_EQ(Highlighted(), (std::set<int32_t>{1}));

    // Perk 39 turns a crafted chainsaw into its better kind.
    r.ClearSlot(0);
    r.ClearSlot(1);
    r.ClearSlot(2);
    ASSERT_TRUE(r.AddItem(Item("WEAPON_PART_MOTOR"), 1, 0));
    ASSERT_TRUE(r.AddItem(Item("WEAPON_PART_BASIC_CHAIN"), 1, 1));
    m_Session.m_aFlags.insert(39);
    // The motor and the chain give WEAPON_ID_67 without the perk. With flag 39 set, WEAPON_ID_75
    // must take its place, not come in addition, and it goes into the melee hand like a weapon
    // picked up.
    r.OnMenuAction(0, 101, 1);
    EXPECT_EQ(CountOf("WEAPON_ID_75"), 1);
    EXPECT_EQ(CountOf("WEAPON_ID_67"), 0);
    EXPECT_EQ(r.GetMeleeSlot(), r.FindItem(Item("WEAPON_ID_75")));
}

// Crafting with two results: one that equals an ingredient returns to that ingredient's slot, and
// a craft whose results do not all fit is undone completely.
TEST_F(InventoryTest, ASecondResultEqualToAnIngredientGoesBackToItsSlotAndAFullBagUndoes)
{
    CInventory& r = *m_pInventory;
    // WEAPON_PART_BONE + WEAPON_ID_05 = WEAPON_PART_BONE_BLADE + WEAPON_ID_05
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_05"), 1, 3));
    ASSERT_TRUE(r.AddItem(Item("WEAPON_PART_BONE"), 1, 8));
    // Slots 3 and 8 are used so that a result dropped into the first free slot would show up. The
    // weapon must be back in slot 3 and the new part must take slot 8.
    r.OnMenuAction(3, 101, 8);
    EXPECT_EQ(r.GetSlot(3).m_nItem, Item("WEAPON_ID_05"));
    EXPECT_EQ(r.GetSlot(8).m_nItem, Item("WEAPON_PART_BONE_BLADE"));

    // Arrows and a jerrycan in a full bag: the empty jerrycan finds no room.
    CInventory& f = *m_pInventory;
    f.ClearSlot(3);
    f.ClearSlot(8);
    ASSERT_TRUE(f.AddItem(Item("AMMO_BOW_STD"), 60, 0));
    ASSERT_TRUE(f.AddItem(Item("JERRYCAN_FULL_GASOLINE"), 1, 1));
    // Branches fill the other 23 slots. After the craft 35 arrows still occupy slot 0, so only
    // slot 1 comes free, and the fire arrows and the empty jerrycan would need two slots.
    Fill("BRANCH");
    f.OnMenuAction(0, 101, 1);
    EXPECT_EQ(CountOf("AMMO_BOW_STD"), 60);
    EXPECT_EQ(CountOf("JERRYCAN_FULL_GASOLINE"), 1);
    EXPECT_EQ(CountOf("AMMO_BOW_FIRE"), 0);
    // Both ingredients are back at their old counts and the owner has been told once that the
    // inventory is full.
    EXPECT_EQ(m_Owner.m_nInventoryFull, 1);
}

// Times the hold that cooks meat at a fire: 2 s of holding, then a lock until the goal is let go.
// Without the lock, keeping the goal down would cook the whole stack.
TEST_F(InventoryTest, RawMeatHeldTwoSecondsAtAFireIsCooked)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("FRESH_MEAT"), 2));
    m_Owner.m_Source.m_nToken = e_RecipeToken_Fire;
    // The source just needs an address to point to; the value of the integer is not used by the
    // test.
    int nSentinel = 0;
    m_Owner.m_Source.m_pSource = &nSentinel;
    m_Owner.m_fFrameTime = 0.1f;
    HoldFrame(false); // a new inventory waits for the goal to be up
    // 19 frames of 0.1 s make 1.9 s, just short of the 2 s needed, so the meat must still be raw
    // while the hold is already running.
    for (int i = 0; i < 19; ++i)
        HoldFrame(true);
    EXPECT_EQ(CountOf("COOKED_MEAT"), 0);
    EXPECT_TRUE(r.IsHoldingUse());
    HoldFrame(true); // 2 s
    EXPECT_EQ(CountOf("COOKED_MEAT"), 1);
    EXPECT_EQ(CountOf("FRESH_MEAT"), 1);
    // Locked until the goal is released.
    for (int i = 0; i < 30; ++i)
        HoldFrame(true);
    EXPECT_EQ(CountOf("COOKED_MEAT"), 1);
    HoldFrame(false);
    // One released frame has lifted the lock. The timer must start again from zero, so another
    // full 20 frames are needed for the second piece.
    for (int i = 0; i < 20; ++i)
        HoldFrame(true);
    EXPECT_EQ(CountOf("COOKED_MEAT"), 2);
    EXPECT_EQ(CountOf("FRESH_MEAT"), 0);
}

// The same item at the same fire has two uses: held in the world it is cooked, chosen on the
// screen it is eaten. The rise of gauge 0 tells eating apart from merely removing the item.
TEST_F(InventoryTest, FromTheScreenAtAFireTheMeatIsEatenNotCooked)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("FRESH_MEAT"), 2));
    m_Owner.m_Source.m_nToken = e_RecipeToken_Fire;
    // One frame of the context use runs with the fire in reach before the screen opens, so the
    // meat is not eaten merely because the source had not been looked at yet.
    r.UpdateContextUse();
    r.SetMenuState(1);
    const float fHunger = m_Owner.m_afGauges[0];
    r.OnMenuAction(0, 100, -1);
    EXPECT_EQ(CountOf("COOKED_MEAT"), 0);
    EXPECT_EQ(CountOf("FRESH_MEAT"), 1);
    EXPECT_GT(m_Owner.m_afGauges[0], fHunger);
}

TEST_F(InventoryTest, AUseRecipeGivesItsResultAndTheEffects)
{
    CInventory& r = *m_pInventory;
    // BOTTLE_WATER + USE = BOTTLE_EMPTY: with two bottles the empty one goes
    // elsewhere and one bottle is drunk; a single bottle becomes the empty one.
    ASSERT_TRUE(r.AddItem(Item("BOTTLE_WATER"), 2));
    const float fThirst = m_Owner.m_afGauges[1];
    // Slot 0 still holds one bottle after this use, so the empty one needs a slot of its own. Each
    // use adds 0.35 to gauge 1, which makes 0.7 after both.
    r.OnMenuAction(0, 100, -1);
    EXPECT_EQ(CountOf("BOTTLE_WATER"), 1);
    EXPECT_EQ(CountOf("BOTTLE_EMPTY"), 1);
    EXPECT_FLOAT_EQ(m_Owner.m_afGauges[1], fThirst + 0.35f);
    // The first empty bottle is removed so that the one found after the second use can only be the
    // drunk bottle changed in place.
    r.ClearSlot(r.FindItem(Item("BOTTLE_EMPTY")));
    r.OnMenuAction(0, 100, -1);
    EXPECT_EQ(CountOf("BOTTLE_WATER"), 0);
    EXPECT_EQ(r.GetSlot(0).m_nItem, Item("BOTTLE_EMPTY"));
    EXPECT_EQ(r.GetSlot(0).m_nCount, 1);
    EXPECT_FLOAT_EQ(m_Owner.m_afGauges[1], fThirst + 0.7f);
}

// With m_bChainUse set, the lock after a finished use does not apply and the hold starts over by
// itself. The goal is never released in this test.
TEST_F(InventoryTest, AChainUseItemKeepsBeingUsedWhileHeld)
{
    CInventory& r = *m_pInventory;
    g_pObjectDescriptorManager->GetDescriptor(Item("FRESH_MEAT"))->m_bChainUse = true;
    ASSERT_TRUE(r.AddItem(Item("FRESH_MEAT"), 3));
    m_Owner.m_Source.m_nToken = e_RecipeToken_Fire;
    m_Owner.m_fFrameTime = 0.1f;
    // 41 frames are 4.1 s, enough for two holds of 2 s but not for a third. The third piece of
    // meat is there so that the supply is not what stops the cooking.
    for (int i = 0; i < 41; ++i)
        HoldFrame(true);
    EXPECT_EQ(CountOf("COOKED_MEAT"), 2);
}

// Action 105 takes a weapon apart and pours its fuel into jerrycans of 3 units: 7 = 3 + 3 + 1
// gives two full ones and one at a third, next to the weapon's own part.
TEST_F(InventoryTest, AFuelWeaponOfSevenUnitsDismantlesIntoTwoFullJerrycansAndOneThird)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("BLOWER"), 1, -1, -1, 7.0f));
    r.OnMenuAction(0, 105, -1);
    EXPECT_EQ(r.GetLastAddResult(), 0);
    EXPECT_EQ(CountOf("BLOWER"), 0);
    EXPECT_EQ(CountOf("JERRYCAN_FULL_GASOLINE"), 2);
    EXPECT_EQ(CountOf("JERRYCAN_33_PERCENT_GASOLINE"), 1);
    EXPECT_EQ(CountOf("JERRYCAN_EMPTY"), 0);
    EXPECT_EQ(CountOf("WEAPON_PART_COMPRESSOR"), 1);

    // Without room the dismantling is undone.
    CInventory& f = *m_pInventory;
    for (int32_t i = 0; i < f.GetSlotCount(); ++i)
        f.ClearSlot(i);
    ASSERT_TRUE(f.AddItem(Item("BLOWER"), 1, 0, -1, 7.0f));
    Fill("JERRYCAN_EMPTY");
    // This leaves one free slot besides the blower's own. The compressor, the full jerrycans and
    // the one at a third are three different items, so they cannot fit even if the blower's slot
    // is reused.
    f.ClearSlot(1);
    f.OnMenuAction(0, 105, -1);
    EXPECT_EQ(f.GetLastAddResult(), -1);
    EXPECT_EQ(CountOf("BLOWER"), 1);
    // Undoing has to bring back the fuel as well as the item; a blower returned with an empty tank
    // would pass the count check above.
    EXPECT_FLOAT_EQ(f.GetSlot(0).m_fValue, 7.0f);
}

// Action 103 drops a slot. The torch simply disappears and nothing reaches the owner's drops,
// while the blower is handed over together with its 4 units of fuel.
TEST_F(InventoryTest, DroppingTheTorchLeavesNothingAndAWeaponDropsWhole)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("TORCH"), 1));
    ASSERT_TRUE(r.AddItem(Item("BLOWER"), 1, -1, -1, 4.0f));
    r.OnMenuAction(0, 103, -1);
    EXPECT_TRUE(m_Owner.m_aDrops.empty());
    EXPECT_TRUE(r.GetSlot(0).IsEmpty());
    r.OnMenuAction(1, 103, -1);
    ASSERT_EQ(m_Owner.m_aDrops.size(), 1u);
    EXPECT_EQ(m_Owner.m_aDrops[0].m_nItem, Item("BLOWER"));
    EXPECT_FLOAT_EQ(m_Owner.m_aDrops[0].m_fValue, 4.0f);
    EXPECT_TRUE(r.IsEmpty());
}

// Plays both ends of an offer. The giver keeps the items until the answer comes, and the receiver
// checks item, count and value itself and does not rely on the sender.
TEST_F(InventoryTest, OffersAreCutByAmmunitionKindAndCheckedOnReceipt)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 150));
    ASSERT_TRUE(r.AddItem(Item("AMMO_BOW_STD"), 15));
    EXPECT_FALSE(r.OfferToPartner()); // no partner
    m_Owner.m_bHasPartner = true;
    r.OnMenuAction(0, 104, -1);
    // Of the 150 rounds 100 are offered, the cap for this kind. The 15 arrows further down are
    // below their cap and are offered whole.
    EXPECT_EQ(m_Owner.m_nOfferedCount, 100);
    EXPECT_EQ(r.GetMenuState(), 5);
    EXPECT_FALSE(r.OfferToPartner()); // one at a time
    // The stack shrinks at acceptance and not when the offer is made: 150 - 100 = 50. That is why
    // a refused offer needs nothing put back.
    r.OnOfferAccepted();
    EXPECT_EQ(r.GetSlot(0).m_nCount, 50);
    EXPECT_EQ(r.GetMenuState(), 2);
    r.OnOfferAccepted(); // no offer pending: nothing leaves
    EXPECT_EQ(r.GetSlot(0).m_nCount, 50);
    r.OnMenuAction(1, 104, -1);
    EXPECT_EQ(m_Owner.m_nOfferedCount, 15);
    r.OnOfferRefused();
    EXPECT_EQ(r.GetSlot(1).m_nCount, 15);

    // The partner's side.
    CInventoryOwner Partner;
    CInventory Other(1, &Partner);
    const int32_t nCount = g_pObjectDescriptorManager->GetCount();
    const struct
    {
        // The fourth field is the expected answer. The catalogue size is the first index past the
        // last item, and the blower's 9.5 and 9.0 lie on either side of its limit of nine units.
        int32_t m_nItem, m_nCount;
        float m_fValue;
        bool m_bAccepted;
    } aCases[] = {{Item("AMMO_HANDMADE_GUNS"), 100, 0.0f, true},
                  {nCount, 1, 0.0f, false},
                  {-5, 1, 0.0f, false},
                  {Item("FABRIC"), 0, 0.0f, false},
                  {Item("FABRIC"), -3, 0.0f, false},
                  // Fuel past the blower's nine units, below zero, a charge past full.
                  {Item("BLOWER"), 1, 1e30f, false},
                  {Item("BLOWER"), 1, -50.0f, false},
                  {Item("BLOWER"), 1, 9.5f, false},
                  {Item("ELECTROGUN"), 1, 2.0f, false},
                  {Item("LAMP"), 1, -0.5f, false},
                  {Item("BLOWER"), 1, 9.0f, true}};
    for (const auto& c : aCases)
        EXPECT_EQ(Other.ReceiveOffer(c.m_nItem, c.m_nCount, c.m_fValue), c.m_bAccepted)
            << c.m_nItem << " " << c.m_nCount << " " << c.m_fValue;
    // Two of the eleven offers are accepted, the first and the last, so slots 0 and 1 are filled
    // and 25 - 2 = 23 stay empty. A refused offer that left something behind would change that
    // number.
    EXPECT_EQ(Other.GetSlot(0).m_nCount, 100);
    EXPECT_FLOAT_EQ(Other.GetSlot(1).m_fValue, 9.0f);
    EXPECT_EQ(Other.CountEmptySlots(), 23);
}

// The value field runs in opposite directions: for the lamp it is the part used up, for the
// electric gun the charge held. Charging therefore lowers the one and raises the other.
TEST_F(InventoryTest, ClearingTheLampSwitchesItOffAndChargeAnswersAreBounded)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("LAMP"), 1, -1, -1, 0.4f));
    ASSERT_TRUE(r.AddItem(Item("ELECTROGUN"), 1, -1, -1, 0.7f));
    r.OnMenuAction(0, 100, -1);
    EXPECT_TRUE(m_Owner.m_bLampOn);

    // Charge answers: the lamp's used-up part falls to 0 at most, the gun rises to 1.
    m_Owner.m_Source.m_nToken = e_RecipeToken_Electricity;
    r.UpdateContextUse();
    r.ApplyCharge(0.5f); // no request: ignored
    EXPECT_FLOAT_EQ(r.GetSlot(1).m_fValue, 0.7f);
    r.SetSelectedSlot(1);
    // This call makes the request that the earlier ApplyCharge lacked. The answer would give 0.7 +
    // 0.5 = 1.2 and is held at 1.
    r.UseAtSource(e_RecipeToken_Electricity);
    EXPECT_TRUE(r.IsCharging());
    r.ApplyCharge(0.5f);
    EXPECT_FLOAT_EQ(r.GetSlot(1).m_fValue, 1.0f);
    m_Session.m_bBrankel = true;
    r.SetSelectedSlot(0);
    r.UseAtSource(e_RecipeToken_Electricity);
    // The lamp would go to 0.4 - 0.9 = -0.5 and stops at 0, fully charged. It needs a request of
    // its own, since the gun's has been answered.
    r.ApplyCharge(0.9f);
    EXPECT_FLOAT_EQ(r.GetSlot(0).m_fValue, 0.0f);

    r.ClearSlot(0);
    EXPECT_FALSE(m_Owner.m_bLampOn);
}

// Sends an inventory through the save structure, its bytes and back, and expects a second
// inventory to match it slot for slot, including cursor, slot count and current weapon.
TEST_F(InventoryTest, SaveBlockRoundTripsEverySlot)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("MONKEY_BAG"), 1));
    // Using the bag brings the inventory to 30 slots, so slot 29 further down is its last one, and
    // frees slot 0 for the gun.
    r.OnMenuAction(0, 100, -1);
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_47"), 1));
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 120));
    ASSERT_TRUE(r.AddItem(Item("BLOWER"), 1, 29, -1, 2.7f));
    ASSERT_TRUE(r.AddItem(Item("FRESH_MEAT"), 7, 12));
    r.GetSlot(0).m_nMagazineCount = 4;
    r.SetSelectedSlot(12);

    SInventorySave Save;
    EXPECT_EQ(r.WriteSave(&Save), 736);
    uint8_t aBytes[kInventorySaveSize];
    Save.ToBytes(aBytes);
    EXPECT_EQ(sizeof(aBytes), 736u);
    SInventorySave Read;
    Read.FromBytes(aBytes);

    CInventoryOwner Owner;
    CInventory Copy(0, &Owner);
    ASSERT_TRUE(Copy.ReadSave(Read));
    EXPECT_EQ(Copy.FormatGrid(), r.FormatGrid());
    EXPECT_EQ(Copy.GetSlotCount(), 30);
    // Slot 12 is selected, and with 6 columns to a row that is row 2, column 0. The cursor must
    // follow the selected slot that was read.
    EXPECT_EQ(Copy.GetCursorRow(), 2);
    EXPECT_EQ(Copy.GetCursorColumn(), 0);
    // The loop runs over the whole slot array and not just the 30 in use, so a slot past the count
    // that was not cleared on reading would be noticed too.
    for (int32_t i = 0; i < kInventorySlots; ++i)
    {
        EXPECT_EQ(std::memcmp(&Copy.GetSlot(i), &r.GetSlot(i), sizeof(SInventoryItem)), 0) << i;
    }
    EXPECT_EQ(Owner.m_nCurrentWeaponSlot, r.GetCurrentWeaponSlot());

    // A count past 16 bits (only the debug start list writes stacks past
    // their limit) is kept at 32767, not wrapped to a negative count that the
    // reader would refuse.
    r.GetSlot(12).m_nCount = 40000;
    // In 16 bits 40000 would wrap to 40000 - 65536 = -25536. WriteSave limits it to 32767, so the
    // debug owner can still read the block back.
    r.WriteSave(&Save);
    CDebugOwner DebugOwner;
    CInventory DebugCopy(0, &DebugOwner);
    ASSERT_TRUE(DebugCopy.ReadSave(Save));
    EXPECT_EQ(DebugCopy.GetSlot(12).m_nCount, 32767);
    EXPECT_FALSE(Copy.ReadSave(Save)); // without the debug list it is no stack play makes

    // A fresh record reads 00 FF FF FF, then zeros and cleared slots.
    SInventorySave Fresh;
    Fresh.ToBytes(aBytes);
    EXPECT_EQ(aBytes[0], 0x00);
    EXPECT_EQ(aBytes[1], 0xFF);
    EXPECT_EQ(aBytes[3], 0xFF);
    EXPECT_EQ(aBytes[12], 0xFF); // item -1
    // The slot count stands in the last four bytes of the 736; a fresh record has the starting 25.
    EXPECT_EQ(aBytes[732], 25);
}

// Takes one good block and breaks a single thing in it for each case. ReadSave has to refuse it
// and leave an empty inventory of 25 slots, whatever was held before.
TEST_F(InventoryTest, BadSaveBlocksAreRefusedAndLeaveTheInventoryEmpty)
{
    const int32_t nCount = g_pObjectDescriptorManager->GetCount();
    struct SCase
    {
        const char* m_pszName;
        // The second argument is the number of catalogue items, handed over because a lambda
        // without captures cannot see it. The first case uses it as the lowest index that is out
        // of range.
        void (*m_fnBreak)(SInventorySave&, int32_t);
    };
    // The good block has fabric in slot 0, a blower with 1 unit of fuel in slot 1 and a slot count
    // of 25, and the cases are written against that. The bit patterns are floats: 0x7FC00000 is
    // not a number and 0x41200000 is 10, one more than the blower holds.
    const SCase aCases[] = {
        {"item past the catalogue", [](SInventorySave& s, int32_t n) { s.m_aSlots[3].m_nItem = int16_t(n); }},
        {"item below -1", [](SInventorySave& s, int32_t) { s.m_aSlots[0].m_nItem = -7; }},
        {"negative count", [](SInventorySave& s, int32_t) { s.m_aSlots[0].m_nCount = -2; }},
        {"count without item", [](SInventorySave& s, int32_t) {
             // The item is cleared but the count stays at 4, a slot that contradicts itself.
             s.m_aSlots[5].m_nItem = -1;
             s.m_aSlots[5].m_nCount = 4;
         }},
        {"slot count", [](SInventorySave& s, int32_t) { s.m_nSlotCount = 61; }},
        {"selected slot", [](SInventorySave& s, int32_t) { s.m_nSelectedSlot = 40; }},
        {"linked slot", [](SInventorySave& s, int32_t) { s.m_aSlots[0].m_nLinkedSlot = 59; }},
        {"hand slot", [](SInventorySave& s, int32_t) { s.m_nMeleeSlot = 30; }},
        {"weapon set", [](SInventorySave& s, int32_t) { s.m_nWeaponSet = 7; }},
        {"value", [](SInventorySave& s, int32_t) { s.m_aSlots[1].m_nValueBits = 0x7FC00000u; }},
        // States no play reaches: a stack past its limit, fuel or charge the
        // item cannot hold, a magazine past its capacity.
        {"fabric past its limit of 50", [](SInventorySave& s, int32_t) { s.m_aSlots[0].m_nCount = 51; }},
        {"medikits past their limit of 3", [](SInventorySave& s, int32_t) {
             s.m_aSlots[4].m_nItem = int16_t(g_pObjectDescriptorManager->FindByName("MEDIKIT"));
             // 32767 fits the 16-bit field and is not negative, so it takes the catalogue's limit
             // of 3 to refuse it.
             s.m_aSlots[4].m_nCount = 32767;
         }},
        {"1e30 fuel", [](SInventorySave& s, int32_t) { s.m_aSlots[1].m_nValueBits = 0x7149F2CAu; }},
        {"negative fuel", [](SInventorySave& s, int32_t) { s.m_aSlots[1].m_nValueBits = 0xC2480000u; /* -50 */ }},
        {"fuel past nine units", [](SInventorySave& s, int32_t) { s.m_aSlots[1].m_nValueBits = 0x41200000u; }},
        {"magazine past capacity", [](SInventorySave& s, int32_t) { s.m_aSlots[1].m_nMagazineCount = 10; }},
        {"overcharged electric gun", [](SInventorySave& s, int32_t) {
             s.m_aSlots[6].m_nItem = int16_t(g_pObjectDescriptorManager->FindByName("ELECTROGUN"));
             s.m_aSlots[6].m_nCount = 1;
             s.m_aSlots[6].m_nValueBits = 0x40000000u; // 2.0
         }},
    };
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("FABRIC"), 3));
    ASSERT_TRUE(r.AddItem(Item("BLOWER"), 1, -1, -1, 1.0f));
    SInventorySave Good;
    r.WriteSave(&Good);
    for (const SCase& c : aCases)
    {
        SInventorySave Bad = Good;
        c.m_fnBreak(Bad, nCount);
        CInventoryOwner Owner;
        CInventory Target(0, &Owner);
        // The target holds something beforehand, so that finding it empty shows that the refusal
        // cleared it. RestoreCheckedBackup differs here: it keeps what was there.
        ASSERT_TRUE(Target.AddItem(Item("FABRIC"), 2));
        EXPECT_FALSE(Target.ReadSave(Bad)) << c.m_pszName;
        EXPECT_TRUE(Target.IsEmpty()) << c.m_pszName;
        EXPECT_EQ(Target.GetSlotCount(), 25) << c.m_pszName;
        EXPECT_EQ(Target.GetEquippedSlot(), -1) << c.m_pszName;
    }
    // Records past the slot count are not read.
    SInventorySave Tail = Good;
    // Slot 40 lies past the slot count of 25, so its impossible item must neither be looked at nor
    // make the read fail.
    Tail.m_aSlots[40].m_nItem = 30000;
    EXPECT_TRUE(r.ReadSave(Tail));

    // A perk may have doubled a molotov stack.
    SInventorySave Perk = Good;
    Perk.m_aSlots[4].m_nItem = int16_t(Item("MOLOTOV"));
    // 40 is twice the molotov's limit of 20. Flag 29 is not set here, so the reader allows the
    // doubled stack without asking for the perk.
    Perk.m_aSlots[4].m_nCount = 40;
    EXPECT_TRUE(r.ReadSave(Perk));
    EXPECT_EQ(r.GetSlot(4).m_nCount, 40);
}

// Draws the line between repairing and refusing: a hand or link that points to an unsuitable slot
// is reset to -1 while the read succeeds and all items stay.
TEST_F(InventoryTest, SavedHandsAndLinksToSlotsWithoutAFittingItemAreDropped)
{
    // Using up a held weapon or linked ammunition repairs no hand, and the
    // freed slot may be filled again: such references are let go on read,
    // the items stay. The equipped slot outlives a cleared slot by rule and
    // is kept.
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_47"), 1));
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 20));
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_01"), 1));
    ASSERT_TRUE(r.AddItem(Item("MEDIKIT"), 2));
    SInventorySave Save;
    r.WriteSave(&Save);
    ASSERT_EQ(Save.m_aSlots[0].m_nLinkedSlot, 1);
    // Slots 0 to 3 hold a gun, its ammunition, a stick and medikits. The references below are
    // valid slot numbers that name the wrong kind of item or an empty slot, so range checks alone
    // would let them through.
    Save.m_nRangedSlot = 3;   // a medikit
    Save.m_nEquippedSlot = 3; // a medikit put where a cleared weapon was
    Save.m_nMeleeSlot = 5;    // an empty slot
    Save.m_aSlots[0].m_nLinkedSlot = 2; // a stick, no ammunition
    // The magazine belongs to the link: when the link is dropped, these 4 rounds must go to 0 with
    // it.
    Save.m_aSlots[0].m_nMagazineCount = 4;
    Save.m_aSlots[3].m_nLinkedSlot = 1; // a medikit fires nothing

    CInventoryOwner Owner;
    CInventory Copy(0, &Owner);
    ASSERT_TRUE(Copy.ReadSave(Save));
    EXPECT_EQ(Copy.GetRangedSlot(), -1);
    EXPECT_EQ(Copy.GetEquippedSlot(), 3);
    EXPECT_EQ(Copy.GetMeleeSlot(), -1);
    EXPECT_EQ(Copy.GetSlot(0).m_nLinkedSlot, -1);
    EXPECT_EQ(Copy.GetSlot(0).m_nMagazineCount, 0);
    EXPECT_EQ(Copy.GetSlot(3).m_nLinkedSlot, -1);
    EXPECT_EQ(Copy.GetSlot(3).m_nCount, 2);
    // With both hands reset there is no weapon to hold, and the owner is told so with -1, although
    // the equipped slot keeps its 3.
    EXPECT_EQ(Owner.m_nCurrentWeaponSlot, -1);

    // Fitting references are kept as they were.
    r.WriteSave(&Save);
    // Reading into the same copy again also shows that a good block fully replaces what the
    // repaired one left behind.
    ASSERT_TRUE(Copy.ReadSave(Save));
    EXPECT_EQ(Copy.FormatGrid(), r.FormatGrid());
    EXPECT_EQ(Copy.GetSlot(0).m_nLinkedSlot, 1);
}

namespace
{
// Puts the bytes together from the lowest up, so the layout checks give the same result whatever
// the byte order of the machine. WriteU32 is its inverse.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void WriteU32(uint8_t* p, uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(u >> (8 * i));
}
} // namespace

// Pins the byte layout of the backup record: 20 bytes a slot with item, count, link, magazine and
// value at offsets 0, 4, 8, 12 and 16, then a tail after 60 slots at 60 * 20 = 1200. A change to
// the layout has to fail here.
TEST_F(InventoryTest, TheBackupRecordsWireFormIsByteExactAndRoundTrips)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("MONKEY_BAG"), 1));
    r.OnMenuAction(0, 100, -1);
    ASSERT_TRUE(r.AddItem(Item("WEAPON_ID_47"), 1));
    ASSERT_TRUE(r.AddItem(Item("AMMO_HANDMADE_GUNS"), 120));
    ASSERT_TRUE(r.AddItem(Item("BLOWER"), 1, 29, -1, 2.5f));
    r.GetSlot(0).m_nMagazineCount = 4;
    SInventoryBackup Record;
    r.Backup(&Record);
    uint8_t aBytes[kInventoryBackupSize];
    // The buffer is filled with a pattern that is not zero, so a byte the writer skips stands out.
    // The zeros expected at 1210 and 1211 depend on this.
    std::memset(aBytes, 0xCD, sizeof(aBytes));
    InventoryBackupToBytes(Record, aBytes);

    // Slot 0: the gun with its magazine and ammunition link; slot 29 the
    // blower's fuel; then the tail at 1200.
    EXPECT_EQ(ReadU32(aBytes + 0), uint32_t(Item("WEAPON_ID_47")));
    EXPECT_EQ(ReadU32(aBytes + 4), 1u);
    EXPECT_EQ(ReadU32(aBytes + 8), 1u);
    EXPECT_EQ(ReadU32(aBytes + 12), 4u);
    // Slot 29 starts at 20 * 29 = 580, and its value field lies 16 further on, at 596.
    EXPECT_EQ(ReadU32(aBytes + 20 * 29 + 16), 0x40200000u); // 2.5
    EXPECT_EQ(ReadU32(aBytes + 20 * 5), 0xFFFFFFFFu);       // an empty slot's item
    EXPECT_EQ(ReadU32(aBytes + 1200), uint32_t(r.GetEquippedSlot()));
    // The hand slots are single signed bytes, so that -1 can mean an empty hand; without the cast,
    // 0xFF would read as 255.
    EXPECT_EQ(int8_t(aBytes[1209]), r.GetRangedSlot());
    EXPECT_EQ(aBytes[1210], 0);
    EXPECT_EQ(aBytes[1211], 0);
    EXPECT_EQ(ReadU32(aBytes + 1216), 30u);

    SInventoryBackup Read;
    // Starts as something other than null, so the check below proves that a successful read resets
    // it.
    const char* pszFault = "unset";
    ASSERT_TRUE(InventoryBackupFromBytes(aBytes, sizeof(aBytes), &Read, &pszFault));
    EXPECT_EQ(pszFault, nullptr);
    CInventoryOwner Owner;
    CInventory Copy(0, &Owner);
    ASSERT_TRUE(Copy.RestoreCheckedBackup(Read));
    EXPECT_EQ(Copy.FormatGrid(), r.FormatGrid());
    EXPECT_EQ(Copy.GetSlotCount(), 30);
    for (int32_t i = 0; i < kInventorySlots; ++i)
        EXPECT_EQ(std::memcmp(&Copy.GetSlot(i), &r.GetSlot(i), sizeof(SInventoryItem)), 0) << i;
    EXPECT_EQ(Owner.m_nCurrentWeaponSlot, r.GetCurrentWeaponSlot());
    uint8_t aAgain[kInventoryBackupSize];
    SInventoryBackup Second;
    Copy.Backup(&Second);
    InventoryBackupToBytes(Second, aAgain);
    // Writing the restored inventory again has to give the same bytes, which also covers the
    // fields not compared one by one above.
    EXPECT_EQ(std::memcmp(aBytes, aAgain, sizeof(aBytes)), 0);
}

// Damage is caught in two stages: InventoryBackupFromBytes checks what the record alone can show,
// and RestoreCheckedBackup checks it against the catalogue. Whichever stage refuses, its output
// stays as it was.
TEST_F(InventoryTest, DamagedBackupRecordsAreRefusedAndTheInventoryKept)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("FABRIC"), 3));
    ASSERT_TRUE(r.AddItem(Item("BLOWER"), 1, -1, -1, 1.0f));
    SInventoryBackup Good;
    r.Backup(&Good);
    uint8_t aGood[kInventoryBackupSize];
    InventoryBackupToBytes(Good, aGood);
    const uint32_t nPast = uint32_t(g_pObjectDescriptorManager->GetCount());
    const uint32_t nMedikit = uint32_t(Item("MEDIKIT"));
    // The reader's faults (structure), then the catalogue's.
    struct SCase
    {
        const char* m_pszName;
        // Byte offset of the damaged field. For example 20 * 5 + 4 is the count of slot 5, which
        // is empty, and 20 + 16 is the fuel of the blower in slot 1.
        size_t m_nOffset;
        uint32_t m_nValue;
        // Set for the melee and ranged slots, which lie side by side as single bytes at 1208 and
        // 1209; a 32-bit write there would damage the neighbour and the two bytes after it as
        // well.
        bool m_bByte;
        // Tells which stage has to refuse: true for the byte reader, false for the catalogue
        // check, in which case the reader must accept the record.
        bool m_bReader;
    };
    const SCase aCases[] = {
        {"slot count 61", 1216, 61, false, true},
        {"slot count 0", 1216, 0, false, true},
        {"equipped slot past the count", 1200, 25, false, true},
        {"quick-use index 60", 1204, 60, false, true},
        {"melee slot 30", 1208, 30, true, true},
        {"ranged slot -2", 1209, 0xFE, true, true},
        {"weapon set 2", 1212, 2, false, true},
        {"item below -1", 0, 0xFFFFFFF9u, false, true},
        {"negative count", 4, 0xFFFFFFFEu, false, true},
        {"count without item", 20 * 5 + 4, 4, false, true},
        {"linked slot past the count", 8, 40, false, true},
        {"negative magazine", 12, 0xFFFFFFFFu, false, true},
        {"value not a number", 20 + 16, 0x7FC00000u, false, true},
        {"item past the catalogue", 0, nPast, false, false},
        {"fabric past its limit of 50", 4, 51, false, false},
        {"fuel past nine units", 20 + 16, 0x41200000u, false, false},
        {"a medikit's count of 100000", 4, 100000, false, false},
    };
    for (const SCase& c : aCases)
    {
        uint8_t aBad[kInventoryBackupSize];
        std::memcpy(aBad, aGood, sizeof(aBad));
        if (c.m_bByte)
            aBad[c.m_nOffset] = uint8_t(c.m_nValue);
        else
            WriteU32(aBad + c.m_nOffset, c.m_nValue);
        // The row is recognised by its name. A count of 100000 is to be tested on medikits, so the
        // fabric in slot 0 is changed into them; renaming that row would drop this step.
        if (std::string(c.m_pszName).find("medikit") != std::string::npos)
            WriteU32(aBad, nMedikit);
        SInventoryBackup Read;
        Read.m_nSlotCount = 77; // untouched by a refusal
        const char* pszFault = nullptr;
        const bool bRead = InventoryBackupFromBytes(aBad, sizeof(aBad), &Read, &pszFault);
        EXPECT_EQ(bRead, !c.m_bReader) << c.m_pszName;
        if (!bRead)
        {
            EXPECT_NE(pszFault, nullptr) << c.m_pszName;
            EXPECT_EQ(Read.m_nSlotCount, 77) << c.m_pszName;
            // There is nothing to restore from a record the reader refused, so only the catalogue
            // cases go on.
            continue;
        }
        CInventoryOwner Owner;
        CInventory Target(0, &Owner);
        ASSERT_TRUE(Target.AddItem(Item("FABRIC"), 2));
        // The grid is noted before the attempt, since a refused restore must leave the two pieces
        // of fabric exactly where they were.
        const std::string sBefore = Target.FormatGrid();
        EXPECT_FALSE(Target.RestoreCheckedBackup(Read)) << c.m_pszName;
        EXPECT_EQ(Target.FormatGrid(), sBefore) << c.m_pszName;
    }
    // A short or long record is refused; slots past the count are not read.
    const char* pszFault = nullptr;
    // The record pointer may be null here because a wrong size is refused before anything is
    // written through it.
    EXPECT_FALSE(InventoryBackupFromBytes(aGood, sizeof(aGood) - 1, nullptr, &pszFault));
    uint8_t aTail[kInventoryBackupSize];
    std::memcpy(aTail, aGood, sizeof(aTail));
    // Slot 40 is past the count of 25. The reader passes over its contents and gives back an empty
    // slot with item -1, so the restore below succeeds.
    WriteU32(aTail + 20 * 40, 30000);
    SInventoryBackup Tail;
    ASSERT_TRUE(InventoryBackupFromBytes(aTail, sizeof(aTail), &Tail, nullptr));
    EXPECT_EQ(Tail.m_aSlots[40].m_nItem, -1);
    EXPECT_TRUE(r.RestoreCheckedBackup(Tail));
}

// A record taken while the inventory had 36 slots reaches an inventory of
// 25 whole: the slots past 25 are not lost.
TEST_F(InventoryTest, ARestoredRecordOfAGrownInventoryKeepsEverySlot)
{
    CInventoryOwner Owner;
    CInventory Big(0, &Owner);
    for (int n = 0; n < 2; ++n)
    {
        ASSERT_TRUE(Big.AddItem(Item("MONKEY_BAG"), 1));
        // The bag is looked up each time, so the test does not depend on where AddItem put it. Two
        // uses take the inventory from 25 slots to 30 and then 36.
        Big.OnMenuAction(Big.FindItem(Item("MONKEY_BAG")), 100, -1);
    }
    ASSERT_EQ(Big.GetSlotCount(), 36);
    ASSERT_TRUE(Big.AddItem(Item("FABRIC"), 3, 33));
    // The slot passed to AddItem is just a preference, so the test makes sure the fabric really
    // lies beyond both 25 and 30 before it relies on that.
    ASSERT_FALSE(Big.GetSlot(33).IsEmpty());
    SInventoryBackup Record;
    Big.Backup(&Record);
    uint8_t aBytes[kInventoryBackupSize];
    InventoryBackupToBytes(Record, aBytes);
    SInventoryBackup Read;
    ASSERT_TRUE(InventoryBackupFromBytes(aBytes, sizeof(aBytes), &Read, nullptr));
    CInventory& r = *m_pInventory;
    ASSERT_EQ(r.GetSlotCount(), 25);
    // The receiving inventory has to take over the record's slot count. Keeping its own 25 would
    // cut off slot 33.
    ASSERT_TRUE(r.RestoreCheckedBackup(Read));
    EXPECT_EQ(r.GetSlotCount(), 36);
    EXPECT_EQ(r.GetSlot(33).m_nItem, Item("FABRIC"));
    EXPECT_EQ(r.GetSlot(33).m_nCount, 3);
}

// Goes through the screen from opening to closing: a fading menu blocks it, action 106 picks the
// quick-use item, and the drawn cells report bars, counts and icons.
TEST_F(InventoryTest, ScreenStatesActionsAndCells)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("ELECTROGUN"), 1, -1, -1, 0.6f));
    ASSERT_TRUE(r.AddItem(Item("LAMP"), 1, -1, -1, 0.3f));
    ASSERT_TRUE(r.AddItem(Item("FABRIC"), 1));

    m_Owner.m_bMenuFading = true;
    r.OpenMenu();
    EXPECT_EQ(r.GetMenuState(), 0);
    m_Owner.m_bMenuFading = false;
    r.OpenMenu();
    EXPECT_EQ(r.GetMenuState(), 1);
    // Of the two attempts to open the screen just the second draws it, so one call is recorded.
    EXPECT_EQ(GetInventoryDrawRecorder()->Of(e_InventoryDraw_OpenMenu).size(), 1u);

    // 106 on a slot that is not quick-usable changes nothing.
    r.SetQuickIndex(1);
    r.OnMenuAction(2, 106, -1);
    EXPECT_EQ(r.GetQuickIndex(), 1);
    r.OnMenuAction(0, 106, -1);
    EXPECT_EQ(r.GetQuickIndex(), 0);

    GetInventoryDrawRecorder()->Clear();
    r.Draw();
    const auto aCells = GetInventoryDrawRecorder()->Of(e_InventoryDraw_Cell);
    // All 36 cells are drawn although the inventory has 25 slots, so the grid keeps its full size
    // before any bag is used.
    ASSERT_EQ(aCells.size(), 36u);
    EXPECT_FLOAT_EQ(aCells[0].m_Cell.m_fBar, 0.6f); // the gun's charge
    // A bar of -1 means that no bar is shown, as opposed to 0, an empty one.
    EXPECT_FLOAT_EQ(aCells[1].m_Cell.m_fBar, -1.0f); // no lamp bar outside the Brankel difficulties
    EXPECT_EQ(aCells[2].m_Cell.m_nCount, 1);
    EXPECT_EQ(aCells[3].m_Cell.m_nIcon, -1);
    EXPECT_EQ(aCells[0].m_Cell.m_nCardKind, 5);

    r.CloseMenu();
    EXPECT_EQ(r.GetMenuState(), 0);
    EXPECT_FLOAT_EQ(m_Owner.m_fActionBlock, 0.35f);

    // Category tests: a table of (test, categories that pass).
    const struct
    {
        bool (*m_fnTest)(int32_t);
        std::set<int32_t> m_aTrue;
    } aTests[] = {{IsInventoryCategory17, {17}},
                  {IsInventoryCategory8or13, {8, 13}},
                  {IsInventoryCategory6or9or14, {6, 9, 14}},
                  {IsInventoryCategory2or3, {2, 3}},
                  {IsInventoryCategory12, {12}},
                  {IsInventoryCategory15, {15}},
                  {IsInventoryCategory6, {6}},
                  {IsInventoryCategory1, {1}},
                  {IsInventoryCategory5or7or16, {5, 7, 16}},
                  {IsInventoryCategory3or10or11or18, {3, 10, 11, 18}},
                  {IsInventoryCategory11or12or15or18, {11, 12, 15, 18}},
                  {IsInventoryCategory1to3or9or11or14, {1, 2, 3, 9, 11, 14}},
                  {IsInventoryCategory11or18, {11, 18}},
                  {IsInventoryCategory6or8or12or13or17or18, {6, 8, 12, 13, 17, 18}}};
    // The range from -1 to 20 goes past both ends of the categories 1 to 18 used in the table, so
    // a test that lets in a value outside them fails as well.
    for (size_t k = 0; k < sizeof(aTests) / sizeof(aTests[0]); ++k)
        for (int32_t c = -1; c <= 20; ++c)
            EXPECT_EQ(aTests[k].m_fnTest(c), aTests[k].m_aTrue.count(c) != 0) << k << " " << c;
}

// The quick bar lists quick-usable items only, so the lamp appears alone and the fabric is left
// out. The index counts positions in that list and not inventory slots.
TEST_F(InventoryTest, QuickBarShowsOneItemAloneAndRestartsBeyondAShrunkList)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("LAMP"), 1));
    ASSERT_TRUE(r.AddItem(Item("FABRIC"), 1));
    GetInventoryDrawRecorder()->Clear();
    r.Draw();
    auto aSlots = GetInventoryDrawRecorder()->Of(e_InventoryDraw_QuickSlot);
    ASSERT_EQ(aSlots.size(), 1u);
    EXPECT_FLOAT_EQ(aSlots[0].m_fX, 150.0f);
    EXPECT_TRUE(aSlots[0].m_bHighlighted);

    ASSERT_TRUE(r.AddItem(Item("ELECTROGUN"), 1));
    ASSERT_TRUE(r.AddItem(Item("FRESH_MEAT"), 1));
    // The list is now lamp, electric gun and meat, so index 2 is the last entry and one step on
    // with goal 31 comes round to 0.
    r.SetQuickIndex(2);
    m_Owner.m_anPressed = {31};
    r.UpdateQuickBarScroll();
    EXPECT_EQ(r.GetQuickIndex(), 0); // wraps
    // With the press taken away, further calls just play the animation: the offset starts below
    // zero and has returned to 0 after ten more frames.
    m_Owner.m_anPressed.clear();
    r.UpdateQuickBarScroll();
    EXPECT_LT(r.GetQuickScrollOffset(), 0.0f);
    for (int i = 0; i < 10; ++i)
        r.UpdateQuickBarScroll();
    EXPECT_FLOAT_EQ(r.GetQuickScrollOffset(), 0.0f);
    EXPECT_FLOAT_EQ(r.GetQuickBarFade(1), 1.0f);

    r.SetQuickIndex(2);
    // Leaves the index at 2 while the list shrinks to the lamp. The stale index is corrected when
    // the bar is drawn, so Draw has to run before it is read again.
    r.ClearSlot(r.FindItem(Item("FRESH_MEAT")));
    r.ClearSlot(r.FindItem(Item("ELECTROGUN")));
    GetInventoryDrawRecorder()->Clear();
    r.Draw();
    EXPECT_EQ(r.GetQuickIndex(), 0);
    EXPECT_EQ(r.GetQuickCount(), 1);
}

// A repair is held like other context uses, but a threat ends it: the timer drops back to zero and
// the owner receives a warning.
TEST_F(InventoryTest, ARepairHoldIsCancelledWhenThreatened)
{
    CInventory& r = *m_pInventory;
    ASSERT_TRUE(r.AddItem(Item("FRESH_MEAT"), 3));
    int nElement = 0;
    m_Owner.m_pBrokenElement = &nElement;
    m_Owner.m_fFrameTime = 0.1f;
    // A new inventory ignores the goal until it has been seen released once, so without this frame
    // the hold would not start.
    HoldFrame(false);
    HoldFrame(true);
    EXPECT_GT(r.GetUseTimer(), 0.0f);
    m_Owner.m_bThreatened = true;
    HoldFrame(true);
    EXPECT_FLOAT_EQ(r.GetUseTimer(), 0.0f);
    ASSERT_FALSE(m_Owner.m_anWarnings.empty());
    EXPECT_EQ(m_Owner.m_anWarnings.back(), 138276);
}

} // namespace
