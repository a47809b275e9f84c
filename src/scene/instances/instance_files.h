// The level's scenery and light files, read field by field: "<level>.cin"
// (static render instances grouped by model), "<level>.cli" (lights that are
// world instances) and "<level>.li2" (the ambient colour and the engine
// lights). All little-endian, floats 32-bit. The readers check every count
// and length against the bytes left and the limits of the format, and refuse
// a damaged file whole (with the reason); the loaders then place what a good
// file holds into the world and the engine light list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kCinMaxNameLength = 512; // the zero byte included
constexpr uint32_t kLi2MaxNameLength = 255;
constexpr uint32_t kCliRecordSize = 52;
constexpr uint32_t kLi2BodySize = 36;
constexpr uint32_t kLi2UnusedBodySize = 52;
constexpr uint32_t kLi2SpotBodySize = 96;
constexpr int32_t kLi2UnusedType = 4;
constexpr int32_t kLi2SpotType = 5;
// A record of this type ends after its type, like every type above 5; right
// after a spot it names (as its name) the texture that spot projects, which
// makes the spot a textured spot of this type.
constexpr int32_t kLi2TexturedSpotType = 6;

struct SCinInstance
{
    uint32_t m_nWord0 = 0;
    std::vector<uint8_t> m_abBlocks; // 16 bytes per block
    uint32_t m_nWord1 = 0;
    float m_afPosition[3] = {0, 0, 0};
    float m_afQuaternion[4] = {0, 0, 0, 1};
    float m_afScale[3] = {1, 1, 1};
    uint32_t m_nId = 0;
    std::vector<uint32_t> m_anScriptIds;
};

struct SCinGroup
{
    std::string m_sName; // without its zero byte
    int32_t m_nCount = 0; // as stored (0 or less: none)
    std::vector<SCinInstance> m_aInstances;
};

struct SCinFile
{
    uint32_t m_nHeader = 0;
    std::vector<SCinGroup> m_aGroups;
};

struct SCliLight
{
    uint32_t m_nType = 0;
    float m_afPosition[3] = {0, 0, 0};
    uint32_t m_nInstanceId = 0;
    uint32_t m_nLightId = 0;
    float m_afColour[4] = {0, 0, 0, 0};
    float m_fIntensity = 0.0f;
    float m_fRange1 = 0.0f;
    float m_fRange2 = 0.0f;
};

struct SCliFile
{
    std::vector<SCliLight> m_aLights;
};

struct SLi2Light
{
    std::string m_sName;
    uint32_t m_nType = 0; // above 5: the record ends after the type
    // Types 0 to 3.
    float m_afPosition[3] = {0, 0, 0};
    float m_afColour[3] = {0, 0, 0};
    float m_fA = 0.0f, m_fB = 0.0f, m_fC = 0.0f, m_fD = 0.0f;
    float m_fIntensity = 0.0f;
    // Type 5: the rows of a 4 x 4 matrix.
    float m_afMatrix[16] = {};
    // Type 4: the body as stored.
    std::vector<uint8_t> m_abUnused;
};

struct SLi2File
{
    float m_afAmbient[3] = {0, 0, 0};
    int32_t m_nCount = 0; // as stored (0 or less: none)
    std::vector<SLi2Light> m_aLights;
};

bool ReadCinFile(const std::vector<uint8_t>& p_aBytes, SCinFile& p_rOut, std::string& p_rWhy);
bool ReadCliFile(const std::vector<uint8_t>& p_aBytes, SCliFile& p_rOut, std::string& p_rWhy);
bool ReadLi2File(const std::vector<uint8_t>& p_aBytes, SLi2File& p_rOut, std::string& p_rWhy);

// Loaders. The level path has no extension. LoadInstances is false when the
// ".cin" file cannot be opened (then no ".cli" lights are loaded); it loads
// the ".cli" file after the last group. A missing ".cli" or ".li2" loads
// nothing; a damaged file is reported and loads nothing.
bool LoadInstances(const char* p_szLevelPath);
void LoadInstanceLights(const char* p_szLevelPath);
void LoadLights(const char* p_szLevelPath);
// The same from files already read.
void ApplyInstances(const SCinFile& p_rFile);
void ApplyInstanceLights(const SCliFile& p_rFile);
void ApplyLights(const SLi2File& p_rFile);

class CSarvelInstance;
class CSarvelInstanceLight;
// The scenery the files made, valid while the world lives: the instances
// and the instance lights in the world's table belong to the world (which
// deletes the instances of its table); an instance whose id lies outside the
// table is kept here, and a light outside it belongs to the light list.
const std::vector<CSarvelInstance*>& GetSceneryInstances();
const std::vector<CSarvelInstanceLight*>& GetSceneryLights();
// Level close, before the world goes: deletes what is kept here and forgets the rest.
void ReleaseScenery();

// The reports of the loaders, kept for the tools and the tests.
const std::vector<std::string>& GetInstanceFileReports();
void ClearInstanceFileReports();
