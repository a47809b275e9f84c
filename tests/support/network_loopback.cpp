/*
 * Runs a host and a client network context in one process, joined by a link, and supplies a small
 * synchronised object and hand-built messages for tests. The constructor starts both contexts
 * before it links them, and Step then updates each in turn. StartGame marks the objects of both
 * sides as synchronised. LeBytes and BuildObjectMessage make raw bytes without going through a
 * context.
 */
#include "support/network_loopback.h"

#include <cstring>

#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/wire_io.h"

namespace {
// A constant frame time makes the steps independent of how fast the test runs.
float FixedFrameTime()
{
    return CNetLoopback::kFrameTime;
}

void StartContext(Network::CNetworkContext& p_rContext)
{
    // The calls below take no context argument and work on the one this scope selects, so it must
    // stay alive until the end of the function.
    Network::CScopedContext Scope(&p_rContext);
    Network::SNetworkHooks Hooks;
    Hooks.m_pfnGetFrameTime = &FixedFrameTime;
    Network::SetNetworkHooks(Hooks);
    Network::Start(2);
    Network::SetReadWriteEnabled(true, true);
}
}  // namespace

CNetLoopback::CNetLoopback(bool p_bConnect)
{
    StartContext(m_Host);
    StartContext(m_Client);
    if (p_bConnect) m_Link.Connect(m_Host, m_Client);
}

CNetLoopback::~CNetLoopback()
{
    // Runs before the members are destroyed, so both contexts still exist when the link lets go of
    // them.
    m_Link.Disconnect();
}

void CNetLoopback::Step()
{
    // The host goes first, so what the client sends in its update reaches the host's update in the
    // next step at the earliest.
    Network::Update(m_Host, true);
    Network::Update(m_Client, true);
}

void CNetLoopback::Steps(int p_nCount)
{
    for (int i = 0; i < p_nCount; ++i) Step();
}

void CNetLoopback::StartGame()
{
    for (Network::CNetworkContext* pContext : {&m_Host, &m_Client}) {
        Network::CScopedContext Scope(pContext);
        Network::SetAllObjectsSynchronised();
    }
}

bool CTestFieldObject::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    // Read into a local first, so a message that is too short leaves the object's value, time and
    // flag as they were.
    int32_t nValue = 0;
    if (!Network::WireReadI32(p_rStream, &nValue)) return false;
    m_nValue = nValue;
    m_fLastTime = p_fTime;
    m_bLastFirstUpdate = p_bFirstUpdate;
    return true;
}

void CTestFieldObject::WriteFields(Network::INetworkBufferOut& p_rStream, bool)
{
    Network::WireWriteI32(p_rStream, m_nValue);
}

std::vector<uint8_t> LeBytes(uint32_t p_nValue)
{
    return {static_cast<uint8_t>(p_nValue), static_cast<uint8_t>(p_nValue >> 8), static_cast<uint8_t>(p_nValue >> 16),
            static_cast<uint8_t>(p_nValue >> 24)};
}

// Lays out a 10-byte head, low byte first: index, owner, time, epoch and sequence, followed by the
// field bytes as given. They can come from LeBytes, which matches a 32-bit value.
std::vector<uint8_t> BuildObjectMessage(uint16_t p_nIndex, int16_t p_nOwner, float p_fTime, uint8_t p_nEpoch,
                                        uint8_t p_nSequence, const std::vector<uint8_t>& p_aFields)
{
    std::vector<uint8_t> aBytes;
    aBytes.push_back(static_cast<uint8_t>(p_nIndex));
    aBytes.push_back(static_cast<uint8_t>(p_nIndex >> 8));
    // Goes through uint16_t so that a negative owner keeps its bit pattern: -1 is stored as FF FF.
    aBytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(p_nOwner)));
    aBytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(p_nOwner) >> 8));
    uint32_t nTime;
    // Takes the float's bits, not its rounded value: a time of 1.0 is stored as 00 00 80 3F.
    std::memcpy(&nTime, &p_fTime, 4);
    const std::vector<uint8_t> aTime = LeBytes(nTime);
    aBytes.insert(aBytes.end(), aTime.begin(), aTime.end());
    aBytes.push_back(p_nEpoch);
    aBytes.push_back(p_nSequence);
    aBytes.insert(aBytes.end(), p_aFields.begin(), p_aFields.end());
    return aBytes;
}
