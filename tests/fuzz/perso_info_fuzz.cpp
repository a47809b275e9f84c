// libFuzzer target: character descriptions ("Info.xml") from arbitrary text.
// Every text field stays terminated within its size, counts stay within
// their tables, and an accepted description written back reads as the same
// record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "game/player/perso_info.h"

namespace
{
template <size_t N> void CheckTerminated(const char (&p_rText)[N])
{
    if (std::memchr(p_rText, '\0', N) == nullptr)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    const std::string sText(reinterpret_cast<const char*>(p_pData), p_nSize);
    auto pInfo = std::make_unique<SPersoInfo>();
    const bool bOk = pInfo->LoadFromText("dlc/characters/fuzz", sText, "fuzz/Info.xml");
    CheckTerminated(pInfo->m_szCharName);
    CheckTerminated(pInfo->m_szMeshFile);
    CheckTerminated(pInfo->m_szBoneSpine);
    for (const auto& Source : pInfo->m_aszTextureSource)
        CheckTerminated(Source);
    if (pInfo->m_nTextureAlternativeCount < 0 ||
        pInfo->m_nTextureAlternativeCount > kPersoTextureAlternativeMax || pInfo->m_nFinishMoveCount < 0 ||
        pInfo->m_nFinishMoveCount > kPersoFinishMoveMax)
        __builtin_trap();
    if (!bOk)
        return 0;
    for (int32_t i = 0; i < kPersoStatCount; ++i)
        if (pInfo->m_anStats[i] == 0)
            __builtin_trap();
    const std::string sWritten = pInfo->WriteText("dlc/characters/fuzz");
    auto pAgain = std::make_unique<SPersoInfo>();
    if (!pAgain->LoadFromText("dlc/characters/fuzz", sWritten, "fuzz/Info.xml"))
        __builtin_trap();
    if (pAgain->WriteText("dlc/characters/fuzz") != sWritten)
        __builtin_trap();
    return 0;
}
