#pragma once

// A menu button: a hit rectangle, three states (normal, focused, pressed),
// per-state sprite layers and texts that game buttons draw, and the pointer,
// touch and press timing that close its menu with its id.

#include <cstdint>
#include <vector>

class CEIHM_ButtonMatrix;
class CEIHM_Menu;

// x, y, width, height; with anchor 2 the last two are the right and bottom edges.
struct SMenuRect
{
    float m_fX = -1.0f;
    float m_fY = -1.0f;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
};

// One sprite layer of a button state.
struct SButtonSprite
{
    int m_nSprite = -1; // index into the sprite-region table; -1 ends a list
    uint32_t m_nColor = 0xFFFFFFFFu;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    int m_nCentred = 0;
    bool m_bAlphaBlend = true;
};

// The text of a button state.
struct SButtonText
{
    int m_nTextId = -1;
    uint32_t m_nColor = 0xFFFFFFFFu;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    int m_nFont = -1;
    float m_fSize = 0.0f;
    float m_fMaxWidth = 0.0f;
    int m_nAlignment = 0; // 1 centred on x, 2 right-aligned at x, else from x
    uint8_t m_nFlags = 0;

    void Clear();
};

class CEIHM_Button
{
public:
    static constexpr int e_StateCount = 4;

    enum EState
    {
        e_State_Normal = 1,
        e_State_Focused = 2,
        e_State_Pressed = 3,
    };
    enum EAnchor
    {
        e_Anchor_TopLeft = 0,
        e_Anchor_Centre = 1,
        e_Anchor_Edges = 2,
    };

    CEIHM_Button();
    virtual ~CEIHM_Button();
    CEIHM_Button(const CEIHM_Button&) = delete;
    CEIHM_Button& operator=(const CEIHM_Button&) = delete;

    virtual void Render() {}
    virtual void Update(float p_fTimeStep);
    virtual void UpdateTouch();
    virtual void UpdatePointer();
    virtual void SetPressTime(float p_fSeconds);
    virtual void ResetState();
    // (x, y) a pointer or touch position on the 0..1000 scale.
    virtual bool HitTest(float p_fX, float p_fY);
    virtual void Activate();
    virtual void SetState(int p_nState);
    virtual void PlayPressSound(float) {}
    virtual void PlayFocusSound(float) {}
    // Copies another button's settings; the sprite layers are copied too.
    virtual void CopyFrom(const CEIHM_Button& p_rButton);

    void SetEnabled(bool p_bEnabled) { m_bEnabled = p_bEnabled; }
    void SetRect(const SMenuRect& p_rRect, int p_nAnchor);
    void SetSounds(int p_nPressSound, int p_nFocusSound);
    void SetText(int p_nState, const SButtonText& p_rText);
    void AddSprite(int p_nState, const SButtonSprite& p_rSprite);
    void SetOutline(uint32_t p_nColor);
    // Navigation, validation and hot keys: the state without moving the matrix's focus.
    void ChangeState(int p_nState);
    float GetPressProgress(float p_fDuration) const;
    void SetHotKey(int p_nGoal, int p_nPlayer);

    int GetId() const { return m_nId; }
    int GetState() const { return m_nState; }
    int GetPreviousState() const { return m_nPreviousState; }
    float GetTimer() const { return m_fTimer; }
    float GetPressTime() const { return m_fPressTime; }
    bool IsEnabled() const { return m_bEnabled; }
    CEIHM_ButtonMatrix* GetMatrix() const { return m_pMatrix; }
    // The owning matrix's menu, null without one.
    CEIHM_Menu* GetMenu() const;
    const std::vector<SButtonSprite>& GetSprites(int p_nState) const;
    const SButtonText& GetText(int p_nState) const;

    int m_nId = -1;
    float m_fTimer = 0.0f;
    float m_fPressTime = 0.1f;
    int m_nAnchor = e_Anchor_Centre;
    SMenuRect m_sRect;
    int m_nState = e_State_Normal;
    int m_nPreviousState = e_State_Normal;
    SButtonText m_asText[e_StateCount];
    // Layers per state, drawn in order; each button owns its own copies.
    std::vector<SButtonSprite> m_aaSprites[e_StateCount];
    bool m_bPressOnFirstTouch = true;
    bool m_bEnabled = true;
    bool m_bTouchFocused = false;
    bool m_bPointerFocused = false;
    CEIHM_ButtonMatrix* m_pMatrix = nullptr;
    bool m_bShadow = false;
    bool m_bOutline = false;
    uint32_t m_nOutlineColor = 0xFFFFFFFFu;
    int m_nPressSound = -1;
    int m_nFocusSound = -1;
    int m_nHotKeyGoal = -1;
    int m_nHotKeyPlayer = -1;

private:
    // Set once the current press has activated the button; cleared with the timer.
    bool m_bActivated = false;
};
