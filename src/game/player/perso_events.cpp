/*
 * Carries a player character's one-shot events between the machines of a network game and turns
 * them into changes of its state. The Fire methods of CPersonnage go through the matching event in
 * SPersoNetEvents when a network game runs and otherwise call the handler directly, so both paths
 * end in the same code. Help and downed events reach the character through OnTrigger, while
 * PollNetEvents picks up the continue event and the dead pair. A received payload is read into a
 * local copy and stored only after its checks pass. Helper and helped player are joined through
 * m_pReviver on both sides.
 */
#include "game/player/perso_events.h"

#include "game/objects/level_object_factory.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/hit_events.h"
#include "network/network_buffer.h"
#include "network/wire_io.h"
#include "platform/log.h"
#include "scene/world/vantor_instance.h"

namespace
{
// The sign test comes on top of the wire test, so the -1 that an unset payload starts with is
// refused for continue and help.
bool IsInstanceId(int32_t p_nId)
{
    return p_nId >= 0 && Network::IsValidWireInstanceId(p_nId);
}

// An event's counter pointer is null until the SPersoNetEvents constructor connects it, so an
// event read outside such a set is still refused, just not counted.
void Refuse(int32_t* p_pCounter)
{
    if (p_pCounter != nullptr)
        ++*p_pCounter;
}
} // namespace

// ---- payloads ----

void WritePersoActivatePayload(Network::INetworkBufferOut& p_rStream, const SPersoActivatePayload& p_rPayload)
{
    Network::WireWritePackedInt(p_rStream, p_rPayload.m_nCount);
    // The whole array goes out whatever the count is, because the reader consumes the same fixed
    // number of entries. Writing only the used ones would shift whatever follows in the stream.
    for (int32_t nEntry : p_rPayload.m_anList)
        Network::WireWriteI32(p_rStream, nEntry);
}

bool ReadPersoActivatePayload(Network::INetworkBufferIn& p_rStream, SPersoActivatePayload* p_pPayload,
                              const char** p_pReason)
{
    SPersoActivatePayload r;
    bool bOk = Network::WireReadPackedInt(p_rStream, &r.m_nCount);
    // Once a read fails, bOk short-circuits the remaining ones, so nothing more is taken from the
    // stream.
    for (int32_t& nEntry : r.m_anList)
        bOk = bOk && Network::WireReadI32(p_rStream, &nEntry);
    if (!bOk)
    {
        *p_pReason = "truncated activate list";
        return false;
    }
    // The count must be checked before the loop below uses it as an array bound. A count of 0 is
    // valid and leaves nothing to check.
    if (r.m_nCount < 0 || r.m_nCount > kPersoActivateListSize)
    {
        *p_pReason = "activate list count out of range";
        return false;
    }
    // Only the used entries are checked: with a count of 2, entries 0 and 1 must lie in 0 to 1023
    // and the other eight are copied as they came. Code that uses the list must therefore stop at
    // m_nCount.
    for (int32_t i = 0; i < r.m_nCount; ++i)
        if (r.m_anList[i] < 0 || r.m_anList[i] >= kPersoActivateEntryLimit)
        {
            *p_pReason = "activate list entry out of range";
            return false;
        }
    *p_pPayload = r;
    return true;
}

void WritePersoContinuePayload(Network::INetworkBufferOut& p_rStream, const SPersoContinuePayload& p_rPayload)
{
    // The order is respawn instance, kind 2, kind 3, and the reader must keep it. The three share
    // one type, so a swap would still compile.
    Network::WireWritePackedInt(p_rStream, p_rPayload.m_nRespawnInstance);
    Network::WireWritePackedInt(p_rStream, p_rPayload.m_nCostKind2);
    Network::WireWritePackedInt(p_rStream, p_rPayload.m_nCostKind3);
}

bool ReadPersoContinuePayload(Network::INetworkBufferIn& p_rStream, SPersoContinuePayload* p_pPayload,
                              const char** p_pReason)
{
    SPersoContinuePayload r;
    if (!Network::WireReadPackedInt(p_rStream, &r.m_nRespawnInstance) ||
        !Network::WireReadPackedInt(p_rStream, &r.m_nCostKind2) || !Network::WireReadPackedInt(p_rStream, &r.m_nCostKind3))
    {
        *p_pReason = "truncated continue";
        return false;
    }
    // The two tests set the reason and fall through to the shared false return; only the last
    // branch stores the payload. A cost of 0 and a cost of exactly kPersoPointsMax both pass.
    if (!IsInstanceId(r.m_nRespawnInstance))
        *p_pReason = "continue names a respawn instance out of range";
    else if (r.m_nCostKind2 < 0 || r.m_nCostKind2 > kPersoPointsMax || r.m_nCostKind3 < 0 ||
             r.m_nCostKind3 > kPersoPointsMax)
        *p_pReason = "continue cost out of range";
    else
    {
        *p_pPayload = r;
        return true;
    }
    return false;
}

void WritePersoRespawnPayload(Network::INetworkBufferOut& p_rStream, const SPersoRespawnPayload& p_rPayload)
{
    Network::WireWritePackedInt(p_rStream, p_rPayload.m_nInstance);
    Network::WireWritePackedInt(p_rStream, p_rPayload.m_nValue);
}

bool ReadPersoRespawnPayload(Network::INetworkBufferIn& p_rStream, SPersoRespawnPayload* p_pPayload,
                             const char** p_pReason)
{
    SPersoRespawnPayload r;
    if (!Network::WireReadPackedInt(p_rStream, &r.m_nInstance) || !Network::WireReadPackedInt(p_rStream, &r.m_nValue))
    {
        *p_pReason = "truncated respawn";
        return false;
    }
    if (!Network::IsValidWireInstanceId(r.m_nInstance))
    {
        *p_pReason = "respawn names an instance out of range";
        return false;
    }
    *p_pPayload = r;
    return true;
}

bool ReadPersoHelpPayload(Network::INetworkBufferIn& p_rStream, int32_t* p_pInstance, const char** p_pReason)
{
    int32_t nInstance = -1;
    if (!Network::WireReadPackedInt(p_rStream, &nInstance))
    {
        *p_pReason = "truncated help";
        return false;
    }
    if (!IsInstanceId(nInstance))
    {
        *p_pReason = "help names an instance out of range";
        return false;
    }
    *p_pInstance = nInstance;
    return true;
}

bool ReadPersoBoolPayload(Network::INetworkBufferIn& p_rStream, bool* p_pValue, const char** p_pReason)
{
    uint8_t n = 0;
    if (!Network::WireReadU8(p_rStream, &n))
    {
        *p_pReason = "truncated boolean event";
        return false;
    }
    // A byte such as 2 is refused rather than taken as true, so a damaged record cannot pass for a
    // valid answer.
    if (n > 1)
    {
        *p_pReason = "boolean event out of range";
        return false;
    }
    *p_pValue = n == 1;
    return true;
}

// ---- events ----

template <class TPayload, void (*fnWrite)(Network::INetworkBufferOut&, const TPayload&),
          bool (*fnRead)(Network::INetworkBufferIn&, TPayload*, const char**)>
void CPersoPayloadEvent<TPayload, fnWrite, fnRead>::Send(const TPayload& p_rPayload)
{
    // The payload must be in place before Fire, since WriteFields serialises m_Payload. A machine
    // that does not own the event leaves its stored payload alone.
    if (IsLocallyOwned())
        m_Payload = p_rPayload;
    Fire(Network::kAllPeers);
}

// Reads the payload inside its own section, then lets the base class read the trigger part. The
// base read comes last so that the trigger is never handled with an old payload.
template <class TPayload, void (*fnWrite)(Network::INetworkBufferOut&, const TPayload&),
          bool (*fnRead)(Network::INetworkBufferIn&, TPayload*, const char**)>
bool CPersoPayloadEvent<TPayload, fnWrite, fnRead>::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime,
                                                          bool p_bFirstUpdate)
{
    TPayload r;
    const char* szReason = nullptr;
    p_rStream.ToggleSection();
    const bool bOk = fnRead(p_rStream, &r, &szReason);
    // The section is closed before the result is looked at, so the toggles stay paired on a
    // refusal too.
    p_rStream.ToggleSection();
    if (!bOk)
    {
        Refuse(m_pRefused);
        return FailRead(szReason);
    }
    // Reached only with a whole payload that passed its checks; a refused one leaves the previous
    // m_Payload untouched.
    m_Payload = r;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

template <class TPayload, void (*fnWrite)(Network::INetworkBufferOut&, const TPayload&),
          bool (*fnRead)(Network::INetworkBufferIn&, TPayload*, const char**)>
void CPersoPayloadEvent<TPayload, fnWrite, fnRead>::WriteFields(Network::INetworkBufferOut& p_rStream, bool)
{
    // These toggles mirror the pair in ReadFields. Both sides must bracket the same bytes or the
    // reader loses its place.
    p_rStream.ToggleSection();
    fnWrite(p_rStream, m_Payload);
    p_rStream.ToggleSection();
}

// The template's members are defined in this source file, so they exist only for the types
// instantiated here. An event with a new payload type needs its own line, or its Send, ReadFields
// and WriteFields will not link.
template class CPersoPayloadEvent<SPersoActivatePayload, &WritePersoActivatePayload, &ReadPersoActivatePayload>;
template class CPersoPayloadEvent<SPersoContinuePayload, &WritePersoContinuePayload, &ReadPersoContinuePayload>;
template class CPersoPayloadEvent<SPersoRespawnPayload, &WritePersoRespawnPayload, &ReadPersoRespawnPayload>;

void CPersoHelpEvent::Send(int32_t p_nInstance)
{
    // The id travels in the m_nValue inherited from CInstanceEvent, which OnTrigger later hands to
    // OnHelpEvent.
    if (IsLocallyOwned())
        m_nValue = p_nInstance;
    Fire(Network::kAllPeers);
}

bool CPersoHelpEvent::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nInstance = -1;
    const char* szReason = nullptr;
    p_rStream.ToggleSection();
    const bool bOk = ReadPersoHelpPayload(p_rStream, &nInstance, &szReason);
    p_rStream.ToggleSection();
    if (!bOk)
    {
        Refuse(m_pRefused);
        return FailRead(szReason);
    }
    // Stored before the base read for the same reason as in CPersoPayloadEvent: OnTrigger takes
    // its instance from m_nValue.
    m_nValue = nInstance;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CPersoHelpEvent::OnTrigger()
{
    if (CPersonnage* p = GetCallbackTarget<CPersonnage>())
        p->OnHelpEvent(m_nValue);
}

void CPersoHelpSuccessEvent::OnTrigger()
{
    if (CPersonnage* p = GetCallbackTarget<CPersonnage>())
        p->OnHelpSuccess();
}

void CPersoHelpFailEvent::OnTrigger()
{
    if (CPersonnage* p = GetCallbackTarget<CPersonnage>())
        p->OnHelpFail();
}

bool CPersoDownedEvent::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    bool bValue = false;
    const char* szReason = nullptr;
    if (!ReadPersoBoolPayload(p_rStream, &bValue, &szReason))
    {
        Refuse(m_pRefused);
        return FailRead(szReason);
    }
    m_bValue = bValue;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CPersoDownedEvent::OnTrigger()
{
    CPersonnage* p = GetCallbackTarget<CPersonnage>();
    if (p == nullptr)
        return;
    // One class serves both downed events, and m_bEnd, fixed at construction, picks the handler.
    // For the end event, true means helped up and false means death.
    if (m_bEnd)
        p->OnEndDowned(m_bValue);
    else
        p->OnGoDowned(m_bValue);
}

// ---- the set ----

SPersoNetEvents::SPersoNetEvents(CPersonnage& p_rPerso)
{
    // The six events that check a payload share one counter. The pointers lead into this object,
    // so the set must stay at one address; a copy would go on counting in the original.
    for (int32_t** p : {&m_Activate.m_pRefused, &m_Continue.m_pRefused, &m_Respawn.m_pRefused, &m_Help.m_pRefused,
                        &m_GoDowned.m_pRefused, &m_EndDowned.m_pRefused})
        *p = &m_nRefused;
    // Activate, continue and respawn get no callback target here; PollNetEvents asks the continue
    // event itself. The list type is spelled out because the elements are of different classes and
    // it could not be deduced.
    for (Network::BaseCallbackTrigger* p : std::initializer_list<Network::BaseCallbackTrigger*>{
             &m_Help, &m_HelpSuccess, &m_HelpFail, &m_GoDowned, &m_EndDowned})
        p->SetCallbackTarget(&p_rPerso);
}

void SPersoNetEvents::SetOwners(int16_t p_nOwner)
{
    // The host owns the activate list whoever owns the player, which is what makes
    // SendActivateList do nothing on a client.
    m_Activate.SetOwner(Network::kPeerHost);
    for (Network::NetworkObject* p : std::initializer_list<Network::NetworkObject*>{
             &m_Help, &m_HelpSuccess, &m_HelpFail, &m_Attached, &m_Respawn, &m_GoDowned, &m_EndDowned, &m_Continue})
        p->SetOwner(p_nOwner);
    for (Network::ReliableEvent& r : m_aSpare)
        r.SetOwner(p_nOwner);
    for (Network::CInstanceEvent& r : m_aInstance)
        r.SetOwner(p_nOwner);
    Network::PersoDeadEvent::Reset(m_Dead);
}

// ---- the character's side ----

namespace
{
// The player whose instance id (its index in the low 24 bits) this is.
CPersonnage* FindPlayerOfInstance(int32_t p_nInstance)
{
    // Compares only the index part, so ids that differ in their upper bits still match: 0x01000005
    // and 0x02000005 both give index 5. Players without an id are skipped first, since the masked
    // marker could equal a real index. If no player matches, the full id is looked up in the
    // world, and an instance that is not a CPersonnage gives null.
    const uint32_t nIndex = static_cast<uint32_t>(p_nInstance) & kVantorInstanceIndexMask;
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (CPersonnage* p = GetPersonnage(i);
            p != nullptr && p->m_nId != kVantorInstanceNoId && (p->m_nId & kVantorInstanceIndexMask) == nIndex)
            return p;
    return dynamic_cast<CPersonnage*>(GetPersoWorld().FindInstance(p_nInstance));
}

bool IsNetworkGame(const SPersoNetEvents* p_pEvents)
{
    // A set of events alone is not enough: with no local peer id the callers below take the
    // offline path.
    return p_pEvents != nullptr && p_pEvents->m_Activate.GetNetworkContext().m_nLocalPeerId != Network::kPeerNone;
}
} // namespace

int32_t CPersonnage::GetNetEventRefusedCount() const
{
    // Covers refused payloads as well as help events whose partner was not found.
    return m_pNetEvents ? m_pNetEvents->m_nRefused : 0;
}

void CPersonnage::OnHelpEvent(int32_t p_nInstance)
{
    CPersonnage* pPartner = FindPlayerOfInstance(p_nInstance);
    // The two machines do not share the players' instance ids (each has its
    // own player as the level's player instance, the other's as an added
    // one): in a network game the one partner a player can help is the
    // session's other player.
    if ((pPartner == nullptr || pPartner == this) && IsNetworkGame(m_pNetEvents.get()))
    {
        // Cleared first because the lookup may have returned this very player. If no other player
        // exists, the null leads to the refusal below instead of a link to itself.
        pPartner = nullptr;
        for (int32_t i = 0; i < kMaxPlayers; ++i)
            if (CPersonnage* p = GetPersonnage(i); p != nullptr && p != this)
                pPartner = p;
    }
    if (pPartner == nullptr || pPartner == this)
    {
        // Not a player character here: the link is not made.
        if (m_pNetEvents)
            ++m_pNetEvents->m_nRefused;
        LogPrint("CPersonnage %d : help names instance %x, which is no partner\n", m_nPlayerIndex,
                 static_cast<uint32_t>(p_nInstance));
        return;
    }
    // The helper and the partner it helps are linked until the help ends.
    m_pReviver = pPartner;
    // The link is made in both directions: the helper reaches the partner when the help ends, and
    // the partner knows whom to pass to EnterRevived.
    pPartner->m_pReviver = this;
    PlayVoiceLine(m_nKind == 2 ? 61 : 22);
}

void CPersonnage::OnHelpSuccess()
{
    // Runs on the helper, so m_pReviver is the helped player here. The link is kept, since
    // OnEndDowned still passes it to EnterRevived.
    if (auto* pPartner = dynamic_cast<CPersonnage*>(m_pReviver))
        pPartner->FireEndDowned(true);
}

void CPersonnage::OnHelpFail()
{
    // The partner's side is cut while this side still points to it. Only the helper returns to the
    // normal state; the partner's state is not touched.
    if (auto* pPartner = dynamic_cast<CPersonnage*>(m_pReviver))
        pPartner->m_pReviver = nullptr;
    m_pReviver = nullptr;
    SetState(e_PersoNormal);
}

void CPersonnage::OnGoDowned(bool)
{
    // Each time down starts a new dead pair: a half left from an earlier
    // time down counts for nothing.
    if (m_pNetEvents)
        Network::PersoDeadEvent::Reset(m_pNetEvents->m_Dead);
    EnterDowned();
}

void CPersonnage::OnEndDowned(bool p_bHelped)
{
    // Helped up: the player's owner brings it back with the helper linked by
    // the help event (message 20 does the same where it arrives first; the
    // two machines do not share the players' instance references, so the
    // event is what reaches the owner in a network game). Otherwise (every
    // player down at once) the downed state ends in death, and the level
    // session's all-down timer leads to the game over or the continue. A
    // player not downed keeps its state.
    if (!m_bLocallyOwned || m_nState != e_PersoDowned)
        return;
    if (p_bHelped)
    {
        LogPrint("CPersonnage %d : releve (fin de l'etat a terre)\n", m_nPlayerIndex);
        EnterRevived(m_pReviver);
        return;
    }
    LogPrint("CPersonnage %d : fin de l'etat a terre, mort\n", m_nPlayerIndex);
    Die(2);
}

bool CPersonnage::AreAllPlayersDown()
{
    int32_t nPlayers = 0;
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (CPersonnage* p = GetPersonnage(i))
        {
            ++nPlayers;
            if (!p->IsDead())
                return false;
        }
    // A player alone never counts as all down: one dead player gives 1 > 1, which is false, while
    // two dead ones give true. Empty slots are not counted.
    return nPlayers > 1;
}

// Charges the players, then brings back this character only. The parameters run in the reverse
// order of SPersoContinuePayload, and as all three are int32_t a mix-up at a call compiles without
// complaint.
void CPersonnage::ApplyContinue(int32_t p_nCostKind3, int32_t p_nCostKind2, int32_t p_nRespawnInstance)
{
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (CPersonnage* p = GetPersonnage(i))
        {
            // Each player pays the price of its own kind, so with a kind 2 cost of 500 a kind 2
            // player gets AddPoints(-500). Other kinds pay nothing.
            if (p->m_nKind == 2)
                p->AddPoints(-p_nCostKind2);
            else if (p->m_nKind == 3)
                p->AddPoints(-p_nCostKind3);
        }
    if (CInstance_Game* pRespawn = World().FindInstance(p_nRespawnInstance))
    {
        // The point lies 250 units above the respawn instance. When the instance is not found or
        // the point is not valid, m_vRespawnPos keeps its earlier value and the respawn happens
        // there.
        const SVector3 v = {pRespawn->m_vPosition.x, pRespawn->m_vPosition.y + 250.0f, pRespawn->m_vPosition.z};
        if (IsValidPoint(v))
            m_vRespawnPos = v;
    }
    RespawnAtSavedPoint();
    m_fHealth = m_fHealthMax;
}

void CPersonnage::FireGoDowned(bool p_bValue)
{
    if (IsNetworkGame(m_pNetEvents.get()))
        m_pNetEvents->m_GoDowned.Fire(p_bValue);
    else
        OnGoDowned(p_bValue);
}

void CPersonnage::FireEndDowned(bool p_bValue)
{
    // The fired event comes back to OnEndDowned through CPersoDownedEvent::OnTrigger, so rules for
    // ending the downed state belong in the handler and not here.
    if (IsNetworkGame(m_pNetEvents.get()))
        m_pNetEvents->m_EndDowned.Fire(p_bValue);
    else
        OnEndDowned(p_bValue);
}

void CPersonnage::FireHelp(int32_t p_nPartnerInstance)
{
    if (IsNetworkGame(m_pNetEvents.get()))
        m_pNetEvents->m_Help.Send(p_nPartnerInstance);
    else
        OnHelpEvent(p_nPartnerInstance);
}

void CPersonnage::FireHelpSuccess()
{
    if (IsNetworkGame(m_pNetEvents.get()))
        m_pNetEvents->m_HelpSuccess.Fire(Network::kAllPeers);
    else
        OnHelpSuccess();
}

void CPersonnage::FireHelpFail()
{
    if (IsNetworkGame(m_pNetEvents.get()))
        m_pNetEvents->m_HelpFail.Fire(Network::kAllPeers);
    else
        OnHelpFail();
}

void CPersonnage::SendContinue(int32_t p_nRespawnInstance, int32_t p_nCostKind2, int32_t p_nCostKind3)
{
    // Negative values are dropped here because ReadPersoContinuePayload would refuse them at the
    // other end; this includes the -1 of an unset respawn instance.
    if (p_nRespawnInstance < 0 || p_nCostKind2 < 0 || p_nCostKind3 < 0)
        return;
    if (IsNetworkGame(m_pNetEvents.get()))
        m_pNetEvents->m_Continue.Send({p_nRespawnInstance, p_nCostKind2, p_nCostKind3});
    else
        ApplyContinue(p_nCostKind3, p_nCostKind2, p_nRespawnInstance);
}

void CPersonnage::SignalDeadPair()
{
    if (!IsNetworkGame(m_pNetEvents.get()))
        return;
    const int16_t nLocal = m_pNetEvents->m_Activate.GetNetworkContext().m_nLocalPeerId;
    // The local peer id indexes the pair below, so any id other than the two peers must be turned
    // away first.
    if (nLocal != Network::kPeerHost && nLocal != Network::kPeerClient)
        return;
    Network::PersoDeadEvent::Event& rHalf = m_pNetEvents->m_Dead.m_aEvents[nLocal];
    // PollNetEvents calls this on every poll while all players are down; this flag limits it to
    // one send until the pair is reset.
    if (rHalf.m_bSent)
        return;
    LogPrint("CPersonnage %d : tous les joueurs a terre, moitie %d de la paire envoyee\n", m_nPlayerIndex, int(nLocal));
    rHalf.Fire(Network::kAllPeers);
}

// Applies the limits of ReadPersoActivatePayload before sending. A single entry out of range drops
// the whole list, not just that entry.
void CPersonnage::SendActivateList(const int32_t* p_pList, int32_t p_nCount)
{
    // The list is the host's to send: a client's press stays on its machine.
    if (!IsNetworkGame(m_pNetEvents.get()) || !m_pNetEvents->m_Activate.IsLocallyOwned() || p_nCount < 0 ||
        p_nCount > kPersoActivateListSize)
        return;
    for (int32_t i = 0; i < p_nCount; ++i)
        if (p_pList[i] < 0 || p_pList[i] >= kPersoActivateEntryLimit)
            return;
    SPersoActivatePayload r;
    r.m_nCount = p_nCount;
    // Entries past the count keep the zeros of the fresh payload, and they are sent as well.
    for (int32_t i = 0; i < p_nCount; ++i)
        r.m_anList[i] = p_pList[i];
    m_pNetEvents->m_Activate.Send(r);
}

void CPersonnage::ClearActivateList()
{
    // Only the count is reset, and nothing is fired, so the other machine is not told.
    if (m_pNetEvents && m_pNetEvents->m_Activate.IsLocallyOwned())
        m_pNetEvents->m_Activate.m_Payload.m_nCount = 0;
}

void CPersonnage::PollNetEvents()
{
    // Every player down at once: no one is left to help this one up. Each
    // machine sends its half of this player's dead pair once; with both
    // halves in, the player's owner ends the downed state. Without a network
    // game this machine ends it at once.
    const bool bAllDown = IsDowned() && AreAllPlayersDown();
    if (!IsNetworkGame(m_pNetEvents.get()))
    {
        if (bAllDown)
            FireEndDowned(false);
        return;
    }
    if (bAllDown)
        SignalDeadPair();
    SPersoNetEvents& e = *m_pNetEvents;
    // The payload lists the kind 2 cost first but ApplyContinue takes kind 3 first, hence the
    // order of these arguments.
    if (e.m_Continue.WasTriggered())
        ApplyContinue(e.m_Continue.m_Payload.m_nCostKind3, e.m_Continue.m_Payload.m_nCostKind2,
                      e.m_Continue.m_Payload.m_nRespawnInstance);
    int32_t nPending = 0;
    if (Network::PersoDeadEvent::FirstPending(e.m_Dead, &nPending))
    {
        FireEndDowned(false);
        // Clears both halves, so that this time down is not answered again on a later poll.
        Network::PersoDeadEvent::Reset(e.m_Dead);
    }
    if (e.m_aSpare[1].WasTriggered())
        PlayVoiceLine(m_nKind == 3 ? 3 : 39);
    // The attached switch follows the owner's control state.
    if (e.m_Attached.IsLocallyOwned() && e.m_Attached.Get() != m_bAttachedSwitch &&
        e.m_Attached.GetNetworkContext().m_nLocalPeerId != Network::kPeerNone)
        e.m_Attached.Set(m_bAttachedSwitch);
}
