// The generic NPC on two machines: this process owns the NPC and runs its
// AI; a second process, forked from it, holds the replica. Each frame the
// owner writes the NPC's network fields (its latest states and its
// movement) into a datagram to the replica over 127.0.0.1 and waits for the
// replica's answer before the next frame, so both step in lock. Two
// seconds before the end the owner kills its NPC. At the end the replica
// sends back the states it ran, its loot drops and whether it died. Over a
// lossy path (a relay that drops datagrams) the owner does not wait long
// for an answer, and several NPCs die one after the other.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/threat_table.h"
#include "game/objects/level_object_services.h"
#include "npc_generic.h"

namespace NpcSandbox
{
namespace
{
constexpr int32_t kPairFrames = 60 * 8;
constexpr uint32_t kEndFrame = 0xFFFFFFFFu;
constexpr uint32_t kTamperedFrame = 0xFFFFFFFEu;
constexpr int kWaitMs = 5000;
// Over a lossy path: the wait for a frame's answer, and the tries of the end.
constexpr int kLossyWaitMs = 100;
constexpr int32_t kEndTries = 30;

// The states one side's NPC runs, as the observer sees them.
struct SStateRecorder : SGenericNpcObserver
{
    std::vector<int32_t> m_anStates;
    // The same per NPC, by the NPCs' order.
    std::map<const CGenericNpc*, size_t> m_Index;
    std::vector<std::vector<int32_t>> m_aanStates;
    int32_t m_nLoot = 0;
    void OnState(CGenericNpc& p_rNpc, int32_t, int32_t p_nTo) override
    {
        m_anStates.push_back(p_nTo);
        const auto it = m_Index.find(&p_rNpc);
        if (it != m_Index.end())
            m_aanStates[it->second].push_back(p_nTo);
    }
    void OnLoot(CGenericNpc&, int32_t, int32_t) override { ++m_nLoot; }
};
// The owner kills its NPC this many frames before the end.
constexpr int32_t kKillBeforeEnd = 120;

// A kind that always drops one item, so that the loot is counted.
class CLootingPairNpc : public CTestGenericNpc
{
  public:
    CLootingPairNpc() : CTestGenericNpc("npc", SVector3{0, 0, 30000}) {}
    void DropLoot() override { SendLoot(1, 1); }
};

int OpenLoopbackSocket(sockaddr_in* p_pAddress)
{
    const int nSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (nSocket < 0)
        return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t nLength = sizeof(a);
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&a), &nLength) != 0)
    {
        ::close(nSocket);
        return -1;
    }
    *p_pAddress = a;
    return nSocket;
}

bool SendTo(int p_nSocket, const sockaddr_in& p_rTo, uint32_t p_nFrame, const std::vector<uint8_t>& p_aBody)
{
    std::vector<uint8_t> a(4 + p_aBody.size());
    std::memcpy(a.data(), &p_nFrame, 4);
    if (!p_aBody.empty())
        std::memcpy(a.data() + 4, p_aBody.data(), p_aBody.size());
    return ::sendto(p_nSocket, a.data(), a.size(), 0, reinterpret_cast<const sockaddr*>(&p_rTo), sizeof(p_rTo)) ==
           static_cast<ssize_t>(a.size());
}

// One datagram within the wait; false on time-out or a datagram shorter
// than its frame number. p_pFrom: who sent it.
bool Receive(int p_nSocket, uint32_t* p_pFrame, std::vector<uint8_t>* p_pBody, int p_nWaitMs = kWaitMs,
             sockaddr_in* p_pFrom = nullptr)
{
    pollfd Poll = {p_nSocket, POLLIN, 0};
    if (::poll(&Poll, 1, p_nWaitMs) != 1)
        return false;
    uint8_t ab[4096];
    sockaddr_in From = {};
    socklen_t nFromLength = sizeof(From);
    const ssize_t n = ::recvfrom(p_nSocket, ab, sizeof(ab), 0, reinterpret_cast<sockaddr*>(&From), &nFromLength);
    if (n < 4)
        return false;
    if (p_pFrom != nullptr)
        *p_pFrom = From;
    std::memcpy(p_pFrame, ab, 4);
    p_pBody->assign(ab + 4, ab + n);
    return true;
}

std::string Join(const std::vector<int32_t>& p_an)
{
    std::string s;
    for (const int32_t n : p_an)
        s += (s.empty() ? "" : " ") + std::to_string(n);
    return s;
}

std::vector<int32_t> Split(const std::string& p_s)
{
    std::vector<int32_t> an;
    std::istringstream In(p_s);
    int32_t n = 0;
    while (In >> n)
        an.push_back(n);
    return an;
}

// The world both sides build alike: one player and NPCs of the minimal
// kind that appear 600 units in front of it, side by side, facing it.
struct SPairWorld
{
    std::unique_ptr<CWalkWorld> m_pWorld;
    SSandboxCamera m_Camera;
    std::unique_ptr<CSandboxCharacter> m_pPlayer;
    std::vector<std::unique_ptr<CTestGenericNpc>> m_apNpcs;
    SStateRecorder m_Recorder;

    SPairWorld(bool* p_pOwner, int32_t p_nNpcs)
    {
        SetSandboxTuning();
        ResetCharacterLists();
        ResetAttackSlotRings();
        m_pWorld = std::make_unique<CWalkWorld>();
        m_pWorld->Install();
        GetCharacterServices().m_fnIsHostOrOffline = [p_pOwner] { return *p_pOwner; };
        m_Camera.m_vEye = {0, 600, -3500};
        m_Camera.Install();
        m_pPlayer = std::make_unique<CSandboxCharacter>("player", e_CategoryPlayer, e_KindPlayer,
                                                        SVector3{0, 0, -2000}, SVector3{0, 0, 1});
        m_pPlayer->m_fSeen = m_pPlayer->m_fHeard = 1.0f;
        SetPlayers(m_pPlayer.get(), nullptr);
        SetGenericNpcObserver(&m_Recorder);
        for (int32_t i = 0; i < p_nNpcs; ++i)
        {
            m_apNpcs.push_back(std::make_unique<CLootingPairNpc>());
            m_apNpcs.back()->RemoveFromWorld();
            m_Recorder.m_Index[m_apNpcs.back().get()] = size_t(i);
        }
        m_Recorder.m_aanStates.resize(size_t(p_nNpcs));
    }
    ~SPairWorld()
    {
        SetGenericNpcObserver(nullptr);
        SetPlayers(nullptr, nullptr);
        m_apNpcs.clear();
        ResetAttackSlotRings();
        GetLevelObjectServices() = SLevelObjectServices();
        ResetCharacterServices();
    }
    CTestGenericNpc& Npc(size_t i) { return *m_apNpcs[i]; }
    // What the appear event does on every machine.
    void Appear()
    {
        const float fFirst = -200.0f * float(m_apNpcs.size() - 1);
        for (size_t i = 0; i < m_apNpcs.size(); ++i)
        {
            m_apNpcs[i]->AppearAt({fFirst + 400.0f * float(i), 0, -1400}, 0, -1);
            m_apNpcs[i]->SetMoveDirection({0, 0, -1});
        }
    }
    void Step()
    {
        m_pWorld->Step();
        SwapCharacterFrameLists();
        PlaceAttackSlotsAroundPlayers();
        UpdateSideStepProbes();
        for (auto& p : m_apNpcs)
            p->Update();
    }
    // Every NPC's fields, one after the other.
    void Write(CBytesOut& p_rOut)
    {
        for (auto& p : m_apNpcs)
            p->WriteFields(p_rOut, false);
    }
    // False when any NPC refused its part.
    bool Read(const std::vector<uint8_t>& p_aBody, bool p_bFirst)
    {
        CBytesIn In(p_aBody);
        bool bAll = true;
        for (auto& p : m_apNpcs)
            bAll = p->ReadFields(In, m_pWorld->m_fTime, p_bFirst) && bAll;
        return bAll;
    }
};

// The replica's side, in the forked process: answers every frame to whoever
// sent it, then sends back "states|refused|loot|dead" (the states of each
// NPC separated by ';'). Over a lossy path the reply is sent again for each
// end frame that comes, since either may be lost.
void RunReplica(int p_nSocket, int32_t p_nNpcs, bool p_bLossy)
{
    bool bOwner = false;
    SPairWorld World(&bOwner, p_nNpcs);
    World.Appear();
    int32_t nRefused = 0;
    bool bFirst = true;
    sockaddr_in From = {};
    for (int32_t i = 0; i < kPairFrames + 2; ++i)
    {
        uint32_t nFrame = 0;
        std::vector<uint8_t> aBody;
        if (!Receive(p_nSocket, &nFrame, &aBody, kWaitMs, &From) || nFrame == kEndFrame)
            break;
        if (!World.Read(aBody, bFirst))
            ++nRefused;
        bFirst = false;
        if (nFrame != kTamperedFrame)
            World.Step();
        if (!SendTo(p_nSocket, From, nFrame, {}))
            break;
    }
    std::string sStates;
    int32_t nDead = 0;
    for (size_t i = 0; i < World.m_apNpcs.size(); ++i)
    {
        sStates += (i == 0 ? "" : ";") + Join(World.m_Recorder.m_aanStates[i]);
        nDead += World.Npc(i).m_fHealth <= 0.0f ? 1 : 0;
    }
    const std::string sReply = sStates + "|" + std::to_string(nRefused) + "|" +
                               std::to_string(World.m_Recorder.m_nLoot) + "|" + std::to_string(nDead);
    const std::vector<uint8_t> aReply(sReply.begin(), sReply.end());
    SendTo(p_nSocket, From, kEndFrame, aReply);
    for (int32_t k = 0; p_bLossy && k < kEndTries; ++k)
    {
        uint32_t nFrame = 0;
        std::vector<uint8_t> aBody;
        if (!Receive(p_nSocket, &nFrame, &aBody, 1000, &From))
            break;
        if (nFrame == kEndFrame)
            SendTo(p_nSocket, From, kEndFrame, aReply);
    }
}
} // namespace

SPairTrace RunGenericPairScenario(FILE* p_pOut)
{
    return RunGenericPairScenario(p_pOut, SPairOptions());
}

SPairTrace RunGenericPairScenario(FILE* p_pOut, const SPairOptions& p_rOptions)
{
    SPairTrace t;
    const int32_t nNpcs = std::clamp(p_rOptions.m_nNpcs, 1, 16);
    const bool bLossy = static_cast<bool>(p_rOptions.m_fnRoute);
    sockaddr_in OwnerAddress = {}, ReplicaAddress = {};
    const int nOwnerSocket = OpenLoopbackSocket(&OwnerAddress);
    const int nReplicaSocket = OpenLoopbackSocket(&ReplicaAddress);
    if (nOwnerSocket < 0 || nReplicaSocket < 0)
    {
        t.m_sFailure = "no socket on 127.0.0.1";
        if (nOwnerSocket >= 0)
            ::close(nOwnerSocket);
        if (nReplicaSocket >= 0)
            ::close(nReplicaSocket);
        return t;
    }
    if (p_pOut != nullptr)
        std::fflush(p_pOut);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t nChild = ::fork();
    if (nChild == 0)
    {
        ::close(nOwnerSocket);
        RunReplica(nReplicaSocket, nNpcs, bLossy);
        ::close(nReplicaSocket);
        ::_exit(0);
    }
    ::close(nReplicaSocket);
    if (nChild < 0)
    {
        ::close(nOwnerSocket);
        t.m_sFailure = "no second process";
        return t;
    }
    t.m_nReplicaProcess = static_cast<int32_t>(nChild);
    // The owner sends to the route's port (still on 127.0.0.1) when one is given.
    sockaddr_in SendAddress = ReplicaAddress;
    if (bLossy)
        SendAddress.sin_port = htons(p_rOptions.m_fnRoute(ntohs(ReplicaAddress.sin_port)));
    {
        bool bOwner = true;
        SPairWorld World(&bOwner, nNpcs);
        World.Appear();
        for (int32_t nFrame = 0; nFrame < kPairFrames && t.m_sFailure.empty(); ++nFrame)
        {
            // The NPCs die 2/3 s apart, the first 2 s before the end.
            for (int32_t i = 0; i < nNpcs; ++i)
                if (nFrame == kPairFrames - kKillBeforeEnd - 40 * (nNpcs - 1 - i))
                    World.Npc(size_t(i)).Die(nullptr, 0);
            World.Step();
            CBytesOut Out;
            World.Write(Out);
            uint32_t nAnswer = 0;
            std::vector<uint8_t> aBody;
            if (!SendTo(nOwnerSocket, SendAddress, static_cast<uint32_t>(nFrame), Out.m_aBytes))
                t.m_sFailure = "no datagram sent at frame " + std::to_string(nFrame);
            else if (bLossy)
            {
                // Answers to earlier frames may still come in; this frame's
                // is waited for a short while only.
                bool bAnswered = false;
                while (!bAnswered && Receive(nOwnerSocket, &nAnswer, &aBody, kLossyWaitMs))
                    bAnswered = nAnswer == static_cast<uint32_t>(nFrame);
                t.m_nUnansweredFrames += bAnswered ? 0 : 1;
            }
            else if (!Receive(nOwnerSocket, &nAnswer, &aBody) || nAnswer != static_cast<uint32_t>(nFrame))
                t.m_sFailure = "the replica did not answer frame " + std::to_string(nFrame);
            // Half-way, a message naming a state no NPC has: the replica must
            // refuse it whole, its movement with it.
            if (!bLossy && nFrame == kPairFrames / 2 && t.m_sFailure.empty())
            {
                CBytesOut Bad;
                Network::SNpcStateHistory History;
                History.m_nSequence = World.Npc(0).m_nStateSequence + 1;
                History.m_nCount = 1;
                History.m_anStates[0] = 4000;
                Network::WriteNpcStateHistory(Bad, History);
                Network::WriteNpcAnimFields(Bad, Network::SNpcAnimFields());
                SNpcNetState Moved;
                Moved.m_vPosition = {5000, 0, 5000};
                WriteNpcNetState(Bad, Moved);
                if (!SendTo(nOwnerSocket, SendAddress, kTamperedFrame, Bad.m_aBytes) ||
                    !Receive(nOwnerSocket, &nAnswer, &aBody) || nAnswer != kTamperedFrame)
                    t.m_sFailure = "the replica did not answer the tampered message";
            }
        }
        t.m_anOwnerStates = World.m_Recorder.m_anStates;
        t.m_aanOwnerStates = World.m_Recorder.m_aanStates;
        t.m_nOwnerLoot = World.m_Recorder.m_nLoot;
        t.m_fOwnerEndX = World.Npc(0).m_vPosition.x;
        t.m_fOwnerEndZ = World.Npc(0).m_vPosition.z;
    }
    uint32_t nFrame = 0;
    std::vector<uint8_t> aReply;
    // The frames' answers are all in; the next datagram is the reply (over a
    // lossy path the end is sent again until the reply comes).
    bool bReplied = false;
    for (int32_t k = 0; k < (bLossy ? kEndTries : 1) && !bReplied; ++k)
    {
        SendTo(nOwnerSocket, SendAddress, kEndFrame, {});
        while (!bReplied && Receive(nOwnerSocket, &nFrame, &aReply, bLossy ? 300 : kWaitMs))
            bReplied = nFrame == kEndFrame;
    }
    if (bReplied)
    {
        const std::string sReply(aReply.begin(), aReply.end());
        const size_t nBar = sReply.find('|');
        std::string sStates = sReply.substr(0, nBar);
        for (size_t nStart = 0;;)
        {
            const size_t nSemi = sStates.find(';', nStart);
            t.m_aanReplicaStates.push_back(Split(sStates.substr(nStart, nSemi - nStart)));
            if (nSemi == std::string::npos)
                break;
            nStart = nSemi + 1;
        }
        t.m_anReplicaStates = t.m_aanReplicaStates.front();
        t.m_nReplicaRefused = nBar == std::string::npos ? -1 : std::atoi(sReply.c_str() + nBar + 1);
        const size_t nBar2 = nBar == std::string::npos ? nBar : sReply.find('|', nBar + 1);
        const size_t nBar3 = nBar2 == std::string::npos ? nBar2 : sReply.find('|', nBar2 + 1);
        if (nBar3 != std::string::npos)
        {
            t.m_nReplicaLoot = std::atoi(sReply.c_str() + nBar2 + 1);
            t.m_nReplicaDeadCount = std::atoi(sReply.c_str() + nBar3 + 1);
            t.m_bReplicaDead = t.m_nReplicaDeadCount >= 1;
        }
        t.m_bReplied = true;
    }
    else if (t.m_sFailure.empty())
        t.m_sFailure = "no reply from the replica";
    ::close(nOwnerSocket);
    int nStatus = 0;
    ::waitpid(nChild, &nStatus, 0);
    t.m_bReplicaExited = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    if (p_pOut != nullptr)
    {
        std::fprintf(p_pOut, "owner process %d, replica process %d, over 127.0.0.1%s\n", static_cast<int>(::getpid()),
                     t.m_nReplicaProcess, bLossy ? " through a lossy path" : "");
        for (size_t i = 0; i < t.m_aanOwnerStates.size(); ++i)
        {
            std::fprintf(p_pOut, "npc %zu owner states:   %s\n", i, Join(t.m_aanOwnerStates[i]).c_str());
            std::fprintf(p_pOut, "npc %zu replica states: %s\n", i,
                         i < t.m_aanReplicaStates.size() ? Join(t.m_aanReplicaStates[i]).c_str() : "?");
        }
        std::fprintf(p_pOut, "tampered messages refused by the replica: %d\n", t.m_nReplicaRefused);
        std::fprintf(p_pOut, "loot drops: owner %d, replica %d; replica's NPCs with no health: %d of %d\n",
                     t.m_nOwnerLoot, t.m_nReplicaLoot, t.m_nReplicaDeadCount, nNpcs);
        std::fprintf(p_pOut, "frames not answered: %d\n", t.m_nUnansweredFrames);
        std::fprintf(p_pOut, "same sequence: %s%s%s\n", t.m_aanOwnerStates == t.m_aanReplicaStates ? "yes" : "no",
                     t.m_sFailure.empty() ? "" : "; ", t.m_sFailure.c_str());
    }
    return t;
}

} // namespace NpcSandbox
