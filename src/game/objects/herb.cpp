/*
 * Holds the level's herbs in a linked list, newest first, and ties their drawing and finding to
 * the herbarium. The script assigns the entry number, and both UpdateVisual and FindNearestHerb
 * ask IsFindable, so a herb stops showing and being found together. On the host, or offline, a
 * herb also answers a network query with its entry number.
 */
#include "game/objects/herb.h"

#include <algorithm>

#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"
#include "scene/world/vantor_world.h"

namespace
{
CHerb* g_pHerbList = nullptr;
} // namespace

SNetMsgHerbQuery::SNetMsgHerbQuery()
{
    AddField(&m_nInstance, 2);
}

CHerb::CHerb() : CInstance_Game(true) {}

CHerb::~CHerb()
{
    // Drops the whole list instead of unlinking one herb, so the first herb destroyed ends the
    // search for the others too.
    g_pHerbList = nullptr;
}

CHerb* CHerb::GetFirst()
{
    return g_pHerbList;
}

void CHerb::ForgetAll()
{
    g_pHerbList = nullptr;
}

void CHerb::Init()
{
    CInstance_Game::Init();
    m_pNextHerb = g_pHerbList;
    g_pHerbList = this;
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, 52);
}

bool CHerb::IsFindable() const
{
    return !PlacedIsHerbFound(m_nHerbId);
}

void CHerb::UpdateVisual(uint32_t p_nFlags)
{
    // Only this one bit is cleared; the base class still handles the other flags of a found herb.
    if (!IsFindable())
        p_nFlags &= ~4u;
    CInstance_Game::UpdateVisual(p_nFlags);
}

bool CHerb::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kHerbIdMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    const int32_t a1 = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -1;
    // The unsigned compare covers both ends: -1 becomes 4294967295 and is refused just as 20 is. A
    // refused id leaves the old one in place.
    if (static_cast<uint32_t>(a1) > static_cast<uint32_t>(kHerbariumEntries - 1))
        LevelObjectReport("Herb Id Incorrect : %d, doit se situer entre 0 et %d", a1, kHerbariumEntries);
    else
        m_nHerbId = a1;
    return false;
}

void CHerb::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    if (p_nType != kHerbQueryMessage || (s.m_fnIsHostOrOffline && !s.m_fnIsHostOrOffline()))
        return;
    SNetMsgHerbQuery Query;
    if (!Query.Unpack(p_pData, static_cast<uint32_t>(std::max(p_nSize, 0))))
        return;
    // The asker must be a game object of this world.
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr || Query.m_nInstance < 0 ||
        static_cast<size_t>(Query.m_nInstance) >= pWorld->m_apInstances.size())
        return;
    auto* pAsker = dynamic_cast<CInstance_Game*>(pWorld->m_apInstances[static_cast<size_t>(Query.m_nInstance)]);
    if (pAsker == nullptr)
        return;
    SNetMsgByte Answer;
    Answer.m_nValue = static_cast<uint8_t>(m_nHerbId);
    SendInstanceMessage(pAsker->GetInstanceRef(), kHerbAnswerMessage, &Answer);
}

int32_t CHerb::Save(uint8_t* p_pData, uint32_t p_nSize)
{
    if (p_nSize < kHerbSaveSize)
        return 0;
    p_pData[0] = m_nPlacementCell >= 0 ? 1 : 0;
    return kHerbSaveSize;
}

int32_t CHerb::Restore(const uint8_t*, uint32_t p_nSize)
{
    if (p_nSize < kHerbSaveSize)
        return 0;
    // Every herb is back in the world; the herbarium alone decides what shows.
    if (m_nPlacementCell < 0)
        AddToWorldCell(nullptr);
    return kHerbSaveSize;
}

CHerb* FindNearestHerb(const SVector3& p_rPoint, float p_fRadius)
{
    CHerb* pBest = nullptr;
    // Distances are compared squared. Starting from the radius makes one test serve both purposes:
    // with radius 3 the limit is 9, and a herb exactly 3 away is not taken.
    float fBest = p_fRadius * p_fRadius;
    for (CHerb* p = g_pHerbList; p != nullptr; p = p->m_pNextHerb)
    {
        if (!p->IsFindable())
            continue;
        const float d = PlacedDistanceSq(p->m_vPosition, p_rPoint);
        if (d < fBest)
        {
            fBest = d;
            pBest = p;
        }
    }
    return pBest;
}
