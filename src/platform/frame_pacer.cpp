/*
 * Keeps a deadline on the steady clock: the first Wait after SetRate only sets it, and later ones
 * sleep up to it and move it on by one period.
 */
#include "platform/frame_pacer.h"

#include <thread>

void CFramePacer::SetRate(double p_dRate)
{
    // Negated so that NaN, which fails both comparisons, also takes the default.
    if (!(p_dRate >= kMinimumRate && p_dRate <= kMaximumRate))
        p_dRate = kDefaultRate;
    m_dRate = p_dRate;
    m_Period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / p_dRate));
    m_bStarted = false;
}

void CFramePacer::Wait()
{
    const Clock::time_point tNow = Clock::now();
    if (!m_bStarted)
    {
        m_bStarted = true;
        m_tNext = tNow + m_Period;
        return;
    }
    if (tNow < m_tNext)
    {
        std::this_thread::sleep_until(m_tNext);
        m_tNext += m_Period;
    }
    else if (tNow - m_tNext > m_Period)
        m_tNext = tNow + m_Period;
    else
        m_tNext += m_Period;
}
