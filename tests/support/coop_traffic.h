#pragma once

// Co-op traffic: the bytes each machine puts on the wire with two players
// moving (each replicated by its own machine: pose, velocity, animation
// layers and visible state, with their events registered) and 30 NPCs in
// view replicated by the host, over the real replication code and the
// loopback streams. Each frame's bytes of each channel are counted as written
// (framing included) and as the socket buffers send them (one LZO1X-1 batch
// with its 4-byte header); the host's written bytes also by the class of the
// object each message carries.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QelbrinTest
{
struct SCoopTraffic
{
    double m_fSeconds = 0.0;
    double m_fHostWritten = 0.0, m_fClientWritten = 0.0; // bytes per second
    double m_fHostWire = 0.0, m_fClientWire = 0.0;
    std::map<std::string, double> m_aHostWrittenByClass;
    uint32_t m_nReplicaRefused = 0;
    double PeerWire() const { return m_fHostWire > m_fClientWire ? m_fHostWire : m_fClientWire; }
};

class CCoopTrafficRun
{
  public:
    static constexpr int32_t kNpcCount = 30;
    // The game's send interval in milliseconds: 50 is the floor its adaptive
    // interval settles on, 250 where it starts.
    explicit CCoopTrafficRun(int32_t p_nIntervalMs);
    ~CCoopTrafficRun();
    // One frame of both machines (1/60 s).
    void Frame();
    SCoopTraffic Result() const;

  private:
    struct SState;
    std::unique_ptr<SState> m_pState;
};
} // namespace QelbrinTest
