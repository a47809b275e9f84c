// libFuzzer target: the reader of the inventory's 1220-byte backup record
// (the partner's inventory message) on arbitrary bytes, and the inventory's
// checked restore of what it accepts, with a small catalogue written at
// start. A record is either refused, leaving the inventory as it was, or
// restored into slots that all name catalogue items; an accepted record
// written back reads again to the same bytes.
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
    SInventoryBackup Record;
    const char* pszFault = nullptr;
    const bool bRead = InventoryBackupFromBytes(p_pData, p_nSize, &Record, &pszFault);
    if (bRead != (pszFault == nullptr))
        __builtin_trap();
    if (!bRead)
        return 0;
    CInventoryOwner Owner;
    CInventory Inventory(0, &Owner);
    Inventory.AddItem(1, 5);
    const std::string sBefore = Inventory.FormatGrid();
    const bool bRestored = Inventory.RestoreCheckedBackup(Record);
    if (!bRestored && Inventory.FormatGrid() != sBefore)
        __builtin_trap();
    const int32_t nItems = g_pObjectDescriptorManager->GetCount();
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
    if (bRestored)
    {
        CInventory Again(0, &Owner);
        if (!Again.RestoreCheckedBackup(Record))
            __builtin_trap();
        SInventoryBackup Written;
        Again.Backup(&Written);
        uint8_t aFirst[kInventoryBackupSize], aSecond[kInventoryBackupSize];
        InventoryBackupToBytes(Written, aFirst);
        SInventoryBackup Reread;
        if (!InventoryBackupFromBytes(aFirst, sizeof(aFirst), &Reread, nullptr))
            __builtin_trap();
        CInventory Third(0, &Owner);
        if (!Third.RestoreCheckedBackup(Reread))
            __builtin_trap();
        SInventoryBackup Last;
        Third.Backup(&Last);
        InventoryBackupToBytes(Last, aSecond);
        if (std::memcmp(aFirst, aSecond, sizeof(aFirst)) != 0)
            __builtin_trap();
    }
    return 0;
}
