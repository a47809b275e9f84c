// The name table (ids, buckets past 64, refusal when full) and node hierarchies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/engine/name_table.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

class NameTableTest : public ::testing::Test
{
  protected:
    // Names and hierarchies live in engine-wide tables, so they are emptied before each test.
    // Tests that expect the first hierarchy to be 0 depend on this.
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        ResetNameTable();
    }
    // Builds a hierarchy in which node i carries name i. A parent is given as an index into the
    // name list, with -1 for none, and not as a node number. The index array is local and gone
    // once the call returns, yet the tests go on to query the hierarchy.
    int32_t Hierarchy(const std::vector<const char*>& p_aNames, const std::vector<int32_t>& p_aParentNames)
    {
        std::vector<int32_t> aIndex;
        for (size_t i = 0; i < p_aNames.size(); ++i)
            aIndex.push_back(int32_t(i));
        SHierarchyDesc Desc;
        Desc.m_nNodeCount = int32_t(p_aNames.size());
        Desc.m_pszNames = p_aNames.data();
        Desc.m_nNameCount = int32_t(p_aNames.size());
        Desc.m_pnNameIndex = aIndex.data();
        Desc.m_pnParentNameIndex = p_aParentNames.data();
        return CreateHierarchy(Desc);
    }
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(NameTableTest, SameTextSameIdAndAbsentNames)
{
    const int32_t a = AddName("Bip01 Head");
    EXPECT_EQ(AddName("Bip01 Head"), a);
    EXPECT_NE(AddName("bip01 head"), a); // case matters
    EXPECT_EQ(FindName("Bip01 Head"), a);
    EXPECT_EQ(FindName("Bip01"), -1);
    EXPECT_STREQ(GetNameString(a), "Bip01 Head");
    // The hash: only the low 16 bits decide the bucket.
    EXPECT_EQ(HashName("") & 0xFFFF, 0x5678u);
}

TEST_F(NameTableTest, ABucketOfSixtyFiveStillFindsItsLast)
{
    std::vector<std::string> aSame;
    const uint32_t nBucket = HashName("n0") & 511;
    // Tries n0, n1, n2 and so on, keeping those that share n0's bucket among 512. With an even
    // spread one name in 512 fits, so about 33000 are tried to collect 65.
    for (int i = 0; aSame.size() < 65; ++i)
    {
        const std::string s = "n" + std::to_string(i);
        if ((HashName(s.c_str()) & 511) == nBucket)
            aSame.push_back(s);
    }
    std::vector<int32_t> aIds;
    for (const std::string& s : aSame)
        aIds.push_back(AddName(s.c_str()));
    EXPECT_EQ(GetEngineNameTable()->GetBucketSize(nBucket), 65);
    // The 65th name is the one a search limited to 64 entries would miss, and the first shows that
    // the early ones are still found.
    EXPECT_EQ(FindName(aSame[64].c_str()), aIds[64]);
    EXPECT_EQ(FindName(aSame[0].c_str()), aIds[0]);
}

TEST_F(NameTableTest, AFullTableRefusesANewNameAndKeepsItsOwn)
{
    CNameTable Table;
    // Room for 3 names in 4 buckets, so the fourth name is refused because of the capacity, even
    // though there are more buckets than names.
    ASSERT_TRUE(Table.Create(3, 4));
    EXPECT_EQ(Table.Add("a"), 0);
    EXPECT_EQ(Table.Add("b"), 1);
    EXPECT_EQ(Table.Add("c"), 2);
    EXPECT_EQ(Table.Add("d"), -1);
    EXPECT_NE(m_Scope.ReadDebugLog().find("Name table full : d refused"), std::string::npos);
    EXPECT_EQ(Table.Find("c"), 2);
    EXPECT_EQ(Table.Find("d"), -1);
    EXPECT_EQ(Table.Find("a"), 0);
    EXPECT_EQ(Table.CountNames(), 3);
    EXPECT_FALSE(Table.Create(3, 3)); // bucket counts are powers of two
}

TEST_F(NameTableTest, HierarchyParentsChildrenAndSearches)
{
    // Node 2 names node 0's name as its parent; node 1 too.
    const int32_t h = Hierarchy({"root", "arm", "leg", "hand"}, {-1, 0, 0, 1});
    ASSERT_EQ(h, 0);
    EXPECT_EQ(GetHierarchyNodeCount(h), 4);
    EXPECT_EQ(GetHierarchyNodeParent(h, 2), 0);
    EXPECT_EQ(GetHierarchyNodeParent(h, 3), 1);
    EXPECT_EQ(GetHierarchyNodeParent(h, 0), -1);
    // Valid nodes are 0 to 3. An index past the end gives -1, the same answer as a root's parent.
    EXPECT_EQ(GetHierarchyNodeParent(h, 4), -1);
    EXPECT_EQ(GetHierarchyNodeNameId(h, 4), -1);
    EXPECT_EQ(FindHierarchyNode(h, FindName("hand")), 3);
    // FindName gives -1 for an unknown name, and that value must not match any node.
    EXPECT_EQ(FindHierarchyNode(h, FindName("nothing")), -1);
    EXPECT_EQ(GetHierarchyParentNameId(h, FindName("hand")), FindName("arm"));
    EXPECT_EQ(GetHierarchyNodeNameIdByIndex(h, 2), FindName("leg"));
    // The mask takes one byte per node, so the array needs as many bytes as the hierarchy has
    // nodes. For node 1 the arm and its child, the hand, are set, giving 0, 1, 0, 1.
    uint8_t aMask[4];
    GetHierarchySubtreeMask(h, 1, aMask);
    EXPECT_EQ(std::vector<uint8_t>(aMask, aMask + 4), (std::vector<uint8_t>{0, 1, 0, 1}));
    GetHierarchySubtreeMask(h, 0, aMask);
    EXPECT_EQ(std::vector<uint8_t>(aMask, aMask + 4), (std::vector<uint8_t>{1, 1, 1, 1}));
    // A parent that only comes later is no parent: the node is a root.
    EXPECT_EQ(GetHierarchyNodeParent(Hierarchy({"a", "b"}, {1, -1}), 0), -1);
}

TEST_F(NameTableTest, EachHierarchyFindsParentsAmongItsOwnNodes)
{
    // The same names in another order: a parent is the first node of the
    // new hierarchy with that name, never a node of the one made before.
    ASSERT_GE(Hierarchy({"root", "arm", "hand"}, {-1, 0, 1}), 0);
    // Name ids are shared by all hierarchies but node numbers are not: root was added first as a
    // name, yet it is node 1 here. Its parent entry 0 means arm, the first name of this list.
    const int32_t h = Hierarchy({"arm", "root", "hand"}, {-1, 0, 0});
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetHierarchyNodeParent(h, 0), -1);
    EXPECT_EQ(GetHierarchyNodeParent(h, 1), 0);
    EXPECT_EQ(GetHierarchyNodeParent(h, 2), 0);
    EXPECT_EQ(GetHierarchyParentNameId(h, FindName("root")), FindName("arm"));
}

TEST_F(NameTableTest, HierarchiesBeyondTheLimitsAreRefused)
{
    // Created at full size because apNames keeps pointers into the strings, and growing the vector
    // would move them.
    std::vector<std::string> aNames(10001);
    std::vector<const char*> apNames;
    std::vector<int32_t> aParents(10001, -1);
    for (size_t i = 0; i < aNames.size(); ++i)
    {
        aNames[i] = "node" + std::to_string(i);
        apNames.push_back(aNames[i].c_str());
    }
    // The refused hierarchy of 10001 nodes uses up no slot, as the loop below still gets index 0
    // first.
    EXPECT_EQ(Hierarchy(apNames, aParents), -1);
    for (int i = 0; i < kHierarchyCapacity; ++i)
        ASSERT_EQ(Hierarchy({"x"}, {-1}), i);
    EXPECT_EQ(Hierarchy({"x"}, {-1}), -1);
    EXPECT_EQ(GetHierarchyCount(), kHierarchyCapacity);
    ResetNameTable();
    EXPECT_EQ(GetHierarchyCount(), 0);
    EXPECT_EQ(FindName("x"), -1);
}

} // namespace
