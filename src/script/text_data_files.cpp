/*
 * Loads the text data in its required order and tears it down in reverse, skipping the global
 * tables that already exist.
 */
#include "script/text_data_files.h"

#include <memory>

#include "script/define_table.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"

namespace
{

// Set only when LoadProgramDefineTable had to create the table; one supplied from elsewhere is
// used but never owned here.
std::unique_ptr<CDefineTable> g_pOwnedDefineTable;

}  // namespace

CDefineTable* LoadProgramDefineTable(const char* p_pszPath)
{
    if (g_pDefineTable == nullptr)
    {
        g_pOwnedDefineTable = std::make_unique<CDefineTable>();
        g_pDefineTable = g_pOwnedDefineTable.get();
    }
    g_pDefineTable->Load(p_pszPath, "");
    return g_pDefineTable;
}

void LoadTextDataFiles(void (*p_pfnAfterTuningVariables)())
{
    LoadGeneralVars(k_pszGeneralVarsFileName);
    if (p_pfnAfterTuningVariables != nullptr)
        p_pfnAfterTuningVariables();
    LoadProgramDefineTable();
    // The pointer is not kept here: the object is reached, and later deleted, through its global.
    if (g_pObjectDescriptorManager == nullptr)
        new CObjectDescriptorManager();
    if (g_pRecipeBook == nullptr)
        new CRecipeBook();
}

void ReleaseTextDataFiles()
{
    delete g_pRecipeBook;
    delete g_pObjectDescriptorManager;
    // Clears the global only if it points to the owned table, before that table is destroyed, so
    // it never dangles.
    if (g_pOwnedDefineTable && g_pDefineTable == g_pOwnedDefineTable.get())
        g_pDefineTable = nullptr;
    g_pOwnedDefineTable.reset();
    ResetGeneralVars();
}
