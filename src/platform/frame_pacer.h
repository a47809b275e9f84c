#pragma once

#include <chrono>

// Sleeps the main loop to a frame rate when nothing else paces it (no present
// waiting for the vertical blank, no window to show): the game idles instead of
// running empty frames as fast as the core allows.
class CFramePacer
{
  public:
    static constexpr double kDefaultRate = 60.0;
    static constexpr double kMinimumRate = 1.0;
    static constexpr double kMaximumRate = 1000.0;

    explicit CFramePacer(double p_dRate = kDefaultRate) { SetRate(p_dRate); }

    // A rate outside [kMinimumRate, kMaximumRate] (or not a number) takes the default.
    void SetRate(double p_dRate);
    double GetRate() const { return m_dRate; }

    // Waits until the next frame is due. A late frame does not make the
    // following ones run back to back: the schedule restarts from now.
    void Wait();

  private:
    using Clock = std::chrono::steady_clock;
    double m_dRate = kDefaultRate;
    Clock::duration m_Period{};
    Clock::time_point m_tNext{};
    bool m_bStarted = false;
};
