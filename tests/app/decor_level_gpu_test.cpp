// The sample level's decor in the running game: a breakable crate, a bramble
// thicket and a box that explodes on a script message. Seen from the decor
// camera point, the box (its authored model, whole and in eight pieces)
// stands, explodes (its pieces fly off and fade), and stands again where it
// stood some seconds later; the thicket, cut five times, keeps only its
// stumps, and the crate (its authored model of six boards) flashes red when
// hit and falls apart under its second hit. Run headless on Mesa's software
// renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/level_chooser.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"
#include "support/script_assembly.h"

namespace
{
using SImage = AppTest::SCapturedImage;

// The sample level's script with lines added at the end of its set-up and,
// when given, lines in place of the scripted tour (block 3, woken by writing
// script variable 1 at the start; its own steps are not reached).
std::vector<unsigned char> SampleScriptWithSetUp(const std::string& p_sSetUp, const std::string& p_sTour)
{
    std::string sSource = ReadSourceFile("data/Levels/Sample/door_volume.zsa");
    if (!p_sTour.empty())
    {
        const std::string sWalk = "b3_run:\n";
        const size_t nWalk = sSource.find(sWalk);
        EXPECT_NE(nWalk, std::string::npos);
        if (nWalk == std::string::npos)
            return {};
        sSource.insert(nWalk + sWalk.size(), p_sTour);
    }
    const std::string sEnd = "    stop\nb0_run:";
    const size_t nAt = sSource.find(sEnd);
    EXPECT_NE(nAt, std::string::npos);
    if (nAt == std::string::npos)
        return {};
    sSource.insert(nAt, p_sSetUp);
    const std::vector<uint8_t> ab = AssembleScript(sSource);
    return std::vector<unsigned char>(ab.begin(), ab.end());
}

int ColourDistance(const unsigned char* a, const unsigned char* b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

struct SRun
{
    std::string m_sLog;
    SImage m_Image;
};

// p_asEnv: run options added to the run's own.
bool RunSample(const std::string& p_sSetUp, const std::string& p_sTour, int p_nFrame, const char* p_szShot,
               SRun* p_pOut, const std::vector<std::string>& p_asEnv = {}, bool p_bScriptCamera = true)
{
    AppTest::CTempFolder Folder;
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    const std::string sLevel = "Levels/Sample/Sample.gel";
    std::copy(sLevel.begin(), sLevel.end(), aNames.begin());
    const std::string sData = Folder.File("data");
    if (!AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::SmallWindowConfig()) ||
        !AppTest::WriteBinaryFile(Folder.File("level.nam"), aNames) ||
        !AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {"Levels/Sample/CODE"}))
        return false;
    const std::vector<unsigned char> abCode = SampleScriptWithSetUp(p_sSetUp, p_sTour);
    if (abCode.empty() || !AppTest::WriteBinaryFile(sData + "/Levels/Sample/CODE", abCode))
        return false;
    const std::string sFrame = Folder.File("frame.ppm");
    std::vector<std::string> asEnv = {"QELBRIN_LEVEL=10",       "QELBRIN_CAPTURE_FRAME=" + sFrame,
                                      "QELBRIN_CAPTURE_AFTER=" + std::to_string(p_nFrame),
                                      "QELBRIN_REPLAY_MODE=2", "QELBRIN_START_HOUR=13"};
    if (p_bScriptCamera)
        asEnv.push_back("QELBRIN_SCRIPT_CAMERA=1");
    if (!p_sTour.empty())
        asEnv.push_back("QELBRIN_SCRIPT_VARIABLE=1");
    asEnv.insert(asEnv.end(), p_asEnv.begin(), p_asEnv.end());
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, asEnv);
    EXPECT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    p_pOut->m_sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    if (!AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), p_pOut->m_Image))
        return false;
    AppTest::KeepCapturedImage(p_pOut->m_Image, p_szShot);
    return true;
}

int Count(const std::string& p_sText, const std::string& p_sWhat)
{
    int n = 0;
    for (size_t i = p_sText.find(p_sWhat); i != std::string::npos; i = p_sText.find(p_sWhat, i + 1))
        ++n;
    return n;
}

// Pixels of the box's place that differ from the same place in another image.
int CountChanged(const SImage& a, const SImage& b, int p_nX, int p_nY, int p_nHalf)
{
    int n = 0;
    for (int y = p_nY - p_nHalf; y < p_nY + p_nHalf; ++y)
        for (int x = p_nX - p_nHalf; x < p_nX + p_nHalf; ++x)
            n += ColourDistance(a.At(x, y), b.At(x, y)) > 60 ? 1 : 0;
    return n;
}
} // namespace

TEST(DecorLevelTest, TheDecorIsBuiltAndAnExplodedBoxStandsAgain)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    // From the decor camera point, looking at the exploding box.
    const std::string sCamera = "    push 521\n    push 0\n    push DECOR_CAMERA\n    post 3\n"
                                "    push 502\n    push 0\n    push EXPLODING_INSTANCE\n    push 0\n    post 4\n";
    // The explosion (message 340 to the box, 0x01000072) at 8.5 s of game
    // clock (the day's title card is gone by 8 s): with the fixed frame rate
    // (25 a second) that is frame 212 whatever the machine's speed, where
    // the script's own delays count the machine's time.
    // One seed for the game's random draws, so the pieces are thrown alike in
    // every run (with the clock's seed one run changed 60 pixels round the
    // place where others changed 1,800 to 2,600).
    const std::vector<std::string> asExplode = {"QELBRIN_SCRIPT_MESSAGE_AT=8.5:340,0x01000072",
                                                "QELBRIN_RANDOM_SEED=7"};
    // Frames at 8.8 s (its pieces in flight), 12.9 s (the pieces faded out
    // at about 10.5 s; the box comes back 3 s later, at about 13.5 s, and
    // fades in over a second) and 15.8 s.
    SRun Standing, Flying, Gone, Back;
    ASSERT_TRUE(RunSample(sCamera, "", 220, "decor_level_standing.png", &Standing));
    ASSERT_TRUE(RunSample(sCamera, "", 220, "decor_level_flying.png", &Flying, asExplode));
    ASSERT_TRUE(RunSample(sCamera, "", 322, "decor_level_gone.png", &Gone, asExplode));
    ASSERT_TRUE(RunSample(sCamera, "", 395, "decor_level_back.png", &Back, asExplode));
    EXPECT_EQ(Standing.m_sLog.find("explodes"), std::string::npos);
    EXPECT_NE(Gone.m_sLog.find("Run option: script message 340 sent at 8.5"), std::string::npos) << Gone.m_sLog;
    EXPECT_NE(Gone.m_sLog.find("Exploding object 1000072 explodes"), std::string::npos) << Gone.m_sLog;
    EXPECT_NE(Flying.m_sLog.find("Exploding object 1000072 explodes"), std::string::npos) << Flying.m_sLog;
    // The box wears its authored model, whole and in pieces.
    for (size_t n = Standing.m_sLog.find("Impossible de charger"); n != std::string::npos;
         n = Standing.m_sLog.find("Impossible de charger", n + 1))
        EXPECT_EQ(Standing.m_sLog.substr(n, Standing.m_sLog.find('\n', n) - n).find("CaisseExplosive"), std::string::npos);

    const SImage& s = Standing.m_Image;
    const SImage& f = Flying.m_Image;
    const SImage& g = Gone.m_Image;
    const SImage& b = Back.m_Image;
    for (const SImage* p : {&f, &g, &b})
    {
        ASSERT_EQ(s.m_nWidth, p->m_nWidth);
        ASSERT_EQ(s.m_nHeight, p->m_nHeight);
    }
    const int cx = s.m_nWidth / 2, cy = s.m_nHeight / 2;
    // The box stands in the middle of the view, out of the floor around it.
    EXPECT_GT(ColourDistance(s.At(cx, cy), s.At(cx, cy + 60)), 60) << "the box";
    // Its pieces in flight, 0.3 s after the explosion: round the box's
    // place (not counting the place itself and its shadow), above it and to
    // its sides, pixels changed where the pieces fly.
    auto CountAround = [&](const SImage& a, const SImage& o)
    {
        int n = 0;
        for (int y = cy - 150; y < cy + 30; ++y)
            for (int x = cx - 110; x < cx + 110; ++x)
            {
                const bool bPlace = x >= cx - 30 && x < cx + 45 && y >= cy - 35 && y < cy + 30;
                n += !bPlace && ColourDistance(a.At(x, y), o.At(x, y)) > 60 ? 1 : 0;
            }
        return n;
    };
    const int nFlying = CountAround(s, f);
    // 4.4 s on, the pieces have faded out and the box is not back:
    // its place shows what lies behind it and nothing of it lies round it.
    const int nGonePlace = CountChanged(s, g, cx, cy, 8);
    const int nGoneAround = CountAround(s, g);
    const int nBack = CountChanged(s, b, cx, cy, 8);
    std::printf("exploding box: %d pixels changed round its place in flight, %d at its place and %d round it "
                "once faded, %d at its place once back\n",
                nFlying, nGonePlace, nGoneAround, nBack);
    EXPECT_GT(nFlying, 300) << "no pieces fly";
    EXPECT_GT(nGonePlace, 150) << "the exploded box is still drawn";
    EXPECT_LT(nGoneAround, 150) << "pieces are still drawn";
    // 7.3 s after its explosion (its pieces faded out after two, it came
    // back three seconds later and faded in) it stands again where it stood.
    EXPECT_LT(nBack, 20) << "the box is back";
    // The game clock of the explosion, of the pieces' fade out and of the
    // box's return: it waits its 3 s once faded, so it comes back about 5 s
    // after it exploded.
    double fExploded = -1.0, fFaded = -1.0, fReturned = -1.0;
    EXPECT_EQ(Count(Back.m_sLog, "Exploding object 1000072 explodes"), 1) << Back.m_sLog;
    EXPECT_EQ(Count(Back.m_sLog, "Exploding object 1000072 has faded out"), 1) << Back.m_sLog;
    EXPECT_EQ(Count(Back.m_sLog, "Exploding object 1000072 comes back"), 1) << Back.m_sLog;
    for (const auto& [pszLine, pfTime] : {std::pair{"Exploding object 1000072 explodes at %lf s", &fExploded},
                                          std::pair{"Exploding object 1000072 has faded out at %lf s", &fFaded},
                                          std::pair{"Exploding object 1000072 comes back at %lf s", &fReturned}})
    {
        const size_t n = Back.m_sLog.find(std::string(pszLine).substr(0, std::string(pszLine).find(" at ")));
        ASSERT_NE(n, std::string::npos) << pszLine << "\n" << Back.m_sLog;
        ASSERT_EQ(std::sscanf(Back.m_sLog.c_str() + n, pszLine, pfTime), 1) << pszLine;
    }
    std::printf("exploding box: explodes at %.2f s, faded out at %.2f s, back at %.2f s (%.2f s after it faded, "
                "%.2f s after it exploded)\n",
                fExploded, fFaded, fReturned, fReturned - fFaded, fReturned - fExploded);
    EXPECT_NEAR(fExploded, 8.5, 0.1);
    // The pieces fly 2 s and the fade ends with them.
    EXPECT_GE(fFaded - fExploded, 1.9);
    EXPECT_LE(fFaded - fExploded, 3.0);
    EXPECT_GE(fReturned - fFaded, 2.5);
    EXPECT_LE(fReturned - fFaded, 3.5);
}

// The thicket cut five times by plain blows keeps only its stumps, set
// alight it sinks its bushes one after the other, and the breakable crate
// beside it breaks under its second hit (hits delivered by
// QELBRIN_HIT_AT as a blade or a thrown boomerang gives them). Seen from the
// decor camera point, turned to the thicket.
TEST(DecorLevelTest, AThicketCutFiveTimesKeepsItsStumpsAndAHitCrateBreaks)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    const std::string sCamera = "    push 521\n    push 0\n    push DECOR_CAMERA\n    post 3\n"
                                "    push 502\n    push 0\n    push BRAMBLE_INSTANCE\n    push 0\n    post 4\n";
    // Five cuts (damage type 3) from 7 s; the crate (health 200) hit for 150
    // at 7.1 s and 7.3 s, so the shake of its break has ended by the frame
    // (frame 225 is 9 s of game clock at the fixed 25 frames a second).
    const std::vector<std::string> asHits = {
        "QELBRIN_HIT_AT=7,7.2,7.4,7.6,7.8:0x01000071,3,1;7.1,7.3:0x01000070,3,150"};
    SRun Standing, Cut;
    ASSERT_TRUE(RunSample(sCamera, "", 225, "decor_thicket_standing.png", &Standing));
    ASSERT_TRUE(RunSample(sCamera, "", 225, "decor_thicket_cut.png", &Cut, asHits));
    EXPECT_EQ(Standing.m_sLog.find("breaks"), std::string::npos);
    size_t nHits = 0;
    for (size_t n = Cut.m_sLog.find("Run option: object 1000071 hit"); n != std::string::npos;
         n = Cut.m_sLog.find("Run option: object 1000071 hit", n + 1))
        ++nHits;
    EXPECT_EQ(nHits, 5u) << Cut.m_sLog;
    EXPECT_NE(Cut.m_sLog.find("Breakable object 1000070 breaks"), std::string::npos) << Cut.m_sLog;

    const SImage& s = Standing.m_Image;
    const SImage& c = Cut.m_Image;
    ASSERT_EQ(s.m_nWidth, c.m_nWidth);
    ASSERT_EQ(s.m_nHeight, c.m_nHeight);
    const int cx = s.m_nWidth / 2, cy = s.m_nHeight / 2;
    // The stems stood a little left of and above the middle of the view;
    // once cleared, the ground and the stumps show there, while the ground
    // far from the thicket is the same in both frames.
    const int nThicket = CountChanged(s, c, cx - 15, cy - 28, 36);
    const int nFar = CountChanged(s, c, cx - 170, cy + 160, 40);
    std::printf("thicket: %d pixels changed, far ground: %d\n", nThicket, nFar);
    EXPECT_GT(nThicket, 250) << "the cut stems are still drawn";
    EXPECT_LT(nFar, 20) << "the view moved";

    // Set alight at 3 s (damage type 19), six seconds later every bush has
    // sunk on its growth bone (A from 1.5 s of burning, E from 5.5 s), half
    // a second before the burnt-out thicket would hide its stems: the
    // charred (black) stems are gone from its place.
    SRun Burnt;
    ASSERT_TRUE(RunSample(sCamera, "", 225, "decor_thicket_burnt.png", &Burnt,
                          {"QELBRIN_HIT_AT=3:0x01000071,19,0"}));
    EXPECT_NE(Burnt.m_sLog.find("Run option: object 1000071 hit (type 19"), std::string::npos) << Burnt.m_sLog;
    // The second thicket, 214 away, catches the fire from the first once,
    // and is not lit otherwise (the fire does not come back to the first).
    const size_t nLit = Burnt.m_sLog.find("Thicket 1000071 catches fire");
    const size_t nSpread = Burnt.m_sLog.find("Thicket 1000071 spreads its fire to thicket 1000076");
    const size_t nCaught = Burnt.m_sLog.find("Thicket 1000076 catches fire");
    ASSERT_NE(nLit, std::string::npos) << Burnt.m_sLog;
    ASSERT_NE(nSpread, std::string::npos) << Burnt.m_sLog;
    ASSERT_NE(nCaught, std::string::npos) << Burnt.m_sLog;
    EXPECT_LT(nLit, nSpread);
    EXPECT_LT(nSpread, nCaught);
    EXPECT_EQ(Count(Burnt.m_sLog, "catches fire"), 2) << Burnt.m_sLog;
    EXPECT_EQ(Count(Burnt.m_sLog, "spreads its fire"), 1) << Burnt.m_sLog;
    EXPECT_EQ(Standing.m_sLog.find("catches fire"), std::string::npos);
    const SImage& f = Burnt.m_Image;
    ASSERT_EQ(s.m_nWidth, f.m_nWidth);
    int nCharred = 0;
    for (int y = cy - 64; y < cy + 8; ++y)
        for (int x = cx - 51; x < cx + 21; ++x)
        {
            const unsigned char* p = f.At(x, y);
            nCharred += p[0] + p[1] + p[2] < 90 ? 1 : 0;
        }
    const int nBurnt = CountChanged(s, f, cx - 15, cy - 28, 36);
    std::printf("burnt thicket: %d pixels changed, %d charred\n", nBurnt, nCharred);
    EXPECT_GT(nBurnt, 250) << "the bushes still stand";
    EXPECT_LT(nCharred, 40) << "charred stems still stand";
}

// The breakable crate wears its authored model (six boards) and animations.
// Seen from the decor camera point turned to it: a hit flashes it red for a
// third of a second, and a second hit that empties its health breaks it, its
// sides falling flat on the ground round its bottom board, where they stay.
// With its place flooded 15 deep, each node of its model that ends under
// the water splashes once.
TEST(DecorLevelTest, AHitCrateFlashesRedAndItsBoardsFallApartWhenItBreaks)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    const std::string sCamera = "    push 521\n    push 0\n    push DECOR_CAMERA\n    post 3\n"
                                "    push 502\n    push 0\n    push BREAKABLE_INSTANCE\n    push 0\n    post 4\n";
    const std::string sFlood = "    push 1200\n    push CRATE_WATER\n    push TYPE_WATER_LEVEL\n    post 3\n"
                               "    push 433\n    push CRATE_WATER\n    push CRATE_WATER_SURFACE\n    post 3\n";
    // At the fixed 25 frames a second frame 227 is 9.08 s of game clock
    // (the day's title card has gone): a hit at 9 s still flashes then. The
    // break (health 200: hits of 150 at 9.0 s and 9.3 s) has played its
    // animation (0.8 s) and its shakes by frame 275 (11 s).
    SRun Standing, Flash, Broken;
    ASSERT_TRUE(RunSample(sCamera, "", 227, "decor_crate_standing.png", &Standing));
    ASSERT_TRUE(RunSample(sCamera, "", 227, "decor_crate_flash.png", &Flash, {"QELBRIN_HIT_AT=9:0x01000070,3,100"}));
    ASSERT_TRUE(RunSample(sCamera + sFlood, "", 275, "decor_crate_broken.png", &Broken,
                          {"QELBRIN_HIT_AT=9,9.3:0x01000070,3,150"}));
    // The same break half a second in (frame 245 is 9.8 s: its boards are
    // falling into the water), flooded and dry.
    // Both seed the game's random draws, so the droplets fly alike in every
    // run (from the clock, some runs threw nearly all of them out of view).
    SRun Splashing, Dry;
    ASSERT_TRUE(RunSample(sCamera + sFlood, "", 245, "decor_crate_splashing.png", &Splashing,
                          {"QELBRIN_HIT_AT=9,9.3:0x01000070,3,150", "QELBRIN_RANDOM_SEED=7"}));
    ASSERT_TRUE(RunSample(sCamera, "", 245, "decor_crate_dry.png", &Dry,
                          {"QELBRIN_HIT_AT=9,9.3:0x01000070,3,150", "QELBRIN_RANDOM_SEED=7"}));
    for (const SRun* p : {&Standing, &Flash, &Broken})
        for (size_t n = p->m_sLog.find("Impossible de charger"); n != std::string::npos;
             n = p->m_sLog.find("Impossible de charger", n + 1))
            EXPECT_EQ(p->m_sLog.substr(n, p->m_sLog.find('\n', n) - n).find("CaisseCassable"), std::string::npos);
    EXPECT_EQ(Standing.m_sLog.find("mocapCaisseCassable.big not found"), std::string::npos) << Standing.m_sLog;
    EXPECT_EQ(Standing.m_sLog.find("Animation refusee"), std::string::npos) << Standing.m_sLog;
    EXPECT_NE(Flash.m_sLog.find("Run option: object 1000070 hit"), std::string::npos) << Flash.m_sLog;
    EXPECT_EQ(Flash.m_sLog.find("breaks"), std::string::npos) << Flash.m_sLog;
    const size_t nBreak = Broken.m_sLog.find("Breakable object 1000070 breaks");
    ASSERT_NE(nBreak, std::string::npos) << Broken.m_sLog;

    // Broken in the water: nodes below the surface splash, each once, none
    // before the break, and never the root (the crate's middle, 30 above
    // the ground).
    const std::string sSplash = "Breakable object 1000070: node ";
    std::vector<int> anSplashed;
    for (size_t n = Broken.m_sLog.find(sSplash); n != std::string::npos; n = Broken.m_sLog.find(sSplash, n + 1))
    {
        EXPECT_GT(n, nBreak) << "a node splashed before the break";
        anSplashed.push_back(std::atoi(Broken.m_sLog.c_str() + n + sSplash.size()));
    }
    std::sort(anSplashed.begin(), anSplashed.end());
    EXPECT_EQ(std::adjacent_find(anSplashed.begin(), anSplashed.end()), anSplashed.end()) << "a node splashed twice";
    std::printf("crate: %zu node(s) splashed\n", anSplashed.size());
    // Every board and its pieces lies under the 15-deep water once fallen:
    // all fourteen nodes but the root splash.
    EXPECT_EQ(anSplashed.size(), 14u) << Broken.m_sLog;
    EXPECT_EQ(std::count(anSplashed.begin(), anSplashed.end(), 0), 0) << "the root splashed";
    EXPECT_EQ(Standing.m_sLog.find(sSplash), std::string::npos);

    const SImage& s = Standing.m_Image;
    const SImage& f = Flash.m_Image;
    const SImage& b = Broken.m_Image;
    ASSERT_EQ(s.m_nWidth, f.m_nWidth);
    ASSERT_EQ(s.m_nWidth, b.m_nWidth);
    ASSERT_EQ(s.m_nHeight, b.m_nHeight);
    const int cx = s.m_nWidth / 2, cy = s.m_nHeight / 2;
    // The crate stands in the middle of the view, out of the floor below it.
    EXPECT_GT(ColourDistance(s.At(cx, cy), s.At(cx, cy + 60)), 60) << "the crate";
    // Hit, its boards turn red: in its place red outweighs green and blue
    // well beyond the wood's own hue.
    auto IsRed = [](const unsigned char* p) { return p[0] > 40 && p[0] * 10 > p[1] * 18 && p[0] * 10 > p[2] * 18; };
    int nRedder = 0;
    for (int y = cy - 8; y < cy + 8; ++y)
        for (int x = cx - 8; x < cx + 8; ++x)
            nRedder += IsRed(f.At(x, y)) && !IsRed(s.At(x, y)) ? 1 : 0;
    std::printf("crate: %d pixels redder when hit\n", nRedder);
    EXPECT_GT(nRedder, 60) << "the hit crate does not flash red";
    // Broken, its sides and lid have left its upper half (what lies behind
    // shows there) and lie on the ground round it.
    const int nUpper = CountChanged(s, b, cx, cy - 8, 8);
    const int nFar = CountChanged(s, b, cx - 170, cy + 160, 40);
    std::printf("crate: %d pixels of its upper half changed once broken, far ground %d\n", nUpper, nFar);
    EXPECT_GT(nUpper, 150) << "the broken crate still stands";
    EXPECT_LT(nFar, 20) << "the view moved";
    // The fallen boards wear their own colours again once the flashes are
    // over, not the flash material's flat grey. They lie flat under the
    // 15-deep water, which tints them, so what is counted is where they
    // changed the ground's look with a coloured (not grey) pixel.
    int nColoured = 0;
    for (int y = cy - 5; y < cy + 25; ++y)
        for (int x = cx - 60; x < cx + 20; ++x)
        {
            const unsigned char* p = b.At(x, y);
            const int nSpread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            nColoured += ColourDistance(p, s.At(x, y)) > 60 && nSpread >= 40 ? 1 : 0;
        }
    std::printf("crate: %d coloured pixels of fallen boards on the ground once broken\n", nColoured);
    EXPECT_GT(nColoured, 100) << "the fallen boards are not drawn in their own colours";

    // Splashing: the boards that fall into the water throw droplets (bright,
    // near-white sparkles) high over the crate, into the sky above the view's
    // middle, which the same break on dry ground does not. The camera shakes
    // in both, so what is counted is the sparkles' colour, not changed pixels.
    const SImage& w = Splashing.m_Image;
    const SImage& d = Dry.m_Image;
    ASSERT_EQ(s.m_nWidth, w.m_nWidth);
    ASSERT_EQ(s.m_nWidth, d.m_nWidth);
    EXPECT_NE(Splashing.m_sLog.find(sSplash), std::string::npos) << Splashing.m_sLog;
    EXPECT_EQ(Dry.m_sLog.find(sSplash), std::string::npos) << Dry.m_sLog;
    auto CountSparkles = [&](const SImage& a)
    {
        int n = 0;
        for (int y = 0; y < cy - 110; ++y)
            for (int x = cx - 220; x < cx + 220; ++x)
            {
                const unsigned char* p = a.At(x, y);
                const int nMin = std::min({p[0], p[1], p[2]}), nMax = std::max({p[0], p[1], p[2]});
                n += nMin > 200 && nMax - nMin < 40 ? 1 : 0;
            }
        return n;
    };
    const int nWet = CountSparkles(w), nDry = CountSparkles(d), nStill = CountSparkles(s);
    std::printf("crate: %d sparkle pixels splashing, %d on dry ground, %d standing\n", nWet, nDry, nStill);
    EXPECT_GT(nWet, nDry + 40) << "no splash seen";
}

namespace
{
struct SPlace
{
    double x = 0.0, y = 0.0, z = 0.0;
};

double Apart(const SPlace& a, const SPlace& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
} // namespace

// The player is put at the ladder's landing point, facing the wall at
// x = 1500 150 units ahead, and throws the boomerang: its turn point lies
// 800 ahead, beyond the wall. The flight meets the wall on its way out,
// turns back 50 units before it and comes back to the hand; no place of it
// lies beyond the wall.
TEST(DecorLevelTest, AThrownBoomerangBouncesFiftyUnitsBeforeTheWallAndComesBackToTheHand)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    // 5 s in, the player start's teleport (message 311, mode 0: on the
    // ground, the game camera behind the player) to the landing point
    // 0x01000063, which faces +x. The first button let go hands the player
    // the keyboard and mouse; then the aim is held and the attack pressed.
    const std::vector<std::string> asThrow = {
        "QELBRIN_SCRIPT_MESSAGE_AT=5:311,0x01000019,0x01000063,0", "QELBRIN_PLAYER_ITEMS=WEAPON_ID_54",
        "QELBRIN_BOOMERANG_TRACE=1", "QELBRIN_TEST_GAME_KEYS=40:Mouse1:2,190:Mouse2:150,215:Mouse1:2"};
    SRun Run;
    ASSERT_TRUE(RunSample("", "", 330, "decor_level_boomerang_wall.png", &Run, asThrow, false));
    const std::string& sLog = Run.m_sLog;
    ASSERT_NE(sLog.find("CPersonnage 0 : teleporte en (1350, "), std::string::npos) << sLog;
    EXPECT_EQ(Count(sLog, "Player 0 throws boomerang"), 1) << sLog;
    // The flight starts by the player and turns beyond the wall.
    const std::vector<std::string> aStarts = AppTest::LinesStarting(sLog, "Boomerang trace: flight ");
    int nFlight = -1;
    unsigned nThrower = 0;
    SPlace Start, Toward, Turn;
    for (const std::string& sLine : aStarts)
        if (std::sscanf(sLine.c_str(),
                        "Boomerang trace: flight %d of %x starts at (%lf, %lf, %lf) toward (%lf, %lf, %lf), turning "
                        "at (%lf, %lf, %lf)",
                        &nFlight, &nThrower, &Start.x, &Start.y, &Start.z, &Toward.x, &Toward.y, &Toward.z, &Turn.x,
                        &Turn.y, &Turn.z) == 11)
            break;
    ASSERT_GE(nFlight, 0) << sLog;
    EXPECT_LT(Start.x, 1450.0);
    EXPECT_GT(Turn.x, 1550.0) << "the wall is not in the throw's path";
    // One bounce: off the wall's face (x = 1500, z within +-500, under its
    // top at 300), turning back 50 units before it.
    const std::vector<std::string> aBounces = AppTest::LinesStarting(sLog, "Boomerang of ");
    ASSERT_EQ(aBounces.size(), 1u) << sLog;
    SPlace Wall, Back;
    ASSERT_EQ(std::sscanf(aBounces[0].c_str(), "Boomerang of %*x bounces off (%lf, %lf, %lf) and turns back at (%lf, %lf, %lf)",
                          &Wall.x, &Wall.y, &Wall.z, &Back.x, &Back.y, &Back.z),
              6)
        << aBounces[0];
    std::printf("boomerang: thrown from (%.1f, %.1f, %.1f) to turn at (%.1f, %.1f, %.1f); bounces off (%.0f, %.0f, "
                "%.0f), turns back at (%.0f, %.0f, %.0f), %.1f before the wall\n",
                Start.x, Start.y, Start.z, Turn.x, Turn.y, Turn.z, Wall.x, Wall.y, Wall.z, Back.x, Back.y, Back.z,
                Apart(Wall, Back));
    EXPECT_NEAR(Wall.x, 1500.0, 2.0);
    EXPECT_LT(std::fabs(Wall.z), 500.0);
    EXPECT_GT(Wall.y, 0.0);
    EXPECT_LT(Wall.y, 300.0);
    // The logged places are whole units: 50 give or take their rounding.
    EXPECT_NEAR(Apart(Wall, Back), 50.0, 1.5);
    EXPECT_LT(Back.x, Wall.x - 40.0);
    // Frame by frame: out (1), straight back from the bounce (3, then 4)
    // without reaching its turn point (2), landed in the hand (5); never
    // beyond the wall's face.
    std::vector<int> anStates;
    double fFarthest = -1e30;
    bool bAtTurnBack = false;
    for (const std::string& sLine : aStarts)
    {
        int nId = -1, nState = -1;
        SPlace p;
        if (std::sscanf(sLine.c_str(), "Boomerang trace: flight %d state %d at (%lf, %lf, %lf)", &nId, &nState, &p.x,
                        &p.y, &p.z) != 5 ||
            nId != nFlight)
            continue;
        if (anStates.empty() || anStates.back() != nState)
            anStates.push_back(nState);
        fFarthest = std::max(fFarthest, p.x);
        bAtTurnBack = bAtTurnBack || (nState == 3 && Apart(p, Back) < 1.5);
    }
    ASSERT_FALSE(anStates.empty()) << sLog;
    EXPECT_EQ(anStates.front(), 1);
    EXPECT_EQ(std::count(anStates.begin(), anStates.end(), 2), 0);
    EXPECT_NE(std::find(anStates.begin(), anStates.end(), 4), anStates.end());
    EXPECT_TRUE(bAtTurnBack) << "no place at the turn back";
    EXPECT_LT(fFarthest, 1500.0) << "the boomerang flew through the wall";
    EXPECT_NE(sLog.find("Player 0 catches boomerang"), std::string::npos) << sLog;
}
