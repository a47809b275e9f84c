// Spawn volumes: invisible boxes of the level that keep a population of
// NPCs of one kind alive inside them while a player is within 4000 units.
// Each volume has slots; one slot is examined every 0.1 s, and a free slot
// (or one whose NPC died longer ago than the kind's respawn delay) takes a
// pooled NPC that appears at a random pathfinding point of the box. When
// every player is 5000 units or more away the volume sends its NPCs back
// to the pool. Walkers may wear armour drawn from shuffled decks of 100.
//
// The box is the instance's own: centred on its position, along its
// rotation rows, 200 units times its scale on each side of the centre. Its
// second row is its up axis; distances are measured on the plane of the
// first and third, whatever the height.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/instance_game.h"

constexpr int32_t kVirtualNpcSpawnerType = 1051;
constexpr uint32_t kVirtualNpcSpawnerKind = 43;
constexpr int32_t kVirtualSpawnerSlotsMessage = 460;
constexpr int32_t kVirtualSpawnerMissionSlotsMessage = 461;
constexpr int32_t kVirtualSpawnerArmourMessage = 1033;
constexpr float kVirtualSpawnerActiveDistance = 4000.0f;
constexpr float kVirtualSpawnerReleaseDistance = 5000.0f;
constexpr int32_t kVirtualSpawnerMaxSlots = 256;
constexpr int32_t kVirtualSpawnerMaxPoints = 16000;

// A deck of n flags, a given number of them true, drawn in shuffled order:
// every n draws give exactly that many true ones.
class CSpawnFlagDeck
{
  public:
    void Init(int32_t p_nSize, int32_t p_nTrueCount);
    bool Draw();
    int32_t GetSize() const { return static_cast<int32_t>(m_abFlags.size()); }

  private:
    void Shuffle();
    std::vector<uint8_t> m_abFlags;
    size_t m_nPosition = 0;
};

enum ESpawnSlotState : int32_t
{
    e_SlotFree = 0,
    e_SlotOccupied = 1,
    e_SlotReleased = 2
};

struct SSpawnSlot
{
    CInstance_Game* m_pNpc = nullptr;
    float m_fSpawnTime = 0.0f;
    float m_fReleaseTime = -100.0f;
    int32_t m_nState = e_SlotFree;
};

// The armour a spawn step drew: variant (-1 any, 2 armoured, 3 the second
// variant) and the two armour parts.
struct SArmourChoice
{
    int32_t m_nVariant = -1;
    bool m_bArmourA = false;
    bool m_bArmourB = false;
};

class CVirtualNpcSpawner : public CInstance_Game
{
  public:
    explicit CVirtualNpcSpawner(bool p_bWithVirtualBase = true);
    ~CVirtualNpcSpawner() override;

    void Init() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnDeactivated() override;
    void OnLevelLoaded() override;
    const char* GetLevelClassName() const override { return "CVirtualNpcSpawner"; }

    int32_t GetSaveSize() override { return 4 + 16 * static_cast<int32_t>(m_aSlots.size()); }
    int32_t Save(uint8_t* p_pData, uint32_t p_nSize) override;
    // A record of the wrong size, or with an NPC id that is not a game
    // object, a time that is not finite or an unknown state, is refused whole.
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return !m_aSlots.empty(); }

    // Distance from a point to the box's sides on the horizontal plane.
    float DistanceTo(const SVector3& p_rPoint) const;
    // The pathfinding nodes inside the box, in node order.
    void FindPoints();
    // Whether a point lies inside the box.
    bool IsPointInside(const SVector3& p_rPoint) const;
    // The slot of the NPC goes: released (killed, or a rhea that fled) or free.
    bool ReleaseNpc(int32_t p_nNpcId, bool p_bKilled);
    CInstance_Game* GetTaintedMeal() const;
    void SetTaintedMeal(CInstance_Game* p_pMeal) { m_pTaintedMeal = p_pMeal; }
    // Creates the slots (message 460's rule: nothing when slots exist).
    void SetSlots(int32_t p_nKind, int32_t p_nCount);

    // One slot examined (host or offline only).
    void SpawnStep(float p_fFrameTime);
    void CheckRelease();
    // Follows what became of the slots' NPCs: a dead one's slot is
    // released, one that left play frees its slot.
    void WatchSlots();
    // Each walker of the volume within 300 units of its meal eats there.
    void CountMealEaters();
    int32_t GetUsedSlotCount() const;
    int32_t CountOccupied() const;

    static CVirtualNpcSpawner* GetFirst();
    CVirtualNpcSpawner* GetNext() const { return m_pNextVolume; }

    std::vector<int16_t> m_anPoints;
    SVector3 m_vHalfExtents = {200, 200, 200};
    int32_t m_nKind = -1;
    std::vector<SSpawnSlot> m_aSlots;
    bool m_bIdle = true;
    float m_fSpawnTimer = 0.0f;
    int32_t m_nNextSlot = 0;
    CInstance_Game* m_pTaintedMeal = nullptr;
    bool m_bOwnDeck = false;
    CSpawnFlagDeck m_ArmourDeck;
    int32_t m_anArmourWeights[3] = {1, 1, 1};
    bool m_bToldNoSlots = false;

  private:
    CVirtualNpcSpawner* m_pNextVolume = nullptr;
    SVector3 m_vBoxCentre = {0, 0, 0};
};

// The armour draw of a spawn step, for other spawning code.
void GetArmourChoice(SArmourChoice* p_pOut);
// One draw of the level-wide deck of the walkers' second variant.
bool DrawSecondVariant();
// Level-wide armour settings (script command, during the level's first
// frame only): the percentage is clamped to 0..100.
bool SetZombieArmoredFrequencies(int32_t p_nPercent, int32_t p_nWeightA, int32_t p_nWeightB,
                                 int32_t p_nWeightBoth);
int32_t GetArmouredPercent();
// The level-wide decks, built at level load when a volume exists.
void BuildVirtualSpawnerDecks();
void ResetVirtualSpawnerSettings();
// Registers the volumes' builder with the level-object factory.
void RegisterVirtualNpcSpawners();
