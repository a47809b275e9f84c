#include "app/world_frame.h"

#include <cstdint>

#include <memory>
#include <vector>

#include "EngineExtensions/TextureSwap/texture_swap_table.h"

#include "platform/log.h"
#include "render/device/viewports.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture_bank.h"
#include "scene/model/model_drawing.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/world/room_links.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

void BeginWorldVisibility()
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr)
        return;
    SVector3 avEyes[4];
    const SVector3* apEyes[4] = {};
    for (int32_t n = 0; n < 4; ++n)
        if (IsViewportEnabled(n) != 0)
        {
            GetActiveCameraPosition(n, &avEyes[n]);
            apEyes[n] = &avEyes[n];
        }
    pWorld->BeginVisibility(apEyes[0], apEyes[1], apEyes[2], apEyes[3]);
    GatherRoomLinks(apEyes[0], apEyes[1], apEyes[2], apEyes[3]);
    ApplyRoomExclusions();
    ActivateRoomLinks();
}

namespace
{
// Walks the active list at most once over (a link that loops back ends it).
template <typename F> void ForEachActive(CVantorWorld& p_rWorld, F p_fnStep)
{
    size_t nGuard = 0;
    for (CVantorInstance* p = p_rWorld.m_pActiveList; p != nullptr && nGuard <= p_rWorld.m_apInstances.size();
         p = p->m_pNextActive, ++nGuard)
        p_fnStep(*p);
}

bool IsShown(const CVantorInstance& p_rInstance) { return (p_rInstance.m_nFlags & kVantorFlagVisible) != 0; }

// The frame's model draw items: they start at the rasterizer's own command
// buffer size and grow with what the level shows; the rasterizer makes room
// for them at the hand-off.
constexpr int32_t kModelDrawItems = 512;
constexpr size_t kModelDrawBytes = 256 * 1024;
std::unique_ptr<CModelDrawList> g_pModelList;
SModelDrawContext g_ModelContext;
// Geometry left out of a frame is reported once a level.
bool g_bDropReported = false;

STexture2D* ModelMaterialTexture(int32_t p_nMaterial)
{
    STexture2D* pTexture = nullptr;
    if (p_nMaterial >= 0 && g_pVantorTextureManager != nullptr)
        pTexture = g_pVantorTextureManager->GetTexture(p_nMaterial);
    return pTexture != nullptr ? pTexture : g_pBankWhiteTexture;
}
} // namespace

void UpdateWorldInstances(bool p_bFrozen)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr)
        return;
    pWorld->UpdateActiveList();
    ForEachActive(*pWorld, [](CVantorInstance& r) { r.PreUpdate(); });
    if (!p_bFrozen)
        ForEachActive(*pWorld, [](CVantorInstance& r) { r.Update(); });
    // No player characters exist yet: every shown instance takes its pose.
    ForEachActive(*pWorld, [p_bFrozen](CVantorInstance& r) {
        if (!IsShown(r))
            return;
        r.UpdateVisual(kVisualEvaluatePose);
        if (!p_bFrozen)
            r.PostUpdate();
    });
}

void LateUpdateWorldInstances()
{
    if (CVantorWorld* pWorld = g_pVantorWorld)
        ForEachActive(*pWorld, [](CVantorInstance& r) { r.LateUpdate(); });
}

void OpenModelDrawing()
{
    if (!g_pModelList)
        g_pModelList = std::make_unique<CModelDrawList>(kModelDrawItems, kModelDrawBytes);
    g_pModelList->Reset();
    g_ModelContext = SModelDrawContext();
    g_ModelContext.m_pList = g_pModelList.get();
    SetModelDrawContext(&g_ModelContext);
    g_bDropReported = false;
}

void CloseModelDrawing()
{
    if (GetModelDrawContext() == &g_ModelContext)
        SetModelDrawContext(nullptr);
    g_pModelList.reset();
    g_ModelContext = SModelDrawContext();
}

void BeginModelDrawing()
{
    if (!g_pModelList)
        return;
    g_pModelList->Reset();
    GetActiveCameraPosition(0, &g_ModelContext.m_vEye);
    float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    GetActiveCameraRotation(0, afRotation);
    g_ModelContext.m_vForward = {afRotation[6], afRotation[7], afRotation[8]};
}

int32_t HandModelsToRasterizer(CVantorRasterizer& p_rRasterizer)
{
    // The commands of the frame drawn last are done with: this frame's start
    // from an empty buffer.
    p_rRasterizer.ResetCommands();
    if (!g_pModelList)
        return 0;
    // Room for every item of the frame, each command's data on 8 bytes, on
    // top of what the buffer keeps for its other users.
    const CModelDrawList& rList = *g_pModelList;
    int32_t nItems = 0;
    int64_t nBytes = 0;
    for (int32_t i = 0; i < rList.GetItemCount(); ++i)
        if (const int32_t n = rList.GetItem(i).m_nVertexCount; n > 0)
        {
            ++nItems;
            nBytes += (int64_t(n) * kPlainVertexBytes + 7) & ~int64_t(7);
        }
    p_rRasterizer.ReserveCommands(nItems, nBytes);
    const int32_t nCommands = SubmitDrawItemsToRasterizer(rList, p_rRasterizer, &ModelMaterialTexture);
    // Closed here, so the rendering thread finds every list linked.
    p_rRasterizer.CloseCommand();
    const int32_t nLeftOut = rList.GetDroppedCount() + (nItems - nCommands);
    if (nLeftOut > 0 && !g_bDropReported)
    {
        g_bDropReported = true;
        LogPrint("Model drawing: %d draw items and vertices of a frame left out (%d items, %d bytes in the list, "
                 "%d commands drawn); reported once a level\n",
                 nLeftOut, rList.GetItemCount(), int32_t(rList.GetBytesUsed()), nCommands);
    }
    return nCommands;
}

int32_t SubmitWorldInstances()
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr)
        return 0;
    pWorld->UpdateActiveList();
    // Player characters submit themselves at the start of the frame; there
    // are none yet, so every shown instance goes.
    int32_t nSubmitted = 0;
    ForEachActive(*pWorld, [&nSubmitted](CVantorInstance& r) {
        if (!IsShown(r))
            return;
        r.UpdateVisual(kVisualSubmit);
        ++nSubmitted;
    });
    return nSubmitted;
}

void BuildTextureSwapTable()
{
    CTextureSwapTable* pTable = g_pTextureSwapTable;
    const CVantorWorld* pWorld = g_pVantorWorld;
    if (pTable == nullptr || pWorld == nullptr || pTable->IsBuilt())
        return;
    std::vector<STextureSwapInstance> aSlots(pWorld->m_apInstances.size());
    for (size_t i = 0; i < aSlots.size(); ++i)
    {
        const CVantorInstance* p = pWorld->m_apInstances[i];
        aSlots[i].m_pInstance = p;
        if (const auto* pSarvel = dynamic_cast<const CSarvelInstance*>(p))
            aSlots[i].m_nModel = pSarvel->GetModel();
    }
    pTable->Build(aSlots.data(), int32_t(aSlots.size()));
    int32_t nWithParts = 0;
    for (const STextureSwapInstance& r : aSlots)
        nWithParts += r.m_pInstance != nullptr && r.m_nModel >= 0 ? 1 : 0;
    LogPrint("Texture swap table: %d slots, %d with a model\n", pTable->GetCount(), nWithParts);
}
