/*
 * Draws the level's ground items for the world item manager, which calls back through one
 * installed presenter. Models go through RenderItemMesh, while lying torches keep smoke, flames
 * and a borrowed pool light between calls, keyed by the item's network id. Opening closes an
 * earlier presenter before registering the new one. Closing unregisters it first and then destroys
 * it, which gives the lights back, so the light pool must still exist at that point.
 */
#include "app/world_item_presenter.h"

#include <memory>

#include "fx/attached_fx.h"
#include "fx/day_night_clock.h"
#include "fx/fx_light_pool.h"
#include "fx/item_mesh.h"
#include "fx/shot_fx.h"
#include "fx/weather.h"
#include "render/engine/engine_view.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_instance.h"
#include "script/object_descriptor.h"
#include "scene/instances/sarvel_light.h"
#include "ui/hud_widgets.h"

namespace
{
std::unique_ptr<CGameWorldItemPresenter> s_pPresenter;
}

CGameWorldItemPresenter::~CGameWorldItemPresenter()
{
    ReleaseAll();
}

bool CGameWorldItemPresenter::DrawItem(const SWorldItem& p_rItem)
{
    CSarvelInstance* pProxy = FindFxItemModel(p_rItem.m_nType);
    if (pProxy == nullptr)
    {
        // An item whose catalogue entry has no model still counts as drawn
        // within reach: its highlight and its torch effects show where it lies.
        const SCameraViewRecord* pView = GetCameraViewRecord(0);
        // Without a view there is no distance to measure, so the item counts as drawn.
        if (pView == nullptr)
            return true;
        const float dx = p_rItem.m_vCentre.x - pView->m_vPosition.x;
        const float dy = p_rItem.m_vCentre.y - pView->m_vPosition.y;
        const float dz = p_rItem.m_vCentre.z - pView->m_vPosition.z;
        // Squared lengths are compared, so no root is needed: offsets of 2400 and 3200 give
        // 16,000,000, exactly 4000 squared, and still count as drawn.
        return dx * dx + dy * dy + dz * dz <= kWorldItemDrawDistance * kWorldItemDrawDistance;
    }
    // The model's sphere is widened while drawn: a torch at night as far as
    // its light reaches, armour for the pieces laid flat on it.
    const float fSavedOffset = pProxy->m_fRadiusOffset;
    const float fOffset = GetItemRadiusOffset(p_rItem.m_nType, GetNightFactor());
    // The model is looked up by type, not by item, so the old offset must be put back after the
    // draw or it would stay widened for later users. A negative offset means no change.
    if (fOffset >= 0.0f)
        pProxy->m_fRadiusOffset = fOffset;
    const bool bDrawn = RenderItemMesh(pProxy, p_rItem.m_vCentre, p_rItem.m_aafOrientation, p_rItem.m_nType,
                                       p_rItem.m_bOwnOrientation ? p_rItem.m_aafOrientation : nullptr);
    pProxy->m_fRadiusOffset = fSavedOffset;
    return bDrawn;
}

float CGameWorldItemPresenter::GetRainAmount()
{
    return GetMeteoRainAmount();
}

void CGameWorldItemPresenter::DrawItemFlames(const SWorldItem& p_rItem, const SVector3& p_rAt)
{
    m_Flames[p_rItem.m_nNetworkId].Update(p_rAt);
}

void CGameWorldItemPresenter::ShowIndicator(const SVector3& p_rPosition)
{
    DrawWorldItemHighlight(p_rPosition);
}

void CGameWorldItemPresenter::DrawTorch(const SWorldItem& p_rItem, const SVector3& p_rFlame, bool p_bIntenseSmoke,
                                        float p_fLightIntensity)
{
    // Smoke comes before the intensity test: a torch with a negative intensity still smokes but
    // takes or changes no light.
    m_Smoke[p_rItem.m_nNetworkId].Update(p_rFlame, p_bIntenseSmoke);
    if (p_fLightIntensity < 0.0f)
        return;
    SFxLight*& rLight = m_Lights[p_rItem.m_nNetworkId];
    // The first lookup makes a null entry; while the pool gives nothing it stays null and the next
    // call asks again. Colour, ranges and position are set only when a light is acquired, and
    // later calls change the intensity alone.
    if (rLight == nullptr && g_pFxLightPool != nullptr)
    {
        rLight = g_pFxLightPool->Acquire(0);
        if (rLight != nullptr && rLight->m_pLight != nullptr)
        {
            CSarvelInstanceLight* l = rLight->m_pLight;
            const float afColour[4] = {1.0f, 0.8f, 0.4f, 1.0f};
            for (int i = 0; i < 4; ++i)
                l->m_afColour[i] = afColour[i];
            l->m_fRange1 = 50.0f;
            l->m_fRange2 = 550.0f;
            l->SetPosition(p_rFlame.x, p_rFlame.y + 50.0f, p_rFlame.z, 1.0f);
        }
    }
    if (rLight != nullptr && rLight->m_pLight != nullptr)
        rLight->m_pLight->SetIntensity(p_fLightIntensity);
}

void CGameWorldItemPresenter::ReleaseLight(const SWorldItem& p_rItem)
{
    const auto it = m_Lights.find(p_rItem.m_nNetworkId);
    if (it == m_Lights.end())
        return;
    // A null entry, left when the pool had nothing to give, is erased without a release.
    if (it->second != nullptr)
        it->second->Release();
    m_Lights.erase(it);
}

float CGameWorldItemPresenter::GetNightFactor()
{
    return g_pDayNightClock != nullptr ? g_pDayNightClock->GetNightFactor(1.0f) : 0.0f;
}

bool CGameWorldItemPresenter::IsSphereInMainView(const SVector3& p_rCentre, float p_fRadius)
{
    const float afCentre[3] = {p_rCentre.x, p_rCentre.y, p_rCentre.z};
    return SarvelEngine::IsSphereInView(afCentre, p_fRadius, 0) != 0;
}

void CGameWorldItemPresenter::ReleaseAll()
{
    for (auto& rEntry : m_Lights)
        if (rEntry.second != nullptr)
            rEntry.second->Release();
    m_Lights.clear();
    m_Smoke.clear();
    m_Flames.clear();
}

float GetItemRadiusOffset(int32_t p_nItem, float p_fNightFactor)
{
    // The p_nItem >= 0 test keeps a negative code from matching a torch type that is itself
    // negative.
    if (p_nItem == g_nWorldItemTorchType && p_nItem >= 0)
        return p_fNightFactor > 0.0f ? kTorchNightRadiusOffset : -1.0f;
    const SObjectDescriptor* pEntry = FindFxItem(p_nItem);
    return pEntry != nullptr && pEntry->IsArmour() ? kArmourRadiusOffset : -1.0f;
}

void OpenWorldItemPresenter()
{
    CloseWorldItemPresenter();
    s_pPresenter = std::make_unique<CGameWorldItemPresenter>();
    if (g_pWorldItemManager != nullptr)
        g_pWorldItemManager->SetPresenter(s_pPresenter.get());
}

void CloseWorldItemPresenter()
{
    if (g_pWorldItemManager != nullptr)
        g_pWorldItemManager->SetPresenter(nullptr);
    s_pPresenter.reset();
    ReleaseItemMeshCopies();
}

CGameWorldItemPresenter* GetWorldItemPresenter()
{
    return s_pPresenter.get();
}
