/*
 * Runs the common walker zombie: how it appears, approaches, attacks, staggers, takes part in
 * finishing moves and makes its sounds. A target leads through ReactToTarget to a run or a
 * shamble, then StartAttack opens the attack state and Swing looks for victims in reach. The
 * walkers share one list, their card decks and the crowd counters, which pace the sounds and
 * spread the approach. Contact with the rest of the game goes largely through replaceable services
 * that start out with working defaults. Init must list a walker and make the decks before Restart
 * prepares it for play.
 */
#include "game/npc/zombie_simple.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "game/npc/character_services.h"
#include "game/npc/npc_pool.h"
#include "game/npc/zombie_payloads.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/virtual_npc_spawner.h"
#include "media/play_sound.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "script/gameplay/bullet_network.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

using Npc::CBoolDeck;

namespace
{
float RandomIn(float a, float b) { return a + RandomUnit() * (b - a); }
int32_t RandomIndex(int32_t n)
{
    // A random value of exactly 1 would give n itself, so the clamp brings it back: with n = 10,
    // 10 becomes 9. n must be at least 1.
    const int32_t i = static_cast<int32_t>(RandomUnit() * float(n));
    return std::clamp(i, 0, n - 1);
}
float HorizontalDistanceSq(const SVector3& a, const SVector3& b)
{
    // Height is ignored and no root is taken, so callers compare with a squared distance: 2500
    // means 50 units.
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
bool IsPlayerCharacter(CCharacterMessage* p) { return p != nullptr && p->GetCategory() == e_CategoryPlayer; }

// The walkers' shared data: the list, the decks and the crowd counters.
struct SWalkerClassData
{
    CZombieSimple* m_pFirst = nullptr;
    // A null deck has not been made yet; the setters of the drop percentages rely on that.
    std::unique_ptr<CBoolDeck> m_pDrop, m_pFabric, m_pLieDown, m_pSecondChance, m_pBonus, m_pRunner;
    int32_t m_nDropPercent = 30;
    int32_t m_nFabricPercent = 30;
    int32_t m_nNearCameraLast = 0;
    int32_t m_nNearCameraNow = 0;
    int32_t m_nLiveWalkers = 0;
    // No real frame is -1, so the first walker updated always opens a new count.
    int32_t m_nCountedFrame = -1;
    // Far enough in the past for the first moan to pass even the longest gap of 4 seconds.
    float m_fLastMoanTime = -100.0f;
    float m_fLastGroanTime = 0.0f;
};
SWalkerClassData& Walkers()
{
    // Built at the first call, so it does not depend on the order in which static objects of other
    // files are made.
    static SWalkerClassData s_Data;
    return s_Data;
}

// The drop and fabric decks wait for the first drop, so that the level
// script's percentages (sent after the walkers are built) still count.
void CreateDropDecks()
{
    SWalkerClassData& w = Walkers();
    for (auto [pp, n] : {std::pair{&w.m_pDrop, w.m_nDropPercent}, std::pair{&w.m_pFabric, w.m_nFabricPercent}})
        if (!*pp)
        {
            *pp = std::make_unique<CBoolDeck>();
            (*pp)->Init(100, n);
        }
}

void CreateDecks()
{
    SWalkerClassData& w = Walkers();
    // An existing deck is left alone, so walkers that arrive later go on drawing from the same
    // cards instead of starting a fresh pack.
    auto Make = [](std::unique_ptr<CBoolDeck>& p, int32_t n, int32_t t) {
        if (p)
            return;
        p = std::make_unique<CBoolDeck>();
        p->Init(n, t);
    };
    // One walker in 4 lies down, one in 2 gets the second chance and one in 20 the bonus.
    Make(w.m_pLieDown, 4, 1);
    Make(w.m_pSecondChance, 2, 1);
    Make(w.m_pBonus, 20, 1);
    if (!w.m_pRunner)
    {
        // Runners in ten for difficulties 0 to 4. Without a difficulty service the value is 0,
        // giving 3 in 10; a value outside the table gives 1 in 100. The difficulty is read once,
        // when the deck is made.
        static const int32_t s_anRunners[5] = {3, 8, 8, 6, 3};
        const int32_t d = GetCharacterServices().m_fnDifficulty ? GetCharacterServices().m_fnDifficulty() : 0;
        w.m_pRunner = std::make_unique<CBoolDeck>();
        if (d >= 0 && d < 5)
            w.m_pRunner->Init(10, s_anRunners[d]);
        else
            w.m_pRunner->Init(100, 1);
    }
}

SZombieSimpleServices MakeDefaults()
{
    // Walker code calls these functions without testing them, so a replacement must not leave an
    // entry it uses empty: calling an empty std::function throws.
    SZombieSimpleServices s;
    s.m_fnSound = [](CZombieSimple& p_rWalker, int32_t p_nSound)
    {
        SNetMsgSound Msg;
        Msg.m_nSoundId = p_nSound;
        Msg.m_nRefDistance = 300;
        SendInstanceMessage(p_rWalker.GetInstanceRef(), e_InstMsgSound, &Msg);
    };
    s.m_fnAudible = [](const SVector3& p_rPoint)
    {
        const float af[3] = {p_rPoint.x, p_rPoint.y, p_rPoint.z};
        float fPan = 0.0f, fGain = 0.0f;
        ComputeScreenPanAndGain(af, &fPan, &fGain);
        return fGain > 0.0f;
    };
    s.m_fnCameraLookAt = [](SVector3* p_pOut)
    {
        const SPlayerList& rPlayers = GetPlayerList();
        // The first player's position serves as the look-at point. With no player the output is
        // left as it was and the false result makes walkers count as far from the camera.
        if (rPlayers.m_nCount < 1 || rPlayers.m_apPlayers[0] == nullptr)
            return false;
        *p_pOut = rPlayers.m_apPlayers[0]->m_vPosition;
        return true;
    };
    s.m_fnSendHit = [](CZombieSimple&, CInstance_Game& p_rVictim, const SNetMsgDamage& p_rHit)
    { SendInstanceMessage(p_rVictim.GetInstanceRef(), e_InstMsgHit, &p_rHit); };
    s.m_fnDropItem = [](CZombieSimple& p_rWalker, int32_t p_nItem, int32_t p_nCount, const SVector3& p_rAt)
    {
        // Without a world-item manager nothing is dropped.
        if (g_pWorldItemManager == nullptr)
            return;
        SNetMsgAddGameplayElement Msg;
        Msg.m_nItem = p_nItem;
        Msg.m_nCount = p_nCount;
        Msg.m_afPosition[0] = p_rAt.x;
        Msg.m_afPosition[1] = p_rAt.y;
        Msg.m_afPosition[2] = p_rAt.z;
        Msg.m_bVisible = 0;
        Msg.m_bReplaceable = 1;
        Msg.m_nAdder = static_cast<int32_t>(p_rWalker.GetInstanceRef().m_anWord[0]);
        SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemAdd, &Msg);
    };
    s.m_fnIsStoryLevel = []
    {
        // The level services are looked up at each call, so functions installed after these
        // defaults were made are still found.
        const SLevelObjectServices& r = GetLevelObjectServices();
        return r.m_fnIsStoryLevel ? r.m_fnIsStoryLevel() : false;
    };
    s.m_fnQuestState = [](int32_t p_nQuest)
    {
        const SLevelObjectServices& r = GetLevelObjectServices();
        return r.m_fnQuestState ? r.m_fnQuestState(p_nQuest) : 0;
    };
    // Until the game installs its own answers, no player has a flag, no point is under water and
    // no obstacle is destroyed.
    s.m_fnAnyPlayerHasFlag = [](int32_t) { return false; };
    s.m_fnUnderWater = [](const SVector3&) { return false; };
    s.m_fnObstacleDestroyed = [](CInstance_Game&) { return false; };
    s.m_fnSendOwn = [](CZombieSimple& p_rWalker, uint16_t p_nMessage, const CNetworkEventData* p_pPayload)
    { SendInstanceMessage(p_rWalker.GetInstanceRef(), p_nMessage, p_pPayload); };
    s.m_fnSendTo = [](CZombieSimple&, CInstance_Game* p_pTo, uint16_t p_nMessage, const CNetworkEventData* p_pPayload)
    {
        // None named: the message is the projectile manager's (124) or the
        // world-item manager's (60).
        if (p_pTo != nullptr)
            SendInstanceMessage(p_pTo->GetInstanceRef(), p_nMessage, p_pPayload);
        else if (p_nMessage == e_WalkerMsgReleaseItem && g_pWorldItemManager != nullptr)
            SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), p_nMessage, p_pPayload);
        else if (p_nMessage == e_WalkerMsgArrowBreaks && CBulletNetworkManager::Get() != nullptr)
            SendInstanceMessage(CBulletNetworkManager::Get()->GetInstanceRef(), p_nMessage, p_pPayload);
    };
    s.m_fnCharacterById = [](int32_t p_nId) { return GetCharacterById(p_nId); };
    s.m_fnWorldItemExists = [](int32_t p_nNetworkId)
    {
        int32_t nSlot = -1;
        return g_pWorldItemManager != nullptr && g_pWorldItemManager->FindItem(p_nNetworkId, &nSlot);
    };
    return s;
}
SZombieSimpleServices& Services()
{
    static SZombieSimpleServices s_Services = MakeDefaults();
    return s_Services;
}

// Stagger reactions: body animation and mover animation.
constexpr int32_t kReactionAnim[10] = {9, 12, 13, 20, 23, 24, 25, 28, 29, 30};
} // namespace

SZombieSimpleServices& GetZombieSimpleServices() { return Services(); }
// The defaults are assigned into the same object, so references handed out earlier stay valid and
// see them.
void ResetZombieSimpleServices() { Services() = MakeDefaults(); }

// ---- Class-wide ----

float CZombieSimple::MoanGap(int32_t n)
{
    if (n < 5)
        return 4.0f;
    if (n >= 12)
        return 0.3f;
    // Each walker past the fourth takes 3.7 / 8 = 0.4625 seconds off: 8 near walkers give 2.15
    // seconds. The line would reach 0.3 at 12, where the fixed value takes over without a jump.
    return 4.0f - float(n - 4) * 3.7f * 0.125f;
}

float CZombieSimple::GroanGap(int32_t n)
{
    if (n < 5)
        return 2.0f;
    if (n >= 12)
        return 0.4f;
    // The same slope for groans, 0.2 seconds for each walker past the fourth: 8 walkers give 1.2
    // seconds.
    return 2.0f - float(n - 4) * 1.6f * 0.125f;
}

// A lone walker gets 0 and heads straight in, two get 1/3, three 2/3, four or more 1.
float CZombieSimple::ApproachSpread(int32_t n) { return std::min(float(std::max(n - 1, 0)) / 3.0f, 1.0f); }

void CZombieSimple::SetCustomDropAmmo(int32_t p_nPercent)
{
    SWalkerClassData& w = Walkers();
    // The percentage is read only when the deck is made, so a later change could not take effect
    // and is reported instead.
    if (w.m_pDrop)
    {
        LevelObjectReport("SetCustomDropAmmo trop tard, init du random deja effectué");
        return;
    }
    w.m_nDropPercent = std::clamp(p_nPercent, 0, 100);
}

void CZombieSimple::SetCustomDropFabric(int32_t p_nPercent)
{
    SWalkerClassData& w = Walkers();
    if (w.m_pFabric)
    {
        LevelObjectReport("SetCustomDropFabric trop tard, init du random deja effectué");
        return;
    }
    w.m_nFabricPercent = std::clamp(p_nPercent, 0, 100);
}

void CZombieSimple::SetDropPercents(int32_t p_nAmmo, int32_t p_nFabric)
{
    // Only the stored percentages change; a deck that already exists keeps its share until
    // ReleaseClassData drops it.
    Walkers().m_nDropPercent = std::clamp(p_nAmmo, 0, 100);
    Walkers().m_nFabricPercent = std::clamp(p_nFabric, 0, 100);
}

void CZombieSimple::ReleaseClassData()
{
    SWalkerClassData& w = Walkers();
    // The percentages are carried over the reset below; everything else, decks included, returns
    // to its initial value.
    const int32_t nDrop = w.m_nDropPercent, nFabric = w.m_nFabricPercent;
    for (CZombieSimple* p = w.m_pFirst; p != nullptr;)
    {
        // The next walker is read before the link is cleared. Clearing the links keeps walkers
        // that outlive the list from pointing at one another; Init lists them again.
        CZombieSimple* pNext = p->m_pNextWalker;
        p->m_pNextWalker = nullptr;
        p = pNext;
    }
    w = SWalkerClassData();
    w.m_nDropPercent = nDrop;
    w.m_nFabricPercent = nFabric;
}

CZombieSimple* CZombieSimple::GetFirstWalker() { return Walkers().m_pFirst; }
int32_t CZombieSimple::GetNearCameraLast() { return Walkers().m_nNearCameraLast; }
float CZombieSimple::GetLastMoanTime() { return Walkers().m_fLastMoanTime; }
float CZombieSimple::GetLastGroanTime() { return Walkers().m_fLastGroanTime; }
bool CZombieSimple::HaveDecks() { return Walkers().m_pRunner != nullptr; }

// ---- Construction and life ----

CZombieSimple::CZombieSimple(bool p_bWithVirtualBase, int32_t p_nVariant, int32_t p_nAppearanceSet)
    : CGenericNpc(p_bWithVirtualBase), m_nVariant(std::clamp(p_nVariant, 0, kZombieSimpleVariants - 1)),
      m_cAppearanceSet(static_cast<int8_t>(std::clamp(p_nAppearanceSet, 0, 3)))
{
    // The class code and the tuning owner carry the walker's kind, and the tuning owner gets the
    // clamped variant, not the raw argument.
    m_nClassCode = MakeGameClassCode(e_CategoryGenericNpc, kZombieSimpleKind);
    m_TuningOwner.m_nKind = kZombieSimpleKind;
    m_TuningOwner.m_nVariant = m_nVariant;
    m_TuningOwner.m_nAppearanceSet = m_cAppearanceSet;
    // The probe has no owner until Restart hands it this walker.
    m_Probe.Init(nullptr);
    m_FireFx.m_pOwner = &m_FxOwner;
}

CZombieSimple::~CZombieSimple()
{
    // The level's physics keeps the pieces' bodies: they leave play with the walker.
    for (int32_t i = 0; i < 5; ++i)
        SwitchPartBody(GetPartBody(i), false);
    // Only this walker leaves the list: the shared decks stay for the
    // others and are freed at level close.
    SWalkerClassData& w = Walkers();
    // Walking the links themselves lets the head be removed like any other entry. A walker that
    // was never listed, or was unlisted by ReleaseClassData, simply is not found.
    for (CZombieSimple** pp = &w.m_pFirst; *pp != nullptr; pp = &(*pp)->m_pNextWalker)
        if (*pp == this)
        {
            *pp = m_pNextWalker;
            break;
        }
}

void CZombieSimple::Init()
{
    SWalkerClassData& w = Walkers();
    bool bListed = false;
    for (CZombieSimple* p = w.m_pFirst; p != nullptr; p = p->m_pNextWalker)
        bListed = bListed || p == this;
    // Init may run again on a listed walker. Linking the head a second time would make it its own
    // successor, and loops over the list would never end.
    if (!bListed)
    {
        m_pNextWalker = w.m_pFirst;
        w.m_pFirst = this;
    }
    // These are shared values, so the Init of a single walker restarts the crowd count and the
    // sound gaps for all of them.
    w.m_nNearCameraLast = w.m_nNearCameraNow = 0;
    w.m_fLastMoanTime = -100.0f;
    w.m_fLastGroanTime = 0.0f;
    m_bHelmet = m_bJacket = false;
    CreateDecks();
    CreateModel();
    CGenericNpc::Init();
    // The body falls as a ragdoll where the model has one.
    CreateRagdoll(0.942f, 0.5f, 0.5f);
    m_fDyingTime = 2.0f;
}

void CZombieSimple::Restart()
{
    CGenericNpc::Restart();
    m_Mover.SetHeading(RandomIn(0.0f, 6.2831855f), true);
    // Random first delays keep walkers that start together from making their sounds in unison.
    m_fMoanTimer = RandomIn(1.0f, 7.0f);
    m_fGroanTimer = RandomIn(0.5f, 2.0f);
    m_fLastHurtSoundTime = -1.0f;
    m_bGiveUp = m_bApproachReached = false;
    m_fApproachOffsetTimer = 0.0f;
    // The walker's own sideways shift, up to 300 units to either side; GetLookAtPoint scales it by
    // the size of the crowd.
    m_fApproachOffset = RandomIn(-300.0f, 300.0f);
    m_fApproachOffsetTimer = 100000.0f;
    // Parts go back on before SetArmour below, because it asks whether the helmet part is attached
    // when it chooses the materials to hide.
    ReattachParts();
    m_nHelmetItem = m_nJacketItem = -1;
    m_bHelmetIsItem = false;
    m_fArmourCheckTimer = 0.0f;
    m_bNearCamera = false;
    SetArmour(false, false);
    m_fSlowTimer = m_fStunFidgetTimer = 0.0f;
    m_bStunned = m_bAlwaysRun = m_bNeverRun = false;
    m_bLootDropped = false;
    m_nUpperAnim = -1;
    m_fUpperWeight = 0.0f;
    // From here on the probe works for this walker; Update runs it while the walker is alive and
    // in the world.
    m_Probe.Init(this);
    m_pObstacle = nullptr;
    // A walker back from the pool shows no flames and its own colours.
    if (m_FireFx.m_bBurning != 0)
    {
        m_FireFx.Reset();
        if (float* pColour = m_FxOwner.GetFxColour())
            for (int32_t k = 0; k < 4; ++k)
                pColour[k] = 1.0f;
    }
}

void CZombieSimple::SetArmour(bool p_bHelmet, bool p_bJacket)
{
    // Appearance set 3 wears no armour, so a request for it is dropped without notice.
    const bool bNone = m_cAppearanceSet == 3;
    m_bHelmet = p_bHelmet && !bNone;
    m_bJacket = p_bJacket && !bNone;
    // The helmet and jacket materials of the model follow.
    const uint32_t nHelmet = 1u << kWalkerPartMaterial[e_WalkerPartHelmet], nJacket = 1u << kWalkerJacketMaterial;
    // Both bits are cleared, then set again for what must not show; other materials keep their
    // bits. With a helmet on and no jacket only the jacket bit ends up set. A helmet whose part
    // has come off is hidden even while its flag is true.
    m_nHiddenMaterials = (m_nHiddenMaterials & ~(nHelmet | nJacket)) |
                         (m_bHelmet && IsPartAttached(e_WalkerPartHelmet) ? 0u : nHelmet) | (m_bJacket ? 0u : nJacket);
}

void CZombieSimple::Update()
{
    // A live walker standing on burning (lava) ground catches fire, with no
    // one to credit for it.
    const SCharacterServices& rServices = GetCharacterServices();
    // A missing host service counts as being the host, so single-machine play still sets walkers
    // alight. The IsBurning test keeps a burning walker from being lit again each frame.
    if ((!rServices.m_fnIsHostOrOffline || rServices.m_fnIsHostOrOffline()) && IgnitesOnBurningGround() &&
        !IsDead() && !IsOutOfWorld() && IsOnSpecialMaterial() && !IsBurning())
        Ignite(-1, 0);
    CGenericNpc::Update();
    if (!IsDead() && !IsOutOfWorld())
        m_Probe.Update();
    // A walker without a frame time of its own falls back on the shared one, so its timers still
    // advance.
    const float fStep = m_fFrameTime > 0.0f ? m_fFrameTime : CharacterFrameTime();
    if (m_fDelayedDeathTimer > 0.0f)
    {
        // The countdown leads to one hit at most: the timer is at zero or below afterwards, and a
        // walker that died in the meantime gets none.
        m_fDelayedDeathTimer -= fStep;
        if (m_fDelayedDeathTimer <= 0.0f && !IsDead())
        {
            // The walker whose arms and chest flew off falls at last.
            m_fDelayedDeathTimer = 0.0f;
            // The death is sent as a huge hit in the name of the stored killer, so it takes the
            // same message path as other damage.
            SNetMsgDamage Self;
            Self.m_nAttackerId = m_nDelayedKiller;
            Self.m_fDamage = 100000.0f;
            Self.m_nDamageType = 11;
            SendInstanceMessageOrLocal(e_InstMsgHit, &Self);
        }
    }
    UpdateParts(fStep);
    UpdateArmourItems(fStep);
    UpdateBurningRun();
    UpdateModel();
    UpdateFireFx();
}

void CZombieSimple::UpdateFireFx()
{
    if (m_bFireBurning)
    {
        // Lit again only when it is out or has an end timer running (zero or more), so a steady
        // fire is not restarted each frame.
        if (m_FireFx.m_bBurning == 0 || m_FireFx.m_fEndTimer >= 0.0f)
            m_FireFx.Ignite();
    }
    else if (m_FireFx.m_bBurning != 0)
        m_FireFx.Extinguish();
    // Updated even when the walker is not burning, so that flames told to go out can finish.
    m_FireFx.Update(IsVisible());
}

bool CZombieSimple::GetAimBone(float* p_pOut)
{
    // In these four states, or without an output pointer, the answer is false and nothing is
    // written; otherwise the current speed is.
    if (p_pOut == nullptr || m_nState == e_WalkerStagger || m_nState == e_WalkerStep ||
        m_nState == e_WalkerBurningRun || m_nState == e_WalkerFinishVictim)
        return false;
    *p_pOut = m_fCurrentSpeed;
    return true;
}

void CZombieSimple::SendInstanceMessageOrLocal(uint16_t p_nMessage, const CNetworkEventData* p_pPayload)
{
    Services().m_fnSendOwn(*this, p_nMessage, p_pPayload);
}

float CZombieSimple::GetHeight()
{
    const float f = CGenericNpc::GetHeight();
    // On the ground it counts as half as tall: a height of 180 becomes 90.
    return m_nState == e_WalkerLying || m_nState == e_WalkerFeeding ? f * 0.5f : f;
}

float CZombieSimple::ScaleIncomingDamage(float p_fDamage) const
{
    // A feeding walker takes half: a hit of 40 counts as 20.
    return m_nState == e_WalkerFeeding ? p_fDamage * 0.5f : p_fDamage;
}

bool CZombieSimple::IsOutOfAi() { return m_nState == e_WalkerFinishVictim || CGenericNpc::IsOutOfAi(); }

int32_t CZombieSimple::RemapAnimationId(int32_t p_nAnim)
{
    // Turns the shared 3000-range ids into the walker's own clip numbers. Other ids come back
    // unchanged, so a clip number such as 14 can be passed directly.
    switch (p_nAnim)
    {
    case 3000: case 3005: case 3006: case 3007: case 3008:
        return 0;
    case 3001:
        return 1;
    case 3002:
        return 2;
    case 3039: case 3040:
        return 10;
    case 3041:
        return 11;
    case 3051:
        return 4;
    case 3052:
        return 5;
    case 3056: case 3057: case 3058:
        // Three consecutive clips: 3057 becomes 19 for the tall variant and 32 for the others.
        return (m_nVariant == kZombieTallVariant ? 18 : 31) + (p_nAnim - 3056);
    default:
        return p_nAnim;
    }
}

float CZombieSimple::GetAnimationDuration(int32_t p_nMappedAnim)
{
    // The lengths of the walker's clips (the upper-body swing loop holds the
    // three swing moments).
    switch (p_nMappedAnim)
    {
    case 6:
        return 1.9f;
    case 8:
        return 1.2f;
    case 15: case 16:
        return 1.5f;
    case 17:
        return 1.4f;
    case 26: case 27:
        return 2.0f;
    default:
        return 1.0f;
    }
}

float CZombieSimple::GetWantedSpeed()
{
    // Shambling is 1.6 times the tuned walk: a walk speed of 50 with a factor of 1 gives 80.
    if (m_nState == e_WalkerShamble)
        return m_Tuning.m_fWalkSpeed * 1.6f * m_Tuning.m_fSpeedFactor;
    // In these states the walker stands or lies still, whatever the base class would ask for.
    if (m_nState == e_WalkerStagger || m_nState == e_WalkerStunned || m_nState == e_WalkerAttackObstacle ||
        m_nState == e_WalkerLying || m_nState == e_WalkerFeeding || m_nState == e_WalkerGetUp)
        return 0.0f;
    return CGenericNpc::GetWantedSpeed();
}

void CZombieSimple::GoIdle(float p_fTime)
{
    // Clears the swing overlay, or the arms would go on attacking while the walker idles.
    m_nUpperAnim = -1;
    m_fUpperWeight = 0.0f;
    CGenericNpc::GoIdle(p_fTime);
    // Set after the base call, so this random wait is the one that stays.
    m_fIdleTimer = RandomIn(5.0f, 10.0f);
}

void CZombieSimple::OnAppeared()
{
    GoIdle(0.0f);
    // The level object that placed a soldier walker puts its helmet on, on
    // every machine.
    const SCharacterServices& rServices = GetCharacterServices();
    if (m_bPlacedByLevel && m_nVariant == 2 && (!rServices.m_fnIsHostOrOffline || rServices.m_fnIsHostOrOffline()))
    {
        // Only the first byte is set; the second keeps its default of 0, so no jacket is asked
        // for. Only the host sends, so the message goes out once.
        SNetMsgBytePair Armour;
        Armour.m_nA = 1;
        Services().m_fnSendOwn(*this, e_WalkerMsgSetArmour, &Armour);
    }
    // Replaces the 5 to 10 seconds GoIdle has just set, so it must follow that call; a new walker
    // idles for 5 seconds at most.
    m_fIdleTimer = RandomIn(0.0f, 5.0f);
    // A meal comes first: a walker placed at one draws no lie-down card.
    if (GoToSpawnerMeal())
        return;
    // GetOwnDeck lets a derived kind use its own cards and may return none.
    if (CBoolDeck* pLieDown = GetOwnDeck(e_WalkerDeckLieDown); pLieDown != nullptr && pLieDown->Draw())
    {
        SetState(e_WalkerLying);
        PlayAnimation(14, true);
        m_fTargetSelectTimer = 0.0f;
    }
}

bool CZombieSimple::GoToSpawnerMeal()
{
    // The cast gives null for no spawner and for one of another type, and both end in false with
    // the walker left where it is.
    const auto* pVolume = dynamic_cast<const CVirtualNpcSpawner*>(m_pSpawner);
    const CInstance_Game* pMeal = pVolume != nullptr ? pVolume->GetTaintedMeal() : nullptr;
    if (pMeal == nullptr)
        return false;
    // Down on the ground 20 to 70 units from the carcass, facing it.
    const float fAngle = RandomIn(0.0f, 6.2831855f);
    const float fDistance = RandomIn(20.0f, 70.0f);
    const SVector3& rMeal = pMeal->m_vPosition;
    // Starts 100 units above the carcass so that SnapToGround can bring it down onto uneven
    // ground.
    m_vPosition = {rMeal.x + std::cos(fAngle) * fDistance, rMeal.y + 100.0f, rMeal.z + std::sin(fAngle) * fDistance};
    SnapToGround();
    // The network positions follow the jump, so they no longer hold the place the walker came
    // from.
    m_vNetTargetPosition = m_vNetPrevPosition = m_vPosition;
    // The aim point takes the walker's own height, which keeps the heading level.
    m_Mover.SetHeadingTowards(m_vPosition, {rMeal.x, m_vPosition.y, rMeal.z}, true);
    SetState(e_WalkerFeeding);
    // Long enough that the meal does not end by the timer in practice; a target ends it through
    // ReactToTarget.
    m_fStateTimer = 100000.0f;
    PlayAnimation(7, true);
    m_fTargetSelectTimer = 0.0f;
    LogPrint("Walker %x eats at tainted meal %x\n", m_nId, pMeal->m_nId);
    return true;
}

void CZombieSimple::OnStateEnter(int32_t p_nState)
{
    CGenericNpc::OnStateEnter(p_nState);
    // The shock takes the whole body, so a swing in progress on the upper body is dropped.
    if (p_nState == e_NpcStateShock)
        m_nUpperAnim = -1;
}

// ---- Approach ----

void CZombieSimple::GetLookAtPoint(SVector3* p_pOut)
{
    CCharacterMessage* pTarget = GetTarget();
    // The spread approach is for walkers closing in on a target. Once the point has been reached,
    // or in other states, the base class chooses.
    if (pTarget == nullptr || m_bApproachReached ||
        (m_nState != e_WalkerShamble && m_nState != e_NpcStateChase && m_nState != e_WalkerAttack))
    {
        CGenericNpc::GetLookAtPoint(p_pOut);
        return;
    }
    SVector3 vPoint = pTarget->GetPosition();
    int32_t n = 0;
    // Counts the living walkers after the same target, this one included. It stops at 4, where
    // ApproachSpread is already at its maximum.
    for (CZombieSimple* p = Walkers().m_pFirst; p != nullptr && n < 4; p = p->m_pNextWalker)
        if (!p->IsDead() && !p->IsOutOfWorld() && p->GetTarget() == pTarget)
            ++n;
    float fSpread = ApproachSpread(n);
    const float dx = vPoint.x - m_vPosition.x, dz = vPoint.z - m_vPosition.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // The spread shrinks over the last 400 units so the walkers converge: at 200 units half of it
    // is left.
    if (d < 400.0f)
        fSpread *= d / 400.0f;
    if (d > 1e-3f)
    {
        // (uz, -ux) is the line to the target turned by a right angle. For a target straight along
        // +z it is (1, 0), so the whole shift goes into x. The check above avoids dividing by a
        // zero distance.
        const float ux = dx / d, uz = dz / d;
        vPoint.x += uz * m_fApproachOffset * fSpread;
        vPoint.z += -ux * m_fApproachOffset * fSpread;
    }
    if (IsPlayerCharacter(pTarget))
    {
        SVector3 vMove = {0, 0, 0};
        pTarget->GetMoveDirection(&vMove);
        // Aims ahead of a moving player by 0.3 of its speed: 300 at full spread gives 90 units. A
        // lone walker has spread 0 and does not lead at all.
        const float fSpeed = pTarget->IsMoving() ? pTarget->GetWantedSpeed() : 0.0f;
        vPoint.x += vMove.x * 0.3f * fSpeed * fSpread;
        vPoint.z += vMove.z * 0.3f * fSpeed * fSpread;
    }
    // Within 50 units the shifted point counts as reached, and later calls use the base class.
    // This call still returns the shifted point, so asking for the look-at point can change state.
    if (HorizontalDistanceSq(m_vPosition, vPoint) < 2500.0f)
        m_bApproachReached = true;
    *p_pOut = vPoint;
}

// ---- Run or shamble ----

bool CZombieSimple::DecideToRun()
{
    // Tested first, so a tall walker or one told never to run stays slow even when it is stunned
    // or set to always run.
    if (m_nVariant == kZombieTallVariant || m_bNeverRun)
        return false;
    // Decided without drawing, so these walkers use up no card of the shared runner deck.
    if (m_bStunned || m_bAlwaysRun)
        return true;
    CBoolDeck* pRunner = GetOwnDeck(e_WalkerDeckRunner);
    return pRunner != nullptr && pRunner->Draw();
}

bool CZombieSimple::RunOrShamble()
{
    // The result tells whether the walker set off, which ReactToTarget needs before it alerts
    // others.
    if (DecideToRun())
        return ChaseTarget();
    return StartShambling();
}

bool CZombieSimple::StartShambling()
{
    CCharacterMessage* pTarget = GetTarget();
    if (pTarget == nullptr)
    {
        GoIdle(1.0f);
        return false;
    }
    // A target of kind 13 is chased at once, and so is any target of a walker that always runs.
    if (pTarget->GetKind() == 13 || m_bAlwaysRun)
        return ChaseTarget();
    // The target is taken out during the search so that it does not count against the path to its
    // own position. Include must follow on every way out, so no return may come between the two.
    pTarget->Exclude();
    const int32_t nResult = SearchPath(pTarget->GetPosition());
    pTarget->Include();
    // On a refused path the state, clip and timers stay untouched.
    if (!AcceptPath(m_aPathBuffer, nResult))
        return false;
    m_fRunSwitchTimer = RandomIn(10.0f, 60.0f);
    SetState(e_WalkerShamble);
    m_nUpperAnim = -1;
    PlayAnimation(3001, true);
    // Result 1 has no node list to walk: the follow way leads directly. Other accepted results use
    // the m_nPathNodes nodes of the path.
    if (nResult == 1)
    {
        m_bOnComputedPath = false;
        SetWay(m_pFollowWay.get());
    }
    else
    {
        m_bOnComputedPath = true;
        StartPathFollower(m_nPathNodes);
    }
    m_fStateTimer = RandomIn(1.0f, 2.0f);
    return true;
}

void CZombieSimple::ReactToTarget()
{
    // A walker on the ground only gets up on this call; the chase has to wait for a later one.
    if (m_nState == e_WalkerLying || m_nState == e_WalkerFeeding)
    {
        SetState(e_WalkerGetUp);
        // Clip 16 rises from lying (clip 14), clip 15 from feeding. Both last 1.5 seconds, so the
        // state timer is the same either way.
        PlayAnimation(m_nCurrentAnim == 14 ? 16 : 15, false);
        m_fStateTimer = GetAnimationDuration(m_nCurrentAnim == 14 ? 16 : 15);
        return;
    }
    // A target that cannot be attacked is only shambled after, and nobody is alerted.
    if (!CanAttackTarget())
    {
        StartShambling();
        return;
    }
    CCharacterMessage* pTarget = GetTarget();
    // The alert goes out only when the walker really set off; a failed path search alerts no one.
    if (RunOrShamble() && pTarget != nullptr)
    {
        const float fAlert = GetNpcTuningVar("Aggro, Npc Alert");
        const float fRadiusSq = 600.0f * 600.0f;
        for (CGenericNpc* p = g_pGenericNpcList; p != nullptr; p = p->m_pNextGenericNpc)
        {
            // Every living generic NPC within 600 units across is told, not just walkers. Height
            // does not count.
            if (p == this || p->IsDead() || p->IsOutOfWorld() ||
                HorizontalDistanceSq(p->m_vPosition, m_vPosition) > fRadiusSq)
                continue;
            SNetMsgIntFloatByte Alert;
            Alert.m_nA = static_cast<int32_t>(pTarget->CVantorInstance::GetIndex());
            Alert.m_fF = fAlert;
            Alert.m_nC = 1;
            SendInstanceMessage(p->GetInstanceRef(), e_InstMsgAlert, &Alert);
        }
    }
}

// ---- Attacks ----

void CZombieSimple::StartAttack()
{
    CCharacterMessage* pTarget = GetTarget();
    if (pTarget != nullptr && pTarget->GetKind() == 13)
    {
        // A kind 13 target is eaten when it stands still or is slower than 30. Otherwise nothing
        // changes on this call.
        if (pTarget->GetWantedSpeed() < 30.0f || !pTarget->IsMoving())
        {
            SetState(e_WalkerFeeding);
            m_fStateTimer = RandomIn(5.0f, 10.0f);
            PlayAnimation(7, true);
            m_fTargetSelectTimer = 0.0f;
        }
        return;
    }
    if (!CanAttackTarget() && pTarget != nullptr)
    {
        SVector3 d = {pTarget->m_vPosition.x - m_vPosition.x, 0, pTarget->m_vPosition.z - m_vPosition.z};
        // The vector points from the walker to the target, and Stagger turns against it, so the
        // walker ends up facing away. Type 16 forces reaction 2, and weapon -1 means no descriptor
        // is looked up.
        Stagger(d, 16, -1);
        return;
    }
    SetState(e_WalkerAttack);
    PlayAnimation(3000, true);
    // The swing plays on the upper body over the looping stance of the legs. Clip 6 sets the
    // attack's length of 1.9 seconds.
    m_nUpperAnim = 6;
    m_fUpperWeight = 1.0f;
    m_fAttackDuration = GetAnimationDuration(6);
    m_fAttackClock = 0.0f;
    m_fStateTimer = 0.0f;
    m_nMissedSwings = 0;
    m_bGiveUp = false;
}

bool CZombieSimple::Swing()
{
    CCharacterMessage* pTarget = GetTarget();
    // One slot more than the players, for a target that is not a player.
    CCharacterMessage* apVictims[kMaxPlayers + 1] = {};
    int32_t nVictims = 0;
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
        if (CCharacterMessage* p = AsCharacter(rPlayers.m_apPlayers[i]))
            apVictims[nVictims++] = p;
    // A player target is already in the list; adding it again would hit it twice.
    if (pTarget != nullptr && !IsPlayerCharacter(pTarget))
        apVictims[nVictims++] = pTarget;
    SVector3 vFacing = {0, 0, 0};
    GetMoveDirection(&vFacing);
    bool bHit = false;
    for (int32_t i = 0; i < nVictims; ++i)
    {
        CCharacterMessage* p = apVictims[i];
        if (p->IsDead())
            continue;
        const SVector3 vTo = {p->m_vPosition.x - m_vPosition.x, 0, p->m_vPosition.z - m_vPosition.z};
        // Measured flat from centre to centre: with a radius of 40 a victim must be closer than
        // 140.
        const float fReach = GetRadius() + 100.0f;
        const float d = std::sqrt(vTo.x * vTo.x + vTo.z * vTo.z);
        if (d >= fReach)
            continue;
        // A target the probe has marked as its quest NPC is hit without the facing and sight
        // tests.
        const bool bQuestTarget = p == pTarget && m_Probe.m_pQuestNpcHit == p;
        // Above 0.5 means within 60 degrees to either side of the facing. A victim on the same
        // spot has no direction and counts as straight ahead.
        const float fCos = d > 1e-3f ? (vTo.x * vFacing.x + vTo.z * vFacing.z) / d : 1.0f;
        if (!bQuestTarget && !(fCos > 0.5f && CanSee(p)))
            continue;
        SNetMsgDamage Hit;
        Hit.m_nAttackerId = static_cast<int32_t>(CVantorInstance::GetIndex());
        Hit.m_fDamage = m_Tuning.m_afAttackDamage[0];
        Hit.m_nDamageType = kWalkerDamageType;
        // Without a usable direction the blow goes along the facing, which avoids dividing by
        // zero.
        Hit.m_vVector1 = d > 1e-3f ? SVector3{vTo.x / d, 0, vTo.z / d} : SVector3{vFacing.x, 0, vFacing.z};
        Hit.m_vVector2 = p->m_vPosition;
        if (SGenericNpcObserver* pObserver = GetGenericNpcObserver())
        {
            SNpcImpact Impact;
            Impact.m_vDirection = Hit.m_vVector1;
            Impact.m_vPosition = Hit.m_vVector2;
            Impact.m_pSource = this;
            Impact.m_fDamage = Hit.m_fDamage;
            pObserver->OnImpactSent(*this, *p, Impact);
        }
        Services().m_fnSendHit(*this, *p, Hit);
        // The hook for derived kinds runs once for each victim, after its hit was sent.
        OnSwingLanded(*p);
        bHit = true;
    }
    // Counted once for a swing that reached nobody, however many victims were tried.
    if (!bHit)
        ++m_nMissedSwings;
    return bHit;
}

void CZombieSimple::Stagger(const SVector3& p_rHitDirection, int32_t p_nDamageType, int32_t p_nWeapon)
{
    const float l = std::sqrt(p_rHitDirection.x * p_rHitDirection.x + p_rHitDirection.z * p_rHitDirection.z);
    // The walker turns to face where the hit came from, the opposite of its direction. A hit with
    // almost no horizontal part leaves the heading alone.
    if (l > 1e-4f)
        m_Mover.SetHeadingTowards(m_vPosition,
                                  {m_vPosition.x - p_rHitDirection.x / l, m_vPosition.y, m_vPosition.z - p_rHitDirection.z / l},
                                  true);
    SetState(e_WalkerStagger);
    const bool bTall = m_nVariant == kZombieTallVariant;
    int32_t r = -1;
    const SObjectDescriptor* pWeapon = nullptr;
    if (g_pObjectDescriptorManager != nullptr && p_nWeapon >= 0)
        pWeapon = g_pObjectDescriptorManager->GetDescriptor(p_nWeapon);
    // Without a weapon descriptor each of the 10 reactions is equally likely. The tall walker uses
    // only the first 3, whatever the weapon.
    if (pWeapon == nullptr || bTall)
        r = RandomIndex(bTall ? 3 : 10);
    else
    {
        // One percent draw is split by the weapon's two shares for this appearance set. With
        // shares of 20 and 50, a draw up to 20 takes the first group, up to 70 the second, and
        // anything above gives reaction 4.
        const int32_t d = GetSharedPercentDeck(e_DeckZombieShared).Draw();
        const int32_t p1 = pWeapon->m_anHitNoFinish[m_cAppearanceSet & 3];
        const int32_t p2 = pWeapon->m_anHitFinishNormal[m_cAppearanceSet & 3];
        static const int32_t s_anHeavy[4] = {2, 7, 8, 9};
        static const int32_t s_anLight[5] = {0, 1, 3, 5, 6};
        if (d <= p1)
            r = s_anHeavy[RandomIndex(4)];
        else if (d <= p1 + p2)
            r = s_anLight[RandomIndex(5)];
        else
            r = 4;
    }
    // These two damage types replace whatever was drawn, so this must come after the draw.
    if (p_nDamageType == 36)
        r = 1;
    else if (p_nDamageType == 16)
        r = 2;
    m_nStaggerReaction = r;
    m_nUpperAnim = -1;
    m_nCurrentAnim = -1; // the reaction restarts from phase 0
    PlayAnimation(kReactionAnim[r], false);
    m_fStateTimer = GetAnimationDuration(kReactionAnim[r]);
    // The walker must not slide along its old path while the reaction plays.
    SetWay(m_pNoMoveWay.get());
}

void CZombieSimple::Stun()
{
    // Read before SetState overwrites the state. A further stun renews the 0.4 seconds but does
    // not restart clip 17.
    const bool bFirst = m_nState != e_WalkerStunned;
    SetState(e_WalkerStunned);
    m_fStateTimer = 0.4f;
    if (bFirst)
    {
        m_fStunFidgetTimer = 0.0f;
        PlayAnimation(17, false);
        // Stays set when the state ends, and DecideToRun then makes the walker run if its kind
        // can; Restart clears it.
        m_bStunned = true;
    }
    SetWay(m_pNoMoveWay.get());
}

void CZombieSimple::StartFinishVictim(const SVector3& p_rDirection, int32_t p_nAnim, int32_t p_nFinisher, bool p_bFlag)
{
    // Must be read before SetState below. Only an interrupted stagger is kept for
    // RestoreAfterFinishMove; other states return to idle.
    m_bHasSavedPose = m_nState == e_WalkerStagger;
    if (m_bHasSavedPose)
    {
        m_nSavedAnim = m_nCurrentAnim;
        m_fSavedAnimClock = m_fAnimClock;
        m_fSavedStateTimer = m_fStateTimer;
    }
    // Every machine plays the move, whoever owns the walker.
    m_bFollowHostStates = false;
    SetState(e_WalkerFinishVictim);
    m_nCurrentAnim = -1;
    PlayAnimation(p_nAnim, false);
    // The id is mapped first because the length table knows only walker clips. The state ends 0.4
    // seconds before the clip: 1 second gives 0.6.
    m_fStateTimer = GetAnimationDuration(RemapAnimationId(p_nAnim)) - 0.4f;
    m_fFinishTime = 0.0f;
    m_nUpperAnim = -1;
    m_nFinisher = p_nFinisher;
    m_bFinishFlag = p_bFlag;
    // A point 500 units along the direction of the move, seen from where the walker stands now.
    m_vFinishTarget = {m_vPosition.x + p_rDirection.x * 500.0f, m_vPosition.y + p_rDirection.y * 500.0f,
                       m_vPosition.z + p_rDirection.z * 500.0f};
    SetWay(m_pNoMoveWay.get());
    // A zero or vertical direction gives no heading, so the walker keeps its own.
    if (p_rDirection.x * p_rDirection.x + p_rDirection.z * p_rDirection.z > 1e-6f)
        SetMoveDirection(p_rDirection);
}

void CZombieSimple::RestoreAfterFinishMove()
{
    // A walker killed by the move is left as it is, with no stagger or idle brought back.
    if (IsDead())
        return;
    m_bFollowHostStates = true;
    if (m_bHasSavedPose)
    {
        SetState(e_WalkerStagger);
        m_nCurrentAnim = -1;
        // The clip is started first and the saved clock and timer are written after it, so the
        // stagger goes on from where it was interrupted.
        PlayAnimation(m_nSavedAnim, false);
        m_fAnimClock = m_fSavedAnimClock;
        m_fStateTimer = m_fSavedStateTimer;
        m_bHasSavedPose = false;
    }
    else
        GoIdle(1.0f);
}

void CZombieSimple::WatchFinishingMove(float p_fDelay)
{
    SetState(e_WalkerWatchFinish);
    SetWay(m_pNoMoveWay.get());
    m_fStateTimer = p_fDelay;
    // Forgetting the current clip makes the stance start afresh even if it was already playing.
    m_nCurrentAnim = -1;
    PlayAnimation(3000, false);
    m_nUpperAnim = -1;
}

// ---- Sounds ----

void CZombieSimple::UpdateNearCamera()
{
    SWalkerClassData& w = Walkers();
    const int32_t nFrame = GetCharacterServices().m_fnFrameNumber ? GetCharacterServices().m_fnFrameNumber() : 0;
    // The first walker updated in a frame closes the count of the frame before. All walkers then
    // read that finished total, not one that depends on their place in the update order.
    if (nFrame != w.m_nCountedFrame)
    {
        w.m_nCountedFrame = nFrame;
        w.m_nNearCameraLast = w.m_nNearCameraNow;
        w.m_nNearCameraNow = 0;
        w.m_nLiveWalkers = 0;
    }
    if (!IsDead())
        ++w.m_nLiveWalkers;
    SVector3 vLook = {0, 0, 0};
    // Near means alive and within 2000 units of the look-at point, height included.
    m_bNearCamera = !IsDead() && Services().m_fnCameraLookAt(&vLook) &&
                    (m_vPosition.x - vLook.x) * (m_vPosition.x - vLook.x) +
                            (m_vPosition.y - vLook.y) * (m_vPosition.y - vLook.y) +
                            (m_vPosition.z - vLook.z) * (m_vPosition.z - vLook.z) <
                        2000.0f * 2000.0f;
    if (m_bNearCamera)
        ++w.m_nNearCameraNow;
}

void CZombieSimple::UpdateMoan()
{
    // The timer stands still while the walker is far, so a moan may already be due soon after it
    // comes near.
    if (!m_bNearCamera)
        return;
    m_fMoanTimer -= m_fFrameTime;
    if (m_fMoanTimer > 0.0f)
        return;
    SWalkerClassData& w = Walkers();
    const float fNow = CharacterNow();
    // The gap is shared: one walker's moan holds back all the others, for less time the bigger the
    // crowd.
    if (fNow - w.m_fLastMoanTime >= MoanGap(w.m_nNearCameraLast))
    {
        // A moan nobody would hear is skipped without touching the shared time, so another walker
        // may moan at once; this one still waits its 2.5 to 4.5 seconds.
        if (Services().m_fnAudible(m_vPosition))
        {
            int32_t nSound = 12 + RandomIndex(7);
            // The tall walker's sounds, 631 to 637, win over the feeding ones, 449 to 453; the
            // others use 12 to 18.
            if (m_nVariant == kZombieTallVariant)
                nSound = 631 + RandomIndex(7);
            else if (m_nState == e_WalkerFeeding)
                nSound = 449 + RandomIndex(5);
            Services().m_fnSound(*this, nSound);
            w.m_fLastMoanTime = fNow;
        }
        m_fMoanTimer += 2.5f + RandomIn(0.0f, 2.0f);
    }
    else
        m_fMoanTimer += 1.0f + RandomIn(0.0f, 2.0f);
}

void CZombieSimple::UpdateGroan()
{
    if (!m_bNearCamera)
        return;
    m_fGroanTimer -= m_fFrameTime;
    if (m_fGroanTimer > 0.0f)
        return;
    SWalkerClassData& w = Walkers();
    const float fNow = CharacterNow();
    // Too soon after another walker's groan, it tries again in 0.5 to 1.5 seconds.
    if (fNow - w.m_fLastGroanTime < GroanGap(w.m_nNearCameraLast))
    {
        m_fGroanTimer += RandomIn(0.5f, 1.5f);
        return;
    }
    if (Services().m_fnAudible(m_vPosition))
    {
        // 621 to 624 for the tall variant, 27 to 32 for the others.
        const int32_t nSound = m_nVariant == kZombieTallVariant ? 621 + RandomIndex(4) : 27 + RandomIndex(6);
        Services().m_fnSound(*this, nSound);
        w.m_fLastGroanTime = fNow;
    }
    m_fGroanTimer = RandomIn(0.6f, 2.0f);
}

CBoolDeck* CZombieSimple::GetDeck(EWalkerDeck p_nWhich)
{
    SWalkerClassData& w = Walkers();
    // Asking for either deck makes both and fixes their percentages. With no walker listed they
    // are not made, and the result may be null.
    if ((p_nWhich == e_WalkerDeckDrop || p_nWhich == e_WalkerDeckFabric) && w.m_pFirst != nullptr)
        CreateDropDecks();
    switch (p_nWhich)
    {
    case e_WalkerDeckDrop: return w.m_pDrop.get();
    case e_WalkerDeckFabric: return w.m_pFabric.get();
    case e_WalkerDeckLieDown: return w.m_pLieDown.get();
    case e_WalkerDeckSecondChance: return w.m_pSecondChance.get();
    case e_WalkerDeckBonus: return w.m_pBonus.get();
    default: return w.m_pRunner.get();
    }
}
