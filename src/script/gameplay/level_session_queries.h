// What the gameplay services ask of the level session: the number of players
// in the game, the checkpoint lock, the first player character's rotation and
// the few player states the world items and the inventory read. The level
// session answers through this interface once it exists; until then a
// stand-in answers for one player on a level without checkpoints.
#pragma once

#include <cstdint>

class ILevelSessionQueries
{
  public:
    virtual ~ILevelSessionQueries() = default;
    // Players taking part (items for two players only are ignored below 2).
    virtual int32_t GetPlayerCount() = 0;
    // Set while a checkpoint is being restored.
    virtual bool IsCheckpointLocked() = 0;
    // The first player character's rotation rows; false when there is none.
    virtual bool GetFirstPlayerRotation(float p_aafRows[3][3]) = 0;
    virtual bool HasPlayerFlag(int32_t p_nPlayer, uint32_t p_nFlag) = 0;
    // 0 play, 1 inventory screen.
    virtual int32_t GetViewMode() = 0;
    virtual bool IsBrankelDifficulty() = 0;
};

// Never null: the stand-in when no session is installed.
ILevelSessionQueries* GetLevelSessionQueries();
// Null puts the stand-in back.
void SetLevelSessionQueries(ILevelSessionQueries* p_pQueries);
