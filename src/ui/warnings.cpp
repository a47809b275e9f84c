/*
 * Runs a fixed set of on-screen notices, each carried by a small timed fade machine. A show call
 * on the manager starts a warning's machine, or refreshes it if it is already up; each later
 * update draws the notice, steps its machine and hides the warning once the machine reports
 * hidden. The manager's draw state is shared by reference with the warnings that draw: it tells
 * them where to draw, which host to ask and how far down the top-right stack has grown. Text must
 * be set after the show call and before the close request, because a refresh withdraws an earlier
 * request.
 */
#include "ui/warnings.h"

#include <cmath>
#include <cstring>

#include "render/resources/resource_banks.h"
#include "ui/sprite2d.h"

namespace ErrorViewer
{

namespace
{
constexpr uint32_t kWarningFont = 0x30000;
constexpr uint32_t kChatIconTexture = 66641;
// Notice texts are light on their black box: the box lets 35 % of the scene
// through, so even over a white scene the text keeps a contrast above 5:1.
constexpr uint32_t kSavingTextColor = 0xE6E6E6u;
constexpr uint32_t kNoticeTextColor = 0xF5E1D2u;
// Space between two notices stacked at the top right.
constexpr float kNoticeGap = 6.0f;

PFN_WarningDirectBox s_pfnDirectBox = nullptr;

// Turns a level into the top byte of an ARGB colour, clamping it to 0..1 first so the shift cannot
// spill. A level of 0.65 gives 165.75, rounded to 166, so the result is 0xA6000000.
uint32_t AlphaOf(float p_fLevel)
{
    const float f = std::fmin(std::fmax(p_fLevel, 0.0f), 1.0f);
    return uint32_t(std::lround(f * 255.0f)) << 24;
}

void DrawBox(const SWarningDrawState& p_State, float p_fX, float p_fY, float p_fScaleX, float p_fScaleY,
             uint32_t p_nColor, int32_t p_nMode)
{
    // The direct sink is used only when the HUD is not drawing and a sink has been set; in every
    // other case the box is queued as a sprite.
    if (p_State.m_nHudDrawing == 0 && s_pfnDirectBox != nullptr)
    {
        s_pfnDirectBox(p_fX, p_fY, p_fScaleX, p_fScaleY, p_nColor, p_nMode);
        return;
    }
    DrawSpriteRotated(p_fX, p_fY, 0, p_fScaleX, p_fScaleY, p_nColor, 0.0f, true, p_nMode, kListAboveMenus);
}

// The text on the menu screen (960 x 720): on the HUD's layer 9, or on the
// loading screen's sprite list.
void DrawWarningText(const SWarningDrawState& p_State, CZunFont& p_rFont, const TextCode* p_pText, float p_fX,
                     float p_fY, int32_t p_nMode)
{
    // The coordinate space and the layer are global text state, so both are saved here and put
    // back at the end, in reverse order. The wide text space is not saved: it goes back to a fixed
    // 1280 x 720.
    const int32_t nSpace = SetTextCoordinateSpace(p_State.m_nHudDrawing != 0 ? 1 : 2);
    const int32_t nLayer = Get2DTextLayer();
    if (p_State.m_nHudDrawing != 0)
        Set2DTextLayer(kListAboveMenus);
    SetWideTextSpace(960.0f, 720.0f);
    SetDirectTextQuadSink(SubmitHudTextQuad, nullptr);
    p_rFont.DrawTextBatched(&p_fX, &p_fY, p_pText, 0.0f, 0, false, p_nMode);
    // The quad sink is removed straight after the draw, or later text from elsewhere would still
    // be sent to the HUD.
    SetDirectTextQuadSink(nullptr, nullptr);
    SetWideTextSpace(1280.0f, 720.0f);
    Set2DTextLayer(nLayer);
    SetTextCoordinateSpace(nSpace);
}

// A text notice: a black box whose text ends at the anchor's x, the box
// reaching 25 scale units beyond the text on both sides. Notices of the top
// right (p_bStacked) go under the ones already drawn in this update, so the
// saving notice and a transfer's progress never cover each other.
void RenderNotice(const SWarningDrawState& p_State, const TextCode* p_pText, uint32_t p_nColor, float p_fLevel,
                  float p_fAnchorX, float p_fAnchorY, int32_t p_nMode, int32_t p_nChatFrame, bool p_bStacked)
{
    // The font is looked up on every draw. Without a font or any text the function leaves before
    // the stacking step, so an empty notice takes no room among the others.
    CZunFont* pFont = static_cast<CZunFont*>(GetResource(kWarningFont));
    if (pFont == nullptr || p_pText == nullptr || p_pText[0] == 0)
        return;
    pFont->SetColor((p_nColor & 0xFFFFFFu) | AlphaOf(p_fLevel));
    pFont->SetHeight(20.0f);
    float w = 0.0f, h = 0.0f;
    // Measured on the wide screen: w / r is the width the text takes on the
    // menu screen, where it is drawn.
    const int32_t nSpace = SetTextCoordinateSpace(0);
    // The height has to be set before this call, since the measured size depends on it. The
    // caller's coordinate space is restored right after measuring.
    pFont->MeasureText(p_pText, &w, &h);
    SetTextCoordinateSpace(nSpace);
    float r = GetSpriteRegionWidth(0);
    // The fallback is the ratio of the two screen widths, 1280 / 960.
    if (r <= 0.0f)
        r = 4.0f / 3.0f;
    // This is the centre of the box, half a text width left of the anchor. With w = 400 and r =
    // 4/3 the text is 300 wide, so an anchor at 860 gives a centre of 710 and a text running from
    // 560 to 860.
    float x = p_fAnchorX - w / r * 0.5f;
    float y = p_fAnchorY;
    if (p_bStacked)
    {
        // Half the box's height on screen. If the first notice sits at y = 30 with a half height
        // of 14, the stack bottom becomes 44; a second one of the same size moves to 44 + 6 + 14 =
        // 64, so its top is at 50, one gap below.
        const float fHalf = (h + 8.0f) * GetSpriteRegionHeight(0) * 0.5f;
        if (p_State.m_fStackBottom > 0.0f)
            y = std::fmax(y, p_State.m_fStackBottom + kNoticeGap + fHalf);
        p_State.m_fStackBottom = y + fHalf;
    }
    // The box follows the same fade as the text but peaks at 65 % opacity.
    const uint32_t nBoxAlpha = AlphaOf(0.65f * p_fLevel);
    DrawBox(p_State, x, y, w / r + 50.0f, h + 8.0f, nBoxAlpha, p_nMode);
    // A negative frame means no icon. Other frames cycle through three consecutive textures, so
    // frame 4 uses the second one.
    if (p_nChatFrame >= 0)
    {
        SSpriteRegion Icon;
        Icon.m_nTexture = kChatIconTexture + uint32_t(p_nChatFrame % 3);
        Icon.m_fULeft = Icon.m_fVTop = 0.1f;
        Icon.m_fURight = Icon.m_fVBottom = 0.9f;
        DrawSpriteRotated(x - 42.0f, y, &Icon, -0.6f, -0.6f, 0x808080u | nBoxAlpha, 0.0f, true, p_nMode,
                          kListAboveMenus);
    }
    // From the box's centre back to the left edge of the text, where drawing starts.
    x -= w / r * 0.5f;
    y -= h / r - 4.0f;
    DrawWarningText(p_State, *pFont, p_pText, x, y, p_nMode);
}

// Warnings that only run their machine (nothing drawn).
template <class TMachine>
class CSilentWarning : public CBaseWarning
{
public:
    // Fade-in, shown and fade-out times, in the unit of p_fDt.
    CSilentWarning() : m_Machine(1.0f, 3.0f, 1.0f) {}
    bool Show() override
    {
        m_Machine.StartFadeIn();
        return CBaseWarning::Show();
    }
    int32_t Update(float p_fDt) override
    {
        // Render is virtual, so derived notices draw from here while this class draws nothing. It
        // runs before the machine steps, so a notice is first drawn at level 0 and is not drawn
        // again after the machine has reached hidden.
        Render();
        return m_Machine.Update(p_fDt) == e_Fade_Hidden ? 1 : 0;
    }
    CFadeStateMachine* GetMachine() override { return &m_Machine; }

protected:
    TMachine m_Machine;
};

// Runs on the automatic machine, so it ends without a close request and RequestClose has no effect
// on it. It does not override Refresh either: showing it again while it is up does not prolong it.
class CWarningHomeButtonDisabled final : public CBaseWarning
{
public:
    CWarningHomeButtonDisabled() : m_Machine(1.0f, 3.0f, 1.0f) {}
    bool Show() override
    {
        m_Machine.StartFadeIn();
        return CBaseWarning::Show();
    }
    int32_t Update(float p_fDt) override { return m_Machine.Update(p_fDt) == e_Fade_Hidden ? 1 : 0; }
    CFadeStateMachine* GetMachine() override { return &m_Machine; }

private:
    CFadeAutoStateMachine m_Machine;
};

// The saving and loading notices: they hold the game's busy bit while shown.
class CWarningBusyText final : public CSilentWarning<CFadeCommandStateMachine>
{
public:
    CWarningBusyText(const SWarningDrawState& p_rState, uint32_t p_nTextId, uint32_t p_nColor)
        : m_rState(p_rState), m_nTextId(p_nTextId), m_nColor(p_nColor)
    {
    }
    bool Show() override
    {
        SetBusy(true);
        return CSilentWarning::Show();
    }
    // Reached from the manager once the machine is hidden, so the busy flag stays set through the
    // whole fade-out.
    void Hide() override
    {
        SetBusy(false);
        CBaseWarning::Hide();
    }
    void Refresh() override { m_Machine.Refresh(); }
    void Render() override
    {
        RenderNotice(m_rState, static_cast<const TextCode*>(GetResource(m_nTextId)), m_nColor,
                     m_Machine.GetFadeLevel(), 860.0f, 30.0f, 5, -1, true);
    }

private:
    // Writes the manager's own flag and also tells the host; either pointer may be null.
    void SetBusy(bool p_bBusy)
    {
        if (m_rState.m_pBusy != nullptr)
            m_rState.m_pBusy->store(p_bBusy);
        if (m_rState.m_pHost != nullptr)
            m_rState.m_pHost->SetBusyFlag(p_bBusy);
    }
    // A reference, not a copy, so a host set after construction and each update's drawing mode are
    // seen here.
    const SWarningDrawState& m_rState;
    uint32_t m_nTextId;
    uint32_t m_nColor;
};

class CWarningCustom final : public CSilentWarning<CFadeCommandStateMachine>
{
public:
    explicit CWarningCustom(const SWarningDrawState& p_rState) : m_rState(p_rState) {}
    void Refresh() override { m_Machine.Refresh(); }
    void Render() override
    {
        RenderNotice(m_rState, m_pCurrent, kNoticeTextColor, m_Machine.GetFadeLevel(), 860.0f, 30.0f, 5, -1, true);
    }
    // Copies the text, so the caller's buffer may go away afterwards. Text beyond the capacity is
    // cut.
    void SetText(const TextCode* p_pText)
    {
        CopyTextBounded(p_pText, m_aBuffer, kWarningTextCapacity);
        m_pCurrent = m_aBuffer;
    }
    // Unlike SetText, this keeps the resource's own pointer, so the resource has to stay loaded
    // while the notice can draw it. An unknown id leaves an empty text, which draws nothing.
    void SetTextId(uint32_t p_nTextId)
    {
        const auto* pText = static_cast<const TextCode*>(GetResource(p_nTextId));
        if (pText != nullptr)
            m_pCurrent = pText;
        else
            m_aBuffer[0] = 0, m_pCurrent = m_aBuffer;
    }
    const TextCode* GetText() const { return m_pCurrent; }

private:
    const SWarningDrawState& m_rState;
    TextCode m_aBuffer[kWarningTextCapacity] = {};
    const TextCode* m_pCurrent = m_aBuffer;
};

// The voice-chat indicator. Its shown time is zero, so with a close requested it begins to fade on
// the first update after it is fully in; repeated ShowAudioChat calls are what keep it up.
class CWarningAudioChat final : public CBaseWarning
{
public:
    explicit CWarningAudioChat(const SWarningDrawState& p_rState) : m_rState(p_rState), m_Machine(0.2f, 0.0f, 0.2f) {}
    bool Show() override
    {
        m_Machine.StartFadeIn();
        return CBaseWarning::Show();
    }
    void Refresh() override { m_Machine.Refresh(); }
    int32_t Update(float p_fDt) override
    {
        Render();
        m_fIconClock += p_fDt;
        // Moves on by at most one frame per update and keeps the remainder: a clock of 0.35 steps
        // the frame and leaves 0.05. Neither the clock nor the frame is reset by Show.
        if (m_fIconClock > 0.3f)
        {
            ++m_nIconFrame;
            m_fIconClock -= 0.3f;
        }
        return m_Machine.Update(p_fDt) == e_Fade_Hidden ? 1 : 0;
    }
    void Render() override
    {
        // The layout is asked for on every draw, so the indicator moves as soon as the host's
        // answer changes. Without a host the menu position is used.
        const bool bInGame = m_rState.m_pHost != nullptr && m_rState.m_pHost->IsInGameLayout();
        RenderNotice(m_rState, m_aBuffer, kNoticeTextColor, m_Machine.GetFadeLevel(), bInGame ? 900.0f : 550.0f,
                     bInGame ? 600.0f : 640.0f, bInGame ? 5 : 0, m_nIconFrame, false);
    }
    CFadeStateMachine* GetMachine() override { return &m_Machine; }
    void SetChatText(const TextCode* p_pText) { CopyTextBounded(p_pText, m_aBuffer, kWarningTextCapacity); }

private:
    const SWarningDrawState& m_rState;
    CFadeCommandStateMachine m_Machine;
    TextCode m_aBuffer[kWarningTextCapacity] = {};
    float m_fIconClock = 0.0f;
    int32_t m_nIconFrame = 0;
};
} // namespace

// ---- fade machines ----

CFadeStateMachine::CFadeStateMachine(float p_fFadeIn, float p_fShown, float p_fFadeOut)
    : m_fFadeIn(p_fFadeIn), m_fShown(p_fShown), m_fFadeOut(p_fFadeOut)
{
}

void CFadeStateMachine::Hide()
{
    m_nState = e_Fade_Hidden;
    m_fTimer = 0.0f;
}

// Refills the shown time in full, which is also how Refresh prolongs a notice that is already up.
void CFadeStateMachine::EnterShown()
{
    m_fTimer = m_fShown;
    m_nState = e_Fade_Shown;
}

void CFadeStateMachine::StartFadeIn()
{
    m_fTimer = m_fFadeIn;
    m_nState = e_Fade_In;
}

void CFadeStateMachine::StartFadeOut()
{
    m_fTimer = m_fFadeOut;
    m_nState = e_Fade_Out;
}

// A notice that is fading in or hidden is left as it is.
void CFadeStateMachine::Refresh()
{
    if (m_nState == e_Fade_Shown)
        EnterShown();
    else if (m_nState == e_Fade_Out)
    {
        // The fade turns back from the level it had reached.
        const float fReached = m_fFadeOut > 0.0f ? m_fTimer / m_fFadeOut : 0.0f;
        // The two fades may differ in length, so the level is carried over and not the time. With
        // both at 1.0 and 0.25 left of the fade-out, the level is 0.25; the fade-in timer becomes
        // 0.75, which gives 0.25 again, so nothing jumps.
        m_nState = e_Fade_In;
        m_fTimer = m_fFadeIn - fReached * m_fFadeIn;
    }
}

// The timer counts down, so a fade-in of 1.0 with 0.75 left is at level 0.25. Zero-length fades
// skip the division. The hidden state also yields 1 here, so callers must check that the warning
// is shown first.
float CFadeStateMachine::GetFadeLevel() const
{
    float f = 1.0f;
    if (m_nState == e_Fade_In)
        f = m_fFadeIn > 0.0f ? 1.0f - m_fTimer / m_fFadeIn : 1.0f;
    else if (m_nState == e_Fade_Out)
        f = m_fFadeOut > 0.0f ? m_fTimer / m_fFadeOut : 0.0f;
    return std::fmin(std::fmax(f, 0.0f), 1.0f);
}

CFadeAutoStateMachine::CFadeAutoStateMachine(float p_fFadeIn, float p_fShown, float p_fFadeOut)
    : CFadeStateMachine(p_fFadeIn, p_fShown, p_fFadeOut)
{
    StartFadeIn();
}

// Makes at most one state change per call, and each new state starts with its full time. An
// overlong p_fDt therefore cannot skip a state; the excess is dropped.
int32_t CFadeAutoStateMachine::Update(float p_fDt)
{
    if (m_nState < e_Fade_In || m_nState > e_Fade_Out)
        return m_nState;
    m_fTimer -= p_fDt;
    if (m_fTimer <= 0.0f)
    {
        if (m_nState == e_Fade_In)
            EnterShown();
        else if (m_nState == e_Fade_Shown)
            StartFadeOut();
        else
            Hide();
    }
    return m_nState;
}

// The request must be cleared here, because StartFadeIn does not do so. A leftover one would make
// the next showing close by itself.
void CFadeCommandStateMachine::Hide()
{
    CFadeStateMachine::Hide();
    m_bCloseRequested = 0;
}

// Showing a notice again withdraws a pending close, so a caller that wants it to end must request
// the close after the refresh.
void CFadeCommandStateMachine::Refresh()
{
    CFadeStateMachine::Refresh();
    m_bCloseRequested = 0;
}

int32_t CFadeCommandStateMachine::Update(float p_fDt)
{
    if (m_nState < e_Fade_In || m_nState > e_Fade_Out)
        return m_nState;
    m_fTimer -= p_fDt;
    if (m_fTimer <= 0.0f)
    {
        if (m_nState == e_Fade_In)
            EnterShown();
        else if (m_nState == e_Fade_Shown)
        {
            // A request made early waits until the shown time is over: made at once on a 1 / 3 / 1
            // machine, it still gives the full 3 of shown time. Without a request the timer simply
            // runs below zero, and a late request takes effect on the next update.
            if (m_bCloseRequested != 0)
                StartFadeOut();
        }
        else
            Hide();
    }
    return m_nState;
}

// ---- warnings ----

bool CBaseWarning::Show()
{
    m_bShown = 1;
    return true;
}

void CBaseWarning::Hide()
{
    m_bShown = 0;
}

// The base has no machine and reports itself finished, so the manager hides it on its first
// update.
int32_t CBaseWarning::Update(float)
{
    return 1;
}

// The cast yields null both for a missing machine and for an automatic one, so neither is
// affected.
void CBaseWarning::RequestClose()
{
    if (auto* pCommand = dynamic_cast<CFadeCommandStateMachine*>(GetMachine()))
        pCommand->RequestClose();
}

// The slots must agree with EWarning: the manager casts slot 3 to CWarningCustom and slot 12 to
// CWarningAudioChat without a check. Every slot gets a warning, so Get returns null only for an
// index out of range.
void CWarningFactory::CreateWarnings(SWarningDrawState* p_pState)
{
    using CCommandSilent = CSilentWarning<CFadeCommandStateMachine>;
    m_apWarnings[0] = std::make_unique<CCommandSilent>();
    m_apWarnings[1] = std::make_unique<CWarningBusyText>(*p_pState, kSavingTextId, kSavingTextColor);
    m_apWarnings[2] = std::make_unique<CWarningHomeButtonDisabled>();
    m_apWarnings[3] = std::make_unique<CWarningCustom>(*p_pState);
    for (int32_t n = 4; n <= 10; ++n)
        m_apWarnings[n] = std::make_unique<CCommandSilent>();
    m_apWarnings[11] = std::make_unique<CWarningBusyText>(*p_pState, kLoadingTextId, kNoticeTextColor);
    m_apWarnings[12] = std::make_unique<CWarningAudioChat>(*p_pState);
}

CWarningManager::CWarningManager()
{
    m_DrawState.m_pBusy = &m_bBusy;
    // Done in the body because the factory is declared before the draw state; here all members
    // exist and their addresses can be handed out.
    m_Factory.CreateWarnings(&m_DrawState);
}

CWarningManager::~CWarningManager() = default;

// The host is not owned and must outlive its use here; null detaches it.
void CWarningManager::SetHost(IWarningHost* p_pHost)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    m_DrawState.m_pHost = p_pHost;
}

// The caller must hold m_Mutex. A hidden warning is started and a shown one refreshed, so its fade
// does not restart from zero.
CBaseWarning* CWarningManager::ShowLocked(int32_t p_nIndex)
{
    CBaseWarning* pWarning = m_Factory.Get(p_nIndex);
    if (pWarning == nullptr)
        return nullptr;
    if (!pWarning->IsShown())
        return pWarning->Show() ? pWarning : nullptr;
    pWarning->Refresh();
    return pWarning;
}

CBaseWarning* CWarningManager::ShowWarning(int32_t p_nIndex)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    return ShowLocked(p_nIndex);
}

CBaseWarning* CWarningManager::GetShownWarning(int32_t p_nIndex)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    CBaseWarning* pWarning = m_Factory.Get(p_nIndex);
    return pWarning != nullptr && pWarning->IsShown() ? pWarning : nullptr;
}

// The caller must hold m_Mutex. Drawing happens inside the warning's Update, so it is covered by
// the lock too.
void CWarningManager::UpdateLocked(float p_fDt, int32_t p_nIndex)
{
    CBaseWarning* pWarning = m_Factory.Get(p_nIndex);
    if (pWarning != nullptr && pWarning->IsShown() && pWarning->Update(p_fDt) == 1)
        pWarning->Hide();
}

void CWarningManager::UpdateAll(float p_fDt, int32_t p_nHudDrawing)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    m_DrawState.m_nHudDrawing = p_nHudDrawing;
    // Each update begins an empty stack. Warnings run in index order, so the saving notice is
    // placed first, then the custom text, then the loading notice.
    m_DrawState.m_fStackBottom = 0.0f;
    for (int32_t n = 0; n < CWarningFactory::k_nCount; ++n)
        UpdateLocked(p_fDt, n);
}

void CWarningManager::UpdateOne(float p_fDt, int32_t p_nHudDrawing, int32_t p_nIndex)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    m_DrawState.m_nHudDrawing = p_nHudDrawing;
    m_DrawState.m_fStackBottom = 0.0f;
    UpdateLocked(p_fDt, p_nIndex);
}

void CWarningManager::ShowCustomText(const TextCode* p_pText)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    // The lock is held across all three steps, so no update can draw the notice with its previous
    // text or before the close is requested.
    if (auto* pWarning = static_cast<CWarningCustom*>(ShowLocked(e_Warning_Custom)))
    {
        pWarning->SetText(p_pText);
        pWarning->RequestClose();
    }
}

void CWarningManager::ShowCustomAscii(const char* p_szText)
{
    // 8-bit text through the character classes; the conversion writes one
    // code per byte, so the source is cut to the buffer first.
    char szCut[kWarningTextCapacity] = {};
    // Copies at most 511 bytes into a zeroed buffer, so the terminator is there even when the
    // source is cut. Null becomes an empty text. The work here is on locals; ShowCustomText takes
    // the lock.
    std::strncpy(szCut, p_szText != nullptr ? p_szText : "", sizeof(szCut) - 1);
    TextCode aText[kWarningTextCapacity] = {};
    ConvertAsciiToText(szCut, aText);
    ShowCustomText(aText);
}

void CWarningManager::ShowCustomTextId(uint32_t p_nTextId)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    if (auto* pWarning = static_cast<CWarningCustom*>(ShowLocked(e_Warning_Custom)))
    {
        pWarning->SetTextId(p_nTextId);
        pWarning->RequestClose();
    }
}

// Called before every update, this holds the indicator at full level: the update starts the
// fade-out, and the next call's refresh turns it into a fade-in with no time left. Once the calls
// stop, the fade-out runs to its end.
void CWarningManager::ShowAudioChat(const TextCode* p_pName)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    if (auto* pWarning = static_cast<CWarningAudioChat*>(ShowLocked(e_Warning_AudioChat)))
    {
        // A speaker's name is at most 256 characters.
        TextCode aName[257] = {};
        CopyTextBounded(p_pName, aName, 257);
        pWarning->SetChatText(aName);
        pWarning->RequestClose();
    }
}

void CWarningManager::ShowAndRequestClose(int32_t p_nIndex)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    if (CBaseWarning* pWarning = ShowLocked(p_nIndex))
        pWarning->RequestClose();
}

// Does not bring up a hidden warning, and leaves no request behind for its next showing.
void CWarningManager::RequestClose(int32_t p_nIndex)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    CBaseWarning* pWarning = m_Factory.Get(p_nIndex);
    if (pWarning != nullptr && pWarning->IsShown())
        pWarning->RequestClose();
}

void CWarningManager::CopyCustomText(TextCode* p_pDestination, int32_t p_nSize)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    auto* pWarning = static_cast<CWarningCustom*>(m_Factory.Get(e_Warning_Custom));
    // A null source makes the copy write an empty text, so the destination is terminated in the
    // hidden case as well.
    CopyTextBounded(pWarning->IsShown() ? pWarning->GetText() : nullptr, p_pDestination, p_nSize);
}

// The 0 returned for a hidden warning, a bad index or a missing machine equals e_Fade_Hidden.
int32_t CWarningManager::GetState(int32_t p_nIndex)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    CBaseWarning* pWarning = m_Factory.Get(p_nIndex);
    CFadeStateMachine* pMachine = pWarning != nullptr ? pWarning->GetMachine() : nullptr;
    return pWarning != nullptr && pWarning->IsShown() && pMachine != nullptr ? pMachine->GetState() : 0;
}

float CWarningManager::GetFadeLevel(int32_t p_nIndex)
{
    std::lock_guard<std::recursive_mutex> Lock(m_Mutex);
    CBaseWarning* pWarning = m_Factory.Get(p_nIndex);
    CFadeStateMachine* pMachine = pWarning != nullptr ? pWarning->GetMachine() : nullptr;
    return pWarning != nullptr && pWarning->IsShown() && pMachine != nullptr ? pMachine->GetFadeLevel() : 0.0f;
}

// Passing null sends the boxes back to the sprite queue.
void SetWarningDirectBoxSink(PFN_WarningDirectBox p_pfnSink)
{
    s_pfnDirectBox = p_pfnSink;
}

CWarningManager* g_pWarningManager = nullptr;

CWarningManager* GetWarningManager()
{
    return g_pWarningManager;
}

// A second call keeps the existing manager, along with any notices it is showing.
void CreateWarningManager()
{
    if (g_pWarningManager == nullptr)
        g_pWarningManager = new CWarningManager();
}

// Harmless when there is no manager, and resetting the pointer lets CreateWarningManager build a
// new one.
void DestroyWarningManager()
{
    delete g_pWarningManager;
    g_pWarningManager = nullptr;
}

// A null source gives an empty text; a null destination or a size below 1 writes nothing. With a
// size of 4, a five-code text is cut to its first three codes and the terminator.
void CopyTextBounded(const TextCode* p_pSource, TextCode* p_pDestination, int32_t p_nSize)
{
    if (p_pDestination == nullptr || p_nSize <= 0)
        return;
    int32_t n = 0;
    if (p_pSource != nullptr)
        for (; n < p_nSize - 1 && p_pSource[n] != 0; ++n)
            p_pDestination[n] = p_pSource[n];
    p_pDestination[n] = 0;
}

} // namespace ErrorViewer
