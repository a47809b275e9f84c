// libFuzzer target over a generic NPC's life events, the history of its
// states, the hit and short-pair payloads, the effect payloads (point and
// value, decal, arrow, the int pair of the camera shake and the attached item) and the zombies' payload records as
// the peer sends them (the walker's armour pair among them), and the segment
// record of a directed effect: the first byte picks the
// reader, the rest is the message. What a reader accepts must be finite and
// in range, and write back to the same bytes; what it refuses leaves its
// output untouched.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/npc/generic_npc_events.h"
#include "game/npc/generic_npc_messages.h"
#include "game/npc/generic_npc_visible.h"
#include "game/npc/zombie_payloads.h"
#include "support/memory_stream.h"

namespace
{
// The bound is inclusive, so a component of exactly 1e6 passes, while NaN or an infinity in any
// component fails.
bool InRange(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= 1e6f &&
           std::fabs(v.y) <= 1e6f && std::fabs(v.z) <= 1e6f;
}
// -1 is the one negative value let through; otherwise the id must fit in 24 bits, 0 to 16777215.
bool ValidId(int32_t n) { return n == -1 || (n >= 0 && n <= 0xFFFFFF); }

// Compares packed bytes instead of fields, so one template serves any payload type that has
// GetDataSize, Pack and UnpackChecked.
template <typename T> void CheckPayload(const uint8_t* p_pData, size_t p_nSize)
{
    T Payload;
    std::vector<uint8_t> aBefore(Payload.GetDataSize());
    Payload.Pack(aBefore.data(), static_cast<uint32_t>(aBefore.size()));
    const bool bAccepted = Payload.UnpackChecked(p_pData, static_cast<uint32_t>(p_nSize));
    std::vector<uint8_t> aAfter(Payload.GetDataSize());
    Payload.Pack(aAfter.data(), static_cast<uint32_t>(aAfter.size()));
    // A refusal halfway through must not leave the earlier fields changed: the payload has to pack
    // as it did when freshly constructed.
    if (!bAccepted && aAfter != aBefore)
        std::abort();
    // The size is compared first, which keeps memcmp inside both buffers and also makes accepting
    // a message with surplus bytes a failure.
    if (bAccepted && (p_nSize != aAfter.size() || std::memcmp(aAfter.data(), p_pData, p_nSize) != 0))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0)
        return 0;
    // Kinds run from 0 to 16. Kind 4 has no branch of its own and ends in the last else: a first
    // byte of 21 gives 21 % 17 = 4, the short pair.
    const uint8_t nKind = p_pData[0] % 17;
    // With a one-byte input this points just past the end and nBody is 0, so the readers must go
    // by the size before touching the pointer.
    const uint8_t* pBody = p_pData + 1;
    const size_t nBody = p_nSize - 1;
    QelbrinTest::CMemoryIn oIn(pBody, nBody);
    const char* szReason = nullptr;
    if (nKind == 0)
    {
        Network::SNpcAppearFields f;
        // A marker set before the read: if it is gone after a refusal, the reader wrote to its
        // output too early.
        f.m_nRelated = 12345;
        if (!Network::ReadNpcAppearFields(oIn, &f, &szReason))
        {
            if (f.m_nRelated != 12345 || szReason == nullptr)
                std::abort();
            return 0;
        }
        if (!InRange(f.m_vPoint) || !ValidId(f.m_nRelated))
            std::abort();
        QelbrinTest::CMemoryOut oOut;
        Network::WriteNpcAppearFields(oOut, f);
        QelbrinTest::CMemoryIn oBack(oOut.m_aBytes);
        Network::SNpcAppearFields g;
        // The point is compared by its bytes, so even a zero that changed sign counts as a
        // difference.
        if (!Network::ReadNpcAppearFields(oBack, &g, nullptr) || std::memcmp(&g.m_vPoint, &f.m_vPoint, 12) != 0 ||
            g.m_nRelated != f.m_nRelated || g.m_bFlag != f.m_bFlag)
            std::abort();
    }
    else if (nKind == 1 || nKind == 2)
    {
        // The flag chooses the form of the record: the killer is checked in both, the impulse only
        // without a style, the style only with one.
        const bool bStyle = nKind == 2;
        Network::SNpcDeadFields f;
        f.m_nKiller = 54321;
        if (!Network::ReadNpcDeadFields(oIn, &f, bStyle, &szReason))
        {
            if (f.m_nKiller != 54321 || szReason == nullptr)
                std::abort();
            return 0;
        }
        if (!ValidId(f.m_nKiller) || (!bStyle && !InRange(f.m_vImpulse)) ||
            (bStyle && (f.m_nDeathStyle < 0 || f.m_nDeathStyle >= Network::kNpcDeathStyleCount)))
            std::abort();
    }
    else if (nKind == 3)
        CheckPayload<SHitMessage>(pBody, nBody);
    else if (nKind == 5)
    {
        Network::SNpcStateHistory h;
        h.m_nSequence = 777;
        if (!Network::ReadNpcStateHistory(oIn, &h, &szReason))
        {
            if (h.m_nSequence != 777 || szReason == nullptr)
                std::abort();
            return 0;
        }
        // The sequence may not be below the count: 2 with a count of 3 aborts. The count's bounds
        // must hold before the loop below uses it to index m_anStates.
        if (h.m_nSequence < h.m_nCount || h.m_nCount < 0 || h.m_nCount > Network::kNpcStateHistorySent)
            std::abort();
        for (int32_t i = 0; i < h.m_nCount; ++i)
            if (h.m_anStates[i] < 0 || h.m_anStates[i] > Network::kNpcHighestState)
                std::abort();
        // Written as a negated <= so that NaN aborts too; a plain > would let it pass.
        if (!(std::fabs(h.m_fHealth) <= 1.0e6f))
            std::abort();
        QelbrinTest::CMemoryOut oOut;
        Network::WriteNpcStateHistory(oOut, h);
        QelbrinTest::CMemoryIn oBack(oOut.m_aBytes);
        Network::SNpcStateHistory g;
        // The whole state array is compared, entries past the count included. Comparing health
        // with != works because NaN was ruled out above.
        if (!Network::ReadNpcStateHistory(oBack, &g, nullptr) || g.m_nSequence != h.m_nSequence ||
            g.m_nCount != h.m_nCount || std::memcmp(g.m_anStates, h.m_anStates, sizeof(g.m_anStates)) != 0 ||
            g.m_fHealth != h.m_fHealth)
            std::abort();
    }
    else if (nKind == 6)
        CheckPayload<SPointMsg>(pBody, nBody);
    else if (nKind == 7)
        CheckPayload<SBytePointMsg>(pBody, nBody);
    else if (nKind == 8)
        CheckPayload<SIntShortMsg>(pBody, nBody);
    else if (nKind == 9)
        CheckPayload<SShortFloatMsg>(pBody, nBody);
    else if (nKind == 10)
        CheckPayload<SFinishMoveMsg>(pBody, nBody);
    else if (nKind == 11)
        CheckPayload<SNpcPointValueMsg>(pBody, nBody);
    else if (nKind == 12)
        CheckPayload<SNetMsgDecal>(pBody, nBody);
    else if (nKind == 13)
        CheckPayload<SNetMsgArrow>(pBody, nBody);
    else if (nKind == 14)
        CheckPayload<SNetMsgBytePair>(pBody, nBody);
    else if (nKind == 15)
        CheckPayload<SNpcIntPairMsg>(pBody, nBody);
    else if (nKind == 16)
    {
        // Distinct starting values, so that a refused record which overwrote or swapped the
        // checked components shows up.
        SVector3 vAt = {1, 2, 3}, vDirection = {4, 5, 6};
        int16_t nId = 77;
        if (!ReadDirectedFxRecord(pBody, static_cast<int32_t>(nBody), &vAt, &vDirection, &nId))
        {
            if (vAt.x != 1 || vAt.z != 3 || vDirection.x != 4 || vDirection.z != 6 || nId != 77)
                std::abort();
            return 0;
        }
        const float fLength = std::sqrt(vDirection.x * vDirection.x + vDirection.y * vDirection.y +
                                        vDirection.z * vDirection.z);
        // An accepted direction must have unit length to within 0.001: (0.6, 0.8, 0) passes, a
        // zero vector aborts, and so does NaN through the negated test.
        if (!InRange(vAt) || !(std::fabs(fLength - 1.0f) < 1e-3f))
            std::abort();
    }
    else
        CheckPayload<SShortPairMsg>(pBody, nBody);
    return 0;
}
