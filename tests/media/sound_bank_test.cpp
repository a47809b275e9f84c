/*
 * Loads sound bank images built in memory and checks what can be looked up, played and reported
 * afterwards. The tests run on the fixture's manager and fake back end, with three tones already
 * in bank 0 and message boxes captured as text. A resource id holds the bank number from bit 24 up
 * and the item index below it, so (2u << 24) | 1 is item 1 of bank 2. Lookups give null for a
 * refused item, and freeing a bank gives back its buffers and stops the voices playing from it.
 */
#include "media/play_sound.h"
#include "media/sound_resource.h"
#include "sound_fixture.h"

using SoundBankTest = SoundFixture;

// The bad item sits between two good ones: the first shows that the bank is not dropped, the last
// that reading still finds its place after a refusal.
TEST_F(SoundBankTest, BadItemsAreRefusedAndReportedTheRestStillLoads)
{
    struct SCase
    {
        const char* m_szWhat;
        SSoundItemSpec m_Item;
        const char* m_szReport;
    };
    std::vector<SCase> aCases;
    SSoundItemSpec sOver = MakeToneItem(0.1);
    sOver.m_nDataSize += 1000; // sample count past its data
    aCases.push_back({"data size past the item", sOver, "sample data runs past the item"});
    SSoundItemSpec sNoChannels = MakeToneItem(0.1);
    sNoChannels.m_nChannels = 0;
    aCases.push_back({"no channel", sNoChannels, "channel count"});
    SSoundItemSpec sRate = MakeToneItem(0.1);
    sRate.m_nRate = 0;
    aCases.push_back({"rate 0", sRate, "sample rate"});
    SSoundItemSpec sBits = MakeToneItem(0.1);
    sBits.m_nBits = 24;
    aCases.push_back({"24 bits", sBits, "bits per sample"});
    SSoundItemSpec sOdd = MakeToneItem(0.1);
    // One byte is added to both the data and the declared size, so the two agree and only the
    // split 16-bit sample is left to refuse.
    sOdd.m_aData.push_back(0);
    sOdd.m_nDataSize += 1;
    aCases.push_back({"half a sample", sOdd, "sample data size"});
    for (const SCase& rCase : aCases)
    {
        CapturedBoxes().clear();
        const std::vector<uint8_t> aBank = MakeSoundBankImage({MakeToneItem(0.1), rCase.m_Item, MakeToneItem(0.2)}, 2);
        // With -1 the bank number comes from the image, here 2.
        ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), -1)) << rCase.m_szWhat;
        // A refused item still counts and keeps its index, so the items after it keep their ids.
        EXPECT_EQ(GetSoundBankCount(2), 3);
        EXPECT_NE(GetSoundBankResource(2u << 24), nullptr) << rCase.m_szWhat;
        EXPECT_EQ(GetSoundBankResource((2u << 24) | 1), nullptr) << rCase.m_szWhat;
        ASSERT_NE(GetSoundBankResource((2u << 24) | 2), nullptr) << rCase.m_szWhat;
        // 0.2 s at 22050 Hz is 4410 samples of 2 bytes, 8820 bytes in all.
        EXPECT_EQ(GetSoundBankResource((2u << 24) | 2)->m_nDataSize, 2 * 4410) << rCase.m_szWhat;
        EXPECT_TRUE(BoxShown(rCase.m_szReport)) << rCase.m_szWhat;
        // A voice on the refused item does not play.
        EXPECT_EQ(PlayGameSound2D(static_cast<int32_t>((2u << 24) | 1), 1.0f, 0.0f, 1.0f), nullptr);
        EXPECT_EQ(GetSoundBankResource(2u << 24 | 3), nullptr); // index equal to the count
        FreeSoundBank(2);
    }
}

// Damaged files are refused whole through the resource banks, the fault is
// reported (a box when boxes are on, the log always) and the bank keeps the
// sounds it had.
TEST_F(SoundBankTest, DamagedFilesAreRefusedReportedAndKeepTheBank)
{
    // These two items in bank 3 are the content that every refused load below must leave in place.
    const std::vector<uint8_t> aGood = MakeSoundBankImage({MakeToneItem(0.1), MakeToneItem(0.1)});
    ASSERT_TRUE(LoadSoundBankImage(aGood.data(), static_cast<uint32_t>(aGood.size()), 3));
    // Works on a copy, so each case differs from the good image by one byte only.
    auto Changed = [&aGood](size_t p_nAt, uint8_t p_nValue) {
        std::vector<uint8_t> a = aGood;
        a[p_nAt] = p_nValue;
        return a;
    };
    // The count is stored low byte first: FF FF FF 7F reads as 0x7FFFFFFF, the largest signed
    // 32-bit value.
    std::vector<uint8_t> aCount = aGood;
    aCount[32] = 0xFF;
    aCount[33] = 0xFF;
    aCount[34] = 0xFF;
    aCount[35] = 0x7F;
    const struct
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_aImage;
        int m_nBank;
        const char* m_szReport;
    } aCases[] = {
        {"cut inside the second item", std::vector<uint8_t>(aGood.begin(), aGood.end() - 100), 3, "hors du fichier"},
        {"a header alone", std::vector<uint8_t>(aGood.begin(), aGood.begin() + 20), 3, "tronque"},
        {"ten bytes", std::vector<uint8_t>(aGood.begin(), aGood.begin() + 10), 3, "too short"},
        {"a count far beyond the file", aCount, 3, "Nombre de ressources incorrect"},
        {"bank number 16", Changed(13, 16), -1, "bank 16 refused"},
        {"wrong tag", Changed(0, 'S'), 3, "not a resource file"},
    };
    for (const auto& rCase : aCases)
    {
        // The hook only appends, so clearing here ties each report to its own case.
        CapturedBoxes().clear();
        EXPECT_FALSE(LoadSoundBankImage(rCase.m_aImage.data(), static_cast<uint32_t>(rCase.m_aImage.size()),
                                        rCase.m_nBank))
            << rCase.m_szWhat;
        EXPECT_TRUE(BoxShown(rCase.m_szReport)) << rCase.m_szWhat;
        EXPECT_EQ(GetSoundBankCount(3), 2) << rCase.m_szWhat;
        EXPECT_NE(GetSoundBankResource((3u << 24) | 1), nullptr) << rCase.m_szWhat;
    }
    // Another version is reported and read.
    CapturedBoxes().clear();
    const std::vector<uint8_t> aVersion = Changed(4, 2);
    EXPECT_TRUE(LoadSoundBankImage(aVersion.data(), static_cast<uint32_t>(aVersion.size()), 4));
    EXPECT_NE(GetSoundBankResource(4u << 24), nullptr);
    EXPECT_TRUE(BoxShown("file version 2"));
}

TEST_F(SoundBankTest, EightBitItemsAreWidenedAndBuffersAreReused)
{
    SSoundItemSpec sEight;
    sEight.m_nBits = 8;
    sEight.m_nChannels = 2;
    sEight.m_nRate = 11025;
    // 128 is the middle of unsigned 8-bit samples, so this is one second of stereo silence in
    // 22050 bytes.
    sEight.m_aData.assign(11025 * 2, 128);
    sEight.m_nDataSize = static_cast<uint32_t>(sEight.m_aData.size());
    const std::vector<uint8_t> aBank = MakeSoundBankImage({sEight});
    ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 5));
    const SSoundResource* pResource = GetSoundBankResource(5u << 24);
    ASSERT_NE(pResource, nullptr);
    EXPECT_EQ(pResource->m_Format.m_nBitsPerSample, 16);
    // Each 8-bit sample becomes two bytes: 22050 bytes grow to 44100.
    EXPECT_EQ(pResource->m_nDataSize, 11025 * 2 * 2);
    EXPECT_EQ(pResource->m_Format.m_nAvgBytesPerSec, 11025u * 4);
    // Copied out now, because pResource is not to be read once its bank is freed.
    const int nBuffer = pResource->m_nBuffer;
    const int64_t nBytes = m_pManager->m_nLoadedSampleBytes;
    FreeSoundBank(5);
    // The byte count goes down by the widened size, 44100, and not by the 22050 bytes of the
    // image.
    EXPECT_EQ(m_pManager->m_nLoadedSampleBytes, nBytes - 11025 * 4);
    // Loading levels over and over never runs out of buffers.
    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 5));
        ASSERT_NE(GetSoundBankResource(5u << 24), nullptr) << i;
        FreeSoundBank(5);
    }
    ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 5));
    // The same index after 3000 rounds shows that freed buffers are handed out again.
    EXPECT_EQ(GetSoundBankResource(5u << 24)->m_nBuffer, nBuffer);
}

TEST_F(SoundBankTest, FreeingASoundStopsTheVoicesThatPlayIt)
{
    SSoundVoice* pVoice = PlayGameSound2DLooped(0, 1.0f, 0.0f, 1.0f, -1.0f);
    ASSERT_NE(pVoice, nullptr);
    Step();
    EXPECT_EQ(m_pFake->CountPlayingSounds(), 1);
    FreeSoundBank(0);
    // No frame is stepped between the free and this check: the sound must stop before its buffer
    // goes, without waiting for a fade.
    EXPECT_EQ(m_pFake->CountPlayingSounds(), 0);
    Step(3);
    EXPECT_EQ(m_pManager->GetDevice()->GetUsedVoiceCount(), 0);
}
