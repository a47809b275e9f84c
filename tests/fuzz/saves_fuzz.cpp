// libFuzzer target: the readers of saved files (options, character, bindings,
// game image; level saves through their size check). The first byte picks the
// reader. Whatever a reader accepts must write back to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/saves/save_records.h"

using namespace Saves;

// Takes the first byte modulo 5 as the reader, so 7 selects the controls, and gives it the
// remaining bytes. Refused input ends the run quietly; accepted input is written back and a
// mismatch traps. Options and characters are read a second time and their two written forms
// compared, while the other three compare only the written size with the input size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0)
        return 0;
    const uint8_t* pBody = p_pData + 1;
    const size_t nBody = p_nSize - 1;
    std::string sError;
    switch (p_pData[0] % 5)
    {
    case 0:
    {
        SSaveOptions sOptions;
        // Any result but a refusal goes on, yet the rewritten bytes must then read as
        // e_OptionsCurrent.
        if (ReadOptionsFile(pBody, nBody, sOptions, sError) != e_OptionsRefused)
        {
            const std::vector<uint8_t> a = WriteOptionsFile(sOptions);
            SSaveOptions sAgain;
            if (a.size() != kOptionsFileSize || ReadOptionsFile(a.data(), a.size(), sAgain, sError) != e_OptionsCurrent ||
                WriteOptionsFile(sAgain) != a)
                __builtin_trap();
        }
        break;
    }
    case 1:
    {
        auto p = std::make_unique<SPlayerRecord>();
        if (ReadCharacterFile(pBody, nBody, *p, sError))
        {
            // The comparison is between two written forms, not with the input, so a reader may
            // normalise what it accepts as long as the next pass changes nothing.
            const std::vector<uint8_t> a = WriteCharacterFile(*p);
            auto pAgain = std::make_unique<SPlayerRecord>();
            if (!ReadCharacterFile(a.data(), a.size(), *pAgain, sError) || WriteCharacterFile(*pAgain) != a)
                __builtin_trap();
        }
        break;
    }
    case 2:
    {
        SControlBindings s;
        if (ReadControlsFile(pBody, nBody, "/Controls.dat", s, sError) && WriteControlsFile(s).size() != nBody)
            __builtin_trap();
        break;
    }
    case 3:
    {
        auto p = std::make_unique<SGameSaveImage>();
        if (ReadGameSaveFile(pBody, nBody, *p, sError) && WriteGameSaveFile(*p).size() != nBody)
            __builtin_trap();
        break;
    }
    default:
    {
        auto p = std::make_unique<CLevelSaveRecord>();
        if (ReadLevelSaveFile(pBody, nBody, *p, sError) && WriteLevelSaveFile(*p).size() != nBody)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
