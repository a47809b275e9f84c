// net_link_demo: two processes exchange framed messages over 127.0.0.1.
//
//   net_link_demo --listen [--count N] [--seconds S]
//       Listens on a free stream port and a free datagram port of 127.0.0.1,
//       prints "listening tcp=P udp=Q", accepts one peer and reads what it
//       sends on both channels.
//   net_link_demo --connect 127.0.0.1 --tcp P --udp Q [--count N] [--seconds S]
//       Connects through a connection (its worker thread) and sends N
//       messages of random sizes on each channel.
//
// Both sides print "peer 0 dropped" when the other side goes away, and exit.
// Status lines go to stderr.
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lzo/lzo1x.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "network/base_connection.h"
#include "network/network_buffer_in.h"
#include "network/network_buffer_out2.h"
#include "network/network_frame.h"
#include "network/socket_manager_pc.h"
#include "platform/program_options.h"

using namespace Network;

namespace {

constexpr uint32_t kLoopbackAddress = 0x7F000001u;
// Sent low byte first, so the bytes on the wire read H, E, L, O.
constexpr uint32_t kHelloMagic = 0x4F4C4548u;   // "HELO"
constexpr uint32_t kReliableMaxPayload = 2000;
constexpr uint32_t kUnreliableMaxPayload = 1000;
// Limits what RunConnect queues on each channel between two flushes: the default 20000 messages
// take 200 rounds.
constexpr uint32_t kMessagesPerFrame = 100;

// The attribute makes the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it there on a definition.
void Status(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));
void Status(const char* p_szFormat, ...)
{
    va_list Args;
    va_start(Args, p_szFormat);
    std::vfprintf(stderr, p_szFormat, Args);
    va_end(Args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void SleepMs(int p_nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(p_nMs)); }

// The steady clock does not jump when the system time is changed, so deadlines hold. Only
// differences between two results mean anything.
double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Payload: channel byte, 4-byte sequence number, then bytes that compress well.
std::vector<uint8_t> MakePayload(uint8_t p_nChannel, uint32_t p_nSequence, uint32_t p_nSize)
{
    // Sizes below 5 are raised to 5, the room that the channel byte and the sequence number need.
    std::vector<uint8_t> aPayload(p_nSize < 5 ? 5 : p_nSize);
    aPayload[0] = p_nChannel;
    WriteLE32(aPayload.data() + 1, p_nSequence);
    // The value changes at each multiple of 24, which leaves long runs of equal bytes. For
    // sequence 300, byte 48 is (300 + 2) & 0xFF = 46. Nothing but channel, sequence and size goes
    // in, so the receiver can rebuild the payload.
    for (size_t i = 5; i < aPayload.size(); ++i) aPayload[i] = static_cast<uint8_t>((p_nSequence + i / 24) & 0xFF);
    return aPayload;
}

// Takes the sequence number from the payload, builds the payload that number and size should give,
// and compares every byte. The output is left alone when the size or channel is wrong, but is
// already set when the comparison fails.
bool CheckPayload(const std::vector<uint8_t>& p_aPayload, uint8_t p_nChannel, uint32_t* p_pSequence)
{
    if (p_aPayload.size() < 5 || p_aPayload[0] != p_nChannel) return false;
    *p_pSequence = ReadLE32(p_aPayload.data() + 1);
    return p_aPayload == MakePayload(p_nChannel, *p_pSequence, static_cast<uint32_t>(p_aPayload.size()));
}

void WriteMessage(NetworkBufferOut2& p_rOut, const std::vector<uint8_t>& p_aPayload)
{
    p_rOut.BeginMessage();
    p_rOut.Write(p_aPayload.data(), static_cast<uint32_t>(p_aPayload.size()));
    p_rOut.EndMessage();
}

// Tallies of one channel, filled by Drain. Lost messages are not counted here; they show only as a
// received number below the requested count.
struct SChannelCounts {
    uint32_t m_nReceived = 0;
    uint32_t m_nBad = 0;         // CRC failures and wrong contents
    uint32_t m_nOutOfOrder = 0;
    // Starts at -1 so that sequence 0 counts as in order, and is 64 bits wide so that every 32-bit
    // sequence number fits beside it.
    int64_t m_nLast = -1;
};

// Reads every ready message of an input buffer.
void Drain(NetworkBufferIn& p_rIn, uint8_t p_nChannel, SChannelCounts& p_rCounts)
{
    std::vector<uint8_t> aPayload;
    while (!p_rIn.NoMessageReady()) {
        p_rIn.BeginMessage();
        if (p_rIn.IsBad()) {
            // A bad message is ended like a good one before the loop moves on, but its contents
            // are never read.
            p_rIn.EndMessage();
            p_rCounts.m_nBad += 1;
            continue;
        }
        aPayload.resize(p_rIn.GetMessageSize());
        // An empty message skips the read, then fails the size test in CheckPayload and is counted
        // as bad.
        if (!aPayload.empty()) p_rIn.Read(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
        p_rIn.EndMessage();
        uint32_t nSequence = 0;
        if (!CheckPayload(aPayload, p_nChannel, &nSequence)) {
            p_rCounts.m_nBad += 1;
            continue;
        }
        // Gaps are no fault in the order; only a number not above the previous one is. Arrivals 0,
        // 1, 3, 2 count one. The last number follows the latest arrival, not the highest, so 5, 3,
        // 4 also counts one.
        if (static_cast<int64_t>(nSequence) <= p_rCounts.m_nLast) p_rCounts.m_nOutOfOrder += 1;
        p_rCounts.m_nLast = nSequence;
        p_rCounts.m_nReceived += 1;
    }
}

// Raw bytes per byte on the wire: 3000 raw in 1000 sent gives 3.0. With nothing sent the result is
// 0 instead of a division by zero.
double Ratio(uint64_t p_nRaw, uint64_t p_nSent) { return p_nSent ? static_cast<double>(p_nRaw) / static_cast<double>(p_nSent) : 0.0; }

struct SOptions {
    bool m_bListen = false;
    std::string m_sAddress = "127.0.0.1";
    uint16_t m_nTcpPort = 0;
    uint16_t m_nUdpPort = 0;
    uint32_t m_nCount = 20000;
    double m_fSeconds = 60.0;
};

// Accepts one peer on the stream, learns its datagram port from the hello, then reads both
// channels until the peer goes away or time runs out. Returns 0 only when the peer left, otherwise
// 2.
int RunListen(const SOptions& p_rOptions)
{
    SocketManagerPC& rManager = GetSocketManagerPC();
    Socket Listener;
    Socket Stream;
    SocketUDP Datagram;
    // Port 0 lets the system pick free ports, so the numbers printed below are what the connecting
    // side must be given.
    if (!Listener.Open(0) || !Listener.Listen() || !Datagram.Open(0)) {
        Status("cannot open the listening sockets");
        return 2;
    }
    Status("listening tcp=%u udp=%u", rManager.GetLocalPort(Listener.GetHandle()), rManager.GetLocalPort(Datagram.GetHandle()));

    // One deadline covers both the wait for a peer and the reading loop further down.
    const double fDeadline = Seconds() + p_rOptions.m_fSeconds;
    while (!Listener.Accept(Stream)) {
        if (Seconds() > fDeadline) {
            Status("no peer came");
            return 2;
        }
        SleepMs(2);
    }
    uint32_t nPeerAddress = 0;
    // The address of the stream's peer is kept to recognise the hello, which arrives on a
    // different socket.
    rManager.GetRemote(Stream.GetHandle(), &nPeerAddress, nullptr);
    Listener.Close();
    Status("accepted");

    // The peer's first datagram names its datagram port; from then on only it is heard.
    uint16_t nPeerPort = 0;
    // The hello has its own limit of five seconds, counted from the accept and independent of the
    // main deadline.
    const double fHelloDeadline = Seconds() + 5.0;
    while (nPeerPort == 0) {
        if (Seconds() > fHelloDeadline) {
            Status("no hello datagram");
            return 2;
        }
        if (!rManager.WaitReadable(Datagram.GetHandle(), 10)) continue;
        uint8_t aHello[16] = {};
        uint32_t nFrom = 0;
        uint16_t nFromPort = 0;
        const int32_t nRead = Datagram.ReceiveFrom(&nFrom, &nFromPort, aHello, sizeof(aHello));
        // A hello must be exactly 4 bytes, carry the magic and come from the stream peer's
        // address. The 16-byte buffer lets a longer datagram show up as longer than 4. Anything
        // else is dropped and the wait goes on.
        if (nRead == 4 && ReadLE32(aHello) == kHelloMagic && nFrom == nPeerAddress) nPeerPort = nFromPort;
    }
    // The datagram socket is connected: datagrams from anyone else are filtered out.
    rManager.ConnectIp(Datagram.GetHandle(), nPeerAddress, nPeerPort);

    NetworkBufferOut2 StreamOut;
    NetworkBufferIn StreamIn(false);
    NetworkBufferOut2 DatagramOut;
    NetworkBufferIn DatagramIn(true);
    // The buffers are bound only now because the hello is a bare datagram, not a framed message,
    // and had to be read directly from the socket.
    StreamOut.Bind(&Stream);
    StreamIn.Bind(&Stream);
    DatagramOut.Bind(&Datagram);
    DatagramIn.Bind(&Datagram);

    SChannelCounts Reliable;
    SChannelCounts Unreliable;
    bool bReported = false;
    int nResult = 2;
    while (Seconds() < fDeadline) {
        Drain(StreamIn, 0, Reliable);
        Drain(DatagramIn, 1, Unreliable);
        // Bad messages count towards the target too, so 19998 good and 2 bad of 20000 still bring
        // the report. Only the reliable channel decides, since datagrams may get lost.
        if (!bReported && Reliable.m_nReceived + Reliable.m_nBad >= p_rOptions.m_nCount) {
            SleepMs(50);   // the last datagrams
            Drain(DatagramIn, 1, Unreliable);
            const SInputBufferStats S0 = StreamIn.GetStats();
            const SInputBufferStats S1 = DatagramIn.GetStats();
            Status("received reliable %u/%u in order %s, unreliable %u/%u, crc failures %u, dropped datagrams %" PRIu64
                   ", compression ratio %.2f",
                   Reliable.m_nReceived, p_rOptions.m_nCount, Reliable.m_nOutOfOrder == 0 ? "yes" : "no",
                   Unreliable.m_nReceived, p_rOptions.m_nCount, Reliable.m_nBad + Unreliable.m_nBad,
                   S1.m_nDroppedDatagrams,
                   Ratio(S0.m_nDecompressedBytes + S1.m_nDecompressedBytes, S0.m_nReceivedBytes + S1.m_nReceivedBytes));
            bReported = true;
        }
        // Either socket being closed means the peer has gone, which is the normal end of a run.
        // Reaching the count alone does not end the loop.
        if (!Stream.IsOpen() || !Datagram.IsOpen()) {
            if (StreamIn.GetStats().m_bProtocolError) Status("connection closed: protocol error");
            Status("peer 0 dropped");
            nResult = 0;
            break;
        }
        SleepMs(1);
    }
    if (nResult != 0) Status("time is up");
    // Outputs stop while their sockets are still open, and the inputs are joined after the sockets
    // are closed. All four are done before the local sockets they are bound to go out of scope.
    StreamOut.StopAndJoin();
    DatagramOut.StopAndJoin();
    Stream.Close();
    Datagram.Close();
    StreamIn.StopAndJoin();
    DatagramIn.StopAndJoin();
    return nResult;
}

// Turns connection events into flags that the loops in RunConnect test after their calls to
// Update.
class CDemoConnection : public BaseConnection {
public:
    CDemoConnection() : BaseConnection(1) {}
    void OnPeerConnected(int32_t p_nPeer) override
    {
        uint8_t aHello[4];
        WriteLE32(aHello, kHelloMagic);
        // Goes straight to the socket, bypassing the output buffer, because RunListen expects
        // these 4 bytes without framing.
        GetDatagramSocket(p_nPeer)->Send(aHello, sizeof(aHello));
        Status("connected");
        // Set after the hello is sent: RunConnect writes no message until it sees this flag, so
        // the hello goes out first.
        m_bConnected = true;
    }
    void OnDisconnected() override {}
    void OnClosed() override {}
    void OnPeerAccepted(int32_t) override {}
    void OnPeerDisconnected(int32_t p_nPeer) override
    {
        if (GetInput(p_nPeer, 0)->GetStats().m_bProtocolError) Status("connection closed: protocol error");
        Status("peer %d dropped", p_nPeer);
        m_bDropped = true;
    }
    void OnUpdate() override {}
    void OnConnectFailed(int32_t p_nPeer) override
    {
        Status("connect of peer %d failed", p_nPeer);
        m_bFailed = true;
    }

    bool m_bConnected = false;
    bool m_bDropped = false;
    bool m_bFailed = false;
};

// Waits for the connection, then queues messages in rounds, flushing and updating after each. Once
// everything is sent it keeps going until the peer drops, which gives 0; a failure or the deadline
// gives 2.
int RunConnect(const SOptions& p_rOptions)
{
    CDemoConnection Connection;
    if (!Connection.Connect(p_rOptions.m_sAddress.c_str(), p_rOptions.m_nTcpPort, 0, 0, p_rOptions.m_nUdpPort)) {
        Status("no free peer slot");
        return 2;
    }
    const double fDeadline = Seconds() + p_rOptions.m_fSeconds;
    // Update has to be called here as well, since the flags tested in this loop are set by the
    // connection's callbacks.
    while (!Connection.m_bConnected) {
        Connection.Update();
        if (Connection.m_bFailed || Seconds() > fDeadline) return 2;
        SleepMs(1);
    }

    // Channel 0 is the reliable stream and 1 the datagrams. The same numbers go into each
    // payload's first byte and are what RunListen passes to Drain.
    NetworkBufferOut2& rReliable = *Connection.GetOutput(0, 0);
    NetworkBufferOut2& rUnreliable = *Connection.GetOutput(0, 1);
    // The fixed seed repeats the same sizes on every run with the same standard library.
    std::mt19937 Random(2222);
    std::uniform_int_distribution<uint32_t> ReliableSize(5, kReliableMaxPayload);
    std::uniform_int_distribution<uint32_t> UnreliableSize(5, kUnreliableMaxPayload);
    uint32_t nSent = 0;
    bool bReported = false;
    while (Seconds() < fDeadline && !Connection.m_bDropped) {
        // Both counters advance together, so a count of 250 goes out as 100, 100 and 50.
        for (uint32_t i = 0; i < kMessagesPerFrame && nSent < p_rOptions.m_nCount; ++i, ++nSent) {
            WriteMessage(rReliable, MakePayload(0, nSent, ReliableSize(Random)));
            WriteMessage(rUnreliable, MakePayload(1, nSent, UnreliableSize(Random)));
        }
        rReliable.Flush();
        rUnreliable.Flush();
        // Reports once, when all messages are queued and the reliable output has an empty page and
        // is idle; earlier, its sent bytes would lack the tail.
        if (nSent >= p_rOptions.m_nCount && !bReported && rReliable.GetPageFill() == 0 && !rReliable.IsBusy()) {
            const SOutputBufferStats S0 = rReliable.GetStats();
            const SOutputBufferStats S1 = rUnreliable.GetStats();
            Status("sent %u reliable and %u unreliable messages, refused %" PRIu64 ", compression ratio %.2f", nSent,
                   nSent, S0.m_nRefused + S1.m_nRefused, Ratio(S0.m_nRawBytes + S1.m_nRawBytes, S0.m_nSentBytes + S1.m_nSentBytes));
            bReported = true;
        }
        Connection.Update();
        SleepMs(1);
    }
    return Connection.m_bDropped ? 0 : 2;
}

// Returns false for an unknown option, and also for one whose value is missing, since it then
// matches no branch.
bool ParseOptions(int argc, char** argv, SOptions* p_pOptions)
{
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (sArg == "--listen") {
            p_pOptions->m_bListen = true;
        } else if (sArg == "--connect" && bHasValue) {
            p_pOptions->m_sAddress = argv[++i];
        } else if (sArg == "--tcp" && bHasValue) {
            // Text without digits parses as 0, which the final check refuses on the connecting
            // side.
            p_pOptions->m_nTcpPort = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (sArg == "--udp" && bHasValue) {
            p_pOptions->m_nUdpPort = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (sArg == "--count" && bHasValue) {
            p_pOptions->m_nCount = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (sArg == "--seconds" && bHasValue) {
            p_pOptions->m_fSeconds = std::strtod(argv[++i], nullptr);
        } else {
            return false;
        }
    }
    // Loopback only: this demo never talks to another machine.
    return p_pOptions->m_sAddress == "127.0.0.1" && (p_pOptions->m_bListen || (p_pOptions->m_nTcpPort && p_pOptions->m_nUdpPort));
}

}  // namespace

const char* const kUsage =
    "usage: net_link_demo --listen [--count N] [--seconds S]\n"
    "       net_link_demo --connect 127.0.0.1 --tcp PORT --udp PORT [--count N] [--seconds S]\n"
    "       net_link_demo --help | --version\n";

int main(int argc, char** argv)
{
    const int nAnswer = HandleHelpAndVersion(argc, argv, "net_link_demo", kUsage);
    if (nAnswer >= 0) return nAnswer;
    SOptions Options;
    if (!ParseOptions(argc, argv, &Options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // LZO requires this call to succeed before its other functions are used.
    if (lzo_init() != LZO_E_OK) return 2;
    SocketManagerPC& rManager = GetSocketManagerPC();
    // The loopback address is set before Init and before any socket is opened.
    rManager.SetBindAddress(kLoopbackAddress);
    rManager.Init();
    SelectSocketManager(e_SocketManagerPC);
    // With both modes on the command line, listening wins.
    const int nResult = Options.m_bListen ? RunListen(Options) : RunConnect(Options);
    // Sockets, buffers and the connection are locals of the two run functions, so they are gone
    // before the manager shuts down.
    rManager.Shutdown();
    return nResult;
}
