// Any bytes as a walker's saved record and the corpse record after it: the
// readers either refuse them or give records that write back to bytes they
// read again identically. The corpse's piece count is what the bytes after
// the record hold (up to 32 pieces), as a walker with that ragdoll reads it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/npc/npc_ragdoll.h"
#include "game/npc/zombie_simple_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    SWalkerSaveRecord r;
    if (!ReadWalkerSaveRecord(p_pData, uint32_t(p_nSize), &r, nullptr))
        return 0;
    uint8_t a[kWalkerSaveSize], b[kWalkerSaveSize];
    WriteWalkerSaveRecord(r, a);
    SWalkerSaveRecord s;
    if (!ReadWalkerSaveRecord(a, sizeof(a), &s, nullptr))
        std::abort();
    WriteWalkerSaveRecord(s, b);
    if (std::memcmp(a, b, sizeof(a)) != 0)
        std::abort();
    if (WalkerRecordHasCorpse(r) != WalkerBytesHaveCorpse(p_pData, uint32_t(p_nSize)))
        std::abort();
    if (!WalkerRecordHasCorpse(r))
        return 0;
    const uint32_t nRest = uint32_t(p_nSize) - kWalkerSaveSize;
    const int32_t nPieces = int32_t(nRest / kRagdollRecordSize);
    if (nPieces > 32)
        return 0;
    std::vector<SRagdollRecord> aCorpse;
    if (!ReadRagdollRecords(p_pData + kWalkerSaveSize, nRest, nPieces, aCorpse, nullptr))
        return 0;
    std::vector<uint8_t> c(size_t(nPieces) * kRagdollRecordSize);
    WriteRagdollRecords(aCorpse, c.data());
    std::vector<SRagdollRecord> aAgain;
    if (!ReadRagdollRecords(c.data(), uint32_t(c.size()), nPieces, aAgain, nullptr))
        std::abort();
    std::vector<uint8_t> d(c.size());
    WriteRagdollRecords(aAgain, d.data());
    if (c != d)
        std::abort();
    return 0;
}
