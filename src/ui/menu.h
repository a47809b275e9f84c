#pragma once

// The base of every menu screen: its button matrices, its fade-in and
// fade-out, and the result code of its close.

class CEIHM_Button;
class CEIHM_ButtonMatrix;
class CEIHM_MenuList;

class CEIHM_Menu
{
public:
    enum EState
    {
        e_State_Closed = 0,
        e_State_Opening = 1,
        e_State_Open = 2,
        e_State_Closing = 3,
    };
    // Result codes of Close.
    static constexpr int e_Result_BackKey = -2;
    static constexpr int e_Result_Back = 1000;
    static constexpr int e_Result_Validate = 1001;
    static constexpr int e_Result_PreviousTab = 1002;
    static constexpr int e_Result_NextTab = 1003;

    CEIHM_Menu();
    virtual ~CEIHM_Menu();
    CEIHM_Menu(const CEIHM_Menu&) = delete;
    CEIHM_Menu& operator=(const CEIHM_Menu&) = delete;

    virtual void Update(float p_fTimeStep);
    virtual void Render();
    virtual void Init(int p_nMatrixCount);
    virtual void Open();
    virtual void ResetMatrices();
    virtual void OnClosed();
    virtual void Close(int p_nResult);
    virtual int AddMatrix(CEIHM_ButtonMatrix* p_pMatrix, int p_nIndex, bool p_bActive);
    // 1 when the matrix or the cell is bad; the caller then keeps the button.
    virtual int AddButton(CEIHM_Button* p_pButton, int p_nMatrix, int p_nId, int p_nRow, int p_nColumn);
    virtual void PlayOpenSound(float) {}
    virtual void PlayCloseSound(float) {}

    int SelectMatrix(int p_nIndex);
    void SetMatrixPlayer(int p_nPlayer, int p_nMatrix);
    void SetMatrixPressOnFirstTouch(bool p_bFlag, int p_nMatrix);
    bool IsButtonFocused(int p_nMatrix, int p_nRow, int p_nColumn) const;
    bool IsOnTop() const;
    // 0..1: the alpha factor of the menu's drawing.
    float GetFadeFactor() const;
    CEIHM_ButtonMatrix* GetMatrix(int p_nIndex) const;

    int GetState() const { return m_nState; }
    int GetResult() const { return m_nResult; }
    int GetMenuId() const { return m_nMenuId; }
    int GetMatrixCount() const { return m_nMatrixCount; }
    float GetTimer() const { return m_fTimer; }
    CEIHM_MenuList* GetOwner() const { return m_pOwner; }
    void SetFadeTimes(float p_fIn, float p_fOut)
    {
        m_fFadeInTime = p_fIn;
        m_fFadeOutTime = p_fOut;
    }

    // The byte shared by all menus that lets one open or close sound play
    // per menu transition.
    static bool ms_bSoundLatch;

    int m_nView = -1;
    int m_nMenuId = -1;
    int m_nMatrixCount = 0;
    float m_fTimer = 0.0f;
    float m_fFadeInTime = 0.2f;
    float m_fFadeOutTime = 0.2f;
    int m_nResult = -1;
    int m_nInputSource = 6;
    bool m_bPointerEnabled = true;
    int m_nState = e_State_Closed;
    int m_nOpenSound = -1;
    int m_nCloseSound = -1;
    CEIHM_ButtonMatrix** m_ppMatrices = nullptr;
    CEIHM_MenuList* m_pOwner = nullptr;
    bool m_bResetFocus = true;
    bool m_bClearMovesOnShow = true;

private:
    void FreeMatrices();
};
