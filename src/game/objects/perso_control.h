// Level objects that take over a character while it uses them (ladders,
// pickups). The control part offers the object to player characters, and
// its two events carry a use between the machines: the client asks through
// the request event, the host checks and answers through the activate
// event, and every machine then runs Activate with the answer.
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"
#include "network/base_trigger.h"

class CPersoControl;

namespace Network
{
// The host's answer: the character (world id) and the use code, -1 refused.
class CPersoControlActivateEvent : public ReliableEvent
{
  public:
    explicit CPersoControlActivateEvent(CPersoControl* p_pControl);
    // On the host: starts a use on every machine.
    void Send(int32_t p_nCharacterId, int32_t p_nUseCode);
    void OnTrigger() override;
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "CPersoControlActivateEvent"; }

  private:
    CPersoControl* m_pControl;
    int32_t m_nCharacterId = -1;
    int32_t m_nUseCode = -1;
};

// The client's request: the character that wants to use the control and the code.
class CPersoControlActivateRequestEvent : public ReliableEvent
{
  public:
    explicit CPersoControlActivateRequestEvent(CPersoControl* p_pControl);
    void Send(int32_t p_nCharacterId, int32_t p_nUseCode);
    void OnTrigger() override;
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "CPersoControlActivateRequestEvent"; }

  private:
    CPersoControl* m_pControl;
    int32_t m_nCharacterId = -1;
    int32_t m_nUseCode = -1;
};
} // namespace Network

class CPersoControl
{
  public:
    CPersoControl();
    virtual ~CPersoControl();
    CPersoControl(const CPersoControl&) = delete;
    CPersoControl& operator=(const CPersoControl&) = delete;

    virtual int32_t GetControlType() = 0;
    virtual bool IsUsable() { return true; }
    virtual void Activate(CInstance_Game* p_pCharacter, int32_t p_nUseCode) = 0;
    virtual bool CanActivate(CInstance_Game* p_pCharacter, float* p_pDistanceSq, float* p_pDot, float* p_pAngleLimit) = 0;
    virtual float GetUseCost(CInstance_Game* p_pCharacter) = 0;
    virtual void GetUsePoint(const SVector3&, SVector3*, SVector3*) {}
    virtual void GetNodePoint(const SVector3&, SVector3*) {}
    virtual void Release() {}
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual bool IsExclusive(CInstance_Game* p_pCharacter) = 0;
    virtual void GetCharacterPoint(SVector3* p_pOut, CInstance_Game* p_pCharacter);

    int32_t GetControlId() const { return m_nControlId; }
    // A player asks to use the control: the host decides at once, a client asks the host.
    void RequestActivate(CInstance_Game* p_pCharacter, int32_t p_nUseCode);
    // On the host: checks a request and answers it on every machine.
    void AnswerRequest(int32_t p_nCharacterId, int32_t p_nUseCode);
    // Every machine: runs the answer (nothing for a refusal).
    void OnActivateAnswer(int32_t p_nCharacterId, int32_t p_nUseCode);

    Network::CPersoControlActivateEvent& GetActivateEvent() { return m_ActivateEvent; }
    Network::CPersoControlActivateRequestEvent& GetRequestEvent() { return m_RequestEvent; }

  private:
    int32_t m_nControlId;
    Network::CPersoControlActivateEvent m_ActivateEvent;
    int32_t m_anReference[2] = {-1, 0};
    Network::CPersoControlActivateRequestEvent m_RequestEvent;
};

// A character as a control object sees it: the world id of a player character, or null.
CInstance_Game* FindControlCharacter(int32_t p_nCharacterId);

class CPersoControlInstance : public CInstance_Game, public CPersoControl
{
  public:
    CPersoControlInstance() : CInstance_Game(false) {}
    bool IsController() override { return true; }
    const char* GetLevelClassName() const override { return "CPersoControlInstance"; }
};

// The next control id (the global counter).
int32_t PeekNextControlId();
