// Physical props: level objects with rigid bodies (crates, barrels, planks)
// that fall, roll, are pushed by weapon hits, take damage and explode into
// pieces that move freely for four seconds and then freeze where they lie.
//
// A prop has an intact body and a pieces body (the intact one serves as its
// own pieces until script message 380 gives separate ones); exactly one is
// active. Weapon hits reach every machine through the physics-hit event and
// act only when delivered; damage arrives as instance message 1. The host
// decides explosions and resets (two reliable events); the body states
// replicate through the prop's network object, written by peer 1 and read by
// the host, each record checked before anything is applied.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/objects/instance_game.h"
#include "network/base_trigger.h"
#include "network/base_switch.h"
#include "network/hit_events.h"
#include "network/network_object.h"

namespace SarvelEngine
{
class CPhysicsMeshData;
struct SMeshPhysicsDesc;
} // namespace SarvelEngine
class CSarvelInstance;
class CSarvelInstanceGame;
struct SNetMsgDamage;

constexpr int32_t kPhysicInstanceFactoryType = 1200;
constexpr uint32_t kPhysicalPropKind = 58;
constexpr uint32_t kSwitchDestructibleKind = 61;
// The pieces move this long after an explosion, then freeze.
constexpr float kPropPiecesFreezeTime = 4.0f;
// Two explosion sounds of props are at least this far apart (game clock).
constexpr float kPropExplosionSoundGap = 0.2f;
// The damage type of the thrown weapons that leave broken props alone.
constexpr uint8_t kPropIgnoredWhenBrokenDamageType = 28;
// Script messages of props.
constexpr int32_t kPropMsgExplode = 340;
constexpr int32_t kPropMsgDropType = 346;
constexpr int32_t kPropMsgDestructible = 348;
constexpr int32_t kPropMsgPiecesModel = 380;
constexpr int32_t kPropMsgScriptVariable = 381;
constexpr int32_t kPropMsgSnapAnimation = 471;
constexpr int32_t kPropMsgIntactModel = 473;
constexpr int32_t kPropMsgDynamic = 475;
constexpr int32_t kPropMsgHealth = 476;
// The props' sounds (model property 0: wood, 1: metal).
constexpr int32_t kPropHitSoundWood = 398;
constexpr int32_t kPropHitSoundMetal = 1145;
constexpr int32_t kPropExplosionSoundWood = 401;
constexpr int32_t kPropExplosionSoundMetal = 1148;
// A record of one body part on the wire: quaternion, position, linear and
// angular velocity.
constexpr uint32_t kPropPartRecordSize = 52;

// What a weapon hit carries to a prop: the 40 bytes after the attacker in
// the physics-hit record.
struct SPropHit
{
    int32_t m_nAttacker = -1;
    SVector3 m_vPoint = {0, 0, 0};
    float m_fForce = 0.0f;
    float m_fDamage = 0.0f;
    int32_t m_nValue = -1;
    float m_afFlash[4] = {1.0f, 0.0f, 0.0f, 0.5f}; // colour, then strength

    SPhysicHitRecord ToRecord() const;
    // False when a value is not a finite number: such a hit is dropped.
    bool FromRecord(const SPhysicHitRecord& p_rRecord);
};

// One body part's state as it replicates.
struct SPropPartState
{
    float m_afQuaternion[4] = {0, 0, 0, 1};
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vLinear = {0, 0, 0};
    SVector3 m_vAngular = {0, 0, 0};
};

// One update of a prop's body: the broken flag (full updates only), the
// first part index and the parts that follow it (wrapping at the count).
struct SPropBodyUpdate
{
    bool m_bFull = false;
    bool m_bBroken = false;
    int32_t m_nFirst = 0;
    std::vector<SPropPartState> m_aParts;
};

void WritePropBodyUpdate(Network::INetworkBufferOut& p_rStream, const SPropBodyUpdate& p_rUpdate);
// Reads an update for a body of p_nPartCount parts. Refused whole (false,
// with the reason) when it is cut short, the broken flag is not 0 or 1, the
// first index or the count do not fit the body, or a value is not finite,
// beyond the physics limits or the quaternion not of unit length.
bool ReadPropBodyUpdate(Network::INetworkBufferIn& p_rStream, bool p_bFull, int32_t p_nPartCount,
                        SPropBodyUpdate* p_pOut, const char** p_pReason);

class CPhysicInstance : public CInstance_Game, public Network::NetworkObject, public Network::IHitPhysicsObject
{
  public:
    class ExplodeEvent : public Network::ReliableEvent
    {
      public:
        ExplodeEvent() : Network::ReliableEvent(true) {}
        void OnTrigger() override;
        bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
        void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
        const char* GetClassName() override { return "ExplodeEvent"; }
        float m_fForce = 0.0f;
        SVector3 m_vPoint = {0, 0, 0};
        float m_fValue = 0.0f;
    };
    class ResetEvent : public Network::ReliableEvent
    {
      public:
        ResetEvent() : Network::ReliableEvent(true) {}
        void OnTrigger() override;
        const char* GetClassName() override { return "ResetEvent"; }
    };

    CPhysicInstance();
    ~CPhysicInstance() override;

    // CInstance_Game
    void Init() override;
    void Update() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    // A broken prop's attached lights stay off.
    void UpdateLights() override;
    uint32_t GetVisibleViewMask() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return 8; }
    int32_t Save(uint8_t* p_pData, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CPhysicInstance"; }

    // Network object
    int32_t GetChannel() override { return 1; }
    bool HasDataToSend() override;
    bool WantsFirstUpdate() override { return true; }
    const char* GetClassName() override { return "CPhysicInstance"; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

    // The prop's own operations.
    virtual void GetExplosionImpulse(SVector3* p_pLinear, SVector3* p_pAngular, const SVector3& p_rOrigin,
                                     const SVector3& p_rPiece, float p_fForce);
    virtual void Teleport(int32_t p_nPart, const SVector3& p_rPosition);
    virtual void SetRotation(const float p_afRotation[9]);
    // A weapon hit: sent through the physics-hit event, acted on when delivered.
    virtual void OnHit(const SPropHit& p_rHit);
    // The physics-hit event's delivery (a record whose values are not finite is dropped).
    void* OnPhysicHit(const SPhysicHitRecord& p_rRecord) override;
    SarvelEngine::CPhysicsMeshData* GetBody() const { return m_pActiveBody; }
    virtual void GetExplosionCentre(SVector3* p_pOut) { *p_pOut = m_vPosition; }
    virtual void TakeDamage(const SPropHit& p_rHit);
    virtual void Explode(float p_fForce, const SVector3& p_rPoint, float p_fValue);
    virtual void Reset();
    virtual bool IsSimulated() const { return m_bDynamic || m_bBroken; }

    // The delivered hit (every machine): push and damage by the rules of the kind.
    virtual void ApplyHit(const SPropHit& p_rHit, bool p_bDelivered);
    void Push(const SPropHit& p_rHit);
    void SetBroken(bool p_bBroken);
    void PlacePieces(bool p_bStop);
    // Takes a loaded pieces model: builds the body of its physical nodes
    // (out of play until the prop breaks) and keeps the model hidden until
    // then. False, with nothing changed, when the model has no physical node.
    bool SetPiecesModel(CSarvelInstanceGame* p_pModel);
    // While the pieces are shown: each physical node of the pieces model is
    // put where its body is (the node's children follow it).
    void PlacePieceNodes();
    // The host fires the explode event (the handler runs here too).
    void FireExplode(float p_fForce, const SVector3& p_rPoint, float p_fValue);
    void FireReset();
    // Damage as instance message 1 brings it (host or offline only).
    void TakeDamageMessage(const SNetMsgDamage& p_rDamage);

    // Calls OnHit on every prop in the world within the radius (strictly) of
    // the hit point; true when one was hit.
    static bool HitAllInRadius(const SPropHit& p_rHit, float p_fRadius);
    static CPhysicInstance* GetFirst();
    CPhysicInstance* GetNext() const { return m_pNext; }
    // The prop with this world instance id (any of its bits), or null.
    static CPhysicInstance* FindById(int32_t p_nInstanceId);
    // The game-clock time of the last prop explosion sound.
    static float GetLastExplosionSoundTime();

    bool IsBroken() const { return m_bBroken; }
    bool IsDestructible() const { return m_bDestructible; }
    float GetHealth() const { return m_fHealth; }
    float GetFreezeTimer() const { return m_fFreezeTimer; }
    float GetFlashTime() const { return m_fFlashTime; }
    int16_t GetHitAnim() const { return m_nHitAnim; }
    SarvelEngine::CPhysicsMeshData* GetIntactBody() const { return m_pIntactBody; }
    SarvelEngine::CPhysicsMeshData* GetPiecesBody() const { return m_pBrokenBody; }
    CSarvelInstanceGame* GetPiecesModel() const { return m_pPiecesModel; }
    int32_t GetSendCursor() const { return m_nSendCursor; }

    bool m_bDestructible = false;
    bool m_bDynamic = true;
    bool m_bHideBroken = false;
    float m_fMaxHealth = 1.0f;
    float m_fHealth = 1.0f;
    int32_t m_nDropType = -1;
    int32_t m_nScriptVariable = -1;
    bool m_bInView = false;
    ExplodeEvent m_ExplodeEvent;
    ResetEvent m_ResetEvent;
    Network::ReliableSwitch m_SleepSwitch;

  protected:
    // Builds a body for the instance's own model: the render model's physics
    // description, or for a level model (which has none) one box the size of
    // its vertices. Null without a model or a physics engine.
    SarvelEngine::CPhysicsMeshData* BuildBodyForModel(int32_t p_nRenderModel);
    void ApplyBodyFlags(SarvelEngine::CPhysicsMeshData* p_pBody, bool p_bDynamic, bool p_bInPlay);
    void UpdateBoundingSphere();
    bool IsBodyAsleep() const;
    // The pieces' places and turns as they freeze, one log line each.
    void LogFrozenPieces() const;
    // The rotation rows the pieces model's frame takes in the world when the
    // intact object has these rows: a level model's frame is the world's
    // (y up), a loaded model's is the mesh file's (z up).
    void PiecesFrameRows(const float p_afIntactRows[9], float p_afOut[9]) const;

    CPhysicInstance* m_pNext = nullptr;
    SarvelEngine::CPhysicsMeshData* m_pActiveBody = nullptr;
    SarvelEngine::CPhysicsMeshData* m_pIntactBody = nullptr;
    SarvelEngine::CPhysicsMeshData* m_pBrokenBody = nullptr;
    const SarvelEngine::SMeshPhysicsDesc* m_pBrokenDesc = nullptr;
    int32_t m_nBrokenModel = -1;
    // The render models: the pieces (message 380), shown while broken, and
    // the intact one loaded by message 473 (none for a level model, which
    // draws through the world instance itself).
    CSarvelInstanceGame* m_pPiecesModel = nullptr;
    CSarvelInstanceGame* m_pIntactModel = nullptr;
    bool m_bBroken = false;
    float m_fFlashDuration = 0.0f;
    float m_fFlashTime = 0.0f;
    float m_afFlashColour[4] = {0, 0, 0, 0};
    float m_fFlashParam = 0.0f;
    SVector3 m_vBoundCentre = {0, 0, 0};
    float m_fBoundRadius = 0.0f;
    int32_t m_nBoundFrame = -1;
    int16_t m_nHitAnim = 0;
    float m_fFreezeTimer = 0.0f;
    int32_t m_nSendCursor = 0;
    // A level model's box, kept for the body (the engine keeps a pointer).
    std::unique_ptr<SarvelEngine::SMeshPhysicsDesc> m_pOwnDesc;
};

// A model that takes another's place carries on its animations: every
// playing layer with its animation, speed, weight, loop, phase and fade
// times, and the cross-fades in progress when its skeleton can take them.
void HandOverAnimation(const CSarvelInstance& p_rFrom, CSarvelInstance& p_rTo);

// The physics-hit event's view of the level: the props by instance id. The
// level objects install it when a level opens unless a wider one is in place.
Network::IHitWorld* GetPropHitWorld();
