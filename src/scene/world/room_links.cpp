/*
 * Turns the rooms that hold the view points into a per-frame list of links, then uses that list to
 * force instances and zones into drawing or keep them out. GatherRoomLinks threads links owned by
 * the model store through m_pNextActive; ApplyRoomExclusions and ActivateRoomLinks then walk that
 * chain. Both work through the world's visit and activity counters, so exclusions must be applied
 * before activation, with the counters unchanged in between. The file half parses link records and
 * sends them to their rooms as messages, counting those that changed a room's list.
 */
#include "scene/world/room_links.h"

#include "platform/log.h"
#include "scene/model/instance_polygonal.h"
#include "scene/model/level_model_store.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"
#include "platform/script_message.h"

SRoomLink* g_pActiveRoomLinks = nullptr;

namespace
{
bool g_bCandidatesReported = false;

constexpr uint32_t kTargetMask = 0x0FFFFFFFu;

CInstance_Polygonal* RoomInstance(CVantorWorld& w, uint32_t p_nIndex)
{
    if (p_nIndex >= w.m_apInstances.size() || !w.m_apInstances[p_nIndex])
        return nullptr;
    CVantorInstance* p = w.m_apInstances[p_nIndex];
    return p->GetKind() == e_VantorKindGameObject ? dynamic_cast<CInstance_Polygonal*>(p) : nullptr;
}

// Type 0 (and the instances of type 2): the instance joins the world's active list.
void ActivateInstance(CVantorWorld& w, CVantorInstance* p)
{
    // A stamp equal to the counter means the instance is already listed or was stamped by
    // ApplyRoomExclusions; either way it is not linked, which also keeps it from entering the list
    // twice.
    if (!p || p->m_nVisitStamp == w.m_nInstanceVisitCounter || p->m_nZone == -1)
        return;
    p->m_nVisitStamp = w.m_nInstanceVisitCounter;
    p->m_pNextActive = w.m_pActiveList;
    w.m_pActiveList = p;
    // Cleared first so that an earlier frame's visibility cannot linger. An instance with an empty
    // view mask stays in the active list, just without the flag.
    p->m_nFlags &= ~kVantorFlagVisible;
    p->m_nDistanceMask = -1;
    if ((p->m_nFlags & kVantorFlagAlwaysVisible) || p->GetVisibleViewMask() != 0)
        p->m_nFlags |= kVantorFlagVisible;
}

void ActivateZone(CVantorWorld& w, uint32_t p_nZone, int32_t p_nMask)
{
    if (p_nZone >= w.m_aZones.size())
        return;
    SVantorZone& z = w.m_aZones[p_nZone];
    // The first activation under the current counter links the zone and sets its mask; later ones
    // only add bits, so masks 1 and 4 give 5. A zone stamped by ApplyRoomExclusions takes the
    // second path and is never linked.
    if (z.m_nActiveStamp != w.m_nZoneActivityCounter)
    {
        z.m_pNextActive = w.m_pActiveZones;
        w.m_pActiveZones = &z;
        z.m_nActiveStamp = w.m_nZoneActivityCounter;
        z.m_nActiveFlag = p_nMask;
    }
    else
        z.m_nActiveFlag |= p_nMask;
}
} // namespace

bool AddRoomLink(uint32_t p_nRoomIndex, int32_t p_nType, uint32_t p_nTarget)
{
    CVantorInstancePolygonalManager* s = g_pLevelModelStore;
    if (!s || p_nRoomIndex >= s->m_apRoomLinks.size())
    {
        LogPrint("Room link of instance %u refused: no model store entry for it\n", p_nRoomIndex);
        return false;
    }
    SRoomLink* p = new SRoomLink;
    p->m_nType = p_nType;
    // The top four bits are kept free for the view mask that GatherRoomLinks writes: 0x30000005 is
    // stored as 0x00000005.
    p->m_nTarget = p_nTarget & kTargetMask;
    p->m_pNext = s->m_apRoomLinks[p_nRoomIndex];
    s->m_apRoomLinks[p_nRoomIndex] = p;
    return true;
}

void FreeRoomLinkList(SRoomLink* p_pHead)
{
    while (p_pHead)
    {
        // Read before the delete, since the node is gone afterwards. The active list may still run
        // through freed nodes, so its head has to be reset before it is walked again.
        SRoomLink* pNext = p_pHead->m_pNext;
        delete p_pHead;
        p_pHead = pNext;
    }
}

void ResetRoomLinkState()
{
    g_pActiveRoomLinks = nullptr;
    g_bCandidatesReported = false;
}

void GatherRoomLinks(const SVector3* p_p1, const SVector3* p_p2, const SVector3* p_p3, const SVector3* p_p4)
{
    // Emptied before the early return, so that without a world or store no links from the previous
    // frame stay active.
    g_pActiveRoomLinks = nullptr;
    CVantorWorld* pWorld = g_pVantorWorld;
    CVantorInstancePolygonalManager* s = g_pLevelModelStore;
    if (!pWorld || !s)
        return;
    CVantorWorld& w = *pWorld;
    const SVector3* apPoints[4] = {p_p1, p_p2, p_p3, p_p4};
    CInstance_Polygonal* apCandidates[kRoomCandidateCapacity];
    int32_t nCandidates = 0;
    for (const SVector3* pPoint : apPoints)
    {
        if (!pPoint)
            continue;
        const int32_t nCell = w.FindCollisionCell(*pPoint);
        if (nCell < 0 || size_t(nCell) >= w.m_aCollisionCells.size())
            continue;
        const CVantorCell& c = w.m_aCollisionCells[size_t(nCell)];
        for (int32_t i = 0; c.m_pnStaticRefs && i < c.m_nInstanceCount; ++i)
        {
            // The low 16 bits of a cell reference are the instance-table index, which also selects
            // the room's link list.
            const uint32_t nIndex = c.m_pnStaticRefs[i] & 0xFFFFu;
            if (nIndex >= s->m_apRoomLinks.size() || !s->m_apRoomLinks[nIndex])
                continue;
            CInstance_Polygonal* p = RoomInstance(w, nIndex);
            if (!p || !p->HasVolumeNodes())
                continue;
            // Several points can lead to the same room. Taking it twice would thread its links
            // twice, and the second pass would make the m_pNextActive chain loop back on itself.
            bool bSeen = false;
            for (int32_t k = 0; k < nCandidates && !bSeen; ++k)
                bSeen = apCandidates[k] == p;
            if (bSeen)
                continue;
            if (nCandidates >= kRoomCandidateCapacity)
            {
                if (!g_bCandidatesReported)
                    LogPrint("More than %d rooms hold the view points: the others are left out\n",
                             kRoomCandidateCapacity);
                g_bCandidatesReported = true;
                continue;
            }
            apCandidates[nCandidates++] = p;
        }
    }
    for (int32_t k = 0; k < nCandidates; ++k)
    {
        CInstance_Polygonal* p = apCandidates[k];
        // Done once per room, ahead of the volume tests. Each room is then tested against all
        // given points, not only the one whose cell led to it.
        p->UpdateVisual(kVisualEvaluatePose);
        uint32_t nMask = 0;
        for (int i = 0; i < 4; ++i)
            if (apPoints[i] && p->IsPointInVolume(*apPoints[i]))
                nMask |= 1u << i;
        if (nMask == 0)
            continue;
        for (SRoomLink* l = s->m_apRoomLinks[p->GetIndex()]; l; l = l->m_pNext)
        {
            // Replaces the mask of an earlier frame rather than adding to it. With the first and
            // third points inside, nMask is 5 and target 0x00000007 becomes 0x50000007.
            l->m_nTarget = (l->m_nTarget & kTargetMask) | (nMask << 28);
            l->m_pNextActive = g_pActiveRoomLinks;
            g_pActiveRoomLinks = l;
        }
    }
}

void ApplyRoomExclusions()
{
    CVantorWorld* w = g_pVantorWorld;
    if (!w)
        return;
    for (SRoomLink* l = g_pActiveRoomLinks; l; l = l->m_pNextActive)
    {
        // Hiding works by stamping without linking: the instance or zone looks already handled to
        // whatever compares the stamp with the counter, as ActivateInstance and ActivateZone do.
        if (l->m_nType == e_RoomLinkHideInstance)
        {
            CVantorInstance* p = w->GetInstance(l->m_nTarget & 0xFFFFFFu);
            if (p)
                p->m_nVisitStamp = w->m_nInstanceVisitCounter;
        }
        else if (l->m_nType == e_RoomLinkHideZone)
        {
            const uint32_t nZone = l->m_nTarget & kTargetMask;
            if (nZone < w->m_aZones.size())
                w->m_aZones[nZone].m_nActiveStamp = w->m_nZoneActivityCounter;
        }
    }
}

void ActivateRoomLinks()
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld)
        return;
    CVantorWorld& w = *pWorld;
    for (SRoomLink* l = g_pActiveRoomLinks; l; l = l->m_pNextActive)
    {
        // The target is unsigned, so the shift brings down no sign bits and the mask stays within
        // 0 to 15.
        const int32_t nMask = int32_t(l->m_nTarget >> 28);
        switch (l->m_nType)
        {
        case e_RoomLinkShowInstance:
            ActivateInstance(w, w.GetInstance(l->m_nTarget & 0xFFFFFFu));
            break;
        case e_RoomLinkShowZone:
            ActivateZone(w, l->m_nTarget & kTargetMask, nMask);
            break;
        case e_RoomLinkShowZoneAndInstances:
        {
            const uint32_t nZone = l->m_nTarget & kTargetMask;
            ActivateZone(w, nZone, nMask);
            // Walks the whole instance table whatever ActivateZone did, so a hidden zone's
            // instances are still activated unless they are stamped themselves.
            for (CVantorInstance* p : w.m_apInstances)
                if (p && p->m_nZone == int32_t(nZone))
                    ActivateInstance(w, p);
            break;
        }
        // The hide types end up here; ApplyRoomExclusions deals with them.
        default:
            break;
        }
    }
}

int32_t GetActiveRoomLinkCount()
{
    int32_t n = 0;
    for (SRoomLink* l = g_pActiveRoomLinks; l; l = l->m_pNextActive)
        ++n;
    return n;
}

bool ReadRoomLinkFile(const std::vector<uint8_t>& p_aBytes, std::vector<SRoomLinkFileEntry>& p_rOut, std::string& p_rWhy)
{
    p_rOut.clear();
    // Reads four bytes, lowest first, without a bounds check; the size tests below must pass
    // before it is used on a record.
    auto Word = [&](size_t o) {
        return uint32_t(p_aBytes[o]) | (uint32_t(p_aBytes[o + 1]) << 8) | (uint32_t(p_aBytes[o + 2]) << 16) |
               (uint32_t(p_aBytes[o + 3]) << 24);
    };
    if (p_aBytes.size() < 4)
    {
        p_rWhy = "room link file shorter than its count";
        return false;
    }
    const uint32_t n = Word(0);
    // Multiplied in 64 bits so that a huge count cannot wrap round to a matching size. The match
    // is exact: 2 links need 4 + 24 = 28 bytes, and trailing bytes are refused too.
    if (uint64_t(n) * 12u != p_aBytes.size() - 4)
    {
        p_rWhy = "room link count " + std::to_string(n) + " does not match the file's " +
                 std::to_string(p_aBytes.size()) + " bytes";
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const size_t o = 4 + size_t(i) * 12;
        p_rOut.push_back({Word(o), Word(o + 4), int32_t(Word(o + 8))});
    }
    return true;
}

// Mirrors ReadRoomLinkFile: same field order and lowest byte first, so what is written here reads
// back unchanged.
std::vector<uint8_t> WriteRoomLinkFile(const std::vector<SRoomLinkFileEntry>& p_aLinks)
{
    std::vector<uint8_t> ab;
    auto Put = [&](uint32_t n) {
        for (int i = 0; i < 4; ++i)
            ab.push_back(uint8_t(n >> (8 * i)));
    };
    Put(uint32_t(p_aLinks.size()));
    for (const SRoomLinkFileEntry& e : p_aLinks)
    {
        Put(e.m_nRoom);
        Put(e.m_nTarget);
        Put(uint32_t(e.m_nType));
    }
    return ab;
}

int32_t ApplyRoomLinks(const std::vector<SRoomLinkFileEntry>& p_aLinks)
{
    CVantorWorld* w = g_pVantorWorld;
    int32_t nMade = 0;
    for (const SRoomLinkFileEntry& e : p_aLinks)
    {
        CInstance_Polygonal* pRoom = w ? RoomInstance(*w, e.m_nRoom & 0xFFFFFFu) : nullptr;
        if (!pRoom)
        {
            LogPrint("Room link: instance 0x%x is not an object with a model, link skipped\n", e.m_nRoom);
            continue;
        }
        CVantorInstancePolygonalManager* s = g_pLevelModelStore;
        // The head is remembered because the message's result is not used: AddRoomLink inserts at
        // the head, so a changed head after the message shows that a link was made.
        SRoomLink* pOldHead = s && pRoom->GetIndex() < s->m_apRoomLinks.size() ? s->m_apRoomLinks[pRoom->GetIndex()]
                                                                                : nullptr;
        SScriptMessage m = {};
        m.m_nCode = 90;
        m.m_nArgc = 3;
        // The room's own id is sent, not the file's; the lookup above used only the low 24 bits of
        // the latter.
        m.m_anArgs[0] = int32_t(pRoom->m_nId);
        m.m_anArgs[1] = int32_t(e.m_nTarget);
        m.m_anArgs[2] = e.m_nType;
        pRoom->OnScriptMessage(m);
        if (s && pRoom->GetIndex() < s->m_apRoomLinks.size() && s->m_apRoomLinks[pRoom->GetIndex()] != pOldHead)
            ++nMade;
    }
    return nMade;
}

// Returns 0 for a null path, a missing file and a malformed one, but only the malformed one is
// logged. Parsing finishes before anything is sent, so a bad file makes no links at all.
int32_t LoadRoomLinks(const char* p_szBasePath)
{
    if (!p_szBasePath)
        return 0;
    const std::string sPath = std::string(p_szBasePath) + ".rlk";
    std::vector<uint8_t> ab;
    if (!ReadWholeZunFile(sPath.c_str(), false, ab))
        return 0;
    std::vector<SRoomLinkFileEntry> aLinks;
    std::string sWhy;
    if (!ReadRoomLinkFile(ab, aLinks, sWhy))
    {
        LogPrint("%s: %s\n", sPath.c_str(), sWhy.c_str());
        return 0;
    }
    return ApplyRoomLinks(aLinks);
}
