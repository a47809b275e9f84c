// The player's action ids (8000-8076) and the animation each one plays for
// the weapon class in hand: twelve tables of 51 animation ids, one per
// weapon family, a few actions with one animation for every weapon, and the
// wounded forms of the idle (and of action 8016) at low health. The blend
// rules between actions on the player's animation layers live here too.
#pragma once

#include <cstdint>

constexpr int32_t kPersoActionFirst = 8000;
constexpr int32_t kPersoActionLast = 8076;
constexpr int32_t kPersoActionIdle = 8000;
constexpr int32_t kPersoActionIdleLong = 8012;
constexpr int32_t kPersoActionWalk = 8013;
constexpr int32_t kPersoActionRun = 8014;
constexpr int32_t kPersoActionJumpStart = 8074;
constexpr int32_t kPersoActionAirborne = 8075;
constexpr int32_t kPersoActionLanding = 8076;

// The wounded walk and run the locomotion plays instead of the table's.
constexpr int32_t kPersoAnimWoundedWalk = 207;
constexpr int32_t kPersoAnimWoundedRun = 208;

// The weapon families, table A-L.
enum EPersoAnimTable : int32_t
{
    e_AnimTableGun = 0,
    e_AnimTableGunAutoFire,
    e_AnimTableAk47,
    e_AnimTableRifle,
    e_AnimTableCrossbow,
    e_AnimTableBat,
    e_AnimTableShotgun,
    e_AnimTableLongBow,
    e_AnimTableChainsaw,
    e_AnimTableBoomerang,
    e_AnimTableFlamethrower,
    e_AnimTableElectrogun,
    e_AnimTableCount
};

// Everything the lookup reads of the character, gathered by the caller.
struct SPersoAnimQuery
{
    int32_t m_nHandClass = -1;
    // The current weapon item is a gun with "Arme mode AutoFire", a
    // crossbow ("skill Arbalete").
    bool m_bAutoFire = false;
    bool m_bCrossbow = false;
    // A thrown boomerang is out and the weapon was not changed since.
    bool m_bBoomerangOut = false;
    float m_fHealth = 100.0f;
    float m_fMaxHealth = 100.0f;
    float m_fWoundedRatio = 0.1f;
    float m_fHurtRatio = 0.3f;
    // Player flag 6: no wounded forms.
    bool m_bNoWoundedForms = false;
    // The character's kind id is the player's (3).
    bool m_bIsPlayer = true;
};

EPersoAnimTable SelectPersoAnimTable(const SPersoAnimQuery& p_rQuery);
// The table's column of an action, -1 for an action without one.
int32_t GetPersoActionColumn(int32_t p_nAction);
int32_t GetPersoTableAnim(EPersoAnimTable p_eTable, int32_t p_nColumn);
// The animation of the action; ids without an entry come back unchanged.
int32_t LookUpPersoActionAnim(const SPersoAnimQuery& p_rQuery, int32_t p_nAction);
// Health at most the hurt ratio of the maximum (and no exemption).
bool IsPersoHurt(const SPersoAnimQuery& p_rQuery);

// The blend between two animations of a player layer: whether the layer
// cross-fades (first flag), the second flag and the blend time.
struct SPersoAnimTransition
{
    bool m_bFirst = false;
    bool m_bSecond = false;
    float m_fBlendTime = 0.0f;
};
// False when the layer has no rule (the caller's values stand).
bool GetPersoAnimTransition(const SPersoAnimQuery& p_rQuery, int32_t p_nFrom, int32_t p_nTo, int32_t p_nLayer,
                            SPersoAnimTransition& p_rOut);

// Moves the value toward the target by rate x the frame time, stopping on the target.
float MoveFloatTowards(float p_fValue, float p_fTarget, float p_fRate, float p_fDeltaTime);
