// The main game's characters as a level opens them: the generic NPCs read
// the player characters' states before they attack them.
#include <gtest/gtest.h>

#include "app/main_game.h"
#include "game/npc/generic_npc.h"
#include "game/player/perso_npc_state.h"
#include "game/player/personnage.h"

TEST(GameCharactersTest, TheNpcsSpareAPlayerWhoseStateProtectsIt)
{
    OpenGameCharacters();
    {
        CPersonnage Player(kPersonnageKind);
        CGenericNpc Npc;
        Npc.SetTarget(&Player);
        ASSERT_EQ(Npc.GetTarget(), &Player);
        struct SCase
        {
            int32_t m_nState;
            bool m_bAttacked;
        };
        for (const SCase c : {SCase{e_PersoNormal, true}, SCase{e_PersoFinishMove, false},
                              SCase{e_PersoAfterDamage, true}, SCase{e_PersoEvade, true}})
        {
            Player.m_nState = c.m_nState;
            EXPECT_EQ(Npc.CanAttackTarget(), c.m_bAttacked) << "player state " << c.m_nState;
        }
        // Another NPC gives no player state: it may be attacked.
        CGenericNpc Other;
        int32_t nState = -1, nSub = -1;
        EXPECT_FALSE(QueryPersonnageStateForNpcs(&Other, &nState, &nSub));
        Npc.SetTarget(&Other);
        EXPECT_TRUE(Npc.CanAttackTarget());
        Npc.SetTarget(nullptr);
    }
    CloseGameCharacters();
}
