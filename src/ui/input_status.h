#pragma once

// The frame's input as menus see it: seven menu actions per player, four
// pointers on a 0..1000 scale with press edges and a moved flag, the new
// touches of two players' touch surfaces, and the pointer mode.

#include <cstdint>

// Where the input status reads the frame's raw input. The default reads the
// input layer (pad manager, mice, touch surfaces); tests give their own.
class IMenuInputSource
{
public:
    virtual ~IMenuInputSource() = default;
    // Players of the pad manager.
    virtual int GetPlayerCount() const = 0;
    // Whether the player's goal is in its just-pressed state (false when unbound).
    virtual bool IsJustPressed(int p_nPlayer, int p_nGoal) const = 0;
    // Whether the player's goal is down (just pressed or held).
    virtual bool IsDown(int p_nPlayer, int p_nGoal) const { return IsJustPressed(p_nPlayer, p_nGoal); }
    // The same for one movement slot of the player's touch surface.
    virtual bool IsJustPressedMovement(int p_nPlayer, int p_nGoal, int p_nMovement) const = 0;
    virtual int GetSurfaceCount() const = 0;
    // Touch 0 of a tap movement of a surface, 0..1000; false without one.
    virtual bool GetTouchPosition(int p_nSurface, int p_nMovement, float& p_rX, float& p_rY) const = 0;
    virtual int GetPointerCount() const = 0;
    // The pointer's cursor in the 640 x 480 pointer space.
    virtual bool GetPointerPosition(int p_nPointer, float& p_rX, float& p_rY) const = 0;
    // Pressure 0..1000 of a pointer device's button (4 primary, 5 secondary).
    virtual float GetPointerPressure(int p_nPointer, int p_nButton) const = 0;
};

// The input layer as a menu input source.
IMenuInputSource& GetDefaultMenuInputSource();

class CEIHM_InputStatus
{
public:
    static constexpr int e_MaxPlayer = 7;
    static constexpr int e_ActionCount = 7;
    static constexpr int e_MaxPointer = 4;
    static constexpr int e_MaxSurface = 2;
    static constexpr int e_ContactCount = 32;
    static constexpr int e_PointerButtonCount = 5;
    static constexpr int e_ViewCount = 4;
    static constexpr float e_NoPosition = -1000.0f;

    enum EMenuAction
    {
        e_Action_Up = 0,
        e_Action_Down = 1,
        e_Action_Left = 2,
        e_Action_Right = 3,
        e_Action_Extra = 4,
        e_Action_Back = 5,
        e_Action_Validate = 6,
    };

    struct SContact
    {
        bool m_bNewTouch = false;
        float m_fX = -1.0f;
        float m_fY = -1.0f;
    };

    // The contact table of one player's touch surface.
    class SSurface
    {
    public:
        SSurface();
        virtual ~SSurface();
        SSurface(const SSurface&) = delete;
        SSurface& operator=(const SSurface&) = delete;
        SContact* m_pContacts;
    };

    struct SPointer
    {
        float m_fX = e_NoPosition;
        float m_fY = e_NoPosition;
        bool m_abHeld[e_PointerButtonCount] = {};
        bool m_abEdge[e_PointerButtonCount] = {};
        bool m_bMoved = false;

        bool HasPosition() const { return m_fX >= 0.0f && m_fY >= 0.0f; }
    };

    CEIHM_InputStatus(float p_fScreenWidth, float p_fScreenHeight);
    virtual ~CEIHM_InputStatus();
    CEIHM_InputStatus(const CEIHM_InputStatus&) = delete;
    CEIHM_InputStatus& operator=(const CEIHM_InputStatus&) = delete;

    // Reads the frame's input, once a frame before the top menu's update.
    virtual void Update();

    void SetActionCode(int p_nAction, int p_nGoal);
    int GetActionCode(int p_nAction) const;
    void ClearPointerMoved();
    // Each pointer's current position into its record, without a move.
    void SyncPointerPositions();
    // A pointer position (0..1000) in menu-screen units, for a player view
    // (0..3) or the whole display (-1).
    void PointerToMenuScreen(float p_fX, float p_fY, int p_nView, float& p_rX, float& p_rY) const;

    void SetViewAspect(int p_nView, float p_fAspect);
    float GetViewAspect(int p_nView) const;
    void SetDisplayAspect(float p_fAspect) { m_fDisplayAspect = p_fAspect; }
    float GetDisplayAspect() const { return m_fDisplayAspect; }

    // Null restores the input layer.
    void SetSource(IMenuInputSource* p_pSource);
    IMenuInputSource& GetSource() const { return *m_pSource; }

    bool IsActionPressed(int p_nPlayer, int p_nAction) const;
    // Whether a player's goal is down now (just pressed or held).
    bool IsGoalDown(int p_nPlayer, int p_nGoal) const { return m_pSource->IsDown(p_nPlayer, p_nGoal); }
    void ClearAction(int p_nPlayer, int p_nAction);
    void SetActionPressed(int p_nPlayer, int p_nAction, bool p_bPressed);

    float GetScreenWidth() const { return m_fScreenWidth; }
    float GetScreenHeight() const { return m_fScreenHeight; }

    // The records, read directly by buttons, matrices and menus.
    float m_afViewAspect[e_ViewCount] = {1.3333334f, 1.3333334f, 1.3333334f, 1.3333334f};
    SSurface m_asSurface[e_MaxSurface];
    SPointer m_asPointer[e_MaxPointer];
    bool m_abActionPressed[e_MaxPlayer][e_ActionCount] = {};
    int m_anActionCode[e_ActionCount] = {-1, -1, -1, -1, -1, -1, -1};
    float m_fScreenWidth;
    float m_fScreenHeight;
    bool m_bPointerMode = false;

private:
    bool UpdateSurfaces();
    void UpdatePointers();
    void UpdateActions();

    float m_fDisplayAspect = 1.3333334f;
    IMenuInputSource* m_pSource;
};

// The run's input status (set by the constructor, cleared by the destructor).
extern CEIHM_InputStatus* g_pInputStatus;
