/*
 * Plays a two-player game inside one process, host and client joined by a loopback, and measures
 * how many bytes each side writes. The constructor builds the fake world, the network and matching
 * objects on both sides; every Frame moves them, updates the host and then the client, and counts
 * what waits in the pipes after each update. Result turns the totals into rates per second.
 * Network calls act on the current context, so each side's work sits inside its own
 * CScopedContext.
 */
#include "support/coop_traffic.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace QelbrinTest
{
namespace
{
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
        // A quarter turn ahead of the angle is the direction of travel: at angle 0 the NPC stands
        // at x = 800 and moves towards +z.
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
    // Peek leaves the bytes in the pipe, so counting does not disturb their delivery.
    const uint8_t* p = p_rPipe.Peek();
    size_t nLeft = p_rPipe.Available();
    // A message needs its frame header and the two-byte object index that follows to be looked up.
    while (nLeft >= Network::kFrameHeaderSize + 2)
    {
        uint32_t nLength = 0;
        std::memcpy(&nLength, p, 4);
        // The stored length leaves out the frame header, so it is added to reach the next message.
        // A frame longer than what is left ends the count.
        const size_t nFrame = Network::kFrameHeaderSize + nLength;
        if (nFrame > nLeft)
            break;
        uint16_t nIndex = 0;
        std::memcpy(&nIndex, p + Network::kFrameHeaderSize, 2);
        const Network::SObjectEntry* pEntry = Network::GetObjectEntry(p_rContext, nIndex);
        // Messages whose index has no object are kept under "?", so their bytes are not lost from
        // the breakdown.
        p_rBytes[pEntry != nullptr && pEntry->m_pObject != nullptr ? pEntry->m_pObject->GetClassName() : "?"] += nFrame;
        p += nFrame;
        nLeft -= nFrame;
    }
}

std::unique_ptr<CPersonnage> MakePlayer(Network::CNetworkContext& p_rContext, int32_t p_nIndex, int16_t p_nOwner)
{
    // The context must be current while the player is constructed and initialised, so that it
    // belongs to the right machine.
    Network::CScopedContext Scope(&p_rContext);
    auto p = std::make_unique<CPersonnage>(kPersonnageKind);
    p->InitPlayer(p_nIndex);
    p->SetNetworkOwner(p_nOwner);
    return p;
}

} // namespace

struct CCoopTrafficRun::SState
{
    CFakePersoWorld m_World;
    std::unique_ptr<CNetLoopback> m_pNet;
    std::unique_ptr<CPersonnage> m_pHostPlayer, m_pHostReplica, m_pClientReplica, m_pClientPlayer;
    std::vector<std::unique_ptr<CTrafficNpc>> m_apNpcs;
    std::vector<std::unique_ptr<CNpcSlot>> m_apSlots;
    int64_t m_nFrames = 0;
    // Bytes are the messages as written; wire is the same data after LZO, plus four bytes for each
    // batch. All four are running totals over the frames.
    uint64_t m_nHostBytes = 0, m_nClientBytes = 0, m_nHostWire = 0, m_nClientWire = 0;
    std::vector<uint8_t> m_aWork = std::vector<uint8_t>(LZO1X_1_MEM_COMPRESS), m_aPacked;
    std::map<std::string, uint64_t> m_aHostByClass;

    // The bytes waiting in both channels of a peer, and their LZO batches.
    size_t Pending(int16_t p_nPeer, uint64_t* p_pWire)
    {
        // Called once per side and frame, straight after that side's update. Each channel with
        // data is packed as a batch of its own, and an empty one adds nothing.
        size_t n = 0;
        for (int32_t nChannel : {0, 1})
        {
            const Network::CLoopbackPipe& rPipe = m_pNet->m_Link.GetPipe(p_nPeer, nChannel);
            if (rPipe.Available() == 0)
                continue;
            // Only the host's traffic is broken down, so indices are looked up in the host's
            // context.
            if (p_nPeer == Network::kPeerHost)
                CountByClass(m_pNet->m_Host, rPipe, m_aHostByClass);
            n += rPipe.Available();
            // LZO1X can make data that does not compress larger; this is its worst case. 1600
            // waiting bytes need 1600 + 100 + 67 = 1767.
            m_aPacked.resize(rPipe.Available() + rPipe.Available() / 16 + 64 + 3);
            lzo_uint nPacked = m_aPacked.size();
            lzo1x_1_compress(rPipe.Peek(), rPipe.Available(), m_aPacked.data(), &nPacked, m_aWork.data());
            *p_pWire += nPacked + 4;
        }
        return n;
    }
};

CCoopTrafficRun::CCoopTrafficRun(int32_t p_nIntervalMs) : m_pState(std::make_unique<SState>())
{
    SState& s = *m_pState;
    ResetCharacterLists();
    s.m_World.m_fStep = CNetLoopback::kFrameTime;
    s.m_World.m_nPlayers = 2;
    // The world is set before any character is made and stays set until the destructor has removed
    // them all.
    SetPersoWorld(&s.m_World);
    s.m_pNet = std::make_unique<CNetLoopback>();
    CNetLoopback& Net = *s.m_pNet;
    const float fInterval = static_cast<float>(p_nIntervalMs) / 1000.0f;
    for (Network::CNetworkContext* pContext : {&Net.m_Host, &Net.m_Client})
    {
        Network::CScopedContext Scope(pContext);
        Network::SetUpdateDelta(fInterval);
    }
    // Both machines register the host's player first, then the client's.
    s.m_pHostPlayer = MakePlayer(Net.m_Host, 0, Network::kPeerHost);
    // The first number is the player's place on its own machine, 0 for the local one and 1 for the
    // other, while the owner is the same on both. The host's player is therefore 0 here and 1 on
    // the client.
    s.m_pHostReplica = MakePlayer(Net.m_Host, 1, Network::kPeerClient);
    s.m_pClientReplica = MakePlayer(Net.m_Client, 1, Network::kPeerHost);
    s.m_pClientPlayer = MakePlayer(Net.m_Client, 0, Network::kPeerClient);
    {
        Network::CScopedContext Scope(&Net.m_Host);
        for (int32_t i = 0; i < kNpcCount; ++i)
            s.m_apNpcs.push_back(std::make_unique<CTrafficNpc>());
    }
    {
        // As many slots as the host has NPCs, made after the two players as there, so that the
        // i-th slot answers to the i-th NPC.
        Network::CScopedContext Scope(&Net.m_Client);
        for (int32_t i = 0; i < kNpcCount; ++i)
            s.m_apSlots.push_back(std::make_unique<CNpcSlot>());
    }
    Net.StartGame();
}

CCoopTrafficRun::~CCoopTrafficRun()
{
    // Takes things down in the reverse order of their making: the objects go before the network
    // they were made in. The world pointer is cleared last, as it leads into the state that is
    // freed after this body.
    SState& s = *m_pState;
    s.m_apSlots.clear();
    s.m_apNpcs.clear();
    s.m_pClientPlayer.reset();
    s.m_pClientReplica.reset();
    s.m_pHostReplica.reset();
    s.m_pHostPlayer.reset();
    s.m_pNet.reset();
    SetPersoWorld(nullptr);
    ResetCharacterLists();
}

void CCoopTrafficRun::Frame()
{
    SState& s = *m_pState;
    CNetLoopback& Net = *s.m_pNet;
    // Derived from the frame count instead of summed up, so rounding errors do not build up and
    // each run repeats the same motion.
    const float t = static_cast<float>(s.m_nFrames) * CNetLoopback::kFrameTime;
    {
        Network::CScopedContext Scope(&Net.m_Host);
        s.m_pHostPlayer->m_vPosition = {std::cos(t) * 300.0f, 0.0f, std::sin(t) * 300.0f};
        // Rises from 80 to just under 90 and starts again every ten seconds, so the health keeps
        // changing.
        s.m_pHostPlayer->m_fHealth = 80.0f + std::fmod(t, 10.0f);
        s.m_pHostPlayer->UpdateNetworkSync(CNetLoopback::kFrameTime);
        s.m_pHostPlayer->GetVisibleInterface()->SetDirty(true);
        s.m_pHostReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
        // Neighbours stand one radian apart on the circle: at t = 2 NPC 3 is at 2 * 0.5 + 3 = 4
        // radians.
        for (int32_t i = 0; i < kNpcCount; ++i)
            s.m_apNpcs[static_cast<size_t>(i)]->Move(t * CTrafficNpc::kTurnRate + static_cast<float>(i));
        Network::Update(Net.m_Host, true);
        // Has to stand between the two updates, so that the host's messages are counted before the
        // client's update runs.
        s.m_nHostBytes += s.Pending(Network::kPeerHost, &s.m_nHostWire);
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        // Sine and cosine are swapped against the host's player: at t = 0 the host stands at x =
        // 300 and the client at z = 300, and they circle in opposite directions.
        s.m_pClientPlayer->m_vPosition = {std::sin(t) * 300.0f, 0.0f, std::cos(t) * 300.0f};
        s.m_pClientPlayer->UpdateNetworkSync(CNetLoopback::kFrameTime);
        s.m_pClientPlayer->GetVisibleInterface()->SetDirty(true);
        s.m_pClientReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
        Network::Update(Net.m_Client, true);
        s.m_nClientBytes += s.Pending(Network::kPeerClient, &s.m_nClientWire);
    }
    ++s.m_nFrames;
}

SCoopTraffic CCoopTrafficRun::Result() const
{
    const SState& s = *m_pState;
    SCoopTraffic r;
    r.m_fSeconds = static_cast<double>(s.m_nFrames) * CNetLoopback::kFrameTime;
    // Before the first frame there is no time to divide by, so the result is returned as created.
    if (r.m_fSeconds <= 0.0)
        return r;
    r.m_fHostWritten = static_cast<double>(s.m_nHostBytes) / r.m_fSeconds;
    r.m_fClientWritten = static_cast<double>(s.m_nClientBytes) / r.m_fSeconds;
    r.m_fHostWire = static_cast<double>(s.m_nHostWire) / r.m_fSeconds;
    r.m_fClientWire = static_cast<double>(s.m_nClientWire) / r.m_fSeconds;
    for (const auto& [sClass, nBytes] : s.m_aHostByClass)
        r.m_aHostWrittenByClass[sClass] = static_cast<double>(nBytes) / r.m_fSeconds;
    // A total for both replicas over the whole run, not a rate like the values above.
    r.m_nReplicaRefused =
        s.m_pClientReplica->GetNetworkPart()->GetRefusedCount() + s.m_pHostReplica->GetNetworkPart()->GetRefusedCount();
    return r;
}
} // namespace QelbrinTest
