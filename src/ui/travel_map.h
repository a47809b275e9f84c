#pragma once

// The travel map: shown by the loading thread in place of the plain loading
// screen when the players travel between two islands that a route joins.
// The route's dots appear one by one while a small boat rocks in a corner;
// the map fades in over 0.5 s, and fades out over 0.5 s once the load is done.

#include <cstdint>

class C2DSpriteList;

// The rocking icon: a pause, a short wobble, and slow swings from one side to
// the other.
struct CTravelIcon
{
    CTravelIcon(float p_fX, float p_fY, float p_fScaleX, float p_fScaleY, uint32_t p_nTexture, int32_t p_nLayer);

    void StartWobble();
    void NewSwing();
    void Update(float p_fDt);
    void Draw(C2DSpriteList& p_rList, float p_fAlpha);

    float m_fX, m_fY;
    float m_fScaleX, m_fScaleY;
    uint32_t m_nTexture;
    int32_t m_nLayer;
    float m_fTargetAngle = 0.0f;
    float m_fPreviousAngle = 0.0f;
    float m_fSwingTimer = 0.0f;
    float m_fSwingLength = 0.0f;
    float m_fPauseTimer = 0.0f;
    float m_fWobbleTimer = 0.0f;
    float m_fWobbleLength = 0.0f;
    float m_fWobbleAmplitude = 0.0f;
    int32_t m_nWobbleCount = 0;
    float m_fAngle = 0.0f; // radians
};

struct STravelPoint
{
    int32_t m_nX, m_nY; // in the 1120-wide map space
};

struct STravelRoute
{
    int32_t m_nFrom, m_nTo; // level-table indices
    int32_t m_nPointCount;
    const STravelPoint* m_pPoints;
};

class CTravelMap
{
public:
    enum EState : int32_t
    {
        e_Off = 0,
        e_Intro = 1,
        e_Stepping = 2,
        e_Ending = 3,
    };
    static constexpr int32_t k_nRouteCount = 6;
    static constexpr uint32_t k_nMapTexture = 66011;
    static constexpr uint32_t k_nDotTexture = 66012;
    static constexpr uint32_t k_nIconTexture = 66013;
    static constexpr uint32_t k_nPlainTexture = 65536;
    // The map space is drawn this far to the left on the 960 x 720 screen.
    static constexpr float k_fMapOffsetX = 160.0f;
    // The loading thread ends the map after this long even while loading.
    static constexpr float k_fLongestShow = 5.0f;

    CTravelMap();

    // The route between two levels, the p_nMatch-th that joins them either
    // way; false (and nothing changes) when none does.
    bool FindRoute(int32_t p_nFrom, int32_t p_nTo, int32_t p_nMatch);
    // A level change between p_nFrom and p_nTo: the map starts when a route
    // joins them.
    bool Start(int32_t p_nFrom, int32_t p_nTo, int32_t p_nMatch);
    void Update(float p_fDt);
    void End();
    void Draw(C2DSpriteList& p_rList);

    // Busy while a route is shown (until the fade-out has run).
    bool IsBusy() const { return m_nRoute != -1; }
    int32_t GetState() const { return m_nState; }
    int32_t GetRoute() const { return m_nRoute; }
    bool IsReversed() const { return m_bReversed != 0; }
    int32_t GetDotsShown() const { return m_nDotsShown; }
    float GetTimer() const { return m_fTimer; }
    const STravelRoute& GetRouteEntry(int32_t p_nIndex) const { return m_aRoutes[p_nIndex]; }
    // The k-th dot shown, in map space (the route read backwards when reversed).
    STravelPoint GetDot(int32_t p_nIndex) const;
    const CTravelIcon& GetIcon() const { return m_Icon; }

private:
    int32_t m_nState = e_Off;
    int32_t m_nRoute = -1;
    uint8_t m_bReversed = 0;
    STravelRoute m_aRoutes[k_nRouteCount];
    CTravelIcon m_Icon;
    float m_fTimer = 0.0f;
    int32_t m_nDotsShown = 0;
};

// The game's travel map, made with the loading screen.
extern CTravelMap* g_pTravelMap;
