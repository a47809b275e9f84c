// Thrown boomerangs in flight. The manager runs every boomerang of the
// level in ten flight slots. Every machine flies every boomerang itself from
// one launch message (125), so all machines see the same curve: out along a
// Catmull-Rom leg to a turning point (bent toward an aimed character), then
// back to the thrower's hand. A wall on the way out sends it back from 50
// units before the contact. Only the host applies damage, wear, breakage and
// the hand-over of the item.
//
// The manager is made once per level by the level load and published in
// g_pBoomerangManager; it saves nothing. It is also the flight table of the
// network's boomerang events: a flight's snapshot record starts that flight
// on a machine that missed its launch, and a removal lands it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "game/objects/instance_payloads.h"
#include "network/network_instance.h"
#include "network/saved_object.h"
#include "platform/vector3.h"
#include "script/gameplay/thrown_items.h"

class CInstance_Game;

constexpr int32_t kBoomerangFlightCount = 10;
constexpr int32_t kBoomerangHitListSize = 16;
constexpr int32_t kBoomerangTrailPoints = 16;
constexpr int32_t kBoomerangClientFlightBase = 1500;
// Instance messages of the manager.
constexpr uint16_t kBoomerangMsgLaunch = 125;
constexpr uint16_t kBoomerangMsgStop = 126;
// Messages to the thrower.
constexpr uint16_t kBoomerangMsgGiveBack = 28;
constexpr uint16_t kBoomerangMsgHitStat = 29;
constexpr uint16_t kBoomerangMsgBroken = 38;
constexpr uint8_t kBoomerangDamageType = 14;
constexpr float kBoomerangBounceBack = 50.0f;
constexpr uint32_t kCharacterIdBase = 0x1000000u;

enum EBoomerangState : int32_t
{
    e_BoomerangFree = 0,
    e_BoomerangOutbound = 1,
    e_BoomerangTurning = 2,
    e_BoomerangTurnedBack = 3,
    e_BoomerangReturning = 4,
    e_BoomerangLanded = 5
};

// The values of the boomerang item that a flight uses.
struct SBoomerangItem
{
    float m_fSpeed = 1200.0f;
    float m_fDamage = 0.0f;
    bool m_bDamageFlag = false;
    bool m_bExplosive = false;
    bool m_bSoundVariant = false;
    int32_t m_nMaterialVariant = -1; // the catalogue's part mask, -1 all parts shown
    bool m_bGlow = false;
};

// A character as a flight sees it.
struct SBoomerangCharacter
{
    CInstance_Game* m_pInstance = nullptr;
    int32_t m_nId = -1;
    SVector3 m_vGroundPoint = {0, 0, 0};
    float m_fRayRadius = 0.0f;
    float m_fHeight = 0.0f;
    int32_t m_nCategory = 0;
    int32_t m_nKind = 0;
    bool m_bDead = false;
    bool m_bOutOfPlay = false;
    bool m_bVisible = true;
    bool m_bExplosivesPerk = false;
};

// What the level's collision answers for a segment.
struct SBoomerangSegmentHit
{
    int32_t m_nKind = 0; // 0 none, 2 level faces, 3 an instance
    float m_fFraction = 1.0f;
    int32_t m_nInstance = -1; // the engine id of the instance hit
};

struct SBoomerangFlight;

// What flights ask of the game. Unset entries give no character, no hand,
// no sound and no effect; the item comes from the catalogue and the
// segment test from the level's collision.
struct SBoomerangServices
{
    std::function<bool(int32_t, SBoomerangItem*)> m_fnItem;
    std::function<int32_t()> m_fnCharacterCount;
    std::function<bool(int32_t, SBoomerangCharacter*)> m_fnGetCharacter;
    // A character by engine id (the aimed one, the thrower).
    std::function<bool(int32_t, SBoomerangCharacter*)> m_fnFindCharacter;
    // The world point of a character's hand bone.
    std::function<bool(int32_t, SVector3*)> m_fnHandPoint;
    std::function<void(const SVector3&, const SVector3&, SBoomerangSegmentHit*)> m_fnCollideSegment;
    // Wear of the item in the thrower's hands: true when it breaks.
    std::function<bool(int32_t, int32_t)> m_fnRegisterUse;
    std::function<void(int32_t)> m_fnBoomerangBroken;
    std::function<float(const char*)> m_fnTuningVar;
    std::function<void(int32_t, const SVector3&, float)> m_fnPlaySoundAt; // sound, point, volume
    std::function<int32_t(int32_t, float, const SVector3&)> m_fnStartLoop; // sound, volume, point: a slot
    std::function<void(int32_t, const SVector3&)> m_fnMoveLoop;
    std::function<void(int32_t, float)> m_fnStopLoop; // slot, fade
    std::function<void(const SVector3&, int16_t)> m_fnImpactFx;
    std::function<void(const SVector3&, const SVector3&, int16_t)> m_fnImpactFxBetween;
    // Draws the item's model with the rotation rows at the point, and the trail.
    std::function<void(const SBoomerangFlight&, const SBoomerangItem&, const float (*)[3])> m_fnDrawModel;
    std::function<void(const SBoomerangFlight&)> m_fnDrawTrail;
    // A random value in [0, 1].
    std::function<float()> m_fnRandomUnit;
};
SBoomerangServices& GetBoomerangServices();
void ResetBoomerangServices();
// Logs each flight's start and its place every frame it flies.
void SetBoomerangTrace(bool p_bOn);

class CBoomerangManager;

struct SBoomerangFlight
{
    SBoomerangFlight();

    int32_t m_nState = e_BoomerangFree;
    float m_fLandedTimer = 0.0f;
    float m_fThrowTime = 0.0f;
    SVector3 m_vStart = {0, 0, 0};
    SVector3 m_vLaunchDir = {0, 0, 0};
    int32_t m_nTarget = -1;
    SVector3 m_vTurnPoint = {0, 0, 0};
    int32_t m_nItem = -1;
    int32_t m_nThrower = -1;
    uint8_t m_bFirstHitBonus = 0;
    uint8_t m_bHoming = 0;
    int32_t m_nFlightId = -1;
    int32_t m_nLoopSoundSlot = -1;
    uint8_t m_bBounced = 0;
    uint8_t m_bWearCheck = 0;
    int32_t m_nReturnCharacter = -1; // engine id of the hand the return leg ends at
    SVector3 m_vPrevPos = {0, 0, 0};
    SVector3 m_vPos = {0, 0, 0};
    float m_fDistance = 0.0f;
    SVector3 m_vDir = {0, 0, 0};
    std::array<int32_t, kBoomerangHitListSize> m_anHitList{};
    int32_t m_nHitCount = 0;
    int32_t m_nHitCursor = 0;
    uint8_t m_bHitThisFrame = 0;
    uint8_t m_bHitSomething = 0;
    std::array<SVector3, kBoomerangTrailPoints> m_avTrail{};
    int32_t m_nTrailCount = 0;

    void Start(const SNetMsgBoomerangLaunch& p_rLaunch, float p_fTime);
    void Reset();
    void Update(CBoomerangManager& p_rManager, float p_fStep);
    void Land(CBoomerangManager& p_rManager);
    void Stop(CBoomerangManager& p_rManager);
    void Draw(float p_fTime) const;
    bool IsFlying() const { return m_nState >= e_BoomerangOutbound && m_nState <= e_BoomerangReturning; }
    bool IsInHitList(int32_t p_nId) const;
    void AddToHitList(int32_t p_nId);
    void ClearHitList();
    SBoomerangItem GetItem() const;
    // The four controls of the current leg.
    void GetControls(SVector3* p_avControls) const;
    // The hand the return leg ends at (the start point when it has none).
    SVector3 GetHandPoint() const;

  private:
    void UpdateFlying(CBoomerangManager& p_rManager, float p_fStep);
    void CheckHits(CBoomerangManager& p_rManager);
    void CheckTargetReached();
    void CheckWorldHit(CBoomerangManager& p_rManager);
    void CheckCharacterHits(CBoomerangManager& p_rManager);
    void Bounce(CBoomerangManager& p_rManager, const SVector3& p_rAt, bool p_bSound);
    void FillDamage(SNetMsgDamage* p_pDamage, int32_t p_nCharacter, bool p_bPlayerThrower);
    void AddTrailPoint(const SVector3& p_rPoint);
};

class CBoomerangManager : public CNetworkInstance, public CSavedObject, public IBoomerangFlights
{
  public:
    CBoomerangManager();
    ~CBoomerangManager() override;
    CBoomerangManager(const CBoomerangManager&) = delete;
    CBoomerangManager& operator=(const CBoomerangManager&) = delete;

    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;

    int32_t GetSaveSize() override { return 0; }
    int32_t Save(uint8_t*, uint32_t) override { return 0; }
    int32_t Restore(const uint8_t*, uint32_t) override { return 0; }
    bool GetSaveFlag() override { return false; }

    // The network's boomerang events.
    int32_t GetFlightCapacity() override { return kBoomerangFlightCount; }
    void CreateFromRecord(int32_t p_nIndex, const uint8_t* p_pState, const int32_t* p_pInstanceIds,
                          bool p_bFlag) override;
    void Remove(int32_t p_nIndex) override;
    // The snapshot record of a flight (false for a free slot).
    bool WriteFlightRecord(int32_t p_nIndex, uint8_t* p_pState) const;

    // Sends the launch to every machine; false when the thrower or item is invalid.
    bool Throw(const SVector3& p_rStart, const SVector3& p_rDirection, const CInstance_Game* p_pTarget,
               const SVector3& p_rTurnPoint, int16_t p_nItem, int16_t p_nThrowerIndex, uint8_t p_nFirstHitBonus);
    int32_t AllocateFlightId();
    bool IsAnyInFlight() const;
    void UpdateFlights();
    void DrawFlights();
    // Starts a flight from a launch on this machine (the message's effect):
    // the first free slot, or none (-1) when all ten are busy or the launch
    // is refused.
    int32_t StartFlight(const SNetMsgBoomerangLaunch& p_rLaunch);

    SBoomerangFlight& GetFlight(int32_t p_nIndex) { return m_aFlights[static_cast<size_t>(p_nIndex)]; }
    const SBoomerangFlight& GetFlight(int32_t p_nIndex) const { return m_aFlights[static_cast<size_t>(p_nIndex)]; }
    // Sends an instance message to the manager itself (every machine).
    void SendToSelf(uint16_t p_nType, const CNetworkEventData* p_pPayload);

  private:
    std::array<SBoomerangFlight, kBoomerangFlightCount> m_aFlights;
    int32_t m_nNextFlightId = 0;
    bool m_bEventsRegistered = false;
};

extern CBoomerangManager* g_pBoomerangManager;

// Aiming helpers of the player character.
float ComputeTurnPoint(SVector3* p_pOut, const SVector3& p_rStart, const SVector3& p_rAim, const SVector3& p_rEnd);
void ComputeThrowTurnPoint(SVector3* p_pOut, const SVector3& p_rStart, const SVector3& p_rAim, const SVector3& p_rEnd,
                           bool p_bShort);
bool CheckFlightPath(const SVector3& p_rStart, const SVector3& p_rAim, const SVector3& p_rEnd);
void AxisAngleMatrix(float p_aafOut[3][3], const SVector3& p_rAxis, float p_fAngle);
void GetAimPoint(SVector3* p_pOut, const SBoomerangCharacter& p_rCharacter);
// Whether the host (or a game without network) decides here.
bool IsBoomerangHost();
