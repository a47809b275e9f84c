/*
 * Draws the decoration behind the menus: pictures with a jittering shadow copy, ruled lines,
 * stains and an opening animation. Constant tables describe the elements, their positions and the
 * lines, and each numbered pattern class picks its set from them in its constructor.
 * UpdateElements, called with a running time, moves a highlight from element to element and draws
 * them all; DrawLines draws the pattern's lines. Elements and line lists are held by pointer into
 * the static tables, so those tables must outlive every pattern. CreateDecorMenuPattern makes a
 * pattern from its number, and the newest one becomes the current one.
 */
#include "ui/menu_decorations.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/engine/random.h"
#include "ui/sprite2d.h"

// Set by the constructor to the pattern built last, and cleared by the destructor only when that
// same pattern goes. It does not own the object.
CDecorMenu* g_pCurrentDecorMenu = nullptr;

namespace
{

constexpr int32_t kList = kListMenus;
constexpr int32_t kMode = 0;
constexpr uint32_t kStainColour = 0xFF370A0A;

// ---- Element descriptions ------------------------------------------------------

constexpr float kPortraitShifts[6][2] = {{0, 0}, {10, -6}, {4, 12}, {-10, -4}, {-6, 8}, {-1000, -1000}};
// In each of these tables the first entry leaves the copy unshifted and the last, {-1000, -1000},
// throws it off the screen, which is how a copy is hidden. CDecorElement::Draw relies on the
// hiding entry being last, and the count in the element's row includes it.
constexpr float k254Shifts[5][2] = {{0, 0}, {12, -8}, {4, 12}, {-8, -8}, {-1000, -1000}};
constexpr float k344Shifts[6][2] = {{0, 0}, {-6, -11}, {3, -8}, {-12, 9}, {9, 3}, {-1000, -1000}};
constexpr float k345Shifts[4][2] = {{0, 0}, {17, 11}, {9, -9}, {-1000, -1000}};
constexpr float k346Shifts[4][2] = {{0, 0}, {8, -11}, {12, 4}, {-1000, -1000}};
constexpr float k347Shifts[5][2] = {{0, 0}, {4, -3}, {6, 5}, {-8, -9}, {-1000, -1000}};
constexpr float k348Shifts[5][2] = {{0, 0}, {-4, -4}, {4, 0}, {2, 6}, {-1000, -1000}};
constexpr float k349Shifts[5][2] = {{0, 0}, {7, -7}, {-4, 0}, {-6, 2}, {-1000, -1000}};
constexpr float k350Shifts[5][2] = {{0, 0}, {-8, -4}, {12, -8}, {8, 8}, {-1000, -1000}};
constexpr float k350MirroredShifts[5][2] = {{0, 0}, {-7, -6}, {-4, 3}, {2, 6}, {-1000, -1000}};
constexpr float k351Shifts[4][2] = {{0, 0}, {-10, -10}, {0, -7}, {-1000, -1000}};
constexpr float k352Shifts[5][2] = {{0, 0}, {-10, -10}, {10, 15}, {8, 7}, {-1000, -1000}};
constexpr float k353Shifts[6][2] = {{0, 0}, {8, -8}, {4, -4}, {-4, 4}, {-8, 8}, {-1000, -1000}};
constexpr float k354Shifts[4][2] = {{0, 0}, {-10, 10}, {-5, 15}, {-1000, -1000}};
constexpr float k356Shifts[6][2] = {{0, 0}, {10, 10}, {7, 14}, {3, 7}, {-2, 9}, {-1000, -1000}};
constexpr float k358Shifts[4][2] = {{0, 0}, {5, -14}, {-2, -12}, {-1000, -1000}};

// Rows are looked up by element number, so their order must follow the e_Decor enumeration. A
// negative horizontal scale mirrors the picture. The shift count must match the length of the
// table beside it, because it bounds the random index; the row with count 0 and no table never
// jitters.
const SDecorElementDef s_aElementDefs[e_DecorElementDefCount] = {
    {246, {15, 25}, {0.8f, 0.8f}, {1.1f, 1.1f}, 6, kPortraitShifts, e_DecorElement_CopyRaised},
    {242, {40, 60}, {0.9f, 0.9f}, {1.1f, 1.1f}, 6, kPortraitShifts, e_DecorElement_Plain},
    {251, {25, 60}, {0.7f, 0.7f}, {0.9f, 0.9f}, 6, kPortraitShifts, e_DecorElement_Plain},
    {238, {40, 60}, {0.9f, 0.9f}, {1.1f, 1.1f}, 6, kPortraitShifts, e_DecorElement_Plain},
    {360, {85, 50}, {0.9f, 0.9f}, {1.1f, 1.1f}, 6, kPortraitShifts, e_DecorElement_Plain},
    {252, {-10, 40}, {-0.7f, 0.7f}, {-0.9f, 0.9f}, 6, kPortraitShifts, e_DecorElement_Plain},
    {254, {-45, 80}, {-1.0f, 1.0f}, {-1.3f, 1.3f}, 5, k254Shifts, e_DecorElement_Plain},
    {344, {45, 80}, {1.0f, 1.0f}, {1.25f, 1.25f}, 6, k344Shifts, e_DecorElement_Plain},
    {344, {45, 80}, {0.8f, 0.8f}, {1.0f, 1.0f}, 6, k344Shifts, e_DecorElement_Plain},
    {345, {90, 5}, {1.0f, 1.0f}, {1.4f, 1.2f}, 4, k345Shifts, e_DecorElement_Plain},
    {346, {15, 20}, {1.0f, 1.0f}, {1.3f, 1.2f}, 4, k346Shifts, e_DecorElement_Plain},
    {347, {45, 0}, {1.0f, 1.0f}, {1.35f, 1.35f}, 5, k347Shifts, e_DecorElement_Plain},
    {348, {-18, 5}, {1.0f, 1.0f}, {1.2f, 1.2f}, 5, k348Shifts, e_DecorElement_Plain},
    {349, {-33, 15}, {1.0f, 1.0f}, {1.2f, 1.2f}, 5, k349Shifts, e_DecorElement_Plain},
    {349, {-133, -60}, {0.8f, 0.8f}, {1.2f, 1.2f}, 0, nullptr, e_DecorElement_TurnedCopy},
    {350, {-7, 10}, {1.0f, 1.0f}, {1.25f, 1.25f}, 5, k350Shifts, e_DecorElement_Plain},
    {350, {-100, 33}, {-1.0f, 1.0f}, {-1.33f, 1.39f}, 5, k350MirroredShifts, e_DecorElement_Plain},
    {351, {-15, 15}, {1.0f, 1.0f}, {1.2f, 1.2f}, 4, k351Shifts, e_DecorElement_Plain},
    {352, {60, 80}, {1.0f, 1.0f}, {1.4f, 1.4f}, 5, k352Shifts, e_DecorElement_TurnedMain},
    {353, {0, 0}, {1.0f, 1.0f}, {1.2f, 1.2f}, 6, k353Shifts, e_DecorElement_Centred},
    {354, {57, 15}, {0.9f, 0.9f}, {1.0f, 1.0f}, 4, k354Shifts, e_DecorElement_Plain},
    {355, {30, 30}, {1.0f, 1.0f}, {1.3f, 1.3f}, 5, k352Shifts, e_DecorElement_Plain},
    {356, {0, -15}, {1.0f, 1.0f}, {1.2f, 1.2f}, 6, k356Shifts, e_DecorElement_Plain},
    {357, {30, 30}, {0.8f, 0.8f}, {1.0f, 1.0f}, 5, k352Shifts, e_DecorElement_Plain},
    {358, {-19, 58}, {1.0f, 1.0f}, {1.0f, 1.1f}, 4, k358Shifts, e_DecorElement_WithStand},
    {241, {-25, 50}, {1.0f, 1.0f}, {1.15f, 1.15f}, 6, k344Shifts, e_DecorElement_TwoPictures},
};

// Gives a colour with only the alpha byte set, so used alone it is black and it can be combined
// with an RGB value. The input runs from 0 to 255, not 0 to 1: 30.0 gives 0x1E000000, and 300 is
// held at 0xFF000000.
uint32_t AlphaByte(float p_fValue)
{
    return uint32_t(std::lround(std::clamp(p_fValue, 0.0f, 255.0f))) << 24;
}

// fmod keeps the sign of its input, so negative coordinates are lifted back into range: -10 gives
// 54, and 592 gives 16.
float Mod64(float p_fValue)
{
    const float f = std::fmod(p_fValue, 64.0f);
    return f < 0.0f ? f + 64.0f : f;
}

// ---- Line lists (layout coordinates) --------------------------------------------

// Pattern 00's frame; its row lines come after.
constexpr SDecorLine kFrameLines[14] = {
    {205, 592, 205, 730}, {220, 0, 220, 592},   {294, 592, 294, 730},  {586, 136, 586, 592}, {730, 0, 730, 137},
    {984, 592, 984, 730}, {1040, 0, 1040, 270}, {1074, 270, 1074, 730}, {220, 46, 730, 46},   {220, 136, 1036, 136},
    {220, 247, 583, 247}, {585, 269, 1280, 269}, {0, 592, 1280, 592},  {205, 692, 1055, 692}};
constexpr SDecorLine kPattern00Rows[CDecorMenuPattern00::kRowTableSize] = {
    {220, 304, 583, 304}, {220, 361, 583, 361}, {220, 418, 583, 418}, {220, 475, 583, 475}};
// The order matters, since some patterns draw only the first part of this table: pattern 09 a
// variable number of lines, pattern 19 the first 18, which leaves out the row at 477.
constexpr SDecorLine kPattern02Lines[19] = {
    {205, 592, 205, 730},  {220, 0, 220, 592},   {294, 592, 294, 730},  {586, 136, 586, 592},
    {730, 0, 730, 137},    {984, 592, 984, 730}, {1040, 0, 1040, 270},  {1074, 270, 1074, 730},
    {220, 46, 730, 46},    {220, 136, 1038, 136}, {220, 192, 583, 192}, {220, 249, 583, 249},
    {220, 306, 583, 306},  {585, 269, 1280, 269}, {0, 592, 1280, 592},  {205, 692, 1074, 692},
    {220, 363, 583, 363},  {220, 420, 583, 420}, {220, 477, 583, 477}};
constexpr SDecorLine kPattern10Lines[6] = {{382, 0, 382, 582},   {896, 66, 896, 572}, {382, 66, 1380, 66},
                                           {896, 292, 1280, 292}, {0, 375, 350, 375}, {0, 582, 1280, 582}};
// Further lines of the other patterns' pages.
constexpr SDecorLine kExtraLines[18] = {
    {585, 326, 1280, 326}, {585, 383, 1280, 383}, {585, 440, 1280, 440}, {585, 497, 1280, 497},
    {585, 554, 1280, 554}, {220, 363, 583, 363},  {220, 420, 583, 420},  {220, 477, 583, 477},
    {220, 534, 583, 534},  {900, 269, 900, 592},  {740, 269, 740, 592},  {400, 136, 400, 247},
    {1180, 0, 1180, 269},  {0, 46, 205, 46},      {1074, 46, 1280, 46},  {130, 0, 130, 592},
    {220, 304, 583, 304},  {1150, 592, 1150, 730}};
constexpr SDecorLine kPattern06Lines[18] = {
    {205, 592, 205, 730},  {220, 0, 220, 592},   {294, 592, 294, 730}, {586, 136, 586, 592},
    {730, 0, 730, 137},    {984, 592, 984, 730}, {1040, 0, 1040, 270}, {1074, 270, 1074, 730},
    {220, 46, 730, 46},    {220, 136, 1036, 136}, {0, 592, 1280, 592}, {205, 692, 1055, 692},
    {295, 136, 295, 592},  {990, 136, 990, 592}, {368, 100, 927, 100}, {1074, 46, 1280, 46},
    {0, 46, 205, 46},      {130, 0, 130, 592}};
constexpr SDecorLine kPattern14Lines[1] = {{298, 502, 298, 680}};
constexpr SDecorLine kPattern15Lines[2] = {{220, 136, 1036, 136}, {220, 592, 1036, 592}};
constexpr SDecorLine kPattern16Lines[3] = {{0, 310, 1280, 310}, {0, 420, 1280, 420}, {382, 310, 382, 420}};
constexpr SDecorLine kPattern18Lines[4] = {{0, 200, 1280, 200}, {0, 520, 1280, 520}, {382, 200, 382, 520},
                                           {896, 200, 896, 520}};

// A page: the frame followed by a run of the further lines (at most 31 in all).
struct SPage
{
    // The longest page built below is s_Page04A, with 14 frame lines and 17 further ones, 31 in
    // all.
    SDecorLine m_aLines[32];
    int32_t m_nCount = 0;
};
// Copies the first p_nFrameLines of the frame, then the lines of kExtraLines named by the index
// list, in list order. Lines beyond the array's 32 are dropped without notice. The order of the
// result matters to patterns that drop the last line or leave lines out by position.
SPage MakePage(int32_t p_nFrameLines, const int32_t* p_pExtras, int32_t p_nExtras)
{
    SPage Page;
    for (int32_t i = 0; i < p_nFrameLines && Page.m_nCount < 32; ++i)
        Page.m_aLines[Page.m_nCount++] = kFrameLines[i];
    for (int32_t i = 0; i < p_nExtras && Page.m_nCount < 32; ++i)
        Page.m_aLines[Page.m_nCount++] = kExtraLines[p_pExtras[i]];
    return Page;
}
constexpr int32_t kRun[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int32_t kSide[4] = {9, 10, 11, 12};
constexpr int32_t kResults[7] = {0, 1, 2, 3, 9, 10, 12};
constexpr int32_t kExtraOf08[5] = {13, 14, 15, 16, 17};
// These pages are filled by a function call at program start, so a pattern must not be built from
// another file's static initialiser, where its page could still be empty.
const SPage s_Page01 = MakePage(14, kRun, 2);
const SPage s_Page03 = MakePage(14, kRun, 7);
const SPage s_Page04A = MakePage(14, kRun, 17);
const SPage s_Page04B = MakePage(14, kRun, 14);
// Thirteen instead of fourteen leaves out the last frame line, the horizontal one at 692.
const SPage s_Page05 = MakePage(13, nullptr, 0);
const SPage s_Page07 = MakePage(14, kSide, 2);
const SPage s_Page08 = MakePage(14, kSide, 4);
const SPage s_Page08Extra = MakePage(0, kExtraOf08, 5);
const SPage s_Page11 = MakePage(14, kSide + 3, 1);
const SPage s_Page12 = MakePage(14, kRun + 13, 2);
const SPage s_Page13 = MakePage(14, kResults, 7);
const SPage s_Page20 = MakePage(14, nullptr, 0);
const SPage s_Page21 = MakePage(14, kRun, 6);

// ---- Element lists of the patterns -----------------------------------------------

constexpr int32_t kElements00[9] = {e_Decor350Mirrored, e_Decor358, e_Decor351, e_Decor349, e_Decor354,
                                    e_Decor348,         e_Decor345, e_Decor353, e_Decor356};
// Positions pair with elements by index, in layout coordinates. A table may be shared or cut short
// only as long as the two lists agree up to the count given to SetElements.
constexpr float kPositions00[9][2] = {{620, 115},  {-35, -40}, {1108, 263}, {1113, 430}, {1035, -10},
                                      {1125, 600}, {-50, 600}, {422, 192},  {247, 400}};
constexpr float kPositions02[8][2] = {{635, 115},  {-35, -40}, {1108, 263}, {1113, 430},
                                      {1035, -10}, {1125, 600}, {-50, 600}, {247, 400}};
// Its first seven entries equal those of kElements00, which is why kPositions02 serves both lists;
// they part at index 7, where kPositions02 holds the place of e_Decor356.
constexpr int32_t kElements19[8] = {e_Decor350Mirrored, e_Decor358, e_Decor351, e_Decor349,
                                    e_Decor354,         e_Decor348, e_Decor345, e_Decor356};
constexpr int32_t kElements01[8] = {e_Decor353, e_Decor345, e_Decor344, e_Decor348,
                                    e_Decor350, e_Decor347, e_Decor241And239, e_Decor346};
constexpr float kPositions01[8][2] = {{910, 65},   {-50, 600}, {-70, 45},  {1125, 600},
                                      {1042, 485}, {0, 496},   {1106, -8}, {15, -10}};
constexpr int32_t kElements03[6] = {e_Decor350, e_Decor347, e_Decor241And239, e_Decor345, e_Decor246, e_Decor348};
constexpr float kPositions03[6][2] = {{1042, 485}, {0, 496}, {1106, -8}, {-50, 600}, {-45, 38}, {1125, 600}};
constexpr int32_t kElements04[7] = {e_Decor350, e_Decor346, e_Decor254Mirrored, e_Decor348,
                                    e_Decor347, e_Decor252Mirrored, e_Decor345};
constexpr float kPositions04[7][2] = {{1025, 489}, {15, -10}, {1380, -20}, {1125, 600},
                                      {0, 496},    {360, 186}, {-50, 600}};
constexpr int32_t kElements06[10] = {e_Decor350, e_Decor346,       e_Decor355, e_Decor347, e_Decor352,
                                     e_Decor349Turned, e_Decor354, e_Decor345, e_Decor356, e_Decor348};
constexpr float kPositions06[10][2] = {{1025, 489}, {15, -10}, {1050, 0}, {30, 516},  {1054, 363},
                                       {200, 200},  {14, 248}, {-50, 600}, {1008, 125}, {1125, 600}};
// Differs from kElements06 only in the third entry, e_Decor353 in place of e_Decor355, with its
// own position.
constexpr int32_t kElements11[10] = {e_Decor350, e_Decor346,       e_Decor353, e_Decor347, e_Decor352,
                                     e_Decor349Turned, e_Decor354, e_Decor345, e_Decor356, e_Decor348};
constexpr float kPositions11[10][2] = {{1025, 489}, {15, -10}, {900, 60},  {30, 516},  {1054, 363},
                                       {200, 200},  {14, 248}, {-50, 600}, {1008, 125}, {1125, 600}};
constexpr int32_t kElements07[4] = {e_Decor345, e_Decor348, e_Decor356, e_Decor358};
constexpr float kPositions07[4][2] = {{-50, 600}, {1125, 600}, {247, 405}, {-35, -40}};
constexpr int32_t kElements08[3] = {e_Decor345, e_Decor348, e_Decor358};
constexpr float kPositions08[3][2] = {{-50, 600}, {1125, 600}, {-35, -40}};
constexpr int32_t kElements10[3] = {e_Decor357, e_Decor344Small, e_Decor356};
constexpr float kPositions10[3][2] = {{0, 360}, {65, -30}, {938, 309}};
constexpr int32_t kElements12[5] = {e_Decor358, e_Decor350, e_Decor350Mirrored, e_Decor345, e_Decor241And239};
constexpr float kPositions12[5][2] = {{-35, -40}, {1040, 600}, {620, 115}, {-50, 600}, {1106, -8}};
constexpr int32_t kElements13[7] = {e_Decor358, e_Decor354, e_Decor350Mirrored, e_Decor345,
                                    e_Decor348, e_Decor360, e_Decor356};
constexpr float kPositions13[7][2] = {{-35, -40}, {1035, -10}, {620, 115}, {-50, 600},
                                      {1125, 600}, {930, 326}, {234, 276}};
constexpr int32_t kElements17[7] = {e_Decor358, e_Decor354, e_Decor350Mirrored, e_Decor351,
                                    e_Decor348, e_Decor345, e_Decor349};
constexpr float kPositions17[7][2] = {{-35, -40}, {1035, -10}, {620, 115}, {1108, 263},
                                      {1125, 600}, {-50, 600}, {1113, 430}};
constexpr int32_t kElements21[6] = {e_Decor358, e_Decor351, e_Decor349, e_Decor354, e_Decor348, e_Decor345};
constexpr float kPositions21[6][2] = {{-35, -40}, {1108, 263}, {1113, 430}, {1035, -10}, {1125, 600}, {-50, 600}};

// A stain of region 240, black unless a colour is given.
struct SStain
{
    float m_fX, m_fY, m_fScaleX, m_fScaleY, m_fAngle;
};
// The x coordinate goes to the draw call as it stands, without kDecorOffset taken off, unlike the
// elements and lines. A stain's x therefore cannot be compared directly with a line's.
void DrawStain(const SStain& p_Stain, uint32_t p_nColour)
{
    DrawSpriteRotated(p_Stain.m_fX, p_Stain.m_fY, 240, p_Stain.m_fScaleX, p_Stain.m_fScaleY, p_nColour,
                      p_Stain.m_fAngle, true, kMode, kList);
}

} // namespace

// An element number out of range gives the first or last row, so callers always get a valid row.
// The row is static, which lets elements keep its address.
const SDecorElementDef& GetDecorElementDef(int32_t p_nElement)
{
    return s_aElementDefs[std::clamp(p_nElement, 0, int32_t(e_DecorElementDefCount) - 1)];
}

// ---- Elements and lines -------------------------------------------------------------

void CDecorElement::Draw(const CDecorMenu& p_Decor, float p_fX, float p_fY, bool p_bFlicker, bool p_bHighlight)
{
    // An element without a definition is an empty slot: it keeps its index and position but draws
    // nothing. SetElement with null uses this to remove a picture.
    if (m_pDef == nullptr)
        return;
    const SDecorElementDef& D = *m_pDef;
    // A new shift is chosen on every draw while the flicker flag is on. With the flag off the last
    // shift stays in force, so the copy rests, or stays hidden, where the flicker left it.
    if (p_bFlicker && D.m_nShiftCount > 1 && D.m_pShifts != nullptr)
    {
        // A highlighted element never hides its copy.
        const int32_t nChoices = p_bHighlight ? D.m_nShiftCount - 1 : D.m_nShiftCount;
        // The result indexes the shift table directly, so it must stay below nChoices. For the
        // portraits that means one of five entries when highlighted and one of six otherwise.
        const int32_t nChoice = RandomRange(0, nChoices);
        m_afShift[0] = D.m_pShifts[nChoice][0];
        m_afShift[1] = D.m_pShifts[nChoice][1];
    }
    const float x = p_fX - kDecorOffset, y = p_fY;
    const float dx = m_afShift[0], dy = m_afShift[1];
    const float mx = D.m_afMainOffset[0], my = D.m_afMainOffset[1];
    const uint32_t nMain = p_Decor.GetElementColour(), nShadow = p_Decor.GetShadowColour();
    const bool bShadow = p_Decor.IsShadowOn();
    // The shadow copy uses the shift scale and shadow colour, the main picture its own scale and
    // the element colour. In each case below the copy is issued before the main picture, into the
    // same list.
    auto Copy = [&](int32_t p_nRegion, float p_fX2, float p_fY2) {
        if (bShadow)
            DrawSprite(p_fX2, p_fY2, p_nRegion, D.m_afShiftScale[0], D.m_afShiftScale[1], nShadow, true, kMode, false,
                       kList, false);
    };
    auto Main = [&](int32_t p_nRegion, float p_fX2, float p_fY2) {
        DrawSprite(p_fX2, p_fY2, p_nRegion, D.m_afMainScale[0], D.m_afMainScale[1], nMain, true, kMode, false, kList,
                   false);
    };
    switch (D.m_nKind)
    {
    // The copy sits 85 units higher than in the plain kind. For e_Decor246 at (-45, 38) with no
    // shift, the copy goes to y = -47 and the main picture to y = 63.
    case e_DecorElement_CopyRaised:
        Copy(D.m_nRegion, x + dx, y - 85.0f + dy);
        Main(D.m_nRegion, x + mx, y + my);
        break;
    // The copy keeps a fixed turn and takes no shift, so this kind stands still even while its
    // flicker flag is on.
    case e_DecorElement_TurnedCopy:
        if (bShadow)
            DrawSpriteRotated(x, y, D.m_nRegion, D.m_afShiftScale[0], D.m_afShiftScale[1], nShadow, -0.2f, true, kMode,
                              kList);
        Main(D.m_nRegion, x + mx, y + my);
        break;
    case e_DecorElement_TurnedMain:
        Copy(D.m_nRegion, x + dx, y + dy);
        DrawSpriteRotated(x + mx, y + my, D.m_nRegion, D.m_afMainScale[0], D.m_afMainScale[1], nMain, -0.1f, true,
                          kMode, kList);
        break;
    case e_DecorElement_Centred:
        if (bShadow)
            DrawSpriteCentred(x + dx, y + dy, D.m_nRegion, D.m_afShiftScale[0], D.m_afShiftScale[1], nShadow, true,
                              kMode, kList, false);
        DrawSpriteCentred(x + mx, y + my, D.m_nRegion, D.m_afMainScale[0], D.m_afMainScale[1], nMain, true, kMode,
                          kList, false);
        break;
    case e_DecorElement_WithStand:
        Copy(D.m_nRegion, x + dx, y + dy);
        Main(D.m_nRegion, x + mx, y + my);
        // This third picture has a fixed place and ignores the element's position. It fits only
        // because every pattern puts e_Decor358 at (-35, -40); moving the element would leave it
        // behind.
        DrawSprite(-3.0f - kDecorOffset, 225.0f, 361, 1.0f, 1.0f, nMain, true, kMode, false, kList, false);
        break;
    // One shift moves both copies together. The main offsets are written out here, so changing the
    // offset in the element's row has no effect on this kind. The copies lie 50 across and 78 down
    // from each other, the main pictures 28 across and 78 down.
    case e_DecorElement_TwoPictures:
        Copy(241, x + dx, y + dy);
        Copy(239, x - 50.0f + dx, y - 78.0f + dy);
        Main(241, x - 25.0f, y + 50.0f);
        Main(239, x - 53.0f, y - 28.0f);
        break;
    default:
        Copy(D.m_nRegion, x + dx, y + dy);
        Main(D.m_nRegion, x + mx, y + my);
        break;
    }
}

bool DrawDecorLine(float p_fX0, float p_fY0, float p_fX1, float p_fY1, float p_fAlpha, int32_t p_nListIndex)
{
    const uint32_t nColour = AlphaByte(p_fAlpha * 255.0f);
    // Only exactly vertical or horizontal lines are drawn, by exact comparison, which holds
    // because the tables repeat the same literal for both ends. A slanted line falls through both
    // tests and returns false with nothing drawn.
    if (p_fX0 == p_fX1)
    {
        SSpriteRegion* pRegion = GetSpriteRegion(343);
        // A line that starts below the top edge runs 8 units further down. {205, 592, 205, 730}
        // ends at 738, while {220, 0, 220, 592} still ends at 592.
        const float fY1 = p_fY0 > 0.0f ? p_fY1 + 8.0f : p_fY1;
        pRegion->m_fULeft = 1.0f / 128.0f;
        pRegion->m_fURight = 0.9921875f;
        // The span starts where the tiling is and runs the line's length.
        pRegion->m_fVTop = (Mod64(p_fY0) + 0.5f) / 64.0f;
        // With the line from 592 to 738 the top is (16 + 0.5) / 64 = 0.258 and the bottom 146 / 64
        // = 2.281 more, so the strip repeats a little over twice. Starting from the coordinate
        // keeps the texture in step between lines that share an axis.
        pRegion->m_fVBottom = pRegion->m_fVTop + (fY1 - p_fY0) / 64.0f;
        // The scale stays 1, so the length is carried by the region's span alone. Taking 32 off x
        // puts the line's coordinate inside the strip rather than at its left edge.
        DrawSprite(p_fX0 - 32.0f - kDecorOffset, p_fY0, pRegion, 1.0f, 1.0f, nColour, true, kMode, false,
                   p_nListIndex, false);
        return true;
    }
    if (p_fY0 == p_fY1)
    {
        SSpriteRegion* pRegion = GetSpriteRegion(342);
        pRegion->m_fVTop = 1.0f / 128.0f;
        pRegion->m_fVBottom = 0.9921875f;
        // The counterpart for x, with 32 units added to the right end. From 585 to 1280 the left
        // edge is (9 + 0.5) / 64 = 0.148 and the span (1280 + 32 - 585) / 64 = 11.36 repeats.
        pRegion->m_fULeft = (Mod64(p_fX0) + 0.5f) / 64.0f;
        pRegion->m_fURight = pRegion->m_fULeft + (p_fX1 + 32.0f - p_fX0) / 64.0f;
        DrawSprite(p_fX0 - kDecorOffset, p_fY0 - 32.0f, pRegion, 1.0f, 1.0f, nColour, true, kMode, false,
                   p_nListIndex, false);
        return true;
    }
    return false;
}

void DrawDecorBackground(int32_t p_nBackground)
{
    switch (p_nBackground)
    {
    case e_DecorBackground_A: DrawStain({1100, 595, -1.6f, 1.6f, 120.2f}, kStainColour); break;
    case e_DecorBackground_B: DrawStain({500, 660, -1.2f, -1.2f, -0.4f}, kStainColour); break;
    case e_DecorBackground_C: DrawStain({1194, 220, 1.0f, 1.0f, 0.0f}, kStainColour); break;
    case e_DecorBackground_D: DrawStain({580, 610, -1.2f, -1.2f, -0.4f}, kStainColour); break;
    default: break;
    }
}

void DrawDecorOverlay(int32_t p_nOverlay, float a)
{
    const SStain S1{450, 280, 1.5f, 1.5f, 0.0f}, S2{150, 590, 1.2f, 1.2f, 0.0f}, S3{580, 610, -1.2f, -1.2f, -0.4f},
        S4{1194, 220, 1.0f, 1.0f, 0.0f};
    // The stains drawn with n28 keep an alpha of 0x28, or 40 of 255, whatever the factor a is. In
    // O1 to O4 only S1 follows a, so at a = 0 the others still show; O7 ignores a altogether,
    // while O5, O6 and O8 follow it completely.
    const uint32_t n28 = 0x28000000u, nS1 = AlphaByte(60.0f * a);
    switch (p_nOverlay)
    {
    case e_DecorOverlay_O1:
        DrawStain(S1, nS1), DrawStain(S2, n28), DrawStain(S3, n28), DrawStain(S4, n28);
        break;
    case e_DecorOverlay_O2:
        DrawStain(S1, nS1), DrawStain(S2, n28), DrawStain(S4, n28);
        break;
    case e_DecorOverlay_O3:
        DrawStain(S1, nS1), DrawStain(S2, n28), DrawStain(S3, n28);
        DrawStain({954, 340, -1.0f, 1.0f, 0.0f}, n28);
        break;
    case e_DecorOverlay_O4:
        DrawStain(S1, nS1), DrawStain(S2, n28), DrawStain(S3, n28);
        break;
    case e_DecorOverlay_O5: DrawStain(S2, AlphaByte(40.0f * a)); break;
    case e_DecorOverlay_O6: DrawStain({720, 310, 1.2f, 1.2f, 0.0f}, AlphaByte(70.0f * a)); break;
    case e_DecorOverlay_O7:
        DrawStain({1150, 230, 0.8f, 0.8f, 0.0f}, n28);
        DrawStain({80, 620, 1.0f, 1.0f, 0.0f}, n28);
        DrawStain({450, 280, 1.5f, 1.5f, 0.0f}, n28);
        break;
    case e_DecorOverlay_O8:
    {
        // Centred on the layout, not turned.
        const float afBlack[3][4] = {{1040, 65, 1.6f, 1.6f}, {0, 100, -1.6f, 1.6f}, {320, 736, 1.6f, 1.6f}};
        for (const auto& S : afBlack)
            DrawSpriteCentred(S[0] - kDecorOffset, S[1], 240, S[2], S[3], AlphaByte(60.0f * a), true, kMode, kList,
                              false);
        const float afRed[2][2] = {{1180, 65}, {80, 736}};
        // The colour constant has an empty alpha byte, so the alpha can be combined with it by a
        // plain OR. These two reach full opacity at a = 1, the black ones only 60 of 255.
        for (const auto& S : afRed)
            DrawSpriteCentred(S[0] - kDecorOffset, S[1], 240, 1.6f, 1.6f, 0x55110Du | AlphaByte(255.0f * a), true,
                              kMode, kList, false);
        break;
    }
    default: break;
    }
}

// Everything here is a linear function of t, with no state kept and no clamping, so the caller
// decides the range. At t = 40 picture 237 has slid from x = 640 to 604 and the stain has grown
// from 0.65 to 1.15.
void DrawDecorOpening(uint32_t p_nElementColour, float t)
{
    DrawSpriteCentred(640.0f - 0.9f * t - kDecorOffset, 430.0f, 237, 0.65f, 0.65f, p_nElementColour, true, kMode,
                      kList, false);
    const float fStain = t / 80.0f + 0.65f;
    DrawSpriteCentred(540.0f - kDecorOffset, 385.0f, 240, fStain, fStain, 0x78000000u, true, kMode, kList, false);
    // The two turning pictures take x without kDecorOffset, unlike the centred ones above. At t =
    // 40 this one is at (516, 330) with an angle of 0.5.
    DrawSpriteRotated(560.0f - 1.1f * t, 0.5f * t + 310.0f, 241, 0.65f, 0.65f, p_nElementColour, t / 80.0f, true,
                      kMode, kList);
    DrawSpriteRotated(0.6f * t + 730.0f, 400.0f, 239, 0.65f, 0.65f, p_nElementColour, t / 85.0f + 0.2f, true, kMode,
                      kList);
}

// ---- CDecorMenu ------------------------------------------------------------------------

CDecorMenu::CDecorMenu()
{
    g_pCurrentDecorMenu = this;
    Restart();
}

CDecorMenu::~CDecorMenu()
{
    // When a new pattern is built before the old one is deleted, the pointer already names the new
    // one and must not be cleared.
    if (g_pCurrentDecorMenu == this)
        g_pCurrentDecorMenu = nullptr;
}

// Resets only the highlight cycle; elements, lines and skipped flags stay. Call it whenever the
// time given to UpdateElements starts again from zero: otherwise the stored step time lies in the
// future and no step happens until the clock has caught up.
void CDecorMenu::Restart()
{
    m_fLastStepTime = 0.0f;
    std::fill(std::begin(m_abFlicker), std::end(m_abFlicker), false);
    m_nActiveElement = 0;
    m_nFrameCount = 0;
    m_bHoldPhase = true;
    m_nHoldCount = 0;
}

// Both arrays must hold p_nCount entries. Positions are copied, while each element keeps a pointer
// to its static row. Counts above kDecorMaxElements are cut.
void CDecorMenu::SetElements(const int32_t* p_pElements, const float (*p_pPositions)[2], int32_t p_nCount)
{
    m_nElementCount = std::clamp(p_nCount, 0, kDecorMaxElements);
    for (int32_t i = 0; i < m_nElementCount; ++i)
    {
        m_aElements[i] = CDecorElement(&GetDecorElementDef(p_pElements[i]));
        m_aafPositions[i][0] = p_pPositions[i][0];
        m_aafPositions[i][1] = p_pPositions[i][1];
    }
}

// Swaps the picture and keeps the position. The index must lie within the count set by
// SetElements, so calls made before it, or beyond it, do nothing. A null definition empties the
// slot, yet the slot still takes its turn in the cycle.
void CDecorMenu::SetElement(int32_t p_nIndex, const SDecorElementDef* p_pDef)
{
    if (p_nIndex >= 0 && p_nIndex < m_nElementCount)
        m_aElements[p_nIndex].SetDef(p_pDef);
}

// Besides being passed over by the highlight, the element is not drawn at all, because DrawElement
// returns early for it. The index is checked against the array size, not the count, so the order
// relative to SetElements is free.
void CDecorMenu::SkipInCycle(int32_t p_nElement)
{
    if (p_nElement >= 0 && p_nElement < kDecorMaxElements)
        m_abSkipped[p_nElement] = true;
}

void CDecorMenu::SetLines(const SDecorLine* p_pLines, int32_t p_nCount)
{
    // Only the pointer is kept, so the lines must live as long as the pattern; a local array would
    // not do.
    m_pLines = p_pLines;
    m_nLineCount = p_nCount;
}

bool CDecorMenu::GetFlickerFlag(int32_t p_nElement) const
{
    return p_nElement >= 0 && p_nElement < kDecorMaxElements && m_abFlicker[p_nElement];
}

const CDecorElement* CDecorMenu::GetElement(int32_t p_nElement) const
{
    return p_nElement >= 0 && p_nElement < m_nElementCount ? &m_aElements[p_nElement] : nullptr;
}

void CDecorMenu::DrawElement(int32_t p_nElement, bool p_bHighlight)
{
    if (p_nElement < 0 || p_nElement >= m_nElementCount || m_abSkipped[p_nElement])
        return;
    m_aElements[p_nElement].Draw(*this, m_aafPositions[p_nElement][0], m_aafPositions[p_nElement][1],
                                 m_abFlicker[p_nElement], p_bHighlight);
}

// Draws each element once and returns the index of the one highlighted in this call, or -1.
// p_fTime is a running time, not a time step. The active element flickers in bursts for six steps
// of just over 0.15 s, roughly one second, and then hands over to the next.
int32_t CDecorMenu::UpdateElements(float p_fTime)
{
    const int32_t N = m_nElementCount;
    if (N <= 0)
        return -1;
    bool abDrawn[kDecorMaxElements] = {};
    int32_t nHighlighted = -1;
    int32_t& a = m_nActiveElement;
    if (p_fTime - m_fLastStepTime > 0.15f)
    {
        if (m_bHoldPhase)
        {
            // Steps one to four leave the count at 4 or less and the fifth ends the phase, so the
            // sixth step takes the other branch. Each step turns the flicker on again after the
            // frame counter below has stopped it.
            if (++m_nHoldCount > 4)
                m_bHoldPhase = false;
            m_abFlicker[a] = true;
        }
        else
        {
            // The flag is cleared after the draw, not before, so that this highlighted draw still
            // picks a fresh, visible shift; the copy then rests there.
            DrawElement(a, true);
            m_abFlicker[a] = false;
            abDrawn[a] = true;
            nHighlighted = a;
            // The next element, passing over those the pattern leaves out.
            for (int32_t n = 0; n < N; ++n)
            {
                // The loop makes at most N tries, so it ends even when every element is skipped.
                // In pattern 12, where element 2 is skipped, the highlight goes 0, 1, 3, 4, 0.
                a = a + 1 >= N ? 0 : a + 1;
                if (!m_abSkipped[a])
                    break;
            }
            m_abFlicker[a] = true;
            m_bHoldPhase = true;
            m_nHoldCount = 0;
        }
        m_fLastStepTime = p_fTime;
        m_nFrameCount = 0;
    }
    else if (++m_nFrameCount >= 7)
    {
        // The seventh call after a step ends the burst with one highlighted draw. This counts
        // calls, not time: at 60 calls a second it comes before the next step, but at 40 a second
        // the step arrives first and the element keeps flickering.
        DrawElement(a, true);
        abDrawn[a] = true;
        nHighlighted = a;
        m_abFlicker[a] = false;
        m_nFrameCount = 0;
    }
    // The highlighted element has already been drawn above, ahead of the others, and is passed
    // over here so that it does not appear twice.
    for (int32_t i = 0; i < N; ++i)
        if (!abDrawn[i])
            DrawElement(i, false);
    return nHighlighted;
}

void CDecorMenu::DrawLineList(const SDecorLine* p_pLines, int32_t p_nCount, float p_fAlpha, int32_t p_nListIndex,
                              const int32_t* p_pLeftOut, int32_t p_nLeftOut)
{
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        // The left-out list counts lines from 1, hence i + 1. An entry of 10 removes the line at
        // index 9.
        if (p_pLeftOut != nullptr && std::find(p_pLeftOut, p_pLeftOut + p_nLeftOut, i + 1) != p_pLeftOut + p_nLeftOut)
            continue;
        const SDecorLine& L = p_pLines[i];
        DrawDecorLine(L.m_fX0, L.m_fY0, L.m_fX1, L.m_fY1, p_fAlpha, p_nListIndex);
    }
}

void CDecorMenu::DrawLines(float p_fAlpha, int32_t p_nListIndex)
{
    DrawLineList(m_pLines, m_nLineCount, p_fAlpha, p_nListIndex);
}

// The sizes fit the cells of the frame: 984 plus 90 reaches the vertical line at 1074, and 592
// plus 100 the horizontal one at 692. Moving those lines means changing these numbers too.
void CDecorMenu::DrawButtonBackings(bool p_bRight, bool p_bLeft)
{
    if (p_bRight)
        DrawSprite(984.0f - kDecorOffset, 592.0f, 0, 90.0f, 100.0f, 0xFF420D06u, true, kMode, false, kList, false);
    if (p_bLeft)
        DrawSprite(204.0f - kDecorOffset, 592.0f, 0, 90.0f, 100.0f, 0xFF420D06u, true, kMode, false, kList, false);
}

void CDecorMenu::DrawSideBoxes()
{
    // Both boxes end at 496 + 96 = 592, on the long horizontal line of the frame.
    DrawSprite(293.0f - kDecorOffset, 496.0f, 0, 92.0f, 96.0f, 0xFF420D06u, true, kMode, false, kList, false);
    DrawSprite(893.0f - kDecorOffset, 496.0f, 0, 92.0f, 96.0f, 0xFF420D06u, true, kMode, false, kList, false);
}

// ---- Patterns ------------------------------------------------------------------------------

CDecorMenuPattern::CDecorMenuPattern(int32_t p_nPattern) : m_nPattern(p_nPattern) {}

CDecorMenuPattern00::CDecorMenuPattern00() : CDecorMenuPattern(0)
{
    SetElements(kElements00, kPositions00, 9);
    SetLines(kFrameLines, 14);
    m_nBackground = e_DecorBackground_A;
    m_nOverlay = e_DecorOverlay_O7;
    m_bOpening = true;
}

// With four or more rows the element at (247, 400) is removed, as it stands where the row lines
// run. This works one way only: a later call with fewer rows does not bring it back.
void CDecorMenuPattern00::SetRowCount(int32_t p_nRows)
{
    m_nRows = p_nRows;
    if (p_nRows > 3)
        SetElement(8, nullptr);
}

void CDecorMenuPattern00::DrawLines(float p_fAlpha, int32_t p_nListIndex)
{
    DrawLineList(kFrameLines, 14, p_fAlpha, p_nListIndex);
    // The row table holds four lines: more rows draw four.
    DrawLineList(kPattern00Rows, std::clamp(m_nRows, 0, kRowTableSize), p_fAlpha, p_nListIndex);
}

CDecorMenuPattern01::CDecorMenuPattern01() : CDecorMenuPattern(1)
{
    SetElements(kElements01, kPositions01, 8);
    SetLines(s_Page01.m_aLines, s_Page01.m_nCount);
    m_nBackground = e_DecorBackground_C;
    m_nOverlay = e_DecorOverlay_O4;
}

CDecorMenuPattern02::CDecorMenuPattern02() : CDecorMenuPattern(2)
{
    // The count must stay at seven: the next entries, e_Decor353 in kElements00 and (247, 400) in
    // kPositions02, do not belong together.
    SetElements(kElements00, kPositions02, 7);
    SetLines(kPattern02Lines, 19);
    m_nBackground = e_DecorBackground_A;
    m_nOverlay = e_DecorOverlay_O7;
    m_bOpening = true;
}

CDecorMenuPattern03::CDecorMenuPattern03() : CDecorMenuPattern(3)
{
    SetElements(kElements03, kPositions03, 6);
    SetLines(s_Page03.m_aLines, s_Page03.m_nCount);
    m_nBackground = e_DecorBackground_B;
    m_nOverlay = e_DecorOverlay_O2;
}

// Slot 4 is the portrait in kElements03, and its position stays the same for all four characters.
// Another number leaves the present portrait in place.
void CDecorMenuPattern03::SetPortrait(int32_t p_nCharacter)
{
    static const int32_t s_anPortraits[4] = {e_Decor246, e_Decor242, e_Decor251, e_Decor238};
    if (p_nCharacter >= 0 && p_nCharacter < 4)
        SetElement(4, &GetDecorElementDef(s_anPortraits[p_nCharacter]));
}

void CDecorMenuPattern03::DrawLines(float p_fAlpha, int32_t p_nListIndex)
{
    // The line dropped when the option is set is the last of the page, {220, 420, 583, 420}, so 20
    // of its 21 lines remain. Adding a line to the page would change which one goes.
    DrawLineList(m_pLines, m_bOptionSet ? m_nLineCount - 1 : m_nLineCount, p_fAlpha, p_nListIndex);
}

CDecorMenuPattern04::CDecorMenuPattern04() : CDecorMenuPattern(4)
{
    SetElements(kElements04, kPositions04, 7);
    m_nOverlay = e_DecorOverlay_O1;
}

// The page is chosen at each call from the two flags, so they may change at any time and the
// constructor sets no lines.
void CDecorMenuPattern04::DrawLines(float p_fAlpha, int32_t p_nListIndex)
{
    static const int32_t s_anReducedA[4] = {10, 14, 29, 30};
    static const int32_t s_anReducedB[4] = {24, 25, 26, 27};
    const SPage& Page = m_bLayoutB ? s_Page04B : s_Page04A;
    DrawLineList(Page.m_aLines, Page.m_nCount, p_fAlpha, p_nListIndex,
                 m_bReduced ? (m_bLayoutB ? s_anReducedB : s_anReducedA) : nullptr, m_bReduced ? 4 : 0);
}

CDecorMenuPattern05::CDecorMenuPattern05() : CDecorMenuPattern(5)
{
    SetLines(s_Page05.m_aLines, s_Page05.m_nCount);
}

CDecorMenuPattern06::CDecorMenuPattern06() : CDecorMenuPattern(6)
{
    SetElements(kElements06, kPositions06, 10);
    SetLines(kPattern06Lines, 18);
    m_nOverlay = e_DecorOverlay_O3;
}

// Draws the frame and then up to three lines for each row. Row tops are spread evenly from 136 to
// 525, no more than 130 apart; when the cap applies, the rows are centred instead. Zero or fewer
// rows leave just the frame.
void CDecorMenuPattern06::DrawListLines(int32_t p_nRows, float p_fAlpha, int32_t p_nListIndex)
{
    DrawLineList(kPattern06Lines, 18, p_fAlpha, p_nListIndex);
    if (p_nRows <= 0)
        return;
    // A single row has no spacing to divide, so 131 simply leads into the branch below, which
    // centres it at y = 330.5.
    float s = p_nRows > 1 ? 389.0f / float(p_nRows - 1) : 131.0f;
    float y0 = 136.0f;
    if (s > 130.0f)
    {
        s = 130.0f;
        // Three rows would be 194.5 apart, so they get 130 and start at (389 - 260) / 2 + 136 =
        // 200.5, followed by 330.5 and 460.5. Four rows are 129.67 apart and stay below the cap.
        y0 = (389.0f - float(p_nRows - 1) * 130.0f) / 2.0f + 136.0f;
    }
    for (int32_t i = 0; i < p_nRows; ++i)
    {
        const float y = y0 + float(i) * s;
        // A row starting at 136 lies on a line the frame has already drawn, and drawing it twice
        // would show at partial alpha.
        if (y > 136.0f)
            DrawDecorLine(295.0f, y, 990.0f, y, p_fAlpha, p_nListIndex);
        DrawDecorLine(368.0f, y + 21.0f, 927.0f, y + 21.0f, p_fAlpha, p_nListIndex);
        // For the same reason the lower line of a row at 525 is left out: 525 + 67 = 592, the
        // frame's long horizontal.
        if (y < 525.0f)
            DrawDecorLine(295.0f, y + 67.0f, 990.0f, y + 67.0f, p_fAlpha, p_nListIndex);
    }
}

CDecorMenuPattern07::CDecorMenuPattern07() : CDecorMenuPattern(7)
{
    SetElements(kElements07, kPositions07, 4);
    SetLines(s_Page07.m_aLines, s_Page07.m_nCount);
    m_nOverlay = e_DecorOverlay_O5;
}

CDecorMenuPattern08::CDecorMenuPattern08() : CDecorMenuPattern(8)
{
    SetElements(kElements08, kPositions08, 3);
    SetLines(s_Page08.m_aLines, s_Page08.m_nCount);
    m_nOverlay = e_DecorOverlay_O5;
}

void CDecorMenuPattern08::DrawLines(float p_fAlpha, int32_t p_nListIndex)
{
    // The flag works the other way round from pattern 03: the last line, the vertical at x = 1180,
    // shows only when the option is set.
    DrawLineList(m_pLines, m_bOptionSet ? m_nLineCount : m_nLineCount - 1, p_fAlpha, p_nListIndex);
}

void CDecorMenuPattern08::DrawExtraLines()
{
    // Always at full opacity, and separate from DrawLines, so these lines take no part in a fade
    // of the others.
    DrawLineList(s_Page08Extra.m_aLines, s_Page08Extra.m_nCount, 1.0f, kList);
}

CDecorMenuPattern09::CDecorMenuPattern09() : CDecorMenuPattern(9)
{
    SetElements(kElements00, kPositions00, 7);
    SetLines(kPattern02Lines, kPieceCount);
    m_nBackground = e_DecorBackground_A;
    m_nOverlay = e_DecorOverlay_O7;
    m_bOpening = true;
}

void CDecorMenuPattern09::SetPieceCount(int32_t p_nPieces)
{
    // The pieces are a run from the start of the table, so raising the count builds the drawing up
    // in table order: 8 gives the eight verticals, and the horizontals follow. Zero draws none.
    SetLines(kPattern02Lines, std::clamp(p_nPieces, 0, kPieceCount));
}

CDecorMenuPattern10::CDecorMenuPattern10() : CDecorMenuPattern(10)
{
    SetElements(kElements10, kPositions10, 3);
    SetLines(kPattern10Lines, 6);
    m_nOverlay = e_DecorOverlay_O8;
    m_bOpening = true;
}

CDecorMenuPattern11::CDecorMenuPattern11() : CDecorMenuPattern(11)
{
    SetElements(kElements11, kPositions11, 10);
    SetLines(s_Page11.m_aLines, s_Page11.m_nCount);
    m_nOverlay = e_DecorOverlay_O1;
}

CDecorMenuPattern12::CDecorMenuPattern12() : CDecorMenuPattern(12)
{
    SetElements(kElements12, kPositions12, 5);
    // Index 2 is e_Decor350Mirrored; it keeps its place in both lists but is not drawn.
    SkipInCycle(2);
    SetLines(s_Page12.m_aLines, s_Page12.m_nCount);
    m_nBackground = e_DecorBackground_B;
    m_nOverlay = e_DecorOverlay_O2;
}

CDecorMenuPattern13::CDecorMenuPattern13() : CDecorMenuPattern(13)
{
    SetElements(kElements13, kPositions13, 7);
    SetLines(s_Page13.m_aLines, s_Page13.m_nCount);
    m_nOverlay = e_DecorOverlay_O1;
}

CDecorMenuPattern14::CDecorMenuPattern14() : CDecorMenuPattern(14)
{
    SetLines(kPattern14Lines, 1);
}

CDecorMenuPattern15::CDecorMenuPattern15() : CDecorMenuPattern(15)
{
    SetLines(kPattern15Lines, 2);
}

CDecorMenuPattern16::CDecorMenuPattern16() : CDecorMenuPattern(16)
{
    SetLines(kPattern16Lines, 3);
    m_nOverlay = e_DecorOverlay_O6;
}

CDecorMenuPattern17::CDecorMenuPattern17() : CDecorMenuPattern(17)
{
    SetElements(kElements17, kPositions17, 7);
    SetLines(s_Page13.m_aLines, s_Page13.m_nCount);
    m_nOverlay = e_DecorOverlay_O1;
}

CDecorMenuPattern18::CDecorMenuPattern18() : CDecorMenuPattern(18)
{
    SetLines(kPattern18Lines, 2);
    m_nOverlay = e_DecorOverlay_O6;
}

void CDecorMenuPattern18::DrawLines(float p_fAlpha, int32_t p_nListIndex)
{
    // The first two lines are the horizontals, the other two the verticals at 382 and 896 that the
    // story form adds. This table must keep that order.
    DrawLineList(kPattern18Lines, m_bStory ? 4 : 2, p_fAlpha, p_nListIndex);
}

CDecorMenuPattern19::CDecorMenuPattern19() : CDecorMenuPattern(19)
{
    SetElements(kElements19, kPositions02, 8);
    SetLines(kPattern02Lines, 18);
    m_nBackground = e_DecorBackground_A;
    m_nOverlay = e_DecorOverlay_O7;
    m_bOpening = true;
}

CDecorMenuPattern20::CDecorMenuPattern20() : CDecorMenuPattern(20)
{
    SetElements(kElements11, kPositions11, 10);
    SetLines(s_Page20.m_aLines, s_Page20.m_nCount);
    m_nBackground = e_DecorBackground_D;
    m_nOverlay = e_DecorOverlay_O2;
}

CDecorMenuPattern21::CDecorMenuPattern21() : CDecorMenuPattern(21)
{
    SetElements(kElements21, kPositions21, 6);
    SetLines(s_Page21.m_aLines, s_Page21.m_nCount);
    m_nOverlay = e_DecorOverlay_O7;
}

// The caller owns the returned object. Building it makes it the current pattern at once, before
// any older one is deleted. An unknown number gives null and leaves the current pattern unchanged.
CDecorMenu* CreateDecorMenuPattern(int32_t p_nPattern)
{
    switch (p_nPattern)
    {
    case 0: return new CDecorMenuPattern00();
    case 1: return new CDecorMenuPattern01();
    case 2: return new CDecorMenuPattern02();
    case 3: return new CDecorMenuPattern03();
    case 4: return new CDecorMenuPattern04();
    case 5: return new CDecorMenuPattern05();
    case 6: return new CDecorMenuPattern06();
    case 7: return new CDecorMenuPattern07();
    case 8: return new CDecorMenuPattern08();
    case 9: return new CDecorMenuPattern09();
    case 10: return new CDecorMenuPattern10();
    case 11: return new CDecorMenuPattern11();
    case 12: return new CDecorMenuPattern12();
    case 13: return new CDecorMenuPattern13();
    case 14: return new CDecorMenuPattern14();
    case 15: return new CDecorMenuPattern15();
    case 16: return new CDecorMenuPattern16();
    case 17: return new CDecorMenuPattern17();
    case 18: return new CDecorMenuPattern18();
    case 19: return new CDecorMenuPattern19();
    case 20: return new CDecorMenuPattern20();
    case 21: return new CDecorMenuPattern21();
    default: return nullptr;
    }
}
