/*
 * Shows help text to players inside a zone until the action it teaches is recorded as done. Other
 * code records actions through SetActionDone; each zone's Update reads the record of its own
 * variant and switches itself off. The text id comes by script message and must arrive after Init,
 * which clears it. The timed variant works the other way round: it shows nothing until its action
 * is done, then draws for a few seconds wherever the players are.
 */
#include "game/objects/tuto_action.h"

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"

namespace
{
// Shared by all zones: the Init or destruction of any one of them clears every record.
STutoActionDone g_aTutoActionDone[kTutoActionCount];

// The root item of variant 5, looked up once per run (-2 not yet).
int32_t g_nRootItem = -2;

int32_t RootItem()
{
    // A failed lookup that returns -1 is kept too and not tried again; Update then counts the root
    // as not held.
    if (g_nRootItem == -2)
    {
        g_nRootItem = PlacedFindItem("RACINE_01_DEMO");
    }
    return g_nRootItem;
}
} // namespace

CTutoAction::CTutoAction(int32_t p_nVariant)
    : CInstance_Game(true), m_nVariant(p_nVariant >= 0 && p_nVariant < kTutoActionCount ? p_nVariant : 0)
{
}

CTutoAction::~CTutoAction()
{
    ResetActions();
}

void CTutoAction::ResetActions()
{
    for (STutoActionDone& r : g_aTutoActionDone)
        r = STutoActionDone();
}

void CTutoAction::SetActionDone(int32_t p_nVariant)
{
    if (p_nVariant < 0 || p_nVariant >= kTutoActionCount)
        return;
    g_aTutoActionDone[p_nVariant].m_bDone = true;
    g_aTutoActionDone[p_nVariant].m_fTime = PlacedGameTime();
}

const STutoActionDone& CTutoAction::GetActionDone(int32_t p_nVariant)
{
    static const STutoActionDone s_None;
    return p_nVariant >= 0 && p_nVariant < kTutoActionCount ? g_aTutoActionDone[p_nVariant] : s_None;
}

void CTutoAction::Init()
{
    CInstance_Game::Init();
    m_bActive = true;
    m_nTextId = -1;
    ResetActions();
}

bool CTutoAction::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode == kTutoActionParamsMessage)
    {
        // The id is the second argument. Without one it becomes -1, and DrawPrompt reports the
        // zone instead of drawing.
        m_nTextId = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -1;
        return false;
    }
    return CInstance_Game::OnScriptMessage(p_rMessage);
}

void CTutoAction::DrawPrompt(int32_t p_nSlot)
{
    if (m_nTextId < 0)
    {
        LevelObjectReport("TutoAction %x sans text defini. Utiliser SetTutoActionParams", m_nId);
        return;
    }
    // Slot 0 draws at 360 and slot 1 at 390.
    DrawCenteredTextLines(m_nTextId, 3, false, 360.0f + 30.0f * static_cast<float>(p_nSlot), 1.0f);
}

void CTutoAction::Update()
{
    if (!m_bActive || !IsEnabledByQuests())
        return;
    const STutoActionDone& rDone = g_aTutoActionDone[m_nVariant];
    if (rDone.m_bDone)
    {
        const float fSince = PlacedGameTime() - rDone.m_fTime;
        // A timed action done at 100 shows until 106. A negative difference means the clock went
        // back, and also ends it. Once inactive, the zone stays so until the next Init.
        if (m_nVariant != e_TutoTimed || fSince < 0.0f || fSince > kTutoActionFlashTime)
        {
            m_bActive = false;
            return;
        }
    }
    if (m_nVariant == e_TutoTimed)
    {
        if (rDone.m_bDone)
            DrawPrompt(0);
        return;
    }
    UpdateVisual(1);
    const SPlayerList& rPlayers = GetPlayerList();
    const SPlacedObjectHooks& h = GetPlacedObjectHooks();
    bool bShow = false;
    int32_t nSlot = 0;
    // The loop does not stop at the first player found, so the last one inside decides the slot.
    for (int32_t i = 0; i < rPlayers.m_nCount; ++i)
    {
        CInstance_Game* pPlayer = rPlayers.m_apPlayers[i];
        if (pPlayer == nullptr || !IsPointInsideInstance(*this, pPlayer->m_vPosition))
            continue;
        // Help on the received weapon waits until the weapon parts have been recorded as held.
        bShow = m_nVariant != e_TutoWeaponReceived || g_aTutoActionDone[e_TutoWeaponPartsHeld].m_bDone;
        nSlot = i;
        if (m_nVariant == e_TutoRootHeld)
        {
            bool bHeld = false;
            const int32_t nRoot = RootItem();
            // Any player may hold the root, not only the one standing in the zone.
            for (int32_t j = 0; j < rPlayers.m_nCount && nRoot >= 0 && h.m_fnPlayerHasItem; ++j)
                if (rPlayers.m_apPlayers[j] != nullptr && h.m_fnPlayerHasItem(*rPlayers.m_apPlayers[j], nRoot))
                    bHeld = true;
            bShow = bShow && bHeld;
        }
    }
    if (bShow)
        DrawPrompt(nSlot);
}

void DrawCenteredTextLines(int32_t p_nFirstText, int32_t p_nLineCount, bool p_bWithIcon, float p_fY, float p_fAlpha)
{
    const SPlacedObjectHooks& h = GetPlacedObjectHooks();
    if (h.m_fnDrawCenteredTextLines)
        h.m_fnDrawCenteredTextLines(p_nFirstText, p_nLineCount, p_bWithIcon, p_fY, p_fAlpha);
}
