#pragma once

// An item's model drawn in the world (ground items, items in flight, debris):
// the catalogue entry's mesh-part mask, the golden look, the armour pieces'
// hierarchy laid flat on the item, within reach of view 0's camera.
//
// One catalogue model serves every copy of an item. The engine reads a
// model's record when it draws, after the frame's submissions, so a second
// copy of the same model in one frame is drawn through a copy of the model
// kept here (ReleaseItemMeshCopies at level close).

#include <cstdint>

#include "platform/vector3.h"

class CSarvelInstance;

// Beyond this distance from view 0's camera an item's model is not drawn.
constexpr float kItemMeshDrawDistance = 4000.0f;
// Material ids the catalogue's mask digits speak for, lowest digit first.
constexpr int32_t kItemMeshMaskedMaterials = 6;

// Whether the mask hides the parts of a material id (1..6): its decimal digit
// (the lowest for material 1) is even. A mask of -1 hides nothing.
bool IsItemMeshPartHidden(int32_t p_nMask, int32_t p_nMaterialId);

// The catalogue entry's "masque affichage des materiaux" on the proxy's parts
// (bit 0 of a part's flags hides it), and back.
void ApplyItemMeshParts(CSarvelInstance* p_pProxy, int32_t p_nItem);
void ResetItemMeshParts(CSarvelInstance* p_pProxy, int32_t p_nItem);

// Places the proxy (position, rotation rows), evaluates it and, when a view
// sees it, submits it with the item's look: the mesh parts of the item (-1:
// none), the own orientation (null: none) as the model root's transform, the
// turned node (null: none),
// every further node on the item's transform for armour (catalogue types 20
// to 23), and the highlight value 1 for golden items. False when the point
// lies beyond the draw distance. p_pFirstNode (null: not asked) receives the
// model's first node in the world once placed, else the given point.
// A node of an item's model turned about its own y axis when the item is
// drawn (the blower's fan), its children with it.
struct SItemNodeTurn
{
    int32_t m_nNode = -1;
    float m_fAngle = 0.0f; // radians
};

// A shadow light of 0 or more is one whose map the item casts nothing into
// (a character's own lamp, for the items it holds).
bool RenderItemMesh(CSarvelInstance* p_pProxy, const SVector3& p_vAt, const float p_aafRows[3][3], int32_t p_nItem,
                    const float (*p_paafOwnOrientation)[3], const SItemNodeTurn* p_pTurn = nullptr,
                    SVector3* p_pFirstNode = nullptr, int32_t p_nSkipShadowLight = -1);

// Drops the copies made for items drawn more than once in a frame.
void ReleaseItemMeshCopies();
int32_t GetItemMeshCopyCount();
