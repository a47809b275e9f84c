#pragma once

// The attached-effect table: up to 64 item models (arrows, mostly) stuck in a
// character's bone or in the level after a hit, drawn every frame for 100 s.
// Gameplay code counts and removes the ones on a character.

#include <cstdint>

#include "platform/vector3.h"

class CSarvelInstance;
struct SFxTimedEffect;
struct SNetMsgAddGameplayElement;

// What the table needs from the character an item sticks in.
class IFxAttachOwner
{
  public:
    virtual ~IFxAttachOwner() = default;
    // Whether the skeleton was evaluated this frame.
    virtual bool IsSkeletonCurrent() const = 0;
    // Evaluates the pose (before drawing).
    virtual void EvaluatePose() = 0;
    virtual bool IsInWorldCell() const = 0;
    virtual SVector3 WorldToBone(int32_t p_nBone, const SVector3& p_vWorld) const = 0;
    virtual SVector3 BoneToWorld(int32_t p_nBone, const SVector3& p_vLocal) const = 0;
};

constexpr int32_t kFxAttachedCapacity = 64;
constexpr float kFxAttachedLifeTime = 100.0f;

struct SAttachedFx
{
    int16_t m_nItemCode = 0;
    uint8_t m_bPending = 0;
    SVector3 m_vStart = {0, 0, 0};
    SVector3 m_vSecond = {0, 0, 0};
    float m_fCreationTime = 0.0f;
    IFxAttachOwner* m_pOwner = nullptr;
    int32_t m_nBone = 0;
};

// The catalogue index of the standard arrow, used for negative item codes.
extern int32_t g_nStandardArrowItem;

void AddAttachedFx(const SVector3& p_vPoint, const SVector3& p_vVector, IFxAttachOwner* p_pOwner, int32_t p_nBone,
                   int32_t p_nItemCode);
void RemoveAttachedFx(const IFxAttachOwner* p_pOwner, int32_t p_nItemCode);
int32_t CountAttachedFx(const IFxAttachOwner* p_pOwner, int32_t p_nItemCode);
void ClearAttachedFx();
void UpdateAttachedFx();
int32_t GetAttachedFxCount();
const SAttachedFx& GetAttachedFx(int32_t p_nIndex);

// Where the table draws its items along a vector; null puts DrawItemModelAlong
// back. Game time comes from the game clock.
using PFN_FxDrawItemAlong = void (*)(const SVector3& p_vPoint, const SVector3& p_vDirection, int32_t p_nItemCode);
void SetFxDrawItemAlong(PFN_FxDrawItemAlong p_pfnDraw);

// The world model of a catalogue item, null when it has none. By default the
// model the catalogue loaded for the level (its "Mesh"); null puts it back.
using PFN_FxItemModel = CSarvelInstance* (*)(int32_t p_nItemCode);
void SetFxItemModelSource(PFN_FxItemModel p_pfnModel);
CSarvelInstance* FindFxItemModel(int32_t p_nItemCode);

// A model of the level's game-instance store (its materials beside its file);
// null (nothing reported) when the file is missing, and null with the store's
// report when it cannot be read.
CSarvelInstance* LoadFxModel(const char* p_szPath);
// The catalogue's item model loader: the item's "Mesh" through LoadFxModel.
void* LoadFxItemModel(const char* p_szMesh);

// The item's model placed with these rotation rows at the point, evaluated
// again and submitted with the item's look (RenderItemMesh). Nothing for an
// item without a model or beyond the draw distance. p_pFirstNode (null: not
// asked) receives the model's first node in the world, else the point.
void DrawItemModel(int32_t p_nItemCode, const SVector3& p_vAt, const float p_aafRows[3][3],
                   SVector3* p_pFirstNode = nullptr);
// Rotation rows f, side x f and side with f the unit direction (kept when
// zero) and side = normalise(f x up).
void ItemRotationAlong(const SVector3& p_vDirection, float p_aafRows[3][3]);
// The model laid along the vector, its point 90 units behind the given one; a
// negative code draws the standard arrow.
void DrawItemModelAlong(const SVector3& p_vPoint, const SVector3& p_vDirection, int32_t p_nItemCode);

// A falling item: an item model flying under gravity until it meets the
// level (at most 3 s); on the host, or playing alone, it then lies there as a
// world item.
struct SFxFallingItem
{
    SVector3 m_vVelocity;
    SVector3 m_vDirection;
    uint8_t m_bLanded;
    uint8_t m_bTurnWithSpeed;
    float m_fGravity;
    int32_t m_nItemCode;
};
constexpr float kFxFallingItemLifeTime = 3.0f;
// Null when the timed pool is full.
SFxTimedEffect* SpawnFallingItem(int32_t p_nItemCode, const SVector3& p_vAt, const SVector3& p_vVelocity,
                                 bool p_bTurnWithSpeed, float p_fGravity);
void UpdateFallingItem(SFxTimedEffect* p_pRecord);
void DropFallingItem(SFxTimedEffect* p_pRecord);

// A directed effect: the item's model (a negative code draws the standard
// arrow) leaving the point along the unit direction at the speed, for at most
// 3 s, stopping where it meets the level; with the flag it falls as it goes
// (an arrow glancing off a body). A visual only: nothing is left in the
// world. Null when the timed pool is full or a value is not finite or the
// direction has no length.
constexpr float kFxDirectedFallGravity = 980.0f;
SFxTimedEffect* SpawnDirectedFx(int32_t p_nItemCode, const SVector3& p_vAt, const SVector3& p_vDirection,
                                bool p_bFalls, float p_fSpeed);

// The level's segment test: the fraction along the segment where it meets a
// level face or an instance, negative when it meets nothing. By default the
// world's collision; null puts it back.
using PFN_FxSegmentTest = float (*)(const SVector3& p_vFrom, const SVector3& p_vTo);
void SetFxSegmentTest(PFN_FxSegmentTest p_pfnTest);
float FxCollideSegment(const SVector3& p_vFrom, const SVector3& p_vTo);

// Where dropped items go: message 52 to the level's world-item manager (none
// without a manager). Tests install their own; null puts it back.
using PFN_FxSendWorldItem = void (*)(const SNetMsgAddGameplayElement& p_rPayload);
void SetFxWorldItemSender(PFN_FxSendWorldItem p_pfnSend);
void SendFxWorldItem(const SNetMsgAddGameplayElement& p_rPayload);
