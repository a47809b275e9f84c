// The game's notices of network errors: the error table's own text when the
// bank has one with characters, otherwise the generic text and the code,
// never an empty notice.

#include <gtest/gtest.h>

#include <string>

#include "app/game_overlays.h"
#include "network/saves/account_manager.h"
#include "ui/hud_widgets.h"
#include "ui/ui_recorder.h"
#include "ui/warnings.h"

namespace
{
class NetworkErrorNoticeTest : public UiTest::RecorderTest
{
protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        for (int32_t i = 0; i < 24; ++i)
            SetCharacterTextId(i, 0x20001u + uint32_t(i));
        ErrorViewer::CreateWarningManager();
    }
    void TearDown() override
    {
        ErrorViewer::DestroyWarningManager();
        UiTest::RecorderTest::TearDown();
    }
    std::basic_string<TextCode> Shown()
    {
        TextCode aText[ErrorViewer::kWarningTextCapacity] = {};
        ErrorViewer::GetWarningManager()->CopyCustomText(aText, ErrorViewer::kWarningTextCapacity);
        return std::basic_string<TextCode>(aText, aText + TextLength(aText));
    }
};
} // namespace

TEST_F(NetworkErrorNoticeTest, EveryErrorShowsAText)
{
    struct SCase
    {
        int32_t m_nCode, m_nTextId;
        const char* m_pszText;    // the display's own text
        const char* m_pszShown;
    } aCases[] = {
        // the error table's texts
        {0x60002, 138715, "", "This game no longer exists."},
        {0x3, 138719, "", "You are not connected to the online service."},
        {0x70004, 138713, "", "The connection timed out."},
        // a text id whose slot is empty, or that the bank does not hold
        {0x60002, 138718, "", "An error occurred. 0x00060002"},
        {0x6000B, 0x7FFFFF, "", "An error occurred. 0x0006000b"},
        // no text id: the display's text
        {0x12345, 0, "An error occurred. 0x00012345", "An error occurred. 0x00012345"},
    };
    for (const SCase& C : aCases)
    {
        Network::SErrorDisplay Display;
        Display.m_nCode = C.m_nCode;
        Display.m_nTextId = C.m_nTextId;
        Display.m_sText = C.m_pszText;
        ShowNetworkError(Display);
        EXPECT_EQ(Shown(), AsciiToGameText(C.m_pszShown)) << "text id " << C.m_nTextId;
        ErrorViewer::GetWarningManager()->UpdateAll(10.0f, 1); // fades out
        ErrorViewer::GetWarningManager()->UpdateAll(10.0f, 1);
    }
}
