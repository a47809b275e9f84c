// The tainted meal's carcass as the content build makes it
// (tools/prop-models/make_carcass.py's source through qelbrin-mesh): the
// model is at the path the meal loads, with a material file beside it for
// each of its materials (a model whose material is missing does not load),
// the raw flesh among them red; it lies low on the ground, about an
// animal's length across.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/objects/tainted_meal.h"
#include "support/model_dump.h"

using ModelDump::Dump;
using ModelDump::ReadText;

TEST(CarcassModelTest, TheMealsModelIsBuiltWithItsMaterialsAndLiesOnTheGround)
{
    const std::string sModel = std::string(QELBRIN_DATA_DIR) + "/" + kTaintedMealModel;
    if (!std::filesystem::exists(sModel))
        GTEST_SKIP() << "the data build made no carcass (no Assimp)";
    const std::string sDump = Dump(sModel);
    const std::string sFolder = sModel.substr(0, sModel.rfind('/') + 1);
    EXPECT_TRUE(std::filesystem::exists(sFolder + "Default.mat"));
    // Each material the model names lies beside it.
    int nMaterials = 0;
    std::istringstream Lines(sDump);
    for (std::string sLine; std::getline(Lines, sLine);)
    {
        char szName[128] = {};
        int nIndex = 0;
        if (std::sscanf(sLine.c_str(), " material %d %127s", &nIndex, szName) != 2)
            continue;
        ++nMaterials;
        EXPECT_TRUE(std::filesystem::exists(sFolder + szName + ".mat")) << szName;
    }
    EXPECT_GE(nMaterials, 4) << sDump;
    // The open belly's flesh is red.
    float afFlesh[3] = {};
    const std::string sFlesh = ReadText(sFolder + "carcass_flesh.mat");
    const size_t nAt = sFlesh.find("<float4>");
    ASSERT_NE(nAt, std::string::npos) << sFlesh;
    ASSERT_EQ(std::sscanf(sFlesh.c_str() + nAt, "<float4>%f %f %f", &afFlesh[0], &afFlesh[1], &afFlesh[2]),
              3);
    EXPECT_GT(afFlesh[0], 4.0f * afFlesh[1]);
    EXPECT_GT(afFlesh[0], 4.0f * afFlesh[2]);
    // Mesh files are z up: the carcass's middle is a hand's breadth above
    // the ground, and it reaches about 70 to 100 units from its middle.
    float afCentre[3] = {}, fRadius = 0.0f;
    const size_t nHeader = sDump.find("centre ");
    ASSERT_NE(nHeader, std::string::npos) << sDump;
    ASSERT_EQ(std::sscanf(sDump.c_str() + nHeader, "centre %f %f %f radius %f", &afCentre[0], &afCentre[1],
                          &afCentre[2], &fRadius),
              4);
    EXPECT_GT(afCentre[2], 5.0f);
    EXPECT_LT(afCentre[2], 30.0f);
    EXPECT_GT(fRadius, 60.0f);
    EXPECT_LT(fRadius, 110.0f);
}
