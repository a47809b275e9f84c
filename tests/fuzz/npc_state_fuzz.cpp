// libFuzzer target over an NPC's replicated movement state as the peer sends
// it: the input is one object message's fields. What the replica accepts must
// leave it with finite values after a few frames of interpolation.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/npc/character_message.h"
#include "game/npc/npc_base.h"
#include "support/memory_stream.h"

namespace {

class CFuzzNpc : public CInstance_Npc {
public:
    CFuzzNpc()
    {
        Init();
        Restart();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    static CFuzzNpc* s_pNpc = new CFuzzNpc();
    QelbrinTest::CMemoryIn oIn(p_pData, p_nSize);
    const bool bFirst = p_nSize > 0 && (p_pData[0] & 1) != 0;
    if (s_pNpc->ReadFields(oIn, 0.0f, bFirst)) {
        for (int i = 0; i < 3; ++i) s_pNpc->Interpolate(1.0f / 60.0f);
        const SVector3& v = s_pNpc->m_vPosition;
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) std::abort();
        for (const auto& aRow : s_pNpc->m_aafRotation)
            for (float f : aRow)
                if (!std::isfinite(f)) std::abort();
    }
    return 0;
}
