/*
 * Writes recipe files, builds a book from each and checks the stored recipes, the lookups, the log
 * and the reports. Setup goes in a fixed order: define table, item file, item catalogue, and only
 * then a book, because its constructor reads the file and turns item names into catalogue indexes.
 * Words such as FIRE become tokens from 100000 up, which share the same fields as the indexes. A
 * line with no known ingredient is skipped, with a report in some cases, while a faulty recipe
 * with a known one ends the process with exit code 1.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/define_table.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"
#include "support/data_file_writer.h"

namespace
{

using DataFileTest::CDataReportCapture;
using DataFileTest::ItemRecordText;
using DataFileTest::SItemRecord;
using DataFileTest::WriteDataFile;

class RecipeBookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(WriteDataFile(m_Scope, "Layer1/Common.H", DataFileTest::TestDefineHeader()));
        ASSERT_TRUE(m_Defines.Load("/Layer1/Common.H", ""));
        m_pPreviousDefines = g_pDefineTable;
        g_pDefineTable = &m_Defines;
        std::string sItems;
        for (const char* pszName : {"FRESH_MEAT", "COOKED_MEAT", "AMMO_BOW_STD", "AMMO_BOW_FIRE", "JERRYCAN_EMPTY",
                                    "JERRYCAN_FULL_GASOLINE", "BOTTLE_WATER", "BOTTLE_EMPTY"})
        {
            SItemRecord oItem;
            oItem.m_sName = pszName;
            sItems += ItemRecordText(oItem);
        }
        ASSERT_TRUE(WriteDataFile(m_Scope, "ItemVars2.dat", sItems));
        m_pCatalogue = std::make_unique<CObjectDescriptorManager>();
        // Stops here if an item is missing, since recipes naming it would otherwise end the whole
        // test program.
        ASSERT_EQ(m_pCatalogue->GetCount(), 8);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the catalogue goes while the define table it was built with is
        // still in place.
        m_pCatalogue.reset();
        g_pDefineTable = m_pPreviousDefines;
    }

    // Gives -1 for an unknown name, the same value that marks an absent second result in a recipe.
    int Item(const char* p_pszName) const { return m_pCatalogue->FindByName(p_pszName); }
    void Write(const std::string& p_sText) { ASSERT_TRUE(WriteDataFile(m_Scope, "GeneralReceipes2.dat", p_sText)); }

    FilesTest::CFolderScope m_Scope;
    CDefineTable m_Defines;
    CDefineTable* m_pPreviousDefines = nullptr;
    std::unique_ptr<CObjectDescriptorManager> m_pCatalogue;
};

TEST_F(RecipeBookTest, TokensOfWords)
{
    // Only the exact word in capitals counts: "fire" and "FIRES" both give -1.
    const struct
    {
        const char* m_pszWord;
        int32_t m_nToken;
    } aCases[] = {{"FIRE", 100000}, {"WATER", 100001}, {"GASOLINE", 100002}, {"ELECTRICITY", 100003},
                  {"REPAIR", 100004}, {"USE", 100005}, {"fire", -1}, {"FIRES", -1}, {"", -1}};
    for (const auto& oCase : aCases)
        EXPECT_EQ(RecipeTokenOf(oCase.m_pszWord), oCase.m_nToken) << oCase.m_pszWord;
}

TEST_F(RecipeBookTest, ReadsRecipesAndLogsTheBook)
{
    Write("# comment line\n"
          "\n"
          "FRESH_MEAT + FIRE = COOKED_MEAT\r\n"
          "AMMO_BOW_STD + JERRYCAN_FULL_GASOLINE = AMMO_BOW_FIRE + JERRYCAN_EMPTY\n"
          "BOTTLE_WATER + USE = BOTTLE_EMPTY\n"
          "JERRYCAN_EMPTY + GASOLINE = JERRYCAN_FULL_GASOLINE");  // last line without a line feed
    CDataReportCapture oCapture;
    CRecipeBook oBook;
    ASSERT_EQ(oBook.GetCount(), 4);
    EXPECT_EQ(g_pRecipeBook, &oBook);

    const SRecipe* pCook = oBook.GetRecipe(0);
    EXPECT_EQ(pCook->m_nA, Item("FRESH_MEAT"));
    EXPECT_EQ(pCook->m_nB, e_RecipeToken_Fire);
    EXPECT_EQ(pCook->m_nC, Item("COOKED_MEAT"));
    EXPECT_EQ(pCook->m_nD, -1);
    EXPECT_EQ(oBook.Find(Item("FRESH_MEAT"), 100000), pCook);
    // The order of the two ingredients does not matter; both calls return the same stored recipe.
    EXPECT_EQ(oBook.Find(100000, Item("FRESH_MEAT")), pCook);
    EXPECT_EQ(oBook.Find(100001, Item("FRESH_MEAT")), nullptr);

    const SRecipe* pArrows = oBook.Find(Item("JERRYCAN_FULL_GASOLINE"), Item("AMMO_BOW_STD"));
    ASSERT_NE(pArrows, nullptr);
    EXPECT_EQ(pArrows->m_nD, Item("JERRYCAN_EMPTY"));
    EXPECT_EQ(oBook.GetRecipe(3)->m_nB, e_RecipeToken_Gasoline);

    // The log holds one line per recipe in a uniform form: the comment, the blank line and the
    // carriage return are gone, and the last recipe has gained its line feed.
    EXPECT_EQ(oCapture.AllLog(),
              "\n --- Recettes:\n"
              "FRESH_MEAT + FIRE = COOKED_MEAT\n"
              "AMMO_BOW_STD + JERRYCAN_FULL_GASOLINE = AMMO_BOW_FIRE + JERRYCAN_EMPTY\n"
              "BOTTLE_WATER + USE = BOTTLE_EMPTY\n"
              "JERRYCAN_EMPTY + GASOLINE = JERRYCAN_FULL_GASOLINE\n"
              "\n");
    EXPECT_TRUE(oCapture.Reports().empty());
}

TEST_F(RecipeBookTest, FindByResultCanSkipRecipesWithASecondResult)
{
    Write("AMMO_BOW_STD + JERRYCAN_FULL_GASOLINE = AMMO_BOW_FIRE + JERRYCAN_EMPTY\n"
          "AMMO_BOW_STD + GASOLINE = AMMO_BOW_FIRE\n");
    CRecipeBook oBook;
    // Without the filter the first match wins, even though it also yields JERRYCAN_EMPTY. With it,
    // recipe 0 is passed over and recipe 1 is found.
    EXPECT_EQ(oBook.FindByResult(Item("AMMO_BOW_FIRE"), false), oBook.GetRecipe(0));
    EXPECT_EQ(oBook.FindByResult(Item("AMMO_BOW_FIRE"), true), oBook.GetRecipe(1));
    EXPECT_EQ(oBook.FindByResult(Item("COOKED_MEAT"), false), nullptr);
}

TEST_F(RecipeBookTest, LinesThatNameNoIngredientAreIgnored)
{
    // Without the spaces the line is one unknown word, said as such; a
    // comment's first word is no ingredient either.
    CDataReportCapture oCapture;
    Write("FRESH_MEAT+FIRE=COOKED_MEAT\n   \n// FRESH_MEAT + FIRE = COOKED_MEAT\n# written \"A + B = C\"\n");
    CRecipeBook oBook;
    EXPECT_EQ(oBook.GetCount(), 0);
    EXPECT_EQ(oCapture.CountReports("avec les espaces : FRESH_MEAT+FIRE=COOKED_MEAT"), 1);
    // The single report belongs to the first line, so the blank line and both comments stay
    // silent, even the one that quotes a recipe.
    EXPECT_EQ(oCapture.Reports().size(), 1u);
}

TEST_F(RecipeBookTest, RecipeFormWithTwoUnknownIngredientsAndOtherEncodingsAreReported)
{
    CDataReportCapture oCapture;
    // With both ingredients misspelt, the first line is only reported and skipped. One known
    // ingredient would make the same mistake fatal.
    Write("FRESH_MAET + FIER = COOKED_MEAT\n// FRESH_MEAT + FIRE = COOKED_MEAT\n\xEF\xBB\xBF\n");
    {
        CRecipeBook oBook;
        EXPECT_EQ(oBook.GetCount(), 0);
        EXPECT_EQ(oCapture.CountReports("ingredients inconnus : FRESH_MAET + FIER = COOKED_MEAT"), 1);
        EXPECT_EQ(oCapture.Reports().size(), 1u);
    }
    // A byte-order mark before the first recipe is not part of it.
    Write("\xEF\xBB\xBF" "FRESH_MEAT + FIRE = COOKED_MEAT\n");
    {
        CRecipeBook oBook;
        EXPECT_EQ(oBook.GetCount(), 1);
    }
    // UTF-16: reported rather than read as an empty book.
    const std::string sText = "FRESH_MEAT + FIRE = COOKED_MEAT\n";
    std::string sWide = "\xFF\xFE";
    for (char c : sText)
    {
        sWide += c;
        sWide += '\0';
    }
    Write(sWide);
    CRecipeBook oBook;
    EXPECT_EQ(oBook.GetCount(), 0);
    EXPECT_TRUE(oCapture.HasReport("NUL bytes"));
}

TEST_F(RecipeBookTest, InvalidRecipesExitWithCodeOneAfterTheirMessage)
{
    // Each line has at least one known ingredient, so it is taken for a recipe and must be
    // complete; FIRE in the last one counts as known.
    const struct
    {
        const char* m_pszLine;
    } aCases[] = {
        {"FRESH_MEAT = COOKED_MEAT"},           // one ingredient
        {"FRESH_MEAT"},                          // one word
        {"FRESH_MAET + FIRE = COOKED_MEAT"},     // misspelt first ingredient
        {"FRESH_MEAT + FIRE = COOKED_MAET"},     // unknown result
        {"FIRE + FRE = COOKED_MEAT"},            // a three-character word is never an item
    };
    for (const auto& oCase : aCases)
    {
        SCOPED_TRACE(oCase.m_pszLine);
        Write(std::string(oCase.m_pszLine) + "\n");
        // The plus signs and brackets are escaped because the text is a regular expression, and
        // ".*" covers whatever stands between the two fixed parts of the message.
        EXPECT_EXIT({ CRecipeBook oBook; }, ::testing::ExitedWithCode(1),
                    "recette invalide : .*verifier qu'elle est bien sous la forme \"A \\+ B = C \\(\\+ D\\)\" \\(avec les espaces\\)");
    }
}

TEST_F(RecipeBookTest, BookLimitRefusesRecipesPast1024)
{
    std::string sText;
    // 1027 identical lines: duplicates are stored like other recipes, and each of the last three
    // is refused with a report of its own.
    for (int i = 0; i < CRecipeBook::k_nMaxRecipes + 3; ++i)
        sText += "FRESH_MEAT + FIRE = COOKED_MEAT\n";
    Write(sText);
    CDataReportCapture oCapture;
    CRecipeBook oBook;
    EXPECT_EQ(oBook.GetCount(), 1024);
    EXPECT_EQ(oCapture.CountReports("Trop de recettes, limite = 1024"), 3);
}

TEST_F(RecipeBookTest, OverLongWordsAndLinesStayInBounds)
{
    CDataReportCapture oCapture;
    Write(std::string(510, 'A') + "\n" + "FRESH_MEAT + FIRE = COOKED_MEAT\n" + std::string(700, 'B') + "\n" +
          "BOTTLE_WATER + USE = BOTTLE_EMPTY\n");
    CRecipeBook oBook;
    EXPECT_EQ(oBook.GetCount(), 1);
    EXPECT_TRUE(oCapture.HasReport("line 3 longer than 511 characters"));
}

TEST_F(RecipeBookTest, MissingFileLeavesTheBookEmpty)
{
    CDataReportCapture oCapture;
    CRecipeBook oBook;
    EXPECT_EQ(oBook.GetCount(), 0);
    EXPECT_TRUE(oCapture.HasReport("Can't open file : /GeneralReceipes2.dat"));
    // As no file could be read, the data check counts as failed, but the program goes on with an
    // empty book.
    EXPECT_FALSE(oBook.IsDataCheckPassed());
}

} // namespace
