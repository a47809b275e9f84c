/*
 * Inflates a gzip stream step by step between buffers that the caller owns. Input and output are
 * set separately and Decompress advances both, so one output request can span many input chunks
 * and one chunk can serve several requests. The zlib state is created by the first Decompress that
 * has input and released as soon as the stream ends or fails. ReadDecompressedStream runs that
 * loop over a stored file.
 */
#include "platform/zun_decompression.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
voidpf HeapAlloc(voidpf, uInt p_nCount, uInt p_nSize)
{
    size_t nBytes = static_cast<size_t>(p_nCount) * static_cast<size_t>(p_nSize);
    // malloc(0) may return null, which zlib would take for a lack of memory.
    return std::malloc(nBytes ? nBytes : 1);
}

void HeapFree(voidpf, voidpf p_pBlock)
{
    std::free(p_pBlock);
}

const int kGzipWindowBits = 31; // 15 + 16: gzip wrapper only
} // namespace

CZunDecompression::CZunDecompression()
{
    std::memset(&m_Stream, 0, sizeof(m_Stream));
}

CZunDecompression::~CZunDecompression()
{
    // Still set only when the stream was dropped midway; Decompress releases one that ended or
    // failed.
    if (m_bInitialised)
    {
        // With both counts at zero the call touches neither buffer; the caller may have freed them
        // by now.
        m_Stream.avail_in = 0;
        m_Stream.avail_out = 0;
        inflate(&m_Stream, Z_FINISH);
        Release();
    }
}

void CZunDecompression::Release()
{
    inflateEnd(&m_Stream);
    m_bInitialised = false;
}

void CZunDecompression::SetInput(const void* p_pBuffer, uint32_t p_nLength)
{
    m_pInput = static_cast<const uint8_t*>(p_pBuffer);
    m_nInputLength = p_pBuffer ? p_nLength : 0;
    m_nInputConsumed = 0;
}

void CZunDecompression::SetOutput(void* p_pBuffer, uint32_t p_nCapacity)
{
    m_pOutput = static_cast<uint8_t*>(p_pBuffer);
    m_nOutputCapacity = p_pBuffer ? p_nCapacity : 0;
    m_nOutputProduced = 0;
    m_nOutputTotal = 0;
}

bool CZunDecompression::Decompress(uint32_t* p_pTotal)
{
    // Tested before the finished flag: even a finished stream returns false once its input is used
    // up, and p_pTotal is then left unwritten.
    if (!m_pInput || m_nInputConsumed >= m_nInputLength)
        return false;

    // Once the stream is over, every request finishes at once with nothing.
    if (m_bFinished)
    {
        if (p_pTotal)
            *p_pTotal = m_nOutputTotal;
        return true;
    }

    if (!m_bInitialised)
    {
        std::memset(&m_Stream, 0, sizeof(m_Stream));
        m_Stream.zalloc = HeapAlloc;
        m_Stream.zfree = HeapFree;
        m_Stream.opaque = Z_NULL;
        if (inflateInit2(&m_Stream, kGzipWindowBits) != Z_OK)
        {
            // Reported as a finished request, so that a caller's loop stops instead of feeding
            // more input.
            m_bFinished = true;
            m_bFailed = true;
            if (p_pTotal)
                *p_pTotal = m_nOutputTotal;
            return true;
        }
        m_bInitialised = true;
    }

    while (m_nInputConsumed < m_nInputLength)
    {
        // Input not yet used stays pending for the next SetOutput.
        if (m_nOutputTotal >= m_nOutputCapacity)
        {
            if (p_pTotal)
                *p_pTotal = m_nOutputTotal;
            return true;
        }
        uint32_t nInAvail = m_nInputLength - m_nInputConsumed;
        uint32_t nOutAvail = m_nOutputCapacity - m_nOutputTotal;
        m_Stream.next_in = const_cast<Bytef*>(m_pInput + m_nInputConsumed);
        m_Stream.avail_in = nInAvail;
        m_Stream.next_out = m_pOutput + m_nOutputTotal;
        m_Stream.avail_out = nOutAvail;
        int nResult = inflate(&m_Stream, Z_NO_FLUSH);
        uint32_t nConsumed = nInAvail - m_Stream.avail_in;
        uint32_t nProduced = nOutAvail - m_Stream.avail_out;
        m_nInputConsumed += nConsumed;
        m_nOutputTotal += nProduced;
        m_nOutputProduced = nProduced;

        // A short buffer is no error while the call still moved bytes. Without any progress it
        // ends the stream, since the loop would repeat the same call forever.
        if (nResult != Z_OK && !(nResult == Z_BUF_ERROR && (nConsumed || nProduced)))
        {
            // End of stream or damage: finish the stream and release it.
            m_Stream.avail_in = 0;
            m_Stream.next_out = m_pOutput + m_nOutputTotal;
            m_Stream.avail_out = m_nOutputCapacity - m_nOutputTotal;
            // The finishing call gets no input; whatever it still writes is added to the total.
            uint32_t nBefore = m_Stream.avail_out;
            inflate(&m_Stream, Z_FINISH);
            m_nOutputTotal += nBefore - m_Stream.avail_out;
            m_bFailed = nResult != Z_STREAM_END;
            m_bFinished = true;
            Release();
            if (p_pTotal)
                *p_pTotal = m_nOutputTotal;
            return true;
        }
    }
    if (p_pTotal)
        *p_pTotal = m_nOutputTotal;
    // The input is used up, but the last call may have filled the output as well, and then no
    // further chunk is needed.
    return m_nOutputTotal >= m_nOutputCapacity;
}

// Input left over in p_pInput stays pending in the decompressor, so the next call on the same
// stream must pass that buffer with its bytes untouched.
size_t ReadDecompressedStream(CZunDecompression& p_Decompressor, FILE* p_pStored, uint8_t* p_pInput,
                              uint32_t p_nInputSize, void* p_pOut, size_t p_nBytes, bool& p_bTruncated)
{
    // A piece has to fit the decompressor's 32-bit counts: 2.5 GiB goes as 1, 1 and 0.5 GiB.
    const size_t kMaxPiece = size_t(1) << 30;
    uint8_t* pOut = static_cast<uint8_t*>(p_pOut);
    size_t nTotal = 0;
    p_bTruncated = false;
    while (nTotal < p_nBytes)
    {
        uint32_t nPiece = static_cast<uint32_t>(std::min(p_nBytes - nTotal, kMaxPiece));
        p_Decompressor.SetOutput(pOut + nTotal, nPiece);
        uint32_t nProduced = 0;
        while (!p_Decompressor.Decompress(&nProduced))
        {
            size_t nGot = std::fread(p_pInput, 1, p_nInputSize, p_pStored);
            if (nGot == 0)
            {
                p_bTruncated = !p_Decompressor.IsFinished();
                return 0;
            }
            p_Decompressor.SetInput(p_pInput, static_cast<uint32_t>(nGot));
        }
        nTotal += nProduced;
        // A piece finished short means that the stream ended or failed.
        if (nProduced < nPiece)
            break;
    }
    return nTotal;
}

uint32_t ReadGzipTrailerSize(FILE* p_pStream)
{
    uint32_t nSize = 0;
    uint8_t aBytes[4];
    // Lowest byte first: 00 01 00 00 gives 256.
    if (std::fseek(p_pStream, -4, SEEK_END) == 0 && std::fread(aBytes, 1, 4, p_pStream) == 4)
        nSize = static_cast<uint32_t>(aBytes[0]) | static_cast<uint32_t>(aBytes[1]) << 8 |
                static_cast<uint32_t>(aBytes[2]) << 16 | static_cast<uint32_t>(aBytes[3]) << 24;
    std::fseek(p_pStream, 0, SEEK_SET);
    return nSize;
}
