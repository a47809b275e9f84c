// libFuzzer target over the subtitle reader: any bytes are read as a
// subtitle file against a small name table; the cue table must stay in
// bounds and every cue read must follow the reader's rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/subtitle_player.h"

namespace
{
int32_t FindName(const char* p_szName)
{
    static const char* const k_apNames[] = {"T_ONE", "T_TWO", "T_THREE"};
    for (int32_t i = 0; i < 3; ++i)
        if (std::strcmp(p_szName, k_apNames[i]) == 0)
            return 0x20100 + i;
    return -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    SSubtitleCue aCues[CSubtitlePlayer::k_nMaxCues];
    int32_t nCount = -1;
    std::string sMessage;
    const bool bOk = ParseSubtitleText(reinterpret_cast<const char*>(p_pData), p_nSize, FindName, aCues,
                                       CSubtitlePlayer::k_nMaxCues, nCount, sMessage);
    if (nCount < 0 || nCount > CSubtitlePlayer::k_nMaxCues || bOk != sMessage.empty())
        std::abort();
    for (int32_t i = 0; i < nCount; ++i)
    {
        if (!(aCues[i].m_fEnd > aCues[i].m_fStart))
            std::abort();
        if (i > 0 && aCues[i].m_fStart < aCues[i - 1].m_fEnd)
            std::abort();
    }
    return 0;
}
