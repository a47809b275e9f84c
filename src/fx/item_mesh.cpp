/*
 * Draws a catalogue item's model at a given placement, as often per frame as asked. RenderItemMesh
 * obtains an instance, places it, evaluates its pose, adjusts the node matrices and part flags,
 * submits it and clears the flags again. An instance holds one placement per frame, so further
 * draws of the same proxy use copies kept in s_Copies. Those copies are reused from frame to frame
 * and stay until ReleaseItemMeshCopies or a change of the proxy's model.
 */
#include "fx/item_mesh.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "fx/shot_fx.h"
#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/polygonal.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_instance.h"
#include "script/object_descriptor.h"

namespace
{
// Bit 0 of a part's flags: the part is not submitted.
constexpr uint8_t kHiddenPartBit = 1;

// Gives -1, meaning that no part is hidden, for a negative item and for one without a catalogue
// entry.
int32_t MaterialMask(int32_t p_nItem)
{
    if (p_nItem < 0)
        return -1;
    const SObjectDescriptor* pItem = FindFxItem(p_nItem);
    return pItem != nullptr ? pItem->m_nMaterialMask : -1;
}

// The copies of one catalogue model and how many of them this frame used.
struct SModelCopies
{
    // The frame that m_nUsed counts for; in another frame the count starts again from 0.
    int32_t m_nFrame = -1;
    int32_t m_nModel = -1;
    int32_t m_nUsed = 0;
    std::vector<std::unique_ptr<CSarvelInstance>> m_aCopies;
};
// Keyed by the proxy's address, which the map does not own. The copies are held by unique_ptr, so
// a pointer to one stays valid while the vector or the map grows.
std::unordered_map<const CSarvelInstance*, SModelCopies> s_Copies;

// Carries over the model, parameters, scale, colour and radius offset, and calls Init only once
// they are in place. Placement is left out because RenderItemMesh sets it for each draw.
std::unique_ptr<CSarvelInstance> MakeCopy(const CSarvelInstance& p_rProxy)
{
    auto pCopy = std::make_unique<CSarvelInstance>();
    pCopy->SetModel(p_rProxy.GetModel());
    pCopy->m_nId = p_rProxy.m_nId;
    pCopy->m_nParams = p_rProxy.m_nParams;
    for (int i = 0; i < 3; ++i)
        pCopy->m_afScale[i] = p_rProxy.m_afScale[i];
    pCopy->m_fMaxScale = p_rProxy.m_fMaxScale;
    for (int i = 0; i < 4; ++i)
        pCopy->m_afColour[i] = p_rProxy.m_afColour[i];
    pCopy->m_fRadiusOffset = p_rProxy.m_fRadiusOffset;
    pCopy->m_nRecordByte = p_rProxy.m_nRecordByte;
    pCopy->Init();
    return pCopy;
}

// The proxy itself for its first draw of the frame, a copy of it for each
// further one. A proxy without a model draws nothing and is never copied.
CSarvelInstance* InstanceForThisDraw(CSarvelInstance* p_pProxy)
{
    const int32_t nModel = p_pProxy->GetModel();
    if (nModel < 0 || SarvelEngine::GetPolygonal(nModel) == nullptr)
        return p_pProxy;
    SModelCopies& rCopies = s_Copies[p_pProxy];
    // Copies of the former model are useless. Setting the frame to -1 makes the next test restart
    // the count as well, so the indices match the emptied list.
    if (rCopies.m_nModel != nModel)
    {
        rCopies.m_aCopies.clear();
        rCopies.m_nModel = nModel;
        rCopies.m_nFrame = -1;
    }
    const int32_t nFrame = SarvelEngine::GetEngineFrameCounter();
    if (rCopies.m_nFrame != nFrame)
    {
        rCopies.m_nFrame = nFrame;
        rCopies.m_nUsed = 0;
    }
    const int32_t nUse = rCopies.m_nUsed++;
    if (nUse == 0)
        return p_pProxy;
    // The count rises by one per draw, so at most one copy is needed here: the third draw of a
    // frame has nUse 2 and takes copy 1.
    if (size_t(nUse - 1) >= rCopies.m_aCopies.size())
        rCopies.m_aCopies.push_back(MakeCopy(*p_pProxy));
    CSarvelInstance* pCopy = rCopies.m_aCopies[size_t(nUse - 1)].get();
    // The proxy's look may have changed since the copy was made.
    pCopy->m_fRadiusOffset = p_pProxy->m_fRadiusOffset;
    return pCopy;
}

// Column-form matrix of rotation rows (the model's axes) at a point.
SMatrix34 Placement(const float p_aafRows[3][3], const SVector3& p_vAt, const float p_afScale[3])
{
    SMatrix34 M;
    // Row c of the input becomes column c, scaled by its own factor, so the scale acts along the
    // model's axes and not the world's.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M.m_af[r][c] = p_aafRows[c][r] * p_afScale[c];
    M.m_af[0][3] = p_vAt.x;
    M.m_af[1][3] = p_vAt.y;
    M.m_af[2][3] = p_vAt.z;
    return M;
}
} // namespace

// Reads the mask as decimal digits, the lowest for material 1; an even digit hides the part. With
// mask 10, material 1 reads 0 and is hidden, material 2 reads 1 and is shown. A material beyond
// the written digits reads 0 and is hidden, while one outside the masked range is always shown.
bool IsItemMeshPartHidden(int32_t p_nMask, int32_t p_nMaterialId)
{
    if (p_nMask == -1 || p_nMaterialId < 1 || p_nMaterialId > kItemMeshMaskedMaterials)
        return false;
    int32_t m = p_nMask;
    for (int32_t i = 1; i < p_nMaterialId; ++i)
        m /= 10;
    return (m % 10) % 2 == 0;
}

// Sets the flag both ways for each masked material, so what an earlier item left on the instance
// is overwritten.
void ApplyItemMeshParts(CSarvelInstance* p_pProxy, int32_t p_nItem)
{
    const int32_t nMask = MaterialMask(p_nItem);
    if (p_pProxy == nullptr || nMask == -1)
        return;
    for (int32_t i = 1; i <= kItemMeshMaskedMaterials; ++i)
        p_pProxy->SetNodeFlagByMaterialId(float(i), kHiddenPartBit, IsItemMeshPartHidden(nMask, i));
}

// Needed because ApplyItemMeshParts returns early for an item without a mask: flags left behind
// would hide parts of the next such item drawn with this instance.
void ResetItemMeshParts(CSarvelInstance* p_pProxy, int32_t p_nItem)
{
    if (p_pProxy == nullptr || MaterialMask(p_nItem) == -1)
        return;
    for (int32_t i = 1; i <= kItemMeshMaskedMaterials; ++i)
        p_pProxy->SetNodeFlagByMaterialId(float(i), kHiddenPartBit, false);
}

// Returns false for a null proxy or one beyond the draw distance. True does not promise a visible
// item, as a model outside the views also returns true without being submitted.
bool RenderItemMesh(CSarvelInstance* p_pProxy, const SVector3& p_vAt, const float p_aafRows[3][3], int32_t p_nItem,
                    const float (*p_paafOwnOrientation)[3], const SItemNodeTurn* p_pTurn, SVector3* p_pFirstNode,
                    int32_t p_nSkipShadowLight)
{
    // Written first, so the caller has a usable position on each early return.
    if (p_pFirstNode != nullptr)
        *p_pFirstNode = p_vAt;
    if (p_pProxy == nullptr)
        return false;
    // Tested before an instance is taken, so distant items use up no copies. Without a view record
    // there is no distance limit.
    if (const SCameraViewRecord* pView = GetCameraViewRecord(0))
    {
        const float dx = p_vAt.x - pView->m_vPosition.x;
        const float dy = p_vAt.y - pView->m_vPosition.y;
        const float dz = p_vAt.z - pView->m_vPosition.z;
        if (dx * dx + dy * dy + dz * dz > kItemMeshDrawDistance * kItemMeshDrawDistance)
            return false;
    }
    CSarvelInstance* pModel = InstanceForThisDraw(p_pProxy);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pModel->m_aafRotation[r][c] = p_aafRows[r][c];
    pModel->m_vPosition = p_vAt;
    // The per-draw state: this draw evaluates and submits again, its bounding
    // sphere is taken at this placement and its shader values start empty.
    pModel->m_nEvaluatedFrame = -1;
    pModel->m_nSubmittedFrame = -1;
    pModel->m_nPlayerFrame = -1;
    pModel->GetRenderRecord().m_pParams = nullptr;
    pModel->UpdateVisual(kVisualEvaluatePose);
    // Read before the view test, so an item out of view still reports its evaluated node. With an
    // own orientation the node is about to be replaced and is read after that instead.
    if (p_pFirstNode != nullptr && p_paafOwnOrientation == nullptr && !pModel->GetRenderRecord().m_aNodeMatrices.empty())
    {
        const SMatrix34& N = pModel->GetRenderRecord().m_aNodeMatrices[0];
        *p_pFirstNode = {N.m_af[0][3], N.m_af[1][3], N.m_af[2][3]};
    }
    // Leaves before the part flags are set, so there is nothing to reset on this path.
    if (pModel->GetViewMask() == 0)
        return true;

    ApplyItemMeshParts(pModel, p_nItem);
    const SObjectDescriptor* pItem = p_nItem >= 0 ? FindFxItem(p_nItem) : nullptr;
    SSarvelRenderRecord& R = pModel->GetRenderRecord();
    // This and the changes below must follow the pose evaluation, which fills the node matrices,
    // and precede the submit.
    if (p_paafOwnOrientation != nullptr && !R.m_aNodeMatrices.empty())
    {
        pModel->SetNodeSubtreeTransform(0, Placement(p_paafOwnOrientation, p_vAt, pModel->m_afScale));
        if (p_pFirstNode != nullptr)
            *p_pFirstNode = {R.m_aNodeMatrices[0].m_af[0][3], R.m_aNodeMatrices[0].m_af[1][3],
                             R.m_aNodeMatrices[0].m_af[2][3]};
    }
    // Node 0 cannot be turned this way, and an angle that is not finite would spoil the matrices
    // of the whole subtree.
    if (p_pTurn != nullptr && p_pTurn->m_nNode > 0 && size_t(p_pTurn->m_nNode) < R.m_aNodeMatrices.size() &&
        std::isfinite(p_pTurn->m_fAngle))
    {
        // The node's matrix times a turn about its own y axis.
        const float c = std::cos(p_pTurn->m_fAngle), s = std::sin(p_pTurn->m_fAngle);
        // Multiplied on the right, so it acts in the node's own frame. A quarter turn has c = 0
        // and s = 1 and carries the z axis onto x.
        const SMatrix34 Turn = {{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}}};
        SMatrix34 Turned;
        MultiplyMatrix34(&Turned, &R.m_aNodeMatrices[size_t(p_pTurn->m_nNode)], &Turn);
        pModel->SetNodeSubtreeTransform(p_pTurn->m_nNode, Turned);
    }
    if (pItem != nullptr && pItem->IsArmour())
    {
        // Armour pieces hang on a wearer's skeleton: on their own every node
        // but the root lies on the item.
        SMatrix34 Item;
        pModel->GetWorldMatrix(Item);
        // Starts at 1 to keep the root as placed. Coming after the turn, it also replaces a turned
        // node's matrix.
        for (size_t i = 1; i < R.m_aNodeMatrices.size(); ++i)
            R.m_aNodeMatrices[i] = Item;
        for (size_t i = 1; i < R.m_aSkinMatrices.size(); ++i)
            R.m_aSkinMatrices[i] = Item;
    }
    const int32_t nHighlight = GameSemantic(e_GameSemantic_Highlight);
    // A negative index means the semantic is not available, and the highlight is then left out.
    // The skipped shadow light below follows the same rule.
    if (pItem != nullptr && pItem->m_bGolden && nHighlight >= 0)
    {
        const float fOne = 1.0f;
        SarvelEngine::SetRenderItemSemanticValue(nHighlight, &R, &fOne);
    }
    const int32_t nSkip = GameSemantic(kGameSemanticSkipShadowLight);
    if (p_nSkipShadowLight >= 0 && nSkip >= 0)
    {
        const float fLight = float(p_nSkipShadowLight);
        SarvelEngine::SetRenderItemSemanticValue(nSkip, &R, &fLight);
    }
    pModel->UpdateVisual(kVisualSubmit);
    // Only after the submit, which has to see the hidden parts.
    ResetItemMeshParts(pModel, p_nItem);
    return true;
}

// Destroys the copies, so pointers to them must not be used afterwards; the proxies themselves are
// untouched.
void ReleaseItemMeshCopies()
{
    s_Copies.clear();
}

// Counts the copies held across all proxies, used this frame or not; the proxies are not included.
int32_t GetItemMeshCopyCount()
{
    size_t n = 0;
    for (const auto& rEntry : s_Copies)
        n += rEntry.second.m_aCopies.size();
    return int32_t(n);
}
