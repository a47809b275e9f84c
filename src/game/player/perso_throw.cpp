// Throwing an item from the inventory (a molotov, a bomb, a bait): the
// request the visible interface carries to every machine, the item held in
// the right hand while the throw plays, and its release at the throw's
// moment along the facing.
#include <cmath>

#include "game/objects/instance_payloads.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/personnage.h"
#include "network/network_instance.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/gameplay/thrown_items.h"
#include "script/object_descriptor_manager.h"

namespace
{
bool IsFinite(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsBait(int32_t p_nItem)
{
    for (const char* szName : {"FRESH_MEAT", "EXPLOSIVE_FRESH_MEAT", "ATTRACTIVE_MOLOTOV"})
        if (p_nItem >= 0 && FindCatalogueItem(szName) == p_nItem)
            return true;
    return false;
}
} // namespace

bool CPersonnage::RequestThrow(int32_t p_nItem, const SVector3& p_rPoint, const SVector3& p_rDirection)
{
    if (g_pObjectDescriptorManager == nullptr || p_nItem < 0 || p_nItem >= g_pObjectDescriptorManager->GetCount() ||
        g_pObjectDescriptorManager->GetDescriptor(p_nItem) == nullptr || !IsFinite(p_rPoint) ||
        !IsFinite(p_rDirection))
        return false;
    if (!m_AnimLayers.RequestThrow(p_nItem))
        return false;
    m_vThrowPoint = p_rPoint;
    m_vThrowDirection = p_rDirection;
    m_bThrowingBait = IsBait(p_nItem);
    return true;
}

void CPersonnage::SendThrowRequest(int32_t p_nItem, const SVector3& p_rPoint, const SVector3& p_rDirection)
{
    SNetMsgThrowRequest Msg;
    Msg.m_nItem = p_nItem;
    Msg.m_afPoint[0] = p_rPoint.x;
    Msg.m_afPoint[1] = p_rPoint.y;
    Msg.m_afPoint[2] = p_rPoint.z;
    Msg.m_afDirection[0] = p_rDirection.x;
    Msg.m_afDirection[1] = p_rDirection.y;
    Msg.m_afDirection[2] = p_rDirection.z;
    if (m_pVisible && SendInstanceMessage(m_pVisible->GetInstanceRef(), kMsgThrowRequest, &Msg))
        return;
    // No network game: this machine is every machine.
    uint8_t aBuffer[32];
    const int32_t nSize = Msg.Pack(aBuffer, sizeof(aBuffer));
    if (nSize < 0)
        return;
    if (m_pVisible)
        m_pVisible->OnInstanceMessage(kMsgThrowRequest, aBuffer, nSize);
    else
        ReceiveVisibleMessage(kMsgThrowRequest, aBuffer, nSize);
}

void CPersonnage::UpdateThrowWithoutBody()
{
    if (!m_AnimLayers.HoldsThrownItem() && !m_AnimLayers.IsThrowing())
        return;
    // No layers to play on: the throw runs on its timing alone.
    CPersoAnimPlayerLayers None;
    SPersoLayerInput In;
    In.m_fDeltaTime = m_fDeltaTime;
    In.m_bThrowingBait = m_bThrowingBait;
    m_AnimLayers.UpdateThrowLayers(None, In);
    if (m_AnimLayers.m_bReleaseNow)
        ReleaseThrownItem();
}

void CPersonnage::ReleaseThrownItem()
{
    const int32_t nItem = m_AnimLayers.m_nThrownItem;
    // Only the machine that plays the player throws; the others show the move.
    if (!m_bLocallyOwned || nItem < 0)
        return;
    SVector3 From = {m_vPosition.x, m_vPosition.y + 160.0f, m_vPosition.z};
    // The hand where this frame's pose puts it.
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel != nullptr && m_nBoneRightHandProps >= 0 && HasDescribedBody())
        pModel->UpdateVisual(kVisualEvaluatePose);
    if (pModel != nullptr && m_nBoneRightHandProps >= 0 && HasDescribedBody() &&
        pModel->m_nEvaluatedFrame == SarvelEngine::GetEngineFrameCounter())
    {
        const SMatrix34 Hand = GetBoneMatrix(m_nBoneRightHandProps);
        const SVector3 At = {Hand.m_af[0][3], Hand.m_af[1][3], Hand.m_af[2][3]};
        if (IsValidPoint(At))
            From = At;
    }
    const SVector3 Velocity = GetPersoThrowVelocity(m_MoveController.GetFacing(), m_AnimLayers.m_fThrowDownFraction);
    LogPrint("Player %d throws item %d from (%.0f, %.0f, %.0f)\n", int(m_nPlayerIndex), int(nItem), double(From.x),
             double(From.y), double(From.z));
    LaunchThrownItem(int32_t(m_nId), nItem, From, Velocity);
}
