#pragma once

// The game's shader semantics, registered after the engine's own: game
// semantic n is g_nFirstGameSemantic + n. Material files find them by name;
// the techniques read them for the item they draw.

#include <cstdint>

#include "render/engine/shader_semantics.h"

// First id of the game's list (-1 until it is registered).
extern int32_t g_nFirstGameSemantic;

// Relative numbers of the game semantics the techniques read.
enum EGameSemantic : int32_t
{
    e_GameSemantic_Ambient = 0,
    e_GameSemantic_Diffuse = 1,
    e_GameSemantic_Specular = 2,
    e_GameSemantic_Transparent = 5,
    e_GameSemantic_Shininess = 7,
    e_GameSemantic_DiffuseMap = 19,
    e_GameSemantic_ModulateMap = 25,
    e_GameSemantic_NormalMap = 26,
    e_GameSemantic_DiffuseMap2 = 32,
    e_GameSemantic_DiffuseMap3 = 33,
    e_GameSemantic_DiffuseMap4 = 34,
    e_GameSemantic_NormalMap2 = 38,
    e_GameSemantic_NormalMap3 = 39,
    e_GameSemantic_NormalMap4 = 40,
    e_GameSemantic_DeformMap = 41,
    e_GameSemantic_PassInput0 = 42,
    e_GameSemantic_PassInput1 = 43,
    e_GameSemantic_PassInput2 = 44,
    e_GameSemantic_PassInput3 = 45,
    e_GameSemantic_PassOutput = 46,
    e_GameSemantic_EnvMap = 83,
    e_GameSemantic_SceneAmbient = 84,
    e_GameSemantic_WaterFirst = 91,     // 91-118: the water's waves, bumps, flow and colours
    e_GameSemantic_WaterOverwriteMask = 119,
    e_GameSemantic_SwampColor = 120,
    e_GameSemantic_Teleport122 = 122,
    e_GameSemantic_Teleport123 = 123,
    e_GameSemantic_Teleport124 = 124,
    e_GameSemantic_DaridLightPercent = 127,
    e_GameSemantic_DaridLightColor = 128,
    e_GameSemantic_DaridLightBloomPercent = 129,
    e_GameSemantic_Selected = 125,
    e_GameSemantic_SelectionDepth = 126,
    e_GameSemantic_ScrollU = 133,
    e_GameSemantic_ScrollV = 134,
    e_GameSemantic_TextureSize = 135,   // 135-140: the flip-book's values
    e_GameSemantic_Silhouette = 147,
    e_GameSemantic_DecalValues = 148,
    e_GameSemantic_DecalMatrix = 149,
    e_GameSemantic_ZFadeDistance = 150,
    e_GameSemantic_RainOrigin = 152,
    e_GameSemantic_VolumeFogTexture3D = 154,
    e_GameSemantic_VolumeFogTextureHeight = 155,
    e_GameSemantic_VolumeFogHeight = 156,   // 156-164: the volume fog's values
    e_GameSemantic_LavaLayer1Speed = 165,   // 165-168: the lava's speeds and deform factor
    e_GameSemantic_Highlight = 151
};

// The game semantics defined in one run: ids 0-49, the light items' 67-81,
// then the later ones the frame's passes and the special materials read.
constexpr int32_t kGameSemanticDefined = 50;
// The full size of the game's list.
constexpr int32_t kGameSemanticCount = 179;

class SSemanticListGameSemantics : public SarvelEngine::CSemanticNameTableList
{
  public:
    // Registers the list (once) and defines its semantics.
    void Define() override;
    void Register() { Define(); }

  protected:
    const SarvelEngine::SSemanticName* GetNameTable() const override;
};

// Registers the game's list once per process; later calls do nothing.
void RegisterGameSemantics();
// Absolute id of game semantic n (-1 while the list is not registered).
int32_t GameSemantic(int32_t p_nRelative);
