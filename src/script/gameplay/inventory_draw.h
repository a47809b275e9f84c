// What the inventory shows: the cells of its menu (2 for the first local
// player, 3 for the second), the quick-use bar, the context prompt and the
// menu requests (open, cursor, highlighted cells). The game menus and the HUD
// take these once they exist; until then this recorder keeps every call in
// order so that a test or a headless driver can read what would be drawn.
#pragma once

#include <cstdint>
#include <vector>

// The contents of one grid cell or one quick-bar entry.
struct SInventoryCell
{
    int32_t m_nIcon = -1;
    int32_t m_nDescription = -1;
    int32_t m_nWaterMax = 0;
    int32_t m_nFuelMax = 0;
    int32_t m_nWater = 0;
    int32_t m_nFuel = 0;
    int32_t m_nRoom = 0;
    bool m_bIncendiary = false;
    bool m_bExplosive = false;
    bool m_bWeapon = false;
    int32_t m_nCount = 0;
    int32_t m_nCardKind = 0;
    int32_t m_nCategory = 0;
    float m_fBar = -1.0f;
};

enum EInventoryDrawKind : int32_t
{
    e_InventoryDraw_Cell = 0,       // menu, row, column, cell
    e_InventoryDraw_QuickSlot,      // x, y, scale, fade, highlighted, cell
    e_InventoryDraw_QuickArrows,    // x of the left and right pairs
    e_InventoryDraw_ActionPrompt,   // x, y, action (key glyph)
    e_InventoryDraw_PadGlyph,       // x, y, scale
    e_InventoryDraw_PromptText,     // x, y, text id, opacity
    e_InventoryDraw_PartnerName,    // x, y
    e_InventoryDraw_OpenMenu,       // menu
    e_InventoryDraw_OpenSharedMenu, // menu
    e_InventoryDraw_Cursor,         // menu, row, column
    e_InventoryDraw_Highlight,      // menu, row, column
    e_InventoryDraw_CentrePointers,
};

struct SInventoryDrawCall
{
    EInventoryDrawKind m_eKind = e_InventoryDraw_Cell;
    int32_t m_nMenu = 0;
    int32_t m_nRow = 0;
    int32_t m_nColumn = 0;
    int32_t m_nText = -1;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fScale = 1.0f;
    float m_fFade = 1.0f;
    bool m_bHighlighted = false;
    SInventoryCell m_Cell;
};

class CInventoryDrawRecorder
{
  public:
    void Record(const SInventoryDrawCall& p_rCall) { m_aCalls.push_back(p_rCall); }
    void Clear() { m_aCalls.clear(); }
    const std::vector<SInventoryDrawCall>& GetCalls() const { return m_aCalls; }
    // Calls of one kind, in order.
    std::vector<SInventoryDrawCall> Of(EInventoryDrawKind p_eKind) const
    {
        std::vector<SInventoryDrawCall> aOut;
        for (const SInventoryDrawCall& r : m_aCalls)
            if (r.m_eKind == p_eKind)
                aOut.push_back(r);
        return aOut;
    }

  private:
    std::vector<SInventoryDrawCall> m_aCalls;
};

// The recorder every inventory draws into (never null).
CInventoryDrawRecorder* GetInventoryDrawRecorder();
