// The fields of the generic NPCs' life events as they travel, and the hit
// and short-pair payloads: every reader checks the whole message first.
#include <cmath>
#include <cstring>

#include "game/npc/generic_npc_events.h"
#include "network/hit_events.h"
#include "network/wire_io.h"

namespace Network
{
namespace
{
// Writes and reads the NPC appear, death, state history and animation records on a network stream,
// and unpacks the hit and short-pair payloads from a flat buffer. Each stream writer has a reader
// that mirrors its field order and its ToggleSection calls, so a change on one side must be made
// on the other. Readers fill a local record, check it and copy it out only when everything passed,
// so a refused message leaves the caller's record as it was. The stream readers name their reason
// through an optional pointer, while both UnpackChecked methods just return false.
bool ReadPoint(INetworkBufferIn& p_rStream, SVector3* p_pOut)
{
    return WireReadF32(p_rStream, &p_pOut->x) && WireReadF32(p_rStream, &p_pOut->y) &&
           WireReadF32(p_rStream, &p_pOut->z);
}
void WritePoint(INetworkBufferOut& p_rStream, const SVector3& p_rPoint)
{
    WireWriteF32(p_rStream, p_rPoint.x);
    WireWriteF32(p_rStream, p_rPoint.y);
    WireWriteF32(p_rStream, p_rPoint.z);
}
// A flag byte: 0 or 1, anything else refused.
bool ReadFlag(INetworkBufferIn& p_rStream, bool* p_pOut, bool* p_pValid)
{
    uint8_t b = 0;
    if (!WireReadU8(p_rStream, &b))
        return false;
    *p_pValid = b <= 1;
    *p_pOut = b == 1;
    // True means only that a byte arrived, so the caller must look at p_pValid as well. A byte of
    // 2 returns true with valid false, which lets the caller tell a bad flag from a truncated
    // message.
    return true;
}
} // namespace

// The limit is inclusive and applies to each axis on its own, so the accepted region is a cube.
// Death impulses go through the same check.
bool IsNpcEventPointInRange(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= kNpcEventPointLimit &&
           std::fabs(v.y) <= kNpcEventPointLimit && std::fabs(v.z) <= kNpcEventPointLimit;
}

bool ReadNpcEventPoint(INetworkBufferIn& p_rStream, SVector3* p_pOut) { return ReadPoint(p_rStream, p_pOut); }
void WriteNpcEventPoint(INetworkBufferOut& p_rStream, const SVector3& p_rPoint) { WritePoint(p_rStream, p_rPoint); }

void WriteNpcAppearFields(INetworkBufferOut& p_rStream, const SNpcAppearFields& f)
{
    p_rStream.ToggleSection();
    WireWriteBool(p_rStream, f.m_bFlag);
    p_rStream.ToggleSection();
    WritePoint(p_rStream, f.m_vPoint);
    WireWritePackedInt(p_rStream, f.m_nRelated);
    p_rStream.ToggleSection();
}

bool ReadNpcAppearFields(INetworkBufferIn& p_rStream, SNpcAppearFields* p_pFields, const char** p_pReason)
{
    SNpcAppearFields f;
    bool bFlagValid = false;
    p_rStream.ToggleSection();
    // The flag's validity is kept apart from bRead, so reading goes on past a bad flag and the
    // reason is chosen at the end.
    bool bRead = ReadFlag(p_rStream, &f.m_bFlag, &bFlagValid);
    p_rStream.ToggleSection();
    bRead = bRead && ReadPoint(p_rStream, &f.m_vPoint) && WireReadPackedInt(p_rStream, &f.m_nRelated);
    // Called even after a failed read, so each path through the reader makes the same three
    // toggles as the writer.
    p_rStream.ToggleSection();
    const char* szReason = nullptr;
    // Truncation is tested first: after a short read the later fields still hold their defaults,
    // and a range check on them would name the wrong reason.
    if (!bRead)
        szReason = "truncated NPC appear event";
    else if (!bFlagValid)
        szReason = "NPC appear flag out of range";
    else if (!IsNpcEventPointInRange(f.m_vPoint))
        szReason = "NPC appear point out of range";
    else if (!IsValidWireInstanceId(f.m_nRelated))
        szReason = "NPC appear names an instance out of range";
    if (szReason != nullptr)
    {
        // The reason is written only on refusal; on success the caller's pointer keeps its old
        // value.
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    *p_pFields = f;
    return true;
}

// The stream does not carry p_bStyle, so both sides must be called with the same value. With it
// the killer is followed by one packed int, without it by the three floats of the impulse.
void WriteNpcDeadFields(INetworkBufferOut& p_rStream, const SNpcDeadFields& f, bool p_bStyle)
{
    p_rStream.ToggleSection();
    WireWriteBool(p_rStream, f.m_bFlag);
    p_rStream.ToggleSection();
    WireWritePackedInt(p_rStream, f.m_nKiller);
    if (p_bStyle)
        WireWritePackedInt(p_rStream, f.m_nDeathStyle);
    else
        WritePoint(p_rStream, f.m_vImpulse);
    p_rStream.ToggleSection();
}

bool ReadNpcDeadFields(INetworkBufferIn& p_rStream, SNpcDeadFields* p_pFields, bool p_bStyle, const char** p_pReason)
{
    SNpcDeadFields f;
    bool bFlagValid = false;
    p_rStream.ToggleSection();
    bool bRead = ReadFlag(p_rStream, &f.m_bFlag, &bFlagValid);
    p_rStream.ToggleSection();
    bRead = bRead && WireReadPackedInt(p_rStream, &f.m_nKiller);
    if (p_bStyle)
        bRead = bRead && WireReadPackedInt(p_rStream, &f.m_nDeathStyle);
    else
        bRead = bRead && ReadPoint(p_rStream, &f.m_vImpulse);
    p_rStream.ToggleSection();
    const char* szReason = nullptr;
    if (!bRead)
        szReason = "truncated NPC death event";
    else if (!bFlagValid)
        szReason = "NPC death flag out of range";
    else if (!IsValidWireInstanceId(f.m_nKiller))
        szReason = "NPC death names a killer out of range";
    else if (p_bStyle && (f.m_nDeathStyle < 0 || f.m_nDeathStyle >= kNpcDeathStyleCount))
        szReason = "NPC death style out of range";
    else if (!p_bStyle && !IsNpcEventPointInRange(f.m_vImpulse))
        szReason = "NPC death impulse out of range";
    if (szReason != nullptr)
    {
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    *p_pFields = f;
    return true;
}

} // namespace Network

// ---- Payloads ----

SHitMessage::SHitMessage()
{
    // Each field is registered by address and size, and the order of the calls belongs to the wire
    // layout. Changing a member's type or moving a call changes what peers must send.
    AddField(&m_nBone, sizeof(m_nBone), &m_NodeBone);
    AddField(&m_vPoint, sizeof(m_vPoint), &m_NodePoint);
    AddField(&m_vDirection, sizeof(m_vDirection), &m_NodeDirection);
    AddField(&m_nFlag1, sizeof(m_nFlag1), &m_NodeFlag1);
    AddField(&m_nFlag2, sizeof(m_nFlag2), &m_NodeFlag2);
    AddField(&m_nFlag3, sizeof(m_nFlag3), &m_NodeFlag3);
    AddField(&m_fScale, sizeof(m_fScale), &m_NodeScale);
}

bool SHitMessage::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    // The size must match exactly, so a longer body is refused just like a short one.
    if (p_pData == nullptr || p_nSize != GetDataSize())
        return false;
    SHitMessage m;
    if (!m.Unpack(p_pData, p_nSize))
        return false;
    auto Finite = [](const SVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    const SVector3& d = m.m_vDirection;
    // The direction may be shorter than one, even zero. The squared length may reach 1.01 to leave
    // room for rounding: (0.6, 0.8, 0) gives 1.0 and passes, (1, 0.2, 0) gives 1.04 and is
    // refused.
    if (m.m_nBone < 0 || m.m_nBone > 255 || !Finite(m.m_vPoint) || std::fabs(m.m_vPoint.x) > 1e6f ||
        std::fabs(m.m_vPoint.y) > 1e6f || std::fabs(m.m_vPoint.z) > 1e6f || !Finite(d) ||
        d.x * d.x + d.y * d.y + d.z * d.z > 1.01f || m.m_nFlag1 > 1 || m.m_nFlag2 > 1 || m.m_nFlag3 > 1 ||
        !std::isfinite(m.m_fScale) || m.m_fScale < 0.0f || m.m_fScale > 100.0f)
        return false;
    // Only the values are copied. Assigning the whole local record would also overwrite the nodes
    // and the base state that the constructor set up for this object.
    m_nBone = m.m_nBone;
    m_vPoint = m.m_vPoint;
    m_vDirection = m.m_vDirection;
    m_nFlag1 = m.m_nFlag1;
    m_nFlag2 = m.m_nFlag2;
    m_nFlag3 = m.m_nFlag3;
    m_fScale = m.m_fScale;
    return true;
}

SShortPairMsg::SShortPairMsg()
{
    AddField(&m_nFirst, sizeof(m_nFirst), &m_NodeFirst);
    AddField(&m_nSecond, sizeof(m_nSecond), &m_NodeSecond);
}

bool SShortPairMsg::UnpackChecked(const void* p_pData, uint32_t p_nSize)
{
    if (p_pData == nullptr || p_nSize != GetDataSize())
        return false;
    SShortPairMsg m;
    // The first value may go down to -1; the second is not limited here.
    if (!m.Unpack(p_pData, p_nSize) || m.m_nFirst < -1)
        return false;
    m_nFirst = m.m_nFirst;
    m_nSecond = m.m_nSecond;
    return true;
}

namespace Network
{
void WriteNpcStateHistory(INetworkBufferOut& p_rStream, const SNpcStateHistory& h)
{
    // The clamp keeps the count byte and the loop in step and inside the array. A count of -3 is
    // sent as 0, and one above the limit sends just the first kNpcStateHistorySent entries.
    const int32_t nCount = h.m_nCount < 0 ? 0 : (h.m_nCount > kNpcStateHistorySent ? kNpcStateHistorySent : h.m_nCount);
    p_rStream.ToggleSection();
    // The sequence goes out unclamped. The reader refuses a count above it, so a record with 3
    // states needs a sequence of at least 3.
    WireWritePackedInt(p_rStream, h.m_nSequence);
    WireWriteU8(p_rStream, static_cast<uint8_t>(nCount));
    for (int32_t i = 0; i < nCount; ++i)
        WireWritePackedInt(p_rStream, h.m_anStates[i]);
    WireWriteF32(p_rStream, h.m_fHealth);
    p_rStream.ToggleSection();
}

bool ReadNpcStateHistory(INetworkBufferIn& p_rStream, SNpcStateHistory* p_pHistory, const char** p_pReason)
{
    SNpcStateHistory h;
    uint8_t nCount = 0;
    const char* szReason = nullptr;
    p_rStream.ToggleSection();
    bool bRead = WireReadPackedInt(p_rStream, &h.m_nSequence) && WireReadU8(p_rStream, &nCount);
    // The count bounds the writes into m_anStates, so it must be checked before the loop. After a
    // bad count or sequence the rest of the record is left unread.
    if (bRead && nCount > kNpcStateHistorySent)
        szReason = "NPC state history too long";
    else if (bRead && (h.m_nSequence < 0 || nCount > h.m_nSequence))
        szReason = "NPC state history numbering out of range";
    else if (bRead)
    {
        h.m_nCount = nCount;
        for (int32_t i = 0; i < h.m_nCount && bRead; ++i)
        {
            bRead = WireReadPackedInt(p_rStream, &h.m_anStates[i]);
            // A bad state does not end the loop: the remaining states and the health are still
            // read, and the first reason found is kept.
            if (bRead && (h.m_anStates[i] < 0 || h.m_anStates[i] > kNpcHighestState) && szReason == nullptr)
                szReason = "NPC state out of range";
        }
        bRead = bRead && WireReadF32(p_rStream, &h.m_fHealth);
        // The negated comparison also refuses NaN, because any ordered comparison with NaN is
        // false. Negative health down to -1e6 passes.
        if (bRead && szReason == nullptr && !(std::fabs(h.m_fHealth) <= 1.0e6f))
            szReason = "NPC health out of range";
    }
    p_rStream.ToggleSection();
    // A short read replaces a reason found earlier: a bad state followed by the end of the data is
    // reported as truncated.
    if (!bRead)
        szReason = "truncated NPC state history";
    if (szReason != nullptr)
    {
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    *p_pHistory = h;
    return true;
}

void WriteNpcAnimFields(INetworkBufferOut& p_rStream, const SNpcAnimFields& f)
{
    p_rStream.ToggleSection();
    WireWriteBool(p_rStream, f.m_bDrawn);
    // An NPC that is not drawn sends the flag alone, and the reader then leaves the layers at
    // their defaults.
    if (f.m_bDrawn)
        for (const SNpcAnimLayer& l : f.m_aLayers)
        {
            // All negative animations go out as -1, the one negative value the reader accepts.
            // Such a layer ends here, without the seven fields below.
            WireWriteI16(p_rStream, l.m_nAnim < 0 ? int16_t(-1) : l.m_nAnim);
            if (l.m_nAnim < 0)
                continue;
            WireWriteBool(p_rStream, l.m_bLooped);
            WireWriteF32(p_rStream, l.m_fStartWeight);
            WireWriteF32(p_rStream, l.m_fStartSpeed);
            WireWritePackedInt(p_rStream, l.m_nBlend);
            WireWriteF32(p_rStream, l.m_fTime);
            WireWriteF32(p_rStream, l.m_fSpeed);
            WireWriteF32(p_rStream, l.m_fWeight);
        }
    p_rStream.ToggleSection();
}

bool ReadNpcAnimFields(INetworkBufferIn& p_rStream, SNpcAnimFields* p_pFields, const char** p_pReason)
{
    const auto Within = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    SNpcAnimFields f;
    bool bValid = true;
    p_rStream.ToggleSection();
    bool bRead = ReadFlag(p_rStream, &f.m_bDrawn, &bValid);
    // Stops at the first short read or bad layer. The writer walks the whole of m_aLayers, so
    // kNpcAnimLayersSent must equal that array's length.
    for (int32_t i = 0; bRead && bValid && f.m_bDrawn && i < kNpcAnimLayersSent; ++i)
    {
        SNpcAnimLayer& l = f.m_aLayers[i];
        bRead = WireReadI16(p_rStream, &l.m_nAnim);
        if (!bRead || l.m_nAnim < 0)
        {
            // -1 marks an empty layer and -2 is refused. A short read leaves bValid alone, since
            // bRead already reports it.
            bValid = bValid && (!bRead || l.m_nAnim == -1);
            continue;
        }
        bool bLoopValid = false;
        bRead = ReadFlag(p_rStream, &l.m_bLooped, &bLoopValid) && WireReadF32(p_rStream, &l.m_fStartWeight) &&
                WireReadF32(p_rStream, &l.m_fStartSpeed) && WireReadPackedInt(p_rStream, &l.m_nBlend) &&
                WireReadF32(p_rStream, &l.m_fTime) && WireReadF32(p_rStream, &l.m_fSpeed) &&
                WireReadF32(p_rStream, &l.m_fWeight);
        // Plain assignment loses no earlier failure, because the loop is entered only while bValid
        // is true. A short read also clears bValid here, but the reason below tests bRead first.
        bValid = bRead && bLoopValid && Within(l.m_fStartWeight, 0.0f, kNpcAnimMaxWeight) &&
                 Within(l.m_fStartSpeed, -kNpcAnimMaxSpeed, kNpcAnimMaxSpeed) && l.m_nBlend >= 0 &&
                 l.m_nBlend <= kNpcAnimMaxBlend && Within(l.m_fTime, 0.0f, kNpcAnimMaxTime) &&
                 Within(l.m_fSpeed, -kNpcAnimMaxSpeed, kNpcAnimMaxSpeed) &&
                 Within(l.m_fWeight, 0.0f, kNpcAnimMaxWeight);
    }
    p_rStream.ToggleSection();
    const char* szReason = !bRead ? "truncated NPC animation layers" : !bValid ? "NPC animation layer out of range" : nullptr;
    if (szReason != nullptr)
    {
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    *p_pFields = f;
    return true;
}
} // namespace Network
