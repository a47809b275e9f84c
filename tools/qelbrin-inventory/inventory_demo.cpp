/*
 * Drives one inventory through a fixed script and appends the grid to a text after each step. The
 * data folder must be set and its text files loaded before the first item is looked up, and they
 * are released after the last grid is formatted. Slots are cleared between scenes, but the owner
 * keeps its state, so the held keys, the source and the partner are set or undone by the script
 * itself.
 */
#include "inventory_demo.h"

#include <cstdio>

#include "platform/data_paths.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session_queries.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"
#include "script/text_data_files.h"

namespace
{

struct SDemo
{
    CInventoryOwner m_Owner;
    CInventory m_Inventory{0, &m_Owner};
    std::string* m_pOut = nullptr;
    bool m_bOk = true;

    // Looks an item up by name. A missing one adds a line to the output and turns the final result
    // false; the negative index is returned as it is.
    int32_t Item(const char* p_pszName)
    {
        const int32_t n = g_pObjectDescriptorManager->FindByName(p_pszName);
        if (n < 0)
        {
            *m_pOut += std::string("missing item ") + p_pszName + "\n";
            m_bOk = false;
        }
        return n;
    }
    void Step(const std::string& p_sTitle)
    {
        *m_pOut += "== " + p_sTitle + "\n" + m_Inventory.FormatGrid();
    }
    void Reset()
    {
        // Clears only the slots; the owner's keys, source and partner stay.
        for (int32_t i = 0; i < m_Inventory.GetSlotCount(); ++i)
            m_Inventory.ClearSlot(i);
    }
};

} // namespace

bool RunInventoryDemo(const char* p_pszDataRoot, std::string* p_pOut)
{
    p_pOut->clear();
    SetDataRoot(p_pszDataRoot);
    LoadTextDataFiles();
    if (!g_pObjectDescriptorManager || !g_pRecipeBook)
    {
        *p_pOut = "the item catalogue or the recipes did not load\n";
        return false;
    }
    SDemo Demo;
    Demo.m_pOut = p_pOut;
    CInventory& r = Demo.m_Inventory;

    r.AddItem(Demo.Item("MEDIKIT"), 5);
    Demo.Step("pick up 5 MEDIKIT (stack limit " +
              std::to_string(g_pObjectDescriptorManager->GetDescriptor(Demo.Item("MEDIKIT"))->m_nStackLimit) + ")");

    Demo.Reset();
    r.AddItem(Demo.Item("AMMO_BOW_STD"), 60);
    r.AddItem(Demo.Item("JERRYCAN_FULL_GASOLINE"), 1);
    Demo.Step("60 AMMO_BOW_STD and a full jerrycan");
    r.OnMenuAction(0, 101, 1);
    Demo.Step("combined");

    Demo.Reset();
    r.CloseMenu(); // quick use works with the screen closed
    r.AddItem(Demo.Item("FRESH_MEAT"), 1);
    Demo.m_Owner.m_Source.m_nToken = e_RecipeToken_Fire;
    Demo.m_Owner.m_fFrameTime = 0.1f;
    // One update with no key down comes first, so that the key is seen to go down in the loop.
    r.UpdateContextUse(); // the use goal up first
    Demo.m_Owner.m_anDown = {32};
    // 20 updates of 0.1 s make the 2 s of the step's title.
    for (int i = 0; i < 20; ++i)
        r.UpdateContextUse();
    Demo.m_Owner.m_anDown.clear();
    r.UpdateContextUse();
    // An empty source takes the fire away before the next scenes.
    Demo.m_Owner.m_Source = SInventorySource();
    r.UpdateContextUse();
    Demo.Step("use held 2 s on FRESH_MEAT at a fire");

    Demo.Reset();
    r.AddItem(Demo.Item("BLOWER"), 1, -1, -1, 7.0f);
    Demo.Step("a BLOWER holding 7 fuel units");
    r.OnMenuAction(0, 105, -1);
    Demo.Step("dismantled");

    Demo.Reset();
    r.AddItem(Demo.Item("AMMO_HANDMADE_GUNS"), 150);
    Demo.m_Owner.m_bHasPartner = true;
    r.OnMenuAction(0, 104, -1);
    *p_pOut += "offered " + std::to_string(Demo.m_Owner.m_nOfferedCount) + " of 150\n";
    r.OnOfferAccepted();
    Demo.Step("the partner took the offer");

    Demo.Reset();
    r.AddItem(Demo.Item("MONKEY_BAG"), 3);
    for (int i = 0; i < 3; ++i)
    {
        // The slot is looked up again in each round, since using the item may move it.
        r.OnMenuAction(r.FindItem(Demo.Item("MONKEY_BAG")), 100, -1);
        Demo.Step("MONKEY_BAG used");
    }

    r.AddItem(Demo.Item("WEAPON_ID_47"), 1);
    r.AddItem(Demo.Item("AMMO_HANDMADE_GUNS"), 42);
    r.AddItem(Demo.Item("BLOWER"), 1, 35, -1, 2.0f);
    SInventorySave Save;
    // The save goes through its byte form and back, then into a second inventory with an owner of
    // its own. Equal grid texts show that the round trip kept what the grid prints.
    const int32_t nSize = r.WriteSave(&Save);
    uint8_t aBytes[kInventorySaveSize];
    Save.ToBytes(aBytes);
    SInventorySave Read;
    Read.FromBytes(aBytes);
    CInventoryOwner Owner;
    CInventory Copy(0, &Owner);
    const bool bRead = Copy.ReadSave(Read);
    *p_pOut += "save block: " + std::to_string(nSize) + " bytes, read back " + (bRead ? "whole" : "refused") +
               ", grid " + (Copy.FormatGrid() == r.FormatGrid() ? "identical" : "different") + "\n";
    *p_pOut += Copy.FormatGrid();
    ReleaseTextDataFiles();
    return Demo.m_bOk && bRead;
}
