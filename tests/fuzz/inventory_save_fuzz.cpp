// libFuzzer target: the inventory's reader of its 736-byte save block (from
// save files and from the partner's save transfer) on arbitrary bytes, with a
// small catalogue written at start. A block is either refused, leaving the
// inventory empty, or read into slots that all name catalogue items; an
// accepted block written back reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_catalogue.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor_manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LoadFuzzCatalogue("qelbrin-inventory-fuzz", kFuzzInventoryCatalogue, 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    uint8_t aBlock[kInventorySaveSize];
    std::memset(aBlock, 0, sizeof(aBlock));
    std::memcpy(aBlock, p_pData, p_nSize < sizeof(aBlock) ? p_nSize : sizeof(aBlock));
    SInventorySave Save;
    Save.FromBytes(aBlock);
    CInventoryOwner Owner;
    CInventory Inventory(0, &Owner);
    const bool bRead = Inventory.ReadSave(Save);
    const int32_t nItems = g_pObjectDescriptorManager->GetCount();
    if (!bRead && (!Inventory.IsEmpty() || Inventory.GetSlotCount() != kInventoryStartSlots))
        __builtin_trap();
    for (int32_t i = 0; i < Inventory.GetSlotCount(); ++i)
    {
        const SInventoryItem& r = Inventory.GetSlot(i);
        if (r.m_nItem < -1 || r.m_nItem >= nItems || r.m_nLinkedSlot >= Inventory.GetSlotCount())
            __builtin_trap();
    }
    // The grid is drawn and used without reaching outside the slots.
    Inventory.OpenMenu();
    Inventory.Draw();
    Inventory.OnMenuAction(Inventory.GetSelectedSlot(), 101, (Inventory.GetSelectedSlot() + 1) % 25);
    Inventory.CloseMenu();
    Inventory.Draw();
    GetInventoryDrawRecorder()->Clear();
    if (bRead)
    {
        CInventory Again(0, &Owner);
        SInventorySave Written;
        Again.ReadSave(Save);
        Again.WriteSave(&Written);
        uint8_t aFirst[kInventorySaveSize], aSecond[kInventorySaveSize];
        Written.ToBytes(aFirst);
        SInventorySave Reread;
        Reread.FromBytes(aFirst);
        CInventory Third(0, &Owner);
        if (!Third.ReadSave(Reread))
            __builtin_trap();
        SInventorySave Last;
        Third.WriteSave(&Last);
        Last.ToBytes(aSecond);
        if (std::memcmp(aFirst, aSecond, sizeof(aFirst)) != 0)
            __builtin_trap();
    }
    return 0;
}
