// The level's placed point lights (the ".lit" file): each light is an
// instance of kind 2 in the world's instance table, so that scripts address
// it by id (messages 70 and 71). For each lit polygonal instance the system
// picks the few lights that reach it this frame into a shadow-caster record
// taken from a ring. One light system exists at a time (g_pLightSystem).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/world/vantor_instance.h"

struct SScriptMessage;

// Lights a record's list holds, and the most candidates one query weighs
// (beyond them the strongest are kept).
constexpr int32_t kShadowCasterLights = 4;
constexpr int32_t kLightQueryCandidates = 1000;
constexpr int32_t kShadowCasterRingSize = 50;
// A range below 1 in the file means this range.
constexpr float kLightDefaultRange = 10000.0f;

// What the game may attach to a light (owned by it, freed with it).
struct SLightAttachment
{
    std::vector<float> m_aafArrays[4];
    std::vector<float> m_afExtraA;
    std::vector<float> m_afExtraB;
};

class CVantorInstanceLight : public CVantorInstance
{
  public:
    CVantorInstanceLight();
    ~CVantorInstanceLight() override;
    // 70: colour (a3, a2, a1) and range a4; 71: mask a1. Always false.
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    int32_t m_nMask = 3; // bit 0: first list, bit 1: second list
    float m_fRange = kLightDefaultRange;
    float m_afColour[3] = {0, 0, 0};
    std::unique_ptr<SLightAttachment> m_pAttached;
};

struct SShadowCasterRecord
{
    CVantorInstance* m_pOwner = nullptr;
    int32_t m_anFirst[kShadowCasterLights] = {-1, -1, -1, -1};
    int32_t m_anSecond[kShadowCasterLights] = {-1, -1, -1, -1};
    int32_t m_nFirstCount = 0;
    int32_t m_nSecondCount = 0;

    void Clear() { *this = SShadowCasterRecord(); }
};

// One light of the ".lit" file as stored.
struct SLightFileEntry
{
    uint32_t m_nId = 0;
    uint32_t m_nUnused = 0;
    float m_afPosition[3] = {0, 0, 0};
    float m_afColour[3] = {0, 0, 0};
    float m_fRange = 0.0f;
};
struct SLightFile
{
    uint32_t m_nHeader = 0;
    std::vector<SLightFileEntry> m_aLights;
};
// Counts are checked against the bytes; false with the reason.
bool ReadLightFile(const std::vector<uint8_t>& p_aBytes, SLightFile& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteLightFile(const SLightFile& p_rFile);

class CVantorLightSystem
{
  public:
    // Opens "<base>.lit" when a base path is given; a missing file gives no lights.
    explicit CVantorLightSystem(const char* p_szBasePath);
    // The lights of a file already read.
    explicit CVantorLightSystem(const SLightFile& p_rFile);
    virtual ~CVantorLightSystem();
    CVantorLightSystem(const CVantorLightSystem&) = delete;
    CVantorLightSystem& operator=(const CVantorLightSystem&) = delete;

    // Fills the record's first list with lights of mask bit 1 and its second
    // with mask bit 2 (flags & 1, flags & 2), at most count (capped at 4)
    // each, strongest first. Returns the sum of both counts.
    virtual int32_t FindLevelLights(SShadowCasterRecord* p_pRecord, const SVector3& p_rPoint, float p_fRadius,
                                    int32_t p_nCount, uint32_t p_nFlags);
    int32_t FindLevelLightsOfMask(int32_t* p_pOut, const SVector3& p_rPoint, float p_fRadius, int32_t p_nCount,
                                  int32_t p_nMask) const;

    int32_t GetLightCount() const { return static_cast<int32_t>(m_apLights.size()); }
    // The light at an index; null outside the list.
    CVantorInstanceLight* GetLevelLight(int32_t p_nIndex) const;
    // The first light whose id has the same low 24 bits, or -1.
    int32_t FindLightIndex(uint32_t p_nId) const;
    // Places every light in the placement cell that holds it.
    void PlaceLights();

    void CreateShadowCasterRing(uint32_t p_nCount);
    void ReleaseShadowCasterRing();
    // The next record of the ring, cleared (records are reused after n takes);
    // null when there is no ring.
    SShadowCasterRecord* TakeShadowCasterRecord();
    uint32_t GetRingSize() const { return m_nRingSize; }
    uint32_t GetRingPosition() const { return m_nRingPosition; }

  private:
    void LoadLights(const SLightFile& p_rFile);

    std::vector<std::unique_ptr<CVantorInstanceLight>> m_apLights;
    uint32_t m_nRingSize = 0;
    uint32_t m_nRingPosition = 0;
    std::vector<SShadowCasterRecord> m_aRing;
};

extern CVantorLightSystem* g_pLightSystem;
