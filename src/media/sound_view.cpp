/*
 * Keeps the views that sound is heard from and copies them into the sound manager's listeners. The
 * functions that read the views first put the defaults in place, so no explicit setup call is
 * needed. A view source, once set, refreshes the stored views on each update and can take over the
 * projection.
 */
#include "media/sound_view.h"

#include <cmath>

#include "media/sound_manager.h"

namespace
{
SSoundView g_aViews[k_nSoundViewCount];
bool g_bViewsSet = false;
SSoundViewSource g_Source;

// Takes the views from the source when there is one.
void RefreshViews()
{
    if (g_Source.m_pfnGetView == nullptr)
        return;
    for (int n = 0; n < k_nSoundViewCount; ++n)
        g_aViews[n].m_bEnabled = g_Source.m_pfnGetView(n, &g_aViews[n]);
}

void EnsureViews()
{
    if (!g_bViewsSet)
        ResetSoundViews();
}
} // namespace

void ResetSoundViews()
{
    for (SSoundView& rView : g_aViews)
        rView = SSoundView();
    g_aViews[0].m_bEnabled = true;
    g_bViewsSet = true;
}

void SetSoundViewSource(const SSoundViewSource& p_rSource)
{
    g_Source = p_rSource;
}

SSoundView* GetSoundView(int p_nView)
{
    EnsureViews();
    if (p_nView < 0 || p_nView >= k_nSoundViewCount)
        return nullptr;
    return &g_aViews[p_nView];
}

bool ProjectToSoundView(const float* p_pPosition, float* p_pX, float* p_pY)
{
    EnsureViews();
    if (g_Source.m_pfnProject != nullptr)
        return g_Source.m_pfnProject(p_pPosition, p_pX, p_pY);
    const SSoundView& rView = g_aViews[0];
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = p_pPosition[i] - rView.m_vPosition[i];
    const float* r = rView.m_aRotation;
    const float fX = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
    const float fY = d[0] * r[3] + d[1] * r[4] + d[2] * r[5];
    const float fZ = d[0] * r[6] + d[1] * r[7] + d[2] * r[8];
    // Depths under 1 count as 1, so a point in the camera plane does not divide by zero.
    const float fDepth = std::fabs(fZ) < 1.0f ? 1.0f : std::fabs(fZ);
    // At 60 degrees the tangent is about 0.577: a point 2 up and 4 ahead gets y = 0.5 - 0.5 * 2 /
    // (4 * 0.577), about 0.07, near the top edge.
    const float fTan = std::tan(k_fSoundViewFovY * 0.5f);
    *p_pX = 0.5f + 0.5f * fX / (fDepth * fTan * k_fSoundViewAspect);
    *p_pY = 0.5f - 0.5f * fY / (fDepth * fTan);
    return fZ > 0.0f;
}

void UpdateSoundListeners(int p_nFrameMode)
{
    EnsureViews();
    // Runs before the manager check, so GetSoundView gives current views even without a sound
    // manager.
    RefreshViews();
    CSoundManager* pManager = g_pSoundManager;
    if (pManager == nullptr)
        return;
    for (int n = 0; n < k_nSoundViewCount; ++n)
    {
        SSoundListener* pListener = pManager->GetListener(n);
        if (g_aViews[n].m_bEnabled)
        {
            for (int i = 0; i < 3; ++i)
                pListener->m_vPosition[i] = g_aViews[n].m_vPosition[i];
            pListener->m_bWantedActive = 1;
        }
        else
            pListener->m_bWantedActive = 0;
    }
    pManager->SetListenerFromCamera(p_nFrameMode == 1 ? g_aViews[0].m_aRotation : nullptr);
}
