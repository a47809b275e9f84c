/*
 * Chooses, steps and queues what is shown during a load. ChooseLoadingScreen picks the screen, and
 * the draw functions for the plain screen and the map each empty the sprite list before filling
 * it. UpdateLoadingWarnings therefore has to come after them in a pass, or its boxes would be
 * wiped. The screen and map are globals without a lock here, so they must not be destroyed while a
 * pass still uses them.
 */
#include "app/loading_thread.h"

#include "EngineExtensions/2D/sprite_list.h"
#include "ui/loading_screen.h"
#include "ui/travel_map.h"
#include "ui/warnings.h"

namespace
{
// Carries the list to AddWarningBox, whose arguments have no room for it. It is set only during
// UpdateLoadingWarnings.
C2DSpriteList* s_pWarningList = nullptr;

// A warning's box: a plain quad centred at (x, y) of the 960 x 720 screen.
void AddWarningBox(float p_fX, float p_fY, float p_fScaleX, float p_fScaleY, uint32_t p_nColor, int32_t p_nMode)
{
    if (s_pWarningList == nullptr)
        return;
    // The scales are full sizes, so half goes to each side: x 480 with scale 100 spans 430 to 530.
    const float w = p_fScaleX * 0.5f, h = p_fScaleY * 0.5f;
    S2DQuadRecord Quad;
    const float afCorner[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    for (int k = 0; k < 4; ++k)
        Quad.m_aVertices[k] = {p_fX + afCorner[k][0], p_fY + afCorner[k][1], 0.0f, 0.0f, 0.0f, p_nColor};
    s_pWarningList->AddQuad960(Quad, nullptr, true, p_nMode, 1);
}
} // namespace

ELoadingScreenKind ChooseLoadingScreen(bool p_bStartupScreen, bool p_bTravelMapWanted, bool p_bLoadingMenu,
                                       const CTravelMap* p_pTravelMap)
{
    if (p_bStartupScreen)
        return e_LoadingScreen_Startup;
    if (p_bTravelMapWanted && !p_bLoadingMenu && p_pTravelMap != nullptr && p_pTravelMap->IsBusy())
        return e_LoadingScreen_TravelMap;
    return e_LoadingScreen_Plain;
}

bool IsTravelMapWanted()
{
    // The character record keeps no such choice yet: the map always shows.
    return true;
}

void CreateLevelLoadingScreen()
{
    if (g_pLoadingScreen == nullptr)
        g_pLoadingScreen = new CLoadingScreen();
    if (g_pTravelMap == nullptr)
        g_pTravelMap = new CTravelMap();
}

void DestroyLevelLoadingScreen()
{
    // Clearing the pointers lets CreateLevelLoadingScreen make new objects later and makes the
    // null tests here hold.
    delete g_pLoadingScreen;
    g_pLoadingScreen = nullptr;
    delete g_pTravelMap;
    g_pTravelMap = nullptr;
}

void BeginLevelLoadingScreen()
{
    if (g_pLoadingScreen != nullptr && !g_pLoadingScreen->IsShown())
        g_pLoadingScreen->Restart();
}

bool DrawLevelLoadingScreen(C2DSpriteList& p_rList, float p_fDt, bool p_bLoadDone)
{
    // Emptied even without a screen, so the last pass's sprites don't linger.
    p_rList.Clear();
    if (g_pLoadingScreen == nullptr)
        return false;
    const bool bBusy = g_pLoadingScreen->Update(p_fDt, p_bLoadDone);
    g_pLoadingScreen->Draw(p_rList, p_fDt);
    return bBusy;
}

bool DrawTravelMapScreen(C2DSpriteList& p_rList, CTravelMap& p_rMap, float p_fDt, bool p_bLoadDone,
                         float p_fShownSeconds)
{
    p_rList.Clear();
    p_rMap.Draw(p_rList);
    p_rMap.Update(p_fDt);
    // Only a map in its stepping state is ended. The test follows Update, so it sees this pass's
    // state, and the result below already reflects the end.
    if ((p_bLoadDone || p_fShownSeconds >= CTravelMap::k_fLongestShow) && p_rMap.GetState() == CTravelMap::e_Stepping)
        p_rMap.End();
    return p_rMap.IsBusy();
}

void UpdateLoadingWarnings(C2DSpriteList& p_rList, float p_fDt)
{
    ErrorViewer::CWarningManager* pManager = ErrorViewer::GetWarningManager();
    if (pManager == nullptr)
        return;
    s_pWarningList = &p_rList;
    ErrorViewer::SetWarningDirectBoxSink(&AddWarningBox);
    pManager->UpdateOne(p_fDt, 0, ErrorViewer::e_Warning_SaveInProgress);
    pManager->UpdateOne(p_fDt, 0, ErrorViewer::e_Warning_HomeButtonDisabled);
    // The sink is removed before the list pointer is cleared, so no later warning draws into a
    // list this call no longer holds.
    ErrorViewer::SetWarningDirectBoxSink(nullptr);
    s_pWarningList = nullptr;
}
