// What a player character wears: the four armour pieces its owner publishes
// in the visible interface (head, arms, chest, legs), each drawn with its
// catalogue model whose anchor nodes follow the character's armour bones,
// the antenna point a lightning-catching piece gives, and the leg piece's
// glow as its lava protection is used up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/matrix_types.h"
#include "platform/vector3.h"

class CSarvelInstance;
struct SObjectDescriptor;

constexpr int32_t kPersoArmourPieces = 4;
constexpr int32_t kPersoArmourBonesMax = 5;
// The antenna point of a character without a lightning-catching piece: this
// far above its position.
constexpr float kPersoAntennaDefaultHeight = 100.0f;
// The leg piece's glow: at most this much, in this colour.
constexpr float kPersoLegGlowMax = 0.5f;
constexpr float kPersoLegGlowColour[4] = {1.0f, 0.3f, 0.0f, 1.0f};

enum EPersoArmourPiece : int32_t
{
    e_ArmourHead = 0,
    e_ArmourArms = 1,
    e_ArmourChest = 2,
    e_ArmourLegs = 3
};

// The bone names a piece binds (the same names in the character's skeleton
// and in the piece's model); null with a count of 0 outside 0..3.
const char* const* GetArmourBoneNames(int32_t p_nPiece, int32_t* p_pCount);
// The piece an armour item type is worn as (the catalogue's types 20..23),
// -1 for another type.
int32_t GetArmourPieceOfItemType(int32_t p_nItemType);
// A piece's node placed on a character bone: the bone's world matrix (column
// form) with each axis scaled by the length of that axis of the node's
// bind-pose matrix, so the piece follows the bone at its own scale.
SMatrix34 PlaceArmourNode(const SMatrix34& p_rBone, const SMatrix34& p_rBind);
// The leg piece's glow amount: the lava exposure over the piece's lava
// protection, at most 0.5; 0 without protection.
float GetLegArmourGlow(float p_fLavaTime, float p_fProtection);
// The glow's scale for an amount: twice the amount, at most 1.
float GetLegArmourGlowScale(float p_fGlow);
// The antenna point: the worn piece's antenna node when one gave it this
// frame (null: none), else 100 above the character's position.
SVector3 GetArmourAntennaPoint(const SVector3& p_rPosition, const SVector3* p_pFromItem);

// One bound pair: a bone of the character and the node of the piece's model
// that follows it.
struct SArmourBonePair
{
    int32_t m_nBone = -1;
    int32_t m_nNode = -1;
};

struct SArmourPiece
{
    int32_t m_nItem = -1;
    CSarvelInstance* m_pModel = nullptr;
    SArmourBonePair m_aPairs[kPersoArmourBonesMax];
    int32_t m_nPairs = 0;
    // "SK_Antenna" of a piece whose catalogue record catches lightning; -1 otherwise.
    int32_t m_nAntennaNode = -1;
};

class CPersoArmour
{
  public:
    CPersoArmour();
    ~CPersoArmour();
    CPersoArmour(const CPersoArmour&) = delete;
    CPersoArmour& operator=(const CPersoArmour&) = delete;

    // Binds the worn items (catalogue indices, -1 none) when they differ
    // from the ones bound last: every table is cleared and each worn piece's
    // bones are paired with its model's nodes (pairs whose bone or node is
    // missing are left out). True when it bound again.
    bool Bind(const int16_t (&p_anWorn)[kPersoArmourPieces]);
    // Every table empty, nothing bound.
    void Clear();
    const SArmourPiece& GetPiece(int32_t p_nPiece) const { return m_aPieces[p_nPiece & 3]; }
    int32_t GetBindCount() const { return m_nBindCount; }
    // The node matrices of a piece for this frame: each bound node on its
    // bone (p_fnBone gives a bone's world matrix). Returns the pairs written.
    int32_t PlacePiece(int32_t p_nPiece, const std::function<SMatrix34(int32_t)>& p_fnBone,
                       std::pair<int32_t, SMatrix34> (&p_aOut)[kPersoArmourBonesMax]) const;

    // The engine's look-ups (tests give their own): a bone of the character's
    // skeleton by name, a node of a model by name, an item of the catalogue,
    // the model a piece is drawn with and a node's bind-pose matrix.
    std::function<int32_t(const char*)> m_FindBone;
    std::function<int32_t(CSarvelInstance*, const char*)> m_FindNode;
    std::function<const SObjectDescriptor*(int32_t)> m_FindItem;
    std::function<CSarvelInstance*(int32_t, const SObjectDescriptor*)> m_GetModel;
    std::function<SMatrix34(CSarvelInstance*, int32_t)> m_GetBindMatrix;

  private:
    // The piece's own copy of the item's model, read from its mesh file once
    // (the catalogue's shared model stays as it is).
    CSarvelInstance* OwnModel(int32_t p_nItem, const SObjectDescriptor* p_pItem);

    SArmourPiece m_aPieces[kPersoArmourPieces];
    int16_t m_anBound[kPersoArmourPieces] = {-1, -1, -1, -1};
    int32_t m_nBindCount = 0;
    std::vector<std::pair<int32_t, std::unique_ptr<CSarvelInstance>>> m_aOwnModels;
};
