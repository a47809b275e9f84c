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
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"

namespace
{

void WriteText(const std::string& p_sPath, const char* p_szText)
{
    if (FILE* p = std::fopen(p_sPath.c_str(), "wb"))
    {
        std::fputs(p_szText, p);
        std::fclose(p);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char szDir[] = "/tmp/qelbrin-inventory-fuzz-XXXXXX";
    if (!mkdtemp(szDir))
        std::abort();
    const std::string sDir = szDir;
    // The run ends through exit(): the folder goes with it.
    static std::string s_sMade;
    s_sMade = sDir;
    std::atexit([] {
        std::error_code Error;
        std::filesystem::remove_all(s_sMade, Error);
    });
    mkdir((sDir + "/Layer1").c_str(), 0700);
    WriteText(sDir + "/Layer1/Common.H", "#define ICON_A 0x10075\n#define TXT_A 0x20100\n");
    WriteText(sDir + "/ItemVars2.dat",
              "[WEAPON_ID_47]\nNom Objet: WEAPON_ID_47\nType: GUN\nIcone Inventaire: ICON_A\n"
              "Description Texte Inventaire: TXT_A\nMesh: Models/Items/Gun.cmh\n"
              "Arme type munitions: AMMO_HANDMADE_GUN\n\n"
              "[AMMO_HANDMADE_GUNS]\nNom Objet: AMMO_HANDMADE_GUNS\nType: AMMO_HANDMADE_GUN\nIcone Inventaire: ICON_A\n"
              "Description Texte Inventaire: TXT_A\n\n"
              "[LAMP]\nNom Objet: LAMP\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
              "Description Texte Inventaire: TXT_A\ninventaire rapide: 1\n");
    SetDataRoot(sDir.c_str());
    LoadTextDataFiles();
    if (!g_pObjectDescriptorManager || g_pObjectDescriptorManager->GetCount() != 3)
        std::abort();
    SetErrorBoxEnabled(false);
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
