/*
 * Scatters items over a polyline's points when script message 436 asks for it. Init links the
 * generator into a list, grounds the polyline and clears one used mark per point. OnScriptMessage
 * filters by level and island and turns a name into an item; AddItems lets CheckItem accept or
 * refuse it, then picks points and drops. The used marks outlive a call, so later messages prefer
 * the points that earlier ones left free.
 */
#include "game/objects/item_one_shot_generator.h"

#include "game/objects/level_object_services.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"
#include "script/script_message.h"
#include "script/zun_script.h"

namespace
{
CItemOneShotGenerator* g_pFirstOneShot = nullptr;
SOneShotHooks g_OneShotHooks;

// An empty hook counts as no; calling an empty std::function would throw.
bool Ask(const std::function<bool()>& p_fn)
{
    return p_fn && p_fn();
}
} // namespace

SOneShotHooks& GetOneShotHooks()
{
    return g_OneShotHooks;
}

CItemOneShotGenerator::CItemOneShotGenerator(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}

CItemOneShotGenerator::~CItemOneShotGenerator()
{
    // Clears the whole list instead of unlinking one entry, so generators are expected to go away
    // together.
    g_pFirstOneShot = nullptr;
}

void CItemOneShotGenerator::ForgetAll()
{
    g_pFirstOneShot = nullptr;
}

// The smaller of the stored points and the low 16 bits of m_nCountAndFlags, so a mismatch cannot
// index past the vector: 8 points with 0x10005 give 5.
int32_t CItemOneShotGenerator::GetPointCount() const
{
    if (const SPolyline* pLine = GetPolylineMover())
        return static_cast<int32_t>(std::min<size_t>(pLine->m_aPoints.size(), pLine->m_nCountAndFlags & 0xFFFFu));
    return static_cast<int32_t>(m_avPoints.size());
}

SVector3 CItemOneShotGenerator::GetPoint(int32_t p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= GetPointCount())
        return m_vPosition;
    if (const SPolyline* pLine = GetPolylineMover())
        return pLine->m_aPoints[static_cast<size_t>(p_nIndex)].m_vPosition;
    return m_avPoints[static_cast<size_t>(p_nIndex)];
}

void CItemOneShotGenerator::Init()
{
    CInstance_Game::Init();
    m_pNext = g_pFirstOneShot;
    g_pFirstOneShot = this;
    m_abPointUsed.clear();
    m_nPointCount = 0;
    if (GetPolylineMover() == nullptr && m_avPoints.empty())
    {
        LevelObjectReport("ItemOneShotGenerator sans polyline : %x", m_nId);
        return;
    }
    // The points lie on the ground, wherever the level drew them.
    if (SPolyline* pLine = GetPolylineMover())
        pLine->SnapToGround();
    m_nPointCount = GetPointCount();
    if (m_nPointCount >= 1)
        m_abPointUsed.assign(static_cast<size_t>(m_nPointCount), 0);
}

bool CItemOneShotGenerator::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != 436)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    auto Arg = [&p_rMessage](int32_t i) { return i < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[i] : 0; };
    if (!Ask(g_OneShotHooks.m_fnIsOneShotEscapeLevel))
        return false;
    const int32_t nIsland = g_OneShotHooks.m_fnCurrentIsland ? g_OneShotHooks.m_fnCurrentIsland() : 0;
    // A negative island argument means any island; a missing one reads as 0.
    if (Arg(1) >= 0 && Arg(1) != nIsland)
        return false;
    const char* pszName = ZunScript::GetString(Arg(2));
    const int32_t nItem =
        pszName != nullptr && g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(pszName) : -1;
    // Arguments 3 to 6 are the count for one player, the count for two, and the smallest and
    // largest quantity.
    if (nItem >= 0)
        AddItems(nItem, Arg(3), Arg(4), Arg(5), Arg(6), true);
    return false;
}

// Carried items are accepted before the important test, so an important item passes when carried;
// otherwise only LAMP is exempt. p_pLeftAt has a meaning only when *p_pCarried comes back true.
bool CItemOneShotGenerator::CheckItem(int32_t p_nItem, bool* p_pCarried, SVector3* p_pLeftAt)
{
    *p_pCarried = false;
    if (!Ask(g_OneShotHooks.m_fnHasIslandRecord))
    {
        LevelObjectReport("ItemOneShotGenerator %x, OneShotGeneratorAddItem n'a pas de delay 1", m_nId);
        return false;
    }
    if (g_OneShotHooks.m_fnLockedItem && g_OneShotHooks.m_fnLockedItem() == p_nItem)
        return false;
    if (g_OneShotHooks.m_fnIsCarried && g_OneShotHooks.m_fnIsCarried(p_nItem, p_pLeftAt))
    {
        *p_pCarried = true;
        return true;
    }
    const int32_t nLamp = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName("LAMP") : -1;
    return !(g_OneShotHooks.m_fnIsImportant && g_OneShotHooks.m_fnIsImportant(p_nItem)) || p_nItem == nLamp;
}

void CItemOneShotGenerator::AddItems(int32_t p_nItem, int32_t p_nCountAlone, int32_t p_nCountTwo, int32_t p_nMin,
                                     int32_t p_nMax, bool p_bLast)
{
    if (g_pGameClock == nullptr || g_pGameClock->m_fGameTime == 0.0f)
    {
        LevelObjectReport("ONESHOT_GENERATOR_ADD_ITEM doit etre fait dans un delay 1");
        return;
    }
    bool bCarried = false;
    SVector3 vLeftAt = {0, 0, 0};
    if (!CheckItem(p_nItem, &bCarried, &vLeftAt))
        return;
    std::vector<int32_t> anFree;
    for (int32_t i = 0; i < m_nPointCount; ++i)
        if (!m_abPointUsed[static_cast<size_t>(i)])
        {
            const SVector3 P = GetPoint(i);
            const float dx = P.x - vLeftAt.x, dy = P.y - vLeftAt.y, dz = P.z - vLeftAt.z;
            // Squares are compared to spare the root: a carried item left at the origin may land
            // at (6000, 0, 0) but not at (5999, 0, 0).
            if (!bCarried || dx * dx + dy * dy + dz * dz >= kCarriedItemDistance * kCarriedItemDistance)
                anFree.push_back(i);
        }
    const int32_t n = Ask(g_OneShotHooks.m_fnIsTwoPlayers) ? p_nCountTwo : p_nCountAlone;
    // Without a point there is nowhere to drop.
    if (n <= 0 || m_nPointCount <= 0)
        return;
    // With 3 free points and 5 items, the first 3 take one free point each and the last 2 fall on
    // random points out of all, where the carried distance no longer counts.
    for (int32_t k = 0; k < n; ++k)
    {
        int32_t nPoint;
        if (!anFree.empty())
        {
            const size_t nPick = static_cast<size_t>(RandomInt(static_cast<int>(anFree.size())));
            nPoint = anFree[nPick];
            anFree.erase(anFree.begin() + static_cast<std::ptrdiff_t>(nPick));
            m_abPointUsed[static_cast<size_t>(nPoint)] = 1;
        }
        else
            nPoint = RandomInt(m_nPointCount);
        // The upper bound is passed one higher so that p_nMax can come up: 2 and 5 ask for
        // RandomRange(2, 6). A minimum not below the maximum gives p_nMax, so 7 and 3 give 3.
        const int32_t nQuantity = p_nMin < p_nMax ? RandomRange(p_nMin, p_nMax + 1) : p_nMax;
        const SVector3 P = GetPoint(nPoint);
        if (g_OneShotHooks.m_fnDropItem)
            g_OneShotHooks.m_fnDropItem(p_nItem, P, nQuantity, !p_bLast);
        else if (g_pWorldItemManager != nullptr)
            g_pWorldItemManager->DropItem(p_nItem, P, nQuantity, false, !p_bLast);
    }
}
