#pragma once

// A sheet of ground fog over story levels on some nights: each story level
// has a table of 55 days giving the night's window and the fog density; the
// fog fades in and out over the first and last hour and a half of its window
// and thins with rain. Drawn as one large horizontal quad with the volume-fog
// technique.

#include <cstdint>
#include <vector>

struct STechniqueItem;

struct SNightFogDay
{
    float m_fStartHour;
    float m_fEndHour;
    int32_t m_nDensityPercent;
    int32_t m_nBaseHeight;
    int32_t m_nHeightSpan;
    int32_t m_nGrey;
};
constexpr int32_t kNightFogDays = 55;

// The table of a level index.
const SNightFogDay* GetNightFogTable(int32_t p_nLevelIndex);

class CFogOverride
{
  public:
    CFogOverride();
    ~CFogOverride();
    CFogOverride(const CFogOverride&) = delete;
    CFogOverride& operator=(const CFogOverride&) = delete;

    void Update();
    void Refresh();
    void Draw();

    float m_fDensity = 0.0f;
    float m_fWeight = 0.0f;
    float m_fBaseHeight = 0.0f;
    float m_fHeightSpan = 100.0f;
    int32_t m_nGrey = 255;
    bool m_bReported = false; // the fog's start was logged (cleared when it ends)
    // The engine texture of the level's volume-fog density (-1: none).
    int32_t m_nNoiseTexture = -1;
};
extern CFogOverride* g_pFogOverride;

// The volume-fog density: kVolumeFogNoiseSide cubed bytes, x fastest, wrapping
// on every axis, between 0.35 and 1 (x 255).
constexpr int32_t kVolumeFogNoiseSide = 32;
void MakeVolumeFogNoise(std::vector<uint8_t>& p_rTexels);

// The quad as it is handed to the drawing: four corners (x, y, z), colour
// (ARGB), and the weight given to the volume-fog colours. Null (the game's
// drawing): the quad goes on the draw list with the "VolumeFog" material
// type's technique chain (QueueNightFogQuad).
using PFN_NightFogDraw = void (*)(const float p_aafCorners[4][3], uint32_t p_nColor, float p_fWeight,
                                  float p_fHeightSpan);
void SetNightFogDraw(PFN_NightFogDraw p_pfnDraw);

// The values the volume-fog technique reads from the quad's item: height
// ramp texture, height span, colours (white at the weight's alpha), noise
// size and speeds, alpha exponent, blend and depth fade.
void FillNightFogValues(STechniqueItem& p_rItem, float p_fWeight, float p_fHeightSpan);
// Queues the quad as one item of list 7 drawn by the "VolumeFog" chain,
// sorted at the camera of view 0; false when there is no draw list, the
// frame pool or the vertex buffer has no room, or the chain is missing.
bool QueueNightFogQuad(const float p_aafCorners[4][3], uint32_t p_nColor, float p_fWeight, float p_fHeightSpan);

void CreateFogOverride();
void UpdateFogOverride();
void DestroyFogOverride();
