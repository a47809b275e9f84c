/*
 * Runs a walker variant whose electric armour shocks those who strike it, which can be
 * overcharged, and whose corpse can be revived by its own kind or by an electric pylon. The host
 * decides: its timers and hits end in messages sent through SendOwn, and OnInstanceMessage turns
 * those into mode changes, death and revival. Die judges whether the corpse may come back,
 * LookForReviver then links it to a reviver, and when the arc time ends Revive restarts the zombie
 * on the spot. All electric zombies share one linked list, a set of decks and a replaceable table
 * of services.
 */
#include "game/npc/zombie_electric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "game/npc/character_services.h"
#include "game/npc/npc_pool.h"
#include "game/npc/threat_table.h"
#include "game/npc/zombie_payloads.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/resource_generator.h"
#include "network/net_msg_damage.h"
#include "platform/log.h"
#include "platform/script_message.h"
#include "render/engine/random.h"
#include "script/general_vars.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
// Head of the list that links every constructed electric zombie through m_pNextElectric; the
// constructor adds at the front and the destructor takes out.
CZombieElectric* g_pFirstElectric = nullptr;

// The electric zombies' decks, apart from the walkers'.
constexpr int32_t kElectricDropPercent = 30;
constexpr int32_t kElectricFabricPercent = 30;
std::unique_ptr<Npc::CBoolDeck> g_apElectricDecks[6];

// Emptied slots are filled again by GetOwnDeck, so the next level's runner deck follows the
// difficulty of that time.
void ReleaseElectricDecks()
{
    for (auto& p : g_apElectricDecks)
        p.reset();
}

// Searches the general variables by exact name on each call. A name that matches none silently
// gives the fallback.
float TuningByName(const char* p_szName, float p_fFallback)
{
    for (int n = 0; n < k_nGeneralVarCount; ++n)
        if (const char* sz = GetGeneralVarName(n); sz != nullptr && std::strcmp(sz, p_szName) == 0)
            return GetGeneralVar(n);
    return p_fFallback;
}

// With no service installed, this machine counts as the host.
bool IsHostHere()
{
    SCharacterServices& r = GetCharacterServices();
    return !r.m_fnIsHostOrOffline || r.m_fnIsHostOrOffline();
}

// Matters only while the armour is up. Types not listed here go on to the ordinary damage steps
// even then.
bool IsArmourBlockedType(int32_t T)
{
    switch (T)
    {
    case 2: case 3: case 12: case 13: case 15: case 17: case 22: case 32: case 33: case 34: case 35:
        return true;
    default:
        return false;
    }
}

int32_t DrawIndex(int32_t n) { return std::clamp(int32_t(RandomUnit() * float(n)), 0, std::max(n - 1, 0)); }

// The two effect hooks do nothing by default and the nav node test says yes, so without a real
// test a corpse passes it anywhere. The pylon searches and the sound work as they stand.
SZombieElectricServices MakeDefaults()
{
    SZombieElectricServices s;
    s.m_fnEffectMode = [](CZombieSimple&, int32_t) {};
    s.m_fnReviveArc = [](CZombieSimple&, CCharacterMessage&, float) {};
    s.m_fnNearNavNode = [](const SVector3&) { return true; };
    s.m_fnPylonNear = [](const SVector3& p_rAt, float p_fDistance, bool p_bSwitchedOn) -> CFireWaterGenerator*
    {
        CFireWaterGenerator* pBest = nullptr;
        // Starting from the squared limit makes one variable serve as both range and best so far;
        // a pylon exactly at the limit still counts.
        float fBest = p_fDistance * p_fDistance;
        for (int32_t i = 0; i < CFireWaterGenerator::GetGeneratorCount(); ++i)
        {
            CFireWaterGenerator* p = CFireWaterGenerator::GetGenerator(i);
            if (p == nullptr || p->GetGeneratorKind() != e_Generator_Electricity || (p_bSwitchedOn && !IsSwitchedOnPylon(*p)))
                continue;
            const float dx = p->m_vPosition.x - p_rAt.x, dy = p->m_vPosition.y - p_rAt.y, dz = p->m_vPosition.z - p_rAt.z;
            const float d = dx * dx + dy * dy + dz * dz;
            if (d <= fBest)
            {
                fBest = d;
                pBest = p;
            }
        }
        return pBest;
    };
    // Finds the pylon named in a revive arc message, which carries only an instance index.
    // Generators without an instance id are passed over.
    s.m_fnPylonByIndex = [](int32_t p_nIndex) -> CFireWaterGenerator*
    {
        for (int32_t i = 0; i < CFireWaterGenerator::GetGeneratorCount(); ++i)
        {
            CFireWaterGenerator* p = CFireWaterGenerator::GetGenerator(i);
            if (p != nullptr && p->GetGeneratorKind() == e_Generator_Electricity && p->m_nId != kVantorInstanceNoId &&
                int32_t(p->CVantorInstance::GetIndex()) == p_nIndex)
                return p;
        }
        return nullptr;
    };
    s.m_fnSound = [](CZombieSimple& p_rZombie, int32_t p_nSound, float p_fVolume, float p_fDistance)
    {
        SNetMsgSound Msg;
        Msg.m_nSoundId = p_nSound;
        Msg.m_fVolume = p_fVolume;
        Msg.m_nRefDistance = int32_t(p_fDistance);
        GetZombieSimpleServices().m_fnSendOwn(p_rZombie, e_InstMsgSound, &Msg);
    };
    return s;
}

SZombieElectricServices& Services()
{
    // Built on first use, so callers need not care about the order in which statics are set up.
    static SZombieElectricServices s_Services = MakeDefaults();
    return s_Services;
}

// Sends a message to the zombie's own instance; while it is sent the
// zombie knows the message comes from this machine's own decision.
void SendOwn(CZombieSimple& p_rZombie, uint16_t p_nMessage, const CNetworkEventData* p_pPayload = nullptr)
{
    auto* pElectric = dynamic_cast<CZombieElectric*>(&p_rZombie);
    // The old flag is put back rather than cleared because sends nest: handling the end of the arc
    // sends the revive message, and the outer send must still count as this machine's own
    // afterwards.
    const bool bWas = pElectric != nullptr && pElectric->m_bOwnSend;
    if (pElectric != nullptr)
        pElectric->m_bOwnSend = true;
    GetZombieSimpleServices().m_fnSendOwn(p_rZombie, p_nMessage, p_pPayload);
    if (pElectric != nullptr)
        pElectric->m_bOwnSend = bWas;
}
} // namespace

SZombieElectricServices& GetZombieElectricServices() { return Services(); }

bool IsSwitchedOnPylon(const CFireWaterGenerator& p_rGenerator)
{
    // An electric generator that is not an accumulator has no switch here and counts as on.
    if (p_rGenerator.GetGeneratorKind() != e_Generator_Electricity)
        return false;
    // An accumulator is on while it has power and a charge to give.
    if (const auto* pAccumulator = dynamic_cast<const CLightningAccumulator*>(&p_rGenerator))
        return pAccumulator->m_bPowered && pAccumulator->m_fCharge >= 1.0f;
    return true;
}

SVector3 GetPylonArcPoint(const CFireWaterGenerator& p_rGenerator)
{
    if (const auto* pAccumulator = dynamic_cast<const CLightningAccumulator*>(&p_rGenerator))
        return pAccumulator->m_vBluePoint;
    // A plain pylon has no arc point of its own, so the bolts start 100 units above its position.
    return {p_rGenerator.m_vPosition.x, p_rGenerator.m_vPosition.y + 100.0f, p_rGenerator.m_vPosition.z};
}

// Ignores the bone index: the point is the only source, given as an unrotated matrix with the
// point in its last column.
SMatrix34 CPylonFxSource::GetFxBoneMatrix(int32_t) const
{
    SMatrix34 m = {{{1, 0, 0, m_afPoint[0]}, {0, 1, 0, m_afPoint[1]}, {0, 0, 1, m_afPoint[2]}}};
    return m;
}
// Overwrites the table in place, so references already taken stay valid and see the defaults.
void ResetZombieElectricServices() { Services() = MakeDefaults(); }
CZombieElectric* CZombieElectric::GetFirst() { return g_pFirstElectric; }

void CZombieElectric::ReleaseAllEffectLights()
{
    for (CZombieElectric* p = g_pFirstElectric; p != nullptr; p = p->m_pNextElectric)
    {
        p->m_ElectricFx.ReleaseLights();
        p->m_ShockFx.Stop();
    }
}

CZombieElectric::CZombieElectric(bool p_bWithVirtualBase) : CZombieSimple(p_bWithVirtualBase, 0, 0)
{
    // The base is built with neutral arguments, so the kind that messages and tuning go by is set
    // here.
    m_nClassCode = MakeGameClassCode(e_CategoryGenericNpc, kZombieElectricKind);
    m_TuningOwner.m_nKind = kZombieElectricKind;
    m_pNextElectric = g_pFirstElectric;
    g_pFirstElectric = this;
    // No helmet mesh: the helmet and jacket item checks never start.
    m_bPlacedByLevel = false;
}

std::string CZombieElectric::GetOwnBodyModelPath() const
{
    return "ObjetCommun/Characters/ZombieElectric/Compiled/ZombieElectric.cmh";
}

std::string CZombieElectric::GetOwnAnimBankPath() const
{
    return "ObjetCommun/Characters/ZombieElectric/Compiled/mocapZombieElectric.big";
}

std::string CZombieElectric::GetOwnPartModelPath(int32_t p_nPart) const
{
    switch (p_nPart)
    {
    case e_WalkerPartLeftArm: return "ObjetCommun/Characters/ZombieElectric/LeftArm/Compiled/LeftArm.cmh";
    case e_WalkerPartRightArm: return "ObjetCommun/Characters/ZombieElectric/RightArm/Compiled/RightArm.cmh";
    case e_WalkerPartChest: return "ObjetCommun/Characters/ZombieElectric/Chest/Compiled/Chest.cmh";
    case e_WalkerPartHead: return "ObjetCommun/Characters/ZombieElectric/Head/Compiled/Head.cmh";
    default: return std::string();
    }
}

// Decks are made on first request and shared by all electric zombies. The difficulty is read only
// at that moment, so a later change does not touch an existing runner deck.
Npc::CBoolDeck* CZombieElectric::GetOwnDeck(EWalkerDeck p_eDeck)
{
    const int32_t n = int32_t(p_eDeck);
    if (n < 0 || n >= 6)
        return nullptr;
    std::unique_ptr<Npc::CBoolDeck>& p = g_apElectricDecks[n];
    if (p)
        return p.get();
    p = std::make_unique<Npc::CBoolDeck>();
    switch (p_eDeck)
    {
    case e_WalkerDeckDrop: p->Init(100, kElectricDropPercent); break;
    case e_WalkerDeckFabric: p->Init(100, kElectricFabricPercent); break;
    case e_WalkerDeckLieDown: p->Init(4, 1); break;
    case e_WalkerDeckSecondChance: p->Init(2, 1); break;
    case e_WalkerDeckBonus: p->Init(20, 1); break;
    default:
    {
        // Runners by difficulty, as the walkers'.
        static const int32_t s_anRunners[5] = {3, 8, 8, 6, 3};
        const SCharacterServices& r = GetCharacterServices();
        const int32_t d = r.m_fnDifficulty ? r.m_fnDifficulty() : 0;
        if (d >= 0 && d < 5)
            p->Init(10, s_anRunners[d]);
        else
            p->Init(100, 1);
        break;
    }
    }
    return p.get();
}

bool CZombieElectric::HaveElectricDecks()
{
    for (const auto& p : g_apElectricDecks)
        if (p)
            return true;
    return false;
}

CZombieElectric::~CZombieElectric()
{
    // Another zombie's revive bolts may be using this zombie's effect owner as their source, so
    // every effect drops it before it is destroyed.
    for (CZombieElectric* p = g_pFirstElectric; p != nullptr; p = p->m_pNextElectric)
        p->m_ElectricFx.ForgetSource(&m_FxOwner);
    // Walking the links themselves lets the head and the inner entries be unlinked the same way.
    for (CZombieElectric** pp = &g_pFirstElectric; *pp != nullptr; pp = &(*pp)->m_pNextElectric)
        if (*pp == this)
        {
            *pp = m_pNextElectric;
            break;
        }
    // The decks go with the last electric zombie (the level closes).
    if (g_pFirstElectric == nullptr)
        ReleaseElectricDecks();
}

// Also used by Revive, so it must leave nothing of the last life behind: timers, the finished-off
// mark and the reviver link all go. Only the host announces the normal mode.
void CZombieElectric::Restart()
{
    CZombieSimple::Restart();
    for (SWalkerBodyPart& p : m_aParts)
        if (&p == &m_aParts[e_WalkerPartHelmet])
            p.m_bHasMesh = false;
    m_fOverchargeTimer = m_fArmourDownTimer = m_fReviveArcTimer = 0.0f;
    m_bNearNavNode = true;
    m_bFinishedOff = m_bReleasable = m_bKillRequested = m_bReviverLinked = false;
    if (IsHostHere())
        SendOwn(*this, e_ElectricMsgModeNormal);
}

// A corpse is reported as not hittable, although TakeElectricHit does accept a type 30 hit on one
// and revives it.
bool CZombieElectric::IsHittable()
{
    return m_nState != e_WalkerBurningRun && m_nState != 1019 && m_nState != 1021 && !IsDead();
}

bool CZombieElectric::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode == 301 && p_rMessage.m_nArgc > 1 && p_rMessage.m_anArgs[1] == 114)
    {
        // The kill is only noted here. The host's next Update sends it as a message, so the death
        // does not happen in the middle of script handling.
        m_bKillRequested = true;
        return false;
    }
    return CZombieSimple::OnScriptMessage(p_rMessage);
}

// The host's timers and decisions come first, so the base update already works with the states
// they led to. Replicas skip that block and only follow messages.
void CZombieElectric::Update()
{
    const float dt = m_fFrameTime > 0.0f ? m_fFrameTime : CharacterFrameTime();
    if (IsHostHere())
    {
        if (m_bKillRequested)
        {
            m_bKillRequested = false;
            SendOwn(*this, e_ElectricMsgKill);
        }
        // A dead zombie just loses its overcharge; no mode message is needed, as Die has already
        // sent the off mode.
        if (IsDead())
            m_fOverchargeTimer = 0.0f;
        else if (m_fOverchargeTimer > 0.0f)
        {
            // Holding the timer at zero makes the exact comparison below reliable, and the normal
            // mode is sent once.
            m_fOverchargeTimer = std::max(m_fOverchargeTimer - dt, 0.0f);
            if (m_fOverchargeTimer == 0.0f)
                SendOwn(*this, e_ElectricMsgModeNormal);
        }
        if (!IsDead() && m_fArmourDownTimer > 0.0f)
        {
            // While the zombie finishes a victim the timer is pinned at 0.2, so the armour cannot
            // return during the move but comes back soon after it. A timer of 3.0 drops to 0.2 and
            // one of 0.05 is raised to it.
            const float fBefore = m_nState == e_WalkerFinishVictim ? std::max(m_fArmourDownTimer, 0.2f) : m_fArmourDownTimer;
            m_fArmourDownTimer = m_nState == e_WalkerFinishVictim ? 0.2f : std::max(fBefore - dt, 0.0f);
            // Fires only in the frame that crosses 1.5: going from 1.52 to 1.49 plays the sound,
            // and the next frame starts below the mark.
            if (fBefore > 1.5f && m_fArmourDownTimer <= 1.5f)
                Services().m_fnSound(*this, 1171, 1.0f, 300.0f);
            if (m_fArmourDownTimer == 0.0f)
            {
                m_fOverchargeTimer = 0.0f;
                SendOwn(*this, e_ElectricMsgModeNormal);
            }
        }
        LookForReviver();
        if (m_fReviveArcTimer > 0.0f)
        {
            m_fReviveArcTimer -= dt;
            if (m_fReviveArcTimer <= 0.0f)
            {
                m_fReviveArcTimer = 0.0f;
                SendOwn(*this, e_ElectricMsgArcEnded);
            }
        }
    }
    CZombieSimple::Update();
    // Done after the base update so that the cleared view mask is the last word in this step.
    ApplyQuestVisibility();
    if (!m_bElectricFxReady)
    {
        // The effect is set up at the first update. Modes that arrived earlier were kept only in
        // m_nFxMode and are handed over here.
        m_bElectricFxReady = true;
        m_ElectricFx.Init(&m_FxOwner);
        m_ElectricFx.SetState(m_nFxMode);
    }
    m_ElectricFx.Update();
}

// The first switch handles mode and state messages whoever sent them. The second holds those that
// kill, revive or hurt, where the host and own-send checks decide what may take effect.
void CZombieElectric::OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    switch (p_nMessage)
    {
    case e_ElectricMsgModeNormal:
    case e_ElectricMsgModeOvercharged:
    case e_ElectricMsgModeOff:
        if (p_nSize != 0)
        {
            LogPrint("Electric zombie %x: message %u refused", unsigned(m_nId), unsigned(p_nMessage));
            return;
        }
        m_nFxMode = p_nMessage == e_ElectricMsgModeNormal ? 1 : p_nMessage == e_ElectricMsgModeOvercharged ? 2 : 0;
        Services().m_fnEffectMode(*this, m_nFxMode);
        if (m_bElectricFxReady)
            m_ElectricFx.SetState(m_nFxMode);
        return;
    case e_WalkerMsgFinishMove:
        CZombieSimple::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        // The mark is set only if the base really entered the finishing state. It bars each way of
        // revival until the next Restart.
        if (m_nState == e_WalkerFinishVictim)
            m_bFinishedOff = true;
        return;
    // Swallowed here, so the base never gets to apply it.
    case e_WalkerMsgNeverRun:
        return;
    case e_NpcMsgBurnedToDeath:
    {
        // Falling burning, the zombie's electricity goes out on every machine.
        const bool bFalling = m_nState == e_WalkerBurningCollapse;
        CZombieSimple::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        if (!bFalling && m_nState == e_WalkerBurningCollapse)
            SendOwn(*this, e_ElectricMsgModeOff);
        return;
    }
    default:
        break;
    }
    // Killing and reviving are the host's own decisions: the same messages
    // from anywhere else change nothing, and a replica follows the host's
    // states (it only shows the revive arc).
    const bool bHost = IsHostHere() && m_bOwnSend;
    switch (p_nMessage)
    {
    case e_ElectricMsgKill:
        if (!bHost || p_nSize != 0 || IsDead())
            return;
        // Health must be zero before Die, because Die skips its electric part while health is
        // left.
        m_fHealth = 0.0f;
        Die(nullptr, 0);
        return;
    case e_ElectricMsgArcEnded:
        if (!bHost || p_nSize != 0)
            return;
        // The link goes first, so a corpse that is not revived is free to find another reviver.
        m_bReviverLinked = false;
        if (IsDead())
            SendOwn(*this, e_ElectricMsgRevive);
        return;
    case e_ElectricMsgRevive:
        if (!bHost || p_nSize != 0 || !IsDead() || m_bFinishedOff)
            return;
        Revive();
        return;
    case e_ElectricMsgReviveArc:
    {
        SShortPairMsg m;
        // The first number of the pair is the reviver's instance index. It is tried as an electric
        // zombie first and as a pylon only if that fails.
        if (!m.UnpackChecked(p_pPayload, p_nSize > 0 ? uint32_t(p_nSize) : 0u))
            return;
        // The reviver is another living electric zombie or an electric pylon.
        auto* pReviver = dynamic_cast<CZombieElectric*>(FindCharacterByInstanceIndex(m.m_nFirst));
        CFireWaterGenerator* pPylon = nullptr;
        if (pReviver == nullptr && Services().m_fnPylonByIndex)
            pPylon = Services().m_fnPylonByIndex(m.m_nFirst);
        // The link flag admits one reviver at a time: a second arc is ignored until the first has
        // ended.
        if (pReviver == this || (pReviver != nullptr && pReviver->IsDead()) || (pReviver == nullptr && pPylon == nullptr) ||
            !IsDead() || m_bReviverLinked)
            return;
        if (IsHostHere() && !bHost)
            return;
        // Each machine that accepts the arc marks the link and shows the bolts, but only the host
        // starts the timer that ends in the revival.
        m_bReviverLinked = true;
        if (bHost)
            m_fReviveArcTimer = kElectricReviveArcTime;
        if (pReviver != nullptr)
        {
            Services().m_fnReviveArc(*this, *pReviver, kElectricReviveArcTime);
            // The bolts leave the reviver's arc bone nearest to the corpse.
            m_ElectricFx.StartRevive(&pReviver->m_FxOwner, pReviver->NearestArcBone(m_vPosition), false);
        }
        else
        {
            // A pylon's bolts leave its own arc point and reach further.
            const SVector3 vPoint = GetPylonArcPoint(*pPylon);
            m_PylonSource.m_afPoint[0] = vPoint.x;
            m_PylonSource.m_afPoint[1] = vPoint.y;
            m_PylonSource.m_afPoint[2] = vPoint.z;
            m_ElectricFx.StartRevive(&m_PylonSource, -1, true);
            LogPrint("Electric zombie %x: revived by pylon %x\n", unsigned(m_nId), unsigned(pPylon->m_nId));
        }
        return;
    }
    case e_InstMsgHit:
    {
        if (!IsHostHere())
            return;
        SNetMsgDamage h;
        // The finite test is needed beside the range test, since a NaN would pass both
        // comparisons.
        if (!ReadInstancePayload(h, p_pPayload, p_nSize) || !std::isfinite(h.m_fDamage) || h.m_fDamage < 0.0f ||
            h.m_fDamage > 1.0e6f || h.m_bCritical > 1)
        {
            LogPrint("Electric zombie %x: hit refused", unsigned(m_nId));
            return;
        }
        TakeElectricHit(h);
        return;
    }
    default:
        CZombieSimple::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        return;
    }
}

// Cases are tried in a fixed order: corpse, type 30, armour block, critical hit, ordinary damage.
// Each case but the last ends the hit, so only ordinary damage takes health.
void CZombieElectric::TakeElectricHit(const SNetMsgDamage& p_rHit)
{
    SZombieSimpleServices& s = GetZombieSimpleServices();
    const int32_t T = p_rHit.m_nDamageType;
    if (IsDead())
    {
        // A type 30 hit wakes a corpse at once, without an arc, unless it was finished off or lies
        // away from the nav nodes.
        if (T == 30 && m_bNearNavNode && !m_bFinishedOff)
            SendOwn(*this, e_ElectricMsgRevive);
        return;
    }
    if (T == 30)
    {
        if (m_nState == kElectricReviving)
            return;
        // A further type 30 hit only refills the timer; the mode message is sent just on the
        // change.
        if (!IsOvercharged())
            SendOwn(*this, e_ElectricMsgModeOvercharged);
        m_fOverchargeTimer = kElectricOvercharge;
        // Clearing this matters because the end of the armour countdown in Update would cancel the
        // new overcharge.
        m_fArmourDownTimer = 0.0f;
        return;
    }
    CCharacterMessage* pAttacker = s.m_fnCharacterById ? s.m_fnCharacterById(p_rHit.m_nAttackerId) : nullptr;
    if (IsArmourUp() && IsArmourBlockedType(T))
    {
        // The armour takes the blow and shocks whoever struck it.
        if (pAttacker != nullptr && pAttacker->m_nClassCode != 0)
        {
            // The shock itself does no damage. Its type is the one that overcharges, so another
            // electric zombie that strikes the armour is charged by it.
            SNetMsgDamage Shock;
            Shock.m_nAttackerId = int32_t(m_nId);
            Shock.m_fDamage = 0.0f;
            Shock.m_nDamageType = 30;
            Shock.m_vVector2 = pAttacker->GetPosition();
            s.m_fnSendHit(*this, *pAttacker, Shock);
            LogPrint("Electric zombie %x: its armour shocks %x\n", unsigned(m_nId), unsigned(pAttacker->m_nId));
        }
        // The blocked blow costs no health but uses up any overcharge.
        m_fOverchargeTimer = 0.0f;
        SendOwn(*this, e_ElectricMsgModeNormal);
        return;
    }
    const SVector3 dir = p_rHit.m_vVector1;
    // A critical hit makes sparks and takes no health. If the armour is up, it also switches it
    // off for the tuned time, 10 seconds when the variable is absent.
    if (p_rHit.m_bCritical != 0)
    {
        SPointMsg Sparks;
        Sparks.m_vPoint = dir;
        const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // Direction (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A direction of almost no
        // length is replaced by straight up, which avoids the division.
        Sparks.m_vPoint = l > 1e-6f ? SVector3{dir.x / l, dir.y / l, dir.z / l} : SVector3{0, 1, 0};
        SendOwn(*this, e_WalkerMsgHelmetSparks, &Sparks);
        if (IsArmourUp())
        {
            m_fArmourDownTimer = TuningByName("Zombie Electric temps armure Elec desactivee", 10.0f);
            m_fOverchargeTimer = 0.0f;
            SendOwn(*this, e_ElectricMsgModeOff);
        }
        return;
    }
    PlayHitSound(T, false, false, true, false);
    if (p_rHit.m_bFlag2 != 0 && pAttacker != nullptr)
    {
        RememberInstigator(p_rHit.m_nAttackerId);
        Ignite(p_rHit.m_nAttackerId, 0);
    }
    const float D = ScaleIncomingDamage(p_rHit.m_fDamage);
    m_fHealth -= D;
    // Death is settled here but carried out at the end, so a killing blow still gives blood,
    // sound, aggro and alert.
    const bool bKilled = m_fHealth <= 0.0f;
    if (D > 0.0f)
    {
        SHitMessage Blood;
        // At 65 percent of the height: a height of 180 puts the blood 117 above the feet position.
        Blood.m_vPoint = {m_vPosition.x, m_vPosition.y + GetHeight() * 0.65f, m_vPosition.z};
        SendOwn(*this, e_WalkerMsgBloodSpray, &Blood);
    }
    const float fNow = CharacterNow();
    // At most one hurt sound every 0.8 seconds; a negative time means none was played yet. The
    // sound id is one of 42 to 51.
    if (m_fLastHurtSoundTime < 0.0f || fNow - m_fLastHurtSoundTime >= 0.8f)
    {
        m_fLastHurtSoundTime = fNow;
        s.m_fnSound(*this, 42 + DrawIndex(10));
    }
    if (pAttacker != nullptr && pAttacker != this)
    {
        AddHitAggro(p_rHit.m_nAttackerId);
        // Without a known item the descriptor is null and the larger value of 600 is passed to the
        // alert; only bow ammunition lowers it to 300.
        const SObjectDescriptor* pAmmo = g_pObjectDescriptorManager != nullptr && p_rHit.m_nItem >= 0
                                             ? g_pObjectDescriptorManager->GetDescriptor(p_rHit.m_nItem)
                                             : nullptr;
        AlertNearbyNpcs(p_rHit.m_nAttackerId,
                        pAmmo != nullptr && pAmmo->m_nType == e_ItemType_AmmoBow ? 300.0f : 600.0f);
    }
    if (bKilled)
    {
        m_bSpecialKill = IsSpecialKillHit(T, false);
        // Type 14 pushes the body with 40 percent of the direction: (100, 0, 0) becomes (40, 0,
        // 0).
        m_vDeathImpulse = T == 14 ? SVector3{dir.x * 0.4f, dir.y * 0.4f, dir.z * 0.4f} : dir;
        Die(pAttacker, 0);
        return;
    }
    // Both types are also on the blocked list, so a stun can only happen while the armour is down.
    if (T == 12 || T == 13)
        Stun();
    else
        Stagger(dir, T, p_rHit.m_nId2);
}

// An overcharged swing adds a shock to the blow that landed and spends the overcharge, so the next
// swing is ordinary again.
void CZombieElectric::OnSwingLanded(CCharacterMessage& p_rVictim)
{
    if (!IsOvercharged())
        return;
    SNetMsgDamage Shock;
    Shock.m_nAttackerId = int32_t(m_nId);
    Shock.m_nDamageType = 30;
    Shock.m_vVector2 = p_rVictim.GetPosition();
    GetZombieSimpleServices().m_fnSendHit(*this, p_rVictim, Shock);
    m_fOverchargeTimer = 0.0f;
    SendOwn(*this, e_ElectricMsgModeNormal);
}

void CZombieElectric::Die(CInstance_Game* p_pKiller, int32_t p_nFlag)
{
    // Taken before the base call, which may change the state. Without it a second Die on a corpse
    // would judge it again and drop a reviver link already made.
    const bool bWasDead =
        m_nState == e_NpcStateDying || m_nState == e_NpcStateDead || m_nState == e_NpcStateRemoved || m_bOutOfPlay;
    CZombieSimple::Die(p_pKiller, p_nFlag);
    if (bWasDead || m_fHealth > 0.0f)
        return;
    SendOwn(*this, e_ElectricMsgModeOff);
    // Whether the corpse may come back is decided as it falls: its killed
    // event comes only once the corpse has gone.
    JudgeCorpse();
}

void CZombieElectric::OnKilled()
{
    CZombieSimple::OnKilled();
}

// Sets whether the corpse may be revived and whether it may be cleared away, and frees it from any
// earlier reviver.
void CZombieElectric::JudgeCorpse()
{
    SZombieElectricServices& s = Services();
    m_bNearNavNode = !m_bFinishedOff && s.m_fnNearNavNode(m_vPosition);
    const float fPylon = TuningByName("Zombie Electric distance resurect pylone electrique", 800.0f);
    // Switched-off pylons count here, unlike in LookForReviver: one may come on while the corpse
    // lies there, so such a corpse is kept. Without a pylon in range, 800 by default, it may be
    // released.
    m_bReleasable = !(m_bNearNavNode && s.m_fnPylonNear && s.m_fnPylonNear(m_vPosition, fPylon, false) != nullptr);
    m_bReviverLinked = false;
}

// The shock effect runs both while the corpse is linked to a reviver and while the zombie gets up,
// so it carries across the revival.
void CZombieElectric::UpdateStateEffects(int32_t p_nState)
{
    CZombieSimple::UpdateStateEffects(p_nState);
    if (p_nState == kElectricReviving || (IsDead() && m_bReviverLinked))
        m_ShockFx.Update();
}

void CZombieElectric::OnStateEnter(int32_t p_nState)
{
    CZombieSimple::OnStateEnter(p_nState);
    // Lights up at once instead of waiting for the first effect update of the state.
    if (p_nState == kElectricReviving)
        m_ShockFx.UpdateLight();
}

void CZombieElectric::OnStateLeave(int32_t p_nState)
{
    CZombieSimple::OnStateLeave(p_nState);
    // Leaving the state by whatever way ends the effect, so it cannot outlast the getting up.
    if (p_nState == kElectricReviving)
        m_ShockFx.Stop();
}

// Acts only in story levels on a zombie its quests do not enable. Clearing the drawn flag has
// further effects: the chest point falls back to the base's, and a releasable corpse counts as
// hidden.
bool CZombieElectric::ApplyQuestVisibility()
{
    const SZombieSimpleServices& s = GetZombieSimpleServices();
    if (!s.m_fnIsStoryLevel || !s.m_fnIsStoryLevel() || IsEnabledByQuests())
        return false;
    m_nViewMask = 0;
    m_bDrawnThisFrame = false;
    return true;
}

bool CZombieElectric::IsVisibleAndAlive()
{
    return !IsBurning() && CZombieSimple::IsVisibleAndAlive();
}

void CZombieElectric::GetChestPoint(SVector3* p_pOut)
{
    // A lying or rising body is far from its upright pose, so the spine bone is used instead of
    // the base's point. That needs a model drawn this frame, and a non-finite bone position also
    // falls back to the base.
    if (m_bDrawnThisFrame && m_bModelMade && m_nSpineBone >= 0 && (IsDead() || m_nState == kElectricReviving))
    {
        const SMatrix34 m = GetBoneMatrix(m_nSpineBone);
        const SVector3 v = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        {
            *p_pOut = v;
            return;
        }
    }
    CZombieSimple::GetChestPoint(p_pOut);
}

void CZombieElectric::CheckCorpseVisibility()
{
    // A corpse that a pylon may still revive is never marked hidden here, even when out of view.
    if (m_bReleasable && !m_bDrawnThisFrame)
        m_bCorpseHidden = true;
}

void CZombieElectric::LookForReviver()
{
    // The corpse lies from its dying state on (no ragdoll here).
    if ((m_nState != e_NpcStateDead && m_nState != e_NpcStateDying) || !IsDead() || !IsHostHere() || !m_bNearNavNode || m_bReviverLinked || m_bFinishedOff)
        return;
    // A corpse looks for a living electric zombie with its armour up.
    const float fRange = TuningByName("Zombie Electric distance resurect autre zombie", 600.0f);
    // Takes the first match in list order, newest zombie first, not the nearest one. At offset
    // (300, 0, 400) the distance is 500, within the default range of 600.
    for (CZombieElectric* p = g_pFirstElectric; p != nullptr; p = p->m_pNextElectric)
    {
        if (p == this || p->IsDead() || p->IsOutOfWorld() || !p->IsArmourUp())
            continue;
        const float dx = p->m_vPosition.x - m_vPosition.x, dy = p->m_vPosition.y - m_vPosition.y,
                    dz = p->m_vPosition.z - m_vPosition.z;
        if (dx * dx + dy * dy + dz * dz > fRange * fRange)
            continue;
        SShortPairMsg Arc;
        // Masking to 15 bits keeps the index non-negative in the signed 16-bit field.
        Arc.m_nFirst = int16_t(p->CVantorInstance::GetIndex() & 0x7FFF);
        // Handling this message sets the link flag, which stops the search in later frames. If it
        // is refused, the search simply runs again.
        SendOwn(*this, e_ElectricMsgReviveArc, &Arc);
        return;
    }
    // Else a switched-on pylon in range.
    const float fPylon = TuningByName("Zombie Electric distance resurect pylone electrique", 800.0f);
    // Reached only when no zombie qualified, so living zombies take precedence over pylons.
    SZombieElectricServices& s = Services();
    if (CFireWaterGenerator* pPylon = s.m_fnPylonNear ? s.m_fnPylonNear(m_vPosition, fPylon, true) : nullptr)
    {
        SShortPairMsg Arc;
        Arc.m_nFirst = int16_t(pPylon->CVantorInstance::GetIndex() & 0x7FFF);
        SendOwn(*this, e_ElectricMsgReviveArc, &Arc);
    }
}

int32_t CZombieElectric::NearestArcBone(const SVector3& p_rPoint)
{
    // The first spark's bone is the answer when the zombie was not drawn or no spark has a bone.
    int32_t nBest = m_ElectricFx.m_aSparks[0].m_nBone;
    if (!m_bDrawnThisFrame)
        return nBest;
    // The pose has to be evaluated before the bone matrices are read.
    m_FxOwner.EvaluateFxPose();
    float fBest = 1e30f;
    for (const auto& rSpark : m_ElectricFx.m_aSparks)
    {
        if (rSpark.m_nBone < 0)
            continue;
        const SMatrix34 m = m_FxOwner.GetFxBoneMatrix(rSpark.m_nBone);
        const float dx = m.m_af[0][3] - p_rPoint.x, dy = m.m_af[1][3] - p_rPoint.y, dz = m.m_af[2][3] - p_rPoint.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < fBest)
        {
            fBest = d;
            nBest = rSpark.m_nBone;
        }
    }
    return nBest;
}

void CZombieElectric::Revive()
{
    // Copied before Restart, so the zombie rises where its corpse lay whatever position the
    // restart gives it.
    const SVector3 vAt = {m_vPosition.x, m_vPosition.y, m_vPosition.z};
    Restart();
    ReturnToWorld();
    SetPosition(vAt, true);
    m_fHealth = m_Tuning.m_fHealth;
    SetState(kElectricReviving);
    m_nCurrentAnim = -1;
    // One of the animations 34 to 36. Its length sets the state timer, so UpdateState leaves the
    // reviving state when it has played.
    const int32_t nAnim = 34 + DrawIndex(3);
    PlayAnimation(nAnim, false);
    m_fStateTimer = GetAnimationDuration(RemapAnimationId(nAnim));
    // Keeps the zombie in place while it gets up.
    SetWay(m_pNoMoveWay.get());
    if (IsHostHere())
        Services().m_fnSound(*this, 1174, 1.5f, 300.0f);
    LogPrint("Electric zombie %x: revived, gets up with animation %d\n", unsigned(m_nId), nAnim);
}

void CZombieElectric::UpdateState(int32_t p_nState)
{
    if (p_nState != kElectricReviving)
        return CZombieSimple::UpdateState(p_nState);
    m_fStateTimer -= m_fFrameTime > 0.0f ? m_fFrameTime : CharacterFrameTime();
    if (m_fStateTimer > 0.0f)
        return;
    // Health is filled again, which undoes damage taken while getting up. Old threat is dropped,
    // so the zombie starts its new life without a remembered enemy.
    m_fHealth = m_Tuning.m_fHealth;
    if (CThreatTable* pThreat = GetThreatTable())
        pThreat->Reset();
    GoIdle(0.0f);
}

// Appends the electric fields to the walker's record: two flag bytes, then the two timers at
// offsets 4 and 8. Returns 0 if the walker part could not fill the expected size.
int32_t CZombieElectric::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    const int32_t nSize = SaveWalkerAndCorpse(p_pBuffer, p_nCapacity, kZombieElectricSaveSize);
    if (nSize < int32_t(kZombieElectricSaveSize))
        return 0;
    uint8_t* p = p_pBuffer + kWalkerSaveSize;
    // Zeroed first so that the unused bytes hold the same value in every record.
    std::memset(p, 0, kZombieElectricSaveSize - kWalkerSaveSize);
    p[0] = m_bFinishedOff ? 1 : 0;
    p[1] = m_bReleasable ? 1 : 0;
    std::memcpy(p + 4, &m_fOverchargeTimer, 4);
    std::memcpy(p + 8, &m_fArmourDownTimer, 4);
    return nSize;
}

// All electric fields are checked before the walker part is restored, so a refused record leaves
// the zombie as it was.
int32_t CZombieElectric::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < kZombieElectricSaveSize)
    {
        LogPrint("Electric zombie %x: saved record refused (short record)\n", unsigned(m_nId));
        return 0;
    }
    // Returned even when the contents are refused, so that the record's length is still known to
    // the caller. Only a record that is too short gives 0.
    const int32_t nOwned = int32_t(GetSavedRecordSize(p_pBuffer, p_nSize, kZombieElectricSaveSize));
    const uint8_t* p = p_pBuffer + kWalkerSaveSize;
    float fOvercharge = 0.0f, fArmourDown = 0.0f;
    std::memcpy(&fOvercharge, p + 4, 4);
    std::memcpy(&fArmourDown, p + 8, 4);
    // Flags must be 0 or 1 and the overcharge no longer than a fresh one, since Save writes
    // nothing else.
    if (p[0] > 1 || p[1] > 1 || !std::isfinite(fOvercharge) || fOvercharge < 0.0f ||
        fOvercharge > kElectricOvercharge || !std::isfinite(fArmourDown) || fArmourDown < 0.0f ||
        fArmourDown > 1.0e5f)
    {
        LogPrint("Electric zombie %x: saved record refused\n", unsigned(m_nId));
        return nOwned;
    }
    if (!RestoreWalkerAndCorpse(p_pBuffer, p_nSize, kZombieElectricSaveSize))
        return nOwned;
    m_bFinishedOff = p[0] != 0;
    m_bReleasable = p[1] != 0;
    m_fOverchargeTimer = fOvercharge;
    m_fArmourDownTimer = fArmourDown;
    m_bHelmetIsItem = false;
    // The mode is not saved but worked out again, so this must follow the health and timers: 0 for
    // a corpse, 2 when overcharged, otherwise 1.
    m_nFxMode = IsDead() || m_fHealth <= 0.0f ? 0 : IsOvercharged() ? 2 : 1;
    Services().m_fnEffectMode(*this, m_nFxMode);
    if (m_bElectricFxReady)
        m_ElectricFx.SetState(m_nFxMode);
    return nOwned;
}

void RegisterZombieElectric()
{
    // Repeated calls do nothing, so the builder is registered once.
    static bool s_bRegistered = false;
    if (s_bRegistered)
        return;
    s_bRegistered = true;
    RegisterLevelObjectBuilder(kZombieElectricLevelType, kZombieElectricLevelType,
                               [](int32_t) -> CInstance_Polygonal* { return new CZombieElectric(true); });
}
