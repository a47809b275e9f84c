/*
 * Makes the animation player of an instance and supplies the fallback one, which shows the model
 * in its rest pose. Each creation asks the installed factory first; no factory, or a null result
 * from it, gives the fallback. The fallback computes its matrices anew at each call from the
 * model's tables and the instance's world matrix, so it stores no pose.
 */
#include "scene/instances/instance_anim_player.h"

#include <algorithm>

#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/instances/sarvel_instance.h"

namespace
{
PFN_CreateInstanceAnimPlayer g_pfnCreatePlayer = nullptr;

void Multiply(SMatrix34& p_rOut, const SMatrix34& p_rA, const SMatrix34& p_rB)
{
    MultiplyMatrix34(&p_rOut, &p_rA, &p_rB);
}
} // namespace

void CInstanceAnimPlayer::Setup(int32_t p_nLayers, int32_t p_nQueueSize)
{
    m_nLayers = p_nLayers < 1 ? kAnimPlayerDefaultLayers : p_nLayers;
    m_nQueueSize = p_nQueueSize < 1 ? kAnimPlayerDefaultQueue : p_nQueueSize;
}

void CInstanceAnimPlayer::ComputeBoundingSphere(const CSarvelInstance& p_rInstance, float p_afCentre[3],
                                                float& p_rRadius)
{
    p_rInstance.GetModelSphere(p_afCentre, p_rRadius);
}

void CInstanceAnimPlayer::WriteMatrices(const CSarvelInstance& p_rInstance, SSarvelRenderRecord& p_rRecord)
{
    SMatrix34 W;
    p_rInstance.GetWorldMatrix(W);
    const int32_t nModel = p_rInstance.GetModel();
    const SarvelEngine::CInstancePolygonal* pModel = SarvelEngine::GetPolygonal(nModel);
    int32_t nNodes = pModel != nullptr ? pModel->m_nNodeCount : 0;
    const SMatrix34* pBind = SarvelEngine::GetPolygonalBindMatrices(nModel);
    const SMatrix34* pSkin = SarvelEngine::GetPolygonalSkinMatrices(nModel);
    // With either table absent no node can be posed, and each entry below takes the plain world
    // matrix.
    if (pBind == nullptr || pSkin == nullptr)
        nNodes = 0;
    const int32_t nHierarchyNodes =
        pModel != nullptr ? SarvelEngine::GetHierarchyNodeCount(pModel->m_nHierarchy) : 0;
    // Covers the larger of the two counts and never fewer than one entry: 3 mesh nodes and 5
    // hierarchy nodes give 5 entries, of which 3 and 4 hold W.
    const int32_t nCount = std::max({nNodes, nHierarchyNodes, 1});
    p_rRecord.m_aNodeMatrices.resize(size_t(nCount));
    p_rRecord.m_aSkinMatrices.resize(size_t(nCount));
    for (int32_t i = 0; i < nCount; ++i)
    {
        if (i < nNodes)
        {
            // The rest pose: bind (node to model) placed in the world.
            Multiply(p_rRecord.m_aNodeMatrices[size_t(i)], W, pBind[i]);
            // Starts from the node matrix just written, so it has to come second.
            Multiply(p_rRecord.m_aSkinMatrices[size_t(i)], p_rRecord.m_aNodeMatrices[size_t(i)], pSkin[i]);
        }
        else
        {
            p_rRecord.m_aNodeMatrices[size_t(i)] = W;
            p_rRecord.m_aSkinMatrices[size_t(i)] = W;
        }
    }
}

// The rest pose has no use for animations, so each set is refused.
bool CInstanceAnimPlayer::AddAnimSet(const char*, int32_t) { return false; }

void SetInstanceAnimPlayerFactory(PFN_CreateInstanceAnimPlayer p_pfnCreate) { g_pfnCreatePlayer = p_pfnCreate; }

CInstanceAnimPlayer* CreateInstanceAnimPlayer()
{
    if (g_pfnCreatePlayer != nullptr)
        if (CInstanceAnimPlayer* p = g_pfnCreatePlayer())
            return p;
    return new CInstanceAnimPlayer();
}
