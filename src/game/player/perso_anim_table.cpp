/*
 * Turns an action id of the player into the animation id to play, and decides how two animations
 * blend on a layer. In the lookup the weapon in hand picks a table row and the action picks a
 * column; low health can override the idle, and a short list of fixed pairs covers actions without
 * a column. The blend rules are written in action ids and go through the same lookup, so they
 * follow the weapon and health too. Nothing is remembered between calls: the answers depend only
 * on the query and the arguments.
 */
#include "game/player/perso_anim_table.h"

#include <cmath>

namespace
{

// GetPersoActionColumn hands out columns 0 to 50, so this width, the rows and that mapping have to
// change together. A row with too few values would still compile and be padded with 0, which is a
// real animation id here (the idle of the first row).
constexpr int32_t kColumnCount = 51;

// One row per weapon family (A-L), one column per action.
constexpr int32_t k_aanTables[e_AnimTableCount][kColumnCount] = {
    {533, 28, 29,  1,   11,  2,   5,   536, 536, 31,  34,  33,  46,  45,  48,  47,  112,
     109, 49, 50,  57,  58,  53,  54,  51,  52,  59,  60,  55,  56,  61,  62,  65,  66,
     63,  64, 107, 108, 113, 114, 110, 111, 0,   399, 396, 394, 395, 400, 401, 397, 398}, // A
    {604, 28, 29,  1,   11,  2,   5,   607, 607, 613, 34,  33,  46,  45,  48,  47,  112,
     109, 49, 50,  57,  58,  53,  54,  51,  52,  59,  60,  55,  56,  61,  62,  65,  66,
     63,  64, 107, 108, 113, 114, 110, 111, 0,   399, 396, 394, 395, 400, 401, 397, 398}, // B
    {543, 23, 24, 26, 27, 3,  6,  546, 546, 32,  68,  67, 70,  69,  84,  83,  96,
     93,  71, 72, 79, 80, 75, 76, 73,  74,  81,  82,  77, 78,  85,  86,  89,  90,
     87,  88, 91, 92, 97, 98, 94, 95,  147, 104, 101, 99, 100, 105, 106, 102, 103}, // C
    {553, 23,  24,  26,  27,  4,   7,   556, 556, 149, 124, 119, 127, 138, 144, 141, 135,
     132, 115, 116, 125, 126, 120, 121, 117, 118, 128, 129, 122, 123, 139, 140, 145, 146,
     142, 143, 130, 131, 136, 137, 133, 134, 148, 414, 411, 409, 410, 415, 416, 412, 413}, // D
    {615, 23,  24,  625, 626, 4,   7,   618, 618, 149, 124, 119, 127, 138, 144, 141, 135,
     132, 115, 116, 125, 126, 120, 121, 117, 118, 128, 129, 122, 123, 139, 140, 145, 146,
     142, 143, 130, 131, 136, 137, 133, 134, 624, 414, 411, 409, 410, 415, 416, 412, 413}, // E
    {
        42,  43, 44, 1,  11, 36, 37, 15, 15, 31, 34, 33, 46, 45, 15, 15, 112,
        109, 49, 50, 57, 58, 53, 54, 51, 52, 59, 60, 55, 56, 15, 15, 15, 15,
        15,  15, 36, 36, 97, 98, 94, 95, 0,  15, 15, 15, 15, 15, 15, 15, 15}, // F
    {543, 23,  24, 26, 27, 3,  6,  546, 546, 32,  68,  67, 70,  69,  164, 161, 96,
     93,  71,  72, 79, 80, 75, 76, 73,  74,  81,  82,  77, 78,  159, 160, 165, 166,
     162, 163, 91, 92, 97, 98, 94, 95,  147, 104, 101, 99, 100, 105, 106, 102, 103}, // G
    {583, 23,  24,  1,   11,  168, 169, 586, 586, 32,  180, 174, 181, 175, 201, 198, 192,
     189, 170, 172, 182, 184, 176, 178, 171, 173, 183, 185, 176, 179, 196, 197, 202, 203,
     199, 200, 187, 188, 193, 194, 190, 191, 0,   422, 419, 417, 418, 423, 424, 420, 421}, // H
    {563, 23,  24,  450, 448, 451, 460, 566, 566, 1,   457, 454, 466, 463, 475, 472, 436,
     433, 452, 453, 458, 459, 455, 456, 461, 462, 467, 468, 464, 465, 470, 471, 476, 477,
     473, 474, 431, 432, 437, 438, 434, 435, 429, 445, 442, 440, 441, 446, 447, 443, 444}, // I
    {573, 23,  24,  1,   11,  496, 505, 576, 576, 0,   502, 499, 511, 508, 520, 517, 484,
     481, 497, 498, 503, 504, 500, 501, 506, 507, 512, 513, 509, 510, 515, 516, 521, 522,
     518, 519, 479, 480, 485, 486, 482, 483, 0,   493, 490, 488, 489, 494, 495, 491, 492}, // J
    {563, 23,  24,  450, 448, 451, 460, 566, 566, 1,   457, 454, 466, 463, 457, 454, 436,
     433, 452, 453, 458, 459, 455, 456, 461, 462, 467, 468, 464, 465, 452, 453, 458, 459,
     455, 456, 431, 432, 437, 438, 434, 435, 429, 436, 433, 431, 432, 437, 438, 434, 435}, // K
    {8,   28, 29,  1,   11,  2,   5,   2,   8,  31,  34,  33,  46,  45,  34,  33,  112,
     109, 49, 50,  57,  58,  53,  54,  51,  52, 59,  60,  55,  56,  49,  50,  57,  58,
     53,  54, 107, 108, 113, 114, 110, 111, 0,  112, 109, 107, 108, 113, 114, 110, 111}, // L
};

struct SFixedAnim
{
    int32_t m_nAction;
    int32_t m_nAnim;
};
// Searched only after GetPersoActionColumn has answered -1, so an entry for an action that has a
// column would have no effect. The search runs from the front and stops at the first match.
constexpr SFixedAnim k_aFixed[] = {
    {8035, 541}, {8036, 540}, {8056, 155}, {8057, 156}, {8058, 157}, {8059, 15},  {8060, 16},  {8061, 17},
    {8062, 38},  {8063, 39},  {8064, 40},  {8065, 40},  {8066, 41},  {8067, 152}, {8068, 153}, {8069, 154},
    {8070, 379}, {8071, 384}, {8072, 385}, {8073, 386}, {8074, 377}, {8075, 150}, {8076, 151}};

constexpr int32_t kIdleColumn = 42;
constexpr int32_t kAnimIdleWounded = 206;
constexpr int32_t kAnimIdleHurt = 205;

float HealthRatio(const SPersoAnimQuery& p_rQuery)
{
    // The negated test also catches a NaN maximum, besides zero and negative ones. The ratio of 1
    // then reads as full health and the division is skipped.
    if (!(p_rQuery.m_fMaxHealth > 0.0f))
        return 1.0f;
    return p_rQuery.m_fHealth / p_rQuery.m_fMaxHealth;
}

} // namespace

EPersoAnimTable SelectPersoAnimTable(const SPersoAnimQuery& p_rQuery)
{
    // While the boomerang is out, class 7 replaces whatever the hand reports, even 0 or -1.
    // LookUpPersoActionAnim makes the same substitution for action 8016, and the two must agree.
    const int32_t nClass = p_rQuery.m_bBoomerangOut ? 7 : p_rQuery.m_nHandClass;
    switch (nClass)
    {
    case 1:
        return e_AnimTableAk47;
    case 2:
        return p_rQuery.m_bCrossbow ? e_AnimTableCrossbow : e_AnimTableRifle;
    case 3:
        return e_AnimTableBat;
    case 4:
        return e_AnimTableShotgun;
    case 5:
        return e_AnimTableLongBow;
    case 6:
        return e_AnimTableChainsaw;
    case 7:
        return e_AnimTableBoomerang;
    case 8:
    case 9:
        return e_AnimTableFlamethrower;
    case 10:
        return e_AnimTableElectrogun;
    // Class 0, the default -1 and unlisted classes all land here, so a valid row comes back for
    // whatever class is given.
    default:
        return p_rQuery.m_bAutoFire ? e_AnimTableGunAutoFire : e_AnimTableGun;
    }
}

int32_t GetPersoActionColumn(int32_t p_nAction)
{
    switch (p_nAction)
    {
    case 8001:
        return 0;
    case 8010:
        return 1;
    case 8011:
        return 2;
    case 8013:
        return 3;
    case 8014:
        return 4;
    case 8017:
        return 5;
    case 8020:
        return 6;
    case 8037:
        return 7;
    case 8046:
        return 8;
    case 8055:
        return 9;
    case 8018:
        return 10;
    case 8019:
        return 11;
    case 8021:
        return 12;
    case 8022:
        return 13;
    case 8038:
        return 14;
    case 8039:
        return 15;
    case 8004:
        return 16;
    case 8007:
        return 17;
    case 8002:
        return 36;
    case 8003:
        return 37;
    case 8005:
        return 38;
    case 8006:
        return 39;
    case 8008:
        return 40;
    case 8009:
        return 41;
    case 8000:
    case 8012:
        return kIdleColumn;
    default:
        break;
    }
    // Three runs of consecutive actions map onto consecutive columns: 8023-8034 to 18-29,
    // 8040-8045 to 30-35 and 8047-8054 to 43-50. For example 8030 gives 18 + 7 = 25. The ids
    // between the runs (8035-8039, 8046) are not part of them.
    if (p_nAction >= 8023 && p_nAction <= 8034)
        return 18 + (p_nAction - 8023);
    if (p_nAction >= 8040 && p_nAction <= 8045)
        return 30 + (p_nAction - 8040);
    if (p_nAction >= 8047 && p_nAction <= 8054)
        return 43 + (p_nAction - 8047);
    return -1;
}

int32_t GetPersoTableAnim(EPersoAnimTable p_eTable, int32_t p_nColumn)
{
    // The check is for callers that bring their own table and column. LookUpPersoActionAnim
    // indexes the table directly, because both of its indices come from functions that stay in
    // range.
    if (p_eTable < 0 || p_eTable >= e_AnimTableCount || p_nColumn < 0 || p_nColumn >= kColumnCount)
        return -1;
    return k_aanTables[p_eTable][p_nColumn];
}

bool IsPersoHurt(const SPersoAnimQuery& p_rQuery)
{
    // The limit itself counts as hurt: 30 of 100 with a ratio of 0.3. The wounded range below it
    // is included too, and m_bIsPlayer plays no part.
    return !p_rQuery.m_bNoWoundedForms && HealthRatio(p_rQuery) <= p_rQuery.m_fHurtRatio;
}

int32_t LookUpPersoActionAnim(const SPersoAnimQuery& p_rQuery, int32_t p_nAction)
{
    if (!p_rQuery.m_bIsPlayer || p_nAction < kPersoActionFirst || p_nAction > kPersoActionLast)
        return p_nAction;
    const EPersoAnimTable eTable = SelectPersoAnimTable(p_rQuery);
    const float fRatio = HealthRatio(p_rQuery);
    const bool bWoundable = !p_rQuery.m_bNoWoundedForms;
    const int32_t nColumn = GetPersoActionColumn(p_nAction);
    if (nColumn == kIdleColumn && bWoundable)
    {
        // The lower limit has to be tested first, since a ratio under it is normally under the
        // hurt limit as well. With the default limits, 8 of 100 health gives 206, 25 of 100 gives
        // 205, and 50 of 100 falls through to the table's idle.
        if (fRatio <= p_rQuery.m_fWoundedRatio)
            return kAnimIdleWounded;
        if (fRatio <= p_rQuery.m_fHurtRatio)
            return kAnimIdleHurt;
    }
    if (nColumn >= 0)
        return k_aanTables[eTable][nColumn];
    // Action 8016 has no column: the hurt form comes first, then the weapon decides between 627
    // and 22.
    if (p_nAction == 8016)
    {
        if (bWoundable && fRatio <= p_rQuery.m_fHurtRatio)
            return 35;
        const int32_t nClass = p_rQuery.m_bBoomerangOut ? 7 : p_rQuery.m_nHandClass;
        return nClass != 0 && p_rQuery.m_bCrossbow ? 627 : 22;
    }
    for (const SFixedAnim& F : k_aFixed)
        if (F.m_nAction == p_nAction)
            return F.m_nAnim;
    // Within the accepted range only 8015 gets this far.
    return p_nAction;
}

bool GetPersoAnimTransition(const SPersoAnimQuery& p_rQuery, int32_t p_nFrom, int32_t p_nTo, int32_t p_nLayer,
                            SPersoAnimTransition& p_rOut)
{
    switch (p_nLayer)
    {
    case 0:
    {
        // m_nFrom and m_nTo are action ids, and -1 in m_nTo accepts any target. The blend time
        // stands before the flags here but after them in SPersoAnimTransition, so a rule is copied
        // out field by field.
        struct SRule
        {
            int32_t m_nFrom;
            int32_t m_nTo;
            float m_fBlend;
            bool m_bFirst;
            bool m_bSecond;
        };
        static constexpr SRule k_aRules[] = {
            {8020, 8017, 0.0f, false, false}, {8017, 8020, 0.0f, false, false},
            {8046, 8046, 0.1f, true, false},  {8074, -1, 0.1f, true, false},
            {8001, 8017, 0.2f, false, true},  {8001, 8020, 0.2f, false, true},
            {8010, 8020, 0.2f, false, true},  {8011, 8020, 0.2f, false, true},
        };
        // p_nFrom and p_nTo are animation ids, so each rule is first translated for the current
        // weapon. With the first table, 8001 to 8017 becomes 533 to 2 and gives a 0.2 blend with
        // the second flag. Actions that share an animation also share its rules, and the first
        // match wins.
        for (const SRule& R : k_aRules)
        {
            const int32_t nFrom = LookUpPersoActionAnim(p_rQuery, R.m_nFrom);
            const int32_t nTo = R.m_nTo < 0 ? -1 : LookUpPersoActionAnim(p_rQuery, R.m_nTo);
            if ((nFrom < 0 || nFrom == p_nFrom) && (nTo < 0 || nTo == p_nTo))
            {
                p_rOut = {R.m_bFirst, R.m_bSecond, R.m_fBlend};
                return true;
            }
        }
        // Without a matching rule only two fields are written: m_bSecond keeps the value the
        // caller passed in. The same holds for layers 1 and 9, while a matched rule and layers 6
        // to 8 overwrite all three.
        p_rOut.m_bFirst = true;
        p_rOut.m_fBlendTime = 0.2f;
        return true;
    }
    case 1:
        p_rOut.m_bFirst = true;
        p_rOut.m_fBlendTime = 0.2f;
        return true;
    case 6:
    case 7:
    case 8:
        p_rOut = {false, true, 0.1f};
        return true;
    case 9:
        p_rOut.m_bFirst = false;
        p_rOut.m_fBlendTime = 0.0f;
        return true;
    default:
        return false;
    }
}

float MoveFloatTowards(float p_fValue, float p_fTarget, float p_fRate, float p_fDeltaTime)
{
    // The sign of the rate is dropped, as the direction comes from comparing value and target. An
    // infinite or NaN step jumps straight to the target. From 0.9 toward 1.0 with rate 2 and 0.1
    // s, the step of 0.2 would overshoot, so 1.0 is returned.
    const float fStep = std::fabs(p_fRate * p_fDeltaTime);
    if (!std::isfinite(fStep))
        return p_fTarget;
    if (p_fValue < p_fTarget)
        return p_fValue + fStep >= p_fTarget ? p_fTarget : p_fValue + fStep;
    if (p_fValue > p_fTarget)
        return p_fValue - fStep <= p_fTarget ? p_fTarget : p_fValue - fStep;
    return p_fTarget;
}
