// The built sample and menu levels: every file a level load reads is there
// and reads back with the game's own readers; the texture bundle's layout is
// checked byte by byte; damaged bundles are refused by the tool's listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "level_source.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/raster/texture_bank.h"
#include "render/raster/vantor_mesh_manager.h"
#include "render/resources/resource_banks.h"
#include "scene/instances/instance_files.h"
#include "scene/model/model_store_file.h"
#include "scene/world/light_system.h"
#include "scene/world/room_links.h"
#include "scene/world/world_file.h"
#include "script/script_machine.h"
#include "support/render_resources_fixture.h"
#include "texture_bundle.h"

namespace
{
std::vector<uint8_t> ReadBytes(const std::string& p_sPath)
{
    std::ifstream oIn(p_sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

uint32_t U32At(const std::vector<uint8_t>& p_a, size_t p_nAt)
{
    uint32_t n;
    std::memcpy(&n, p_a.data() + p_nAt, 4);
    return n;
}

struct SLevelFiles
{
    const char* m_szBase; // below the data root, without extension
    const char* m_szFolder;
};
const SLevelFiles kLevels[] = {
    {"Levels/Sample/Sample", "Levels/Sample"},
    {"Lvl_Menu/WldExportation/Layer1/Lvl_Menu", "Lvl_Menu/WldExportation/Layer1"},
};

// Every file that a level load reads, with the game's reader where one
// exists. Returns the instance file for the caller's own checks.
void ReadLevel(const SLevelFiles& p_rLevel, SInsFile& p_rIns, SCinFile& p_rCin, SCliFile& p_rCli, SLi2File& p_rLi2,
               std::vector<uint8_t>& p_rBundle)
{
    const std::string sRoot = QELBRIN_DATA_DIR;
    const std::string sBase = sRoot + "/" + p_rLevel.m_szBase;
    for (const char* szExt : {".gel", ".vis", ".mb2", ".ins", ".col", ".lit", ".rlk", ".cin", ".cli", ".li2",
                              ".dds.mcc", "_PC.RCK", ".pfd", ".std", ".mat"})
        ASSERT_TRUE(std::filesystem::is_regular_file(sBase + szExt)) << sBase << szExt;
    std::string sWhy;
    SWorldGeometryFile oWorld;
    ASSERT_TRUE(ReadWorldGeometryFile(ReadBytes(sBase + ".gel"), oWorld, sWhy)) << sWhy;
    SVisibilityFile oVis;
    ASSERT_TRUE(ReadVisibilityFile(ReadBytes(sBase + ".vis"), int32_t(oWorld.m_aPlacementCells.size()),
                                   int32_t(oWorld.m_anZoneEnds.size()), oVis, sWhy))
        << sWhy;
    SMeshBlockFile oBlocks;
    ASSERT_TRUE(ReadMeshBlockFile(ReadBytes(sBase + ".mb2"), oBlocks, sWhy)) << sWhy;
    ASSERT_TRUE(ReadInsFile(ReadBytes(sBase + ".ins"), p_rIns, sWhy)) << sWhy;
    std::vector<std::vector<uint32_t>> aCells;
    ASSERT_TRUE(ReadStaticReferenceFile(ReadBytes(sBase + ".col"), int32_t(oWorld.m_aCollisionCells.size()), aCells,
                                        sWhy))
        << sWhy;
    SLightFile oLights;
    ASSERT_TRUE(ReadLightFile(ReadBytes(sBase + ".lit"), oLights, sWhy)) << sWhy;
    EXPECT_FALSE(oLights.m_aLights.empty()) << "the light system needs its lights";
    std::vector<SRoomLinkFileEntry> aLinks;
    ASSERT_TRUE(ReadRoomLinkFile(ReadBytes(sBase + ".rlk"), aLinks, sWhy)) << sWhy;
    ASSERT_TRUE(ReadCinFile(ReadBytes(sBase + ".cin"), p_rCin, sWhy)) << sWhy;
    ASSERT_TRUE(ReadCliFile(ReadBytes(sBase + ".cli"), p_rCli, sWhy)) << sWhy;
    ASSERT_TRUE(ReadLi2File(ReadBytes(sBase + ".li2"), p_rLi2, sWhy)) << sWhy;
    p_rBundle = ReadBytes(sBase + ".dds.mcc");
    // The static scenery draws every face of the world: (corners - 2) triangles each.
    const std::vector<uint8_t> abStatic = ReadBytes(sBase + ".std");
    std::vector<SStaticStreamMesh> aMeshes;
    ASSERT_TRUE(ReadStaticMeshStream(abStatic.data(), abStatic.size(), 1, &aMeshes, &sWhy)) << sWhy;
    ASSERT_EQ(aMeshes.size(), 1u);
    size_t nTriangles = 0, nWanted = 0;
    for (const SStaticStreamPart& rPart : aMeshes[0].m_aParts)
        nTriangles += rPart.m_aIndices.size() / 3;
    for (const SWorldFileFace& f : oWorld.m_aFaces)
        nWanted += oWorld.GetFaceIndices(f).size() - 2;
    EXPECT_EQ(nTriangles, nWanted);
    // The texture bank holds a group for each texture of the bundle, each part's group among them.
    const std::vector<uint8_t> abBank = ReadBytes(sBase + ".mat");
    {
        CVantorTextureManager oTextures(abBank.data(), abBank.size());
        EXPECT_TRUE(oTextures.IsValid()) << oTextures.GetMessage();
        EXPECT_EQ(oTextures.GetGroupCount(), int32_t(U32At(p_rBundle, 4)));
        for (const SStaticStreamPart& rPart : aMeshes[0].m_aParts)
            EXPECT_LT(rPart.m_nTextureGroup, oTextures.GetGroupCount());
        ASSERT_GE(oTextures.GetGroupCount(), 1);
        EXPECT_EQ(oTextures.GetTexture(0)->m_nWidth, 64);
    }
    // The level bank and the compiled script of the level's folder.
    const std::vector<uint8_t> abResources = ReadBytes(sBase + "_PC.RCK");
    SResourceFileHeader oHeader{};
    SResourceListEntry aEntries[16];
    int32_t nEntries = 0;
    ASSERT_TRUE(ListResourceFile(abResources.data(), abResources.size(), &oHeader, aEntries, 16, &nEntries));
    EXPECT_EQ(oHeader.m_nBank, 1);
    EXPECT_GE(nEntries, 1);
    const std::vector<uint8_t> abCode = ReadBytes(sRoot + "/" + p_rLevel.m_szFolder + "/CODE");
    ZunScript::CScriptMachine oMachine;
    EXPECT_TRUE(oMachine.BuildFromImage(abCode.data(), abCode.size())) << p_rLevel.m_szFolder << "/CODE";
}
} // namespace

TEST(LevelContentTest, TheSampleLevelsFilesReadBackWithTheGamesReaders)
{
    SInsFile oIns;
    SCinFile oCin;
    SCliFile oCli;
    SLi2File oLi2;
    std::vector<uint8_t> abBundle;
    ReadLevel(kLevels[0], oIns, oCin, oCli, oLi2, abBundle);
    if (HasFatalFailure())
        return;
    // Instances by id: the door with its doorway volume, the platform and the
    // figure on their paths, the room, the crates.
    struct SPlaced
    {
        const SInsModel* m_pModel = nullptr;
        const SInsInstance* m_pInstance = nullptr;
        std::vector<uint32_t> Words() const
        {
            const std::span<const uint32_t> an = m_pModel->GetInstanceWords(*m_pInstance);
            return {an.begin(), an.end()};
        }
        size_t PointCount() const { return m_pModel->GetInstancePoints(*m_pInstance).size(); }
    };
    std::map<uint32_t, SPlaced> aById;
    for (const SInsModel& m : oIns.m_aModels)
        for (const SInsInstance& i : m.m_aInstances)
            aById[i.m_nId] = {&m, &i};
    for (uint32_t nId : {0x01000001u, 0x01000004u, 0x01000005u, 0x01000006u, 0x01000007u, 0x0100000Au})
        ASSERT_TRUE(aById.count(nId)) << std::hex << nId;
    EXPECT_EQ(aById[0x01000001u].Words(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(aById[0x01000007u].Words(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(aById[0x01000004u].PointCount(), 4u);
    EXPECT_EQ(aById[0x0100000Au].PointCount(), 4u);
    EXPECT_NE(aById[0x0100000Au].m_pInstance->m_nLooped, 0u);
    // The camera point, the map's two corners, the two arrows' spots, the
    // decor's camera point, the medical kit's and the carcass's.
    EXPECT_EQ(oIns.m_aCameras.size(), 8u);
    EXPECT_GE(oIns.m_nInstanceTableSize, 16u);
    // Scenery: two crates and the post under the spot in one group, and the lever.
    ASSERT_EQ(oCin.m_aGroups.size(), 2u);
    EXPECT_EQ(oCin.m_aGroups[0].m_sName, "../../Meshes/crate.msh");
    ASSERT_EQ(oCin.m_aGroups[0].m_aInstances.size(), 3u);
    EXPECT_FLOAT_EQ(oCin.m_aGroups[0].m_aInstances[1].m_afScale[1], 0.8f);
    EXPECT_EQ(oCin.m_aGroups[0].m_aInstances[2].m_nId, 0x01000018u);
    EXPECT_FLOAT_EQ(oCin.m_aGroups[0].m_aInstances[2].m_afScale[2], 2.5f); // the mesh's z, the level's height
    EXPECT_EQ(oCin.m_aGroups[1].m_aInstances[0].m_nId, 0x0100000Du);
    // The meshes the scenery names are built where the level's folder finds them.
    for (const SCinGroup& g : oCin.m_aGroups)
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/" + g.m_sName))
            << g.m_sName;
    // Lights: the point and the spot as engine lights, one instance light.
    // The point lamp shades by distance and N.L (type 3, not the ambient
    // type 0); the sun is the lights manager's, not the level's.
    ASSERT_EQ(oLi2.m_aLights.size(), 2u);
    EXPECT_EQ(oLi2.m_aLights[0].m_nType, 3u);
    EXPECT_EQ(oLi2.m_aLights[1].m_nType, uint32_t(kLi2SpotType));
    // The first range is the light's reach (the radius of its volume), the
    // second where its fall-off starts: the source's far and near.
    EXPECT_FLOAT_EQ(oLi2.m_aLights[0].m_fA, 600.0f);
    EXPECT_FLOAT_EQ(oLi2.m_aLights[0].m_fB, 100.0f);
    EXPECT_FLOAT_EQ(oLi2.m_aLights[1].m_fC, 1000.0f);
    EXPECT_FLOAT_EQ(oLi2.m_aLights[1].m_fD, 200.0f);
    // Each lamp reaches the floor (y 0) below it.
    EXPECT_GT(oLi2.m_aLights[0].m_fA, oLi2.m_aLights[0].m_afPosition[2]);
    EXPECT_GT(oLi2.m_aLights[1].m_fC, oLi2.m_aLights[1].m_afMatrix[13]);
    // The point light's file position is the engine's (x, -z, y).
    EXPECT_FLOAT_EQ(oLi2.m_aLights[0].m_afPosition[0], 0.0f);
    EXPECT_FLOAT_EQ(oLi2.m_aLights[0].m_afPosition[1], -700.0f);
    EXPECT_FLOAT_EQ(oLi2.m_aLights[0].m_afPosition[2], 260.0f);
    // The spot shines down: the third row of its frame, its position in the fourth (z stored negated).
    EXPECT_FLOAT_EQ(oLi2.m_aLights[1].m_afMatrix[9], -1.0f);
    EXPECT_FLOAT_EQ(oLi2.m_aLights[1].m_afMatrix[14], 300.0f);
    // Its cone's full angles (20 and 35 degrees in the source) in radians, as
    // the light passes read them.
    EXPECT_NEAR(oLi2.m_aLights[1].m_fA, 0.349066f, 1e-5f);
    EXPECT_NEAR(oLi2.m_aLights[1].m_fB, 0.610865f, 1e-5f);
    ASSERT_EQ(oCli.m_aLights.size(), 1u);
    EXPECT_EQ(oCli.m_aLights[0].m_nInstanceId, 0x0200000Eu);
    EXPECT_EQ(oCli.m_aLights[0].m_nType, 3u);
    EXPECT_FLOAT_EQ(oCli.m_aLights[0].m_fRange1, 300.0f);
    EXPECT_FLOAT_EQ(oCli.m_aLights[0].m_fRange2, 50.0f);
    EXPECT_GT(oCli.m_aLights[0].m_fRange1, oCli.m_aLights[0].m_afPosition[1]);
    EXPECT_GT(abBundle.size(), 8u);
    EXPECT_EQ(U32At(abBundle, 4), 4u);
}

TEST(LevelContentTest, TheMenuLevelHasEveryFileAndNoObjectToCreate)
{
    SInsFile oIns;
    SCinFile oCin;
    SCliFile oCli;
    SLi2File oLi2;
    std::vector<uint8_t> abBundle;
    ReadLevel(kLevels[1], oIns, oCin, oCli, oLi2, abBundle);
    if (HasFatalFailure())
        return;
    // The menu level's script creates no level object, so the model store
    // places no model: nothing drawn there can lack its game object.
    for (const SInsModel& m : oIns.m_aModels)
        EXPECT_TRUE(m.m_aInstances.empty());
    EXPECT_EQ(oIns.m_aCameras.size(), 2u); // the menu camera's point and where it looks
    EXPECT_FALSE(oCin.m_aGroups.empty());
    for (const SCinGroup& g : oCin.m_aGroups)
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(QELBRIN_DATA_DIR) +
                                                     "/Lvl_Menu/WldExportation/Layer1/" + g.m_sName))
            << g.m_sName;
    // The warm lamp over the island's hut.
    ASSERT_EQ(oLi2.m_aLights.size(), 1u);
    EXPECT_EQ(oLi2.m_aLights[0].m_sName, "hut_lamp");
    EXPECT_EQ(oLi2.m_aLights[0].m_nType, 3u);
    // Level 0 reads its bank as "<path>NOA.eng".
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(QELBRIN_DATA_DIR) +
                                                 "/Lvl_Menu/WldExportation/Layer1/Lvl_MenuNOA.eng"));
}

// The bundle read by hand as the level load reads it: the header, n entries
// of a zero-padded 1024-byte path and a size, then each entry's DDS data.
TEST(LevelContentTest, TheTextureBundleHoldsItsEntriesThenTheirData)
{
    for (const SLevelFiles& l : kLevels)
    {
        SCOPED_TRACE(l.m_szBase);
        const std::vector<uint8_t> ab = ReadBytes(std::string(QELBRIN_DATA_DIR) + "/" + l.m_szBase + ".dds.mcc");
        ASSERT_GE(ab.size(), 8u);
        const uint32_t n = U32At(ab, 4);
        ASSERT_GE(n, 2u);
        ASSERT_LE(8 + size_t(n) * 1028, ab.size());
        size_t nData = 8 + size_t(n) * 1028;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint8_t* pPath = ab.data() + 8 + size_t(i) * 1028;
            const size_t nLength = strnlen(reinterpret_cast<const char*>(pPath), 1024);
            ASSERT_LT(nLength, 1024u);
            EXPECT_TRUE(std::all_of(pPath + nLength, pPath + 1024, [](uint8_t b) { return b == 0; }));
            const std::string sPath(reinterpret_cast<const char*>(pPath), nLength);
            EXPECT_EQ(sPath.substr(0, 9), "Textures/");
            const uint32_t nSize = U32At(ab, 8 + size_t(i) * 1028 + 1024);
            ASSERT_LE(nData + nSize, ab.size());
            ASSERT_GE(nSize, 128u);
            EXPECT_EQ(std::memcmp(ab.data() + nData, "DDS ", 4), 0) << sPath;
            // 32-bit texels after the 128-byte header.
            const uint32_t nHeight = U32At(ab, nData + 12), nWidth = U32At(ab, nData + 16);
            EXPECT_EQ(nSize, 128u + nWidth * nHeight * 4) << sPath;
            nData += nSize;
        }
        EXPECT_EQ(nData, ab.size());
    }
}

TEST(LevelContentTest, BundlesRoundTripAndDamagedOnesAreRefused)
{
    std::vector<STextureBundleEntry> aEntries = {{"Textures/a.dds", {1, 2, 3}}, {"b.dds", {}}, {"c", {9}}};
    std::vector<uint8_t> ab;
    std::string sError;
    ASSERT_TRUE(WriteTextureBundle(aEntries, ab, sError)) << sError;
    EXPECT_EQ(ab.size(), 8u + 3 * 1028 + 4);
    std::vector<STextureBundleEntry> aBack;
    ASSERT_TRUE(ReadTextureBundle(ab, aBack, sError)) << sError;
    ASSERT_EQ(aBack.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(aBack[i].m_sPath, aEntries[i].m_sPath);
        EXPECT_EQ(aBack[i].m_abData, aEntries[i].m_abData);
    }
    // A path must leave room for its zero byte: 1023 bytes go, 1024 are refused.
    std::vector<uint8_t> abLong;
    EXPECT_TRUE(WriteTextureBundle({{std::string(1023, 'x'), {}}}, abLong, sError));
    EXPECT_FALSE(WriteTextureBundle({{std::string(1024, 'x'), {}}}, abLong, sError));
    EXPECT_NE(sError.find("at most 1023"), std::string::npos) << sError;
    // Damaged bundles: cut short, a count beyond the file, a size beyond the
    // file, an unterminated path, bytes left over.
    struct SDamage
    {
        const char* m_szName;
        size_t m_nAt; // where to write the word (or the new size when m_bCut)
        uint32_t m_nWord;
        bool m_bCut;
        const char* m_szMessage;
    };
    const SDamage aDamage[] = {
        {"header cut", 6, 0, true, "shorter than the bundle's header"},
        {"entries cut", 8 + 1028 + 500, 0, true, "entries do not fit"},
        {"count", 4, 0x00400000u, false, "entries do not fit"},
        {"size", 8 + 1024, 0x7FFFFFF0u, false, "run past the file"},
    };
    for (const SDamage& d : aDamage)
    {
        SCOPED_TRACE(d.m_szName);
        std::vector<uint8_t> abBad = ab;
        if (d.m_bCut)
            abBad.resize(d.m_nAt);
        else
            std::memcpy(abBad.data() + d.m_nAt, &d.m_nWord, 4);
        EXPECT_FALSE(ReadTextureBundle(abBad, aBack, sError));
        EXPECT_NE(sError.find(d.m_szMessage), std::string::npos) << sError;
    }
    std::vector<uint8_t> abPath = ab;
    std::fill(abPath.begin() + 8, abPath.begin() + 8 + 1024, uint8_t('A'));
    EXPECT_FALSE(ReadTextureBundle(abPath, aBack, sError));
    EXPECT_NE(sError.find("does not end within its 1024 bytes"), std::string::npos) << sError;
    std::vector<uint8_t> abExtra = ab;
    abExtra.push_back(0);
    EXPECT_FALSE(ReadTextureBundle(abExtra, aBack, sError));
    EXPECT_NE(sError.find("after the last entry"), std::string::npos) << sError;
}

// The scenery meshes load the way the level load finds them: through the
// level's folder (mesh folder 2), with the fallback material beside them (a
// mesh file's materials are looked for in its own folder).
TEST(LevelContentTest, TheSceneryMeshesLoadThroughTheLevelsMeshFolder)
{
    const std::filesystem::path Built = QELBRIN_DATA_DIR;
    if (!std::filesystem::exists(Built / "Meshes/crate.msh"))
        GTEST_SKIP() << "the data build made no meshes (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    for (const char* szFile :
         {"Meshes/Default.mat", "Meshes/crate.msh", "Meshes/lever.msh", "Meshes/gallery_water.msh"})
    {
        std::filesystem::create_directories(std::filesystem::path(Scope.Data(szFile)).parent_path());
        std::filesystem::copy_file(Built / szFile, Scope.Data(szFile));
    }
    for (const SLevelFiles& l : kLevels)
    {
        SCOPED_TRACE(l.m_szBase);
        std::filesystem::create_directories(Scope.Data(l.m_szFolder));
        SCinFile oCin;
        std::string sWhy;
        ASSERT_TRUE(ReadCinFile(ReadBytes((Built / (std::string(l.m_szBase) + ".cin")).string()), oCin, sWhy)) << sWhy;
        const std::string sFolder = std::string(l.m_szFolder) + "/";
        // Only the level's folder: the scope's own folder 0 is the data root.
        SarvelEngine::SetMeshPath(0, nullptr);
        SarvelEngine::SetMeshPath(2, sFolder.c_str());
        SarvelEngine::SetMaterialPath(0, "");
        for (const SCinGroup& g : oCin.m_aGroups)
            EXPECT_GE(SarvelEngine::LoadMeshFile(g.m_sName.c_str()), 0) << g.m_sName;
        SarvelEngine::SetMeshPath(2, nullptr);
    }
}
