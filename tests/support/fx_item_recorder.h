#pragma once

// A sink that keeps every effect item the renderers hand over, installed for
// the life of the object.

#include <vector>

#include "fx/fx_renderers.h"
#include "render/device/viewports.h"

namespace FxTest
{
class CItemRecorder
{
  public:
    CItemRecorder()
    {
        SetFxDrawSink(&Record, this);
        FillFxAngleTables();
        EnableViewport(0);
        for (SFxViewBasis& b : g_aFxViewBasis)
            b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    }
    ~CItemRecorder() { SetFxDrawSink(nullptr, nullptr); }
    CItemRecorder(const CItemRecorder&) = delete;
    CItemRecorder& operator=(const CItemRecorder&) = delete;

    std::vector<SFxDrawItem> m_aItems;

  private:
    static void Record(const SFxDrawItem& p_rItem, void* p_pUser)
    {
        static_cast<CItemRecorder*>(p_pUser)->m_aItems.push_back(p_rItem);
    }
};
} // namespace FxTest
