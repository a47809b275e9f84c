// libFuzzer target: the online layer's readers of outside input, the discovery
// datagrams and the lobby messages. The first byte picks the reader. Whatever a
// reader accepts must write back to bytes that read the same again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/online/online_wire.h"

using namespace Online;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0)
        return 0;
    const uint8_t* pBody = p_pData + 1;
    const size_t nBody = p_nSize - 1;
    switch (p_pData[0] % 3)
    {
    case 0:
    {
        SDiscoveryQuery sQuery;
        if (DecodeDiscoveryQuery(pBody, nBody, sQuery))
        {
            const std::vector<uint8_t> aAgain = EncodeDiscoveryQuery(sQuery);
            if (aAgain.size() != nBody || !DecodeDiscoveryQuery(aAgain.data(), aAgain.size(), sQuery))
                __builtin_trap();
        }
        break;
    }
    case 1:
    {
        SDiscoveryReply sReply;
        if (DecodeDiscoveryReply(pBody, nBody, sReply))
        {
            const std::vector<uint8_t> aAgain = EncodeDiscoveryReply(sReply);
            SDiscoveryReply sBack;
            if (!DecodeDiscoveryReply(aAgain.data(), aAgain.size(), sBack) || EncodeDiscoveryReply(sBack) != aAgain)
                __builtin_trap();
        }
        break;
    }
    default:
    {
        SLobbyMessage sMessage;
        if (DecodeLobbyMessage(pBody, nBody, sMessage))
        {
            const std::vector<uint8_t> aAgain = EncodeLobbyMessage(sMessage);
            SLobbyMessage sBack;
            if (!DecodeLobbyMessage(aAgain.data(), aAgain.size(), sBack) || EncodeLobbyMessage(sBack) != aAgain)
                __builtin_trap();
        }
        break;
    }
    }
    return 0;
}
