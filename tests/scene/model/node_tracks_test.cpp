// Packed rotation keys, slerp and track sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/model/capture_store.h"
#include "render/engine/engine_modules.h"
#include "scene/model/node_tracks.h"

namespace
{
// For unit quaternions a result of 1 means the same rotation with the same sign; -1 would be the
// same rotation with every component negated, so comparing with 1 checks the sign as well.
float Dot(const SQuaternion& a, const SQuaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// Key data is one array of 32-bit words, so a float goes into it as its bit pattern; a plain cast
// would store the rounded number instead.
uint32_t W(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}
} // namespace

TEST(PackedRotationKey, PacksAndUnpacksWithinItsPrecision)
{
    // The sine and cosine of 45 degrees, so {0, s, 0, s} is a turn of 90 degrees about y.
    const float s = std::sqrt(0.5f);
    const struct
    {
        // Whole numbers only: the unpacked time is compared as an integer.
        float t;
        SQuaternion q;
    } kCases[] = {
        {0, {0, 0, 0, 1}},          {30, {0, s, 0, s}},          {262143, {0.5f, -0.5f, 0.5f, -0.5f}},
        {1234, {-0.1f, 0.2f, -0.3f, std::sqrt(1 - 0.14f)}}, {7, {0, 0, 0, -1}}, {99, {1, 0, 0, 0}},
    };
    for (const auto& c : kCases)
    {
        SPackedRotationKey k;
        PackRotationKey(&k, c.t, c.q.x, c.q.y, c.q.z, c.q.w);
        uint32_t t = 0;
        const SQuaternion q = UnpackRotationKey(k, &t);
        EXPECT_EQ(t, uint32_t(c.t));
        EXPECT_NEAR(q.x, c.q.x, 1e-6f);
        EXPECT_NEAR(q.y, c.q.y, 1e-6f);
        EXPECT_NEAR(q.z, c.q.z, 1e-6f);
        // w is rebuilt from the other three, which magnifies their error when w is near 0: an x of
        // 1 that comes back as 1 - 1e-6 gives w = sqrt(2e-6), about 0.0014. Hence the wider
        // tolerance here.
        EXPECT_NEAR(q.w, c.q.w, 2e-3f);
        // The root alone would be positive, so the key has to carry the sign of w; {0, 0, 0, -1}
        // is the case that shows it.
        EXPECT_EQ(std::signbit(q.w), std::signbit(c.q.w));
    }
    // Stored components past unit length rebuild w = 0.
    SPackedRotationKey k;
    // 0.81 + 0.81 = 1.62 leaves 1 - 1.62 = -0.62 under the root, which would give NaN if it were
    // not held at 0.
    PackRotationKey(&k, 0, 0.9f, 0.9f, 0.0f, 0.1f);
    EXPECT_EQ(UnpackRotationKey(k).w, 0.0f);
}

TEST(QuaternionSlerp, EndsMiddleAndShortestArc)
{
    const float s = std::sqrt(0.5f);
    const SQuaternion a = {0, 0, 0, 1}, b = {0, s, 0, s};
    SQuaternion q;
    QuaternionSlerp(&q, a, b, 0.0f);
    EXPECT_NEAR(Dot(q, a), 1.0f, 1e-5f);
    QuaternionSlerp(&q, a, b, 1.0f);
    EXPECT_NEAR(Dot(q, b), 1.0f, 1e-5f);
    QuaternionSlerp(&q, a, b, 0.5f);
    // For a turn about y alone the angle is 2 atan2(y, w); halfway between 0 and 90 degrees is 45.
    EXPECT_NEAR(2.0f * std::atan2(q.y, q.w) * 180.0f / 3.14159265f, 45.0f, 1e-3f);
    // -b is the same rotation: the path takes the short arc (45 degrees, not 135).
    QuaternionSlerp(&q, a, {-b.x, -b.y, -b.z, -b.w}, 0.5f);
    // The absolute values accept q or -q, since both are the same rotation and either sign may
    // come out of the short arc.
    EXPECT_NEAR(std::fabs(2.0f * std::atan2(std::fabs(q.y), std::fabs(q.w)) * 180.0f / 3.14159265f), 45.0f, 1e-3f);
}

TEST(NodeTracks, SamplesClampAtTheEndsAndGuardCuts)
{
    STrackNode n;
    n.m_pTracks = std::make_shared<SNodeTracks>();
    // Positions: t 0 (0,0,0), t 10 (10,0,0), t 10 (20,0,0), t 20 (1000,0,0).
    const float k[4][4] = {{0, 0, 0, 0}, {10, 10, 0, 0}, {10, 20, 0, 0}, {20, 1000, 0, 0}};
    for (const auto& r : k)
        for (float f : r)
            n.m_pTracks->m_anKeyData.push_back(W(f));
    // One entry per animation: the first word and the key count. A position key takes four words,
    // time then x, y, z, so these 4 keys fill words 0 to 15.
    n.m_pTracks->m_aPosition = {{0, 4}};
    SVector3 p;
    // Times outside the keys hold the first or last value, and 5 lies halfway from 0 to 10. At
    // exactly 10, where two keys share the time, the earlier one (x = 10) is expected, not the 20
    // after the cut.
    const struct
    {
        float t, x;
    } kCases[] = {{-5, 0}, {5, 5}, {10, 10}, {25, 1000}};
    for (const auto& c : kCases)
    {
        ASSERT_EQ(SamplePosition(n, 0, c.t, &p), 0);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.t;
    }
    // Only animation 0 has a position entry and there is no rotation table, so both calls report
    // -1 instead of 0.
    EXPECT_EQ(SamplePosition(n, 1, 0, &p), -1);
    SQuaternion q;
    EXPECT_EQ(SampleRotation(n, 0, 0, &q), -1);
    // Keys 10 and 20 are less than 25 apart and 980 units away: a cut.
    EXPECT_FLOAT_EQ(GuardCutTime(n, 0, 15.0f), 20.0f);
    const char* szWhy = "";
    // Two keys with equal times pass the check; a cut is stored that way.
    EXPECT_TRUE(CheckNodeTracks(*n.m_pTracks, 1, &szWhy));
}

TEST(NodeTracks, CheckRefusesBadTables)
{
    // Gives a fresh valid table for each case, so that a refusal comes from the one thing the case
    // changed. A rotation key takes three words, so the two keys fill words 0 to 5.
    auto Make = [] {
        SNodeTracks t;
        SPackedRotationKey a, b;
        PackRotationKey(&a, 10, 0, 0, 0, 1);
        PackRotationKey(&b, 20, 0, 0, 0, 1);
        t.m_anKeyData = {a.m_anW[0], a.m_anW[1], a.m_anW[2], b.m_anW[0], b.m_anW[1], b.m_anW[2]};
        t.m_aRotation = {{0, 2}};
        return t;
    };
    const char* szWhy = "";
    SNodeTracks t = Make();
    EXPECT_TRUE(CheckNodeTracks(t, 1, &szWhy));
    // Two keys from word 3 would need words 3 to 8, and the block ends at word 5.
    t.m_aRotation = {{3, 2}}; // past the block
    EXPECT_FALSE(CheckNodeTracks(t, 1, &szWhy));
    EXPECT_STREQ(szWhy, "rotation keys past their table");
    t = Make();
    // All three words of the keys change places, which leaves both keys whole but puts time 20
    // before time 10.
    std::swap(t.m_anKeyData[0], t.m_anKeyData[3]);
    std::swap(t.m_anKeyData[1], t.m_anKeyData[4]);
    std::swap(t.m_anKeyData[2], t.m_anKeyData[5]);
    EXPECT_FALSE(CheckNodeTracks(t, 1, &szWhy));
    EXPECT_STREQ(szWhy, "rotation keys out of order");
    t = Make();
    EXPECT_FALSE(CheckNodeTracks(t, 2, &szWhy)); // one entry for two animations
    t = Make();
    t.m_anKeyData.push_back(9); // an unknown event kind
    t.m_anKeyData.push_back(W(0));
    // The event starts at word 6, behind the six words of the rotation keys.
    t.m_aEvents = {{6, 1}};
    EXPECT_FALSE(CheckNodeTracks(t, 1, &szWhy));
}

TEST(NodeTracks, EventsGiveKeysAndAttachments)
{
    STrackNode n;
    n.m_pTracks = std::make_shared<SNodeTracks>();
    auto& d = n.m_pTracks->m_anKeyData;
    // A key at 5, an attachment at 8, a key at 12.
    d = {4, W(5), 1, 2, 3, 4, 5, 6, 7};
    // Events differ in length: kind 4 takes 9 words and kind 3 takes 15, kind and time included. A
    // walk must step by the length of each kind, or it would read data words as the next event.
    d.insert(d.end(), {3, W(8), 2, W(1), 0, 0, 0, W(1), 0, 0, 0, W(1), 0, 0, 0});
    d.insert(d.end(), {4, W(12), 9, 9, 9, 9, 9, 9, 9});
    n.m_pTracks->m_aEvents = {{0, 3}};
    std::vector<SAnimKey> a;
    // Only the key at 5 counts: the attachment at 8 is of another kind and the key at 12 lies past
    // the range.
    EXPECT_EQ(CollectKeys(n, 0, 0, 10, a, 64), 1);
    EXPECT_EQ(a[0].m_anWords[0], 1u);
    a.clear();
    // Wrapped: from 10 to the end, then from 0 to 6.
    EXPECT_EQ(CollectCrossedKeys(n, 0, 10, 0, 6, a, true, 64), 2);
    EXPECT_EQ(LastAttachment(n, 0, 7), nullptr);
    ASSERT_NE(LastAttachment(n, 0, 9), nullptr);
    // The result points at the start of the event, so index 2 is the first word after kind and
    // time.
    EXPECT_EQ(LastAttachment(n, 0, 9)[2], 2u);
}

TEST(CaptureStore, KeysPositionsAndCustomKeys)
{
    uint32_t k[2];
    PackCaptureRotation(k, {0, 0, 0, 1});
    const SQuaternion q = UnpackCaptureRotation(k);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    // These x, y and z would give a unit quaternion w = 0.82, not 0.8, so only the first three are
    // compared below.
    PackCaptureRotation(k, {0.25f, -0.5f, 0.125f, 0.8f});
    const SQuaternion r = UnpackCaptureRotation(k);
    EXPECT_FLOAT_EQ(r.x, 0.25f);
    EXPECT_FLOAT_EQ(r.y, -0.5f);
    EXPECT_FLOAT_EQ(r.z, 0.125f);

    SCaptureStore s;
    s.m_fFramesPerSecond = 10;
    s.m_nColumnCount = 1;
    s.m_aAnimations = {{3, 0.001f, 0.2f}};
    s.m_anCells = {1u}; // positions at offset 0
    // Three frames of x, y, z. Samples come out 100 times larger: frame 0 gives x = 100 and z =
    // 300.
    const float af[9] = {1, 2, 3, 3, 2, 1, 5, 5, 5};
    s.m_abData.resize(sizeof(af));
    std::memcpy(s.m_abData.data(), af, sizeof(af));
    const char* szWhy = "";
    ASSERT_TRUE(s.Check(&szWhy));
    SVector3 p;
    ASSERT_EQ(SampleCapturePosition(s, 0, 0.0f, 0, &p), 0);
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.z, 300);
    // Frame 1 is the last interval, shorter than 0.0016 s: no interpolation.
    ASSERT_EQ(SampleCapturePosition(s, 0, 0.15f, 0, &p), 0);
    // 0.15 s at 10 frames per second is frame 1.5. Frame 1 is held, so x is 3 x 100 = 300;
    // interpolating towards 5 would give 400.
    EXPECT_FLOAT_EQ(p.x, 300);
    SQuaternion qq;
    EXPECT_EQ(SampleCaptureRotation(s, 0, 0.0f, 0, &qq), -1);
    s.m_aCustomKeys = {{{0.1f, 1, {}}, {0.2f, 2, {}}}};
    // Both keys lie on the ends of the range but only one plays, so ranges that follow one another
    // do not play a shared key twice.
    EXPECT_EQ(PlayCustomKeys(nullptr, &s, 0, 0.1f, 0.2f), 1);
    EXPECT_EQ(PlayCustomKeys(nullptr, &s, 1, 0.0f, 1.0f), 0);
}

TEST(MaterialSequence, FramesByMode)
{
    // With four frames and a duration of 1, mode 1 at 0.5 gives 0.5 x 4 = 2 and stays at the last
    // frame after the end, while mode 4 wraps 1.25 to 0.25 and gives 1. Mode 3 reaches the last
    // frame halfway and is back at 1 by 0.9. An unknown mode gives frame 0.
    const struct
    {
        int32_t mode;
        float e;
        int32_t frame;
    } kCases[] = {{0, 0.5f, 0}, {1, 0.5f, 2}, {1, 2.0f, 3}, {2, 0.0f, 3}, {3, 0.5f, 3}, {3, 0.9f, 1},
                  {4, 1.25f, 1}, {5, 0.0f, 3}, {6, 0.5f, 3}, {9, 0.5f, 0}};
    for (const auto& c : kCases)
    {
        SMaterialSequence s;
        s.m_nMode = c.mode;
        s.m_fStart = 0.0f;
        s.m_fDuration = 1.0f;
        EXPECT_EQ(SelectSequenceFrame(s, 4, c.e), c.frame) << "mode " << c.mode << " at " << c.e;
    }
}

TEST(AnimationComposers, FillCompactAndReport)
{
    ASSERT_TRUE(InitComposersAndHandles(2, 400));
    EXPECT_TRUE(GetComposerUsage().m_bHandleTable);
    const int32_t a = CreateComposer(4); // 160 bytes
    const int32_t b = CreateComposer(5); // 200 bytes
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // 360 of 400 bytes are taken and this one needs 40, so it would fit the pool; the two-entry
    // table is what refuses it.
    EXPECT_EQ(CreateComposer(1), -1); // table full
    std::memset(GetComposerBuffer(b, 0), 0x5A, 12 * 5);
    // Freeing the first block leaves a gap of 160 bytes in front of b, which compaction closes by
    // moving b down.
    ReleaseComposer(a);
    CompactComposers();
    EXPECT_EQ(GetComposerUsage().m_nBytesInUse, 200);
    // The buffer is asked for again by handle, because a pointer taken before compaction may no
    // longer be b's.
    EXPECT_EQ(GetComposerBuffer(b, 0)[0], 0x5A); // moved with its data
    const int32_t c = CreateComposer(6);         // 240 bytes: the pool is full
    EXPECT_EQ(c, -1);
    // 200 + 200 fills the pool exactly, which must still succeed and sets the peak to 400.
    EXPECT_GE(CreateComposer(5), 0);
    EXPECT_EQ(GetComposerUsage().m_nPeak, 400);
    ReleaseComposers();
    ReleaseHandleTables();
    EXPECT_FALSE(GetComposerUsage().m_bHandleTable);
}

TEST(AnimationComposers, HooksReachTheEngineModules)
{
    InstallAnimationComposerHooks();
    const SarvelEngine::SEngineGameHooks& h = SarvelEngine::GetEngineGameHooks();
    ASSERT_NE(h.m_pfnInitAnimationComposers, nullptr);
    ASSERT_NE(h.m_pfnCompactAnimationComposers, nullptr);
    EXPECT_TRUE(h.m_pfnInitAnimationComposers(30, 30720));
    EXPECT_EQ(GetComposerUsage().m_nCapacity, 30);
    EXPECT_EQ(GetComposerUsage().m_nPoolBytes, 30720);
    h.m_pfnCompactAnimationComposers();
    ReleaseComposers();
    ReleaseHandleTables();
    // The hooks are global, so they are emptied again to keep later tests from calling into the
    // composers.
    SarvelEngine::SetEngineGameHooks(SarvelEngine::SEngineGameHooks());
}

namespace
{
// The hierarchy's columns walked one at a time, each in a walk of its own:
// the reference the one walk is held to.
template <class TNode>
void PropagateMasks(std::vector<TNode>& p_rNodes, int32_t p_nFirst, int32_t p_nColumn, uint32_t p_nInherited)
{
    // Limits the steps along one sibling list to the node count, so a sibling loop ends. Links
    // count from 1; 0, negative or too large ends the list. A loop through first children is not
    // caught and would recurse without end.
    int32_t nGuard = static_cast<int32_t>(p_rNodes.size());
    for (int32_t n = p_nFirst; n >= 1 && n <= static_cast<int32_t>(p_rNodes.size()) && nGuard-- > 0;)
    {
        TNode& r = p_rNodes[size_t(n - 1)];
        r.m_anAccumulated[p_nColumn] = r.m_anOwnWords[p_nColumn] | p_nInherited;
        PropagateMasks(p_rNodes, r.m_nFirstChild, p_nColumn, r.m_anAccumulated[p_nColumn]);
        n = r.m_nNextSibling;
    }
}

// Same walk as for the masks, but a node's own value replaces the inherited one instead of adding
// bits to it.
template <class TNode>
void PropagateValues(std::vector<TNode>& p_rNodes, int32_t p_nFirst, int32_t p_nColumn, uint32_t p_nInherited)
{
    int32_t nGuard = static_cast<int32_t>(p_rNodes.size());
    for (int32_t n = p_nFirst; n >= 1 && n <= static_cast<int32_t>(p_rNodes.size()) && nGuard-- > 0;)
    {
        TNode& r = p_rNodes[size_t(n - 1)];
        // 0 and 1 mean inherit. With 1 inherited, a node whose own value is 3 passes 3 to its
        // children, and a child with 0 keeps that 3.
        r.m_anAccumulated[p_nColumn] = r.m_anOwnWords[p_nColumn] < 2 ? p_nInherited : r.m_anOwnWords[p_nColumn];
        PropagateValues(p_rNodes, r.m_nFirstChild, p_nColumn, r.m_anAccumulated[p_nColumn]);
        n = r.m_nNextSibling;
    }
}
} // namespace

// One walk for all four columns must leave each column as its own walk does,
// trees and damaged links alike (a sibling loop, a shared child, links out of
// range; a loop through first children the model build cuts first).
TEST(NodeTracks, OneWalkAccumulatesAsTheFourColumnWalks)
{
    struct SShape
    {
        const char* m_szName;
        int32_t m_nFirst;
        std::vector<std::pair<int32_t, int32_t>> m_aLinks; // first child, next sibling per node
    };
    // In "shared child" node 3 hangs under nodes 1 and 2 and is written twice; the later visit,
    // from node 2, wins, so the order of the walk matters to the result.
    const SShape aShapes[] = {
        {"empty", 1, {}},
        {"one", 1, {{-1, -1}}},
        {"tree", 1, {{2, -1}, {4, 3}, {5, -1}, {-1, -1}, {-1, 6}, {-1, -1}}},
        {"first not 1", 3, {{-1, -1}, {-1, 1}, {2, -1}}},
        {"shared child", 1, {{3, 2}, {3, -1}, {-1, -1}}},
        {"sibling loop", 1, {{-1, 2}, {-1, 1}}},
        {"out of range", 1, {{7, 0}, {-1, -1}}},
        {"no first", 0, {{-1, -1}, {-1, -1}}},
    };
    for (const SShape& s : aShapes)
    {
        std::vector<STrackNode> aNodes(s.m_aLinks.size());
        for (size_t i = 0; i < aNodes.size(); ++i)
        {
            aNodes[i].m_nFirstChild = s.m_aLinks[i].first;
            aNodes[i].m_nNextSibling = s.m_aLinks[i].second;
            // Masks of a few bits, and values below and above 2.
            for (uint32_t c = 0; c < 4; ++c)
                aNodes[i].m_anOwnWords[c] = c < 3 ? (1u << ((i + c) % 5)) * ((i + c) % 3 != 0) : uint32_t(i % 4);
            for (uint32_t& w : aNodes[i].m_anAccumulated)
                w = 0xDEADu; // nodes the walk does not reach keep this
        }
        // Copied after the marker is set, so a node that only one of the two walks reaches shows
        // up as a difference.
        std::vector<STrackNode> aApart = aNodes;
        for (int c = 0; c < 3; ++c)
            PropagateMasks(aApart, s.m_nFirst, c, 0u);
        // The value column starts from 1 at the roots, where the masks start from no bits.
        PropagateValues(aApart, s.m_nFirst, 3, 1u);
        PropagateMasksAndValues(aNodes, s.m_nFirst);
        for (size_t i = 0; i < aNodes.size(); ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(aNodes[i].m_anAccumulated[c], aApart[i].m_anAccumulated[c])
                    << s.m_szName << ": node " << i + 1 << ", column " << c;
    }
}
