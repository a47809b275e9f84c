/*
 * Carries a player character from the machine that owns it to a replica on the other one, and
 * brings the second player into a running level. On the owner, UpdateNetworkSync derives a
 * velocity from each frame's movement, and FillNetFields and WritePersoNetFields turn the
 * character into a record. On the replica, ReadPersoNetFields checks that record in full before
 * ApplyNetFields stores its position and rotation as targets, which UpdateNetworkSync then
 * approaches frame by frame. m_vNetPos serves both sides: last frame's position on the owner, the
 * extrapolated target on a replica. SetUpNetworkPlayers must have run before a replica is moved,
 * because it sets m_bNetReady.
 */
#include "game/player/perso_network.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/bonus_3d.h"
#include "game/objects/perso_control_instance.h"
#include "game/player/perso_anim_layers.h"
#include "game/player/perso_events.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/byte_stream.h"
#include "network/network_instance.h"
#include "network/network_buffer.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "platform/log.h"
#include "scene/instances/sarvel_instance_game.h"

namespace
{
bool Finite(float f) { return std::isfinite(f); }

// Builds the value from four bytes, lowest first, so the result does not depend on the machine's
// byte order. 1.0f is 0x3F800000 and arrives as 00 00 80 3F. On a short read *p_pValue is left as
// it was.
bool ReadFloat(Network::INetworkBufferIn& p_rStream, float* p_pValue)
{
    uint8_t a[4];
    if (p_rStream.Read(a, 4) != 4)
        return false;
    const uint32_t n = uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24;
    std::memcpy(p_pValue, &n, 4);
    return true;
}

void WriteFloat(Network::INetworkBufferOut& p_rStream, float p_fValue)
{
    uint32_t n;
    // memcpy takes the bit pattern without breaking the aliasing rules, and the shifts fix the
    // byte order that ReadFloat expects.
    std::memcpy(&n, &p_fValue, 4);
    const uint8_t a[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    p_rStream.Write(a, 4);
}

bool ReadVector(Network::INetworkBufferIn& p_rStream, SVector3* p_pValue)
{
    return ReadFloat(p_rStream, &p_pValue->x) && ReadFloat(p_rStream, &p_pValue->y) &&
           ReadFloat(p_rStream, &p_pValue->z);
}

void WriteVector(Network::INetworkBufferOut& p_rStream, const SVector3& p_rValue)
{
    WriteFloat(p_rStream, p_rValue.x);
    WriteFloat(p_rStream, p_rValue.y);
    WriteFloat(p_rStream, p_rValue.z);
}

// Limits each component, not the length: (1.5, 1.5, 1.5) passes a limit of 2 although it is about
// 2.6 long. NaN and infinity fail.
bool VectorWithin(const SVector3& v, float p_fLimit)
{
    return Finite(v.x) && Finite(v.y) && Finite(v.z) && std::fabs(v.x) <= p_fLimit && std::fabs(v.y) <= p_fLimit &&
           std::fabs(v.z) <= p_fLimit;
}

// One layer entry; false when truncated. *p_pEnd is set when the id ends the layer.
bool ReadEntry(Network::INetworkBufferIn& p_rStream, bool p_bCurrent, SPersoNetLayerEntry* p_pEntry, bool* p_pEnd,
               const char** p_pReason)
{
    *p_pEntry = SPersoNetLayerEntry();
    // The return value reports truncation only. A value out of range still returns true, with
    // *p_pReason set, so the caller must look at both.
    if (!Network::ReadPackedInt(&p_rStream, &p_pEntry->m_nAnim))
        return false;
    *p_pEnd = p_pEntry->m_nAnim < 0;
    if (*p_pEnd)
    {
        // Any negative id becomes -1, and nothing else of the entry is read, just as WriteEntry
        // stops after a negative id.
        p_pEntry->m_nAnim = -1;
        return true;
    }
    uint8_t nLoop = 0;
    if (p_rStream.Read(&nLoop, 1) != 1 || !ReadFloat(p_rStream, &p_pEntry->m_fWeight) ||
        !ReadFloat(p_rStream, &p_pEntry->m_fSpeed) || !Network::ReadPackedInt(&p_rStream, &p_pEntry->m_nBlend))
        return false;
    // Only a current entry carries a time. For a next entry it stays at the default 0, which
    // passes the range check below.
    if (p_bCurrent && !ReadFloat(p_rStream, &p_pEntry->m_fTime))
        return false;
    p_pEntry->m_bLoop = nLoop == 1;
    if (nLoop > 1)
        *p_pReason = "player layer loop flag out of range";
    else if (!Finite(p_pEntry->m_fWeight) || p_pEntry->m_fWeight < 0.0f || p_pEntry->m_fWeight > kPersoNetMaxAnimWeight)
        *p_pReason = "player layer weight out of range";
    else if (!Finite(p_pEntry->m_fSpeed) || std::fabs(p_pEntry->m_fSpeed) > kPersoNetMaxAnimSpeed)
        *p_pReason = "player layer speed out of range";
    else if (!Finite(p_pEntry->m_fTime) || p_pEntry->m_fTime < 0.0f || p_pEntry->m_fTime > kPersoNetMaxLayerTime)
        *p_pReason = "player layer time out of range";
    return true;
}

void WriteEntry(Network::INetworkBufferOut& p_rStream, bool p_bCurrent, const SPersoNetLayerEntry& p_rEntry)
{
    // The id decides how long the entry is, so this layout must stay in step with ReadEntry: a
    // changed field order or condition here would shift everything read after it.
    const int32_t nAnim = p_rEntry.m_nAnim < 0 ? -1 : p_rEntry.m_nAnim;
    Network::WritePackedInt(&p_rStream, &nAnim);
    if (nAnim < 0)
        return;
    const uint8_t nLoop = p_rEntry.m_bLoop ? 1 : 0;
    p_rStream.Write(&nLoop, 1);
    WriteFloat(p_rStream, p_rEntry.m_fWeight);
    WriteFloat(p_rStream, p_rEntry.m_fSpeed);
    Network::WritePackedInt(&p_rStream, &p_rEntry.m_nBlend);
    if (p_bCurrent)
        WriteFloat(p_rStream, p_rEntry.m_fTime);
}

// Rotation rows to a unit quaternion (w, x, y, z) and back.
void QuatOfRows(const float m[3][3], float q[4])
{
    // The trace is 4w² - 1 for a rotation, so a positive one means w is large enough to divide by.
    // For the identity t = 3, s = 4 and q = (1, 0, 0, 0).
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0f)
    {
        const float s = std::sqrt(t + 1.0f) * 2.0f;
        q[0] = 0.25f * s;
        q[1] = (m[2][1] - m[1][2]) / s;
        q[2] = (m[0][2] - m[2][0]) / s;
        q[3] = (m[1][0] - m[0][1]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        // With a small w, the largest diagonal element picks the component to divide by, which
        // keeps the divisor away from zero. A half turn about x has the diagonal (1, -1, -1): s =
        // 4, so x = 1 and w = 0. The max stops rounding from giving sqrt a negative number.
        const float s = std::sqrt(std::max(0.0f, 1.0f + m[0][0] - m[1][1] - m[2][2])) * 2.0f;
        q[0] = s > 0.0f ? (m[2][1] - m[1][2]) / s : 1.0f;
        q[1] = 0.25f * s;
        q[2] = s > 0.0f ? (m[0][1] + m[1][0]) / s : 0.0f;
        q[3] = s > 0.0f ? (m[0][2] + m[2][0]) / s : 0.0f;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m[1][1] - m[0][0] - m[2][2])) * 2.0f;
        q[0] = s > 0.0f ? (m[0][2] - m[2][0]) / s : 1.0f;
        q[1] = s > 0.0f ? (m[0][1] + m[1][0]) / s : 0.0f;
        q[2] = 0.25f * s;
        q[3] = s > 0.0f ? (m[1][2] + m[2][1]) / s : 0.0f;
    }
    else
    {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m[2][2] - m[0][0] - m[1][1])) * 2.0f;
        q[0] = s > 0.0f ? (m[1][0] - m[0][1]) / s : 1.0f;
        q[1] = s > 0.0f ? (m[0][2] + m[2][0]) / s : 0.0f;
        q[2] = s > 0.0f ? (m[1][2] + m[2][1]) / s : 0.0f;
        q[3] = 0.25f * s;
    }
}

// Holds for a unit quaternion only; any other length would scale and skew the rows.
// UpdateNetworkSync normalises before it calls this.
void RowsOfQuat(const float q[4], float m[3][3])
{
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - z * w);
    m[0][2] = 2 * (x * z + y * w);
    m[1][0] = 2 * (x * y + z * w);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - x * w);
    m[2][0] = 2 * (x * z - y * w);
    m[2][1] = 2 * (y * z + x * w);
    m[2][2] = 1 - 2 * (x * x + y * y);
}
} // namespace

void WritePersoNetFields(Network::INetworkBufferOut& p_rStream, const SPersoNetFields& p_rFields)
{
    for (const auto& aRow : p_rFields.m_aafRotation)
        for (float f : aRow)
            WriteFloat(p_rStream, f);
    WriteVector(p_rStream, p_rFields.m_vPosition);
    WriteVector(p_rStream, p_rFields.m_vMoveDirection);
    WriteVector(p_rStream, p_rFields.m_vVelocity);
    WriteFloat(p_rStream, p_rFields.m_fHealthMax);
    // The layers are written whatever m_bHasLayers says; it is the reader that decides whether to
    // take them.
    for (const SPersoNetLayer& rLayer : p_rFields.m_aLayers)
    {
        WriteEntry(p_rStream, true, rLayer.m_Current);
        // An empty current entry ends its layer, so no next entry follows it. ReadPersoNetFields
        // makes the same choice from bEnd.
        if (rLayer.m_Current.m_nAnim >= 0)
            WriteEntry(p_rStream, false, rLayer.m_Next);
    }
}

bool ReadPersoNetFields(Network::INetworkBufferIn& p_rStream, bool p_bFirstUpdate, SPersoNetFields* p_pFields,
                        const char** p_pReason)
{
    // The fields are filled as they are read, so a refused record can leave them half written.
    // ReadFields therefore passes a local copy and applies it only on success.
    SPersoNetFields& f = *p_pFields;
    *p_pReason = nullptr;
    bool bOk = true;
    for (auto& aRow : f.m_aafRotation)
        for (float& v : aRow)
            bOk = bOk && ReadFloat(p_rStream, &v);
    bOk = bOk && ReadVector(p_rStream, &f.m_vPosition) && ReadVector(p_rStream, &f.m_vMoveDirection) &&
          ReadVector(p_rStream, &f.m_vVelocity) && ReadFloat(p_rStream, &f.m_fHealthMax);
    if (!bOk)
    {
        *p_pReason = "truncated player fields";
        return false;
    }
    // Elements of a rotation lie between -1 and 1, so the bound of 2 leaves room for rounding
    // while it stops wild values.
    for (const auto& aRow : f.m_aafRotation)
        if (!VectorWithin({aRow[0], aRow[1], aRow[2]}, 2.0f))
            *p_pReason = "player rotation out of range";
    if (*p_pReason != nullptr)
        return false;
    if (!CPersonnage::IsValidPoint(f.m_vPosition))
        *p_pReason = "player position out of range";
    else if (!VectorWithin(f.m_vMoveDirection, 2.0f))
        *p_pReason = "player move direction out of range";
    else if (!VectorWithin(f.m_vVelocity, kPersoNetMaxSpeed))
        *p_pReason = "player velocity out of range";
    else if (!Finite(f.m_fHealthMax) || f.m_fHealthMax <= 0.0f || f.m_fHealthMax > kPersoNetMaxHealth)
        *p_pReason = "player maximum health out of range";
    if (*p_pReason != nullptr)
        return false;
    // This flag reaches beyond the layers: ApplyNetFields also leaves the move direction alone
    // when it is false.
    f.m_bHasLayers = !p_bFirstUpdate;
    if (p_bFirstUpdate)
        return true;
    for (SPersoNetLayer& rLayer : f.m_aLayers)
    {
        bool bEnd = false;
        // Cleared for each layer, so a layer whose current entry is empty reports no next
        // animation either.
        rLayer.m_Next = SPersoNetLayerEntry();
        // The next entry is read only after a current one that is present and in range. Failing
        // here without a reason therefore means that the stream ran out.
        if (!ReadEntry(p_rStream, true, &rLayer.m_Current, &bEnd, p_pReason) ||
            (*p_pReason == nullptr && !bEnd && !ReadEntry(p_rStream, false, &rLayer.m_Next, &bEnd, p_pReason)))
        {
            if (*p_pReason == nullptr)
                *p_pReason = "truncated player layers";
            return false;
        }
        if (*p_pReason != nullptr)
            return false;
    }
    return *p_pReason == nullptr;
}

bool AdvanceReceivedLayerTime(const SPersoNetLayerEntry& p_rEntry, float p_fMessageAge, float p_fDuration,
                              float* p_pTime)
{
    if (p_rEntry.m_fTime == 0.0f)
        return false;
    // An age that is negative or not finite counts as zero, so a clock difference between the
    // machines cannot move the animation backwards.
    const float fAge = Finite(p_fMessageAge) ? std::max(0.0f, p_fMessageAge) : 0.0f;
    // With time 1.5, age 0.25 and speed 2, t becomes 2.0. In an animation 1.5 long, a looping
    // entry wraps to 0.5 and one played once stops at 1.5. A negative speed adds nothing.
    float t = p_rEntry.m_fTime + std::max(0.0f, fAge * p_rEntry.m_fSpeed);
    // This test has to come before fmod, which gives NaN for a zero duration.
    if (!Finite(t) || !Finite(p_fDuration) || p_fDuration <= 0.0f)
        t = 0.0f;
    else if (p_rEntry.m_bLoop)
        t = std::fmod(t, p_fDuration);
    else
        t = std::min(t, p_fDuration);
    *p_pTime = t;
    return true;
}

void CapturePersoNetLayers(const IPersoAnimLayers* p_pLayers, SPersoNetFields* p_pFields)
{
    for (int32_t i = 0; i < kPersoNetLayerCount; ++i)
    {
        SPersoNetLayer& rLayer = p_pFields->m_aLayers[i];
        // Each layer starts from the defaults, so without an animation player, or with an idle
        // layer, it is sent as empty instead of keeping old content.
        rLayer = SPersoNetLayer();
        if (p_pLayers == nullptr)
            continue;
        const int32_t nAnim = p_pLayers->GetLayerAnim(i);
        if (nAnim < 0)
            continue;
        rLayer.m_Current.m_nAnim = nAnim;
        rLayer.m_Current.m_bLoop = p_pLayers->IsLayerLooping(i);
        rLayer.m_Current.m_fWeight = p_pLayers->GetLayerWeight(i);
        rLayer.m_Current.m_fSpeed = p_pLayers->GetLayerSpeed(i);
        const float fDuration = p_pLayers->GetAnimDuration(nAnim);
        // The phase is a fraction of the animation, while the record carries a time: phase 0.5 of
        // an animation 3 long is sent as 1.5.
        rLayer.m_Current.m_fTime = std::max(0.0f, p_pLayers->GetLayerPhase(i) * fDuration);
        const int32_t nNext = p_pLayers->GetNextQueuedAnim(i);
        if (nNext >= 0)
        {
            // Only the id of the queued animation is asked for. It is sent as looping, with the
            // default weight and speed of 1, so the replica queues it that way.
            rLayer.m_Next.m_nAnim = nNext;
            rLayer.m_Next.m_bLoop = true;
        }
    }
}

void ApplyPersoNetLayers(IPersoAnimLayers& p_rLayers, const SPersoNetFields& p_rFields, float p_fMessageAge)
{
    if (!p_rFields.m_bHasLayers)
        return;
    for (int32_t i = 0; i < kPersoNetLayerCount; ++i)
    {
        const SPersoNetLayer& rLayer = p_rFields.m_aLayers[i];
        const SPersoNetLayerEntry& c = rLayer.m_Current;
        if (c.m_nAnim < 0)
        {
            p_rLayers.ResetLayer(i);
            continue;
        }
        // Written as a negated comparison below so that a NaN duration is turned away together
        // with zero and negative ones.
        const float fDuration = p_rLayers.GetAnimDuration(c.m_nAnim);
        // An animation this character does not have is not played.
        if (!(fDuration > 0.0f))
        {
            p_rLayers.ResetLayer(i);
            continue;
        }
        // Started only when the id differs from what the layer plays. Records keep coming, and
        // starting it again for each would hold the animation at its beginning.
        if (c.m_nAnim != p_rLayers.GetLayerAnim(i))
        {
            if (c.m_bLoop)
                p_rLayers.PlayLooped(c.m_nAnim, c.m_fSpeed, i, c.m_fWeight);
            else
                p_rLayers.PlayOnce(c.m_nAnim, c.m_fSpeed, i, c.m_fWeight);
        }
        // Speed and weight may change while the same animation goes on, so they are set even when
        // nothing was started above.
        p_rLayers.SetLayerSpeed(i, c.m_fSpeed);
        p_rLayers.SetLayerWeight(i, c.m_fWeight);
        float t = 0.0f;
        // The time goes in after the animation is started, so that a newly started one also joins
        // at the owner's point. A sent time of 0 leaves the layer's own time running.
        if (AdvanceReceivedLayerTime(c, p_fMessageAge, fDuration, &t))
            p_rLayers.SetLayerTime(i, t);
        const SPersoNetLayerEntry& n = rLayer.m_Next;
        // An animation already queued is not queued again by each record, and one without a length
        // on this character is skipped.
        if (n.m_nAnim >= 0 && n.m_nAnim != p_rLayers.GetNextQueuedAnim(i) && p_rLayers.GetAnimDuration(n.m_nAnim) > 0.0f)
        {
            if (n.m_bLoop)
                p_rLayers.QueueLooped(n.m_nAnim, n.m_fSpeed, i, n.m_fWeight);
            else
                p_rLayers.QueueOnce(n.m_nAnim, n.m_fSpeed, i, n.m_fWeight);
        }
    }
}

// ---- the network part ----

CPersoNetworkPart::CPersoNetworkPart(CPersonnage& p_rPerso) : NetworkObject(false, Network::kPeerNone), m_rPerso(p_rPerso)
{
}

bool CPersoNetworkPart::HasDataToSend()
{
    // Only the owning machine sends. A replica that also sent would answer the owner with its own
    // smoothed, late position.
    return IsLocallyOwned();
}

bool CPersoNetworkPart::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    // Read into a local record first, so a refused one changes nothing on the character beyond the
    // count of refusals.
    SPersoNetFields Fields;
    const char* szReason = nullptr;
    if (!ReadPersoNetFields(p_rStream, p_bFirstUpdate, &Fields, &szReason))
    {
        ++m_nRefused;
        return FailRead(szReason);
    }
    // The difference between the network clock now and the record's time is the message's age,
    // which carries the layer times forward.
    m_rPerso.ApplyNetFields(Fields, Network::GetTime() - p_fTime);
    return true;
}

void CPersoNetworkPart::WriteFields(Network::INetworkBufferOut& p_rStream, bool)
{
    SPersoNetFields Fields;
    m_rPerso.FillNetFields(&Fields);
    WritePersoNetFields(p_rStream, Fields);
}

// ---- the character's side ----

void CPersonnage::SetNetworkOwner(int16_t p_nOwner)
{
    // May be called again to change the owner: each part is made once and kept. The order of
    // network part, visible interface and events has to be the same on both machines, since their
    // slots come from it.
    if (!m_pNetwork)
        m_pNetwork = std::make_unique<CPersoNetworkPart>(*this);
    // An index of -1 means not registered yet. After that only the owner changes and the slot
    // stays.
    if (m_pNetwork->GetIndex() == -1)
        m_pNetwork->Register(p_nOwner);
    else
        m_pNetwork->SetOwner(p_nOwner);
    // The visible interface is made right after, so that both machines give
    // the two objects the same slots.
    if (!m_pVisible)
        m_pVisible = std::make_unique<CPersoVisibleInterface>(*this, -1);
    m_pVisible->SetOwner(p_nOwner);
    // Then the player's events, in their fixed order.
    if (!m_pNetEvents)
        m_pNetEvents = std::make_unique<SPersoNetEvents>(*this);
    m_pNetEvents->SetOwners(p_nOwner);
    // The targets start at the present pose, so the owner's first velocity covers one frame of
    // movement and a replica does not drift towards an unset point before its first record.
    m_vNetPos = m_vPosition;
    std::memcpy(m_aafNetRot, m_aafRotation, sizeof(m_aafNetRot));
    m_bNetReady = true;
}

void CPersonnage::FillNetFields(SPersoNetFields* p_pFields)
{
    std::memcpy(p_pFields->m_aafRotation, m_aafRotation, sizeof(p_pFields->m_aafRotation));
    p_pFields->m_vPosition = m_vPosition;
    p_pFields->m_vMoveDirection = m_MoveController.GetFacing();
    // Worked out by the last UpdateNetworkSync, not here, because it needs the frame time and the
    // previous position.
    p_pFields->m_vVelocity = m_vNetSentVelocity;
    p_pFields->m_fHealthMax = m_fHealthMax;
    p_pFields->m_bHasLayers = true;
    CapturePersoNetLayers(GetBodyAnimLayers(), p_pFields);
}

// Stores targets and leaves the shown position and rotation alone; UpdateNetworkSync moves those.
// Health, layers and move direction take effect at once.
void CPersonnage::ApplyNetFields(const SPersoNetFields& p_rFields, float p_fMessageAge)
{
    std::memcpy(m_aafNetRot, p_rFields.m_aafRotation, sizeof(m_aafNetRot));
    m_vNetPos = p_rFields.m_vPosition;
    m_vNetVel = p_rFields.m_vVelocity;
    if (!m_bNetReceived)
    {
        m_bNetReceived = true;
        LogPrint("CPersonnage %d : replica of the other machine's player at (%.1f, %.1f, %.1f)\n", m_nPlayerIndex,
                 double(m_vNetPos.x), double(m_vNetPos.y), double(m_vNetPos.z));
    }
    m_fHealthMax = p_rFields.m_fHealthMax;
    // A lowered maximum pulls the current health down with it, while a raised one does not heal.
    m_fHealth = std::min(m_fHealth, m_fHealthMax);
    // Before SetNetworkOwner has run, only the targets and the health are taken; animation and
    // direction wait for a later record.
    if (!m_bNetReady)
        return;
    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
        ApplyPersoNetLayers(*pLayers, p_rFields, p_fMessageAge);
    if (m_nState != e_PersoControlled && p_rFields.m_bHasLayers)
        SetMoveDirection(p_rFields.m_vMoveDirection);
}

void CPersonnage::UpdateNetworkSync(float p_fFrameTime)
{
    // Without a network part or a local peer id the game counts as offline, and the character then
    // belongs to this machine.
    const bool bNetworkGame =
        m_pNetwork != nullptr && m_pNetwork->GetNetworkContext().m_nLocalPeerId != Network::kPeerNone;
    m_bLocallyOwned = !bNetworkGame || m_pNetwork->IsLocallyOwned();
    // A frame time that is negative or not finite becomes 0, which the code below treats as no
    // time passed, so nothing is divided by it.
    const float dt = Finite(p_fFrameTime) && p_fFrameTime > 0.0f ? p_fFrameTime : 0.0f;
    if (m_bLocallyOwned)
    {
        // m_vNetPos still holds the position of the previous call here: 5 units moved in 0.02 s
        // give 250 units per second.
        m_vNetSentVelocity = dt > 0.0f ? SVector3{(m_vPosition.x - m_vNetPos.x) / dt, (m_vPosition.y - m_vNetPos.y) / dt,
                                                  (m_vPosition.z - m_vNetPos.z) / dt}
                                       : SVector3{0, 0, 0};
        // A jump farther than the replica's snap distance (a teleport, a
        // placement) is no movement: sent as a velocity, the replica would
        // carry its player on by as much again each frame until the next
        // record.
        const float dx = m_vPosition.x - m_vNetPos.x, dy = m_vPosition.y - m_vNetPos.y,
                    dz = m_vPosition.z - m_vNetPos.z;
        // The negated comparison also catches NaN. A step of 500 units exceeds the snap distance
        // of 400 and is sent with zero velocity.
        if (!VectorWithin(m_vNetSentVelocity, kPersoNetMaxSpeed) ||
            !(dx * dx + dy * dy + dz * dz <= kPersoNetSnapDistance * kPersoNetSnapDistance))
            m_vNetSentVelocity = {0, 0, 0};
        // Must follow the velocity and jump tests, which need the old value.
        m_vNetPos = m_vPosition;
        PollNetEvents();
        return;
    }
    // Between records the target moves on at the last received velocity, but only in the normal
    // state; in others it waits at the received position.
    if (m_nState == e_PersoNormal)
        m_vNetPos = {m_vNetPos.x + m_vNetVel.x * dt, m_vNetPos.y + m_vNetVel.y * dt, m_vNetPos.z + m_vNetVel.z * dt};
    // Dead reckoning never leaves the world.
    if (!IsValidPoint(m_vNetPos))
        m_vNetPos = m_vPosition;
    // When this is false or no time has passed, the replica skips the smoothing and takes the
    // target position directly, unless it is not ready or its control kind is 21. Its rotation is
    // then left alone.
    const bool bApply = m_bNetReady && m_nState != e_PersoControlled;
    if (dt > 0.0f && bApply)
    {
        SVector3 p = m_vPosition;
        // Half of the remaining gap is closed per call, whatever the frame time: 80 units become
        // 40, then 20.
        p.x += (m_vNetPos.x - p.x) * 0.5f;
        p.y += (m_vNetPos.y - p.y) * 0.5f;
        p.z += (m_vNetPos.z - p.z) * 0.5f;
        float qa[4], qb[4];
        QuatOfRows(m_aafRotation, qa);
        QuatOfRows(m_aafNetRot, qb);
        float fDot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        // q and -q are the same rotation. Flipping one when the dot product is negative makes the
        // blend turn the short way round.
        if (fDot < 0.0f)
        {
            for (float& f : qb)
                f = -f;
            fDot = -fDot;
        }
        float q[4];
        const float k = 0.7f;
        // Nearly equal rotations are blended linearly, because the sine that the other branch
        // divides by approaches zero there.
        if (fDot > 0.9995f)
            for (int i = 0; i < 4; ++i)
                q[i] = qa[i] + (qb[i] - qa[i]) * k;
        else
        {
            // Spherical blend that covers 70% of the angle per call. The min keeps a dot product
            // rounded above 1 inside the domain of acos.
            const float fAngle = std::acos(std::min(1.0f, fDot));
            const float s = std::sin(fAngle);
            const float a = std::sin((1.0f - k) * fAngle) / s, b = std::sin(k * fAngle) / s;
            for (int i = 0; i < 4; ++i)
                q[i] = qa[i] * a + qb[i] * b;
        }
        const float fLen = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // A length of zero or one that is not finite leaves the shown rotation as it was.
        if (Finite(fLen) && fLen > 0.0f)
        {
            for (float& f : q)
                f /= fLen;
            RowsOfQuat(q, m_aafRotation);
        }
        // Measured after the halving: a gap of 1000 leaves 500 and snaps, while a gap of 700
        // leaves 350 and goes on smoothly.
        const float dx = p.x - m_vNetPos.x, dy = p.y - m_vNetPos.y, dz = p.z - m_vNetPos.z;
        if (dx * dx + dy * dy + dz * dz > kPersoNetSnapDistance * kPersoNetSnapDistance)
        {
            LogPrint("CPersonnage %d : replica snaps to (%.1f, %.1f, %.1f), %.1f from where it was shown\n",
                     m_nPlayerIndex, double(m_vNetPos.x), double(m_vNetPos.y), double(m_vNetPos.z),
                     double(std::hypot(m_vPosition.x - m_vNetPos.x, m_vPosition.y - m_vNetPos.y,
                                       m_vPosition.z - m_vNetPos.z)));
            p = m_vNetPos;
            World().ResetGameCamera();
        }
        m_vPosition = p;
    }
    else if (m_bNetReady && m_nControlKind != 21)
        m_vPosition = m_vNetPos;
    PollNetEvents();
}

// ---- the two players of a network game ----

namespace
{
// Owns the second player's character. CreatePartnerPersonnage hands out a plain pointer, which is
// valid until ReleasePartnerPersonnage.
std::unique_ptr<CPersonnage> g_pPartner;
// While this is null, the partner is made at once with its default character instead of waiting
// for a choice.
FnPartnerCharacter g_pfnPartnerCharacter = nullptr;
// The host told the other machine, once its player was first heard in this
// level, what had changed in the level before it came.
bool g_bPartnerToldLevelState = false;
} // namespace

void SetPartnerCharacterSource(FnPartnerCharacter p_pfnSource)
{
    g_pfnPartnerCharacter = p_pfnSource;
}

CPersonnage* CreatePartnerPersonnage()
{
    // The second player is made only beside an existing first one and only once; otherwise the
    // caller gets null.
    if (GetPersonnage(0) == nullptr || GetPersonnage(1) != nullptr)
        return nullptr;
    g_pPartner = std::make_unique<CPersonnage>(kPersonnageKind);
    g_bPartnerToldLevelState = false;
    // The level's instance table has no entry for the other machine's
    // player: its body takes one of the entries kept for objects made while
    // the level runs (without one it is placed, but not drawn).
    if (g_pSarvelInstanceGameManager != nullptr)
        g_pPartner->m_nId = g_pSarvelInstanceGameManager->TakeRunTimeId();
    g_pPartner->InitPlayer(1);
    // Marks it as a replica from the start; UpdateNetworkSync works the ownership out again on
    // each call.
    g_pPartner->m_bLocallyOwned = false;
    return g_pPartner.get();
}

void ReleasePartnerPersonnage()
{
    g_pPartner.reset();
    // The next partner needs to be told the level state anew.
    g_bPartnerToldLevelState = false;
}

namespace
{
// The machine of the first player (this machine's) and of the second (the
// other machine's) in a game of two machines; -1 offline.
int32_t MachineOfPlayerSlot(int32_t p_nSlot)
{
    const int16_t nLocal = Network::GetLocalPeerId();
    if (nLocal != Network::kPeerHost && nLocal != Network::kPeerClient)
        return -1;
    // Slots are local while machines are shared: slot 0 is the host on the host and the client on
    // the client, and slot 1 is the opposite.
    const int16_t nOther = nLocal == Network::kPeerHost ? Network::kPeerClient : Network::kPeerHost;
    return p_nSlot == 0 ? nLocal : p_nSlot == 1 ? nOther : -1;
}

void InstallControlPlayerNames()
{
    SControlPlayerHooks& h = GetControlPlayerHooks();
    // The hooks capture nothing and look the players up on each call, so they stay valid when the
    // partner is made or released.
    h.m_fnMachineOfPlayer = [](const CInstance_Game& p_rCharacter) -> int32_t
    {
        for (int32_t nSlot : {0, 1})
            if (GetPersonnage(nSlot) == &p_rCharacter)
                return MachineOfPlayerSlot(nSlot);
        return -1;
    };
    h.m_fnPlayerOfMachine = [](int32_t p_nMachine) -> CInstance_Game*
    {
        // Offline both slots give -1, so the test for a machine of at least 0 keeps -1 from
        // matching a player.
        for (int32_t nSlot : {0, 1})
            if (MachineOfPlayerSlot(nSlot) == p_nMachine && p_nMachine >= 0)
                return GetPersonnage(nSlot);
        return nullptr;
    };
}
} // namespace

void SetUpNetworkPlayers(int16_t p_nLocalPeer)
{
    if (p_nLocalPeer != Network::kPeerHost && p_nLocalPeer != Network::kPeerClient)
        return;
    // Controls and pickups name either player to both machines by its machine.
    InstallControlPlayerNames();
    // Both machines go through the host first and the client second, not slot 0 first, so the
    // parts are registered in the same order. On the client, the host's player is slot 1.
    for (int16_t nPeer : {Network::kPeerHost, Network::kPeerClient})
        if (CPersonnage* pPlayer = GetPersonnage(nPeer == p_nLocalPeer ? 0 : 1))
        {
            pPlayer->SetNetworkOwner(nPeer);
            // Messages to either player reach the same character on both machines.
            SetPeerPlayerInstance(nPeer, pPlayer);
        }
    // A level loaded once the two machines play together: its players are
    // sent from now on, as the objects registered before the game's start are.
    if (Network::IsWriteEnabled())
        Network::SetAllObjectsSynchronised();
}

void UpdateNetworkPlayers()
{
    const int16_t nLocalPeer = Network::GetLocalPeerId();
    CPersonnage* pFirst = GetPersonnage(0);
    // The other machine plays this level once its player is first heard: the
    // host tells it the pickups taken or moved before (it may have loaded the
    // level after they changed here).
    CPersonnage* pOther = GetPersonnage(1);
    if (nLocalPeer == Network::kPeerHost && pOther != nullptr && pOther->m_bNetReceived && !g_bPartnerToldLevelState)
    {
        // Set once per partner, so that later updates do not send the pickups again.
        g_bPartnerToldLevelState = true;
        LogPrint("Network game: the other machine is told of %d pickups changed in this level\n",
                 int(CBonus3D::TellStateToPeers()));
    }
    // A first player that already has its network part means the setup is done, and later calls
    // stop here.
    if (nLocalPeer == Network::kPeerNone || pFirst == nullptr || pFirst->GetNetworkPart() != nullptr)
        return;
    // The game turned into a network game while the level runs: the other
    // machine's player joins beside this one, in the character its machine
    // chose (it waits until the two machines have agreed on it).
    std::string sFolder;
    int32_t nNumber = -1;
    // The source returns false until the character is agreed. Nothing has been made by then, so
    // the next update simply asks again.
    if (GetPersonnage(1) == nullptr && g_pfnPartnerCharacter != nullptr && !g_pfnPartnerCharacter(&sFolder, &nNumber))
        return;
    if (CPersonnage* pPartner = CreatePartnerPersonnage())
    {
        // An empty folder or a negative number keeps the partner's default. Both are set before
        // the body is loaded.
        if (!sFolder.empty())
            pPartner->SetCharacterFolder(sFolder);
        if (nNumber >= 0)
            pPartner->SetCharacterNumber(nNumber);
        pPartner->LoadCharacterBody();
        // It stands on the first player until records give it a position of its own.
        pPartner->SetPosition(pFirst->GetPosition(), false);
        LogPrint("Network game: the other machine's player joins the level (id %x)\n", unsigned(pPartner->m_nId));
    }
    // Also runs when no partner was made because one exists already; it gives the first player the
    // part tested above.
    SetUpNetworkPlayers(nLocalPeer);
}
