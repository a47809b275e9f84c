/*
 * Lets one or two players choose a character and an outfit, and shows the statistics and progress
 * kept for each. The constructor builds the matrices and reads the entries from the Info.xml
 * files; m_nShown then selects the entry, the save slot and the rows of the drawing tables. Close
 * handles arrows and outfit changes without leaving the screen, and starts loading a story in
 * progress when it does leave. OnClosed waits for that load, stores the choice and opens the next
 * menu, which for the first of two players is this one again. The free functions at the end give
 * other code the result.
 */
#include "ui/menu_character.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "network/saves/account_manager.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "platform/data_paths.h"
#include "script/gameplay/level_session.h"
#include "ui/button_matrix.h"
#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list_game.h"
#include "ui/menu_local.h"

CMenuCharacter* g_pMenuCharacter = nullptr;

namespace
{
// When all folders load, the position here is the entry number that also indexes the outfit
// counts, silhouettes, name texts and save slots, so the order must match those tables. A pack of
// -1 needs no content pack.
constexpr SCharacterFolder k_asFolders[] = {
    {"dlc/characters/maren", -1},
    {"dlc/characters/brody", -1},
    {"dlc/characters/idris", -1},
    {"dlc/characters/Ivana", 3},
};
// Close wraps the outfit index at these counts; with a single outfit, the index of character 3
// stays 0.
constexpr int k_anOutfitCounts[4] = {2, 2, 2, 1};

void CopyBounded(char* p_szDestination, size_t p_nSize, const char* p_szSource)
{
    if (p_szDestination == nullptr || p_nSize == 0)
        return;
    // snprintf cuts a long source to fit and still ends it with a null; a null source gives an
    // empty string.
    std::snprintf(p_szDestination, p_nSize, "%s", p_szSource != nullptr ? p_szSource : "");
}

// Content packs 6 and 7 are not available; the others are.
bool IsPackAvailable(int p_nPack)
{
    // The pack manager's answer counts when there is one; the fixed list below serves only without
    // it.
    if (const Saves::CDLCManager* pPacks = Saves::GetDLCManager())
        return pPacks->IsAvailable(p_nPack);
    return p_nPack >= 0 && p_nPack <= 8 && p_nPack != 6 && p_nPack != 7;
}

void DrawRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor, int p_nMode)
{
    GetMenuDraw()->DrawSprite(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, p_nMode, 8, false);
}

uint32_t GreyAlpha(float p_fAlpha)
{
    // The product is cut, not rounded: an alpha of 0.3 gives 76, so the colour is 0x4C7F7F7F.
    return (uint32_t(std::clamp(p_fAlpha, 0.0f, 1.0f) * 255.0f) << 24) | 0x7F7F7Fu;
}

// The statistic bonus of a character level: 2 a level for levels 1..10, 1
// for levels 11..14, summed over the levels below.
int LevelStatBonus(int p_nLevel)
{
    int nBonus = 0;
    // Level 1 has no bonus. Level 12 sums levels 1 to 11, 10 * 2 + 1 = 21, and from level 15 on
    // the total stays at 24.
    for (int l = 1; l < p_nLevel && l <= 14; ++l)
        nBonus += l <= 10 ? 2 : 1;
    return nBonus;
}

// A story in progress: the record's story byte set and a level in the table.
bool HasStoryInProgress(const Saves::SPlayerRecord& p_rRecord)
{
    return p_rRecord.m_bHasWorldState != 0 && p_rRecord.m_nLevelIndex > 1 && p_rRecord.m_nLevelIndex < 24;
}

int EscapeIslandIndex(const Saves::SPlayerRecord& p_rRecord)
{
    int32_t nIndex = 0;
    // The index is the last four bytes of the run data. They are copied out because a byte array
    // need not be aligned for an int32_t.
    std::memcpy(&nIndex, p_rRecord.m_aEscapeRun + Saves::kEscapeRunSize - 4, 4);
    return nIndex;
}
} // namespace

bool ReadCharacterInfo(const char* p_szFolder, char (&p_rName)[32], int8_t (&p_rStats)[4])
{
    std::string sPath;
    if (!ResolveDataPath((std::string("/") + p_szFolder + "/Info.xml").c_str(), false, sPath))
        return false;
    TiXmlDocument Document;
    if (!Document.LoadFile(sPath.c_str()))
        return false;
    const TiXmlElement* pRoot = Document.FirstChildElement("info_file");
    const TiXmlElement* pInfo = pRoot != nullptr ? pRoot->FirstChildElement("player_info") : nullptr;
    if (pInfo == nullptr)
        return false;
    const char* szName = pInfo->Attribute("char_name");
    static const char* const k_apszStats[4] = {"stat_health", "stat_rush", "stat_aim", "stat_strength"};
    int anStats[4] = {};
    if (szName == nullptr)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        // A missing or non-numeric statistic rejects the whole character. The outputs are written
        // only after all checks, so a failed read leaves the caller's name and statistics as they
        // were.
        if (pInfo->QueryIntAttribute(k_apszStats[i], &anStats[i]) != TIXML_SUCCESS)
            return false;
    }
    CopyBounded(p_rName, sizeof(p_rName), szName);
    // The clamp keeps the conversion to int8_t from wrapping: 200 is stored as 127, not as a
    // negative number.
    for (int i = 0; i < 4; ++i)
        p_rStats[i] = int8_t(std::clamp(anStats[i], -128, 127));
    return true;
}

CMenuCharacter::CMenuCharacter()
{
    g_pMenuCharacter = this;
    m_pDecor = new CDecorMenuPattern03();
    // The slots must exist before AddMatrix, and each matrix needs its own Init before buttons go
    // in, because AddButton checks the row and column against its size.
    Init(3);
    auto* pSelector = new CMatrixSelector();
    pSelector->Init(1, 2);
    // Matrix 0 holds the two page arrows, 1 the stock buttons and 2 the outfit button. Close,
    // RefreshOutfit and Render look them up by these numbers.
    AddMatrix(pSelector, 0, true);
    auto* pStock = new CEIHM_ButtonMatrix();
    pStock->Init(1, 2);
    AddMatrix(pStock, 1, false);
    auto* pOutfit = new CEIHM_ButtonMatrix();
    pOutfit->Init(1, 1);
    AddMatrix(pOutfit, 2, false);
    AddPageArrows(0);
    AddStockButtons(2, 1, -1);

    auto* pButton = new CButtonSpecial(k_nOutfitButtonGoal, -1);
    SButtonText sText;
    sText.m_nTextId = 134065;
    sText.m_nColor = 0xFF000000u;
    sText.m_fX = 115.0f;
    sText.m_fY = 165.0f;
    sText.m_nFont = k_nDefaultFont;
    sText.m_fSize = 20.0f;
    sText.m_fMaxWidth = 150.0f;
    sText.m_nAlignment = 1;
    for (int nState : {0, 2, 3})
    {
        SButtonText sStateText = sText;
        // The text is 20 high in state 0 and 24 in states 2 and 3.
        if (nState != 0)
            sStateText.m_fSize = 24.0f;
        pButton->SetText(nState, sStateText);
    }
    SButtonSprite sGlyph;
    sGlyph.m_nSprite = 306; // the glyph of action 14
    sGlyph.m_nColor = 0xFF808080u;
    sGlyph.m_fX = 90.0f;
    sGlyph.m_fY = 165.0f;
    sGlyph.m_fScaleX = sGlyph.m_fScaleY = 0.3f;
    sGlyph.m_nCentred = 1;
    // This has to stay the first sprite of state 0: RefreshOutfit keeps element 0 and replaces
    // what follows it.
    pButton->AddSprite(0, sGlyph);
    pButton->m_bPromptsOnly = true;
    pButton->SetRect({64.0f, 145.0f, 275.0f, 188.0f}, CEIHM_Button::e_Anchor_Edges);
    // Starts disabled; RefreshSelector enables it according to the character shown.
    pButton->SetEnabled(false);
    // A refused button still belongs to the caller, so it is deleted here.
    if (AddButton(pButton, 2, 0, 0, 0) != 0)
        delete pButton;
    LoadCharacterEntries();
}

CMenuCharacter::~CMenuCharacter()
{
    if (g_pMenuCharacter == this)
        g_pMenuCharacter = nullptr;
}

int CMenuCharacter::LoadCharacterEntries(const SCharacterFolder* p_pFolders, int p_nCount)
{
    m_nCount = 0;
    std::vector<std::string> aNames;
    for (int i = 0; i < p_nCount && m_nCount < k_nMaxEntries; ++i)
    {
        // The slot is taken by m_nCount, not by i. A folder that fails to load does not advance
        // the count, so the next folder resets and reuses the same slot and the entries stay
        // without gaps.
        SCharacterEntry& rEntry = m_aEntries[m_nCount];
        rEntry = SCharacterEntry();
        rEntry.m_nPack = p_pFolders[i].m_nPack;
        if (!ReadCharacterInfo(p_pFolders[i].m_szFolder, rEntry.m_szName, rEntry.m_anStats))
            continue;
        rEntry.m_bPresent = 1;
        CopyBounded(rEntry.m_szFolder, sizeof(rEntry.m_szFolder), p_pFolders[i].m_szFolder);
        aNames.emplace_back(rEntry.m_szName);
        ++m_nCount;
    }
    // The saves are named after the entries.
    Saves::CSavedGameManagerSteam::SetCharacterEntries(aNames);
    // The first opening shows character 2, or the first available one.
    m_nShown = IsAvailable(2) ? 2 : StepAvailable(m_nCount - 1, +1, -1);
    // With nothing available m_nShown still gets a valid table index; Open tests it again and
    // leaves if there is no choice.
    if (m_nShown < 0)
        m_nShown = 0;
    return m_nCount;
}

int CMenuCharacter::LoadCharacterEntries()
{
    return LoadCharacterEntries(k_asFolders, int(std::size(k_asFolders)));
}

bool CMenuCharacter::IsAvailable(int p_nEntry) const
{
    if (p_nEntry < 0 || p_nEntry >= m_nCount)
        return false;
    const SCharacterEntry& rEntry = m_aEntries[p_nEntry];
    // The pack is asked for on each call, so a change in what is available takes effect without
    // reloading the entries.
    return rEntry.m_bPresent != 0 && (rEntry.m_nPack == -1 || IsPackAvailable(rEntry.m_nPack));
}

int CMenuCharacter::StepAvailable(int p_nFrom, int p_nStep, int p_nSkip) const
{
    if (m_nCount <= 0)
        return -1;
    int nEntry = p_nFrom;
    // As many steps as there are entries make one full circle, so p_nFrom itself is tried last.
    // With 4 entries, from 3 by +1 and skipping 0, entry 0 is passed over and 1 is returned if
    // available.
    for (int i = 0; i < m_nCount; ++i)
    {
        nEntry += p_nStep;
        if (nEntry < 0)
            nEntry = m_nCount - 1;
        else if (nEntry >= m_nCount)
            nEntry = 0;
        if (nEntry != p_nSkip && IsAvailable(nEntry))
            return nEntry;
    }
    return -1;
}

int CMenuCharacter::ChoosingPlayer() const
{
    // Player 1 chooses only in a two-player game once the first player is done; otherwise the
    // answer is 0.
    return m_bTwoPlayers == 0 || m_bFirstPlayerChoosing != 0 ? 0 : 1;
}

int CMenuCharacter::GetShownOutfitPack() const
{
    if (m_nShown < 0 || m_nShown > 3)
        return -1;
    const int nOutfit = std::clamp(m_anOutfitIndex[m_nShown], 0, 1);
    // Each character takes two neighbouring elements, so character 1 in outfit 1 reads element 3.
    // Character 3 reads from element 4 on.
    return m_nShown == 3 ? m_anOutfitPack[4 + nOutfit] : m_anOutfitPack[2 * m_nShown + nOutfit];
}

Saves::SPlayerRecord* CMenuCharacter::GetShownRecord() const
{
    // Entry number and save slot number are the same, so the entry has to lie within both ranges.
    if (m_nShown < 0 || m_nShown >= m_nCount || m_nShown >= Saves::kCharacterSlotCount)
        return nullptr;
    return &Saves::GetCharacterSaveSlot(m_nShown);
}

void CMenuCharacter::RefreshOutfit()
{
    CEIHM_ButtonMatrix* pOutfit = GetMatrix(2);
    CEIHM_Button* pButton = pOutfit != nullptr ? pOutfit->GetCell(0, 0) : nullptr;
    if (pButton != nullptr)
    {
        // The extra sprite: the second layer of the normal state.
        auto& rSprites = pButton->m_aaSprites[0];
        // Cutting back to the glyph first keeps repeated calls from piling up extra sprites.
        if (rSprites.size() > 1)
            rSprites.resize(1);
        if (m_nShown >= 0 && m_nShown < 4 && m_anOutfitIndex[m_nShown] != 0)
        {
            SButtonSprite sExtra;
            sExtra.m_nSprite = 417;
            sExtra.m_nColor = 0xFF000000u;
            sExtra.m_fX = 540.0f;
            sExtra.m_fY = 300.0f;
            sExtra.m_nCentred = 1;
            pButton->AddSprite(0, sExtra);
        }
    }
    // Kept per player, so the first player's outfit survives when the second one browses.
    // GetPlayerCharacterFolder reads it later.
    m_anPlayerOutfitPack[ChoosingPlayer()] = GetShownOutfitPack();
}

void CMenuCharacter::RefreshSelector()
{
    CEIHM_ButtonMatrix* pOutfit = GetMatrix(2);
    // Characters 0 to 2 have a second outfit to switch to; character 3 has not.
    if (CEIHM_Button* pButton = pOutfit != nullptr ? pOutfit->GetCell(0, 0) : nullptr)
        pButton->SetEnabled(m_nShown >= 0 && m_nShown <= 2);
    RefreshOutfit();
}

void CMenuCharacter::ApplyPortraitElement()
{
    // Other decorations have no portrait, so the cast skips them, as it does a null pointer.
    if (auto* pDecor = dynamic_cast<CDecorMenuPattern03*>(m_pDecor))
        pDecor->SetPortrait(m_nShown);
}

void CMenuCharacter::Open()
{
    CBaseMenuGame::Open();
    ResetMatrices();
    // Stamps each save slot with its own number, so a record copied out of a slot still tells
    // which character it belongs to.
    for (int i = 0; i < m_nCount && i < Saves::kCharacterSlotCount; ++i)
        Saves::GetCharacterSaveSlot(i).m_nCharacterIndex = i;
    // Each opening starts at the first outfit, also when the screen reopens for the second player.
    for (int32_t& rOutfit : m_anOutfitIndex)
        rOutfit = 0;
    // Availability may have changed since the entries were loaded, so the remembered character is
    // tested again.
    if (!IsAvailable(m_nShown))
    {
        const int nFirst = StepAvailable(m_nCount - 1, +1, -1);
        if (nFirst < 0)
        {
            // Nothing to choose: back to the game type.
            std::printf("No character to choose\n");
            // The base version is called directly because the override would look at the arrows
            // and might load a story.
            CBaseMenuGame::Close(e_Result_Back);
            return;
        }
        m_nShown = nFirst;
    }
    if (auto* pSelector = dynamic_cast<CMatrixSelector*>(GetMatrix(0)))
    {
        // Sources 6 and 0 work for both players' turns; 7 and 1 are accepted only when the first
        // player is not choosing.
        pSelector->SetSourceAccepted(6, true);
        pSelector->SetSourceAccepted(0, true);
        pSelector->SetSourceAccepted(7, m_bFirstPlayerChoosing == 0);
        pSelector->SetSourceAccepted(1, m_bFirstPlayerChoosing == 0);
    }
    RefreshSelector();
    const int nPlayer = m_bFirstPlayerChoosing != 0 ? 0 : -1;
    // The second argument of -1 applies the player to all matrices.
    SetMatrixPlayer(nPlayer, -1);
    ApplyPortraitElement();
}

void CMenuCharacter::StepShown(int p_nStep)
{
    // The second player's arrows pass over the character the first one took.
    const int nSkip = ChoosingPlayer() == 1 ? m_anPlayerCharacter[0] : -1;
    const int nNext = StepAvailable(m_nShown, p_nStep, nSkip);
    // When no other entry can be shown, the current one stays.
    if (nNext >= 0)
        m_nShown = nNext;
    RefreshSelector();
    ApplyPortraitElement();
}

void CMenuCharacter::Close(int p_nResult)
{
    CEIHM_ButtonMatrix* pSelector = GetMatrix(0);
    const CEIHM_Button* pPrevious = pSelector != nullptr ? pSelector->GetCell(0, 0) : nullptr;
    const CEIHM_Button* pNext = pSelector != nullptr ? pSelector->GetCell(0, 1) : nullptr;
    // An arrow is recognised by its pressed state, before the result is looked at. The buttons are
    // reset first, or the next Close would see the arrow still pressed and step again.
    if (pPrevious != nullptr && pPrevious->GetState() == CEIHM_Button::e_State_Pressed)
    {
        pSelector->ResetButtons();
        StepShown(-1);
        return;
    }
    if (pNext != nullptr && pNext->GetState() == CEIHM_Button::e_State_Pressed)
    {
        pSelector->ResetButtons();
        StepShown(+1);
        return;
    }
    // Result 0 changes the outfit and keeps the menu open.
    if (p_nResult == 0)
    {
        if (CEIHM_ButtonMatrix* pOutfit = GetMatrix(2))
            pOutfit->Open();
        if (m_nShown >= 0 && m_nShown < 4)
        {
            // With two outfits the index runs 0, 1, 0; with one it returns to 0 at once.
            m_anOutfitIndex[m_nShown] += 1;
            if (m_anOutfitIndex[m_nShown] >= k_anOutfitCounts[m_nShown])
                m_anOutfitIndex[m_nShown] = 0;
        }
        RefreshOutfit();
        return;
    }
    // Unlike the base Close, a second call during the fade is ignored, so the first result stands
    // and the load below is not repeated.
    if (m_nState == e_State_Closing)
        return;
    CBaseMenuGame::Close(p_nResult);
    if (p_nResult == e_Result_BackKey)
        return;
    const auto* pMenus = dynamic_cast<const CMenuListGame*>(m_pOwner);
    const bool bChallengeRoad = pMenus != nullptr && pMenus->m_nLaunchMenu == 29;
    // The story is loaded only for the first player, and not when the menus were entered from menu
    // 29.
    if (bChallengeRoad || ChoosingPlayer() == 1)
        return;
    if (Saves::SPlayerRecord* pRecord = GetShownRecord(); pRecord != nullptr && HasStoryInProgress(*pRecord))
    {
        // The record is copied to the local player before the load is requested. Loading starts
        // during the fade, and OnClosed holds the menu until the save manager is ready again.
        GetLocalPlayerRecord(0) = *pRecord;
        Saves::GetCharacterSaveCopy(0) = *pRecord;
        IGameMenuServices& rServices = GetGameMenuServices();
        // The clamp keeps a stored difficulty outside 0 to 4 from reaching the game.
        rServices.SetDifficulty(std::clamp(int(pRecord->m_nDifficulty), 0, 4));
        rServices.LoadSaves(false, pRecord->m_nLevelIndex, false);
    }
}

void CMenuCharacter::OnClosed()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    // Returning before the base call leaves the state at Closing, so the close is tried again on a
    // later step and no menu opens while saves are busy.
    if (!rServices.IsSaveManagerReady())
        return;
    CBaseMenuGame::OnClosed();
    CEIHM_MenuList* pMenus = m_pOwner;
    if (pMenus == nullptr)
        return;
    if (m_nResult == e_Result_Back || m_nResult == e_Result_BackKey)
    {
        if (ChoosingPlayer() == 1)
        {
            // Going back from the second player's turn returns the choice to the first player on
            // this same screen; otherwise menu 27 opens.
            m_bFirstPlayerChoosing = 1;
            pMenus->OpenMenu(k_nMenuId, true, false);
        }
        else
            pMenus->OpenMenu(27, false, false);
        return;
    }
    // Any other result has closed the menu by now but opens nothing after it.
    if (m_nResult != e_Result_Validate && m_nResult != e_Result_PreviousTab && m_nResult != e_Result_NextTab)
        return;
    rServices.PlaySoundOutsideGameplay(k_nChoiceSound, 1.0f, 1.0f);
    if (m_bTwoPlayers != 0 && m_bFirstPlayerChoosing != 0)
    {
        m_bFirstPlayerChoosing = 0;
        // The first player's pick is stored before the screen reopens, because StepShown uses it
        // as the entry to skip.
        m_anPlayerCharacter[0] = m_nShown;
        const int nNext = StepAvailable(m_nShown, +1, m_nShown);
        if (nNext >= 0)
            m_nShown = nNext;
        pMenus->OpenMenu(k_nMenuId, true, false);
        return;
    }
    if (m_bTwoPlayers != 0 && m_nShown == m_anPlayerCharacter[0])
    {
        // The second player cannot take the first player's character (the
        // only one there is).
        pMenus->OpenMenu(k_nMenuId, true, false);
        return;
    }
    // The second of two players fills element 1; a single player fills element 0.
    m_anPlayerCharacter[m_bTwoPlayers != 0 ? 1 : 0] = m_nShown;
    CopyChosenCharactersToPlayers();

    // The first player's record decides the next menu, in a two-player game too. The clamp keeps
    // the slot number within 0 to 7.
    const Saves::SPlayerRecord& rRecord = Saves::GetCharacterSaveSlot(std::clamp(m_anPlayerCharacter[0], 0, 7));
    switch (rServices.GetGameType())
    {
    case 0:
        // Set back so that the next visit begins with the first player again.
        m_bFirstPlayerChoosing = 1;
        if (HasStoryInProgress(rRecord))
            pMenus->OpenMenu(38, true, false);
        else
        {
            // Read before menu 28 opens and before any reset, because rRecord refers to the live
            // save slot and not to a copy.
            const bool bFresh = rRecord.m_bFresh != 0;
            pMenus->OpenMenu(28, true, false);
            if (bFresh)
                rServices.ResetCharactersForNewGame();
            else
                rServices.ResetQuestTable();
        }
        break;
    case 1:
        m_bFirstPlayerChoosing = 1;
        pMenus->OpenMenu(29, true, false);
        break;
    case 2:
    {
        const int nIsland = EscapeIslandIndex(rRecord);
        // Index 1 or 2 means a run that is under way, which goes to menu 38 like a story in
        // progress; other values go to menu 28.
        if (nIsland == 1 || nIsland == 2)
            pMenus->OpenMenu(38, true, false);
        else
        {
            m_bFirstPlayerChoosing = 1;
            pMenus->OpenMenu(28, true, false);
        }
        break;
    }
    case 3:
        m_bFirstPlayerChoosing = 1;
        pMenus->OpenMenu(28, true, false);
        break;
    default: break;
    }
}

void CMenuCharacter::Render()
{
    const float fFade = GetFadeFactor();
    IGameMenuServices& rServices = GetGameMenuServices();
    // The background and the silhouette.
    DrawRect(0.0f, 0.0f, 1280.0f, 720.0f, 0xFF220C06u, 1);
    DrawRect(569.0f, 0.0f, 345.0f, 65.0f, 0xFF420D06u, 0);
    DrawRect(569.0f, 105.0f, 345.0f, 391.0f, 0xFF420D06u, 0);
    DrawRect(224.0f, 496.0f, 510.0f, 96.0f, 0xFF541810u, 0);
    DrawRect(61.0f, 45.0f, 509.0f, 451.0f, 0xFF541810u, 0);
    DrawRect(569.0f, 45.0f, 346.0f, 80.0f, 0xFF541810u, 0);
    // Rows are characters and columns are outfits. Character 3 repeats its sprite, and 375 stands
    // in when no row matches.
    static constexpr int k_aanSilhouettes[4][2] = {{370, 371}, {368, 369}, {372, 373}, {374, 374}};
    int nSilhouette = 375;
    if (m_nShown >= 0 && m_nShown < 4)
        nSilhouette = k_aanSilhouettes[m_nShown][std::clamp(m_anOutfitIndex[m_nShown], 0, 1)];
    // The faint copy goes first, 40 units to the left, so that the solid silhouette covers the
    // part they share.
    GetMenuDraw()->DrawSpriteCentred(291.0f, 242.0f, nSilhouette, 0.95f, 0.95f, 0x4C000000u, true, 0, 8, false);
    GetMenuDraw()->DrawSpriteCentred(331.0f, 242.0f, nSilhouette, 0.95f, 0.95f, 0xFF000000u, true, 0, 8, false);

    DrawDecorUnderButtons(true);
    const bool bKeyboard = rServices.GetInputDeviceType(0) == 0;
    if (bKeyboard && m_nShown != 3)
    {
        if (CEIHM_Button* pButton = GetMatrix(2) != nullptr ? GetMatrix(2)->GetCell(0, 0) : nullptr)
            pButton->SetEnabled(true);
    }
    CBaseMenuGame::Render();
    DrawDecorOverButtons(true, false);
    // One text for a single player, and one each for the first and second player's turn.
    DrawTitle(m_bTwoPlayers == 0 ? 133364 : (m_bFirstPlayerChoosing != 0 ? 133365 : 133366), 0xFF000000u);

    // Texts.
    if (bKeyboard && m_nShown != 3)
        GetMenuDraw()->DrawSprite(75.0f, 145.0f, 450, 0.7f, 0.7f, 0xFF7F7F7Fu, true, 0, 8, false);
    const int nLanguage = rServices.GetLanguage();
    // Languages 5 and 6 take the name from the text table; the others draw the name read from
    // Info.xml.
    if ((nLanguage == 5 || nLanguage == 6) && m_nShown >= 0 && m_nShown < 4)
    {
        static constexpr int k_anNameTexts[4] = {138766, 138767, 138768, 138869};
        DrawTextIdFittedAlpha(k_anNameTexts[m_nShown], 477.0f, 540.0f, 46.0f, k_nDefaultFont, 400.0f, 1.0f, 0);
    }
    else if (m_nShown >= 0 && m_nShown < m_nCount)
        DrawAnsiStringFittedBlack(m_aEntries[m_nShown].m_szName, 477.0f, 540.0f, 46.0f, k_nDefaultFont, 400.0f, fFade,
                                  false, 0);
    const float afLabelY[4] = {349.0f, 387.0f, 425.0f, 463.0f};
    for (int s = 0; s < 4; ++s)
        DrawTextIdFitted(133367 + s, 86.0f, afLabelY[s], 22.0f, k_nDefaultFont, 150.0f, FadeColor(0xFF7F7F7Fu, fFade),
                         1);
    const int nType = rServices.GetGameType();
    static constexpr int k_anTypeNames[4] = {133371, 133373, 141019, 141424};
    if (nType >= 0 && nType < 4)
        DrawTextIdFitted(k_anTypeNames[nType], 580.0f, 47.0f, 28.0f, k_nDefaultFont, 220.0f, FadeColor(0xFF000000u, fFade),
                         1);
    DrawTextIdFitted(133372, 580.0f, 87.0f, 28.0f, k_nDefaultFont, 220.0f, FadeColor(0xFF000000u, fFade), 1);
    static constexpr int k_anDescriptionBases[4] = {133386, 133374, 133398, 138870};
    if (m_nShown >= 0 && m_nShown < 4)
        for (int i = 0; i < 12; ++i)
            DrawTextIdFitted(k_anDescriptionBases[m_nShown] + i, 580.0f, 180.0f + 22.0f * float(i), 19.0f,
                             k_nDefaultFont, 300.0f, FadeColor(0xFF7F7F7Fu, fFade), 1);
    static constexpr int k_anCrumbs[4] = {133197, 133202, 141023, 141358};
    if (nType >= 0 && nType < 4)
        DrawTextIdFitted(k_anCrumbs[nType] + (rServices.GetTwoPlayerFlag() ? 1 : 0), 83.0f, 14.0f, 16.0f,
                         k_nDefaultFont, 480.0f, FadeColor(0xFF7F7F7Fu, fFade), 1);

    // Statistics: the base part from 40 up and the level's bonus after it.
    const Saves::SPlayerRecord* pRecord = GetShownRecord();
    // Without a record, or with a stored level below 1, the screen shows level 1, which has no
    // bonus.
    const int nLevel = pRecord != nullptr ? std::max(1, int(pRecord->m_nLevel)) : 1;
    if (m_nShown >= 0 && m_nShown < m_nCount)
    {
        const float afBarY[4] = {359.0f, 397.0f, 435.0f, 473.0f};
        const float afNumberY[4] = {361.0f, 400.0f, 438.0f, 476.0f};
        // One point is 4.4 units wide, so the 264-unit track spans 40 to 100. A base of 70 at
        // level 5 has a bonus of 8: the base part is 132 wide, the bonus part 35.2, and the number
        // reads 78.
        const int nBonus = LevelStatBonus(nLevel);
        for (int s = 0; s < 4; ++s)
        {
            const int nBase = m_aEntries[m_nShown].m_anStats[s];
            DrawRect(225.0f, afBarY[s], 264.0f, 10.0f, GreyAlpha(0.3f * fFade), 0);
            // A statistic below 40 draws no base part rather than a negative one.
            const float fBase = std::max(0.0f, float(nBase - 40) * 4.4f);
            DrawRect(225.0f, afBarY[s], fBase, 10.0f, GreyAlpha(fFade), 0);
            DrawRect(225.0f + fBase, afBarY[s], float(nBonus) * 4.4f, 10.0f, GreyAlpha(0.65f * fFade), 0);
            char acNumber[16];
            // The number is the plain sum, also for a base below 40, where the bar shows only the
            // bonus.
            std::snprintf(acNumber, sizeof(acNumber), "%d", nBase + nBonus);
            DrawStringFitted(rServices.ConvertCodePage(acNumber, 15), 525.0f, afNumberY[s], 20.0f, k_nDefaultFont,
                             100.0f, GreyAlpha(fFade), 0);
        }
    }

    // Progress in the chosen game type.
    char acText[32] = "0%";
    float fMaxWidth = 200.0f;
    if (pRecord != nullptr)
    {
        if (nType == 0 && HasStoryInProgress(*pRecord))
        {
            // Story levels 2..5 of the table: a level's share of the island road.
            const int nPercent = std::clamp((pRecord->m_nLevelIndex - 1) * 25, 0, 100);
            std::snprintf(acText, sizeof(acText), "%d%%", nPercent);
            fMaxWidth = 100.0f;
        }
        else if (nType == 2)
        {
            int nIsland = EscapeIslandIndex(*pRecord);
            // An index outside 0 to 3 counts as no progress. The integer division turns 1, 2 and 3
            // into 33, 66 and 100.
            if (nIsland > 3 || nIsland < 0)
                nIsland = 0;
            std::snprintf(acText, sizeof(acText), "%d%%", nIsland * 100 / 3);
        }
        else if (nType == 3)
            std::snprintf(acText, sizeof(acText), "%d", Saves::g_SaveOptions.GetBestTowerDefenseScore());
    }
    if (nType == 1)
    {
        // The medal total names a title of 41.
        const int nTitle = Saves::g_SaveOptions.GetChallengeMedalTotal() % 41;
        DrawTextIdFitted(133958 + nTitle, 874.0f, 75.0f, 22.0f, k_nDefaultFont, 150.0f, FadeColor(0xFF000000u, fFade),
                         2);
    }
    else
        DrawStringFitted(rServices.ConvertCodePage(acText, 31), 875.0f, 78.0f, 22.0f, k_nDefaultFont, fMaxWidth,
                         FadeColor(0xFF000000u, fFade), 2);
    char acLevel[16];
    std::snprintf(acLevel, sizeof(acLevel), "%d", nLevel);
    DrawStringFitted(rServices.ConvertCodePage(acLevel, 15), 875.0f, nType == 1 ? 115.0f : 118.0f, 22.0f,
                     k_nDefaultFont, 100.0f, FadeColor(0xFF000000u, fFade), 2);

    // Drawn last so that the fade covers the whole screen.
    if (m_nState == e_State_Closing)
        DrawCloseFade(0.5f);
}

void GetCharacterEntryName(char* p_szDestination, size_t p_nSize, int p_nEntry)
{
    // Without the menu, or for an entry out of range, the caller gets an empty string and not an
    // untouched buffer.
    const bool bIn = g_pMenuCharacter != nullptr && p_nEntry >= 0 && p_nEntry < g_pMenuCharacter->GetCount();
    CopyBounded(p_szDestination, p_nSize, bIn ? g_pMenuCharacter->GetEntry(p_nEntry).m_szName : "");
}

void GetCharacterEntryFolder(char* p_szDestination, size_t p_nSize, int p_nEntry)
{
    const bool bIn = g_pMenuCharacter != nullptr && p_nEntry >= 0 && p_nEntry < g_pMenuCharacter->GetCount();
    CopyBounded(p_szDestination, p_nSize, bIn ? g_pMenuCharacter->GetEntry(p_nEntry).m_szFolder : "");
}

void GetPlayerCharacterFolder(char* p_szDestination, size_t p_nSize, int p_nPlayer)
{
    if (g_pMenuCharacter == nullptr || p_nPlayer < 0 || p_nPlayer > 1)
    {
        CopyBounded(p_szDestination, p_nSize, "");
        return;
    }
    const int nPack = g_pMenuCharacter->m_anPlayerOutfitPack[p_nPlayer];
    // A pack chosen with the outfit takes the place of the character's own folder, which is used
    // only when the pack is negative.
    if (nPack >= 0)
    {
        // The content pack's own folder.
        char acName[64] = {};
        // The buffer starts empty, so a missing manager or a pack without a name falls through to
        // the numbered form: pack 3 becomes dlc/pack03.
        if (const Saves::CDLCManager* pPacks = Saves::GetDLCManager())
            pPacks->GetPackName(acName, sizeof(acName), nPack);
        char acFolder[80];
        if (acName[0] != '\0')
            std::snprintf(acFolder, sizeof(acFolder), "dlc/%s", acName);
        else
            std::snprintf(acFolder, sizeof(acFolder), "dlc/pack%02d", nPack);
        CopyBounded(p_szDestination, p_nSize, acFolder);
        return;
    }
    GetCharacterEntryFolder(p_szDestination, p_nSize, g_pMenuCharacter->m_anPlayerCharacter[p_nPlayer]);
}

int GetPlayerCharacterNumber(int p_nPlayer)
{
    if (g_pMenuCharacter == nullptr || p_nPlayer < 0 || p_nPlayer > 1)
        return -1;
    const int nEntry = g_pMenuCharacter->m_anPlayerCharacter[p_nPlayer];
    // The stored choice is checked against the current count, because a reload may have left fewer
    // entries; -1 means no valid choice.
    return nEntry >= 0 && nEntry < g_pMenuCharacter->GetCount() ? nEntry : -1;
}

int GetCharacterEntryCount()
{
    // Reads 0 as long as the menu does not exist, so a loop over the entries simply does nothing.
    return g_pMenuCharacter != nullptr ? g_pMenuCharacter->GetCount() : 0;
}
