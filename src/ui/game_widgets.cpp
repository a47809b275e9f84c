#include "ui/game_widgets.h"

#include "ui/menu.h"

void CMatrixValidation::Back()
{
    if (m_pMenu == nullptr || m_pMenu->GetState() == CEIHM_Menu::e_State_Opening)
        return;
    m_pMenu->Close(CEIHM_Menu::e_Result_Back);
}

void CMatrixValidation::Validate()
{
    if (m_pMenu != nullptr)
        m_pMenu->Close(CEIHM_Menu::e_Result_Validate);
}
