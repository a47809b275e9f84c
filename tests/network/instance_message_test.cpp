/*
 * Checks messages addressed to a single instance, from packing a payload to the handler call on
 * one or both machines. A payload struct turns its registered fields into bytes,
 * SendInstanceMessage runs the target's handler on the sending machine before it returns, and a
 * loopback step carries the same bytes to the other machine. The current context decides which
 * machine an instance, an event or a send belongs to, so a CScopedContext stands around such work.
 * References follow creation order, so two-machine tests create their instances in a chosen order
 * on each side. The last tests cover the registry behind those references: freed entries, clearing
 * and the size limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "network/network_event_data.h"
#include "network/network_instance.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "support/network_loopback.h"

using namespace Network;

namespace {

// Declares an int, then a 12-byte vector, then a byte.
struct SNetMsgSample : CNetworkEventData {
    int32_t m_nA = 0;
    SNetworkEventField m_NodeA;
    float m_afV[3] = {0, 0, 0};
    SNetworkEventField m_NodeV;
    uint8_t m_nC = 0;
    SNetworkEventField m_NodeC;

    // The order of the AddField calls fixes the byte layout, and the field added last is packed
    // first: m_nC at offset 0, m_afV at 1 to 12, m_nA at 13 to 16.
    SNetMsgSample()
    {
        AddField(&m_nA, sizeof(m_nA), &m_NodeA);
        AddField(m_afV, sizeof(m_afV), &m_NodeV);
        AddField(&m_nC, sizeof(m_nC), &m_NodeC);
    }
};

// Packs to 4 bytes, which makes it the wrong size for a receiver that unpacks an SNetMsgSample of
// 17.
struct SNetMsgShort : CNetworkEventData {
    int32_t m_nValue = 0;
    SNetworkEventField m_Node;
    SNetMsgShort() { AddField(&m_nValue, sizeof(m_nValue), &m_Node); }
};

// At 2000 bytes it is larger than an instance message may carry, so a send has to refuse it.
struct SNetMsgHuge : CNetworkEventData {
    uint8_t m_aBytes[2000] = {};
    SNetworkEventField m_Node;
    SNetMsgHuge() { AddField(m_aBytes, sizeof(m_aBytes), &m_Node); }
};

// Records what its handler was given, so that a test can tell whether the call came at all, with
// which bytes, and whether they fitted m_Payload.
class CTestInstance : public CNetworkInstance {
public:
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        // Counts the call before looking at the payload, so a message that fails to unpack still
        // counts as delivered.
        ++m_nCalls;
        m_nType = p_nType;
        m_bNullData = p_pData == nullptr;
        // Copies the bytes so they can be compared after the handler has returned. A message
        // without payload arrives as null with size 0, which makes an empty range.
        m_aBytes.assign(static_cast<const uint8_t*>(p_pData), static_cast<const uint8_t*>(p_pData) + p_nSize);
        // A handler applies its payload only when it unpacks.
        m_bUnpacked = p_pData && m_Payload.Unpack(p_pData, static_cast<uint32_t>(p_nSize));
    }

    int32_t m_nCalls = 0;
    uint16_t m_nType = 0;
    bool m_bNullData = false;
    bool m_bUnpacked = false;
    std::vector<uint8_t> m_aBytes;
    SNetMsgSample m_Payload;
};

// The values differ in every byte of m_nA and in each vector element, so a swapped byte or a
// shifted field shows up in the comparisons.
SNetMsgSample MakeSample()
{
    SNetMsgSample Sample;
    Sample.m_nA = 0x11223344;
    Sample.m_afV[0] = 1.0f;
    Sample.m_afV[1] = 2.0f;
    Sample.m_afV[2] = 3.0f;
    Sample.m_nC = 0xAB;
    return Sample;
}

}  // namespace

TEST(EventData, FieldsPackInReverseDeclarationOrder)
{
    const SNetMsgSample Sample = MakeSample();
    uint8_t aBuffer[kInstancePayloadSize];
    // The fields are written without padding: 1 + 12 + 4 = 17 bytes.
    ASSERT_EQ(Sample.Pack(aBuffer, sizeof(aBuffer)), 17);
    EXPECT_EQ(aBuffer[0], 0xAB);
    float afV[3];
    std::memcpy(afV, aBuffer + 1, 12);
    // The vector keeps its own element order; only the order of the fields is reversed.
    EXPECT_EQ(afV[2], 3.0f);
    int32_t nA;
    std::memcpy(&nA, aBuffer + 13, 4);
    EXPECT_EQ(nA, 0x11223344);

    // A copy packs its own fields.
    SNetMsgSample Copy = Sample;
    // If the copy's field list still pointed into Sample, the first packed byte would stay 0xAB
    // instead of becoming 0x01.
    Copy.m_nC = 0x01;
    uint8_t aCopy[32];
    ASSERT_EQ(Copy.Pack(aCopy, sizeof(aCopy)), 17);
    EXPECT_EQ(aCopy[0], 0x01);
    EXPECT_EQ(std::memcmp(aCopy + 1, aBuffer + 1, 16), 0);

    SNetMsgSample Restored;
    ASSERT_TRUE(Restored.Unpack(aBuffer, 17));
    EXPECT_EQ(Restored.m_nA, 0x11223344);
    EXPECT_EQ(Restored.m_afV[1], 2.0f);
    EXPECT_EQ(Restored.m_nC, 0xAB);

    // A wrong size is refused and changes nothing.
    EXPECT_FALSE(Restored.Unpack(aBuffer, 16));
    EXPECT_FALSE(Restored.Unpack(aBuffer, 18));
    EXPECT_EQ(Restored.m_nC, 0xAB);
    // One byte too few for the 17 needed makes Pack return -1 and not a shortened result.
    EXPECT_EQ(Sample.Pack(aBuffer, 16), -1);
}

TEST(InstanceMessage, OfflineDeliveryIsSynchronousAndOnce)
{
    CNetworkContext Offline;
    // Declared before the instances, so they are destroyed while this context is still the current
    // one.
    CScopedContext Scope(&Offline);
    ASSERT_TRUE(Start(2));
    CTestInstance A;
    CTestInstance B;
    const SNetMsgSample Sample = MakeSample();
    // No update runs between the send and the checks: the handler has finished by the time the
    // send returns.
    ASSERT_TRUE(SendInstanceMessage(B.GetInstanceRef(), 42, &Sample));
    EXPECT_EQ(A.m_nCalls, 0);
    EXPECT_EQ(B.m_nCalls, 1);
    EXPECT_EQ(B.m_nType, 42);
    EXPECT_TRUE(B.m_bUnpacked);
    EXPECT_EQ(B.m_Payload.m_nA, 0x11223344);

    // A null payload is a valid message: the handler still runs, with null data and size 0.
    ASSERT_TRUE(SendInstanceMessage(A.GetInstanceRef(), 7, nullptr));
    EXPECT_EQ(A.m_nCalls, 1);
    EXPECT_TRUE(A.m_bNullData);
    EXPECT_TRUE(A.m_aBytes.empty());

    SNetMsgHuge Huge;
    // The refusal comes before any delivery, so the count of A stays at 1 from the message before.
    EXPECT_FALSE(SendInstanceMessage(A.GetInstanceRef(), 8, &Huge));
    EXPECT_EQ(A.m_nCalls, 1);
}

namespace {
// Forwards a message to the next instance before it reads its own.
class CRelayInstance : public CNetworkInstance {
public:
    // Sends from inside a handler, then unpacks its own data. If both messages shared one buffer,
    // the nested send would overwrite the outer payload and 222 would be read here in place of
    // 111.
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        if (m_pNext) {
            SNetMsgShort Forward;
            Forward.m_nValue = 222;
            SendInstanceMessage(m_pNext->GetInstanceRef(), 2, &Forward);
        }
        SNetMsgShort Mine;
        if (p_pData && Mine.Unpack(p_pData, static_cast<uint32_t>(p_nSize))) m_aSeen.push_back(Mine.m_nValue);
        m_aTypes.push_back(p_nType);
    }
    // Null ends the chain; without an end the nested sends would go on from handler to handler.
    CNetworkInstance* m_pNext = nullptr;
    std::vector<int32_t> m_aSeen;
    std::vector<uint16_t> m_aTypes;
};
}  // namespace

TEST(InstanceMessage, HandlerSeesItsOwnPayloadEvenIfItSendsFirst)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    ASSERT_TRUE(Start(2));
    CRelayInstance A, B;
    A.m_pNext = &B;
    SNetMsgShort First;
    First.m_nValue = 111;
    // The calls nest: A receives 111, sends 222 to B, B's handler runs to its end, and only then
    // does A unpack its own payload.
    ASSERT_TRUE(SendInstanceMessage(A.GetInstanceRef(), 1, &First));
    EXPECT_EQ(A.m_aSeen, std::vector<int32_t>{111});
    EXPECT_EQ(A.m_aTypes, std::vector<uint16_t>{1});
    EXPECT_EQ(B.m_aSeen, std::vector<int32_t>{222});
}

TEST(InstanceMessage, ReachesTheSameInstanceOnTheOtherMachineWithIdenticalBytes)
{
    CNetLoopback Net;
    std::vector<std::unique_ptr<CTestInstance>> aHost;
    std::vector<std::unique_ptr<CTestInstance>> aClient;
    // Both machines create their instance i in the same turn, so both give it the same reference.
    // That shared number is what lets a message find its counterpart.
    for (int i = 0; i < 3; ++i) {
        {
            CScopedContext Scope(&Net.m_Host);
            aHost.push_back(std::make_unique<CTestInstance>());
        }
        {
            CScopedContext Scope(&Net.m_Client);
            aClient.push_back(std::make_unique<CTestInstance>());
        }
        EXPECT_EQ(aHost[i]->GetInstanceRef(), aClient[i]->GetInstanceRef());
    }
    const SNetMsgSample Sample = MakeSample();
    {
        CScopedContext Scope(&Net.m_Host);
        ASSERT_TRUE(SendInstanceMessage(aHost[2]->GetInstanceRef(), 301, &Sample));
    }
    // The sender's own copy has already run here, before the step that carries the message across.
    EXPECT_EQ(aHost[2]->m_nCalls, 1);
    Net.Step();
    EXPECT_EQ(aClient[2]->m_nCalls, 1);
    EXPECT_EQ(aClient[2]->m_nType, 301);
    EXPECT_EQ(aClient[2]->m_aBytes, aHost[2]->m_aBytes);
    EXPECT_EQ(aClient[2]->m_aBytes.size(), 17u);
    // Only the addressed instance may react; the two created before it stay untouched.
    EXPECT_EQ(aClient[0]->m_nCalls + aClient[1]->m_nCalls, 0);

    // And from the client back to the host, without payload.
    {
        CScopedContext Scope(&Net.m_Client);
        ASSERT_TRUE(SendInstanceMessage(aClient[0]->GetInstanceRef(), 5, nullptr));
    }
    Net.Steps(2);   // the client's page leaves in its own step, after the host's
    EXPECT_EQ(aHost[0]->m_nCalls, 1);
    EXPECT_TRUE(aHost[0]->m_bNullData);
    EXPECT_EQ(Net.m_Host.m_Drops.m_nDropped + Net.m_Client.m_Drops.m_nDropped, 0u);
}

// Each machine's menu level makes its first instance before the network
// layer starts, so the shared event it makes holds no slot of the object
// table. The level close ends the event with the registry: the next level's
// first instance makes it afresh, at the same point on both machines, and
// its messages travel. A send through an event without a slot in a network
// game reaches nobody, and says so.
TEST(InstanceMessage, TheLevelCloseEndsTheSharedEventAndTheNextLevelsMessagesTravel)
{
    // The two machines are not yet playing together here; the test joins them itself with Connect
    // once each has its menu instance and its object manager.
    CNetLoopback Net(false);
    std::unique_ptr<CTestInstance> pHostMenu, pClientMenu;
    for (CNetworkContext* pContext : {&Net.m_Host, &Net.m_Client}) {
        CScopedContext Scope(pContext);
        DestroyObjectManager();   // the network layer has not started yet
        (pContext == &Net.m_Host ? pHostMenu : pClientMenu) = std::make_unique<CTestInstance>();
        ASSERT_NE(GetInstanceEvent(), nullptr);
        // Index -1 means the event holds no slot, because no object table existed when the first
        // instance made it.
        EXPECT_EQ(GetInstanceEvent()->GetIndex(), -1);
        // Creating the table now does not give the existing event a slot, which is why the sends
        // below fail.
        ASSERT_TRUE(CreateObjectManager(2));
        SetReadWriteEnabled(true, true);
    }
    Net.m_Link.Connect(Net.m_Host, Net.m_Client);
    // Still in the menu level, now in a network game: nothing can go out.
    {
        CScopedContext Scope(&Net.m_Host);
        EXPECT_FALSE(SendInstanceMessage(pHostMenu->GetInstanceRef(), 9, nullptr));
        // Sent twice to show that the first refusal leaves nothing behind that would let the next
        // one through.
        EXPECT_FALSE(SendInstanceMessage(pHostMenu->GetInstanceRef(), 9, nullptr));
    }
    Net.Step();
    // A refused send does not run the sender's own handler either, so both counts stay at 0.
    EXPECT_EQ(pHostMenu->m_nCalls + pClientMenu->m_nCalls, 0);
    // The menu level closes on both machines.
    for (CNetworkContext* pContext : {&Net.m_Host, &Net.m_Client}) {
        CScopedContext Scope(pContext);
        (pContext == &Net.m_Host ? pHostMenu : pClientMenu).reset();
        CNetworkInstance::ClearRegistry();
        EXPECT_EQ(GetInstanceEvent(), nullptr);
    }
    // The level: the same instances on both machines, the event with them.
    std::vector<std::unique_ptr<CTestInstance>> aHost, aClient;
    for (int i = 0; i < 2; ++i) {
        {
            CScopedContext Scope(&Net.m_Host);
            aHost.push_back(std::make_unique<CTestInstance>());
        }
        {
            CScopedContext Scope(&Net.m_Client);
            aClient.push_back(std::make_unique<CTestInstance>());
        }
    }
    // Starts at -1, the value of an event without a slot, so the check below fails unless a real
    // slot was read.
    int32_t anEventSlot[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        CScopedContext Scope(i == 0 ? &Net.m_Host : &Net.m_Client);
        ASSERT_NE(GetInstanceEvent(), nullptr);
        anEventSlot[i] = GetInstanceEvent()->GetIndex();
    }
    EXPECT_NE(anEventSlot[0], -1);
    // A message names its event by slot, so unequal slots would send it to a different object on
    // the other machine.
    EXPECT_EQ(anEventSlot[0], anEventSlot[1]);
    const SNetMsgSample Sample = MakeSample();
    {
        CScopedContext Scope(&Net.m_Host);
        ASSERT_TRUE(SendInstanceMessage(aHost[1]->GetInstanceRef(), 125, &Sample));
    }
    EXPECT_EQ(aHost[1]->m_nCalls, 1);
    Net.Step();
    EXPECT_EQ(aClient[1]->m_nCalls, 1);
    EXPECT_EQ(aClient[1]->m_nType, 125);
    EXPECT_EQ(aClient[1]->m_aBytes, aHost[1]->m_aBytes);
    {
        CScopedContext Scope(&Net.m_Client);
        ASSERT_TRUE(SendInstanceMessage(aClient[0]->GetInstanceRef(), 126, nullptr));
    }
    Net.Steps(2);
    EXPECT_EQ(aHost[0]->m_nCalls, 1);
    EXPECT_EQ(aClient[0]->m_nCalls, 1);
    EXPECT_EQ(Net.m_Host.m_Drops.m_nDropped + Net.m_Client.m_Drops.m_nDropped, 0u);
    // Each machine's instances are destroyed and its registry cleared under its own context, while
    // Net still exists.
    for (CNetworkContext* pContext : {&Net.m_Host, &Net.m_Client}) {
        CScopedContext Scope(pContext);
        (pContext == &Net.m_Host ? aHost : aClient).clear();
        CNetworkInstance::ClearRegistry();
    }
}

TEST(InstanceMessage, AMessageToAPlayerReachesTheCharacterThatMachinePlaysWhateverItsReference)
{
    // Each machine registers its own player first and the other one later,
    // with another object between them on the client.
    CNetLoopback Net;
    // The references differ on purpose. The host has its player at 0 and its partner at 1; the
    // client has its player at 0, the other object at 1 and its partner at 2.
    std::unique_ptr<CTestInstance> pHostPlayer, pHostPartner, pClientPlayer, pClientOther, pClientPartner;
    {
        CScopedContext Scope(&Net.m_Host);
        pHostPlayer = std::make_unique<CTestInstance>();
        pHostPartner = std::make_unique<CTestInstance>();
        // Tells this machine which of its instances stands for each peer's player. Both machines
        // must name the same pair for a message to a player to be translated.
        SetPeerPlayerInstance(kPeerHost, pHostPlayer.get());
        SetPeerPlayerInstance(kPeerClient, pHostPartner.get());
    }
    {
        CScopedContext Scope(&Net.m_Client);
        pClientPlayer = std::make_unique<CTestInstance>();
        pClientOther = std::make_unique<CTestInstance>();
        pClientPartner = std::make_unique<CTestInstance>();
        SetPeerPlayerInstance(kPeerClient, pClientPlayer.get());
        SetPeerPlayerInstance(kPeerHost, pClientPartner.get());
    }
    // The host hits the client's player through its copy of it...
    {
        CScopedContext Scope(&Net.m_Host);
        // The host's reference for this target is 1, which on the client is pClientOther. Delivery
        // by bare reference would hit that object, so the message has to travel as the client's
        // player.
        ASSERT_TRUE(SendInstanceMessage(pHostPartner->GetInstanceRef(), 1, nullptr));
    }
    EXPECT_EQ(pHostPartner->m_nCalls, 1);
    Net.Step();
    EXPECT_EQ(pClientPlayer->m_nCalls, 1);
    EXPECT_EQ(pClientOther->m_nCalls + pClientPartner->m_nCalls, 0);
    // ...and the client's message to its own player reaches the host's copy.
    {
        CScopedContext Scope(&Net.m_Client);
        ASSERT_TRUE(SendInstanceMessage(pClientPlayer->GetInstanceRef(), 2, nullptr));
    }
    EXPECT_EQ(pClientPlayer->m_nCalls, 2);   // its own machine runs it too
    Net.Steps(2);
    EXPECT_EQ(pHostPartner->m_nCalls, 2);
    EXPECT_EQ(pHostPartner->m_nType, 2);
    EXPECT_EQ(pHostPlayer->m_nCalls, 0);
    // A machine that does not know the named machine's player drops the message.
    {
        CScopedContext Scope(&Net.m_Client);
        SetPeerPlayerInstance(kPeerHost, nullptr);
    }
    {
        CScopedContext Scope(&Net.m_Host);
        // The send still succeeds, because the sender cannot see that the client no longer knows
        // the host's player. The drop is counted on the client alone.
        ASSERT_TRUE(SendInstanceMessage(pHostPlayer->GetInstanceRef(), 3, nullptr));
    }
    Net.Step();
    // The total is the 2 calls pClientPlayer had already received, so nothing new arrived.
    EXPECT_EQ(pClientPlayer->m_nCalls + pClientOther->m_nCalls + pClientPartner->m_nCalls, 2);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u);
    EXPECT_EQ(Net.m_Host.m_Drops.m_nDropped, 0u);
}

TEST(InstanceMessage, PayloadOfTheWrongSizeIsNotApplied)
{
    CNetLoopback Net;
    std::unique_ptr<CTestInstance> pHost;
    std::unique_ptr<CTestInstance> pClient;
    {
        CScopedContext Scope(&Net.m_Host);
        pHost = std::make_unique<CTestInstance>();
    }
    {
        CScopedContext Scope(&Net.m_Client);
        pClient = std::make_unique<CTestInstance>();
    }
    SNetMsgShort Short;
    Short.m_nValue = 99;
    {
        CScopedContext Scope(&Net.m_Host);
        SendInstanceMessage(pHost->GetInstanceRef(), 1, &Short);
    }
    Net.Step();
    // The message itself is well formed, so the handler does run; the mismatch of 4 against 17
    // bytes only comes out when it unpacks.
    EXPECT_EQ(pClient->m_nCalls, 1);
    EXPECT_FALSE(pClient->m_bUnpacked);
    EXPECT_EQ(pClient->m_Payload.m_nA, 0);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u);   // reported where the handler ran
    EXPECT_EQ(Net.m_Client.m_Drops.m_szLastReason, "Network Event Unpack: error reading data.");
}

TEST(InstanceMessage, MalformedMessagesAreDroppedBeforeTheHandler)
{
    CNetLoopback Net;
    std::unique_ptr<CTestInstance> pHost;
    std::unique_ptr<CTestInstance> pClient;
    {
        CScopedContext Scope(&Net.m_Host);
        pHost = std::make_unique<CTestInstance>();
    }
    {
        CScopedContext Scope(&Net.m_Client);
        pClient = std::make_unique<CTestInstance>();
    }
    CNetworkInstanceEvent* pClientEvent;
    {
        CScopedContext Scope(&Net.m_Client);
        // GetInstanceEvent answers for the current context, so it has to be asked inside the
        // client's scope.
        pClientEvent = GetInstanceEvent();
    }
    const uint16_t nEventIndex = static_cast<uint16_t>(pClientEvent->GetIndex());

    // Builds the message fields by hand: two reference words, the type with its low byte first,
    // the packed length as raw bytes, then filler. Length and filler are separate arguments, so a
    // case can claim a size that it does not carry.
    auto Fields = [](uint32_t nWord0, uint16_t nType, std::vector<uint8_t> aLength, size_t nPayloadBytes) {
        std::vector<uint8_t> aFields = LeBytes(nWord0);
        const auto aWord1 = LeBytes(0);
        aFields.insert(aFields.end(), aWord1.begin(), aWord1.end());
        aFields.push_back(static_cast<uint8_t>(nType));
        aFields.push_back(static_cast<uint8_t>(nType >> 8));
        aFields.insert(aFields.end(), aLength.begin(), aLength.end());
        aFields.insert(aFields.end(), nPayloadBytes, 0x5A);
        return aFields;
    };
    struct SCase {
        const char* m_szName;
        std::vector<uint8_t> m_aFields;
    };
    std::vector<uint8_t> aTruncated = Fields(0, 3, {0x00}, 0);
    // The full fields take 4 + 4 + 2 + 1 = 11 bytes, so cutting to 9 ends the message in the
    // middle of the type.
    aTruncated.resize(9);
    // Each case breaks one thing. The bytes D0 07 are 0x07D0, or 2000, and all 2000 bytes follow,
    // so only the limit can refuse it. The next claims 100 bytes but carries 10, and another lacks
    // the last byte of its length. Reference 99 is unknown because the client has registered a
    // single instance.
    const SCase aCases[] = {
        {"truncated", aTruncated},
        {"length beyond 1536", Fields(0, 3, {0x03, 0xD0, 0x07}, 2000)},   // packed 2000
        {"length beyond the data", Fields(0, 3, {0x01, 100}, 10)},
        {"truncated packed length", Fields(0, 3, {0x03, 0x10}, 0)},
        {"unknown instance", Fields(99, 3, {0x01, 4}, 4)},
        {"reference past 32 bits of sign", Fields(0xFFFFFFFFu, 3, {0x00}, 0)},
    };
    uint8_t nSequence = 1;
    for (const SCase& rCase : aCases) {
        SCOPED_TRACE(rCase.m_szName);
        // Taken anew for each case, so every malformed message has to add exactly one drop of its
        // own.
        const uint32_t nDrops = Net.m_Client.m_Drops.m_nDropped;
        const auto aMessage = BuildObjectMessage(nEventIndex, kPeerShared, 0.0f, 0, nSequence++, rCase.m_aFields);
        // Puts the frame straight into the pipe from the host, because SendInstanceMessage would
        // not produce such bytes.
        Net.m_Link.GetPipe(kPeerHost, 0).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
        Update(Net.m_Client, true);
        EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, nDrops + 1);
        EXPECT_EQ(pClient->m_nCalls, 0);
        // A dropped message must leave nothing waiting in the event and no event index set, or it
        // would disturb the next case.
        EXPECT_EQ(pClientEvent->GetPendingCount(), 0);
        EXPECT_EQ(pClientEvent->GetEventIndex(), -1);
    }
}

TEST(InstanceRegistry, DestroyedMemberRemovesOnlyItsEntry)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    ASSERT_TRUE(Start(2));
    auto pA = std::make_unique<CTestInstance>();
    auto pB = std::make_unique<CTestInstance>();
    auto pC = std::make_unique<CTestInstance>();
    pB.reset();
    // The count stays at 3 because the freed entry becomes null and is not closed up. Moving pC
    // down to entry 1 would change its reference and break the match with the other machine.
    EXPECT_EQ(CNetworkInstance::GetRegisteredCount(), 3);
    EXPECT_EQ(CNetworkInstance::GetRegisteredInstance(0), pA.get());
    EXPECT_EQ(CNetworkInstance::GetRegisteredInstance(1), nullptr);
    EXPECT_EQ(CNetworkInstance::GetRegisteredInstance(2), pC.get());
    SNetworkInstanceRef Ref;
    EXPECT_TRUE(GetNetworkInstanceRef(&Ref, 2));
    EXPECT_EQ(Ref.m_anWord[0], 2u);
    // An entry whose instance is gone gives no reference, although its index is still below the
    // count.
    EXPECT_FALSE(GetNetworkInstanceRef(&Ref, 1));
    // A message to the destroyed member is dropped.
    SendInstanceMessage(SNetworkInstanceRef{{1, 0}}, 1, nullptr);
    EXPECT_EQ(Context.m_Drops.m_nDropped, 1u);

    // Level close: the registry is emptied and references restart at 0.
    CNetworkInstance::ClearRegistry();
    DestroyInstanceEvent();
    EXPECT_EQ(CNetworkInstance::GetRegisteredCount(), 0);
    CTestInstance Next;
    EXPECT_EQ(Next.GetInstanceRef().m_anWord[0], 0u);
    EXPECT_NE(GetInstanceEvent(), nullptr);
    pA.reset();   // an old member leaves the new registry alone
    // The old pA also had reference 0. Clearing entry 0 by index alone would have removed Next, so
    // an entry may only be cleared by the instance it holds.
    EXPECT_EQ(CNetworkInstance::GetRegisteredInstance(0), &Next);
}

// Beyond 3072 instances a level's instance is refused (no reference, no
// message) and the game goes on; once the level's instances are destroyed
// the registry is empty and references start at 0 again.
TEST(InstanceRegistry, TooManyInstancesAreRefusedAndTheLastDestroyedEmptiesTheRegistry)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    ASSERT_TRUE(Start(2));
    std::vector<std::unique_ptr<CTestInstance>> aInstances;
    // Goes two past the limit, so the last two instances are the refused ones.
    for (int i = 0; i < kInstanceRegistrySize + 2; ++i) aInstances.push_back(std::make_unique<CTestInstance>());
    EXPECT_EQ(CNetworkInstance::GetRegisteredCount(), kInstanceRegistrySize);
    EXPECT_EQ(CNetworkInstance::GetRefusedCount(), 2);
    const SNetworkInstanceRef Last = aInstances.back()->GetInstanceRef();
    // A refused instance keeps the default reference, which names nobody: the send below is
    // dropped without running a handler.
    EXPECT_EQ(Last, SNetworkInstanceRef{});
    EXPECT_EQ(aInstances[kInstanceRegistrySize - 1]->GetInstanceRef().m_anWord[0],
              static_cast<uint32_t>(kInstanceRegistrySize - 1));
    SendInstanceMessage(Last, 1, nullptr);
    EXPECT_EQ(aInstances.back()->m_nCalls, 0);
    EXPECT_EQ(Context.m_Drops.m_nDropped, 1u);

    aInstances.erase(aInstances.begin(), aInstances.begin() + 10);
    // Destroying the first ten leaves the count at its full size and lowers only the number alive,
    // from 3072 to 3062.
    EXPECT_EQ(CNetworkInstance::GetRegisteredCount(), kInstanceRegistrySize);
    EXPECT_EQ(CNetworkInstance::GetAliveCount(), kInstanceRegistrySize - 10);
    // Destroys the two refused instances along with the rest; afterwards the refused count is back
    // at 0 as well.
    aInstances.clear();
    EXPECT_EQ(CNetworkInstance::GetRegisteredCount(), 0);
    EXPECT_EQ(CNetworkInstance::GetRefusedCount(), 0);
    CTestInstance Next;
    EXPECT_EQ(Next.GetInstanceRef().m_anWord[0], 0u);
    EXPECT_EQ(CNetworkInstance::GetRegisteredInstance(0), &Next);
    DestroyInstanceEvent();
}
