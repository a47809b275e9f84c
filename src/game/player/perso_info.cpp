/*
 * Turns a character's XML description into a fixed-size record and back, and derives a statistic's
 * multiplier from that record. Load resolves and reads the file, then hands its text to
 * LoadFromText, which checks the attributes and fills the record in place; WriteText builds the
 * same elements from a filled record. Reading and writing share the keyword tables and the folder
 * rule: a path gains the folder when read and loses it when written. Problems in the finish-move
 * block go to one global string, which a load clears at its start and LastReport exposes.
 */
#include "game/player/perso_info.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "render/engine/sarvel_file.h"
#include "scene/instances/sarvel_instance_game.h"

namespace
{

// Descriptions are small; anything larger is not one.
constexpr size_t kPersoInfoFileMax = 1u << 20;

// Shared by all records: the next load, of whichever record, erases it, so it has to be read
// before then.
std::string g_sLastReport;

// The format must take the path first and may then take the index. A format without %d still
// works, because printf-style functions ignore surplus arguments.
void Report(const char* p_szFormat, const char* p_szPath, int32_t p_nIndex = 0)
{
    char szText[512];
    std::snprintf(szText, sizeof(szText), p_szFormat, p_szPath, int(p_nIndex));
    g_sLastReport = szText;
    // The finished text is passed through "%s", so a percent sign inside a path is not taken for a
    // conversion.
    LogPrint("%s\n", szText);
    ErrorBox("%s", szText);
}

// The bytes of the character a byte starts, as the XML reader steps through
// UTF-8 text: a lead byte counts its sequence's length, any other byte one.
size_t CharacterLength(uint8_t p_nByte)
{
    // 0xC0 and 0xC1 are left out because they could only start overlong forms, and bytes above
    // 0xF4 because they would exceed U+10FFFF. Continuation bytes also fall through to 1.
    if (p_nByte >= 0xC2 && p_nByte <= 0xDF)
        return 2;
    if (p_nByte >= 0xE0 && p_nByte <= 0xEF)
        return 3;
    if (p_nByte >= 0xF0 && p_nByte <= 0xF4)
        return 4;
    return 1;
}

// Every text field is fixed-size: values are cut to fit, always terminated,
// and a cut never splits a character: a value whose last character lacks
// bytes would swallow the closing quote when the description is written and
// read again.
void FitText(char* p_pOut, size_t p_nSize, const char* p_szFirst, const char* p_szSecond = nullptr)
{
    if (p_szSecond != nullptr)
        std::snprintf(p_pOut, p_nSize, "%s/%s", p_szFirst, p_szSecond);
    else
        std::snprintf(p_pOut, p_nSize, "%s", p_szFirst);
    // snprintf has already cut the text to p_nSize - 1 bytes; the walk finds where the last whole
    // character ends. With a size of 32, 30 ASCII letters and a two-byte character leave 31 bytes:
    // at i = 30 the step of 2 passes 31, so the terminator goes to 30 and the stray lead byte is
    // dropped.
    const size_t nLength = std::strlen(p_pOut);
    size_t i = 0;
    while (i < nLength)
    {
        const size_t nStep = CharacterLength(uint8_t(p_pOut[i]));
        if (i + nStep > nLength)
            break;
        i += nStep;
    }
    p_pOut[i] = '\0';
}

// N is deduced from the array itself, so the size cannot disagree with the buffer, and a bare
// pointer does not compile. Null is stored as an empty text.
template <size_t N> void CopyText(char (&p_rOut)[N], const char* p_szValue)
{
    FitText(p_rOut, N, p_szValue != nullptr ? p_szValue : "");
}

template <size_t N> void CopyPath(char (&p_rOut)[N], const char* p_szFolder, const char* p_szValue)
{
    FitText(p_rOut, N, p_szFolder, p_szValue != nullptr ? p_szValue : "");
}

// Leading blanks are skipped by strtol and trailing spaces and tabs by the loop; other trailing
// text refuses the value, so "12 " gives 12 and "12a" fails. On failure *p_pOut keeps its former
// value.
bool ReadInt(const TiXmlElement& p_rElement, const char* p_szName, int32_t* p_pOut)
{
    const char* szValue = p_rElement.Attribute(p_szName);
    if (szValue == nullptr || *szValue == '\0')
        return false;
    char* pEnd = nullptr;
    const long nValue = std::strtol(szValue, &pEnd, 10);
    while (pEnd != nullptr && (*pEnd == ' ' || *pEnd == '\t'))
        ++pEnd;
    // Where long has 64 bits, a number such as 3000000000 is refused here instead of being changed
    // by the cast.
    if (pEnd == nullptr || *pEnd != '\0' || nValue < INT32_MIN || nValue > INT32_MAX)
        return false;
    *p_pOut = int32_t(nValue);
    return true;
}

bool ReadFloat(const TiXmlElement& p_rElement, const char* p_szName, float* p_pOut)
{
    const char* szValue = p_rElement.Attribute(p_szName);
    if (szValue == nullptr || *szValue == '\0')
        return false;
    char* pEnd = nullptr;
    const float fValue = std::strtof(szValue, &pEnd);
    while (pEnd != nullptr && (*pEnd == ' ' || *pEnd == '\t'))
        ++pEnd;
    // strtof turns an overflow such as 1e50 into infinity and also accepts "inf" and "nan"; the
    // finite test keeps all of these out of the record.
    if (pEnd == nullptr || *pEnd != '\0' || !std::isfinite(fValue))
        return false;
    *p_pOut = fValue;
    return true;
}

// The position of a word is the stored value, so the order must follow EPersoFinishOrientation,
// and that of the next table EPersoFinishWeapon. WriteText indexes the same tables to get the
// words back.
const char* const k_apszOrientations[] = {"FRONT", "BACK", "LEFT", "RIGHT"};
const char* const k_apszWeapons[] = {"STAFF", "SWORD"};

// The result is the word's index: "LEFT" gives 2, which is e_FinishLeft. A missing attribute and
// an unknown word both return false and leave *p_pOut alone.
template <size_t N>
bool ReadKeyword(const TiXmlElement& p_rElement, const char* p_szName, const char* const (&p_rWords)[N],
                 int32_t* p_pOut)
{
    const char* szValue = p_rElement.Attribute(p_szName);
    if (szValue == nullptr)
        return false;
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(szValue, p_rWords[i]) == 0)
        {
            *p_pOut = int32_t(i);
            return true;
        }
    return false;
}

bool ReadFinishMove(const TiXmlElement& p_rElement, SPersoFinishMove& p_rOut)
{
    // Filled locally and copied out only when complete, so a refused move leaves the caller's slot
    // as it was.
    SPersoFinishMove M;
    int32_t nHelmet = 0;
    int32_t nArmor = 0;
    // All sixteen attributes are required; the defaults of SPersoFinishMove do not stand in for a
    // missing one. The chain stops at the first failure. XML names are case-sensitive, so the
    // capital in "work_on_Helmet" matters here and in WriteText.
    const bool bOk =
        ReadInt(p_rElement, "anim", &M.m_nAnim) && ReadInt(p_rElement, "mover_anim", &M.m_nMoverAnim) &&
        ReadInt(p_rElement, "zombie_anim", &M.m_nZombieAnim) &&
        ReadInt(p_rElement, "zombie_mover_anim", &M.m_nZombieMoverAnim) &&
        ReadFloat(p_rElement, "dist_min", &M.m_fDistMin) &&
        ReadFloat(p_rElement, "dist_max", &M.m_fDistMax) &&
        ReadFloat(p_rElement, "start_interpol_dist", &M.m_fStartInterpolDist) &&
        ReadFloat(p_rElement, "end_interpol_dist", &M.m_fEndInterpolDist) &&
        ReadFloat(p_rElement, "interpol_time", &M.m_fInterpolTime) &&
        ReadInt(p_rElement, "zombie_hit_anim", &M.m_nZombieHitAnim) &&
        ReadFloat(p_rElement, "zombie_hitanim_start_time", &M.m_fZombieHitAnimStartTime) &&
        ReadFloat(p_rElement, "zombie_hitanim_end_time", &M.m_fZombieHitAnimEndTime) &&
        ReadKeyword(p_rElement, "zombie_orientation", k_apszOrientations, &M.m_nZombieOrientation) &&
        ReadKeyword(p_rElement, "weapon", k_apszWeapons, &M.m_nWeapon) &&
        ReadInt(p_rElement, "work_on_Helmet", &nHelmet) && ReadInt(p_rElement, "work_on_armor", &nArmor);
    if (!bOk)
        return false;
    // Reduced to 0 or 1 before narrowing: a plain cast to a byte would turn 256 into 0.
    M.m_bWorkOnHelmet = nHelmet != 0 ? 1 : 0;
    M.m_bWorkOnArmor = nArmor != 0 ? 1 : 0;
    p_rOut = M;
    return true;
}

// The value written back for a path read with the folder prefixed.
std::string Relative(const char* p_szPath, const char* p_szFolder)
{
    // The slash test keeps a folder from matching a longer name: with "Data/Bob", "Data/Bob/a.x"
    // becomes "a.x" but "Data/Bobby/a.x" stays whole. An empty folder strips the leading slash
    // that reading with an empty folder adds.
    const size_t n = std::strlen(p_szFolder);
    if (std::strncmp(p_szPath, p_szFolder, n) == 0 && p_szPath[n] == '/')
        return p_szPath + n + 1;
    return p_szPath;
}

} // namespace

// Not a success flag: a missing file or player attribute fails with an empty report, while a bad
// finish move leaves a report although the load returns true.
const std::string& SPersoInfo::LastReport()
{
    return g_sLastReport;
}

// Assigning a fresh record restores the member defaults, including the two counts at 0 and
// m_bHasFinishMoves at false.
void SPersoInfo::Clear()
{
    *this = SPersoInfo();
}

bool SPersoInfo::Load(const char* p_szFolder, const char* p_szFileName)
{
    // Done before anything can fail, so a missing file leaves an empty record rather than the
    // previous character's. The arguments must therefore not point into this record.
    Clear();
    g_sLastReport.clear();
    const std::string sFolder = p_szFolder != nullptr ? p_szFolder : "";
    const std::string sName = sFolder + "/" + (p_szFileName != nullptr ? p_szFileName : "");
    std::string sPath;
    ResolveCompiledPath(sPath, sName.c_str());
    // Read through the engine's files, as the data folder and its cache resolve them.
    SarvelEngine::CFile File;
    if (!File.OpenIfPresent(sPath.c_str(), SarvelEngine::e_FileRead | SarvelEngine::e_FileBinary, false))
        return false;
    const uint32_t nSize = File.GetSize();
    // Tested before the buffer is allocated; a file of exactly 1048576 bytes still passes.
    if (nSize > kPersoInfoFileMax)
    {
        File.Close();
        return false;
    }
    std::string sText(nSize, '\0');
    const size_t nRead = nSize > 0 ? File.Read(sText.data(), nSize) : 0;
    // Closed before the count is checked, so a short read releases the file too.
    File.Close();
    if (nRead != nSize)
        return false;
    // The folder goes on as the caller gave it, so the record's paths keep that prefix; the
    // resolved path serves only for messages.
    return LoadFromText(sFolder.c_str(), sText, sPath.c_str());
}

bool SPersoInfo::LoadFromText(const char* p_szFolder, const std::string& p_sText,
                              const char* p_szPathForMessages)
{
    // Repeated for callers that come here directly: the loops below append at the counts, which
    // must start at 0.
    Clear();
    g_sLastReport.clear();
    const char* szFolder = p_szFolder != nullptr ? p_szFolder : "";
    const char* szPath = p_szPathForMessages != nullptr ? p_szPathForMessages : "";
    TiXmlDocument Document;
    Document.Parse(p_sText.c_str());
    if (Document.Error())
        return false;
    const TiXmlElement* pRoot = Document.FirstChildElement("info_file");
    const TiXmlElement* pInfo = pRoot != nullptr ? pRoot->FirstChildElement("player_info") : nullptr;
    if (pInfo == nullptr)
        return false;

    // The player's attributes, in the file's order of reading; the first one
    // missing refuses the description.
    struct SText
    {
        const char* m_szName;
        char* m_pOut;
        size_t m_nSize;
        bool m_bPath;
    };
    // Each row points into this record. sizeof gives the full capacity because the members are
    // arrays: 256 for paths, 32 for the character's name, 64 for bones.
    const SText aTexts[] = {
        {"mesh_file", m_szMeshFile, sizeof(m_szMeshFile), true},
        {"anim_file", m_szAnimFile, sizeof(m_szAnimFile), true},
        {"char_name", m_szCharName, sizeof(m_szCharName), false},
        {"mover_mesh_file", m_szMoverMeshFile, sizeof(m_szMoverMeshFile), true},
        {"mover_anim_mesh_file", m_szMoverAnimFile, sizeof(m_szMoverAnimFile), true},
        {"bone_spine_name", m_szBoneSpine, sizeof(m_szBoneSpine), false},
        {"bone_right_shoulder_name", m_szBoneRightShoulder, sizeof(m_szBoneRightShoulder), false},
        {"bone_left_leg_name", m_szBoneLeftLeg, sizeof(m_szBoneLeftLeg), false},
        {"bone_right_leg_name", m_szBoneRightLeg, sizeof(m_szBoneRightLeg), false},
        {"bone_left_hand_props_name", m_szBoneLeftHandProps, sizeof(m_szBoneLeftHandProps), false},
        {"bone_right_hand_props_name", m_szBoneRightHandProps, sizeof(m_szBoneRightHandProps), false},
        {"bone_aim_name", m_szBoneAim, sizeof(m_szBoneAim), false},
        {"bone_left_rope_name", m_szBoneLeftRope, sizeof(m_szBoneLeftRope), false},
        {"bone_right_rope_name", m_szBoneRightRope, sizeof(m_szBoneRightRope), false},
    };
    for (const SText& T : aTexts)
    {
        const char* szValue = pInfo->Attribute(T.m_szName);
        // Only absence is refused; an attribute present with an empty value is accepted.
        if (szValue == nullptr)
            return false;
        // A path passes the folder first and its value second, so "Data/Bob" and "bob.mesh" give
        // "Data/Bob/bob.mesh". A plain text passes null as second part and is copied alone.
        FitText(T.m_pOut, T.m_nSize, T.m_bPath ? szFolder : szValue, T.m_bPath ? szValue : nullptr);
    }
    // Statistics are one byte each; 0 would divide the aim time and values
    // beyond a byte would wrap, so only 1..255 are accepted.
    static const char* const k_apszStats[kPersoStatCount] = {"stat_health", "stat_rush", "stat_aim",
                                                             "stat_strength"};
    // The index is also the slot in m_anStats, so the names must stay in the order of EPersoStat,
    // by which WriteText reads them.
    for (int32_t i = 0; i < kPersoStatCount; ++i)
    {
        int32_t nValue = 0;
        if (!ReadInt(*pInfo, k_apszStats[i], &nValue))
            return false;
        if (nValue < 1 || nValue > 255)
        {
            // This goes to the log only; LastReport stays empty.
            LogPrint("file %s, %s %d hors de 1..255\n", szPath, k_apszStats[i], int(nValue));
            return false;
        }
        m_anStats[i] = uint8_t(nValue);
    }

    // Elements beyond the fourth are ignored without an error, whereas one lacking an attribute
    // among those read fails the whole load.
    for (const TiXmlElement* pAlt = pInfo->FirstChildElement("texture_alternative");
         pAlt != nullptr && m_nTextureAlternativeCount < kPersoTextureAlternativeMax;
         pAlt = pAlt->NextSiblingElement("texture_alternative"))
    {
        const char* szSource = pAlt->Attribute("source");
        const char* szNew = pAlt->Attribute("new_file");
        if (szSource == nullptr || szNew == nullptr)
            return false;
        CopyText(m_aszTextureSource[m_nTextureAlternativeCount], szSource);
        CopyPath(m_aszTextureNewFile[m_nTextureAlternativeCount], szFolder, szNew);
        ++m_nTextureAlternativeCount;
    }

    // The block is a sibling of player_info and is optional: without it the load succeeds and
    // m_bHasFinishMoves stays false.
    const TiXmlElement* pFinish = pRoot->FirstChildElement("finish_moves_infos");
    if (pFinish == nullptr)
        return true;
    struct SFile
    {
        const char* m_szName;
        char* m_pOut;
        const char* m_szMessage;
    };
    const SFile aFiles[] = {
        {"perso_finish_anims_file", m_szPersoFinishAnimFile, "file %s, perso_finish_anims_file manquant"},
        {"perso_finish_mover_anims_file", m_szPersoFinishMoverAnimFile,
         "file %s, perso_finish_mover_anims_file manquant"},
        {"zombieA_finish_anims_file", m_aszZombieFinishAnimFile[0],
         "file %s, zombieA_finish_anims_file manquant"},
        {"zombieB_finish_anims_file", m_aszZombieFinishAnimFile[1],
         "file %s, zombieB_finish_anims_file manquant"},
        {"zombieC_finish_anims_file", m_aszZombieFinishAnimFile[2],
         "file %s, zombieC_finish_anims_file manquant"},
        {"zombie_finish_mover_anims_file", m_szZombieFinishMoverAnimFile,
         "file %s, zombie_finish_mover_anims_file manquant"},
    };
    for (const SFile& F : aFiles)
    {
        const char* szValue = pFinish->Attribute(F.m_szName);
        if (szValue == nullptr)
        {
            Report(F.m_szMessage, szPath);
            return false;
        }
        // The size is passed by hand because m_pOut is a bare pointer; each target in the table
        // must be a kPersoInfoPathSize array.
        FitText(F.m_pOut, kPersoInfoPathSize, szFolder, szValue);
    }
    // Set only once all six files are known, since WriteText uses it to decide whether to write
    // the block.
    m_bHasFinishMoves = true;
    int32_t nIndex = 0;
    for (const TiXmlElement* pMove = pFinish->FirstChildElement("finish");
         pMove != nullptr && m_nFinishMoveCount < kPersoFinishMoveMax;
         pMove = pMove->NextSiblingElement("finish"), ++nIndex)
    {
        if (!ReadFinishMove(*pMove, m_aFinishMoves[m_nFinishMoveCount]))
        {
            // The number counts from 0. If the third move is bad, 2 is reported, the two moves
            // before it are kept, later ones are not read, and the load still returns true.
            Report("file %s, pb Info Finish Anim num %d", szPath, nIndex);
            break;
        }
        ++m_nFinishMoveCount;
    }
    return true;
}

std::string SPersoInfo::WriteText(const char* p_szFolder) const
{
    const char* szFolder = p_szFolder != nullptr ? p_szFolder : "";
    TiXmlDocument Document;
    // LinkEndChild hands the node to the tree, which deletes it with the document; that is why no
    // new here has a matching delete.
    Document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* pRoot = new TiXmlElement("info_file");
    Document.LinkEndChild(pRoot);
    auto* pInfo = new TiXmlElement("player_info");
    pRoot->LinkEndChild(pInfo);
    pInfo->SetAttribute("char_name", m_szCharName);
    pInfo->SetAttribute("mesh_file", Relative(m_szMeshFile, szFolder));
    pInfo->SetAttribute("anim_file", Relative(m_szAnimFile, szFolder));
    pInfo->SetAttribute("mover_mesh_file", Relative(m_szMoverMeshFile, szFolder));
    pInfo->SetAttribute("mover_anim_mesh_file", Relative(m_szMoverAnimFile, szFolder));
    pInfo->SetAttribute("bone_spine_name", m_szBoneSpine);
    pInfo->SetAttribute("bone_right_shoulder_name", m_szBoneRightShoulder);
    pInfo->SetAttribute("bone_left_leg_name", m_szBoneLeftLeg);
    pInfo->SetAttribute("bone_right_leg_name", m_szBoneRightLeg);
    pInfo->SetAttribute("bone_aim_name", m_szBoneAim);
    pInfo->SetAttribute("bone_left_hand_props_name", m_szBoneLeftHandProps);
    pInfo->SetAttribute("bone_right_hand_props_name", m_szBoneRightHandProps);
    pInfo->SetAttribute("bone_left_rope_name", m_szBoneLeftRope);
    pInfo->SetAttribute("bone_right_rope_name", m_szBoneRightRope);
    // A cleared record holds 0 here, and LoadFromText would refuse the text written from it.
    pInfo->SetAttribute("stat_health", m_anStats[e_PersoStatHealth]);
    pInfo->SetAttribute("stat_rush", m_anStats[e_PersoStatRush]);
    pInfo->SetAttribute("stat_aim", m_anStats[e_PersoStatAim]);
    pInfo->SetAttribute("stat_strength", m_anStats[e_PersoStatStrength]);
    // The count is a public member, so the second test keeps the index inside the arrays whatever
    // it holds; the finish moves get the same test.
    for (int32_t i = 0; i < m_nTextureAlternativeCount && i < kPersoTextureAlternativeMax; ++i)
    {
        auto* pAlt = new TiXmlElement("texture_alternative");
        pAlt->SetAttribute("source", m_aszTextureSource[i]);
        pAlt->SetAttribute("new_file", Relative(m_aszTextureNewFile[i], szFolder));
        pInfo->LinkEndChild(pAlt);
    }
    if (m_bHasFinishMoves)
    {
        auto* pFinish = new TiXmlElement("finish_moves_infos");
        pRoot->LinkEndChild(pFinish);
        pFinish->SetAttribute("perso_finish_anims_file", Relative(m_szPersoFinishAnimFile, szFolder));
        pFinish->SetAttribute("perso_finish_mover_anims_file",
                              Relative(m_szPersoFinishMoverAnimFile, szFolder));
        pFinish->SetAttribute("zombieA_finish_anims_file", Relative(m_aszZombieFinishAnimFile[0], szFolder));
        pFinish->SetAttribute("zombieB_finish_anims_file", Relative(m_aszZombieFinishAnimFile[1], szFolder));
        pFinish->SetAttribute("zombieC_finish_anims_file", Relative(m_aszZombieFinishAnimFile[2], szFolder));
        pFinish->SetAttribute("zombie_finish_mover_anims_file",
                              Relative(m_szZombieFinishMoverAnimFile, szFolder));
        for (int32_t i = 0; i < m_nFinishMoveCount && i < kPersoFinishMoveMax; ++i)
        {
            const SPersoFinishMove& M = m_aFinishMoves[i];
            auto* pMove = new TiXmlElement("finish");
            char szNumber[64];
            auto SetFloat = [&](const char* p_szName, float p_fValue)
            {
                // Nine significant digits are enough to read the same 32-bit float back: 0.1f is
                // written as 0.100000001. The buffer can be reused at once because the attribute
                // keeps its own copy.
                std::snprintf(szNumber, sizeof(szNumber), "%.9g", double(p_fValue));
                pMove->SetAttribute(p_szName, szNumber);
            };
            pMove->SetAttribute("anim", M.m_nAnim);
            pMove->SetAttribute("mover_anim", M.m_nMoverAnim);
            pMove->SetAttribute("zombie_anim", M.m_nZombieAnim);
            pMove->SetAttribute("zombie_mover_anim", M.m_nZombieMoverAnim);
            SetFloat("dist_min", M.m_fDistMin);
            SetFloat("dist_max", M.m_fDistMax);
            SetFloat("start_interpol_dist", M.m_fStartInterpolDist);
            SetFloat("end_interpol_dist", M.m_fEndInterpolDist);
            SetFloat("interpol_time", M.m_fInterpolTime);
            pMove->SetAttribute("zombie_hit_anim", M.m_nZombieHitAnim);
            SetFloat("zombie_hitanim_start_time", M.m_fZombieHitAnimStartTime);
            SetFloat("zombie_hitanim_end_time", M.m_fZombieHitAnimEndTime);
            // A value outside 0..3 is written as FRONT, which keeps the index inside the table and
            // the word readable by ReadKeyword. Likewise, a weapon other than e_FinishSword
            // becomes STAFF.
            pMove->SetAttribute("zombie_orientation",
                                k_apszOrientations[M.m_nZombieOrientation >= 0 && M.m_nZombieOrientation < 4
                                                       ? M.m_nZombieOrientation
                                                       : 0]);
            pMove->SetAttribute("weapon", k_apszWeapons[M.m_nWeapon == e_FinishSword ? 1 : 0]);
            pMove->SetAttribute("work_on_Helmet", M.m_bWorkOnHelmet != 0 ? 1 : 0);
            pMove->SetAttribute("work_on_armor", M.m_bWorkOnArmor != 0 ? 1 : 0);
            pFinish->LinkEndChild(pMove);
        }
    }
    TiXmlPrinter Printer;
    Printer.SetIndent("  ");
    Document.Accept(&Printer);
    // The text belongs to the printer; the returned string copies it before the printer is
    // destroyed.
    return Printer.CStr();
}

float ComputeStatMultiplier(const SPersoInfo& p_rInfo, int32_t p_nStat, int32_t p_nLevel)
{
    // An unknown statistic gives the neutral factor instead of reading outside the array.
    if (p_nStat < 0 || p_nStat >= kPersoStatCount)
        return 1.0f;
    int32_t nBonus = 0;
    // At level 12, levels 1 to 10 add 20 and level 11 adds 1, so a stat of 50 gives 71 / 70, about
    // 1.014. The bonus stops growing at 24, reached at level 15; level 1 or below adds nothing.
    for (int32_t nLevel = 1; nLevel < p_nLevel && nLevel < 15; ++nLevel)
        nBonus += nLevel <= 10 ? 2 : 1;
    return float(int32_t(p_rInfo.m_anStats[p_nStat]) + nBonus) / 70.0f;
}
