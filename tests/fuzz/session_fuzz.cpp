// libFuzzer target: the game connection's handshake readers and the save
// transfer's reader. The first byte picks the reader; the save transfer reader
// takes the rest as a run of object messages (each prefixed by one length byte
// times 64), so that messages split across reads are exercised too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/handshake_wire.h"
#include "network/save_sync.h"
#include "support/memory_stream.h"

using namespace Network::Handshake;
using QelbrinTest::CMemoryIn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0) return 0;
    const uint8_t* pBody = p_pData + 1;
    const size_t nBody = p_nSize - 1;
    CMemoryIn sIn(pBody, nBody);
    switch (p_pData[0] % 5) {
    case 0: {
        SHostHello s;
        ReadHostHello(sIn, s);
        break;
    }
    case 1: {
        SPeerHello s;
        ReadPeerHello(sIn, s);
        break;
    }
    case 2: {
        SConfig s;
        ReadGameConfig(sIn, s);
        break;
    }
    case 3: {
        float f = 0.0f;
        ReadClock(sIn, f);
        break;
    }
    default: {
        static std::vector<uint8_t> aEntryA(4096), aEntryB(300);
        Network::CSaveSync sSync(false);
        sSync.Register(0, aEntryA.data(), static_cast<int32_t>(aEntryA.size()));
        sSync.Register(7, aEntryB.data(), static_cast<int32_t>(aEntryB.size()));
        sSync.m_fnSend = [] {};
        size_t nPos = 0;
        for (int nRound = 0; nRound < 64 && nPos < nBody; ++nRound) {
            const size_t nLength = std::min<size_t>(nBody - nPos - 1, static_cast<size_t>(pBody[nPos]) * 64u + 1u);
            CMemoryIn sMessage(pBody + nPos + 1, nLength);
            sSync.ReadFields(sMessage, 0.0f, false);
            nPos += 1 + nLength;
            sSync.Update(true);
            int32_t nId;
            while (sSync.PopReceived(&nId)) {
                if (nId != 0 && nId != 7) __builtin_trap();
            }
        }
        break;
    }
    }
    return 0;
}
