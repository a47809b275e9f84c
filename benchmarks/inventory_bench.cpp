// A full inventory (36 slots) with the shipped catalogue and recipes:
// combining 18 pairs of slots into lemonades, and sorting 36 different items
// by catalogue index with the screen's move action.
#include <benchmark/benchmark.h>

#include "platform/data_paths.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"

namespace
{

// The lambda fills a function-local static, so the data files are loaded once per process and a
// failed load is not retried. At least 36 descriptors are required because the sort benchmark uses
// the indexes 0 to 35 as item numbers.
bool LoadCatalogue()
{
    static const bool s_bLoaded = [] {
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        return g_pObjectDescriptorManager && g_pObjectDescriptorManager->GetCount() >= kInventoryMaxSlots;
    }();
    return s_bLoaded;
}

// A bag grown to 36 slots.
void Grow(CInventory& r)
{
    while (r.Grow())
    {
    }
}

void BM_InventoryCombineFull(benchmark::State& p_rState)
{
    if (!LoadCatalogue())
    {
        p_rState.SkipWithError("no catalogue");
        return;
    }
    const int32_t nWater = g_pObjectDescriptorManager->FindByName("BOTTLE_WATER");
    const int32_t nFruit = g_pObjectDescriptorManager->FindByName("PLANT_01_FRUIT");
    CInventoryOwner Owner;
    CInventory Inventory(0, &Owner);
    Grow(Inventory);
    for (int32_t i = 0; i < kInventoryMaxSlots; ++i)
    {
        SInventoryItem& r = Inventory.GetSlot(i);
        // Even slots get water and odd slots fruit, so each pair (2k, 2k + 1) holds one of both.
        r.m_nItem = i % 2 ? nFruit : nWater;
        r.m_nCount = 1;
    }
    // The slots were written directly through references, so the flag is brought up to date before
    // the backup is taken.
    Inventory.UpdateEmptyFlag();
    SInventoryBackup Full;
    Inventory.Backup(&Full);
    for (auto _ : p_rState)
    {
        // Combining changes the slots, so each pass starts again from the full bag. The restore is
        // inside the timing.
        Inventory.RestoreBackup(Full);
        for (int32_t k = 0; k < kInventoryMaxSlots / 2; ++k)
            Inventory.OnMenuAction(2 * k, 101, 2 * k + 1);
        benchmark::DoNotOptimize(Inventory.GetSlot(0).m_nItem);
    }
    p_rState.SetItemsProcessed(int64_t(p_rState.iterations()) * (kInventoryMaxSlots / 2));
}
BENCHMARK(BM_InventoryCombineFull);

void BM_InventorySortFull(benchmark::State& p_rState)
{
    if (!LoadCatalogue())
    {
        p_rState.SkipWithError("no catalogue");
        return;
    }
    CInventoryOwner Owner;
    CInventory Inventory(0, &Owner);
    Grow(Inventory);
    for (int32_t i = 0; i < kInventoryMaxSlots; ++i)
    {
        SInventoryItem& r = Inventory.GetSlot(i);
        // Descending order: slot 0 holds item 35 and slot 35 holds item 0.
        r.m_nItem = kInventoryMaxSlots - 1 - i;
        r.m_nCount = 1;
    }
    Inventory.UpdateEmptyFlag();
    SInventoryBackup Reversed;
    Inventory.Backup(&Reversed);
    for (auto _ : p_rState)
    {
        Inventory.RestoreBackup(Reversed);
        for (int32_t i = 0; i < kInventoryMaxSlots; ++i)
        {
            // Selection sort: for i = 0 the first pass finds item 0 in slot 35 and calls
            // OnMenuAction(35, 102, 0).
            int32_t nLowest = i;
            for (int32_t j = i + 1; j < kInventoryMaxSlots; ++j)
                if (Inventory.GetSlot(j).m_nItem < Inventory.GetSlot(nLowest).m_nItem)
                    nLowest = j;
            if (nLowest != i)
                Inventory.OnMenuAction(nLowest, 102, i);
        }
        benchmark::DoNotOptimize(Inventory.GetSlot(0).m_nItem);
    }
    // Counts slots put in order, not moves: a slot that already holds its lowest item makes no
    // call.
    p_rState.SetItemsProcessed(int64_t(p_rState.iterations()) * kInventoryMaxSlots);
}
BENCHMARK(BM_InventorySortFull);

} // namespace
