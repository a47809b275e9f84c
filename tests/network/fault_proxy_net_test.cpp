// Faults injected between two sides on 127.0.0.1: a proxy drops, duplicates,
// reorders, truncates and corrupts the datagrams and cuts the stream into
// small segments. The reliable channel still delivers every message once and
// in order; broken datagrams are counted and dropped, and the link stays up.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "network/network_buffer_in.h"
#include "network/network_buffer_out2.h"
#include "network/socket_manager_pc.h"
#include "support/fault_proxy.h"
#include "support/scripted_socket.h"

using namespace Network;

// Sending and receiving share one loop: a pass queues up to 50 messages per channel, flushes, then
// drains both receivers without waiting for a particular message. The payloads carry their
// sequence number, so one comparison on the reliable side catches loss, repeats and disorder. The
// datagram side is checked for content only, since gaps and repeats are expected there.
TEST(FaultProxy, TheReliableChannelDeliversEverythingOnceAndInOrderWhileDatagramsAreMangled)
{
    constexpr uint32_t kLoopback = 0x7F000001u;
    SocketManagerPC Manager;
    Manager.SetBindAddress(kLoopback);
    Manager.Init();

    // Far side: a listening stream socket and a datagram socket.
    Socket Listener(&Manager);
    Socket FarStream(&Manager);
    SocketUDP FarDatagram(&Manager);
    // Port 0 lets the system choose free ports, so the real numbers have to be read back with
    // GetLocalPort before the proxy can be pointed at them.
    ASSERT_TRUE(Listener.Open(0) && Listener.Listen() && FarDatagram.Open(0));

    CFaultProxy::SRates Rates;
    Rates.m_fDrop = 0.05;
    Rates.m_fDuplicate = 0.05;
    Rates.m_fReorder = 0.05;
    Rates.m_fTruncate = 0.05;
    Rates.m_fCorrupt = 0.10;
    CFaultProxy Proxy(Rates, 22);
    ASSERT_TRUE(Proxy.Start(Manager.GetLocalPort(Listener.GetHandle()), Manager.GetLocalPort(FarDatagram.GetHandle())));

    // Near side connects through the proxy.
    Socket NearStream(&Manager);
    SocketUDP NearDatagram(&Manager);
    ASSERT_TRUE(NearStream.Open(0) && NearDatagram.Open(0));
    ASSERT_TRUE(NearStream.Connect(SAddressRecord{"127.0.0.1", Proxy.GetStreamPort()}));
    ASSERT_TRUE(NearDatagram.Connect(SAddressRecord{"127.0.0.1", Proxy.GetDatagramPort()}));
    bool bAccepted = false;
    // Accept is polled because the connection arrives by way of the proxy, some time after Connect
    // returns. With 3000 tries and 1 ms sleeps the wait lasts at least three seconds before the
    // assertion below gives up.
    for (int i = 0; i < 3000 && !bAccepted; ++i) {
        bAccepted = Listener.Accept(FarStream);
        if (!bAccepted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(bAccepted);
    // The far socket is paired with the proxy's far port, not with NearDatagram's own port,
    // because the proxy stands between the two.
    ASSERT_TRUE(FarDatagram.Connect(SAddressRecord{"127.0.0.1", Proxy.GetFarDatagramPort()}));

    NetworkBufferOut2 ReliableOut;
    NetworkBufferOut2 UnreliableOut;
    NetworkBufferIn ReliableIn(false);
    NetworkBufferIn UnreliableIn(true);
    ReliableOut.Bind(&NearStream);
    UnreliableOut.Bind(&NearDatagram);
    ReliableIn.Bind(&FarStream);
    UnreliableIn.Bind(&FarDatagram);

    constexpr uint32_t kCount = 5000;
    std::mt19937 Random(9);
    std::uniform_int_distribution<uint32_t> ReliableSize(4, 2000);
    std::uniform_int_distribution<uint32_t> UnreliableSize(4, 500);
    uint32_t nSent = 0;
    uint32_t nReliable = 0;
    uint32_t nReliableBad = 0;
    uint32_t nUnreliable = 0;
    uint32_t nUnreliableBad = 0;
    std::vector<uint8_t> aPayload;
    // A stalled link ends the loop here instead of hanging the run; nReliable is then short of
    // kCount and the first check after the loop fails.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Good and bad reliable messages both count towards the end, so a bad one does not keep the
    // loop waiting for the deadline.
    while (nReliable + nReliableBad < kCount && std::chrono::steady_clock::now() < Deadline) {
        // At 50 a pass, the 5000 messages are queued in the first 100 passes; later passes only
        // flush and drain. nSent advances after both channels took their message, so the two share
        // a sequence number.
        for (uint32_t i = 0; i < 50 && nSent < kCount; ++i, ++nSent) {
            for (NetworkBufferOut2* pOut : {&ReliableOut, &UnreliableOut}) {
                aPayload = NetTest::Payload(nSent, pOut == &ReliableOut ? ReliableSize(Random) : UnreliableSize(Random));
                pOut->BeginMessage();
                pOut->Write(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
                pOut->EndMessage();
            }
        }
        ReliableOut.Flush();
        UnreliableOut.Flush();
        while (!ReliableIn.NoMessageReady()) {
            ReliableIn.BeginMessage();
            aPayload.resize(ReliableIn.GetMessageSize());
            if (!ReliableIn.IsBad() && !aPayload.empty()) ReliableIn.Read(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
            ReliableIn.EndMessage();
            // nReliable is also the sequence number expected next and moves only on a good
            // message. If message 7 were lost, 8 would be compared with 7 and counted bad, as
            // would all that follow.
            if (ReliableIn.IsBad() || !NetTest::CheckPayload(aPayload) || NetTest::PayloadSequence(aPayload) != nReliable)
                nReliableBad += 1;
            else
                nReliable += 1;
        }
        while (!UnreliableIn.NoMessageReady()) {
            UnreliableIn.BeginMessage();
            aPayload.resize(UnreliableIn.GetMessageSize());
            // The flag is kept before EndMessage because the branch below needs the state of this
            // message.
            const bool bBad = UnreliableIn.IsBad();
            if (!bBad && !aPayload.empty()) UnreliableIn.Read(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
            UnreliableIn.EndMessage();
            if (bBad) {
                nUnreliableBad += 1;
                continue;
            }
            // A corrupt frame that passed its CRC would show here.
            EXPECT_TRUE(NetTest::CheckPayload(aPayload));
            nUnreliable += 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    EXPECT_EQ(nReliable, kCount);
    EXPECT_EQ(nReliableBad, 0u);
    EXPECT_TRUE(NearStream.IsOpen() && FarStream.IsOpen() && NearDatagram.IsOpen() && FarDatagram.IsOpen());
    EXPECT_FALSE(ReliableIn.GetStats().m_bProtocolError);
    const SInputBufferStats Stats = UnreliableIn.GetStats();
    const CFaultProxy::SCounts& rCounts = Proxy.GetCounts();
    // Without at least one truncated or corrupted datagram the run would prove nothing about
    // broken input.
    EXPECT_GT(rCounts.m_nCorrupted.load() + rCounts.m_nTruncated.load(), 0u);
    // Every mangled datagram that reached the buffer was dropped whole or flagged by its CRC.
    EXPECT_GT(Stats.m_nDroppedDatagrams + Stats.m_nBadFrames, 0u);
    // The receiver's own count of bad frames has to equal the number of messages this loop saw
    // flagged.
    EXPECT_EQ(Stats.m_nBadFrames, nUnreliableBad);
    EXPECT_GT(nUnreliable, 0u);
    std::printf("datagrams: %u forwarded, %u dropped, %u duplicated, %u reordered, %u truncated, %u corrupted; "
                "receiver dropped %llu datagrams and %llu bad frames, read %u messages\n",
                rCounts.m_nForwarded.load(), rCounts.m_nDropped.load(), rCounts.m_nDuplicated.load(),
                rCounts.m_nReordered.load(), rCounts.m_nTruncated.load(), rCounts.m_nCorrupted.load(),
                static_cast<unsigned long long>(Stats.m_nDroppedDatagrams),
                static_cast<unsigned long long>(Stats.m_nBadFrames), nUnreliable);

    // The senders are stopped before their sockets close, the receivers are joined after theirs
    // have closed, and the proxy goes last, once both ends are gone.
    ReliableOut.StopAndJoin();
    UnreliableOut.StopAndJoin();
    NearStream.Close();
    NearDatagram.Close();
    FarStream.Close();
    FarDatagram.Close();
    ReliableIn.StopAndJoin();
    UnreliableIn.StopAndJoin();
    Proxy.Stop();
}
