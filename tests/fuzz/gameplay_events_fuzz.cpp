// libFuzzer target over the readers of the gameplay events as the peer sends
// them: hit broadcasts and requests, control grants and requests, the small
// value events, boomerang events, the boolean and death events, and the
// projectile manager's instance messages (also sent to "the player of
// machine N", here the projectile manager standing for each machine's
// player), and the level the host tells the
// joining machine (a level or kind out of range must never reach its
// handler). A host and a client run in one
// process; the input is a run of messages that the client side pushes into
// the host's input (and, with the selector's top bit, the host side into the
// client's): selector byte, length byte, then the fields.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/level_start_event.h"
#include "network/network_instance.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/wire_io.h"
#include "support/gameplay_event_fakes.h"

namespace {

void OnLevelStart(int32_t p_nLevel, int32_t p_nKind)
{
    if (p_nLevel < 0 || p_nLevel > Network::kLevelStartMaxLevel || p_nKind < 0 ||
        p_nKind > Network::kLevelStartMaxKind)
        __builtin_trap();
}

struct SMachine {
    CFakeHitWorld m_Hits;
    CFakeBulletWorld m_Bullets;
    CFakeHitCharacter m_Npc{5};
    CFakePhysicsObject m_Crate{9};
    std::unique_ptr<CFakeControl> m_pControl;
    std::unique_ptr<Network::DropEvent> m_pDrop;
    std::unique_ptr<Network::VectorEvent> m_pVector;
    std::unique_ptr<Network::CInstanceEvent> m_pValue;
    std::unique_ptr<Network::BoolEvent> m_pBool;
    std::unique_ptr<Network::PersoDeadEvent::SPair> m_pDeath;
    std::unique_ptr<CBulletNetworkManager> m_pBulletManager;
    std::unique_ptr<Network::CLevelStartEvent> m_pLevelStart;
    std::vector<Network::NetworkObject*> m_aObjects;

    void Build()
    {
        Network::RegisterHitEvents(Network::kPeerHost, Network::kPeerClient);
        Network::SetHitWorld(&m_Hits);
        m_Hits.m_aCharacters[5] = &m_Npc;
        m_Hits.m_aPhysics[9] = &m_Crate;
        m_Hits.m_aKinds[7] = 2;
        m_pControl = std::make_unique<CFakeControl>();
        Network::GetDropEvent().Register(Network::kPeerHost);
        m_pVector = std::make_unique<Network::VectorEvent>();
        m_pValue = std::make_unique<Network::CInstanceEvent>();
        m_pBool = std::make_unique<Network::BoolEvent>();
        m_pDeath = std::make_unique<Network::PersoDeadEvent::SPair>();
        Network::PersoDeadEvent::Reset(*m_pDeath);
        m_Bullets.AddItem(6, 0.0f, 20.0f);
        m_Bullets.AddItem(18, 5.0f);
        m_pBulletManager = std::make_unique<CBulletNetworkManager>(&m_Bullets);
        ::SetPeerPlayerInstance(Network::kPeerHost, m_pBulletManager.get());
        ::SetPeerPlayerInstance(Network::kPeerClient, m_pBulletManager.get());
        m_pLevelStart = std::make_unique<Network::CLevelStartEvent>();
        m_pLevelStart->Register(Network::kPeerHost);
        m_pLevelStart->SetHandler(OnLevelStart);
        Network::SHitEvents& rHits = Network::GetHitEvents();
        m_aObjects = {&rHits.m_NewHit, &rHits.m_WallHit, &rHits.m_PhysicHit, &rHits.m_RequestHit,
                      &rHits.m_RequestWallHit, &rHits.m_RequestPhysicHit, &m_pControl->m_ActivateEvent,
                      &m_pControl->m_RequestEvent, &Network::GetDropEvent(), m_pVector.get(), m_pValue.get(),
                      m_pBool.get(), &m_pDeath->m_aEvents[0], &m_pDeath->m_aEvents[1],
                      &Network::GetBoomerangEvents().m_Create, &Network::GetBoomerangEvents().m_Remove,
                      ::GetInstanceEvent(), m_pLevelStart.get()};
    }
};

struct SFlights : IBoomerangFlights {
    int32_t GetFlightCapacity() override { return 16; }
    void CreateFromRecord(int32_t, const uint8_t*, const int32_t*, bool) override {}
    void Remove(int32_t) override {}
};

struct SWorld {
    CGameplayPair m_Pair;
    SMachine m_Host;
    SMachine m_Client;
    SFlights m_Flights;
    SWorld()
    {
        m_Pair.OnHost([&] {
            Network::RegisterBoomerangEvents(&m_Flights);
            ::CreateInstanceEvent();
            m_Host.Build();
        });
        m_Pair.OnClient([&] {
            Network::RegisterBoomerangEvents(&m_Flights);
            ::CreateInstanceEvent();
            m_Client.Build();
        });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    static SWorld* s_pWorld = new SWorld();   // kept for the whole run
    SWorld& rWorld = *s_pWorld;
    uint8_t nSequence = 1;
    size_t nPos = 0;
    int nMessages = 0;
    while (nPos + 2 <= p_nSize && nMessages < 64) {
        const uint8_t nSelector = p_pData[nPos];
        const size_t nLength = p_pData[nPos + 1];
        nPos += 2;
        const size_t nEnd = nPos + nLength < p_nSize ? nPos + nLength : p_nSize;
        const std::vector<uint8_t> aFields(p_pData + nPos, p_pData + nEnd);
        nPos = nEnd;
        const bool bToClient = (nSelector & 0x80) != 0;
        SMachine& rReader = bToClient ? rWorld.m_Client : rWorld.m_Host;
        Network::NetworkObject* pObject = rReader.m_aObjects[(nSelector & 0x7F) % rReader.m_aObjects.size()];
        const int16_t nSender = bToClient ? Network::kPeerHost : Network::kPeerClient;
        const auto aMessage = BuildObjectMessage(static_cast<uint16_t>(pObject->GetIndex()), nSender, 0.0f, 0,
                                                 nSequence++, aFields);
        rWorld.m_Pair.m_Net.m_Link.GetPipe(nSender, pObject->GetChannel())
            .PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
        ++nMessages;
    }
    rWorld.m_Pair.m_Net.Steps(2);
    rWorld.m_Pair.OnHost([&] { rWorld.m_Host.m_pBulletManager->UpdateAll(); });
    rWorld.m_Pair.OnClient([&] { rWorld.m_Client.m_pBulletManager->UpdateAll(); });
    return 0;
}
