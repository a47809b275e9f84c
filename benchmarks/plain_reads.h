// The peer of the file loads: open, size, read whole and close the same files
// the load reads, one after the other, into one buffer.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// With p_bFreshBuffer, every pass starts with a new buffer, grown (without
// clearing) only when a file is larger than the last, as a load that reads
// into a buffer of its own does.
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
            FILE* pFile = std::fopen(sPath.c_str(), "rb");
            if (pFile == nullptr)
            {
                p_State.SkipWithError("no file");
                return;
            }
            std::fseek(pFile, 0, SEEK_END);
            const long nSize = std::ftell(pFile);
            std::fseek(pFile, 0, SEEK_SET);
            if (size_t(nSize) > nCapacity)
            {
                pBuffer.reset();
                pBuffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(nSize));
                nCapacity = size_t(nSize);
            }
            benchmark::DoNotOptimize(std::fread(pBuffer.get(), 1, size_t(nSize), pFile));
            benchmark::DoNotOptimize(pBuffer.get());
            std::fclose(pFile);
            nBytes += nSize;
        }
    }
    p_State.SetBytesProcessed(nBytes);
}

// The same with the system's own calls and nothing between: open, fstat for
// the size, one read of that size and close, per file. The least it takes
// to have the files' bytes in memory.
inline void PosixReadLoop(benchmark::State& p_State, const std::vector<std::string>& p_aPaths,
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
