#pragma once

// The debug overlay: a small console drawn over the frame with its own 8 x 8
// bitmap font. It shows, by mode, nothing (0), the last lines of its message
// ring (1), the log layer's on-screen debug texts (2) or the registered tweak
// variables (3).
//
// Drawing is split in two so that only the drawing thread touches the device
// state of a frame: Draw (at the frame hand-off, on the main thread, while
// the rendering thread waits) builds the font texture on first use and queues
// the glyph quads of the current mode; Flush (first thing of the next render
// frame, on whichever thread draws it, before the present) draws the queue.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/log.h"

struct STexture2D;
namespace Gpu
{
class CDevice;
}

constexpr int32_t kDebugOverlayLines = 100;
constexpr int32_t kDebugOverlayLineSize = 100;     // 99 characters and the terminator
constexpr int32_t kDebugOverlayShownLines = 20;
constexpr int32_t kDebugOverlayVariables = 40;     // of each kind
constexpr int32_t kDebugOverlayNameSize = 50;      // 49 characters and the terminator
constexpr int32_t kDebugOverlayFontTexture = 128;  // texels a side
constexpr int32_t kDebugOverlayMaxGlyphs = 8192;   // glyphs queued per draw

enum EDebugOverlayMode : int32_t
{
    e_DebugOverlay_Nothing = 0,
    e_DebugOverlay_Messages = 1,
    e_DebugOverlay_DebugTexts = 2,
    e_DebugOverlay_Variables = 3
};

// A pre-transformed vertex (28 bytes): pixel position, z, 1/w, ARGB, u, v.
struct SDebugOverlayVertex
{
    float m_fX, m_fY, m_fZ, m_fRhw;
    uint32_t m_nColor;
    float m_fU, m_fV;
};
static_assert(sizeof(SDebugOverlayVertex) == 28, "28-byte vertices");

struct SDebugIntVariable
{
    uint8_t m_bShowAsHex = 0;
    int32_t* m_pValue = nullptr;
    int32_t m_nStep = 0;
    char m_szName[kDebugOverlayNameSize] = "";
};

struct SDebugFloatVariable
{
    float* m_pValue = nullptr;
    float m_fStep = 0.0f;
    char m_szName[kDebugOverlayNameSize] = "";
};

class CDebugOverlay
{
  public:
    CDebugOverlay() = default;
    ~CDebugOverlay();
    CDebugOverlay(const CDebugOverlay&) = delete;
    CDebugOverlay& operator=(const CDebugOverlay&) = delete;

    // Appends an entry; a 41st is refused (reported).
    void AddIntVariable(int32_t* p_pValue, const char* p_szName, int32_t p_nStep, bool p_bShowAsHex);
    // The new entry's index; 0 when the list is full and nothing is added.
    int32_t AddFloatVariable(float* p_pValue, const char* p_szName, float p_fStep);
    // Drops the entries whose value lies in the bytes of an object that goes away.
    void RemoveVariablesIn(const void* p_pBegin, size_t p_nBytes);
    // One line into the ring, cut at 99 characters.
    void AddMessage(const char* p_szFormat, ...) ZUN_PRINTF(2, 3);
    void SetMode(int32_t p_nMode) { m_nMode = p_nMode; }
    int32_t GetMode() const { return m_nMode; }

    // The main game's start: builds the font texture and shows nothing.
    void Start();
    // Queues the current mode's text (see above).
    void Draw();
    // Draws and empties the queue on the device.
    void Flush();
    // Releases the font texture (at exit) and empties the queue.
    void ReleaseFont();

    // Text in the 640 x 480 space of the back buffer.
    void DrawString(float p_fX, float p_fY, const char* p_szText, uint32_t p_nColor);
    void DrawGlyph(float p_fX, float p_fY, float p_fWidth, float p_fHeight, float p_fU, float p_fV,
                   float p_fCellWidth, float p_fCellHeight, uint32_t p_nColor, STexture2D* p_pTexture);

    int32_t GetLineCount() const { return m_nLineCount; }
    int32_t GetNextLine() const { return m_nNextLine; }
    const char* GetLine(int32_t p_nIndex) const;
    int32_t GetIntCount() const { return m_nIntCount; }
    int32_t GetFloatCount() const { return m_nFloatCount; }
    const SDebugIntVariable* GetIntVariable(int32_t p_nIndex) const;
    const SDebugFloatVariable* GetFloatVariable(int32_t p_nIndex) const;
    bool IsFontReady() const { return m_bFontReady != 0; }
    STexture2D* GetFontTexture() const { return m_pFontTexture; }
    // The queued vertices (six per glyph) and the glyphs a full queue dropped.
    const std::vector<SDebugOverlayVertex>& GetQueued() const { return m_aQueue; }
    int32_t GetDroppedGlyphs() const { return m_nDroppedGlyphs; }
    // Empties the ring and the variable lists (tests).
    void Reset();

  private:
    bool BuildFont();

    mutable std::mutex m_Lock;  // the ring: messages may come from any thread
    char m_aszLines[kDebugOverlayLines][kDebugOverlayLineSize] = {};
    int32_t m_nLineCount = 0;
    int32_t m_nNextLine = 0;
    int32_t m_nDrawWord = 0;
    SDebugIntVariable m_aInts[kDebugOverlayVariables];
    SDebugFloatVariable m_aFloats[kDebugOverlayVariables];
    int32_t m_nIntCount = 0;
    int32_t m_nFloatCount = 0;
    int32_t m_nSelected = 0;
    int32_t m_nMode = e_DebugOverlay_DebugTexts;
    uint8_t m_bFontReady = 0;
    STexture2D* m_pFontTexture = nullptr;
    Gpu::CDevice* m_pFontDevice = nullptr;  // the device the font texture lives on

    std::vector<SDebugOverlayVertex> m_aQueue;
    STexture2D* m_pQueueTexture = nullptr;
    int32_t m_nDroppedGlyphs = 0;
};

extern CDebugOverlay g_DebugOverlay;

// The font: character c (32..127) is byte row r of g_aDebugOverlayFontRows[c - 32][r].
extern const uint8_t g_aDebugOverlayFontRows[96][8];
// The 128 x 128 font texels: the 64 x 96 bitmap in the left columns, its row r
// in texture row 127 - r, lit texels 0xFFFFFFFF, all others 0.
void BuildDebugOverlayFontTexels(uint32_t* p_pTexels);
