/*
 * Walks a byte run by its length words to check that it splits into whole frames, comparing with
 * the bytes left; checksums are not compared.
 */
#include "network/network_frame.h"

namespace Network {

bool IsWholeFrameRun(const uint8_t* p_pBytes, size_t p_nSize)
{
    size_t nPos = 0;
    while (nPos < p_nSize) {
        if (p_nSize - nPos < kFrameHeaderBytes) return false;
        const uint32_t nLength = ReadLE32(p_pBytes + nPos);
        if (nLength > kMaxFrameLength) return false;
        if (p_nSize - nPos - kFrameHeaderBytes < nLength) return false;
        nPos += kFrameHeaderBytes + nLength;
    }
    return true;
}

}  // namespace Network
