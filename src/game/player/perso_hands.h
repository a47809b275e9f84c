// What the player does with its hands on what is near: the context action
// (the one thing the interact goal would act on, its prompt above the
// player, and the act), the timed interactions (drinking, lighting a fire,
// helping a partner up), finish moves on stunned walkers, and fishing. The
// objects acted on belong to the level; the player asks them through
// IPersoHandsWorld, whose engine answers are the default.
#pragma once

#include <cstdint>

#include "network/network_event_data.h"
#include "platform/vector3.h"

class CInstance_Game;
class CCharacterMessage;
class CNetworkEventData;
class CNetworkInstance;
class CPersonnage;
struct SPersoFinishMove;

// The interact goal, the attack goal, the evade goal.
constexpr int32_t kPersoInteractGoal = 33;
constexpr int32_t kPersoAttackGoal = 22;
constexpr int32_t kPersoEvadeGoal = 24;
constexpr int32_t kPersoMapGoal = 34;

// What the context action offers, in the order it looks for them.
enum EPersoOffer : int32_t
{
    e_PersoOfferNone = 0,
    e_PersoOfferHelp = 1,
    e_PersoOfferFinish = 2,
    e_PersoOfferHerb = 3,
    e_PersoOfferWorldItem = 4,
    e_PersoOfferDestination = 5,
    e_PersoOfferInteractive = 6,
    e_PersoOfferWater = 7,
    e_PersoOfferLightFire = 8,
    e_PersoOfferTorch = 9,
    e_PersoOfferRepair = 10,
    e_PersoOfferDoor = 11,
    e_PersoOfferSavePoint = 12,
    e_PersoOfferBed = 13,
    e_PersoOfferQuestCharacter = 14
};

// Prompt and floating texts (game text ids).
enum EPersoHandsText : int32_t
{
    e_PersoTextTake = 132643,
    e_PersoTextDrink = 132644,
    e_PersoTextLightFire = 132646,
    e_PersoTextDoorOut = 132647,
    e_PersoTextSave = 132648,
    e_PersoTextSleep = 132649,
    e_PersoTextDoorIn = 132650,
    e_PersoTextFinish = 132651,
    e_PersoTextNoBedroom = 132654,
    e_PersoTextNotSafe = 132655,
    e_PersoTextInventoryFull = 132656,
    e_PersoTextTooMany = 132657,
    e_PersoTextNotTired = 132658,
    e_PersoTextRepair = 132667,
    e_PersoTextHelp = 132669,
    e_PersoTextNoFish = 138275
};

// Timed interaction kinds (player state 13).
enum EPersoTimedAction : int32_t
{
    e_PersoTimedDrink = 0,
    e_PersoTimedLightFire = 1,
    e_PersoTimedHelp = 2
};

// Messages the player sends to what it acts on.
enum EPersoHandsMessage : uint16_t
{
    e_PersoHandsHelpUp = 20,
    // An item that lights fires used by the inventory at the player.
    e_PersoHandsLightWithItem = 37,
    e_PersoHandsFinishStart = 76,
    e_PersoHandsFinishAbandon = 77,
    e_PersoHandsKeepClear = 84,
    e_PersoHandsLightFire = 130,
    e_PersoHandsRoomDoor = 132,
    e_PersoHandsTalk = 148,
    e_PersoHandsHerb = 158,
    e_PersoHandsSave = 162,
    e_PersoHandsDestination = 168,
    e_PersoHandsWaterRequest = 169,
    // The answers the player takes: water drawn (two int16, the source and
    // the units), a fuel or charge request granted (an int16 and a byte).
    e_PersoHandsWaterAnswer = 170,
    e_PersoHandsUseRequest = 174,
    e_PersoHandsUseAnswer = 175,
    // An item handed to the partner, and the partner's answers.
    e_PersoHandsHandOver = 117,
    e_PersoHandsHandOverTaken = 118,
    e_PersoHandsHandOverRefused = 119
};

// An item handed to the partner (message 117): the giver's instance index,
// the item, the count and the slot's value (as float bits); four int32.
struct SNetMsgHandOver : CNetworkEventData
{
    int32_t m_nGiver = 0;
    int32_t m_nItem = -1;
    int32_t m_nCount = 0;
    uint32_t m_nValueBits = 0;
    SNetMsgHandOver()
    {
        AddField(&m_nGiver, 4);
        AddField(&m_nItem, 4);
        AddField(&m_nCount, 4);
        AddField(&m_nValueBits, 4);
    }
};

// Texts of the answers: the source gave nothing, nothing to draw.
constexpr int32_t kPersoTextSourceDry = 131072 + 7794;
// Over a player who waits for the other one.
constexpr int32_t kPersoTextWaiting = 131072 + 2372;
constexpr int32_t kPersoTextNothingToDraw = 131072 + 7830;
constexpr int32_t kPersoSourceEmptySound = 444;

// A fire and water generator at the player.
struct SPersoGeneratorAt
{
    CInstance_Game* m_pGenerator = nullptr;
    bool m_bWater = false;
    bool m_bFire = false;
    bool m_bFireOut = false;
    SVector3 m_vPosition = {0, 0, 0};
};

// What the safe-room search gives.
enum EPersoRoomTarget : int32_t
{
    e_PersoRoomNone = 0,
    e_PersoRoomDoor = 1,
    e_PersoRoomSavePoint = 2,
    e_PersoRoomBed = 3
};
struct SPersoRoomHit
{
    int32_t m_nTarget = e_PersoRoomNone;
    CInstance_Game* m_pRoom = nullptr;
    bool m_bDoorFlag = false;
    int32_t m_nRoomState = 0;
    bool m_bBedFlag = false;
    bool m_bHostileNear = false;
};

// A quest character the player can talk to.
struct SPersoTalker
{
    CInstance_Game* m_pCharacter = nullptr;
    int32_t m_nPromptText = 0;
};

// A character a finish move might start on, as the move search sees it.
struct SPersoFinishCandidate
{
    CCharacterMessage* m_pCharacter = nullptr;
    int32_t m_nKind = 0;      // 10 walker, 32 electric zombie
    int32_t m_nVariant = 0;   // 3: the tall walker
    bool m_bFinishable = false;
    bool m_bHelmet = false;
    bool m_bJacket = false;
    int32_t m_nAnim = -1;     // its animation on layer 0
    float m_fAnimTime = 0.0f; // its time in that animation
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vMoveDirection = {0, 0, 1};
};

// Weapon kinds of finish moves (bits of the available set).
constexpr uint32_t kPersoFinishStaffBit = 1u;
constexpr uint32_t kPersoFinishSwordBit = 2u;
constexpr int32_t kPersoFinishCandidateMax = 48;
constexpr int32_t kPersoFinishTargetMax = 64;

// The move search over the candidates: fills p_pCandidates (indices into
// the move table) with the moves possible on the nearest fitting zombie
// (the later one at an equal distance) and returns their count; that
// zombie's index in p_pTargets goes to p_pTarget (-1 when no move fits).
int32_t FindFinishMoveCandidates(const SPersoFinishMove* p_pMoves, int32_t p_nMoveCount, uint32_t p_nWeaponKinds,
                                 const SPersoFinishCandidate* p_pTargets, int32_t p_nTargetCount,
                                 const SVector3& p_rPlayer, int32_t* p_pTarget,
                                 int32_t p_anCandidates[kPersoFinishCandidateMax]);

// The weighted catch: the weights of the catalogue in order (at most the
// first 256 weighted ones count) and a unit random value; -1 for none.
int32_t ChooseWeightedCatch(const float* p_pWeights, int32_t p_nCount, float p_fUnit);

// The level around the player, as its hands need it. Every answer has an
// engine default; the tests put their own world in place.
class IPersoHandsWorld
{
  public:
    virtual ~IPersoHandsWorld() = default;

    // ---- what lies near ----
    virtual bool IsPiranhaDeath();
    virtual CInstance_Game* FindHerb(const SVector3& p_rPoint, float p_fRadius);
    // The world item the player can pick up: its slot (-1 none), item and place.
    virtual int32_t FindPickup(const SVector3& p_rPoint, int32_t* p_pItem, SVector3* p_pAt);
    // A sheet (tutorial, recipe) to land at and pick.
    virtual CInstance_Game* FindDestination(const SVector3& p_rPoint);
    // An active interactive element within reach and the item it gives.
    virtual CInstance_Game* FindInteractive(const SVector3& p_rPoint, int32_t* p_pItem);
    virtual SPersoGeneratorAt FindGenerator(const SVector3& p_rPoint);
    virtual bool IsBrankelDifficulty();
    virtual bool HasPerk(CPersonnage& p_rPlayer, int32_t p_nPerk);
    // A broken machine that holds the player and accepts a repair.
    virtual CInstance_Game* FindBrokenMachine(CPersonnage& p_rPlayer);
    virtual bool IsMachineRepaired(CInstance_Game& p_rMachine);
    // The player's inventory slot holding an item the machine still needs (-1 none).
    virtual int32_t FindRepairSlot(CPersonnage& p_rPlayer, CInstance_Game& p_rMachine);
    virtual SPersoRoomHit SearchSafeRoom(CPersonnage& p_rPlayer);
    // A save asked for at a safe room's save point: the room keeps it as its
    // last save (the save follows the inventories' sync, message 162).
    virtual void SaveAtSafeRoom(CPersonnage& p_rPlayer, CInstance_Game& p_rRoom);
    virtual SPersoTalker FindQuestTalker(const SVector3& p_rPoint);
    // The nearest point of the level's fishing zones (false without one).
    virtual bool FindFishingPoint(const SVector3& p_rPoint, SVector3* p_pOut);
    virtual int32_t ListFinishCandidates(SPersoFinishCandidate* p_pOut, int32_t p_nMax);
    // The first toggle of the game options: finish moves on the attack goal.
    virtual bool IsFinishOnAttack();
    virtual bool IsOnlineGame();
    virtual bool IsSaveTransferBusy();
    virtual bool CanCheckpoint();
    // The player's inventory screen is in use.
    virtual bool IsInventoryInUse(CPersonnage& p_rPlayer);
    // 0 when the inventory takes the item, -2 when it holds as many as it
    // may, other values when it has no room.
    virtual int32_t CanInventoryTake(CPersonnage& p_rPlayer, int32_t p_nItem);
    virtual bool HasInventoryItem(CPersonnage& p_rPlayer, const char* p_szItem);

    // ---- acting ----
    virtual void Send(CNetworkInstance& p_rTarget, uint16_t p_nMessage, const CNetworkEventData* p_pPayload);
    virtual void RequestPickUp(int32_t p_nSlot, int32_t p_nPickerId);
    // Message 61 to the world items: the lying torch burns out.
    virtual void ShortenLyingTorch();
    // Message 52: an item put in the world at the point.
    virtual void DropWorldItem(int32_t p_nItem, const SVector3& p_rAt);
    virtual void PlayItemTakeSound(CPersonnage& p_rPlayer, int32_t p_nItem);
    virtual void PlaySound(CPersonnage& p_rPlayer, int32_t p_nSound);
    virtual void CountStatistic(CPersonnage& p_rPlayer, const char* p_szName);
    virtual void UnlockAchievement(CPersonnage& p_rPlayer, int32_t p_nAchievement);
    // The level camera's field of view blended over a time; the camera put
    // back behind its players.
    virtual void BlendCameraFov(float p_fDegrees, float p_fSeconds);
    virtual void RestartLevelCamera();

    // ---- clock and catalogue for the catch ----
    virtual float GetHour();
    virtual float GetTuning(int32_t p_nIndex, float p_fDefault);
    virtual float GetLevelTime();
    virtual int32_t FindCatalogueItem(const char* p_szName);
    virtual int32_t GetCatalogueCount();
    virtual float GetCatchWeight(int32_t p_nItem);

    // ---- drawing on the 1280 x 720 wide screen ----
    virtual void DrawActionPrompt(float p_fX, float p_fY, int32_t p_nText, CPersonnage& p_rPlayer);
    virtual void DrawItemPrompt(float p_fX, float p_fY, int32_t p_nItem, CPersonnage& p_rPlayer);
    virtual void DrawFloatingText(float p_fX, float p_fY, int32_t p_nText, float p_fAlpha);
    virtual void DrawOverheadText(float p_fX, float p_fY, int32_t p_nText);
    // The other machine's player status icon (a sprite) centred there.
    virtual void DrawStatusIcon(float p_fX, float p_fY, int32_t p_nSprite);

    // ---- the island map ----
    virtual void SetIslandMapOpen(bool p_bOpen);
    virtual void PlaySound2D(int32_t p_nSound);

    // ---- wells ----
    // The player drank at a source: the level's first well remembers it.
    virtual void NotePlayerDrank();
};

IPersoHandsWorld& GetPersoHandsWorld();
// Null puts the engine's back.
void SetPersoHandsWorld(IPersoHandsWorld* p_pWorld);

// What the game above the player's layer answers for the engine's world
// (the HUD's drawing, the options, the save transfer, the level session).
struct SPersoHandsHooks
{
    void (*m_pfnDrawActionPrompt)(float p_fX, float p_fY, int32_t p_nText, bool p_bKeyboard, int32_t p_nPad) = nullptr;
    void (*m_pfnDrawItemPrompt)(float p_fX, float p_fY, int32_t p_nItem) = nullptr;
    void (*m_pfnDrawFloatingText)(float p_fX, float p_fY, int32_t p_nText, float p_fAlpha) = nullptr;
    // A text centred on the point, over an opaque black box.
    void (*m_pfnDrawOverheadText)(float p_fX, float p_fY, int32_t p_nText) = nullptr;
    void (*m_pfnDrawStatusIcon)(float p_fX, float p_fY, int32_t p_nSprite) = nullptr;
    void (*m_pfnSetIslandMapOpen)(bool p_bOpen) = nullptr;
    bool (*m_pfnFinishOnAttack)() = nullptr;
    bool (*m_pfnIsOnline)() = nullptr;
    bool (*m_pfnSaveTransferBusy)() = nullptr;
    bool (*m_pfnCanCheckpoint)() = nullptr;
    bool (*m_pfnInventoryInUse)(CPersonnage&) = nullptr;
    void (*m_pfnBlendCameraFov)(float p_fDegrees, float p_fSeconds) = nullptr;
    void (*m_pfnRestartLevelCamera)() = nullptr;
    void (*m_pfnCountStatistic)(int32_t p_nPlayer, const char* p_szName) = nullptr;
    void (*m_pfnUnlockAchievement)(int32_t p_nPlayer, int32_t p_nAchievement) = nullptr;
    // Saves the game for the player (the level session's save); false when refused.
    bool (*m_pfnSaveGame)(int32_t p_nPlayer) = nullptr;
};
SPersoHandsHooks& GetPersoHandsHooks();
