// What the other machine and the level saves hand to the placed objects: the
// first byte picks the object and the message (or the save record), the rest
// is the payload. A herb answers only a game object of the world; a blocking
// way's record is refused whole unless its flags are flags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/objects/blocking_way.h"
#include "game/objects/herb.h"
#include "game/objects/level_object_services.h"
#include "network/network_context.h"
#include "network/network_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0)
        return 0;
    static bool s_bReady = false;
    if (!s_bReady)
    {
        SLevelObjectServices& s = GetLevelObjectServices();
        s.m_fnReport = [](const std::string&) {};
        s.m_fnIsHostOrOffline = [] { return true; };
        s_bReady = true;
    }
    static Network::CNetworkContext s_Context;
    Network::CScopedContext Scope(&s_Context);
    CNetworkInstance::ClearRegistry();
    CreateInstanceEvent();
    {
        const uint8_t* pPayload = p_nSize > 1 ? p_pData + 1 : nullptr;
        const uint32_t nPayload = static_cast<uint32_t>(p_nSize - 1);
        CHerb Herb;
        CBlockingWay Way;
        switch (p_pData[0] % 4)
        {
        case 0:
            Herb.OnInstanceMessage(kHerbQueryMessage, pPayload, static_cast<int32_t>(nPayload));
            break;
        case 1:
            Herb.Restore(pPayload, nPayload);
            break;
        case 2:
            if (Way.Restore(pPayload, nPayload) != 0 && (Way.m_bOpened ? 1 : 0) != pPayload[0])
                std::abort();
            break;
        default:
        {
            uint8_t ab[kBlockingWaySaveSize] = {};
            if (Way.Restore(pPayload, nPayload) != 0 && Way.Save(ab, sizeof(ab)) != kBlockingWaySaveSize)
                std::abort();
        }
        }
    }
    DestroyInstanceEvent();
    return 0;
}
