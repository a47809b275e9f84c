/*
 * Lets a player place a barricade or a turret in two steps: the first Toggle shows a preview, the
 * second sends its pose as a request. In between, UpdatePreview has to run, since it stands the
 * preview on the ground and sets m_bValid, without which the second Toggle does nothing. The item
 * leaves the inventory only in OnPlacementConfirmed. Previews and sending go through the shared
 * hooks, and either may be unset.
 */
#include "game/player/perso_placement.h"

#include <cmath>
#include <cstring>

#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor_manager.h"

namespace
{
SPersoPlacementHooks g_PlacementHooks;

SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

SVector3 Unit(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged instead of being divided by zero; UpdatePreview relies on
    // this to notice a missing direction.
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}

bool Finite(float f)
{
    return std::isfinite(f);
}

int32_t FindItem(const char* p_szName)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(p_szName) : -1;
}

bool IsTurretItem(int32_t p_nItem)
{
    // An item not found gives -1, so the test for at least 0 keeps an id of -1 from passing as a
    // turret.
    return p_nItem >= 0 && p_nItem == FindItem("TURRET");
}
} // namespace

SPersoPlacementHooks& GetPersoPlacementHooks()
{
    return g_PlacementHooks;
}

int32_t SPersoPlacer::GetBarricadeLook(int32_t p_nItem)
{
    // Looked up once: the catalogue does not change while the game runs.
    static int32_t s_anItems[3] = {-2, -2, -2};
    // The search is repeated as long as the wooden barricade is not found, for instance when asked
    // before the catalogue exists.
    if (s_anItems[0] == -2 || s_anItems[0] == -1)
    {
        s_anItems[0] = FindItem("BARRICADE_WOOD");
        s_anItems[1] = FindItem("BARRICADE_FENCE");
        s_anItems[2] = FindItem("BARRICADE_METAL");
    }
    for (int32_t i = 0; i < 3; ++i)
        if (p_nItem >= 0 && p_nItem == s_anItems[i])
            return i;
    return -1;
}

bool IsValidPlaceRequest(const SNetMsgPlaceRequest& p_rRequest, int32_t p_nKind)
{
    for (float f : p_rRequest.m_afPosition)
        if (!Finite(f) || std::fabs(f) > kPersoPositionLimit)
            return false;
    for (const auto& rRow : p_rRequest.m_aafRows)
    {
        float fLength = 0.0f;
        for (float f : rRow)
        {
            if (!Finite(f))
                return false;
            fLength += f * f;
        }
        // Compares the squared length: a row 1.004 long gives about 1.008 and passes, one 1.006
        // long gives about 1.012 and fails.
        if (std::fabs(fLength - 1.0f) > 0.01f)
            return false;
    }
    if (p_rRequest.m_nPlayer < 0 || p_rRequest.m_nPlayer > 1)
        return false;
    // The item must suit the kind; every kind other than the barricade is checked as a turret.
    return p_nKind == e_PersoPlaceBarricade ? SPersoPlacer::GetBarricadeLook(p_rRequest.m_nItem) >= 0
                                            : IsTurretItem(p_rRequest.m_nItem);
}

void SPersoPlacer::Init(CPersonnage* p_pOwner, int32_t p_nKind)
{
    m_pOwner = p_pOwner;
    m_nKind = p_nKind;
    m_nPendingRequests = 0;
    m_nPendingItem = -1;
    Reset();
}

// Leaves the pending requests alone, so a confirmation that arrives after the preview has closed
// still takes the item.
void SPersoPlacer::Reset()
{
    m_nMode = 0;
    m_pPreview = nullptr;
    m_bValid = false;
}

void SPersoPlacer::Toggle(int32_t p_nItem)
{
    if (m_pOwner == nullptr)
        return;
    // Choosing another item drops the current preview, so this call opens a new one instead of
    // placing the old one.
    if (p_nItem != m_nItem)
        Reset();
    // An invalid preview stays open, and the player can move on to a better spot.
    if (m_nMode == 1 && !m_bValid)
        return;
    m_nMode = m_nMode == 0 ? 1 : 0;
    m_nItem = p_nItem;
    SPersoPlacementHooks& h = g_PlacementHooks;
    if (m_nMode == 0)
    {
        if (m_pPreview != nullptr)
        {
            // Sends the pose that the last UpdatePreview showed and checked; nothing is computed
            // again here.
            SNetMsgPlaceRequest Request{};
            Request.m_afPosition[0] = m_vPosition.x;
            Request.m_afPosition[1] = m_vPosition.y;
            Request.m_afPosition[2] = m_vPosition.z;
            std::memcpy(Request.m_aafRows, m_aafRows, sizeof(m_aafRows));
            Request.m_nItem = static_cast<int16_t>(p_nItem);
            Request.m_nPlayer = static_cast<int16_t>(m_pOwner->m_nPlayerIndex);
            // The item stays in the inventory until the host places the object.
            if (h.m_fnSendRequest && h.m_fnSendRequest(m_nKind, Request))
            {
                ++m_nPendingRequests;
                m_nPendingItem = p_nItem;
            }
            else
                LogPrint("CPersonnage %d : demande de placement %s non envoyee\n", m_pOwner->m_nPlayerIndex,
                         m_nKind == e_PersoPlaceBarricade ? "de barricade" : "de tourelle");
        }
        Reset();
        return;
    }
    // Starting one kind of placement ends the other.
    SPersoPlacer& rOther = m_nKind == e_PersoPlaceBarricade ? m_pOwner->m_TurretPlacer : m_pOwner->m_BarricadePlacer;
    rOther.Reset();
    m_pPreview = h.m_fnGetPreview ? h.m_fnGetPreview(m_pOwner->m_nPlayerIndex, m_nKind) : nullptr;
    if (m_pPreview == nullptr)
    {
        // The level has no such objects: nothing to place.
        if (!m_bReportedMissing)
        {
            m_bReportedMissing = true;
            LogPrint("CPersonnage %d : pas d'apercu de %s dans ce niveau\n", m_pOwner->m_nPlayerIndex,
                     m_nKind == e_PersoPlaceBarricade ? "barricade" : "tourelle");
        }
        Reset();
        return;
    }
    // Stays false until UpdatePreview has checked the spot, so a second press before that places
    // nothing.
    m_bValid = false;
    m_pPreview->Restart();
    if (m_nKind == e_PersoPlaceBarricade)
    {
        const int32_t nLook = GetBarricadeLook(p_nItem);
        m_pPreview->SetLook(nLook >= 0 ? nLook : e_BarricadeLookWood);
    }
}

void SPersoPlacer::UpdatePreview()
{
    if (m_nMode != 1 || m_pPreview == nullptr || m_pOwner == nullptr)
        return;
    CPersonnage& rOwner = *m_pOwner;
    IPersoWorld& w = rOwner.World();
    const SVector3 vPlayer = rOwner.m_vPosition;
    const SVector3& vAim = rOwner.GetWeapons().GetAimPoint();
    // The height of the aim point is dropped, so the distance to the preview does not depend on
    // looking up or down.
    SVector3 vDir{vAim.x - vPlayer.x, 0.0f, vAim.z - vPlayer.z};
    if (!CPersonnage::IsValidPoint(vDir))
        vDir = {0, 0, 0};
    // A zero direction (aiming straight up or down) stays zero: the preview
    // stands at the player.
    vDir = Unit(vDir);
    SVector3 vAt{vPlayer.x + vDir.x * kPlacerDistance, vPlayer.y, vPlayer.z + vDir.z * kPlacerDistance};

    // Stand the preview on the ground under it.
    SVector3 vUp{0, 1, 0};
    const SVector3 vProbe{vAt.x, vAt.y + kPlacerProbeRaise, vAt.z};
    const SPersoGroundProbe Ground = w.ProbeGround(vProbe);
    if (Ground.m_nKind != 0 && Finite(Ground.m_fDistance))
    {
        // The probe starts above the spot and measures downwards: from a height of 150, a distance
        // of 130 puts the ground at 20.
        vAt.y = vProbe.y - Ground.m_fDistance;
        if (CPersonnage::IsValidPoint(Ground.m_vNormal))
            vUp = Unit(Ground.m_vNormal);
    }
    if (m_nKind == e_PersoPlaceTurret)
        vUp = {0, 1, 0};
    // A turret faces back towards the player and a barricade away from them.
    SVector3 vForward = m_nKind == e_PersoPlaceTurret ? SVector3{-vDir.x, 0.0f, -vDir.z} : vDir;
    if (vForward.x == 0.0f && vForward.z == 0.0f)
        vForward = rOwner.GetMoveController().GetFacing();
    SVector3 vSide = Unit(Cross(vUp, vForward));
    if (vSide.x == 0.0f && vSide.y == 0.0f && vSide.z == 0.0f)
        vSide = {1, 0, 0};
    // Taken again from side and up, so that it follows the slope. On flat ground, up (0, 1, 0) and
    // forward (0, 0, 1) give side (1, 0, 0) and the same forward.
    vForward = Cross(vSide, vUp);

    bool bValid = true;
    if (vPlayer.y - vAt.y > kPlacerMaxDrop)
    {
        // A drop too deep: shown at the player's height, not placeable.
        vAt.y = vPlayer.y;
        bValid = false;
    }
    else
    {
        const SVector3 vFrom{vPlayer.x, vPlayer.y + kPlacerSegmentRaise, vPlayer.z};
        const SVector3 vTo{vAt.x, vAt.y + kPlacerSegmentRaise, vAt.z};
        const SPersoSegmentHit Hit = w.CollideSegment(vFrom, vTo);
        // Only a steep surface blocks the way; a gentle slope between player and spot is accepted.
        if (Hit.m_nKind != 0 && Hit.m_vNormal.y < kPlacerSteepNormalY)
            bValid = false;
        if (bValid && m_nKind == e_PersoPlaceTurret)
        {
            // The turret must be able to walk there from the player.
            SVector3 vEnd = vFrom;
            w.SweepCharacter(vEnd, vFrom, vTo, kPlacerTurretRadius, kPlacerTurretHeight, kPlacerTurretStep);
            // Any sideways stop or deflection makes the spot invalid. Height is not compared,
            // because steps and slopes may change it.
            if (vEnd.x != vTo.x || vEnd.z != vTo.z)
                bValid = false;
        }
    }
    m_vPosition = vAt;
    const SVector3 aRows[3] = {vSide, vUp, vForward};
    for (int32_t r = 0; r < 3; ++r)
    {
        m_aafRows[r][0] = aRows[r].x;
        m_aafRows[r][1] = aRows[r].y;
        m_aafRows[r][2] = aRows[r].z;
    }
    m_pPreview->SetPose(m_vPosition, m_aafRows);
    // CheckPlacement comes first so that it runs even when the spot has already failed. It needs
    // the pose set just before.
    bValid = m_pPreview->CheckPlacement() && bValid;
    m_pPreview->ShowValid(bValid);
    m_bValid = bValid;
    m_pPreview->Refresh();
}

void SPersoPlacer::OnPlacementConfirmed(int32_t p_nItem)
{
    // A confirmation without a pending request takes nothing from the inventory.
    if (m_pOwner == nullptr || m_nPendingRequests <= 0)
        return;
    --m_nPendingRequests;
    CInventory* pInventory = m_pOwner->GetWeapons().GetInventory();
    // A negative id falls back to the item of the last request sent.
    const int32_t nItem = p_nItem >= 0 ? p_nItem : m_nPendingItem;
    const int32_t nSlot = pInventory != nullptr ? pInventory->FindItem(nItem) : -1;
    if (nSlot >= 0)
        pInventory->RemoveFromSlot(nSlot, 1);
}
