/*
 * Keeps decals as oriented boxes and turns each visible one into a draw item every frame. Add
 * stores position, orientation quaternion, growth and expiry; Update ages and grows the entries,
 * and ComputeLook rebuilds from them the world-to-box rows and colour that go to the installed
 * drawer or to DrawFxDecalItem. DrawDecalNow reaches the same drawer without storing anything.
 * Expiries are in GetFxDecalTime's clock, and saving converts them to time left and back.
 * CreateFxDecal must run before UpdateFxDecal has a level store to work on.
 */
#include "fx/fx_decal.h"

#include <cmath>
#include <cstring>

#include "EngineExtensions/Lava/lava_fog_decal_techniques.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "platform/log.h"

// Points at the store constructed last and owns nothing; the level's store is owned through
// s_pLevelStore.
CFX_Decal* g_pFxDecal = nullptr;

namespace
{
SFxDecalEnvironment s_Environment;
CFX_Decal* s_pLevelStore = nullptr;
// Advances only in CFX_Decal::Update, and only while no session time source is installed.
float s_fOwnTime = 0.0f;

SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

SVector3 Normalised(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged, which avoids a division by zero.
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}

// Rodrigues: v turned by the angle about the unit axis k.
SVector3 Turned(const SVector3& v, const SVector3& k, float p_fAngle)
{
    const float c = std::cos(p_fAngle), s = std::sin(p_fAngle);
    const SVector3 kv = Cross(k, v);
    const float d = (k.x * v.x + k.y * v.y + k.z * v.z) * (1.0f - c);
    return {v.x * c + kv.x * s + k.x * d, v.y * c + kv.y * s + k.y * d, v.z * c + kv.z * s + k.z * d};
}

// Quaternion (x, y, z, w) of the rotation whose rows are the three axes.
void QuaternionFromRows(const SVector3 p_aRows[3], float p_afOut[4])
{
    const float m[3][3] = {{p_aRows[0].x, p_aRows[0].y, p_aRows[0].z},
                           {p_aRows[1].x, p_aRows[1].y, p_aRows[1].z},
                           {p_aRows[2].x, p_aRows[2].y, p_aRows[2].z}};
    const float tr = m[0][0] + m[1][1] + m[2][2];
    float x, y, z, w;
    // The divisor s is four times the component being extracted, so each branch picks a component
    // that is large enough. For a true rotation s never drops below 2. Identity rows have trace 3:
    // s = 4, w = 1 and x = y = z = 0.
    if (tr > 0.0f)
    {
        const float s = std::sqrt(tr + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (m[1][2] - m[2][1]) / s;
        y = (m[2][0] - m[0][2]) / s;
        z = (m[0][1] - m[1][0]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        // Reached with a trace of 0 or less, where w may be 0 and cannot serve as divisor. A half
        // turn about x has the diagonal 1, -1, -1: s = 4, x = 1, w = 0.
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        w = (m[1][2] - m[2][1]) / s;
        x = 0.25f * s;
        y = (m[1][0] + m[0][1]) / s;
        z = (m[2][0] + m[0][2]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        w = (m[2][0] - m[0][2]) / s;
        x = (m[1][0] + m[0][1]) / s;
        y = 0.25f * s;
        z = (m[2][1] + m[1][2]) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        w = (m[0][1] - m[1][0]) / s;
        x = (m[2][0] + m[0][2]) / s;
        y = (m[2][1] + m[1][2]) / s;
        z = 0.25f * s;
    }
    p_afOut[0] = x;
    p_afOut[1] = y;
    p_afOut[2] = z;
    p_afOut[3] = w;
}

// Rows of the rotation of a quaternion (the inverse of QuaternionFromRows).
void RowsFromQuaternion(const float q[4], SVector3 p_aRows[3])
{
    // Holds for a unit quaternion only; another length would distort the axes, which is why
    // IsSensibleRecord checks it on loading. The default (0, 0, 0, 1) gives the identity rows.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    p_aRows[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    p_aRows[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    p_aRows[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
}

uint8_t ClampByte(float p_f)
{
    // Rounds before clamping: 127.5 becomes 128, -3 becomes 0 and 300 becomes 255.
    const long n = std::lround(p_f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

// The inverse of the box whose axes are the rows times the size, centred on
// the position: the rows are orthogonal, so row i of the inverse is row i /
// size, with the centre taken off as the fourth column.
void InverseBox(const SVector3 p_aRows[3], const float p_afPosition[3], float p_fSize, float p_afOut[3][4])
{
    // A size of 0 gives an all-zero box instead of infinities. Otherwise points up to one size
    // from the centre along an axis map to -1..1: with size 50, centre x = 100 and row (1, 0, 0),
    // the output row is (0.02, 0, 0, -2), and x = 150 maps to 1.
    const float fInv = p_fSize != 0.0f ? 1.0f / p_fSize : 0.0f;
    for (int r = 0; r < 3; ++r)
    {
        const SVector3 v = {p_aRows[r].x * fInv, p_aRows[r].y * fInv, p_aRows[r].z * fInv};
        p_afOut[r][0] = v.x;
        p_afOut[r][1] = v.y;
        p_afOut[r][2] = v.z;
        p_afOut[r][3] = -(v.x * p_afPosition[0] + v.y * p_afPosition[1] + v.z * p_afPosition[2]);
    }
}

float StormWeight()
{
    const float fStorm = s_Environment.m_pfnStormAmount != nullptr ? s_Environment.m_pfnStormAmount() : 0.0f;
    // No storm gives weight 1, a storm amount of 1 gives 0.5.
    return 0.5f + 0.5f * (1.0f - fStorm);
}

// Has to run before IsSensibleRecord: comparisons with NaN are false, so a NaN size or speed would
// slip past the limit tests there.
bool IsFiniteRecord(const SFxDecal& d)
{
    const float af[] = {d.m_afPosition[0],    d.m_afPosition[1],    d.m_afPosition[2],    d.m_fSize,
                        d.m_fGrowthSpeed,     d.m_fGrowthChange,    d.m_fExpiry,          d.m_afOrientation[0],
                        d.m_afOrientation[1], d.m_afOrientation[2], d.m_afOrientation[3]};
    for (float f : af)
        if (!std::isfinite(f))
            return false;
    return true;
}

// What a stored decal can hold: a size and a growth the drawing keeps finite,
// a spread that slows down (a speeding one would grow without end), an expiry
// within the longest life from now and a unit orientation.
bool IsSensibleRecord(const SFxDecal& d, float p_fNow)
{
    if (d.m_fSize < 0.0f || d.m_fSize > kFxDecalMaxSize)
        return false;
    if (std::fabs(d.m_fGrowthSpeed) > kFxDecalMaxGrowthSpeed)
        return false;
    // A negative speed is accepted, because Update changes the size only while the speed is above
    // 0.
    if (d.m_fGrowthSpeed > 0.0f && d.m_fGrowthChange > 0.0f)
        return false;
    // ReadSave passes 0 as the current time, since a record's expiry is still the time left at
    // this point.
    if (d.m_fExpiry > p_fNow + kFxDecalMaxLifeTime)
        return false;
    const float* q = d.m_afOrientation;
    // The squared length is compared, so the tolerance of 0.01 allows about half a percent of
    // error in the length itself.
    const float fLength2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return std::fabs(fLength2 - 1.0f) <= 0.01f;
}
} // namespace

SFxDecalEnvironment& GetFxDecalEnvironment()
{
    // Callers change the live settings through this reference; each source is tested for null when
    // used, so a change takes effect at the next call.
    return s_Environment;
}

float GetFxDecalTime()
{
    // Stored expiries are absolute values on this clock. Switching from the store's own time to a
    // session source shifts the remaining life of decals already stored.
    return s_Environment.m_pfnSessionTime != nullptr ? s_Environment.m_pfnSessionTime() : s_fOwnTime;
}

void GetFxAmbientColor(float p_afOut[3])
{
    // The default is written before the call, so a channel the source leaves alone keeps 0.33.
    p_afOut[0] = p_afOut[1] = p_afOut[2] = 0.33f;
    if (s_Environment.m_pfnAmbientColor != nullptr)
        s_Environment.m_pfnAmbientColor(p_afOut);
}

CFX_Decal::CFX_Decal()
{
    g_pFxDecal = this;
}

CFX_Decal::~CFX_Decal()
{
    // A store constructed later may have taken the pointer over; destroying the older one must not
    // clear it.
    if (g_pFxDecal == this)
        g_pFxDecal = nullptr;
}

void CFX_Decal::Add(const SVector3& p_vPosition, const SVector3& p_vNormal, float p_fAngle, int32_t p_nTextureId,
                    float p_fSize, bool p_bLit, bool p_bFlipA, bool p_bFlipB, float p_fGrowthSpeed,
                    float p_fGrowthTime, float p_fLifeTime)
{
    int32_t nSlot = m_nCount;
    // The live decals fill slots 0 to m_nCount - 1 without gaps, so a new one goes at the end.
    if (m_nCount < kFxDecalCapacity)
        ++m_nCount;
    else
    {
        nSlot = 0;
        for (int32_t i = 1; i < m_nCount; ++i)
            if (m_aDecals[i].m_fExpiry < m_aDecals[nSlot].m_fExpiry)
                nSlot = i;
    }
    SFxDecal& d = m_aDecals[nSlot];
    // Resets every field, so nothing of an overwritten decal survives.
    d = SFxDecal{};
    d.m_afPosition[0] = p_vPosition.x;
    d.m_afPosition[1] = p_vPosition.y;
    d.m_afPosition[2] = p_vPosition.z;
    d.m_fExpiry = GetFxDecalTime() + p_fLifeTime;

    const SVector3 n = Normalised(p_vNormal);
    // For a normal near the vertical, the cross product with (0, 1, 0) shrinks towards zero and
    // gives no usable tangent. With the other reference, a normal of (0, 1, 0) gives t = (-0.707,
    // 0, 0.707) and s = (0.707, 0, 0.707).
    const SVector3 vRef = std::fabs(p_vNormal.y) > 0.98f ? SVector3{1, 0, 1} : SVector3{0, 1, 0};
    SVector3 t = Normalised(Cross(vRef, n));
    SVector3 s = Cross(n, t);
    // Both tangents turn by the same angle about n, so the three axes stay perpendicular.
    if (p_fAngle != 0.0f)
    {
        t = Turned(t, n, p_fAngle);
        s = Turned(s, n, p_fAngle);
    }
    // Since s = n x t, the rows form a proper rotation, as QuaternionFromRows needs. A quaternion
    // cannot hold a mirrored axis, so the flips are stored as flags and applied in ComputeLook.
    const SVector3 aRows[3] = {t, s, n};
    QuaternionFromRows(aRows, d.m_afOrientation);

    d.m_nTextureId = p_nTextureId;
    d.m_fSize = p_fSize;
    // The speed falls linearly to 0 over the growth time, so the size gains about half of speed x
    // time: 20 units a second over 4 s changes by -5 a second each second and adds about 40 units.
    d.m_fGrowthSpeed = p_fGrowthSpeed;
    // A growth time of 0 (or less) leaves no time to spread: the speed stops at once.
    d.m_fGrowthChange = p_fGrowthTime > 0.0f ? -(p_fGrowthSpeed / p_fGrowthTime) : -p_fGrowthSpeed * 1.0e6f;
    d.m_bLit = p_bLit ? 1 : 0;
    d.m_bFlipA = p_bFlipA ? 1 : 0;
    d.m_bFlipB = p_bFlipB ? 1 : 0;
}

void CFX_Decal::Update()
{
    // The own clock moves before it is read, so expiry is judged on this frame's time.
    if (s_Environment.m_pfnSessionTime == nullptr)
        s_fOwnTime += g_fFxTimeStep;
    const float T = GetFxDecalTime();
    // The index advances only at the end of the body: a removal moves the last decal into slot i,
    // and that one must be handled in the same pass. Removal therefore changes the order of the
    // decals.
    for (int32_t i = 0; i < m_nCount;)
    {
        SFxDecal& d = m_aDecals[i];
        if (T > d.m_fExpiry)
        {
            d = m_aDecals[m_nCount - 1];
            --m_nCount;
            continue;
        }
        if (d.m_fGrowthSpeed > 0.0f)
        {
            // The speed changes before the size. The step in which it would fall below 0 sets it
            // to exactly 0 and adds nothing, so slowing down never shrinks a decal, and later
            // frames skip this block.
            d.m_fGrowthSpeed += d.m_fGrowthChange * g_fFxTimeStep;
            if (d.m_fGrowthSpeed < 0.0f)
                d.m_fGrowthSpeed = 0.0f;
            else
                d.m_fSize += d.m_fGrowthSpeed * g_fFxTimeStep;
        }
        const SVector3 c = {d.m_afPosition[0], d.m_afPosition[1], d.m_afPosition[2]};
        // Only drawing depends on the view test; expiry and growth above also run for decals out
        // of view. The radius uses the size after this frame's growth.
        const bool bInView =
            s_Environment.m_pfnIsSphereInView == nullptr || s_Environment.m_pfnIsSphereInView(c, 1.3f * d.m_fSize);
        if (bInView)
        {
            const SFxDecalLook Look = ComputeLook(i, T);
            if (s_Environment.m_pfnDrawDecal != nullptr)
                s_Environment.m_pfnDrawDecal(d, Look);
            else
                DrawFxDecalItem(c, d.m_fSize, Look.m_afBox, Look.m_aColor, d.m_nTextureId);
        }
        ++i;
    }
}

SFxDecalLook CFX_Decal::ComputeLook(int32_t p_nIndex, float p_fTime) const
{
    const SFxDecal& d = m_aDecals[p_nIndex];
    SFxDecalLook look{};
    SVector3 aRows[3];
    RowsFromQuaternion(d.m_afOrientation, aRows);
    // The flips act on the rebuilt rows, not on the stored quaternion. The second axis is negated
    // when flip B is not set, so an unflipped decal already has one axis reversed.
    if (d.m_bFlipA)
        aRows[0] = {-aRows[0].x, -aRows[0].y, -aRows[0].z};
    if (!d.m_bFlipB)
        aRows[1] = {-aRows[1].x, -aRows[1].y, -aRows[1].z};
    InverseBox(aRows, d.m_afPosition, d.m_fSize, look.m_afBox);
    const float fLeft = d.m_fExpiry - p_fTime;
    // With 2.5 s left the alpha is 127.5, rounded to 128. A time past the expiry gives a negative
    // value, clamped to 0.
    look.m_aColor[3] = fLeft < kFxDecalFadeTime ? ClampByte(fLeft * 255.0f / kFxDecalFadeTime) : 255;
    if (d.m_bLit)
    {
        float L[3];
        GetFxAmbientColor(L);
        // With the default ambient 0.33 and no storm a channel becomes 0.33 x 3 x 128 = 126.72, so
        // 127, next to the 128 of an unlit decal. At storm amount 1 it drops to 63.
        const float w = StormWeight();
        // Bright ambient light saturates at 255, as the byte colour would.
        for (int c = 0; c < 3; ++c)
            look.m_aColor[c] = ClampByte(L[c] * 3.0f * w * 128.0f);
    }
    else
        look.m_aColor[0] = look.m_aColor[1] = look.m_aColor[2] = 128;
    return look;
}

int32_t DecalItemTechnique(STechniqueContext* p_pContext)
{
    const int32_t n = DecalTechnique(p_pContext);
    return n == 0 ? e_Technique_NoPass : n;
}

void DrawFxDecalItem(const SVector3& p_vCentre, float p_fSize, const float p_afBox[3][4], const uint8_t p_aColor[4],
                     int32_t p_nTextureId)
{
    SFxDrawItem Item;
    SFxDrawHeader& h = Item.m_Header;
    h.m_nList = 27;
    h.m_nPrimitive = 1;
    h.m_nVertexCount = 4;
    h.m_afReference[0] = p_vCentre.x;
    h.m_afReference[1] = p_vCentre.y;
    h.m_afReference[2] = p_vCentre.z;
    h.m_nTechnique = e_FxTechnique_Decal;
    h.m_fTransparencyType = 1.0f;
    h.m_afDecalValues[0] = p_vCentre.x;
    h.m_afDecalValues[1] = p_vCentre.y;
    h.m_afDecalValues[2] = p_vCentre.z;
    h.m_afDecalValues[3] = p_fSize;
    // The rows are laid out one after another: row 1, column 3, its offset, lands at index 7.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            h.m_afDecalBox[r * 4 + c] = p_afBox[r][c];
    // The quad stands 2 x size in front of the centre, toward view 0's camera.
    SVector3 vCamera;
    GetFxViewCameraPosition(0, &vCamera);
    // With the camera exactly on the centre this is the zero vector, and the quad stays at the
    // centre.
    const SVector3 vToCamera = Normalised({vCamera.x - p_vCentre.x, vCamera.y - p_vCentre.y, vCamera.z - p_vCentre.z});
    const float f2 = 2.0f * p_fSize;
    const SVector3 o = {p_vCentre.x + vToCamera.x * f2, p_vCentre.y + vToCamera.y * f2, p_vCentre.z + vToCamera.z * f2};
    const SVector3& R = g_aFxViewBasis[0].m_aRows[0];
    const SVector3& U = g_aFxViewBasis[0].m_aRows[1];
    const uint32_t nColor = FxColorWord(p_aColor);
    // Corner i belongs with texture coordinate i of the next table, both going round the quad in
    // the same order. Reordering one alone would twist the texture.
    const float aCorner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float aUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
    {
        const float a = aCorner[i][0] * p_fSize, b = aCorner[i][1] * p_fSize;
        SFxDrawVertex& v = Item.m_aVertices[i];
        v.m_fX = o.x + R.x * a + U.x * b;
        v.m_fY = o.y + R.y * a + U.y * b;
        v.m_fZ = o.z + R.z * a + U.z * b;
        v.m_nColor = nColor;
        v.m_fU = aUV[i][0];
        v.m_fV = aUV[i][1];
    }
    SubmitFxItem(Item, p_nTextureId);
}

SFxDecalLook ComputeDecalNowLook(const SVector3& p_vPosition, const SVector3& p_vNormal, float p_fAngle,
                                 const uint8_t p_aColor[4], float p_fSize, bool p_bLit, bool p_bFlip,
                                 bool p_bHandedness)
{
    SFxDecalLook look{};
    const SVector3 n = Normalised(p_vNormal);
    // A normal along the vertical axis has no cross product with it: the
    // stored decals' reference (1, 0, 1) stands in.
    SVector3 vCross = Cross({0, 1, 0}, n);
    if (vCross.x * vCross.x + vCross.y * vCross.y + vCross.z * vCross.z < 1.0e-12f)
        vCross = Cross({1, 0, 1}, n);
    SVector3 t = Normalised(vCross);
    SVector3 s = Cross(n, t);
    if (p_fAngle != 0.0f)
    {
        t = Turned(t, n, p_fAngle);
        s = Turned(s, n, p_fAngle);
    }
    // The axes go straight into the box here, without a quaternion in between, so mirrored ones
    // need no flags.
    if (p_bFlip)
        t = {-t.x, -t.y, -t.z};
    if (!p_bHandedness)
        s = {-s.x, -s.y, -s.z};
    const SVector3 aRows[3] = {t, s, n};
    const float afPosition[3] = {p_vPosition.x, p_vPosition.y, p_vPosition.z};
    InverseBox(aRows, afPosition, p_fSize, look.m_afBox);
    // Given as alpha, red, green, blue; kept as red, green, blue, alpha.
    look.m_aColor[3] = p_aColor[0];
    float L[3] = {1, 1, 1};
    float w = 1.0f / 3.0f;
    if (p_bLit)
    {
        GetFxAmbientColor(L);
        w = StormWeight();
    }
    // Index c + 1 skips the leading alpha. A lit channel of 200 under ambient 0.33 without storm
    // becomes 198; unlit channels pass unchanged. Alpha is not affected by the light.
    for (int c = 0; c < 3; ++c)
        look.m_aColor[c] = p_bLit ? ClampByte(float(p_aColor[c + 1]) * L[c] * 3.0f * w) : p_aColor[c + 1];
    return look;
}

void DrawDecalNow(const SVector3& p_vPosition, const SVector3& p_vNormal, float p_fAngle, int32_t p_nTextureId,
                  const uint8_t p_aColor[4], float p_fSize, bool p_bLit, bool p_bFlip, bool p_bHandedness)
{
    // Goes directly to DrawFxDecalItem, even when the environment names its own decal drawer for
    // the stored ones.
    const SFxDecalLook Look =
        ComputeDecalNowLook(p_vPosition, p_vNormal, p_fAngle, p_aColor, p_fSize, p_bLit, p_bFlip, p_bHandedness);
    DrawFxDecalItem(p_vPosition, p_fSize, Look.m_afBox, Look.m_aColor, p_nTextureId);
}

void CFX_Decal::WriteSave(uint8_t p_aRecord[kFxDecalSaveSize]) const
{
    // Slots beyond the live count stay zero, so the record does not carry leftovers of removed
    // decals.
    std::memset(p_aRecord, 0, kFxDecalSaveSize);
    // The record holds the time each decal has left, not the clock's value
    // at its end: a level played on from the record keeps its decals for
    // the time they had, whatever its clock reads then.
    const float fNow = GetFxDecalTime();
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        // Works on a copy, because the live decal must keep its absolute expiry.
        SFxDecal d = m_aDecals[i];
        d.m_nPadding = 0;
        // An expiry of 130 at clock 100 is saved as 30; read back at clock 10 it becomes 40.
        d.m_fExpiry -= fNow;
        std::memcpy(p_aRecord + i * kFxDecalRecordBytes, &d, sizeof d);
    }
    // The count follows all 100 slots, at byte 5200, however few are in use.
    std::memcpy(p_aRecord + kFxDecalCapacity * kFxDecalRecordBytes, &m_nCount, 4);
}

bool CFX_Decal::ReadSave(const uint8_t* p_pRecord, size_t p_nSize)
{
    // The store counts as empty until the whole record has passed. A refusal halfway may leave
    // decals written in the slots, but the count of 0 keeps them from being used.
    m_nCount = 0;
    if (p_pRecord == nullptr || p_nSize < size_t(kFxDecalSaveSize))
    {
        LogPrint("CFX_Decal :: ReadSave - enregistrement trop court (%u octets)", unsigned(p_nSize));
        return false;
    }
    int32_t nCount = 0;
    std::memcpy(&nCount, p_pRecord + kFxDecalCapacity * kFxDecalRecordBytes, 4);
    // Checked before the loop, which uses it as the bound for both the record and the slot array.
    if (nCount < 0 || nCount > kFxDecalCapacity)
    {
        LogPrint("CFX_Decal :: ReadSave - nombre de decals invalide (%d)", int(nCount));
        return false;
    }
    const float fNow = GetFxDecalTime();
    for (int32_t i = 0; i < nCount; ++i)
    {
        SFxDecal d;
        std::memcpy(&d, p_pRecord + i * kFxDecalRecordBytes, sizeof d);
        // The order matters: the finite test comes before the limit tests. One bad decal refuses
        // the entire record.
        if (!IsFiniteRecord(d) || d.m_bLit > 1 || d.m_bFlipA > 1 || d.m_bFlipB > 1 || !IsSensibleRecord(d, 0.0f))
        {
            LogPrint("CFX_Decal :: ReadSave - decal %d invalide", int(i));
            return false;
        }
        // The time left, on this store's clock.
        d.m_fExpiry += fNow;
        m_aDecals[i] = d;
    }
    m_nCount = nCount;
    return true;
}

int32_t CFX_Decal::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    // Nothing is written to a buffer that cannot take the full record; the return value is the
    // number of bytes written.
    if (p_pBuffer == nullptr || p_nCapacity < uint32_t(kFxDecalSaveSize))
        return 0;
    WriteSave(p_pBuffer);
    return kFxDecalSaveSize;
}

int32_t CFX_Decal::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    // A refused record leaves the store empty and a log line; the return value gives the bytes
    // taken up, not whether loading succeeded.
    ReadSave(p_pBuffer, p_nSize);
    // The record keeps its size whatever it held, so the next object's
    // record is found where it is.
    return p_nSize < uint32_t(kFxDecalSaveSize) ? int32_t(p_nSize) : kFxDecalSaveSize;
}

void CreateFxDecal()
{
    // The old store goes first: its destructor clears g_pFxDecal if it still points there, then
    // the new constructor sets it. Deleting null on the first call does nothing.
    delete s_pLevelStore;
    s_fOwnTime = 0.0f;
    s_pLevelStore = new CFX_Decal();
}

void UpdateFxDecal()
{
    // Updates the store that g_pFxDecal names, which need not be the one made by CreateFxDecal.
    if (g_pFxDecal != nullptr)
        g_pFxDecal->Update();
}

void DestroyFxDecal()
{
    delete s_pLevelStore;
    // Cleared so that a second call, or the delete in the next CreateFxDecal, meets null and not a
    // freed store.
    s_pLevelStore = nullptr;
}
