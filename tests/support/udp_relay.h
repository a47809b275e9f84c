#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// A datagram relay on 127.0.0.1 between one client and a target port: the
// client sends to GetPort(), the relay forwards from a port of its own to the
// target and sends the answers back to the client. Each datagram is drawn,
// from a fixed seed, to be dropped, sent twice, held back until the next one
// in the same direction, or to have one bit flipped. A direction can also be
// cut entirely. Pumped by the caller (deterministic) or by its own thread.
class CUdpRelay {
public:
    struct SFaults {
        double m_fDrop = 0.0;
        double m_fDuplicate = 0.0;
        double m_fReorder = 0.0;
        double m_fCorrupt = 0.0;
    };
    struct SCounts {
        uint32_t m_nForwarded = 0;
        uint32_t m_nDropped = 0;
        uint32_t m_nDuplicated = 0;
        uint32_t m_nReordered = 0;
        uint32_t m_nCorrupted = 0;
    };
    // Rewrites a datagram before the faults are drawn (p_bToClient: an answer).
    using FRewrite = std::function<void(std::vector<uint8_t>& p_rData, bool p_bToClient)>;

    explicit CUdpRelay(uint32_t p_nSeed) : m_Random(p_nSeed) {}
    ~CUdpRelay();
    CUdpRelay(const CUdpRelay&) = delete;
    CUdpRelay& operator=(const CUdpRelay&) = delete;

    bool Start(uint16_t p_nTargetPort);
    uint16_t GetPort() const { return m_nClientPort; }
    void SetFaults(const SFaults& p_Faults);
    void SetCut(bool p_bToTarget, bool p_bToClient);
    void SetRewrite(FRewrite p_fnRewrite);
    // Forwards what is waiting, at most a few hundred datagrams.
    void Pump();
    // Pumps in a thread of its own until StopThread (or the destructor).
    void StartThread();
    void StopThread();
    SCounts GetCounts();

private:
    void Forward(std::vector<uint8_t>& p_rData, bool p_bToClient);
    void SendOne(const std::vector<uint8_t>& p_aData, bool p_bToClient);
    bool Chance(double p_fRate);

    std::mutex m_Lock;
    std::mt19937 m_Random;
    SFaults m_Faults;
    SCounts m_Counts;
    FRewrite m_fnRewrite;
    bool m_bCut[2] = {false, false}; // [0] toward the target, [1] toward the client
    int m_nClientSocket = -1;        // the port the client sends to
    int m_nTargetSocket = -1;        // the port the target sees
    uint16_t m_nClientPort = 0;
    uint16_t m_nTargetPort = 0;
    uint32_t m_nClientAddress = 0;   // learned from the client's first datagram
    uint16_t m_nClientRemotePort = 0;
    std::vector<uint8_t> m_aHeld[2];
    bool m_bHeld[2] = {false, false};
    std::atomic<bool> m_bRunning{false};
    std::thread m_Thread;
};
