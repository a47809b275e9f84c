// The companions of every game object that place it for others: the spot
// lights hung on the bones of its model, which follow them every frame
// while the object is drawn and go off while it is not; the quest values
// for which the island map shows the object; and the proximity record that
// fades a marker point while no player is near.
#pragma once

#include <cstdint>

#include "platform/vector3.h"
#include "scene/instances/sarvel_light.h"

class CInstance_Game;

class CInstanceSpotLight;

struct SInstanceLight
{
    int32_t m_nBone = -1;
    int32_t m_nLight = -1; // engine light handle, -1 when the light list had no room
    int32_t m_nAxis = 6;   // 0, 3 or 6: the first float of the matrix axis used as the direction
    bool m_bReverse = false;
    SInstanceLight* m_pNext = nullptr;
    CInstanceSpotLight* m_pLight = nullptr; // owned
};

// The spot light of an object: an engine light that the frame's light pass
// reads through the engine light list. It belongs to its object; the list
// holds an entry for it that goes out of reach when the object goes, so a
// handle never names a light of another object.
class CInstanceSpotLight : public CSarvelInstanceLight
{
  public:
    int32_t m_nValue = 0; // the script's light value, kept for the light's kind
};

class CInstanceLightManager
{
  public:
    explicit CInstanceLightManager(CInstance_Game* p_pOwner) : m_pOwner(p_pOwner) {}
    virtual ~CInstanceLightManager();
    CInstanceLightManager(const CInstanceLightManager&) = delete;
    CInstanceLightManager& operator=(const CInstanceLightManager&) = delete;

    // Adds a light on the bone and returns its engine handle (-1, reported,
    // when the engine light list has no room).
    int32_t AddLight(int32_t p_nLightValue, const char* p_szBoneName, int32_t p_nAxis, bool p_bReverse);
    // Per frame, from the owner's UpdateLights.
    void Update();
    // Every light off now (they come back with the next drawn frame's Update).
    void SwitchOff();

    void SetOwner(CInstance_Game* p_pOwner) { m_pOwner = p_pOwner; }
    const SInstanceLight* GetFirst() const { return m_pFirst; }
    bool AreLightsOff() const { return m_bLightsOff; }

  private:
    void SwitchAll(bool p_bOn);

    SInstanceLight* m_pFirst = nullptr;
    CInstance_Game* m_pOwner;
    bool m_bLightsOff = true;
};

// Stores a map quest value (1-255) in the first free entry of the four;
// another value is reported and not stored.
void AddMapQuestValue(uint8_t p_abValues[4], int32_t p_nValue);
// Every map position of the objects that carry the value: count starts at 0
// and the collection stops at the capacity.
void CollectMapMarkers(int32_t p_nValue, SVector3* p_pPositions, int32_t p_nCapacity, int32_t& p_rCount);

// A marker point that fades out while no player character is near.
struct SProximityFade
{
    int32_t m_bActive = 0;
    float m_fFade = 0.0f;
    int32_t m_nParam1 = 0;
    float m_fHeight = 0.0f;
    int32_t m_nParam2 = 0;
    int32_t m_nParam3 = 0;
    int32_t m_nParam4 = -1;

    void Set(bool p_bActive, int32_t p_nParam1, float p_fHeight, int32_t p_nParam2, int32_t p_nParam3);
    void Update(const SVector3& p_rPoint);
};

// What the proximity record asks: how long the level's scripts have run,
// and whether a player character stands within a distance of a point.
struct SProximityServices
{
    float (*m_pfnScriptTime)() = nullptr;
    bool (*m_pfnPlayerWithin)(const SVector3&, float) = nullptr;
};
SProximityServices& GetProximityServices();
