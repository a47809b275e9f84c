// What level objects ask of the rest of the game: the error box, quest
// states, sounds, camera shakes, the time scale, splashes, the gain-text
// draw and a few character answers. The defaults call the engine where it
// exists; the main game binds the ones it owns at start-up, and the tests
// put recorders in their place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/vector3.h"

class CInstance_Game;

// One sound to play. A 3D sound follows the instance (world id, -1 none);
// a 2D sound has a pan instead.
struct SGameSoundRequest
{
    bool m_b3D = true;
    int32_t m_nSoundId = -1;
    uint32_t m_nOwnerId = 0xFFFFFFFFu;
    float m_fVolume = 1.0f;
    float m_fPitch = 1.0f;
    float m_fPan = 0.0f;
    float m_fReferenceDistance = 200.0f;
    float m_fRolloff = 1.5f;
};

// The "+N" over an object, ready to draw: the text, where its centre is on
// the 1280 x 720 screen, and its colour (grey with the alpha on top).
struct SGainTextDraw
{
    std::u16string m_sText;
    int32_t m_nValue = 0;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    uint32_t m_nColour = 0;
    uint32_t m_nFont = 0x30000;
    float m_fHeight = 12.0f;
    float m_fSize = 0.08f;
};

struct SLevelObjectServices
{
    // The level designers' reports (the error box, then the game goes on).
    std::function<void(const std::string&)> m_fnReport;
    // A quest's state (2 = done).
    std::function<int32_t(int32_t)> m_fnQuestState;
    std::function<bool()> m_fnIsStoryLevel;
    std::function<void(const SGameSoundRequest&)> m_fnPlaySound;
    std::function<void(int32_t, float, float)> m_fnCameraShake;
    std::function<void(float)> m_fnSetTimeScale;
    std::function<void(const SVector3&)> m_fnSplash;
    std::function<void(const SGainTextDraw&)> m_fnDrawGainText;
    // Whether a level save was restored during this frame.
    std::function<bool()> m_fnSaveRestoredThisFrame;
    // Characters: standing on the special ground material, footstep dust.
    std::function<bool(CInstance_Game&)> m_fnIsOnSpecialMaterial;
    std::function<void(CInstance_Game&, int32_t)> m_fnFootDust;
    // A world point into view 0 (1280 x 720 screen); false when behind.
    std::function<bool(const SVector3&, float*, float*)> m_fnProjectToScreen;
    // A world point into view 0's 640 x 480 virtual screen; false behind.
    std::function<bool(const SVector3&, float*, float*)> m_fnProjectToVirtualScreen;
    // Camera 0's eye and forward axis.
    std::function<bool(SVector3*, SVector3*)> m_fnCameraFrame;
    // Whether this machine decides shared state (the host, or no network game).
    std::function<bool()> m_fnIsHostOrOffline;
};

SLevelObjectServices& GetLevelObjectServices();
// Back to the engine defaults.
void ResetLevelObjectServices();

// Whether this machine decides shared state: the services' answer, else
// the network layer's.
bool LevelObjectsDecideHere();
// The game clock's step of this frame (0 without a clock).
float LevelObjectFrameTime();

// Reports through the services (printf form).
void LevelObjectReport(const char* p_szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
