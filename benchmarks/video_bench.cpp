// Video decoding: pictures decoded and converted per second from a 1280 x 720
// H.264 clip (the game thread takes each at once), and the process CPU time
// per picture shown when the clip plays in real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "media/video_player.h"

namespace
{
const std::string s_sClip = QELBRIN_DATA_DIR "/../test_videos/bench_720p.mp4";

// CPU time of all threads of the process together, so decoding on other threads counts and
// sleeping does not.
double CpuSeconds()
{
    timespec sTime{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &sTime);
    return double(sTime.tv_sec) + double(sTime.tv_nsec) * 1e-9;
}

void BM_VideoDecode720p(benchmark::State& p_rState)
{
    int64_t nFrames = 0;
    for (auto _ : p_rState)
    {
        CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
        if (pPlayer->Open(s_sClip.c_str(), 0) != 1)
        {
            DestroyVideoPlayer();
            p_rState.SkipWithError("no 1280 x 720 clip (build with ffmpeg and benchmarks on)");
            return;
        }
        SVideoStream& rStream = pPlayer->m_Stream;
        // Both tests are needed: the reader can end while pictures still wait, and the queue can
        // run empty for a moment while the reader goes on.
        while (!(rStream.m_bReaderEnded && rStream.m_ReadyPictures.Count() == 0))
        {
            // A clock time far past the clip's end makes each waiting picture due at once.
            rStream.Present(1.0e9f, -1);
            std::this_thread::yield();
        }
        // Must come before the player is destroyed, since rStream refers to a member of it.
        nFrames += rStream.m_nDecodedCount;
        DestroyVideoPlayer();
    }
    // The library divides the total by the elapsed time: 900 pictures in 3 s read as 300.
    p_rState.counters["decoded_fps"] = benchmark::Counter(double(nFrames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoDecode720p)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VideoCpuPerShownFrame720p(benchmark::State& p_rState)
{
    double dCpu = 0.0;
    int64_t nShown = 0;
    for (auto _ : p_rState)
    {
        CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
        if (pPlayer->Open(s_sClip.c_str(), 0) != 1)
        {
            DestroyVideoPlayer();
            p_rState.SkipWithError("no 1280 x 720 clip (build with ffmpeg and benchmarks on)");
            return;
        }
        // Taken after Open, so the cost of opening the clip is left out.
        const double dStart = CpuSeconds();
        while (!pPlayer->IsFinished())
        {
            pPlayer->UpdateByClock();
            // Sleeping between polls keeps this loop from adding its own spinning to the CPU time
            // measured.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        dCpu += CpuSeconds() - dStart;
        nShown += pPlayer->GetPresentedCount();
        DestroyVideoPlayer();
    }
    p_rState.counters["shown_frames"] = double(nShown);
    // 0.9 s of CPU over 300 pictures gives 3 ms each; with none shown it reports 0 instead of
    // dividing by zero.
    p_rState.counters["cpu_ms_per_shown_frame"] = nShown > 0 ? dCpu * 1000.0 / double(nShown) : 0.0;
}
BENCHMARK(BM_VideoCpuPerShownFrame720p)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace
