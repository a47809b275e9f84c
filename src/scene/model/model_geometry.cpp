/*
 * Fills a model's drawing geometry from two sources and empties it again. BuildGeometryRecords
 * resets the geometry and copies texture records out of an already parsed model, so streams have
 * to be read after it. ReadGeometryStreams then walks a byte buffer with one reader object. That
 * object keeps the tag, size and object id of the block it stands on, and each model read leaves
 * the next block's head there for the following call. The stream code tables decide which codes
 * are accepted and which buffer takes them.
 */
#include "scene/model/model_geometry.h"

#include <algorithm>
#include <cstring>

#include "scene/world/world_report.h"

// Returns counts, strides and the loaded flag to their empty state. With false the texture records
// survive, so a failed stream read does not lose what BuildGeometryRecords made.
void SModelGeometry::Reset(bool p_bRecords)
{
    if (p_bRecords)
    {
        m_nRecordCount = 0;
        m_aRecords.clear();
        m_aEntries.clear();
    }
    m_bStreamsLoaded = false;
    m_nVertexCount = 0;
    m_nIndexCount = 0;
    for (auto& s : m_aVertexStreams)
        s = SModelStreamBuffer();
    for (auto& s : m_aIndexStreams)
        s = SModelStreamBuffer();
    for (auto& m : m_aabMemoryStreams)
        m.clear();
    m_nBatchCount = 0;
    for (auto& a : m_aanBatchValues)
        a.clear();
    m_anBatchListBlock.clear();
    m_anBatchListStart.clear();
}

// Swapping with an empty temporary gives the memory back, which clear() alone does not promise.
// Counts, strides and the loaded flag stay as they were, so a Reset has to follow before the
// geometry is used again, as Clear and AbortStream do.
void SModelGeometry::Release(bool p_bRecords)
{
    if (p_bRecords)
    {
        std::vector<SModelGeometryRecord>().swap(m_aRecords);
        std::vector<SModelGeometryEntry>().swap(m_aEntries);
    }
    for (auto& a : m_aanBatchValues)
        std::vector<int32_t>().swap(a);
    std::vector<int32_t>().swap(m_anBatchListBlock);
    for (auto& m : m_aabMemoryStreams)
        std::vector<uint8_t>().swap(m);
    for (auto& s : m_aIndexStreams)
        std::vector<uint8_t>().swap(s.m_abData);
    for (auto& s : m_aVertexStreams)
        std::vector<uint8_t>().swap(s.m_abData);
}

// A result of 0 makes the reader skip the stream. Each code given a format here also needs a slot
// in GetStreamBufferSlot, because the reader indexes its buffers with that slot unchecked.
uint32_t GetStreamFormat(uint32_t c)
{
    switch (c)
    {
    case 1: case 2: case 3: case 4: case 5: case 6: case 18: case 32:
        return 1;
    case 16: case 17: case 33:
        return 5;
    case 0x0F00: case 0x1F00:
        return 3;
    case 0x1000: case 0x1001:
        return 4;
    default:
        return 0;
    }
}

EStreamStorage GetStreamStorage(uint32_t c)
{
    const uint32_t f = GetStreamFormat(c);
    if (f == 0)
        return e_StreamNone;
    if (c == 0x0F00 || c == 0x1F00)
        return e_StreamMemory;
    if (c == 0x1000 || c == 0x1001)
        return e_StreamIndexBuffer;
    return e_StreamVertexBuffer;
}

// Slots count separately for each storage kind, so 0 can mean the first vertex, index or memory
// buffer. Codes 1, 2 and 3 share vertex slot 0: if a model carries more than one of them, the last
// one read replaces the others.
int32_t GetStreamBufferSlot(uint32_t c)
{
    switch (c)
    {
    case 1: case 2: case 3:
        return 0;
    case 4: return 1;
    case 5: return 2;
    case 6: return 3;
    case 16: return 4;
    case 17: return 5;
    case 18: return 6;
    case 32: return 7;
    case 33: return 8;
    case 0x1000: return 0;
    case 0x1001: return 1;
    case 0x0F00: return 0;
    case 0x1F00: return 1;
    default: return -1;
    }
}

// Memory streams are stored without a stride, hence -1 for them as well as for unknown codes.
int32_t GetStreamStrideSlot(uint32_t c)
{
    return GetStreamStorage(c) == e_StreamMemory ? -1 : GetStreamBufferSlot(c);
}

bool BuildGeometryRecords(const SInsModel& m, bool p_bShaderPath, int32_t p_nTextureCount, SModelGeometry& g,
                          std::vector<int32_t>& p_rTextures, size_t p_nMaxTextures)
{
    g.Reset(true);
    bool bOk = true;
    // Room for every record and entry once (an upper bound: the shader path
    // may keep fewer), instead of growing entry by entry.
    size_t nEntries = 0;
    for (const SInsRecord& r : m.m_aRecords)
        nEntries += m.GetRecordEntries(r).size();
    g.m_aRecords.reserve(m.m_aRecords.size());
    g.m_aEntries.reserve(nEntries);
    // Adds a texture once, by linear search. When the list is full, further textures are left out
    // without a report.
    auto Note = [&](const SInsRecord& r) {
        if (r.m_nTexture < 0 || std::find(p_rTextures.begin(), p_rTextures.end(), r.m_nTexture) != p_rTextures.end())
            return;
        if (p_rTextures.size() < p_nMaxTextures)
            p_rTextures.push_back(r.m_nTexture);
    };
    for (const SInsRecord& r : m.m_aRecords)
    {
        // Runs before the filter below, so a record that is not kept still contributes its
        // texture.
        Note(r);
        const bool bKeep = p_bShaderPath ? (m.m_anGeometryHeader[2] > 0 && r.m_nB != 0) : true;
        if (!bKeep)
            continue;
        if (p_bShaderPath && g.m_aRecords.size() >= m.m_anGeometryHeader[2])
            continue; // more kept records than the header's slots
        // Valid indices end at the count minus one: with 5 textures, index 5 is reported. The
        // record is kept all the same, and only the return value tells the caller.
        if (!p_bShaderPath && p_nTextureCount >= 0 && r.m_nTexture >= p_nTextureCount)
        {
            ErrorBox("Material ID of the object superior of the number of material in the level : please rebuild "
                     "material under the data builder (KORVEPS.EXE)");
            bOk = false;
        }
        SModelGeometryRecord rec;
        rec.m_nTexture = r.m_nTexture;
        rec.m_nA = int32_t(r.m_nA);
        rec.m_nB = int32_t(r.m_nB);
        const std::span<const SInsRecordEntry> aEntries = m.GetRecordEntries(r);
        rec.m_nEntryCount = int32_t(aEntries.size());
        // Taken before the entries are appended, so it is the index of this record's first one in
        // the shared block.
        rec.m_nFirstEntry = int32_t(g.m_aEntries.size());
        for (const auto& e : aEntries)
        {
            SModelGeometryEntry x;
            // Each value is the low half of a four-byte group, low byte first: bytes 0x34, 0x12
            // give 0x1234. The 24 data bytes start after the three groups, at offset 12.
            for (int i = 0; i < 3; ++i)
                x.m_anValues[i] = uint16_t(e[size_t(4 * i)] | (e[size_t(4 * i + 1)] << 8));
            std::memcpy(x.m_abData, e.data() + 12, 24);
            g.m_aEntries.push_back(x);
        }
        g.m_aRecords.push_back(rec);
    }
    g.m_nRecordCount = int32_t(g.m_aRecords.size());
    return bOk;
}

int32_t CGeometryStreamReader::ReadGeometryStreamHeader()
{
    CModelByteReader& r = m_oReader;
    const uint32_t nTag = r.U32();
    r.U32();
    const uint32_t nCount = r.U32();
    r.U32();
    if (!r.Ok() || nTag != kHsmTagFile)
        return 1;
    // The count is tested only for zero; how many models are read depends on the caller's list.
    if (nCount == 0)
        return 2;
    m_nTag = r.U32();
    m_nSize = r.U32();
    if (!r.Ok())
        return 3;
    if (m_nTag == kHsmTagEnd)
        return -1;
    if (m_nTag != kHsmTagModel && m_nTag != kHsmTagSkip)
        return 3;
    m_nObjectId = r.U32();
    return r.Ok() ? 0 : 3;
}

void CGeometryStreamReader::AbortStream(SModelGeometry& g)
{
    m_oReader.Skip(m_nSize >= 16 ? m_nSize - 16 : 0);
    m_nTag = m_oReader.U32();
    m_nSize = m_oReader.U32();
    // Release frees the partly filled buffers and Reset then zeroes the counts that described
    // them. Both pass false to keep the texture records.
    g.Release(false);
    g.Reset(false);
}

// Passes over blocks with other tags until a model, a skip block or the end. A size below 16 skips
// nothing, since the unsigned subtraction would wrap to a huge length.
int32_t CGeometryStreamReader::ReadNextHead()
{
    for (;;)
    {
        m_nTag = m_oReader.U32();
        m_nSize = m_oReader.U32();
        if (!m_oReader.Ok() || m_nTag == kHsmTagEnd)
            return -1;
        if (m_nTag == kHsmTagModel || m_nTag == kHsmTagSkip)
            break;
        if (!m_oReader.Skip(m_nSize >= 16 ? m_nSize - 16 : 0))
            return -1;
    }
    m_nObjectId = m_oReader.U32();
    return m_oReader.Ok() ? 0 : -1;
}

int32_t CGeometryStreamReader::ReadModelGeometryStream(SModelGeometry& g, int32_t p_nModel)
{
    CModelByteReader& r = m_oReader;
    if (m_nObjectId != uint32_t(p_nModel))
        ErrorBox("Object ID is bad : %d != %d", int32_t(m_nObjectId), p_nModel);
    if (m_nTag == kHsmTagEnd)
        return -1;
    // A skip block stands for a model without streams: the geometry is left untouched and only the
    // next head is read.
    if (m_nTag == kHsmTagSkip)
    {
        m_nTag = r.U32();
        m_nSize = r.U32();
        if (!r.Ok() || m_nTag == kHsmTagEnd)
            return -1;
        if (m_nTag != kHsmTagModel && m_nTag != kHsmTagSkip)
            return 3;
        m_nObjectId = r.U32();
        return 0;
    }
    const uint32_t nVertices = r.U32(), nVertexStreams = r.U32(), nIndices = r.U32(), nIndexStreams = r.U32();
    const uint32_t B = r.U32(), L = r.U32();
    if (!r.Ok())
        return 1;
    g.m_nVertexCount = int32_t(nVertices);
    g.m_nIndexCount = int32_t(nIndices);
    // Added in 64 bits so that two large 32-bit counts cannot wrap to a small loop bound.
    const uint64_t nStreams = uint64_t(nVertexStreams) + nIndexStreams;
    for (uint64_t i = 0; i < nStreams; ++i)
    {
        const uint32_t nTag = r.U32(), nSize = r.U32();
        if (!r.Ok() || nTag != kHsmTagStream || nSize < 16)
        {
            AbortStream(g);
            return 1;
        }
        const uint32_t nCode = r.U32(), nFlags = r.U32(), nFormat = r.U32(), nComponents = r.U32();
        const uint32_t nNative = GetStreamFormat(nCode);
        if (nNative == 0 || nFlags != 0 || nCode >= 0x2000)
        {
            r.Skip(nSize - 16);
            continue;
        }
        // A format mismatch costs only this stream; the model can still finish loading without it.
        if (nFormat != nNative)
        {
            ErrorBox("Stream %x not in native platform format : %x instead of %x (Rebuild Instances with KORVEPS)",
                     nCode, nFormat, nNative);
            // The stream's bytes are dropped so the rest of the block stays in step.
            r.Skip(nSize - 16);
            continue;
        }
        // Codes from 0x1000 up hold one element per index, the others one per vertex. This covers
        // memory streams too: 0x0F00 goes by vertices, 0x1F00 by indices.
        const uint64_t nCount = nCode >= 0x1000 ? nIndices : nVertices;
        const uint64_t nLength = uint64_t(GetFormatComponentSize(nNative)) * nComponents * nCount;
        // The block size includes 16 bytes for the four words just read. With 100 vertices, 3
        // components and a component size of 4, the data is 1200 bytes and the size must be 1216.
        // Checked before the buffer is allocated.
        if (nLength != uint64_t(nSize - 16) || !r.CanRead(nLength, 1))
        {
            AbortStream(g);
            return 1;
        }
        std::vector<uint8_t> ab(static_cast<size_t>(nLength));
        r.Take(ab.data(), ab.size());
        const int32_t nSlot = GetStreamBufferSlot(nCode);
        const int32_t nStride = GetFormatComponentSize(nNative) * int32_t(nComponents);
        switch (GetStreamStorage(nCode))
        {
        case e_StreamVertexBuffer:
            g.m_aVertexStreams[nSlot].m_abData = std::move(ab);
            g.m_aVertexStreams[nSlot].m_nStride = nStride;
            break;
        case e_StreamIndexBuffer:
            g.m_aIndexStreams[nSlot].m_abData = std::move(ab);
            g.m_aIndexStreams[nSlot].m_nStride = nStride;
            break;
        case e_StreamMemory:
            g.m_aabMemoryStreams[nSlot] = std::move(ab);
            break;
        default:
            break;
        }
    }
    // Batches: two unused words, seven values, the list.
    if (!r.CanRead(B, 36) || (B && uint64_t(L) > r.Left() / 4))
    {
        AbortStream(g);
        return 1;
    }
    g.m_nBatchCount = int32_t(B);
    for (auto& a : g.m_aanBatchValues)
        a.assign(B, 0);
    g.m_anBatchListBlock.assign(size_t(B) * L, 0);
    g.m_anBatchListStart.assign(B, 0);
    size_t nFree = 0;
    for (uint32_t b = 0; b < B; ++b)
    {
        r.U32();
        r.U32();
        for (int v = 0; v < kModelBatchValues; ++v)
            g.m_aanBatchValues[v][b] = r.I32();
        const uint32_t n = uint32_t(g.m_aanBatchValues[6][b]);
        // The seventh value is the list length; a negative one turns into a huge unsigned number
        // and fails here. Lists are packed one after another and only their total is limited: with
        // B = 2 and L = 3, lengths 4 and 2 fit the six places, starting at 0 and 4.
        if (!r.Ok() || n > g.m_anBatchListBlock.size() - nFree || !r.CanRead(n, 4))
        {
            AbortStream(g);
            return 1;
        }
        g.m_anBatchListStart[b] = int32_t(nFree);
        for (uint32_t k = 0; k < n; ++k)
            g.m_anBatchListBlock[nFree++] = r.I32();
    }
    // Set only once every stream and batch has been read; an aborted model keeps it false. The
    // value returned next concerns the following block, so -1 can accompany a model that loaded
    // well.
    g.m_bStreamsLoaded = true;
    return ReadNextHead();
}

void ReadGeometryStreams(const std::vector<uint8_t>& p_rBytes, const char* p_szPath,
                         std::vector<SModelGeometry*>& p_rModels)
{
    CGeometryStreamReader r(p_rBytes);
    if (r.ReadGeometryStreamHeader() != 0)
        return;
    for (size_t j = 0; j < p_rModels.size(); ++j)
    {
        const int32_t n = r.ReadModelGeometryStream(*p_rModels[j], int32_t(j));
        // -1 is the normal end and stops quietly, leaving the remaining models without streams
        // from this call. The position in the list is the object id expected in the file.
        if (n != 0 && n != -1)
            ErrorBox("%s file corrupted", p_szPath);
        if (n != 0)
            return;
    }
}
