/*
 * Lets a player character ask to use a level object and carries the decision between machines.
 * RequestActivate starts it: a host goes straight to AnswerRequest, while a client sends the
 * request event, whose OnTrigger brings the host to the same AnswerRequest. That checks the
 * character with CanActivate and sends the activate event, which ends in OnActivateAnswer and,
 * unless refused, in Activate. Both events carry a character id and a use code, and a code of -1
 * means refused.
 */
#include "game/objects/perso_control.h"

#include "game/objects/level_object_services.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "network/wire_io.h"
#include "scene/world/vantor_world.h"

namespace
{
int32_t g_nNextControlId = 0;

bool IsHost()
{
    SLevelObjectServices& rServices = GetLevelObjectServices();
    // With the hook unset the answer is no, and RequestActivate then takes the client's path.
    return rServices.m_fnIsHostOrOffline && rServices.m_fnIsHostOrOffline();
}
} // namespace

int32_t PeekNextControlId()
{
    return g_nNextControlId;
}

CInstance_Game* FindControlCharacter(int32_t p_nCharacterId)
{
    // Negative ids stop here, before the cast: -1 would turn into 4294967295 as an unsigned id.
    if (p_nCharacterId < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    auto* pCharacter = dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nCharacterId)));
    // Only player characters use controls.
    if (pCharacter == nullptr || pCharacter->GetCategory() != e_CategoryPlayer)
        return nullptr;
    return pCharacter;
}

namespace Network
{
CPersoControlActivateEvent::CPersoControlActivateEvent(CPersoControl* p_pControl) : m_pControl(p_pControl)
{
    SetOwner(kPeerHost);
}

void CPersoControlActivateEvent::Send(int32_t p_nCharacterId, int32_t p_nUseCode)
{
    // A machine without a peer id may send without owning the event; a connected one must own it.
    if (!IsLocallyOwned() && GetLocalPeerId() != kPeerNone)
        return;
    m_nCharacterId = p_nCharacterId;
    m_nUseCode = p_nUseCode;
    Fire(kAllPeers);
}

void CPersoControlActivateEvent::OnTrigger()
{
    if (m_pControl != nullptr)
        m_pControl->OnActivateAnswer(m_nCharacterId, m_nUseCode);
}

bool CPersoControlActivateEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    // Both values go into locals first, so a truncated message leaves the last answer as it was.
    // The order, character then code, must match WriteFields.
    int32_t nCharacter = -1;
    int32_t nCode = -1;
    if (!WireReadI32(p_rStream, &nCharacter) || !WireReadI32(p_rStream, &nCode))
        return FailRead("truncated control answer");
    m_nCharacterId = nCharacter;
    m_nUseCode = nCode;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CPersoControlActivateEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WireWriteI32(p_rStream, m_nCharacterId);
    WireWriteI32(p_rStream, m_nUseCode);
}

CPersoControlActivateRequestEvent::CPersoControlActivateRequestEvent(CPersoControl* p_pControl) : m_pControl(p_pControl)
{
    SetOwner(kPeerClient);
}

void CPersoControlActivateRequestEvent::Send(int32_t p_nCharacterId, int32_t p_nUseCode)
{
    if (!IsLocallyOwned())
        return;
    m_nCharacterId = p_nCharacterId;
    m_nUseCode = p_nUseCode;
    Fire(kAllPeers);
}

void CPersoControlActivateRequestEvent::OnTrigger()
{
    // The host answers; the client that asked waits for the answer.
    if (m_pControl != nullptr && !IsLocallyOwned() && IsHost())
        m_pControl->AnswerRequest(m_nCharacterId, m_nUseCode);
}

bool CPersoControlActivateRequestEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nCharacter = -1;
    int32_t nCode = -1;
    if (!WireReadI32(p_rStream, &nCharacter) || !WireReadI32(p_rStream, &nCode))
        return FailRead("truncated control request");
    m_nCharacterId = nCharacter;
    m_nUseCode = nCode;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CPersoControlActivateRequestEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WireWriteI32(p_rStream, m_nCharacterId);
    WireWriteI32(p_rStream, m_nUseCode);
}
} // namespace Network

// Ids follow the order of construction and are not handed back when a control is destroyed. The
// events only store the pointer to the control here, since it is still being built.
CPersoControl::CPersoControl() : m_nControlId(g_nNextControlId++), m_ActivateEvent(this), m_RequestEvent(this) {}

CPersoControl::~CPersoControl() = default;

void CPersoControl::GetCharacterPoint(SVector3* p_pOut, CInstance_Game* p_pCharacter)
{
    *p_pOut = p_pCharacter != nullptr ? p_pCharacter->m_vPosition : SVector3{0, 0, 0};
}

void CPersoControl::RequestActivate(CInstance_Game* p_pCharacter, int32_t p_nUseCode)
{
    if (p_pCharacter == nullptr)
        return;
    // Nothing is activated at this point: even on the host the use starts when the activate event
    // triggers.
    const int32_t nId = static_cast<int32_t>(p_pCharacter->m_nId);
    if (IsHost())
        AnswerRequest(nId, p_nUseCode);
    else
        m_RequestEvent.Send(nId, p_nUseCode);
}

void CPersoControl::AnswerRequest(int32_t p_nCharacterId, int32_t p_nUseCode)
{
    // The requester must name a player character of this world that the control accepts.
    CInstance_Game* pCharacter = FindControlCharacter(p_nCharacterId);
    float fDistanceSq = 0.0f, fDot = 0.0f, fAngle = 0.0f;
    // CanActivate must fill three measures, but just its verdict counts here. A request with code
    // 2 goes out as 2 when accepted and as -1 when refused, so -1 cannot serve as a real use code.
    const bool bAccepted = pCharacter != nullptr && CanActivate(pCharacter, &fDistanceSq, &fDot, &fAngle);
    m_ActivateEvent.Send(p_nCharacterId, bAccepted ? p_nUseCode : -1);
}

void CPersoControl::OnActivateAnswer(int32_t p_nCharacterId, int32_t p_nUseCode)
{
    if (p_nUseCode == -1)
        return;
    // The id is looked up again because this may be another machine than the one that checked it,
    // and the character may not exist here.
    if (CInstance_Game* pCharacter = FindControlCharacter(p_nCharacterId))
        Activate(pCharacter, p_nUseCode);
}
