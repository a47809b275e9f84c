// libFuzzer target over the player's records: the first byte chooses the
// reader (level-save record, restart-snapshot block, replicated fields),
// the rest is its input. What a reader accepts must write back to the same
// bytes (records) or hold only finite values (fields).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/player/perso_network.h"
#include "game/player/perso_save.h"
#include "support/memory_stream.h"

namespace {

bool FiniteFields(const SPersoNetFields& f)
{
    for (const auto& aRow : f.m_aafRotation)
        for (float v : aRow)
            if (!std::isfinite(v)) return false;
    const SVector3* apVectors[] = {&f.m_vPosition, &f.m_vMoveDirection, &f.m_vVelocity};
    for (const SVector3* p : apVectors)
        if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) return false;
    for (const SPersoNetLayer& l : f.m_aLayers) {
        float t = 0.0f;
        AdvanceReceivedLayerTime(l.m_Current, 1.0e30f, 2.0f, &t);
        if (!std::isfinite(l.m_Current.m_fWeight) || !std::isfinite(l.m_Current.m_fSpeed) || !std::isfinite(t))
            return false;
    }
    return std::isfinite(f.m_fHealthMax) && f.m_fHealthMax > 0.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1) return 0;
    const uint8_t nKind = p_pData[0] % 3;
    ++p_pData;
    --p_nSize;
    if (nKind == 0) {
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
            if (std::memcmp(a, p_pData, kPersoSnapshotBlockSize) != 0) std::abort();
        }
    } else {
        QelbrinTest::CMemoryIn In(p_pData, p_nSize);
        SPersoNetFields f;
        const char* szReason = nullptr;
        if (ReadPersoNetFields(In, false, &f, &szReason) && !FiniteFields(f)) std::abort();
    }
    return 0;
}
