/*
 * Turns level models into engine models, one set of buffers per part, and submits placed instances
 * against them with a matrix palette and a bounding sphere taken from the pose.
 * CreateStoreEngineModel fills a map keyed by the level model's address, and
 * SubmitStoreEngineInstance looks the entry up there at each submit. A false from either leaves
 * the drawing to the transformed path. Nothing is submitted until SetStoreEngineDrawing has been
 * given a function that answers true, and ReleaseStoreEngineModels empties both maps together.
 */
#include "scene/model/store_model_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "render/engine/engine_view.h"
#include "render/engine/mesh_handles.h"
#include "render/engine/polygonal.h"
#include "scene/model/instance_polygonal.h"
#include "scene/model/level_model.h"
#include "scene/model/store_model_mesh.h"

using namespace SarvelEngine;

namespace
{
// Asked at each submit; while it is null no instance goes to the engine.
PFN_StoreEngineDrawing g_pfnDrawing = nullptr;
// The level's engine models by level model, and the instances' records (kept
// to the level's close: the engine may still read a record in the frame
// after its instance went).
std::unordered_map<const SLevelModel*, SStoreEngineModel> g_Models;
// Each record sits behind its own pointer, so its address holds when the map grows; the engine is
// handed that address.
std::unordered_map<const CInstance_Polygonal*, std::unique_ptr<SStoreRenderRecord>> g_Records;

// The vertex the parts' buffers hold: position (x, y, z, 1), texture pair
// (u, v, 0), colour, four blend weights and four blend indices, in the order
// of the stream list below.
constexpr int32_t kStreamCodes[] = {1, 18, 16, 32, 33};
// 52 bytes in all. CreateStoreEngineModel compares this with the stride the engine reports, so a
// change to the stream list must also change this sum and the Put calls.
constexpr uint32_t kVertexBytes = 16 + 12 + 4 + 16 + 4;

// Appends raw bytes without padding, so the order of the calls alone fixes the vertex layout.
void Put(std::vector<uint8_t>& p_rOut, const void* p_pData, size_t p_nBytes)
{
    const auto* p = static_cast<const uint8_t*>(p_pData);
    p_rOut.insert(p_rOut.end(), p, p + p_nBytes);
}

// Takes the length of column c, which is how far the matrix stretches the node's axis c. A matrix
// that doubles x gives 2 for c = 0.
float RowLength(const SMatrix34& M, int c)
{
    return std::sqrt(M.m_af[0][c] * M.m_af[0][c] + M.m_af[1][c] * M.m_af[1][c] + M.m_af[2][c] * M.m_af[2][c]);
}
} // namespace

// The reason pointer may be null and is written only on failure. The model's address becomes the
// key, so the model must stay at that address for as long as its entry is to be found.
bool CreateStoreEngineModel(const SLevelModel& p_rModel, const StoreMaterialLookup& p_fnMaterial, std::string* p_pWhy)
{
    // An earlier entry goes first, so a failed rebuild leaves the model without one and its
    // instances take the transformed path.
    g_Models.erase(&p_rModel);
    auto Refuse = [p_pWhy](const char* p_szWhy) {
        if (p_pWhy)
            *p_pWhy = p_szWhy;
        return false;
    };
    SStoreModelMesh Mesh;
    std::string sWhy;
    if (!BuildStoreModelMesh(p_rModel, Mesh, &sWhy))
    {
        if (p_pWhy)
            *p_pWhy = sWhy;
        return false;
    }
    if (Mesh.IsEmpty())
        return Refuse("no drawn faces");
    // A single dropped triangle refuses the whole model, since the engine would otherwise draw it
    // with faces missing.
    if (Mesh.m_nDroppedTriangles > 0)
        return Refuse("faces outside the drawn nodes");
    std::vector<int32_t> anMaterials;
    for (const SStoreMeshPart& Part : Mesh.m_aParts)
    {
        if (Part.m_bProjected)
            return Refuse("a part projects its texture pairs");
        if (Part.m_nMaterial < 0)
            return Refuse("a plain part");
        // An empty lookup counts as no material and refuses the model as well.
        const int32_t nMaterial = p_fnMaterial ? p_fnMaterial(Part.m_nMaterial) : -1;
        if (nMaterial < 0)
            return Refuse("a material the engine cannot draw");
        // Kept in the order of the parts, so that anMaterials[p] belongs to part p below.
        anMaterials.push_back(nMaterial);
    }

    // Claimed after the mesh and material checks, so a model refused by those uses up no handle.
    const int32_t nHandle = ClaimMeshHandle();
    if (nHandle < 0)
        return Refuse("no engine model handle left");
    auto pEngine = std::make_unique<SStoreEngineModel>();
    pEngine->m_nModel = nHandle;
    pEngine->m_anPalette = Mesh.m_anPalette;
    pEngine->m_nPartCount = int32_t(Mesh.m_aParts.size());

    // The slots' spheres in their nodes' spaces.
    const size_t nSlots = Mesh.m_anPalette.size();
    // Elements 0 to 2 are the low corner and 3 to 5 the high one. The box starts inside out so
    // that the first vertex replaces both.
    std::vector<std::array<float, 6>> aBoxes(nSlots, {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f});
    for (const SStoreMeshVertex& V : Mesh.m_aVertices)
    {
        std::array<float, 6>& B = aBoxes[V.m_nPaletteSlot];
        for (int k = 0; k < 3; ++k)
        {
            B[size_t(k)] = std::min(B[size_t(k)], V.m_afPosition[k]);
            B[size_t(k) + 3] = std::max(B[size_t(k) + 3], V.m_afPosition[k]);
        }
    }
    pEngine->m_aSlotSpheres.resize(nSlots, {0, 0, 0, 0});
    for (size_t s = 0; s < nSlots; ++s)
    {
        const std::array<float, 6>& B = aBoxes[s];
        // Still inside out: no drawn corner uses the slot, and its sphere stays a point of radius
        // 0 at the node's origin.
        if (B[0] > B[3])
            continue;
        // The radius is half the box's diagonal. A box from (0, 0, 0) to (2, 4, 4) has its centre
        // at (1, 2, 2) and half sides 1, 2 and 2, so the radius is the root of 9, which is 3.
        float fRadius = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            pEngine->m_aSlotSpheres[s][size_t(k)] = 0.5f * (B[size_t(k)] + B[size_t(k) + 3]);
            const float h = 0.5f * (B[size_t(k) + 3] - B[size_t(k)]);
            fRadius += h * h;
        }
        pEngine->m_aSlotSpheres[s][3] = std::sqrt(fRadius);
    }

    SPolygonalModelDesc Model;
    Model.m_nPartCount = int32_t(Mesh.m_aParts.size());
    if (!PreparePolygonalStreams(nHandle, Model))
        return Refuse("the engine refused the model");
    for (size_t p = 0; p < Mesh.m_aParts.size(); ++p)
    {
        const SStoreMeshPart& Part = Mesh.m_aParts[p];
        // The part's own vertices and bones: its palette slots in the order
        // they are met, a vertex's blend index being its slot's place here.
        std::vector<int32_t> anBones, anBoneOfSlot(nSlots, -1);
        // Parts can share mesh vertices, so each part renumbers its own from 0. Mesh indices 7, 9,
        // 7 become 0, 1, 0.
        std::vector<int32_t> anLocal(Mesh.m_aVertices.size(), -1);
        std::vector<uint32_t> anVertices;
        std::vector<uint16_t> anIndices;
        float afLow[3] = {1e30f, 1e30f, 1e30f}, afHigh[3] = {-1e30f, -1e30f, -1e30f};
        for (uint32_t i = 0; i < Part.m_nIndexCount; ++i)
        {
            const uint16_t v = Mesh.m_anIndices[Part.m_nFirstIndex + i];
            // The vertex, its bone and the part's box are handled at the first meeting only; a
            // repeat adds just an index.
            if (anLocal[v] < 0)
            {
                anLocal[v] = int32_t(anVertices.size());
                anVertices.push_back(v);
                const uint32_t s = Mesh.m_aVertices[v].m_nPaletteSlot;
                if (anBoneOfSlot[s] < 0)
                {
                    anBoneOfSlot[s] = int32_t(anBones.size());
                    anBones.push_back(int32_t(s));
                }
                for (int k = 0; k < 3; ++k)
                {
                    afLow[k] = std::min(afLow[k], Mesh.m_aVertices[v].m_afPosition[k]);
                    afHigh[k] = std::max(afHigh[k], Mesh.m_aVertices[v].m_afPosition[k]);
                }
            }
            // Fits 16 bits because the layout refuses models with more than 65535 corners.
            anIndices.push_back(uint16_t(anLocal[v]));
        }
        // Both windings of every triangle: the faces are seen from both
        // sides, as the transformed path draws them.
        const size_t nOneSide = anIndices.size();
        for (size_t t = 0; t + 2 < nOneSide; t += 3)
            anIndices.insert(anIndices.end(), {anIndices[t], anIndices[t + 2], anIndices[t + 1]});

        SPolygonalPartDesc Desc;
        Desc.m_nPart = int32_t(p);
        Desc.m_nMaterial = anMaterials[p];
        Desc.m_nBoneCount = int32_t(anBones.size());
        Desc.m_pBones = anBones.data();
        for (int k = 0; k < 3; ++k)
        {
            Desc.m_afCentre[k] = 0.5f * (afLow[k] + afHigh[k]);
            Desc.m_afHalfExtents[k] = 0.5f * (afHigh[k] - afLow[k]);
        }
        Desc.m_nLevelCount = 1;
        Desc.m_anTriangleCount[0] = uint32_t(anIndices.size() / 3);
        Desc.m_anVertexCount[0] = uint32_t(anVertices.size());
        for (size_t k = 0; k < std::size(kStreamCodes); ++k)
            Desc.m_aStreams[k].m_nFileCode = kStreamCodes[k];
        // The streams must be set before the stride can be compared. The record's node mask goes
        // in as the part's flags; the instance's own mask follows at submit.
        if (!SetPolygonalPartStreams(nHandle, Desc) || GetPolygonalVertexStride(nHandle, int32_t(p)) != kVertexBytes ||
            !SetPolygonalPartFlags(nHandle, int32_t(p), Part.m_nNodeMask))
            return Refuse("the engine refused a part");
        std::vector<uint8_t> abVertices;
        abVertices.reserve(anVertices.size() * kVertexBytes);
        for (uint32_t v : anVertices)
        {
            const SStoreMeshVertex& V = Mesh.m_aVertices[v];
            const float afPosition[4] = {V.m_afPosition[0], V.m_afPosition[1], V.m_afPosition[2], 1.0f};
            const float afUv[3] = {V.m_afUv[0], V.m_afUv[1], 0.0f};
            const float afWeights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            // Each vertex hangs on one bone with full weight. The index fits a byte because the
            // palette stops at 64 slots.
            const uint8_t anBlend[4] = {uint8_t(anBoneOfSlot[V.m_nPaletteSlot]), 0, 0, 0};
            Put(abVertices, afPosition, sizeof(afPosition));
            Put(abVertices, afUv, sizeof(afUv));
            Put(abVertices, &V.m_nColour, 4);
            Put(abVertices, afWeights, sizeof(afWeights));
            Put(abVertices, anBlend, sizeof(anBlend));
        }
        void* pVertices = LockPolygonalVertexBufferToFill(nHandle, int32_t(p), uint32_t(abVertices.size()));
        void* pIndices = LockPolygonalIndexBufferToFill(nHandle, int32_t(p), uint32_t(anIndices.size() * 2));
        // One lock may have succeeded without the other, so each buffer that was obtained is
        // unlocked before giving up.
        if (pVertices == nullptr || pIndices == nullptr)
        {
            if (pVertices != nullptr)
                UnlockPolygonalBuffer(pVertices);
            if (pIndices != nullptr)
                UnlockPolygonalBuffer(pIndices);
            return Refuse("the engine's buffers could not be filled");
        }
        std::memcpy(pVertices, abVertices.data(), abVertices.size());
        std::memcpy(pIndices, anIndices.data(), anIndices.size() * 2);
        UnlockPolygonalBuffer(pVertices);
        UnlockPolygonalBuffer(pIndices);
    }
    // Entered only once every part is filled, so a lookup cannot find a half-made model.
    g_Models[&p_rModel] = std::move(*pEngine);
    return true;
}

// The pointer stays good while other models are added, until this model is created again or the
// maps are released.
const SStoreEngineModel* FindStoreEngineModel(const SLevelModel& p_rModel)
{
    const auto It = g_Models.find(&p_rModel);
    return It != g_Models.end() ? &It->second : nullptr;
}

// Both maps are keyed by address, so they must be emptied before another level's objects can turn
// up at the same addresses, and not while the engine still reads a record.
void ReleaseStoreEngineModels()
{
    g_Models.clear();
    g_Records.clear();
}

void SetStoreEngineDrawing(PFN_StoreEngineDrawing p_pfnDrawing) { g_pfnDrawing = p_pfnDrawing; }

bool SubmitStoreEngineInstance(CInstance_Polygonal& p_rInstance)
{
    if (g_pfnDrawing == nullptr || !g_pfnDrawing())
        return false;
    const SLevelModel* pModel = p_rInstance.m_pModel.get();
    const SStoreEngineModel* pEngine = pModel != nullptr ? FindStoreEngineModel(*pModel) : nullptr;
    // The handle is checked against the engine at each submit: a model that is gone, or has
    // another number of parts, is not drawn through it.
    if (pEngine == nullptr || pEngine->m_nModel < 0 || GetPolygonal(pEngine->m_nModel) == nullptr ||
        GetPolygonalPartCount(pEngine->m_nModel) != pEngine->m_nPartCount)
        return false;
    // Fading instances and texture sequences are the transformed path's.
    if (p_rInstance.m_fFade > 0.01f || p_rInstance.m_fDistanceFade != 0.0f || !p_rInstance.m_aSequences.empty())
        return false;
    // The first submit makes the record; later ones reuse it and its palette storage.
    std::unique_ptr<SStoreRenderRecord>& pRecord = g_Records[&p_rInstance];
    if (!pRecord)
        pRecord = std::make_unique<SStoreRenderRecord>();
    SStoreRenderRecord& R = *pRecord;
    const size_t nSlots = pEngine->m_anPalette.size();
    R.m_aPalette.resize(nSlots);
    static const SMatrix34 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    for (size_t s = 0; s < nSlots; ++s)
    {
        const SMatrix34* M = p_rInstance.GetNodeMatrix(pEngine->m_anPalette[s]);
        R.m_aPalette[s] = M != nullptr ? *M : kIdentity;
    }
    // Set again each time because the resize may have moved the matrices.
    R.m_pPalette = R.m_aPalette.empty() ? nullptr : R.m_aPalette.data();
    // The sphere round the slots' spheres as the pose places them.
    float afCentre[3] = {0, 0, 0};
    for (size_t s = 0; s < nSlots; ++s)
    {
        const SMatrix34& M = R.m_aPalette[s];
        const std::array<float, 4>& S = pEngine->m_aSlotSpheres[s];
        // The centre is the mean of the placed slot centres, each counting alike whatever its
        // radius. Without slots the loop does not run, so nothing is divided by zero.
        for (int r = 0; r < 3; ++r)
            afCentre[r] += (M.m_af[r][0] * S[0] + M.m_af[r][1] * S[1] + M.m_af[r][2] * S[2] + M.m_af[r][3]) /
                           float(nSlots);
    }
    float fRadius = 0.0f;
    for (size_t s = 0; s < nSlots; ++s)
    {
        const SMatrix34& M = R.m_aPalette[s];
        const std::array<float, 4>& S = pEngine->m_aSlotSpheres[s];
        float d2 = 0.0f;
        for (int r = 0; r < 3; ++r)
        {
            const float c = M.m_af[r][0] * S[0] + M.m_af[r][1] * S[1] + M.m_af[r][2] * S[2] + M.m_af[r][3];
            d2 += (c - afCentre[r]) * (c - afCentre[r]);
        }
        // The slot's radius grows by the largest of the three stretches, so a node scaled along
        // one axis is still covered.
        const float fScale = std::max({RowLength(M, 0), RowLength(M, 1), RowLength(M, 2)});
        // Two unscaled slots at x = 0 and x = 10 with radii 1 and 2 have their centre at 5; the
        // distances give 5 + 1 and 5 + 2, so the radius is 7.
        fRadius = std::max(fRadius, std::sqrt(d2) + S[3] * fScale);
    }
    std::memcpy(R.m_afCentre, afCentre, sizeof(afCentre));
    R.m_fRadius = fRadius;
    // No game instance: the record reads its model's and its materials' values.
    R.m_nGameInstance = -1;
    R.m_nCPUMesh = -1;
    const uint32_t nViewMask = GetEngineSphereViewMask(afCentre, fRadius);
    SubmitPolygonalInstance(pEngine->m_nModel, &R, nViewMask, nullptr, p_rInstance.m_nNodeMask);
    return true;
}
