// One item of the catalogue ("ItemVars2.dat"): its name and code, type, texts,
// sounds, weapon, ammunition, armour and effect values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "script/item_wear_counter.h"

// Item types ("Type").
enum EItemType : int32_t
{
    // The numbers matter beyond this list: the range tests of SObjectDescriptor, the type words of
    // the item file and SItemWearCounter::k_nBatType repeat them as plain integers. A new weapon,
    // ammunition or armour type has to fall inside its range or the tests must change. 0 marks a
    // record whose type was never set.
    e_ItemType_None = 0,
    e_ItemType_Plante = 1,
    e_ItemType_Ressource = 2,
    e_ItemType_Gun = 3,
    e_ItemType_Ak47 = 4,
    e_ItemType_Snipe = 5,
    e_ItemType_Shotgun = 6,
    e_ItemType_Batte = 7,
    e_ItemType_Bow = 8,
    e_ItemType_Chainsaw = 9,
    e_ItemType_Boomerang = 10,
    e_ItemType_Flamethrower = 11,
    e_ItemType_Blower = 12,
    e_ItemType_Electrogun = 13,
    e_ItemType_AmmoGun = 14,
    e_ItemType_AmmoAk47 = 15,
    e_ItemType_AmmoSnipe = 16,
    e_ItemType_AmmoShotgun = 17,
    e_ItemType_AmmoBow = 18,
    e_ItemType_AmmoHandmadeGun = 19,
    e_ItemType_ArmureTete = 20,
    e_ItemType_ArmureBras = 21,
    e_ItemType_ArmureTorse = 22,
    e_ItemType_ArmureJambe = 23,
    e_ItemType_Barricade = 24,
    e_ItemType_BarricadeUpgrade = 25,
    e_ItemType_Turret = 26,
    e_ItemType_TurretUpgrade = 27,
};

// The member defaults are what an item keeps for each key its record leaves out. The record owns
// both texts and the wear counter, but not the model behind m_pMesh.
struct SObjectDescriptor
{
    // A new record with the defaults of a "[" line.
    SObjectDescriptor();
    ~SObjectDescriptor();
    // The destructor frees raw pointers, so a copy would free the same texts twice.
    SObjectDescriptor(const SObjectDescriptor&) = delete;
    SObjectDescriptor& operator=(const SObjectDescriptor&) = delete;

    bool IsWeapon() const { return m_nType >= 3 && m_nType <= 13; }
    // Includes the bow (8) but not the boomerang, the fuel weapons or the electrogun.
    bool IsFirearm() const { return m_nType == 3 || m_nType == 4 || m_nType == 5 || m_nType == 6 || m_nType == 8; }
    bool IsRangedWeapon() const { return IsWeapon() && m_nType != 7 && m_nType != 9; }
    // The chainsaw (9) is both a melee and a fuel weapon, so these groups overlap.
    bool IsMeleeWeapon() const { return m_nType == 7 || m_nType == 9; }
    bool IsFuelWeapon() const { return m_nType == 9 || m_nType == 11 || m_nType == 12; }
    bool IsElectrogun() const { return m_nType == 13; }
    bool IsAmmo() const { return m_nType >= 14 && m_nType <= 19; }
    // Poison does not count here: a poisoned type 19 item is still plain.
    bool IsPlainHandmadeAmmo() const { return m_nType == 19 && !m_bIncendiary && !m_bExplosive; }
    bool IsArmour() const { return m_nType >= 20 && m_nType <= 23; }
    // Leaves types 3, 4, 5, 6, 8 and 13. The exclusions are needed because m_nAmmoType starts at
    // 19 for every item: without them a bat would claim to use ammunition 19.
    bool UsesAmmo(int32_t p_nAmmoType) const
    {
        return IsWeapon() && m_nType != 7 && m_nType != 10 && !IsFuelWeapon() && m_nAmmoType == p_nAmmoType;
    }
    bool HasLiquidGauge() const { return m_nWaterMax != 0 || m_nGasolineMax != 0; }
    // Only positive values count, and m_fFatigueBonus is not looked at.
    bool HasFoodEffect() const { return m_fHealthBonus > 0.0f || m_fHungerBonus > 0.0f || m_fThirstBonus > 0.0f; }

    // False without a wear counter; else the counter's answer for one use.
    bool RegisterUse(int32_t p_nUserInstanceId);

    const char* GetName() const { return m_pszName; }

    // Checksum of the name, set together with m_pszName; lookups compare this and not the text.
    int32_t m_nCode = -1;
    // Allocated with malloc and released with free in the destructor; null until the name is read.
    char* m_pszName = nullptr;
    int32_t m_nType = 0;
    int32_t m_nSubType = 0;
    int32_t m_nInventoryType = 11;
    // A negative icon or description is refused when the record closes, so both keys are mandatory
    // in the file.
    int32_t m_nIcon = -1;
    int32_t m_nDescription = -1;
    int32_t m_nSoundTake = 129;
    int32_t m_nSoundUseStart = -1;
    int32_t m_nSoundUse = -1;
    int32_t m_nSoundUseFire = -1;
    int32_t m_nSoundUseWater = -1;
    int32_t m_nSoundUseGasoline = -1;
    int32_t m_nSoundUseVehicle = -1;
    int32_t m_nSoundRelease = -1;
    char* m_pszMesh = nullptr;
    void* m_pMesh = nullptr;  // the loaded model of m_pszMesh while a level is loaded
    int32_t m_nStackLimit = 10000;
    int32_t m_nMaxSlots = 100;
    int32_t m_nThrowable = 0;
    bool m_bRepairResource = false;
    float m_fActivationTime = 0.0f;
    float m_fDamage = 0.0f;
    float m_fFireRate = 1.0f;
    float m_fFireRateSpam = 2.0f;
    float m_fDispersionAngle = 0.0f;
    int32_t m_nMagazineCapacity = 1;
    int32_t m_nBulletsPerShot = 1;
    bool m_bIncendiary = false;
    bool m_bExplosive = false;
    bool m_bPoison = false;
    bool m_bAutoFire = false;
    float m_fBulletDamageScale = 1.0f;
    float m_fReloadTime = 1.5f;
    float m_fAimTime = 1.25f;
    float m_fAimDistance = 100000.0f;
    float m_fMeleeChargeTime = 1.0f;
    bool m_bAutoFireImprecise = false;
    // The file can only set 18 or 19 here, as no other ammunition word is accepted.
    int32_t m_nAmmoType = 19;
    int32_t m_nCriticalPercent = 0;
    bool m_bPiercingAmmo = false;
    bool m_bChainsawPassesArmour = false;
    bool m_bGolden = false;
    bool m_bScope = false;
    bool m_bStabiliser = false;
    bool m_bCutsHeads = false;
    float m_fSpeed = 1200.0f;
    float m_fAmmoSpeedScale = 0.0f;
    int32_t m_nFireSound = 207;
    int32_t m_nShotConsumption = 1;
    // Indexed by zombie type. For each index the first three arrays should add up to 100, as the
    // defaults do: 0 + 80 + 20. The file has keys for indices 0 to 2 only, so index 3 keeps its
    // defaults.
    int8_t m_anHitNoFinish[4] = {0, 0, 0, 0};
    int8_t m_anHitFinishNormal[4] = {80, 80, 80, 80};
    int8_t m_anHitFinishGround[4] = {20, 20, 20, 20};
    int8_t m_anHeadshotMelee[4] = {25, 25, 25, 25};
    int32_t m_nElectroPropagations = 0;
    float m_fElectroMaxDistance = 0.0f;
    float m_fElectroBurnTime = 2.0f;
    float m_fArmourReduction = 0.0f;
    float m_fHealthBonus = 0.0f;
    float m_fHungerBonus = 0.0f;
    float m_fThirstBonus = 0.0f;
    float m_fFatigueBonus = 0.0f;
    float m_fAttackBuff = 0.0f;
    float m_fDefenceBuff = 0.0f;
    float m_fPrecisionBuff = 0.0f;
    int32_t m_nWaterLevel = 0;
    int32_t m_nWaterMax = 0;
    int32_t m_nGasolineLevel = 0;
    int32_t m_nGasolineMax = 0;
    bool m_bCraftFirearm = false;
    bool m_bCrossbowSkill = false;
    bool m_bSplitWhenDropped = false;
    bool m_bDoubleForTwoPlayers = false;
    bool m_bChainUse = false;
    bool m_bChainsawFinisher = false;
    float m_fFishingRandom = 0.0f;
    float m_fConsumablePriority = 0.0f;
    bool m_bQuestItem = false;
    bool m_bQuickInventory = false;
    bool m_bLightsFires = false;
    int32_t m_nMaterialMask = -1;
    // A positive value in either bound gives the item a wear counter after loading.
    int32_t m_nUsesMin = 0;
    int32_t m_nUsesMax = 0;
    float m_fBatteryTime = 5.0f;
    bool m_bCatchesLightning = false;
    float m_fLavaProtectionTime = 0.0f;
    float m_fVulcanoDamageCoeff = 0.1f;
    bool m_bSpeedsWeather = false;
    bool m_bDismantlesDefences = false;
    // Stays null for an item without use bounds, which then never wears out.
    std::unique_ptr<SItemWearCounter> m_pWear;
};
