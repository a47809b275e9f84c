// The network error line: which line an error fills, how long it stays, how a
// wide text shrinks and scrolls, and where the lines are drawn.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "network/network_error_line.h"
#include "network/socket_manager_pc.h"

using namespace Network;

namespace {

struct SDrawn {
    std::string m_sText;
    float m_fX, m_fY, m_fSize;
    uint32_t m_nColor;
    int32_t m_nAlignment;
};

// A font whose text is 40 units wide per character at size 30 (scaled with size).
struct SFakeFont {
    float m_fPerCharacter = 40.0f;
    std::vector<SDrawn> m_aDrawn;
    SErrorLineFont Font()
    {
        SErrorLineFont s;
        s.m_pUser = this;
        s.m_pfnMeasure = [](const char* t, float size, void* u) {
            return static_cast<SFakeFont*>(u)->m_fPerCharacter * static_cast<float>(std::strlen(t)) * size / 30.0f;
        };
        s.m_pfnDraw = [](const char* t, float x, float y, float size, uint32_t c, int32_t a, void* u) {
            static_cast<SFakeFont*>(u)->m_aDrawn.push_back({t, x, y, size, c, a});
        };
        return s;
    }
};

}  // namespace

TEST(NetworkErrorLine, ErrorsFillLinesThatRunOutAfterTwentySeconds)
{
    SFakeFont sFont;
    sFont.m_fPerCharacter = 1.0f;
    CNetworkErrorLine sLine;
    sLine.Update(0.1f, ECONNREFUSED, sFont.Font());
    EXPECT_EQ(sLine.GetCurrent(), 1);
    EXPECT_EQ(sLine.GetSlot(1).m_nCode, ECONNREFUSED);
    EXPECT_STREQ(sLine.GetSlot(1).m_szText, std::strerror(ECONNREFUSED));
    EXPECT_FLOAT_EQ(sLine.GetSlot(1).m_fSize, 30.0f);
    // The same error again refreshes its line; another takes the next one.
    sLine.Update(5.0f, 0, sFont.Font());
    sLine.Update(0.0f, ECONNREFUSED, sFont.Font());
    EXPECT_EQ(sLine.GetCurrent(), 1);
    EXPECT_FLOAT_EQ(sLine.GetSlot(1).m_fTimeLeft, 20.0f);
    sLine.Update(0.0f, ETIMEDOUT, sFont.Font());
    sLine.Update(0.0f, EHOSTUNREACH, sFont.Font());
    sLine.Update(0.0f, ENETDOWN, sFont.Font());
    EXPECT_EQ(sLine.GetCurrent(), 1);
    EXPECT_EQ(sLine.GetSlot(1).m_nCode, ENETDOWN);

    // Drawn from the oldest line down, 25 units apart, centred at 650.
    sLine.Draw(0.0f, sFont.Font());
    ASSERT_EQ(sFont.m_aDrawn.size(), 3u);
    EXPECT_EQ(sFont.m_aDrawn[0].m_sText, std::strerror(ETIMEDOUT));
    EXPECT_EQ(sFont.m_aDrawn[2].m_sText, std::strerror(ENETDOWN));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(sFont.m_aDrawn[i].m_fX, 650.0f);
        EXPECT_FLOAT_EQ(sFont.m_aDrawn[i].m_fY, 540.0f + 25.0f * static_cast<float>(i));
        EXPECT_EQ(sFont.m_aDrawn[i].m_nColor, 0xff00a5ffu);
        EXPECT_EQ(sFont.m_aDrawn[i].m_nAlignment, 5);
    }
    // After 20 seconds the lines lose their codes and are no longer drawn.
    sLine.Update(20.5f, 0, sFont.Font());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sLine.GetSlot(i).m_nCode, 0);
    sFont.m_aDrawn.clear();
    sLine.Draw(0.0f, sFont.Font());
    EXPECT_TRUE(sFont.m_aDrawn.empty());
}

TEST(NetworkErrorLine, WideTextShrinksThenScrolls)
{
    const struct {
        float m_fPerCharacter;
        bool m_bScrolls;
    } aCases[] = {{1.0f, false}, {1500.0f / 26.0f, false}, {200.0f, true}};
    for (const auto& c : aCases) {
        SFakeFont sFont;
        sFont.m_fPerCharacter = c.m_fPerCharacter;
        CNetworkErrorLine sLine;
        sLine.Update(0.0f, ECONNRESET, sFont.Font());   // "Connection reset by peer"
        const SErrorLineSlot& rSlot = sLine.GetSlot(sLine.GetCurrent());
        EXPECT_EQ(rSlot.m_bScrolling, c.m_bScrolls) << c.m_fPerCharacter;
        if (!c.m_bScrolls) EXPECT_LE(rSlot.m_fWidth, 1000.0f) << c.m_fPerCharacter;
        else {
            EXPECT_LE(rSlot.m_fSize, 20.0f);
            EXPECT_GE(rSlot.m_fSize, 18.5f);
            EXPECT_FLOAT_EQ(rSlot.m_fScroll, -0.5f);
            // A scrolling line moves by frame time / 20 and starts over after passing 1.
            sLine.Draw(10.0f, sFont.Font());
            EXPECT_FLOAT_EQ(rSlot.m_fScroll, 0.0f);
            EXPECT_FLOAT_EQ(sFont.m_aDrawn.back().m_fX, 650.0f);
            sLine.Draw(20.2f, sFont.Font());
            EXPECT_FLOAT_EQ(rSlot.m_fScroll, -1.0f);
            EXPECT_FLOAT_EQ(sFont.m_aDrawn.back().m_fX, 650.0f + rSlot.m_fWidth);
        }
    }
}

TEST(NetworkErrorLine, TakesAndClearsTheSocketsLastError)
{
    SocketManagerPC& rSockets = GetSocketManagerPC();
    rSockets.SetLastError(EPIPE);
    CNetworkErrorLine sLine;
    sLine.UpdateFromSockets(0.0f, SErrorLineFont());
    EXPECT_EQ(rSockets.GetLastError(), 0);
    EXPECT_EQ(sLine.GetSlot(sLine.GetCurrent()).m_nCode, EPIPE);
}
