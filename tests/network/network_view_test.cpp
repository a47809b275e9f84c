/*
 * Joins a host context and a client context through an in-process loopback and checks what
 * host-side views leave behind on the client. MakePair builds both ends of an object and starts
 * the game. A test then either changes the host's copy and lets the loopback step, or pushes a
 * hand-made message into the client's pipe and updates the client alone. Fake instances and fake
 * animation layers take the engine's place and start from known values, so an update that was
 * refused can be told from one that was applied. The refusal tests read the client's drop counter
 * together with the untouched target.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "network/instance_id.h"
#include "network/network_update.h"
#include "network/network_view.h"
#include "network/network_visible_interface.h"
#include "network/object_manager.h"
#include "support/network_loopback.h"

using namespace Network;
using namespace Network::NetworkView;

namespace {

// Stands in for the engine's instance; the network layer only passes its address.
struct SFakeInstance {
    int32_t m_nId = 0;
    // The zero start matters: tests take a client value that is still zero as proof that a refused
    // update was not partly written.
    float m_afPosition[3] = {};
    float m_afOrientation[9] = {};
    uint32_t m_anExtra[3] = {};
};

CVantorInstance* AsInstance(SFakeInstance* p_pFake)
{
    return reinterpret_cast<CVantorInstance*>(p_pFake);
}

// Undoes AsInstance. The const is dropped because the accessors below hand out writable pointers,
// which is legal here since the instances in CFakeWorld are not const objects. Null is not
// checked.
SFakeInstance* AsFake(const CVantorInstance* p_pInstance)
{
    return reinterpret_cast<SFakeInstance*>(const_cast<CVantorInstance*>(p_pInstance));
}

// A world of eight instances behind the table interface. Host and client get a world each where a
// transform is replicated, so a value found in the client's world must have travelled through a
// message.
class CFakeWorld : public IInstanceTable {
public:
    CFakeWorld()
    {
        // The id carries extra high bits on purpose: slot 3 gets 0x05000003, while the tests
        // expect the network id 3, so the lookup has to ignore the upper part.
        for (uint32_t i = 0; i < m_aInstances.size(); ++i) m_aInstances[i].m_nId = static_cast<int32_t>(0x05000000u | i);
    }
    CVantorInstance* GetInstanceByIndex(uint32_t p_nIndex) override
    {
        // Indices from 8 up give null, which is what the lookup of id 100 ends in.
        return p_nIndex < m_aInstances.size() ? AsInstance(&m_aInstances[p_nIndex]) : nullptr;
    }
    int32_t GetEngineId(const CVantorInstance* p_pInstance) override { return AsFake(p_pInstance)->m_nId; }
    float* GetPosition(CVantorInstance* p_pInstance) override { return AsFake(p_pInstance)->m_afPosition; }
    float* GetOrientation(CVantorInstance* p_pInstance) override { return AsFake(p_pInstance)->m_afOrientation; }
    uint32_t* GetExtraValues(CVantorInstance* p_pInstance) override { return AsFake(p_pInstance)->m_anExtra; }
    // Unchecked, unlike GetInstanceByIndex; callers must stay within 0 to 7.
    CVantorInstance* At(size_t p_nIndex) { return AsInstance(&m_aInstances[p_nIndex]); }

    std::array<SFakeInstance, 8> m_aInstances;
};

// An animation player that plays nothing: it records what it was told, and tests write its layers
// directly to set up a state or read them to see what arrived.
class CFakeLayers : public IAnimationLayers {
public:
    struct SLayer {
        // -1 marks a layer on which nothing plays.
        int32_t m_nAnimation = -1;
        SAnimLayerEntry m_Entry;
        float m_fTime = 0, m_fSpeed = 1, m_fPhase = 0, m_fWeight = 1, m_fDuration = 1;
        int32_t m_nResets = 0;
        // Counts starts so that a test can see that no layer was touched, even where the values
        // alone would not show it.
        int32_t m_nStarts = 0;
    };
    explicit CFakeLayers(int p_nLayers) : m_aLayers(static_cast<size_t>(p_nLayers)) {}

    int32_t GetLayerCount() override { return static_cast<int32_t>(m_aLayers.size()); }
    // Stands for the client's model having animations below 100: 7 and 12 to 14 pass, 500 does
    // not.
    bool IsAnimationValid(int32_t p_nAnimation) override { return p_nAnimation < 100; }
    int32_t GetLayerAnim(int32_t p_nLayer) override { return L(p_nLayer).m_nAnimation; }
    SAnimLayerEntry GetLayerEntry(int32_t p_nLayer) override { return L(p_nLayer).m_Entry; }
    float GetLayerTime(int32_t p_nLayer) override { return L(p_nLayer).m_fTime; }
    float GetLayerSpeed(int32_t p_nLayer) override { return L(p_nLayer).m_fSpeed; }
    float GetLayerPhase(int32_t p_nLayer) override { return L(p_nLayer).m_fPhase; }
    float GetLayerWeight(int32_t p_nLayer) override { return L(p_nLayer).m_fWeight; }
    float GetLayerAnimDuration(int32_t p_nLayer) override { return L(p_nLayer).m_fDuration; }
    void PlayOnce(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t p_nBlend, float p_fWeight) override
    {
        Start(p_nAnimation, p_fSpeed, p_nLayer, p_nBlend, p_fWeight, false);
    }
    void PlayLooped(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t p_nBlend, float p_fWeight) override
    {
        Start(p_nAnimation, p_fSpeed, p_nLayer, p_nBlend, p_fWeight, true);
    }
    // Clears just the animation and counts the call; the time, speed, weight and entry of the
    // layer keep their old values.
    void ResetLayer(int32_t p_nLayer) override
    {
        L(p_nLayer).m_nAnimation = -1;
        ++L(p_nLayer).m_nResets;
    }
    void SetLayerTime(float p_fTime, int32_t p_nLayer) override { L(p_nLayer).m_fTime = p_fTime; }
    void SetLayerSpeed(float p_fSpeed, int32_t p_nLayer) override { L(p_nLayer).m_fSpeed = p_fSpeed; }
    void SetLayerWeight(float p_fWeight, int32_t p_nLayer) override { L(p_nLayer).m_fWeight = p_fWeight; }

    SLayer& L(int32_t p_nLayer) { return m_aLayers[static_cast<size_t>(p_nLayer)]; }
    std::vector<SLayer> m_aLayers;

private:
    // Common part of PlayOnce and PlayLooped. The given speed and weight go into the entry alone,
    // so the layer's own m_fSpeed and m_fWeight keep what they had until their setters are called.
    void Start(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t p_nBlend, float p_fWeight, bool p_bLoop)
    {
        SLayer& rLayer = L(p_nLayer);
        rLayer.m_nAnimation = p_nAnimation;
        rLayer.m_Entry = {p_nAnimation, p_fSpeed, p_nBlend, p_fWeight, p_bLoop};
        // A start rewinds the layer, so a time has to be set after the play call or it is lost.
        rLayer.m_fTime = 0;
        ++rLayer.m_nStarts;
    }
};

// A view with two fixed fields and one optional one, small enough for its bytes to be counted and
// written by hand in the tests.
class CTestView : public CBaseView {
public:
    CTestView() : CBaseView(2, 3)
    {
        // Fields are registered by address, so the object must stay where it was built; MakePair
        // keeps it on the heap. The hand-made messages follow this order: the integer, then the
        // float.
        AddFixedField(&m_nFixed, sizeof(m_nFixed), false);
        AddFixedField(&m_fSectioned, sizeof(m_fSectioned), true);
        // The returned index is the handle for SetOptionalPresent, so it has to be kept.
        m_nOptionalB = AddOptionalField(&m_nOptional, sizeof(m_nOptional), false);
    }
    const char* GetClassName() override { return "CTestView"; }
    // Lowers the flag once the view has been written; the replication test checks that the host's
    // copy ends up not dirty.
    void OnWritten() override { SetDirty(false); }

    int32_t m_nFixed = 0;
    float m_fSectioned = 0;
    int16_t m_nOptional = 0;
    int32_t m_nOptionalB = -1;
};

// A visible object whose one flag parameter is passed for three base arguments. An id of -1 gives
// an object without an instance, which then carries just its declared fields.
class CTestVisible : public CNetworkVisibleInterface {
public:
    CTestVisible(int32_t p_nId, bool p_bAll) : CNetworkVisibleInterface(p_nId, p_bAll, p_bAll, p_bAll, 0)
    {
        // Safe to hand over here because members are already constructed when the constructor body
        // runs.
        SetDeclaredFields(&m_Fields);
    }
    const char* GetClassName() override { return "CTestVisible"; }
    void OnWritten() override { SetDirty(false); }

    // Registers its own health value through a node that it also stores, so both addresses stay
    // valid as long as the struct is not moved.
    struct SFields : CNetworkEventData {
        int32_t m_nHealth = 0;
        SNetworkEventField m_Node;
        SFields() { AddField(&m_nHealth, sizeof(m_nHealth), &m_Node); }
    } m_Fields;
};

// Owns both ends of one replicated object. Declared after the loopback in each test, it is
// destroyed before it.
template <typename T>
struct SPairOf {
    std::unique_ptr<T> m_pHost;
    std::unique_ptr<T> m_pClient;
};

// Builds the same object once per context. The arguments are copied, not forwarded, because they
// are used twice: moving them into the host's object could leave the client's with emptied values.
template <typename T, typename... Args>
SPairOf<T> MakePair(CNetLoopback& p_rNet, Args... p_Args)
{
    SPairOf<T> Pair;
    {
        CScopedContext Scope(&p_rNet.m_Host);
        Pair.m_pHost = std::make_unique<T>(p_Args...);
        Pair.m_pHost->SetOwner(kPeerHost);
    }
    {
        CScopedContext Scope(&p_rNet.m_Client);
        Pair.m_pClient = std::make_unique<T>(p_Args...);
        // The client's copy names the host as owner too, the same peer that the hand-made messages
        // give as their sender.
        Pair.m_pClient->SetOwner(kPeerHost);
    }
    // Runs once both copies exist, so neither end starts the game without its object.
    p_rNet.StartGame();
    return Pair;
}

}  // namespace

TEST(InstanceId, LowBitsNameTheInstance)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    CFakeWorld World;
    EXPECT_EQ(GetInstanceById(3), nullptr);   // no world yet
    SetInstanceTable(&World);
    EXPECT_EQ(GetInstanceId(World.At(3)), 3);
    EXPECT_EQ(GetInstanceById(3), World.At(3));
    // Only the low bits count: this value and the stored 0x05000003 differ in the top byte, yet
    // both lead to slot 3.
    EXPECT_EQ(GetInstanceById(0x7F000003), World.At(3));
    EXPECT_EQ(GetInstanceById(-1), nullptr);
    EXPECT_EQ(GetInstanceById(100), nullptr);
    EXPECT_EQ(GetInstanceId(nullptr), -1);
    // The holder keeps a number, not a pointer: setting slot 5 stores 5, and Get looks the
    // instance up again through the current table.
    SInstanceIdHolder Holder;
    EXPECT_EQ(Holder.Get(), nullptr);
    Holder.Set(World.At(5));
    EXPECT_EQ(Holder.m_nId, 5);
    EXPECT_EQ(Holder.Get(), World.At(5));
    Holder.Clear();
    EXPECT_EQ(Holder.m_nId, -1);
}

TEST(View, FixedAndOptionalFieldsReplicate)
{
    CNetLoopback Net;
    auto Pair = MakePair<CTestView>(Net);
    Pair.m_pHost->m_nFixed = 11;
    Pair.m_pHost->m_fSectioned = 2.5f;
    Pair.m_pHost->m_nOptional = -7;
    // An optional field has to be marked present to be sent; here it adds its 4-byte index and
    // 2-byte value to the message.
    Pair.m_pHost->SetOptionalPresent(Pair.m_pHost->m_nOptionalB, true);
    Pair.m_pHost->SetDirty(true);
    Net.Steps(3);
    EXPECT_EQ(Pair.m_pClient->m_nFixed, 11);
    EXPECT_EQ(Pair.m_pClient->m_fSectioned, 2.5f);
    EXPECT_EQ(Pair.m_pClient->m_nOptional, -7);
    // 4 + 4 fixed, index 4 + 2, terminator 4 = 18 bytes of fields.
    EXPECT_EQ(Net.m_Client.m_Clock.m_anBytesRead[1], 10 + 18);
    EXPECT_FALSE(Pair.m_pHost->IsDirty());
}

TEST(View, UnknownOptionalIndexDropsTheUpdate)
{
    CNetLoopback Net;
    auto Pair = MakePair<CTestView>(Net);
    // Index 1 is below m (3) but names no declared field; 20 is below the
    // terminator 48 and beyond the list.
    for (uint32_t nIndex : {1u, 20u}) {
        SCOPED_TRACE(nIndex);
        // The fields are well formed except for the index: 4 + 4 fixed bytes, a 4-byte index, 2
        // value bytes and the 4-byte end mark. The values 5 and 1.0f (bits 0x3F800000) are not
        // zero, so applying them would show.
        std::vector<uint8_t> aFields = LeBytes(5);
        const auto aFloat = LeBytes(0x3F800000);
        aFields.insert(aFields.end(), aFloat.begin(), aFloat.end());
        const auto aIndex = LeBytes(nIndex);
        aFields.insert(aFields.end(), aIndex.begin(), aIndex.end());
        aFields.push_back(1);
        aFields.push_back(0);
        const auto aEnd = LeBytes(48);
        aFields.insert(aFields.end(), aEnd.begin(), aEnd.end());
        // Both rounds share one client, so the count is taken anew and the test looks for a rise
        // of one.
        const uint32_t nDrops = Net.m_Client.m_Drops.m_nDropped;
        const auto aMessage = BuildObjectMessage(static_cast<uint16_t>(Pair.m_pClient->GetIndex()), kPeerHost, 0.0f, 0,
                                                 static_cast<uint8_t>(nIndex), aFields);
        // Goes straight into the pipe from the host to the client, past the host's view, which
        // could not produce such an index.
        Net.m_Link.GetPipe(kPeerHost, 1).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
        Update(Net.m_Client, true);
        EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, nDrops + 1);
        EXPECT_EQ(Pair.m_pClient->m_nFixed, 0);   // staged fields were not applied
        EXPECT_EQ(Pair.m_pClient->m_fSectioned, 0.0f);
    }
}

TEST(View, ReceivedTimeIsNoLaterThanNetworkTime)
{
    CNetLoopback Net;
    auto Pair = MakePair<CTestView>(Net);
    Net.m_Host.m_Clock.m_fTime = 100.0f;   // the host runs ahead
    {
        CScopedContext Scope(&Net.m_Host);
        // Sends without the dirty flag, which this test never raises.
        Pair.m_pHost->SendNow(kAllPeers);
    }
    Net.Step();
    // The stamp of 100 s lies ahead of the client's clock, so the client must record its own time
    // instead.
    EXPECT_FLOAT_EQ(Pair.m_pClient->GetLastReceivedTime(), Net.m_Client.m_Clock.m_fTime);
}

TEST(AnimationView, LayersReplayWithLateness)
{
    CNetLoopback Net;
    auto Pair = MakePair<CBaseAnimationView>(Net, 0, 0);
    CFakeLayers HostLayers(4);
    CFakeLayers ClientLayers(4);
    Pair.m_pHost->SetPlayer(&HostLayers);
    Pair.m_pClient->SetPlayer(&ClientLayers);

    // Layer 0 idle; 1 looping 0.2 s into a 1 s animation; 2 playing once
    // near its end; 3 looping an animation of no duration.
    HostLayers.PlayLooped(12, 1.0f, 1, 3, 0.5f);
    HostLayers.L(1).m_fTime = 0.2f;
    HostLayers.PlayOnce(13, 1.0f, 2, 0, 1.0f);
    HostLayers.L(2).m_fTime = 0.9f;
    HostLayers.PlayLooped(14, 1.0f, 3, 0, 1.0f);
    HostLayers.L(3).m_fTime = 0.3f;
    // Something must be playing here for the host's idle layer to have an effect to show: the
    // client has to stop it.
    ClientLayers.L(0).m_nAnimation = 5;
    ClientLayers.L(2).m_fDuration = 1.0f;
    // The host's layer 3 keeps the default duration of 1, so a result of 1.8 rather than 0.8 shows
    // that the client goes by its own duration.
    ClientLayers.L(3).m_fDuration = 0.0f;

    // The message is stamped with the host clock (10 s); the client reads it
    // when its own clock shows 11.5 s.
    Net.m_Host.m_Clock.m_fTime = 10.0f;
    // The step moves the clock on by one frame before the message is read, so that frame is taken
    // off beforehand.
    Net.m_Client.m_Clock.m_fTime = 11.5f - CNetLoopback::kFrameTime;
    {
        CScopedContext Scope(&Net.m_Host);
        Pair.m_pHost->SendNow(kAllPeers);
    }
    Net.Step();

    EXPECT_EQ(ClientLayers.L(0).m_nAnimation, -1);
    EXPECT_EQ(ClientLayers.L(0).m_nResets, 1);
    EXPECT_EQ(ClientLayers.L(1).m_nAnimation, 12);
    EXPECT_TRUE(ClientLayers.L(1).m_Entry.m_bLoop);
    EXPECT_EQ(ClientLayers.L(1).m_Entry.m_nBlendTime, 3);
    EXPECT_NEAR(ClientLayers.L(1).m_fTime, 0.7f, 1e-4);
    // The layer's weight, not the 0.5 given to PlayLooped: that one stays in the entry, and the
    // host's layer weight was still 1.
    EXPECT_FLOAT_EQ(ClientLayers.L(1).m_fWeight, 1.0f);
    EXPECT_FLOAT_EQ(ClientLayers.L(2).m_fTime, 1.0f);   // held at its end
    EXPECT_FALSE(ClientLayers.L(2).m_Entry.m_bLoop);
    EXPECT_NEAR(ClientLayers.L(3).m_fTime, 1.8f, 1e-4);   // no duration: not wrapped

    // Header 10, terminator 4, the idle layer 2 (packed -1), the playing
    // layers 31, 30 and 30 (a blend time of 3 packs in 2 bytes, 0 in 1).
    EXPECT_EQ(Net.m_Client.m_Clock.m_anBytesRead[1], 10 + 4 + 2 + 31 + 30 + 30);
}

TEST(VisibleInterface, TransformAndDeclaredFieldsReachTheInstance)
{
    CNetLoopback Net;
    CFakeWorld HostWorld;
    CFakeWorld ClientWorld;
    // Set on each context directly, so that both worlds can exist side by side in one process.
    Net.m_Host.m_pInstanceTable = &HostWorld;
    Net.m_Client.m_pInstanceTable = &ClientWorld;
    auto Full = MakePair<CTestVisible>(Net, 2, true);
    // Has no instance and so no transform to send; its health must still arrive, without being
    // counted as a drop.
    auto Bare = MakePair<CTestVisible>(Net, -1, true);

    SFakeInstance& rSource = HostWorld.m_aInstances[2];
    rSource.m_afPosition[0] = 10.0f;
    rSource.m_afPosition[2] = -4.0f;
    rSource.m_afOrientation[4] = 1.0f;
    rSource.m_anExtra[1] = 0xDEADBEEF;
    Full.m_pHost->m_Fields.m_nHealth = 80;
    Full.m_pHost->SetDirty(true);
    Bare.m_pHost->m_Fields.m_nHealth = 5;
    Bare.m_pHost->SetDirty(true);
    Net.Steps(3);

    const SFakeInstance& rMirror = ClientWorld.m_aInstances[2];
    EXPECT_EQ(rMirror.m_afPosition[0], 10.0f);
    EXPECT_EQ(rMirror.m_afPosition[2], -4.0f);
    EXPECT_EQ(rMirror.m_afOrientation[4], 1.0f);
    EXPECT_EQ(rMirror.m_anExtra[1], 0xDEADBEEFu);
    EXPECT_EQ(Full.m_pClient->m_Fields.m_nHealth, 80);
    EXPECT_EQ(Bare.m_pClient->m_Fields.m_nHealth, 5);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 0u);
    // The worlds are declared after the loopback and die first, so the contexts must let go of
    // them here.
    Net.m_Host.m_pInstanceTable = nullptr;
    Net.m_Client.m_pInstanceTable = nullptr;
}

TEST(VisibleInterface, TruncatedTransformChangesNothing)
{
    CNetLoopback Net;
    CFakeWorld ClientWorld;
    Net.m_Client.m_pInstanceTable = &ClientWorld;
    auto Pair = MakePair<CTestVisible>(Net, 2, true);
    // 12 position, 36 orientation and 12 extra bytes make 60, four short of the health value. Four
    // bytes of 0x11 form a finite float other than zero, so a position written too early would
    // fail the check below.
    std::vector<uint8_t> aFields(12 + 36 + 12, 0x11);   // the declared field is missing
    const auto aMessage = BuildObjectMessage(static_cast<uint16_t>(Pair.m_pClient->GetIndex()), kPeerHost, 0.0f, 0, 1, aFields);
    Net.m_Link.GetPipe(kPeerHost, 1).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
    Update(Net.m_Client, true);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u);
    EXPECT_EQ(ClientWorld.m_aInstances[2].m_afPosition[0], 0.0f);
    Net.m_Client.m_pInstanceTable = nullptr;
}

TEST(AnimationView, UnknownAnimationDropsTheUpdate)
{
    CNetLoopback Net;
    auto Pair = MakePair<CBaseAnimationView>(Net, 0, 0);
    CFakeLayers HostLayers(2);
    CFakeLayers ClientLayers(2);
    Pair.m_pHost->SetPlayer(&HostLayers);
    Pair.m_pClient->SetPlayer(&ClientLayers);
    // The valid layer comes first on purpose: a reader that applied layers as it went would have
    // started it before meeting the bad one.
    HostLayers.PlayLooped(7, 1.0f, 0, 0, 1.0f);
    HostLayers.PlayLooped(500, 1.0f, 1, 0, 1.0f);   // not an animation of the client's model
    {
        CScopedContext Scope(&Net.m_Host);
        Pair.m_pHost->SendNow(kAllPeers);
    }
    Net.Step();
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u);
    EXPECT_EQ(ClientLayers.L(0).m_nStarts, 0);   // nothing of the update was applied
    EXPECT_EQ(ClientLayers.L(1).m_nStarts, 0);
}

// Positions, orientations, layer values and times that are not finite
// numbers are refused with the whole update, and counted.
TEST(VisibleInterface, NonFiniteTransformIsRefused)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* m_pszWhat;
        int m_nWord;   // 0-2 position, 3-11 orientation
        float m_fValue;
    } aCases[] = {{"NaN position", 1, fNaN}, {"infinite position", 0, -fInf}, {"NaN orientation", 11, fNaN}};
    // A new loopback for each case keeps the drop count at exactly one.
    for (const auto& c : aCases) {
        CNetLoopback Net;
        CFakeWorld HostWorld;
        CFakeWorld ClientWorld;
        Net.m_Host.m_pInstanceTable = &HostWorld;
        Net.m_Client.m_pInstanceTable = &ClientWorld;
        auto Pair = MakePair<CTestVisible>(Net, 2, true);
        SFakeInstance& rSource = HostWorld.m_aInstances[2];
        // A good value that must not arrive either, even when the orientation alone is spoiled. It
        // is set first because the second case overwrites it.
        rSource.m_afPosition[0] = 10.0f;
        // Word 11 becomes orientation element 11 - 3 = 8, the last one, so a check that stops
        // early would miss it.
        if (c.m_nWord < 3) rSource.m_afPosition[c.m_nWord] = c.m_fValue;
        else rSource.m_afOrientation[c.m_nWord - 3] = c.m_fValue;
        Pair.m_pHost->m_Fields.m_nHealth = 80;
        Pair.m_pHost->SetDirty(true);
        Net.Steps(3);
        const SFakeInstance& rMirror = ClientWorld.m_aInstances[2];
        // One drop after three steps: OnWritten lowers the dirty flag, so the spoiled update goes
        // out once.
        EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u) << c.m_pszWhat;
        EXPECT_EQ(rMirror.m_afPosition[0], 0.0f) << c.m_pszWhat;
        for (float f : rMirror.m_afOrientation) EXPECT_TRUE(std::isfinite(f)) << c.m_pszWhat;
        EXPECT_EQ(Pair.m_pClient->m_Fields.m_nHealth, 0) << c.m_pszWhat;
        Net.m_Host.m_pInstanceTable = nullptr;
        Net.m_Client.m_pInstanceTable = nullptr;
    }
}

TEST(AnimationView, NonFiniteLayerValuesAreRefused)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* m_pszWhat;
        // Lambdas without captures convert to plain function pointers, which lets the table name
        // the field to spoil. A layer's own speed and weight and those of its entry are separate
        // values, so each has its own case.
        void (*m_pfnSpoil)(CFakeLayers::SLayer&, float);
        float m_fValue;
    } aCases[] = {
        {"layer speed", [](CFakeLayers::SLayer& l, float f) { l.m_fSpeed = f; }, fNaN},
        {"layer weight", [](CFakeLayers::SLayer& l, float f) { l.m_fWeight = f; }, fInf},
        {"layer time", [](CFakeLayers::SLayer& l, float f) { l.m_fTime = f; }, fNaN},
        {"entry speed", [](CFakeLayers::SLayer& l, float f) { l.m_Entry.m_fSpeed = f; }, -fInf},
        {"entry weight", [](CFakeLayers::SLayer& l, float f) { l.m_Entry.m_fWeight = f; }, fNaN},
    };
    for (const auto& c : aCases) {
        CNetLoopback Net;
        auto Pair = MakePair<CBaseAnimationView>(Net, 0, 0);
        CFakeLayers HostLayers(1);
        CFakeLayers ClientLayers(1);
        Pair.m_pHost->SetPlayer(&HostLayers);
        Pair.m_pClient->SetPlayer(&ClientLayers);
        HostLayers.PlayLooped(7, 1.0f, 0, 0, 1.0f);
        // Must follow PlayLooped, which would overwrite the entry and the time.
        c.m_pfnSpoil(HostLayers.L(0), c.m_fValue);
        {
            CScopedContext Scope(&Net.m_Host);
            Pair.m_pHost->SendNow(kAllPeers);
        }
        Net.Step();
        EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u) << c.m_pszWhat;
        EXPECT_EQ(ClientLayers.L(0).m_nStarts, 0) << c.m_pszWhat;
        EXPECT_TRUE(std::isfinite(ClientLayers.L(0).m_fSpeed) && std::isfinite(ClientLayers.L(0).m_fWeight)) << c.m_pszWhat;
    }
}

TEST(View, NonFiniteHeaderTimeIsRefused)
{
    CNetLoopback Net;
    auto Pair = MakePair<CTestView>(Net);
    // The body is complete and valid, so the NaN in the header is the one reason to refuse it.
    // Comparisons with NaN are false, so a plain test for a time that is too late would let it
    // through.
    std::vector<uint8_t> aFields = LeBytes(5);
    const auto aFloat = LeBytes(0x3F800000);
    aFields.insert(aFields.end(), aFloat.begin(), aFloat.end());
    const auto aEnd = LeBytes(48);
    aFields.insert(aFields.end(), aEnd.begin(), aEnd.end());
    const auto aMessage = BuildObjectMessage(static_cast<uint16_t>(Pair.m_pClient->GetIndex()), kPeerHost,
                                             std::numeric_limits<float>::quiet_NaN(), 0, 1, aFields);
    Net.m_Link.GetPipe(kPeerHost, 1).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
    Update(Net.m_Client, true);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u);
    EXPECT_EQ(Pair.m_pClient->m_nFixed, 0);
}
