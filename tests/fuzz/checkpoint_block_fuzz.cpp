// libFuzzer target: the player-record block on arbitrary bytes, alone and as
// copy 0 of an otherwise sound checkpoint block. An accepted record writes
// back byte for byte; a checkpoint holding it is accepted exactly when the
// record is, and writes back the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/gameplay/checkpoint_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    Saves::SPlayerRecord Record;
    std::string sError;
    const bool bRecord = ReadPlayerRecordBlock(p_pData, p_nSize, Record, sError);
    if (bRecord)
    {
        std::vector<uint8_t> aOut(Saves::kPlayerRecordSize);
        WritePlayerRecordBlock(Record, aOut.data());
        if (std::memcmp(aOut.data(), p_pData, p_nSize) != 0)
            __builtin_trap();
    }
    if (p_nSize != Saves::kPlayerRecordSize)
        return 0;

    auto pBlock = std::make_unique<SCheckpointBlock>();
    pBlock->m_nPlayers = 1;
    // Copy 0 takes the bytes; the writer's checksum covers them, so that only
    // the record decides.
    std::memcpy(static_cast<void*>(&pBlock->m_aCopies[0]), p_pData, p_nSize);
    const std::vector<uint8_t> aBlock = WriteCheckpointBlock(*pBlock);
    auto pRead = std::make_unique<SCheckpointBlock>();
    const bool bBlock = ReadCheckpointBlock(aBlock.data(), aBlock.size(), *pRead, sError);
    if (bBlock != bRecord)
        __builtin_trap();
    if (bBlock && WriteCheckpointBlock(*pRead) != aBlock)
        __builtin_trap();
    return 0;
}
