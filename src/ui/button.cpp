/*
 * Runs the state of one menu button from pointer and touch input and, once a press has lasted its
 * set time, closes the menu with the button's id. Update drives it: it advances the timer, polls
 * the input unless the matrix is already in a press, then tests whether the press is due. SetState
 * is the path for direct input and moves the matrix's focus; ChangeState serves callers that
 * handle focus themselves. The timer and the activated flag restart together, which is what limits
 * each press to one activation.
 */
#include "ui/button.h"

#include <algorithm>

#include "ui/button_matrix.h"
#include "ui/input_status.h"
#include "ui/menu.h"

namespace
{
// Returned by reference for a state index out of range, so these must outlive every caller; a
// local value would leave the reference dangling.
const std::vector<SButtonSprite> k_aNoSprites;
const SButtonText k_sNoText;

// Accepts 0 to 3, the array slots. The named states use 1 to 3, so slot 0 can be filled and read
// although no named state selects it.
bool IsStateIndex(int p_nState)
{
    return p_nState >= 0 && p_nState < CEIHM_Button::e_StateCount;
}
} // namespace

void SButtonText::Clear()
{
    *this = SButtonText();
    m_nTextId = -1;
    m_nColor = 0xFFFFFFFFu;
    m_nFont = -1;
}

CEIHM_Button::CEIHM_Button()
{
    for (SButtonText& rText : m_asText)
        rText.Clear();
}

CEIHM_Button::~CEIHM_Button() = default;

CEIHM_Menu* CEIHM_Button::GetMenu() const
{
    return m_pMatrix != nullptr ? m_pMatrix->GetMenu() : nullptr;
}

void CEIHM_Button::SetRect(const SMenuRect& p_rRect, int p_nAnchor)
{
    m_sRect = p_rRect;
    m_nAnchor = p_nAnchor;
}

void CEIHM_Button::SetSounds(int p_nPressSound, int p_nFocusSound)
{
    m_nPressSound = p_nPressSound;
    m_nFocusSound = p_nFocusSound;
}

void CEIHM_Button::SetText(int p_nState, const SButtonText& p_rText)
{
    if (IsStateIndex(p_nState))
        m_asText[p_nState] = p_rText;
}

// Adds to the end of the state's list, so the order of the calls is the drawing order. An index
// out of range is dropped silently, as in SetText.
void CEIHM_Button::AddSprite(int p_nState, const SButtonSprite& p_rSprite)
{
    if (IsStateIndex(p_nState))
        m_aaSprites[p_nState].push_back(p_rSprite);
}

const std::vector<SButtonSprite>& CEIHM_Button::GetSprites(int p_nState) const
{
    return IsStateIndex(p_nState) ? m_aaSprites[p_nState] : k_aNoSprites;
}

const SButtonText& CEIHM_Button::GetText(int p_nState) const
{
    return IsStateIndex(p_nState) ? m_asText[p_nState] : k_sNoText;
}

void CEIHM_Button::SetOutline(uint32_t p_nColor)
{
    m_bOutline = true;
    m_nOutlineColor = p_nColor;
}

void CEIHM_Button::SetHotKey(int p_nGoal, int p_nPlayer)
{
    m_nHotKeyGoal = p_nGoal;
    m_nHotKeyPlayer = p_nPlayer;
}

float CEIHM_Button::GetPressProgress(float p_fDuration) const
{
    // A zero or negative duration counts as finished, which also avoids the division. Otherwise
    // the share is capped: 0.05 s of 0.1 s gives 0.5, and 0.3 s of 0.1 s gives 1.
    if (p_fDuration <= 0.0f)
        return 1.0f;
    return std::min(m_fTimer / p_fDuration, 1.0f);
}

void CEIHM_Button::SetState(int p_nState)
{
    // Input asks for the same state again and again while a pointer moves over the button.
    // Returning here keeps the timer running and the focus sound from repeating.
    if (p_nState == m_nState)
        return;
    m_nPreviousState = m_nState;
    m_nState = p_nState;
    m_fTimer = 0.0f;
    m_bActivated = false;
    if (p_nState == e_State_Focused)
    {
        if (m_pMatrix != nullptr)
            m_pMatrix->SetFocusTo(this);
        PlayFocusSound(1.0f);
    }
    else if (p_nState == e_State_Pressed)
    {
        if (m_pMatrix != nullptr)
        {
            m_pMatrix->SetFocusTo(this);
            // Update stops polling input while the matrix reports a press, so other buttons cannot
            // take over before this one activates. Nothing in this class lowers the flag.
            m_pMatrix->m_bPressing = true;
        }
        PlayPressSound(1.0f);
    }
}

void CEIHM_Button::ChangeState(int p_nState)
{
    // Unlike SetState, asking for the current state still restarts the timer and the sound. Only
    // the previous state is protected: focused to focused keeps the state that came before.
    if (p_nState != m_nState)
    {
        m_nPreviousState = m_nState;
        m_nState = p_nState;
    }
    m_fTimer = 0.0f;
    m_bActivated = false;
    if (p_nState == e_State_Focused)
        PlayFocusSound(1.0f);
    else if (p_nState == e_State_Pressed)
    {
        if (m_pMatrix != nullptr)
            m_pMatrix->m_bPressing = true;
        PlayPressSound(1.0f);
    }
}

void CEIHM_Button::ResetState()
{
    m_fTimer = 0.0f;
    m_nState = e_State_Normal;
    m_nPreviousState = e_State_Normal;
    m_bActivated = false;
}

void CEIHM_Button::SetPressTime(float p_fSeconds)
{
    // Resetting first means that a new press time set during a press cancels that press instead of
    // shortening or extending it.
    ResetState();
    m_fPressTime = p_fSeconds;
}

void CEIHM_Button::Update(float p_fTimeStep)
{
    if (!m_bEnabled)
        return;
    // Advanced before the input, so a press made in this update starts at 0. With a press time of
    // 0.1 and steps of 0.04 it activates three updates later, at 0.12; with a press time of 0, in
    // this same update.
    m_fTimer += p_fTimeStep;
    if (m_pMatrix == nullptr || !m_pMatrix->IsPressing())
    {
        if (m_bPointerFocused)
            UpdatePointer();
        else if (m_bTouchFocused)
            UpdateTouch();
        else
        {
            // With no device holding the focus, touch goes first. If it presses the button the
            // pointer is skipped, and if it only focuses it, UpdatePointer returns by itself.
            UpdateTouch();
            if (m_nState != e_State_Pressed)
                UpdatePointer();
        }
    }
    // Once per press: on the update in which the timer reaches the press
    // time, however far one step jumps past it (a press time of 0 included).
    if (m_nState == e_State_Pressed && !m_bActivated && m_fTimer >= m_fPressTime)
    {
        // Marked before the call, so an Activate that leads back into this button finds the press
        // already used.
        m_bActivated = true;
        Activate();
    }
}

void CEIHM_Button::Activate()
{
    if (CEIHM_Menu* pMenu = GetMenu())
        pMenu->Close(m_nId);
}

bool CEIHM_Button::HitTest(float p_fX, float p_fY)
{
    CEIHM_Menu* pMenu = GetMenu();
    float fX = p_fX;
    float fY = p_fY;
    // Without an input status the position is used as given, and without a menu the view passed is
    // -1.
    if (g_pInputStatus != nullptr)
        g_pInputStatus->PointerToMenuScreen(p_fX, p_fY, pMenu != nullptr ? pMenu->m_nView : -1, fX, fY);
    bool bHit = false;
    const SMenuRect& r = m_sRect;
    switch (m_nAnchor)
    {
    case e_Anchor_TopLeft:
        bHit = fX >= r.m_fX && fX <= r.m_fX + r.m_fWidth && fY >= r.m_fY && fY <= r.m_fY + r.m_fHeight;
        break;
    case e_Anchor_Centre:
        // The position is the middle: x 500 with width 200 covers 400 to 600, both ends included.
        bHit = fX >= r.m_fX - r.m_fWidth / 2.0f && fX <= r.m_fX + r.m_fWidth / 2.0f &&
               fY >= r.m_fY - r.m_fHeight / 2.0f && fY <= r.m_fY + r.m_fHeight / 2.0f;
        break;
    case e_Anchor_Edges:
        // Width and height are read as the right and bottom edges: x 100 with width 300 covers 100
        // to 300, where the top-left anchor would reach 400.
        bHit = fX >= r.m_fX && fX <= r.m_fWidth && fY >= r.m_fY && fY <= r.m_fHeight;
        break;
    default: break;
    }
    if (pMenu != nullptr && m_pMatrix != nullptr)
        pMenu->SelectMatrix(m_pMatrix->GetIndex());
    return bHit;
}

void CEIHM_Button::UpdatePointer()
{
    CEIHM_Menu* pMenu = GetMenu();
    CEIHM_InputStatus* pStatus = g_pInputStatus;
    if (pStatus == nullptr || m_bTouchFocused || (pMenu != nullptr && !pMenu->m_bPointerEnabled))
        return;
    for (int i = 0; i < CEIHM_InputStatus::e_MaxPointer; ++i)
    {
        const CEIHM_InputStatus::SPointer& rPointer = pStatus->m_asPointer[i];
        // A pointer at rest is passed over, so it cannot pull the focus back after keys or a pad
        // have moved it elsewhere.
        if (!rPointer.HasPosition() || !rPointer.m_bMoved || !pStatus->m_bPointerMode)
            continue;
        if (HitTest(rPointer.m_fX, rPointer.m_fY))
        {
            if (pMenu != nullptr)
                pMenu->m_nInputSource = 2 + i;
            SetState(e_State_Focused);
            m_bPointerFocused = true;
        }
        else if (m_nState == e_State_Focused)
        {
            // The count includes this button, so 1 means it is the last one focused and a matrix
            // that keeps its focus holds on to it. With 2 focused, this one may let go.
            const bool bKeep = m_pMatrix != nullptr && m_pMatrix->KeepsFocus() && m_pMatrix->CountFocusedButtons() <= 1;
            if (!bKeep)
            {
                if (pMenu != nullptr)
                    pMenu->m_nInputSource = 2 + i;
                SetState(e_State_Normal);
            }
        }
        // Tested after the hit, so a pointer that arrives and clicks in one update presses at
        // once. The return then stops later pointers from undoing the press.
        if (m_nState == e_State_Focused && rPointer.m_abEdge[0])
        {
            if (pMenu != nullptr)
                pMenu->m_nInputSource = 2 + i;
            SetState(e_State_Pressed);
            m_bPointerFocused = false;
            return;
        }
    }
}

void CEIHM_Button::UpdateTouch()
{
    CEIHM_InputStatus* pStatus = g_pInputStatus;
    if (pStatus == nullptr || m_bPointerFocused)
        return;
    CEIHM_Menu* pMenu = GetMenu();
    const int nSurfaces = std::min(CEIHM_InputStatus::e_MaxSurface, pStatus->GetSource().GetSurfaceCount());
    for (int p = 0; p < nSurfaces; ++p)
    {
        if (m_pMatrix != nullptr && !m_pMatrix->AllowsPlayer(p))
            continue;
        const CEIHM_InputStatus::SContact* pContacts = pStatus->m_asSurface[p].m_pContacts;
        for (int c = 0; c < CEIHM_InputStatus::e_ContactCount; ++c)
        {
            const CEIHM_InputStatus::SContact& rContact = pContacts[c];
            if (!rContact.m_bNewTouch)
                continue;
            if (HitTest(rContact.m_fX, rContact.m_fY))
            {
                // In two-touch mode the first touch focuses and a second new touch on the button
                // confirms. Held contacts are skipped above, so one long touch cannot do both.
                const bool bConfirm = !m_bPressOnFirstTouch && m_nState == e_State_Focused;
                if (!bConfirm && m_pMatrix != nullptr)
                    m_pMatrix->Open();
                if (pMenu != nullptr)
                    pMenu->m_nInputSource = p;
                if (m_bPressOnFirstTouch || bConfirm)
                {
                    SetState(e_State_Pressed);
                    m_bTouchFocused = false;
                }
                else
                {
                    SetState(e_State_Focused);
                    m_bTouchFocused = true;
                }
            }
            else if (m_nState == e_State_Focused)
            {
                const bool bKeep =
                    m_pMatrix != nullptr && m_pMatrix->KeepsFocus() && m_pMatrix->CountFocusedButtons() <= 1;
                if (!bKeep)
                {
                    if (pMenu != nullptr)
                        pMenu->m_nInputSource = p;
                    SetState(e_State_Normal);
                }
            }
        }
    }
}

void CEIHM_Button::CopyFrom(const CEIHM_Button& p_rButton)
{
    if (&p_rButton == this)
        return;
    // Fields are assigned directly, without SetState, so no sound plays and no focus moves. Timer,
    // state and activated flag travel together: a copy taken during a press carries on from the
    // same moment and does not activate again if the original already had.
    m_nId = p_rButton.m_nId;
    m_fTimer = p_rButton.m_fTimer;
    m_fPressTime = p_rButton.m_fPressTime;
    m_nAnchor = p_rButton.m_nAnchor;
    m_sRect = p_rButton.m_sRect;
    m_nState = p_rButton.m_nState;
    m_nPreviousState = p_rButton.m_nPreviousState;
    m_bEnabled = p_rButton.m_bEnabled;
    m_bShadow = p_rButton.m_bShadow;
    m_bTouchFocused = p_rButton.m_bTouchFocused;
    m_bPointerFocused = p_rButton.m_bPointerFocused;
    m_bPressOnFirstTouch = p_rButton.m_bPressOnFirstTouch;
    m_pMatrix = p_rButton.m_pMatrix;
    m_nPressSound = p_rButton.m_nPressSound;
    m_nFocusSound = p_rButton.m_nFocusSound;
    m_bActivated = p_rButton.m_bActivated;
    for (int i = 0; i < e_StateCount; ++i)
    {
        m_asText[i] = p_rButton.m_asText[i];
        // Each button owns its layers: a copy, never shared heads.
        m_aaSprites[i] = p_rButton.m_aaSprites[i];
    }
}
