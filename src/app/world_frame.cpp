#include "app/world_frame.h"

#include <cstdint>

#include "render/device/viewports.h"
#include "scene/camera/cameras.h"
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

int32_t SubmitWorldInstances()
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr)
        return 0;
    pWorld->UpdateActiveList();
    // The list is walked at most once over (a link that loops back ends it).
    // Player characters submit themselves at the start of the frame; there
    // are none yet, so every shown instance goes.
    int32_t nSubmitted = 0;
    size_t nGuard = 0;
    for (CVantorInstance* p = pWorld->m_pActiveList; p != nullptr && nGuard <= pWorld->m_apInstances.size();
         p = p->m_pNextActive, ++nGuard)
        if ((p->m_nFlags & kVantorFlagVisible) != 0)
        {
            p->UpdateVisual(kVisualSubmit);
            ++nSubmitted;
        }
    return nSubmitted;
}
