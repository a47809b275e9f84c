// The network error line: the system's text of the last socket error, shown
// for 20 seconds in one of three lines under the screen's centre. A text too
// wide for 1000 units is drawn smaller (down to size 20) and then scrolls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Network {

constexpr int32_t kErrorLineSlotCount = 3;
constexpr size_t kErrorLineTextSize = 256;
constexpr float kErrorLineShowSeconds = 20.0f;
constexpr float kErrorLineStartSize = 30.0f;
constexpr float kErrorLineShrinkStep = 1.5f;   // 5 % of the start size
constexpr float kErrorLineMinSize = 20.0f;
constexpr float kErrorLineMaxWidth = 1000.0f;
constexpr float kErrorLineX = 650.0f;
constexpr float kErrorLineY = 540.0f;
constexpr float kErrorLineSpacing = 25.0f;
constexpr uint32_t kErrorLineColor = 0xff00a5ffu;
constexpr int32_t kErrorLineAlignment = 5;

// How the game font measures and draws a line (user data passed back).
struct SErrorLineFont {
    float (*m_pfnMeasure)(const char* p_szText, float p_fSize, void* p_pUser) = nullptr;
    void (*m_pfnDraw)(const char* p_szText, float p_fX, float p_fY, float p_fSize, uint32_t p_nColor,
                      int32_t p_nAlignment, void* p_pUser) = nullptr;
    void* m_pUser = nullptr;
};

struct SErrorLineSlot {
    int32_t m_nCode = 0;
    char m_szText[kErrorLineTextSize] = {};
    float m_fTimeLeft = -1.0f;
    float m_fSize = kErrorLineStartSize;
    float m_fWidth = 0.0f;
    bool m_bScrolling = false;
    float m_fScroll = 0.0f;
};

class CNetworkErrorLine {
public:
    // Once a frame: an error code other than 0 (taken from the socket back
    // end) fills a line; every line's time runs down.
    void Update(float p_fFrameTime, int32_t p_nError, const SErrorLineFont& p_rFont);
    // Takes the socket back end's last error (and clears it), then Update.
    void UpdateFromSockets(float p_fFrameTime, const SErrorLineFont& p_rFont);
    void Draw(float p_fFrameTime, const SErrorLineFont& p_rFont);

    const SErrorLineSlot& GetSlot(int32_t p_nIndex) const;
    int32_t GetCurrent() const { return m_nCurrent; }

private:
    void Fill(SErrorLineSlot& p_rSlot, int32_t p_nError, const SErrorLineFont& p_rFont);

    SErrorLineSlot m_aSlots[kErrorLineSlotCount];
    int32_t m_nCurrent = 0;
};

}  // namespace Network
