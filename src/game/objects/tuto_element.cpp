/*
 * Runs the tutorial and recipe sheets that players pick up in the level. Init puts a sheet in a
 * shared list without a number; script message 478 then gives it one, unless the player already
 * knows that lesson. A sheet still without a number when activated is taken out of the world.
 * FindNear finds a sheet within reach, and the picked message leads to OnPicked, which teaches the
 * lesson, deals with the menus and retires the sheet. The number is thus both the lesson and the
 * sign that the sheet is still available.
 */
#include "game/objects/tuto_element.h"

#include "render/engine/shader_semantics.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/script_message.h"

namespace
{
// Newest sheet first. The list does not own its sheets, and destroying any one empties it for all.
CTutoElt* g_pFirstSheet = nullptr;
SSheetHooks g_SheetHooks;

constexpr float kSheetCullRadius = 150.0f;
constexpr int32_t kSheetLookSemantic = 8;
constexpr int32_t kSheetLook = 2;
constexpr const char* kTutoModel = "ObjetCommun/Objects/Props/Tuto/Compiled/Tuto.cmh";
constexpr const char* kTutoAnim = "ObjetCommun/Objects/Props/Tuto/Compiled/Tuto.big";
constexpr const char* kRecipeModel = "ObjetCommun/Objects/Props/Recipe/Compiled/Recipe.cmh";
constexpr const char* kRecipeAnim = "ObjetCommun/Objects/Props/Recipe/Compiled/mocapRecipe.big";

int32_t PlayerCount()
{
    // Without the hook the game counts as single player.
    return g_SheetHooks.m_fnPlayerCount ? g_SheetHooks.m_fnPlayerCount() : 1;
}

void Call(const std::function<void()>& p_fn)
{
    if (p_fn)
        p_fn();
}
} // namespace

SSheetHooks& GetSheetHooks()
{
    return g_SheetHooks;
}

void GetRecipeBookPage(int32_t p_nRecipe, int32_t* p_pMenu, int32_t* p_pPage)
{
    // Three ranges map to three menus, with pages counted from each range's start: recipe 10 is
    // menu 46 page 10, recipe 40 is menu 45 page 4, and recipe 50 is menu 61 page 2.
    if (p_nRecipe >= 48)
    {
        *p_pMenu = 61;
        *p_pPage = p_nRecipe - 48;
    }
    else if (p_nRecipe < 36)
    {
        *p_pMenu = 46;
        *p_pPage = p_nRecipe;
    }
    else
    {
        *p_pMenu = 45;
        *p_pPage = p_nRecipe - 36;
    }
}

CTutoElt::CTutoElt(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}

CTutoElt::~CTutoElt()
{
    // The sheets go together with their level.
    g_pFirstSheet = nullptr;
}

CTutoElt* CTutoElt::GetFirst()
{
    return g_pFirstSheet;
}

void CTutoElt::ForgetAll()
{
    g_pFirstSheet = nullptr;
}

void CTutoElt::LoadSheetModel(const char* p_szModel, const char* p_szAnim, bool p_bHalfSpeed)
{
    // A sheet that already has a model is left alone; the recipe sheet's Init relies on this.
    if (GetRenderModel() != nullptr || g_pSarvelInstanceGameManager == nullptr)
        return;
    CSarvelInstanceGame* pModel = g_pSarvelInstanceGameManager->CreateForInstance(m_nId, p_szModel, -1, -1, nullptr);
    if (pModel == nullptr)
        return;
    g_pSarvelInstanceGameManager->LoadAnimFile(m_nId, p_szAnim, 0);
    // A small sheet still counts as 150 units round for the view tests.
    pModel->m_fRadiusOffset = kSheetCullRadius;
    // The sheets' own shading value: engine semantic 8 set to 2.
    const int32_t nLook = kSheetLook;
    SarvelEngine::SetInstanceSemanticValue(kSheetLookSemantic, static_cast<int32_t>(GetIndex()), &nLook);
    if (SarvelEngine::CSarvelAnimPlayer* pPlayer = GetAnimPlayer())
    {
        // The tutorial sheet turns at half its animation's length a second.
        const float fDuration = pPlayer->GetAnimDuration(1);
        pPlayer->PlayLooped(1, p_bHalfSpeed ? fDuration * 0.5f : 1.0f, 0, -1, 1.0f);
    }
}

void CTutoElt::Init()
{
    CInstance_Game::Init();
    m_pNext = g_pFirstSheet;
    g_pFirstSheet = this;
    // The number has to be sent after this point, or it would be lost.
    m_nSheetId = -1;
    LoadSheetModel(kTutoModel, kTutoAnim, true);
}

void CReceipeElts::Init()
{
    // Must run before the base Init, which asks for the tutorial model: finding a model already
    // there, that request does nothing. In the other order recipes would look like tutorial
    // sheets.
    LoadSheetModel(kRecipeModel, kRecipeAnim, false);
    CTutoElt::Init();
}

void CTutoElt::Leave()
{
    // Without its number the sheet is passed over by FindNear and ignores further picked messages.
    // The cell test lets this run on a sheet already out of the world.
    m_nSheetId = -1;
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
}

void CTutoElt::OnActivated()
{
    // A sheet without a number (already known) leaves the world.
    if (m_nSheetId < 0 && m_nPlacementCell >= 0)
        RemoveFromWorldCell();
}

void CTutoElt::UpdateVisual(uint32_t p_nFlags)
{
    // Only the bit of value 4 is held back while the quests disable the sheet; the other flags
    // pass through.
    CInstance_Game::UpdateVisual(IsEnabledByQuests() ? p_nFlags : (p_nFlags & ~4u));
}

bool CTutoElt::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != 478)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    const int32_t n = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -1;
    // A known tutorial leaves the number at -1, so activation will remove the sheet. Without the
    // hook every number is accepted.
    if (!(g_SheetHooks.m_fnKnowsTutorial && g_SheetHooks.m_fnKnowsTutorial(0, n)))
        m_nSheetId = n;
    return false;
}

bool CReceipeElts::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != 478)
        return CTutoElt::OnScriptMessage(p_rMessage);
    const int32_t n = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -1;
    // Same rule as for tutorials, but asked of the known recipes.
    if (!(g_SheetHooks.m_fnKnowsRecipe && g_SheetHooks.m_fnKnowsRecipe(0, n)))
        m_nSheetId = n;
    return false;
}

void CTutoElt::OnInstanceMessage(uint16_t p_nType, const void*, int32_t)
{
    // A sheet already picked (no number) teaches nothing a second time.
    if (p_nType == kSheetPickedMessage && m_nSheetId > 0)
        OnPicked();
}

void CTutoElt::OnPicked()
{
    if (g_SheetHooks.m_fnLearnTutorial)
    {
        // Online, each player learns the tutorial; otherwise it is recorded for player 0 alone,
        // even with two players.
        if (g_SheetHooks.m_fnIsOnline && g_SheetHooks.m_fnIsOnline())
            for (int32_t p = 0; p < PlayerCount(); ++p)
                g_SheetHooks.m_fnLearnTutorial(p, m_nSheetId);
        else
            g_SheetHooks.m_fnLearnTutorial(0, m_nSheetId);
    }
    Call(g_SheetHooks.m_fnCloseMenus);
    if (g_SheetHooks.m_fnShowTutorial)
        g_SheetHooks.m_fnShowTutorial(m_nSheetId);
    // Comes last because it clears the number that the calls above pass on.
    Leave();
}

void CReceipeElts::OnPicked()
{
    const int32_t p = g_SheetHooks.m_fnMenuPlayer ? g_SheetHooks.m_fnMenuPlayer() : 0;
    // With two players, player 1 cannot pick a recipe while in a menu. The sheet keeps its number
    // and place, so it can be picked later.
    if (p == 1 && PlayerCount() >= 2 && g_SheetHooks.m_fnIsPlayer1InMenu && g_SheetHooks.m_fnIsPlayer1InMenu())
        return;
    // Kept aside because Leave resets the number before the book page is worked out. The recipe is
    // taught to player 0 whoever picks it.
    const int32_t n = m_nSheetId;
    if (g_SheetHooks.m_fnLearnRecipe)
        g_SheetHooks.m_fnLearnRecipe(0, n);
    Leave();
    if (p == 0)
        Call(g_SheetHooks.m_fnCloseRecipeMenus);
    // With two players the general menus are closed as well, after the step for the player who
    // picked.
    if (PlayerCount() >= 2)
    {
        if (p == 1)
            Call(g_SheetHooks.m_fnClearMenusForPlayer1);
        Call(g_SheetHooks.m_fnCloseMenus);
    }
    int32_t nMenu = 0, nPage = 0;
    GetRecipeBookPage(n, &nMenu, &nPage);
    if (g_SheetHooks.m_fnOpenRecipeBook)
        g_SheetHooks.m_fnOpenRecipeBook(nMenu, nPage);
}

CTutoElt* CTutoElt::FindNear(const SVector3& p_rPoint)
{
    for (CTutoElt* p = g_pFirstSheet; p != nullptr; p = p->m_pNext)
    {
        if (p->m_nPlacementCell < 0 || p->m_nSheetId < 0 || !p->IsEnabledByQuests())
            continue;
        const float dx = p->m_vPosition.x - p_rPoint.x, dz = p->m_vPosition.z - p_rPoint.z;
        const float dy = p->m_vPosition.y - p_rPoint.y;
        // 16900 is 130 squared, measured on the ground plane: offsets of 120 and 60 give 18000 and
        // are too far. The sheet may lie up to 50 below the point or 200 above it. The first match
        // in list order wins, not the nearest.
        if (dx * dx + dz * dz < 16900.0f && dy > -50.0f && dy < 200.0f)
            return p;
    }
    return nullptr;
}
