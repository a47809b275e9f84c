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

// One socket and buffer per mode, kept across inputs: each input reopens
// the socket and binds the buffer again (a fresh thread and empty areas).
void Feed(bool p_bDatagram, const uint8_t* p_pData, size_t p_nSize)
{
    static CScriptedSocket s_aSockets[2] = {CScriptedSocket(0), CScriptedSocket(1200)};
    static Network::NetworkBufferIn s_Stream(false);
    static Network::NetworkBufferIn s_Datagram(true);
    CScriptedSocket& rSocket = s_aSockets[p_bDatagram ? 1 : 0];
    Network::NetworkBufferIn& rIn = p_bDatagram ? s_Datagram : s_Stream;
    rSocket.Reopen();
    rIn.Bind(&rSocket);
    // First byte: size of each receive (1 to 256 bytes).
    const size_t nChunk = p_nSize ? static_cast<size_t>(p_pData[0]) + 1 : 1;
    for (size_t nPos = 1; nPos < p_nSize; nPos += nChunk) {
        const size_t nEnd = nPos + nChunk < p_nSize ? nPos + nChunk : p_nSize;
        rSocket.Push(std::vector<uint8_t>(p_pData + nPos, p_pData + nEnd));
    }
    rSocket.WaitDrained(1000);
    std::vector<uint8_t> aPayload;
    for (int nPass = 0; nPass < 1000 && !rIn.NoMessageReady(); ++nPass) {
        rIn.BeginMessage();
        aPayload.resize(rIn.GetMessageSize());
        if (!rIn.IsBad() && !aPayload.empty()) rIn.Read(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
        rIn.EndMessage();
    }
    // The thread ends before the socket is opened again for the next input.
    rIn.StopAndJoin();
    rSocket.Close();
    rSocket.Clear();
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
