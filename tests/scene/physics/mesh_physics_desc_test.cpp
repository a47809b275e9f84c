// Mesh physics descriptions from part and node names, and their cache.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "scene/physics/mesh_physics_desc.h"
#include "support/physics_samples.h"
#include "support/world_fixture.h"

using namespace SarvelEngine;
using namespace PhysicsTest;

namespace
{

// Gathers the text of each box shown, one per line. It is a global because the hook is a plain
// function pointer and has no object of its own to write to.
std::string g_sBoxes;
void CaptureBox(const char*, const char* p_szText)
{
    g_sBoxes += p_szText;
    g_sBoxes += "\n";
}

// Collects box text for the length of a scope. The text is cleared on entry and can still be read
// after the scope ends. The destructor sets the hook to null and does not put back an earlier one,
// so two captures must not overlap.
struct SBoxCapture
{
    SBoxCapture()
    {
        g_sBoxes.clear();
        SetMessageBoxHook(&CaptureBox);
    }
    ~SBoxCapture() { SetMessageBoxHook(nullptr); }
};

} // namespace

TEST(MeshPhysicsDesc, InvertMatrix34InPlace)
{
    // Rows: scale 2 on x, a quarter turn about z, then a move.
    float af[12] = {0, 2, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
    const float afPoint[3] = {1, 2, 3};
    float afMoved[3];
    // Row vector times matrix, with the move in the last three floats. (1, 2, 3) becomes x = 2 *
    // -1 + 5 = 3, y = 1 * 2 + 6 = 8, z = 3 + 7 = 10.
    for (int c = 0; c < 3; ++c)
        afMoved[c] = afPoint[0] * af[c] + afPoint[1] * af[3 + c] + afPoint[2] * af[6 + c] + af[9 + c];
    InvertMatrix34InPlace(af);
    // The inverse has to take (3, 8, 10) back to (1, 2, 3), using the same row layout.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(afMoved[0] * af[c] + afMoved[1] * af[3 + c] + afMoved[2] * af[6 + c] + af[9 + c],
                    afPoint[c], 1e-5f);
    // The first two rows are parallel, so there is no inverse. The result must then be all zeros,
    // the move included, and not a division by zero.
    float afSingular[12] = {1, 0, 0, 2, 0, 0, 0, 0, 1, 4, 5, 6};
    InvertMatrix34InPlace(afSingular);
    for (float f : afSingular)
        EXPECT_EQ(f, 0.0f);
}

TEST(MeshPhysicsDesc, CrateIsOneBodyWithOneBox)
{
    SMeshPhysicsDesc Desc;
    BuildMeshPhysicsDesc(Desc, CrateModel(1, 0.3f));
    EXPECT_EQ(CountPhysicsParts(CrateModel()), 1);
    ASSERT_EQ(Desc.GetBodyCount(), 1);
    EXPECT_EQ(Desc.GetJointCount(), 0);
    ASSERT_EQ(Desc.m_aBodies[0].m_aBoxes.size(), 1u);
    // Shape sizes are in hundredths of a unit: 0.3 gives a half extent of 30.
    EXPECT_FLOAT_EQ(Desc.m_aBodies[0].m_aBoxes[0].m_afHalfExtents[1], 30.0f);
    EXPECT_EQ(Desc.m_nRootBody, 0);
    // -1 means that no friction was given; the body built from the description then takes the
    // default.
    EXPECT_FLOAT_EQ(Desc.m_fFriction, -1.0f);

    SPhysicsModelSource NoMesh = CrateModel();
    NoMesh.m_bHasCPUMesh = false;
    EXPECT_EQ(CountPhysicsParts(NoMesh), 0);
    // Desc still holds the crate's body from above, so this also checks that a build discards what
    // was there before.
    BuildMeshPhysicsDesc(Desc, NoMesh);
    EXPECT_EQ(Desc.GetBodyCount(), 0);
}

TEST(MeshPhysicsDesc, FigureBodiesRootAndNeckJoint)
{
    SMeshPhysicsDesc Desc;
    BuildMeshPhysicsDesc(Desc, FigureModel());
    ASSERT_EQ(Desc.GetBodyCount(), 2);
    EXPECT_EQ(Desc.m_aBodies[0].m_nNode, 0);
    EXPECT_EQ(Desc.m_aBodies[1].m_nNode, 1);
    // Parts are carried into their node's space.
    EXPECT_FLOAT_EQ(Desc.m_aBodies[1].m_aSpheres[0].m_afCentre[1], 20.0f);
    EXPECT_FLOAT_EQ(Desc.m_aBodies[0].m_aCapsules[0].m_afEnd1[1], 30.0f);
    EXPECT_EQ(Desc.m_nRootBody, 0) << "the topmost body among body 0's ancestors";
    ASSERT_EQ(Desc.GetJointCount(), 1);
    const SPhysicsJointDesc& rNeck = Desc.m_aJoints[0];
    EXPECT_TRUE(rNeck.m_bValid);
    EXPECT_EQ(rNeck.m_nBodyA, 0) << "A is the body higher in the hierarchy";
    EXPECT_EQ(rNeck.m_nBodyB, 1);
    // Here the move is in the fourth column, unlike the flat array of the inversion test. The
    // joint lies one neck length up A's y axis.
    EXPECT_FLOAT_EQ(rNeck.m_FrameA.m_af[1][3], kFigureNeckLength);
    EXPECT_FLOAT_EQ(rNeck.m_afLimits[e_JointYMax], 0.942f);
    EXPECT_FLOAT_EQ(rNeck.m_afLimits[e_JointXMin], -0.942f);

    // Limits from the joint's material; a "massCentre" node makes the root.
    SPhysicsModelSource Source = FigureModel();
    // Material limits are in degrees and stored in radians: 45 gives 0.785 and 30 gives 0.5233. A
    // minimum keeps the sign it was written with, whereas the default minimum above is negative.
    Source.m_aParts[2].m_aParams = {{"ROTATIONYLIMITMAX", 45.0f}, {"ROTATIONXLIMITMIN", 30.0f}};
    Source.m_aNodes[1].m_sName = "capsule_phy_massCentre_head";
    BuildMeshPhysicsDesc(Desc, Source);
    EXPECT_NEAR(Desc.m_aJoints[0].m_afLimits[e_JointYMax], 0.785f, 1e-3f);
    EXPECT_NEAR(Desc.m_aJoints[0].m_afLimits[e_JointXMin], 0.5233f, 1e-3f);
    EXPECT_EQ(Desc.m_nRootBody, 1);
}

// One way to spoil a fresh crate. The lambdas in the table capture nothing, so they convert to
// plain function pointers.
struct SBadPart
{
    const char* m_szWhat;
    void (*m_pfnSpoil)(SPhysicsModelSource&); // the crate's box is part 1 on node 0
};

TEST(MeshPhysicsDesc, PartsWithUnusableShapeValuesAreLeftOutAndReported)
{
    // Several values are finite but still unusable, such as 1e30 and 1e-30, so a check for NaN and
    // infinity alone would not pass. The box can also be spoiled through its node's matrices.
    const SBadPart aCases[] = {
        {"NaN size", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afShapeSize[0] = std::nanf(""); }},
        {"zero size", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afShapeSize[2] = 0.0f; }},
        {"negative size", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afShapeSize[1] = -1.0f; }},
        {"huge size", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afShapeSize[1] = 1e30f; }},
        {"tiny size", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afShapeSize[0] = 1e-30f; }},
        {"infinite position", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afPosition[0] = INFINITY; }},
        {"far position", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afPosition[1] = 1e30f; }},
        {"axis not unit", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afAxes[0][0] = 3.0f; }},
        {"axes not at right angles", [](SPhysicsModelSource& s) { s.m_aParts[1].m_afAxes[1][0] = 0.5f; }},
        {"no node", [](SPhysicsModelSource& s) { s.m_aParts[1].m_anNodes.clear(); }},
        {"node out of range", [](SPhysicsModelSource& s) { s.m_aParts[1].m_anNodes[0] = 40; }},
        {"NaN bind", [](SPhysicsModelSource& s) { s.m_aNodes[0].m_Bind.m_af[1][1] = std::nanf(""); }},
        {"infinite bind", [](SPhysicsModelSource& s) { s.m_aNodes[0].m_Bind.m_af[0][3] = INFINITY; }},
        {"bind moved 1e30", [](SPhysicsModelSource& s) { s.m_aNodes[0].m_Bind.m_af[1][3] = 1e30f; }},
        {"NaN skin", [](SPhysicsModelSource& s) { s.m_aNodes[0].m_Skin.m_af[2][2] = std::nanf(""); }},
        {"flat skin", [](SPhysicsModelSource& s) { s.m_aNodes[0].m_Skin.m_af[1][1] = 0.0f; }},
    };
    for (const SBadPart& rCase : aCases)
    {
        // A new capture for each case, so that a report from an earlier case cannot satisfy this
        // one.
        WorldTest::CReportCapture Reports;
        SPhysicsModelSource Source = CrateModel();
        rCase.m_pfnSpoil(Source);
        SMeshPhysicsDesc Desc;
        BuildMeshPhysicsDesc(Desc, Source);
        // The box is the crate's only physical part, so leaving it out leaves no body at all.
        EXPECT_EQ(Desc.GetBodyCount(), 0) << rCase.m_szWhat;
        EXPECT_TRUE(Reports.Has("box_phy_crate")) << rCase.m_szWhat << ": " << Reports.Text();
    }
    WorldTest::CReportCapture Reports;
    SPhysicsModelSource Source = FigureModel();
    // One bad part must not cost the model its others: only the head's sphere is dropped.
    Source.m_aParts[1].m_fRadius = -15.0f;
    SMeshPhysicsDesc Desc;
    BuildMeshPhysicsDesc(Desc, Source);
    EXPECT_EQ(Desc.GetBodyCount(), 1) << "the torso keeps its body";
    EXPECT_TRUE(Reports.Has("sphere_phy_head"));
}

TEST(MeshPhysicsDesc, JointsThatLinkNoTwoBodiesAreReportedAndJoinTheRoot)
{
    SBoxCapture Boxes;
    // Boxes are switched on after the hook is in place, so their text goes to g_sBoxes.
    SetErrorBoxEnabled(true);
    SPhysicsModelSource Source = FigureModel();
    Source.m_aParts[2].m_anNodes = {1}; // names one node only
    // Two nodes are named, but they are the same one. This has its own message, apart from the
    // joint that names a single node.
    SPhysicsModelPart Same = MakePart("sphere_phyjoint_twice", {1, 1}, 0, 0, 0);
    Source.m_aParts.push_back(Same);
    SMeshPhysicsDesc Desc;
    BuildMeshPhysicsDesc(Desc, Source);
    ASSERT_EQ(Desc.GetJointCount(), 2);
    for (const SPhysicsJointDesc& rJoint : Desc.m_aJoints)
    {
        // Bad joints stay in the list, marked invalid. Both ends point at the root, so the body
        // indices remain usable.
        EXPECT_FALSE(rJoint.m_bValid);
        EXPECT_EQ(rJoint.m_nBodyA, Desc.m_nRootBody);
        EXPECT_EQ(rJoint.m_nBodyB, Desc.m_nRootBody);
    }
    // \xE9 and \xE0 are single-byte accented letters, so the search matches the message byte for
    // byte and not as UTF-8.
    EXPECT_NE(g_sBoxes.find("Le Joint sphere_phyjoint_neck: n'est pas reli\xE9 \xE0 2 parents physiques"),
              std::string::npos)
        << g_sBoxes;
    EXPECT_NE(g_sBoxes.find("Le Joint sphere_phyjoint_twice de l'instance 202: a 2 parents identiques"),
              std::string::npos)
        << g_sBoxes;
}

TEST(MeshPhysicsDesc, CacheBuildsOnceRefusesWhenFullAndAppliesTheLimit)
{
    CMeshPhysicsDescCache Cache;
    SMeshPhysicsDesc* pFirst = GetMeshPhysicsDesc(&Cache, FigureModel(2), 0.942f);
    // The second source is a separate temporary, so the match is made by its contents and not by
    // its address.
    SMeshPhysicsDesc* pAgain = GetMeshPhysicsDesc(&Cache, FigureModel(2), 0.942f);
    EXPECT_EQ(pFirst, pAgain);
    EXPECT_EQ(Cache.GetBuildCount(), 1);
    EXPECT_EQ(pFirst->m_nCacheIndex, 0);
    EXPECT_EQ(GetMeshPhysicsDescByIndex(&Cache, -1), nullptr);
    EXPECT_EQ(GetMeshPhysicsDescByIndex(&Cache, Cache.GetCount()), nullptr);
    EXPECT_EQ(GetMeshPhysicsDescByIndex(&Cache, 0), pFirst);

    // Another model number forces a new build. The limit passed in is applied both ways, as +1.5
    // and -1.5, to a joint whose material sets none.
    SMeshPhysicsDesc* pWide = GetMeshPhysicsDesc(&Cache, FigureModel(3), 1.5f);
    EXPECT_FLOAT_EQ(pWide->m_aJoints[0].m_afLimits[e_JointZMax], 1.5f);
    EXPECT_FLOAT_EQ(pWide->m_aJoints[0].m_afLimits[e_JointZMin], -1.5f);

    WorldTest::CReportCapture Reports;
    // Numbering starts at 10 to keep clear of models 2 and 3. A number already cached would return
    // its old entry and add nothing to the count.
    for (int32_t n = 10; Cache.GetCount() < kMeshPhysicsDescCacheCapacity; ++n)
        ASSERT_NE(GetMeshPhysicsDesc(&Cache, CrateModel(n), 0.942f), nullptr);
    EXPECT_EQ(GetMeshPhysicsDesc(&Cache, CrateModel(5000), 0.942f), nullptr);
    EXPECT_TRUE(Reports.Has("description cache is full"));
    Cache.Empty();
    EXPECT_EQ(Cache.GetCount(), 0);
}

TEST(MeshPhysicsDesc, PrimitivesBeyondTheLimitAreRefusedWithAReport)
{
    WorldTest::CReportCapture Reports;
    SPhysicsModelSource Source = CrateModel();
    // A copy, not a reference: push_back may move the vector's storage while the box is still
    // being read.
    const SPhysicsModelPart Box = Source.m_aParts[1];
    // With the crate's own box this makes the limit plus 5, so 5 boxes are refused while the body
    // keeps the rest.
    for (int i = 0; i < kMeshPhysicsMaxPrimitives + 4; ++i)
        Source.m_aParts.push_back(Box);
    SMeshPhysicsDesc Desc;
    BuildMeshPhysicsDesc(Desc, Source);
    ASSERT_EQ(Desc.GetBodyCount(), 1);
    EXPECT_EQ(Desc.m_aBodies[0].PrimitiveCount(), kMeshPhysicsMaxPrimitives);
    EXPECT_TRUE(Reports.Has("more than 256 physical parts"));
}
