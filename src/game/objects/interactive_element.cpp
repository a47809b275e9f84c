/*
 * Runs world elements that hand an item to a requester and become available again after a delay. A
 * script message sets the item, count and delays; Update then lists the element for FindNear and,
 * on the host, announces when it is restocked. A take request is decided on the host, which sends
 * the item to the requester and a taken message to the element. The taken and stocked messages
 * change the availability and the shown parts. The list of elements is shared by all of them and
 * is valid only for the frame in which it was filled.
 */
#include "game/objects/interactive_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/level_object_services.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"
#include "script/script_message.h"

namespace
{
// Plain pointers that are not owned. They may be used only while g_nFrameListFrame equals the
// current frame.
CInteractiveElement* g_apFrameList[kInteractiveFrameListCapacity] = {};
int32_t g_nFrameListCount = 0;
int32_t g_nFrameListFrame = -1;
int32_t g_nFertilizerItem = -2; // -2: not looked up yet
SInteractiveElementHooks g_InteractiveHooks;

float ClockTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

int32_t ClockFrame()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
}

// Without the service the machine counts as the host, so elements still work when nothing has been
// set up.
bool IsHostOrOffline()
{
    const SLevelObjectServices& rServices = GetLevelObjectServices();
    return !rServices.m_fnIsHostOrOffline || rServices.m_fnIsHostOrOffline();
}

// The result is kept, including -1 for a failed lookup or an absent manager, and is looked up
// again only after ForgetAll.
int32_t FertilizerItem()
{
    if (g_nFertilizerItem == -2)
        g_nFertilizerItem = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName("FERTILIZER")
                                                                  : -1;
    return g_nFertilizerItem;
}
} // namespace

SInteractiveElementHooks& GetInteractiveElementHooks()
{
    return g_InteractiveHooks;
}

CInteractiveElement::CInteractiveElement(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}

// This element may be in the shared list, so the whole list is emptied to leave no pointer to it.
// The others enter it again at their next Update.
CInteractiveElement::~CInteractiveElement()
{
    ForgetAll();
}

void CInteractiveElement::ForgetAll()
{
    g_nFrameListCount = 0;
    g_nFrameListFrame = -1;
    g_nFertilizerItem = -2;
}

// A list left from an earlier frame counts as empty, since its pointers may no longer be used.
int32_t CInteractiveElement::GetFrameListCount()
{
    return g_nFrameListFrame == ClockFrame() ? g_nFrameListCount : 0;
}

// With item -1 the element stays idle in Update until script message 355 gives it one.
void CInteractiveElement::Init()
{
    CInstance_Game::Init();
    m_nItem = -1;
    m_nCount = 0;
    m_fRegrowDelay = 2.0f;
    m_bAvailable = 1;
    m_fAvailableTime = 0.0f;
}

// Sets the flag on the nodes of material id 1 while the element is unavailable and clears it
// otherwise. It must run after each change of m_bAvailable, or the model keeps showing the old
// state.
void CInteractiveElement::UpdateShownParts()
{
    if (CSarvelInstanceGame* pModel = GetRenderModel())
        pModel->SetNodeFlagByMaterialId(1.0f, 1u, m_bAvailable == 0);
}

bool CInteractiveElement::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    // Arguments the script did not pass read as 0.
    auto Arg = [&p_rMessage](int32_t i) { return i < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[i] : 0; };
    switch (p_rMessage.m_nCode)
    {
    case 355:
        m_nItem = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByIcon(Arg(1)) : -1;
        m_nCount = Arg(2);
        m_fRegrowDelay = static_cast<float>(Arg(3)) * 0.01f;
        // Delays arrive in hundredths of a second and this one becomes an absolute time. At clock
        // 10, an argument of 500 gives 15 and the element waits; -2000 gives -10, and a negative
        // time means available at once.
        m_fAvailableTime = static_cast<float>(Arg(4)) * 0.01f + ClockTime();
        m_bAvailable = m_fAvailableTime < 0.0f ? 1 : 0;
        UpdateShownParts();
        return false;
    case 356:
        // The element leaves its world cell only if it is in one and the game is not a two-player
        // game; a missing hook counts as not two-player.
        if ((!g_InteractiveHooks.m_pfnIsTwoPlayerGame || !g_InteractiveHooks.m_pfnIsTwoPlayerGame()) &&
            m_nPlacementCell >= 0)
            RemoveFromWorldCell();
        return false;
    default:
        return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CInteractiveElement::Update()
{
    // Without an item even the base update is skipped, and the element does not enter the frame
    // list.
    if (m_nItem < 0)
        return;
    CInstance_Game::Update();
    RefreshQuestVisibility();
    if (IsEnabledByQuests())
    {
        // The first enabled element updated in a new frame empties the list for all. Elements
        // beyond the capacity are left out, so FindNear cannot find them in that frame.
        if (g_nFrameListFrame != ClockFrame())
        {
            g_nFrameListFrame = ClockFrame();
            g_nFrameListCount = 0;
        }
        if (g_nFrameListCount < kInteractiveFrameListCapacity)
            g_apFrameList[g_nFrameListCount++] = this;
    }
    // Only the host announces the restock. A negative time means that none is pending.
    if (IsHostOrOffline() && !m_bAvailable && m_fAvailableTime >= 0.0f && ClockTime() > m_fAvailableTime)
        SendInstanceMessage(GetInstanceRef(), e_InterMsgStocked, nullptr);
}

void CInteractiveElement::UpdateVisual(uint32_t p_nFlags)
{
    if (IsEnabledByQuests())
        CInstance_Game::UpdateVisual(p_nFlags);
}

// Returns the first match in update order, not the nearest. Squared distances avoid a root: the
// limit is 16900, so an offset of (100, 80, 0) with 16400 is inside and (100, 90, 0) with 18100 is
// not.
CInteractiveElement* CInteractiveElement::FindNear(const SVector3& p_rPoint)
{
    if (g_nFrameListFrame != ClockFrame())
        return nullptr;
    for (int32_t i = 0; i < g_nFrameListCount; ++i)
    {
        CInteractiveElement* p = g_apFrameList[i];
        const float dx = p->m_vPosition.x - p_rPoint.x, dy = p->m_vPosition.y - p_rPoint.y,
                    dz = p->m_vPosition.z - p_rPoint.z;
        if (p->m_bAvailable && dx * dx + dy * dy + dz * dz < 130.0f * 130.0f)
            return p;
    }
    return nullptr;
}

void CInteractiveElement::Take(int32_t p_nRequesterId)
{
    if (!m_bAvailable)
        return;
    // The requester must be a world instance that takes messages.
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr || p_nRequesterId < 0)
        return;
    // The mask reduces the id to a slot number, which must be checked against the table size
    // before it is used as an index.
    const uint32_t nIndex = static_cast<uint32_t>(p_nRequesterId) & kVantorInstanceIndexMask;
    if (nIndex >= pWorld->m_apInstances.size())
        return;
    auto* pRequester = dynamic_cast<CNetworkInstance*>(pWorld->m_apInstances[nIndex]);
    if (pRequester == nullptr)
        return;
    SNetMsgIntIntByteInt Given;
    Given.m_nA = m_nItem;
    Given.m_nB = m_nCount;
    Given.m_nC = m_nItem == FertilizerItem() ? 0 : 1;
    Given.m_nD = 0;
    SendInstanceMessage(pRequester->GetInstanceRef(), e_WorldItemGiven, &Given);
    // With a regrow delay of 0 the element never runs out: the item is given and no taken message
    // follows.
    if (m_fRegrowDelay != 0.0f)
        SendInstanceMessage(GetInstanceRef(), e_InterMsgTaken, nullptr);
}

// Take requests are acted on only by the host, while taken and stocked are applied by whichever
// machine receives them.
void CInteractiveElement::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    switch (p_nType)
    {
    case e_InterMsgTake:
    {
        SNetMsgInt32 Request;
        // A negative size is raised to 0 first, since the cast would turn it into a huge unsigned
        // one.
        if (!IsHostOrOffline() || !Request.Unpack(p_pData, static_cast<uint32_t>(std::max(p_nSize, 0))))
            return;
        Take(Request.m_nValue);
        return;
    }
    case e_InterMsgTaken:
        m_bAvailable = 0;
        m_fAvailableTime = ClockTime() + m_fRegrowDelay;
        UpdateShownParts();
        return;
    case e_InterMsgStocked:
        m_bAvailable = 1;
        UpdateShownParts();
        return;
    default:
        return;
    }
}

// Byte 0 holds the availability and bytes 4 to 7 the bits of the time, lowest byte first, whatever
// the machine's byte order: 2.0 is 0x40000000 and is stored as 00 00 00 40. Bytes 1 to 3 are not
// written.
int32_t CInteractiveElement::Save(uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(kInteractiveSaveSize))
        return 0;
    p_pBuffer[0] = m_bAvailable;
    uint32_t n;
    std::memcpy(&n, &m_fAvailableTime, 4);
    for (int i = 0; i < 4; ++i)
        p_pBuffer[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    return kInteractiveSaveSize;
}

int32_t CInteractiveElement::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(kInteractiveSaveSize))
        return 0;
    const uint32_t n = uint32_t(p_pBuffer[4]) | uint32_t(p_pBuffer[5]) << 8 | uint32_t(p_pBuffer[6]) << 16 |
                       uint32_t(p_pBuffer[7]) << 24;
    float fTime;
    std::memcpy(&fTime, &n, 4);
    // Everything is checked before a field changes, so a refused save leaves the element as it
    // was. A NaN time would fail every comparison in Update, and the element would never be
    // restocked.
    if (p_pBuffer[0] > 1 || !std::isfinite(fTime))
    {
        LevelObjectReport("CInteractiveElement : sauvegarde invalide (instance %x)", m_nId);
        return 0;
    }
    m_bAvailable = p_pBuffer[0];
    m_fAvailableTime = fTime;
    UpdateShownParts();
    return kInteractiveSaveSize;
}
