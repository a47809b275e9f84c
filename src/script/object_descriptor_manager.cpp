/*
 * Reads the item file into a table of SObjectDescriptor records and answers lookups by index,
 * code, name and icon. Load feeds the file line by line to ParseLine, which fills the open record
 * m_pCurrent; the next "[" line or the end of the file hands that record to CloseObject, which
 * checks and stores it. Percentages are checked and wear counters made only once the whole table
 * stands. ResolveMeshes and ReleaseMeshes then set and clear the model pointers, and need only the
 * mesh names kept from loading.
 */
#include "script/object_descriptor_manager.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "network/crc32.h"
#include "render/engine/sarvel_file.h"
#include "script/data_file_digests.h"
#include "script/data_text_reader.h"
#include "script/define_table.h"

// Set by the constructor and cleared by the destructor; not an owning pointer.
CObjectDescriptorManager* g_pObjectDescriptorManager = nullptr;

namespace
{

// Null until SetItemMeshLoader is called; ResolveMeshes then leaves the items without a model.
FItemMeshLoader g_fnItemMeshLoader = nullptr;

// Chooses both the way a value is scanned and the member pointer of SItemKey it is written
// through. Int and Define both write m_pnInt, but Define looks up a word in the define table
// instead of reading a number.
enum EItemKeyKind
{
    e_ItemKey_Float,
    e_ItemKey_Int,
    e_ItemKey_Byte,
    e_ItemKey_Bool,
    e_ItemKey_Define,
};

// One typed key and the descriptor field it fills. Exactly one of the four member pointers is set,
// and it must suit m_eKind: ParseLine goes by the kind alone and writes through the pointer
// without testing it.
struct SItemKey
{
    const char* m_pszKey;
    EItemKeyKind m_eKind;
    int32_t SObjectDescriptor::*m_pnInt = nullptr;
    float SObjectDescriptor::*m_pfFloat = nullptr;
    bool SObjectDescriptor::*m_pbBool = nullptr;
    int8_t (SObjectDescriptor::*m_panBytes)[4] = nullptr;
    // Element of the four-byte array; read for Byte keys only.
    int m_nByteIndex = 0;
};

// Word keys, tried before the typed keys.
enum EItemWordKey
{
    // The order must stay that of k_apszItemWordKeys, since the index found there is used as this
    // value.
    e_ItemWord_Name,
    e_ItemWord_Type,
    e_ItemWord_AmmoType,
    e_ItemWord_SubType,
    e_ItemWord_Mesh,
    e_ItemWord_Count,
};

// "Type" has to come before "Type particulier": a key from the file matches any text it is the
// beginning of, so the line "Type:GUN" fits both and the first one wins. The longer key cannot
// match "Type", which is shorter than it.
const char* const k_apszItemWordKeys[e_ItemWord_Count] = {
    "Nom Objet", "Type", "Arme type munitions", "Type particulier", "Mesh",
};

// Typed keys in matching order; the texts are Windows-1252 bytes.
const SItemKey k_aItemKeys[CObjectDescriptorManager::k_nTypedKeyCount] = {
    {.m_pszKey = "Icone Inventaire", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nIcon},  // 0
    {.m_pszKey = "Description Texte Inventaire", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nDescription},  // 1
    {.m_pszKey = "Arme d\351gats", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fDamage},  // 2
    {.m_pszKey = "Arme fr\351quence tir", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fFireRate},  // 3
    {.m_pszKey = "Arme fr\351quence tir spam", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fFireRateSpam},  // 4
    {.m_pszKey = "Arme chargeur capacit\351", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nMagazineCapacity},  // 5
    {.m_pszKey = "Arme mode AutoFire", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bAutoFire},  // 6
    {.m_pszKey = "Arme angle dispersion", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fDispersionAngle},  // 7
    {.m_pszKey = "Arme Nb balles simultan\351es", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nBulletsPerShot},  // 8
    {.m_pszKey = "Arme temps rechargement", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fReloadTime},  // 9
    {.m_pszKey = "Arme temps vis\351e", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fAimTime},  // 10
    {.m_pszKey = "Arme distance vis\351e", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fAimDistance},  // 11
    {.m_pszKey = "Arme AutoFire impr\351cis", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bAutoFireImprecise},  // 12
    {.m_pszKey = "Arme pourcentage critique (0-100)", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nCriticalPercent},  // 13
    {.m_pszKey = "Arme \340 munitions perforantes", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bPiercingAmmo},  // 14
    {.m_pszKey = "Arme en or", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bGolden},  // 15
    {.m_pszKey = "Arme avec lunette", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bScope},  // 16
    {.m_pszKey = "Arme avec stabilisateur", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bStabiliser},  // 17
    {.m_pszKey = "Arme vitesse", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fSpeed},  // 18
    {.m_pszKey = "Arme d\351coupe tetes", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bCutsHeads},  // 19
    {.m_pszKey = "Arme m\351l\351e temps de charge", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fMeleeChargeTime},  // 20
    {.m_pszKey = "Arme m\351l\351e tronconneuse passe armures", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bChainsawPassesArmour},  // 21
    {.m_pszKey = "Arme scale vitesse munitions", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fAmmoSpeedScale},  // 22
    {.m_pszKey = "Arme son tir (x4)", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nFireSound},  // 23
    {.m_pszKey = "Arme Zombie1 pourcentage(1-100)Headshot Mel\351e", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHeadshotMelee, .m_nByteIndex = 0},  // 24
    {.m_pszKey = "Arme Zombie2 pourcentage(1-100)Headshot Mel\351e", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHeadshotMelee, .m_nByteIndex = 1},  // 25
    {.m_pszKey = "Arme Zombie3 pourcentage(1-100)Headshot Mel\351e", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHeadshotMelee, .m_nByteIndex = 2},  // 26
    {.m_pszKey = "Arme Zombie1 pourcentage(1-100)Hit sans finish", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitNoFinish, .m_nByteIndex = 0},  // 27
    {.m_pszKey = "Arme Zombie2 pourcentage(1-100)Hit sans finish", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitNoFinish, .m_nByteIndex = 1},  // 28
    {.m_pszKey = "Arme Zombie3 pourcentage(1-100)Hit sans finish", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitNoFinish, .m_nByteIndex = 2},  // 29
    {.m_pszKey = "Arme Zombie1 pourcentage(1-100)Hit finish normal", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitFinishNormal, .m_nByteIndex = 0},  // 30
    {.m_pszKey = "Arme Zombie2 pourcentage(1-100)Hit finish normal", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitFinishNormal, .m_nByteIndex = 1},  // 31
    {.m_pszKey = "Arme Zombie3 pourcentage(1-100)Hit finish normal", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitFinishNormal, .m_nByteIndex = 2},  // 32
    {.m_pszKey = "Arme Zombie1 pourcentage(1-100)Hit finish au sol", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitFinishGround, .m_nByteIndex = 0},  // 33
    {.m_pszKey = "Arme Zombie2 pourcentage(1-100)Hit finish au sol", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitFinishGround, .m_nByteIndex = 1},  // 34
    {.m_pszKey = "Arme Zombie3 pourcentage(1-100)Hit finish au sol", .m_eKind = e_ItemKey_Byte, .m_panBytes = &SObjectDescriptor::m_anHitFinishGround, .m_nByteIndex = 2},  // 35
    {.m_pszKey = "Arme tir consommation", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nShotConsumption},  // 36
    {.m_pszKey = "Arme Electrogun Nb propagations", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nElectroPropagations},  // 37
    {.m_pszKey = "Arme Electrogun Max Dist propagation", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fElectroMaxDistance},  // 38
    {.m_pszKey = "Arme Electrogun temps enflamme", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fElectroBurnTime},  // 39
    {.m_pszKey = "Effet bonus sant\351", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fHealthBonus},  // 40
    {.m_pszKey = "Effet bonus faim", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fHungerBonus},  // 41
    {.m_pszKey = "Effet bonus soif", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fThirstBonus},  // 42
    {.m_pszKey = "Effet bonus fatigue", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fFatigueBonus},  // 43
    {.m_pszKey = "Item lan\347able", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nThrowable},  // 44
    {.m_pszKey = "Eau Niveau max", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nWaterMax},  // 45
    {.m_pszKey = "Eau Niveau courant", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nWaterLevel},  // 46
    {.m_pszKey = "Essence Niveau max", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nGasolineMax},  // 47
    {.m_pszKey = "Essence Niveau courant", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nGasolineLevel},  // 48
    {.m_pszKey = "Arme Effet incendiaire", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bIncendiary},  // 49
    {.m_pszKey = "Arme Effet explosif", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bExplosive},  // 50
    {.m_pszKey = "Arme Effet poison", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bPoison},  // 51
    {.m_pszKey = "Ressource de r\351paration", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bRepairResource},  // 52
    {.m_pszKey = "limite Stack", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nStackLimit},  // 53
    {.m_pszKey = "nombre de Slots max", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nMaxSlots},  // 54
    {.m_pszKey = "temps d'activation", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fActivationTime},  // 55
    {.m_pszKey = "Effet buff attaque", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fAttackBuff},  // 56
    {.m_pszKey = "Effet buff d\351fense", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fDefenceBuff},  // 57
    {.m_pszKey = "Effet buff pr\351cision", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fPrecisionBuff},  // 58
    {.m_pszKey = "Craft Arme \340 feu", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bCraftFirearm},  // 59
    {.m_pszKey = "D\351combine quand abandonne", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bSplitWhenDropped},  // 60
    {.m_pszKey = "Arme Scale balles d\351gats", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fBulletDamageScale},  // 61
    {.m_pszKey = "mode 2 joueurs = x2", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bDoubleForTwoPlayers},  // 62
    {.m_pszKey = "utilisation \340 la chaine", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bChainUse},  // 63
    {.m_pszKey = "Son prendre", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundTake},  // 64
    {.m_pszKey = "Son relacher", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundRelease},  // 65
    {.m_pszKey = "Son debut utilisation", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundUseStart},  // 66
    {.m_pszKey = "Son utilisation standard", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundUse},  // 67
    {.m_pszKey = "Son utilisation avec feu", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundUseFire},  // 68
    {.m_pszKey = "Son utilisation avec eau", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundUseWater},  // 69
    {.m_pszKey = "Son utilisation avec essence", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundUseGasoline},  // 70
    {.m_pszKey = "Son utilisation avec vehicule", .m_eKind = e_ItemKey_Define, .m_pnInt = &SObjectDescriptor::m_nSoundUseVehicle},  // 71
    {.m_pszKey = "skill Arbalete", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bCrossbowSkill},  // 72
    {.m_pszKey = "type objet inventaire(1-14)", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nInventoryType},  // 73
    {.m_pszKey = "masque affichage des materiaux", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nMaterialMask},  // 74
    {.m_pszKey = "item de quete", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bQuestItem},  // 75
    {.m_pszKey = "inventaire rapide", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bQuickInventory},  // 76
    {.m_pszKey = "tronconneuse \340 finir", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bChainsawFinisher},  // 77
    {.m_pszKey = "armure r\351duction d\351gats(0-100)", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fArmourReduction},  // 78
    {.m_pszKey = "peche random", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fFishingRandom},  // 79
    {.m_pszKey = "allume les feux", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bLightsFires},  // 80
    {.m_pszKey = "nb utilisations min", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nUsesMin},  // 81
    {.m_pszKey = "nb utilisations max", .m_eKind = e_ItemKey_Int, .m_pnInt = &SObjectDescriptor::m_nUsesMax},  // 82
    {.m_pszKey = "temps batterie", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fBatteryTime},  // 83
    {.m_pszKey = "temps protection lave", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fLavaProtectionTime},  // 84
    {.m_pszKey = "coeff reduction degat zombie vulcano", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fVulcanoDamageCoeff},  // 85
    {.m_pszKey = "consommable priorit\351", .m_eKind = e_ItemKey_Float, .m_pfFloat = &SObjectDescriptor::m_fConsumablePriority},  // 86
    {.m_pszKey = "capte \351clairs", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bCatchesLightning},  // 87
    {.m_pszKey = "acc\351l\350re m\351t\351o", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bSpeedsWeather},  // 88
    {.m_pszKey = "demonte tourelles/barricades", .m_eKind = e_ItemKey_Bool, .m_pbBool = &SObjectDescriptor::m_bDismantlesDefences},  // 89
};

// One word of the item file and the number stored for it.
struct SWordValue
{
    const char* m_pszWord;
    int32_t m_nValue;
};

// The values are those of EItemType. Words are compared whole, so the order is free and "AMMO_GUN"
// is never taken for "GUN".
const SWordValue k_aItemTypeWords[] = {
    {"PLANTE", 1},        {"RESSOURCE", 2},     {"GUN", 3},           {"AK47", 4},
    {"SNIPE", 5},         {"BATTE", 7},         {"AMMO_GUN", 14},     {"AMMO_AK47", 15},
    {"AMMO_SNIPE", 16},   {"SHOTGUN", 6},       {"AMMO_SHOTGUN", 17}, {"AMMO_BOW", 18},
    {"BOW", 8},           {"AMMO_HANDMADE_GUN", 19}, {"CHAINSAW", 9}, {"BOOMERANG", 10},
    {"ARMURE_TETE", 20},  {"ARMURE_TORSE", 22}, {"ARMURE_BRAS", 21},  {"ARMURE_JAMBE", 23},
    {"FLAMETHROWER", 11}, {"BLOWER", 12},       {"ELECTROGUN", 13},   {"BARRICADE", 24},
    {"BARRICADE_UPGRADE", 25}, {"TURRET", 26},  {"TURRET_UPGRADE", 27},
};

// The numbers have a meaning only together with the item's type: 1 stands for a bat, a barricade
// upgrade and a turret upgrade variant alike. Nothing here checks that the word suits the type.
const SWordValue k_aItemSubTypeWords[] = {
    {"BATTE_TRANCHANTE", 1},
    {"BARRICADE_UPGRADE_WOOD", 0},
    {"BARRICADE_UPGRADE_FENCE", 1},
    {"BARRICADE_UPGRADE_METAL", 2},
    {"TURRET_UPGRADE_COMPRESSOR", 0},
    {"TURRET_UPGRADE_COGWHEEL", 1},
    {"TURRET_UPGRADE_ELECTRONIC_CARD", 2},
};

// Narrower than the ammunition types of k_aItemTypeWords: a word such as "AMMO_GUN" is not found
// here, and ParseLine treats that as fatal.
const SWordValue k_aAmmoTypeWords[] = {
    {"AMMO_HANDMADE_GUN", 19},
    {"AMMO_BOW", 18},
};

// Takes the array by reference so that its length comes from the type. Without a match *p_pnValue
// is left as it was.
template <size_t N>
bool FindWordValue(const SWordValue (&p_aTable)[N], const char* p_pszWord, int32_t* p_pnValue)
{
    for (const SWordValue& oEntry : p_aTable)
    {
        if (std::strcmp(oEntry.m_pszWord, p_pszWord) == 0)
        {
            *p_pnValue = oEntry.m_nValue;
            return true;
        }
    }
    return false;
}

// A key matches a known key that begins with it.
bool KeyMatches(const char* p_pszKnown, const char* p_pszKey, size_t p_nKeyLength)
{
    // The file may shorten a key but not lengthen it, and the comparison is by exact bytes, case
    // included. A blank before the colon is part of the key: "Type " no longer fits "Type" but is
    // the beginning of "Type particulier". An empty key is the beginning of every text and so fits
    // the first one tried.
    return std::strlen(p_pszKnown) >= p_nKeyLength && std::strncmp(p_pszKnown, p_pszKey, p_nKeyLength) == 0;
}

// Uses malloc because the destructor of SObjectDescriptor releases the texts with free; new[]
// would not match it. Gives null when memory runs out.
char* CopyText(const char* p_pszText)
{
    const size_t n = std::strlen(p_pszText);
    char* pszCopy = static_cast<char*>(std::malloc(n + 1));
    if (pszCopy != nullptr)
        std::memcpy(pszCopy, p_pszText, n + 1);
    return pszCopy;
}

// Gives messages a printable text for a record whose name has not been read yet, as a null pointer
// must not reach %s.
const char* NameOf(const SObjectDescriptor* p_pDescriptor)
{
    return (p_pDescriptor != nullptr && p_pDescriptor->m_pszName != nullptr) ? p_pDescriptor->m_pszName : "";
}

}  // namespace

// Turns a name into the code items are found by: a CRC-32 over its bytes, so upper and lower case
// give different codes. Null counts as the empty name. A name under 4 characters is reported but
// still gets its code. The unsigned checksum is stored as a signed integer, so about half of the
// possible codes are negative.
int32_t ItemNameCode(const char* p_pszName)
{
    if (p_pszName == nullptr)
        p_pszName = "";
    const size_t n = std::strlen(p_pszName);
    if (n < 4)
        DataFileReport("Nom de code d'objet trop court, au moins 4 caracteres : %s", p_pszName);
    return static_cast<int32_t>(Crc32(p_pszName, static_cast<uint32_t>(n), CRC32_START_VALUE));
}

// Handing back the previous loader lets a caller put it back later. Null is allowed and switches
// model loading off.
FItemMeshLoader SetItemMeshLoader(FItemMeshLoader p_fnLoader)
{
    FItemMeshLoader fnPrevious = g_fnItemMeshLoader;
    g_fnItemMeshLoader = p_fnLoader;
    return fnPrevious;
}

// The global pointer is set before Load, so it already points here while the file is being read,
// when the table is still incomplete.
CObjectDescriptorManager::CObjectDescriptorManager()
{
    g_pObjectDescriptorManager = this;
    Load();
}

CObjectDescriptorManager::~CObjectDescriptorManager()
{
    // A record still open is not in the table yet, so it has to be deleted on its own.
    delete m_pCurrent;
    m_pCurrent = nullptr;
    for (int i = 0; i < m_nCount; ++i)
    {
        delete m_apDescriptors[i];
        m_apDescriptors[i] = nullptr;
    }
    m_nCount = 0;
    // Another manager may have taken over the global pointer since; it must not be cleared then.
    if (g_pObjectDescriptorManager == this)
        g_pObjectDescriptorManager = nullptr;
}

// Stored records are not removed first, so a second call would append to the table. The define
// table must be in place beforehand, because the icon and description that each item needs are
// looked up in it.
void CObjectDescriptorManager::Load()
{
    const std::string oPath = DataRootFilePath(k_pszFileName);
    delete m_pCurrent;
    m_pCurrent = nullptr;
    // The result is only kept; reading goes on below whatever it was.
    m_bDataCheck = CheckDataFileDigest(e_DataFile_ItemVars, oPath.c_str());

    SarvelEngine::CFile oFile(oPath.c_str(), 9, false);
    if (!oFile.IsOpen())
    {
        // The table stays as it was, without the checks and counters at the end.
        DataFileReport("Can't open file : %s", oPath.c_str());
        return;
    }

    CDataTextReader oReader(k_nMaxLine, false, [this](char* p_pszLine, int p_nLength, int p_nLineNumber) {
        ParseLine(p_pszLine, p_nLength, p_nLineNumber);
    });
    // The file is read in pieces of k_nChunkSize; the reader cuts them into lines and calls
    // ParseLine through the lambda above.
    oReader.FeedAll([&](char* p_pBuffer, size_t p_nSize) { return oFile.Read(p_pBuffer, p_nSize); }, k_nChunkSize);
    oReader.Finish(true);
    oFile.Close();
    ReportForeignEncoding(oReader, oPath.c_str());
    if (oReader.HasStopped())
        DataFileReport("%s : line %d longer than %d characters, the rest of the file is ignored", oPath.c_str(),
                       oReader.GetStopLine(), k_nMaxLine);

    // The last record has no "[" line after it to close it. This must come before the two passes
    // below, which walk only the stored records.
    if (m_pCurrent != nullptr)
    {
        SObjectDescriptor* pLast = m_pCurrent;
        // Cleared before the call because CloseObject takes the record over and may delete it;
        // otherwise the destructor could delete it a second time.
        m_pCurrent = nullptr;
        CloseObject(pLast);
    }
    ValidateHitPercentages();
    CreateWearCounters();
}

// Handles one line: "[" starts a record, "key:value" fills a field of the open one, and other
// lines are ignored. With "Type:GUN" the key length is 4, the value is "GUN", the word key is Type
// and m_nType becomes 3. Word keys are tried first, then k_aItemKeys; a key found in neither is
// fatal.
void CObjectDescriptorManager::ParseLine(const char* p_pszLine, int p_nLength, int p_nLineNumber)
{
    (void)p_nLineNumber;
    if (p_pszLine == nullptr || p_nLength <= 0)
        return;
    // The copy guarantees the terminating zero that strchr, the scanners and the messages below
    // need.
    const std::string oLine(p_pszLine, static_cast<size_t>(p_nLength));
    const char* pszLine = oLine.c_str();

    // Only the bracket counts; the text after it is not read, and the item's name comes from its
    // own key.
    if (pszLine[0] == '[')
    {
        if (m_pCurrent != nullptr)
        {
            SObjectDescriptor* pPrevious = m_pCurrent;
            m_pCurrent = nullptr;
            CloseObject(pPrevious);
        }
        m_pCurrent = new SObjectDescriptor();
        m_bCurrentMeshSeen = false;
        return;
    }

    // The first colon divides the line, so a value may contain more of them. Lines before the
    // first "[" have no record to fill and are skipped.
    const char* pColon = std::strchr(pszLine, ':');
    if (pColon == nullptr || m_pCurrent == nullptr)
        return;
    const size_t nKeyLength = static_cast<size_t>(pColon - pszLine);
    const char* pszValue = pColon + 1;
    SObjectDescriptor& oItem = *m_pCurrent;
    // As long as the longest line the reader accepts plus the terminating zero, so a word cut from
    // such a line fits.
    char acWord[k_nMaxLine + 1];

    int nWordKey = -1;
    for (int i = 0; i < e_ItemWord_Count; ++i)
    {
        if (KeyMatches(k_apszItemWordKeys[i], pszLine, nKeyLength))
        {
            nWordKey = i;
            break;
        }
    }

    // The word cases return on their own; only the default, with nWordKey still -1, goes on to the
    // typed keys.
    switch (nWordKey)
    {
    case e_ItemWord_Name:
    {
        // A missing word becomes an empty one, which the length test below then catches.
        if (!ScanDataWord(pszValue, acWord, sizeof(acWord)))
            acWord[0] = '\0';
        if (std::strlen(acWord) < 4)
            DataFileFatal("ItemVars: Nom Objet trop court, minimum 4 caracteres : \"%s\"", pszLine);
        if (oItem.m_pszName != nullptr)
            DataFileFatal("ItemVars, Objet possede deux fois -Nom Objet-, ligne fautive \"%s\"", pszLine);
        oItem.m_pszName = CopyText(acWord);
        // Made from the same text and by the same function as in FindByName; the two must stay
        // alike or items are no longer found by name.
        oItem.m_nCode = ItemNameCode(acWord);
        return;
    }
    case e_ItemWord_Type:
    {
        int32_t nType = 0;
        // An unknown word is not reported here. The type keeps its value, and if that is still 0
        // the record is refused in CloseObject.
        if (ScanDataWord(pszValue, acWord, sizeof(acWord)) && FindWordValue(k_aItemTypeWords, acWord, &nType))
            oItem.m_nType = nType;
        return;
    }
    case e_ItemWord_AmmoType:
    {
        int32_t nAmmo = 0;
        // Stricter than the type: a missing or unknown word is fatal, because the default of 19
        // would otherwise stay in place unnoticed.
        if (!ScanDataWord(pszValue, acWord, sizeof(acWord)) || !FindWordValue(k_aAmmoTypeWords, acWord, &nAmmo))
            DataFileFatal("ItemVars, Arme type munitions invalide, objet %s, ligne fautive \"%s\"", NameOf(&oItem),
                          pszLine);
        oItem.m_nAmmoType = nAmmo;
        return;
    }
    case e_ItemWord_SubType:
    {
        int32_t nSubType = 0;
        // An unknown word leaves the subtype unchanged without a message, and no later check looks
        // at it.
        if (ScanDataWord(pszValue, acWord, sizeof(acWord)) && FindWordValue(k_aItemSubTypeWords, acWord, &nSubType))
            oItem.m_nSubType = nSubType;
        return;
    }
    case e_ItemWord_Mesh:
    {
        // Scanned before the test for a repeated line, but stored only after it.
        const bool bHasWord = ScanDataWord(pszValue, acWord, sizeof(acWord));
        // A second "Mesh" line is refused, also after an empty one.
        if (oItem.m_pszMesh != nullptr || m_bCurrentMeshSeen)
            DataFileFatal("ItemVars, Objet possede deux fois -Mesh-, ligne fautive \"%s\"", pszLine);
        m_bCurrentMeshSeen = true;
        // An empty value names no mesh: a weapon without one is refused when its record closes.
        if (bHasWord)
            oItem.m_pszMesh = CopyText(acWord);
        return;
    }
    default:
        break;
    }

    // The first fitting row wins, so a key that begins another must stand before it in the table,
    // as "Arme avec lunette" may stand anywhere but "Arme fr\351quence tir" must precede the same
    // text with "spam".
    const SItemKey* pKey = nullptr;
    for (const SItemKey& oKey : k_aItemKeys)
    {
        if (KeyMatches(oKey.m_pszKey, pszLine, nKeyLength))
        {
            pKey = &oKey;
            break;
        }
    }
    // The code below relies on DataFileFatal not returning, as pKey is dereferenced right after.
    if (pKey == nullptr)
        DataFileFatal("ItemsVars.dat : parametre illisible, objet \"%s\", ligne \"%s\"", NameOf(&oItem), pszLine);

    switch (pKey->m_eKind)
    {
    case e_ItemKey_Float:
    {
        float fValue = 0.0f;
        if (!ScanDataFloat(pszValue, &fValue))
            DataFileFatal("ItemsVars.dat : parametre illisible, objet \"%s\", ligne \"%s\"", NameOf(&oItem), pszLine);
        oItem.*(pKey->m_pfFloat) = fValue;
        break;
    }
    case e_ItemKey_Int:
    case e_ItemKey_Byte:
    {
        int32_t nValue = 0;
        if (!ScanDataInt(pszValue, &nValue))
            DataFileFatal("ItemsVars.dat : parametre illisible, objet \"%s\", ligne \"%s\"", NameOf(&oItem), pszLine);
        // A byte key keeps the low 8 bits and reads them as signed: 80 stays 80, while 200 becomes
        // -56, which for a headshot value ValidateHitPercentages reports as outside 0 to 100.
        if (pKey->m_eKind == e_ItemKey_Int)
            oItem.*(pKey->m_pnInt) = nValue;
        else
            (oItem.*(pKey->m_panBytes))[pKey->m_nByteIndex] = static_cast<int8_t>(static_cast<uint8_t>(nValue & 0xFF));
        break;
    }
    case e_ItemKey_Bool:
    {
        int32_t nValue = 0;
        // Any number but 0 is true. A value that cannot be read gives false and is not fatal,
        // unlike the numeric kinds.
        oItem.*(pKey->m_pbBool) = ScanDataInt(pszValue, &nValue) && nValue != 0;
        break;
    }
    case e_ItemKey_Define:
    {
        // -1 stands for "not found", which also covers an empty value and a missing define table.
        // A define whose own value is -1 is therefore refused too.
        int32_t nValue = -1;
        if (ScanDataWord(pszValue, acWord, sizeof(acWord)) && g_pDefineTable != nullptr)
            nValue = g_pDefineTable->FindValue(acWord);
        if (nValue == -1)
            DataFileFatal("ItemsVars.dat : Ressource non trouvée : objet %s, ligne \"%s\"", NameOf(&oItem), pszLine);
        oItem.*(pKey->m_pnInt) = nValue;
        break;
    }
    }
}

// Takes ownership: the record ends up in the table or is deleted, so the caller must not use it
// through an owning pointer afterwards.
void CObjectDescriptorManager::CloseObject(SObjectDescriptor* p_pDescriptor)
{
    if (p_pDescriptor == nullptr)
        return;
    // Tested before the mandatory fields, so records beyond the limit are reported and dropped
    // without being checked.
    if (m_nCount >= k_nMaxDescriptors)
    {
        DataFileReport("Trop de description d'objets, limite = %d", k_nMaxDescriptors);
        delete p_pDescriptor;
        return;
    }
    if (p_pDescriptor->m_pszName == nullptr)
        DataFileFatal("ItemVars.dat : objet sans nom");
    if (p_pDescriptor->m_nType == 0)
        DataFileFatal("ItemVars.dat : objet sans type -- \"%s\"", NameOf(p_pDescriptor));
    // Both this field and the description start at -1, so a record that never named them is caught
    // here.
    if (p_pDescriptor->m_nIcon < 0)
        DataFileFatal("ItemVars.dat : objet sans icone inventaire -- \"%s\"", NameOf(p_pDescriptor));
    if (p_pDescriptor->m_nDescription < 0)
        DataFileFatal("ItemVars.dat : objet sans description -- \"%s\"", NameOf(p_pDescriptor));
    // Only types 3 to 13 need a mesh; other items may go without one and then have no model.
    if (p_pDescriptor->IsWeapon() && p_pDescriptor->m_pszMesh == nullptr)
        DataFileFatal("ItemVars.dat : arme sans mesh3D -- \"%s\"", NameOf(p_pDescriptor));
    // The index is the position in the file among the stored records. Records are allocated
    // singly, so a pointer to one stays valid until the manager is destroyed.
    m_apDescriptors[m_nCount++] = p_pDescriptor;
}

// Only reports; the values stay as read and the item remains usable. It covers every item, not
// just weapons, since the defaults already satisfy both rules.
void CObjectDescriptorManager::ValidateHitPercentages() const
{
    for (int i = 0; i < m_nCount; ++i)
    {
        const SObjectDescriptor& oItem = *m_apDescriptors[i];
        // Runs over four zombie types although the file has keys for three; the fourth is checked
        // with its defaults.
        for (int nZombie = 0; nZombie < 4; ++nZombie)
        {
            const int nHeadshot = oItem.m_anHeadshotMelee[nZombie];
            if (nHeadshot < 0 || nHeadshot > 100)
                DataFileReport("ItemVars : stat arme melee %% headshots non compris entre 0 et 100 : %s, zombie type=%d, "
                               "valeur=%d",
                               NameOf(&oItem), nZombie + 1, nHeadshot);
            // The bytes are added as int, so the sum cannot wrap. An item that sets only "Hit sans
            // finish" to 30 and keeps the defaults gives 30 + 80 + 20 = 130 and is reported: the
            // three keys have to be changed together.
            const int nSum = oItem.m_anHitNoFinish[nZombie] + oItem.m_anHitFinishNormal[nZombie] +
                             oItem.m_anHitFinishGround[nZombie];
            if (nSum != 100)
                DataFileReport("ItemVars : stat arme somme des %% hits differente de 100 : %s, zombie type=%d, valeur=%d",
                               NameOf(&oItem), nZombie + 1, nSum);
        }
    }
}

// Done after the whole file because the two bounds come on separate lines in any order. Each new
// counter draws from the shared random sequence, in table order, so adding an item with bounds
// shifts the later draws.
void CObjectDescriptorManager::CreateWearCounters()
{
    for (int i = 0; i < m_nCount; ++i)
    {
        SObjectDescriptor& oItem = *m_apDescriptors[i];
        // One bound is enough: a minimum of 3 with the maximum left at 0 gives a limit of 3, as a
        // maximum below the minimum yields the minimum.
        if (oItem.m_nUsesMin > 0 || oItem.m_nUsesMax > 0)
            oItem.m_pWear = std::make_unique<SItemWearCounter>(oItem.m_nUsesMin, oItem.m_nUsesMax);
    }
}

// Gives null outside the table, so the -1 of a failed search can be passed straight in. The
// manager keeps ownership of the record.
SObjectDescriptor* CObjectDescriptorManager::GetDescriptor(int p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= m_nCount)
        return nullptr;
    return m_apDescriptors[p_nIndex];
}

// Searches in file order and returns the first match, or -1. Loading does not refuse two items of
// the same name, and the later one is then not reachable by code or name.
int CObjectDescriptorManager::FindByCode(int32_t p_nCode) const
{
    for (int i = 0; i < m_nCount; ++i)
    {
        if (m_apDescriptors[i]->m_nCode == p_nCode)
            return i;
    }
    return -1;
}

int CObjectDescriptorManager::FindByName(const char* p_pszName) const
{
    // Compares checksums, not texts, so the name must match in case, and a name under 4 characters
    // causes the report of ItemNameCode.
    return FindByCode(ItemNameCode(p_pszName));
}

// Returns the first item in file order when several share an icon, or -1 when none has it.
int CObjectDescriptorManager::FindByIcon(int32_t p_nIcon) const
{
    for (int i = 0; i < m_nCount; ++i)
    {
        if (m_apDescriptors[i]->m_nIcon == p_nIcon)
            return i;
    }
    return -1;
}

// Asks the installed loader once for each item that names a mesh, and sets the rest to null.
// Without a loader it clears every pointer, including those set before.
void CObjectDescriptorManager::ResolveMeshes()
{
    for (int i = 0; i < m_nCount; ++i)
    {
        SObjectDescriptor& oItem = *m_apDescriptors[i];
        oItem.m_pMesh = (oItem.m_pszMesh != nullptr && g_fnItemMeshLoader != nullptr) ? g_fnItemMeshLoader(oItem.m_pszMesh)
                                                                                       : nullptr;
    }
}

// Only forgets the models; they are not freed here. Wear counters start afresh at the same time:
// DrawLimit sets the uses back to 0 and takes one number of the shared random sequence for each
// counter, in table order.
void CObjectDescriptorManager::ReleaseMeshes()
{
    for (int i = 0; i < m_nCount; ++i)
    {
        SObjectDescriptor& oItem = *m_apDescriptors[i];
        oItem.m_pMesh = nullptr;
        if (oItem.m_pWear)
            oItem.m_pWear->DrawLimit();
    }
}
