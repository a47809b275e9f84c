// The level-object factory: while a level's script initialises it types the
// level's plain engine instances (script message 1200, "setTypeInstance"),
// replacing each in the world's instance table by a game object of the class
// the type number names. The new object takes over the engine instance's
// whole state, the old one is destroyed, and the new one is initialised,
// restarted and placed in its world cell.
//
// Classes of later subsystems register their builders by type number; a type
// whose class is not built yet gets a stand-in game object that carries the
// class name and the type word of the table.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/forced_update_list.h"
#include "game/objects/instance_game.h"
#include "script/script_message.h"

constexpr int32_t kSetTypeInstanceMessage = 1200;
constexpr int32_t kMaxPlayers = 2;

// A builder makes the object for a type number (null when it cannot). The
// builder of 1652 chooses between the two water generators by difficulty
// itself; the builder of type 1 makes the first player character only.
using FLevelObjectBuilder = std::function<CInstance_Polygonal*(int32_t p_nType)>;

struct SLevelObjectTypeRow
{
    const char* m_pszClassName = "CInstance_Game";
    uint16_t m_nClassCode = 0;
    bool m_bGameObject = true;
    int32_t m_nVariant = -1; // the constructor variant or the member set after construction; -1 none
};

// The table's row for a type number (types outside the table give CInstance_Game).
SLevelObjectTypeRow GetLevelObjectTypeRow(int32_t p_nType);
// Registers the builder of a class for a range of type numbers.
void RegisterLevelObjectBuilder(int32_t p_nFirstType, int32_t p_nLastType, FLevelObjectBuilder p_fnBuilder);
void ClearLevelObjectBuilders();

// The objects of a type whose class is not built yet.
class CLevelObjectStandIn : public CInstance_Game
{
  public:
    explicit CLevelObjectStandIn(const SLevelObjectTypeRow& p_rRow);
    const char* GetLevelClassName() const override { return m_pszClassName; }
    int32_t GetVariant() const { return m_nVariant; }

  private:
    const char* m_pszClassName;
    int32_t m_nVariant;
};

// The main game's player list.
struct SPlayerList
{
    CInstance_Game* m_apPlayers[kMaxPlayers] = {nullptr, nullptr};
    int32_t m_nCount = 0;
};
SPlayerList& GetPlayerList();

// What the factory asks of the level: the difficulty rule of type 1652 and
// the player set-up that the first player character takes in place of Init.
struct SLevelObjectFactoryHooks
{
    std::function<bool()> m_fnIsBrankelDifficulty;
    std::function<void(CInstance_Game&, int32_t)> m_fnInitPlayer;
};
SLevelObjectFactoryHooks& GetLevelObjectFactoryHooks();

// Message 1200 types an instance; every other code is ignored. Returns 0.
int32_t CreateLevelObject(const SScriptMessage& p_rMessage);
// The class name of a world instance as the tools print it.
const char* GetInstanceClassName(CVantorInstance* p_pInstance);

// The level's objects: opened with each level before its script runs (the
// factory becomes the receiver of messages 1200-1300), closed when the level
// closes (the shared lists, the player list and the lights go; the world
// destroys the objects it holds).
void OpenLevelObjects();
void CloseLevelObjects();
bool AreLevelObjectsOpen();
// The end of a level's load: every object's after-load hook (newest first),
// then the level-kind masks for the level kind of the level.
void FinishLevelObjectsLoad(int32_t p_nLevelKind);
// The level's forced-update list.
CForcedUpdateList& GetForcedUpdateList();
// Per frame from the main game's level update: the paused copy, then the
// objects that must run outside the active list.
void UpdateLevelObjects(bool p_bPaused);
