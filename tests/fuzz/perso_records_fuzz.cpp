// libFuzzer target over the player's records: the first byte chooses the
// reader (level-save record, restart-snapshot block, replicated fields, the
// payloads of the player's events), the rest is its input. What a reader
// accepts must write back to the same bytes (records), hold only finite
// values (fields), or hold values in range that write and read back the same
// (event payloads).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/player/perso_events.h"
#include "game/player/perso_network.h"
#include "game/player/perso_save.h"
#include "support/memory_stream.h"

namespace {

// Returns false at the first float that is NaN or infinite, and true only if the maximum health is
// also above zero.
bool FiniteFields(const SPersoNetFields& f)
{
    for (const auto& aRow : f.m_aafRotation)
        for (float v : aRow)
            if (!std::isfinite(v)) return false;
    const SVector3* apVectors[] = {&f.m_vPosition, &f.m_vMoveDirection, &f.m_vVelocity};
    for (const SVector3* p : apVectors)
        if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) return false;
    for (const SPersoNetLayer& l : f.m_aLayers) {
        // t starts finite, so the test below has a defined value even if the call stores nothing.
        // The huge 1.0e30f argument checks that an accepted layer cannot push the computed time to
        // infinity or NaN.
        float t = 0.0f;
        AdvanceReceivedLayerTime(l.m_Current, 1.0e30f, 2.0f, &t);
        if (!std::isfinite(l.m_Current.m_fWeight) || !std::isfinite(l.m_Current.m_fSpeed) || !std::isfinite(t))
            return false;
    }
    // Infinity would pass the comparison with zero, so finiteness is tested as well.
    return std::isfinite(f.m_fHealthMax) && f.m_fHealthMax > 0.0f;
}

// An accepted event payload is in range and reads back the same after a write.
void CheckEventPayload(uint8_t p_nKind, const uint8_t* p_pData, size_t p_nSize)
{
    QelbrinTest::CMemoryIn In(p_pData, p_nSize);
    const char* szReason = nullptr;
    QelbrinTest::CMemoryOut Out;
    if (p_nKind == 3) {
        SPersoActivatePayload a, b;
        if (!ReadPersoActivatePayload(In, &a, &szReason)) return;
        // The count is checked before the loop because it bounds the indexing of m_anList.
        if (a.m_nCount < 0 || a.m_nCount > kPersoActivateListSize) std::abort();
        for (int32_t i = 0; i < a.m_nCount; ++i)
            if (a.m_anList[i] < 0 || a.m_anList[i] >= kPersoActivateEntryLimit) std::abort();
        WritePersoActivatePayload(Out, a);
        // The comparison covers the whole struct, so list entries past m_nCount have to match too,
        // not just those in use.
        QelbrinTest::CMemoryIn Back(Out.m_aBytes);
        if (!ReadPersoActivatePayload(Back, &b, &szReason) || std::memcmp(&a, &b, sizeof(a)) != 0) std::abort();
    } else if (p_nKind == 4) {
        SPersoContinuePayload a, b;
        if (!ReadPersoContinuePayload(In, &a, &szReason)) return;
        // The instance must fit in 24 bits: 0xFFFFFF, or 16777215, passes and 16777216 aborts.
        if (a.m_nRespawnInstance < 0 || a.m_nRespawnInstance > 0xFFFFFF || a.m_nCostKind2 < 0 || a.m_nCostKind3 < 0)
            std::abort();
        WritePersoContinuePayload(Out, a);
        QelbrinTest::CMemoryIn Back(Out.m_aBytes);
        if (!ReadPersoContinuePayload(Back, &b, &szReason) || std::memcmp(&a, &b, sizeof(a)) != 0) std::abort();
    } else if (p_nKind == 5) {
        SPersoRespawnPayload a, b;
        if (!ReadPersoRespawnPayload(In, &a, &szReason)) return;
        WritePersoRespawnPayload(Out, a);
        QelbrinTest::CMemoryIn Back(Out.m_aBytes);
        if (!ReadPersoRespawnPayload(Back, &b, &szReason) || std::memcmp(&a, &b, sizeof(a)) != 0) std::abort();
    } else if (p_nKind == 6) {
        // Starting at -1 makes a reader that reports success without storing a value fail the
        // range test.
        int32_t n = -1;
        if (ReadPersoHelpPayload(In, &n, &szReason) && (n < 0 || n > 0xFFFFFF)) std::abort();
    } else {
        // Only kind 7 gets here, as the caller passes 3 to 7. The size is tested before
        // p_pData[0], so an accepted empty payload aborts without that byte being read.
        bool b = false;
        if (ReadPersoBoolPayload(In, &b, &szReason) && (p_nSize < 1 || p_pData[0] > 1)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1) return 0;
    // Kinds 0 to 2 are the save record, snapshot block and replicated fields; 3 to 7 are event
    // payloads. A first byte of 13 gives 13 % 8 = 5, the respawn payload.
    const uint8_t nKind = p_pData[0] % 8;
    ++p_pData;
    --p_nSize;
    if (nKind == 0) {
        // The reader is given no length, so a short input must stop here. Bytes beyond the record
        // size are ignored.
        if (p_nSize < kPersoSaveRecordSize) return 0;
        SPersoSaveRecord r;
        if (ReadPersoSaveRecord(p_pData, &r, nullptr)) {
            uint8_t a[kPersoSaveRecordSize];
            WritePersoSaveRecord(r, a);
            if (std::memcmp(a, p_pData, kPersoSaveRecordSize) != 0) std::abort();
        }
    } else if (nKind == 1) {
        if (p_nSize < kPersoSnapshotBlockSize) return 0;
        SPersoSnapshotBlock b;
        if (ReadPersoSnapshotBlock(p_pData, &b, nullptr)) {
            uint8_t a[kPersoSnapshotBlockSize];
            WritePersoSnapshotBlock(b, a);
            // Padding bytes are not kept.
            for (size_t i : {753u, 754u, 755u, 761u, 762u, 763u}) a[i] = p_pData[i];
            // The six padding offsets were just copied from the input and match by construction; a
            // difference at any other offset aborts.
            if (std::memcmp(a, p_pData, kPersoSnapshotBlockSize) != 0) std::abort();
        }
    } else if (nKind >= 3) {
        CheckEventPayload(nKind, p_pData, p_nSize);
    } else {
        QelbrinTest::CMemoryIn In(p_pData, p_nSize);
        SPersoNetFields f;
        const char* szReason = nullptr;
        if (ReadPersoNetFields(In, false, &f, &szReason) && !FiniteFields(f)) std::abort();
    }
    return 0;
}
