// The headless inventory driver: scripted steps on one inventory with the
// catalogue and recipes of a data folder, the grid printed after each step.
#pragma once

#include <string>

// Loads the data folder's text data files, runs the steps and returns what
// was printed; false (with the reason in p_pOut) when the data do not load or
// lack an item the steps use.
bool RunInventoryDemo(const char* p_pszDataRoot, std::string* p_pOut);
