// CRC-32 throughput of the game's checksum next to zlib's crc32, on the same buffer.
#include "network/crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace
{
// Hashes one 64 MiB buffer with both implementations, so their byte rates can be set side by side;
// the checksums themselves are not compared. The buffer is filled once, on first use and before
// either timed loop.
constexpr size_t CRC_BENCH_BYTES = 64u * 1024u * 1024u;

const std::vector<uint8_t>& CrcBenchBuffer()
{
    static const std::vector<uint8_t> s_aBuffer = []
    {
        std::vector<uint8_t> l_aBytes(CRC_BENCH_BYTES);
        uint32_t l_nState = 1;
        for (uint8_t& l_rByte : l_aBytes)
        {
            // A fixed seed gives the same bytes on every run. The byte comes from bits 16 to 23
            // because the low bits of such a generator repeat quickly. The first state is 2745024,
            // which gives 41.
            l_nState = l_nState * 214013u + 2531011u;
            l_rByte = uint8_t(l_nState >> 16);
        }
        return l_aBytes;
    }();
    return s_aBuffer;
}

void BM_Crc32_Game(benchmark::State& p_rState)
{
    const std::vector<uint8_t>& l_aBuffer = CrcBenchBuffer();
    for (auto _ : p_rState)
        benchmark::DoNotOptimize(Crc32(l_aBuffer.data(), l_aBuffer.size(), CRC32_START_VALUE));
    p_rState.SetBytesProcessed(int64_t(p_rState.iterations()) * int64_t(l_aBuffer.size()));
}

void BM_Crc32_Zlib(benchmark::State& p_rState)
{
    const std::vector<uint8_t>& l_aBuffer = CrcBenchBuffer();
    for (auto _ : p_rState)
        benchmark::DoNotOptimize(crc32_z(0L, l_aBuffer.data(), l_aBuffer.size()));
    p_rState.SetBytesProcessed(int64_t(p_rState.iterations()) * int64_t(l_aBuffer.size()));
}
} // namespace

BENCHMARK(BM_Crc32_Game)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond);
