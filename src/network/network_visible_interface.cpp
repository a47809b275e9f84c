/*
 * Sends and receives the transform of one world instance, followed by an optional record of
 * declared fields, as a single section. Writing looks the instance up by id and copies its blocks
 * out as 32-bit words; reading collects the whole section in local storage, checks it, and only
 * then writes to the instance and the record. Neither the send flags nor the presence of a record
 * is sent, so both ends must be configured alike or the reader takes one block for another.
 */
#include "network/network_visible_interface.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "network/wire_io.h"

using namespace Network;

namespace {
// Block sizes in 32-bit words: 3 words are the 12 bytes of the position, 9 words the 36 bytes of
// the orientation rows.
constexpr uint32_t kPositionWords = 3;
constexpr uint32_t kOrientationWords = 9;
constexpr uint32_t kExtraWords = 3;

CVantorInstance* ResolveInstance(CNetworkContext& p_rContext, int32_t p_nId)
{
    if (p_nId < 0 || !p_rContext.m_pInstanceTable) return nullptr;
    // The lookup uses the low 24 bits of the id only, so 0x01000005 finds index 5.
    return p_rContext.m_pInstanceTable->GetInstanceByIndex(static_cast<uint32_t>(p_nId) & 0xFFFFFFu);
}

// A null source writes zeros of the same length. Words are copied bit by bit with memcpy, so
// floats pass through without conversion.
void WriteBlock(INetworkBufferOut& p_rStream, const void* p_pWords, uint32_t p_nWords)
{
    const uint8_t* pBytes = static_cast<const uint8_t*>(p_pWords);
    for (uint32_t i = 0; i < p_nWords; ++i) {
        uint32_t v = 0;
        if (pBytes) std::memcpy(&v, pBytes + 4 * i, 4);
        WireWriteU32(p_rStream, v);
    }
}

// After a false return the words from the failing one on are unset, so the caller must not use the
// block.
bool ReadBlock(INetworkBufferIn& p_rStream, uint32_t* p_pWords, uint32_t p_nWords)
{
    for (uint32_t i = 0; i < p_nWords; ++i)
        if (!WireReadU32(p_rStream, &p_pWords[i])) return false;
    return true;
}

// Whether words read as floats are all finite (no NaN or infinity).
bool AllFinite(const uint32_t* p_pWords, uint32_t p_nWords)
{
    for (uint32_t i = 0; i < p_nWords; ++i) {
        float f;
        std::memcpy(&f, &p_pWords[i], sizeof(f));
        if (!std::isfinite(f)) return false;
    }
    return true;
}
}  // namespace

CNetworkVisibleInterface::CNetworkVisibleInterface(int32_t p_nInstanceId, bool p_bSendPosition, bool p_bSendOrientation,
                                                   bool p_bSendExtra, uint8_t p_nFourth)
    : NetworkObject(true, kPeerNone),
      m_nInstanceId(p_nInstanceId),
      m_bSendPosition(p_bSendPosition),
      m_bSendOrientation(p_bSendOrientation),
      m_bSendExtra(p_bSendExtra),
      m_nFourth(p_nFourth)
{
}

void CNetworkVisibleInterface::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    if (m_nInstanceId >= 0) {
        // A missing instance still sends its blocks (zeros) so the form stays whole.
        CVantorInstance* pInstance = ResolveInstance(*m_pContext, m_nInstanceId);
        IInstanceTable* pTable = m_pContext->m_pInstanceTable;
        if (m_bSendPosition) WriteBlock(p_rStream, pInstance ? pTable->GetPosition(pInstance) : nullptr, kPositionWords);
        if (m_bSendOrientation)
            WriteBlock(p_rStream, pInstance ? pTable->GetOrientation(pInstance) : nullptr, kOrientationWords);
        if (m_bSendExtra) WriteBlock(p_rStream, pInstance ? pTable->GetExtraValues(pInstance) : nullptr, kExtraWords);
    }
    if (m_pDeclaredFields) m_pDeclaredFields->WriteFields(p_rStream);
    p_rStream.ToggleSection();
}

// An early failure leaves the instance and the record untouched, because everything is read into
// locals first.
bool CNetworkVisibleInterface::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    uint32_t aPosition[kPositionWords];
    uint32_t aOrientation[kOrientationWords];
    uint32_t aExtra[kExtraWords];
    std::vector<uint8_t> aDeclared;

    p_rStream.ToggleSection();
    bool bOk = true;
    if (m_nInstanceId >= 0) {
        // Once a block fails, bOk keeps the later reads from running.
        if (m_bSendPosition) bOk = bOk && ReadBlock(p_rStream, aPosition, kPositionWords);
        if (m_bSendOrientation) bOk = bOk && ReadBlock(p_rStream, aOrientation, kOrientationWords);
        if (m_bSendExtra) bOk = bOk && ReadBlock(p_rStream, aExtra, kExtraWords);
    }
    if (bOk && m_pDeclaredFields) {
        // The length comes from the local record, not from the message.
        aDeclared.resize(m_pDeclaredFields->GetDataSize());
        bOk = WireRead(p_rStream, aDeclared.data(), static_cast<uint32_t>(aDeclared.size()));
    }
    p_rStream.ToggleSection();
    if (!bOk) return FailRead("truncated visible interface");
    // The flags are tested before the arrays because a block that was not sent leaves its array
    // unset.
    if (m_nInstanceId >= 0 && ((m_bSendPosition && !AllFinite(aPosition, kPositionWords)) ||
                               (m_bSendOrientation && !AllFinite(aOrientation, kOrientationWords))))
        return FailRead("transform with a value that is not a finite number");

    if (m_nInstanceId >= 0) {
        // If the instance does not exist here, its blocks have still been consumed and are simply
        // dropped; the declared fields below are unpacked all the same.
        if (CVantorInstance* pInstance = ResolveInstance(*m_pContext, m_nInstanceId)) {
            IInstanceTable* pTable = m_pContext->m_pInstanceTable;
            if (m_bSendPosition) std::memcpy(pTable->GetPosition(pInstance), aPosition, sizeof(aPosition));
            if (m_bSendOrientation) std::memcpy(pTable->GetOrientation(pInstance), aOrientation, sizeof(aOrientation));
            if (m_bSendExtra) std::memcpy(pTable->GetExtraValues(pInstance), aExtra, sizeof(aExtra));
        }
    }
    if (m_pDeclaredFields) m_pDeclaredFields->Unpack(aDeclared.data(), static_cast<uint32_t>(aDeclared.size()));
    return true;
}
