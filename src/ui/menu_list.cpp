/*
 * Keeps a table of menus indexed by id and a stack of the ids that are open, and passes each
 * frame's update and drawing on to them. Init allocates both arrays, so it has to run before any
 * menu is registered, and OpenMenu accepts an id only when its slot holds a menu. Update refreshes
 * the input status before the top menu runs, while Render walks the stack from the bottom so that
 * later menus are drawn over earlier ones. Stack entries from the open count upward hold -1.
 */
#include "ui/menu_list.h"

#include <vector>

#include "render/device/viewports.h"
#include "render/engine/render_state_cache.h"
#include "ui/input_status.h"
#include "ui/menu.h"

CEIHM_MenuList* g_pMenuList = nullptr;

CEIHM_MenuList::CEIHM_MenuList()
{
    g_pMenuList = this;
}

CEIHM_MenuList::~CEIHM_MenuList()
{
    FreeAll();
    // A manager built later may have taken the global over; it is cleared only while it still
    // names this one.
    if (g_pMenuList == this)
        g_pMenuList = nullptr;
}

// Leaves the object as it was before Init, with null pointers and zero counts, so it can run again
// without harm: Init calls it first and the destructor calls it last.
void CEIHM_MenuList::FreeAll()
{
    for (int i = 0; i < m_nMenuCount; ++i)
        delete m_ppMenus[i];
    delete[] m_ppMenus;
    delete[] m_pnStack;
    delete m_pInputStatus;
    m_ppMenus = nullptr;
    m_pnStack = nullptr;
    m_pInputStatus = nullptr;
    m_nMenuCount = 0;
    m_nStackDepth = 0;
    m_nOpenCount = 0;
}

void CEIHM_MenuList::Init(int p_nMenuCount, int p_nStackDepth, float p_fScreenWidth, float p_fScreenHeight)
{
    FreeAll();
    m_nMenuCount = p_nMenuCount > 0 ? p_nMenuCount : 0;
    m_nStackDepth = p_nStackDepth > 0 ? p_nStackDepth : 0;
    m_pInputStatus = new CEIHM_InputStatus(p_fScreenWidth, p_fScreenHeight);
    // The empty parentheses null every slot, and a null slot is how OpenMenu recognises an id
    // without a menu. A count of 0 still allocates one element.
    m_ppMenus = new CEIHM_Menu*[m_nMenuCount > 0 ? m_nMenuCount : 1]();
    m_pnStack = new int[m_nStackDepth > 0 ? m_nStackDepth : 1];
    for (int i = 0; i < m_nStackDepth; ++i)
        m_pnStack[i] = -1;
    // Has to follow the creation of the input status, as it returns at once without one.
    RecordViewAspects();
}

void CEIHM_MenuList::RecordViewAspects()
{
    RecordViewAspects(static_cast<float>(SarvelEngine::GetBackBufferWidth()),
                      static_cast<float>(SarvelEngine::GetBackBufferHeight()));
}

void CEIHM_MenuList::RecordViewAspects(float p_fDisplayWidth, float p_fDisplayHeight)
{
    const float fWidth = p_fDisplayWidth;
    const float fHeight = p_fDisplayHeight;
    // Without a back buffer the views keep the menu screen's own shape.
    if (m_pInputStatus == nullptr || fWidth <= 0.0f || fHeight <= 0.0f)
        return;
    m_pInputStatus->SetDisplayAspect(fWidth / fHeight);
    for (int n = 0; n < CEIHM_InputStatus::e_ViewCount && n < kViewportCount; ++n)
    {
        // Viewport sizes are fractions of the display: a view 0.5 wide and 1 high on a 1280 by 720
        // display gives 640 / 720, about 0.89. A view with no area takes the display's own aspect.
        const SViewport& rView = g_aViewports[n];
        const float fViewHeight = rView.m_fHeight * fHeight;
        if (rView.m_fWidth > 0.0f && fViewHeight > 0.0f)
            m_pInputStatus->SetViewAspect(n, rView.m_fWidth * fWidth / fViewHeight);
        else
            m_pInputStatus->SetViewAspect(n, fWidth / fHeight);
    }
}

int CEIHM_MenuList::RegisterMenu(CEIHM_Menu* p_pMenu, int p_nId)
{
    if (p_nId < 0 || p_nId >= m_nMenuCount)
        return 1;
    // Registering the same pointer again must not delete it. A null menu empties the slot, and
    // Update and Render test for that in case the id is still on the stack.
    if (m_ppMenus[p_nId] != nullptr && m_ppMenus[p_nId] != p_pMenu)
        delete m_ppMenus[p_nId];
    m_ppMenus[p_nId] = p_pMenu;
    if (p_pMenu != nullptr)
    {
        p_pMenu->m_nMenuId = p_nId;
        p_pMenu->m_pOwner = this;
    }
    return 0;
}

CEIHM_Menu* CEIHM_MenuList::GetMenu(int p_nId) const
{
    return p_nId >= 0 && p_nId < m_nMenuCount ? m_ppMenus[p_nId] : nullptr;
}

int CEIHM_MenuList::GetStackEntry(int p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < m_nStackDepth ? m_pnStack[p_nIndex] : -1;
}

int CEIHM_MenuList::OpenMenu(int p_nId, bool p_bResetFocus, bool p_bForce)
{
    if (m_nOpenCount >= m_nStackDepth || p_nId < 0 || p_nId >= m_nMenuCount || m_ppMenus[p_nId] == nullptr)
        return 1;
    if (m_nOpenCount > 0)
    {
        // A menu stands on the stack once: an id lower down is refused too,
        // else closing it would leave its second entry on top for good.
        if (IsMenuOpen(p_nId))
            return 1;
        // Unless forced, a menu opens only over a top menu in the Open state, so one that is still
        // closing refuses it.
        const CEIHM_Menu* pTop = m_ppMenus[m_pnStack[m_nOpenCount - 1]];
        if (!p_bForce && (pTop == nullptr || pTop->m_nState != CEIHM_Menu::e_State_Open))
            return 1;
    }
    CEIHM_Menu* pMenu = m_ppMenus[p_nId];
    pMenu->m_bResetFocus = p_bResetFocus;
    pMenu->Open();
    // Open may have changed the stack (a menu opening another): check again.
    if (m_nOpenCount >= m_nStackDepth || IsMenuOpen(p_nId))
        return 1;
    // The id is pushed after Open returns, so a menu opened from inside Open ends up below this
    // one.
    m_pnStack[m_nOpenCount++] = p_nId;
    return 0;
}

int CEIHM_MenuList::RemoveMenu(int p_nId)
{
    if (p_nId < 0 || p_nId >= m_nMenuCount || m_nOpenCount == 0)
        return 1;
    for (int i = 0; i < m_nOpenCount; ++i)
    {
        if (m_pnStack[i] != p_nId)
            continue;
        // Entries above the removed one move down: 22, 52, 48 without 52 becomes 22, 48, -1. An id
        // that is not on the stack changes nothing and still returns 0.
        for (int j = i + 1; j < m_nOpenCount; ++j)
            m_pnStack[j - 1] = m_pnStack[j];
        m_pnStack[--m_nOpenCount] = -1;
        break;
    }
    return 0;
}

// Takes the ids off the stack without calling the menus' Close or OnClosed. Stacked ids are in
// range, so each pass lowers the count and the loop ends.
void CEIHM_MenuList::CloseAllMenus()
{
    while (m_nOpenCount > 0)
        RemoveMenu(m_pnStack[m_nOpenCount - 1]);
}

int CEIHM_MenuList::GetTopMenu() const
{
    return m_nOpenCount > 0 ? m_pnStack[m_nOpenCount - 1] : -1;
}

bool CEIHM_MenuList::IsTopMenu(int p_nId) const
{
    return m_nOpenCount > 0 && m_pnStack[m_nOpenCount - 1] == p_nId;
}

bool CEIHM_MenuList::IsMenuOpen(int p_nId) const
{
    for (int i = 0; i < m_nOpenCount; ++i)
    {
        if (m_pnStack[i] == p_nId)
            return true;
    }
    return false;
}

void CEIHM_MenuList::Update(float p_fTimeStep)
{
    if (m_pInputStatus != nullptr)
        m_pInputStatus->Update();
    if (m_nOpenCount > 0)
    {
        if (CEIHM_Menu* pTop = m_ppMenus[m_pnStack[m_nOpenCount - 1]])
            pTop->Update(p_fTimeStep);
    }
}

void CEIHM_MenuList::UpdateMenu(float p_fTimeStep, int p_nId)
{
    // Reaches any registered menu, open or not.
    if (CEIHM_Menu* pMenu = GetMenu(p_nId))
        pMenu->Update(p_fTimeStep);
}

void CEIHM_MenuList::UpdateAllExcept(float p_fTimeStep, int p_nId)
{
    // Menus may leave the stack while they update: walk a copy.
    const std::vector<int> aIds(m_pnStack, m_pnStack + m_nOpenCount);
    for (int nId : aIds)
    {
        if (nId != p_nId)
            UpdateMenu(p_fTimeStep, nId);
    }
}

void CEIHM_MenuList::Render()
{
    for (int i = 0; i < m_nOpenCount; ++i)
    {
        if (CEIHM_Menu* pMenu = m_ppMenus[m_pnStack[i]])
            pMenu->Render();
    }
}
