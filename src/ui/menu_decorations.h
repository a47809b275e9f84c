#pragma once

// Decorations drawn behind the game's screens: a sheet ruled with thin dark
// lines, grey stains, and small grey pictograms that flicker in turn.
//
// Positions are on a 1278-unit-wide layout; every x is shifted left by 159
// before drawing (rotated stains excepted). Everything goes to the menu
// screen, list 8, alignment mode 0, alpha blending.

#include <cstdint>

constexpr float kDecorOffset = 159.0f;
constexpr int32_t kDecorMaxElements = 252;
constexpr int32_t kDecorPatternCount = 22;

// How an element's pictures are placed.
enum EDecorElementKind : int32_t
{
    e_DecorElement_Plain = 0,
    e_DecorElement_CopyRaised = 1,    // the copy sits 85 units higher (portrait 0)
    e_DecorElement_TurnedCopy = 2,    // no shift: the copy centred on the position, turned by -0.2 rad
    e_DecorElement_TurnedMain = 3,    // the main picture centred on its offset, turned by -0.1 rad
    e_DecorElement_Centred = 4,       // both pictures centred on the position
    e_DecorElement_WithStand = 5,     // also draws region 361 at a fixed place
    e_DecorElement_TwoPictures = 6,   // regions 241 and 239 together
};

// One element's constant description.
struct SDecorElementDef
{
    int32_t m_nRegion;
    float m_afMainOffset[2];
    float m_afMainScale[2];
    float m_afShiftScale[2];
    int32_t m_nShiftCount;                 // k, the hiding offset included
    const float (*m_pShifts)[2];           // k offsets: (0, 0) first, (-1000, -1000) last
    int32_t m_nKind;
};

// Element descriptions by picture (the rows of the decorations' element table).
enum EDecorElement : int32_t
{
    e_Decor246, e_Decor242, e_Decor251, e_Decor238, e_Decor360, e_Decor252Mirrored, e_Decor254Mirrored,
    e_Decor344, e_Decor344Small, e_Decor345, e_Decor346, e_Decor347, e_Decor348, e_Decor349, e_Decor349Turned,
    e_Decor350, e_Decor350Mirrored, e_Decor351, e_Decor352, e_Decor353, e_Decor354, e_Decor355, e_Decor356,
    e_Decor357, e_Decor358, e_Decor241And239,
    e_DecorElementDefCount
};
const SDecorElementDef& GetDecorElementDef(int32_t p_nElement);

class CDecorMenu;

// An element drawer: a description and the shift offset chosen last.
class CDecorElement
{
  public:
    explicit CDecorElement(const SDecorElementDef* p_pDef = nullptr) : m_pDef(p_pDef) {}
    void SetDef(const SDecorElementDef* p_pDef) { m_pDef = p_pDef; }
    const SDecorElementDef* GetDef() const { return m_pDef; }
    bool IsEmpty() const { return m_pDef == nullptr; }
    // (x, y) on the layout; with the flicker flag a new shift offset is
    // chosen (never the hiding one while highlighted).
    void Draw(const CDecorMenu& p_Decor, float p_fX, float p_fY, bool p_bFlicker, bool p_bHighlight);
    const float* GetShift() const { return m_afShift; }

  private:
    const SDecorElementDef* m_pDef;
    float m_afShift[2] = {0.0f, 0.0f};
};

// A ruled line: vertical when x0 = x1, horizontal when y0 = y1, else nothing.
// False when nothing was drawn.
bool DrawDecorLine(float p_fX0, float p_fY0, float p_fX1, float p_fY1, float p_fAlpha, int32_t p_nListIndex);

struct SDecorLine
{
    float m_fX0, m_fY0, m_fX1, m_fY1;
};

class CDecorMenu
{
  public:
    CDecorMenu();
    virtual ~CDecorMenu();
    CDecorMenu(const CDecorMenu&) = delete;
    CDecorMenu& operator=(const CDecorMenu&) = delete;

    // Slot 0, first in the screen's render: the flicker step, then every
    // element. Returns the element drawn highlighted, -1 when none.
    virtual int32_t UpdateElements(float p_fTime);
    // Slot 1, after the screen's buttons (alpha 1, list 8).
    virtual void DrawLines(float p_fAlpha, int32_t p_nListIndex);
    // Slot 2, before the buttons.
    virtual void DrawBackground() {}
    // Slot 3, after the buttons (alpha 1).
    virtual void DrawOverlay(float /*p_fAlpha*/) {}
    // Slot 4, last: pieces that drift apart while the screen opens.
    virtual void DrawOpening(float /*p_fOpeningTime*/) {}

    // Called by the screen's open.
    void Restart();
    // Dark panels behind the screen's Validate (right) and Back (left) buttons.
    void DrawButtonBackings(bool p_bRight, bool p_bLeft);
    void DrawSideBoxes();

    void SetShadowOn(bool p_bOn) { m_bShadowOn = p_bOn; }
    bool IsShadowOn() const { return m_bShadowOn; }
    uint32_t GetElementColour() const { return m_nElementColour; }
    uint32_t GetShadowColour() const { return m_nShadowColour; }
    int32_t GetElementCount() const { return m_nElementCount; }
    int32_t GetActiveElement() const { return m_nActiveElement; }
    bool IsHoldPhase() const { return m_bHoldPhase; }
    int32_t GetHoldCount() const { return m_nHoldCount; }
    bool GetFlickerFlag(int32_t p_nElement) const;
    const CDecorElement* GetElement(int32_t p_nElement) const;

  protected:
    // Fills the element drawers and their layout positions.
    void SetElements(const int32_t* p_pElements, const float (*p_pPositions)[2], int32_t p_nCount);
    void SetElement(int32_t p_nIndex, const SDecorElementDef* p_pDef);
    void SetLines(const SDecorLine* p_pLines, int32_t p_nCount);
    void DrawLineList(const SDecorLine* p_pLines, int32_t p_nCount, float p_fAlpha, int32_t p_nListIndex,
                      const int32_t* p_pLeftOut = nullptr, int32_t p_nLeftOut = 0);
    void DrawElement(int32_t p_nElement, bool p_bHighlight);
    // Elements the cycle passes over (never active, never drawn).
    void SkipInCycle(int32_t p_nElement);

    uint32_t m_nElementColour = 0xFF6E6E6E;
    uint32_t m_nShadowColour = 0x3C6E6E6E;
    float m_fLastStepTime = 0.0f;
    bool m_abFlicker[kDecorMaxElements] = {};
    int32_t m_nActiveElement = 0;
    int32_t m_nFrameCount = 0;
    bool m_bHoldPhase = true;
    int32_t m_nHoldCount = 0;
    bool m_bShadowOn = true;
    int32_t m_nElementCount = 0;
    CDecorElement m_aElements[kDecorMaxElements];
    float m_aafPositions[kDecorMaxElements][2] = {};
    bool m_abSkipped[kDecorMaxElements] = {};
    const SDecorLine* m_pLines = nullptr;
    int32_t m_nLineCount = 0;
};

// The decoration constructed last and not yet destroyed.
extern CDecorMenu* g_pCurrentDecorMenu;

// Stains of the backgrounds and overlays (chosen by the patterns).
enum EDecorBackground : int32_t { e_DecorBackground_None, e_DecorBackground_A, e_DecorBackground_B,
                                  e_DecorBackground_C, e_DecorBackground_D };
enum EDecorOverlay : int32_t { e_DecorOverlay_None, e_DecorOverlay_O1, e_DecorOverlay_O2, e_DecorOverlay_O3,
                               e_DecorOverlay_O4, e_DecorOverlay_O5, e_DecorOverlay_O6, e_DecorOverlay_O7,
                               e_DecorOverlay_O8 };
void DrawDecorBackground(int32_t p_nBackground);
void DrawDecorOverlay(int32_t p_nOverlay, float p_fAlpha);
void DrawDecorOpening(uint32_t p_nElementColour, float p_fOpeningTime);

// A pattern: its elements, lines, background, overlay and opening.
class CDecorMenuPattern : public CDecorMenu
{
  public:
    int32_t GetPatternIndex() const { return m_nPattern; }
    void DrawBackground() override { DrawDecorBackground(m_nBackground); }
    void DrawOverlay(float p_fAlpha) override { DrawDecorOverlay(m_nOverlay, p_fAlpha); }
    void DrawOpening(float p_fOpeningTime) override
    {
        if (m_bOpening)
            DrawDecorOpening(m_nElementColour, p_fOpeningTime);
    }

  protected:
    explicit CDecorMenuPattern(int32_t p_nPattern);

    int32_t m_nPattern;
    int32_t m_nBackground = e_DecorBackground_None;
    int32_t m_nOverlay = e_DecorOverlay_None;
    bool m_bOpening = false;
};

// Input choice, local game, difficulty, number of players, story, player
// configuration and pad selection.
class CDecorMenuPattern00 : public CDecorMenuPattern
{
  public:
    static constexpr int32_t kRowTableSize = 4;
    CDecorMenuPattern00();
    // Rows of the screen's list (2 by default); above 3 the last element goes.
    void SetRowCount(int32_t p_nRows);
    int32_t GetRowCount() const { return m_nRows; }
    void DrawLines(float p_fAlpha, int32_t p_nListIndex) override;

  private:
    int32_t m_nRows = 2;
};
class CDecorMenuPattern01 : public CDecorMenuPattern { public: CDecorMenuPattern01(); };
class CDecorMenuPattern02 : public CDecorMenuPattern { public: CDecorMenuPattern02(); };
// Character selection: element 4 is the chosen character's portrait.
class CDecorMenuPattern03 : public CDecorMenuPattern
{
  public:
    CDecorMenuPattern03();
    void SetElement(int32_t p_nIndex, const SDecorElementDef* p_pDef) { CDecorMenu::SetElement(p_nIndex, p_pDef); }
    // The portrait of character 0..3 in element 4.
    void SetPortrait(int32_t p_nCharacter);
    // The option set draws one line fewer.
    void SetOptionSet(bool p_bOn) { m_bOptionSet = p_bOn; }
    void DrawLines(float p_fAlpha, int32_t p_nListIndex) override;

  private:
    bool m_bOptionSet = false;
};
// Online: layout A (31 lines) or B (28), each with a reduced form.
class CDecorMenuPattern04 : public CDecorMenuPattern
{
  public:
    CDecorMenuPattern04();
    void SetLayoutB(bool p_bOn) { m_bLayoutB = p_bOn; }
    void SetReduced(bool p_bOn) { m_bReduced = p_bOn; }
    void DrawLines(float p_fAlpha, int32_t p_nListIndex) override;

  private:
    bool m_bLayoutB = false;
    bool m_bReduced = false;
};
class CDecorMenuPattern05 : public CDecorMenuPattern { public: CDecorMenuPattern05(); };
// Options and game options: the lines of a list of n rows.
class CDecorMenuPattern06 : public CDecorMenuPattern
{
  public:
    CDecorMenuPattern06();
    void DrawListLines(int32_t p_nRows, float p_fAlpha, int32_t p_nListIndex);
    void DrawLines(float /*p_fAlpha*/, int32_t /*p_nListIndex*/) override { DrawListLines(5, 1.0f, 8); }
};
class CDecorMenuPattern07 : public CDecorMenuPattern { public: CDecorMenuPattern07(); };
// Recipe books, herbarium and tips.
class CDecorMenuPattern08 : public CDecorMenuPattern
{
  public:
    CDecorMenuPattern08();
    void SetOptionSet(bool p_bOn) { m_bOptionSet = p_bOn; }
    void DrawLines(float p_fAlpha, int32_t p_nListIndex) override;
    void DrawExtraLines();

  private:
    bool m_bOptionSet = false;
};
// Pause menu: a table of 19 line pieces, fewer when a screen asks.
class CDecorMenuPattern09 : public CDecorMenuPattern
{
  public:
    static constexpr int32_t kPieceCount = 19;
    CDecorMenuPattern09();
    // How many of the table pieces are drawn (0..19).
    void SetPieceCount(int32_t p_nPieces);
    int32_t GetPieceCount() const { return m_nLineCount; }
};
class CDecorMenuPattern10 : public CDecorMenuPattern { public: CDecorMenuPattern10(); };
class CDecorMenuPattern11 : public CDecorMenuPattern { public: CDecorMenuPattern11(); };
class CDecorMenuPattern12 : public CDecorMenuPattern { public: CDecorMenuPattern12(); };
class CDecorMenuPattern13 : public CDecorMenuPattern { public: CDecorMenuPattern13(); };
class CDecorMenuPattern14 : public CDecorMenuPattern { public: CDecorMenuPattern14(); };
class CDecorMenuPattern15 : public CDecorMenuPattern { public: CDecorMenuPattern15(); };
class CDecorMenuPattern16 : public CDecorMenuPattern { public: CDecorMenuPattern16(); };
class CDecorMenuPattern17 : public CDecorMenuPattern { public: CDecorMenuPattern17(); };
// Game over: 4 lines in a story level, else 2.
class CDecorMenuPattern18 : public CDecorMenuPattern
{
  public:
    CDecorMenuPattern18();
    void SetStoryLevel(bool p_bOn) { m_bStory = p_bOn; }
    void DrawLines(float p_fAlpha, int32_t p_nListIndex) override;

  private:
    bool m_bStory = false;
};
class CDecorMenuPattern19 : public CDecorMenuPattern { public: CDecorMenuPattern19(); };
class CDecorMenuPattern20 : public CDecorMenuPattern { public: CDecorMenuPattern20(); };
class CDecorMenuPattern21 : public CDecorMenuPattern { public: CDecorMenuPattern21(); };

// A new pattern by number (null outside 0..21).
CDecorMenu* CreateDecorMenuPattern(int32_t p_nPattern);
