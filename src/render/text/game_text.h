#pragma once

// Game text (zero-terminated 16-bit glyph codes), code pages and fonts.
//
// Codes: 0 end; 1..2000 glyphs (code c is glyph c - 1); 2001..3000 glyphs
// too when the font has more than 2000; 4000 new line; other codes above
// 3000 take no room and draw nothing. A code equal to the tag escape code
// starts an inline tag from the tag table.

#include <cstddef>
#include <cstdint>
#include <vector>

struct STexture2D;
class CResourceItem;

using TextCode = uint16_t;

constexpr TextCode kTextNewLine = 4000;
constexpr int32_t kFontHeaderBytes = 28;
constexpr int32_t kFontGlyphBytes = 20;
constexpr int32_t kFontMaxGlyphs = 3000;
constexpr int32_t kFontMaxPages = 64;
constexpr int32_t kFontMaxPageSize = 4096;
constexpr int32_t kCharacterClassCount = 24;
constexpr uint32_t kDigitsTextId = 0x20000;

struct SGlyph
{
    float m_fDrawWidth;
    float m_fAdvance;
    uint16_t m_nX, m_nY, m_nWidth, m_nHeight;
    uint16_t m_nPage;
    uint16_t m_nUnused;
};

struct SCodePage
{
    virtual ~SCodePage() = default;
    virtual void Relayout() {}
    virtual void SetCoordinateMode(int32_t) {}
    virtual const TextCode* GetDigits() const { return nullptr; }

    static int32_t GetCodeClass(uint32_t p_nCode);
    const SGlyph* GetGlyph(uint32_t p_nCode) const;
    void AddCharSize(uint32_t p_nCode, float* p_pWidth, float* p_pHeight) const;
    void MeasureTextPlain(const TextCode* p_pText, float* p_pWidth, float* p_pHeight) const;
    float GetGlyphBoxHeight() const;
    void SetHeight(float p_fHeight);
    void SetVirtualSize(float p_fWidth, float p_fHeight);
    void SetReferenceSize(float p_fWidth, float p_fHeight);
    void SetOrigin(float p_fX, float p_fY);
    void SetTranslation(float p_fX, float p_fY);
    // Null (and an empty text) without a digits text.
    TextCode* FormatNumber(int32_t p_nValue, TextCode* p_pText) const;

    int32_t m_nGlyphCount = 0;
    int32_t m_nPageCount = 0;
    int32_t m_nPageSize = 0;
    float m_fLineHeight = 50.0f;
    float m_fHeaderValue = 0.0f;
    float m_fCapOffset = 0.0f;
    float m_fMargin = 0.0f;
    SGlyph* m_pGlyphs = nullptr;
    float m_fExtraSpacing = 0.0f;
    float m_afReferenceSize[2] = {1024.0f, 768.0f};
    float m_afVirtualSize[2] = {640.0f, 480.0f};
    float m_afPreOffset[2] = {0.0f, 0.0f};
    float m_afPostOffset[2] = {0.0f, 0.0f};
    float m_fCharHeight = 20.0f;
    float m_afScale[2] = {1.0f, 1.0f};
    float m_fGlyphScale = 1.0f;
    float m_fWidthFactor = 1.0f;
};

// One quad of text as submitted: corners in back-buffer pixels (top-left,
// top-right, bottom-left, bottom-right), texture coordinates and colour.
struct STextQuad
{
    float m_afX[4];
    float m_afY[4];
    float m_afU[4];
    float m_afV[4];
    uint32_t m_nColor;
    STexture2D* m_pTexture;
    float m_fColorScale;
};
// Where quads go: the direct path (the engine's 2D drawing) and the HUD's
// text-quad submission. Both default to queueing on the draw list (null
// restores the default), so text reaches the device only on the drawing thread.
using PFN_TextQuadSink = void (*)(const STextQuad& p_Quad, void* p_pUser);
void SetDirectTextQuadSink(PFN_TextQuadSink p_pfnSink, void* p_pUser);
void SetHudTextQuadSink(PFN_TextQuadSink p_pfnSink, void* p_pUser);
// The default sink: one item on the draw list's layer 8, list 0, whose record
// is kept in the frame pool; drawn when the render frame draws that list.
// Without a draw list, a frame pool or room in them the quad is dropped and
// counted.
constexpr uint32_t kTextDrawLayer = 8;
constexpr uint32_t kTextDrawList = 0;
void QueueTextQuadOnDrawList(const STextQuad& p_Quad, void* p_pUser);
int32_t GetDroppedTextQuadCount();
// Draws one quad on the device now (textured, blended, pixel coordinates):
// for the drawing thread only.
void DrawTextQuadNow(const STextQuad& p_Quad, void* p_pUser);

struct STextTag;

class CZunFont : public SCodePage
{
  public:
    CZunFont() = default;
    ~CZunFont() override;
    CZunFont(const CZunFont&) = delete;
    CZunFont& operator=(const CZunFont&) = delete;

    // Reads a font item; false (font left empty) with a message when a count,
    // a size or a glyph rectangle is out of range.
    bool Load(CResourceItem& p_Item);
    void Relayout() override;
    void SetCoordinateMode(int32_t p_nMode) override;
    const TextCode* GetDigits() const override;

    void MeasureText(const TextCode* p_pText, float* p_pWidth, float* p_pHeight, uint32_t p_nFlags = 0) const;
    // Returns the pen x; the pen y is handed back unchanged.
    float DrawText(float* p_pX, float* p_pY, const TextCode* p_pText, bool p_bShadow, int32_t p_nAlignMode,
                   bool p_bColorScale, bool p_bDirect);
    float DrawTextBatched(float* p_pX, float* p_pY, const TextCode* p_pText, float p_fOutlineSize,
                          uint32_t p_nOutlineColor, bool p_bColorScale, int32_t p_nAlignMode);
    float DrawTextRotated(float* p_pX, float* p_pY, float p_fAngle, const TextCode* p_pText, int32_t p_nAlignMode);

    STexture2D* GetPage(int32_t p_nPage) const;
    void SetColor(uint32_t p_nColor) { m_nTextColor = p_nColor; }
    uint32_t GetColor() const { return m_nTextColor; }
    void SetShadowColor(uint32_t p_nColor) { m_nShadowColor = p_nColor; }
    uint32_t GetShadowColor() const { return m_nShadowColor; }
    void SetShadowOffset(float p_fX, float p_fY)
    {
        m_afShadowOffset[0] = p_fX;
        m_afShadowOffset[1] = p_fY;
    }
    void SetSizeFactor(float p_fX, float p_fY)
    {
        m_afSizeFactor[0] = p_fX;
        m_afSizeFactor[1] = p_fY;
    }

  private:
    struct SDrawContext;
    void Clear();
    // Pages stored as DDS images (items tagged "DDSX" or "OGLT").
    bool LoadDdsPages(CResourceItem& p_Item, const std::vector<SGlyph>& p_aGlyphs, int32_t p_nPages,
                      int32_t p_nPageSize, float p_fLine, float p_fValue, float p_fCap, float p_fMargin);
    float LayOut(SDrawContext& p_Context, const TextCode* p_pText);
    void EmitGlyph(SDrawContext& p_Context, const SGlyph& p_Glyph, float p_fX0);
    void EmitQuad(SDrawContext& p_Context, float p_fX, float p_fY, float p_fW, float p_fH, const float p_afUV[4],
                  uint32_t p_nColor, STexture2D* p_pTexture);
    // A tag at p_pText (the escape code): its code length, 0 when none matches.
    int32_t MatchTag(const TextCode* p_pText, int32_t* p_pEntry) const;
    // The room an image tag takes on the line (its size never negative).
    float ImageTagWidth(const STextTag& p_Tag) const;

    STexture2D* m_pPages = nullptr;
    float m_afSizeFactor[2] = {1.0f, 1.0f};
    uint32_t m_nTextColor = 0xFEFFFFFFu;
    float m_afShadowOffset[2] = {0.1f, 0.1f};
    uint32_t m_nShadowColor = 0xFF000000u;
};

const char* GetLastFontMessage();

// Tag table entries; type 6 ends a table.
struct STextTag
{
    const TextCode* m_pName;
    int32_t m_nType;           // 1, 2 image; 3 nested text; 4 colour; 5 callback
    uint32_t m_nTextureId;
    float m_afUV[4];           // ua, va, ub, vb
    float m_afScale[2];
    uint32_t m_nTint;
    const TextCode* m_pNested;
    void* m_pCallbackData;
    void (*m_pfnCallback)(float p_fX, float p_fY, void* p_pData, int32_t p_nList);
    uint32_t m_nColor;
};

void SetTextTagCode(TextCode p_nCode);
TextCode GetTextTagCode();
void SetTextTagTable(STextTag* p_pTable);
void SetTextTagColor(int32_t p_nEntry, uint32_t p_nColor);
void SetFontWidthScale(float p_fScale);
float GetFontWidthScale();
void SetKeepGlyphColours(bool p_bKeep);
void SetDigitsTextId(uint32_t p_nId);
void SetCharacterTextId(int32_t p_nClass, uint32_t p_nTextId);
void SetAllCharacterTextIds(uint32_t p_nTextId);
// Converts an 8-bit string through the 24 character-class texts.
TextCode* ConvertAsciiToText(const char* p_szText, TextCode* p_pText);
// The wide text space of batched text (1280 x 720; the menus use 960 x 720).
void SetWideTextSpace(float p_fWidth, float p_fHeight);

TextCode* TextAppendChar(TextCode p_nCode, TextCode* p_pText);
TextCode* TextAppend(const TextCode* p_pSource, TextCode* p_pDestination);
TextCode* TextCopy(const TextCode* p_pSource, TextCode* p_pDestination);
int32_t TextCompare(const TextCode* p_pA, const TextCode* p_pB);
int32_t TextLength(const TextCode* p_pText);
