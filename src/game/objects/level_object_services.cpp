/*
 * Gives the level objects one replaceable table of functions for sound, camera, reports and
 * network role. The table fills itself with defaults on first access; callers override single
 * entries through the reference from GetLevelObjectServices, and ResetLevelObjectServices discards
 * those overrides. The helpers at the end read the table, the game clock or the network state.
 */
#include "game/objects/level_object_services.h"

#include <cstdarg>
#include <cstdio>

#include "media/play_sound.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "scene/camera/cameras.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

namespace
{
SLevelObjectServices g_Services;
bool g_bServicesSet = false;

// A 2D request uses the pan and ignores distance and roll-off; a 3D one does the reverse. If the
// owner id finds no instance, a null position is passed instead of the origin.
void PlayDefault(const SGameSoundRequest& p_rRequest)
{
    if (!p_rRequest.m_b3D)
    {
        PlayGameSound2D(p_rRequest.m_nSoundId, p_rRequest.m_fVolume, p_rRequest.m_fPan, p_rRequest.m_fPitch);
        return;
    }
    // The sound starts where its instance stands.
    const CVantorInstance* pOwner =
        g_pVantorWorld != nullptr ? g_pVantorWorld->GetInstance(p_rRequest.m_nOwnerId) : nullptr;
    float afPosition[3] = {0, 0, 0};
    if (pOwner != nullptr)
    {
        afPosition[0] = pOwner->m_vPosition.x;
        afPosition[1] = pOwner->m_vPosition.y;
        afPosition[2] = pOwner->m_vPosition.z;
    }
    PlayGameSound3D(p_rRequest.m_nSoundId, nullptr, p_rRequest.m_fVolume, p_rRequest.m_fPitch,
                    pOwner != nullptr ? afPosition : nullptr, p_rRequest.m_fReferenceDistance, p_rRequest.m_fRolloff);
}

// Assigning a fresh table first drops every earlier override, including entries that get no
// default below.
void SetDefaults(SLevelObjectServices& p_rServices)
{
    p_rServices = SLevelObjectServices();
    p_rServices.m_fnReport = [](const std::string& p_sText)
    {
        LogPrint("%s\n", p_sText.c_str());
        ErrorBox("%s", p_sText.c_str());
    };
    // No quest is done until the quest table exists.
    p_rServices.m_fnQuestState = [](int32_t) { return 0; };
    p_rServices.m_fnIsStoryLevel = [] { return false; };
    p_rServices.m_fnPlaySound = &PlayDefault;
    p_rServices.m_fnCameraShake = [](int32_t p_nView, float p_fDuration, float p_fStrength)
    { StartCameraShake(p_nView, p_fDuration, p_fStrength); };
    p_rServices.m_fnSetTimeScale = [](float) {};
    p_rServices.m_fnSplash = [](const SVector3&) {};
    p_rServices.m_fnDrawGainText = [](const SGainTextDraw&) {};
    p_rServices.m_fnSaveRestoredThisFrame = [] { return false; };
    p_rServices.m_fnIsOnSpecialMaterial = [](CInstance_Game&) { return false; };
    p_rServices.m_fnFootDust = [](CInstance_Game&, int32_t) {};
    // Scales the view fractions to a 1280 by 720 screen: 0.5 and 0.5 become 640 and 360. On
    // failure no scaling is applied.
    p_rServices.m_fnProjectToScreen = [](const SVector3& p_rPoint, float* p_pX, float* p_pY)
    {
        if (!ProjectToView(0, p_rPoint, p_pX, p_pY))
            return false;
        *p_pX *= 1280.0f;
        *p_pY *= 720.0f;
        return true;
    };
    p_rServices.m_fnProjectToVirtualScreen = [](const SVector3& p_rPoint, float* p_pX, float* p_pY)
    { return ProjectToVirtualScreen(0, p_rPoint, p_pX, p_pY); };
    // The forward vector is the third group of three floats in the rotation. Without an active
    // camera neither output is written.
    p_rServices.m_fnCameraFrame = [](SVector3* p_pEye, SVector3* p_pForward)
    {
        if (GetActiveCamera(0) == nullptr)
            return false;
        GetActiveCameraPosition(0, p_pEye);
        float afRotation[9];
        GetActiveCameraRotation(0, afRotation);
        *p_pForward = {afRotation[6], afRotation[7], afRotation[8]};
        return true;
    };
    p_rServices.m_fnIsHostOrOffline = [] { return Network::IsHostOrOffline(); };
}
} // namespace

// Defaults are filled in only once, so overrides made through the reference survive later calls.
SLevelObjectServices& GetLevelObjectServices()
{
    if (!g_bServicesSet)
    {
        SetDefaults(g_Services);
        g_bServicesSet = true;
    }
    return g_Services;
}

void ResetLevelObjectServices()
{
    SetDefaults(g_Services);
    // Marks the table as filled; otherwise the next access would run the defaults again over new
    // overrides.
    g_bServicesSet = true;
}

// An entry that was set to empty falls back to the network state directly.
bool LevelObjectsDecideHere()
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    return s.m_fnIsHostOrOffline ? s.m_fnIsHostOrOffline() : Network::IsHostOrOffline();
}

// Without a clock the step is 0, so time-based movement stands still.
float LevelObjectFrameTime() { return g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f; }

// Text beyond 1023 characters is cut off, as the buffer also holds the terminator. An empty report
// entry drops the message.
void LevelObjectReport(const char* p_szFormat, ...)
{
    char szText[1024];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    SLevelObjectServices& rServices = GetLevelObjectServices();
    if (rServices.m_fnReport)
        rServices.m_fnReport(szText);
}
