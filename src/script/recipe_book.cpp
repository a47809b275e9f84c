/*
 * Turns recipe lines into fixed records of item indices and tokens, then answers lookups over
 * them. Load reads the file in chunks through a line reader, whose callback hands each line to
 * ParseRecipe; that resolves the words through the global item catalogue, so the catalogue has to
 * be filled first. Accepted records keep file order, and the searches scan from the start, so an
 * earlier recipe hides a later one with the same key.
 */
#include "script/recipe_book.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/engine/sarvel_file.h"
#include "script/data_file_digests.h"
#include "script/data_text_reader.h"
#include "script/object_descriptor_manager.h"

CRecipeBook* g_pRecipeBook = nullptr;

namespace
{

struct STokenWord
{
    const char* m_pszWord;
    int32_t m_nToken;
};

// Searched in both directions. e_RecipeToken_NoSource has no entry, so 100006 gives null from
// RecipeTokenWord and no word in a file can name it.
const STokenWord k_aRecipeTokens[] = {
    {"FIRE", e_RecipeToken_Fire},         {"WATER", e_RecipeToken_Water},   {"GASOLINE", e_RecipeToken_Gasoline},
    {"ELECTRICITY", e_RecipeToken_Electricity}, {"REPAIR", e_RecipeToken_Repair}, {"USE", e_RecipeToken_Use},
};

int32_t LookUpItem(const char* p_pszWord)
{
    // An sscanf slot left empty also ends here as -1, without a catalogue search.
    if (std::strlen(p_pszWord) < 4 || g_pObjectDescriptorManager == nullptr)
        return -1;
    return g_pObjectDescriptorManager->FindByName(p_pszWord);
}

std::string WordOf(int32_t p_nValue)
{
    // Tokens come first; a value that is neither token nor catalogue index, such as -1, is written
    // as its number.
    if (const char* pszToken = RecipeTokenWord(p_nValue))
        return pszToken;
    if (g_pObjectDescriptorManager != nullptr)
    {
        if (const SObjectDescriptor* pItem = g_pObjectDescriptorManager->GetDescriptor(p_nValue))
            return pItem->GetName() != nullptr ? pItem->GetName() : "";
    }
    return std::to_string(p_nValue);
}

}  // namespace

int32_t RecipeTokenOf(const char* p_pszWord)
{
    if (p_pszWord == nullptr)
        return -1;
    for (const STokenWord& oToken : k_aRecipeTokens)
    {
        if (std::strcmp(oToken.m_pszWord, p_pszWord) == 0)
            return oToken.m_nToken;
    }
    return -1;
}

const char* RecipeTokenWord(int32_t p_nToken)
{
    for (const STokenWord& oToken : k_aRecipeTokens)
    {
        if (oToken.m_nToken == p_nToken)
            return oToken.m_pszWord;
    }
    return nullptr;
}

CRecipeBook::CRecipeBook()
{
    g_pRecipeBook = this;
    Load();
}

CRecipeBook::~CRecipeBook()
{
    // A book created later may have taken over the pointer, which then has to stay.
    if (g_pRecipeBook == this)
        g_pRecipeBook = nullptr;
}

void CRecipeBook::Load()
{
    const std::string oPath = DataRootFilePath(k_pszFileName);
    // The result is only recorded; a failed check does not stop the load.
    m_bDataCheck = CheckDataFileDigest(e_DataFile_Receipes, oPath.c_str());

    SarvelEngine::CFile oFile(oPath.c_str(), 9, false);
    if (!oFile.IsOpen())
    {
        DataFileReport("Can't open file : %s", oPath.c_str());
        return;
    }

    CDataTextReader oReader(k_nMaxLine, false, [this](char* p_pszLine, int, int) { ParseRecipe(p_pszLine); });
    oReader.FeedAll([&](char* p_pBuffer, size_t p_nSize) { return oFile.Read(p_pBuffer, p_nSize); }, k_nChunkSize);
    oReader.Finish(true);
    ReportForeignEncoding(oReader, oPath.c_str());
    oFile.Close();
    if (oReader.HasStopped())
        DataFileReport("%s : line %d longer than %d characters, the rest of the file is ignored", oPath.c_str(),
                       oReader.GetStopLine(), k_nMaxLine);

    DataFileLog("\n --- Recettes:\n");
    for (int i = 0; i < m_nCount; ++i)
    {
        const SRecipe& oRecipe = m_aRecipes[i];
        if (oRecipe.m_nD == -1)
            DataFileLog("%s + %s = %s\n", WordOf(oRecipe.m_nA).c_str(), WordOf(oRecipe.m_nB).c_str(),
                        WordOf(oRecipe.m_nC).c_str());
        else
            DataFileLog("%s + %s = %s + %s\n", WordOf(oRecipe.m_nA).c_str(), WordOf(oRecipe.m_nB).c_str(),
                        WordOf(oRecipe.m_nC).c_str(), WordOf(oRecipe.m_nD).c_str());
    }
    DataFileLog("\n");
}

void CRecipeBook::ParseRecipe(const char* p_pszLine)
{
    if (p_pszLine == nullptr)
        return;
    // Each buffer holds 511 characters and the terminator, matching the %511s widths below, so
    // change both together. Zero filling leaves missing words empty.
    char aacWords[4][k_nMaxLine + 1] = {};
    // Word reads are bounded by the line length limit.
    const int nWords =
        std::sscanf(p_pszLine, "%511s + %511s = %511s + %511s", aacWords[0], aacWords[1], aacWords[2], aacWords[3]);

    SRecipe oRecipe;
    int32_t* apnFields[4] = {&oRecipe.m_nA, &oRecipe.m_nB, &oRecipe.m_nC, &oRecipe.m_nD};
    for (int i = 0; i < 4; ++i)
        *apnFields[i] = LookUpItem(aacWords[i]);
    // Item names win over token words. Results get no such second try, so a token is valid only as
    // an ingredient.
    if (oRecipe.m_nA == -1)
        oRecipe.m_nA = RecipeTokenOf(aacWords[0]);
    if (oRecipe.m_nB == -1)
        oRecipe.m_nB = RecipeTokenOf(aacWords[1]);

    if (oRecipe.m_nA == -1 && oRecipe.m_nB == -1)
    {
        // Blank and comment lines are skipped; a line in the recipe form whose
        // two ingredients are both unknown is a mistake worth a word.
        if (nWords >= 3)
            DataFileReport("recette ignoree, ingredients inconnus : %s", p_pszLine);
        // "A+B=C": the words run together, a recipe written without its spaces.
        else if (std::strpbrk(aacWords[0], "+=") != nullptr && aacWords[0][0] != '#' && aacWords[0][0] != '/')
            DataFileReport("recette ignoree, ecrire \"A + B = C\" avec les espaces : %s", p_pszLine);
        return;
    }
    // Only m_nD may still be -1 here: it marks a recipe with one result.
    if (oRecipe.m_nA != -1 && oRecipe.m_nB != -1 && oRecipe.m_nC != -1)
    {
        // Indices 0 to 1023 fill up; the next recipe is dropped and the stored ones stay.
        if (m_nCount >= k_nMaxRecipes)
        {
            DataFileReport("Trop de recettes, limite = %d, recette ignoree : %s", k_nMaxRecipes, p_pszLine);
            return;
        }
        m_aRecipes[m_nCount++] = oRecipe;
        return;
    }
    // Reached when just one ingredient is known, or when both are known but the first result is
    // not.
    DataFileFatal("recette invalide : %s\n, verifier qu'elle est bien sous la forme \"A + B = C (+ D)\" (avec les "
                  "espaces)",
                  p_pszLine);
}

const SRecipe* CRecipeBook::Find(int32_t p_nA, int32_t p_nB) const
{
    for (int i = 0; i < m_nCount; ++i)
    {
        const SRecipe& oRecipe = m_aRecipes[i];
        // Ingredients have no order: a record of 5 and 9 answers both (5, 9) and (9, 5).
        if ((oRecipe.m_nA == p_nA && oRecipe.m_nB == p_nB) || (oRecipe.m_nA == p_nB && oRecipe.m_nB == p_nA))
            return &oRecipe;
    }
    return nullptr;
}

const SRecipe* CRecipeBook::FindByResult(int32_t p_nItem, bool p_bOnlyWithoutSecond) const
{
    for (int i = 0; i < m_nCount; ++i)
    {
        const SRecipe& oRecipe = m_aRecipes[i];
        // Stored records have a first result, so asking for -1 finds nothing.
        if (oRecipe.m_nC == p_nItem && (!p_bOnlyWithoutSecond || oRecipe.m_nD == -1))
            return &oRecipe;
    }
    return nullptr;
}

const SRecipe* CRecipeBook::GetRecipe(int p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= m_nCount)
        return nullptr;
    return &m_aRecipes[p_nIndex];
}
