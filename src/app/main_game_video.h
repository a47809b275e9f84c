// Full-screen video playback of the main game: the video path table, the
// picture quad and the services a video's follow-up calls.
#pragma once

#include <cstdint>
#include <string>

class CVantorVideoLibav;

constexpr int32_t kVideoPathCount = 17;
constexpr int32_t kVideoSkipGoal = 19;
constexpr int32_t kVideoSkipGuardFrames = 60;
constexpr float kVideoSkipFade = 0.7f;
constexpr float kPrologueBlackTime = 0.5f;
// The overhang of the picture on a 4:3 display (a sixth of the width each side).
constexpr float kVideoOverhang43 = 0.16666663f;

// The table's row, relative to the data root ("/../../Video/...").
const char* GetVideoPathRow(int32_t p_nIndex);
// The relative path of a video: row 0 takes the counter, row 4 the variant.
std::string MakeVideoPath(int32_t p_nIndex, int32_t p_nCounter, int32_t p_nVariant);
// Whether player 0 may skip the video.
bool IsVideoSkippable(int32_t p_nIndex);
// Videos drawn without the extra black fills of the open and of a missing picture.
bool IsVideoWithoutExtraFill(int32_t p_nIndex);

// The picture quad: four corners in back-buffer fractions around the
// centre, texture coordinates and one colour (0x808080 with the faded alpha).
struct SVideoQuad
{
    float m_afX[4] = {};
    float m_afY[4] = {};
    float m_afU[4] = {};
    float m_afV[4] = {};
    uint32_t m_nColor = 0;
};
// Alpha of the fade-in: target x time / length while time < length, else target (0..255, rounded).
uint32_t ComputeVideoAlpha(float p_fFadeTime, float p_fFadeLength, float p_fFadeTarget);
void BuildVideoQuad(int p_nAspectClass, float p_fBackWidth, float p_fBackHeight, uint32_t p_nAlpha,
                    SVideoQuad* p_pQuad);

// What the video flow calls of the menus, the level flow, the online layer
// and the 2D layer. Each has a stand-in that logs; the owners of those
// services replace them.
struct SVideoServices
{
    void (*m_pfnDrawFill)(uint32_t p_nColor) = nullptr;
    void (*m_pfnDrawQuad)(const SVideoQuad& p_rQuad, int32_t p_nTexture) = nullptr;
    void (*m_pfnStartFadeIn)(float p_fSeconds) = nullptr;
    void (*m_pfnReturnToMenuScene)() = nullptr;
    void (*m_pfnOpenMenu)(int32_t p_nMenu) = nullptr;
    void (*m_pfnUnlockAchievement)(int32_t p_nId) = nullptr;
    // The end-of-story level change: the menu level with the credits.
    void (*m_pfnCreditsLevelChange)() = nullptr;
    void (*m_pfnShowChallengeResults)() = nullptr;
    int32_t (*m_pfnDifficulty)() = nullptr;
    // Player 0 just pressed the skip goal (the pad manager's).
    bool (*m_pfnSkipPressed)() = nullptr;
};
SVideoServices& GetVideoServices();
// Back to the logging stand-ins.
void ResetVideoServices();
// The running game's services: the picture and fills on the draw list, the
// main game's fade-in, menus and challenge results.
void BindGameVideoServices();
