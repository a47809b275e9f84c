// Recipes of "GeneralReceipes2.dat": two ingredients (items or environment
// tokens) give one or two items.
#pragma once

#include <cstddef>
#include <cstdint>

// Environment tokens; values from 100000 up are never item indices.
enum ERecipeToken : int32_t
{
    e_RecipeToken_Fire = 100000,
    e_RecipeToken_Water = 100001,
    e_RecipeToken_Gasoline = 100002,
    e_RecipeToken_Electricity = 100003,
    e_RecipeToken_Repair = 100004,
    e_RecipeToken_Use = 100005,
    e_RecipeToken_NoSource = 100006,
};

// 16 bytes: ingredients A and B, results C and D (-1 none).
struct SRecipe
{
    int32_t m_nA = -1;
    int32_t m_nB = -1;
    int32_t m_nC = -1;
    int32_t m_nD = -1;
};

// The token value of a whole word ("FIRE", "WATER", "GASOLINE",
// "ELECTRICITY", "REPAIR", "USE"), or -1.
int32_t RecipeTokenOf(const char* p_pszWord);
// The token word of a value, or null.
const char* RecipeTokenWord(int32_t p_nToken);

class CRecipeBook
{
public:
    static constexpr int k_nMaxRecipes = 1024;
    static constexpr int k_nMaxLine = 511;
    static constexpr size_t k_nChunkSize = 0x40000;
    static constexpr const char* k_pszFileName = "GeneralReceipes2.dat";

    // Registers itself as the global recipe book and reads the data root's
    // "GeneralReceipes2.dat" (the item catalogue must exist).
    CRecipeBook();
    ~CRecipeBook();
    CRecipeBook(const CRecipeBook&) = delete;
    CRecipeBook& operator=(const CRecipeBook&) = delete;

    void Load();
    void ParseRecipe(const char* p_pszLine);

    // The first recipe of ingredients a and b in either order, or null.
    const SRecipe* Find(int32_t p_nA, int32_t p_nB) const;
    // The first recipe giving the item (and, with the flag, no second
    // result), or null.
    const SRecipe* FindByResult(int32_t p_nItem, bool p_bOnlyWithoutSecond) const;

    int GetCount() const { return m_nCount; }
    const SRecipe* GetRecipe(int p_nIndex) const;
    bool IsDataCheckPassed() const { return m_bDataCheck; }

private:
    SRecipe m_aRecipes[k_nMaxRecipes];
    int m_nCount = 0;
    bool m_bDataCheck = true;
};

extern CRecipeBook* g_pRecipeBook;
