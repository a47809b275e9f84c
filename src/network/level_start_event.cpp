/*
 * Carries a level number and a kind from the event's owner to its peers, and hands them to the
 * registered handler on arrival once both have passed the range checks.
 */
#include "network/level_start_event.h"

#include "network/wire_io.h"

namespace Network {

void CLevelStartEvent::Send(int32_t p_nLevel, int32_t p_nKind)
{
    if (!IsLocallyOwned()) return;
    m_nLevel = p_nLevel;
    m_nKind = p_nKind;
    Fire(kAllPeers);
}

bool CLevelStartEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nLevel = -1, nKind = 0;
    p_rStream.ToggleSection();
    const bool bRead = WireReadPackedInt(p_rStream, &nLevel) && WireReadPackedInt(p_rStream, &nKind);
    // The section is closed before the result is tested, so the toggles stay paired on a failed
    // read too.
    p_rStream.ToggleSection();
    if (!bRead) {
        ++m_nRefused;
        return FailRead("truncated level start");
    }
    if (nLevel < 0 || nLevel > kLevelStartMaxLevel || nKind < 0 || nKind > kLevelStartMaxKind) {
        ++m_nRefused;
        return FailRead("level start out of range");
    }
    // Stored only after both checks, so a refused message leaves the previous level and kind in
    // place.
    m_nLevel = nLevel;
    m_nKind = nKind;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CLevelStartEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WireWritePackedInt(p_rStream, m_nLevel);
    WireWritePackedInt(p_rStream, m_nKind);
    p_rStream.ToggleSection();
}

void CLevelStartEvent::OnRead()
{
    if (m_pfnHandler) m_pfnHandler(m_nLevel, m_nKind);
    OnTrigger();
}

}  // namespace Network
