// libFuzzer target: the world-item manager's readers of peer and save data on
// arbitrary bytes: a level save block (first byte 0) or an instance message
// 52 to 61 with its payload (first byte 1 to 10). A small catalogue written
// at start gives the insertions real items. Every slot afterwards holds a
// catalogue item or is free, and the cell lists stay within the table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_catalogue.h"
#include "network/network_context.h"
#include "network/network_instance.h"
#include "network/network_update.h"
#include "network/saved_object.h"
#include "platform/log.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"

namespace
{

Network::CNetworkContext* s_pContext = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LoadFuzzCatalogue("qelbrin-world-items-fuzz",
                      "[TORCH]\nNom Objet: TORCH\nType: BATTE\nIcone Inventaire: ICON_A\n"
                      "Description Texte Inventaire: TXT_A\nMesh: Models/Items/Torch.cmh\n\n"
                      "[BOTTLE_EMPTY]\nNom Objet: BOTTLE_EMPTY\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
                      "Description Texte Inventaire: TXT_A\n\n"
                      "[QUEST_PACKAGE]\nNom Objet: QUEST_PACKAGE\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
                      "Description Texte Inventaire: TXT_A\nitem de quete: 1\n",
                      3);
    InitWorldItemTorchType();
    if (g_nWorldItemTorchType != 0)
        std::abort();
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
