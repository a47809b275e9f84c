#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the glTF scene's animations as one animation store file, with the
// custom keys of the keys file (null: none). 0 on success.
int ExportAnimations(const char* p_szIn, const char* p_szOut, const char* p_szKeys);
// What an animation store file holds, for --dump; false when it is damaged.
bool DumpAnimStore(const std::vector<uint8_t>& p_aBytes, const char* p_szName, std::string& p_rOut);
