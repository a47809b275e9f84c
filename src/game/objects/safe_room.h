// Safe rooms: shelters placed in a level, a house with a door, a save point,
// two beds and a rotating beacon on the roof. The first use of the door
// starts the room's siege: the beacon turns red, an alarm sounds and the
// waves the level script declared for the room (messages 378 and 379) come
// at the players, each character placed at a navigation node near the
// players that player 0's camera does not see. Once every wave has started
// more than 5 s ago and no player is threatened within 1500 units, the room
// is secured: the beacon turns green. The player character asks the rooms
// whether it stands at a door, a save point or a bed; the checkpoints, the
// NPCs and the navigation search ask whether a room lies near a point or
// holds it.
//
// The door, the beacon and the sounds run on every machine (instance
// messages 132, 133 and 134); the siege runs on the host or in solo play.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/objects/instance_game.h"

constexpr int32_t kSafeRoomType = 1621;
constexpr uint32_t kSafeRoomKind = 48;
constexpr int32_t kSafeRoomSaveSize = 4;
constexpr const char* kSafeRoomModel = "ObjetCommun/Objects/Props/SafeRoom/Compiled/SafeRoom.cmh";
constexpr const char* kSafeRoomAnim = "ObjetCommun/Objects/Props/SafeRoom/Compiled/mocapSafeRoom.big";

enum ESafeRoomMessage : uint16_t
{
    e_SafeRoomMsgDoor = 132,   // the door toggles (sent by the player that uses it)
    e_SafeRoomMsgSiege = 133,  // the host: state 1
    e_SafeRoomMsgSecured = 134 // the host: state 2
};

enum ESafeRoomState : int32_t
{
    e_SafeRoomIdle = 0,
    e_SafeRoomSiege = 1,
    e_SafeRoomSecured = 2
};

// One wave of a room's siege.
struct SSafeRoomWave
{
    float m_fStartTime = 0.0f; // siege time at which it begins (s)
    int32_t m_nSecondCount = 0;
    int32_t m_nMaximum = 0;
    CVantorInstance* m_pPolyline = nullptr;
    int32_t m_nKind = -1;
    int32_t m_nSpawned = 0;
    int32_t m_nSecondCounter = 0;
    float m_fSpawnTimer = 0.1f;
    float m_fLast = 1.0f;
};

// What the rooms ask of the layers above: the navigation search, the level
// session's answers, the loop sounds, the camera and the beacon's drawing.
// The tests put fakes in their place; without an operation the room does
// without it.
struct SSafeRoomHooks
{
    // The navigation-node search around a point (minimum distance, radius,
    // path-cost limit, restricted): the positions of the nodes found.
    std::function<void(const SVector3&, float, float, float, bool, std::vector<SVector3>&)> m_fnSearchNodes;
    std::function<SVector3()> m_fnPlayersCentre;
    // Whether a hostile character threatens a player within the distance.
    std::function<bool(float)> m_fnIsPlayerThreatened;
    // The level session takes a checkpoint now when one is allowed.
    std::function<void()> m_fnTryCheckpoint;
    // A loop sound at a point (volume, audible range): its slot, -1 none.
    std::function<int32_t(int32_t, const SVector3&, float, float)> m_fnStartLoop;
    std::function<void(int32_t, float)> m_fnStopLoop;
    // Whether the segment hits the level (a visibility ray).
    std::function<bool(const SVector3&, const SVector3&)> m_fnSegmentBlocked;
    // Player 0's camera: its mode 1 with a fixed eye looking at a point.
    std::function<void(const SVector3&, const SVector3&)> m_fnSetSleepCamera;
    // The beacon's glow (state, position, the room's first and third axes).
    std::function<void(const SVector3&, int32_t, const SVector3&, const SVector3&)> m_fnDrawBeacon;
    // A sphere in view 0.
    std::function<bool(const SVector3&, float)> m_fnSphereInView;
    // The night factor of the lights (0 by day, 1 at night).
    std::function<float()> m_fnNightFactor;
    // The characters of the previous frame's active list (NPCs to count).
    std::function<int32_t()> m_fnCharacterCount;
    std::function<CInstance_Game*(int32_t)> m_fnCharacter;
    std::function<bool(CInstance_Game&)> m_fnIsDead;
    std::function<SVector3(CInstance_Game&)> m_fnGroundPoint;
    // The level: its kind, whether it is an island of a one-shot-escape run
    // and that run's current island.
    std::function<int32_t()> m_fnLevelKind;
    std::function<bool()> m_fnIsOneShotEscape;
    std::function<int32_t()> m_fnEscapeIsland;
};
SSafeRoomHooks& GetSafeRoomHooks();
void ResetSafeRoomHooks();

// What the player's action prompt found.
struct SSafeRoomInteraction
{
    class CSafeRoom* m_pDoorRoom = nullptr;
    bool m_bDoorClosed = false;
    class CSafeRoom* m_pSaveRoom = nullptr;
    class CSafeRoom* m_pBedRoom = nullptr;
};

class CSafeRoom : public CInstance_Game
{
  public:
    explicit CSafeRoom(bool p_bWithVirtualBase = true);
    ~CSafeRoom() override;

    void Init() override;
    void Update() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnLevelLoaded() override;
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return kSafeRoomSaveSize; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CSafeRoom"; }

    // The room list.
    static CSafeRoom* GetFirst();
    CSafeRoom* GetNext() const { return m_pNextRoom; }
    static void LoadAllModels();
    // The first room enabled by quests whose origin lies strictly closer than
    // the radius; with a state of 0 or more, only a room in that state.
    static CSafeRoom* FindNear(const SVector3& p_rPoint, float p_fRadius, int32_t p_nState = -1);
    // The first room whose save point is within 3500 and whose model holds the point.
    static CSafeRoom* FindContaining(const SVector3& p_rPoint);
    static void FindInteraction(const SVector3& p_rPoint, SSafeRoomInteraction* p_pOut);
    // The room the last save was made at (its record keeps it), or none.
    static CSafeRoom* FindSaveRoom();

    // The player character's queries.
    int32_t CountCharactersInside();
    void GetBedPosition(SVector3* p_pOut, int32_t p_nIndex) const;
    void GetBedAxis(SVector3* p_pOut, int32_t p_nIndex) const;
    void SetSleepCamera();
    // A player lies down in the room: its bed (bed 2 for any player but the
    // first) is recorded as used, for the level's life.
    void UseBed(int32_t p_nIndex);
    // How many times the player's bed was lain in.
    int32_t GetBedUses(int32_t p_nIndex) const { return m_anBedUses[p_nIndex > 0 ? 1 : 0]; }
    bool IsBedUsed(int32_t p_nIndex) const { return GetBedUses(p_nIndex) > 0; }
    // A save made at this room's save point: the level's spawn point is here.
    void MarkSaved();
    bool IsSaveRoom() const { return m_bSaveRoom; }

    void SetState(int32_t p_nState);
    int32_t GetState() const { return m_eState; }
    // Whether the point is inside the room's model volume.
    bool ContainsPoint(const SVector3& p_rPoint);

    // The siege (host).
    void UpdateSiege();
    bool FindSpawnPosition(SVector3* p_pOut);
    // Reads the bones once the model is there.
    void ReadBones();

    SVector3 m_vSpawnPoint = {0, 0, 0};
    SVector3 m_vBed1 = {0, -1000000.0f, 0};
    SVector3 m_vBed2 = {0, -1000000.0f, 0};
    SVector3 m_vBed1Axis = {1, 0, 0};
    SVector3 m_vBed2Axis = {1, 0, 0};
    SVector3 m_vBeacon = {0, -1000000.0f, 0};
    SVector3 m_vSavePoint = {0, -1000000.0f, 0};
    SVector3 m_vSleepCameraEye = {0, 0, 0};
    SVector3 m_vSleepCameraTarget = {0, 0, 0};
    SVector3 m_vDoor = {0, -1000000.0f, 0};
    int32_t m_nDoorBone = -1;
    int32_t m_anBedUses[2] = {0, 0};
    float m_fNextDoorUseTime = -100.0f;
    bool m_bDoorClosed = true;
    std::vector<SSafeRoomWave> m_aWaves; // newest first
    bool m_bSiegeStarted = false;
    bool m_bSiegeOver = false;
    float m_fSiegeTime = 0.0f;
    float m_fSecureCheckTimer = 1.0f;
    float m_fSearchTimer = 0.0f;
    SVector3 m_vLastSpawnPosition = {0, 0, 0};
    int32_t m_nBeaconLight = -1;
    int32_t m_nAlarmSound = -1;
    int32_t m_eState = e_SafeRoomIdle;
    std::vector<SVector3> m_aSpawnArea;
    // The beacon as last set (colour RGBA, intensity).
    float m_afBeaconColour[4] = {1.0f, 0.2f, 0.1f, 1.0f};
    float m_fBeaconIntensity = 1.5f;

  private:
    void AddWave(const SScriptMessage& p_rMessage);
    void ToggleDoor();
    void PlayDoorAnimation(float p_fSpeed, bool p_bKeepPhase, bool p_bOpening);
    void UpdateAlarm();

    bool m_bSaveRoom = false;
    // The room's placement rows (its instance's rows before the model's frame joins them).
    float m_aafRoomRows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CSafeRoom* m_pNextRoom = nullptr;
};

// Whether a point is hidden from the camera: four segments to the camera
// (from the point, 100 above it and 100 to each side) all hit the level.
// Each segment cast adds one to the counter.
bool IsPointHiddenFromCamera(const SVector3& p_rPoint, const SVector3& p_rCamera, int32_t* p_pRays);
// A pooled NPC of the kind appears at the point, targets a random player and
// goes idle (walkers draw their armour); null when the pool has none.
CInstance_Game* SpawnPooledNpcAt(const SVector3& p_rPoint, int32_t p_nKind);
// The NPC kind of a siege wave's factory type (-1 outside the table).
int32_t GetSafeRoomWaveKind(int32_t p_nFactoryType);
// The shared candidate index of the spawn searches (tests).
int32_t GetSafeRoomCandidateIndex();

// Registers the rooms' builder with the level-object factory.
void RegisterSafeRooms();
