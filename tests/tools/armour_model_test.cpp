// The worn armour pieces' built content (tools/item-models/make_items.py's
// sources through qelbrin-mesh): every armour item of the catalogue that
// names a model has it built at that path, carrying the anchor nodes its
// piece binds to the wearer's bones (each with its shapes beneath it), and
// the lightning catchers carry the antenna's tip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/player/perso_armour.h"
#include "platform/data_paths.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/model_dump.h"

namespace
{
using ModelDump::Dump;
using ModelDump::HasNode;

// Whether a node of that name has a child node.
bool HasChild(const std::string& p_sDump, const std::string& p_sName)
{
    const size_t nAt = p_sDump.find(" " + p_sName + " parent ");
    const size_t nLine = nAt != std::string::npos ? p_sDump.rfind("node ", nAt) : std::string::npos;
    int nIndex = -1;
    if (nLine == std::string::npos || std::sscanf(p_sDump.c_str() + nLine, "node %d", &nIndex) != 1)
        return false;
    return p_sDump.find(" parent " + std::to_string(nIndex) + "\n") != std::string::npos;
}
} // namespace

TEST(ArmourModelTest, EachArmourItemsModelHasTheNodesItsPieceBinds)
{
    SetDataRoot(QELBRIN_DATA_DIR);
    LoadTextDataFiles();
    ASSERT_NE(g_pObjectDescriptorManager, nullptr);
    int32_t nModels = 0;
    int32_t anPieces[kPersoArmourPieces] = {};
    bool bAntenna = false;
    for (int32_t i = 0; i < g_pObjectDescriptorManager->GetCount(); ++i)
    {
        const SObjectDescriptor* pItem = g_pObjectDescriptorManager->GetDescriptor(i);
        const int32_t nPiece = pItem != nullptr ? GetArmourPieceOfItemType(pItem->m_nType) : -1;
        if (nPiece < 0 || pItem->m_pszMesh == nullptr || pItem->m_pszMesh[0] == '\0')
            continue;
        const std::string sModel = Dump(std::string(QELBRIN_DATA_DIR) + "/" + pItem->m_pszMesh);
        ASSERT_NE(sModel.find("chunk PRN1"), std::string::npos) << pItem->m_pszMesh << "\n" << sModel;
        ++nModels;
        ++anPieces[nPiece];
        int32_t nNames = 0;
        const char* const* ppNames = GetArmourBoneNames(nPiece, &nNames);
        for (int32_t n = 0; n < nNames; ++n)
        {
            EXPECT_TRUE(HasNode(sModel, ppNames[n])) << pItem->m_pszMesh << " " << ppNames[n];
            // The anchor's shapes hang under it (they follow it when worn).
            EXPECT_TRUE(HasChild(sModel, ppNames[n])) << pItem->m_pszMesh << " " << ppNames[n] << "\n" << sModel;
        }
        EXPECT_EQ(HasNode(sModel, "SK_Antenna"), pItem->m_bCatchesLightning) << pItem->m_pszMesh;
        bAntenna = bAntenna || pItem->m_bCatchesLightning;
    }
    ReleaseTextDataFiles();
    SetDataRoot(nullptr);
    // Helmets, arm, chest and leg pieces, and a lightning catcher among them.
    EXPECT_GE(nModels, 4);
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
        EXPECT_GT(anPieces[p], 0) << "piece " << p;
    EXPECT_TRUE(bAntenna);
}
