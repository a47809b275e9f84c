// Items lying in the world (loot, weapons, torches, quest items): one manager
// per level keeps them in a fixed table, lists them per world cell, burns
// torches down, and keeps them the same on both machines through instance
// messages 52 to 61, the host deciding every change. The table is saved with
// the level. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "network/network_event_data.h"
#include "network/network_instance.h"
#include "network/saved_object.h"
#include "platform/vector3.h"

class CVantorInstance;

constexpr int32_t kWorldItemCapacity = 128;
constexpr int32_t kWorldItemCapacityTowerDefence = 512;
constexpr int32_t kWorldItemSaveRecordSize = 68;

enum EWorldItemMessage : uint16_t
{
    e_WorldItemAdd = 52,
    e_WorldItemAddShared = 53,
    e_WorldItemInsert = 54,
    e_WorldItemInsertShared = 55,
    e_WorldItemPickUp = 56,
    e_WorldItemGiven = 57,
    e_WorldItemRemove = 58,
    e_WorldItemAddedId = 59,
    e_WorldItemState = 60,
    e_WorldItemShortenTorch = 61
};

// Payload of messages 52 to 55 (declared in this order).
struct SNetMsgAddGameplayElement : CNetworkEventData
{
    int32_t m_nItem = -1;
    int32_t m_nNetworkId = 0;
    int32_t m_nCount = 1;
    int32_t m_nValue = 0;
    float m_afPosition[3] = {0, 0, 0};
    uint8_t m_bVisible = 1;
    uint8_t m_bReplaceable = 0;
    uint8_t m_bIndicated = 1;
    uint8_t m_bMultiplayerOnly = 0;
    uint8_t m_bOnMap = 0;
    int32_t m_nAdder = -1; // registry index of the adding network instance
    uint8_t m_bHasOrientation = 0;
    uint8_t m_bOwnOrientation = 0;
    float m_afCentre[3] = {0, 0, 0};
    float m_afQuaternion[4] = {0, 0, 0, 1};
    SNetMsgAddGameplayElement();
};

struct SNetMsgIntPair : CNetworkEventData
{
    int32_t m_nA = 0;
    int32_t m_nB = 0;
    SNetMsgIntPair();
};

struct SNetMsgInt32 : CNetworkEventData
{
    int32_t m_nValue = 0;
    SNetMsgInt32();
};

// Message 57 to the picker: {type, count, 0, value}.
struct SNetMsgIntIntByteInt : CNetworkEventData
{
    int32_t m_nA = 0;
    int32_t m_nB = 0;
    uint8_t m_nC = 0;
    int32_t m_nD = 0;
    SNetMsgIntIntByteInt();
};

struct SWorldItemStateMsg : CNetworkEventData
{
    int32_t m_nNetworkId = -1;
    uint8_t m_bVisible = 1;
    float m_fLifetime = 1.0e9f;
    SWorldItemStateMsg();
};

struct SWorldItem
{
    int32_t m_nType = -1; // catalogue index, -1 free
    int32_t m_nNetworkId = -1;
    int32_t m_nCount = 0; // a torch: the whole seconds it still burns
    int32_t m_nValue = 0;
    float m_fRemaining = 0.0f;
    float m_fCreated = -99999.0f;
    uint8_t m_bVisible = 1;
    uint8_t m_bMultiplayerOnly = 0;
    uint8_t m_bIndicated = 1;
    uint8_t m_bReplaceable = 0;
    uint8_t m_bOnMap = 0;
    int32_t m_nCell = -1;
    float m_fLifetime = 1.0e9f;
    uint8_t m_bOwnOrientation = 0;
    SVector3 m_vPosition = {0, 0, 0};
    float m_aafOrientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SVector3 m_vCentre = {0, 0, 0};
    float m_fFlameTime = 0.0f; // the flame's lifetime when restarted
    bool m_bHasLight = false;
    int32_t m_nNext = -1;
    int32_t m_nPrevious = -1;
};

// Drawing and effects of the ground items. The item models, torch flames,
// smoke, lights and the on-screen indicator belong to the render and effect
// layers; the level installs them here. Without one nothing is drawn.
class IWorldItemPresenter
{
  public:
    virtual ~IWorldItemPresenter() = default;
    // False when the item was not drawn (too far).
    virtual bool DrawItem(const SWorldItem& p_rItem) = 0;
    virtual void ShowIndicator(const SVector3& p_rPosition) = 0;
    // A torch's flame point; light < 0 when it has no light (by day).
    virtual void DrawTorch(const SWorldItem& p_rItem, const SVector3& p_rFlame, bool p_bIntenseSmoke,
                           float p_fLightIntensity) = 0;
    virtual void ReleaseLight(const SWorldItem& p_rItem) = 0;
    // 0 by day, 1 at night.
    virtual float GetNightFactor() = 0;
    // Whether a sphere lies in the main view.
    virtual bool IsSphereInMainView(const SVector3& p_rCentre, float p_fRadius) = 0;
    // The weather's rain, 0 (dry) to 1.
    virtual float GetRainAmount() { return 0.0f; }
    // The flames of a lying incendiary bolt, at a point of it.
    virtual void DrawItemFlames(const SWorldItem&, const SVector3&) {}
};

// A lying incendiary bolt burns while the rain is at most this.
constexpr float kWorldItemFlamesMaxRain = 0.5f;

// The catalogue index of "TORCH": -2 until the first player character's
// initialisation looks it up (InitWorldItemTorchType).
extern int32_t g_nWorldItemTorchType;
void InitWorldItemTorchType();

// Height above the ground at which an item of a catalogue index is drawn.
float GetDropHeight(int32_t p_nType);

class CWorldItemManager : public CNetworkInstance, public CSavedObject
{
  public:
    // The cell table is sized from the current world's cells.
    explicit CWorldItemManager(bool p_bTowerDefence);
    ~CWorldItemManager() override;

    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override;
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return false; }

    // Host only: puts an item on the ground below the position (message 52).
    void DropItem(int32_t p_nItem, const SVector3& p_rPosition, int32_t p_nCount, bool p_bMultiplayerOnly,
                  bool p_bIndicated);
    void RequestPickUp(int32_t p_nSlot, int32_t p_nPickerId);
    bool FindItem(int32_t p_nNetworkId, int32_t* p_pSlot) const;
    int32_t FindNearestPickup(const SVector3& p_rPoint, int32_t* p_pType) const;
    bool FindNearestTorch(const SVector3& p_rPoint, const SVector3* p_pDirection, float* p_pDistance) const;
    void ListRepairResourcePositions(SVector3* p_pPositions, int32_t* p_pCount, int32_t p_nMax) const;

    void Update();
    void RenderItems();
    void SetPresenter(IWorldItemPresenter* p_pPresenter) { m_pPresenter = p_pPresenter; }

    int32_t GetCapacity() const { return m_nCapacity; }
    const SWorldItem& GetItem(int32_t p_nSlot) const { return m_aItems[size_t(p_nSlot)]; }
    int32_t GetCellHead(int32_t p_nCell) const;
    int32_t GetNextNetworkId() const { return m_nNextNetworkId; }
    int32_t GetPendingCount() const { return m_nPending; }

  private:
    void Add(const SNetMsgAddGameplayElement& p_rPayload, uint16_t p_nInsertMessage);
    void Insert(const SNetMsgAddGameplayElement& p_rPayload, int32_t p_nSlot);
    int32_t ChooseSlot(const SNetMsgAddGameplayElement& p_rPayload);
    bool IsValidPayload(const SNetMsgAddGameplayElement& p_rPayload, const char* p_szWhere) const;
    void PickUp(int32_t p_nNetworkId, int32_t p_nPicker);
    void Remove(int32_t p_nNetworkId);
    void Unlink(int32_t p_nSlot);
    void ResetSlot(int32_t p_nSlot);
    void SendRemove(int32_t p_nNetworkId);
    bool IsMultiplayerHidden(const SWorldItem& p_rItem) const;

    std::vector<SWorldItem> m_aItems;
    int32_t m_nCapacity;
    std::vector<SNetMsgAddGameplayElement> m_aPending;
    int32_t m_nPending = 0;
    std::vector<int32_t> m_anCellHeads;
    int32_t m_nNextNetworkId = 0;
    IWorldItemPresenter* m_pPresenter = nullptr;
    bool m_bListed = false;
};

extern CWorldItemManager* g_pWorldItemManager;
// Lists the ground items in the log once, when the game clock passes 5 s.
extern bool g_bWorldItemDebugListing;
