/*
 * Holds the game's tuning variables in one static table of name, value and found flag, and fills
 * it from a text file of "name:value" lines. LoadGeneralVars passes the file to ReadVarFile, which
 * cuts it into lines and gives each to ParseVarLine; that sets every row whose name begins with
 * the line's key. Rows the file does not set keep a built-in default, and the getters read the
 * table by index. Code that copies values, as InitRankTable does, has to run after loading.
 */
#include "script/general_vars.h"

#include <cstring>
#include <string>
#include <vector>

#include "render/engine/sarvel_file.h"
#include "script/data_file_digests.h"
#include "script/data_text_reader.h"

namespace
{

// Bytes asked for per read, 262144; it does not limit the length of a line, which k_nMaxVarLine
// does.
constexpr size_t k_nVarChunkSize = 0x40000;

// The position in this list is the variable's index, and callers use fixed numbers: the rank table
// reads 297 to 310 for "XP Level 02" to "XP Level 15". A name inserted in the middle shifts
// everything after it, including the ranges in DefaultGeneralVar. The number ending each row is
// the index of its first name. A name must not contain a colon, because ParseVarLine ends the key
// at the first one.
const char* const k_apszGeneralVarNames[k_nGeneralVarCount] = {
    "heure aube", "heure crepuscule", "duree du jour en secondes", "heure du jour",  // 0
    "inclinaison soleil", "angle soleil", "NUIT heure ambient", "NUIT heure milieu de nuit",  // 4
    "NUIT couleur lune R", "NUIT couleur lune G", "NUIT couleur lune B", "NUIT couleur lune intensite",  // 8
    "NUIT couleur ambient R", "NUIT couleur ambient G", "NUIT couleur ambient B", "NUIT couleur ambient intensite",  // 12
    "AUBE heure debut", "AUBE heure rose", "AUBE couleur lune R", "AUBE couleur lune G",  // 16
    "AUBE couleur lune B", "AUBE couleur lune intensite", "AUBE couleur ambient rose R", "AUBE couleur ambient rose G",  // 20
    "AUBE couleur ambient rose B", "AUBE couleur ambient rose intensite", "AUBE couleur soleil R", "AUBE couleur soleil G",  // 24
    "AUBE couleur soleil B", "AUBE couleur soleil intensite", "AUBE couleur ambient R", "AUBE couleur ambient G",  // 28
    "AUBE couleur ambient B", "AUBE couleur ambient intensite", "JOUR heure plein jour", "JOUR couleur soleil R",  // 32
    "JOUR couleur soleil G", "JOUR couleur soleil B", "JOUR couleur soleil intensite", "JOUR couleur ambient R",  // 36
    "JOUR couleur ambient G", "JOUR couleur ambient B", "JOUR couleur ambient intensite", "JOUR couleur top heure",  // 40
    "JOUR couleur top intensite", "CREPUSCULE heure debut", "CREPUSCULE couleur soleil R", "CREPUSCULE couleur soleil G",  // 44
    "CREPUSCULE couleur soleil B", "CREPUSCULE couleur soleil intensite", "CREPUSCULE couleur lune R", "CREPUSCULE couleur lune G",  // 48
    "CREPUSCULE couleur lune B", "CREPUSCULE couleur lune intensite", "CREPUSCULE couleur ambient R", "CREPUSCULE couleur ambient G",  // 52
    "CREPUSCULE couleur ambient B", "CREPUSCULE couleur ambient intensite", "CREPUSCULE heure orange", "CREPUSCULE couleur ambientOrange R",  // 56
    "CREPUSCULE couleur ambientOrange G", "CREPUSCULE couleur ambientOrange B", "CREPUSCULE couleur ambientOrange intensite", "FOG Nuit Distance debut",  // 60
    "FOG Nuit Distance fin", "FOG Nuit couleur R", "FOG Nuit couleur G", "FOG Nuit couleur B",  // 64
    "FOG Nuit couleur A", "FOG Aube Distance debut", "FOG Aube Distance fin", "FOG Aube couleur R",  // 68
    "FOG Aube couleur G", "FOG Aube couleur B", "FOG Aube couleur A", "FOG Jour Distance debut",  // 72
    "FOG Jour Distance fin", "FOG Jour couleur R", "FOG Jour couleur G", "FOG Jour couleur B",  // 76
    "FOG Jour couleur A", "FOG Crepuscule Distance debut", "FOG Crepuscule Distance fin", "FOG Crepuscule couleur R",  // 80
    "FOG Crepuscule couleur G", "FOG Crepuscule couleur B", "FOG Crepuscule couleur A", "Tapir vie",  // 84
    "Tapir degats", "Tapir temps reste mort", "Tapir temps repop", "Tapir Drop viande Nb",  // 88
    "Perso vie", "Perso temps visee Gun", "Perso temps visee Ak47", "Perso temps visee Snipe",  // 92
    "Perso temps visee Melee", "Perso temps visee Shotgun", "Perso temps visee Arc", "Perso jauge faim temps",  // 96
    "Perso jauge soif temps", "Perso jauge sommeil temps", "Perso jauge sante temps", "Perso shotgun angle",  // 100
    "Perso shotgun dist max", "Perso shotgun dist debut fade degats", "Perso shotgun nb balles simultanees", "Perso feu dommages par sec",  // 104
    "Perso Torche duree", "Perso Tronconneuse duree d'1L", "Perso lance flammes duree d'1L", "Perso blower duree d'1L",  // 108
    "Perso lave dommages par sec", "Bombe rayon", "Bombe degats persos", "Bombe degats npc",  // 112
    "ZombieCrab vie", "ZombieCrab degats", "ZombieCrab temps reste mort", "ZombieCrab temps repop",  // 116
    "ZombieCrab max simultanement", "Viande fraiche rayon effet", "Recette Creation de fleches, nombre", "Recette combinaison fleche-essence max",  // 120
    "Recette combinaison fleche-explosifs max", "Recette combinaison fleche-plumes max", "Zombie vie", "Zombie degats",  // 124
    "Zombie temps entre Repopes apres mort", "Zombie drop frequence (sur 100)", "Zombie drop frequence du tissu(sur 100)", "Zombie drop ammo clous Nb min",  // 128
    "Zombie drop ammo clous Nb max", "Zombie ile 2, scale vie", "Zombie ile 2, scale degats", "Zombie ile 3, scale vie",  // 132
    "Zombie ile 3, scale degats", "Zombie difficulte difficile, scale vie", "Zombie difficulte difficile, scale degats", "Zombie difficulte Brankel, scale vie",  // 136
    "Zombie difficulte Brankel, scale degats", "Zombie difficulte Brankel Normal, scale vie", "Zombie difficulte Brankel Normal, scale degats", "Zombie difficulte Brankel Easy, scale vie",  // 140
    "Zombie difficulte Brankel Easy, scale degats", "Zombie Stalker vie", "Zombie Stalker degats", "Zombie Stalker temps repop",  // 144
    "Zombie Bomber vie", "Zombie Bomber degats persos", "Zombie Bomber degats npc", "Zombie Bomber rayon explosion",  // 148
    "Zombie Bomber temps reste mort", "Zombie Bomber temps repop", "Geant vie", "Geant degats rush",  // 152
    "Geant degats punch 1", "Geant degats punch 2", "Geant degats punch 3", "Geant degats lance zombie",  // 156
    "Geant duree feu fleche", "Geant duree feu torche", "Geant duree feu molotov", "Piranha degats",  // 160
    "Piranha rayon detection", "Piranha vitesse repos", "Piranha vitesse attaque", "Nandou vie",  // 164
    "Nandou headshot degats scale", "Nandou temps reste mort", "Nandou temps repop apres mort", "Nandou temps repop apres fuite",  // 168
    "Zombie Nandou vie", "Zombie Nandou headshot degats scale", "Zombie Nandou degats", "Zombie Nandou temps reste mort",  // 172
    "Zombie Nandou temps repop apres mort", "Cerf vie", "Cerf headshot degats scale", "Cerf temps reste mort",  // 176
    "Cerf temps repop apres mort", "Zombie Cerf vie", "Zombie Cerf headshot degats scale", "Zombie Cerf degats",  // 180
    "Zombie Cerf temps reste mort", "Zombie Cerf temps repop apres mort", "Mouette temps reste mort", "Mouette temps repop apres mort",  // 184
    "Crocodile vie", "Crocodile distance detection", "Crocodile headshot degats scale", "Crocodile degats",  // 188
    "Crocodile temps reste mort", "Crocodile temps repop apres mort", "Zombie Crocodile vie", "Zombie Crocodile distance detection",  // 192
    "Zombie Crocodile headshot degats scale", "Zombie Crocodile degats", "Zombie Crocodile temps reste mort", "Zombie Crocodile temps repop apres mort",  // 196
    "Zombie Vulcano vie", "Zombie Vulcano vie bouteille", "Zombie Vulcano nb headshots pour casser visiere", "Zombie Vulcano temps avant explosion",  // 200
    "Zombie Vulcano distance detection", "Zombie Vulcano headshot degats scale", "Zombie Vulcano degats", "Zombie Vulcano temps reste mort",  // 204
    "Zombie Vulcano temps repop apres mort", "Ours vie", "Ours distance detection", "Ours headshot degats scale",  // 208
    "Ours degats", "Ours temps reste mort", "Ours temps repop apres mort", "Zombie Ours vie",  // 212
    "Zombie Ours distance detection", "Zombie Ours headshot degats scale", "Zombie Ours degats", "Zombie Ours temps reste mort",  // 216
    "Zombie Ours temps repop apres mort", "Iguane vie", "Iguane headshot degats scale", "Iguane temps reste mort",  // 220
    "Iguane temps repop apres mort", "Iguane temps repop apres fuite", "Zombie Iguane vie", "Zombie Iguane headshot degats scale",  // 224
    "Zombie Iguane degats", "Zombie Iguane temps reste mort", "Zombie Iguane temps repop apres mort", "Zombie Electric vie",  // 228
    "Zombie Electric degats", "Zombie Electric temps armure Elec desactivee", "Zombie Electric headshot degats scale", "Zombie Electric temps reste mort",  // 232
    "Zombie Electric temps repop apres mort", "Zombie Electric distance resurect autre zombie", "Zombie Electric distance resurect pylone electrique", "Aggro, Npc Alert",  // 236
    "Aggro, Npc Hit", "Aggro, Fire Gun", "Aggro, Fire AK", "Aggro, Fire Shotgun",  // 240
    "Aggro, Fire Snipe", "Aggro offset, Distance target", "XP kill Zombie", "XP kill Zombie Crab",  // 244
    "XP kill Zombie Stalker", "XP kill Zombie Bomber", "XP kill Zombie Nandou", "XP kill Zombie Cerf",  // 248
    "XP kill Tapir", "XP kill Geant", "XP kill Nandou", "XP kill Cerf",  // 252
    "XP kill Crocodile", "XP kill Zombie Crocodile", "XP kill Ours", "XP kill Zombie Ours",  // 256
    "XP kill Zombie Vulcano", "XP kill Iguane", "XP kill Zombie Iguane", "XP kill Zombie Electric",  // 260
    "XP Collect", "XP Mission Guide 01", "XP Mission Guide 02", "XP Mission Guide 03",  // 264
    "XP Mission Guide 04", "XP Mission Guide 05", "XP Mission Guide 06", "XP Mission Guide 07",  // 268
    "XP Mission Guide 08", "XP Mission Guide 09", "XP Mission Guide 10", "XP Mission Guide 11",  // 272
    "XP Mission Guide 12", "XP Mission Bonus 01", "XP Mission Bonus 02", "XP Mission Bonus 03",  // 276
    "XP Mission Bonus 04", "XP Mission Bonus 05", "XP Mission Bonus 06", "XP Mission Bonus 07",  // 280
    "XP Mission Bonus 08", "XP Mission Bonus 09", "XP Mission Bonus 10", "XP Mission Bonus 11",  // 284
    "XP Mission Bonus 12", "XP Mission Bonus 13", "XP Mission Bonus 14", "XP Mission Bonus 15",  // 288
    "XP Mission Bonus 16", "XP Mission Bonus 17", "XP Mission Bonus 18", "XP Mission Bonus 19",  // 292
    "XP Mission Bonus 20", "XP Level 02", "XP Level 03", "XP Level 04",  // 296
    "XP Level 05", "XP Level 06", "XP Level 07", "XP Level 08",  // 300
    "XP Level 09", "XP Level 10", "XP Level 11", "XP Level 12",  // 304
    "XP Level 13", "XP Level 14", "XP Level 15", "Degats explosifs augmentes",  // 308
    "Challenge 1 temps de reference(min)", "Challenge 2 temps de reference(min)", "Challenge 3 temps de reference(min)", "Challenge 4 temps de reference(min)",  // 312
    "Challenge 5 temps de reference(min)", "Challenge 6 temps de reference(min)", "Challenge 7 temps de reference(min)", "Challenge 8 temps de reference(min)",  // 316
    "Challenge 9 temps de reference(min)", "Challenge 10 temps de reference(min)", "Challenge 1 nombre de kills de reference", "Challenge 2 nombre de kills de reference",  // 320
    "Challenge 3 nombre de kills de reference", "Challenge 4 nombre de kills de reference", "Challenge 5 nombre de kills de reference", "Challenge 6 nombre de kills de reference",  // 324
    "Challenge 7 nombre de kills de reference", "Challenge 8 nombre de kills de reference", "Challenge 9 nombre de kills de reference", "Challenge 10 nombre de kills de reference",  // 328
    "soleil temps min", "soleil temps max", "soleil-nuageux transition temps min", "soleil-nuageux transition temps max",  // 332
    "nuageux static temps max", "nuageux-orageux transition temps min", "nuageux-orageux transition temps max", "orageux temps max",  // 336
    "pluie debut temps min", "pluie debut temps max", "pluie temps min(inclut pluie debut)", "pluie temps max(inclut pluie debut)",  // 340
    "orageux+pluie-nuageux transition min", "orageux+pluie-nuageux transition max", "nuageux fin pluie static temps max", "nuageux-soleil transition temps min",  // 344
    "nuageux-soleil transition temps max", "eclairs hit degats", "eclairs hit rayon", "generateur electricite, temps regen",  // 348
    "nuage toxique, degats par sec", "Barricade, vie bois maximum", "Barricade, vie grillage maximum", "Barricade, vie metal maximum",  // 352
    "Barricade, nb Upgrades bois", "Barricade, nb Upgrades grillage", "Barricade, nb Upgrades metal", "Tourelle, vie",  // 356
    "Tourelle, distance detection min", "Tourelle, distance detection max", "Tourelle, angle detection min", "Tourelle, angle detection max",  // 360
    "Tourelle, frequence tir min", "Tourelle, frequence tir max", "Tourelle, vitesse rotation min", "Tourelle, vitesse rotation max",  // 364
    "Tourelle, aggro par hit", "Tourelle, aggro autres npc autour", "Tourelle, nb Upgrades Compressor", "Tourelle, nb Upgrades Cogweel",  // 368
    "Tourelle, nb Upgrades ElectronicCard", "Tourelle, munitions debut", "Tourelle, munitions max", "Tourelle, munitions donnees par upgrade",  // 372
    "Gun recoil Y", "Gun recoil X", "Gun recover Y", "Gun recover X",  // 376
    "Bow recoil Y", "Bow recoil X", "Bow recover Y", "Bow recover X",  // 380
    "Crossbow recoil Y", "Crossbow recoil X", "Crossbow recover Y", "Crossbow recover X",  // 384
    "Ak47 recoil Y", "Ak47 recoil X", "Ak47 recover Y", "Ak47 recover X",  // 388
    "Snipe recoil Y", "Snipe recoil X", "Snipe recover Y", "Snipe recover X",  // 392
    "Shotgun recoil Y", "Shotgun recoil X", "Shotgun recover Y", "Shotgun recover X",  // 396
    "Uzi recoil Y", "Uzi recoil X", "Uzi recover Y", "Uzi recover X",  // 400
};

// Placeholder values by index range, used until the file supplies a value. The limits are
// inclusive and tested in rising order, so each range starts just after the previous limit: 121
// and 122 give 600, 123 to 125 give 25. Index 297 gives 600 like every other rank threshold, so
// without the file a player would go from rank 1 straight to rank 15 at 600 experience.
float DefaultGeneralVar(int p_nIndex)
{
    if (p_nIndex <= 120)
        return 100.0f;
    if (p_nIndex <= 122)
        return 600.0f;
    if (p_nIndex <= 125)
        return 25.0f;
    if (p_nIndex <= 151)
        return 600.0f;
    if (p_nIndex <= 153)
        return 100.0f;
    if (p_nIndex <= 375)
        return 600.0f;
    // From 376, "Gun recoil Y", on: the recoil and recover values are 0 unless the file sets them.
    return 0.0f;
}

// Each call refills the same static array and returns the same address. ResetGeneralVars relies on
// this to restore the defaults without invalidating pointers already handed out.
SFileVar* BuildGeneralVarTable()
{
    static SFileVar s_aTable[k_nGeneralVarCount];
    for (int i = 0; i < k_nGeneralVarCount; ++i)
        s_aTable[i] = SFileVar{k_apszGeneralVarNames[i], DefaultGeneralVar(i), false};
    return s_aTable;
}

// Built on first use, so that readers during static start-up see the defaults.
SFileVar* GeneralVars()
{
    // The build runs once, on the first call; later calls only return the pointer, so loaded
    // values are not overwritten.
    static SFileVar* s_pTable = BuildGeneralVarTable();
    return s_pTable;
}

// Result of the digest check in the latest ReadVarFile, whichever table that call filled; false
// before the first one and after a reset.
bool g_bGeneralVarsDataCheck = false;

}  // namespace

// Takes one line "name:value" without needing a terminator, as the length is passed in. The key is
// compared as a prefix, so one line can set several rows: "XP kill Zombie:50" also sets "XP kill
// Zombie Crab" and the other names that begin that way. The last matching line wins, so a line for
// a longer name has to come after the line for the shorter one.
void ParseVarLine(const char* p_pszLine, int p_nLength, int p_nCount, SFileVar* p_pTable)
{
    if (p_pszLine == nullptr || p_nLength <= 0 || p_pTable == nullptr)
        return;
    // A line without a colon is skipped silently, which leaves room for headings and blank lines.
    const void* pColon = std::memchr(p_pszLine, ':', static_cast<size_t>(p_nLength));
    if (pColon == nullptr)
        return;
    const size_t nKeyLength = static_cast<size_t>(static_cast<const char*>(pColon) - p_pszLine);
    // Copied to get a terminated string for the scan. In "XP Level 02:500" the length is 15 and
    // the key 11, which leaves 15 - 11 - 1 = 3 characters, "500".
    const std::string oValue(static_cast<const char*>(pColon) + 1,
                             static_cast<size_t>(p_nLength) - nKeyLength - 1);
    // An empty name begins every name: the line sets them all (and so hides
    // every missing one). Taken as written, but said.
    if (nKeyLength == 0)
        DataFileReport("error reading File Var, a line without a name sets every variable : \":%s\"", oValue.c_str());
    // The loop does not stop at the first match, because the prefix may fit more rows. If none
    // fits, the line has no effect and nothing is reported.
    for (int i = 0; i < p_nCount; ++i)
    {
        SFileVar& oRow = p_pTable[i];
        // The key is compared exactly as written, case and spaces included: a space before the
        // colon belongs to the key and has to match as well.
        if (oRow.m_pszName == nullptr || std::strncmp(oRow.m_pszName, p_pszLine, nKeyLength) != 0)
            continue;
        // Matters only when the key contains a zero byte: strncmp stops at a zero found in both
        // strings and reports them equal, although the name is shorter than the key.
        if (std::strlen(oRow.m_pszName) < nKeyLength)
            continue;
        // Scanned into a local, so that a failed scan cannot disturb the row's present value.
        float fValue = 0.0f;
        if (!ScanDataFloat(oValue.c_str(), &fValue))
        {
            // Not taken: the row keeps its value and stays "not found" unless
            // another line gives it.
            DataFileReport("error reading File Var, Var \"%s\" : bad value \"%s\"", oRow.m_pszName, oValue.c_str());
            continue;
        }
        oRow.m_fValue = fValue;
        oRow.m_bFound = true;
        DataFileLog("File Var : %s, Updated = %f\n", oRow.m_pszName, static_cast<double>(oRow.m_fValue));
    }
}

// Fills any table of the given size. Returns false only when the file cannot be opened, and the
// table is then unchanged; missing variables, bad values and an overlong line are reported but
// still give true.
bool ReadVarFile(const char* p_pszPath, int p_nCount, SFileVar* p_pTable)
{
    // The result is only remembered for IsGeneralVarsDataCheckPassed. It does not decide whether
    // the file is read, so a file that fails the check still sets the variables.
    g_bGeneralVarsDataCheck = CheckDataFileDigest(e_DataFile_GeneralVars, p_pszPath);

    SarvelEngine::CFile oFile(p_pszPath, 9, false);
    if (!oFile.IsOpen())
    {
        DataFileReport("Can't open file : %s", p_pszPath);
        return false;
    }

    // The callback captures the table by reference and changes it line by line while the file is
    // being read, so rows set before an early stop keep their new values.
    CDataTextReader oReader(k_nMaxVarLine, false, [&](char* p_pszLine, int p_nLength, int) {
        ParseVarLine(p_pszLine, p_nLength, p_nCount, p_pTable);
    });
    // All chunks must be fed before Finish, which deals with whatever is left after the last line
    // feed. A variable on such an unfinished last line is reported as not found below, unless
    // another line has set it.
    oReader.FeedAll([&](char* p_pBuffer, size_t p_nSize) { return oFile.Read(p_pBuffer, p_nSize); }, k_nVarChunkSize);
    // A last line without a line feed is not taken.
    oReader.Finish(false);
    ReportForeignEncoding(oReader, p_pszPath);
    if (oReader.HasStopped())
        DataFileReport("error reading File Var %s, line %d longer than %d characters, the rest of the file is ignored",
                       p_pszPath, oReader.GetStopLine(), k_nMaxVarLine);

    // Looks at the flags only after the whole file, since the lines may come in any order. The
    // flags are not cleared on entry: when a table is read a second time, a name found the first
    // time is not reported as missing.
    for (int i = 0; i < p_nCount; ++i)
    {
        if (!p_pTable[i].m_bFound)
            DataFileReport("error reading File Var %s, Var \"%s\" not found", p_pszPath, p_pTable[i].m_pszName);
    }
    oFile.Close();
    return true;
}

// Fills the shared table from a file under the data root. The result of ReadVarFile is not passed
// on; if the file cannot be opened, that is reported there and the values already in the table
// stay in use.
void LoadGeneralVars(const char* p_pszFileName)
{
    const std::string oPath = DataRootFilePath(p_pszFileName);
    ReadVarFile(oPath.c_str(), k_nGeneralVarCount, GeneralVars());
}

// Reads the current value, so a later load or reset shows at the next call. An index outside the
// table gives 1.0, while a valid index that the file did not set gives its default, for example
// 600 for index 297.
float GetGeneralVar(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= k_nGeneralVarCount)
        return 1.0f;
    return GeneralVars()[p_nIndex].m_fValue;
}

// Returns null for an index outside the table, so check it before printing. The text belongs to
// the table and must not be freed.
const char* GetGeneralVarName(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= k_nGeneralVarCount)
        return nullptr;
    return GeneralVars()[p_nIndex].m_pszName;
}

// Tells a value read from the file apart from a default, which GetGeneralVar alone cannot do. A
// line whose value could not be scanned does not count as found.
bool IsGeneralVarFound(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= k_nGeneralVarCount)
        return false;
    return GeneralVars()[p_nIndex].m_bFound;
}

// Hands out the live table, not a copy: what a caller writes there is what GetGeneralVar returns
// next.
SFileVar* GetGeneralVarTable()
{
    return GeneralVars();
}

void ResetGeneralVars()
{
    // Makes the one-time build happen first, so that it cannot run later and refill the table once
    // more.
    GeneralVars();
    // Puts back every default and clears every found flag, so the next load reports missing names
    // afresh. Thresholds already copied by InitRankTable are not affected.
    BuildGeneralVarTable();
    g_bGeneralVarsDataCheck = false;
}

// False can mean that the digest did not match or that nothing has been read since the start or
// the last reset.
bool IsGeneralVarsDataCheckPassed()
{
    return g_bGeneralVarsDataCheck;
}
