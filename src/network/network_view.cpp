/*
 * Moves a view's memory to and from the wire, and for animation views the state of each player
 * layer as well. A view is set up by declaring pointers to fields; WriteFields reads straight
 * through those pointers, while ReadFields parses a whole message into staging storage before
 * copying it over the fields. Sizes and types are not sent, so sender and receiver must declare
 * the same fields in the same order. The animation view wraps its layers in the same two phases:
 * neither fields nor player change until the last layer has been checked.
 */
#include "network/network_view.h"

#include <cmath>
#include <cstring>

#include "network/wire_io.h"
#include "platform/log.h"

namespace Network::NetworkView {

CBaseView::CBaseView(int32_t p_nFixedCapacity, int32_t p_nOptionalCapacity)
    : NetworkObject(true, kPeerNone),
      m_nFixedCapacity(p_nFixedCapacity < 0 ? 0 : p_nFixedCapacity),
      m_nOptionalCapacity(p_nOptionalCapacity < 0 ? 0 : p_nOptionalCapacity),
      m_nTerminator(16u * static_cast<uint32_t>(m_nOptionalCapacity))
{
    // Both lists get their full capacity here and the Add methods refuse to go beyond it, so
    // declaring a field never reallocates them.
    m_aFixed.reserve(static_cast<size_t>(m_nFixedCapacity));
    m_aOptional.reserve(static_cast<size_t>(m_nOptionalCapacity));
}

bool CBaseView::AddFixedField(void* p_pAddress, uint32_t p_nSize, bool p_bSectioned)
{
    if (static_cast<int32_t>(m_aFixed.size()) >= m_nFixedCapacity) {
        LogPrint("CBaseView::AddFixedField : %d fixed fields at most", m_nFixedCapacity);
        return false;
    }
    m_aFixed.push_back({p_pAddress, p_nSize, p_bSectioned, true});
    return true;
}

// The returned index is also the number sent on the wire, so both ends must declare their optional
// fields in the same order. A new field starts absent and is not sent until SetOptionalPresent
// turns it on.
int32_t CBaseView::AddOptionalField(void* p_pAddress, uint32_t p_nSize, bool p_bSectioned)
{
    if (static_cast<int32_t>(m_aOptional.size()) >= m_nOptionalCapacity) {
        LogPrint("CBaseView::AddOptionalField : %d optional fields at most", m_nOptionalCapacity);
        return -1;
    }
    m_aOptional.push_back({p_pAddress, p_nSize, p_bSectioned, false});
    return static_cast<int32_t>(m_aOptional.size()) - 1;
}

void CBaseView::SetOptionalPresent(int32_t p_nIndex, bool p_bPresent)
{
    // An index out of range is ignored, including the -1 that a refused AddOptionalField returns.
    if (p_nIndex >= 0 && p_nIndex < static_cast<int32_t>(m_aOptional.size()))
        m_aOptional[static_cast<size_t>(p_nIndex)].m_bPresent = p_bPresent;
}

void CBaseView::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    for (const SViewField& rField : m_aFixed) {
        if (rField.m_bSectioned) p_rStream.ToggleSection();
        WireWrite(p_rStream, rField.m_pAddress, rField.m_nSize);
        if (rField.m_bSectioned) p_rStream.ToggleSection();
    }
    for (size_t i = 0; i < m_aOptional.size(); ++i) {
        const SViewField& rField = m_aOptional[i];
        if (!rField.m_bPresent) continue;
        // The index goes out before the bytes and outside the field's section, because the reader
        // needs it to find the size and the section flag.
        WireWriteU32(p_rStream, static_cast<uint32_t>(i));
        if (rField.m_bSectioned) p_rStream.ToggleSection();
        WireWrite(p_rStream, rField.m_pAddress, rField.m_nSize);
        if (rField.m_bSectioned) p_rStream.ToggleSection();
    }
    WireWriteU32(p_rStream, m_nTerminator);
}

// Fills m_aStagingBytes with the raw bytes and m_aStaged with the field each run belongs to. A
// false return may leave some fields staged, so CommitViewFields must follow only a true one.
bool CBaseView::ParseViewFields(INetworkBufferIn& p_rStream)
{
    m_aStagingBytes.clear();
    m_aStaged.clear();
    auto Stage = [&](SViewField& rField) {
        // An offset is kept rather than a pointer, since a later resize can move the buffer.
        const uint32_t nOffset = static_cast<uint32_t>(m_aStagingBytes.size());
        if (p_rStream.GetMessageSize() < rField.m_nSize) return false;
        m_aStagingBytes.resize(nOffset + rField.m_nSize);
        if (rField.m_bSectioned) p_rStream.ToggleSection();
        const bool bRead = WireRead(p_rStream, m_aStagingBytes.data() + nOffset, rField.m_nSize);
        // Toggled back even when the read failed, so the section is closed on both outcomes.
        if (rField.m_bSectioned) p_rStream.ToggleSection();
        if (bRead) m_aStaged.push_back({&rField, nOffset});
        return bRead;
    };
    for (SViewField& rField : m_aFixed)
        if (!Stage(rField)) return FailRead("truncated view fields");
    for (;;) {
        uint32_t nIndex = 0;
        if (!WireReadU32(p_rStream, &nIndex)) return FailRead("view without terminator");
        // With an optional capacity of 4 the terminator is 64: if three fields are declared, 0 to
        // 2 name a field, 3 to 63 are refused, and 64 or more ends the list. With a capacity of 0
        // the first index read ends it.
        if (nIndex >= m_nTerminator) break;
        // An index below the terminator that names none of the declared
        // optional fields drops the update.
        if (nIndex >= m_aOptional.size()) return FailRead("optional field index out of range");
        if (!Stage(m_aOptional[nIndex])) return FailRead("truncated optional field");
    }
    return true;
}

void CBaseView::CommitViewFields(float p_fTime)
{
    // Copies in arrival order, so if an optional index came twice the later bytes stay.
    for (const SStaged& rStaged : m_aStaged)
        std::memcpy(rStaged.m_pField->m_pAddress, m_aStagingBytes.data() + rStaged.m_nOffset, rStaged.m_pField->m_nSize);
    m_aStaged.clear();
    const float fNow = m_pContext->m_Clock.m_fTime;
    // The sender's clock may run ahead of ours; a stamp of 12.5 received at 12.0 is stored as
    // 12.0, so the received time is not in the future.
    m_fLastReceivedTime = p_fTime > fNow ? fNow : p_fTime;
}

bool CBaseView::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool)
{
    if (!ParseViewFields(p_rStream)) return false;
    CommitViewFields(p_fTime);
    return true;
}

// --- Animation view -------------------------------------------------------------

CBaseAnimationView::CBaseAnimationView(int32_t p_nFixedCapacity, int32_t p_nOptionalCapacity)
    : CBaseView(p_nFixedCapacity, p_nOptionalCapacity)
{
}

void CBaseAnimationView::WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner)
{
    CBaseView::WriteFields(p_rStream, p_bKeepOwner);
    // Without a player not even the section toggles are written, and the reader does likewise, so
    // both ends must agree on whether a player is set.
    if (!m_pPlayer) return;
    p_rStream.ToggleSection();
    // The layer count is not sent. The reader loops over its own player's count, which therefore
    // has to match.
    const int32_t nLayers = m_pPlayer->GetLayerCount();
    for (int32_t i = 0; i < nLayers; ++i) {
        const int32_t nAnimation = m_pPlayer->GetLayerAnim(i);
        WireWritePackedInt(p_rStream, nAnimation < 0 ? -1 : nAnimation);
        if (nAnimation < 0) continue;
        const SAnimLayerEntry Entry = m_pPlayer->GetLayerEntry(i);
        p_rStream.ToggleSection();
        WireWriteU8(p_rStream, Entry.m_bLoop ? 1 : 0);
        p_rStream.ToggleSection();
        WireWriteF32(p_rStream, Entry.m_fWeight);
        WireWriteF32(p_rStream, Entry.m_fSpeed);
        WireWritePackedInt(p_rStream, Entry.m_nAnimation);
        WireWritePackedInt(p_rStream, Entry.m_nBlendTime);
        WireWriteF32(p_rStream, m_pPlayer->GetLayerTime(i));
        WireWriteF32(p_rStream, m_pPlayer->GetLayerSpeed(i));
        WireWriteF32(p_rStream, m_pPlayer->GetLayerPhase(i));
        WireWriteF32(p_rStream, m_pPlayer->GetLayerWeight(i));
    }
    p_rStream.ToggleSection();
}

bool CBaseAnimationView::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool)
{
    if (!ParseViewFields(p_rStream)) return false;

    const int32_t nLayers = m_pPlayer ? m_pPlayer->GetLayerCount() : 0;
    // Refills the list with default states, so nothing from the previous message survives in a
    // layer that arrives idle.
    m_aReceived.assign(static_cast<size_t>(nLayers > 0 ? nLayers : 0), SLayerState{});
    if (m_pPlayer) p_rStream.ToggleSection();
    for (SLayerState& rLayer : m_aReceived) {
        if (!WireReadPackedInt(p_rStream, &rLayer.m_nAnimation)) return FailRead("truncated animation layer");
        if (rLayer.m_nAnimation < 0) continue;
        uint8_t nLoop = 0;
        p_rStream.ToggleSection();
        const bool bLoop = WireReadU8(p_rStream, &nLoop);
        p_rStream.ToggleSection();
        if (!bLoop || !WireReadF32(p_rStream, &rLayer.m_Entry.m_fWeight) || !WireReadF32(p_rStream, &rLayer.m_Entry.m_fSpeed) ||
            !WireReadPackedInt(p_rStream, &rLayer.m_Entry.m_nAnimation) ||
            !WireReadPackedInt(p_rStream, &rLayer.m_Entry.m_nBlendTime) || !WireReadF32(p_rStream, &rLayer.m_fTime) ||
            !WireReadF32(p_rStream, &rLayer.m_fSpeed) || !WireReadF32(p_rStream, &rLayer.m_fPhase) ||
            !WireReadF32(p_rStream, &rLayer.m_fWeight))
            return FailRead("truncated animation layer");
        rLayer.m_Entry.m_bLoop = nLoop != 0;
        // Checked while still parsing, so an id this player does not have drops the update before
        // any layer is replayed.
        if (!m_pPlayer->IsAnimationValid(rLayer.m_nAnimation)) return FailRead("unknown animation");
        if (!std::isfinite(rLayer.m_Entry.m_fWeight) || !std::isfinite(rLayer.m_Entry.m_fSpeed) ||
            !std::isfinite(rLayer.m_fTime) || !std::isfinite(rLayer.m_fSpeed) || !std::isfinite(rLayer.m_fPhase) ||
            !std::isfinite(rLayer.m_fWeight))
            return FailRead("animation layer with a value that is not a finite number");
    }
    if (m_pPlayer) p_rStream.ToggleSection();

    CommitViewFields(p_fTime);
    const float fNow = m_pContext->m_Clock.m_fTime;
    for (int32_t i = 0; i < static_cast<int32_t>(m_aReceived.size()); ++i) {
        const SLayerState& rLayer = m_aReceived[static_cast<size_t>(i)];
        if (rLayer.m_nAnimation < 0) {
            m_pPlayer->ResetLayer(i);
            continue;
        }
        const SAnimLayerEntry& rEntry = rLayer.m_Entry;
        // An animation is started only when the layer plays another one; otherwise each update
        // would restart it and its blend.
        if (m_pPlayer->GetLayerAnim(i) != rLayer.m_nAnimation) {
            if (rEntry.m_bLoop)
                m_pPlayer->PlayLooped(rLayer.m_nAnimation, rEntry.m_fSpeed, i, rEntry.m_nBlendTime, rEntry.m_fWeight);
            else
                m_pPlayer->PlayOnce(rLayer.m_nAnimation, rEntry.m_fSpeed, i, rEntry.m_nBlendTime, rEntry.m_fWeight);
        }
        // A received time of exactly zero is not applied, and the layer keeps the time it has.
        if (rLayer.m_fTime != 0.0f) {
            const float fDuration = m_pPlayer->GetLayerAnimDuration(i);
            // Advances the layer by the time the message spent under way: sent at 9.0, read at 9.5
            // with speed 2.0, it is 1.0 further on.
            float fLate = (fNow - p_fTime) * rLayer.m_fSpeed;
            // Written as a negated test so that NaN becomes zero too, along with a stamp ahead of
            // our clock or a negative speed.
            if (!(fLate > 0.0f)) fLate = 0.0f;
            float fTime = fLate + rLayer.m_fTime;
            if (std::isfinite(fTime)) {
                if (rEntry.m_bLoop) {
                    // A zero duration cannot be wrapped: the time is left as received.
                    if (fDuration > 0.0f && fTime > fDuration) {
                        // A looped time of 2.5 in a duration of 2.0 becomes 0.5; an exact multiple
                        // such as 4.0 gives 0 and is placed at the end, 2.0.
                        fTime = std::fmod(fTime, fDuration);
                        if (fTime <= 0.0f) fTime = fDuration;
                    }
                } else if (fTime > fDuration) {
                    // An animation played once does not wrap: it is held at its end.
                    fTime = fDuration;
                }
                m_pPlayer->SetLayerTime(fTime, i);
            }
        }
        // The live speed and weight come after the play calls, which set the entry's values, and
        // they also reach layers that were already playing.
        m_pPlayer->SetLayerSpeed(rLayer.m_fSpeed, i);
        m_pPlayer->SetLayerWeight(rLayer.m_fWeight, i);
    }
    return true;
}

}  // namespace Network::NetworkView
