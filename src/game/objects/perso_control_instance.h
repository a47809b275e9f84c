// Level objects that take over a character while it uses them (ladders,
// pickups): a CInstance_Game with a CPersoControl part. The control part and
// its two events live in the network layer and name characters by world
// instance id; this side maps the ids to the player characters of the world
// and gives the subclasses the characters themselves.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/instance_game.h"
#include "network/perso_control.h"

// In a network game each machine plays its own player at the level's player
// instance, so one world index names a different character on each machine:
// the controls and the pickups name a player character as "the player of
// machine N" (kPlayerOfMachineId + N) instead, which every machine reads as
// the character that machine N plays.
constexpr int32_t kPlayerOfMachineId = 0xFFFF00;
constexpr int32_t kPlayerOfMachineCount = 4;
struct SControlPlayerHooks
{
    // The machine playing a player character (-1: none, an offline game).
    std::function<int32_t(const CInstance_Game&)> m_fnMachineOfPlayer;
    // The player character a machine plays here, or null.
    std::function<CInstance_Game*(int32_t)> m_fnPlayerOfMachine;
};
SControlPlayerHooks& GetControlPlayerHooks();

// A character as a control object sees it: the player character of the
// world with that id (or of that machine), or null (only player characters
// use controls).
CInstance_Game* FindControlCharacter(int32_t p_nCharacterId);
// The id that names a character to every machine: the player of its
// machine in a network game, else its world index; -1 for none.
int32_t ControlIdOf(const CInstance_Game* p_pCharacter);

// The characters of the current world as the controls see them.
class CLevelControlUsers : public IControlUsers
{
  public:
    bool IsPlayerCharacter(int32_t p_nInstanceId) override;
    // The player character keeps its control once it has one; until then
    // the record stays with the control.
    void RecordControl(int32_t, CPersoControl*, int32_t) override {}
    SVector3 GetPosition(int32_t p_nInstanceId) override;
};
CLevelControlUsers& GetLevelControlUsers();

class CPersoControlInstance : public CInstance_Game, public CPersoControl
{
  public:
    CPersoControlInstance();
    bool IsController() override { return true; }
    const char* GetLevelClassName() const override { return "CPersoControlInstance"; }

    // What the subclasses give, with the character itself (never null).
    virtual void Activate(CInstance_Game* p_pCharacter, int32_t p_nUseCode) = 0;
    virtual bool CanActivate(CInstance_Game* p_pCharacter, float* p_pDistanceSq, float* p_pDot, float* p_pAngleLimit) = 0;
    virtual float GetUseCost(CInstance_Game* p_pCharacter) = 0;
    virtual bool IsExclusive(CInstance_Game* p_pCharacter) = 0;
    virtual void GetCharacterPoint(SVector3* p_pPoint, CInstance_Game* p_pCharacter);

    // The control's side, by id: an id that names no player character of the
    // world is never granted and never activated.
    void Activate(int32_t p_nUser, int32_t p_nUseCode) final;
    bool CanActivate(int32_t p_nUser, float* p_pDistanceSq, float* p_pDot, float* p_pAngleLimit) final;
    float GetUseCost(int32_t p_nUser) final;
    bool IsExclusive(int32_t p_nUser) final;
    void GetCharacterPoint(SVector3* p_pPoint, int32_t p_nUser) final;

    // A player character asks to use the object.
    void TakeControl(CInstance_Game* p_pCharacter, int32_t p_nUseCode);
    using CPersoControl::TakeControl;
};
