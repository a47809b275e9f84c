#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

// Uncompressed size from a gzip stream's trailer (little-endian, last four
// bytes); 0 when it can't be read. Leaves the stream at its start.
uint32_t ReadGzipTrailerSize(FILE* p_pStream);

// Streaming gzip reader over zlib's inflate (gzip wrapper only).
class CZunDecompression
{
  public:
    CZunDecompression();
    virtual ~CZunDecompression();

    CZunDecompression(const CZunDecompression&) = delete;
    CZunDecompression& operator=(const CZunDecompression&) = delete;

    void SetInput(const void* p_pBuffer, uint32_t p_nLength);
    void SetOutput(void* p_pBuffer, uint32_t p_nCapacity);

    // True when the request is finished (output full, stream ended or failed);
    // false when the input ran out first. Writes the total produced since
    // SetOutput whenever there was input to work on.
    bool Decompress(uint32_t* p_pTotal);

    // The stream reached its end (true also after a failure).
    bool IsFinished() const { return m_bFinished; }
    // The stream stopped on damaged data rather than at its end.
    bool HasFailed() const { return m_bFailed; }

  private:
    void Release();

    const uint8_t* m_pInput = nullptr;
    uint32_t m_nInputLength = 0;
    uint32_t m_nInputConsumed = 0;

    uint8_t* m_pOutput = nullptr;
    uint32_t m_nOutputCapacity = 0;
    uint32_t m_nOutputProduced = 0;
    uint32_t m_nOutputTotal = 0;

    z_stream m_Stream;
    bool m_bInitialised = false;
    bool m_bFinished = false;
    bool m_bFailed = false;
};

// Reads p_nBytes of the stream's uncompressed data into p_pOut, feeding the
// decompressor from p_pStored through p_pInput (p_nInputSize bytes per step).
// Returns the bytes produced, or 0 when the stored file ends before the request
// is finished; p_bTruncated then tells whether the stream had not ended yet.
size_t ReadDecompressedStream(CZunDecompression& p_Decompressor, FILE* p_pStored, uint8_t* p_pInput,
                              uint32_t p_nInputSize, void* p_pOut, size_t p_nBytes, bool& p_bTruncated);
