/*
 * Turns a stream of static meshes into device buffers and draws them. The bytes are first decoded
 * into plain vectors with their counts and indices checked, then each mesh's parts are copied back
 * to back into one vertex and one index buffer. Drawing walks the parts in that same order and
 * recomputes their offsets from the stored counts, so the copy order and the draw order must stay
 * in step. The rasterizer reaches the meshes through a registered function that looks up the
 * current manager, a global which the constructors set and the destructor clears. A view pass sets
 * the vertex format, culling and stage 0 colour operation before it asks the rasterizer to draw.
 */
#include "render/raster/vantor_mesh_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "platform/zun_file.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/random.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture_bank.h"

// Does not own the manager: whoever created it deletes it, and its destructor clears this pointer
// if it still names that manager.
CVantorMeshManagerD3D* g_pVantorMeshManager = nullptr;
uint8_t g_bStaticMeshSwitch = 0;

namespace
{

// Position (12 bytes), diffuse colour (4) and one texture coordinate pair (8) make 24 bytes, in
// the same order as SStaticMeshVertex. The two must change together, because the vertices are
// copied into the buffer as they are.
constexpr uint32_t kFVF24 = Gpu::e_FVF_XYZ | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1;

// Null while there is no device wrapper; Build then keeps only the part counts, and the draw
// functions return early.
Gpu::CDevice* Device()
{
    return g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
}

uint32_t Le32(const uint8_t* p)
{
    // Built byte by byte, so the address needs no alignment and the result does not depend on the
    // host's byte order.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float LeFloat(const uint8_t* p)
{
    const uint32_t n = Le32(p);
    float f;
    // Copies the bits instead of casting the pointer, which would break the aliasing rules.
    std::memcpy(&f, &n, 4);
    return f;
}

// trunc(v) mod 200 + 55, the remainder keeping the sign of v; the result is
// kept to its byte so that a negative channel cannot spill into its neighbours.
uint32_t PositionChannel(float p_fValue)
{
    // Converting a float that is too large, infinite or not a number to an integer is undefined,
    // so the value is limited first; non-finite input counts as 0 and gives 55.
    const double d = std::isfinite(p_fValue) ? std::clamp(double(p_fValue), -2.0e9, 2.0e9) : 0.0;
    // For example 450 gives 50 + 55 = 105, while -300 gives -100 + 55 = -45, which the mask below
    // turns into 211.
    const int64_t n = int64_t(d) % 200 + 55;
    return uint32_t(n) & 0xFFu;
}

uint32_t RandomChannel(uint32_t p_nValue)
{
    // The clamp keeps the sum within one byte: 250 with a draw of +20 gives 255, not a carry into
    // the next channel.
    return uint32_t(std::clamp(int32_t(p_nValue) + RandomRange(-32, 32), 0, 255));
}

// The function handed to the rasterizer. It reads the global at each call, so replacing the
// manager needs no new registration.
void DrawMeshesOfManager(const int32_t* p_pIds, int32_t p_nCount)
{
    // No stream for this level: nothing to draw.
    if (g_pVantorMeshManager != nullptr)
        g_pVantorMeshManager->Draw(p_nCount, p_pIds, 1, 0);
}

} // namespace

uint32_t ConvertStaticMeshColor(uint32_t w, int32_t p_nColorMode, const float p_afPosition[3])
{
    // The stored word holds red, green and blue in its upper three bytes. The low byte becomes
    // alpha after 255 is added modulo 256, which is the same as subtracting one: 0 becomes 255 and
    // 1 becomes 0. So 0x80402000 becomes 0xFF804020.
    uint32_t nColor = ((w + 255u) << 24) | (w >> 8);
    if (p_nColorMode == 0)
        return nColor;
    if (p_nColorMode == 2)
    {
        // Three separate statements fix the order of the random draws as red, green, blue; inside
        // one expression the compiler could choose another order and change the colours for a
        // given random state.
        const uint32_t r = RandomChannel((nColor >> 16) & 0xFF);
        const uint32_t g = RandomChannel((nColor >> 8) & 0xFF);
        const uint32_t b = RandomChannel(nColor & 0xFF);
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    // The modes other than 0 and 2 ignore the stored colour and derive one from the position, with
    // full alpha.
    const uint32_t r = PositionChannel(p_afPosition[0] * 0.25f);
    const uint32_t g = PositionChannel(p_afPosition[1] * 0.5f);
    const uint32_t b = PositionChannel(p_afPosition[2] * 0.25f);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

namespace
{

// The triangles of a strip of n indices (p_fnIndex(k) the k-th), appended:
// the table grown once, then written in place, every other triangle turned.
template <class FnIndex>
void AppendStripTrianglesOf(int32_t n, std::vector<uint16_t>* p_pTriangles, FnIndex p_fnIndex)
{
    // Besides having no triangle, a shorter strip would make n - 2 negative and the size below
    // enormous.
    if (n < 3)
        return;
    // Appending starts at the old end, so a part's strips accumulate in one list. The write
    // pointer is taken after the resize, which may move the storage.
    const size_t nAt = p_pTriangles->size();
    p_pTriangles->resize(nAt + size_t(n - 2) * 3);
    uint16_t* pOut = p_pTriangles->data() + nAt;
    for (int32_t t = 0; t + 2 < n; ++t, pOut += 3)
    {
        const uint16_t a = uint16_t(p_fnIndex(t));
        const uint16_t b = uint16_t(p_fnIndex(t + 1));
        const uint16_t c = uint16_t(p_fnIndex(t + 2));
        // Neighbouring triangles of a strip wind in opposite directions, so odd ones swap their
        // ends to face the same way as the even ones. The strip 5, 6, 7, 8 gives (5, 6, 7) and
        // then (8, 7, 6).
        pOut[0] = (t & 1) == 0 ? a : c;
        pOut[1] = b;
        pOut[2] = (t & 1) == 0 ? c : a;
    }
}

} // namespace

void AppendStripTriangles(const uint32_t* i, int32_t n, std::vector<uint16_t>* p_pTriangles)
{
    // Indices are narrowed to 16 bits on the way, so the caller must pass values below 65536.
    AppendStripTrianglesOf(n, p_pTriangles, [i](int32_t k) { return i[k]; });
}

bool ReadStaticMeshStream(const uint8_t* p, size_t p_nSize, int32_t p_nColorMode,
                          std::vector<SStaticStreamMesh>* p_pMeshes, std::string* p_pMessage)
{
    p_pMeshes->clear();
    size_t nPos = 0;
    int32_t nMesh = -1, nPart = -1;
    // Formats the message before clearing the meshes, and reports the mesh, part and byte position
    // reached; -1 stands for no mesh or part yet. Returning its result lets each check refuse the
    // stream in one statement.
    auto Fail = [&](const char* p_szWhy) {
        char szLine[200];
        std::snprintf(szLine, sizeof(szLine), "Decor statique invalide: %s (maillage %d, partie %d, position %zu).",
                      p_szWhy, nMesh, nPart, nPos);
        if (p_pMessage != nullptr)
            *p_pMessage = szLine;
        p_pMeshes->clear();
        return false;
    };
    // Compares with the bytes left rather than adding to the position. The position only advances
    // over bytes already checked, so the subtraction cannot wrap, and the 64-bit argument keeps
    // count products from overflowing. A null pointer fails here too.
    auto Need = [&](uint64_t n) { return p != nullptr && n <= uint64_t(p_nSize - nPos); };
    if (!Need(8))
        return Fail("en-tete tronque");
    // The header is 8 bytes, of which only the first word, the mesh count, is used. A table of
    // 16-byte records follows, one per mesh, with the part count in the first word.
    const int32_t nMeshes = int32_t(Le32(p));
    nPos = 8;
    if (nMeshes < 0 || nMeshes > kStaticMeshMaxMeshes || !Need(uint64_t(nMeshes) * 16))
        return Fail("nombre de maillages hors limites");
    // Every part takes at least its 16-byte header: the counts must fit in the
    // file before any table is sized from them.
    uint64_t nAllParts = 0;
    for (nMesh = 0; nMesh < nMeshes; ++nMesh)
    {
        const int32_t nParts = int32_t(Le32(p + nPos + size_t(nMesh) * 16));
        if (nParts < 0 || nParts > kStaticMeshMaxParts)
            return Fail("nombre de parties hors limites");
        nAllParts += uint64_t(nParts);
    }
    if (!Need(uint64_t(nMeshes) * 16 + nAllParts * 16))
        return Fail("parties au-dela du fichier");
    nMesh = -1;
    p_pMeshes->resize(size_t(nMeshes));
    // Sizes the part lists and moves the position past the mesh table, leaving it on the first
    // part header. The counts were checked in the loop above.
    for (nMesh = 0; nMesh < nMeshes; ++nMesh, nPos += 16)
        (*p_pMeshes)[size_t(nMesh)].m_aParts.resize(size_t(Le32(p + nPos)));
    for (nMesh = 0; nMesh < nMeshes; ++nMesh)
    {
        // Part data follows mesh by mesh without any offsets: a 16-byte header, all positions, all
        // texture coordinates, all colours, then the strips, each led by its length. A wrong step
        // in one part would therefore misplace all those after it.
        uint64_t nMeshVertices = 0;
        for (nPart = 0; nPart < int32_t((*p_pMeshes)[size_t(nMesh)].m_aParts.size()); ++nPart)
        {
            SStaticStreamPart& P = (*p_pMeshes)[size_t(nMesh)].m_aParts[size_t(nPart)];
            if (!Need(16))
                return Fail("partie tronquee");
            const int32_t nStrips = int32_t(Le32(p + nPos));
            P.m_nTextureGroup = int32_t(Le32(p + nPos + 4));
            const int32_t nIndexCount = int32_t(Le32(p + nPos + 8));
            const int32_t nVertices = int32_t(Le32(p + nPos + 12));
            nPos += 16;
            // The limit of 65536 vertices makes 65535 the highest index, which still fits in 16
            // bits.
            if (nVertices < 0 || nVertices > kStaticMeshMaxPartVertices || !Need(uint64_t(nVertices) * 24))
                return Fail("nombre de sommets hors limites");
            if (nStrips < 0 || nStrips > kStaticMeshMaxStrips || nIndexCount < 0 ||
                !Need(uint64_t(nVertices) * 24 + uint64_t(nStrips) * 4))
                return Fail("nombre de bandes hors limites");
            nMeshVertices += uint64_t(nVertices);
            // Build computes the vertex buffer size in 32 bits, so the sum over the mesh's parts
            // has to fit there.
            if (nMeshVertices * kStaticMeshVertexBytes > 0xFFFFFFFFull)
                return Fail("maillage trop grand");
            P.m_aVertices.resize(size_t(nVertices));
            // The file keeps three separate arrays of 12, 8 and 4 bytes per vertex; the loop
            // weaves them into the interleaved layout of the device buffer, where the colour comes
            // before u and v.
            const uint8_t* pPositions = p + nPos;
            const uint8_t* pUVs = pPositions + size_t(nVertices) * 12;
            const uint8_t* pColors = pUVs + size_t(nVertices) * 8;
            for (int32_t v = 0; v < nVertices; ++v)
            {
                SStaticMeshVertex& V = P.m_aVertices[size_t(v)];
                V.m_fX = LeFloat(pPositions + size_t(v) * 12);
                V.m_fY = LeFloat(pPositions + size_t(v) * 12 + 4);
                V.m_fZ = LeFloat(pPositions + size_t(v) * 12 + 8);
                V.m_fU = LeFloat(pUVs + size_t(v) * 8);
                V.m_fV = LeFloat(pUVs + size_t(v) * 8 + 4);
                const float afPosition[3] = {V.m_fX, V.m_fY, V.m_fZ};
                V.m_nColor = ConvertStaticMeshColor(Le32(pColors + size_t(v) * 4), p_nColorMode, afPosition);
            }
            nPos += size_t(nVertices) * 24;
            // Room for the triangles the part states (its index count less two
            // per strip), made once when the indices it states are in the file.
            if (nIndexCount > 2 * int64_t(nStrips) && Need(uint64_t(nIndexCount) * 4 + uint64_t(nStrips) * 4))
                P.m_aIndices.reserve(size_t(nIndexCount - 2 * int64_t(nStrips)) * 3);
            // Summed in 64 bits so that many long strips cannot overflow it before the comparison.
            int64_t nTotal = 0;
            for (int32_t s = 0; s < nStrips; ++s)
            {
                if (!Need(4))
                    return Fail("bande tronquee");
                const int32_t n = int32_t(Le32(p + nPos));
                nPos += 4;
                // A strip shorter than two indices would give a negative triangle count.
                if (n < 2 || !Need(uint64_t(n) * 4))
                    return Fail("longueur de bande incorrecte");
                // Every index checked (the first one out of the part's
                // vertices named at its own position), then the triangles
                // written straight from the file's words.
                const uint8_t* pStrip = p + nPos;
                // The whole strip is checked before it is converted, because narrowing to 16 bits
                // would turn 65536 into a valid-looking 0. In a part without vertices any index is
                // refused.
                for (int32_t k = 0; k < n; ++k)
                    if (Le32(pStrip + size_t(k) * 4) >= uint32_t(nVertices))
                    {
                        nPos += size_t(k) * 4;
                        return Fail("indice hors des sommets de la partie");
                    }
                AppendStripTrianglesOf(n, &P.m_aIndices, [pStrip](int32_t k) { return Le32(pStrip + size_t(k) * 4); });
                nPos += size_t(n) * 4;
                nTotal += n;
            }
            // Catches a header that disagrees with its strips, which would mean the following part
            // is read from the wrong place.
            if (nTotal != nIndexCount)
                return Fail("nombre d'indices different du total des bandes");
        }
        nPart = -1;
    }
    return true;
}

CVantorMeshManagerD3D::CVantorMeshManagerD3D(const char* p_szPath, int32_t p_nColorMode) : m_nColorMode(p_nColorMode)
{
    // Registered before the file is opened, so the drawer is in place even when the stream is
    // absent.
    RegisterStaticMeshDrawer();
    CZunFile File;
    const std::string sPath = std::string(p_szPath != nullptr ? p_szPath : "") + (p_nColorMode != 0 ? ".std" : ".sts");
    // On failure the global is left as it was: a manager that was current before remains current.
    if (!File.Open(sPath.c_str(), e_ZunFileRead | e_ZunFileBinary, false))
    {
        m_bValid = false;
        m_sMessage = "Decor statique absent: " + sPath;
        return;
    }
    std::vector<uint8_t> aBytes(File.GetSize());
    // Cuts the buffer to the count that was read, so a short read is parsed as a truncated stream
    // and not as trailing zeros.
    aBytes.resize(aBytes.empty() ? 0 : File.ReadBytes(aBytes.data(), aBytes.size()));
    File.Close();
    Build(aBytes.data(), aBytes.size());
    // Set even if Build refused the stream; the mesh table is then empty, and Draw skips whatever
    // ids it is given.
    g_pVantorMeshManager = this;
}

CVantorMeshManagerD3D::CVantorMeshManagerD3D(const uint8_t* p_pData, size_t p_nSize, int32_t p_nColorMode)
    : m_nColorMode(p_nColorMode)
{
    RegisterStaticMeshDrawer();
    Build(p_pData, p_nSize);
    g_pVantorMeshManager = this;
}

CVantorMeshManagerD3D::~CVantorMeshManagerD3D()
{
    Release();
    // A newer manager may already have taken the global, for instance when it is built before the
    // old one is destroyed; its pointer must survive.
    if (g_pVantorMeshManager == this)
        g_pVantorMeshManager = nullptr;
}

void CVantorMeshManagerD3D::Release()
{
    // Buffers are tested one by one because a mesh may have none, or only the first if the second
    // could not be created. Resetting the table and count afterwards makes a second call harmless.
    for (int32_t m = 0; m < m_nMeshCount; ++m)
    {
        SStaticMesh& M = m_pMeshes[m];
        if (M.m_pVertexBuffer != nullptr)
            M.m_pVertexBuffer->Release();
        if (M.m_pIndexBuffer != nullptr)
            M.m_pIndexBuffer->Release();
        delete[] M.m_pParts;
    }
    delete[] m_pMeshes;
    m_pMeshes = nullptr;
    m_nMeshCount = 0;
}

void CVantorMeshManagerD3D::Build(const uint8_t* p_pData, size_t p_nSize)
{
    std::vector<SStaticStreamMesh> aMeshes;
    // The stream is decoded completely before anything is allocated here, so a refused one leaves
    // no half-built table.
    if (!ReadStaticMeshStream(p_pData, p_nSize, m_nColorMode, &aMeshes, &m_sMessage))
    {
        m_bValid = false;
        ErrorBoxAndLog("%s", m_sMessage.c_str());
        return;
    }
    m_nMeshCount = int32_t(aMeshes.size());
    m_pMeshes = new SStaticMesh[aMeshes.size()];
    Gpu::CDevice* pDevice = Device();
    for (int32_t m = 0; m < m_nMeshCount; ++m)
    {
        const SStaticStreamMesh& In = aMeshes[size_t(m)];
        SStaticMesh& M = m_pMeshes[m];
        M.m_nPartCount = int32_t(In.m_aParts.size());
        M.m_pParts = new SStaticMeshPart[In.m_aParts.size()];
        for (int32_t k = 0; k < M.m_nPartCount; ++k)
        {
            const SStaticStreamPart& P = In.m_aParts[size_t(k)];
            // The counts are recorded even without a device. Draw relies on them to find each part
            // inside the shared buffers.
            M.m_pParts[k].m_nTextureGroup = P.m_nTextureGroup;
            M.m_pParts[k].m_nVertexCount = int32_t(P.m_aVertices.size());
            M.m_pParts[k].m_nTriangleCount = int32_t(P.m_aIndices.size() / 3);
            M.m_nVertexCount += M.m_pParts[k].m_nVertexCount;
            M.m_nTriangleCount += M.m_pParts[k].m_nTriangleCount;
        }
        // A mesh without a device, vertices or triangles keeps null buffers, which Draw takes as
        // the sign to skip it.
        if (pDevice == nullptr || M.m_nVertexCount == 0 || M.m_nTriangleCount == 0)
            continue;
        const uint32_t nVertexBytes = uint32_t(M.m_nVertexCount) * kStaticMeshVertexBytes;
        const uint32_t nIndexBytes = uint32_t(M.m_nTriangleCount) * 6u;
        void* pVertices = nullptr;
        void* pIndices = nullptr;
        // The calls run in order and stop at the first failure. The manager is then marked
        // invalid, but the loop goes on with the other meshes, and Release frees whatever was
        // created.
        if (pDevice->CreateVertexBuffer(nVertexBytes, 0, kFVF24, Gpu::e_Pool_Managed, &M.m_pVertexBuffer) !=
                Gpu::e_Result_Ok ||
            pDevice->CreateIndexBuffer(nIndexBytes, Gpu::e_Usage_WriteOnly, Gpu::e_Format_Index16,
                                       Gpu::e_Pool_Managed, &M.m_pIndexBuffer) != Gpu::e_Result_Ok ||
            M.m_pVertexBuffer->Lock(0, 0, &pVertices, 0) != Gpu::e_Result_Ok)
        {
            m_bValid = false;
            m_sMessage = "Decor statique: tampons refuses par le peripherique.";
            ErrorBoxAndLog("%s", m_sMessage.c_str());
            continue;
        }
        uint8_t* pOut = static_cast<uint8_t*>(pVertices);
        // Parts are laid end to end in list order. Their indices remain relative to their own
        // first vertex and are not shifted here, since Draw supplies the base vertex.
        for (const SStaticStreamPart& P : In.m_aParts)
        {
            // An empty vector may return a null pointer, which memcpy must not be given even for
            // zero bytes.
            if (!P.m_aVertices.empty())
                std::memcpy(pOut, P.m_aVertices.data(), P.m_aVertices.size() * kStaticMeshVertexBytes);
            pOut += P.m_aVertices.size() * kStaticMeshVertexBytes;
        }
        M.m_pVertexBuffer->Unlock();
        if (M.m_pIndexBuffer->Lock(0, 0, &pIndices, 0) != Gpu::e_Result_Ok)
        {
            m_bValid = false;
            continue;
        }
        pOut = static_cast<uint8_t*>(pIndices);
        for (const SStaticStreamPart& P : In.m_aParts)
        {
            if (!P.m_aIndices.empty())
                std::memcpy(pOut, P.m_aIndices.data(), P.m_aIndices.size() * 2);
            pOut += P.m_aIndices.size() * 2;
        }
        M.m_pIndexBuffer->Unlock();
    }
}

const SStaticMesh* CVantorMeshManagerD3D::GetMesh(int32_t p_nId) const
{
    return p_nId >= 0 && p_nId < m_nMeshCount ? &m_pMeshes[p_nId] : nullptr;
}

// Draws opaque geometry with depth writes on, part by part. Besides the vertex format and stage 0
// colour operation left to the caller, it changes device states directly and does not restore the
// previous values.
void CVantorMeshManagerD3D::Draw(int32_t p_nCount, const int32_t* p_pIds, int32_t p_bDraw, int32_t)
{
    Gpu::CDevice* pDevice = Device();
    if (p_bDraw == 0 || pDevice == nullptr || p_pIds == nullptr || p_nCount <= 0)
        return;
    pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
    pDevice->SetSamplerState(0, Gpu::e_SS_AddressU, Gpu::e_Address_Wrap);
    pDevice->SetSamplerState(0, Gpu::e_SS_AddressV, Gpu::e_Address_Wrap);
    pDevice->SetRenderState(Gpu::e_RS_DepthBias, 0);
    pDevice->SetRenderState(Gpu::e_RS_SlopeScaleDepthBias, 0);
    pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 0);
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        const SStaticMesh* M = GetMesh(p_pIds[i]);
        if (M == nullptr)
        {
            // An id past the mesh table: skipped, reported once.
            if (m_nRefusedIds++ == 0)
                LogPrint("Decor statique: maillage %d inconnu (%d maillages).", p_pIds[i], m_nMeshCount);
            continue;
        }
        if (M->m_pVertexBuffer == nullptr || M->m_pIndexBuffer == nullptr)
            continue;
        pDevice->SetStreamSource(0, M->m_pVertexBuffer, 0, kStaticMeshVertexBytes);
        // Running offsets of the current part in the mesh's buffers. If the first part has 100
        // vertices and 50 triangles, the second is drawn with base vertex 100 and start index 150.
        int32_t nVertexBase = 0;
        uint32_t nStartIndex = 0;
        for (int32_t k = 0; k < M->m_nPartCount; ++k)
        {
            const SStaticMeshPart& P = M->m_pParts[k];
            bool bDraw = P.m_nTriangleCount > 0;
            if (bDraw)
            {
                // Modes 0 and 2 take their texture from the level's bank; the others draw with the
                // vertex colour alone and leave the alpha test as they find it.
                if (m_nColorMode == 0 || m_nColorMode == 2)
                {
                    const STextureGroup* G = g_pVantorTextureManager != nullptr
                                                 ? g_pVantorTextureManager->GetGroup(P.m_nTextureGroup)
                                                 : nullptr;
                    STexture2D* pFrame = nullptr;
                    if (G != nullptr)
                    {
                        const int32_t nType = G->m_nTypeFlags & 0xF;
                        // In mode 0 the groups carrying flag 0x100 or of type 1 or 2 are left out;
                        // mode 2 draws them.
                        if (m_nColorMode == 0 && ((G->m_nTypeFlags & 0x100) != 0 || nType == 1 || nType == 2))
                            bDraw = false;
                        STexture2D* pStart = g_pVantorTextureManager->GetGroupStart(P.m_nTextureGroup);
                        // The group's first texture names the animation slot, which picks the
                        // frame of the sequence to show now.
                        if (pStart != nullptr)
                            pFrame = GetAnimationFrame(pStart, GetAnimationSlot(pStart->m_nAnimationSlot));
                        pDevice->SetRenderState(Gpu::e_RS_AlphaTestEnable, nType == 3 ? 1u : 0u);
                    }
                    else
                        pDevice->SetRenderState(Gpu::e_RS_AlphaTestEnable, 0);
                    // A group the level's bank does not hold draws untextured.
                    pDevice->SetTexture(0, pFrame != nullptr ? pFrame->m_pDeviceTexture : nullptr);
                }
                else
                    pDevice->SetTexture(0, nullptr);
            }
            if (bDraw)
            {
                pDevice->SetIndices(M->m_pIndexBuffer);
                pDevice->DrawIndexedPrimitive(Gpu::e_Prim_TriangleList, nVertexBase, 0, uint32_t(P.m_nVertexCount),
                                              nStartIndex, uint32_t(P.m_nTriangleCount));
            }
            // Done for skipped parts as well, since their data still takes up room in the buffers;
            // otherwise the later parts would use the wrong vertices and indices.
            nVertexBase += P.m_nVertexCount;
            nStartIndex += 3u * uint32_t(P.m_nTriangleCount);
        }
    }
    pDevice->SetPixelShader(nullptr);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetTexture(1, nullptr);
}

void RegisterStaticMeshDrawer()
{
    CVantorRasterizer::SetStaticMeshDrawer(&DrawMeshesOfManager);
}

void RegisterStaticMeshesForAllViews(const CVantorMeshManagerD3D& p_rMeshes)
{
    // Stops at the list's capacity, so meshes with higher ids are not entered when the stream is
    // longer.
    const int32_t nCount = std::min(p_rMeshes.GetMeshCount(), kRasterStaticEntryCapacity);
    std::vector<int32_t> anIds(size_t(std::max(nCount, 0)));
    // All 32 bits set, so whichever view bit is tested, the entry holds it.
    std::vector<uint32_t> anMasks(anIds.size(), 0xFFFFFFFFu);
    for (int32_t i = 0; i < nCount; ++i)
        anIds[size_t(i)] = i;
    SetStaticMeshEntries(anIds.data(), anMasks.data(), nCount);
}

void DrawStaticMeshPass(CVantorRasterizer* p_pRaster)
{
    if (g_bStaticMeshSwitch != 0)
        DrawStaticMeshViews(p_pRaster);
}

void DrawStaticMeshViews(CVantorRasterizer* p_pRaster)
{
    Gpu::CDevice* pDevice = Device();
    if (p_pRaster == nullptr || pDevice == nullptr)
        return;
    // Repeated here so that the rasterizer can reach the manager's drawing function whatever ran
    // before.
    RegisterStaticMeshDrawer();
    for (int32_t v = kRasterViewCount - 1; v >= 0; --v)
    {
        if (IsViewportEnabled(v) == 0)
            continue;
        // The view's bit, viewport and transforms are set before the draw at the end of the loop,
        // which depends on them: view 3 uses bit 8, view 0 bit 1.
        CVantorRasterizer::SetPassViewBit(1u << v);
        p_pRaster->SetViewport(v);
        p_pRaster->ApplyViewTransforms(v);
        // 7 enables red, green and blue but not alpha, so the scenery leaves the target's alpha as
        // it was.
        pDevice->SetRenderState(Gpu::e_RS_ColorWriteEnable, 7);
        SarvelEngine::SetCullMode(Gpu::e_Cull_CW);
        pDevice->SetRenderState(Gpu::e_RS_CullMode, Gpu::e_Cull_CW);
        pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 0);
        // Without shaders the fixed pipeline is used, which reads the vertices through the format
        // set just below.
        pDevice->SetPixelShader(nullptr);
        pDevice->SetVertexShader(nullptr);
        pDevice->SetFVF(kFVF24);
        p_pRaster->ResetBoundTexture();
        // Doubles the product of its two arguments, so a value of one half in one of them leaves
        // the other unchanged and larger values brighten it.
        pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorOp, Gpu::e_TOP_Modulate2X);
        p_pRaster->DrawStaticMeshes(0, 0);
    }
    // Alpha writes come back for whatever draws next.
    pDevice->SetRenderState(Gpu::e_RS_ColorWriteEnable, 0xF);
}
