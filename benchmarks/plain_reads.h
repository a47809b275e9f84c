// The peer of the file loads: open, size, read whole and close the same files
// the load reads, one after the other, into one buffer.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Open, fstat for the size, one read of that size and close, per file, with
// the system's own calls and nothing between: the least it takes to have the
// files' bytes in memory. With p_bFreshBuffer, every pass starts with a new
// buffer, grown (without clearing) only when a file is larger than the last,
// as a load that reads into a buffer of its own does.
inline void PlainReadLoop(benchmark::State& p_State, const std::vector<std::string>& p_aPaths,
                          bool p_bFreshBuffer = false)
{
    std::unique_ptr<uint8_t[]> pBuffer;
    size_t nCapacity = 0;
    int64_t nBytes = 0;
    for (auto _ : p_State)
    {
        if (p_bFreshBuffer)
        {
            pBuffer.reset();
            nCapacity = 0;
        }
        for (const std::string& sPath : p_aPaths)
        {
            const int nFd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat St{};
            if (nFd < 0 || ::fstat(nFd, &St) != 0)
            {
                if (nFd >= 0)
                    ::close(nFd);
                p_State.SkipWithError("no file");
                return;
            }
            const size_t nSize = size_t(St.st_size);
            if (nSize > nCapacity)
            {
                pBuffer.reset();
                pBuffer = std::make_unique_for_overwrite<uint8_t[]>(nSize);
                nCapacity = nSize;
            }
            benchmark::DoNotOptimize(::read(nFd, pBuffer.get(), nSize));
            benchmark::DoNotOptimize(pBuffer.get());
            ::close(nFd);
            nBytes += int64_t(nSize);
        }
    }
    p_State.SetBytesProcessed(nBytes);
}
