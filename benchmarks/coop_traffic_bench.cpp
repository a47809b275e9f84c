// Co-op traffic: the bytes each machine puts on the wire per second with two
// players moving (each replicated by its own machine: pose, velocity,
// animation layers and visible state, with their events registered) and 30
// NPCs in view replicated by the host, over the real replication code and
// the loopback streams. Each frame's bytes of each channel are counted as
// written (framing included) and as the socket buffers send them (one LZO1X-1
// batch with its 4-byte header). The argument is the game's send interval in
// milliseconds: 50 is the floor its adaptive interval settles on, 250 where
// it starts. Goal: at most 8 KB/s per peer on the wire. The host's written
// bytes are also counted by the class of the object each message carries.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/npc/character_message.h"
#include "game/npc/npc_base.h"
#include "game/player/perso_network.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "support/network_loopback.h"
#include "support/perso_world_fake.h"

namespace
{
constexpr int32_t kCoopNpcCount = 30;

// An NPC of the host, running round a circle 800 units wide at 400 units a
// second (turning half a radian a second) as the game's NPCs move: its
// heading along the way it goes, its speed the one it goes at, its body
// facing its heading. The framework's own network part writes it.
class CTrafficNpc final : public CInstance_Npc
{
  public:
    static constexpr float kRadius = 800.0f, kTurnRate = 0.5f;
    void Move(float p_fAngle)
    {
        m_vPosition = {std::cos(p_fAngle) * kRadius, 0.0f, std::sin(p_fAngle) * kRadius};
        m_Tuning.m_fWalkSpeed = kRadius * kTurnRate;
        m_Mover.SetHeading(p_fAngle + 1.5707964f, true);
        UpdateOrientationFromMover();
        m_bOnGround = true;
        m_bOutOfPlay = false;
        m_bHasDataToSend = true;
    }
};

// The client's slot of a host NPC: takes the message and keeps nothing.
class CNpcSlot final : public Network::NetworkObject
{
  public:
    CNpcSlot() : NetworkObject(true, Network::kPeerHost) {}
    int32_t GetChannel() override { return 1; }
    bool HasDataToSend() override { return false; }
    bool WantsFirstUpdate() override { return false; }
    const char* GetClassName() override { return "CInstance_Npc"; }
    bool ReadFields(Network::INetworkBufferIn&, float, bool) override { return true; }
};

// The bytes waiting in a pipe, message by message, added to their object
// class (framing and object header included).
void CountByClass(Network::CNetworkContext& p_rContext, const Network::CLoopbackPipe& p_rPipe,
                  std::map<std::string, uint64_t>& p_rBytes)
{
    const uint8_t* p = p_rPipe.Peek();
    size_t nLeft = p_rPipe.Available();
    while (nLeft >= Network::kFrameHeaderSize + 2)
    {
        uint32_t nLength = 0;
        std::memcpy(&nLength, p, 4);
        const size_t nFrame = Network::kFrameHeaderSize + nLength;
        if (nFrame > nLeft)
            break;
        uint16_t nIndex = 0;
        std::memcpy(&nIndex, p + Network::kFrameHeaderSize, 2);
        const Network::SObjectEntry* pEntry = Network::GetObjectEntry(p_rContext, nIndex);
        p_rBytes[pEntry != nullptr && pEntry->m_pObject != nullptr ? pEntry->m_pObject->GetClassName() : "?"] += nFrame;
        p += nFrame;
        nLeft -= nFrame;
    }
}

std::unique_ptr<CPersonnage> MakePlayer(Network::CNetworkContext& p_rContext, int32_t p_nIndex, int16_t p_nOwner)
{
    Network::CScopedContext Scope(&p_rContext);
    auto p = std::make_unique<CPersonnage>(kPersonnageKind);
    p->InitPlayer(p_nIndex);
    p->SetNetworkOwner(p_nOwner);
    return p;
}

void BM_CoopTraffic(benchmark::State& p_rState)
{
    ResetCharacterLists();
    CFakePersoWorld World;
    World.m_fStep = CNetLoopback::kFrameTime;
    World.m_nPlayers = 2;
    SetPersoWorld(&World);
    {
        CNetLoopback Net;
        const float fInterval = static_cast<float>(p_rState.range(0)) / 1000.0f;
        for (Network::CNetworkContext* pContext : {&Net.m_Host, &Net.m_Client})
        {
            Network::CScopedContext Scope(pContext);
            Network::SetUpdateDelta(fInterval);
        }
        // Both machines register the host's player first, then the client's.
        std::unique_ptr<CPersonnage> pHostPlayer = MakePlayer(Net.m_Host, 0, Network::kPeerHost);
        std::unique_ptr<CPersonnage> pHostReplica = MakePlayer(Net.m_Host, 1, Network::kPeerClient);
        std::unique_ptr<CPersonnage> pClientReplica = MakePlayer(Net.m_Client, 1, Network::kPeerHost);
        std::unique_ptr<CPersonnage> pClientPlayer = MakePlayer(Net.m_Client, 0, Network::kPeerClient);
        std::vector<std::unique_ptr<CTrafficNpc>> apNpcs;
        std::vector<std::unique_ptr<CNpcSlot>> apSlots;
        {
            Network::CScopedContext Scope(&Net.m_Host);
            for (int32_t i = 0; i < kCoopNpcCount; ++i)
                apNpcs.push_back(std::make_unique<CTrafficNpc>());
        }
        {
            Network::CScopedContext Scope(&Net.m_Client);
            for (int32_t i = 0; i < kCoopNpcCount; ++i)
                apSlots.push_back(std::make_unique<CNpcSlot>());
        }
        Net.StartGame();
        int64_t nFrames = 0;
        uint64_t nHostBytes = 0, nClientBytes = 0, nHostWire = 0, nClientWire = 0;
        std::vector<uint8_t> aWork(LZO1X_1_MEM_COMPRESS), aPacked;
        std::map<std::string, uint64_t> aHostByClass;
        auto Pending = [&](int16_t p_nPeer, uint64_t* p_pWire)
        {
            size_t n = 0;
            for (int32_t nChannel : {0, 1})
            {
                const Network::CLoopbackPipe& rPipe = Net.m_Link.GetPipe(p_nPeer, nChannel);
                if (rPipe.Available() == 0)
                    continue;
                if (p_nPeer == Network::kPeerHost)
                    CountByClass(Net.m_Host, rPipe, aHostByClass);
                n += rPipe.Available();
                aPacked.resize(rPipe.Available() + rPipe.Available() / 16 + 64 + 3);
                lzo_uint nPacked = aPacked.size();
                lzo1x_1_compress(rPipe.Peek(), rPipe.Available(), aPacked.data(), &nPacked, aWork.data());
                *p_pWire += nPacked + 4;
            }
            return n;
        };
        for (auto _ : p_rState)
        {
            const float t = static_cast<float>(nFrames) * CNetLoopback::kFrameTime;
            {
                Network::CScopedContext Scope(&Net.m_Host);
                pHostPlayer->m_vPosition = {std::cos(t) * 300.0f, 0.0f, std::sin(t) * 300.0f};
                pHostPlayer->m_fHealth = 80.0f + std::fmod(t, 10.0f);
                pHostPlayer->UpdateNetworkSync(CNetLoopback::kFrameTime);
                pHostPlayer->GetVisibleInterface()->SetDirty(true);
                pHostReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
                for (int32_t i = 0; i < kCoopNpcCount; ++i)
                    apNpcs[static_cast<size_t>(i)]->Move(t * CTrafficNpc::kTurnRate + static_cast<float>(i));
                Network::Update(Net.m_Host, true);
                nHostBytes += Pending(Network::kPeerHost, &nHostWire);
            }
            {
                Network::CScopedContext Scope(&Net.m_Client);
                pClientPlayer->m_vPosition = {std::sin(t) * 300.0f, 0.0f, std::cos(t) * 300.0f};
                pClientPlayer->UpdateNetworkSync(CNetLoopback::kFrameTime);
                pClientPlayer->GetVisibleInterface()->SetDirty(true);
                pClientReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
                Network::Update(Net.m_Client, true);
                nClientBytes += Pending(Network::kPeerClient, &nClientWire);
            }
            ++nFrames;
        }
        const double fSeconds = static_cast<double>(nFrames) * CNetLoopback::kFrameTime;
        const double fHost = fSeconds > 0.0 ? static_cast<double>(nHostBytes) / fSeconds : 0.0;
        const double fClient = fSeconds > 0.0 ? static_cast<double>(nClientBytes) / fSeconds : 0.0;
        const double fHostWire = fSeconds > 0.0 ? static_cast<double>(nHostWire) / fSeconds : 0.0;
        const double fClientWire = fSeconds > 0.0 ? static_cast<double>(nClientWire) / fSeconds : 0.0;
        p_rState.counters["host_written_bytes_per_second"] = fHost;
        p_rState.counters["client_written_bytes_per_second"] = fClient;
        p_rState.counters["host_wire_bytes_per_second"] = fHostWire;
        p_rState.counters["client_wire_bytes_per_second"] = fClientWire;
        p_rState.counters["peer_bytes_per_second"] = std::max(fHostWire, fClientWire);
        p_rState.counters["replica_refused"] = static_cast<double>(
            pClientReplica->GetNetworkPart()->GetRefusedCount() + pHostReplica->GetNetworkPart()->GetRefusedCount());
        // What the host's bytes are made of, by the class of the object
        // written (the table prints the shares).
        for (const auto& [sClass, nBytes] : aHostByClass)
            p_rState.counters["host_written_by_" + sClass] = fSeconds > 0.0 ? double(nBytes) / fSeconds : 0.0;
        p_rState.SetItemsProcessed(nFrames);
        apSlots.clear();
        apNpcs.clear();
    }
    SetPersoWorld(nullptr);
    ResetCharacterLists();
}
BENCHMARK(BM_CoopTraffic)->Arg(50)->Arg(250)->Iterations(600);
} // namespace
