// libFuzzer target over the video player's demux-and-decode path: each input
// is written to a file and played (no sound, no texture) through FFmpeg's own
// readers and decoders on the player's threads and stepped as the game steps
// it, for at most a short while.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "media/video_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    static const std::string s_sPath = "/tmp/qelbrin_video_fuzz_" + std::to_string(getpid()) + ".mp4";
    FILE* pFile = std::fopen(s_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return 0;
    std::fwrite(p_pData, 1, p_nSize, pFile);
    std::fclose(pFile);

    CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
    if (pPlayer->Open(s_sPath.c_str(), 0) == 1)
    {
        SVideoStream& rStream = pPlayer->m_Stream;
        const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // The game's own stepping: pictures on the player's wall clock (its
        // origin taken from the first picture's time), and the end check.
        while (!rStream.m_bReaderEnded && !pPlayer->IsFinished() && std::chrono::steady_clock::now() < End)
        {
            pPlayer->UpdateByClock();
            std::this_thread::yield();
        }
    }
    DestroyVideoPlayer();
    std::remove(s_sPath.c_str());
    return 0;
}
