// The change of axes and units made once on every imported scene, before
// anything is written.
//
// glTF (and OBJ) sources are y-up, right-handed, in metres, and a figure faces
// +z. The engine's world is y-up and left-handed (view space as Direct3D's),
// in units of about a centimetre, and a character faces +z. Each output
// format holds one of two frames:
//   - mesh files (.msh) and animation stores (.big) hold the modelling tool's
//     frame: z up, the model facing -y, the figure's right on +x. A game
//     render instance turns that frame into the world's (rows of its
//     rotation: side, backward, up; a walking character's second row is
//     minus the way it walks), so (x, y, z) of the source becomes
//     100 (-x, -z, y);
//   - level model stores (.mb2/.ins) hold the world's frame directly:
//     100 (-x, y, z).
// Both changes are mirror images (the source is right-handed, the engine
// left-handed), so a triangle wound counter-clockwise seen from outside in
// the source is wound the engine's way (clockwise seen from outside, the
// plane from the reversed cross product facing out) without reordering its
// indices: drawing and front-face queries both see the outside.
#pragma once

struct aiScene;

enum class EModelAxes
{
    e_MeshFile,   // 100 (-x, -z, y): z up, facing -y
    e_LevelModel, // 100 (-x, y, z): y up, facing +z
};

constexpr float kModelUnitsPerMetre = 100.0f;

// Positions, normals, node placements, bone offsets and animation keys of
// the scene, converted in place.
void ConvertSceneAxes(aiScene& p_rScene, EModelAxes p_eAxes);

// The outward plane (nx, ny, nz, d) of a converted triangle a, b, c:
// normal = (c - a) x (b - a), normalised; a zero normal for a degenerate one.
void OutwardPlane(const float* a, const float* b, const float* c, float* p_afPlane);
