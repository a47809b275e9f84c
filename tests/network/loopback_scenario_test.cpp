/*
 * Runs two machines in one process over a loopback and checks that what the host sets or sends
 * shows up on the client. Small subclasses count triggers or record the last message, and SMachine
 * builds the same set of objects in each machine's context. The test starts the game, changes the
 * host's objects under the host's context, steps the network and then reads the client's copies.
 */
#include <gtest/gtest.h>

#include <memory>

#include "network/base_switch.h"
#include "network/base_trigger.h"
#include "network/network_instance.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "support/network_loopback.h"

using namespace Network;

namespace {

class CCountingReliable : public ReliableEvent {
public:
    void OnTrigger() override { ++m_nHandled; }
    int32_t m_nHandled = 0;
};

class CCountingUnreliable : public UnreliableEvent {
public:
    void OnTrigger() override { ++m_nHandled; }
    int32_t m_nHandled = 0;
};

class CRecordingInstance : public CNetworkInstance {
public:
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        m_nType = p_nType;
        // assign replaces the former contents, so the recorder holds the last message and not a
        // history.
        m_aBytes.assign(static_cast<const uint8_t*>(p_pData), static_cast<const uint8_t*>(p_pData) + p_nSize);
    }
    uint16_t m_nType = 0;
    std::vector<uint8_t> m_aBytes;
};

struct SPayload : CNetworkEventData {
    int32_t m_nItem = 0;
    float m_fAmount = 0;
    SPayload()
    {
        // The fields added here make up what is sent: 4 bytes of int32_t and 4 of float give the 8
        // bytes expected on the client.
        AddField(&m_nItem, sizeof(m_nItem));
        AddField(&m_fAmount, sizeof(m_fAmount));
    }
};

// The objects of one machine, created in the same order on both.
struct SMachine {
    explicit SMachine(CNetworkContext& p_rContext)
    {
        // Both machines share the process, so this one's context has to be current while its
        // objects are created.
        CScopedContext Scope(&p_rContext);
        m_pField = std::make_unique<CTestFieldObject>(1);
        m_pSwitch = std::make_unique<ReliableSwitch>();
        m_pReliable = std::make_unique<CCountingReliable>();
        m_pUnreliable = std::make_unique<CCountingUnreliable>();
        m_pInstance = std::make_unique<CRecordingInstance>();
        // The casts give the braced list one element type. The recording instance is not in it and
        // gets no owner here.
        for (NetworkObject* pObject : {static_cast<NetworkObject*>(m_pField.get()), static_cast<NetworkObject*>(m_pSwitch.get()),
                                       static_cast<NetworkObject*>(m_pReliable.get()),
                                       static_cast<NetworkObject*>(m_pUnreliable.get())})
            pObject->SetOwner(kPeerHost);
    }

    std::unique_ptr<CTestFieldObject> m_pField;
    std::unique_ptr<ReliableSwitch> m_pSwitch;
    std::unique_ptr<CCountingReliable> m_pReliable;
    std::unique_ptr<CCountingUnreliable> m_pUnreliable;
    std::unique_ptr<CRecordingInstance> m_pInstance;
};

}  // namespace

TEST(LoopbackScenario, HostStateReachesTheClientInOneSecond)
{
    CNetLoopback Net;
    SMachine Host(Net.m_Host);
    SMachine Client(Net.m_Client);
    Net.StartGame();
    EXPECT_EQ(Host.m_pField->GetIndex(), Client.m_pField->GetIndex());
    EXPECT_EQ(Host.m_pUnreliable->GetIndex(), Client.m_pUnreliable->GetIndex());

    SPayload Payload;
    Payload.m_nItem = 17;
    Payload.m_fAmount = 0.25f;
    {
        CScopedContext Scope(&Net.m_Host);
        Host.m_pField->SetValue(99);
        Host.m_pSwitch->Set(true);
        Host.m_pReliable->Fire(kAllPeers);
        Host.m_pUnreliable->Fire(kAllPeers);
        SendInstanceMessage(Host.m_pInstance->GetInstanceRef(), 12, &Payload);
    }
    Net.Steps(60);

    EXPECT_EQ(Client.m_pField->m_nValue, 99);
    EXPECT_TRUE(Client.m_pSwitch->Get());
    EXPECT_EQ(Client.m_pReliable->m_nHandled, 1);
    EXPECT_EQ(Client.m_pUnreliable->m_nHandled, 1);
    EXPECT_EQ(Client.m_pInstance->m_nType, 12);
    // The host's own instance gets the message too, so its record serves as the reference. The
    // size check below keeps two empty records from passing as equal.
    EXPECT_EQ(Client.m_pInstance->m_aBytes, Host.m_pInstance->m_aBytes);
    EXPECT_EQ(Client.m_pInstance->m_aBytes.size(), 8u);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 0u);
    // One field update, once: the walk does not resend an unchanged object.
    EXPECT_EQ(Client.m_pField->m_nRead, 1);
}
