/*
 * Keeps a character's worn armour as four item indices and draws each piece as its own model
 * fitted to the character's bones. The worn items are read from the visible interface when there
 * is one, and CPersoArmour pairs bones with model nodes again only when they change. Each frame
 * UpdateArmourModels has to run before DrawArmourModels: it binds the pieces and stamps the frame
 * number that the drawing checks. Drawing poses each model, moves its bound nodes onto the bones
 * and submits it, and on the way it takes the antenna point that the next update may keep.
 */
#include "game/player/perso_armour.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "fx/item_mesh.h"
#include "game/player/perso_equipment.h"
#include "platform/log.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/sarvel_file.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
constexpr const char* kHeadBones[] = {"SK_HeadArmor"};
// The longest of these lists. Bind appends one pair per name without checking the room left, so no
// list may grow past kPersoArmourBonesMax.
constexpr const char* kArmBones[] = {"SK_RightArm_Armor", "SK_RightForeArm_Armor", "SK_LeftArm_Armor",
                                     "SK_LeftForeArm_Armor"};
constexpr const char* kChestBones[] = {"SK_ChestArmor"};
constexpr const char* kLegBones[] = {"SK_LeftLegArmor", "SK_RightLegArmor"};
constexpr const char* kAntennaNode = "SK_Antenna";
// The piece's model is drawn around the character: its sphere, taken at the
// character's feet, is widened to hold the whole body.
constexpr float kArmourSphereWidening = 200.0f;

constexpr SMatrix34 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// Falls back to the identity when the model, its bind matrices or the node is missing. Its axes
// have length 1, so PlaceArmourNode then leaves the bone's matrix as it is.
SMatrix34 EngineBindMatrix(CSarvelInstance* p_pModel, int32_t p_nNode)
{
    const int32_t nModel = p_pModel != nullptr ? p_pModel->GetModel() : -1;
    const SarvelEngine::CInstancePolygonal* pModel = nModel >= 0 ? SarvelEngine::GetPolygonal(nModel) : nullptr;
    const SMatrix34* pBind = nModel >= 0 ? SarvelEngine::GetPolygonalBindMatrices(nModel) : nullptr;
    if (pModel == nullptr || pBind == nullptr || p_nNode < 0 || p_nNode >= pModel->m_nNodeCount)
        return kIdentity;
    return pBind[p_nNode];
}

float AxisLength(const SMatrix34& p_rM, int32_t p_nColumn)
{
    const float x = p_rM.m_af[0][p_nColumn], y = p_rM.m_af[1][p_nColumn], z = p_rM.m_af[2][p_nColumn];
    return std::sqrt(x * x + y * y + z * z);
}

void SetRecordValue(SSarvelRenderRecord& p_rRecord, int32_t p_nRelative, const void* p_pValue)
{
    // A negative id means there is no semantic to set, and the value is dropped silently.
    const int32_t nId = GameSemantic(p_nRelative);
    if (nId >= 0)
        SarvelEngine::SetRenderItemSemanticValue(nId, &p_rRecord, p_pValue);
}
} // namespace

const char* const* GetArmourBoneNames(int32_t p_nPiece, int32_t* p_pCount)
{
    switch (p_nPiece)
    {
    case e_ArmourHead:
        *p_pCount = int32_t(std::size(kHeadBones));
        return kHeadBones;
    case e_ArmourArms:
        *p_pCount = int32_t(std::size(kArmBones));
        return kArmBones;
    case e_ArmourChest:
        *p_pCount = int32_t(std::size(kChestBones));
        return kChestBones;
    case e_ArmourLegs:
        *p_pCount = int32_t(std::size(kLegBones));
        return kLegBones;
    default:
        *p_pCount = 0;
        return nullptr;
    }
}

int32_t GetArmourPieceOfItemType(int32_t p_nItemType)
{
    // The subtraction relies on the four armour item types being consecutive and in the order of
    // EPersoArmourPiece: 22 - 20 gives 2, the chest.
    return p_nItemType >= e_ItemType_ArmureTete && p_nItemType <= e_ItemType_ArmureJambe
               ? p_nItemType - e_ItemType_ArmureTete
               : -1;
}

SMatrix34 PlaceArmourNode(const SMatrix34& p_rBone, const SMatrix34& p_rBind)
{
    SMatrix34 M = p_rBone;
    for (int32_t c = 0; c < 3; ++c)
    {
        // Only the lengths of the bind matrix's axes are used, not its rotation or position. A
        // bind axis of length 2 doubles the same column of the bone, while column 3, the bone's
        // position, stays untouched.
        const float fScale = AxisLength(p_rBind, c);
        for (int32_t r = 0; r < 3; ++r)
            M.m_af[r][c] *= fScale;
    }
    return M;
}

float GetLegArmourGlow(float p_fLavaTime, float p_fProtection)
{
    // Zero, negative, NaN and infinite inputs all mean no glow, which also keeps the division
    // below valid. An exposure of 3 against a protection of 10 gives 0.3; 8 against 10 is held at
    // 0.5.
    if (!(p_fProtection > 0.0f) || !std::isfinite(p_fProtection) || !(p_fLavaTime > 0.0f) ||
        !std::isfinite(p_fLavaTime))
        return 0.0f;
    return std::min(p_fLavaTime / p_fProtection, kPersoLegGlowMax);
}

float GetLegArmourGlowScale(float p_fGlow)
{
    return std::clamp(2.0f * p_fGlow, 0.0f, 1.0f);
}

SVector3 GetArmourAntennaPoint(const SVector3& p_rPosition, const SVector3* p_pFromItem)
{
    if (p_pFromItem != nullptr)
        return *p_pFromItem;
    return {p_rPosition.x, p_rPosition.y + kPersoAntennaDefaultHeight, p_rPosition.z};
}

// ---- the bound tables ----

CPersoArmour::CPersoArmour()
{
    // m_FindBone is left unset, since it depends on the character's skeleton: until the owner
    // supplies it, Bind finds no bones and makes no pairs. The lambda holds this object's address,
    // which stays right because the class cannot be copied.
    m_FindNode = &FindItemModelNode;
    m_FindItem = &FindItemDescriptor;
    m_GetModel = [this](int32_t p_nItem, const SObjectDescriptor* p_pItem) { return OwnModel(p_nItem, p_pItem); };
    m_GetBindMatrix = &EngineBindMatrix;
}

// Defined here and not in the header, where CSarvelInstance is only declared: destroying the owned
// models needs the full type.
CPersoArmour::~CPersoArmour() = default;

void CPersoArmour::Clear()
{
    // The owned models and the bind count survive, so a later Bind reuses models that are already
    // loaded, and the count never repeats an earlier value.
    for (SArmourPiece& r : m_aPieces)
        r = SArmourPiece();
    for (int16_t& n : m_anBound)
        n = -1;
}

bool CPersoArmour::Bind(const int16_t (&p_anWorn)[kPersoArmourPieces])
{
    // The comparison is with the items asked for last time, not with what could be bound. A piece
    // whose model or bones were missing is therefore not tried again until the worn set changes or
    // Clear is called.
    bool bSame = true;
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
        bSame = bSame && p_anWorn[p] == m_anBound[p];
    if (bSame)
        return false;
    // Must come before the loop, as it also resets m_anBound, which the loop fills with the new
    // items.
    Clear();
    ++m_nBindCount;
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
    {
        m_anBound[p] = p_anWorn[p];
        const int32_t nItem = p_anWorn[p];
        const SObjectDescriptor* pItem = nItem >= 0 && m_FindItem ? m_FindItem(nItem) : nullptr;
        // Only armour is worn: another item named by the other machine's
        // state is not drawn on the body.
        if (pItem == nullptr || !pItem->IsArmour())
            continue;
        SArmourPiece& P = m_aPieces[p];
        P.m_nItem = nItem;
        P.m_pModel = m_GetModel ? m_GetModel(nItem, pItem) : nullptr;
        if (P.m_pModel == nullptr)
            continue;
        int32_t nNames = 0;
        const char* const* ppNames = GetArmourBoneNames(p, &nNames);
        for (int32_t i = 0; i < nNames; ++i)
        {
            const int32_t nBone = m_FindBone ? m_FindBone(ppNames[i]) : -1;
            const int32_t nNode = m_FindNode ? m_FindNode(P.m_pModel, ppNames[i]) : -1;
            // A bone the skeleton lacks, or a node the model lacks, binds nothing.
            if (nBone < 0 || nNode < 0)
                continue;
            // Pairs are packed without gaps, so the first m_nPairs entries are the valid ones.
            P.m_aPairs[P.m_nPairs++] = {nBone, nNode};
        }
        if (pItem->m_bCatchesLightning && m_FindNode)
            P.m_nAntennaNode = m_FindNode(P.m_pModel, kAntennaNode);
    }
    return true;
}

int32_t CPersoArmour::PlacePiece(int32_t p_nPiece, const std::function<SMatrix34(int32_t)>& p_fnBone,
                                 std::pair<int32_t, SMatrix34> (&p_aOut)[kPersoArmourBonesMax]) const
{
    // The mask wraps the index into 0..3. A pair whose matrix is not finite is skipped, so the
    // count returned can be below m_nPairs and entries past it are left unwritten.
    const SArmourPiece& P = m_aPieces[p_nPiece & 3];
    int32_t n = 0;
    for (int32_t i = 0; i < P.m_nPairs; ++i)
    {
        const SArmourBonePair& r = P.m_aPairs[i];
        const SMatrix34 Bind = m_GetBindMatrix ? m_GetBindMatrix(P.m_pModel, r.m_nNode) : kIdentity;
        const SMatrix34 M = PlaceArmourNode(p_fnBone(r.m_nBone), Bind);
        if (!IsFiniteMatrix(M))
            continue;
        p_aOut[n++] = {r.m_nNode, M};
    }
    return n;
}

CSarvelInstance* CPersoArmour::OwnModel(int32_t p_nItem, const SObjectDescriptor* p_pItem)
{
    // One model is kept per item index. Failed loads are not stored, so they are tried again at
    // the next bind. The pieces hold raw pointers to these models, which stay valid when the
    // vector grows because the instances live on the heap.
    for (const auto& rEntry : m_aOwnModels)
        if (rEntry.first == p_nItem)
            return rEntry.second.get();
    if (p_pItem == nullptr || p_pItem->m_pszMesh == nullptr || p_pItem->m_pszMesh[0] == '\0')
        return nullptr;
    std::string sPath;
    ResolveCompiledPath(sPath, p_pItem->m_pszMesh);
    const int32_t nModel = SarvelEngine::FileExists(sPath.c_str()) ? SarvelEngine::LoadMeshFile(sPath.c_str()) : -1;
    if (nModel < 0)
        return nullptr;
    auto pModel = std::make_unique<CSarvelInstance>();
    pModel->SetModel(nModel);
    const auto* pShared = static_cast<const CSarvelInstance*>(p_pItem->m_pMesh);
    pModel->m_nId = pShared != nullptr ? pShared->m_nId : kVantorInstanceNoId;
    pModel->m_fRadiusOffset = kArmourSphereWidening;
    pModel->Init();
    m_aOwnModels.emplace_back(p_nItem, std::move(pModel));
    return m_aOwnModels.back().second.get();
}

// ---- the player's side ----

const int16_t* CPersonnage::GetWornItems() const
{
    return m_pVisible ? m_pVisible->GetState().m_anWornItems : m_anWornItems;
}

void CPersonnage::SetWornItem(int32_t p_nPosition, int32_t p_nItem)
{
    // The position wraps into 0..3, and an index that does not fit in 16 bits is stored as -1, an
    // empty slot. Only the owning machine publishes the change; elsewhere GetWornItems goes on
    // reading the visible state when there is one.
    m_anWornItems[p_nPosition & 3] = static_cast<int16_t>(p_nItem >= 0 && p_nItem < 32768 ? p_nItem : -1);
    if (m_pVisible && m_bLocallyOwned)
    {
        for (int32_t p = 0; p < kPersoArmourPieces; ++p)
            m_pVisible->GetState().m_anWornItems[p] = m_anWornItems[p];
        m_pVisible->SetDirty(true);
    }
}

void CPersonnage::WriteWornItems(int32_t (&p_anOut)[4])
{
    // Reads the character's own array and not the visible state that GetWornItems prefers.
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
        p_anOut[p] = m_anWornItems[p];
}

void CPersonnage::ApplyWornItems(const int32_t (&p_anIn)[4])
{
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
    {
        int32_t nItem = p_anIn[p];
        const SObjectDescriptor* pItem = nItem >= 0 ? FindItemDescriptor(nItem) : nullptr;
        // The item must exist, be armour and belong to this very slot: a head piece named in slot
        // 2 maps to piece 0 and is refused. An unsuitable item empties only its own slot, and the
        // other slots are still applied.
        if (nItem >= 0 && (pItem == nullptr || !pItem->IsArmour() || GetArmourPieceOfItemType(pItem->m_nType) != p))
        {
            LogPrint("Player %d: equipment slot %d names item %d, not an armour piece worn there: left empty\n",
                     int(m_nPlayerIndex), int(p), int(nItem));
            nItem = -1;
        }
        SetWornItem(p, nItem < 0 ? -1 : nItem);
    }
}

void CPersonnage::BindArmourBones()
{
    int16_t anWorn[kPersoArmourPieces];
    const int16_t* pWorn = GetWornItems();
    // Bind takes a reference to an array of exactly four, while GetWornItems returns a bare
    // pointer, hence the local copy.
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
        anWorn[p] = pWorn[p];
    m_Armour.Bind(anWorn);
}

void CPersonnage::ClearArmourBones()
{
    m_Armour.Clear();
}

void CPersonnage::UpdateArmourModels()
{
    // Leaving before m_nArmourFrame is stamped also keeps DrawArmourModels from drawing in this
    // frame.
    if (World().GetRenderSkipMode() == 1)
        return;
    BindArmourBones();
    m_nArmourFrame = SarvelEngine::GetEngineFrameCounter();
    // A worn piece's antenna is taken when the pieces are drawn; without one
    // (or while the body was not drawn lately) the antenna stands over the
    // character.
    bool bAntenna = false;
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
        bAntenna = bAntenna || m_Armour.GetPiece(p).m_nAntennaNode >= 0;
    // Drawing comes after this update, so a point taken in the previous frame is still current.
    // Drawn in frame 100, it is kept at 101 (age 1) and replaced at 102 (age 2) if nothing was
    // drawn in between. A negative age, with the antenna frame ahead of the counter, is treated as
    // stale.
    const int32_t nAge = m_nArmourFrame - m_nAntennaFrame;
    if (!bAntenna || nAge < 0 || nAge > 1)
        m_vLightningPoint = GetArmourAntennaPoint(m_vPosition, nullptr);
}

void CPersonnage::DrawArmourModels()
{
    CSarvelInstanceGame* pBody = GetRenderModel();
    const int32_t nFrame = SarvelEngine::GetEngineFrameCounter();
    // Without an update in this same frame the pieces may be out of date, so nothing is drawn.
    if (pBody == nullptr || m_nArmourFrame != nFrame)
        return;
    int32_t nPieces = 0, nBones = 0;
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
    {
        const SArmourPiece& P = m_Armour.GetPiece(p);
        const SObjectDescriptor* pItem = FindItemDescriptor(P.m_nItem);
        if (pItem == nullptr || P.m_pModel == nullptr || P.m_pModel->GetModel() < 0)
            continue;
        CSarvelInstance& M = *P.m_pModel;
        // The model at the character's placement, its pose evaluated, then
        // each bound node on its bone.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                M.m_aafRotation[r][c] = pBody->m_aafRotation[r][c];
        M.m_vPosition = pBody->m_vPosition;
        // The same model instance is used frame after frame, so its frame marks are reset and the
        // record's parameters dropped before it is posed and given this frame's values.
        M.m_nEvaluatedFrame = -1;
        M.m_nSubmittedFrame = -1;
        M.m_nPlayerFrame = -1;
        M.GetRenderRecord().m_pParams = nullptr;
        M.UpdateVisual(kVisualEvaluatePose);
        std::pair<int32_t, SMatrix34> aPlaced[kPersoArmourBonesMax];
        // The pose has to be evaluated before this point, as the bound nodes are then moved onto
        // the bones over it. Each move takes the node's children along.
        const int32_t nPlaced = m_Armour.PlacePiece(p, [this](int32_t b) { return GetBoneMatrix(b); }, aPlaced);
        for (int32_t i = 0; i < nPlaced; ++i)
            M.SetNodeSubtreeTransform(aPlaced[i].first, aPlaced[i].second);
        SSarvelRenderRecord& R = M.GetRenderRecord();
        // Read after the nodes are placed, so that the antenna follows the bones. The point is the
        // translation column of the node's matrix; if it is not valid, the point and its frame
        // stay as they were.
        if (P.m_nAntennaNode >= 0 && size_t(P.m_nAntennaNode) < R.m_aNodeMatrices.size())
        {
            const SMatrix34& A = R.m_aNodeMatrices[size_t(P.m_nAntennaNode)];
            const SVector3 vAntenna = {A.m_af[0][3], A.m_af[1][3], A.m_af[2][3]};
            if (IsValidPoint(vAntenna))
            {
                m_vLightningPoint = GetArmourAntennaPoint(m_vPosition, &vAntenna);
                m_nAntennaFrame = nFrame;
            }
        }
        if (pItem->m_bGolden)
        {
            const float fOne = 1.0f;
            SetRecordValue(R, e_GameSemantic_Highlight, &fOne);
        }
        // Out of the wearer's own lamp's shadow, as the body is.
        if (m_nLampShadowIndex >= 0)
        {
            const float fLight = float(m_nLampShadowIndex);
            SetRecordValue(R, kGameSemanticSkipShadowLight, &fLight);
        }
        // The leg piece glows as its lava protection is used up.
        if (p == e_ArmourLegs)
        {
            const float fGlow = GetLegArmourGlow(m_fLavaTime, pItem->m_fLavaProtectionTime);
            if (fGlow > 0.0f)
            {
                const float fScale = GetLegArmourGlowScale(fGlow);
                SetRecordValue(R, e_GameSemantic_DaridLightPercent, &fGlow);
                SetRecordValue(R, e_GameSemantic_DaridLightColor, kPersoLegGlowColour);
                SetRecordValue(R, e_GameSemantic_DaridLightBloomPercent, &fScale);
            }
        }
        // The item's mesh parts are set only around the submit, which has to stay between these
        // two calls.
        ApplyItemMeshParts(&M, P.m_nItem);
        M.UpdateVisual(kVisualSubmit);
        ResetItemMeshParts(&M, P.m_nItem);
        ++m_nArmourPiecesDrawn;
        ++nPieces;
        nBones += nPlaced;
    }
    // Once for each set of pieces worn.
    if (nPieces > 0 && m_nArmourLoggedBind != m_Armour.GetBindCount())
    {
        m_nArmourLoggedBind = m_Armour.GetBindCount();
        LogPrint("Player %d shows %d armour piece(s) on %d bone(s)\n", int(m_nPlayerIndex), nPieces, nBones);
    }
}

float CPersonnage::GetWornArmourReduction()
{
    float f = 0.0f;
    const int16_t* pWorn = GetWornItems();
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
    {
        const SObjectDescriptor* pItem = FindItemDescriptor(pWorn[p]);
        // Reductions are percentages in the catalogue and are added up as fractions: pieces of 10
        // and 15 give 0.25.
        if (pItem != nullptr && pItem->IsArmour())
            f += pItem->m_fArmourReduction * 0.01f;
    }
    // One non-finite reduction spoils the whole sum, and the result is then 0 for all pieces
    // together.
    return std::isfinite(f) ? f : 0.0f;
}
