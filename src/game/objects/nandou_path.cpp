/*
 * Fills and empties the slots of rhea herds that walk along placed polylines. Init links each path
 * into one global list, a script message then sizes the herd, and UpdateAll steps the listed paths
 * on the deciding machine. UpdateHerd turns a lost rhea into a running timer and a finished timer
 * into a new rhea from the pool, or hands over to Disperse while quests disable the path. The
 * leader is a slot index, -1 until a filled slot takes the role. Restore needs the slots sized
 * beforehand, because the save does not record their number separately.
 */
#include "game/objects/nandou_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_world.h"

namespace
{
CNandouPath* g_pPaths = nullptr;
SNandouHooks g_Hooks;
bool g_bEmptyPoolLogged = false;

// Compared with a squared distance, so no square root is needed.
constexpr float kNearPlayersSq = 16000000.0f; // 4000

// The herd's own hook comes first, then the population's fate, then the placement cell. By fate a
// killed rhea still counts as in the world, so it keeps its slot until it has left.
bool IsInWorld(CInstance_Game& p_rNpc)
{
    if (g_Hooks.m_fnIsInWorld)
        return g_Hooks.m_fnIsInWorld(p_rNpc);
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    if (h.m_fnFate)
        return h.m_fnFate(p_rNpc) != ENpcFate::e_Left;
    return p_rNpc.m_nPlacementCell >= 0;
}

// With neither hook set, no rhea counts as dead.
bool IsDead(CInstance_Game& p_rNpc)
{
    if (g_Hooks.m_fnIsDead)
        return g_Hooks.m_fnIsDead(p_rNpc);
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    return h.m_fnFate && h.m_fnFate(p_rNpc) == ENpcFate::e_Killed;
}

// Lowest byte first, whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened before its shift; a plain byte of 0x80 or more shifted by 24 would run
    // into the sign bit of an int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

SNandouHooks& GetNandouHooks()
{
    return g_Hooks;
}

void ResetNandouHooks()
{
    g_Hooks = SNandouHooks();
}

CNandouPath::CNandouPath(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}

CNandouPath::~CNandouPath()
{
    // The paths die together with the level.
    g_pPaths = nullptr;
    // Lets the next level log its first empty pool again.
    g_bEmptyPoolLogged = false;
}

CNandouPath* CNandouPath::GetFirst()
{
    return g_pPaths;
}

void CNandouPath::Init()
{
    // Paths go in at the head, so GetFirst gives the one initialised last. Init must run once per
    // path: linking one twice would close the list into a loop.
    m_pNextPath = g_pPaths;
    g_pPaths = this;
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(9, kNandouPathKind);
    // The herd's size comes with a script message after Init.
    m_aSlots.clear();
    m_nPoint = 0;
    m_nLeaderSlot = -1;
    m_fDisperseTimer = 0.0f;
}

bool CNandouPath::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kNandouHerdSizeMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    // A missing argument gives an empty herd; 300 is cut to 256 and -5 raised to 0. New slots have
    // a timer of 0, so they are due at the first step.
    const int32_t n = p_rMessage.m_nArgc >= 2 ? p_rMessage.m_anArgs[1] : 0;
    // A herd fits the level save's object records: a few hundred at most.
    m_aSlots.assign(size_t(std::clamp(n, 0, 256)), SHerdSlot());
    return true;
}

int32_t CNandouPath::GetPointCount() const
{
    const SPolyline* pLine = GetPolylineMover();
    // The low 16 bits hold the count, the rest flags. Taking the smaller number keeps indices
    // inside the array: 0x30005 with 4 stored points gives 4.
    return pLine != nullptr ? static_cast<int32_t>(std::min<size_t>(pLine->m_aPoints.size(), pLine->m_nCountAndFlags & 0xFFFFu))
                            : 0;
}

void CNandouPath::GetCurrentPoint(SVector3* p_pOut) const
{
    // A path without points stands in with its own position, so callers always get a place.
    const int32_t n = GetPointCount();
    if (n <= 0)
    {
        *p_pOut = m_vPosition;
        return;
    }
    *p_pOut = GetPolylineMover()->m_aPoints[size_t(std::clamp(m_nPoint, 0, n - 1))].m_vPosition;
}

void CNandouPath::NextPoint()
{
    ++m_nPoint;
    // Wraps round: with three points the index runs 0, 1, 2, 0. Without points it stays 0.
    if (m_nPoint >= GetPointCount())
        m_nPoint = 0;
}

int32_t CNandouPath::GetLeaderId() const
{
    // The bounds test matters because a new herd size can shrink the slots under a leader already
    // chosen.
    if (m_nLeaderSlot < 0 || m_nLeaderSlot >= static_cast<int32_t>(m_aSlots.size()))
        return -1;
    const CInstance_Game* pNpc = m_aSlots[size_t(m_nLeaderSlot)].m_pNpc;
    return pNpc != nullptr ? static_cast<int32_t>(pNpc->m_nId) : -1;
}

void CNandouPath::UpdateAll()
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    // Without the hook this machine decides.
    if (s.m_fnIsHostOrOffline && !s.m_fnIsHostOrOffline())
        return;
    for (CNandouPath* p = g_pPaths; p != nullptr; p = p->m_pNextPath)
        if (p->m_nPlacementCell >= 0)
            p->UpdateHerd();
}

void CNandouPath::UpdateHerd()
{
    if (!IsEnabledByQuests())
    {
        Disperse();
        return;
    }
    if (m_aSlots.empty())
        return;
    const float dt = LevelObjectFrameTime();
    const int32_t nKind = m_bZombieHerd ? kZombieRheaKind : kRheaKind;
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    for (size_t i = 0; i < m_aSlots.size(); ++i)
    {
        SHerdSlot& rSlot = m_aSlots[i];
        // Emptying is all that happens to a slot in this step; its timer starts to count down in
        // the next one.
        if (rSlot.m_pNpc != nullptr && !IsInWorld(*rSlot.m_pNpc))
        {
            CInstance_Game& rNpc = *rSlot.m_pNpc;
            // Asked while the slot still holds the rhea. Flight shortens or lengthens the delay
            // for ordinary herds only; zombie herds use the death delay either way.
            const bool bFled = g_Hooks.m_fnHasFled && g_Hooks.m_fnHasFled(rNpc);
            if (bFled && !m_bZombieHerd)
                rSlot.m_fTimer = NpcPopulationTuning("Nandou temps repop apres fuite", 30.0f);
            else
                rSlot.m_fTimer = g_Hooks.m_fnRespawnDelay
                                     ? g_Hooks.m_fnRespawnDelay(rNpc)
                                     : NpcPopulationTuning(m_bZombieHerd ? "Zombie Nandou temps repop apres mort"
                                                                         : "Nandou temps repop apres mort",
                                                           30.0f);
            rSlot.m_pNpc = nullptr;
            // Any loss reopens the choice of leader, even when another rhea led. If slot 2
            // empties, the next filled slot after it takes over in this same pass, or the first
            // filled one in the next step.
            m_nLeaderSlot = -1;
            continue;
        }
        if (rSlot.m_pNpc == nullptr)
        {
            rSlot.m_fTimer -= dt;
            if (rSlot.m_fTimer > 0.0f)
                continue;
            SVector3 vPoint;
            GetCurrentPoint(&vPoint);
            const SVector3 vCentre = g_Hooks.m_fnPlayersCentre ? g_Hooks.m_fnPlayersCentre() : SVector3{0, 0, 0};
            const float dx = vCentre.x - vPoint.x, dy = vCentre.y - vPoint.y, dz = vCentre.z - vPoint.z;
            CInstance_Game* pNpc = nullptr;
            // Nothing is taken from the pool while the players are near, so a rhea is not drawn
            // out and then left unused.
            if (dx * dx + dy * dy + dz * dz >= kNearPlayersSq && h.m_fnTake)
                pNpc = h.m_fnTake(nKind, -1, true);
            if (pNpc == nullptr)
            {
                // Logged once for all herds, and not when the players' distance was what held the
                // rhea back.
                if (!g_bEmptyPoolLogged && dx * dx + dy * dy + dz * dz >= kNearPlayersSq)
                {
                    g_bEmptyPoolLogged = true;
                    LogPrint("Rhea herd %x: no %s in the NPC pool\n", m_nId, m_bZombieHerd ? "zombie rhea" : "rhea");
                }
                // The random part spreads the retries of slots that failed together.
                rSlot.m_fTimer = 1.0f + 2.0f * RandomUnit();
                continue;
            }
            // The path is handed over before the rhea appears.
            if (g_Hooks.m_fnSetHerdPath)
                g_Hooks.m_fnSetHerdPath(*pNpc, this);
            // Scatters the herd up to 20 units each way in x and z, at the point's height: a
            // random 0.75 gives an offset of +10.
            const SVector3 vAt = {vPoint.x + RandomUnit() * 40.0f - 20.0f, vPoint.y,
                                  vPoint.z + RandomUnit() * 40.0f - 20.0f};
            if (h.m_fnAppear)
                h.m_fnAppear(*pNpc, vAt, HeadingDirection(RandomUnit() * 6.2831853f), nullptr);
            // Slots 0, 3, 6 and so on get a factor from 0.65 to 0.75.
            if (i % 3 == 0 && g_Hooks.m_fnSendSizeFactor)
                g_Hooks.m_fnSendSizeFactor(*pNpc, 0.65f + 0.1f * RandomUnit());
            rSlot.m_pNpc = pNpc;
        }
        // Only filled slots get this far, so the leader is a real rhea when chosen.
        if (m_nLeaderSlot < 0)
            m_nLeaderSlot = static_cast<int32_t>(i);
    }
}

void CNandouPath::Disperse()
{
    m_fDisperseTimer -= LevelObjectFrameTime();
    if (m_fDisperseTimer > 0.0f)
        return;
    // Adding to the timer, not setting it, keeps the overshoot: -0.02 plus 0.35 waits 0.33. Passes
    // are thus about 0.2 to 0.5 apart.
    m_fDisperseTimer += 0.2f + 0.3f * RandomUnit();
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    for (SHerdSlot& rSlot : m_aSlots)
    {
        if (rSlot.m_pNpc == nullptr)
            continue;
        // A dead rhea's slot is reset with a timer of 0, due at once when the path is enabled
        // again. A living one keeps its slot, and UpdateHerd later notices if it was recycled.
        if (IsDead(*rSlot.m_pNpc))
            rSlot = SHerdSlot();
        else if (h.m_fnRecycleIfFar)
            h.m_fnRecycleIfFar(*rSlot.m_pNpc);
    }
}

int32_t CNandouPath::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    const int32_t nSize = GetSaveSize();
    // An empty herd is reported but still saved, as the 4 closing bytes alone.
    if (m_aSlots.empty())
        LevelObjectReport("Nandou Path : pas de nombre de nandous specifi\xc3\xa9 : idInstance=%x", m_nId);
    if (p_nCapacity < uint32_t(nSize))
        return 0;
    uint8_t* p = p_pBuffer;
    for (const SHerdSlot& rSlot : m_aSlots)
    {
        // Eight bytes per slot: the rhea's instance index, or all bits set for none, then the
        // timer's raw bits. Three slots make 28 bytes with the closing point and leader.
        PutU32(p, rSlot.m_pNpc != nullptr ? (rSlot.m_pNpc->m_nId & kVantorInstanceIndexMask) : 0xFFFFFFFFu);
        uint32_t nTimer;
        std::memcpy(&nTimer, &rSlot.m_fTimer, 4);
        PutU32(p + 4, nTimer);
        p += 8;
    }
    // A leader of -1 becomes 0xFFFF and reads back as -1 through the signed 16-bit cast in
    // Restore.
    const uint16_t nPoint = static_cast<uint16_t>(m_nPoint), nLeader = static_cast<uint16_t>(m_nLeaderSlot);
    p[0] = static_cast<uint8_t>(nPoint);
    p[1] = static_cast<uint8_t>(nPoint >> 8);
    p[2] = static_cast<uint8_t>(nLeader);
    p[3] = static_cast<uint8_t>(nLeader >> 8);
    return nSize;
}

int32_t CNandouPath::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const int32_t nSize = GetSaveSize();
    if (p_nSize < uint32_t(nSize))
        return 0;
    const uint8_t* p = p_pBuffer;
    for (SHerdSlot& rSlot : m_aSlots)
    {
        const int32_t nIndex = static_cast<int32_t>(GetU32(p));
        float fTimer;
        const uint32_t nTimer = GetU32(p + 4);
        std::memcpy(&fTimer, &nTimer, 4);
        p += 8;
        // An infinite timer would never run out, so a value that is no finite number makes the
        // slot due at once.
        rSlot.m_fTimer = std::isfinite(fTimer) ? fTimer : 0.0f;
        rSlot.m_pNpc = nullptr;
        // The empty mark reads back as -1; the slot keeps its timer and refills when that ends.
        if (nIndex < 0 || g_pVantorWorld == nullptr)
            continue;
        CVantorInstance* pInstance = g_pVantorWorld->GetInstance(static_cast<uint32_t>(nIndex));
        auto* pGame = dynamic_cast<CInstance_Game*>(pInstance);
        if (pGame == nullptr || pGame->GetCategory() != 3 ||
            (pGame->GetKind() != kRheaKind && pGame->GetKind() != kZombieRheaKind))
        {
            // Reported; the slot stays empty and fills again when due.
            LevelObjectReport("Erreur : CNandouPath :: UseSave : type npc invalide");
            continue;
        }
        rSlot.m_pNpc = pGame;
    }
    const int16_t nPoint = static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
    const int16_t nLeader = static_cast<int16_t>(uint16_t(p[2]) | uint16_t(p[3]) << 8);
    const int32_t nPoints = GetPointCount();
    // The max with 1 lets point 0 through on a path without points. Anything out of range goes
    // back to the start, and a bad leader to none.
    m_nPoint = nPoint >= 0 && nPoint < std::max(1, nPoints) ? nPoint : 0;
    m_nLeaderSlot = nLeader >= 0 && nLeader < static_cast<int32_t>(m_aSlots.size()) ? nLeader : -1;
    return nSize;
}

void RegisterNandouPaths()
{
    RegisterLevelObjectBuilder(kNandouPathType, kNandouPathType,
                               [](int32_t) -> CInstance_Polygonal* { return new CNandouPath(); });
    // Same class as above; only the flag differs. Init does not touch it, so setting it here
    // lasts.
    RegisterLevelObjectBuilder(kZombieNandouPathType, kZombieNandouPathType, [](int32_t) -> CInstance_Polygonal*
                               {
                                   auto* p = new CNandouPath();
                                   p->SetZombieHerd();
                                   return p;
                               });
}
