// A level described in text (TOML): shapes that make the world's faces
// (polygons, boxes, ramps, height fields), the cell options, paths and placed
// instances. Turned into the world's files by the level tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/objects/polyline.h"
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
};

struct SLevelSource
{
    SWorldBuildOptions m_oOptions;
    CWorldBuilder m_oBuilder;
    std::vector<SLevelPath> m_aPaths;
    std::vector<SLevelInstance> m_aInstances;

    // The polyline of a named path (points in order, looped or not).
    bool GetPolyline(const std::string& p_sName, SPolyline& p_rOut) const;
};

// Parses the text. False with "name:line: message" on the first error.
bool ParseLevelSource(const std::string& p_sText, const std::string& p_sName, SLevelSource& p_rOut,
                      std::string& p_rError);
bool ParseLevelSourceFile(const std::string& p_sPath, SLevelSource& p_rOut, std::string& p_rError);

// Builds and writes "<base>.gel" and "<base>.vis". False with the reason.
bool WriteLevelWorld(const SLevelSource& p_rSource, const std::string& p_sBase, std::string& p_rError);

// A readable listing of a built world file (".gel" or ".vis"; a ".vis" is
// read with the counts of the ".gel" beside it).
bool DumpWorldFile(const std::string& p_sPath, std::string& p_rOut, std::string& p_rError);
