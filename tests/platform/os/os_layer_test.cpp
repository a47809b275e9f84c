/*
 * Checks how SDL events become the game loop's own messages, where the window is placed, how typed
 * text is converted, and how a lock file admits one holder. The event tests build an SDL_Event by
 * hand and pass it straight to the translator, so they need no window or video start-up. The queue
 * test does start video, then posts messages and peeks them back in order. The observer and the
 * queue outlive a single call, so that test empties the queue first and removes its observer at
 * the end.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/os/os_window.h"
#include "platform/os/single_instance.h"

namespace
{
// The event starts zeroed, so fields other than the type, key and modifiers hold 0 and cannot vary
// between runs.
SDL_Event KeyDown(SDL_Keycode p_nKey, Uint16 p_nMod)
{
    SDL_Event sEvent{};
    sEvent.type = SDL_KEYDOWN;
    sEvent.key.keysym.sym = p_nKey;
    sEvent.key.keysym.mod = p_nMod;
    return sEvent;
}

// The returned count becomes the length of the vector through pointer arithmetic, so it must lie
// between 0 and the 32 slots offered.
std::vector<Os::SMessage> Translate(const SDL_Event& p_rEvent)
{
    Os::SMessage asMessages[32];
    const int nCount = Os::TranslateEvent(p_rEvent, asMessages, 32);
    return std::vector<Os::SMessage>(asMessages, asMessages + nCount);
}

// A global, because the observer is a plain function pointer and has no place to carry a counter
// of its own.
int g_nObserved = 0;
void CountEvent(const SDL_Event&)
{
    ++g_nObserved;
}
} // namespace

TEST(OsWindow, CentredOnTheDesktopWithTruncatedHalves)
{
    // The offset is half the space left over: (1366 - 1280) / 2 = 43 and (768 - 720) / 2 = 24.
    // With odd sizes, 1921 and 801 give 560. A window larger than the desktop gets a negative
    // position, (640 - 1280) / 2 = -320, and is not clamped to 0.
    const struct
    {
        int m_nDesktopW, m_nDesktopH, m_nW, m_nH, m_nX, m_nY;
    } aCases[] = {
        {1920, 1080, 800, 600, 560, 240},
        {1366, 768, 1280, 720, 43, 24},
        {1921, 1081, 801, 601, 560, 240},
        {640, 480, 1280, 720, -320, -120},
    };
    for (const auto& sCase : aCases)
    {
        int nX = 0;
        int nY = 0;
        Os::CenterOnDesktop(sCase.m_nDesktopW, sCase.m_nDesktopH, sCase.m_nW, sCase.m_nH, nX, nY);
        EXPECT_EQ(nX, sCase.m_nX);
        EXPECT_EQ(nY, sCase.m_nY);
    }
}

TEST(OsWindow, TextBecomesWindows1252)
{
    char acOut[16];
    // C3 A9 is U+00E9 and becomes E9, and E2 82 AC is the euro sign and becomes 80. The check mark
    // E2 9C 93 has no Windows-1252 code and FF is never valid UTF-8, so both are dropped and four
    // bytes remain. The literal is split before a and b because they are hex digits and would
    // otherwise join the escape in front of them.
    const int nCount = Os::Utf8ToWindows1252("\xC3\xA9\xE2\x82\xAC" "a\xE2\x9C\x93" "b\xFF", acOut, sizeof(acOut));
    ASSERT_EQ(nCount, 4);
    EXPECT_EQ(static_cast<unsigned char>(acOut[0]), 0xE9);
    EXPECT_EQ(static_cast<unsigned char>(acOut[1]), 0x80);
    EXPECT_EQ(acOut[2], 'a');
    EXPECT_EQ(acOut[3], 'b');
    // The result is cut to the size given, and no byte of that size is set aside for a terminator.
    EXPECT_EQ(Os::Utf8ToWindows1252("abc", acOut, 2), 2);
}

TEST(OsWindow, EventsBecomeTheMessagesOfTheLoop)
{
    // The modifier column mixes left and right Ctrl, as either one must make a command.
    const struct
    {
        SDL_Event m_sEvent;
        Os::EMessage m_eMessage;
        uint32_t m_nParam;
    } aCases[] = {
        {KeyDown(SDLK_x, KMOD_LCTRL), Os::e_Msg_Command, Os::e_Command_Cut},
        {KeyDown(SDLK_c, KMOD_RCTRL), Os::e_Msg_Command, Os::e_Command_Copy},
        {KeyDown(SDLK_v, KMOD_LCTRL), Os::e_Msg_Command, Os::e_Command_Paste},
        {KeyDown(SDLK_DELETE, KMOD_NONE), Os::e_Msg_Command, Os::e_Command_Delete},
        {KeyDown(SDLK_BACKSPACE, KMOD_NONE), Os::e_Msg_Char, 0x08},
        {KeyDown(SDLK_TAB, KMOD_NONE), Os::e_Msg_Char, 0x09},
        {KeyDown(SDLK_RETURN, KMOD_NONE), Os::e_Msg_Char, 0x0D},
        {KeyDown(SDLK_ESCAPE, KMOD_NONE), Os::e_Msg_Char, 0x1B},
    };
    for (const auto& sCase : aCases)
    {
        const std::vector<Os::SMessage> aMessages = Translate(sCase.m_sEvent);
        // A fatal check, since the next lines read element 0.
        ASSERT_EQ(aMessages.size(), 1u) << sCase.m_sEvent.key.keysym.sym;
        EXPECT_EQ(aMessages[0].m_eMessage, sCase.m_eMessage);
        EXPECT_EQ(aMessages[0].m_nParam, sCase.m_nParam);
    }
    // Without Ctrl a letter key gives nothing here. Its character comes with SDL_TEXTINPUT, so a
    // message from both events would type it twice.
    EXPECT_TRUE(Translate(KeyDown(SDLK_x, KMOD_NONE)).empty());

    SDL_Event sText{};
    sText.type = SDL_TEXTINPUT;
    // C3 A0 is U+00E0, so three bytes of text make two messages, one for each character. The
    // parameter must be 0xE0 and not a sign-extended 0xFFFFFFE0.
    std::snprintf(sText.text.text, sizeof(sText.text.text), "%s", "\xC3\xA0z");
    const std::vector<Os::SMessage> aText = Translate(sText);
    ASSERT_EQ(aText.size(), 2u);
    EXPECT_EQ(aText[0].m_nParam, 0xE0u);
    EXPECT_EQ(aText[1].m_nParam, static_cast<uint32_t>('z'));

    SDL_Event sQuit{};
    sQuit.type = SDL_QUIT;
    ASSERT_EQ(Translate(sQuit).size(), 1u);
    EXPECT_EQ(Translate(sQuit)[0].m_eMessage, Os::e_Msg_Close);
    SDL_Event sFocus{};
    sFocus.type = SDL_WINDOWEVENT;
    sFocus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(Translate(sFocus).size(), 1u);
    EXPECT_EQ(Translate(sFocus)[0].m_eMessage, Os::e_Msg_ActivateApp);
    // Parameter 0 marks the loss of focus.
    EXPECT_EQ(Translate(sFocus)[0].m_nParam, 0u);
}

TEST(OsWindow, PostedMessagesComeBackThroughTheQueue)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(Os::InitVideo()) << SDL_GetError();
    Os::SMessage sMessage;
    // Starting video can leave events behind. They are drained here so that the peeks below see
    // just what the test posts.
    while (Os::PeekMessage(sMessage))
    {
    }
    g_nObserved = 0;
    Os::SetRawEventObserver(&CountEvent);
    Os::PostCloseMessage();
    Os::PostQuitMessage(3);
    ASSERT_TRUE(Os::PeekMessage(sMessage));
    EXPECT_EQ(sMessage.m_eMessage, Os::e_Msg_Close);
    ASSERT_TRUE(Os::PeekMessage(sMessage));
    EXPECT_EQ(sMessage.m_eMessage, Os::e_Msg_Quit);
    EXPECT_EQ(sMessage.m_nParam, 3u);
    EXPECT_FALSE(Os::PeekMessage(sMessage));
    // The window's close handler posts the quit while the loop is inside a
    // poll cycle: the very next peek must return it, or a frame would run
    // between the close (device and window gone) and the quit.
    for (int nRound = 0; nRound < 3; ++nRound)
    {
        Os::PostCloseMessage();
        ASSERT_TRUE(Os::PeekMessage(sMessage));
        ASSERT_EQ(sMessage.m_eMessage, Os::e_Msg_Close);
        // The round number serves as the exit code, so a quit left over from an earlier round
        // would show up as a wrong parameter.
        Os::PostQuitMessage(nRound);
        ASSERT_TRUE(Os::PeekMessage(sMessage)) << "round " << nRound;
        EXPECT_EQ(sMessage.m_eMessage, Os::e_Msg_Quit);
        EXPECT_EQ(sMessage.m_nParam, static_cast<uint32_t>(nRound));
    }
    // Posted messages are the loop's own, not system events.
    EXPECT_EQ(g_nObserved, 0);
    Os::SetRawEventObserver(nullptr);
    Os::QuitVideo();
}

TEST(SingleInstance, OneHolderPerLockFile)
{
    const char* szBase = std::getenv("TMPDIR");
    std::string sTemplate = std::string(szBase != nullptr && szBase[0] == '/' ? szBase : "/tmp") + "/qelbrin-lock-XXXXXX";
    // mkdtemp fills in the X characters in place and returns the same buffer, so szFolder points
    // into sTemplate, which must stay alive and unchanged until the folder is removed.
    char* szFolder = mkdtemp(sTemplate.data());
    ASSERT_NE(szFolder, nullptr);
    const std::string sPath = std::string(szFolder) + "/ZUN_GAME_FLUVORIX.lock";
    {
        // Both locks live in this one process, so the lock has to exclude a second holder here
        // too, not just another process. The block ends their lifetime before the file and folder
        // are deleted.
        Os::CSingleInstanceLock sFirst;
        Os::CSingleInstanceLock sSecond;
        EXPECT_EQ(sFirst.Acquire(sPath), Os::CSingleInstanceLock::e_Acquired);
        EXPECT_EQ(sSecond.Acquire(sPath), Os::CSingleInstanceLock::e_AlreadyRunning);
        EXPECT_FALSE(sSecond.IsHeld());
        sFirst.Release();
        // The refused object can try again once the holder lets go.
        EXPECT_EQ(sSecond.Acquire(sPath), Os::CSingleInstanceLock::e_Acquired);
        Os::CSingleInstanceLock sThird;
        // A lock file that cannot be created is reported apart from one that is held, so a bad
        // path is not mistaken for a running game.
        EXPECT_EQ(sThird.Acquire(std::string(szFolder) + "/missing/dir.lock"), Os::CSingleInstanceLock::e_Failed);
    }
    ::unlink(sPath.c_str());
    ::rmdir(szFolder);
}
