/*
 * Fills an NPC's tuning block (health, damage, sizes, speeds, senses, rewards, timings) from its
 * kind, mixing constants in the code with named variables from the general variable table. Each
 * variable is found by name and forced into a range that fits its use, with a report when
 * something is wrong. Init resets the block, sets the values of the kind, then applies the
 * difficulty and appearance scales, and finally copies the sense ranges to the owner's threat
 * table. That order matters, because the scales multiply the values already in the block and the
 * reset would erase anything set before it.
 */
#include "game/npc/npc_tuning.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/npc/threat_table.h"
#include "game/objects/level_object_services.h"
#include "render/engine/random.h"
#include "script/general_vars.h"

namespace
{
struct SRange
{
    float m_fMin;
    float m_fMax;
};

// Health, damage and XP have no case of their own and share the widest range, 0 to 1,000,000. No
// range admits negative values.
SRange RangeOf(ENpcTuningRange p_eRange)
{
    switch (p_eRange)
    {
    case e_TuningTime:
        return {0.0f, 3600.0f};
    case e_TuningScale:
        return {0.0f, 100.0f};
    case e_TuningDistance:
        return {0.0f, 100000.0f};
    case e_TuningSpeed:
        return {0.0f, 10000.0f};
    default:
        return {0.0f, 1000000.0f};
    }
}

// Every name the block reads; the test checks each against the tuning table.
const char* const s_apNames[] = {
    "Aggro offset, Distance target", "Aggro, Npc Alert", "Aggro, Npc Hit",
    "Zombie vie", "Zombie degats", "Geant degats lance zombie", "XP kill Zombie",
    "ZombieCrab vie", "ZombieCrab degats", "ZombieCrab temps reste mort", "ZombieCrab temps repop", "XP kill Zombie Crab",
    "Tapir vie", "Tapir degats", "Tapir temps reste mort", "Tapir temps repop", "XP kill Tapir",
    "Zombie Stalker vie", "Zombie Stalker degats", "XP kill Zombie Stalker",
    "Zombie Bomber vie", "Zombie Bomber degats persos", "Zombie Bomber temps reste mort", "Zombie Bomber temps repop",
    "XP kill Zombie Bomber",
    "Geant vie", "Geant degats rush", "Geant degats punch 1", "Geant degats punch 2", "Geant degats punch 3",
    "XP kill Geant",
    "Piranha degats", "Piranha vitesse repos", "Piranha vitesse attaque", "Piranha rayon detection",
    "Nandou vie", "Nandou headshot degats scale", "Nandou temps reste mort", "Nandou temps repop apres mort",
    "XP kill Nandou",
    "Zombie Nandou vie", "Zombie Nandou degats", "Zombie Nandou headshot degats scale",
    "Zombie Nandou temps reste mort", "Zombie Nandou temps repop apres mort", "XP kill Zombie Nandou",
    "Cerf vie", "Cerf headshot degats scale", "Cerf temps reste mort", "Cerf temps repop apres mort", "XP kill Cerf",
    "Zombie Cerf vie", "Zombie Cerf degats", "Zombie Cerf headshot degats scale", "Zombie Cerf temps reste mort",
    "Zombie Cerf temps repop apres mort", "XP kill Zombie Cerf",
    "Mouette temps reste mort", "Mouette temps repop apres mort",
    "Crocodile vie", "Crocodile degats", "Crocodile distance detection", "Crocodile headshot degats scale",
    "Crocodile temps reste mort", "Crocodile temps repop apres mort", "XP kill Crocodile",
    "Zombie Crocodile vie", "Zombie Crocodile degats", "Zombie Crocodile distance detection",
    "Zombie Crocodile headshot degats scale", "Zombie Crocodile temps reste mort",
    "Zombie Crocodile temps repop apres mort", "XP kill Zombie Crocodile",
    "Ours vie", "Ours degats", "Ours distance detection", "Ours headshot degats scale", "Ours temps reste mort",
    "Ours temps repop apres mort", "XP kill Ours",
    "Zombie Ours vie", "Zombie Ours degats", "Zombie Ours distance detection", "Zombie Ours headshot degats scale",
    "Zombie Ours temps reste mort", "Zombie Ours temps repop apres mort",
    "Zombie Vulcano vie", "Zombie Vulcano vie bouteille", "Zombie Vulcano degats", "Zombie Vulcano distance detection",
    "Zombie Vulcano headshot degats scale", "Zombie Vulcano temps reste mort", "Zombie Vulcano temps repop apres mort",
    "XP kill Zombie Vulcano",
    "Iguane vie", "Iguane headshot degats scale", "Iguane temps reste mort", "Iguane temps repop apres mort",
    "XP kill Iguane",
    "Zombie Iguane vie", "Zombie Iguane degats", "Zombie Iguane headshot degats scale",
    "Zombie Iguane temps reste mort", "Zombie Iguane temps repop apres mort", "XP kill Zombie Iguane",
    "Zombie Electric vie", "Zombie Electric degats", "Zombie Electric headshot degats scale",
    "Zombie Electric temps reste mort", "Zombie Electric temps repop apres mort", "XP kill Zombie Electric",
    "Tourelle, vie",
    "Zombie difficulte difficile, scale vie", "Zombie difficulte Brankel, scale vie",
    "Zombie difficulte Brankel Normal, scale vie", "Zombie difficulte Brankel Easy, scale vie",
    "Zombie difficulte difficile, scale degats", "Zombie difficulte Brankel, scale degats",
    "Zombie difficulte Brankel Normal, scale degats", "Zombie difficulte Brankel Easy, scale degats",
    "Zombie ile 2, scale vie", "Zombie ile 2, scale degats", "Zombie ile 3, scale vie", "Zombie ile 3, scale degats",
};

float Health(const char* n) { return GetNpcTuningVar(n, e_TuningHealth); }
float Damage(const char* n) { return GetNpcTuningVar(n, e_TuningDamage); }
float Time(const char* n) { return GetNpcTuningVar(n, e_TuningTime); }
// The fraction is cut off, not rounded: 12.9 gives 12. The range check has already limited the
// value, so the conversion cannot overflow.
int32_t Xp(const char* n) { return static_cast<int32_t>(GetNpcTuningVar(n, e_TuningXp)); }
float Scale(const char* n) { return GetNpcTuningVar(n, e_TuningScale); }
float Distance(const char* n) { return GetNpcTuningVar(n, e_TuningDistance); }
float Speed(const char* n) { return GetNpcTuningVar(n, e_TuningSpeed); }
} // namespace

// Returns -1 for an unknown or null name. The lookup is an exact match, including case, spaces and
// commas.
int32_t FindTuningVarIndex(const char* p_szName)
{
    static std::unordered_map<std::string, int32_t> s_oIndex;
    // The index is built on the first call and kept for the rest of the run, so names must not
    // change afterwards. Values are not cached here; only the positions are.
    if (s_oIndex.empty())
    {
        for (int32_t i = 0; i < k_nGeneralVarCount; ++i)
        {
            const char* psz = GetGeneralVarName(i);
            if (psz != nullptr)
                s_oIndex.emplace(psz, i);
        }
    }
    // Must come before the search, because building a std::string from a null pointer is
    // undefined.
    if (p_szName == nullptr)
        return -1;
    const auto it = s_oIndex.find(p_szName);
    return it == s_oIndex.end() ? -1 : it->second;
}

// Hands out the static array itself, so the caller must not free it. A name newly read by Init or
// ApplyScaling has to be added there as well for the list to stay complete.
int32_t GetNpcTuningVarNames(const char* const** p_pppNames)
{
    *p_pppNames = s_apNames;
    return static_cast<int32_t>(sizeof(s_apNames) / sizeof(s_apNames[0]));
}

// Always returns a finite value inside the range, or 0 for a missing variable. The variable is
// read anew on each call, so a changed value takes effect at the next Init or ApplyScaling, not in
// blocks already filled.
float GetNpcTuningVar(const char* p_szName, ENpcTuningRange p_eRange)
{
    const int32_t nIndex = FindTuningVarIndex(p_szName);
    if (nIndex < 0)
    {
        LevelObjectReport("NPC tuning: no tuning variable \"%s\", 0 is used", p_szName != nullptr ? p_szName : "");
        return 0.0f;
    }
    const float f = GetGeneralVar(nIndex);
    const SRange r = RangeOf(p_eRange);
    // Both ends of the range are accepted without a report.
    if (std::isfinite(f) && f >= r.m_fMin && f <= r.m_fMax)
        return f;
    // Positive infinity becomes the maximum; negative infinity and NaN become the minimum, since
    // NaN fails the comparison with 0. A finite value goes to the nearer end: a scale of 150 is
    // used as 100, a time of -5 as 0.
    const float fUsed = !std::isfinite(f) ? (f > 0.0f ? r.m_fMax : r.m_fMin) : (f < r.m_fMin ? r.m_fMin : r.m_fMax);
    LevelObjectReport("NPC tuning: \"%s\" = %g is outside [%g, %g], %g is used", p_szName, static_cast<double>(f),
                      static_cast<double>(r.m_fMin), static_cast<double>(r.m_fMax), static_cast<double>(fUsed));
    return fUsed;
}

// Assigning a fresh object resets every field to its initializer, the owner included, so the owner
// is carried across by hand. Kind and appearance set are lost here and must be set again, as Init
// does.
void CNpcTuning::SetDefaults()
{
    CCharacterMessage* pOwner = m_pOwner;
    *this = CNpcTuning();
    m_pOwner = pOwner;
}

// Can be called again on a used block: the reset removes the earlier values, so scales do not pile
// up from one call to the next. Values with a random part are drawn again.
void CNpcTuning::Init(const SNpcTuningOwner& p_rOwner)
{
    m_pOwner = p_rOwner.m_pCharacter;
    SetDefaults();
    // A kind given by the caller wins over the character's own. With neither, the kind is -1 and
    // the block keeps its defaults.
    m_nKind = p_rOwner.m_nKind >= 0 ? p_rOwner.m_nKind : (m_pOwner != nullptr ? m_pOwner->GetKind() : -1);
    m_nAppearanceSet = p_rOwner.m_nAppearanceSet;
    // Only the rhea and iguana kinds use the size scale; the others ignore it.
    const float s = p_rOwner.m_fSizeScale;
    // Raises the health of the bomber and the giant only.
    const bool bTwoPlayers = GetCharacterServices().m_fnTwoPlayers();

    auto Sizes = [this](float h, float r, float rr) {
        m_fHeight = h;
        m_fRadius = r;
        m_fRayRadius = rr;
    };
    auto Moves = [this](float w, float r) {
        m_fWalkSpeed = w;
        m_fRunSpeed = r;
    };
    auto Senses = [this](float a, float b, float c, float d) {
        m_fSightMin = a;
        m_fSightMax = b;
        m_fHearMin = c;
        m_fHearMax = d;
    };
    // Reads the variable once and uses it for all four limits, so the minimum and maximum of sight
    // and hearing coincide.
    auto AllSenses = [&](const char* n) {
        const float f = Distance(n);
        Senses(f, f, f, f);
    };
    auto Reward = [this](int32_t xp, int32_t category) {
        m_nKillXp = xp;
        m_nKillCategory = category;
    };
    auto Times = [this](float corpse, float respawn) {
        m_fCorpseTime = corpse;
        m_fRespawnDelay = respawn;
    };

    // A case sets only what differs from the defaults, so a field it does not mention keeps the
    // value from SetDefaults. All numbers here are before difficulty scaling.
    switch (m_nKind)
    {
    case e_KindWalkerZombie:
        m_fHealth = Health("Zombie vie");
        m_afAttackDamage[0] = Damage("Zombie degats");
        m_fThrownDamage = Damage("Geant degats lance zombie");
        Sizes(170, 35, 50);
        Moves(80, 350);
        Senses(600, 900, 100, 600);
        Reward(Xp("XP kill Zombie"), 0);
        m_fReach = 270;
        m_fReplicaValue = 30;
        // These factors come before ApplyScaling and multiply with it. Health 100 becomes 130, and
        // a difficulty scale of 2 then makes it 260. The thrown damage is not raised.
        if (p_rOwner.m_nVariant == 3)
        {
            m_nKillXp *= 2;
            m_fHealth *= 1.3f;
            m_afAttackDamage[0] *= 1.5f;
        }
        break;
    case e_KindCrabZombie:
        m_fHealth = Health("ZombieCrab vie");
        m_afAttackDamage[0] = Damage("ZombieCrab degats");
        Sizes(110, 25, 50);
        // Each crab gets its own run speed, so a group does not move in step. A draw of 0.5 gives
        // 250 * (0.8 + 0.2) = 250.
        Moves(100, 250.0f * (0.8f + 0.4f * RandomUnit()));
        Senses(600, 900, 300, 600);
        Times(Time("ZombieCrab temps reste mort"), Time("ZombieCrab temps repop"));
        Reward(Xp("XP kill Zombie Crab"), 1);
        m_fAttackDistance = 110;
        m_fReplicaValue = 40;
        break;
    case e_KindTapir:
        m_fHealth = Health("Tapir vie");
        m_afAttackDamage[0] = Damage("Tapir degats");
        Sizes(110, 50, 50);
        Moves(80, 700);
        Senses(800, 1100, 100, 600);
        Times(Time("Tapir temps reste mort"), Time("Tapir temps repop"));
        Reward(Xp("XP kill Tapir"), 7);
        m_fBurnRate = 2;
        break;
    case e_KindStalkerZombie:
        m_fHealth = Health("Zombie Stalker vie");
        m_afAttackDamage[0] = Damage("Zombie Stalker degats");
        Sizes(170, 35, 50);
        Moves(150, 300);
        Reward(Xp("XP kill Zombie Stalker"), 2);
        m_fStalkerDistance = 250;
        m_fReplicaValue = 30;
        break;
    case e_KindBomberZombie:
        // With two players, health 200 becomes 300, and the burn rate below is taken from the
        // raised value.
        m_fHealth = Health("Zombie Bomber vie") * (bTwoPlayers ? 1.5f : 1.0f);
        m_afAttackDamage[0] = Damage("Zombie Bomber degats persos");
        Sizes(170, 35, 50);
        Moves(150, 150);
        Senses(500, 800, 100, 300);
        Times(Time("Zombie Bomber temps reste mort"), Time("Zombie Bomber temps repop"));
        Reward(Xp("XP kill Zombie Bomber"), 3);
        // A tenth of the health before difficulty scaling. ApplyScaling derives no new rate for
        // this kind, so a difficulty that raises health also lengthens the burn; only its burn
        // factor changes the rate.
        m_fBurnRate = m_fHealth / 10.0f;
        // Halves the default turn speed, which is correct only because SetDefaults has just
        // restored it.
        m_fTurnSpeed *= 0.5f;
        m_fReplicaValue = 30;
        break;
    // Only the reward is set, with a fixed XP; everything else stays at the defaults.
    case e_KindSwampLizard:
        Reward(7, 5);
        break;
    case e_KindGiant:
        m_fHealth = Health("Geant vie") * (bTwoPlayers ? 1.5f : 1.0f);
        // The slot order is part of the contract with whoever reads the attacks: the rush is 0 and
        // the three punches are 1 to 3.
        m_afAttackDamage[0] = Damage("Geant degats rush");
        m_afAttackDamage[1] = Damage("Geant degats punch 1");
        m_afAttackDamage[2] = Damage("Geant degats punch 2");
        m_afAttackDamage[3] = Damage("Geant degats punch 3");
        Sizes(170, 70, 160);
        Moves(200, 600);
        Senses(2000, 2000, 2000, 2000);
        Reward(Xp("XP kill Geant"), 4);
        m_fBurnRate = 2;
        m_fAttackDistance = 100;
        m_fReplicaValue = 0;
        break;
    // Health is not set here, so it stays at the default, and both speeds come from variables
    // limited to 10,000.
    case e_KindPiranha:
        m_afAttackDamage[0] = Damage("Piranha degats");
        Sizes(120, 35, 35);
        Moves(Speed("Piranha vitesse repos"), Speed("Piranha vitesse attaque"));
        AllSenses("Piranha rayon detection");
        Reward(0, 16);
        break;
    case e_KindQuestCharacter:
        // Difficulty scaling still applies to this 1, so the final health can differ from it.
        m_fHealth = 1;
        Sizes(170, 35, 50);
        Moves(80, 500);
        Senses(800, 1100, 500, 800);
        Reward(0, 16);
        break;
    case e_KindRhea:
    case e_KindZombieRhea:
    {
        const bool bZombie = m_nKind == e_KindZombieRhea;
        // Health, damage, radii and speeds follow the size scale, while the height stays at 110.
        // At scale 0.8, health 100 becomes 80 and the walk speed 104.8.
        m_fHealth = Health(bZombie ? "Zombie Nandou vie" : "Nandou vie") * s;
        // The living animal does no damage and reads no variable for it.
        m_afAttackDamage[0] = bZombie ? Damage("Zombie Nandou degats") * s : 0.0f;
        Sizes(110, 50 * s, 80 * s);
        Moves(131 * s, (bZombie ? 700 : 750) * s);
        if (bZombie)
            Senses(400, 700, 300, 700);
        else
            Senses(800, 1100, 500, 800);
        m_fHeadshotScale = Scale(bZombie ? "Zombie Nandou headshot degats scale" : "Nandou headshot degats scale");
        Times(Time(bZombie ? "Zombie Nandou temps reste mort" : "Nandou temps reste mort"),
              Time(bZombie ? "Zombie Nandou temps repop apres mort" : "Nandou temps repop apres mort"));
        Reward(Xp(bZombie ? "XP kill Zombie Nandou" : "XP kill Nandou"), 7);
        m_fBurnRate = 2;
        // Set for the zombie only; the living animal keeps the default offset.
        if (bZombie)
            m_afScriptOffsets[2] = 0.5f;
        m_fReplicaValue = 20;
        m_bDeactivateReset = 0;
        break;
    }
    case e_KindDeer:
    case e_KindZombieDeer:
    {
        const bool bZombie = m_nKind == e_KindZombieDeer;
        m_fHealth = Health(bZombie ? "Zombie Cerf vie" : "Cerf vie");
        m_afAttackDamage[0] = bZombie ? Damage("Zombie Cerf degats") : 0.0f;
        Sizes(160, 70, 100);
        Moves(100, 650);
        Senses(3000, 3000, 700, 1000);
        m_fHeadshotScale = Scale(bZombie ? "Zombie Cerf headshot degats scale" : "Cerf headshot degats scale");
        Times(Time(bZombie ? "Zombie Cerf temps reste mort" : "Cerf temps reste mort"),
              Time(bZombie ? "Zombie Cerf temps repop apres mort" : "Cerf temps repop apres mort"));
        Reward(Xp(bZombie ? "XP kill Zombie Cerf" : "XP kill Cerf"), 7);
        // The zombie burns at a tenth of its unscaled health per unit, the living deer at a fixed
        // 2.
        m_fBurnRate = bZombie ? m_fHealth / 10.0f : 2.0f;
        m_fWayParam1 = m_fWayParam3 = 15;
        m_fReplicaValue = 20;
        break;
    }
    case e_KindSeagull:
        // The radius is 0, and neither health nor speeds are set, so those keep their defaults.
        Sizes(30, 0, 50);
        Senses(300, 600, 300, 600);
        Times(Time("Mouette temps reste mort"), Time("Mouette temps repop apres mort"));
        // The seagull's reward is read from the crab zombie's variable.
        Reward(Xp("XP kill Zombie Crab"), 7);
        m_fReplicaValue = 20;
        break;
    case e_KindCrocodile:
    case e_KindZombieCrocodile:
    {
        const bool bZombie = m_nKind == e_KindZombieCrocodile;
        m_fHealth = Health(bZombie ? "Zombie Crocodile vie" : "Crocodile vie");
        // Unlike the rhea, deer and iguana, the living crocodile attacks too, so both variants
        // read a damage variable.
        m_afAttackDamage[0] = Damage(bZombie ? "Zombie Crocodile degats" : "Crocodile degats");
        Sizes(70, 50, 100);
        Moves(100, 400);
        AllSenses(bZombie ? "Zombie Crocodile distance detection" : "Crocodile distance detection");
        m_fHeadshotScale = Scale(bZombie ? "Zombie Crocodile headshot degats scale" : "Crocodile headshot degats scale");
        Times(Time(bZombie ? "Zombie Crocodile temps reste mort" : "Crocodile temps reste mort"),
              Time(bZombie ? "Zombie Crocodile temps repop apres mort" : "Crocodile temps repop apres mort"));
        Reward(Xp(bZombie ? "XP kill Zombie Crocodile" : "XP kill Crocodile"), 8);
        m_fReach = 270;
        m_fBurnRate = 2;
        m_fReplicaValue = 20;
        break;
    }
    case e_KindBear:
    case e_KindZombieBear:
    {
        const bool bZombie = m_nKind == e_KindZombieBear;
        m_fHealth = Health(bZombie ? "Zombie Ours vie" : "Ours vie");
        m_afAttackDamage[0] = Damage(bZombie ? "Zombie Ours degats" : "Ours degats");
        Sizes(160, 50, 100);
        Moves(100, 500);
        AllSenses(bZombie ? "Zombie Ours distance detection" : "Ours distance detection");
        m_fHeadshotScale = Scale(bZombie ? "Zombie Ours headshot degats scale" : "Ours headshot degats scale");
        Times(Time(bZombie ? "Zombie Ours temps reste mort" : "Ours temps reste mort"),
              Time(bZombie ? "Zombie Ours temps repop apres mort" : "Ours temps repop apres mort"));
        // Both bears give the bear's reward.
        Reward(Xp("XP kill Ours"), 10);
        m_fBurnRate = 2;
        m_fAttackDistance = 55;
        m_fReplicaValue = 20;
        break;
    }
    case e_KindVolcanoZombie:
        m_fHealth = Health("Zombie Vulcano vie");
        // The second health is a separate pool that ApplyScaling multiplies by the same factors as
        // the first.
        m_fSecondHealth = Health("Zombie Vulcano vie bouteille");
        m_afAttackDamage[0] = Damage("Zombie Vulcano degats");
        // The second attack shares the bomber's damage variable, so tuning that variable changes
        // both kinds.
        m_afAttackDamage[1] = Damage("Zombie Bomber degats persos");
        Sizes(170, 40, 55);
        Moves(100, 400);
        AllSenses("Zombie Vulcano distance detection");
        m_fHeadshotScale = Scale("Zombie Vulcano headshot degats scale");
        Times(Time("Zombie Vulcano temps reste mort"), Time("Zombie Vulcano temps repop apres mort"));
        Reward(Xp("XP kill Zombie Vulcano"), 9);
        // Stays 0 after scaling too, because ApplyScaling only multiplies it for this kind.
        m_fBurnRate = 0;
        m_fReplicaValue = 20;
        break;
    case e_KindIguana:
    case e_KindZombieIguana:
    {
        const bool bZombie = m_nKind == e_KindZombieIguana;
        // Health drops in one step instead of following the size: a scale of 0.8 halves it, 0.9
        // and above keep it whole. Radii and speeds below do follow the scale.
        m_fHealth = Health(bZombie ? "Zombie Iguane vie" : "Iguane vie") * (s < 0.9f ? 0.5f : 1.0f);
        m_afAttackDamage[0] = bZombie ? Damage("Zombie Iguane degats") : 0.0f;
        Sizes(110, 30 * s, 50 * s);
        Moves(50 * s, 500 * s);
        Senses(800, 1100, 500, 800);
        m_fHeadshotScale = Scale(bZombie ? "Zombie Iguane headshot degats scale" : "Iguane headshot degats scale");
        Times(Time(bZombie ? "Zombie Iguane temps reste mort" : "Iguane temps reste mort"),
              Time(bZombie ? "Zombie Iguane temps repop apres mort" : "Iguane temps repop apres mort"));
        Reward(Xp(bZombie ? "XP kill Zombie Iguane" : "XP kill Iguane"), 7);
        m_fBurnRate = 2;
        m_fReplicaValue = 20;
        m_bDeactivateReset = 0;
        break;
    }
    // Has the walker's body, speeds and senses, but as a separate kind it gets neither the variant
    // bonus nor the appearance set scales.
    case e_KindElectricZombie:
        m_fHealth = Health("Zombie Electric vie");
        m_afAttackDamage[0] = Damage("Zombie Electric degats");
        m_fThrownDamage = Damage("Geant degats lance zombie");
        Sizes(170, 35, 50);
        Moves(80, 350);
        Senses(600, 900, 100, 600);
        m_fHeadshotScale = Scale("Zombie Electric headshot degats scale");
        Times(Time("Zombie Electric temps reste mort"), Time("Zombie Electric temps repop apres mort"));
        Reward(Xp("XP kill Zombie Electric"), 0);
        m_fReach = 270;
        m_fReplicaValue = 30;
        break;
    case e_KindTurret:
        m_fHealth = Health("Tourelle, vie");
        Sizes(170, 35, 50);
        Reward(0, 16);
        break;
    default:
        break;
    }
    // Runs after the switch because it multiplies what the case has set, and before the copy so
    // that the block is final.
    ApplyScaling(true, true, true);
    CopyRangesToThreatTable();
}

// Multiplies the fields in place, so a second call on the same block compounds: a health scale of
// 1.5 applied twice gives 2.25. Start from freshly set values, or use the flags to pick only the
// groups whose base values were just renewed.
void CNpcTuning::ApplyScaling(bool p_bHealth, bool p_bDamage, bool p_bBurnRate)
{
    int32_t nDifficulty = GetCharacterServices().m_fnDifficulty();
    // An unknown difficulty counts as 0, which also keeps the index inside the five-entry tables.
    if (nDifficulty < 0 || nDifficulty > 4)
        nDifficulty = 0;
    // Only the current difficulty's entries are read.
    static const char* const s_apHealthScale[5] = {
        nullptr, "Zombie difficulte difficile, scale vie", "Zombie difficulte Brankel, scale vie",
        "Zombie difficulte Brankel Normal, scale vie", "Zombie difficulte Brankel Easy, scale vie"};
    static const char* const s_apDamageScale[5] = {
        nullptr, "Zombie difficulte difficile, scale degats", "Zombie difficulte Brankel, scale degats",
        "Zombie difficulte Brankel Normal, scale degats", "Zombie difficulte Brankel Easy, scale degats"};
    // Difficulty 0 has no variable, and looking up its null name would return 0 and wipe out the
    // health. Despite the variable names, the factor applies to every kind, living animals
    // included.
    const float fHealthScale = nDifficulty == 0 ? 1.0f : Scale(s_apHealthScale[nDifficulty]);
    const float fDamageScale = nDifficulty == 0 ? 1.0f : Scale(s_apDamageScale[nDifficulty]);
    // Only difficulty 1 changes the burn rate.
    const float afBurnScale[5] = {1.0f, 1.65f, 1.0f, 1.0f, 1.0f};

    // h and d are extra factors for health and damage. f is the number the health is divided by to
    // get the burn rate; a negative value means the rate set by the kind is kept.
    float h = 1.0f, d = 1.0f, f = -1.0f;
    if (m_nKind == e_KindWalkerZombie)
    {
        bool bKnownSet = true;
        switch (m_nAppearanceSet)
        {
        case 0:
            f = 7.0f;
            break;
        case 1:
            h = Scale("Zombie ile 2, scale vie");
            d = Scale("Zombie ile 2, scale degats");
            f = 7.0f;
            break;
        case 2:
        case 3:
            h = Scale("Zombie ile 3, scale vie");
            d = Scale("Zombie ile 3, scale degats");
            f = 9.0f;
            break;
        default:
            // An unknown set leaves f at -1. Adding 2 to it would make it positive and replace the
            // burn rate with the full health, which is why the flag guards the addition.
            bKnownSet = false;
            break;
        }
        // The larger divisor gives a slower burn relative to health: set 0 goes from 7 to 9, sets
        // 2 and 3 from 9 to 11.
        if (bKnownSet && (nDifficulty == 1 || nDifficulty == 2))
            f += 2.0f;
    }
    else if (m_nKind == e_KindStalkerZombie)
        f = nDifficulty == 1 || nDifficulty == 2 ? 7.0f : 5.0f;

    if (p_bHealth)
    {
        m_fHealth = fHealthScale * h * m_fHealth;
        m_fSecondHealth = fHealthScale * h * m_fSecondHealth;
        // Uses the health just scaled, so the two keep a fixed ratio. Health 100 with a difficulty
        // scale of 1.5 and a set scale of 2 becomes 300, and with f at 9 the rate is about 33.3.
        if (f > 0.0f)
            m_fBurnRate = m_fHealth / f;
    }
    if (p_bDamage)
    {
        // Covers every attack slot, and unused ones at 0 stay 0. The thrown damage is a separate
        // field and is not scaled.
        for (float& fDamage : m_afAttackDamage)
            fDamage = fDamageScale * d * fDamage;
    }
    // Must follow the health step, which may overwrite the rate. At difficulty 1, the 33.3 from
    // such a case becomes about 55.
    if (p_bBurnRate)
        m_fBurnRate = afBurnScale[nDifficulty] * m_fBurnRate;
}

// Copies values, so ranges changed later in the block reach the threat table only through another
// call. Without an owner or a table it does nothing.
void CNpcTuning::CopyRangesToThreatTable() const
{
    if (m_pOwner == nullptr || m_pOwner->GetThreatTable() == nullptr)
        return;
    CThreatTable& t = *m_pOwner->GetThreatTable();
    t.m_fSightMin = m_fSightMin;
    t.m_fSightMax = m_fSightMax;
    t.m_fHearMin = m_fHearMin;
    t.m_fHearMax = m_fHearMax;
}
