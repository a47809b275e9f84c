// A level described in text (TOML): shapes that make the world's faces
// (polygons, boxes, ramps, height fields), the cell options, paths and placed
// instances. Turned into the world's files by the level tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/instances/instance_files.h"
#include "scene/model/model_store_file.h"
#include "scene/objects/polyline.h"
#include "scene/world/light_system.h"
#include "scene/world/room_links.h"
#include "scene/world/world_builder.h"

struct SLevelPath
{
    std::string m_sName;
    bool m_bLooped = true;
    std::vector<SVector3> m_avPoints;
};

struct SLevelInstance
{
    uint32_t m_nId = 0;
    std::string m_sKind; // "object" or "camera"
    SVector3 m_vPosition = {0, 0, 0};
    std::string m_sPath; // a path name, or empty
    std::string m_sModel; // a model name, or empty (objects without a model are not written)
    float m_fYaw = 0.0f;  // degrees about +y
    std::vector<uint32_t> m_anVolumes; // volume script ids
};

// A model of the level's model store, made of shape primitives.
struct SLevelModelSource
{
    std::string m_sName;
    std::string m_sShape; // "door" or "box"
    SVector3 m_vSize = {100, 100, 100}; // door: width, height; box: full size
    bool m_bCollision = true;           // box: a collision node (else drawable)
    float m_fSeconds = 1.0f;            // door: opening time
    float m_fDegrees = 90.0f;           // door: opening yaw
    std::vector<int32_t> m_anMaterials; // drawn parts (empty: not drawn)
};

// A placed point light of the level's light file.
struct SLevelLight
{
    uint32_t m_nId = 0;
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vColour = {1, 1, 1};
    float m_fRange = 0.0f; // below 1: unlimited (10000)
};

// A room link: while a view point is inside the room's volume, the target
// (an instance) is shown (type 0) or hidden (type 3), or the target's zone is
// shown (1, 2) or hidden (4).
struct SLevelRoomLink
{
    uint32_t m_nRoom = 0;
    uint32_t m_nTarget = 0;
    int32_t m_nType = 0;
};

// A sheltered rectangle of the ground map (x and z from the min to the max
// corner): texels whose centre lies inside take the value (80 or more
// shelters the place from toxic clouds).
struct SLevelShelter
{
    float m_fMinX = 0.0f, m_fMinZ = 0.0f, m_fMaxX = 0.0f, m_fMaxZ = 0.0f;
    int32_t m_nValue = 255;
};

// A static scenery instance of the ".cin" file: a mesh file placed in the
// world (the mesh is found through the level's mesh folders at load).
struct SLevelScenery
{
    std::string m_sMesh;
    uint32_t m_nId = 0;
    SVector3 m_vPosition = {0, 0, 0};
    float m_fYaw = 0.0f; // degrees about +y
    SVector3 m_vScale = {1, 1, 1};
    std::vector<uint32_t> m_anScripts;
};

// An engine light: in ".li2" when it has no id ("point" type 3, "spot" type
// 5), in ".cli" as a world instance light when it has one (a point). It
// reaches "far" (the first range, its light volume's radius) and fades from
// "near" (the second range).
struct SLevelLamp
{
    std::string m_sName;
    std::string m_sType = "point";
    uint32_t m_nId = 0; // 0: an engine light of ".li2"
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vColour = {1, 1, 1};
    SVector3 m_vDirection = {0, -1, 0}; // spot: where it shines
    float m_fNear = 0.0f, m_fFar = 1000.0f; // ranges
    float m_fInner = 20.0f, m_fOuter = 35.0f; // spot angles, degrees
    float m_fIntensity = 1.0f;
    // A spot's projected texture (a path the level load finds, as a texture
    // of the level's bundle); empty: a spot without one.
    std::string m_sTexture;
};

// A texture of the level's bundle (".dds.mcc"): a plain or chequered DDS
// made by the tool, stored under its path.
struct SLevelTexture
{
    std::string m_sPath;
    uint32_t m_nWidth = 64, m_nHeight = 64;
    SVector3 m_vColour = {1, 1, 1};
    SVector3 m_vColour2 = {1, 1, 1};
    uint32_t m_nChecker = 0; // square side in texels (0: plain)
    // The level material's type ("" none: the game's default "Diffuse"),
    // written as the material file "<base>_<index>.mat".
    std::string m_sType;
};

struct SLevelSource
{
    SWorldBuildOptions m_oOptions;
    CWorldBuilder m_oBuilder;
    std::vector<SLevelPath> m_aPaths;
    std::vector<SLevelInstance> m_aInstances;
    std::vector<SLevelModelSource> m_aModels;
    std::vector<SLevelLight> m_aLights;
    std::vector<SLevelRoomLink> m_aRoomLinks;
    std::vector<SLevelShelter> m_aShelters;
    std::vector<SLevelScenery> m_aScenery;
    SVector3 m_vAmbient = {0.2f, 0.2f, 0.2f};
    std::vector<SLevelLamp> m_aLamps;
    std::vector<SLevelTexture> m_aTextures;

    // The polyline of a named path (points in order, looped or not).
    bool GetPolyline(const std::string& p_sName, SPolyline& p_rOut) const;
};

// Parses the text. False with "name:line: message" on the first error.
bool ParseLevelSource(const std::string& p_sText, const std::string& p_sName, SLevelSource& p_rOut,
                      std::string& p_rError);
bool ParseLevelSourceFile(const std::string& p_sPath, SLevelSource& p_rOut, std::string& p_rError);

// Builds and writes "<base>.gel" and "<base>.vis", the model store
// "<base>.mb2", "<base>.ins" and "<base>.col" (empty when the level has no
// models), the lights "<base>.lit" and the room links "<base>.rlk", the
// scenery "<base>.cin" and "<base>.cli", the engine lights "<base>.li2" and
// the texture bundle "<base>.dds.mcc", the static scenery "<base>.std",
// the texture bank "<base>.mat" (group i: the i-th texture) and the ground
// map "<base>.gmp". False with the reason.
bool WriteLevelWorld(const SLevelSource& p_rSource, const std::string& p_sBase, std::string& p_rError);

// The model store of the level's models and instances; the static
// references go to the world's collision cells that hold each collision
// model's position.
bool BuildLevelModelStore(const SLevelSource& p_rSource, const SWorldGeometryFile& p_rWorld, SMeshBlockFile& p_rBlocks,
                          SInsFile& p_rIns, std::vector<std::vector<uint32_t>>& p_rStatic, std::string& p_rError);

// The level's light file and room-link file contents.
SLightFile BuildLevelLights(const SLevelSource& p_rSource);
std::vector<SRoomLinkFileEntry> BuildLevelRoomLinks(const SLevelSource& p_rSource);
// The ground map's 256 x 256 values ("<base>.gmp"): 0 but in the shelters,
// the map centred on the origin with a half extent of 4000.
std::vector<uint8_t> BuildLevelGroundMap(const SLevelSource& p_rSource);

// The scenery, instance-light and engine-light files, and the bundle's bytes.
SCinFile BuildLevelScenery(const SLevelSource& p_rSource);
SCliFile BuildLevelInstanceLights(const SLevelSource& p_rSource);
SLi2File BuildLevelEngineLights(const SLevelSource& p_rSource);
// The world's faces as the static scenery stream ("<base>.std"): one mesh,
// one part per face material (its texture group), each face fanned into
// strips of one triangle, texture coordinates projected along the face's
// main axis (one repeat every 100 units), a stored colour per material.
std::vector<uint8_t> BuildLevelStaticScenery(const SWorldGeometryFile& p_rWorld);
bool BuildLevelTextureBundle(const SLevelSource& p_rSource, std::vector<uint8_t>& p_rOut, std::string& p_rError);

// A readable listing of a built world file (".gel" or ".vis"; a ".vis" is
// read with the counts of the ".gel" beside it) or model store file (".ins",
// ".mb2"; ".col" with the ".gel" beside it; ".lit"; ".rlk").
bool DumpWorldFile(const std::string& p_sPath, std::string& p_rOut, std::string& p_rError);
