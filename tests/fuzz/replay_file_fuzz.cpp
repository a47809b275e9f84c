// libFuzzer target: the replay file reader on arbitrary bytes. It never holds
// more than the limit nor more than the file has, and what it accepts writes
// back to the same bytes; each input record it holds that decodes as
// playable encodes back to the same 16 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/level_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    std::vector<uint8_t> aRecords;
    uint32_t nCount = 0;
    std::string sWhy;
    const bool bGood = ReadReplayFile(p_pData, p_nSize, aRecords, nCount, sWhy);
    if (nCount > kReplayMaxRecords || aRecords.size() != size_t(nCount) * kReplayRecordSize ||
        (p_nSize >= 4 && aRecords.size() > p_nSize - 4))
        __builtin_trap();
    if (bGood)
    {
        const std::vector<uint8_t> ab = MakeReplayFile(aRecords.data(), nCount);
        if (ab.size() > p_nSize || std::memcmp(ab.data(), p_pData, ab.size()) != 0)
            __builtin_trap();
    }
    for (uint32_t i = 0; i < nCount; ++i)
    {
        const uint8_t* pRecord = aRecords.data() + size_t(i) * kReplayRecordSize;
        SReplayInput In;
        if (!DecodeReplayInput(pRecord, In))
            continue;
        uint8_t ab[kReplayRecordSize];
        EncodeReplayInput(In, ab);
        if (std::memcmp(ab, pRecord, kReplayRecordSize) != 0)
            __builtin_trap();
    }
    return 0;
}
