// Item stack generators: keep a number of item stacks lying at the points of
// a polyline. The level script names the item, a count range, the number of
// stacks and a respawn delay; the host makes every slot hold a lying world
// item, drops a new one at a free point (never in a player's view) when a
// slot is empty and its delay has run out, and notices pick-ups. The world
// items belong to the world-item manager, driven by instance messages; the
// other machine mirrors the slot table so saves and map markers match.
//
// The generator is no object of the world: it is placed outside every world
// cell and driven by UpdateAll.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/objects/instance_game.h"
#include "network/network_event_data.h"

constexpr int32_t kItemStackGeneratorType = 1658;
constexpr int32_t kItemStackKindWord = 50;
// Slots beyond this are refused: the script's number drives an allocation.
constexpr int32_t kMaxItemStackSlots = 256;

enum EItemStackMessage : uint16_t
{
    e_StackMsgSlotEmptied = 160,
    e_StackMsgSlotDropping = 161
};

// One stack slot (also its 12-byte save record).
struct SItemStackSlot
{
    int32_t m_nWorldItem = -1;
    int32_t m_nPoint = -1;
    float m_fTimer = 0.0f;
};

// Message 160: a slot index.
struct SNetMsgStackSlot : CNetworkEventData
{
    SNetMsgStackSlot();
    int16_t m_nSlot = 0;
};

// Message 161: a slot index and a point index (two int16, the second first on the wire).
struct SNetMsgStackSlotPoint : CNetworkEventData
{
    SNetMsgStackSlotPoint();
    int16_t m_nSlot = 0;
    int16_t m_nPoint = 0;
};

// What the generators ask of the game: the item catalogue by name, the main
// game's launch flag, whether a point is in any view, the ground under a point.
struct SItemStackHooks
{
    std::function<int32_t(const char*)> m_fnFindItem;
    std::function<bool()> m_fnLaunchFlag;
    std::function<bool(const SVector3&, float)> m_fnIsSphereInAnyView;
    std::function<bool(const SVector3&, float*)> m_fnGroundHeight;
};
SItemStackHooks& GetItemStackHooks();

class CItemStackGenerator : public CInstance_Game
{
  public:
    explicit CItemStackGenerator(bool p_bWithVirtualBase = true);
    ~CItemStackGenerator() override;

    void Init() override;
    void Update() override;
    void RemoveFromLevel() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    void AddMapMarkerPosition(int32_t p_nValue, SVector3* p_pPositions, int32_t p_nCapacity,
                              int32_t& p_rCount) override;
    int32_t GetSaveSize() override;
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CItemStackGenerator"; }

    // Script message 466; false (reported) when the parameters were already given.
    bool SetItemsGeneratorParams(int32_t p_nItem, int32_t p_nMin, int32_t p_nMax, int32_t p_nSlots, float p_fDelay);
    int32_t ChooseFreePoint(SVector3* p_pOut);
    void UpdateGenerator();
    int32_t GetPointCount() const;
    SVector3 GetPoint(int32_t p_nIndex) const;

    static void UpdateAll();
    static CItemStackGenerator* GetFirst();
    static void ForgetAll();

    int32_t m_nItem = -1;
    int32_t m_nMinCount = 1;
    int32_t m_nMaxCount = 1;
    float m_fRespawnDelay = 5.0f;
    int32_t m_nSpawningSlot = 0;
    float m_fCheckTimer = 0.0f;
    bool m_bActive = true;
    bool m_bSpawnInView = false;
    bool m_bNoHighlight = false;
    bool m_bWaitLaunchFlag = false;
    std::vector<SItemStackSlot> m_aSlots;
    CItemStackGenerator* m_pNext = nullptr;
    // The polyline points for a generator without a level polyline (tests, tools).
    std::vector<SVector3> m_avPoints;
};
