// libFuzzer target: the world-item manager's readers of peer and save data on
// arbitrary bytes: a level save block (first byte 0) or an instance message
// 52 to 61 with its payload (first byte 1 to 10). A small catalogue written
// at start gives the insertions real items. Every slot afterwards holds a
// catalogue item or is free, and the cell lists stay within the table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "network/network_context.h"
#include "network/network_instance.h"
#include "network/network_update.h"
#include "network/saved_object.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"

namespace
{

Network::CNetworkContext* s_pContext = nullptr;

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
    char szDir[] = "/tmp/qelbrin-world-items-fuzz-XXXXXX";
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
              "[TORCH]\nNom Objet: TORCH\nType: BATTE\nIcone Inventaire: ICON_A\nDescription Texte Inventaire: TXT_A\n"
              "Mesh: Models/Items/Torch.cmh\n\n"
              "[BOTTLE_EMPTY]\nNom Objet: BOTTLE_EMPTY\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
              "Description Texte Inventaire: TXT_A\n\n"
              "[QUEST_PACKAGE]\nNom Objet: QUEST_PACKAGE\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
              "Description Texte Inventaire: TXT_A\nitem de quete: 1\n");
    SetDataRoot(sDir.c_str());
    LoadTextDataFiles();
    InitWorldItemTorchType();
    if (!g_pObjectDescriptorManager || g_pObjectDescriptorManager->GetCount() != 3 || g_nWorldItemTorchType != 0)
        std::abort();
    SetErrorBoxEnabled(false);
    s_pContext = new Network::CNetworkContext;
    Network::CScopedContext Scope(s_pContext);
    Network::Start(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1)
        return 0;
    Network::CScopedContext Scope(s_pContext);
    {
        CWorldItemManager Manager(p_pData[0] & 0x80);
        const uint8_t nKind = p_pData[0] & 0x7F;
        if (nKind == 0)
        {
            std::vector<uint8_t> aBlock(p_pData + 1, p_pData + p_nSize);
            aBlock.resize(size_t(Manager.GetSaveSize()), 0xFF);
            Manager.Restore(aBlock.data(), uint32_t(aBlock.size()));
        }
        else if (nKind <= 10)
        {
            // Twice: the second finds the first's item.
            for (int i = 0; i < 2; ++i)
                Manager.OnInstanceMessage(uint16_t(51 + nKind), p_pData + 1, int32_t(p_nSize - 1));
        }
        Manager.Update();
        const int32_t nTypes = g_pObjectDescriptorManager->GetCount();
        for (int32_t i = 0; i < Manager.GetCapacity(); ++i)
        {
            const SWorldItem& rItem = Manager.GetItem(i);
            if (rItem.m_nType >= nTypes || rItem.m_nType < -1 || rItem.m_nNext >= Manager.GetCapacity())
                __builtin_trap();
        }
        std::vector<uint8_t> aSave(size_t(Manager.GetSaveSize()));
        Manager.Save(aSave.data(), uint32_t(aSave.size()));
    }
    CNetworkInstance::ClearRegistry();
    CSavedObject::ClearRegistry();
    return 0;
}
