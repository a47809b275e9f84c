// Fuzz target of the receive path of the threaded input buffer: the input is
// split into receives and fed to a stream buffer and to a datagram buffer,
// whose messages are then read as the object layer reads them.
#include <cstddef>
#include <cstdint>
#include <lzo/lzo1x.h>
#include <vector>

#include "network/network_buffer_in.h"
#include "support/scripted_socket.h"

namespace {

void Feed(bool p_bDatagram, const uint8_t* p_pData, size_t p_nSize)
{
    CScriptedSocket Socket(p_bDatagram ? 1200 : 0);
    Network::NetworkBufferIn In(p_bDatagram);
    In.Bind(&Socket);
    // First byte: size of each receive (1 to 256 bytes).
    const size_t nChunk = p_nSize ? static_cast<size_t>(p_pData[0]) + 1 : 1;
    for (size_t nPos = 1; nPos < p_nSize; nPos += nChunk) {
        const size_t nEnd = nPos + nChunk < p_nSize ? nPos + nChunk : p_nSize;
        Socket.Push(std::vector<uint8_t>(p_pData + nPos, p_pData + nEnd));
    }
    Socket.WaitDrained(1000);
    std::vector<uint8_t> aPayload;
    for (int nPass = 0; nPass < 1000 && !In.NoMessageReady(); ++nPass) {
        In.BeginMessage();
        aPayload.resize(In.GetMessageSize());
        if (!In.IsBad() && !aPayload.empty()) In.Read(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
        In.EndMessage();
    }
    Socket.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    static const int s_nInit = lzo_init();
    (void)s_nInit;
    Feed(false, p_pData, p_nSize);
    Feed(true, p_pData, p_nSize);
    return 0;
}
