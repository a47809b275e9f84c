#pragma once

// The 640 x 480 virtual 2D screen and the screen alignment modes that map it
// to back-buffer pixels.

constexpr float kVirtualScreenWidth = 640.0f;
constexpr float kVirtualScreenHeight = 480.0f;

enum EScreenAlignMode : int
{
    e_ScreenAlign_Default = 0,       // the device wrapper's default mode
    e_ScreenAlign_Stretch = 1,
    e_ScreenAlign_Centered43 = 2,    // 4:3 in the middle
    e_ScreenAlign_StretchedPos43 = 3,// stretched position, 4:3 size
    e_ScreenAlign_Left43 = 4,
    e_ScreenAlign_Right43 = 5,
    e_ScreenAlign_FitVertical43 = 6, // full width, 4:3 height, centred vertically
};

struct SScreenRect
{
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
};

// Converts a rectangle of the virtual screen into back-buffer pixels under a
// mode (0: the device wrapper's default). An unknown mode leaves the out
// rectangle as it was. Returns p_pOut.
SScreenRect* VirtualToScreenRect(SScreenRect* p_pOut, float p_fX, float p_fY, float p_fWidth, float p_fHeight,
                                 int p_nMode);

// The same for an explicit back-buffer size and aspect class.
SScreenRect* VirtualToScreenRectFor(SScreenRect* p_pOut, float p_fX, float p_fY, float p_fWidth, float p_fHeight,
                                    int p_nMode, float p_fBackWidth, float p_fBackHeight, int p_nAspectClass);
