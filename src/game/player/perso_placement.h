// Placing a barricade or a turret from the inventory: a first use of the item
// shows a preview 150 units ahead of the player toward its aim point, tinted
// by whether the object can stand there; a second use with a valid preview
// asks the host to place it. The host answers every machine with where the
// object stands; the item leaves the inventory only when that answer comes
// for this player's request, so a refused request costs nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vector3.h"

class CPersonnage;

enum EPersoPlacerKind : int32_t
{
    e_PersoPlaceBarricade = 0,
    e_PersoPlaceTurret = 1
};

// The looks of a barricade, by item.
enum EPersoBarricadeLook : int32_t
{
    e_BarricadeLookWood = 0,
    e_BarricadeLookFence = 1,
    e_BarricadeLookMetal = 2
};

constexpr float kPlacerDistance = 150.0f;
constexpr float kPlacerProbeRaise = 100.0f;
constexpr float kPlacerMaxDrop = 70.0f;
constexpr float kPlacerSegmentRaise = 30.0f;
constexpr float kPlacerSteepNormalY = 0.7071f; // cos 45 degrees
// The turret walk query: radius, height and step height.
constexpr float kPlacerTurretRadius = 45.0f;
constexpr float kPlacerTurretHeight = 150.0f;
constexpr float kPlacerTurretStep = 30.0f;
// Player messages of a placement: the request to the host, and its answer.
constexpr uint16_t kPersoMsgBarricadeRequest = 205;
constexpr uint16_t kPersoMsgBarricadePlaced = 206;
constexpr uint16_t kPersoMsgTurretRequest = 212;
constexpr uint16_t kPersoMsgTurretPlaced = 213;

// The request sent to player 0's owner (the host): 52 bytes.
#pragma pack(push, 1)
struct SNetMsgPlaceRequest
{
    float m_afPosition[3];
    float m_aafRows[3][3];
    int16_t m_nItem;
    int16_t m_nPlayer; // the requesting player's index (its item is taken on the answer)
};
#pragma pack(pop)
static_assert(sizeof(SNetMsgPlaceRequest) == 52, "SNetMsgPlaceRequest is a 52-byte record");

// What the host checks of a request before it places anything: a finite
// pose within the world, rows of unit length, and a barricade or turret item.
bool IsValidPlaceRequest(const SNetMsgPlaceRequest& p_rRequest, int32_t p_nKind);

// A preview object (the barricade or the turret preview of one player).
class IPersoPlacementPreview
{
  public:
    virtual ~IPersoPlacementPreview() = default;
    virtual void Restart() = 0;
    // Barricades: the look of the item.
    virtual void SetLook(int32_t /*p_nLook*/) {}
    virtual void SetPose(const SVector3& p_rPosition, const float p_aafRows[3][3]) = 0;
    // The object's own placement test.
    virtual bool CheckPlacement() = 0;
    virtual void ShowValid(bool p_bValid) = 0;
    // Pose and submit (a turret is linked into the world cells meanwhile).
    virtual void Refresh() = 0;
};

// What the level gives the placers: each player's previews (null while the
// level has none of that kind) and the way to the host.
struct SPersoPlacementHooks
{
    std::function<IPersoPlacementPreview*(int32_t p_nPlayer, int32_t p_nKind)> m_fnGetPreview;
    // Sends the request to player 0's owner; false when it could not go.
    std::function<bool(int32_t p_nKind, const SNetMsgPlaceRequest& p_rRequest)> m_fnSendRequest;
};
SPersoPlacementHooks& GetPersoPlacementHooks();

struct SPersoPlacer
{
    void Init(CPersonnage* p_pOwner, int32_t p_nKind);
    void Reset();
    void ToggleBarricade(int32_t p_nItem) { Toggle(p_nItem); }
    void ToggleTurret(int32_t p_nItem) { Toggle(p_nItem); }
    void Toggle(int32_t p_nItem);
    void UpdateBarricadePreview() { UpdatePreview(); }
    void UpdateTurretPreview() { UpdatePreview(); }
    void UpdatePreview();
    // The host placed the object this player asked for: the item is used.
    void OnPlacementConfirmed(int32_t p_nItem);
    // The barricade look of a catalogue item (-1 when it is none of them).
    static int32_t GetBarricadeLook(int32_t p_nItem);

    CPersonnage* m_pOwner = nullptr;
    int32_t m_nKind = e_PersoPlaceBarricade;
    IPersoPlacementPreview* m_pPreview = nullptr;
    int32_t m_nMode = 0; // 0 idle, 1 placing
    int32_t m_nItem = -1;
    bool m_bValid = false;
    // The pose the last check gave.
    SVector3 m_vPosition = {0, 0, 0};
    float m_aafRows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Requests sent and not answered yet (their items are still held).
    int32_t m_nPendingRequests = 0;
    int32_t m_nPendingItem = -1;
    bool m_bReportedMissing = false;
};
