// The generic NPC on two machines: this process owns the NPC and runs its
// AI; a second process, forked from it, holds the replica. Each frame the
// owner writes the NPC's network fields (its latest states and its
// movement) into a datagram to the replica over 127.0.0.1 and waits for the
// replica's answer before the next frame, so both step in lock. Two
// seconds before the end the owner kills its NPC. At the end the replica
// sends back the states it ran, its loot drops and whether it died.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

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

// The states one side's NPC runs, as the observer sees them.
struct SStateRecorder : SGenericNpcObserver
{
    std::vector<int32_t> m_anStates;
    int32_t m_nLoot = 0;
    void OnState(CGenericNpc&, int32_t, int32_t p_nTo) override { m_anStates.push_back(p_nTo); }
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
// than its frame number.
bool Receive(int p_nSocket, uint32_t* p_pFrame, std::vector<uint8_t>* p_pBody)
{
    pollfd Poll = {p_nSocket, POLLIN, 0};
    if (::poll(&Poll, 1, kWaitMs) != 1)
        return false;
    uint8_t ab[2048];
    const ssize_t n = ::recv(p_nSocket, ab, sizeof(ab), 0);
    if (n < 4)
        return false;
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

// The world both sides build alike: one player and one NPC of the minimal
// kind that appears 600 units in front of it, facing it.
struct SPairWorld
{
    std::unique_ptr<CWalkWorld> m_pWorld;
    SSandboxCamera m_Camera;
    std::unique_ptr<CSandboxCharacter> m_pPlayer;
    std::unique_ptr<CTestGenericNpc> m_pNpc;
    SStateRecorder m_Recorder;

    explicit SPairWorld(bool* p_pOwner)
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
        m_pNpc = std::make_unique<CLootingPairNpc>();
        m_pNpc->RemoveFromWorld();
    }
    ~SPairWorld()
    {
        SetGenericNpcObserver(nullptr);
        SetPlayers(nullptr, nullptr);
        m_pNpc.reset();
        ResetAttackSlotRings();
        GetLevelObjectServices() = SLevelObjectServices();
        ResetCharacterServices();
    }
    // What the appear event does on every machine.
    void Appear()
    {
        m_pNpc->AppearAt({0, 0, -1400}, 0, -1);
        m_pNpc->SetMoveDirection({0, 0, -1});
    }
    void Step()
    {
        m_pWorld->Step();
        SwapCharacterFrameLists();
        PlaceAttackSlotsAroundPlayers();
        UpdateSideStepProbes();
        m_pNpc->Update();
    }
};

// The replica's side, in the forked process: answers every frame, then
// sends back "states|refused".
void RunReplica(int p_nSocket, const sockaddr_in& p_rOwner)
{
    bool bOwner = false;
    SPairWorld World(&bOwner);
    World.Appear();
    int32_t nRefused = 0;
    bool bFirst = true;
    for (int32_t i = 0; i < kPairFrames + 2; ++i)
    {
        uint32_t nFrame = 0;
        std::vector<uint8_t> aBody;
        if (!Receive(p_nSocket, &nFrame, &aBody) || nFrame == kEndFrame)
            break;
        CBytesIn In(aBody);
        if (!World.m_pNpc->ReadFields(In, World.m_pWorld->m_fTime, bFirst))
            ++nRefused;
        bFirst = false;
        if (nFrame != kTamperedFrame)
            World.Step();
        if (!SendTo(p_nSocket, p_rOwner, nFrame, {}))
            break;
    }
    const std::string sReply = Join(World.m_Recorder.m_anStates) + "|" + std::to_string(nRefused) + "|" +
                               std::to_string(World.m_Recorder.m_nLoot) + "|" +
                               std::to_string(World.m_pNpc->m_fHealth <= 0.0f ? 1 : 0);
    SendTo(p_nSocket, p_rOwner, kEndFrame, std::vector<uint8_t>(sReply.begin(), sReply.end()));
}
} // namespace

SPairTrace RunGenericPairScenario(FILE* p_pOut)
{
    SPairTrace t;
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
        RunReplica(nReplicaSocket, OwnerAddress);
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
    {
        bool bOwner = true;
        SPairWorld World(&bOwner);
        World.Appear();
        for (int32_t nFrame = 0; nFrame < kPairFrames && t.m_sFailure.empty(); ++nFrame)
        {
            if (nFrame == kPairFrames - kKillBeforeEnd)
                World.m_pNpc->Die(nullptr, 0);
            World.Step();
            CBytesOut Out;
            World.m_pNpc->WriteFields(Out, false);
            uint32_t nAnswer = 0;
            std::vector<uint8_t> aBody;
            if (!SendTo(nOwnerSocket, ReplicaAddress, static_cast<uint32_t>(nFrame), Out.m_aBytes) ||
                !Receive(nOwnerSocket, &nAnswer, &aBody) || nAnswer != static_cast<uint32_t>(nFrame))
                t.m_sFailure = "the replica did not answer frame " + std::to_string(nFrame);
            // Half-way, a message naming a state no NPC has: the replica must
            // refuse it whole, its movement with it.
            if (nFrame == kPairFrames / 2 && t.m_sFailure.empty())
            {
                CBytesOut Bad;
                Network::SNpcStateHistory History;
                History.m_nSequence = World.m_pNpc->m_nStateSequence + 1;
                History.m_nCount = 1;
                History.m_anStates[0] = 4000;
                Network::WriteNpcStateHistory(Bad, History);
                Network::WriteNpcAnimFields(Bad, Network::SNpcAnimFields());
                SNpcNetState Moved;
                Moved.m_vPosition = {5000, 0, 5000};
                WriteNpcNetState(Bad, Moved);
                if (!SendTo(nOwnerSocket, ReplicaAddress, kTamperedFrame, Bad.m_aBytes) ||
                    !Receive(nOwnerSocket, &nAnswer, &aBody) || nAnswer != kTamperedFrame)
                    t.m_sFailure = "the replica did not answer the tampered message";
            }
        }
        t.m_anOwnerStates = World.m_Recorder.m_anStates;
        t.m_nOwnerLoot = World.m_Recorder.m_nLoot;
        t.m_fOwnerEndX = World.m_pNpc->m_vPosition.x;
        t.m_fOwnerEndZ = World.m_pNpc->m_vPosition.z;
    }
    SendTo(nOwnerSocket, ReplicaAddress, kEndFrame, {});
    uint32_t nFrame = 0;
    std::vector<uint8_t> aReply;
    // The frames' answers are all in; the next datagram is the reply.
    if (Receive(nOwnerSocket, &nFrame, &aReply) && nFrame == kEndFrame)
    {
        const std::string sReply(aReply.begin(), aReply.end());
        const size_t nBar = sReply.find('|');
        t.m_anReplicaStates = Split(sReply.substr(0, nBar));
        t.m_nReplicaRefused = nBar == std::string::npos ? -1 : std::atoi(sReply.c_str() + nBar + 1);
        const size_t nBar2 = nBar == std::string::npos ? nBar : sReply.find('|', nBar + 1);
        const size_t nBar3 = nBar2 == std::string::npos ? nBar2 : sReply.find('|', nBar2 + 1);
        if (nBar3 != std::string::npos)
        {
            t.m_nReplicaLoot = std::atoi(sReply.c_str() + nBar2 + 1);
            t.m_bReplicaDead = std::atoi(sReply.c_str() + nBar3 + 1) == 1;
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
        std::fprintf(p_pOut, "owner process %d, replica process %d, over 127.0.0.1\n", static_cast<int>(::getpid()),
                     t.m_nReplicaProcess);
        std::fprintf(p_pOut, "owner states:   %s\n", Join(t.m_anOwnerStates).c_str());
        std::fprintf(p_pOut, "replica states: %s\n", Join(t.m_anReplicaStates).c_str());
        std::fprintf(p_pOut, "tampered messages refused by the replica: %d\n", t.m_nReplicaRefused);
        std::fprintf(p_pOut, "loot drops: owner %d, replica %d; replica's health at 0 or below: %s\n", t.m_nOwnerLoot,
                     t.m_nReplicaLoot, t.m_bReplicaDead ? "yes" : "no");
        std::fprintf(p_pOut, "same sequence: %s%s%s\n", t.m_anOwnerStates == t.m_anReplicaStates ? "yes" : "no",
                     t.m_sFailure.empty() ? "" : "; ", t.m_sFailure.c_str());
    }
    return t;
}

} // namespace NpcSandbox
