/*
 * Guards passages that stay blocked until a key item or quest progress opens them. Script messages
 * choose the mode and name the blocking instance; Update then tests the players against that
 * instance and decides whether the way is open and whether its warning shows. UpdateVisual draws
 * the warning as a pulsing glow from the state Update left. Init links each way into a global
 * list, through which SetBlockingWaysSolid makes the showing ways solid for a while. Update turns
 * their collisions off again, so a request for solidity lasts until the next Update at most.
 */
#include "game/objects/blocking_way.h"

#include <cmath>
#include <cstring>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "scene/world/vantor_world.h"
#include "script/zun_script.h"

namespace
{
// Head of a list chained through m_pNextWay. It does not own the objects.
CBlockingWay* g_pBlockingWayList = nullptr;

constexpr size_t kVoiceNameMax = 255;
constexpr float kGlowHeight = 150.0f;
constexpr float kGlowSize = 100.0f;
constexpr float kVisibleRadius = 110.0f;

// A missing argument reads as 0, so short messages are accepted.
int32_t Arg(const SScriptMessage& p_rMessage, int32_t p_nIndex)
{
    return p_nIndex < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[p_nIndex] : 0;
}

int32_t QuestState(int32_t p_nQuest)
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    return s.m_fnQuestState ? s.m_fnQuestState(p_nQuest) : 0;
}

// Level index 4 or 13 with quest 2 done, or 5 or 14 with quest 11 done.
bool IslandRuleHolds()
{
    // Without the level hook the index is -1, which matches none of the levels below.
    const SPlacedObjectHooks& h = GetPlacedObjectHooks();
    const int32_t nLevel = h.m_fnLevelIndex ? h.m_fnLevelIndex() : -1;
    if ((nLevel == 4 || nLevel == 13) && QuestState(2) == 2)
        return true;
    return (nLevel == 5 || nLevel == 14) && QuestState(11) == 2;
}

bool IsDialogPlaying()
{
    return PlacedIsDialogPlaying();
}
} // namespace

CBlockingWay::CBlockingWay() : CInstance_Game(true) {}

CBlockingWay::~CBlockingWay()
{
    g_pBlockingWayList = nullptr;
}

CBlockingWay* CBlockingWay::GetFirst()
{
    return g_pBlockingWayList;
}

// Clears only the head; the ways are not destroyed and keep their own links.
void CBlockingWay::ForgetAll()
{
    g_pBlockingWayList = nullptr;
}

// Puts the way at the front of the list. It must not run again while the way is linked: a way
// already at the head would then point to itself, and SetBlockingWaysSolid would never leave its
// loop.
void CBlockingWay::Init()
{
    CInstance_Game::Init();
    m_pNextWay = g_pBlockingWayList;
    g_pBlockingWayList = this;
    m_sVoiceName.clear();
    m_nRequiredItem = -1;
    m_nVoiceId = -1;
    m_pBlockingInstance = nullptr;
    m_bShowing = false;
    m_bVoiceReady = true;
    m_fShowTime = 0.0f;
    m_bOpened = false;
    m_nQuestId = 0;
    m_nMode = e_BlockingWayItem;

    // The up axis is the row that points up; the width axis the widest other row.
    m_nWidthAxis = 0;
    m_nUpAxis = 1;
    int32_t nUp = -1;
    for (int32_t i = 0; i < 3; ++i)
        if (m_aafRotation[i][1] > 0.8f)
            nUp = i;
    if (nUp >= 0)
        m_nUpAxis = nUp;
    float fBest = 0.0f;
    // With row 1 up and scales of 40, 200 and 300, row 1 is skipped and axis 2 wins with 300. If
    // no row points up enough, the up axis stays 1 and all three rows compete for the width. On a
    // tie the lower index is kept.
    for (int32_t i = 0; i < 3; ++i)
        if (i != nUp && m_afScale[i] > fBest)
        {
            fBest = m_afScale[i];
            m_nWidthAxis = i;
        }
    // The glow floats 150 above the ground below the way, or above the way's own position when the
    // probe finds no ground.
    m_vGlowCentre = m_vPosition;
    float fGround = 0.0f;
    if (ProbeGroundHeight(m_vPosition, &fGround))
        m_vGlowCentre.y = fGround + kGlowHeight;
    else
        m_vGlowCentre.y += kGlowHeight;
}

void CBlockingWay::Restart()
{
    CInstance_Game::Restart();
    // Set after the base call, so whatever the base does to the flags cannot undo it.
    m_nFlags |= kGameFlagCollisionsOff;
}

bool CBlockingWay::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    switch (p_rMessage.m_nCode)
    {
    case 464:
        m_nQuestId = Arg(p_rMessage, 1);
        m_nMode = e_BlockingWayQuestState;
        return false;
    // Arguments 1 to 4 are the blocking instance, voice id, voice name and item name. Without a
    // valid instance Update returns at once, and without an item name the required item is -1, so
    // no key can open the way.
    case 465:
    {
        m_pBlockingInstance = nullptr;
        const uint32_t nIndex = static_cast<uint32_t>(Arg(p_rMessage, 1)) & kVantorInstanceIndexMask;
        if (g_pVantorWorld != nullptr)
            m_pBlockingInstance = dynamic_cast<CInstance_Polygonal*>(g_pVantorWorld->GetInstance(nIndex));
        if (m_pBlockingInstance == nullptr)
            LevelObjectReport("CBlockingWay %x : pas d'instance bloquante %x", m_nId,
                              static_cast<uint32_t>(Arg(p_rMessage, 1)));
        m_nVoiceId = Arg(p_rMessage, 2);
        const char* pszVoice = p_rMessage.m_nArgc > 3 ? ZunScript::GetString(Arg(p_rMessage, 3)) : nullptr;
        m_sVoiceName = pszVoice != nullptr ? std::string(pszVoice).substr(0, kVoiceNameMax) : std::string();
        const char* pszItem = p_rMessage.m_nArgc > 4 ? ZunScript::GetString(Arg(p_rMessage, 4)) : nullptr;
        m_nRequiredItem = pszItem != nullptr ? PlacedFindItem(pszItem) : -1;
        return false;
    }
    case 468:
        // The base class sees the message first; this mode later relies on its IsEnabledByQuests.
        CInstance_Game::OnScriptMessage(p_rMessage);
        m_nMode = e_BlockingWayQuestVisibility;
        return false;
    default:
        return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

// The cell tests make repeated calls harmless, which Update needs because it calls this each frame
// for an opened item way.
void CBlockingWay::LeaveWorld()
{
    if (m_pBlockingInstance != nullptr && m_pBlockingInstance->m_nPlacementCell >= 0)
        m_pBlockingInstance->RemoveFromWorldCell();
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
}

void CBlockingWay::Update()
{
    if (m_pBlockingInstance == nullptr)
        return;
    m_bShowing = false;
    // Applies in all modes and is never taken back here: once opened, the way stays open unless
    // Restore says otherwise.
    if (!m_bOpened && IslandRuleHolds())
        m_bOpened = true;

    bool bSomeoneInside = false;
    // An opened way only stops showing; in item mode the way and its blocking instance also leave
    // the world. After a key is used that happens in the next Update.
    if (m_bOpened)
    {
        if (m_nMode == e_BlockingWayItem)
            LeaveWorld();
    }
    else
    {
        m_pBlockingInstance->UpdateVisual(1);
        const SPlayerList& rPlayers = GetPlayerList();
        const SPlacedObjectHooks& h = GetPlacedObjectHooks();
        bool bHasKey = false;
        // List order matters for the key. If the first player is inside without it and the second
        // is outside with it, the way opens; if the holder outside comes first, it does not.
        for (int32_t i = 0; i < rPlayers.m_nCount; ++i)
        {
            CInstance_Game* pPlayer = rPlayers.m_apPlayers[i];
            if (pPlayer == nullptr)
                continue;
            if (!bSomeoneInside && IsPointInsideInstance(*m_pBlockingInstance, pPlayer->m_vPosition))
                bSomeoneInside = true;
            // The key is looked for from the first player found inside on.
            if (bSomeoneInside && m_nMode == e_BlockingWayItem && m_nRequiredItem >= 0 && h.m_fnPlayerHasItem &&
                h.m_fnPlayerHasItem(*pPlayer, m_nRequiredItem))
                bHasKey = true;
        }
        if (bSomeoneInside)
        {
            if (m_nMode == e_BlockingWayItem)
            {
                m_bShowing = !bHasKey;
                if (bHasKey)
                {
                    m_bOpened = true;
                    LogPrint("Blocking way %x opens for good\n", m_nId);
                }
            }
            else if (m_nMode == e_BlockingWayQuestVisibility)
                m_bShowing = IsEnabledByQuests();
            else
                m_bShowing = QuestState(m_nQuestId) == 1 &&
                             !(h.m_fnIsQuestComplete && h.m_fnIsQuestComplete(m_nQuestId));
        }
    }
    // The voice is armed again only when nobody is inside and no dialog is running, so standing in
    // the passage plays it once and not over and over.
    if (!bSomeoneInside && !IsDialogPlaying())
        m_bVoiceReady = true;

    if (m_bShowing)
    {
        // The time step test keeps the line from being logged each frame while time stands still
        // and the show time remains 0.
        if (m_fShowTime == 0.0f && PlacedTimeStep() > 0.0f)
            LogPrint("Blocking way %x shows: a player is in its passage without its key\n", m_nId);
        m_fShowTime += PlacedTimeStep();
        if (m_bVoiceReady && !IsDialogPlaying())
        {
            m_bVoiceReady = false;
            PlacedQueueDialog(m_nVoiceId, m_sVoiceName);
        }
    }
    else
        m_fShowTime = 0.0f;
    m_nFlags |= kGameFlagCollisionsOff;
}

// Maps a sine to 0 to 255. A show time of 0 gives 128, the peak of 255 comes near 0.196, and one
// pulse lasts about 0.785.
int32_t CBlockingWay::PulseAlpha(float p_fShowTime)
{
    return static_cast<int32_t>(std::lround((std::sin(8.0f * p_fShowTime) * 0.5f + 0.5f) * 255.0f));
}

void CBlockingWay::UpdateVisual(uint32_t p_nFlags)
{
    const SPlacedObjectHooks& h = GetPlacedObjectHooks();
    if ((p_nFlags & 4u) != 0 && m_bShowing && h.m_fnDrawGlowQuad)
    {
        const uint32_t a = static_cast<uint32_t>(PulseAlpha(m_fShowTime)) & 0xFFu;
        SPlacedGlowQuad Quad;
        Quad.m_vCentre = m_vGlowCentre;
        const float* w = m_aafRotation[m_nWidthAxis];
        const float* u = m_aafRotation[m_nUpAxis];
        Quad.m_vWidthAxis = SVector3{w[0], w[1], w[2]};
        Quad.m_vUpAxis = SVector3{u[0], u[1], u[2]};
        Quad.m_fSize = kGlowSize;
        Quad.m_nTexture = 0x100F1;
        Quad.m_nColour = (a << 24) | 0x808080u;
        Quad.m_nMode = 4;
        h.m_fnDrawGlowQuad(Quad);
        // The second layer reuses the quad's centre, axes and size. Its colour fades along with
        // its alpha: an alpha of 200 gives 100 in each channel, or 0xC8646464.
        const uint32_t half = a / 2;
        Quad.m_nTexture = 0x100F2;
        Quad.m_nColour = (a << 24) | (half << 16) | (half << 8) | half;
        Quad.m_nMode = 5;
        Quad.m_bSecondFlag = true;
        h.m_fnDrawGlowQuad(Quad);
    }
    CInstance_Game::UpdateVisual(p_nFlags);
}

// Tests only the glow, so the size and position of the blocking instance play no part.
uint32_t CBlockingWay::GetVisibleViewMask()
{
    // Player view 0 sees the glow's sphere.
    const float afCentre[3] = {m_vGlowCentre.x, m_vGlowCentre.y, m_vGlowCentre.z};
    return SarvelEngine::IsSphereInView(afCentre, kVisibleRadius, 0) != 0 ? 1u : 0u;
}

// Eight bytes: three flags, a zero byte and the placement cell, low byte first. Mode, quest, item
// and voice are not stored; they come from Init and the script messages.
int32_t CBlockingWay::Save(uint8_t* p_pData, uint32_t p_nSize)
{
    if (p_nSize < kBlockingWaySaveSize)
        return 0;
    p_pData[0] = m_bOpened ? 1 : 0;
    p_pData[1] = m_bShowing ? 1 : 0;
    p_pData[2] = m_bVoiceReady ? 1 : 0;
    p_pData[3] = 0;
    const int32_t nCell = m_nPlacementCell;
    const uint32_t u = static_cast<uint32_t>(nCell);
    for (int32_t i = 0; i < 4; ++i)
        p_pData[4 + i] = static_cast<uint8_t>(u >> (8 * i));
    return kBlockingWaySaveSize;
}

int32_t CBlockingWay::Restore(const uint8_t* p_pData, uint32_t p_nSize)
{
    // A short or malformed record changes nothing.
    if (p_nSize < kBlockingWaySaveSize || p_pData[0] > 1 || p_pData[1] > 1 || p_pData[2] > 1)
        return 0;
    m_bOpened = p_pData[0] != 0;
    m_bShowing = p_pData[1] != 0;
    m_bVoiceReady = p_pData[2] != 0;
    uint32_t u = 0;
    for (int32_t i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(p_pData[4 + i]) << (8 * i);
    const int32_t nCell = static_cast<int32_t>(u);
    // Only the sign of the saved cell matters: negative means out of the world. The way and its
    // blocking instance leave or enter to match, and the cell number itself is not used. If the
    // signs already agree, nothing moves.
    if (nCell < 0 && m_nPlacementCell >= 0)
        LeaveWorld();
    else if (nCell >= 0 && m_nPlacementCell < 0)
    {
        AddToWorldCell(nullptr);
        if (m_pBlockingInstance != nullptr && m_pBlockingInstance->m_nPlacementCell < 0)
            m_pBlockingInstance->AddToWorldCell(nullptr);
    }
    return kBlockingWaySaveSize;
}

// Skips ways that are out of the world or not showing, so an opened passage is not made solid. It
// relies on the showing state of the latest Update.
void SetBlockingWaysSolid(bool p_bSolid)
{
    for (CBlockingWay* p = g_pBlockingWayList; p != nullptr; p = p->m_pNextWay)
    {
        if (p->m_nPlacementCell < 0 || !p->m_bShowing)
            continue;
        if (p_bSolid)
            p->m_nFlags &= ~kGameFlagCollisionsOff;
        else
            p->m_nFlags |= kGameFlagCollisionsOff;
    }
}
