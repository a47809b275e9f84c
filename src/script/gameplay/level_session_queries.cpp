/*
 * Keeps one pointer to whoever answers questions about the level. It starts at a built-in
 * single-player object; an installed one is only borrowed, so it must stay alive until replaced.
 */
#include "script/gameplay/level_session_queries.h"

namespace
{

class CLoneLevelSession : public ILevelSessionQueries
{
  public:
    int32_t GetPlayerCount() override { return 1; }
    bool IsCheckpointLocked() override { return false; }
    bool GetFirstPlayerRotation(float p_aafRows[3][3]) override
    {
        // Fills in the identity so the rows are defined even with a false result.
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j)
                p_aafRows[i][j] = i == j ? 1.0f : 0.0f;
        return false;
    }
    bool HasPlayerFlag(int32_t, uint32_t) override { return false; }
    int32_t GetViewMode() override { return 0; }
    bool IsBrankelDifficulty() override { return false; }
};

CLoneLevelSession s_Lone;
ILevelSessionQueries* s_pQueries = &s_Lone;

} // namespace

ILevelSessionQueries* GetLevelSessionQueries() { return s_pQueries; }

void SetLevelSessionQueries(ILevelSessionQueries* p_pQueries) { s_pQueries = p_pQueries ? p_pQueries : &s_Lone; }
