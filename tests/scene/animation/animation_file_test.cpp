// Animation store files against the test writer: a byte-exact round trip,
// the packed key, the frame rule, custom keys, the shared file table, and a
// table of damaged files that are refused and reported without a crash.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "scene/animation/animation_file.h"
#include "scene/animation/animation_player.h"
#include "scene/animation/collada_file_manager.h"
#include "support/animation_file_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using namespace AnimTest;

namespace
{

// Drives the animation reader, sampler, key dispatcher and players with files built in memory.
// Most tests start from the description WaveStore returns, alter a field or a byte, turn it into
// bytes with WriteAnimStoreFile and pass them to the fixture's Read, which leaves the parsed store
// and the captured stderr for the checks. Custom keys come back through a receiver installed with
// SetAnimKeyReceiver, and this one records their times, payload bytes and layer. That receiver and
// the shared file table are global, so a test that sets one up also takes it down before it ends.
class CKeyLog : public IAnimKeyReceiver
{
  public:
    void OnAnimCustomKey(const SAnimCustomKey& p_rKey, int32_t p_nLayer) override
    {
        m_aTimes.push_back(p_rKey.m_fTime);
        // Payloads are joined without separators, so one string comparison checks both their bytes
        // and the order in which the keys fired.
        m_sPayloads.append(reinterpret_cast<const char*>(p_rKey.m_pPayload), p_rKey.m_nPayloadSize);
        m_nLayer = p_nLayer;
    }
    std::vector<float> m_aTimes;
    std::string m_sPayloads;
    // Starts at -1 so that a receiver that was never called cannot be mistaken for one called with
    // layer 0.
    int32_t m_nLayer = -1;
};

class AnimationFileTest : public ::testing::Test
{
  protected:
    // Reads the bytes, keeping what went to stderr.
    bool Read(const std::vector<uint8_t>& p_aBytes)
    {
        // GoogleTest allows one stderr capture at a time, so Read must not be called while a test
        // holds a capture of its own.
        testing::internal::CaptureStderr();
        const bool bRead = ReadAnimStore(&m_Store, p_aBytes.data(), p_aBytes.size(), "test.big");
        m_sStderr = testing::internal::GetCapturedStderr();
        return bRead;
    }

    // Declared before the store, so it is set up first and destroyed last.
    ResourceTest::CResourceScope m_Scope;
    // Reused by successive Read calls within a test. The checks after a second Read therefore also
    // show that nothing of the previous file remains, such as its error count or its animations.
    SarvelAnimStore m_Store;
    std::string m_sStderr;
};

TEST_F(AnimationFileTest, WaveStoreRoundTripsByteForByte)
{
    const std::vector<uint8_t> aBytes = WriteAnimStoreFile(WaveStore(true));
    ASSERT_TRUE(Read(aBytes));
    EXPECT_EQ(m_Store.m_nErrorCount, 0) << m_sStderr;
    ASSERT_EQ(m_Store.GetAnimCount(), 1);
    const SAnimRecord& R = *m_Store.GetAnim(0);
    ASSERT_EQ(R.m_aNodes.size(), 3u);
    EXPECT_EQ(R.m_aNodes[1].m_sName, "arm");
    EXPECT_GE(R.m_aNodes[1].m_nNameId, 0);
    EXPECT_EQ(R.m_nFrameCount, 31);
    EXPECT_FLOAT_EQ(R.m_fDuration, 1.0f);
    // Two of the three nodes are animated. The third, the hand at index 2, is static and takes its
    // pose from the static record.
    EXPECT_EQ(R.m_nAnimatedCount, 2);
    // Twelve bytes are three floats, the size of the one position the hand's static record
    // supplies below.
    EXPECT_EQ(R.m_nStaticStride, 12u);
    // Four floats per frame: the three of the centre and the radius.
    EXPECT_EQ(R.m_afSpheres.size(), 31u * 4);
    EXPECT_TRUE(R.m_bHasConstants);
    EXPECT_TRUE(m_Store.m_bHasKeys);
    // Out-of-range indices give the first record.
    EXPECT_EQ(m_Store.GetAnim(5), &R);
    // Describing the parsed store and writing it again must give the input bytes, so a field that
    // the reader loses or changes shows up here even when no check above names it.
    EXPECT_EQ(WriteAnimStoreFile(DescribeAnimStore(m_Store)), aBytes);

    // Samples: the arm's rotation between frames 7 and 8 is 45 degrees about z,
    // its constant position comes from the table, the static hand's from its record.
    SBonePose Pose;
    // At 30 frames a second, 0.25 s is frame 7.5, halfway between two keys. The expected angle of
    // 0.7853982 is 45 degrees in radians.
    SampleAnimTrack(R, 1, 0.25f, &Pose);
    const SQuaternion q = AxisAngle(0, 0, 1, 0.7853982f);
    EXPECT_NEAR(Pose.m_Rotation.z, q.z, 1e-4f);
    EXPECT_NEAR(Pose.m_Rotation.w, q.w, 1e-4f);
    EXPECT_FLOAT_EQ(Pose.m_afPosition[0], 1.0f);
    EXPECT_FLOAT_EQ(Pose.m_afScale[1], 1.0f);
    SampleAnimTrack(R, 2, 0.6f, &Pose);
    EXPECT_FLOAT_EQ(Pose.m_afPosition[0], 1.0f);
    EXPECT_FLOAT_EQ(Pose.m_Rotation.w, 1.0f);
    float afCentre[3], fRadius = 0.0f;
    // 0.5 s times 30 is frame 15 exactly, so this sample falls on a stored sphere.
    ASSERT_TRUE(SampleAnimSphere(R, 0.5f, afCentre, &fRadius));
    EXPECT_NEAR(afCentre[1], 1.15f, 1e-5f);
    EXPECT_NEAR(fRadius, 2.15f, 1e-5f);
}

TEST_F(AnimationFileTest, ShortFilesAndTruncatedChunks)
{
    // A file that ends right after its last animation: no custom keys.
    SStoreDesc S = WaveStore(false);
    S.m_bEndPair = false;
    ASSERT_TRUE(Read(WriteAnimStoreFile(S)));
    EXPECT_EQ(m_Store.m_nErrorCount, 0) << m_sStderr;
    EXPECT_FALSE(m_Store.m_bHasKeys);
    EXPECT_EQ(m_Store.GetKeyBlock(0), nullptr);

    // Chunks stopping after the key data: no static data, constants or spheres.
    S = WaveStore(false);
    S.m_aAnims[0].m_nChunkCount = 4;
    // The arm's constant position needs the constants table, which this shortened file no longer
    // has. With the flags left on, the animation would be refused, as the damaged-file table below
    // shows for a constant track without its table.
    S.m_aAnims[0].m_anTrackFlags[1] &= ~(e_AnimTrack_Position | e_AnimTrack_ConstantPosition);
    ASSERT_TRUE(Read(WriteAnimStoreFile(S)));
    EXPECT_EQ(m_Store.m_nErrorCount, 0) << m_sStderr;
    const SAnimRecord& R = *m_Store.GetAnim(0);
    EXPECT_FALSE(R.m_bHasStatic);
    EXPECT_FALSE(R.m_bHasConstants);
    EXPECT_FALSE(R.m_bHasSpheres);
    float afCentre[3] = {7, 7, 7}, fRadius = 7;
    EXPECT_FALSE(SampleAnimSphere(R, 0.5f, afCentre, &fRadius));

    // A count beyond what the file holds, or beyond the store's capacity, is refused.
    for (uint32_t nCount : {3u, kAnimMaxAnimations + 1})
    {
        // Room for the count itself and one 4-byte word per animation.
        std::vector<uint8_t> aCount(4 + 4 * size_t(nCount), 0);
        std::memcpy(aCount.data(), &nCount, 4);
        // For a count of 3 the full 16 bytes are cut to 8, which leaves one word for three
        // animations. The other count keeps all its words, so only the capacity limit can refuse
        // it.
        EXPECT_FALSE(Read(std::vector<uint8_t>(aCount.begin(), aCount.end() - (nCount == 3u ? 8 : 0))));
        EXPECT_EQ(m_Store.GetAnimCount(), 0);
        EXPECT_NE(m_sStderr.find("more animations than the file holds"), std::string::npos) << m_sStderr;
    }

    // Every prefix of a good file reads without a crash.
    const std::vector<uint8_t> aBytes = WriteAnimStoreFile(WaveStore(true));
    // One capture spans the whole loop and swallows the reports of the cut files. The loop calls
    // ReadAnimStore directly because Read would open a second capture inside this one.
    testing::internal::CaptureStderr();
    for (size_t n = 0; n < aBytes.size(); ++n)
    {
        SarvelAnimStore Store;
        // The result is ignored because some prefixes are valid files: one that ends right after
        // its last animation is accepted, as tested above.
        ReadAnimStore(&Store, aBytes.data(), n, "cut.big");
        SBonePose Pose;
        // Whatever animations a cut file still lists are sampled on three tracks, so records left
        // incomplete or refused must withstand sampling too.
        for (int32_t a = 0; a < Store.GetAnimCount(); ++a)
            for (int32_t j = 0; j < 3; ++j)
                SampleAnimTrack(*Store.GetAnim(a), j, 0.3f, &Pose);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(AnimationFileTest, PackedKeysAndTheFrameRule)
{
    // Two zero words must unpack to exactly the identity rotation, hence the comparisons without
    // tolerance.
    const SQuaternion Zero = UnpackAnimRotation(0, 0);
    EXPECT_EQ(Zero.x, 0.0f);
    EXPECT_EQ(Zero.y, 0.0f);
    EXPECT_EQ(Zero.z, 0.0f);
    EXPECT_EQ(Zero.w, 1.0f);
    for (const SQuaternion& q : {AxisAngle(0, 0, 1, 1.0f), AxisAngle(0.6f, -0.8f, 0, 2.5f), SQuaternion{-0.5f, 0.5f, -0.5f, -0.5f}})
    {
        uint32_t a = 0, b = 0;
        PackAnimRotation(q, &a, &b);
        const SQuaternion r = UnpackAnimRotation(a, b);
        // A quaternion and its negative are the same rotation, and the unpacked one comes back
        // with w not negative. The third input, with w = -0.5, is therefore expected as (0.5,
        // -0.5, 0.5, 0.5).
        const float s = q.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(r.x, s * q.x, 4e-6f);
        EXPECT_NEAR(r.y, s * q.y, 4e-6f);
        EXPECT_NEAR(r.z, s * q.z, 4e-6f);
        EXPECT_NEAR(r.w, s * q.w, 1e-4f);
    }
    // 30 fps, 31 frames, the exporter's last interval of 1/30 s: 1.0 s long. The last
    // interval is interpolated like the others, and a held end (1 ms short) shows the last key.
    SAnimRecord R;
    R.m_fFrameRate = 30.0f;
    R.m_nFrameCount = 31;
    // The last interval has a length of its own: 29 intervals of 1/30 s plus this one make the
    // duration of 1.0 s.
    R.m_fLastInterval = 1.0f / 30.0f;
    R.m_fDuration = 1.0f;
    struct SCase
    {
        float m_fTime;
        int32_t m_nKey, m_nNext;
        float m_fFraction;
    } aCases[] = {{0.0f, 0, 1, 0.0f},    {0.25f, 7, 8, 0.5f},    {29.5f / 30.0f, 29, 30, 0.5f},
                  {0.98f, 29, 30, 0.4f}, {0.999f, 30, 30, 0.0f}, {5.0f, 30, 30, 0.0f},
                  {-1.0f, 0, 1, 0.0f},   {NAN, 0, 1, 0.0f}};
    // Worked rows: 0.98 s times 30 is 29.4, so key 29 blends towards 30 by 0.4. At 0.999 s the
    // held end has begun and both keys are 30. Times before the start and NaN give the first
    // frame, and times past the end give the last.
    for (const SCase& C : aCases)
    {
        // The outputs start at values no row expects, so a call that leaves one unwritten fails.
        int32_t k = -1, k1 = -1;
        float f = -1.0f;
        GetAnimFramePosition(R, C.m_fTime, &k, &k1, &f);
        EXPECT_EQ(k, C.m_nKey) << C.m_fTime;
        EXPECT_EQ(k1, C.m_nNext) << C.m_fTime;
        EXPECT_NEAR(f, C.m_fFraction, 1e-4f) << C.m_fTime;
    }
    // A last interval of 0.2 s at 30 fps stretches the fraction over it.
    R.m_fLastInterval = 0.2f;
    R.m_fDuration = 29.0f / 30.0f + 0.2f;
    int32_t k = 0, k1 = 0;
    float f = 0.0f;
    GetAnimFramePosition(R, 29.5f / 30.0f, &k, &k1, &f);
    // Key 29 lies at 29/30 s, so the sample is 1/60 s into an interval of 0.2 s: 0.016667 / 0.2 =
    // 0.0833, which is 0.5 / 6. Scaling by the frame rate alone would give 0.5.
    EXPECT_NEAR(f, 0.5f / 6.0f, 1e-4f);
    // One too short to divide by shows its first key.
    R.m_fLastInterval = 0.0015f;
    R.m_fDuration = 29.0f / 30.0f + 0.0015f;
    // The sample is 0.1 ms after key 29, while the hold on the last key starts 1 ms before the
    // end, 0.5 ms after key 29. The result is therefore the short-interval rule and not the hold.
    // A plain division would give a fraction of about 0.067.
    GetAnimFramePosition(R, 29.0f / 30.0f + 0.0001f, &k, &k1, &f);
    EXPECT_EQ(k, 29);
    EXPECT_NEAR(f, 0.0f, 1e-6f);
}

// Lays out a typed key payload: the 4-byte type followed by the record, one 4-byte word per field.
// Floats are passed as their bits through FloatBits.
std::vector<uint8_t> TypedPayload(int32_t p_nType, const std::vector<uint32_t>& p_aWords)
{
    std::vector<uint8_t> a(4 * (p_aWords.size() + 1));
    std::memcpy(a.data(), &p_nType, 4);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes. The type without a record takes this path.
    if (!p_aWords.empty())
        std::memcpy(a.data() + 4, p_aWords.data(), 4 * p_aWords.size());
    return a;
}

uint32_t FloatBits(float f)
{
    uint32_t n;
    // Copying the bytes keeps the exact bit pattern, including NaN and infinity, without breaking
    // the aliasing rules as a pointer cast would.
    std::memcpy(&n, &f, 4);
    return n;
}

TEST_F(AnimationFileTest, TypedKeysRoundTripWithTheirTypeAndRecord)
{
    // A footstep (type 1: first, last, volume, pitch) and a dust key (type 2:
    // action, a, b) at one time, beside an old text key.
    SStoreDesc S = WaveStore(false);
    const std::vector<uint8_t> aStep = TypedPayload(1, {102, 105, FloatBits(0.7f), FloatBits(1.0f)});
    const std::vector<uint8_t> aDust = TypedPayload(2, {500, 1, 0});
    // The text has four letters, enough to fill a type word, so its length alone does not mark it
    // as untyped.
    S.m_aKeys = {{SCustomKey{0.0f, aStep}, SCustomKey{0.0f, aDust}, SCustomKey{0.5f, {'w', 'a', 'v', 'e'}}}};
    const std::vector<uint8_t> aBytes = WriteAnimStoreFile(S);
    ASSERT_TRUE(Read(aBytes));
    EXPECT_EQ(m_Store.m_nErrorCount, 0) << m_sStderr;
    EXPECT_EQ(WriteAnimStoreFile(DescribeAnimStore(m_Store)), aBytes);

    struct SLog : IAnimKeyReceiver
    {
        void OnAnimCustomKey(const SAnimCustomKey& p_rKey, int32_t) override
        {
            SAnimTypedKey Typed;
            m_aKinds.push_back(DecodeAnimKey(p_rKey.m_pPayload, p_rKey.m_nPayloadSize, &Typed));
            m_aTypes.push_back(Typed.m_nType);
            // The record is copied during the callback so that the checks can run after firing.
            // For an untyped key the record pointer is null, so this range is valid only while its
            // size is zero.
            m_aRecords.emplace_back(Typed.m_pRecord, Typed.m_pRecord + Typed.m_nRecordSize);
        }
        std::vector<EAnimKeyDecode> m_aKinds;
        std::vector<int32_t> m_aTypes;
        std::vector<std::vector<uint8_t>> m_aRecords;
    } Log;
    SetAnimKeyReceiver(&Log);
    EXPECT_EQ(FireCustomKeys(&m_Store, 0.0f, kAnimKeySectionEnd, 0, 0), 3);
    // Cleared before the first ASSERT, which would leave the test on failure and destroy the local
    // receiver while it was still installed.
    SetAnimKeyReceiver(nullptr);
    ASSERT_EQ(Log.m_aKinds.size(), 3u);
    EXPECT_EQ(Log.m_aKinds[0], EAnimKeyDecode::e_Typed);
    EXPECT_EQ(Log.m_aTypes[0], 1);
    // The record starts after the 4-byte type word, so the first four bytes of the payload are
    // left out.
    EXPECT_EQ(Log.m_aRecords[0], std::vector<uint8_t>(aStep.begin() + 4, aStep.end()));
    EXPECT_EQ(Log.m_aKinds[1], EAnimKeyDecode::e_Typed);
    EXPECT_EQ(Log.m_aTypes[1], 2);
    EXPECT_EQ(Log.m_aRecords[1], std::vector<uint8_t>(aDust.begin() + 4, aDust.end()));
    EXPECT_EQ(Log.m_aKinds[2], EAnimKeyDecode::e_Untyped); // the text key stays readable
    EXPECT_EQ(Log.m_aTypes[2], kAnimKeyUntyped);
}

TEST(AnimKeyDecodeTest, EachFieldOfAKnownTypeIsChecked)
{
    const float fNan = std::nanf("");
    struct
    {
        std::vector<uint8_t> m_a;
        EAnimKeyDecode m_eWant;
        const char* m_szWhat;
    } aCases[] = {
        {TypedPayload(0, {66, FloatBits(1), FloatBits(0), FloatBits(100), FloatBits(1)}), EAnimKeyDecode::e_Typed,
         "chance sound"},
        {TypedPayload(7, {1, 2, FloatBits(1), FloatBits(1), FloatBits(0)}), EAnimKeyDecode::e_Typed, "2D sound"},
        {TypedPayload(6, {604, 1, 2, FloatBits(1), FloatBits(1)}), EAnimKeyDecode::e_Typed, "kind sound"},
        {TypedPayload(8, {0x01010101, 0x01}), EAnimKeyDecode::e_Typed, "a type of its own: any whole words"},
        {TypedPayload(9, {}), EAnimKeyDecode::e_Typed, "a type with no record"},
        {TypedPayload(1, {102, 105, FloatBits(1)}), EAnimKeyDecode::e_Damaged, "a field short"},
        {TypedPayload(2, {500, 1, 0, 0}), EAnimKeyDecode::e_Damaged, "a field too many"},
        {TypedPayload(1, {102, 105, FloatBits(fNan), FloatBits(1)}), EAnimKeyDecode::e_Damaged, "a NaN volume"},
        {TypedPayload(0, {66, FloatBits(INFINITY), 0, 0, 0}), EAnimKeyDecode::e_Damaged, "an infinite volume"},
        {{2, 0, 0, 0, 1, 0}, EAnimKeyDecode::e_Damaged, "a record of part of a word"},
        {{'s', 't', 'e', 'p', '_', 'l'}, EAnimKeyDecode::e_Untyped, "a text"},
        {{1, 0, 0}, EAnimKeyDecode::e_Untyped, "shorter than the type word"},
        {{}, EAnimKeyDecode::e_Untyped, "empty"},
        {TypedPayload(65535, {1}), EAnimKeyDecode::e_Untyped, "the untyped value"},
        {TypedPayload(-1, {1}), EAnimKeyDecode::e_Untyped, "a negative type"},
    };
    // Known types are checked for their exact field count and for finite floats, while an unknown
    // type passes with any number of whole words. Damaged means the type was recognised but its
    // record was not acceptable; untyped means there was no usable type word.
    for (const auto& c : aCases)
    {
        SAnimTypedKey Typed;
        EXPECT_EQ(DecodeAnimKey(c.m_a.data(), uint32_t(c.m_a.size()), &Typed), c.m_eWant) << c.m_szWhat;
        // A record is handed out only for a typed result, so a caller cannot read fields that
        // failed their checks.
        if (c.m_eWant != EAnimKeyDecode::e_Typed)
            EXPECT_EQ(Typed.m_pRecord, nullptr) << c.m_szWhat;
    }
    SAnimTypedKey Typed;
    // A null payload must come back as untyped even when the size claims eight bytes.
    EXPECT_EQ(DecodeAnimKey(nullptr, 8, &Typed), EAnimKeyDecode::e_Untyped);
}

TEST_F(AnimationFileTest, CustomKeysFireInTheirRange)
{
    SStoreDesc S = WaveStore(false);
    S.m_aKeys = {{SCustomKey{0.1f, {'a'}}, SCustomKey{0.5f, {'b', 'c'}}, SCustomKey{0.9f, {}}}};
    ASSERT_TRUE(Read(WriteAnimStoreFile(S)));
    CKeyLog Log;
    SetAnimKeyReceiver(&Log);
    // The range includes its start and excludes its end: the keys at 0.1 and 0.5 fire, the one at
    // 0.9 does not. Adjoining ranges thus fire a key on their border once.
    EXPECT_EQ(FireCustomKeys(&m_Store, 0.1f, 0.9f, 0, 3), 2);
    EXPECT_EQ(Log.m_sPayloads, "abc");
    EXPECT_EQ(Log.m_nLayer, 3);
    // The file holds only animation 0, so asking for the keys of animation 1 fires nothing.
    EXPECT_EQ(FireCustomKeys(&m_Store, 0.0f, kAnimKeySectionEnd, 1, 0), 0);
    EXPECT_EQ(FireCustomKeys(&m_Store, 0.95f, kAnimKeySectionEnd, 0, 0), 0);
    EXPECT_EQ(Log.m_aTimes.size(), 2u);
    // The receiver is a local object, so it has to be uninstalled before the test returns.
    SetAnimKeyReceiver(nullptr);
}

TEST_F(AnimationFileTest, DamagedAnimationsAreRefusedAndReported)
{
    struct SCase
    {
        const char* m_szName;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // changes the description before it is written, and always in animation 0 or its key
        // block.
        void (*m_pfnBreak)(SStoreDesc&);
        const char* m_szReport;
        // Damage to the tracks or tables refuses the animation. A wrong declared size or bad
        // custom keys are reported, but the animation stays playable.
        bool m_bRefused;
        bool m_bKeysDropped = false;
    } aCases[] = {
        {"more tracks than nodes",
         [](SStoreDesc& S) { S.m_aAnims[0].m_anTrackFlags.insert(S.m_aAnims[0].m_anTrackFlags.end(), 2, 0u); },
         "more animated tracks than nodes", true},
        {"track offset past the key data",
         [](SStoreDesc& S) { S.m_aAnims[0].m_anTrackFlags[1] += 100u << 8; }, "keys past their table", true},
        {"key data cut short",
         [](SStoreDesc& S) { S.m_aAnims[0].m_abKeyData.resize(S.m_aAnims[0].m_abKeyData.size() - 8); },
         "keys past their table", true},
        {"static records past their table",
         [](SStoreDesc& S) { S.m_aAnims[0].m_nStaticFlags |= e_AnimTrack_Scale; }, "static records past", true},
        {"constant track without its table",
         [](SStoreDesc& S) {
             S.m_aAnims[0].m_bConstants = false;
             // The arm's track still carries its constant flag, so it now refers to a table that
             // the file does not contain.
             S.m_aAnims[0].m_nChunkCount = 6;
         },
         "constant track without its table", true},
        {"fewer spheres than frames", [](SStoreDesc& S) { S.m_aAnims[0].m_afSpheres.resize(8); },
         "fewer bounding spheres", true},
        {"too many nodes", [](SStoreDesc& S) { S.m_aAnims[0].m_aNodes.resize(600, "extra"); }, "do not fit", true},
        {"declared size beyond the chunks", [](SStoreDesc& S) { S.m_aAnims[0].m_nPadding = 12; },
         "error when skipping bytes", false},
        {"custom key payload past its block",
         [](SStoreDesc& S) {
             // KeyBlock makes a well-formed block first, so the patched byte is the only damage in
             // it.
             std::vector<uint8_t> Block = KeyBlock({SCustomKey{0.5f, {'x'}}});
             Block[10] = 200; // payload size
             S.m_aRawKeyBlocks = {Block};
         },
         "custom keys past their block", false, true},
        {"custom key count past its block",
         [](SStoreDesc& S) {
             std::vector<uint8_t> Block = KeyBlock({SCustomKey{0.5f, {'x'}}});
             // The block now claims nine keys but holds one.
             Block[0] = 9;
             S.m_aRawKeyBlocks = {Block};
         },
         "custom keys past their block", false, true},
    };
    for (const SCase& C : aCases)
    {
        SStoreDesc S = WaveStore(true);
        // An intact animation follows the damaged one, to show that the reader finds its place
        // again after the damage.
        S.m_aAnims.push_back(WaveStore(false).m_aAnims[0]);
        S.m_aKeys.push_back({});
        C.m_pfnBreak(S);
        // The return value is not checked, since these rows are judged by the error count, the
        // report and the state of each animation.
        Read(WriteAnimStoreFile(S));
        EXPECT_GE(m_Store.m_nErrorCount, 1) << C.m_szName;
        EXPECT_NE(m_sStderr.find(C.m_szReport), std::string::npos) << C.m_szName << ": " << m_sStderr;
        // A refused animation keeps its slot, so the indices of later ones do not shift. This must
        // be an ASSERT: an out-of-range index returns the first record, so the checks on animation
        // 1 would silently look at animation 0.
        ASSERT_EQ(m_Store.GetAnimCount(), 2) << C.m_szName;
        EXPECT_EQ(m_Store.GetAnim(0)->m_bRefused, C.m_bRefused) << C.m_szName;
        EXPECT_EQ(m_Store.GetDuration(0), C.m_bRefused ? 0.0f : 1.0f) << C.m_szName;
        // The animation after the damaged one is read where its bytes start.
        EXPECT_FALSE(m_Store.GetAnim(1)->m_bRefused) << C.m_szName;
        EXPECT_EQ(m_Store.GetAnim(1)->m_nFrameCount, 31) << C.m_szName;
        // Key blocks are judged apart from their animation: a refused animation keeps its keys,
        // and dropped keys do not refuse the animation.
        EXPECT_EQ(m_Store.GetKeyBlock(0) == nullptr, C.m_bKeysDropped) << C.m_szName;
    }
}

TEST_F(AnimationFileTest, WrongTagsAndEmptyNodeListsAreLogged)
{
    SStoreDesc S = WaveStore(false);
    std::vector<uint8_t> aBytes = WriteAnimStoreFile(S);
    // The tag follows the 4-byte count and one 4-byte word for the single animation, which puts it
    // at byte 8.
    aBytes[8] = 'X'; // first tag of the animation
    Read(aBytes);
    // The description was not touched by the patched byte, so this second file has the empty node
    // list as its only damage.
    S.m_aAnims[0].m_aNodes.clear();
    Read(WriteAnimStoreFile(S));
    EXPECT_EQ(m_Store.GetDuration(0), 0.0f);
    // These two messages go to the debug log and not to stderr, so one look at the log after both
    // reads covers both files.
    const std::string sLog = m_Scope.ReadDebugLog();
    EXPECT_NE(sLog.find("file isn't an anim"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("CSarvelAnimationTools :: CoreLoad, anim file has no nodes"), std::string::npos) << sLog;
}

TEST_F(AnimationFileTest, PathsShareOneStoreWhateverTheirCaseAndSlashes)
{
    // Letter case, the kind of slash and a doubled slash make no difference to the hash.
    EXPECT_EQ(HashAnimPath("Anims/Figure/Wave.big"), HashAnimPath("anims\\figure\\\\WAVE.BIG"));
    EXPECT_NE(HashAnimPath("anims/a.big"), HashAnimPath("anims/b.big"));
    // This three-character path gives the checksum's bare start value, as if no character had been
    // hashed.
    EXPECT_EQ(HashAnimPath("a/B"), CRC32_START_VALUE);
    // Only the first 511 characters count, so longer paths that differ after that point share a
    // hash.
    EXPECT_EQ(HashAnimPath(std::string(600, 'x').c_str()), HashAnimPath(std::string(511, 'x').c_str()));

    ASSERT_TRUE(SaveBytes(m_Scope.Data("wave.big"), WriteAnimStoreFile(WaveStore(true))));
    // Room for two stores, few enough for the test to fill the table below.
    CreateColladaFileManager(2);
    CSarvelAnimPlayer A, B;
    A.Init(-1, -1);
    B.Init(-1, -1);
    A.LoadAnimSet("wave.big", 0);
    B.LoadAnimSet("WAVE.BIG", 0);
    ASSERT_NE(A.GetBaseStore(), nullptr);
    // The same pointer, not just equal contents: the second player found the first one's entry
    // despite the different case.
    EXPECT_EQ(A.GetBaseStore(), B.GetBaseStore());
    EXPECT_EQ(GetColladaFileManager()->GetCount(), 1);
    EXPECT_FLOAT_EQ(A.GetAnimDuration(0), 1.0f);

    // A missing file is reported on stderr and attaches nothing (nor takes a table entry).
    CSarvelAnimPlayer C;
    C.Init(-1, -1);
    testing::internal::CaptureStderr();
    C.LoadAnimSet("missing.big", 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot Open Animation file missing.big"), std::string::npos);
    EXPECT_EQ(C.GetAnimDuration(0), 0.0f);
    EXPECT_EQ(C.GetBaseStore(), nullptr);
    EXPECT_EQ(GetColladaFileManager()->GetCount(), 1);

    // The full table reports and keeps the next store unshared.
    ASSERT_TRUE(SaveBytes(m_Scope.Data("other.big"), WriteAnimStoreFile(WaveStore(false))));
    ASSERT_TRUE(SaveBytes(m_Scope.Data("third.big"), WriteAnimStoreFile(WaveStore(false))));
    CSarvelAnimPlayer E;
    E.Init(-1, -1);
    // Takes the second and last place in the table, so the load of other.big that follows finds it
    // full.
    E.LoadAnimSet("third.big", 0);
    EXPECT_EQ(GetColladaFileManager()->GetCount(), 2);
    CSarvelAnimPlayer D;
    D.Init(-1, -1);
    testing::internal::CaptureStderr();
    D.LoadAnimSet("other.big", 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ColladaFileManager : plus de place pour stocker les objets max = 2"),
              std::string::npos);
    // A full table costs only the sharing: the player still gets a working store of its own.
    EXPECT_FLOAT_EQ(D.GetAnimDuration(0), 1.0f);
    DestroyColladaFileManager();
}

} // namespace
