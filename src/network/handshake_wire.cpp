/*
 * Encodes and decodes the records that two players exchange while a game connection forms, and
 * works out what follows from them: the merged configuration and the client's clock. The records
 * are framed by pairs of ToggleSection calls, with the hello tags written after the second, so a
 * reader must repeat its writer's field order and toggles exactly. Readers parse into locals
 * first, so a truncated or malformed record leaves the caller's variable unchanged. SClockSync
 * decides when to ask for the time and whether an answer is good enough to set the clock.
 */
#include "network/handshake_wire.h"

#include <cmath>
#include <cstdio>

#include "network/wire_io.h"

namespace Network {
namespace Handshake {

std::string SConfig::ToText() const
{
    char szText[64];
    // Nine values of up to three digits, eight spaces and the zero need at most 36 characters, so
    // the text is never cut.
    std::snprintf(szText, sizeof(szText), "%u %u %u %u %u %u %u %u %u", m_anBytes[0], m_anBytes[1], m_anBytes[2],
                  m_anBytes[3], m_anBytes[4], m_anBytes[5], m_anBytes[6], m_anBytes[7], m_anBytes[8]);
    return szText;
}

// Prepares a value for each choice that Merge may find open. The other bytes keep SConfig's
// defaults, which Merge does not read from the picks. The function passed in must not be null.
SConfig MakeRandomPicks(uint32_t (*p_pfnRandomRange)(uint32_t, uint32_t))
{
    SConfig sPicks;
    sPicks.m_anBytes[1] = static_cast<uint8_t>(p_pfnRandomRange(1, 9));
    sPicks.m_anBytes[2] = static_cast<uint8_t>(p_pfnRandomRange(1, 3));
    sPicks.m_anBytes[5] = static_cast<uint8_t>(p_pfnRandomRange(0, 3));
    sPicks.m_anBytes[7] = static_cast<uint8_t>(p_pfnRandomRange(0, 3));
    return sPicks;
}

// Bytes 0, 3, 5, 6 and the flags are the host's, bytes 4, 7 and 8 the client's. Bytes 1 and 2 are
// shared: the client's value counts only where the host left 0. With h[1] = 0 and c[1] = 4 the
// result is 4; with both 0 it is the pick.
SConfig Merge(const SConfig& p_rHost, const SConfig& p_rClient, const SConfig& p_rPicks)
{
    const uint8_t* h = p_rHost.m_anBytes;
    const uint8_t* c = p_rClient.m_anBytes;
    SConfig g;
    g.m_nFlags = p_rHost.m_nFlags;
    g.m_anBytes[0] = h[0];
    g.m_anBytes[1] = h[1] != 0 ? h[1] : c[1];
    g.m_anBytes[2] = h[2] != 0 ? h[2] : c[2];
    g.m_anBytes[3] = h[3];
    g.m_anBytes[4] = c[4];
    g.m_anBytes[5] = h[5];
    g.m_anBytes[6] = h[6];
    g.m_anBytes[7] = c[7];
    g.m_anBytes[8] = c[8];
    if (g.m_anBytes[1] == 0) g.m_anBytes[1] = p_rPicks.m_anBytes[1];
    if (g.m_anBytes[2] == 0) g.m_anBytes[2] = p_rPicks.m_anBytes[2];
    // In bytes 5 and 7 a 0 is a real choice, as the picks run from 0 to 3, so 255 marks the open
    // one here.
    if (g.m_anBytes[5] == 255) g.m_anBytes[5] = p_rPicks.m_anBytes[5];
    if (g.m_anBytes[7] == 255) g.m_anBytes[7] = p_rPicks.m_anBytes[7];
    return g;
}

void WriteConfigField(INetworkBufferOut& p_rOut, const SConfig& p_rConfig)
{
    // Zeroed first, so the header word and the spare bytes go out as 0. The choices fill bytes 4
    // to 12, the flags byte 13.
    uint8_t aField[kConfigFieldSize] = {};
    std::memcpy(aField + 4, p_rConfig.m_anBytes, kConfigByteCount);
    aField[13] = p_rConfig.m_nFlags;
    WireWrite(p_rOut, aField, kConfigFieldSize);
}

bool ReadConfigField(INetworkBufferIn& p_rIn, SConfig& p_rConfig)
{
    uint8_t aField[kConfigFieldSize];
    if (!WireRead(p_rIn, aField, kConfigFieldSize)) return false;
    // Bytes 0-3 (the sender's header word) and 14-15 are not interpreted.
    std::memcpy(p_rConfig.m_anBytes, aField + 4, kConfigByteCount);
    p_rConfig.m_nFlags = aField[13];
    return true;
}

const char* DescribeReadResult(int32_t p_nResult)
{
    switch (p_nResult) {
    case e_ReadOk: return "ok";
    case e_ReadTruncated: return "truncated handshake record";
    case e_ReadBadName: return "user name without terminator";
    case e_ReadBadTag: return kIncompatibleVersion;
    case e_ReadBadSeed: return "bad seed";
    case e_ReadBadClock: return "bad clock value";
    default: return "unknown";
    }
}

// The whole field is cleared because all 64 bytes are sent: the tail of an earlier, longer name
// must not go out with a shorter one. A name is cut at 63 characters, and null gives an empty one.
void CopyUserName(char (&p_rField)[kUserNameSize], const char* p_szName)
{
    std::memset(p_rField, 0, kUserNameSize);
    if (p_szName) std::snprintf(p_rField, kUserNameSize, "%s", p_szName);
}

namespace {

// The terminator is looked for before the bytes are used as a string. A name that fills all 64
// bytes without a zero is refused, not shortened.
bool ReadName(INetworkBufferIn& p_rIn, char (&p_rName)[kUserNameSize], int32_t& p_rResult)
{
    char aName[kUserNameSize];
    if (!WireRead(p_rIn, aName, kUserNameSize)) {
        p_rResult = e_ReadTruncated;
        return false;
    }
    if (std::memchr(aName, 0, kUserNameSize) == nullptr) {
        p_rResult = e_ReadBadName;
        return false;
    }
    std::memcpy(p_rName, aName, kUserNameSize);
    return true;
}

// Hands the received tag back even when it does not match, with its last byte forced to zero so
// that it can be printed. Only the six characters are compared, version digits included; the
// seventh byte is not.
int32_t ReadTag(INetworkBufferIn& p_rIn, char (&p_rTag)[kTagSize], const char* p_szExpected)
{
    char aTag[kTagSize];
    if (!WireRead(p_rIn, aTag, kTagSize)) return e_ReadTruncated;
    std::memcpy(p_rTag, aTag, kTagSize);
    p_rTag[kTagSize - 1] = 0;
    return std::memcmp(aTag, p_szExpected, kTagSize - 1) == 0 ? e_ReadOk : e_ReadBadTag;
}

}  // namespace

void WriteHostHello(INetworkBufferOut& p_rOut, const SHostHello& p_rHello)
{
    p_rOut.ToggleSection();
    WireWrite(p_rOut, p_rHello.m_szUserName, kUserNameSize);
    WireWriteU8(p_rOut, p_rHello.m_nEpoch);
    WireWritePackedInt(p_rOut, p_rHello.m_nSeed);
    p_rOut.ToggleSection();
    WireWrite(p_rOut, kHostTag, kTagSize);
}

// On e_ReadBadTag p_rHello is still filled, so the caller can tell who the incompatible peer is.
// After any other failure it is unchanged.
int32_t ReadHostHello(INetworkBufferIn& p_rIn, SHostHello& p_rHello)
{
    int32_t nResult = e_ReadOk;
    p_rIn.ToggleSection();
    SHostHello sHello;
    if (!ReadName(p_rIn, sHello.m_szUserName, nResult)) return nResult;
    if (!WireReadU8(p_rIn, &sHello.m_nEpoch)) return e_ReadTruncated;
    if (!WireReadPackedInt(p_rIn, &sHello.m_nSeed)) return e_ReadBadSeed;
    p_rIn.ToggleSection();
    nResult = ReadTag(p_rIn, sHello.m_szTag, kHostTag);
    if (nResult == e_ReadTruncated) return nResult;
    p_rHello = sHello;
    return nResult;
}

void WritePeerHello(INetworkBufferOut& p_rOut, const SPeerHello& p_rHello)
{
    p_rOut.ToggleSection();
    WriteConfigField(p_rOut, p_rHello.m_Config);
    WireWrite(p_rOut, p_rHello.m_szUserName, kUserNameSize);
    WireWriteU8(p_rOut, p_rHello.m_nEpoch);
    p_rOut.ToggleSection();
    WireWrite(p_rOut, kClientTag, kTagSize);
}

// Treats a wrong tag as ReadHostHello does: the fields are delivered along with the error.
int32_t ReadPeerHello(INetworkBufferIn& p_rIn, SPeerHello& p_rHello)
{
    int32_t nResult = e_ReadOk;
    p_rIn.ToggleSection();
    SPeerHello sHello;
    if (!ReadConfigField(p_rIn, sHello.m_Config)) return e_ReadTruncated;
    if (!ReadName(p_rIn, sHello.m_szUserName, nResult)) return nResult;
    if (!WireReadU8(p_rIn, &sHello.m_nEpoch)) return e_ReadTruncated;
    p_rIn.ToggleSection();
    nResult = ReadTag(p_rIn, sHello.m_szTag, kClientTag);
    if (nResult == e_ReadTruncated) return nResult;
    p_rHello = sHello;
    return nResult;
}

void WriteGameConfig(INetworkBufferOut& p_rOut, const SConfig& p_rConfig)
{
    p_rOut.ToggleSection();
    WriteConfigField(p_rOut, p_rConfig);
    p_rOut.ToggleSection();
}

int32_t ReadGameConfig(INetworkBufferIn& p_rIn, SConfig& p_rConfig)
{
    p_rIn.ToggleSection();
    SConfig sConfig;
    if (!ReadConfigField(p_rIn, sConfig)) return e_ReadTruncated;
    p_rIn.ToggleSection();
    p_rConfig = sConfig;
    return e_ReadOk;
}

void WriteClock(INetworkBufferOut& p_rOut, float p_fClock)
{
    p_rOut.ToggleSection();
    WireWriteF32(p_rOut, p_fClock);
    p_rOut.ToggleSection();
}

int32_t ReadClock(INetworkBufferIn& p_rIn, float& p_rClock)
{
    p_rIn.ToggleSection();
    float fClock = 0.0f;
    if (!WireReadF32(p_rIn, &fClock)) return e_ReadTruncated;
    p_rIn.ToggleSection();
    // A NaN or infinite value would spread through OnReply's arithmetic into the clock that it
    // sets.
    if (!std::isfinite(fClock) || fClock < 0.0f) return e_ReadBadClock;
    p_rClock = fClock;
    return e_ReadOk;
}

// p_fAsked has to be the exact value that ReadClock delivered, because OnReply compares it for
// equality.
void WriteClockReply(INetworkBufferOut& p_rOut, float p_fClock, float p_fAsked)
{
    p_rOut.ToggleSection();
    WireWriteF32(p_rOut, p_fClock);
    WireWriteF32(p_rOut, p_fAsked);
    p_rOut.ToggleSection();
}

int32_t ReadClockReply(INetworkBufferIn& p_rIn, float& p_rClock, float& p_rAsked)
{
    p_rIn.ToggleSection();
    float fClock = 0.0f, fAsked = 0.0f;
    if (!WireReadF32(p_rIn, &fClock) || !WireReadF32(p_rIn, &fAsked)) return e_ReadTruncated;
    p_rIn.ToggleSection();
    if (!std::isfinite(fClock) || fClock < 0.0f || !std::isfinite(fAsked) || fAsked < 0.0f) return e_ReadBadClock;
    p_rClock = fClock;
    p_rAsked = fAsked;
    return e_ReadOk;
}

// A frame counts towards m_fWaited while a question is open and towards m_fTimer otherwise. True
// only tells the caller to send; the caller's OnAsked then opens the question. As m_fTimer starts
// at 1.0, the first ordinary frame already passes kClockAskSeconds and asks.
bool SClockSync::Tick(float p_fFrameTime)
{
    // Bad or negative times count as 0. A NaN in m_fTimer would never pass the limit, and the
    // questions would stop.
    const float fFrame = std::isfinite(p_fFrameTime) && p_fFrameTime > 0.0f ? p_fFrameTime : 0.0f;
    if (m_bAwaiting) {
        m_fWaited += fFrame;
        if (m_fWaited <= kClockAnswerWaitSeconds) return false;
        // Lost on the way (the questions and answers travel unreliably).
        m_bAwaiting = false;
        ++m_nLost;
        m_fTimer = 0.0f;
        return true;
    }
    m_fTimer += fFrame;
    if (m_fTimer > kClockAskSeconds) {
        m_fTimer = 0.0f;
        return true;
    }
    return false;
}

// Takes half the round trip as the answer's travel time. Asked at 10.0, answered with 15.0 and
// received at 10.2, the latency is 0.2 and the clock is set to 15.0 + 0.1 = 15.1.
bool SClockSync::OnReply(float p_fNow, float p_fRemote, float p_fAsked, float& p_rSetTo)
{
    // No question of ours is open, or the answer is to another one.
    if (!m_bAwaiting || p_fAsked != m_fAskTime) return false;
    m_bAwaiting = false;
    const float fLatency = p_fNow - m_fAskTime;
    // Our clock may have been set back during the wait; such a reply closes the question but
    // measures nothing.
    if (fLatency < 0.0f) return false;
    m_fLastLatency = fLatency;
    // Travel time alone explains a difference up to the latency. Clocks at 20.3 and 20.0 with a
    // latency of 0.1 are further apart than that, so the best latency is forgotten and this reply
    // sets the clock even if an earlier one was faster.
    if (std::fabs(p_fNow - p_fRemote) > fLatency) m_fBestLatency = 0.0f;
    if (m_fBestLatency == 0.0f || m_fBestLatency > fLatency) {
        m_fBestLatency = fLatency;
        p_rSetTo = p_fRemote + fLatency * 0.5f;
        return true;
    }
    return false;
}

}  // namespace Handshake
}  // namespace Network
