#pragma once

// Four small model techniques.
//   DeformExplosionTechnique / DeformWallShieldTechnique (material types
//     "DeformExplosion", "DeformWallShield"): draw screen-deformation shapes
//     into the deform map (screen-deform lists 25 and 26). The texture of the
//     deform-texture slot (-1: the engine's default texture) goes to
//     DIFFUSEMAP (explosion) or as a bitmap to sampler 0 (shield); alpha
//     blending; vertex c0-c3 view-projection (+ c4 the part's AMBIENT for
//     the explosion); pixel c0 = (engine time, the item's transparency type,
//     1 when the slot holds a texture, else 0 and the shape at full strength).
//     Shader loads are not checked.
//   NormalFromEyeTechnique (first of "LevelDesign"): plain shading by the
//     angle to the camera; "NormalFromEyeNoDiffuse" for parts without a
//     diffuse map. Vertex c0-c9 the model block with c4 the item colour x the
//     TRANSPARENT colour (when not black) x DIFFUSE (without a map), bones
//     from c10; pixel c0 the camera. No render state changed.
//   TurretViewTechnique: a turret's view area added onto the scene (list 7)
//     where the stencil has no bit 2; sampler 0 the frame's depth; vertex
//     c0-c3 view-projection; pixel c0-c3 inverse view-projection, c4 = (first
//     point, 150), c5 = (second point, angle), c6 = (range, half texel).

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

int32_t DeformExplosionTechnique(STechniqueContext* p_pContext);
int32_t DeformWallShieldTechnique(STechniqueContext* p_pContext);
int32_t NormalFromEyeTechnique(STechniqueContext* p_pContext);
int32_t TurretViewTechnique(STechniqueContext* p_pContext);

// The deform-texture slot (a texture handle; -1 = the default texture).
void SetDeformTexture(int32_t p_nTexture);
int32_t GetDeformTexture();

// Per-item game semantics of the turret view.
constexpr int32_t e_GameSemantic_TurretPoint1 = 171;
constexpr int32_t e_GameSemantic_TurretPoint2 = 172;
constexpr int32_t e_GameSemantic_TurretHeight = 173;
constexpr int32_t e_GameSemantic_TurretRange = 174;
constexpr int32_t e_GameSemantic_TurretAngle = 175;
