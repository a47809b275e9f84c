#include "media/play_sound.h"
#include "media/sound_resource.h"
#include "sound_fixture.h"

using SoundBankTest = SoundFixture;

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
    sOdd.m_aData.push_back(0);
    sOdd.m_nDataSize += 1;
    aCases.push_back({"half a sample", sOdd, "sample data size"});
    for (const SCase& rCase : aCases)
    {
        CapturedBoxes().clear();
        const std::vector<uint8_t> aBank = MakeSoundBankImage({MakeToneItem(0.1), rCase.m_Item, MakeToneItem(0.2)}, 2);
        ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), -1)) << rCase.m_szWhat;
        EXPECT_EQ(GetSoundBankCount(2), 3);
        EXPECT_NE(GetSoundBankResource(2u << 24), nullptr) << rCase.m_szWhat;
        EXPECT_EQ(GetSoundBankResource((2u << 24) | 1), nullptr) << rCase.m_szWhat;
        ASSERT_NE(GetSoundBankResource((2u << 24) | 2), nullptr) << rCase.m_szWhat;
        EXPECT_EQ(GetSoundBankResource((2u << 24) | 2)->m_nDataSize, 2 * 4410) << rCase.m_szWhat;
        EXPECT_TRUE(BoxShown(rCase.m_szReport)) << rCase.m_szWhat;
        // A voice on the refused item does not play.
        EXPECT_EQ(PlayGameSound2D(static_cast<int32_t>((2u << 24) | 1), 1.0f, 0.0f, 1.0f), nullptr);
        EXPECT_EQ(GetSoundBankResource(2u << 24 | 3), nullptr); // index equal to the count
        FreeSoundBank(2);
    }
}

TEST_F(SoundBankTest, TruncatedFilesAndHeadersAreSafe)
{
    std::vector<uint8_t> aBank = MakeSoundBankImage({MakeToneItem(0.1), MakeToneItem(0.1)});
    // Cut inside the second item's samples: the first loads, the second is refused.
    aBank.resize(aBank.size() - 100);
    ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 3));
    EXPECT_NE(GetSoundBankResource(3u << 24), nullptr);
    EXPECT_EQ(GetSoundBankResource((3u << 24) | 1), nullptr);
    EXPECT_TRUE(BoxShown("item size past the end of the file"));
    // A header alone, a count far beyond the file, a bank number above 15.
    EXPECT_FALSE(LoadSoundBankImage(aBank.data(), 20, 3));
    std::vector<uint8_t> aCount = MakeSoundBankImage({});
    aCount[32] = 0xFF;
    aCount[33] = 0xFF;
    aCount[34] = 0xFF;
    aCount[35] = 0x7F;
    EXPECT_FALSE(LoadSoundBankImage(aCount.data(), static_cast<uint32_t>(aCount.size()), 3));
    std::vector<uint8_t> aBankByte = MakeSoundBankImage({MakeToneItem(0.1)});
    aBankByte[13] = 16;
    EXPECT_FALSE(LoadSoundBankImage(aBankByte.data(), static_cast<uint32_t>(aBankByte.size()), -1));
    EXPECT_TRUE(BoxShown("Numero de banque du fichier de ressource incorrect 16"));
    // A wrong tag is reported and the file is still read.
    std::vector<uint8_t> aTag = MakeSoundBankImage({MakeToneItem(0.1)});
    aTag[0] = 'X';
    EXPECT_TRUE(LoadSoundBankImage(aTag.data(), static_cast<uint32_t>(aTag.size()), 4));
    EXPECT_NE(GetSoundBankResource(4u << 24), nullptr);
    EXPECT_TRUE(BoxShown("Fichier de ressources invalide."));
}

TEST_F(SoundBankTest, EightBitItemsAreWidenedAndBuffersAreReused)
{
    SSoundItemSpec sEight;
    sEight.m_nBits = 8;
    sEight.m_nChannels = 2;
    sEight.m_nRate = 11025;
    sEight.m_aData.assign(11025 * 2, 128);
    sEight.m_nDataSize = static_cast<uint32_t>(sEight.m_aData.size());
    const std::vector<uint8_t> aBank = MakeSoundBankImage({sEight});
    ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 5));
    const SSoundResource* pResource = GetSoundBankResource(5u << 24);
    ASSERT_NE(pResource, nullptr);
    EXPECT_EQ(pResource->m_Format.m_nBitsPerSample, 16);
    EXPECT_EQ(pResource->m_nDataSize, 11025 * 2 * 2);
    EXPECT_EQ(pResource->m_Format.m_nAvgBytesPerSec, 11025u * 4);
    const int nBuffer = pResource->m_nBuffer;
    const int64_t nBytes = m_pManager->m_nLoadedSampleBytes;
    FreeSoundBank(5);
    EXPECT_EQ(m_pManager->m_nLoadedSampleBytes, nBytes - 11025 * 4);
    // Loading levels over and over never runs out of buffers.
    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 5));
        ASSERT_NE(GetSoundBankResource(5u << 24), nullptr) << i;
        FreeSoundBank(5);
    }
    ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 5));
    EXPECT_EQ(GetSoundBankResource(5u << 24)->m_nBuffer, nBuffer);
}

TEST_F(SoundBankTest, FreeingASoundStopsTheVoicesThatPlayIt)
{
    SSoundVoice* pVoice = PlayGameSound2DLooped(0, 1.0f, 0.0f, 1.0f, -1.0f);
    ASSERT_NE(pVoice, nullptr);
    Step();
    EXPECT_EQ(m_pFake->CountPlayingSounds(), 1);
    FreeSoundBank(0);
    EXPECT_EQ(m_pFake->CountPlayingSounds(), 0);
    Step(3);
    EXPECT_EQ(m_pManager->GetDevice()->GetUsedVoiceCount(), 0);
}
