/*
 * Fakes that answer the gameplay code's queries from public fields and record what is done to
 * them. A test fills the maps and vectors, lets the code under test run against the interfaces,
 * and then reads the counters and logs. The hit fakes pass a hit through the network gate before
 * they count it, so their counters show what was applied on that machine and not what was asked
 * for. The worlds keep raw pointers to characters and physics objects, which the test owns and
 * must keep alive. CGameplayPair gives host and client a hit world each and selects the machine by
 * scoped context.
 */
#pragma once

// Stand-ins for the characters, level, catalogue, NPC pool and effects that
// the gameplay network events talk to, for tests, fuzzing and benchmarks.

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "script/gameplay/bullet_network.h"
#include "network/hit_events.h"
#include "network/perso_control.h"
#include "script/gameplay/thrown_items.h"
#include "script/object_descriptor.h"
#include "support/network_loopback.h"

// A character that routes its hits through the hit gate and counts what it applies.
class CFakeHitCharacter : public Network::IHitCharacter {
public:
    explicit CFakeHitCharacter(int32_t p_nId) : m_nId(p_nId) {}
    void* OnImpact(const SCharacterHitRecord& p_rRecord) override
    {
        // When the gate returns false, this call applies nothing: the counter and m_Last stay as
        // they are, and the caller gets the result held by the new-hit event instead of this
        // object.
        if (!Network::SendCharacterHit(m_nId, p_rRecord)) return Network::GetHitEvents().m_NewHit.GetResult();
        ++m_nApplied;
        m_Last = p_rRecord;
        return this;
    }
    int32_t m_nId;
    int32_t m_nApplied = 0;
    // The latest applied hit; it means something only once m_nApplied is above 0.
    SCharacterHitRecord m_Last;
};

class CFakePhysicsObject : public Network::IHitPhysicsObject {
public:
    explicit CFakePhysicsObject(int32_t p_nId) : m_nId(p_nId) {}
    void* OnPhysicHit(const SPhysicHitRecord& p_rRecord) override
    {
        // The same gate as for characters, with the result taken from the physics event. The
        // record itself is not kept, so a test can check only how many hits were applied.
        if (!Network::SendPhysicHit(m_nId, p_rRecord)) return Network::GetHitEvents().m_PhysicHit.GetResult();
        ++m_nApplied;
        return this;
    }
    int32_t m_nId;
    int32_t m_nApplied = 0;
};

class CFakeHitWorld : public Network::IHitWorld {
public:
    Network::IHitCharacter* FindCharacter(int32_t p_nId) override
    {
        // Uses find and not operator[], so asking for an unknown id gives null without adding an
        // entry to the map.
        auto It = m_aCharacters.find(p_nId);
        return It == m_aCharacters.end() ? nullptr : It->second;
    }
    Network::IHitPhysicsObject* FindPhysicsObject(int32_t p_nId) override
    {
        auto It = m_aPhysics.find(p_nId);
        return It == m_aPhysics.end() ? nullptr : It->second;
    }
    // No pointer resolves to an id in this world, not even one stored in its own maps.
    int32_t GetInstanceIdOf(const void*) override { return -1; }
    int32_t GetKind(int32_t p_nId) override
    {
        auto It = m_aKinds.find(p_nId);
        // A kind has to be entered in m_aKinds separately; a character that is only in
        // m_aCharacters reports 0.
        return It == m_aKinds.end() ? 0 : It->second;
    }
    // Not owned. The key is the id that lookups use; nothing checks it against the m_nId of the
    // object stored there.
    std::map<int32_t, Network::IHitCharacter*> m_aCharacters;
    std::map<int32_t, Network::IHitPhysicsObject*> m_aPhysics;
    std::map<int32_t, int32_t> m_aKinds;
};

// A ladder-like control: the host allows or refuses, every machine counts activations.
class CFakeControl : public CPersoControl {
public:
    int32_t GetControlType() override { return 6; }
    void Activate(int32_t p_nUser, int32_t p_nPlayer) override
    {
        ++m_nActivated;
        m_nLastUser = p_nUser;
        m_nLastPlayer = p_nPlayer;
    }
    // Only m_bAllow decides. The three float pointers are not written, so the caller's values stay
    // as they were.
    bool CanActivate(int32_t, float*, float*, float*) override { return m_bAllow; }
    float GetUseCost(int32_t) override { return 2.0f; }
    bool IsExclusive(int32_t) override { return false; }
    bool m_bAllow = true;
    int32_t m_nActivated = 0;
    int32_t m_nLastUser = -1;
    // Starts at -2, so a recorded player of -1 can still be told from no activation at all.
    int32_t m_nLastPlayer = -2;
};

// A character of the projectile world.
struct SFakeBulletCharacter : Network::IHitCharacter, IBulletCharacter {
    int32_t m_nId = -1;
    int32_t m_nKind = 20;
    int32_t m_nCategory = 2;
    bool m_bLocal = true;
    // Serves as position, ground point and centre of the hit sphere alike. The sphere is not
    // raised to half of m_fHeight, so with the default radius a shot that passes more than 30
    // units above this point misses.
    SVector3 m_vPosition{0, 0, 0};
    float m_fRadius = 30.0f;
    float m_fHeight = 180.0f;
    int32_t GetInstanceId() override { return m_nId; }
    int32_t GetKind() override { return m_nKind; }
    int32_t GetCategory() override { return m_nCategory; }
    bool IsDead() override { return false; }
    bool IsOutOfPlay() override { return false; }
    bool IsVisible() override { return true; }
    bool IsLocallyOwned() override { return m_bLocal; }
    SVector3 GetPosition() override { return m_vPosition; }
    SVector3 GetGroundPoint() override { return m_vPosition; }
    float GetHeight() override { return m_fHeight; }
    float GetRayRadius() override { return m_fRadius; }
    float RayTestHitShapes(const SVector3& p_rFrom, const SVector3& p_rTo) override;
    uint8_t GetVisibleFlags() override { return 0; }
    // Hits are neither gated nor counted here; a test that needs applied hits uses
    // CFakeHitCharacter.
    void* OnImpact(const SCharacterHitRecord&) override { return nullptr; }
};

// One logged message. Target -2 stands for a send to the world items. CFakeThrownWorld leaves the
// payload empty even when the sender passed one; CFakeBulletWorld packs it.
struct SSentMessage {
    int32_t m_nTarget;
    uint16_t m_nType;
    std::vector<uint8_t> m_aPayload;
};

// The level, catalogue and services of one machine for the projectiles.
class CFakeBulletWorld : public IBulletWorld {
public:
    // The same seed and the same order of calls give the same draws. RandomUnit and RandomInt
    // share the generator, so one extra call to either shifts the later results of both.
    explicit CFakeBulletWorld(uint32_t p_nSeed = 1) : m_Random(p_nSeed) {}
    // Adds a catalogue entry; returns its item id.
    int32_t AddItem(int32_t p_nType, float p_fDamage, float p_fSpread = 0.0f, bool p_bPiercing = false);

    float GetFrameTime() override { return m_fFrameTime; }
    SBulletCollision CollideSegment(const SVector3& p_rFrom, const SVector3& p_rTo) override;
    int32_t GetActiveCharacterCount() override { return static_cast<int32_t>(m_aCharacters.size()); }
    // The index is not checked and must be from 0 to GetActiveCharacterCount() - 1.
    IBulletCharacter* GetActiveCharacter(int32_t p_nIndex) override { return m_aCharacters[static_cast<size_t>(p_nIndex)]; }
    IBulletCharacter* FindCharacter(int32_t p_nId) override
    {
        for (IBulletCharacter* p : m_aCharacters)
            if (p->GetInstanceId() == p_nId) return p;
        return nullptr;
    }
    const SObjectDescriptor* GetItem(int32_t p_nItem) override
    {
        // An item id is its index in m_aItems, as returned by AddItem; an id outside the range
        // gives null.
        return p_nItem >= 0 && p_nItem < static_cast<int32_t>(m_aItems.size()) ? m_aItems[static_cast<size_t>(p_nItem)].get() : nullptr;
    }
    float GetRainLevel() override { return m_fRain; }
    float GetHourOfDay() override { return 12.0f; }
    // Index 0 gives 20, index 1 gives 6 and each other index gives 1, so results that depend on
    // these values stay fixed.
    float GetGeneralVar(int32_t p_nIndex) override { return p_nIndex == 0 ? 20.0f : (p_nIndex == 1 ? 6.0f : 1.0f); }
    bool HasPlayerFlag(int32_t, int32_t) override { return false; }
    void SendMessage(int32_t p_nId, uint16_t p_nType, const CNetworkEventData* p_pPayload) override;
    void SendToWorldItems(uint16_t p_nType, const CNetworkEventData* p_pPayload) override { SendMessage(-2, p_nType, p_pPayload); }
    void ExplodeAt(const SVector3&, int32_t, float, int32_t) override { ++m_nExplosions; }
    void SpawnImpactSparks(const SVector3&, const SVector3&) override { ++m_nSparks; }
    void PlaySound3D(int32_t, const SVector3&) override {}
    float ProbeGround(const SVector3&) override { return 0.0f; }
    bool DrawArrowModel(const SVector3&, const SVector3&, int32_t) override { return true; }
    void DrawTracer(const SVector3&, const SVector3&, float, const float*) override {}
    bool IsInPlayerLight(const SVector3&) override { return false; }
    float RandomUnit() override { return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_Random); }
    int32_t RandomInt(int32_t p_nCount) override
    {
        // A count of 0 or less returns 0 without a draw, since the distribution needs an upper
        // bound that is not below its lower one.
        return p_nCount > 0 ? std::uniform_int_distribution<int32_t>(0, p_nCount - 1)(m_Random) : 0;
    }
    // With machines that number their players apart, a player shooter is
    // named to the peers as the player of its machine.
    static constexpr int32_t kPlayerOfMachine = 0xFFFF00;
    // Replaces a player's local id by its machine's number. With m_anPlayerOfMachine = {1, 7}, id
    // 7 becomes 0xFFFF01; a peer whose list is {5, 1} turns that back into its own id 1. An id
    // that is not listed passes through unchanged.
    int32_t NameShooterForPeers(int32_t p_nId) override
    {
        for (size_t i = 0; i < m_anPlayerOfMachine.size(); ++i)
            if (m_anPlayerOfMachine[i] == p_nId) return kPlayerOfMachine + static_cast<int32_t>(i);
        return p_nId;
    }
    int32_t ShooterFromPeers(int32_t p_nName) override
    {
        // An ordinary id lies below kPlayerOfMachine, so the difference is negative and the name
        // is returned as it came.
        const int32_t nMachine = p_nName - kPlayerOfMachine;
        return nMachine >= 0 && nMachine < static_cast<int32_t>(m_anPlayerOfMachine.size())
                   ? m_anPlayerOfMachine[static_cast<size_t>(nMachine)]
                   : p_nName;
    }
    int32_t CountSent(uint16_t p_nType) const;

    // Each machine's player here, by machine (empty: an id names the same
    // character on every machine).
    std::vector<int32_t> m_anPlayerOfMachine;
    // Held by pointer, so a descriptor got from GetItem stays where it is when a later AddItem
    // makes the vector grow.
    std::vector<std::unique_ptr<SObjectDescriptor>> m_aItems;
    std::vector<IBulletCharacter*> m_aCharacters;
    // Messages in the order they were sent, those to the world items included. The class does not
    // clear the list, so CountSent covers the world's whole life unless the test empties it.
    std::vector<SSentMessage> m_aSent;
    // A wall across the x axis at this x (none when 0), and an object of
    // category 11 in it when m_nWallInstance is set.
    float m_fWallX = 0.0f;
    // Copied into the hit together with the kind and category below, so set all three to make the
    // wall stand for an object.
    int32_t m_nWallInstance = -1;
    int32_t m_nWallKind = 0;
    int32_t m_nWallCategory = 0;
    float m_fFrameTime = 1.0f / 60.0f;
    float m_fRain = 0.0f;
    int32_t m_nExplosions = 0;
    int32_t m_nSparks = 0;
    std::mt19937 m_Random;
};

// Records what throwing does on one machine.
class CFakeThrownWorld : public IThrownItemWorld {
public:
    int32_t FindItem(const char* p_pszName) override;
    void StartMolotovFlight(int32_t, int32_t, const SVector3&, const SVector3&, float p_fScale) override { m_aFlights.push_back(p_fScale); }
    // The pool never runs out: each take returns m_nFreeNpc, so two takes give the same id unless
    // the test changes it in between.
    int32_t TakePooledNpc(int32_t, int32_t p_nVariant) override
    {
        m_aTaken.push_back(p_nVariant);
        return m_nFreeNpc;
    }
    // The id that appears differs from the pooled one: 40 becomes 1040, which lets a test see
    // which of the two was passed on.
    int32_t AppearNpc(int32_t p_nId, const SVector3&) override { return p_nId + 1000; }
    void SendMessage(int32_t p_nId, uint16_t p_nType, const CNetworkEventData*) override { m_aSent.push_back({p_nId, p_nType, {}}); }
    void SendToWorldItems(uint16_t p_nType, const CNetworkEventData*) override { m_aSent.push_back({-2, p_nType, {}}); }
    void PlaySound(int32_t, int32_t p_nSound, float, float) override { m_aSounds.push_back(p_nSound); }
    void IgniteBurnablesNear(const SVector3&, float p_fRadius) override { m_aIgnited.push_back(p_fRadius); }
    // Player 0 is character 1, and each other number, negative ones included, is character 2.
    int32_t GetPlayerCharacter(int32_t p_nPlayer) override { return p_nPlayer == 0 ? 1 : 2; }
    void StartFireParticle(const SVector3&, float p_fLifetime, int32_t) override { m_aFires.push_back(p_fLifetime); }
    float GetRainLevel() override { return 0.0f; }
    // Always the first choice, so a throw's outcome does not vary between runs.
    int32_t RandomInt(int32_t) override { return 0; }

    int32_t m_nFreeNpc = 40;
    // Each log below keeps one argument per call, in call order; the positions and other arguments
    // are not recorded.
    std::vector<float> m_aFlights;
    std::vector<int32_t> m_aTaken;
    std::vector<SSentMessage> m_aSent;
    std::vector<int32_t> m_aSounds;
    std::vector<float> m_aIgnited;
    std::vector<float> m_aFires;
};

// Host and client contexts with the hit events registered and a hit world
// each; tears the per-context event sets down before the contexts go.
class CGameplayPair {
public:
    CGameplayPair();
    ~CGameplayPair();
    // Scope lives until p_fn returns, so network calls made inside it act on the host's context.
    template <class F> void OnHost(F p_fn) { Network::CScopedContext Scope(&m_Net.m_Host); p_fn(); }
    template <class F> void OnClient(F p_fn) { Network::CScopedContext Scope(&m_Net.m_Client); p_fn(); }

    // Declared first and so destroyed last: the contexts outlive both hit worlds. The destructor's
    // body runs before any of the three goes.
    CNetLoopback m_Net;
    CFakeHitWorld m_HostWorld;
    CFakeHitWorld m_ClientWorld;
};
