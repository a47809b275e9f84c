// Snapshot of the machine's dynamic state (little-endian; each separator is
// 8 bytes that the reader skips and the writer leaves at 0).
#include <cstring>

#include "script/script_machine.h"
#include "script/script_opcodes.h"
#include "script/script_report.h"

namespace ZunScript {
namespace {

constexpr uint32_t k_nSeparator = 8;

// Bounds-checked cursor with a sticky failure: after the first read that does not fit, each later
// read returns 0 and the position stays put. Callers can therefore read several fields in a row
// and test Ok() once, but must test it before they trust a value.
class CSnapshotReader {
public:
    CSnapshotReader(const uint8_t* p_pData, uint32_t p_nSize) : m_pData(p_pData), m_nSize(p_nSize) {}
    bool Skip(uint32_t n) {
        // m_nPos never exceeds m_nSize, so the subtraction cannot wrap, whereas m_nPos + n could
        // for a huge n. With size 10 and position 8, a request for 4 bytes is refused because only
        // 2 are left.
        if (!m_bOk || n > m_nSize - m_nPos) return m_bOk = false;
        m_nPos += n;
        return true;
    }
    uint32_t U32() {
        if (!m_bOk || 4 > m_nSize - m_nPos) {
            m_bOk = false;
            return 0;
        }
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint16_t U16() {
        if (!m_bOk || 2 > m_nSize - m_nPos) {
            m_bOk = false;
            return 0;
        }
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += 2;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    bool Ok() const { return m_bOk; }
    uint32_t Pos() const { return m_nPos; }

private:
    const uint8_t* m_pData;
    uint32_t m_nSize;
    uint32_t m_nPos = 0;
    bool m_bOk = true;
};

class CSnapshotWriter {
public:
    void U32(uint32_t v) {
        // Bytes go out lowest first whatever the processor's own order: 0x01020304 is written as
        // 04 03 02 01.
        for (int i = 0; i < 4; ++i) m_aBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U16(uint16_t v) {
        m_aBytes.push_back(static_cast<uint8_t>(v));
        m_aBytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Zero(uint32_t n) { m_aBytes.insert(m_aBytes.end(), n, 0); }
    std::vector<uint8_t> m_aBytes;
};

}  // namespace

// Reads the snapshot twice: first to check every count and index, then to
// apply it, so a bad snapshot changes nothing.
bool CScriptMachine::RestoreState(const uint8_t* p_pData, uint32_t p_nSize) {
    if (!IsBuilt() || !p_pData) return false;
    // The table sizes come from the loaded image and are not stored in the snapshot, so a snapshot
    // can only be read against the image layout it was written with.
    const uint32_t nVars = m_Image.GetVariableCount(), nVols = m_Image.GetVolumeCount();
    const uint32_t nCols = m_Image.GetCollisionCount(), nBlocks = m_Image.GetBlockCount();
    const char* pszFault = nullptr;
    // Each pass walks the same bytes with a fresh reader. Reads must stay outside the bApply tests
    // and changes to the machine inside them, otherwise the passes would drift apart or the
    // checking pass would alter state.
    for (int nPass = 0; nPass < 2; ++nPass) {
        const bool bApply = nPass == 1;
        CSnapshotReader r(p_pData, p_nSize);
        uint32_t nEntries = 0;
        // The timers and entries are added one by one further down, so the old ones have to go
        // first or they would mix with the restored ones.
        if (bApply) {
            m_Delays.Reset();
            m_Durings.Reset();
            ResetEntries();
        }
        r.Skip(2 * k_nSeparator);
        const uint32_t nCounter = r.U32();
        if (bApply) m_nUpdateCounter = nCounter;
        r.Skip(k_nSeparator);
        for (uint32_t i = 0; i < nVars; ++i) {
            const int32_t v = static_cast<int32_t>(r.U32());
            if (bApply) m_aVariables[i] = v;
        }
        // Entry lists of volumes (with a stamp) or collisions.
        auto readObjects = [&](uint32_t p_nCount, bool p_bVolumes) {
            r.Skip(k_nSeparator);
            for (uint32_t i = 0; i < p_nCount && r.Ok(); ++i) {
                // A volume record takes 12 bytes: flags, 2 skipped, stamp, count, 2 skipped. A
                // collision has no stamp and takes 8. A non-zero count is followed by a list
                // length and 8 bytes per entry, so a volume with two entries takes 12 + 4 + 16 =
                // 32 bytes.
                const uint16_t nFlags = r.U16();
                r.Skip(2);
                const uint32_t nStamp = p_bVolumes ? r.U32() : 0;
                const uint16_t nCount = r.U16();
                r.Skip(2);
                int32_t& rHead = p_bVolumes ? m_aVolumes[i].m_nEntryHead : m_aCollisions[i].m_nEntryHead;
                if (bApply) {
                    if (p_bVolumes) {
                        m_aVolumes[i].m_nFlags = nFlags;
                        m_aVolumes[i].m_nStamp = nStamp;
                        m_aVolumes[i].m_nCount = nCount;
                    } else {
                        m_aCollisions[i].m_nFlags = nFlags;
                        m_aCollisions[i].m_nCount = nCount;
                    }
                }
                // No list length is stored for a zero count. WriteState makes the same test, and
                // the two must match or all later fields shift.
                if (nCount == 0) continue;
                const uint32_t n = r.U32();
                // nEntries runs on across volumes and collisions, because both draw from one pool.
                // It never passes the pool size, so the subtraction cannot wrap: with 10 places
                // left, a list of 11 is refused before its loop starts.
                if (n > k_nEntryPoolSize - nEntries) {
                    pszFault = "more entries than the pool holds";
                    return false;
                }
                nEntries += n;
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t nEntity = r.U32(), nEntryFlags = r.U32();
                    if (bApply) m_Entries.Push(rHead, nEntity, nEntryFlags, "ZunScript::RestoreState");
                }
            }
            return r.Ok();
        };
        // Reads one woken value per object, then the length of the touched list and its indexes.
        // Volumes and collisions share this code and differ only in the arrays passed in.
        auto readStamps = [&](std::vector<uint32_t>& p_rWoken, std::vector<uint32_t>& p_rTouched,
                              uint32_t& p_rTouchedCount, uint32_t p_nCount) {
            r.Skip(k_nSeparator);
            for (uint32_t i = 0; i < p_nCount; ++i) {
                const uint32_t v = r.U32();
                if (bApply) p_rWoken[i] = v;
            }
            const uint32_t nTouched = r.U32();
            // With 4 objects, a touched length of 5 or an index of 4 is refused. The second pass
            // relies on this, as it writes into the arrays without further checks.
            if (!r.Ok() || nTouched > p_nCount) {
                pszFault = "touched list larger than its table";
                return false;
            }
            for (uint32_t i = 0; i < nTouched; ++i) {
                const uint32_t v = r.U32();
                if (r.Ok() && v >= p_nCount) {
                    pszFault = "touched index out of its table";
                    return false;
                }
                if (bApply) p_rTouched[i] = v;
            }
            if (bApply) p_rTouchedCount = nTouched;
            return r.Ok();
        };
        auto readTimers = [&](bool p_bDelays) {
            r.Skip(k_nSeparator);
            const uint32_t n = r.U32();
            const CScriptTimerPool& rPool = p_bDelays ? m_Delays : m_Durings;
            if (!r.Ok() || n > rPool.GetCapacity()) {
                pszFault = "more timers than the pool holds";
                return false;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t nOffset = r.U32(), nTime = r.U32();
                // The offset must be the start of an instruction, since a timer leading into the
                // middle of one would have its operands taken for opcodes.
                if (r.Ok() && !m_Image.IsInstructionStart(nOffset)) {
                    pszFault = "timer code offset outside the code";
                    return false;
                }
                if (bApply) {
                    if (p_bDelays) AddDelay(nOffset, nTime);
                    else AddDuring(nOffset, nTime);
                }
            }
            return r.Ok();
        };
        // The && chain follows the order of the file and stops at the first part that fails, so
        // pszFault names the first fault. Moving a term means moving it in WriteState too.
        bool bOk = r.Ok() && readObjects(nVols, true) &&
                   readStamps(m_aVolumeWoken, m_aTouchedVolumes, m_nTouchedVolumes, nVols) &&
                   readObjects(nCols, false) &&
                   readStamps(m_aCollisionWoken, m_aTouchedCollisions, m_nTouchedCollisions, nCols);
        if (bOk) {
            r.Skip(k_nSeparator);
            for (uint32_t i = 0; i < nBlocks; ++i) {
                const uint32_t v = r.U32();
                if (bApply) m_aBlockFlags[i] = v;
            }
            // The list to run, then the collecting list.
            const int anList[2] = {m_nCollecting ^ 1, m_nCollecting};
            // The lists are stored by role and not by index, so the snapshot does not depend on
            // which one was collecting when it was written. If m_nCollecting is 1 here, the first
            // stored list goes to index 0 and the second to index 1.
            for (int nList : anList) {
                const uint32_t n = r.U32();
                // The wake arrays have a fixed size, so a larger count would make the second pass
                // write past their end.
                if (!r.Ok() || n > static_cast<uint32_t>(k_nWakeListSize)) {
                    pszFault = "wake list larger than 1000";
                    bOk = false;
                    break;
                }
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t b = r.U32();
                    if (r.Ok() && b >= nBlocks) {
                        pszFault = "wake list names a block out of the table";
                        bOk = false;
                        break;
                    }
                    if (bApply) m_aanWake[nList][i] = b;
                }
                if (!bOk) break;
                if (bApply) m_anWakeCount[nList] = n;
            }
        }
        // The closing separator must be there as well, which catches a snapshot cut off just after
        // its last timer.
        bOk = bOk && readTimers(true) && readTimers(false) && r.Skip(k_nSeparator) && r.Ok();
        // The second pass repeats the checks on the same bytes, so a refusal comes from the first
        // one, before anything has changed. With no fault named, the data simply ran out.
        if (!bOk) {
            Report("ZunScript::RestoreState: instantane refuse (%s, %u octets)",
                   pszFault ? pszFault : "truncated", p_nSize);
            return false;
        }
    }
    return true;
}

// Writes the fields in exactly the order RestoreState reads them. There are no tags or version to
// resynchronise on, so a field added here must be added there at the same place.
std::vector<uint8_t> CScriptMachine::WriteState() const {
    CSnapshotWriter w;
    w.Zero(2 * k_nSeparator);
    w.U32(m_nUpdateCounter);
    w.Zero(k_nSeparator);
    for (int32_t v : m_aVariables) w.U32(static_cast<uint32_t>(v));
    auto writeEntries = [&](int32_t p_nHead) {
        // Written newest last, since the reader puts each entry at the front.
        std::vector<const SScriptEntry*> aList;
        // The links run from the newest entry to the oldest. The pointers stay good because
        // nothing is added to the pool while writing.
        for (int32_t n = p_nHead; n != k_nNoEntry; n = m_Entries.Get(n).m_nNext) aList.push_back(&m_Entries.Get(n));
        w.U32(static_cast<uint32_t>(aList.size()));
        // Counts down without letting the unsigned index go below 0. A list A, B, C is written as
        // C, B, A, and pushing those to the front in turn gives A, B, C again.
        for (size_t i = aList.size(); i-- > 0;) {
            w.U32(aList[i]->m_nEntity);
            w.U32(aList[i]->m_nFlags);
        }
    };
    w.Zero(k_nSeparator);
    for (const world_volume& v : m_aVolumes) {
        w.U16(v.m_nFlags);
        w.Zero(2);
        w.U32(v.m_nStamp);
        w.U16(v.m_nCount);
        w.Zero(2);
        // The head is followed only for a non-zero count, and the reader expects a list length in
        // just that case.
        if (v.m_nCount != 0) writeEntries(v.m_nEntryHead);
    }
    w.Zero(k_nSeparator);
    for (uint32_t v : m_aVolumeWoken) w.U32(v);
    w.U32(m_nTouchedVolumes);
    // Only the used part of the touched array is written, its length first.
    for (uint32_t i = 0; i < m_nTouchedVolumes; ++i) w.U32(m_aTouchedVolumes[i]);
    w.Zero(k_nSeparator);
    for (const world_collision& c : m_aCollisions) {
        w.U16(c.m_nFlags);
        w.Zero(2);
        w.U16(c.m_nCount);
        w.Zero(2);
        if (c.m_nCount != 0) writeEntries(c.m_nEntryHead);
    }
    w.Zero(k_nSeparator);
    for (uint32_t v : m_aCollisionWoken) w.U32(v);
    w.U32(m_nTouchedCollisions);
    for (uint32_t i = 0; i < m_nTouchedCollisions; ++i) w.U32(m_aTouchedCollisions[i]);
    w.Zero(k_nSeparator);
    for (uint32_t v : m_aBlockFlags) w.U32(v);
    // The list to run goes first and the collecting one second, whatever their indexes are at this
    // moment.
    for (int nList : {m_nCollecting ^ 1, m_nCollecting}) {
        w.U32(m_anWakeCount[nList]);
        for (uint32_t i = 0; i < m_anWakeCount[nList]; ++i) w.U32(m_aanWake[nList][i]);
    }
    // Timers in reverse list order, so that re-inserting them keeps their order.
    for (const CScriptTimerPool* pPool : {&m_Delays, &m_Durings}) {
        std::vector<std::pair<uint32_t, uint32_t>> aTimers;
        // ForEach only walks forward, so the timers are copied into a vector to be written
        // backwards.
        pPool->ForEach([&](uint32_t p_nOffset, uint32_t p_nTime) { aTimers.emplace_back(p_nOffset, p_nTime); });
        w.Zero(k_nSeparator);
        w.U32(static_cast<uint32_t>(aTimers.size()));
        for (size_t i = aTimers.size(); i-- > 0;) {
            w.U32(aTimers[i].first);
            w.U32(aTimers[i].second);
        }
    }
    w.Zero(k_nSeparator);
    return w.m_aBytes;
}

}  // namespace ZunScript
