// What the other machine and the level saves hand to the resource stations
// and broken elements:
// the first byte picks the station and the message type (or the save
// record), the rest is the payload. Every station refuses what it cannot
// read and keeps its values finite and within their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/objects/broken_element.h"
#include "game/objects/interactive_element.h"
#include "game/objects/item_stack_generator.h"
#include "game/objects/level_object_services.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/resource_generator.h"
#include "game/objects/water_dynamic_generator.h"
#include "network/network_context.h"
#include "network/network_instance.h"

namespace
{
// The low seven bits of the first byte, modulo the 25 entries, index this table, so 0x1A (26)
// gives entry 1, type 62.
const uint16_t kTypes[] = {59,  62,  63,  64,  120, 121, 122, 130, 131, 160, 161, 169, 170,
                           171, 172, 173, 174, 176, 177, 198, 199, 200, 201, 203, 204};
} // namespace

// Builds a fresh set of stations for each input, hands the same bytes to all of them as a save
// record or a message, then aborts if a value has left its range. The selected type is not matched
// to a station, so each object must also cope with types meant for another. Service hooks and the
// network context persist between inputs, while the instance registry is cleared.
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
    // Each input is a level of its own.
    CNetworkInstance::ClearRegistry();
    // Paired with DestroyInstanceEvent below; the inner block makes the stations go out of scope
    // before that call.
    CreateInstanceEvent();
    {
        const bool bSave = (p_pData[0] & 0x80) != 0;
        const uint16_t nType = kTypes[(p_pData[0] & 0x7F) % (sizeof(kTypes) / sizeof(kTypes[0]))];
        // A one-byte input gives a null payload of length 0, so the readers meet that case too.
        const uint8_t* pPayload = p_nSize > 1 ? p_pData + 1 : nullptr;
        const int32_t nPayload = static_cast<int32_t>(p_nSize - 1);

        CFireWaterGenerator Fire(e_Generator_Fire);
        CWaterDynamicGenerator Well;
        CLightningAccumulator Socket;
        CItemStackGenerator Stacks;
        CInteractiveElement Element;
        // Two points make 0 and 1 the valid indices, hence the -1 to 1 range checked for each slot
        // at the end.
        Stacks.m_avPoints = {{0, 0, 0}, {100, 0, 0}};
        Stacks.SetItemsGeneratorParams(0, 1, 2, 3, 1.0f);
        Well.m_pVisibleInterface = std::make_unique<CWaterDynamicGeneratorVisibleInterface>(-1);
        CBrokenElement Broken;
        Broken.AddNeed(kRepairTokenWater, 3, -1);
        Broken.AddNeed(0, 2, -1);
        Broken.AddNeed(kRepairTokenFuel, 1, -1);
        CInstance_Game* apObjects[] = {&Fire, &Well, &Socket, &Stacks, &Element, &Broken};
        for (CInstance_Game* p : apObjects)
        {
            if (bSave)
                p->Restore(pPayload, static_cast<uint32_t>(nPayload));
            else
                p->OnInstanceMessage(nType, pPayload, nPayload);
        }
        Well.GetWellInterface()->OnInstanceMessage(nType, pPayload, nPayload);
        // The isfinite tests are needed because NaN compares false with both bounds and would pass
        // the range tests alone.
        if (!std::isfinite(Well.m_fWaterLevel) || Well.m_fWaterLevel < 0.0f || Well.m_fWaterLevel > kWellCapacity ||
            !std::isfinite(Socket.m_fCharge) || Socket.m_fCharge < 0.0f || Well.GetWellInterface()->m_nLevel > 3)
            std::abort();
        // Checked before the loop, which uses this count to index m_aNeeds.
        if (Broken.m_nNeedCount < 0 || Broken.m_nNeedCount > kMaxRepairNeeds)
            std::abort();
        for (int32_t i = 0; i < Broken.m_nNeedCount; ++i)
            if (Broken.m_aNeeds[i].m_nAdded < 0 || Broken.m_aNeeds[i].m_nAdded > Broken.m_aNeeds[i].m_nNeeded)
                std::abort();
        for (const SItemStackSlot& s : Stacks.m_aSlots)
            if (s.m_nPoint < -1 || s.m_nPoint > 1 || !std::isfinite(s.m_fTimer))
                std::abort();
        CloseResourceStations();
    }
    DestroyInstanceEvent();
    return 0;
}
