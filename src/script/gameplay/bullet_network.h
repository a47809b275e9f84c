// Projectiles in flight (bullets, arrows, pellets, flames, home-made gun
// shots) as simple records. A shot travels as instance message 123 to the
// projectile manager on every machine, so both fly the same projectiles from
// the same start data; the machine with authority over the shooter sends the
// consequences (damage, explosions, dropped arrows, the hit report).
#pragma once

#include <cstdint>

#include "network/net_msg_damage.h"
#include "network/network_context.h"
#include "network/network_event_data.h"
#include "network/network_instance.h"
#include "platform/vector3.h"

struct SObjectDescriptor;

// The description of a shot.
struct SBulletLaunch {
    SVector3 m_vPosition{0, 0, 0};
    SVector3 m_vVelocity{0, 0, 0};
    SVector3 m_vVisualPosition{0, 0, 0};
    SVector3 m_vVisualVelocity{0, 0, 0};
    uint8_t m_bCounted = 0;
    uint8_t m_bIncendiary = 0;
    uint8_t m_bSpread = 0;
    int32_t m_nShooter = -1;
    float m_fLifetime = 0.0f;
    int32_t m_nWeapon = -1;
    int32_t m_nAmmo = -1;
    float m_fDamageFactor = 1.0f;
    float m_fShare = 1.0f;
};

// Message 123 (75 bytes; fields travel in the reverse of this order).
struct SBulletLaunchMsg : CNetworkEventData {
    float m_afPosition[3] = {0, 0, 0};
    float m_afVelocity[3] = {0, 0, 0};
    uint8_t m_bCounted = 0;
    uint8_t m_bSpread = 0;
    uint8_t m_bIncendiary = 0;
    int32_t m_nShooter = -1;
    float m_fLifetime = 0.0f;
    int32_t m_nWeapon = -1;
    int32_t m_nAmmo = -1;
    float m_fDamageFactor = 1.0f;
    int32_t m_nExtraPellets = 0;
    float m_afVisualPosition[3] = {0, 0, 0};
    float m_afVisualVelocity[3] = {0, 0, 0};
    SBulletLaunchMsg();
};

// Message 83 (24 bytes).
struct SBulletExplodeMsg : CNetworkEventData {
    float m_afPoint[3] = {0, 0, 0};
    int32_t m_nShooter = -1;
    float m_fDamage = 0.0f;
    int32_t m_nTarget = -1;
    SBulletExplodeMsg();
};

// Message 124.
struct SSegmentMsg : CNetworkEventData {
    float m_afPoint[3] = {0, 0, 0};
    float m_afDirection[3] = {0, 0, 0};
    SSegmentMsg();
};

// Message 80.
struct SSegmentIdMsg : CNetworkEventData {
    float m_afPoint[3] = {0, 0, 0};
    float m_afVelocity[3] = {0, 0, 0};
    int16_t m_nId = -1;
    SSegmentIdMsg();
};

// Message 29 to the shooter: share, then characters hit (characters hit
// first on the wire).
struct SBulletHitReportMsg : CNetworkEventData {
    float m_fShare = 0.0f;
    int32_t m_nCharactersHit = 0;
    SBulletHitReportMsg();
};

// The catalogue entry of an item id in the game's item catalogue; null for
// an id outside it (what a world adapter gives for GetItem).
const SObjectDescriptor* GetCatalogueItem(int32_t p_nItem);

// A character as a projectile sees it, until the character classes land.
class IBulletCharacter {
public:
    virtual ~IBulletCharacter() = default;
    virtual int32_t GetInstanceId() = 0;
    virtual int32_t GetKind() = 0;       // class field of the type word
    virtual int32_t GetCategory() = 0;   // 1: a player character
    virtual bool IsDead() = 0;
    virtual bool IsOutOfPlay() = 0;
    virtual bool IsVisible() = 0;
    virtual bool IsLocallyOwned() = 0;   // its network object
    virtual SVector3 GetPosition() = 0;
    virtual SVector3 GetGroundPoint() = 0;
    virtual float GetHeight() = 0;
    virtual float GetRayRadius() = 0;
    // Fraction along the segment where it crosses the hit shapes, 0 or less: none.
    virtual float RayTestHitShapes(const SVector3& p_rFrom, const SVector3& p_rTo) = 0;
    virtual uint8_t GetVisibleFlags() = 0;   // flag byte of the visible interface
};

struct SBulletCollision {
    bool m_bHit = false;
    float m_fFraction = 1.0f;
    int32_t m_nInstance = -1;   // the instance hit, -1 for a level face
    int32_t m_nKind = -1;
    int32_t m_nCategory = -1;
};

// The level, characters, effects and services that the flights use, until
// their subsystems land.
class IBulletWorld {
public:
    virtual ~IBulletWorld() = default;
    virtual float GetFrameTime() = 0;
    virtual SBulletCollision CollideSegment(const SVector3& p_rFrom, const SVector3& p_rTo) = 0;
    virtual int32_t GetActiveCharacterCount() = 0;
    virtual IBulletCharacter* GetActiveCharacter(int32_t p_nIndex) = 0;
    virtual IBulletCharacter* FindCharacter(int32_t p_nInstanceId) = 0;
    // The catalogue entry of an item id; null for an id out of the catalogue.
    virtual const SObjectDescriptor* GetItem(int32_t p_nItem) = 0;
    virtual float GetRainLevel() = 0;
    virtual float GetHourOfDay() = 0;
    virtual float GetGeneralVar(int32_t p_nIndex) = 0;
    virtual bool HasPlayerFlag(int32_t p_nInstanceId, int32_t p_nFlag) = 0;
    // Instance messages to other instances (characters, objects, the world-item manager).
    virtual void SendMessage(int32_t p_nInstanceId, uint16_t p_nType, const CNetworkEventData* p_pPayload) = 0;
    virtual void SendToWorldItems(uint16_t p_nType, const CNetworkEventData* p_pPayload) = 0;
    virtual void ExplodeAt(const SVector3& p_rPoint, int32_t p_nShooter, float p_fDamage, int32_t p_nTarget) = 0;
    virtual void SpawnImpactSparks(const SVector3& p_rPoint, const SVector3& p_rDirection) = 0;
    virtual void PlaySound3D(int32_t p_nSound, const SVector3& p_rPoint) = 0;
    virtual float ProbeGround(const SVector3& p_rPoint) = 0;
    virtual bool DrawArrowModel(const SVector3& p_rPosition, const SVector3& p_rVelocity, int32_t p_nAmmo) = 0;
    virtual void DrawTracer(const SVector3& p_rPosition, const SVector3& p_rDirection, float p_fDarkness,
                            const float* p_pPuffAges) = 0;
    virtual bool IsInPlayerLight(const SVector3& p_rPoint) = 0;
    // Uniform in [0, 1) and an integer in [0, n): each machine draws its own.
    virtual float RandomUnit() = 0;
    virtual int32_t RandomInt(int32_t p_nCount) = 0;
    // The shooter of a launch or an explosion as every machine names it, and
    // back to this machine's character. In a network game each machine may
    // number the players its own way (its own player at the level's player
    // instance), so a world may name a player by the machine that plays it;
    // by default an id names the same character everywhere.
    virtual int32_t NameShooterForPeers(int32_t p_nInstanceId) { return p_nInstanceId; }
    virtual int32_t ShooterFromPeers(int32_t p_nName) { return p_nName; }
};

struct SBulletTrail {
    SVector3 m_vPosition{0, 0, 0};
    SVector3 m_vDirection{0, 0, 0};
    float m_afPuffAge[3] = {-1, -1, -1};
    int32_t m_anPuffRotation[3] = {0, 0, 0};
    int32_t m_anPuffSprite[3] = {0, 0, 0};
    int32_t m_nNextPuff = 0;
    float m_fTimeToNextPuff = 0.0f;
    float m_fFlashDelay = 0.0f;
    int32_t m_nFlashRotation = 0;
    float m_fFlashAge = 0.0f;
    float m_fFlashSize = 20.0f;
};

struct SBulletNetwork {
    SBulletLaunch m_Launch;
    SVector3 m_vPosition{0, 0, 0};
    float m_fAge = 0.0f;
    uint8_t m_bHit = 0;
    int32_t m_nCharactersHit = 0;
    SBulletTrail m_Trail;
    uint8_t m_bStuck = 0;
    uint8_t m_bStuckInObject = 0;
    int32_t m_nVariant = 0;
    int32_t m_nShooterKind = -1;
    float m_fVisualRange = 0.0f;
    int32_t m_anHitSet[6] = {-1, -1, -1, -1, -1, -1};
    int32_t m_nHitSetNext = 0;
    IBulletCharacter* m_pFirstTarget = nullptr;
    float m_fTargetDistance = 100000000.0f;
    uint8_t m_bTargetReached = 0;
};

class CBulletNetworkManager : public CNetworkInstance {
public:
    static constexpr int32_t kMaxBullets = 128;
    static constexpr int32_t kMaxExtraPellets = 127;
    // What a launch or an explosion may carry: no weapon's shot flies longer
    // or faster, and no explosion does more damage.
    static constexpr float kMaxLifetime = 10.0f;        // seconds
    static constexpr float kMaxSpeed = 1.0e6f;          // units per second
    static constexpr float kMaxExplosionDamage = 1.0e5f;
    // Launch messages a client may send in one second of the network clock:
    // it runs one player with one weapon (the host runs every other shooter).
    static constexpr int32_t kMaxPeerLaunchesPerSecond = 60;
    enum : uint16_t { e_MsgLaunch = 123, e_MsgExplode = 83, e_MsgSparks = 124, e_MsgGlance = 80 };

    explicit CBulletNetworkManager(IBulletWorld* p_pWorld);
    ~CBulletNetworkManager() override;

    // Sends message 123 to the manager on every machine.
    void Launch(const SBulletLaunch& p_rLaunch, int32_t p_nExtraPellets);
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    void AddBullet(const SBulletLaunch& p_rLaunch);
    void UpdateAll();

    int32_t GetCount() const { return m_nCount; }
    const SBulletNetwork& GetBullet(int32_t p_nIndex) const { return m_aBullets[p_nIndex]; }
    // Launch messages refused for their contents (pellets, item ids, numbers,
    // lifetime, speed), their sender or their rate.
    int32_t GetRefusedLaunches() const { return m_nRefusedLaunches; }
    // Explosion messages refused (numbers, ids, or a sender without authority
    // over the shooter).
    int32_t GetRefusedExplosions() const { return m_nRefusedExplosions; }
    // Projectiles dropped because the table was full (reported once a level).
    int32_t GetDroppedBullets() const { return m_nDroppedBullets; }

    static CBulletNetworkManager* Get();

private:
    bool Update(SBulletNetwork& p_rBullet);
    void Finish(SBulletNetwork& p_rBullet);
    bool TestCharacters(SBulletNetwork& p_rBullet, const SVector3& p_rFrom, const SVector3& p_rTo);
    void FillDamage(SBulletNetwork& p_rBullet, SNetMsgDamage* p_pDamage);
    bool IsAuthoritative(const SBulletNetwork& p_rBullet);
    bool IsIncendiary(const SBulletNetwork& p_rBullet);
    bool IsExplosive(const SBulletNetwork& p_rBullet);
    bool IsPiercing(const SBulletNetwork& p_rBullet);
    bool AmmoBreaks(const SBulletNetwork& p_rBullet);
    bool PassesFilter(const SBulletNetwork& p_rBullet, IBulletCharacter* p_pCharacter);
    bool IsCharacterAhead(const SBulletNetwork& p_rBullet, IBulletCharacter* p_pHit);
    void FindFirstTarget(SBulletNetwork& p_rBullet);
    void StepTrail(SBulletTrail& p_rTrail, const SVector3& p_rPosition, const SVector3& p_rVelocity);
    void Draw(SBulletNetwork& p_rBullet);
    float GetTracerDarkness(const SVector3& p_rPoint);

    // Why a peer's launch or explosion is refused (null: it is taken).
    const char* CheckLaunch(const SBulletLaunchMsg& p_rMsg, int32_t p_nSender);
    const char* CheckExplosion(const SBulletExplodeMsg& p_rMsg, int32_t p_nSender);
    bool SenderHasAuthority(int32_t p_nShooter, int32_t p_nSender);

    struct SPeerLaunches {
        float m_fWindowStart = 0.0f;
        int32_t m_nInWindow = 0;
        bool m_bOpen = false;
    };

    IBulletWorld* m_pWorld;
    Network::CNetworkContext* m_pContext;
    SBulletNetwork m_aBullets[kMaxBullets];
    int32_t m_nCount = 0;
    int32_t m_nRefusedLaunches = 0;
    int32_t m_nRefusedExplosions = 0;
    int32_t m_nDroppedBullets = 0;
    SPeerLaunches m_aPeerLaunches[Network::kMaxPeerCount];
};
