/*
 * Fills the hook tables through which placed objects reach the players, camera, HUD text and
 * effects, so those objects need not know these systems. Most answers turn the generic character
 * into a player first and have a fallback when that fails or a service is absent. The rest serves
 * the level start: players are moved to a chosen landing point, and a chosen script variable is
 * armed, then written by the per-frame update once the session is playing. The run options are
 * kept in file-level variables that the setters fill beforehand.
 */
#include "app/placed_object_hooks.h"

#include "app/exit_and_sheet_hooks.h"
#include "app/player_hands_hooks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineExtensions/2D/sprite2d.h"
#include "EngineExtensions/2D/sprite_region.h"
#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "game/objects/destination_pos.h"
#include "game/objects/fish_zone.h"
#include "game/objects/ladder.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/placed_helpers.h"
#include "game/objects/prop_services.h"
#include "game/objects/resource_generator.h"
#include "game/objects/tuto_action.h"
#include "game/player/perso_weapons.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "script/gameplay/game_camera.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session.h"
#include "script/zun_script.h"
#include "ui/hud_widgets.h"

namespace
{
int32_t g_nLandingPointKey = -1;
bool g_bLadderUse = false;
int32_t g_nRunScriptVariable = -1;
// Separate from the variable's number, so the option survives the write and can be armed again for
// the next level.
bool g_bRunScriptVariablePending = false;

constexpr float kLadderClimbSpeed = 200.0f; // units a second, without a climb animation

CPersonnage* AsPersonnage(CInstance_Game& p_rCharacter)
{
    // Gives null for a character that is not a player, which callers must handle.
    return dynamic_cast<CPersonnage*>(&p_rCharacter);
}

// One glow quad of a blocking way as a camera-facing effect particle.
void DrawGlowQuad(const SPlacedGlowQuad& p_rQuad)
{
    SFxParticle Glow;
    Glow.m_vPosition = p_rQuad.m_vCentre;
    Glow.m_fSize = p_rQuad.m_fSize;
    Glow.m_nAngle = 0;
    Glow.m_nTextureId = static_cast<int32_t>(p_rQuad.m_nTexture);
    Glow.m_nBlendMode = 1;
    Glow.m_nAlphaVariant = 5;
    // The colour is packed with alpha on top, but the particle wants red, green, blue, alpha:
    // 0x80FF4020 becomes 255, 64, 32, 128.
    Glow.m_aColor[0] = static_cast<uint8_t>(p_rQuad.m_nColour >> 16);
    Glow.m_aColor[1] = static_cast<uint8_t>(p_rQuad.m_nColour >> 8);
    Glow.m_aColor[2] = static_cast<uint8_t>(p_rQuad.m_nColour);
    Glow.m_aColor[3] = static_cast<uint8_t>(p_rQuad.m_nColour >> 24);
    DrawFxParticle(Glow, 0);
}

// The centred help text: each line on its own panel, one under the other, on
// the 1280 x 720 wide-screen space of the HUD.
void DrawCenteredLines(int32_t p_nFirstText, int32_t p_nLineCount, bool p_bWithIcon, float p_fY, float p_fAlpha)
{
    static int32_t s_nLastLogged = -1;
    // Only a change of first text is logged, so a text drawn on many frames in a row gives one
    // line.
    if (p_nFirstText != s_nLastLogged)
    {
        s_nLastLogged = p_nFirstText;
        LogPrint("Help text %d shown (%d line(s), %s)\n", p_nFirstText, p_nLineCount,
                 GetGameText(static_cast<uint32_t>(p_nFirstText)) != nullptr ? "found" : "missing");
    }
    const float a = std::clamp(p_fAlpha, 0.0f, 1.0f);
    const float fCentreX = 640.0f;
    // The fade goes in the top byte: at 0.5 the text gets alpha 127 and the panel, at three
    // quarters of that, 95. Without the clamp, a value above 1 would overflow the byte.
    const uint32_t nText = (static_cast<uint32_t>(255.0f * a) << 24) | 0x7F7F7Fu;
    const uint32_t nPanel = (static_cast<uint32_t>(0.75f * 255.0f * a) << 24) | 0x541810u;
    const uint32_t nIcon = (static_cast<uint32_t>(255.0f * a) << 24) | 0x808080u;
    // The panel scale divides by these sizes, so they are kept at 1 or more.
    const float fRegionW = std::max(1.0f, GetSpriteRegionWidth(0));
    const float fRegionH = std::max(1.0f, GetSpriteRegionHeight(0));
    bool bIconDone = !p_bWithIcon;
    for (int32_t i = 0; i < p_nLineCount; ++i)
    {
        const TextCode* pText = GetGameText(static_cast<uint32_t>(p_nFirstText + i));
        // A missing or empty line is skipped but keeps its place, because the height below is
        // worked out from i.
        if (pText == nullptr || pText[0] == 0)
            continue;
        float w = 0.0f;
        float h = 0.0f;
        MeasureHudText(pText, 20.0f, w, h);
        // Lines are spaced by their own height plus 3: with h = 20 and p_fY = 100, they start at
        // 90, 113 and 136.
        const float y = p_fY - h * 0.5f + static_cast<float>(i) * (h + 3.0f);
        // Panels on the wide screen's space, as the text is.
        DrawSpriteCentredWide(fCentreX, y + h * 0.5f + 3.0f, 0, (w + 20.0f) / fRegionW, (h + 3.0f) / fRegionH,
                              nPanel, true, 0, 8, false);
        DrawHudText(pText, fCentreX - w * 0.5f, y, 20.0f, nText, 0, 8, 0.0f, 0xFF000000u);
        if (!bIconDone)
        {
            bIconDone = true;
            SSpriteRegion Icon{0x102A2, 0.0078125f, 0.0f, 1.0f, 1.0f};
            DrawSpriteCentredWide(fCentreX + w * 0.5f + 25.0f, y + h * 0.5f, &Icon, 0.5f, 0.5f, nIcon, true, 0, 8,
                                  false);
        }
    }
}

bool PlayerHasItem(CInstance_Game& p_rPlayer, int32_t p_nItem)
{
    CPersonnage* p = AsPersonnage(p_rPlayer);
    CInventory* pInventory = p != nullptr ? p->GetWeapons().GetInventory() : nullptr;
    // The sign test comes before the lookup, so a negative item number is never searched for.
    return pInventory != nullptr && p_nItem >= 0 && pInventory->FindItem(p_nItem) >= 0;
}

void OfferLadder(CInstance_Game& p_rPlayer, CLadder& p_rLadder, float p_fDistanceSq)
{
    CPersonnage* p = AsPersonnage(p_rPlayer);
    if (p == nullptr)
        return;
    // The ladder is only proposed here, with the squared distance passed along. The block below
    // takes it at once when the run option is on, for player 0 alone and only while nothing else
    // holds that player.
    p->ProposeControl(kLadderControlType, static_cast<int32_t>(p_rLadder.m_nId), p_fDistanceSq);
    if (g_bLadderUse && GetPersonnage(0) == p && !p->IsAttachedToControl())
        p_rLadder.TakeControl(&p_rPlayer, kLadderControlType);
}

float PlayClimb(CInstance_Game& p_rCharacter, bool p_bLooped)
{
    // The player's bank has no climb animation yet: the climb takes the
    // ladder's height at a steady speed.
    (void)p_rCharacter;
    // Only the one-shot climb gets a length; a looped request returns 0.
    if (p_bLooped)
        return 0.0f;
    // The ladder is found by walking all game instances for the one holding this character. A
    // 600-unit ladder takes 600 / 200 = 3 s, and a 50-unit one is raised from 0.25 to 0.5 s. With
    // no such ladder the answer is 1 s.
    for (CInstance_Game* p = GetFirstGameInstance(); p != nullptr; p = p->GetNextGameInstance())
        if (auto* pLadder = dynamic_cast<CLadder*>(p))
            if (pLadder->m_pCharacter == &p_rCharacter)
                return std::max(0.5f, std::fabs(pLadder->m_vTop.y - pLadder->m_vBottom.y) / kLadderClimbSpeed);
    return 1.0f;
}

bool InWrongPlace(const SVector3& p_rPoint)
{
    return CWrongPlace::IsInWrongPlace(p_rPoint);
}
} // namespace

void InstallPlacedObjectHooks()
{
    static bool s_bRegistered = false;
    // The helpers are registered once per run, while the hooks below are simply assigned again on
    // each call.
    if (!s_bRegistered)
    {
        s_bRegistered = true;
        RegisterPlacedHelpers();
    }
    SPlacedObjectHooks& h = GetPlacedObjectHooks();
    h.m_fnPlayerHasItem = &PlayerHasItem;
    h.m_fnLevelIndex = [] { return EnvLevelIndex(); };
    h.m_fnDrawGlowQuad = &DrawGlowQuad;
    h.m_fnDrawCenteredTextLines = &DrawCenteredLines;
    // Noon is the answer while there is no day and night clock.
    h.m_fnHour = [] { return g_pDayNightClock != nullptr ? g_pDayNightClock->GetHour() : 12.0f; };
    h.m_fnCameraTarget = [](SVector3* p_pOut)
    {
        // On false the output is left unwritten, so the caller must check the result before using
        // it.
        if (g_pLevelSession == nullptr)
            return false;
        *p_pOut = *g_pLevelSession->GetGameCamera().GetTargetPointer();
        return true;
    };
    h.m_fnAddController = &OfferLadder;
    h.m_fnAttachToControl = [](CInstance_Game& p_rCharacter, int32_t p_nKind, CInstance_Game* p_pControl)
    {
        CPersonnage* p = AsPersonnage(p_rCharacter);
        return p != nullptr && p->AttachToControl(p_nKind, p_pControl);
    };
    h.m_fnDetachFromControl = [](CInstance_Game& p_rCharacter)
    {
        if (CPersonnage* p = AsPersonnage(p_rCharacter))
            p->DetachFromControl();
    };
    h.m_fnSetCharacterPosition = [](CInstance_Game& p_rCharacter, const SVector3& p_rPoint)
    {
        // A player moves through its own method; any other character just has its position field
        // overwritten.
        if (CPersonnage* p = AsPersonnage(p_rCharacter))
            p->SetPosition(p_rPoint, true);
        else
            p_rCharacter.m_vPosition = p_rPoint;
    };
    h.m_fnTurnTowards = [](CInstance_Game& p_rCharacter, const SVector3& p_rPoint)
    {
        if (CPersonnage* p = AsPersonnage(p_rCharacter))
            p->TurnTowards(p_rPoint, 0.01f, 10.0f, 0);
    };
    h.m_fnPlayClimb = &PlayClimb;
    h.m_fnIsCharacterLocal = [](CInstance_Game& p_rCharacter)
    {
        CPersonnage* p = AsPersonnage(p_rCharacter);
        // Characters that are not players count as local.
        return p == nullptr || p->IsLocallyOwned();
    };
    GetPersoWorldHooks().m_pfnInWrongPlace = &InWrongPlace;
    InstallPlayerHandsHooks();
    InstallExitAndSheetHooks();
    // The tutorial actions that the stations and props see done.
    GetResourceGeneratorHooks().m_fnTutorialActionDone = &CTutoAction::SetActionDone;
    GetPropServices().m_fnTutorialActionDone = &CTutoAction::SetActionDone;
}

void SetLandingPointKey(int32_t p_nKey)
{
    g_nLandingPointKey = p_nKey;
}

int32_t GetLandingPointKey()
{
    return g_nLandingPointKey;
}

void PlacePlayersAtLandingPoint()
{
    // This comes before the key test on purpose of order: the blockers are disabled even when no
    // landing point is chosen.
    CCollision_Pathfinding::DisableAll();
    if (g_nLandingPointKey < 0)
        return;
    SVector3 vAt{0, 0, 0};
    SVector3 vFacing{0, 0, 1};
    // An unknown key leaves the players where they are.
    if (!FindLandingPoint(g_nLandingPointKey, &vAt, &vFacing))
        return;
    // Every player gets the same point and facing; empty player slots are skipped.
    for (int32_t i = 0; i < GetPersonnageCount(); ++i)
        if (CPersonnage* p = GetPersonnage(i))
        {
            p->SetPosition(vAt, false);
            p->SetMoveDirection(vFacing);
            LogPrint("Player %d put at landing point %d (%.0f, %.0f, %.0f)\n", i, g_nLandingPointKey, double(vAt.x),
                     double(vAt.y), double(vAt.z));
        }
}

void SetLadderUseStandIn(bool p_bOn)
{
    g_bLadderUse = p_bOn;
}

void SetRunScriptVariable(int32_t p_nVariable)
{
    g_nRunScriptVariable = p_nVariable;
}

void WriteRunScriptVariable()
{
    // Only arms the write. A negative number also disarms one still pending from an earlier level.
    g_bRunScriptVariablePending = g_nRunScriptVariable >= 0;
}

void UpdateRunScriptVariable()
{
    // Written once the level plays: the script machine drops what it is told
    // while the level is still loading.
    if (!g_bRunScriptVariablePending || g_pLevelSession == nullptr || g_pLevelSession->GetState() != 1)
        return;
    // Cleared before the write, so each arming gives one write however many frames follow.
    g_bRunScriptVariablePending = false;
    LogPrint("Script variable %d set to 1 at the level's start\n", g_nRunScriptVariable);
    // Written as a script's own write: the watching blocks wake.
    ZunScript::WriteVariable(static_cast<uint32_t>(g_nRunScriptVariable), 1);
}
