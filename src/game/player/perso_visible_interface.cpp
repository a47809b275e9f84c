/*
 * Carries a player character's visible state between machines and shows it on the replicas. An
 * arriving state is read into m_State, checked, and put back to its former values if refused;
 * ApplyVisibleState then copies it into the player on machines that do not own it, and refreshes
 * the model in hand. Separate instance messages fill the status table and drive a progress
 * display, and the rest are offered to the player first. When a progress message cannot be sent
 * over the network, it is handed to this object's own handler, so both cases run the same code.
 */
#include "game/player/perso_visible_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/instance_payloads.h"
#include "game/player/perso_equipment.h"
#include "game/player/personnage.h"
#include "network/network_instance.h"
#include "platform/log.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
constexpr float kFloatLimit = 1.0e9f;

// The limit is inclusive and covers both signs, so values that must not be negative, such as
// health and lava time, need a second test.
bool Within(float f, float p_fLimit) { return std::isfinite(f) && std::fabs(f) <= p_fLimit; }

// -1 stands for no item and other negative numbers are refused. Without a catalogue the count is
// 0, and only -1 passes.
bool ItemOk(int16_t p_nItem, int32_t p_nItemCount) { return p_nItem == -1 || (p_nItem >= 0 && p_nItem < p_nItemCount); }

// Message 24's payload: a table index and a signed value.
struct SNetMsgBytePair : CNetworkEventData
{
    uint8_t m_nIndex = 0;
    uint8_t m_nValue = 0;
    SNetMsgBytePair()
    {
        AddField(&m_nIndex, 1);
        AddField(&m_nValue, 1);
    }
};

int32_t CatalogueCount() { return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetCount() : 0; }
} // namespace

SPersoVisibleState::SPersoVisibleState()
{
    // The second argument is the field's size in bytes, and the sizes add up to 95. A member left
    // out of this list is not carried over by operator= either, and a change to the list must keep
    // kPersoVisibleStateSize in step.
    AddField(&m_fHealth, 4);
    AddField(&m_vAimPoint, 12);
    AddField(&m_fTorsoHeading, 4);
    AddField(&m_fAimPitch, 4);
    AddField(&m_fSpeed, 4);
    AddField(&m_fRunBlend, 4);
    AddField(&m_fSpeedRatio, 4);
    AddField(&m_nState, 2);
    AddField(&m_nHandItem, 2);
    AddField(&m_nAmmoItem, 2);
    AddField(&m_nCountA, 2);
    AddField(&m_nCountB, 2);
    AddField(&m_nLightKind, 1);
    AddField(&m_fLightScale, 4);
    AddField(&m_nLastDamageType, 1);
    AddField(&m_anTimedEffect[0], 1);
    AddField(&m_anTimedEffect[1], 1);
    AddField(&m_anTimedEffect[2], 1);
    AddField(&m_nChainsawHit, 1);
    AddField(&m_nChainsawBlood, 1);
    AddField(&m_nChainsawRunning, 1);
    AddField(&m_nChainsawEmpty, 1);
    AddField(&m_nStatusIcon, 1);
    AddField(m_anWornItems, 8);
    AddField(m_afGauges, 12);
    AddField(&m_nFlamethrower, 1);
    AddField(&m_nToolBits, 1);
    AddField(&m_nValuables, 1);
    AddField(&m_fFirstRatio, 4);
    AddField(&m_fSecondRatio, 4);
    AddField(&m_fLavaTime, 4);
}

// The default constructor runs first to build this object's own field list, which the assignment
// needs to unpack the values into.
SPersoVisibleState::SPersoVisibleState(const SPersoVisibleState& p_rOther) : SPersoVisibleState()
{
    *this = p_rOther;
}

SPersoVisibleState& SPersoVisibleState::operator=(const SPersoVisibleState& p_rOther)
{
    // The field nodes are offsets within the record: copying the values
    // through the packed form keeps both lists as they are.
    uint8_t a[kPersoVisibleStateSize];
    // If the packed size is not the expected one, nothing is copied and this object keeps its old
    // values.
    if (p_rOther.Pack(a, sizeof(a)) == int32_t(kPersoVisibleStateSize))
        Unpack(a, sizeof(a));
    return *this;
}

// Checks a state as a whole and changes nothing in it. The first failed test in the chain gives
// the reason; the strings are literals, so the pointer stays valid after the return.
bool CheckPersoVisibleState(const SPersoVisibleState& s, int32_t p_nItemCount, const char** p_pReason)
{
    const char* szReason = nullptr;
    bool bWorn = true;
    for (int16_t n : s.m_anWornItems)
        bWorn = bWorn && ItemOk(n, p_nItemCount);
    bool bGauges = true;
    for (float f : s.m_afGauges)
        bGauges = bGauges && Within(f, kFloatLimit);
    // Run blend and speed ratio may lie anywhere from -1 to 1, timed effects go up to 100, and
    // tool bits up to 7, which is three bits.
    if (!Within(s.m_fHealth, kFloatLimit) || s.m_fHealth < 0.0f)
        szReason = "health out of range";
    else if (!CPersonnage::IsValidPoint(s.m_vAimPoint))
        szReason = "aim point out of range";
    else if (!Within(s.m_fTorsoHeading, 100.0f) || !Within(s.m_fAimPitch, 100.0f))
        szReason = "aim angle out of range";
    else if (!Within(s.m_fSpeed, 1.0e5f) || !Within(s.m_fRunBlend, 1.0f) || !Within(s.m_fSpeedRatio, 1.0f))
        szReason = "speed out of range";
    else if (s.m_nState < 0 || s.m_nState >= e_PersoStateCount)
        szReason = "state out of range";
    else if (!ItemOk(s.m_nHandItem, p_nItemCount) || !ItemOk(s.m_nAmmoItem, p_nItemCount) || !bWorn)
        szReason = "item outside the catalogue";
    else if (s.m_nLightKind > 2 || !Within(s.m_fLightScale, 100.0f))
        szReason = "light out of range";
    else if (s.m_anTimedEffect[0] > 100 || s.m_anTimedEffect[1] > 100 || s.m_anTimedEffect[2] > 100)
        szReason = "timed effect out of range";
    else if (s.m_nChainsawHit > 1 || s.m_nChainsawBlood > 1 || s.m_nChainsawRunning > 1 || s.m_nChainsawEmpty > 1 ||
             s.m_nFlamethrower > 1 || s.m_nToolBits > 7 || s.m_nStatusIcon > 3)
        szReason = "flag byte out of range";
    else if (!bGauges)
        szReason = "gauge out of range";
    else if (!Within(s.m_fFirstRatio, kFloatLimit) || !Within(s.m_fSecondRatio, kFloatLimit))
        szReason = "ratio out of range";
    else if (!Within(s.m_fLavaTime, 1.0e6f) || s.m_fLavaTime < 0.0f)
        szReason = "lava time out of range";
    // Written on success too, as null, so a caller never sees the reason of an earlier check.
    if (p_pReason != nullptr)
        *p_pReason = szReason;
    return szReason == nullptr;
}

// The player is held by reference and must outlive this interface.
CPersoVisibleInterface::CPersoVisibleInterface(CPersonnage& p_rPerso, int32_t p_nOwnerId)
    : CInstance_Game_VisibleInterface(p_nOwnerId), m_rPerso(p_rPerso)
{
    // Only the visible state travels (the base sends no transform for it).
    SetDeclaredFields(&m_State);
    SetOwnerOverride(&p_rPerso);
}

bool CPersoVisibleInterface::HasDataToSend()
{
    // The player and this interface must both be owned here, so a replica does not send back the
    // state it received.
    return IsDirty() && m_rPerso.IsLocallyOwned() && IsLocallyOwned();
}

bool CPersoVisibleInterface::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    // Taken before the base class reads, so that either failure, a broken stream or a value out of
    // range, can restore the last accepted state. Both are counted in m_nRefused.
    const SPersoVisibleState Before = m_State;
    if (!CNetworkVisibleInterface::ReadFields(p_rStream, p_fTime, p_bFirstUpdate))
    {
        m_State = Before;
        ++m_nRefused;
        return false;
    }
    const char* szReason = nullptr;
    if (!CheckPersoVisibleState(m_State, CatalogueCount(), &szReason))
    {
        m_State = Before;
        ++m_nRefused;
        return FailRead(szReason);
    }
    return true;
}

void CPersoVisibleInterface::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    switch (p_nType)
    {
    case 24:
    {
        // The value travels as an unsigned byte and is stored as a signed one, so 255 becomes -1.
        // An index beyond the table is dropped.
        SNetMsgBytePair Entry;
        // Only the table's own entries are written.
        if (ReadInstancePayload(Entry, p_pData, p_nSize) && Entry.m_nIndex < kPersoStatusTableSize)
            m_anStatus[Entry.m_nIndex] = static_cast<int8_t>(Entry.m_nValue);
        return;
    }
    case 135:
    {
        SNetMsgIntPair Progress;
        if (!ReadInstancePayload(Progress, p_pData, p_nSize))
            return;
        float fDuration;
        // The first integer carries the bits of a float, not a number to convert: 2.0 travels as
        // 0x40000000. SendProgress packs it the same way.
        std::memcpy(&fDuration, &Progress.m_nA, 4);
        // Durations above 0 and up to 3600 are accepted; a refused message leaves a running
        // progress untouched.
        if (!std::isfinite(fDuration) || fDuration <= 0.0f || fDuration > 3600.0f)
            return;
        m_fProgressDuration = fDuration;
        m_nProgressValue = Progress.m_nB;
        // Zero starts the count, while -1 marks that no progress is shown.
        m_fProgressElapsed = 0.0f;
        return;
    }
    case 136:
        m_fProgressElapsed = -1.0f;
        return;
    default:
        // The base class sees a message only when the player did not take it.
        if (!m_rPerso.ReceiveVisibleMessage(p_nType, p_pData, p_nSize))
            CInstance_Game_VisibleInterface::OnInstanceMessage(p_nType, p_pData, p_nSize);
        return;
    }
}

void CPersoVisibleInterface::ApplyVisibleState()
{
    // On the owning machine the player is the source of these values, so nothing is written back
    // to it and only the hand copy is refreshed.
    if (m_rPerso.IsLocallyOwned())
    {
        CopyHand();
        return;
    }
    // A replica shows what its owner publishes.
    m_rPerso.m_fHealth = std::clamp(m_State.m_fHealth, 0.0f, m_rPerso.m_fHealthMax);
    m_rPerso.m_nPublishedState = m_State.m_nState;
    m_rPerso.m_fPublishedSpeed = m_State.m_fSpeed;
    // The kind is 0, 1 or 2, so torch and lamp are never both on, and 0 puts both out.
    m_rPerso.m_bTorchLit = m_State.m_nLightKind == 1;
    m_rPerso.m_bLampOn = m_State.m_nLightKind == 2;
    // The check on arrival allows far wider gauge values than the player uses, so they are cut to
    // 0 to 1 here.
    for (int32_t i = 0; i < 3; ++i)
        m_rPerso.m_afGauge[i] = std::clamp(m_State.m_afGauges[i], 0.0f, 1.0f);
    m_rPerso.m_fLavaTime = m_State.m_fLavaTime;
    // The weapon in the owner's hand gives the replica its hand class (the
    // item was checked against the catalogue when it arrived).
    if (m_State.m_nHandItem != m_nAppliedHandItem)
    {
        // Remembering the last item limits the catalogue lookup to real changes. An item of -1, or
        // one without a descriptor, leaves the hand class at none.
        m_nAppliedHandItem = m_State.m_nHandItem;
        const SObjectDescriptor* pItem = g_pObjectDescriptorManager != nullptr && m_nAppliedHandItem >= 0
                                             ? g_pObjectDescriptorManager->GetDescriptor(m_nAppliedHandItem)
                                             : nullptr;
        m_rPerso.m_nHandClass = pItem != nullptr ? GetHandClassOfItemType(pItem->m_nType) : e_HandNone;
    }
    // The model in the replica's hand: the owner's weapon, or the torch
    // while one burns (the owner holds it whatever the slot holds).
    int32_t nHand = m_State.m_nHandItem;
    if (m_rPerso.m_bTorchLit && g_pObjectDescriptorManager != nullptr)
    {
        const int32_t nTorch = g_pObjectDescriptorManager->FindByName("TORCH");
        // A catalogue without a torch leaves the weapon in the hand.
        if (nTorch >= 0)
            nHand = nTorch;
    }
    // Compared apart from m_nAppliedHandItem, because lighting a torch changes the model shown but
    // not the hand class, which still follows the owner's weapon.
    if (nHand != m_nEquippedHandItem)
    {
        m_nEquippedHandItem = nHand;
        CPersoEquipment& rHand = *m_rPerso.GetEquipment();
        // Saved and put back around SetItem, so that the arrow's visibility survives the change of
        // item.
        const bool bArrow = rHand.GetCurrentHand().m_bArrowVisible;
        rHand.SetItem(nHand);
        rHand.GetCurrentHand().m_bArrowVisible = bArrow;
    }
    // Must come after SetItem, or the copy would still name the previous model and PlaceFireBone
    // would refuse to work.
    CopyHand();
}

void CPersoVisibleInterface::CopyHand()
{
    const SPersoHand& H = m_rPerso.GetEquipment()->GetCurrentHand();
    m_pHandModel = H.m_pModel;
    m_nHandFireBone = H.m_nFireBone;
}

bool CPersoVisibleInterface::PlaceFireBone()
{
    CPersoEquipment& rHand = *m_rPerso.GetEquipment();
    const SPersoHand& H = rHand.GetCurrentHand();
    // Only the model this proxy took from the hand (a hand changed since
    // shows its own fire node from the next frame).
    if (m_pHandModel == nullptr || m_pHandModel != H.m_pModel || m_nHandFireBone < 0 ||
        m_nHandFireBone != H.m_nFireBone)
        return false;
    SMatrix34 Fire;
    // The bone is set only when the hand could supply its fire node; otherwise Fire is never used.
    return rHand.GetPlacedFireNode(&Fire) && rHand.SetFireBoneMatrix(Fire);
}

void CPersoVisibleInterface::UpdateEffects(float p_fFrameTime)
{
    // Time runs only while progress is shown and stops at the duration: with 2.0 as duration, 1.9
    // plus a frame of 0.2 gives 2.0. Reaching the end does not hide it; message 136 or
    // ResetEffects does.
    if (m_fProgressElapsed >= 0.0f && std::isfinite(p_fFrameTime) && p_fFrameTime > 0.0f &&
        m_fProgressElapsed < m_fProgressDuration)
        m_fProgressElapsed = std::min(m_fProgressDuration, m_fProgressElapsed + p_fFrameTime);
}

void CPersoVisibleInterface::SendProgress(float p_fDuration, int32_t p_nValue)
{
    SNetMsgIntPair Progress;
    std::memcpy(&Progress.m_nA, &p_fDuration, 4);
    Progress.m_nB = p_nValue;
    if (!SendInstanceMessage(GetInstanceRef(), 135, &Progress))
    {
        // No network game: this machine is every machine.
        uint8_t a[8];
        // The local call goes through the same checks as a received message, so a duration of 0
        // shows nothing here either.
        if (Progress.Pack(a, sizeof(a)) == int32_t(sizeof(a)))
            OnInstanceMessage(135, a, sizeof(a));
    }
}

void CPersoVisibleInterface::HideProgress()
{
    if (!SendInstanceMessage(GetInstanceRef(), 136, nullptr))
        OnInstanceMessage(136, nullptr, 0);
}

void CPersoVisibleInterface::ResetEffects()
{
    // The old duration and value may stay, since the next message 135 sets them together with the
    // elapsed time. The status table is not cleared here.
    m_fProgressElapsed = -1.0f;
    for (uint8_t& rEffect : m_State.m_anTimedEffect)
        rEffect = kPersoTimedEffectAtReset;
}
