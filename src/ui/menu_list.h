#pragma once

// The menu manager: menus registered at fixed ids, a stack of open ids whose
// top menu alone takes input, every stacked menu drawn bottom to top.

class CEIHM_InputStatus;
class CEIHM_Menu;

class CEIHM_MenuList
{
public:
    CEIHM_MenuList();
    virtual ~CEIHM_MenuList();
    CEIHM_MenuList(const CEIHM_MenuList&) = delete;
    CEIHM_MenuList& operator=(const CEIHM_MenuList&) = delete;

    // The input status first, then the top menu only.
    virtual void Update(float p_fTimeStep);
    virtual void UpdateMenu(float p_fTimeStep, int p_nId);
    virtual void UpdateAllExcept(float p_fTimeStep, int p_nId);
    virtual void Render();
    // Menu slots 0..count-1 and the stack depth; the menu screen's size in its units.
    virtual void Init(int p_nMenuCount, int p_nStackDepth, float p_fScreenWidth, float p_fScreenHeight);
    // 1 when the id is out of range; the manager owns the menu from then on.
    virtual int RegisterMenu(CEIHM_Menu* p_pMenu, int p_nId);

    // 0 when opened, 1 when refused.
    int OpenMenu(int p_nId, bool p_bResetFocus, bool p_bForce);
    int RemoveMenu(int p_nId);
    void CloseAllMenus();
    int GetTopMenu() const;
    bool IsTopMenu(int p_nId) const;
    bool IsMenuOpen(int p_nId) const;

    // The aspect of each player view and of the display, for pointer
    // conversion, from the viewport records and the back buffer.
    void RecordViewAspects();
    // The same for a display of that size in pixels (nothing for a size of 0).
    void RecordViewAspects(float p_fDisplayWidth, float p_fDisplayHeight);

    CEIHM_Menu* GetMenu(int p_nId) const;
    CEIHM_InputStatus* GetInputStatus() const { return m_pInputStatus; }
    int GetMenuCount() const { return m_nMenuCount; }
    int GetStackDepth() const { return m_nStackDepth; }
    int GetOpenCount() const { return m_nOpenCount; }
    // Stack entry n (0 the bottom), -1 when free or out of range.
    int GetStackEntry(int p_nIndex) const;

private:
    void FreeAll();

    int m_nMenuCount = 0;
    CEIHM_Menu** m_ppMenus = nullptr;
    int m_nStackDepth = 0;
    int m_nOpenCount = 0;
    int* m_pnStack = nullptr;
    CEIHM_InputStatus* m_pInputStatus = nullptr;
};

// The run's menu manager (set by the constructor, cleared by the destructor).
extern CEIHM_MenuList* g_pMenuList;
