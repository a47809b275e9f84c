// A small item catalogue for the fuzz targets whose readers check items
// against it: the text files are written to a fresh temporary folder made
// the data root, and loaded. The folder is removed when the run exits.
#pragma once

// p_szFolderPrefix names the folder ("/tmp/<prefix>-XXXXXX"); p_szItems is
// the text of "ItemVars2.dat", whose icons and texts may use ICON_A and TXT_A.
// The run aborts when the folder cannot be made or the catalogue does not
// hold p_nExpectedItems items.
void LoadFuzzCatalogue(const char* p_szFolderPrefix, const char* p_szItems, int p_nExpectedItems);

// The inventory targets' catalogue: a gun, its ammunition and a quick-use lamp.
extern const char kFuzzInventoryCatalogue[];
