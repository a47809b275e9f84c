/*
 * Animates a trail of dots along a fixed route on a map, with a swinging icon and a black fade at
 * each end. Start picks the route and begins the fade in, Update runs the states on one countdown
 * timer, and End begins the fade out, after which the route is dropped. Draw turns the state into
 * sprites; it also stores the icon's swing angle, so it is not a pure read. Each route is stored
 * once and serves both directions through a reversed flag.
 */
#include "ui/travel_map.h"

#include <cmath>

#include "EngineExtensions/2D/sprite_list.h"
#include "render/engine/random.h"
#include "script/gameplay/gameplay_easing.h"

CTravelMap* g_pTravelMap = nullptr;

namespace
{
// The points of each table run from the first id given to MakeRoute in the constructor to the
// second. Swapping the ids there without reversing the table would make the dots run backwards.
const STravelPoint k_aRoute0[] = {{904, 474}, {882, 472}, {853, 473}, {821, 480}, {797, 490},
                                  {775, 511}, {755, 533}, {727, 544}, {698, 543}};
const STravelPoint k_aRoute1[] = {{823, 618}, {798, 622}, {771, 621}, {741, 617}, {712, 614}, {684, 608}, {656, 602},
                                  {631, 593}, {606, 586}, {579, 576}, {555, 564}, {533, 552}, {511, 539}, {485, 529},
                                  {461, 515}, {438, 500}, {414, 485}, {392, 471}, {368, 454}, {345, 437}, {327, 417},
                                  {308, 400}, {290, 380}, {275, 360}, {267, 338}};
const STravelPoint k_aRoute2[] = {{1012, 585}, {1020, 559}, {1018, 532}, {1011, 505}, {997, 477}, {979, 453},
                                  {961, 430},  {941, 407},  {921, 383},  {904, 360},  {890, 331}};
const STravelPoint k_aRoute3[] = {{555, 460}, {533, 448}, {513, 432}, {495, 411},
                                  {476, 390}, {459, 367}, {444, 343}, {433, 316}};
const STravelPoint k_aRoute4[] = {{752, 462}, {777, 466}, {803, 453}, {809, 426}, {810, 399},
                                  {804, 368}, {804, 339}, {808, 314}, {813, 291}};
const STravelPoint k_aRoute5[] = {{781, 90}, {754, 88}, {729, 90}, {700, 97}, {674, 111}, {655, 131}, {636, 152}, {614, 164}};

// The point count is deduced from the array, so it follows the table when points are added or
// removed.
template <size_t N> STravelRoute MakeRoute(int32_t p_nFrom, int32_t p_nTo, const STravelPoint (&p_aPoints)[N])
{
    return STravelRoute{p_nFrom, p_nTo, int32_t(N), p_aPoints};
}

// E(a, b, t, T): b at t = 0, a at t = T, eased in and out.
float Ease(float p_fA, float p_fB, float p_fT, float p_fLength)
{
    return RemapEaseInOut(p_fA, p_fB, p_fT, p_fLength, 0.0f);
}

uint32_t GreyWithAlpha(float p_fAlpha255)
{
    // Clamping first keeps the rounded alpha within its 8 bits. The icon's 255 * 0.55 = 140.25
    // becomes 140, giving the colour 0x8C808080.
    const float f = std::fmin(std::fmax(p_fAlpha255, 0.0f), 255.0f);
    return 0x808080u + (uint32_t(std::lround(f)) << 24);
}
} // namespace

CTravelIcon::CTravelIcon(float p_fX, float p_fY, float p_fScaleX, float p_fScaleY, uint32_t p_nTexture,
                         int32_t p_nLayer)
    : m_fX(p_fX), m_fY(p_fY), m_fScaleX(p_fScaleX), m_fScaleY(p_fScaleY), m_nTexture(p_nTexture), m_nLayer(p_nLayer)
{
}

void CTravelIcon::StartWobble()
{
    // A draw of 0.5 gives a pause of 1.75 seconds and a wobble of 0.375 seconds. The pause must be
    // renewed here, or Update would start another wobble on every frame.
    m_fPauseTimer = 1.0f + 1.5f * RandomUnit();
    m_fWobbleTimer = m_fWobbleLength = 0.25f + 0.25f * RandomUnit();
    m_fWobbleAmplitude = m_fTargetAngle > 0.0f ? 0.125f : -0.125f;
    m_nWobbleCount = 2;
}

void CTravelIcon::NewSwing()
{
    // Successive swings change sides: from a target of 0.4, a draw of 0.5 gives -0.525. A target
    // of exactly 0 counts as not right, so the next swing is positive.
    const bool bWasRight = m_fTargetAngle > 0.0f;
    m_fPreviousAngle = m_fTargetAngle;
    const float fSwing = 0.35f + 0.35f * RandomUnit();
    m_fTargetAngle = bWasRight ? -fSwing : fSwing;
    m_fSwingTimer = m_fSwingLength = 0.5f + 0.5f * RandomUnit();
}

void CTravelIcon::Update(float p_fDt)
{
    // The pause and swing clocks stand still during a wobble, so the swing goes on afterwards from
    // where it stopped.
    if (m_fWobbleTimer > 0.0f)
        m_fWobbleTimer -= p_fDt;
    else
    {
        m_fPauseTimer -= p_fDt;
        m_fSwingTimer -= p_fDt;
    }
    if (m_fPauseTimer <= 0.0f)
        StartWobble();
    if (m_fSwingTimer <= 0.0f)
        NewSwing();
}

void CTravelIcon::Draw(C2DSpriteList& p_rList, float p_fAlpha)
{
    float fAngle;
    // The wobble moves around m_fAngle without writing it. Only the swing branch stores the angle,
    // so the centre of the wobble stays fixed.
    if (m_fWobbleTimer > 0.0f)
        fAngle = PingPongEase(m_fAngle, m_fAngle + m_fWobbleAmplitude, m_fWobbleTimer, m_nWobbleCount,
                              m_fWobbleLength, 0.0f);
    else
        fAngle = m_fAngle = Ease(m_fTargetAngle, m_fPreviousAngle, m_fSwingTimer, m_fSwingLength);
    S2DSpriteRegion Region;
    Region.m_nResourceId = int32_t(m_nTexture);
    Region.m_fU0 = Region.m_fV0 = 1.0f / 256.0f;
    Region.m_fU1 = Region.m_fV1 = 255.0f / 256.0f;
    p_rList.AddSprite(m_fX, m_fY, Region, m_fScaleX, m_fScaleY, GreyWithAlpha(p_fAlpha * 255.0f * 0.55f), fAngle,
                      true, m_nLayer);
}

// The six routes join every pair of the ids 2 to 5 once, and either end can be the start.
CTravelMap::CTravelMap()
    : m_aRoutes{MakeRoute(4, 5, k_aRoute0), MakeRoute(4, 2, k_aRoute1), MakeRoute(4, 3, k_aRoute2),
                MakeRoute(5, 2, k_aRoute3), MakeRoute(5, 3, k_aRoute4), MakeRoute(3, 2, k_aRoute5)},
      m_Icon(221.0f, 615.0f, 1.0f, 1.0f, k_nIconTexture, 0)
{
}

// Finds a route between two ids in either direction; from 5 to 4 it selects the 4 to 5 route and
// sets the reversed flag. p_nMatch counts from 0 among routes that join the same ids. With the
// present table only 0 can succeed. On failure the current route and direction are unchanged.
bool CTravelMap::FindRoute(int32_t p_nFrom, int32_t p_nTo, int32_t p_nMatch)
{
    int32_t nSeen = 0;
    for (int32_t i = 0; i < k_nRouteCount; ++i)
    {
        const STravelRoute& r = m_aRoutes[i];
        const bool bForward = r.m_nFrom == p_nFrom && r.m_nTo == p_nTo;
        const bool bReversed = r.m_nFrom == p_nTo && r.m_nTo == p_nFrom;
        if (!bForward && !bReversed)
            continue;
        if (nSeen++ != p_nMatch)
            continue;
        m_nRoute = i;
        m_bReversed = bForward ? 0 : 1;
        return true;
    }
    return false;
}

bool CTravelMap::Start(int32_t p_nFrom, int32_t p_nTo, int32_t p_nMatch)
{
    if (!FindRoute(p_nFrom, p_nTo, p_nMatch))
        return false;
    m_nState = e_Intro;
    m_fTimer = 0.5f;
    m_nDotsShown = 0;
    // The wobble takes its side from the current target angle, so it has to be started before
    // NewSwing flips that angle.
    m_Icon.StartWobble();
    m_Icon.NewSwing();
    return true;
}

void CTravelMap::Update(float p_fDt)
{
    switch (m_nState)
    {
    case e_Off:
        return;
    case e_Intro:
        // The timer is tested before it is reduced below, so a state lasts until the Update after
        // its timer reaches 0. A Draw between the two shows the fade at its very end.
        if (m_fTimer <= 0.0f)
        {
            m_fTimer = 0.1f;
            m_nState = e_Stepping;
        }
        break;
    case e_Stepping:
        if (m_fTimer <= 0.0f && m_nRoute >= 0)
        {
            m_fTimer = 0.5f;
            // The count runs from 0 to the number of points and wraps: a nine-point route shows 0
            // to 9 dots, then none again, until End is called.
            m_nDotsShown = (m_nDotsShown + 1) % (m_aRoutes[m_nRoute].m_nPointCount + 1);
        }
        break;
    case e_Ending:
        if (m_fTimer <= 0.0f)
        {
            // The route is dropped only now, so the dots stay visible under the fade out.
            m_nRoute = -1;
            m_nState = e_Off;
        }
        break;
    default:
        break;
    }
    m_fTimer = std::fmax(m_fTimer - p_fDt, 0.0f);
    if (m_nState != e_Off)
        m_Icon.Update(p_fDt);
}

void CTravelMap::End()
{
    m_nState = e_Ending;
    m_fTimer = 0.5f;
}

STravelPoint CTravelMap::GetDot(int32_t p_nIndex) const
{
    if (m_nRoute < 0)
        return STravelPoint{0, 0};
    const STravelRoute& r = m_aRoutes[m_nRoute];
    // The index is not checked and must be below the point count; Draw keeps to this because
    // m_nDotsShown never exceeds it. Reversed, index 0 of a nine-point route reads point 8.
    return r.m_pPoints[m_bReversed != 0 ? r.m_nPointCount - 1 - p_nIndex : p_nIndex];
}

void CTravelMap::Draw(C2DSpriteList& p_rList)
{
    S2DSpriteRegion Map;
    Map.m_nResourceId = int32_t(k_nMapTexture);
    p_rList.AddSprite(480.0f, 360.0f, Map, 1.0f, -1.0f, GreyWithAlpha(255.0f), 0.0f, false, 0);
    if (m_nRoute >= 0)
    {
        S2DSpriteRegion Dot;
        Dot.m_nResourceId = int32_t(k_nDotTexture);
        Dot.m_fU0 = Dot.m_fV0 = 1.0f / 32.0f;
        Dot.m_fU1 = Dot.m_fV1 = 31.0f / 32.0f;
        for (int32_t k = 0; k < m_nDotsShown; ++k)
        {
            const STravelPoint p = GetDot(k);
            p_rList.AddSprite(float(p.m_nX) - k_fMapOffsetX, float(p.m_nY), Dot, 1.0f, 1.0f, GreyWithAlpha(255.0f),
                              0.0f, true, 0);
        }
    }
    m_Icon.Draw(p_rList, 1.0f);
    float fAlpha;
    // The factor 2 belongs to the 0.5 second timers set in Start and End and must change with
    // them. With 0.2 seconds left the black has alpha 0.4 in the intro and 0.6 in the ending.
    switch (m_nState)
    {
    case e_Intro:
        fAlpha = 2.0f * m_fTimer;
        break;
    case e_Stepping:
        fAlpha = 0.0f;
        break;
    case e_Ending:
        fAlpha = 1.0f - 2.0f * m_fTimer;
        break;
    default:
        // When the map is off, its picture and the icon have still been added, but no black
        // rectangle.
        return;
    }
    // A black rectangle over the whole screen.
    S2DSpriteRegion Plain;
    Plain.m_nResourceId = int32_t(k_nPlainTexture);
    const float f = std::fmin(std::fmax(fAlpha, 0.0f), 1.0f) * 255.0f;
    p_rList.AddSprite(640.0f, 360.0f, Plain, 640.0f, 360.0f, uint32_t(std::lround(f)) << 24, 0.0f, true, 0);
}
