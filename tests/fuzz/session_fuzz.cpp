// libFuzzer target: the game connection's handshake readers and the save
// transfer's reader. The first byte picks the reader; the save transfer reader
// takes the rest as a run of object messages (each prefixed by one length byte
// times 64), so that messages split across reads are exercised too; one
// variant reads into the game's ten transfer buffers and applies what arrived.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/handshake_wire.h"
#include "network/save_sync.h"
#include "network/save_sync_data.h"
#include "support/memory_stream.h"

using namespace Network::Handshake;
using QelbrinTest::CMemoryIn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0) return 0;
    const uint8_t* pBody = p_pData + 1;
    const size_t nBody = p_nSize - 1;
    CMemoryIn sIn(pBody, nBody);
    switch (p_pData[0] % 6) {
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
        float f = 0.0f, fAsked = 0.0f;
        ReadClock(sIn, f);
        ReadClockReply(sIn, f, fAsked);
        break;
    }
    case 4: {
        static CSaveSyncData* s_pData = new CSaveSyncData();
        static Saves::SPlayerRecord s_aPlayers[2];
        Network::CSaveSync sSync(false);
        s_pData->Attach(sSync);
        SSaveSyncGame sGame;
        sGame.m_apPlayerRecords[0] = &s_aPlayers[0];
        sGame.m_apPlayerRecords[1] = &s_aPlayers[1];
        s_pData->SetGame(sGame);
        sSync.m_fnSend = [] {};
        size_t nPos = 0;
        for (int nRound = 0; nRound < 64 && nPos < nBody; ++nRound) {
            const size_t nLength = std::min<size_t>(nBody - nPos - 1, static_cast<size_t>(pBody[nPos]) * 64u + 1u);
            CMemoryIn sMessage(pBody + nPos + 1, nLength);
            sSync.ReadFields(sMessage, 0.0f, false);
            nPos += 1 + nLength;
            sSync.Update(true);
        }
        s_pData->ApplyReceived(p_pData[0] & 7, (p_pData[0] >> 3) & 2, (p_pData[0] & 0x40) != 0);
        s_pData->Detach();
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
