// Instance-message payloads as the other machine sends them: the first byte
// picks the message type, the rest is the payload. Every shared shape reads
// it field by field (a size that differs is refused and leaves the fields),
// an accepted payload packs back to the same bytes, and the visible
// interface's receive side takes it without a world.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/objects/instance_game.h"
#include "game/objects/instance_game_visible.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "network/network_context.h"
#include "network/network_instance.h"

namespace
{
template <typename T> void CheckShape(const uint8_t* p_pData, size_t p_nSize)
{
    T Payload;
    T Untouched;
    std::vector<uint8_t> aBefore(Payload.GetDataSize());
    Payload.Pack(aBefore.data(), static_cast<uint32_t>(aBefore.size()));
    if (!ReadInstancePayload(Payload, p_pData, static_cast<int32_t>(p_nSize)))
    {
        // Refused: every field kept its value.
        std::vector<uint8_t> aAfter(Payload.GetDataSize());
        Payload.Pack(aAfter.data(), static_cast<uint32_t>(aAfter.size()));
        if (aAfter != aBefore)
            std::abort();
        return;
    }
    std::vector<uint8_t> aPacked(Payload.GetDataSize());
    if (Payload.Pack(aPacked.data(), static_cast<uint32_t>(aPacked.size())) != static_cast<int32_t>(p_nSize) ||
        std::memcmp(aPacked.data(), p_pData, p_nSize) != 0)
        std::abort();
}

const uint16_t kTypes[] = {1, 2, 3, 5, 6, 8, 11, 52, 57, 125, 127, 129, 194, 195, 196, 197, 198};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0)
        return 0;
    static bool s_bReady = false;
    if (!s_bReady)
    {
        SLevelObjectServices& s = GetLevelObjectServices();
        s.m_fnReport = [](const std::string&) {};
        s.m_fnPlaySound = [](const SGameSoundRequest&) {};
        s.m_fnFootDust = [](CInstance_Game&, int32_t) {};
        s_bReady = true;
    }
    const uint16_t nType = kTypes[p_pData[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const uint8_t* pPayload = p_nSize > 1 ? p_pData + 1 : nullptr;
    const size_t nPayload = p_nSize - 1;

    CheckShape<SNetMsgDamage>(pPayload, nPayload);
    CheckShape<SNetMsgSound>(pPayload, nPayload);
    CheckShape<SNetMsgSoundAtPos>(pPayload, nPayload);
    CheckShape<SNetMsgAddGameplayElement>(pPayload, nPayload);
    CheckShape<SNetMsgInt32>(pPayload, nPayload);
    CheckShape<SNetMsgIntPair>(pPayload, nPayload);
    CheckShape<SNetMsgIntFloatByte>(pPayload, nPayload);
    CheckShape<SNetMsgIntIntByteInt>(pPayload, nPayload);
    CheckShape<SNetMsgByte>(pPayload, nPayload);
    CheckShape<SNetMsgPointShort>(pPayload, nPayload);
    CheckShape<SNetMsgTwoPointsShort>(pPayload, nPayload);
    CheckShape<SNetMsgBoomerangLaunch>(pPayload, nPayload);

    // The receive side, with and without an owner.
    static Network::CNetworkContext s_Context;
    Network::CScopedContext Scope(&s_Context);
    static CInstance_Game* s_pOwner = new CInstance_Game(true);
    // Each input is a level of its own: its instance references start again.
    CNetworkInstance::ClearRegistry();
    CInstance_Game_VisibleInterface Interface(-1);
    Interface.OnInstanceMessage(nType, pPayload, static_cast<int32_t>(nPayload));
    Interface.SetOwnerOverride(s_pOwner);
    Interface.OnInstanceMessage(nType, pPayload, static_cast<int32_t>(nPayload));
    return 0;
}
