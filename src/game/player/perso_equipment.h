// What a player character holds: the catalogue model of the item in hand,
// placed every frame on the character's hand-props bone by the model's grip
// node, the muzzle matrix of its fire node, the arrow shown on a drawn bow,
// and the bow string pinned between the bow's anchors and the drawing hand.
// The magazine bookkeeping of the weapon slot is the weapons' (CPersoWeapons).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "fx/torch_fx.h"
#include "platform/matrix_types.h"
#include "platform/vector3.h"

class CPersonnage;
class CInventory;
class CSarvelInstance;
class CSarvelInstanceGame;
struct SObjectDescriptor;

constexpr SMatrix34 kPersoIdentity34 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
// The muzzle of an empty hand: far below the world.
constexpr SMatrix34 kPersoNoMuzzle = {{{1, 0, 0, 0}, {0, 1, 0, -10000}, {0, 0, 1, 0}}};

// The engine's node of an item model by name (-1 when it has none), the
// catalogue's item (null for a negative or unknown index), and whether a
// matrix holds only finite numbers: shared by the hand and the worn pieces.
int32_t FindItemModelNode(CSarvelInstance* p_pModel, const char* p_szName);
const SObjectDescriptor* FindItemDescriptor(int32_t p_nItem);
bool IsFiniteMatrix(const SMatrix34& p_rM);

// Where the bolt of a loaded crossbow sits: in the right hand while the
// shot's animation has more than 0.65 of its duration left, or while the
// fuel-weapon layer's stage 2 has played less than 0.37 of it (the bolt being
// fitted); on the string (the character's left rope bone) otherwise.
bool IsBoltInRightHand(float p_fShootTimeLeft, float p_fShootDuration, int32_t p_nFuelLayerStage,
                       float p_fFuelLayerPlayed);
// Whether the bolt is shown on a crossbow: bolts left in the magazine, the
// shot's animation past its first fifth (the bolt just shot is gone), and,
// while the hand shoots in its second mode (layer 10's stage 2), that shot
// past its first fifth too.
bool IsBoltShown(float p_fShootTimeLeft, float p_fShootDuration, int32_t p_nMagazine, int32_t p_nFuelLayerStage = 0,
                 float p_fFuelLayerPlayed = 0.0f);
// Where a burning item in hand (a lit torch) smokes: 80 units back down the
// hand bone's second axis from the bone, and 10 lower.
SVector3 HeldBurnPoint(const SMatrix34& p_rBone);
// The fire node's world matrix of a model held by its grip on a hand bone:
// the bone's matrix times the inverse of the grip's place in the model, times
// the fire node's place in it (the grip's matrix alone without a grip node).
SMatrix34 FireNodeOnHand(const SMatrix34& p_rHandBone, const SMatrix34* p_pMasterLocal, const SMatrix34& p_rFireLocal);
// Whether a torch burns low: time left above 0 and below a quarter of its burn time.
bool IsTorchBurningLow(float p_fTimeLeft, float p_fDuration);
// The tip of an arrow or bolt whose matrix is given: 85 units along its first axis.
SVector3 ArrowTip(const SMatrix34& p_rArrow);

// The node of the blower's model that carries its fan.
constexpr const char* kPersoBlowerFanNode = "SK_Fan_Blower";

// The hand record.
struct SPersoHand
{
    CSarvelInstance* m_pModel = nullptr;
    int32_t m_nFireBone = -1;
    int32_t m_nMasterBone = -1;
    int32_t m_nItem = 0;
    int32_t m_nHandClass = -1;
    float m_fDamage = 0.0f;
    float m_fFireRate = 1.0f;
    // World matrix of the fire node (column form: axes in the columns 0..2,
    // the position in column 3), written each frame the item is placed.
    SMatrix34 m_Muzzle = kPersoNoMuzzle;
    SVector3 m_vArrowPoint = {0, 0, 0};
    int32_t m_nCapacityCopy = 0;
    int32_t m_nCapacity = 0;
    bool m_bArrowVisible = false;
    int32_t m_nArrowBone = -1;
    // The blower's fan node, turned by the fan's angle when drawn (-1: none).
    int32_t m_nFanNode = -1;
    CPersonnage* m_pOwner = nullptr;
    // The grip and fire nodes' matrices in the model's own space (the model
    // is not animated: taken once at equip time).
    SMatrix34 m_MasterLocal = kPersoIdentity34;
    SMatrix34 m_FireLocal = kPersoIdentity34;
    bool m_bLocalsKnown = false;
};

// The bow string: a three-node model whose top and bottom nodes sit on the
// bow's anchors and whose middle follows the drawing hand's rope bone.
class CRopeBow
{
  public:
    // The string model ("ObjetCommun/Objects/Weapons/LongBow_Rope/Compiled/
    // LongBow_Rope.cmh"); false when it cannot be loaded.
    bool LoadModel();
    void SetCharacterRopeBones(int32_t p_nLeft, int32_t p_nRight)
    {
        m_nLeftRopeBone = p_nLeft;
        m_nRightRopeBone = p_nRight;
    }
    void SetBowBones(int32_t p_nTop, int32_t p_nBottom)
    {
        m_nBowTop = p_nTop;
        m_nBowBottom = p_nBottom;
    }
    int32_t GetBowTop() const { return m_nBowTop; }
    int32_t GetBowBottom() const { return m_nBowBottom; }
    // Whether this frame shows a string (the weapon shown, a long bow or a
    // crossbow in hand, both anchors known).
    static bool ShowsString(bool p_bWeaponShown, int32_t p_nHandClass, const SObjectDescriptor* p_pItem,
                            int32_t p_nTop, int32_t p_nBottom);
    // Each frame after the held model was placed: the string's three nodes on
    // the anchors and the owner's left rope bone, then drawn. True when drawn.
    bool Update(const SPersoHand* p_pHand, CPersonnage& p_rOwner, bool p_bWeaponShown);

    int32_t m_nLeftRopeBone = -1;
    int32_t m_nRightRopeBone = -1;
    // The bow's anchors in the held model's own space (taken at equip time).
    SMatrix34 m_TopLocal = kPersoIdentity34;
    SMatrix34 m_BottomLocal = kPersoIdentity34;
    SMatrix34 m_aAnchors[3] = {kPersoIdentity34, kPersoIdentity34, kPersoIdentity34};
    int32_t m_nDrawnFrames = 0;

  private:
    CSarvelInstanceGame* m_pString = nullptr;
    int32_t m_nBowTop = -1;
    int32_t m_nBowBottom = -1;
    int32_t m_anStringNodes[3] = {-1, -1, -1};
};

class CPersoEquipment
{
  public:
    explicit CPersoEquipment(CPersonnage& p_rOwner);
    ~CPersoEquipment();
    CPersoEquipment(const CPersoEquipment&) = delete;
    CPersoEquipment& operator=(const CPersoEquipment&) = delete;

    void ResetHand();
    // The current weapon slot's item (the torch while one burns); the
    // negative slot index without a current slot.
    int32_t RefreshFromInventory(CInventory* p_pInventory);
    // The item's class, model and nodes; the item index, negative (or a
    // hand left empty for an item without a model).
    int32_t SetItem(int32_t p_nItem);
    const SPersoHand& GetCurrentHand() const { return m_Hand; }
    SPersoHand& GetCurrentHand() { return m_Hand; }
    // The fire node's world matrix (for the long bow 7 units higher).
    void GetMuzzleMatrix(SMatrix34* p_pOut) const;
    void SetHandPropsBones(int32_t p_nRight, int32_t p_nLeft)
    {
        m_nRightPropsBone = p_nRight;
        m_nLeftPropsBone = p_nLeft;
    }
    void GetHandPropsBones(int32_t* p_pLeft, int32_t* p_pRight) const
    {
        *p_pLeft = m_nLeftPropsBone;
        *p_pRight = m_nRightPropsBone;
    }
    // The bow and the crossbow sit in the left hand, everything else in the right.
    bool IsLeftHanded() const;
    // Each frame the weapon is shown: the model on the weapon hand's bone.
    void UpdatePlacement();
    // The model's grip on the weapon bone's world matrix, drawn; false when
    // nothing was drawn.
    bool PlaceHand(int32_t p_nWeaponBone, int32_t p_nOtherBone);
    // The item being thrown, in the right hand while the throw holds it:
    // its catalogue model on the right-hand props bone, drawn. False
    // without descriptor, model or bone (and for -1: nothing thrown).
    bool PlaceThrownItem(int32_t p_nItem);
    // The item the last placement put in the hand (-1 none).
    int32_t GetPlacedThrownItem() const { return m_nThrownItem; }
    // Where the grip put the model this frame: its world matrix, and the
    // matrix of the hand bone it was put on.
    const SMatrix34& GetPlacedMatrix() const { return m_Placed; }
    const SMatrix34& GetPlacedHandBone() const { return m_PlacedBone; }
    // The fire node's world matrix for the hand bone the model was placed on
    // this frame; false when it was not placed this frame or has no fire node.
    bool GetPlacedFireNode(SMatrix34* p_pOut) const;
    bool WasPlacedThisFrame() const;
    // The muzzle's world position, while the held model was placed in the
    // last frames and has a fire node; false otherwise.
    bool GetPlacedMuzzle(SVector3* p_pOut) const;
    CRopeBow& GetRopeBow() { return m_RopeBow; }
    // The fire node's world matrix for this frame, given by the character's
    // visible interface once the hand is placed: it becomes the muzzle and the
    // fire node's matrix in the model's pose (with its skinning matrix).
    // Taken only when the held model was placed this frame and has a fire
    // node, and only a finite matrix. True when taken.
    bool SetFireBoneMatrix(const SMatrix34& p_rWorld);
    // Where the arrow or bolt shown this frame was placed (-1 bone: none).
    int32_t GetArrowBone() const { return m_nArrowBone; }

    // The engine's look-up of a node of an item's model by name (tests give
    // their own); -1 when the model has none.
    std::function<int32_t(CSarvelInstance*, const char*)> m_FindNode;
    // The item's descriptor (the level's catalogue by default).
    std::function<const SObjectDescriptor*(int32_t)> m_FindItem;

    // Whether the hand reads its own copy of an item's model (the tests' fake
    // models are used as they are).
    bool m_bOwnModels = true;

  private:
    CSarvelInstance* OwnModel(int32_t p_nItem, const SObjectDescriptor* p_pItem);
    void TakeLocals();
    bool DrawArrow(int32_t p_nBone);
    void BurnAtHand(const SMatrix34& p_rBone);

    SPersoHand m_Hand;
    int32_t m_nHandIndex = 0;
    int32_t m_nRightPropsBone = -1;
    int32_t m_nLeftPropsBone = -1;
    CRopeBow m_RopeBow;
    CPersonnage& m_rOwner;
    SMatrix34 m_Placed = kPersoIdentity34;
    SMatrix34 m_PlacedBone = kPersoIdentity34;
    int32_t m_nPlacedFrame = -1;
    int32_t m_nArrowItem = -1;
    int32_t m_nThrownItem = -1;
    int32_t m_nArrowBone = -1;
    // The flame of a burning arrow or bolt.
    STorchFlameFx m_ArrowFlame;
    std::vector<std::pair<int32_t, std::unique_ptr<CSarvelInstance>>> m_aOwnModels;
};
