// The peer of the file loads: open, size, read whole and close the same files
// the load reads, one after the other, into one kept buffer.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline void PlainReadLoop(benchmark::State& p_State, const std::vector<std::string>& p_aPaths)
{
    std::vector<uint8_t> aBuffer;
    int64_t nBytes = 0;
    for (auto _ : p_State)
    {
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
            aBuffer.resize(size_t(nSize));
            benchmark::DoNotOptimize(std::fread(aBuffer.data(), 1, aBuffer.size(), pFile));
            std::fclose(pFile);
            nBytes += nSize;
        }
    }
    p_State.SetBytesProcessed(nBytes);
}
