/*
 * Runs the exits that players repair with items before leaving by them, each with an optional
 * vehicle tied to it. Elements enter a shared table at Init, and the static searches and the
 * choice of exits walk that table. Script messages list the needs and set the vehicle, sound and
 * texts; instance messages then add items, remove needs or move an element in and out of the
 * world. Update stamps the frame and the quest flag, then tests the players and passes a panel
 * built from the needs to the drawing hook. Needs must be listed and trimmed before Restore, since
 * the record's size follows the current list.
 */
#include "game/objects/broken_element.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/record_bytes.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"
#include "script/script_message.h"
#include "script/zun_script.h"

namespace
{
// Filled from slot 0 in Init order and not owned: clearing the table deletes no element.
CBrokenElement* g_apElements[kMaxBrokenElements] = {};
int32_t g_nElementCount = 0;
// Hooks may be left unset, so each use tests its function first and falls back to a fixed answer.
SBrokenElementHooks g_BrokenHooks;
int32_t g_nEngineStarter = -2; // -2: not looked up yet
int32_t g_nBelt = -2;

constexpr int32_t kVehicleSound = 184;
constexpr int32_t kVehicleSoundAlt = 185;
// Added to an instance's y so that the inside test uses a point near the head, not the origin.
constexpr float kHeadAbovePosition = 71.0f;

int32_t ClockFrame()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
}

float ClockTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

// While the catalogue is missing or empty the cache stays at -2, so the lookup is tried again on
// the next call. Once descriptors are loaded, the result is kept until ForgetAll.
int32_t CatalogueIndex(int32_t* p_pCache, const char* p_szName)
{
    if (*p_pCache == -2 && g_pObjectDescriptorManager != nullptr && g_pObjectDescriptorManager->GetCount() > 0)
        *p_pCache = g_pObjectDescriptorManager->FindByName(p_szName);
    return *p_pCache;
}

// Without the hook the answer is -1, which matches none of the level numbers tested in IsRepaired.
int32_t LevelIndex()
{
    return g_BrokenHooks.m_fnLevelIndex ? g_BrokenHooks.m_fnLevelIndex() : -1;
}

int32_t QuestState(int32_t p_nQuest)
{
    const SLevelObjectServices& r = GetLevelObjectServices();
    return r.m_fnQuestState ? r.m_fnQuestState(p_nQuest) : 0;
}

bool IsStoryLevel()
{
    const SLevelObjectServices& r = GetLevelObjectServices();
    return r.m_fnIsStoryLevel && r.m_fnIsStoryLevel();
}

// With no service installed the machine counts as the host, so item requests still get their
// reply.
bool IsHostOrOffline()
{
    const SLevelObjectServices& r = GetLevelObjectServices();
    return !r.m_fnIsHostOrOffline || r.m_fnIsHostOrOffline();
}

// Whether some player character holds the item.
bool AnyPlayerHolds(int32_t p_nItem)
{
    if (p_nItem < 0 || !g_BrokenHooks.m_fnPlayerHasItem)
        return false;
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
        if (rPlayers.m_apPlayers[i] != nullptr && g_BrokenHooks.m_fnPlayerHasItem(*rPlayers.m_apPlayers[i], p_nItem))
            return true;
    return false;
}

// Without the hook nobody counts as down, and an empty player list also gives true.
bool AllPlayersAlive()
{
    if (!g_BrokenHooks.m_fnIsAlive)
        return true;
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
        if (rPlayers.m_apPlayers[i] != nullptr && !g_BrokenHooks.m_fnIsAlive(*rPlayers.m_apPlayers[i]))
            return false;
    return true;
}

// The mask picks the table slot out of the id, and the bounds test uses that masked index. An
// empty slot gives null, so callers must test the result or pass it through dynamic_cast, which
// keeps null as null.
CVantorInstance* InstanceById(int32_t p_nId)
{
    if (g_pVantorWorld == nullptr || p_nId < 0)
        return nullptr;
    const uint32_t nIndex = static_cast<uint32_t>(p_nId) & kVantorInstanceIndexMask;
    if (nIndex >= g_pVantorWorld->m_apInstances.size())
        return nullptr;
    return g_pVantorWorld->m_apInstances[nIndex];
}

// Left squared to spare the root; compare it with a squared limit, as PickExitElements does.
float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
} // namespace

SBrokenElementHooks& GetBrokenElementHooks()
{
    return g_BrokenHooks;
}

CBrokenElement::CBrokenElement(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase)
{
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kBrokenElementKindWord);
}

CBrokenElement::~CBrokenElement()
{
    // The loop was added with this element as an argument and its vehicle's position, so it is
    // stopped before the element goes.
    if (m_nLoopSound >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(m_nLoopSound, 0.0f);
    // The elements go together with their level.
    ForgetAll();
}

// Also resets the cached item indices to -2, so the names are looked up afresh in whatever
// catalogue is loaded next.
void CBrokenElement::ForgetAll()
{
    for (CBrokenElement*& p : g_apElements)
        p = nullptr;
    g_nElementCount = 0;
    g_nEngineStarter = -2;
    g_nBelt = -2;
}

int32_t CBrokenElement::GetCount()
{
    return g_nElementCount;
}

CBrokenElement* CBrokenElement::GetByIndex(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < g_nElementCount ? g_apElements[p_nIndex] : nullptr;
}

// Resets the state the script messages fill in, so it must run before they arrive. The old entries
// of m_aNeeds can stay, because a count of 0 hides them and AddNeed writes all four fields of a
// slot. An element beyond the table's 64 places is reported and left out, so FindForInstance and
// PickExitElements do not see it.
void CBrokenElement::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kBrokenElementKindWord);
    m_nNeedCount = 0;
    m_pVehicle = nullptr;
    if (g_nElementCount >= kMaxBrokenElements)
        LevelObjectReport("Trop de d'elements de sortie : %d", kMaxBrokenElements);
    else
        g_apElements[g_nElementCount++] = this;
    m_nSoundMode = 0;
    m_nLoopSound = -1;
    m_bPlayerInside = false;
    m_bQuestElement = false;
    m_bAltText = false;
    m_nQuestValue = -1;
    m_nExitText = -1;
    m_nExitValue2 = -1;
}

// Turns an item into the key that needs are matched by. Items holding water share one token and
// items holding gasoline another, so different containers can serve the same need. Water is tested
// first, so an item with both levels at 1 or more counts as water. Other items keep their
// catalogue index.
int32_t CBrokenElement::GetItemKey(int32_t p_nItem)
{
    const SObjectDescriptor* p =
        g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
    if (p != nullptr && p->m_nWaterLevel >= 1)
        return kRepairTokenWater;
    if (p != nullptr && p->m_nGasolineLevel >= 1)
        return kRepairTokenFuel;
    return p_nItem;
}

// Needs past the tenth are dropped without a report. The key must already have gone through
// GetItemKey, since FindNeedForItem compares it with a converted item.
void CBrokenElement::AddNeed(int32_t p_nKey, int32_t p_nNeeded, int32_t p_nVariable)
{
    if (m_nNeedCount >= kMaxRepairNeeds)
        return;
    SRepairNeed& r = m_aNeeds[m_nNeedCount++];
    r.m_nKey = p_nKey;
    r.m_nNeeded = p_nNeeded;
    r.m_nAdded = 0;
    r.m_nVariable = p_nVariable;
}

// Gives the first need with the item's key that is still short. When two needs share a key they
// fill in list order: with water at 2/2 and then 0/1, the next water item goes to the second. Full
// needs never match, so a surplus item is refused.
bool CBrokenElement::FindNeedForItem(int32_t p_nItem, int32_t* p_pNeed) const
{
    const int32_t nKey = GetItemKey(p_nItem);
    for (int32_t i = 0; i < m_nNeedCount; ++i)
        if (m_aNeeds[i].m_nKey == nKey && m_aNeeds[i].m_nAdded < m_aNeeds[i].m_nNeeded)
        {
            if (p_pNeed != nullptr)
                *p_pNeed = i;
            return true;
        }
    return false;
}

bool CBrokenElement::AddItem(int32_t p_nItem, int32_t* p_pNeed)
{
    int32_t i = -1;
    if (!FindNeedForItem(p_nItem, &i))
        return false;
    SRepairNeed& r = m_aNeeds[i];
    ++r.m_nAdded;
    // Equality holds once per need, as FindNeedForItem no longer returns it afterwards. With 3
    // needed, the third item sets the variable to 1 and a fourth does not get this far.
    if (r.m_nAdded == r.m_nNeeded && r.m_nVariable >= 0)
    {
        if (g_BrokenHooks.m_fnSetVariable)
            g_BrokenHooks.m_fnSetVariable(r.m_nVariable, 1);
        else
            ZunScript::SetVariable(r.m_nVariable, 1);
    }
    if (p_pNeed != nullptr)
        *p_pNeed = i;
    return true;
}

// The last need fills the hole, so the list stays dense but changes order. Removing index 1 of 4
// moves need 3 to index 1 and leaves a count of 3. Removing the last one copies it onto itself and
// then clears it.
void CBrokenElement::RemoveNeed(int32_t p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= m_nNeedCount)
        return;
    m_aNeeds[p_nIndex] = m_aNeeds[m_nNeedCount - 1];
    m_aNeeds[m_nNeedCount - 1] = SRepairNeed();
    --m_nNeedCount;
}

// Removes needs picked at random until p_nKeep are left; a negative number acts as 0. The message
// carries an index into the current list, so a receiver must hold its needs in the same order to
// drop the same one.
void CBrokenElement::TrimNeeds(int32_t p_nKeep)
{
    while (m_nNeedCount > std::max(p_nKeep, 0))
    {
        SNetMsgByte Index;
        // The index fits a byte because the list holds at most 10 needs.
        Index.m_nValue = static_cast<uint8_t>(RandomInt(m_nNeedCount));
        // Tells whether sending the message has already removed the need here. Without this
        // comparison a second need would be lost in the same turn.
        const int32_t nBefore = m_nNeedCount;
        SendInstanceMessage(GetInstanceRef(), e_BrokenMsgRemoveNeed, &Index);
        // Without a message route the need goes here at once.
        if (m_nNeedCount == nBefore)
            RemoveNeed(Index.m_nValue);
    }
}

bool CBrokenElement::IsRepaired() const
{
    // On four level numbers quest progress can declare the element repaired before its needs are
    // looked at. If no quest rule applies, the needs still decide.
    const int32_t nLevel = LevelIndex();
    if (nLevel == 4 || nLevel == 13)
    {
        const int32_t nState = QuestState(13);
        if (nState == 2)
            return true;
        // State 1 is enough once no player holds the starter any more; while one still does, the
        // needs below decide.
        if (nState == 1 && !AnyPlayerHolds(CatalogueIndex(&g_nEngineStarter, "ENGINE_STARTER")))
            return true;
    }
    else if (nLevel == 3 || nLevel == 12)
    {
        // Either quest 20 in state 2, or quest 19 in state 2 with no player holding the belt,
        // settles it.
        if (QuestState(20) == 2)
            return true;
        if (QuestState(19) == 2 && !AnyPlayerHolds(CatalogueIndex(&g_nBelt, "BELT")))
            return true;
    }
    // An element without needs passes this loop and counts as repaired, so BuildPanel gives it the
    // leaving panel.
    for (int32_t i = 0; i < m_nNeedCount; ++i)
        if (m_aNeeds[i].m_nAdded < m_aNeeds[i].m_nNeeded)
            return false;
    return true;
}

bool CBrokenElement::IsRepairQuestActive()
{
    return IsStoryLevel() && g_BrokenHooks.m_fnIsRepairQuestActive && g_BrokenHooks.m_fnIsRepairQuestActive();
}

bool CBrokenElement::IsPointInside(const SVector3& p_rPoint)
{
    // The visual update comes before the volume test, which is why this method and those that call
    // it are not const.
    if (GetRenderModel() != nullptr)
        UpdateVisual(1);
    if (HasVolumeNodes())
        return IsPointInVolume(p_rPoint);
    // The fallback is an upright cylinder with strict limits. An offset of 150 in x and 200 in z
    // gives 62500, exactly the reach squared, and so lies outside.
    const float dx = p_rPoint.x - m_vPosition.x, dz = p_rPoint.z - m_vPosition.z;
    const float dy = p_rPoint.y - m_vPosition.y;
    return dx * dx + dz * dz < kBrokenElementReach * kBrokenElementReach && dy > -50.0f && dy < 300.0f;
}

// At clock frame 500 an element last updated at 498 is still in play and one from 497 is not. The
// starting value of -100 keeps an element that has never been updated out of play even at frame 0.
bool CBrokenElement::IsInstanceInside(int32_t p_nInstanceId)
{
    // An element not updated in the last two frames is out of play.
    if (m_nLastUpdateFrame < ClockFrame() - 2)
        return false;
    CVantorInstance* p = InstanceById(p_nInstanceId);
    if (p == nullptr)
        return false;
    // With the cylinder fallback, the head offset of 71 means the instance's own origin may lie
    // from 121 below to 229 above the element.
    const SVector3 vHead{p->m_vPosition.x, p->m_vPosition.y + kHeadAbovePosition, p->m_vPosition.z};
    return IsPointInside(vHead);
}

// Returns the first match in registration order, so overlapping elements resolve to the one that
// was initialised earlier. Elements out of the world or disabled by quests are skipped, and during
// an active repair quest so are those not marked as quest elements.
CBrokenElement* CBrokenElement::FindForInstance(int32_t p_nInstanceId)
{
    const bool bQuestOnly = IsRepairQuestActive();
    for (int32_t i = 0; i < g_nElementCount; ++i)
    {
        CBrokenElement* p = g_apElements[i];
        if (p == nullptr || p->m_nPlacementCell < 0 || !p->m_bEnabledByQuests)
            continue;
        if (bQuestOnly && !p->m_bQuestElement)
            continue;
        if (p->IsInstanceInside(p_nInstanceId))
            return p;
    }
    return nullptr;
}

// The pointer is stored before the sound is refreshed, because the loop is placed at the new
// vehicle's position. The vehicle is not owned: the destructor does not delete it.
void CBrokenElement::SetVehicle(CInstance_Game* p_pVehicle)
{
    m_pVehicle = p_pVehicle;
    RefreshLoopSound();
}

// A negative placement cell means out of the world. Testing it for the element and the vehicle
// separately makes a repeated call harmless and brings the two into line if only one was placed.
void CBrokenElement::SetPlaced(bool p_bPlaced)
{
    if (p_bPlaced)
    {
        if (m_nPlacementCell < 0)
            AddToWorldCell(nullptr);
        if (m_pVehicle != nullptr && m_pVehicle->m_nPlacementCell < 0)
            m_pVehicle->AddToWorldCell(nullptr);
    }
    else
    {
        if (m_nPlacementCell >= 0)
            RemoveFromWorldCell();
        if (m_pVehicle != nullptr && m_pVehicle->m_nPlacementCell >= 0)
            m_pVehicle->RemoveFromWorldCell();
    }
}

// Keeps up to p_nCount of the elements now in the world and takes the others out, each with its
// vehicle. Elements already out are not candidates, so a second call can only choose among those
// the first one kept.
void CBrokenElement::PickExitElements(int32_t p_nCount)
{
    std::vector<CBrokenElement*> aCandidates;
    for (int32_t i = 0; i < g_nElementCount; ++i)
        if (g_apElements[i] != nullptr && g_apElements[i]->m_nPlacementCell >= 0)
            aCandidates.push_back(g_apElements[i]);
    if (aCandidates.empty())
        return;
    // Taken out first, so that a candidate returns only when a pass below selects it.
    for (CBrokenElement* p : aCandidates)
        p->SetPlaced(false);
    const int32_t n = static_cast<int32_t>(aCandidates.size());
    std::vector<bool> abPlaced(aCandidates.size(), false);
    // Each pass places at most one exit, and a count of 0 or less still gets one pass. When every
    // candidate left is too close to a placed one, the pass adds nothing, so fewer exits than
    // asked for may remain.
    for (int32_t nPass = 0; nPass < std::max(p_nCount, 1); ++nPass)
    {
        // The walk starts at a random candidate and wraps round, so each is tried once per pass.
        // With 5 candidates and a start of 3 the order is 3, 4, 0, 1, 2.
        const int32_t r = RandomInt(n);
        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t c = (r + k) % n;
            if (abPlaced[static_cast<size_t>(c)])
                continue;
            bool bNear = false;
            // Compares the candidate with each exit placed so far. The limit is strict, so two
            // exits exactly 3000 apart are both allowed.
            for (int32_t j = 0; j < n && !bNear; ++j)
                bNear = abPlaced[static_cast<size_t>(j)] &&
                        DistanceSq(aCandidates[static_cast<size_t>(j)]->m_vPosition,
                                   aCandidates[static_cast<size_t>(c)]->m_vPosition) < kExitSpacing * kExitSpacing;
            if (bNear)
                continue;
            abPlaced[static_cast<size_t>(c)] = true;
            aCandidates[static_cast<size_t>(c)]->SetPlaced(true);
            break;
        }
    }
}

// Stops the old loop before a new one is added, since m_nLoopSound holds a single handle and
// overwriting it would leave the old loop with no way to be stopped.
void CBrokenElement::RefreshLoopSound()
{
    if (m_pVehicle == nullptr)
        return;
    if (m_nLoopSound >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(m_nLoopSound, 0.0f);
    m_nLoopSound = -1;
    // Modes 1 and 3 are silent, mode 2 takes the alternative sound and other values, such as the
    // initial 0, the normal one.
    if (m_nSoundMode == 1 || m_nSoundMode == 3 || g_pLoopSoundTable == nullptr)
        return;
    const int32_t nSound = m_nSoundMode == 2 ? kVehicleSoundAlt : kVehicleSound;
    m_nLoopSound = g_pLoopSoundTable->Add(nSound, 1.0f, &m_pVehicle->m_vPosition.x, 1.0f, this);
}

// Tells whether this exit leads to a level where the quest has something to collect. It needs all
// three quest hooks, a quest number from 0 to 255 and a type of 1, 3, 4 or 5.
bool CBrokenElement::LeadsToQuestLevel(int32_t p_nQuest) const
{
    if (p_nQuest < 0 || p_nQuest > 255 || !g_BrokenHooks.m_fnQuestType || !g_BrokenHooks.m_fnQuestLevelFlags ||
        !g_BrokenHooks.m_fnExitToLevel)
        return false;
    const int32_t nType = g_BrokenHooks.m_fnQuestType(p_nQuest);
    if (nType != 1 && nType != 3 && nType != 4 && nType != 5)
        return false;
    // Levels named by the bits of a collect condition's level flags.
    static const int32_t kLevelBits[][2] = {{2, 0}, {3, 1}, {4, 2}, {5, 4}, {15, 8}, {16, 9}, {17, 10}};
    const int32_t nCurrent = LevelIndex();
    // Each pair in the table is a level and its bit. Flags of 0x4 have bit 2 set and so name level
    // 4; the result is true if the exit to level 4 is this element's m_nExitText and the players
    // are not on level 4 already.
    for (const uint32_t nFlags : g_BrokenHooks.m_fnQuestLevelFlags(p_nQuest))
        for (const auto& rBit : kLevelBits)
            if ((nFlags & (1u << rBit[1])) != 0 && rBit[0] != nCurrent &&
                g_BrokenHooks.m_fnExitToLevel(rBit[0]) == m_nExitText)
                return true;
    return false;
}

SBrokenPanel CBrokenElement::BuildPanel(float p_fGameTime) const
{
    SBrokenPanel Panel;
    // Swings between 0 and 255 at 6 radians per second, about one cycle a second. At time 0 the
    // value is 127.5, which rounds to 128.
    const double fPulse = 255.0 * (0.5 + 0.5 * std::sin(6.0 * static_cast<double>(p_fGameTime)));
    Panel.m_nPulseAlpha = static_cast<uint8_t>(std::clamp(std::lround(fPulse), 0L, 255L));
    if (IsRepaired())
    {
        Panel.m_bLeaving = true;
        const bool bAllAlive = AllPlayersAlive();
        int32_t nText = -1;
        // The order sets the priority: a player down hides the ordinary exit texts, then story
        // levels, one-shot escape levels and the general text follow.
        if (!bAllAlive)
            nText = e_BrokenTextPlayerDown;
        else if (IsStoryLevel())
            nText = m_nExitText >= 0 && g_BrokenHooks.m_fnExitText ? g_BrokenHooks.m_fnExitText(m_nExitText) : -1;
        else if (g_BrokenHooks.m_fnIsOneShotEscapeLevel && g_BrokenHooks.m_fnIsOneShotEscapeLevel())
            nText = g_BrokenHooks.m_fnEscapeState && g_BrokenHooks.m_fnEscapeState() == 2 ? e_BrokenTextEscapeDone
                                                                                          : e_BrokenTextEscape;
        else
            nText = e_BrokenTextLeave;
        // These flags replace any text chosen above, even the one for a player down. Both can be
        // set when message 369 follows 364, and the quest element's text then wins.
        if (m_bQuestElement)
            nText = e_BrokenTextQuestElement;
        else if (m_bAltText)
            nText = e_BrokenTextAlternative;
        Panel.m_nText = nText;
        // Follows the players' state and not the text, so the prompt stays off while someone is
        // down even if a flag has replaced the text.
        Panel.m_bPrompt = bAllAlive;
        return Panel;
    }
    for (int32_t i = 0; i < m_nNeedCount; ++i)
    {
        const SRepairNeed& r = m_aNeeds[i];
        SBrokenPanelRow Row;
        // Rows step 50 to the right as well as 50 down: the third one stands at 576, 216.
        Row.m_fX = 476.0f + 50.0f * static_cast<float>(i);
        Row.m_fY = 116.0f + 50.0f * static_cast<float>(i);
        Row.m_nKey = r.m_nKey;
        Row.m_nAdded = r.m_nAdded;
        Row.m_nNeeded = r.m_nNeeded;
        Row.m_bMet = r.m_nAdded >= r.m_nNeeded;
        // The two colours differ only in their top byte, full for a met need and about half for
        // one still short.
        Row.m_nColour = Row.m_bMet ? 0xFF808080u : 0x80808080u;
        // The 24 bytes just hold the longest case, two negative numbers of 11 characters, the
        // slash and the closing zero.
        std::snprintf(Row.m_szCount, sizeof(Row.m_szCount), "%d/%d", r.m_nAdded, r.m_nNeeded);
        Panel.m_aRows.push_back(Row);
    }
    return Panel;
}

// Marks the player as inside before the quest test, so the flag is set even when the panel is
// withheld.
void CBrokenElement::DrawPanel()
{
    m_bPlayerInside = true;
    if (IsRepairQuestActive() && !m_bQuestElement)
        return;
    if (g_BrokenHooks.m_fnDrawPanel)
        g_BrokenHooks.m_fnDrawPanel(BuildPanel(ClockTime()), *this);
}

void CBrokenElement::Update()
{
    CInstance_Game::Update();
    // Must be set before the players are tested below, because IsInstanceInside rejects an element
    // whose stamp is more than two frames old.
    m_nLastUpdateFrame = ClockFrame();
    m_bEnabledByQuests = IsEnabledByQuests();
    // Only the vehicle leaves the world here; the element's own placement is untouched, and the
    // next update with the quests' consent puts the vehicle back.
    if (!m_bEnabledByQuests)
    {
        if (m_pVehicle != nullptr && m_pVehicle->m_nPlacementCell >= 0)
            m_pVehicle->RemoveFromWorldCell();
        return;
    }
    if (m_pVehicle != nullptr && m_pVehicle->m_nPlacementCell < 0)
        m_pVehicle->AddToWorldCell(nullptr);
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
    {
        CInstance_Game* p = rPlayers.m_apPlayers[i];
        // Without the hook each listed player is taken as local.
        if (p == nullptr || (g_BrokenHooks.m_fnIsLocalPlayer && !g_BrokenHooks.m_fnIsLocalPlayer(*p)))
            continue;
        if (IsInstanceInside(static_cast<int32_t>(p->m_nId)))
        {
            DrawPanel();
            // One local player inside is enough; going on would draw the same panel again for the
            // next one.
            break;
        }
    }
}

bool CBrokenElement::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    // An argument the script did not pass reads as 0.
    auto Arg = [&p_rMessage](int32_t i) { return i < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[i] : 0; };
    switch (p_rMessage.m_nCode)
    {
    case 364:
        // Codes 364 and 369 choose between two texts, and clearing the quest mark here lets the
        // alternative text show, as BuildPanel prefers the quest one.
        m_bQuestElement = false;
        m_bAltText = true;
        m_nQuestValue = Arg(1);
        return false;
    case 365:
    {
        const char* pszName = ZunScript::GetString(Arg(1));
        int32_t nItem = -1;
        if (pszName != nullptr && g_pObjectDescriptorManager != nullptr)
            nItem = g_pObjectDescriptorManager->FindByName(pszName);
        if (nItem < 0)
        {
            LevelObjectReport("Broken Element, ajout d'item incorrect : %s", pszName != nullptr ? pszName : "");
            return false;
        }
        // The name is turned into its key before it is stored, so naming one water container makes
        // the need accept any item with a water level of 1 or more.
        AddNeed(GetItemKey(nItem), Arg(2), Arg(3));
        return false;
    }
    case 366:
        // An id that finds no game instance gives null, which leaves the element without a
        // vehicle.
        SetVehicle(dynamic_cast<CInstance_Game*>(InstanceById(Arg(1))));
        return false;
    case 367:
        m_nSoundMode = Arg(1);
        RefreshLoopSound();
        return false;
    case 368:
        m_nExitText = Arg(1);
        m_nExitValue2 = Arg(2);
        return false;
    case 369:
        m_bQuestElement = true;
        return false;
    case 480:
    {
        // The base class goes first, so the vehicle receives the mask as it stands after the
        // message has been handled.
        const bool bResult = CInstance_Game::OnScriptMessage(p_rMessage);
        if (m_pVehicle != nullptr)
            m_pVehicle->m_nLevelKindMask = m_nLevelKindMask;
        return bResult;
    }
    default:
        return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CBrokenElement::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    switch (p_nType)
    {
    case e_BrokenMsgAddItem:
    {
        // Payloads from the peer: an item outside the catalogue or a
        // requester that is no networked instance is refused.
        SNetMsgIntPair Request;
        if (!ReadInstancePayload(Request, p_pData, p_nSize))
            return;
        const int32_t nItems = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetCount() : 0;
        auto* pRequester = dynamic_cast<CNetworkInstance*>(InstanceById(Request.m_nA));
        if (Request.m_nB < 0 || Request.m_nB >= nItems || pRequester == nullptr)
        {
            LogPrint("CBrokenElement %x : demande de reparation invalide (%d, %d) ignoree\n", m_nId, Request.m_nA,
                     Request.m_nB);
            return;
        }
        // Each machine that receives the request counts the item, but only the host, or a game
        // played offline, answers the requester.
        const bool bAccepted = AddItem(Request.m_nB);
        if (IsHostOrOffline())
            SendInstanceMessage(pRequester->GetInstanceRef(), bAccepted ? e_BrokenMsgAccepted : e_BrokenMsgRefused,
                                nullptr);
        return;
    }
    case e_BrokenMsgTakeOut:
        SetPlaced(false);
        return;
    case e_BrokenMsgPlace:
        SetPlaced(true);
        return;
    case e_BrokenMsgCurrentExit:
        if (g_BrokenHooks.m_fnSetCurrentExit)
            g_BrokenHooks.m_fnSetCurrentExit(this);
        return;
    case e_BrokenMsgRemoveNeed:
    {
        SNetMsgByte Index;
        // A payload that cannot be read is dropped, and RemoveNeed itself refuses an index outside
        // the list.
        if (ReadInstancePayload(Index, p_pData, p_nSize))
            RemoveNeed(Index.m_nValue);
        return;
    }
    default:
        return;
    }
}

// Writes 8 bytes per need, the key and then the count, so 3 needs take 24 bytes. A missing or
// short buffer returns 0 with nothing written. The needed amounts and variables are not stored;
// they come from the script's list.
int32_t CBrokenElement::Save(uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const uint32_t nSize = static_cast<uint32_t>(GetSaveSize());
    if (p_pBuffer == nullptr || p_nSize < nSize)
        return 0;
    // Each count goes with its need's key: the needs may be trimmed in
    // another order when the level is built again.
    for (int32_t i = 0; i < m_nNeedCount; ++i)
    {
        RecordBytes::WriteU32(p_pBuffer + 8 * i, static_cast<uint32_t>(m_aNeeds[i].m_nKey));
        RecordBytes::WriteU32(p_pBuffer + 8 * i + 4, static_cast<uint32_t>(m_aNeeds[i].m_nAdded));
    }
    return static_cast<int32_t>(nSize);
}

int32_t CBrokenElement::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    // The level record hands over the rest of its buffer: this record is
    // its first bytes, one entry per need.
    const uint32_t nSize = static_cast<uint32_t>(GetSaveSize());
    if (p_pBuffer == nullptr || p_nSize < nSize)
        return 0;
    // Lets each need take one entry only, so two needs with the same key receive their own counts
    // and the second entry does not overwrite the first. An entry whose key is no longer listed is
    // skipped.
    bool abTaken[kMaxRepairNeeds] = {};
    for (uint32_t k = 0; k < nSize / 8; ++k)
    {
        const int32_t nKey = static_cast<int32_t>(RecordBytes::ReadU32(p_pBuffer + 8 * k));
        const int32_t nAdded = static_cast<int32_t>(RecordBytes::ReadU32(p_pBuffer + 8 * k + 4));
        for (int32_t i = 0; i < m_nNeedCount; ++i)
            if (!abTaken[i] && m_aNeeds[i].m_nKey == nKey)
            {
                abTaken[i] = true;
                // A saved 5 for a need of 2 becomes 2. The inner max keeps the upper bound from
                // falling below 0, as std::clamp requires ordered bounds.
                m_aNeeds[i].m_nAdded = std::clamp(nAdded, 0, std::max(m_aNeeds[i].m_nNeeded, 0));
                break;
            }
    }
    return static_cast<int32_t>(nSize);
}
