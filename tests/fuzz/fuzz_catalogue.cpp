/*
 * Builds a throwaway data folder on disk, points the data root at it and runs the program's own
 * text loader over it. The header of defines and the item text are both written before the root is
 * set and the load starts. A wrong item count ends the run at once.
 */
#include "fuzz_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/data_paths.h"
#include "platform/log.h"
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

// Kept at file scope because the exit handler is a lambda without captures.
std::string s_sMade;

} // namespace

void LoadFuzzCatalogue(const char* p_szFolderPrefix, const char* p_szItems, int p_nExpectedItems)
{
    std::string sTemplate = std::string("/tmp/") + p_szFolderPrefix + "-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so the folder's real name is known only after
    // this call.
    if (!mkdtemp(sTemplate.data()))
        std::abort();
    const std::string sDir = sTemplate;
    // The run ends through exit(): the folder goes with it.
    s_sMade = sDir;
    std::atexit([] {
        // With an error code, remove_all reports a failed removal there instead of throwing during
        // exit.
        std::error_code Error;
        std::filesystem::remove_all(s_sMade, Error);
    });
    mkdir((sDir + "/Layer1").c_str(), 0700);
    WriteText(sDir + "/Layer1/Common.H", "#define ICON_A 0x10075\n#define TXT_A 0x20100\n");
    WriteText(sDir + "/ItemVars2.dat", p_szItems);
    SetDataRoot(sDir.c_str());
    LoadTextDataFiles();
    if (!g_pObjectDescriptorManager || g_pObjectDescriptorManager->GetCount() != p_nExpectedItems)
        std::abort();
    SetErrorBoxEnabled(false);
}

// Three sections, so the expected count is 3. The gun names its ammunition by the Type value
// AMMO_HANDMADE_GUN, not by the section name, which ends in S.
const char kFuzzInventoryCatalogue[] =
    "[WEAPON_ID_47]\nNom Objet: WEAPON_ID_47\nType: GUN\nIcone Inventaire: ICON_A\n"
    "Description Texte Inventaire: TXT_A\nMesh: Models/Items/Gun.cmh\n"
    "Arme type munitions: AMMO_HANDMADE_GUN\n\n"
    "[AMMO_HANDMADE_GUNS]\nNom Objet: AMMO_HANDMADE_GUNS\nType: AMMO_HANDMADE_GUN\nIcone Inventaire: ICON_A\n"
    "Description Texte Inventaire: TXT_A\n\n"
    "[LAMP]\nNom Objet: LAMP\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
    "Description Texte Inventaire: TXT_A\ninventaire rapide: 1\n";
