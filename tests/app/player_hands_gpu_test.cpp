// The player's hands on the sample level in the running game: the arrow the
// level script drops in reach of the player's start shows its prompt (the
// item's slot and the take text in their dark red boxes above the player),
// and the interact goal, pressed by the run, puts it in the inventory; the
// campfire or water source the player stands at is offered next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/level_chooser.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
std::string RunSample(const std::vector<std::string>& p_aEnv, AppTest::SCapturedImage* p_pImage,
                      const char* p_szShot, const char* p_szCaptureAfter = "240")
{
    AppTest::CTempFolder Folder;
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    const std::string sLevel = "Levels/Sample/Sample.gel";
    std::copy(sLevel.begin(), sLevel.end(), aNames.begin());
    const std::string sData = Folder.File("data");
    if (!AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::SmallWindowConfig()) ||
        !AppTest::WriteBinaryFile(Folder.File("level.nam"), aNames) ||
        !AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {}))
        return "";
    std::vector<std::string> aEnv = {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + Folder.File("frame.ppm"),
                                     std::string("QELBRIN_CAPTURE_AFTER=") + p_szCaptureAfter, "QELBRIN_REPLAY_MODE=2", "QELBRIN_START_HOUR=13"};
    aEnv.insert(aEnv.end(), p_aEnv.begin(), p_aEnv.end());
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv);
    EXPECT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    EXPECT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(Folder.File("frame.ppm")), *p_pImage));
    AppTest::KeepCapturedImage(*p_pImage, p_szShot);
    return AppTest::ReadTextFile(Folder.File("Log.txt"));
}

// Dark red prompt-box pixels in the band above the player where the
// prompts stand (the upper half of the picture, its middle 60 %).
int CountPromptPixels(const AppTest::SCapturedImage& p_rImage)
{
    int n = 0;
    for (int y = p_rImage.m_nHeight * 5 / 100; y < p_rImage.m_nHeight * 45 / 100; ++y)
        for (int x = p_rImage.m_nWidth * 20 / 100; x < p_rImage.m_nWidth * 80 / 100; ++x)
        {
            const unsigned char* p = p_rImage.At(x, y);
            n += p[0] > p[1] + 25 && p[0] > p[2] + 25 && p[0] < 120 && p[1] < 40 ? 1 : 0;
        }
    return n;
}
} // namespace

TEST(PlayerHandsLevelTest, ThePlayerSeesThePromptOfANearbyItemAndInteractPutsItInTheInventory)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    // Left alone: the arrow in reach is offered, its prompt drawn.
    AppTest::SCapturedImage Offered;
    const std::string sOffered = RunSample({}, &Offered, "player_hands_item_prompt.png");
    EXPECT_NE(sOffered.find("CPersonnage 0 : invite 4 (texte 132643) affichee"), std::string::npos) << sOffered;
    EXPECT_EQ(sOffered.find("CPersonnage 0 : ramasse l'objet"), std::string::npos) << sOffered;
    ASSERT_GT(Offered.m_nWidth, 0);
    const int nPrompt = CountPromptPixels(Offered);
    std::printf("prompt box pixels: %d\n", nPrompt);
    EXPECT_GT(nPrompt, Offered.m_nWidth * Offered.m_nHeight / 2000) << "the prompt's boxes";

    // Interact pressed 8 s in: the arrow goes to the inventory; pressed again
    // at 10 s, the station offered next is used.
    AppTest::SCapturedImage Taken;
    const std::string sTaken =
        RunSample({"QELBRIN_PLAYER_INTERACT_AT=8,10"}, &Taken, "player_hands_item_taken.png", "300");
    EXPECT_NE(sTaken.find("Run option: player 0 presses interact"), std::string::npos) << sTaken;
    EXPECT_NE(sTaken.find("CPersonnage 0 : ramasse l'objet"), std::string::npos) << sTaken;
    EXPECT_NE(sTaken.find("CPersonnage 0 : recoit l'objet"), std::string::npos) << sTaken;
    const size_t nTake = sTaken.find("CPersonnage 0 : ramasse l'objet");
    // The campfire or the water source, whichever the player stands at, is
    // offered once the arrow is gone (water 7, lighting 8, a torch 9).
    const size_t nNext = sTaken.find("CPersonnage 0 : invite ", nTake == std::string::npos ? 0 : nTake);
    ASSERT_NE(nNext, std::string::npos) << sTaken;
    int nOffer = 0;
    std::sscanf(sTaken.c_str() + nNext, "CPersonnage 0 : invite %d", &nOffer);
    EXPECT_TRUE(nOffer >= 7 && nOffer <= 9) << nOffer;
    EXPECT_EQ(sTaken.find("CPersonnage 0 : ramasse l'objet", nTake + 1), std::string::npos) << "taken once";
    // The second press: a drink answered by the source, the campfire lit, or
    // a burning branch taken as a torch.
    const char* szUsed = nOffer == 7   ? "CPersonnage 0 : boit "
                         : nOffer == 8 ? "CPersonnage 0 : allume le feu 100001a"
                                       : "CPersonnage 0 : prend une torche au feu";
    EXPECT_NE(sTaken.find(szUsed, nNext), std::string::npos) << szUsed << "\n" << sTaken;
}
