// The effects the player character carries: rain splashes and the shock look
// on its bones, burning while its burn time runs, and the flamethrower's
// stream while it fires one.
#include <algorithm>
#include <array>
#include <cmath>

#include "fx/character_fx.h"
#include "fx/electrogun_fx.h"
#include "fx/flamethrower_fx.h"
#include "fx/molotov_fx.h"
#include "fx/shot_fx.h"
#include "fx/world_fx.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "network/network_instance.h"
#include "network/object_manager.h"
#include "game/npc/character_message.h"
#include "game/npc/generic_npc.h"
#include "media/play_sound.h"
#include "game/player/perso_combat_world.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "network/net_msg_damage.h"
#include "platform/log.h"
#include "game/player/perso_weapons.h"
#include "game/player/personnage.h"

#include <string>
#include "script/gameplay/inventory.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/gameplay/thrown_items.h"
#include "script/object_descriptor.h"

namespace
{
struct SBoneSize
{
    const char* m_szName;
    float m_fSize;
};
// Rain on the head, the shoulders and the arms (raised 15, two drops each);
// the names take the skeleton's suffix (GetCharacterBoneSuffix).
constexpr const char* kRainBones[] = {"SK_Head",      "SK_LeftShoulder", "SK_LeftArm",       "SK_LeftForeArm",
                                      "SK_RightShoulder", "SK_RightArm", "SK_RightForeArm"};
constexpr SBoneSize kFireBones[] = {{"SK_Pelvis", 2.0f},   {"SK_Spine", 3.0f},       {"SK_Chest", 2.5f},
                                    {"SK_Head", 1.5f},     {"SK_LeftArm", 1.0f},     {"SK_RightArm", 1.0f},
                                    {"SK_LeftForeArm", 1.0f}, {"SK_RightForeArm", 1.0f}, {"SK_LeftLeg", 1.5f},
                                    {"SK_RightLeg", 1.5f}};
constexpr const char* kHandBone = "SK_RightPropsHand";

// The stream's view of the world through the player that fires it: its
// segment tests and its damage messages. A bramble thicket in its way stops
// it and is set alight; fires it lights are not reached from here yet.
class CPersoFlameWorld : public IFxFlameWorld
{
  public:
    SFxSegmentHit CollideSegment(const SVector3& a, const SVector3& b) override
    {
        SFxSegmentHit Hit;
        if (m_pPlayer == nullptr)
            return Hit;
        const SPersoSegmentHit h = m_pPlayer->World().CollideSegment(a, b);
        Hit.m_nKind = h.m_nKind;
        Hit.m_fFraction = h.m_fFraction;
        Hit.m_nInstance = h.m_nInstance;
        float fAt = 1.0f;
        const int32_t nThicket = GetPersoCombatWorld().FindThicketAlong(a, b, &fAt);
        if (nThicket >= 0 && (h.m_nKind == 0 || fAt < h.m_fFraction))
        {
            Hit.m_nKind = 3;
            Hit.m_fFraction = fAt;
            Hit.m_nInstance = nThicket;
            Hit.m_nInstanceKind = kFlameThicketKind;
            if (std::find(m_anThickets.begin(), m_anThickets.end(), nThicket) == m_anThickets.end())
            {
                m_anThickets[m_nNextThicket] = nThicket;
                m_nNextThicket = (m_nNextThicket + 1) % int32_t(m_anThickets.size());
            }
        }
        return Hit;
    }
    bool IsOwnedHere(int32_t p_nId) override
    {
        return m_pPlayer != nullptr && int32_t(m_pPlayer->m_nId) == p_nId && m_pPlayer->IsLocallyOwned();
    }
    float GetFlamethrowerDamage(int32_t p_nWeapon, int32_t) override
    {
        const SObjectDescriptor* p = GetPersoCombatWorld().GetItem(p_nWeapon);
        return p != nullptr && std::isfinite(p->m_fDamage) ? p->m_fDamage : 0.0f;
    }
    void DamageCharacter(IFxCharacter& p_rTarget, const SNetMsgDamage& p_rDamage) override
    {
        if (m_pPlayer != nullptr)
            GetPersoCombatWorld().SendDamageToInstance(p_rTarget.GetFxInstanceId() & 0xFFFF, p_rDamage);
    }
    void FlameStopsOnObject(int32_t p_nWorldIndex, SNetMsgDamage& p_rDamage) override
    {
        if (m_pPlayer == nullptr || p_nWorldIndex < 0 ||
            std::find(m_anThickets.begin(), m_anThickets.end(), p_nWorldIndex) == m_anThickets.end())
            return;
        // Fire on a thicket: it starts burning (the host judges it).
        SNetMsgDamage Fire = p_rDamage;
        Fire.m_nDamageType = kFlameThicketFireType;
        Fire.m_bFlag2 = 1;
        GetPersoCombatWorld().SendDamageToInstance(p_nWorldIndex, Fire);
    }
    // A campfire that is out under a flame: its place in the generators'
    // registry. The stream lights it on every machine (message 130).
    int32_t FindOutFire(const SVector3& p_vAt) override
    {
        CFireWaterGenerator* pFound = nullptr;
        CFireWaterGenerator::FindAt(p_vAt, &pFound);
        if (pFound == nullptr || pFound->GetGeneratorKind() != e_Generator_Fire || !pFound->IsFireOut())
            return -1;
        for (int32_t i = 0; i < CFireWaterGenerator::GetGeneratorCount(); ++i)
            if (CFireWaterGenerator::GetGenerator(i) == pFound)
                return i;
        return -1;
    }
    void LightFire(int32_t p_nKey) override
    {
        CFireWaterGenerator* pFire = p_nKey >= 0 && p_nKey < CFireWaterGenerator::GetGeneratorCount()
                                         ? CFireWaterGenerator::GetGenerator(p_nKey)
                                         : nullptr;
        if (pFire == nullptr || !pFire->IsFireOut())
            return;
        LogPrint("The flamethrower lights fire %x\n", unsigned(pFire->m_nId));
        if (!SendInstanceMessage(pFire->GetInstanceRef(), e_GenMsgLight, nullptr))
            pFire->OnInstanceMessage(e_GenMsgLight, nullptr, 0);
    }

    // Kind of the thickets in the stream's segment answers and the damage
    // type of the fire they take.
    static constexpr int32_t kFlameThicketKind = 44;
    static constexpr uint8_t kFlameThicketFireType = 19;

    CPersonnage* m_pPlayer = nullptr;
    // The thickets the segments met lately (the flames stopped on them
    // reach their stop some frames later).
    std::array<int32_t, 8> m_anThickets = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_nNextThicket = 0;
};
CPersoFlameWorld s_FlameWorld;

CCharacterMessage* CharacterOf(IFxCharacter& p_rFx)
{
    auto* p = dynamic_cast<CCharacterFxOwner*>(&p_rFx);
    return p != nullptr ? &p->GetCharacter() : nullptr;
}

// The gun's view of the world on this machine. The chain messages reach the
// gun's copies on the other machines through the player's visible interface;
// the target messages 189 and 192 are handed to the target here.
class CPersoElectroWorld : public IFxElectroWorld
{
  public:
    bool IsOwnedHere(const IFxCharacter& p_rOwner) override
    {
        auto* p = dynamic_cast<CPersonnage*>(CharacterOf(const_cast<IFxCharacter&>(p_rOwner)));
        return p != nullptr && p->IsLocallyOwned();
    }
    SElectroTuning GetTuning(int32_t p_nItem) override
    {
        SElectroTuning t;
        if (const SObjectDescriptor* p = GetPersoCombatWorld().GetItem(p_nItem))
        {
            t.m_fDamage = std::isfinite(p->m_fDamage) ? p->m_fDamage : 0.0f;
            t.m_nPropagations = p->m_nElectroPropagations;
            t.m_fMaxLink = std::isfinite(p->m_fElectroMaxDistance) ? p->m_fElectroMaxDistance : 0.0f;
            t.m_fIgniteTime = std::isfinite(p->m_fElectroBurnTime) ? p->m_fElectroBurnTime : 1.0e9f;
        }
        return t;
    }
    bool IsClear(const SVector3& a, const SVector3& b) override
    {
        return m_pPlayer == nullptr || m_pPlayer->World().CollideSegment(a, b).m_nKind == 0;
    }
    void Damage(IFxCharacter& p_rTarget, const SNetMsgDamage& p_rDamage) override
    {
        GetPersoCombatWorld().SendDamageToInstance(p_rTarget.GetFxInstanceId() & 0xFFFF, p_rDamage);
    }
    void SendToTarget(IFxCharacter& p_rTarget, int32_t p_nMessage) override
    {
        if (CCharacterMessage* p = CharacterOf(p_rTarget))
            p->OnInstanceMessage(uint16_t(p_nMessage), nullptr, 0);
    }
    void SendToReplicas(int32_t p_nMessage, const void* p_pData, int32_t p_nSize) override
    {
        if (m_pPlayer != nullptr)
            m_pPlayer->SendElectrogunMessage(p_nMessage, p_pData, p_nSize);
    }
    // Message 5 to the player: every machine plays it.
    void SendSound(int32_t p_nSound, float p_fVolume, const SVector3& p_vAt) override
    {
        if (m_pPlayer != nullptr)
            m_pPlayer->SendSoundAt(p_nSound, p_fVolume, p_vAt);
    }
    void Ignite(IFxCharacter& p_rTarget, int32_t p_nIgniterId) override
    {
        if (auto* p = dynamic_cast<CGenericNpc*>(CharacterOf(p_rTarget)))
            p->Ignite(p_nIgniterId, 3);
    }
    IFxCharacter* CharacterAt(int32_t p_nIndex) override
    {
        for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
            if (CCharacterMessage* p = GetActiveCharacter(i); p != nullptr && int32_t(p->m_nId & 0xFFFFu) == p_nIndex)
                return &p->m_FxOwner;
        return nullptr;
    }
    int32_t KindOf(IFxCharacter& p_rTarget) override
    {
        CCharacterMessage* p = CharacterOf(p_rTarget);
        return p != nullptr ? p->GetKind() : -1;
    }
    int32_t CategoryOf(IFxCharacter& p_rTarget) override
    {
        CCharacterMessage* p = CharacterOf(p_rTarget);
        return p != nullptr ? p->GetCategory() : -1;
    }
    bool IsShockable(IFxCharacter& p_rTarget) override
    {
        CCharacterMessage* p = CharacterOf(p_rTarget);
        if (p == nullptr)
            return false;
        return !((p->GetKind() == 10 && p->IsBurning()) || (p->GetKind() == 29 && p->IsDead()));
    }
    bool IsBurning(IFxCharacter& p_rTarget) override
    {
        CCharacterMessage* p = CharacterOf(p_rTarget);
        return p != nullptr && p->IsBurning();
    }
    void CreditIgnition(IFxCharacter& p_rTarget, const IFxCharacter& p_rOwner) override
    {
        // The owner's statistic of creatures set on fire by the gun, and the
        // creature remembers who lit it.
        if (const SPersoLifeHooks& h = GetPersoLifeHooks(); h.m_pfnCountStat != nullptr)
            h.m_pfnCountStat(kPersoStatElectroIgnition);
        if (auto* pNpc = dynamic_cast<CGenericNpc*>(CharacterOf(p_rTarget)))
            pNpc->RememberInstigator(int32_t(p_rOwner.GetFxInstanceId()));
    }
    static constexpr int32_t kPersoStatElectroIgnition = 49;

    CPersonnage* m_pPlayer = nullptr;
};
CPersoElectroWorld s_ElectroWorld;
} // namespace

const char* GetCharacterBoneSuffix(int32_t p_nCharacter)
{
    switch (p_nCharacter)
    {
    case 0:
    case 3:
        return "_Maren";
    case 1:
    case 2:
        return "_Idris";
    default:
        return nullptr;
    }
}

void CPersonnage::NameEffectBones()
{
    // The character number names the skeleton; another number binds none.
    const char* szSuffix = GetCharacterBoneSuffix(m_nCharacterNumber);
    if (m_bEffectBonesNamed || szSuffix == nullptr || GetRenderModel() == nullptr)
        return;
    const std::string sSuffix = szSuffix;
    if (GetBoneIndex((kRainBones[0] + sSuffix).c_str()) < 0)
        return;
    m_bEffectBonesNamed = true;
    for (const char* szBone : kRainBones)
        m_RainSplash.AddBone((szBone + sSuffix).c_str(), 15.0f, 2);
    for (const SBoneSize& b : kFireBones)
    {
        const std::string sName = b.m_szName + sSuffix;
        m_FireFx.AddBone(sName.c_str(), b.m_fSize);
        m_ShockFx.AddBone(sName.c_str(), b.m_fSize * 0.5f);
    }
    m_nHandBone = GetBoneIndex((kHandBone + sSuffix).c_str());
}

void InstallPersoMolotovHooks()
{
    SFxMolotovHooks& h = GetFxMolotovHooks();
    // A bottle or a bomb lands (the host decides): the game's thrown-item
    // world handles it (a molotov's fire on every machine through player
    // 0's visible interface, its ignition and the brambles around; a bomb's
    // blast). Without one, a molotov's fire and ignition are started here.
    h.m_pfnImpact = [](int32_t p_nThrower, int32_t p_nItem, const SVector3& p_vAt) {
        if (g_pFxMolotov == nullptr || p_nItem < 0 || !Network::IsHostOrOffline())
            return;
        const bool bMolotov = p_nItem == g_pFxMolotov->GetMolotovItem();
        if (bMolotov)
            LogPrint("A molotov thrown by %x lands at (%.0f, %.0f, %.0f)\n", unsigned(p_nThrower), p_vAt.x, p_vAt.y,
                     p_vAt.z);
        if (GetThrownItemWorld() != nullptr)
        {
            LandThrownItem(p_nThrower, p_nItem, p_vAt);
            return;
        }
        if (!bMolotov)
            return;
        if (auto* p = dynamic_cast<CPersonnage*>(GetPlayerList().m_apPlayers[0]))
            p->SendMolotovFire(p_vAt);
        else
            SpawnMolotovFire(p_vAt);
        StartMolotovIgnition(p_vAt, p_nThrower);
    };
    h.m_pfnIgnite = [](IFxCharacter& p_rTarget, int32_t p_nThrower) {
        CCharacterMessage* p = CharacterOf(p_rTarget);
        if (auto* pNpc = dynamic_cast<CGenericNpc*>(p))
        {
            if (pNpc->GetCategory() == 3 && pNpc->GetKind() >= 5 && pNpc->GetKind() <= 33)
                pNpc->RememberInstigator(p_nThrower);
            pNpc->Ignite(p_nThrower, 3);
        }
        else if (auto* pPerso = dynamic_cast<CPersonnage*>(p))
        {
            // The player burns where it is owned (message 113).
            if (!SendInstanceMessage(pPerso->GetInstanceRef(), 113, nullptr))
                pPerso->OnInstanceMessage(113, nullptr, 0);
        }
    };
}

void CPersonnage::UpdateEffects()
{
    NameEffectBones();
    // Burning follows the burn time; the colour comes back once out.
    if (IsBurning() || m_bShownBurning)
    {
        if (m_FireFx.m_bBurning == 0 || m_FireFx.m_fEndTimer >= 0.0f)
            m_FireFx.Ignite();
    }
    else if (m_FireFx.m_bBurning != 0)
        m_FireFx.Extinguish();
    m_FireFx.Update(true);

    // The tools in hand: this machine's own weapons where the player is
    // played here, what its owner publishes elsewhere (a replica holds no
    // inventory of its own; its gun fires from the owner's message 45).
    const SObjectDescriptor* pItem = m_Weapons.GetWeaponItem();
    int32_t nItem = m_Weapons.GetWeaponItemIndex();
    bool bFlamethrower = m_Weapons.m_bFlamethrowerRunning;
    bool bBlowing = m_Weapons.m_bBlowerRunning;
    bool bBlowerEmpty = m_Weapons.m_bBlowerEmpty;
    bool bElectroFiring = m_bLocallyOwned && m_Weapons.m_bElectrogunFiring;
    bool bElectroEmpty = m_Weapons.m_bElectrogunEmpty;
    const SVector3 vFacing = m_MoveController.GetFacing();
    SVector3 vAim = {vFacing.x, -0.1f, vFacing.z};
    const SVector3 vHand = GetToolNozzle();
    if (!m_bLocallyOwned && m_pVisible)
    {
        const SPersoVisibleState& s = m_pVisible->GetState();
        nItem = s.m_nHandItem;
        pItem = nItem >= 0 ? GetPersoCombatWorld().GetItem(nItem) : nullptr;
        bFlamethrower = s.m_nFlamethrower != 0;
        bBlowing = (s.m_nToolBits & kPersoToolBlowerRunning) != 0;
        bBlowerEmpty = (s.m_nToolBits & kPersoToolBlowerEmpty) != 0;
        bElectroFiring = m_bShownElectroFiring;
        bElectroEmpty = (s.m_nToolBits & kPersoToolElectrogunEmpty) != 0;
        // The tools point where the owner aims, not along this copy's facing.
        SVector3 vAimPoint;
        GetAimPoint(&vAimPoint);
        const SVector3 d = {vAimPoint.x - vHand.x, vAimPoint.y - vHand.y, vAimPoint.z - vHand.z};
        const float fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (std::isfinite(fLength) && fLength > 1.0f)
            vAim = {d.x / fLength, d.y / fLength, d.z / fLength};
    }
    const float fStep = std::isfinite(World().GetTimeStep()) ? std::max(0.0f, World().GetTimeStep()) : 0.0f;

    // The flamethrower's stream from the hand, its idle hum while held, its
    // ignition, two running loops (on the character and at the stream's
    // end) and the sound it stops with.
    const bool bFlamerHeld = pItem != nullptr && pItem->m_nType == e_ItemType_Flamethrower;
    if (bFlamerHeld && bFlamethrower)
    {
        s_FlameWorld.m_pPlayer = this;
        g_pFxFlameWorld = &s_FlameWorld;
        m_FlamethrowerFx.Update(vHand, vAim, int32_t(m_nId), nItem);
        UpdateFlamethrowerSounds(true, true, fStep);
    }
    else
    {
        m_FlamethrowerFx.Reset();
        UpdateFlamethrowerSounds(bFlamerHeld, false, fStep);
    }

    // The chainsaw's blade and engine, the torch's crackle.
    bool bSawHit = m_Weapons.m_bChainsawHitSomething;
    bool bSawBlood = m_Weapons.m_bChainsawHitFlag;
    bool bSawRunning = m_Weapons.m_bChainsawRunning;
    bool bSawEmpty = m_Weapons.m_bChainsawEmpty;
    int32_t nShownState = m_nState;
    if (!m_bLocallyOwned && m_pVisible)
    {
        const SPersoVisibleState& s = m_pVisible->GetState();
        bSawHit = s.m_nChainsawHit != 0;
        bSawBlood = s.m_nChainsawBlood != 0;
        bSawRunning = s.m_nChainsawRunning != 0;
        bSawEmpty = s.m_nChainsawEmpty != 0;
        nShownState = s.m_nState;
    }
    UpdateChainsawEffects(pItem, bSawHit, bSawBlood, fStep);
    UpdateHandLoops(pItem, bSawRunning, bSawEmpty, nShownState, m_bTorchLit);

    // The blower's air from the hand, its fan speeding up to 20 rad/s while
    // it blows and slowing down after; its engine quiet while another item
    // is held.
    if (pItem != nullptr && pItem->m_nType == e_ItemType_Blower)
    {
        m_BlowerFx.Update(vHand, vAim, bBlowing, bBlowerEmpty);
        UpdateBlowerFan(bBlowing, fStep);
    }
    else
    {
        m_BlowerFx.StopSounds();
        UpdateBlowerFan(false, fStep);
    }

    // The electric gun from the hand, at the current target.
    if (pItem != nullptr && pItem->m_nType == e_ItemType_Electrogun)
    {
        s_ElectroWorld.m_pPlayer = this;
        g_pFxElectroWorld = &s_ElectroWorld;
        m_Electrogun.m_pOwner = &m_FxOwner;
        if (bElectroFiring && m_bLocallyOwned)
        {
            IFxCharacter* pAimed = nullptr;
            if (const SPersoCombatTarget* t = m_Weapons.GetCurrentTarget(); t != nullptr && t->m_nCategory == 3)
                pAimed = s_ElectroWorld.CharacterAt(t->m_nInstanceId & 0xFFFF);
            m_Electrogun.SetAimedTarget(pAimed);
        }
        const SVector3 vGun = m_bLocallyOwned ? SVector3{vFacing.x, 0.0f, vFacing.z} : vAim;
        m_Electrogun.Update(vHand, vGun, bElectroFiring, nItem, bElectroEmpty);
    }
    else
        m_Electrogun.StopSounds();
}

SVector3 CPersonnage::GetToolNozzle()
{
    if (m_nHandBone >= 0)
    {
        const SMatrix34 m = m_FxOwner.GetFxBoneMatrix(m_nHandBone);
        const SVector3 v = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
        if (IsValidPoint(v))
            return v;
    }
    return {m_vPosition.x, m_vPosition.y + 120.0f, m_vPosition.z};
}

void CPersonnage::UpdateBlowerFan(bool p_bBlowing, float p_fStep)
{
    constexpr float kFanTopSpeed = 20.0f;
    constexpr float kFanAcceleration = 30.0f;
    constexpr float kTwoPi = 6.28318530718f;
    const float fChange = kFanAcceleration * p_fStep;
    m_fBlowerFanSpeed = p_bBlowing ? std::min(kFanTopSpeed, m_fBlowerFanSpeed + fChange)
                                   : std::max(0.0f, m_fBlowerFanSpeed - fChange);
    m_fBlowerFanAngle = std::fmod(m_fBlowerFanAngle + m_fBlowerFanSpeed * p_fStep, kTwoPi);
    if (!(m_fBlowerFanAngle >= 0.0f))
        m_fBlowerFanAngle = 0.0f;
}

void CPersonnage::UpdateFlamethrowerSounds(bool p_bHeld, bool p_bRunning, float p_fStep)
{
    CLoopSoundTable* pLoops = g_pLoopSoundTable;
    auto Stop = [pLoops](int32_t& p_rSlot, float p_fFade) {
        if (p_rSlot >= 0 && pLoops != nullptr)
            pLoops->Stop(p_rSlot, p_fFade);
        p_rSlot = -1;
    };
    if (p_bRunning)
    {
        Stop(m_nFlameIdleLoop, 0.1f);
        if (!m_bFlameSounding)
        {
            // The ignition, and both running loops from silence.
            m_bFlameSounding = true;
            m_fFlameRunFade = 0.0f;
            GetPersoCombatWorld().PlaySound(kPersoSoundFlameStart, GetPosition(), 200.0f);
        }
        const float* apAt[2] = {&m_vPosition.x, &m_FlamethrowerFx.m_vFlameEnd.x};
        for (int32_t i = 0; i < 2; ++i)
            if (m_anFlameRunLoops[i] < 0 && pLoops != nullptr)
                m_anFlameRunLoops[i] = pLoops->Add(kPersoSoundFlameRunLoop, 0.0f, apAt[i], 1.0f, this);
        m_fFlameRunFade += p_fStep;
        const float fVolume = kPersoFlameRunVolume * std::min(1.0f, m_fFlameRunFade / 0.4f);
        for (int32_t nSlot : m_anFlameRunLoops)
            if (nSlot >= 0 && pLoops != nullptr)
                pLoops->SetVolume(nSlot, fVolume);
        return;
    }
    for (int32_t& rSlot : m_anFlameRunLoops)
        Stop(rSlot, 0.15f);
    if (m_bFlameSounding)
    {
        m_bFlameSounding = false;
        GetPersoCombatWorld().PlaySound(kPersoSoundFlameStop, GetPosition(), 200.0f);
    }
    if (p_bHeld)
    {
        if (m_nFlameIdleLoop < 0 && pLoops != nullptr)
            m_nFlameIdleLoop = pLoops->Add(kPersoSoundFlameIdleLoop, kPersoFlameIdleVolume, &m_vPosition.x, 1.0f, this);
    }
    else
        Stop(m_nFlameIdleLoop, 0.1f);
}

void CPersonnage::UpdateChainsawEffects(const SObjectDescriptor* p_pItem, bool p_bHit, bool p_bBlood, float p_fStep)
{
    const bool bStriking = p_bHit && p_pItem != nullptr && p_pItem->m_nType == e_ItemType_Chainsaw;
    if (!bStriking)
    {
        m_fChainsawHitTimer = std::max(0.0f, m_fChainsawHitTimer - p_fStep);
        return;
    }
    m_fChainsawHitTimer -= p_fStep;
    if (m_fChainsawHitTimer > 0.0f)
        return;
    m_fChainsawHitTimer = kPersoChainsawHitPeriod;
    IPersoCombatWorld& rCombat = GetPersoCombatWorld();
    if (p_bBlood)
    {
        // The blade's point as its model placed it, in front of the chest
        // without a held model.
        SVector3 vBlade = m_vChainsawBladePoint;
        const float dx = vBlade.x - m_vPosition.x, dy = vBlade.y - m_vPosition.y, dz = vBlade.z - m_vPosition.z;
        if (!IsValidPoint(vBlade) || !(dx * dx + dy * dy + dz * dz < 300.0f * 300.0f))
        {
            const SVector3 f = m_MoveController.GetFacing();
            vBlade = {m_vPosition.x + f.x * 90.0f, m_vPosition.y + 100.0f, m_vPosition.z + f.z * 90.0f};
        }
        SpawnImpactParticles(vBlade, 0.7f + rCombat.RandomUnit() * 0.6f);
    }
    rCombat.ShakeCamera(0, 0.25f, 18.0f);
}

void CPersonnage::UpdateHandLoops(const SObjectDescriptor* p_pItem, bool p_bSawRunning, bool p_bSawEmpty,
                                  int32_t p_nState, bool p_bTorch)
{
    CLoopSoundTable* pLoops = g_pLoopSoundTable;
    auto Stop = [pLoops](int32_t& p_rSlot, float p_fFade) {
        if (p_rSlot >= 0 && pLoops != nullptr)
            pLoops->Stop(p_rSlot, p_fFade);
        p_rSlot = -1;
    };
    auto Play = [this, pLoops, &Stop](int32_t& p_rSlot, int32_t p_nSound, float p_fVolume) {
        if (p_rSlot >= 0 && pLoops != nullptr)
        {
            const SLoopSound& rSlot = pLoops->GetSlot(p_rSlot);
            if (rSlot.m_pOwner != this)
                p_rSlot = -1; // every loop was stopped (a level close): start again
            else if (rSlot.m_nKey != p_nSound)
                Stop(p_rSlot, 0.1f);
        }
        if (p_rSlot < 0 && pLoops != nullptr)
            p_rSlot = pLoops->Add(p_nSound, p_fVolume, &m_vPosition.x, 1.0f, this);
    };
    // The chainsaw's engine: its running roar while it cuts, its idle
    // chugging while it has fuel and the player stands or dodges.
    if (p_pItem != nullptr && p_pItem->m_nType == e_ItemType_Chainsaw)
    {
        const bool bGolden = p_pItem->m_bGolden;
        if (p_bSawRunning)
        {
            Stop(m_nChainsawIdleLoop, 0.1f);
            Play(m_nChainsawRunLoop, bGolden ? kPersoSoundGoldenChainsawRunLoop : kPersoSoundChainsawRunLoop,
                 kPersoChainsawRunVolume);
        }
        else if (!p_bSawEmpty &&
                 (p_nState == e_PersoNormal || p_nState == e_PersoEvade || p_nState == e_PersoEvadeRecovery))
        {
            Stop(m_nChainsawRunLoop, 0.3f);
            Play(m_nChainsawIdleLoop, bGolden ? kPersoSoundGoldenChainsawIdleLoop : kPersoSoundChainsawIdleLoop,
                 kPersoChainsawIdleVolume);
        }
        else
        {
            Stop(m_nChainsawRunLoop, 0.3f);
            Stop(m_nChainsawIdleLoop, 0.3f);
        }
    }
    else
    {
        Stop(m_nChainsawRunLoop, 0.3f);
        Stop(m_nChainsawIdleLoop, 0.3f);
    }
    // A lit torch in hand crackles; put out or dropped, it fades over a second.
    if (p_bTorch)
        Play(m_nTorchLoop, kPersoSoundTorchLoop, kPersoTorchLoopVolume);
    else
        Stop(m_nTorchLoop, 1.0f);
}

void CPersonnage::SpawnShotTracerFromHand(int32_t p_nItem)
{
    // From the muzzle of the weapon in hand (the hand without one) toward the
    // aim point, along the facing without one; the record stays with the
    // character while the tracer reads it.
    SVector3 vFrom = GetToolNozzle();
    SVector3 vMuzzle;
    if (m_Equipment.GetPlacedMuzzle(&vMuzzle) && IsValidPoint(vMuzzle))
        vFrom = vMuzzle;
    SVector3 vAim;
    GetAimPoint(&vAim);
    SVector3 d = {vAim.x - vFrom.x, vAim.y - vFrom.y, vAim.z - vFrom.z};
    float fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!std::isfinite(fLength) || fLength < 1.0f)
    {
        d = m_MoveController.GetFacing();
        d.y = 0.0f;
        fLength = std::sqrt(d.x * d.x + d.z * d.z);
        if (!std::isfinite(fLength) || fLength < 1e-3f)
            return;
    }
    d = {d.x / fLength, d.y / fLength, d.z / fLength};
    const float fSide = std::sqrt(d.x * d.x + d.z * d.z);
    m_ShotTrace.m_vDirection = d;
    m_ShotTrace.m_vSideways = fSide > 1e-3f ? SVector3{d.z / fSide, 0.0f, -d.x / fSide} : SVector3{1.0f, 0.0f, 0.0f};
    m_ShotTrace.m_vMuzzle = vFrom;
    SpawnShotTracer(&m_ShotTrace, p_nItem);
}

void CPersonnage::ResetToolEffects()
{
    // Whatever the tools were doing stops; their sound times start over.
    m_Weapons.StopElectrogun();
    m_bShownElectroFiring = false;
    m_Electrogun.Reset();
    m_BlowerFx.StopSounds();
    m_BlowerFx.ResetSoundTimes();
    m_FlamethrowerFx.Reset();
    if (g_pLoopSoundTable != nullptr)
    {
        for (int32_t& rSlot : m_anFlameRunLoops)
            if (rSlot >= 0)
                g_pLoopSoundTable->Stop(rSlot, 0.1f);
        if (m_nFlameIdleLoop >= 0)
            g_pLoopSoundTable->Stop(m_nFlameIdleLoop, 0.1f);
    }
    m_anFlameRunLoops[0] = m_anFlameRunLoops[1] = m_nFlameIdleLoop = -1;
    m_bFlameSounding = false;
    m_fFlameRunFade = 0.0f;
    m_fBlowerFanSpeed = 0.0f;
    if (g_pLoopSoundTable != nullptr)
        for (int32_t nSlot : {m_nChainsawIdleLoop, m_nChainsawRunLoop, m_nTorchLoop})
            if (nSlot >= 0)
                g_pLoopSoundTable->Stop(nSlot, 0.1f);
    m_nChainsawIdleLoop = m_nChainsawRunLoop = m_nTorchLoop = -1;
    m_fChainsawHitTimer = 0.0f;
}

bool CPersonnage::ReceiveElectrogunMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    // The gun reads its chain through this machine's world; the owner's own
    // gun ignores what it sent.
    s_ElectroWorld.m_pPlayer = this;
    g_pFxElectroWorld = &s_ElectroWorld;
    m_Electrogun.m_pOwner = &m_FxOwner;
    return m_Electrogun.OnNetworkMessage(p_nType, p_pData, p_nSize);
}
