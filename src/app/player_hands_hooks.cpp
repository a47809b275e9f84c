/*
 * Draws the prompts, item cards and texts that the player's hands ask for, and passes their
 * camera, map and save requests to the level session. The drawing functions share one pattern:
 * measure the text, draw a box sized from it, then draw the text on top in the same list. The file
 * also replays timed interact presses from a run option. Those times must be set before the hooks
 * are installed, since the press hook is connected only when the list is not empty.
 */
#include "app/player_hands_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "EngineExtensions/2D/sprite2d.h"
#include "EngineExtensions/2D/sprite_region.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_world.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "script/gameplay/game_camera.h"
#include "script/gameplay/island_map.h"
#include "script/gameplay/level_session.h"
#include "script/object_descriptor_manager.h"
#include "ui/hud.h"
#include "ui/hud_widgets.h"

namespace
{
constexpr float kPromptTextHeight = 15.0f;
constexpr uint32_t kPromptBoxColour = 0xff420d06u;
constexpr uint32_t kPromptTextColour = 0xff7f7f7fu;
constexpr int32_t kPromptList = 8;

struct SInteractPress
{
    float m_fAt = 0.0f;
    bool m_bFired = false;
};
std::vector<SInteractPress> g_aPresses;
// Game time at which the latest press fired, or -1 before the first.
float g_fPressFrame = -1.0f;

// A box of the HUD's panel sprite with its top-left corner at (x, y).
void DrawBox(float p_fLeft, float p_fTop, float p_fWidth, float p_fHeight, uint32_t p_nColour)
{
    // The sprite call takes a centre and a scale, so the corner is shifted by half the size and
    // the size divided by the region's: 100 wide over a 50-wide region gives 2. The floor of 1
    // prevents a division by zero.
    const float fRegionW = std::max(1.0f, GetSpriteRegionWidth(0));
    const float fRegionH = std::max(1.0f, GetSpriteRegionHeight(0));
    DrawSpriteCentredWide(p_fLeft + p_fWidth * 0.5f, p_fTop + p_fHeight * 0.5f, 0, p_fWidth / fRegionW,
                          p_fHeight / fRegionH, p_nColour, true, 0, kPromptList, false);
}

void DrawPrompt(float p_fX, float p_fY, int32_t p_nText, bool p_bKeyboard, int32_t p_nPad)
{
    const TextCode* pText = GetGameText(static_cast<uint32_t>(p_nText));
    float w = 0.0f;
    float t = 0.0f;
    if (pText != nullptr)
        MeasureHudText(pText, kPromptTextHeight, w, t);
    // The text ends at p_fX, and the box runs from 8 before it to 18 past that point: with w = 100
    // and p_fX = 500, from 392 to 518. With no text, a small 26 by 4 box is still drawn.
    DrawBox(p_fX - w - 8.0f, p_fY - 24.0f, w + 26.0f, t + 4.0f, kPromptBoxColour);
    if (pText != nullptr)
        DrawHudText(pText, p_fX - w, p_fY - 22.0f, kPromptTextHeight, kPromptTextColour, 0, kPromptList);
    if (p_bKeyboard)
    {
        // The key is drawn only in frame mode 1, and not while the HUD is hidden; a missing HUD
        // does not hide it. A negative pad number is read as pad 0.
        if (GetPersoWorld().GetFrameMode() == 1 && (g_pHud == nullptr || g_pHud->IsVisible()))
            DrawActionPrompt(p_fX + 8.0f, p_fY - 24.0f, kPersoInteractGoal, std::max(0, p_nPad), 16.0f, 0);
    }
    else
        DrawSpriteCentredWide(p_fX + 16.0f, p_fY - 31.0f, GetValidateGlyph(), 0.3f, 0.3f, 0xff808080u, true, 0,
                              kPromptList, false);
}

void DrawItem(float p_fX, float p_fY, int32_t p_nItem)
{
    const SObjectDescriptor* pItem =
        g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
    if (pItem == nullptr)
        return;
    SItemSlot Slot;
    Slot.m_fX = p_fX;
    Slot.m_fY = p_fY - 56.0f;
    Slot.m_fScale = 0.6f;
    Slot.m_fFrameWidth = 64.0f * 0.6f;
    Slot.m_fFrameHeight = 64.0f * 0.6f;
    Slot.m_nIconTexture = pItem->m_nIcon;
    Slot.m_bIncendiary = pItem->m_bIncendiary;
    Slot.m_bExplosive = pItem->m_bExplosive;
    Slot.m_nList = kPromptList;
    DrawItemSlot(Slot);
    // A negative description number means no text, so the slot is drawn alone. It must be tested
    // before the cast to unsigned.
    const TextCode* pText =
        pItem->m_nDescription >= 0 ? GetGameText(static_cast<uint32_t>(pItem->m_nDescription)) : nullptr;
    if (pText == nullptr)
        return;
    float w = 0.0f;
    float t = 0.0f;
    MeasureHudText(pText, kPromptTextHeight, w, t);
    if (w == 0.0f)
        return;
    const float y = p_fY - 88.0f;
    DrawBox(p_fX + 42.0f, y, w + 16.0f, t + 14.0f, kPromptBoxColour);
    DrawHudText(pText, p_fX + 50.0f, y + 5.0f, kPromptTextHeight, kPromptTextColour, 0, kPromptList);
}

void DrawFloating(float p_fX, float p_fY, int32_t p_nText, float p_fAlpha)
{
    const TextCode* pText = GetGameText(static_cast<uint32_t>(p_nText));
    if (pText == nullptr)
        return;
    // One alpha is shared by box and text so that they fade together: 0.5 gives 127 in the top
    // byte.
    const uint32_t a = static_cast<uint32_t>(255.0f * std::clamp(p_fAlpha, 0.0f, 1.0f)) << 24;
    float w = 0.0f;
    float t = 0.0f;
    MeasureHudText(pText, kPromptTextHeight, w, t);
    DrawBox(p_fX - w * 0.5f - 8.0f, p_fY - 2.0f, w + 16.0f, t + 4.0f, a | 0x420d06u);
    DrawHudText(pText, p_fX - w * 0.5f, p_fY, kPromptTextHeight, a | 0x7f7f7fu, 0, kPromptList);
}

// The waiting text over a player: dark red on an opaque black box that
// starts 8 left of the text and is 16 wider.
void DrawOverhead(float p_fX, float p_fY, int32_t p_nText)
{
    const TextCode* pText = GetGameText(static_cast<uint32_t>(p_nText));
    if (pText == nullptr)
        return;
    float w = 0.0f;
    float t = 0.0f;
    MeasureHudText(pText, kPromptTextHeight, w, t);
    const float x = p_fX - w * 0.5f;
    const float y = p_fY - t * 0.5f;
    DrawBox(x - 8.0f, y - 2.0f, w + 16.0f, t + 4.0f, 0xff000000u);
    DrawHudText(pText, x, y, kPromptTextHeight, 0xff420d06u, 0, kPromptList);
}

void DrawStatus(float p_fX, float p_fY, int32_t p_nSprite)
{
    const SSpriteRegion Icon{static_cast<uint32_t>(p_nSprite), 1.0f / 128.0f, 1.0f / 128.0f, 0.9921875f, 0.9921875f};
    DrawSpriteCentredWide(p_fX, p_fY, &Icon, 0.6f, -0.6f, 0xff808080u, true, 0, kPromptList, false);
}

void SetIslandMapOpen(bool p_bOpen)
{
    // The session's map and the HUD are told separately, so either one may be absent.
    if (g_pLevelSession != nullptr)
        g_pLevelSession->GetIslandMap().SetOpen(p_bOpen);
    if (g_pHud != nullptr)
        g_pHud->SetIslandMap(p_bOpen);
}

bool ForcedPress(int32_t p_nPad, int32_t p_nGoal)
{
    if (p_nPad != 0 || p_nGoal != kPersoInteractGoal || g_pGameClock == nullptr)
        return false;
    const float fNow = g_pGameClock->m_fGameTime;
    // Asking again at the same game time gives the same answer, so several queries in one frame
    // all see the press. It also stops a second entry from firing in that frame.
    if (g_fPressFrame == fNow)
        return true;
    // Each entry fires once, at the first query at or after its time. With "2,2", the second press
    // waits until the clock has moved on.
    for (SInteractPress& r : g_aPresses)
        if (!r.m_bFired && fNow >= r.m_fAt)
        {
            r.m_bFired = true;
            g_fPressFrame = fNow;
            LogPrint("Run option: player 0 presses interact at %.2f s\n", double(fNow));
            return true;
        }
    return false;
}
} // namespace

void InstallPlayerHandsHooks()
{
    SPersoHandsHooks& h = GetPersoHandsHooks();
    h.m_pfnDrawActionPrompt = &DrawPrompt;
    h.m_pfnDrawItemPrompt = &DrawItem;
    h.m_pfnDrawFloatingText = &DrawFloating;
    h.m_pfnDrawOverheadText = &DrawOverhead;
    h.m_pfnDrawStatusIcon = &DrawStatus;
    h.m_pfnSetIslandMapOpen = &SetIslandMapOpen;
    h.m_pfnBlendCameraFov = [](float p_fDegrees, float p_fSeconds)
    {
        if (g_pLevelSession != nullptr)
            g_pLevelSession->GetGameCamera().SetFov(p_fDegrees, p_fSeconds);
    };
    h.m_pfnRestartLevelCamera = []
    {
        if (g_pLevelSession != nullptr)
            g_pLevelSession->GetGameCamera().Reset();
    };
    // With no session a checkpoint is allowed, yet the save below reports false.
    h.m_pfnCanCheckpoint = [] { return g_pLevelSession == nullptr || g_pLevelSession->CanCheckpoint(true); };
    h.m_pfnSaveGame = [](int32_t)
    {
        if (g_pLevelSession == nullptr)
            return false;
        g_pLevelSession->SaveGame(0);
        return true;
    };
    if (!g_aPresses.empty())
        GetPersoWorldHooks().m_pfnForcedPress = &ForcedPress;
}

void SetPlayerInteractTimes(const char* p_szTimes)
{
    g_aPresses.clear();
    g_fPressFrame = -1.0f;
    if (p_szTimes == nullptr)
        return;
    const char* p = p_szTimes;
    // Reads at most 16 kept times and stops at the first thing that is not a number: "2.5,-1,7x"
    // keeps 2.5 and 7, drops -1 as out of range and ends at x.
    while (*p != 0 && g_aPresses.size() < 16)
    {
        char* pEnd = nullptr;
        const float f = std::strtof(p, &pEnd);
        if (pEnd == p)
            break;
        if (f >= 0.0f && f < 100000.0f)
            g_aPresses.push_back({f, false});
        // Stepping over the comma is optional, so times separated by spaces are read too.
        p = *pEnd == ',' ? pEnd + 1 : pEnd;
    }
}
