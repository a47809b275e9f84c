/*
 * Puts the item a player holds into its hand and draws it there. Equipping takes a catalogue item,
 * looks up its named nodes and caches where they sit in the unturned model. Each frame the drawing
 * step then reads a hand bone, works out the model's world matrix from those cached places and
 * draws the mesh, with an arrow or bolt where one is due. Placement leaves a frame stamp, and the
 * bow string, the fire node and the muzzle query all test it, so they have to come after it.
 */
#include "game/player/perso_equipment.h"

#include <cmath>
#include <cstring>
#include <string>

#include "fx/item_mesh.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/sarvel_file.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
// The string is a mesh of its own, stretched between points of the weapon, so one mesh serves the
// longbow and the crossbow.
constexpr const char* kRopeModel = "ObjetCommun/Objects/Weapons/LongBow_Rope/Compiled/LongBow_Rope.cmh";
// Subtype of a bat-class item that is gripped by the machete node instead of the bat node.
constexpr int32_t kBatteTranchante = 1;


// Answers -1 while there is no catalogue, so callers need only test for a negative index.
int32_t CatalogueIndex(const char* p_szName)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(p_szName) : -1;
}

// In column form the right-hand matrix applies first: Times(world, local) carries a place in the
// model into the world.
SMatrix34 Times(const SMatrix34& a, const SMatrix34& b)
{
    SMatrix34 r;
    MultiplyMatrix34(&r, &a, &b);
    return r;
}


// A column-form world matrix as the rotation rows and the position an
// instance is placed with.
void ToRows(const SMatrix34& p_rM, float p_aafRows[3][3], SVector3* p_pAt)
{
    // This transposes the rotation: column c of the matrix, the image of axis c, becomes row c.
    // The translation in column 3 goes out separately.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p_aafRows[c][r] = p_rM.m_af[r][c];
    *p_pAt = {p_rM.m_af[0][3], p_rM.m_af[1][3], p_rM.m_af[2][3]};
}

// The world matrices of a model's nodes with the model at the origin, unturned.
bool NodeMatricesAtOrigin(CSarvelInstance& p_rModel, const int32_t* p_pnNodes, SMatrix34* p_pOut, int32_t p_nCount)
{
    if (p_rModel.GetModel() < 0)
        return false;
    // The model goes to the origin for this evaluation only. Its placement is saved here and put
    // back before the return, because the instance can be the item's shared mesh.
    float aafRows[3][3];
    std::memcpy(aafRows, p_rModel.m_aafRotation, sizeof(aafRows));
    const SVector3 At = p_rModel.m_vPosition;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p_rModel.m_aafRotation[r][c] = r == c ? 1.0f : 0.0f;
    p_rModel.m_vPosition = {0, 0, 0};
    // Marks the pose as not evaluated. Otherwise a pose already computed this frame at the old
    // place could be kept, and the nodes would not be in model space.
    p_rModel.m_nEvaluatedFrame = -1;
    p_rModel.UpdateVisual(kVisualEvaluatePose);
    const std::vector<SMatrix34>& aNodes = p_rModel.GetRenderRecord().m_aNodeMatrices;
    bool bAll = true;
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        // A negative node means the item has none of that name: it gets the identity and still
        // counts as success. An index past the node array gets the identity too, but makes the
        // result false.
        const int32_t n = p_pnNodes[i];
        if (n >= 0 && size_t(n) < aNodes.size())
            p_pOut[i] = aNodes[size_t(n)];
        else
        {
            p_pOut[i] = kPersoIdentity34;
            bAll = bAll && n < 0;
        }
    }
    std::memcpy(p_rModel.m_aafRotation, aafRows, sizeof(aafRows));
    p_rModel.m_vPosition = At;
    // The next draw evaluates it where it is drawn.
    p_rModel.m_nEvaluatedFrame = -1;
    return bAll;
}
} // namespace

// Goes from the name to its index in the name table, then to the node of this model's hierarchy. A
// failed step before the node search gives -1, and a negative node means the item lacks that part.
int32_t FindItemModelNode(CSarvelInstance* p_pModel, const char* p_szName)
{
    if (p_pModel == nullptr || p_szName == nullptr || p_pModel->GetModel() < 0)
        return -1;
    const int32_t nName = SarvelEngine::FindName(p_szName);
    const int32_t nHierarchy = SarvelEngine::GetPolygonalHierarchy(p_pModel->GetModel());
    return nName < 0 || nHierarchy < 0 ? -1 : SarvelEngine::FindHierarchyNode(nHierarchy, nName);
}

const SObjectDescriptor* FindItemDescriptor(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr && p_nItem >= 0 ? g_pObjectDescriptorManager->GetDescriptor(p_nItem)
                                                                 : nullptr;
}

// One NaN or infinity among the twelve values rejects the matrix, since it would spread into the
// products made from it.
bool IsFiniteMatrix(const SMatrix34& m)
{
    for (const auto& row : m.m_af)
        for (float f : row)
            if (!std::isfinite(f))
                return false;
    return true;
}

// ---- the bow string ----

bool CRopeBow::LoadModel()
{
    // After a success later calls return here at once; after a failure the next call tries the
    // load again.
    if (m_pString != nullptr)
        return true;
    if (g_pSarvelInstanceGameManager == nullptr)
        return false;
    std::string sPath;
    ResolveCompiledPath(sPath, kRopeModel);
    if (!SarvelEngine::FileExists(sPath.c_str()))
    {
        LogPrint("Bow string: %s is missing\n", kRopeModel);
        return false;
    }
    CSarvelInstanceGame* pModel = g_pSarvelInstanceGameManager->LoadMesh(kRopeModel, -1, -1, nullptr);
    if (pModel == nullptr || pModel->GetModel() < 0)
        return false;
    m_pString = pModel;
    const char* aszNodes[3] = {"SK_TopRope", "SK_MidRope", "SK_BottomRope"};
    // A node that is not found does not fail the load. Update checks all three indices and draws
    // no string when one is negative.
    for (int32_t i = 0; i < 3; ++i)
        m_anStringNodes[i] = FindItemModelNode(m_pString, aszNodes[i]);
    return true;
}

bool CRopeBow::ShowsString(bool p_bWeaponShown, int32_t p_nHandClass, const SObjectDescriptor* p_pItem, int32_t p_nTop,
                           int32_t p_nBottom)
{
    if (!p_bWeaponShown || p_pItem == nullptr)
        return false;
    // The hand class alone does not decide. A class 2 item also needs the crossbow skill, so a
    // plain rifle shows no string. Both rope nodes must exist as well: top 4 with bottom -1 gives
    // false.
    const bool bLongBow = p_nHandClass == 5 && p_pItem->m_nType == e_ItemType_Bow;
    const bool bCrossbow = p_nHandClass == 2 && p_pItem->m_nType == e_ItemType_Snipe && p_pItem->m_bCrossbowSkill;
    return (bLongBow || bCrossbow) && p_nTop >= 0 && p_nBottom >= 0;
}

bool CRopeBow::Update(const SPersoHand* p_pHand, CPersonnage& p_rOwner, bool p_bWeaponShown)
{
    if (p_pHand == nullptr || p_pHand->m_pModel == nullptr || !p_pHand->m_bLocalsKnown)
        return false;
    // The anchors hang from the placed matrix, so a placement from an earlier frame would make the
    // string trail behind the bow.
    CPersoEquipment* pEquipment = p_rOwner.GetEquipment();
    if (pEquipment == nullptr || !pEquipment->WasPlacedThisFrame())
        return false;
    if (!ShowsString(p_bWeaponShown, p_pHand->m_nHandClass, p_rOwner.GetWeapons().GetWeaponItem(), m_nBowTop,
                     m_nBowBottom))
        return false;
    const SMatrix34& W = pEquipment->GetPlacedMatrix();
    // The two ends are places in the bow carried by its world matrix. The middle is a bone of the
    // character, so the string bends as that bone moves away from the bow.
    m_aAnchors[0] = Times(W, m_TopLocal);
    m_aAnchors[1] = p_rOwner.GetBoneMatrix(m_nLeftRopeBone);
    m_aAnchors[2] = Times(W, m_BottomLocal);
    // The anchors are already set for this frame even when there is no string mesh to draw.
    if (m_pString == nullptr || m_anStringNodes[0] < 0 || m_anStringNodes[1] < 0 || m_anStringNodes[2] < 0)
        return false;
    float aafRows[3][3];
    SVector3 At;
    ToRows(m_aAnchors[1], aafRows, &At);
    m_pString->m_vPosition = At;
    // Both stamps are cleared so that the string is evaluated and submitted anew, even if it was
    // already handled in this frame.
    m_pString->m_nEvaluatedFrame = -1;
    m_pString->m_nSubmittedFrame = -1;
    // The order matters: evaluation fills the node matrices, the three nodes are then overwritten
    // with the world anchors, and the submit comes last. An evaluation after the overwriting would
    // bring back the model's own pose.
    m_pString->UpdateVisual(kVisualEvaluatePose);
    m_pString->SetViewMask(0xffffffffu);
    for (int32_t i = 0; i < 3; ++i)
        m_pString->SetNodeSubtreeTransform(m_anStringNodes[i], m_aAnchors[i]);
    m_pString->UpdateVisual(kVisualSubmit);
    ++m_nDrawnFrames;
    return true;
}

// ---- the hand ----

CPersoEquipment::CPersoEquipment(CPersonnage& p_rOwner) : m_rOwner(p_rOwner)
{
    // Lookups go through replaceable members, which is why callers test them before a call. These
    // defaults ask the engine and the catalogue.
    m_FindNode = &FindItemModelNode;
    m_FindItem = &FindItemDescriptor;
    ResetHand();
}

CPersoEquipment::~CPersoEquipment() = default;

void CPersoEquipment::ResetHand()
{
    m_Hand = SPersoHand();
    // The assignment above wipes the owner along with the rest, so it has to be set again.
    m_Hand.m_pOwner = &m_rOwner;
}

int32_t CPersoEquipment::RefreshFromInventory(CInventory* p_pInventory)
{
    m_nHandIndex = 0;
    ResetHand();
    if (p_pInventory == nullptr)
        return -1;
    // A burning torch is held whatever the slot holds, also when the hand
    // selection was cleared for it.
    if (m_rOwner.m_bTorchLit)
    {
        // If the catalogue has no TORCH, a lit torch falls through to the selected slot.
        const int32_t nTorch = CatalogueIndex("TORCH");
        if (nTorch >= 0)
            return SetItem(nTorch);
    }
    const int32_t nSlot = p_pInventory->GetCurrentWeaponSlot();
    // A negative slot is passed back as it is, and a slot past the end becomes -1: with 6 slots,
    // -2 returns -2 and 6 returns -1. The hand stays empty in both cases.
    if (nSlot < 0 || nSlot >= p_pInventory->GetSlotCount())
        return nSlot < 0 ? nSlot : -1;
    const int32_t nItem = p_pInventory->GetSlot(nSlot).IsEmpty() ? -1 : p_pInventory->GetSlot(nSlot).m_nItem;
    return SetItem(nItem);
}

int32_t CPersoEquipment::SetItem(int32_t p_nItem)
{
    m_nHandIndex = 0;
    // The reset comes before the tests, so a refused item leaves an empty hand and not the
    // previous weapon. The index is returned even when the item has no descriptor or mesh, so the
    // result does not prove that a model is held.
    ResetHand();
    if (p_nItem < 0)
        return p_nItem;
    const SObjectDescriptor* pItem = m_FindItem ? m_FindItem(p_nItem) : nullptr;
    if (pItem == nullptr || pItem->m_pMesh == nullptr)
        return p_nItem;
    // The rope nodes live outside the hand, so ResetHand does not clear them. Without this line a
    // rifle taken after a bow would keep the bow's node indices.
    m_RopeBow.SetBowBones(-1, -1);
    SPersoHand& H = m_Hand;
    H.m_nItem = p_nItem;
    H.m_pModel = OwnModel(p_nItem, pItem);
    H.m_nArrowBone = -1;
    H.m_nHandClass = GetHandClassOfItemType(pItem->m_nType);
    // Searches H.m_pModel, so the model must be set before the first lookup, and the indices are
    // valid for that model only.
    auto Node = [&](const char* p_szName) { return m_FindNode ? m_FindNode(H.m_pModel, p_szName) : -1; };
    bool bRopes = false;
    // The master node is the grip that is laid on the hand bone. The fire node gives the muzzle,
    // or the blade's point on a chainsaw.
    switch (H.m_nHandClass)
    {
    case e_HandGun:
    case e_HandElectrogun:
        H.m_nMasterBone = Node("SK_Master_Gun");
        H.m_nFireBone = Node("SK_Fire_Gun");
        break;
    case e_HandAK47:
        H.m_nMasterBone = Node("SK_Master_AK47");
        H.m_nFireBone = Node("SK_Fire_AK47");
        break;
    case e_HandRifle:
        H.m_nMasterBone = Node("SK_Master_Mauser66");
        H.m_nFireBone = Node("SK_Fire_Mauser66");
        H.m_nArrowBone = Node("SK_Arrow");
        // Rifles and crossbows share this class; the skill flag decides whether rope nodes are
        // looked up.
        bRopes = pItem->m_bCrossbowSkill;
        break;
    case e_HandBat:
        H.m_nMasterBone = Node(pItem->m_nSubType == kBatteTranchante ? "SK_Master_Machete" : "SK_Master_Bat");
        break;
    case e_HandShotgun:
        H.m_nMasterBone = Node("SK_Master_Shotgun");
        H.m_nFireBone = Node("SK_Fire_Shotgun");
        break;
    case e_HandLongBow:
        // The bow's grip doubles as its fire node; GetMuzzleMatrix adds the difference in height.
        H.m_nMasterBone = H.m_nFireBone = Node("SK_Master_LongBow");
        bRopes = true;
        break;
    case e_HandBoomerang:
        H.m_nMasterBone = H.m_nFireBone = Node("SK_Master_Boomerang");
        break;
    case e_HandChainsaw:
    case e_HandFlamethrower:
    case e_HandBlower:
        // All three tools use the chainsaw's node names; the blower alone has a fan node to turn.
        H.m_nMasterBone = Node("SK_Master_Chainsaw");
        H.m_nFireBone = Node("SK_Fire_Chainsaw");
        if (H.m_nHandClass == e_HandBlower)
            H.m_nFanNode = Node(kPersoBlowerFanNode);
        break;
    default:
        break;
    }
    if (bRopes)
        m_RopeBow.SetBowBones(Node("SK_TopRope"), Node("SK_BottomRope"));
    H.m_fDamage = pItem->m_fDamage;
    H.m_fFireRate = pItem->m_fFireRate;
    H.m_nCapacity = pItem->m_nMagazineCapacity;
    H.m_nCapacityCopy = H.m_nCapacity;
    // Comes last because it reads the grip, fire and rope nodes chosen above.
    TakeLocals();
    return p_nItem;
}

CSarvelInstance* CPersoEquipment::OwnModel(int32_t p_nItem, const SObjectDescriptor* p_pItem)
{
    CSarvelInstance* pShared = static_cast<CSarvelInstance*>(p_pItem->m_pMesh);
    // Tests hand models of their own; the engine's are read from the item's
    // mesh file again for the hand, so that the hand keeps a model whose
    // node hierarchy is its own whatever the shared one goes through.
    if (!m_bOwnModels || p_pItem->m_pszMesh == nullptr)
        return pShared;
    // An item already loaded is found here, so switching back and forth between two weapons reads
    // no file again.
    for (const auto& rEntry : m_aOwnModels)
        if (rEntry.first == p_nItem)
            return rEntry.second.get();
    std::string sPath;
    ResolveCompiledPath(sPath, p_pItem->m_pszMesh);
    const int32_t nModel = SarvelEngine::FileExists(sPath.c_str()) ? SarvelEngine::LoadMeshFile(sPath.c_str()) : -1;
    // A missing or unreadable file falls back to the shared model instead of an empty hand.
    // Nothing is stored for it, so the next equip tries the file again.
    if (nModel < 0)
        return pShared;
    auto pModel = std::make_unique<CSarvelInstance>();
    pModel->SetModel(nModel);
    pModel->m_nId = pShared != nullptr ? pShared->m_nId : kVantorInstanceNoId;
    pModel->Init();
    // The list holds owning pointers, so the hand's raw pointer stays valid when the list grows.
    m_aOwnModels.emplace_back(p_nItem, std::move(pModel));
    return m_aOwnModels.back().second.get();
}

void CPersoEquipment::TakeLocals()
{
    SPersoHand& H = m_Hand;
    // Cleared first, so that an early return leaves the hand unplaceable: PlaceHand and the string
    // both refuse without this flag.
    H.m_bLocalsKnown = false;
    if (H.m_pModel == nullptr || H.m_pModel->GetModel() < 0)
        return;
    // The order here, grip, fire, rope top, rope bottom, is the order in which aLocal is read
    // below.
    const int32_t anNodes[4] = {H.m_nMasterBone, H.m_nFireBone, m_RopeBow.GetBowTop(), m_RopeBow.GetBowBottom()};
    SMatrix34 aLocal[4];
    // A node the item lacks comes back as the identity. That is finite, so it does not block
    // placement, and users test the node index before they rely on the matrix.
    NodeMatricesAtOrigin(*H.m_pModel, anNodes, aLocal, 4);
    H.m_MasterLocal = aLocal[0];
    H.m_FireLocal = aLocal[1];
    m_RopeBow.m_TopLocal = aLocal[2];
    m_RopeBow.m_BottomLocal = aLocal[3];
    H.m_bLocalsKnown = IsFiniteMatrix(H.m_MasterLocal) && IsFiniteMatrix(H.m_FireLocal);
}

void CPersoEquipment::GetMuzzleMatrix(SMatrix34* p_pOut) const
{
    *p_pOut = m_Hand.m_Muzzle;
    // Lifts the longbow's muzzle along the world's y: a fire node at height 120 gives 127. The
    // stored matrix is not changed, so repeated calls do not add up.
    if (m_Hand.m_nHandClass == e_HandLongBow)
        p_pOut->m_af[1][3] += 7.0f;
}

bool IsBoltInRightHand(float p_fShootTimeLeft, float p_fShootDuration, int32_t p_nFuelLayerStage,
                       float p_fFuelLayerPlayed)
{
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!(p_fShootDuration > 0.0f))
        return false;
    // With a duration of 2 the limits are 1.3 and 0.74. A time left of 1.5 puts the bolt in the
    // hand. At 1.0 it is there only in layer stage 2 with less than 0.74 played.
    return p_fShootTimeLeft > 0.65f * p_fShootDuration ||
           (p_nFuelLayerStage == 2 && p_fFuelLayerPlayed < 0.37f * p_fShootDuration);
}

bool IsBoltShown(float p_fShootTimeLeft, float p_fShootDuration, int32_t p_nMagazine, int32_t p_nFuelLayerStage,
                 float p_fFuelLayerPlayed)
{
    if (p_nMagazine <= 0)
        return false;
    // With no shot timing to go by, a loaded weapon simply shows its bolt.
    if (!(p_fShootDuration > 0.0f))
        return true;
    // With a duration of 2 the bolt is hidden while more than 1.6 is left, or in stage 2 before
    // 0.4 is played. Both spans end inside those of IsBoltInRightHand, so the bolt reappears in
    // the right hand before it moves to the string: at 1.5 left it is shown in the hand, at 1.0 on
    // the string.
    return !(p_fShootTimeLeft > 0.8f * p_fShootDuration) &&
           !(p_nFuelLayerStage == 2 && p_fFuelLayerPlayed < 0.2f * p_fShootDuration);
}

// Steps 80 back along the bone's second axis, then 10 down in the world. An unturned bone at (0,
// 100, 0) burns at (0, 10, 0).
SVector3 HeldBurnPoint(const SMatrix34& B)
{
    // Column form: the second axis is column 1.
    return {B.m_af[0][3] - B.m_af[0][1] * 80.0f, B.m_af[1][3] - B.m_af[1][1] * 80.0f - 10.0f,
            B.m_af[2][3] - B.m_af[2][1] * 80.0f};
}

// The tip lies 85 along the bone's first axis, column 0: an unturned bone at (10, 100, 0) has it
// at (95, 100, 0).
SVector3 ArrowTip(const SMatrix34& A)
{
    return {A.m_af[0][3] + A.m_af[0][0] * 85.0f, A.m_af[1][3] + A.m_af[1][0] * 85.0f,
            A.m_af[2][3] + A.m_af[2][0] * 85.0f};
}

// Finds the model matrix that lays the grip on the bone, then carries the fire node through it. By
// x alone: bone at 100 and grip at 10 put the model at 90, so a fire node at 40 lands at 130.
// Without a grip the model's origin lies on the bone.
SMatrix34 FireNodeOnHand(const SMatrix34& p_rHandBone, const SMatrix34* p_pMasterLocal, const SMatrix34& p_rFireLocal)
{
    SMatrix34 Model = p_rHandBone;
    if (p_pMasterLocal != nullptr)
    {
        SMatrix34 Inverse;
        InvertMatrix34(&Inverse, p_pMasterLocal);
        Model = Times(p_rHandBone, Inverse);
    }
    return Times(Model, p_rFireLocal);
}

bool CPersoEquipment::GetPlacedFireNode(SMatrix34* p_pOut) const
{
    // Works from the stored bone and not from m_Muzzle, so it gives the unmoved fire node even
    // after SetFireBoneMatrix has replaced the muzzle.
    if (!WasPlacedThisFrame() || m_Hand.m_nFireBone < 0 || m_Hand.m_pModel == nullptr || !m_Hand.m_bLocalsKnown)
        return false;
    *p_pOut = FireNodeOnHand(m_PlacedBone, m_Hand.m_nMasterBone >= 0 ? &m_Hand.m_MasterLocal : nullptr,
                             m_Hand.m_FireLocal);
    return IsFiniteMatrix(*p_pOut);
}

bool CPersoEquipment::SetFireBoneMatrix(const SMatrix34& p_rWorld)
{
    // Must follow this frame's placement, because PlaceHand writes the muzzle itself and would
    // undo an earlier change.
    if (!WasPlacedThisFrame() || m_Hand.m_nFireBone < 0 || m_Hand.m_pModel == nullptr || !IsFiniteMatrix(p_rWorld))
        return false;
    m_Hand.m_Muzzle = p_rWorld;
    // The model's pose of this frame takes it too: the fire node and what
    // hangs from it, with their skinning matrices.
    SSarvelRenderRecord& R = m_Hand.m_pModel->GetRenderRecord();
    // A pose without that node is skipped, but the muzzle above is changed all the same and the
    // call still succeeds.
    if (m_Hand.m_pModel->GetModel() >= 0 && size_t(m_Hand.m_nFireBone) < R.m_aNodeMatrices.size())
        m_Hand.m_pModel->SetNodeSubtreeTransform(m_Hand.m_nFireBone, p_rWorld);
    return true;
}

bool CPersoEquipment::IsLeftHanded() const
{
    if (m_Hand.m_nHandClass == e_HandLongBow)
        return true;
    // A crossbow is known by the weapon's skill flag, since its hand class is also that of rifles.
    const SObjectDescriptor* pItem = m_rOwner.GetWeapons().GetWeaponItem();
    return pItem != nullptr && pItem->m_bCrossbowSkill;
}

bool CPersoEquipment::WasPlacedThisFrame() const
{
    return m_nPlacedFrame >= 0 && m_nPlacedFrame == SarvelEngine::GetEngineFrameCounter();
}

bool CPersoEquipment::GetPlacedMuzzle(SVector3* p_pOut) const
{
    // Looser than WasPlacedThisFrame, so a shot handled before this frame's drawing still finds a
    // muzzle: placed at frame 100, it answers up to 102 and fails at 103. A counter that went back
    // gives a negative age and is refused.
    const int32_t nAge = SarvelEngine::GetEngineFrameCounter() - m_nPlacedFrame;
    if (m_nPlacedFrame < 0 || nAge < 0 || nAge > 2 || m_Hand.m_nFireBone < 0 || m_Hand.m_pModel == nullptr)
        return false;
    SMatrix34 M;
    GetMuzzleMatrix(&M);
    *p_pOut = {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]};
    return true;
}

void CPersoEquipment::UpdatePlacement()
{
    if (IsLeftHanded())
        PlaceHand(m_nLeftPropsBone, m_nRightPropsBone);
    else
        PlaceHand(m_nRightPropsBone, m_nLeftPropsBone);
}

bool CPersoEquipment::PlaceHand(int32_t p_nWeaponBone, int32_t p_nOtherBone)
{
    SPersoHand& H = m_Hand;
    if (H.m_nHandClass < 0 || H.m_pModel == nullptr || !H.m_bLocalsKnown || p_nWeaponBone < 0)
        return false;
    const SMatrix34 Bone = m_rOwner.GetBoneMatrix(p_nWeaponBone);
    // The grip node on the hand: the model's world matrix is the bone's
    // times the inverse of the grip's place in the model.
    const SMatrix34 W = FireNodeOnHand(Bone, H.m_nMasterBone >= 0 ? &H.m_MasterLocal : nullptr, kPersoIdentity34);
    // Returns before anything is stored, so the last good placement stays and its stamp simply
    // ages.
    if (!IsFiniteMatrix(W))
        return false;
    float aafRows[3][3];
    SVector3 At;
    ToRows(W, aafRows, &At);
    // The blower's fan turns by the angle its blowing gives it.
    SItemNodeTurn Fan;
    // For items other than the blower the node is -1, and the draw below then gets no turn at all.
    Fan.m_nNode = H.m_nHandClass == e_HandBlower ? H.m_nFanNode : -1;
    Fan.m_fAngle = m_rOwner.GetBlowerFanAngle();
    RenderItemMesh(H.m_pModel, At, aafRows, H.m_nItem, nullptr, Fan.m_nNode >= 0 ? &Fan : nullptr,
                   nullptr, m_rOwner.GetLampShadowIndex());
    // Kept for the later steps of the frame: the string hangs from W, and GetPlacedFireNode starts
    // again from the bone. The stamp tells them that both are current.
    m_Placed = W;
    m_PlacedBone = Bone;
    m_nPlacedFrame = SarvelEngine::GetEngineFrameCounter();
    // Starts again from the unmoved fire node each time, which drops what SetFireBoneMatrix set in
    // an earlier frame.
    if (H.m_nFireBone >= 0)
        H.m_Muzzle = Times(W, H.m_FireLocal);
    // Cleared before the arrow steps, so a bone stays recorded only if DrawArrow gets as far as
    // placing an arrow.
    m_nArrowBone = -1;
    // The arrow hangs from the other hand, not the one that holds the bow.
    if (H.m_nHandClass == e_HandLongBow && H.m_bArrowVisible && p_nOtherBone >= 0)
        DrawArrow(p_nOtherBone);
    // The crossbow's bolt: in the right hand while it is fitted, then on the string.
    if (H.m_nHandClass == e_HandRifle && H.m_bArrowVisible && IsLeftHanded())
    {
        const CPersoWeapons& W = m_rOwner.GetWeapons();
        const bool bInHand =
            IsBoltInRightHand(W.m_fAimShootAnimTime, W.m_fShootDuration, W.m_nFuelLayerStage,
                              W.GetFuelLayerPlayed());
        const int32_t nBone = bInHand ? m_nRightPropsBone : m_RopeBow.m_nLeftRopeBone;
        if (nBone >= 0)
            DrawArrow(nBone);
    }
    if (H.m_nHandClass == e_HandBat)
        BurnAtHand(Bone);
    // UpdateChainsawEffects puts its blood at this point, unless it lies 300 or more from the
    // player.
    if (H.m_nHandClass == e_HandChainsaw && H.m_nFireBone >= 0)
        m_rOwner.SetChainsawBladePoint({H.m_Muzzle.m_af[0][3], H.m_Muzzle.m_af[1][3], H.m_Muzzle.m_af[2][3]});
    return true;
}

bool CPersoEquipment::DrawArrow(int32_t p_nBone)
{
    const SObjectDescriptor* pWeapon = m_FindItem ? m_FindItem(m_Hand.m_nItem) : nullptr;
    if (pWeapon == nullptr || pWeapon->m_nAmmoType != e_ItemType_AmmoBow)
        return false;
    // The ammunition linked to the weapon's slot, else the standard arrow.
    int32_t nArrow = -1;
    if (CInventory* pInventory = m_rOwner.GetWeapons().GetInventory())
    {
        const int32_t nSlot = m_rOwner.GetWeapons().GetCurrentWeaponSlot();
        const int32_t nLink = nSlot >= 0 ? pInventory->GetSlot(nSlot).m_nLinkedSlot : -1;
        // The link can be negative, past the end or point at an emptied slot. Each of these leaves
        // nArrow at -1, which selects the standard arrow.
        if (nLink >= 0 && nLink < pInventory->GetSlotCount() && !pInventory->GetSlot(nLink).IsEmpty())
            nArrow = pInventory->GetSlot(nLink).m_nItem;
    }
    if (nArrow < 0)
        nArrow = CatalogueIndex("AMMO_BOW_STD");
    const SObjectDescriptor* pArrow = m_FindItem ? m_FindItem(nArrow) : nullptr;
    if (pArrow == nullptr || pArrow->m_pMesh == nullptr)
        return false;
    float aafRows[3][3];
    SVector3 At;
    // The arrow's origin lies straight on the bone; there is no grip node to undo as with the
    // weapon.
    const SMatrix34 Arrow = m_rOwner.GetBoneMatrix(p_nBone);
    ToRows(Arrow, aafRows, &At);
    m_Hand.m_vArrowPoint = At;
    m_nArrowItem = nArrow;
    m_nArrowBone = p_nBone;
    // A burning arrow or bolt flames at its tip.
    if (pArrow->m_bIncendiary && IsFiniteMatrix(Arrow))
        m_ArrowFlame.Update(ArrowTip(Arrow));
    return RenderItemMesh(static_cast<CSarvelInstance*>(pArrow->m_pMesh), At, aafRows, nArrow, nullptr, nullptr,
                          nullptr, m_rOwner.GetLampShadowIndex());
}

void CPersoEquipment::BurnAtHand(const SMatrix34& p_rBone)
{
    // The item in hand (on a replica the one its owner publishes) burns when
    // the catalogue says it sets fire: a lit torch.
    const SObjectDescriptor* pItem = m_FindItem ? m_FindItem(m_Hand.m_nItem) : nullptr;
    if (pItem == nullptr || !pItem->m_bIncendiary || !IsFiniteMatrix(p_rBone))
        return;
    m_rOwner.BurnHeldItemAt(HeldBurnPoint(p_rBone));
}

bool CPersoEquipment::PlaceThrownItem(int32_t p_nItem)
{
    // Cleared first, so a refused item leaves none recorded as being thrown.
    m_nThrownItem = -1;
    const SObjectDescriptor* pItem = p_nItem >= 0 && m_FindItem ? m_FindItem(p_nItem) : nullptr;
    if (pItem == nullptr || pItem->m_pMesh == nullptr || m_nRightPropsBone < 0)
        return false;
    float aafRows[3][3];
    SVector3 At;
    // A thrown item takes the right hand, even when the weapon belongs in the left.
    ToRows(m_rOwner.GetBoneMatrix(m_nRightPropsBone), aafRows, &At);
    if (!std::isfinite(At.x) || !std::isfinite(At.y) || !std::isfinite(At.z))
        return false;
    m_nThrownItem = p_nItem;
    RenderItemMesh(static_cast<CSarvelInstance*>(pItem->m_pMesh), At, aafRows, p_nItem, nullptr, nullptr,
                   nullptr, m_rOwner.GetLampShadowIndex());
    return true;
}

// ---- the player's side ----

void CPersonnage::RefreshEquipment()
{
    // A character played on another machine holds what its owner publishes
    // (its visible interface equips it); its own inventory is empty.
    if (!m_bLocallyOwned && m_pVisible)
        return;
    CInventory* pInventory = m_Weapons.GetInventory();
    const int32_t nItem = m_Weapons.GetWeaponItemIndex();
    // Skips the rebuild while neither item nor torch has changed and the hand holds what it
    // should. A lit torch is held in place of the slot's item, so that mismatch is accepted;
    // otherwise the hand would be rebuilt at each call.
    if (nItem == m_nEquippedItem && m_bTorchLit == m_bEquippedTorch &&
        (nItem < 0 || m_Equipment.GetCurrentHand().m_nItem == nItem || m_bTorchLit))
        return;
    m_nEquippedItem = nItem;
    m_bEquippedTorch = m_bTorchLit;
    m_Equipment.RefreshFromInventory(pInventory);
}

bool CPersonnage::IsWeaponShown() const
{
    // In the listed states DrawHeldItem places no weapon, so the stamp ages and GetPlacedMuzzle
    // fails once it is more than two frames old.
    switch (m_nState)
    {
    case e_PersoDead:
    case e_PersoControlled:
    case e_PersoDowned:
    case e_PersoBed:
    case e_PersoFishing:
        return false;
    default:
        return HasDescribedBody();
    }
}

void CPersonnage::DrawHeldItem()
{
    // Comes before the placement, which reads the hand bones.
    ApplyTorsoTwist();
    const bool bShown = IsWeaponShown();
    SPersoHand& H = m_Equipment.GetCurrentHand();
    // The arrow sits on the string while a bow with arrows left aims; a
    // crossbow shows its bolt while one is loaded and not just shot.
    if (H.m_nHandClass == e_HandLongBow)
        H.m_bArrowVisible = m_bAiming && m_Weapons.GetReserveAmmo() > 0;
    else if (H.m_nHandClass == e_HandRifle && m_Equipment.IsLeftHanded())
        H.m_bArrowVisible =
            IsBoltShown(m_Weapons.m_fAimShootAnimTime, m_Weapons.m_fShootDuration, m_Weapons.GetMagazine(),
                        m_Weapons.m_nFuelLayerStage, m_Weapons.GetFuelLayerPlayed());
    else
        H.m_bArrowVisible = false;
    // While a throw holds its item, the item is in the hand instead.
    const bool bThrowing = m_AnimLayers.HoldsThrownItem();
    // Called with -1 when no throw is on, which clears the item of the last one.
    m_Equipment.PlaceThrownItem(bThrowing ? m_AnimLayers.m_nThrownItem : -1);
    // During a throw the weapon is not placed. The string's update below still gets bShown as
    // true, but it finds no placement for this frame, so no string hangs in the air without its
    // bow.
    if (bShown && !bThrowing)
    {
        m_Equipment.UpdatePlacement();
        // The visible interface sets the fire node of the model just placed.
        if (m_pVisible)
            m_pVisible->PlaceFireBone();
    }
    m_Equipment.GetRopeBow().Update(&H, *this, bShown);
}
