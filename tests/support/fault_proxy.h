#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

// A relay on 127.0.0.1 between two sides of a link. Datagrams are dropped,
// duplicated, reordered, truncated and corrupted at set rates; the stream is
// passed through whole, cut into small random segments.
class CFaultProxy {
public:
    struct SRates {
        double m_fDrop = 0.0;
        double m_fDuplicate = 0.0;
        double m_fReorder = 0.0;
        double m_fTruncate = 0.0;
        double m_fCorrupt = 0.0;
    };
    struct SCounts {
        std::atomic<uint32_t> m_nForwarded{0};
        std::atomic<uint32_t> m_nDropped{0};
        std::atomic<uint32_t> m_nDuplicated{0};
        std::atomic<uint32_t> m_nReordered{0};
        std::atomic<uint32_t> m_nTruncated{0};
        std::atomic<uint32_t> m_nCorrupted{0};
    };

    CFaultProxy(const SRates& p_rRates, uint32_t p_nSeed) : m_Rates(p_rRates), m_Random(p_nSeed) {}
    ~CFaultProxy() { Stop(); }
    CFaultProxy(const CFaultProxy&) = delete;
    CFaultProxy& operator=(const CFaultProxy&) = delete;

    // Relays to the listening stream port and the datagram port of the far side.
    bool Start(uint16_t p_nStreamTarget, uint16_t p_nDatagramTarget);
    void Stop();

    // Where the near side connects its stream and sends its datagrams.
    uint16_t GetStreamPort() const { return m_nStreamPort; }
    uint16_t GetDatagramPort() const { return m_nNearPort; }
    // The port the far side sees the datagrams come from.
    uint16_t GetFarDatagramPort() const { return m_nFarPort; }
    const SCounts& GetCounts() const { return m_Counts; }

private:
    void Run();
    void RelayDatagram(int p_nFrom, int p_nTo, bool p_bToFar);
    void SendFaulty(int p_nSocket, const uint8_t* p_pData, size_t p_nSize, bool p_bToFar);
    void PumpStream(int p_nFrom, int p_nTo, bool& p_rOpen);
    bool Chance(double p_fRate);

    SRates m_Rates;
    std::mt19937 m_Random;
    SCounts m_Counts;
    int m_nListenSocket = -1;
    int m_nNearStream = -1;
    int m_nFarStream = -1;
    int m_nNearDatagram = -1;
    int m_nFarDatagram = -1;
    uint16_t m_nStreamPort = 0;
    uint16_t m_nNearPort = 0;
    uint16_t m_nFarPort = 0;
    uint16_t m_nStreamTarget = 0;
    uint16_t m_nDatagramTarget = 0;
    uint32_t m_nNearAddress = 0;   // learned from the near side's first datagram
    uint16_t m_nNearRemotePort = 0;
    std::vector<uint8_t> m_aHeld[2];   // a datagram held back for reordering, per direction
    bool m_bHeld[2] = {false, false};
    std::atomic<bool> m_bRunning{false};
    std::thread m_Thread;
};
