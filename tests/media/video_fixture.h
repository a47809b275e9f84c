// Helpers of the video player tests: the test clips made at build time, a
// frame loop that steps a player until its clip ends, and the frame number
// read back from the grey-ramp clips (luma 16 + 4 x frame).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "media/video_player.h"
#include "render/engine/bitmap.h"

namespace VideoTest
{
inline std::string Clip(const char* p_szName) { return std::string(QELBRIN_DATA_DIR "/../test_videos/") + p_szName; }

inline double Seconds(std::chrono::steady_clock::time_point p_Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - p_Start).count();
}

// The pictures a loaded machine may make the player skip: a picture is
// skipped, rightly, when no step of the player fell within its time on
// screen, so each gap between two steps of the frame loop may cost as many
// pictures as whole picture periods fit in it. Called once a step.
class CStepGaps
{
  public:
    explicit CStepGaps(double p_dPicturePeriod) : m_dPeriod(p_dPicturePeriod) {}
    void Step()
    {
        const auto Now = std::chrono::steady_clock::now();
        if (m_bStepped)
            m_nMissable += int(std::chrono::duration<double>(Now - m_Last).count() / m_dPeriod);
        m_Last = Now;
        m_bStepped = true;
    }
    int Missable() const { return m_nMissable; }

  private:
    double m_dPeriod;
    std::chrono::steady_clock::time_point m_Last;
    bool m_bStepped = false;
    int m_nMissable = 0;
};

// Steps the player every few milliseconds until it finishes, the callback
// answers false or the time runs out; true when it finished.
inline bool PlayUntilFinished(CVantorVideoLibav* p_pPlayer, double p_dTimeout,
                              const std::function<bool()>& p_rFrame = {})
{
    const auto Start = std::chrono::steady_clock::now();
    while (Seconds(Start) < p_dTimeout)
    {
        p_pPlayer->UpdateByClock();
        if (p_pPlayer->IsFinished())
            return true;
        if (p_rFrame && !p_rFrame())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return false;
}

// The frame number a grey-ramp picture shows (its first pixel, BGRX), or -1
// without a readable bitmap.
inline int ReadRampFrame(int32_t p_nBitmap)
{
    auto* pBits = static_cast<const uint8_t*>(SarvelEngine::LockBitmap(p_nBitmap, 0, 0));
    if (pBits == nullptr)
        return -1;
    // Centre pixel of the 64 x 48 picture.
    const SarvelEngine::CBitmap* pBitmap = SarvelEngine::GetBitmap(p_nBitmap);
    const uint8_t nGreen = pBits[size_t(24) * pBitmap->m_nRowPitch + 32 * 4 + 1];
    SarvelEngine::UnlockBitmap(p_nBitmap, 0);
    // Limited-range luma: green = 255 / 219 x (16 + 4 n - 16).
    return int(double(nGreen) * 219.0 / 255.0 / 4.0 + 0.5);
}
} // namespace VideoTest
