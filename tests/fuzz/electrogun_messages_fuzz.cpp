// libFuzzer target: the electric gun's copy on another machine fed a stream
// of the owner's messages from arbitrary bytes. Each message is a type byte
// (190 + 0..3), a size byte and that many bytes. Whatever it is fed, the
// chain holds at most its 20 links, shows no more than it holds, and every
// link names a distinct creature of the world.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fx/character_fx.h"
#include "fx/electrogun_fx.h"
#include "network/net_msg_damage.h"

namespace
{
class CCreature final : public IFxCharacter
{
  public:
    int32_t FindFxBone(const char*) const override { return -1; }
    SMatrix34 GetFxBoneMatrix(int32_t) const override { return {}; }
    SVector3 GetFxPosition() const override { return m_vAt; }
    const float* GetFxFollowedPoint() const override { return &m_vAt.x; }
    float GetFxHeight() const override { return 180.0f; }
    bool IsFxVisible() const override { return true; }
    SVector3 m_vAt = {0, 0, 0};
};

constexpr int32_t kCreatures = 24;
CCreature s_aCreatures[kCreatures];
CCreature s_Owner;

// World indices 0..23 name creatures; the gun is owned elsewhere.
class CReplicaWorld final : public IFxElectroWorld
{
  public:
    bool IsOwnedHere(const IFxCharacter&) override { return false; }
    SElectroTuning GetTuning(int32_t) override { return {}; }
    bool IsClear(const SVector3&, const SVector3&) override { return true; }
    void Damage(IFxCharacter&, const SNetMsgDamage&) override { std::abort(); }
    void SendToTarget(IFxCharacter&, int32_t) override { std::abort(); }
    void SendToReplicas(int32_t, const void*, int32_t) override { std::abort(); }
    void SendSound(int32_t, float, const SVector3&) override {}
    void Ignite(IFxCharacter&, int32_t) override { std::abort(); }
    IFxCharacter* CharacterAt(int32_t p_nIndex) override
    {
        return p_nIndex >= 0 && p_nIndex < kCreatures ? &s_aCreatures[p_nIndex] : nullptr;
    }
    int32_t KindOf(IFxCharacter&) override { return 10; }
    int32_t CategoryOf(IFxCharacter&) override { return 3; }
    bool IsShockable(IFxCharacter&) override { return true; }
    bool IsBurning(IFxCharacter&) override { return false; }
    void CreditIgnition(IFxCharacter&, const IFxCharacter&) override {}
};
CReplicaWorld s_World;

void CheckChain(const CFX_Electrogun& p_rGun)
{
    if (p_rGun.m_nCount < 0 || p_rGun.m_nCount > kFxElectroChainMax || p_rGun.m_nShown < 0 ||
        p_rGun.m_nShown > p_rGun.m_nCount)
        std::abort();
    for (int32_t i = 0; i < p_rGun.m_nCount; ++i)
    {
        const IFxCharacter* p = p_rGun.m_aChain[i].m_pTarget;
        if (p == nullptr || p < s_aCreatures || p >= s_aCreatures + kCreatures)
            std::abort();
        for (int32_t k = 0; k < i; ++k)
            if (p_rGun.m_aChain[k].m_pTarget == p)
                std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    g_pFxElectroWorld = &s_World;
    CFX_Electrogun Gun;
    Gun.m_pOwner = &s_Owner;
    size_t n = 0;
    while (n + 2 <= p_nSize)
    {
        const int32_t nType = kFxMsgElectroClear + (p_pData[n] & 3);
        const size_t nLength = p_pData[n + 1];
        n += 2;
        if (nLength > p_nSize - n)
            break;
        Gun.OnNetworkMessage(nType, nLength > 0 ? p_pData + n : nullptr, int32_t(nLength));
        n += nLength;
        CheckChain(Gun);
    }
    g_pFxElectroWorld = nullptr;
    return 0;
}
