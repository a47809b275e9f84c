// The game connection's handshake records: the game configuration, the host's
// and the client's handshake fields, the agreed configuration and the clock
// reply, with their readers (every field checked against what arrived), the
// merge of the two players' choices and the client's clock step.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "network/network_buffer.h"

namespace Network {
namespace Handshake {

constexpr int32_t kUserNameSize = 64;
constexpr int32_t kTagSize = 7;            // 6 characters and a zero
constexpr int32_t kConfigFieldSize = 16;   // header word, 9 bytes, flags, 2 spare
constexpr int32_t kConfigByteCount = 9;
// Protocol tags: the last three characters are the protocol version, so a
// peer of another version is refused as incompatible.
constexpr char kHostTag[kTagSize] = "QBH002";
constexpr char kClientTag[kTagSize] = "QBC002";
constexpr const char* kIncompatibleVersion = "incompatible version";

struct SConfig {
    uint8_t m_anBytes[kConfigByteCount] = {0, 0, 0, 0, 0, 0, 255, 0, 255};
    uint8_t m_nFlags = 0;
    bool operator==(const SConfig& p_rOther) const
    {
        return std::memcmp(m_anBytes, p_rOther.m_anBytes, kConfigByteCount) == 0 && m_nFlags == p_rOther.m_nFlags;
    }
    // The nine bytes as "b0 b1 ... b8" (logs).
    std::string ToText() const;
};

// Random picks for bytes 1 (1..9), 2 (1..3), 5 (0..3) and 7 (0..3).
SConfig MakeRandomPicks(uint32_t (*p_pfnRandomRange)(uint32_t p_nLow, uint32_t p_nHigh));

// The agreed configuration from the host's and the client's.
SConfig Merge(const SConfig& p_rHost, const SConfig& p_rClient, const SConfig& p_rPicks);

// The 16-byte configuration field.
void WriteConfigField(INetworkBufferOut& p_rOut, const SConfig& p_rConfig);
bool ReadConfigField(INetworkBufferIn& p_rIn, SConfig& p_rConfig);

enum EReadResult : int32_t {
    e_ReadOk = 0,
    e_ReadTruncated = 1,     // fewer bytes than the record holds
    e_ReadBadName = 2,       // user name without its terminating zero
    e_ReadBadTag = 3,        // another protocol or version
    e_ReadBadSeed = 4,
    e_ReadBadClock = 5,      // not a finite, non-negative time
};
const char* DescribeReadResult(int32_t p_nResult);

struct SHostHello {
    char m_szUserName[kUserNameSize] = {};
    uint8_t m_nEpoch = 0;
    int32_t m_nSeed = 0;
    char m_szTag[kTagSize] = {};
};
struct SPeerHello {
    SConfig m_Config;
    char m_szUserName[kUserNameSize] = {};
    uint8_t m_nEpoch = 0;
    char m_szTag[kTagSize] = {};
};

void WriteHostHello(INetworkBufferOut& p_rOut, const SHostHello& p_rHello);
int32_t ReadHostHello(INetworkBufferIn& p_rIn, SHostHello& p_rHello);
void WritePeerHello(INetworkBufferOut& p_rOut, const SPeerHello& p_rHello);
int32_t ReadPeerHello(INetworkBufferIn& p_rIn, SPeerHello& p_rHello);
void WriteGameConfig(INetworkBufferOut& p_rOut, const SConfig& p_rConfig);
int32_t ReadGameConfig(INetworkBufferIn& p_rIn, SConfig& p_rConfig);
// A clock value (the question carries the asker's clock).
void WriteClock(INetworkBufferOut& p_rOut, float p_fClock);
int32_t ReadClock(INetworkBufferIn& p_rIn, float& p_rClock);
// The clock reply: the answerer's clock and the question's own clock sent back.
void WriteClockReply(INetworkBufferOut& p_rOut, float p_fClock, float p_fAsked);
int32_t ReadClockReply(INetworkBufferIn& p_rIn, float& p_rClock, float& p_rAsked);

// Copies a user name into a 64-byte field, cut so that it always ends in a zero.
void CopyUserName(char (&p_rField)[kUserNameSize], const char* p_szName);

// The fresh level epoch both sides agree on.
inline uint8_t AgreedEpoch(uint8_t p_nHost, uint8_t p_nClient)
{
    return static_cast<uint8_t>((p_nHost > p_nClient ? p_nHost : p_nClient) + 1);
}

// The client's clock. One question is open at a time; its answer carries the
// question's clock back, so a late answer to an earlier question is never
// taken for the open one's. A question not answered within
// kClockAnswerWaitSeconds counts as lost and the next goes at once. The reply
// with the smallest latency wins, and a drift larger than a reply's latency
// starts the search again.
constexpr float kClockAskSeconds = 1.0f;
constexpr float kClockAnswerWaitSeconds = 2.0f;

struct SClockSync {
    float m_fAskTime = 0.0f;
    float m_fBestLatency = 0.0f;   // 0: none yet
    float m_fLastLatency = 0.0f;
    bool m_bAwaiting = false;
    float m_fTimer = 1.0f;
    float m_fWaited = 0.0f;        // since the open question went
    uint32_t m_nLost = 0;          // questions given up

    void Reset()
    {
        m_fAskTime = m_fBestLatency = m_fLastLatency = 0.0f;
        m_bAwaiting = false;
        m_fTimer = 1.0f;
        m_fWaited = 0.0f;
        m_nLost = 0;
    }
    // One frame of the asking side; true when a question is to be sent now.
    bool Tick(float p_fFrameTime);
    // Records the question's send time.
    void OnAsked(float p_fNow)
    {
        m_fAskTime = p_fNow;
        m_bAwaiting = true;
        m_fWaited = 0.0f;
    }
    // A reply to the question asked at p_fAsked: true and the new clock in
    // p_rSetTo when the clock is to be set.
    bool OnReply(float p_fNow, float p_fRemote, float p_fAsked, float& p_rSetTo);
};

}  // namespace Handshake
}  // namespace Network
