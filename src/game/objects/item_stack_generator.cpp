/*
 * Keeps a table of slots filled with world items lying at polyline points. Script messages set the
 * table up; then UpdateAll walks the list of generators and UpdateGenerator, on the host alone,
 * counts down empty slots, drops items and looks for vanished ones. Dropping goes through
 * messages: the generator announces the slot, asks the world-item manager for the item, and
 * receives the new id in OnInstanceMessage, which files it under m_nSpawningSlot. The same
 * messages keep the other machine's table in step. Init must run before the script messages, since
 * it resets the flags they set.
 */
#include "game/objects/item_stack_generator.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/record_bytes.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"
#include "script/zun_script.h"

namespace
{
CItemStackGenerator* g_pFirstStackGenerator = nullptr;
SItemStackHooks g_StackHooks;
int32_t g_nQuestPackageItem = -2; // -2: not looked up yet

int32_t Arg(const SScriptMessage& p_rMessage, int32_t p_nIndex)
{
    return p_nIndex < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[p_nIndex] : 0;
}

int32_t FindItem(const char* p_pszName)
{
    if (g_StackHooks.m_fnFindItem)
        return g_StackHooks.m_fnFindItem(p_pszName);
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(p_pszName) : -1;
}

bool IsSphereInAnyView(const SVector3& p_rCentre, float p_fRadius)
{
    if (g_StackHooks.m_fnIsSphereInAnyView)
        return g_StackHooks.m_fnIsSphereInAnyView(p_rCentre, p_fRadius);
    const float afCentre[3] = {p_rCentre.x, p_rCentre.y, p_rCentre.z};
    return SarvelEngine::GetEngineSphereViewMask(afCentre, p_fRadius) != 0;
}

// Looked up once: -2 means not asked yet, so a failed lookup of -1 is kept too. ForgetAll sets it
// back to -2.
int32_t QuestPackageItem()
{
    if (g_nQuestPackageItem == -2)
        g_nQuestPackageItem = FindItem("QUEST_PACKAGE");
    return g_nQuestPackageItem;
}

float TimeStep()
{
    // A step of 0 holds the slot and check timers still while the game is paused or has no clock.
    if (AreGameObjectsPaused() || g_pGameClock == nullptr)
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

bool IsHostOrOffline()
{
    const SLevelObjectServices& rServices = GetLevelObjectServices();
    return !rServices.m_fnIsHostOrOffline || rServices.m_fnIsHostOrOffline();
}

using RecordBytes::ReadU32;
using RecordBytes::WriteU32;
} // namespace

SNetMsgStackSlot::SNetMsgStackSlot()
{
    AddField(&m_nSlot, sizeof(m_nSlot));
}

SNetMsgStackSlotPoint::SNetMsgStackSlotPoint()
{
    AddField(&m_nSlot, sizeof(m_nSlot));
    AddField(&m_nPoint, sizeof(m_nPoint));
}

SItemStackHooks& GetItemStackHooks()
{
    return g_StackHooks;
}

CItemStackGenerator::CItemStackGenerator(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase)
{
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kItemStackKindWord);
}

CItemStackGenerator::~CItemStackGenerator()
{
    // The generators go together with their level.
    g_pFirstStackGenerator = nullptr;
}

void CItemStackGenerator::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kItemStackKindWord);
    // A random start keeps the generators from all making their periodic check in the same frame.
    m_fCheckTimer = 0.5f + 0.5f * RandomUnit();
    m_pNext = g_pFirstStackGenerator;
    g_pFirstStackGenerator = this;
    m_bSpawnInView = false;
    m_bNoHighlight = false;
    m_bWaitLaunchFlag = false;
}

void CItemStackGenerator::Update()
{
    // Placed inside the world by mistake: the level designers are told every frame.
    LogPrint("ItemStackGenerator doit etre pos\xE9 hors monde : %x\n", m_nId);
}

void CItemStackGenerator::RemoveFromLevel()
{
    // Clearing the flag stops updates, map markers and saving; the generator stays linked in the
    // list.
    m_bActive = false;
    CInstance_Game::RemoveFromLevel();
}

CItemStackGenerator* CItemStackGenerator::GetFirst()
{
    return g_pFirstStackGenerator;
}

void CItemStackGenerator::ForgetAll()
{
    g_pFirstStackGenerator = nullptr;
    g_nQuestPackageItem = -2;
}

int32_t CItemStackGenerator::GetPointCount() const
{
    if (const SPolyline* pLine = GetPolylineMover())
        return static_cast<int32_t>(std::min<size_t>(pLine->m_aPoints.size(), pLine->m_nCountAndFlags & 0xFFFFu));
    return static_cast<int32_t>(m_avPoints.size());
}

SVector3 CItemStackGenerator::GetPoint(int32_t p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= GetPointCount())
        return m_vPosition;
    if (const SPolyline* pLine = GetPolylineMover())
        return pLine->m_aPoints[static_cast<size_t>(p_nIndex)].m_vPosition;
    return m_avPoints[static_cast<size_t>(p_nIndex)];
}

bool CItemStackGenerator::SetItemsGeneratorParams(int32_t p_nItem, int32_t p_nMin, int32_t p_nMax, int32_t p_nSlots,
                                                  float p_fDelay)
{
    // A filled table marks the parameters as given. A call with no slots leaves it empty, so a
    // later call is still accepted.
    if (!m_aSlots.empty())
    {
        LevelObjectReport("SetItemsGeneratorParams %x deja fait", m_nId);
        return false;
    }
    if (p_nSlots > kMaxItemStackSlots)
    {
        LevelObjectReport("SetItemsGeneratorParams %x : %d piles, %d au plus", m_nId, p_nSlots, kMaxItemStackSlots);
        return false;
    }
    m_nItem = p_nItem;
    m_nMinCount = p_nMin;
    m_nMaxCount = p_nMax;
    // An infinite delay would keep a slot empty for good, and Restore refuses a timer that is not
    // finite.
    m_fRespawnDelay = std::isfinite(p_fDelay) ? p_fDelay : 0.0f;
    // New slots start with a timer of 0, so the host tries to fill them at its next update.
    if (p_nSlots >= 1)
        m_aSlots.assign(static_cast<size_t>(p_nSlots), SItemStackSlot());
    return true;
}

bool CItemStackGenerator::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    switch (p_rMessage.m_nCode)
    {
    case 356:
        m_bWaitLaunchFlag = true;
        return false;
    case 466:
    {
        const char* pszName = ZunScript::GetString(Arg(p_rMessage, 1));
        const int32_t nItem = pszName != nullptr ? FindItem(pszName) : -1;
        // The delay arrives in hundredths: 250 becomes 2.5. An unknown name passes on as item -1.
        SetItemsGeneratorParams(nItem, Arg(p_rMessage, 2), Arg(p_rMessage, 3), Arg(p_rMessage, 4),
                                static_cast<float>(Arg(p_rMessage, 5)) * 0.01f);
        return false;
    }
    case 467:
        m_bSpawnInView = true;
        return false;
    case 469:
        m_bNoHighlight = true;
        return false;
    default:
        return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CItemStackGenerator::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    const uint32_t nSize = static_cast<uint32_t>(std::max(p_nSize, 0));
    const int32_t nSlots = static_cast<int32_t>(m_aSlots.size());
    switch (p_nType)
    {
    case e_WorldItemAddedId:
    {
        SNetMsgIntPair Added;
        if (!Added.Unpack(p_pData, nSize) || m_nSpawningSlot < 0 || m_nSpawningSlot >= nSlots)
            return;
        // The answer names no slot, so the id goes to the slot announced last; each answer must
        // come before the next slot is announced.
        m_aSlots[static_cast<size_t>(m_nSpawningSlot)].m_nWorldItem = Added.m_nB;
        return;
    }
    case e_StackMsgSlotEmptied:
    {
        // The host decided it already; a slot outside the table comes from no generator.
        SNetMsgStackSlot Slot;
        // The host has already emptied the slot and set its respawn timer; resetting the slot here
        // would lose that delay.
        if (IsHostOrOffline() || !Slot.Unpack(p_pData, nSize) || Slot.m_nSlot < 0 || Slot.m_nSlot >= nSlots)
            return;
        m_aSlots[static_cast<size_t>(Slot.m_nSlot)] = SItemStackSlot();
        return;
    }
    case e_StackMsgSlotDropping:
    {
        SNetMsgStackSlotPoint Drop;
        // Without points, point 0 is still valid because GetPoint gives the generator's own
        // position for it; hence the limit of at least 1.
        if (!Drop.Unpack(p_pData, nSize) || Drop.m_nSlot < 0 || Drop.m_nSlot >= nSlots || Drop.m_nPoint < 0 ||
            Drop.m_nPoint >= std::max(GetPointCount(), 1))
            return;
        m_nSpawningSlot = Drop.m_nSlot;
        m_aSlots[static_cast<size_t>(Drop.m_nSlot)].m_nWorldItem = -1;
        m_aSlots[static_cast<size_t>(Drop.m_nSlot)].m_nPoint = Drop.m_nPoint;
        return;
    }
    default:
        return;
    }
}

void CItemStackGenerator::AddMapMarkerPosition(int32_t p_nValue, SVector3* p_pPositions, int32_t p_nCapacity,
                                               int32_t& p_rCount)
{
    if (!m_bActive || p_nValue < 0)
        return;
    // The cast keeps the low byte, so 261 would match a stored 5; the test against 255 turns such
    // values away.
    if (std::find(std::begin(m_aMapQuestValues), std::end(m_aMapQuestValues), static_cast<uint8_t>(p_nValue)) ==
            std::end(m_aMapQuestValues) ||
        p_nValue > 255)
        return;
    for (const SItemStackSlot& s : m_aSlots)
        if (s.m_nWorldItem >= 0 && s.m_nPoint >= 0 && p_rCount < p_nCapacity)
            p_pPositions[p_rCount++] = GetPoint(s.m_nPoint);
}

// Picks at random among the points no occupied slot holds: with 4 points and items at 1 and 3, it
// draws from 0 and 2. A polyline of one point or none gives point 0, and so does one with all
// points taken, which is also reported.
int32_t CItemStackGenerator::ChooseFreePoint(SVector3* p_pOut)
{
    const int32_t n = GetPointCount();
    int32_t nChosen = 0;
    if (n > 1)
    {
        std::vector<int32_t> anCandidates;
        for (int32_t i = 0; i < n; ++i)
        {
            const bool bUsed = std::any_of(m_aSlots.begin(), m_aSlots.end(), [i](const SItemStackSlot& s) {
                return s.m_nWorldItem >= 0 && s.m_nPoint == i;
            });
            if (!bUsed)
                anCandidates.push_back(i);
        }
        if (!anCandidates.empty())
            nChosen = anCandidates[static_cast<size_t>(RandomInt(static_cast<int>(anCandidates.size())))];
        else
            LevelObjectReport("ItemStackGenerator : tous les points de polyline pris, pas de place pour nouvel item, "
                              "idInstance = %x",
                              m_nId);
    }
    if (p_pOut != nullptr)
        *p_pOut = GetPoint(nChosen);
    return nChosen;
}

void CItemStackGenerator::UpdateGenerator()
{
    if (!IsHostOrOffline())
        return;
    if (m_bWaitLaunchFlag && g_StackHooks.m_fnLaunchFlag && !g_StackHooks.m_fnLaunchFlag())
        return;
    const float dt = TimeStep();
    m_fCheckTimer -= dt;
    const bool bCheck = m_fCheckTimer <= 0.0f;
    // Adding 1.5 instead of setting it keeps the overshoot: a timer at -0.1 becomes 1.4, so the
    // checks do not drift.
    if (bCheck)
        m_fCheckTimer += 1.5f;
    const bool bEnabled = IsEnabledByQuests();
    if (m_aSlots.empty())
        return;
    for (size_t i = 0; i < m_aSlots.size(); ++i)
    {
        SItemStackSlot& rSlot = m_aSlots[i];
        if (rSlot.m_nWorldItem < 0)
        {
            // A disabled generator leaves its empty slots alone, timer included, and the check
            // below removes the items still lying.
            if (!bEnabled)
                continue;
            rSlot.m_fTimer -= dt;
            if (rSlot.m_fTimer > 0.0f)
                continue;
            SNetMsgAddGameplayElement Add;
            Add.m_nItem = m_nItem;
            // A range given upside down gives its larger end.
            Add.m_nCount = m_nMinCount < m_nMaxCount ? RandomRange(m_nMinCount, m_nMaxCount + 1) : m_nMaxCount;
            Add.m_nAdder = static_cast<int32_t>(GetInstanceRef().m_anWord[0]);
            Add.m_bIndicated = m_bNoHighlight ? 0 : 1;
            // The slot counts as occupied while its new point is chosen, so
            // its last point is avoided when another one is free.
            const int32_t nPrevious = rSlot.m_nPoint;
            // With 4 points, this slot last at 2 and another item at 0, the draw is between 1 and
            // 3. A new slot has point -1 and blocks nothing.
            rSlot.m_nWorldItem = 1;
            SVector3 vAt;
            rSlot.m_nPoint = ChooseFreePoint(&vAt);
            rSlot.m_nWorldItem = -1;
            m_nSpawningSlot = static_cast<int32_t>(i);
            float fGround = 0.0f;
            if (g_StackHooks.m_fnGroundHeight && g_StackHooks.m_fnGroundHeight(vAt, &fGround))
                vAt.y = fGround;
            const float fClock = g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
            // A drop that a player would see is put off by 1 plus a random part and tried again,
            // with the old point restored so that it is still avoided. The view does not matter up
            // to 5.0 on the game clock, for the quest package, or once message 467 has come.
            if (m_nItem != QuestPackageItem() && fClock > 5.0f && !m_bSpawnInView && IsSphereInAnyView(vAt, 50.0f))
            {
                rSlot.m_nPoint = nPrevious;
                rSlot.m_fTimer = 1.0f + RandomUnit();
                continue;
            }
            Add.m_afPosition[0] = vAt.x;
            Add.m_afPosition[1] = vAt.y;
            Add.m_afPosition[2] = vAt.z;
            SNetMsgStackSlotPoint Drop;
            Drop.m_nSlot = static_cast<int16_t>(i);
            Drop.m_nPoint = static_cast<int16_t>(rSlot.m_nPoint);
            // The slot must be announced before the item is requested, because the manager's
            // answer is filed under m_nSpawningSlot. Until that answer sets m_nWorldItem the slot
            // counts as empty with its timer run out, so a later update would drop a second item.
            SendInstanceMessage(GetInstanceRef(), e_StackMsgSlotDropping, &Drop);
            if (g_pWorldItemManager != nullptr)
                SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemAdd, &Add);
        }
        else if (bCheck)
        {
            // A pick-up shows only as an id the manager no longer finds, so it is noticed at the
            // next check and not at once.
            const bool bExists = g_pWorldItemManager != nullptr && g_pWorldItemManager->FindItem(rSlot.m_nWorldItem, nullptr);
            if (bExists && bEnabled)
                continue;
            if (bExists)
            {
                SNetMsgInt32 Remove;
                Remove.m_nValue = rSlot.m_nWorldItem;
                SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemRemove, &Remove);
            }
            // Whether the item was taken or withdrawn, the slot now waits the full respawn delay;
            // m_nPoint stays so that the next drop can avoid it.
            rSlot.m_nWorldItem = -1;
            rSlot.m_fTimer = m_fRespawnDelay;
            SNetMsgStackSlot Emptied;
            Emptied.m_nSlot = static_cast<int16_t>(i);
            SendInstanceMessage(GetInstanceRef(), e_StackMsgSlotEmptied, &Emptied);
        }
    }
}

void CItemStackGenerator::UpdateAll()
{
    for (CItemStackGenerator* p = g_pFirstStackGenerator; p != nullptr; p = p->m_pNext)
        if (p->m_bActive)
            p->UpdateGenerator();
}

// Each slot takes 12 bytes, so 3 slots make 36. Restore measures by the same count, so the script
// must have given the slots before a save is read.
int32_t CItemStackGenerator::GetSaveSize()
{
    return m_bActive ? static_cast<int32_t>(m_aSlots.size()) * 12 : 0;
}

int32_t CItemStackGenerator::Save(uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const int32_t nSize = GetSaveSize();
    if (nSize == 0)
        return 0;
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(nSize))
        return 0;
    uint8_t* p = p_pBuffer;
    for (const SItemStackSlot& s : m_aSlots)
    {
        WriteU32(p, static_cast<uint32_t>(s.m_nWorldItem));
        WriteU32(p + 4, static_cast<uint32_t>(s.m_nPoint));
        uint32_t nBits;
        std::memcpy(&nBits, &s.m_fTimer, 4);
        WriteU32(p + 8, nBits);
        p += 12;
    }
    return nSize;
}

int32_t CItemStackGenerator::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const int32_t nSize = GetSaveSize();
    if (nSize == 0)
        return 0;
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(nSize))
        return 0;
    // Reads into a copy that replaces the table only when every slot has passed, so a bad record
    // leaves the current slots untouched.
    std::vector<SItemStackSlot> aRead(m_aSlots.size());
    const uint8_t* p = p_pBuffer;
    for (SItemStackSlot& s : aRead)
    {
        s.m_nWorldItem = static_cast<int32_t>(ReadU32(p));
        s.m_nPoint = static_cast<int32_t>(ReadU32(p + 4));
        const uint32_t nBits = ReadU32(p + 8);
        std::memcpy(&s.m_fTimer, &nBits, 4);
        p += 12;
        // A point off the polyline or a timer that is not a number is no slot of this generator.
        if (s.m_nPoint < -1 || s.m_nPoint >= std::max(GetPointCount(), 1) || !std::isfinite(s.m_fTimer))
        {
            LevelObjectReport("ItemStackGenerator %x : sauvegarde invalide", m_nId);
            return 0;
        }
    }
    // The ids are taken as read; the host's next check empties the slots whose item the manager
    // does not find.
    m_aSlots = aRead;
    return nSize;
}
