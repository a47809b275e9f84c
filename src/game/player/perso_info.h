// A playable character's description: the "Info.xml" of its character folder
// names the model, the animations, the mover, the bones the game needs, four
// statistics, up to four texture alternatives and up to 48 finish moves.
// The level load reads the first player's description and builds the
// player's render instance from it; the character selection reads every
// selectable character's.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kPersoInfoNameSize = 32;
constexpr int32_t kPersoInfoPathSize = 256;
constexpr int32_t kPersoInfoBoneSize = 64;
constexpr int32_t kPersoInfoTextureSourceSize = 64;
constexpr int32_t kPersoTextureAlternativeMax = 4;
constexpr int32_t kPersoFinishMoveMax = 48;
constexpr int32_t kPersoStatCount = 4;

enum EPersoStat : int32_t
{
    e_PersoStatHealth = 0,
    e_PersoStatRush = 1,
    e_PersoStatAim = 2,
    e_PersoStatStrength = 3
};

// Where the victim stands relative to the player in a finish move, and the
// weapon the move is made with (keywords matched exactly, case included).
enum EPersoFinishOrientation : int32_t
{
    e_FinishFront = 0,
    e_FinishBack = 1,
    e_FinishLeft = 2,
    e_FinishRight = 3
};
enum EPersoFinishWeapon : int32_t
{
    e_FinishStaff = 0,
    e_FinishSword = 1
};

struct SPersoFinishMove
{
    int32_t m_nAnim = 0;
    int32_t m_nMoverAnim = 0;
    int32_t m_nZombieAnim = 0;
    int32_t m_nZombieMoverAnim = 0;
    float m_fDistMin = -1.0f;
    float m_fDistMax = -1.0f;
    float m_fStartInterpolDist = -1.0f;
    float m_fEndInterpolDist = -1.0f;
    float m_fInterpolTime = 0.5f;
    int32_t m_nZombieHitAnim = -2;
    float m_fZombieHitAnimStartTime = -1.0f;
    float m_fZombieHitAnimEndTime = -1.0f;
    int32_t m_nZombieOrientation = e_FinishFront;
    int32_t m_nWeapon = e_FinishStaff;
    uint8_t m_bWorkOnHelmet = 0;
    uint8_t m_bWorkOnArmor = 0;

    void Clear() { *this = SPersoFinishMove(); }
    bool operator==(const SPersoFinishMove&) const = default;
};

struct SPersoInfo
{
    char m_szCharName[kPersoInfoNameSize] = {};
    char m_szMeshFile[kPersoInfoPathSize] = {};
    char m_szAnimFile[kPersoInfoPathSize] = {};
    char m_szMoverMeshFile[kPersoInfoPathSize] = {};
    char m_szMoverAnimFile[kPersoInfoPathSize] = {};
    char m_aszTextureSource[kPersoTextureAlternativeMax][kPersoInfoTextureSourceSize] = {};
    char m_aszTextureNewFile[kPersoTextureAlternativeMax][kPersoInfoPathSize] = {};
    int32_t m_nTextureAlternativeCount = 0;
    char m_szBoneSpine[kPersoInfoBoneSize] = {};
    char m_szBoneRightShoulder[kPersoInfoBoneSize] = {};
    char m_szBoneLeftLeg[kPersoInfoBoneSize] = {};
    char m_szBoneRightLeg[kPersoInfoBoneSize] = {};
    char m_szBoneAim[kPersoInfoBoneSize] = {};
    char m_szBoneLeftHandProps[kPersoInfoBoneSize] = {};
    char m_szBoneRightHandProps[kPersoInfoBoneSize] = {};
    char m_szBoneLeftRope[kPersoInfoBoneSize] = {};
    char m_szBoneRightRope[kPersoInfoBoneSize] = {};
    // Health, rush, aim, strength: 1..255.
    uint8_t m_anStats[kPersoStatCount] = {};
    char m_szPersoFinishAnimFile[kPersoInfoPathSize] = {};
    char m_szPersoFinishMoverAnimFile[kPersoInfoPathSize] = {};
    char m_aszZombieFinishAnimFile[3][kPersoInfoPathSize] = {};
    char m_szZombieFinishMoverAnimFile[kPersoInfoPathSize] = {};
    bool m_bHasFinishMoves = false;
    SPersoFinishMove m_aFinishMoves[kPersoFinishMoveMax];
    int32_t m_nFinishMoveCount = 0;

    void Clear();
    // Reads p_szFolder + "/" + p_szFileName (resolved against the data
    // prefixes). False when the file is missing or unreadable or an element
    // or attribute the record needs is missing or bad; the record is then
    // partly filled and must not be used.
    bool Load(const char* p_szFolder, const char* p_szFileName);
    // The same from the file's text; p_szPathForMessages names it in the
    // reports. Paths in the record are the folder, "/" and the file's value.
    bool LoadFromText(const char* p_szFolder, const std::string& p_sText, const char* p_szPathForMessages);
    // The description as file text, paths written relative to the folder
    // they were read with (a path outside it is written as it stands).
    std::string WriteText(const char* p_szFolder) const;

    // The last report of a load (empty when it reported nothing).
    static const std::string& LastReport();
};

// A statistic's multiplier for a player of that experience level: (the
// description's stat + the level bonuses of levels 1 .. level-1) / 70, the
// bonus being 2 for levels 1-10, 1 for levels 11-14 and 0 from level 15 on.
float ComputeStatMultiplier(const SPersoInfo& p_rInfo, int32_t p_nStat, int32_t p_nLevel);
