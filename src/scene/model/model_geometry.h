// A level model's drawing geometry: the texture records of the ".ins" file,
// or, on the shader path, the vertex streams, index streams and draw batches
// of the ".hsm" file. The streams are kept as byte buffers with their
// strides; the renderer uploads them.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/model/byte_io.h"
#include "scene/model/model_store_file.h"

struct SModelGeometryEntry
{
    uint16_t m_anValues[3] = {0, 0, 0};
    uint8_t m_abData[24] = {};
};

struct SModelGeometryRecord
{
    int32_t m_nTexture = -1;
    int32_t m_nA = 0;
    int32_t m_nB = 0;
    int32_t m_nEntryCount = 0;
    int32_t m_nFirstEntry = 0; // into the geometry's shared entry block
};

enum EStreamStorage : int32_t
{
    e_StreamNone = 0,
    e_StreamVertexBuffer,
    e_StreamIndexBuffer,
    e_StreamMemory
};

constexpr int32_t kModelVertexSlots = 9;
constexpr int32_t kModelIndexSlots = 2;
constexpr int32_t kModelBatchValues = 7;

struct SModelStreamBuffer
{
    std::vector<uint8_t> m_abData;
    int32_t m_nStride = 0;
    bool Exists() const { return !m_abData.empty(); }
};

struct SModelGeometry
{
    SModelGeometry() { Reset(true); }

    void Reset(bool p_bRecords);
    void Release(bool p_bRecords);
    void Clear()
    {
        Release(true);
        Reset(true);
    }

    int32_t m_nRecordCount = 0;
    std::vector<SModelGeometryRecord> m_aRecords;
    std::vector<SModelGeometryEntry> m_aEntries;
    bool m_bStreamsLoaded = false;
    int32_t m_nVertexCount = 0;
    SModelStreamBuffer m_aVertexStreams[kModelVertexSlots];
    int32_t m_nIndexCount = 0;
    SModelStreamBuffer m_aIndexStreams[kModelIndexSlots];
    std::vector<uint8_t> m_aabMemoryStreams[2];
    int32_t m_nBatchCount = 0;
    std::vector<int32_t> m_aanBatchValues[kModelBatchValues];
    std::vector<int32_t> m_anBatchListBlock;
    std::vector<int32_t> m_anBatchListStart; // into the block, one per batch
};

// Stream code tables: native format (0 none), storage, slot (-1 none).
uint32_t GetStreamFormat(uint32_t p_nCode);
EStreamStorage GetStreamStorage(uint32_t p_nCode);
int32_t GetStreamBufferSlot(uint32_t p_nCode);
int32_t GetStreamStrideSlot(uint32_t p_nCode);

// Texture records of a model for the path chosen (see the ".ins" reader).
// p_nTextureCount < 0: no texture bank to check against. The animated
// textures (records with a texture) are appended to p_rTextures once each,
// at most p_nMaxTextures. Returns false when a texture index was reported.
bool BuildGeometryRecords(const SInsModel& p_rModel, bool p_bShaderPath, int32_t p_nTextureCount,
                          SModelGeometry& p_rOut, std::vector<int32_t>& p_rTextures, size_t p_nMaxTextures);

// The ".hsm" reader, over the bytes of the file.
class CGeometryStreamReader
{
  public:
    explicit CGeometryStreamReader(const std::vector<uint8_t>& p_rBytes) : m_oReader(p_rBytes) {}
    // 0 success, 1 wrong file tag, 2 count of 0, 3 first block neither HSM1
    // nor PIKS, -1 first block is EML1.
    int32_t ReadGeometryStreamHeader();
    // 0 success, 1 bad stream tag, 3 next block neither HSM1 nor PIKS, -1 end.
    int32_t ReadModelGeometryStream(SModelGeometry& p_rGeometry, int32_t p_nModel);
    void SkipStreamBytes(uint64_t p_n) { m_oReader.Skip(p_n); }

  private:
    void AbortStream(SModelGeometry& p_rGeometry);
    int32_t ReadNextHead();

    CModelByteReader m_oReader;
    uint32_t m_nTag = 0;
    uint32_t m_nSize = 0;
    uint32_t m_nObjectId = 0;
};

// Reads the streams of every model from a ".hsm" file's bytes, with the
// reports of the loader ("%s file corrupted" with the path).
void ReadGeometryStreams(const std::vector<uint8_t>& p_rBytes, const char* p_szPath,
                         std::vector<SModelGeometry*>& p_rModels);
