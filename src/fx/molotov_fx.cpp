/*
 * Flies thrown items through the air, turns a landing into a patch of fire, and saves and restores
 * the flights in progress. Throw fills a slot, Update moves it in fixed steps and tests its path,
 * and a hit goes to the gameplay hook or, without one, to a default that lights the fire. The fire
 * consists of separate pool records, each with its own update function, so it outlives the flight
 * that caused it. One global instance owns the flights, while the hooks, the fire pattern and the
 * sound points are shared by the whole file. CreateFxMolotov must run before there is an instance
 * to throw with, and UpdateFxMolotov then advances it once per call.
 */
#include "fx/molotov_fx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fx/attached_fx.h"
#include "fx/character_fx.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "fx/weather.h"
#include "media/play_sound.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/collision.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/object_descriptor_manager.h"

CFX_Molotov* g_pFxMolotov = nullptr;

namespace
{
// The right-hand props bone of each playable skeleton.
constexpr const char* kHandBones[] = {"SK_RightPropsHand_Maren", "SK_RightPropsHand_Idris"};
constexpr int32_t kFlashTextures[3] = {65582, 65585, 65587};
constexpr float kFlashLifeTimes[3] = {0.2f, 0.3f, 0.4f};
// Largest time scale and pending step a saved flight may carry: a throw
// makes 1.0 or 1.3 and leaves less than one step pending.
constexpr float kMaxTimeScale = 10.0f;
constexpr float kMaxStepTime = 1.0f;
// The points the fire loops follow: outside the pools, whose records move.
constexpr int32_t kFireSoundPoints = 64;
float s_aafFireSoundPoints[kFireSoundPoints][3];
// Set once a fire's loop has started on the point, so a later fire picks another. A fire that
// finds no free point burns without its loop.
bool s_abFireSoundPointUsed[kFireSoundPoints];

SFxMolotovHooks s_Hooks;
float s_aafPattern[kFxMolotovPatternPoints][2];
// Zero also means that the pattern has not been built yet.
int32_t s_nPatternCount = 0;

float U()
{
    return RandomUnit();
}
float Between(float a, float b)
{
    return a + (b - a) * RandomUnit();
}
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Sub(const SVector3& a, const SVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVector3 Scale(const SVector3& a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
bool Finite(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
float RainAmount()
{
    return g_pFxMeteo != nullptr ? g_pFxMeteo->m_fRain : 0.0f;
}
float ProbeGroundHeight(const SVector3& p_vAt)
{
    if (s_Hooks.m_pfnProbeGround != nullptr)
        return s_Hooks.m_pfnProbeGround(p_vAt);
    // The probe reports through a global, so it is cleared first; otherwise the result of an
    // earlier query could be read as this one's. Without ground the point keeps its own height.
    ResetCollisionResult();
    ProbeGround(p_vAt, -1);
    return g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance
               ? g_CollisionResult.m_fGroundHeight
               : p_vAt.y;
}
// Takes the slot by reference and sets it to -1, so a second call does nothing. The slot is
// cleared even when the table is already gone.
void StopLoop(int32_t& p_rSlot, float p_fFade)
{
    if (p_rSlot >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(p_rSlot, p_fFade);
    p_rSlot = -1;
}

// Keeps the points of a 7 by 7 grid over -1..1 whose squared distance from the centre is below
// 0.8, which is 21 of the 49. (2/3, 1/3) gives 0.56 and stays, (2/3, 2/3) gives 0.89 and is
// dropped. Later calls return at once.
void BuildPattern()
{
    if (s_nPatternCount != 0)
        return;
    constexpr float kZ[7] = {-1.0f, -2.0f / 3.0f, -1.0f / 3.0f, 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    for (int32_t j = -3; j <= 3; ++j)
    {
        const float x = float(j) / 3.0f;
        for (float z : kZ)
            if (x * x + z * z < 0.8f && s_nPatternCount < kFxMolotovPatternPoints)
            {
                s_aafPattern[s_nPatternCount][0] = x;
                s_aafPattern[s_nPatternCount][1] = z;
                ++s_nPatternCount;
            }
    }
}

// Rows of the rotation by p_fAngle about the unit axis.
void AxisRotation(const SVector3& a, float p_fAngle, float r[3][3])
{
    // The axis must have unit length, or the result is no pure rotation. An angle of 0 makes t = 0
    // and c = 1, which leaves the identity.
    const float c = std::cos(p_fAngle), s = std::sin(p_fAngle), t = 1.0f - c;
    r[0][0] = t * a.x * a.x + c;
    r[0][1] = t * a.x * a.y - s * a.z;
    r[0][2] = t * a.x * a.z + s * a.y;
    r[1][0] = t * a.x * a.y + s * a.z;
    r[1][1] = t * a.y * a.y + c;
    r[1][2] = t * a.y * a.z - s * a.x;
    r[2][0] = t * a.x * a.z - s * a.y;
    r[2][1] = t * a.y * a.z + s * a.x;
    r[2][2] = t * a.z * a.z + c;
}

// The output must not be one of the inputs, since it is written while they are still being read.
void Multiply(const float a[3][3], const float b[3][3], float o[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            o[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// Gram-Schmidt on the rows, then the quaternion of the rotation.
void Orthonormalise(float m[3][3])
{
    auto Norm = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A row of almost no length is left as it is rather than divided by a value near zero.
        if (l > 1e-6f)
            for (int i = 0; i < 3; ++i)
                v[i] /= l;
    };
    Norm(m[0]);
    const float d = m[1][0] * m[0][0] + m[1][1] * m[0][1] + m[1][2] * m[0][2];
    for (int i = 0; i < 3; ++i)
        m[1][i] -= d * m[0][i];
    Norm(m[1]);
    // The third row is rebuilt as the cross product of the first two and its old value is dropped,
    // so the result is always right-handed.
    m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

// Expects orthonormal rows and writes x, y, z, w. The branch is chosen by the trace or the largest
// diagonal element, which keeps the divisor s well away from zero. The identity has trace 3, so s
// = 4 and w = 1; a half turn about x has trace -1, takes the second branch and gives x = 1.
void QuaternionOf(const float m[3][3], float q[4])
{
    const float tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0.0f)
    {
        const float s = std::sqrt(tr + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (m[2][1] - m[1][2]) / s;
        q[1] = (m[0][2] - m[2][0]) / s;
        q[2] = (m[1][0] - m[0][1]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q[3] = (m[2][1] - m[1][2]) / s;
        q[0] = 0.25f * s;
        q[1] = (m[0][1] + m[1][0]) / s;
        q[2] = (m[0][2] + m[2][0]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q[3] = (m[0][2] - m[2][0]) / s;
        q[0] = (m[0][1] + m[1][0]) / s;
        q[1] = 0.25f * s;
        q[2] = (m[1][2] + m[2][1]) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q[3] = (m[1][0] - m[0][1]) / s;
        q[0] = (m[0][2] + m[2][0]) / s;
        q[1] = (m[1][2] + m[2][1]) / s;
        q[2] = 0.25f * s;
    }
}

void RandomOrientation(float m[3][3])
{
    SVector3 a = {Between(-1.0f, 1.0f), Between(-1.0f, 1.0f), Between(-1.0f, 1.0f)};
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // Three values near zero give no usable direction, so the y axis stands in. The matrix is
    // therefore a proper rotation and can go to QuaternionOf without Orthonormalise.
    a = l > 1e-4f ? Scale(a, 1.0f / l) : SVector3{0.0f, 1.0f, 0.0f};
    AxisRotation(a, Between(0.0f, 6.2831853f), m);
}

// The thrower's right-hand props bone, as rows; identity when the thrower
// is not among the active characters or has no such bone.
void ThrowerHand(int32_t p_nThrower, float m[3][3])
{
    // The identity is written first, so every way out below leaves a usable matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = i == j ? 1.0f : 0.0f;
    for (int32_t i = 0; i < GetFxCharacterCount(); ++i)
    {
        IFxCharacter* p = GetFxCharacter(i);
        if (p == nullptr || p->GetFxInstanceId() != p_nThrower)
            continue;
        int32_t nBone = -1;
        // The first name the skeleton knows wins; later names are tried only while no bone has
        // been found.
        for (const char* szBone : kHandBones)
            if (nBone < 0)
                nBone = p->FindFxBone(szBone);
        if (nBone < 0)
            return;
        // Only the rotation part is copied, because Throw receives the start point separately.
        const SMatrix34 B = p->GetFxBoneMatrix(nBone);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = B.m_af[r][c];
        return;
    }
}

// Copies bytes with memcpy, so the cursor needs no alignment, and moves it on by 4. Values are
// stored in the machine's own byte order.
void PutF(uint8_t*& p, float f)
{
    std::memcpy(p, &f, 4);
    p += 4;
}
void PutI(uint8_t*& p, int32_t n)
{
    std::memcpy(p, &n, 4);
    p += 4;
}
float GetF(const uint8_t*& p)
{
    float f;
    std::memcpy(&f, p, 4);
    p += 4;
    return f;
}
int32_t GetI(const uint8_t*& p)
{
    int32_t n;
    std::memcpy(&n, p, 4);
    p += 4;
    return n;
}

// A landing without gameplay hooks: the fire here, and its ignition where
// this machine decides.
void DefaultImpact(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_vAt)
{
    // The test for a negative item keeps an unset item from matching a molotov id that is itself
    // negative.
    if (g_pFxMolotov == nullptr || p_nItem < 0 || p_nItem != g_pFxMolotov->GetMolotovItem())
        return;
    SpawnMolotovFire(p_vAt);
    // The fire is shown on every machine that runs this, but only the host or an offline game
    // starts the part that sets characters alight.
    if (EnvIsHostOrOffline())
        StartMolotovIgnition(p_vAt, p_nThrower);
}
} // namespace

SFxMolotovHooks& GetFxMolotovHooks()
{
    return s_Hooks;
}

const float (*GetMolotovPattern())[2]
{
    BuildPattern();
    return s_aafPattern;
}

float GetMolotovBurnRadius()
{
    return kFxMolotovBurnRadius;
}

CFX_Molotov::CFX_Molotov()
{
    // The object registers itself here, which is why CreateFxMolotov can ignore the pointer it
    // gets from new.
    g_pFxMolotov = this;
    BuildPattern();
    if (g_pObjectDescriptorManager != nullptr)
    {
        m_nMolotovItem = g_pObjectDescriptorManager->FindByName("MOLOTOV");
        m_nBombItem = g_pObjectDescriptorManager->FindByName("BOMB");
    }
    m_BottleFlame.Reset();
    // The flame is given the address of the member point, so DrawFlight moves it by writing to
    // that member. The object must therefore stay at one address.
    m_BottleFlame.Start(&m_vBottleFlamePoint, 0.4f, 1e10f, 1.0f, 20, 50, 10, 1.0f, 1.0f);
}

CFX_Molotov::~CFX_Molotov()
{
    // The flight loops follow the flights' positions, which go with this.
    for (SThrownFlight& f : m_aFlights)
        StopLoop(f.m_nLoopSound, 0.1f);
    // Cleared only while it still points here, so destroying one instance does not unregister
    // another.
    if (g_pFxMolotov == this)
        g_pFxMolotov = nullptr;
}

// The age doubles as the in-use mark: above zero the slot is flying, at zero or below it is free.
int32_t CFX_Molotov::GetFlyingCount() const
{
    return int32_t(std::count_if(std::begin(m_aFlights), std::end(m_aFlights),
                                 [](const SThrownFlight& f) { return f.m_fAge > 0.0f; }));
}

// Takes the first free slot; when all are flying, slot 0 is replaced in mid-flight. Values that
// are not finite are refused before any slot is touched.
void CFX_Molotov::Throw(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_vStart, const SVector3& p_vVelocity,
                        float p_fTimeScale)
{
    if (!Finite(p_vStart) || !Finite(p_vVelocity) || !std::isfinite(p_fTimeScale))
        return;
    SThrownFlight* pFlight = &m_aFlights[0];
    for (SThrownFlight& f : m_aFlights)
        if (f.m_fAge <= 0.0f)
        {
            pFlight = &f;
            break;
        }
    // A replaced flight gives its loop back.
    StopLoop(pFlight->m_nLoopSound, 0.1f);
    pFlight->m_vVelocity = p_vVelocity;
    pFlight->m_nItem = p_nItem;
    pFlight->m_nThrower = p_nThrower;
    pFlight->m_fTimeScale = p_fTimeScale;
    pFlight->m_fStepTime = 0.0f;
    // Must be above zero from the start, or the slot would count as free and Update would skip it.
    pFlight->m_fAge = 0.001f;
    pFlight->m_vPosition = p_vStart;
    ThrowerHand(p_nThrower, pFlight->m_aafOrientation);
    // Only a copy is orthonormalised, for the quaternion. The hand's own rows stay in the flight
    // and are what gets drawn.
    float aafOrtho[3][3];
    std::memcpy(aafOrtho, pFlight->m_aafOrientation, sizeof(aafOrtho));
    Orthonormalise(aafOrtho);
    QuaternionOf(aafOrtho, pFlight->m_afQuaternion);
    // Radians per second, as DrawFlight multiplies it by the age: roughly one to two turns each
    // second.
    pFlight->m_fSpin = 7.0f + 6.0f * U();
}

// Only the age and the loop change; position, item and orientation stay readable, which the last
// draw after an impact relies on.
void CFX_Molotov::EndFlight(SThrownFlight& p_rFlight)
{
    p_rFlight.m_fAge = -1.0f;
    StopLoop(p_rFlight.m_nLoopSound, 0.1f);
}

void CFX_Molotov::Update()
{
    const float dt = g_fFxTimeStep;
    for (SThrownFlight& f : m_aFlights)
    {
        if (f.m_fAge <= 0.0f)
            continue;
        f.m_fAge += dt;
        // Started here and not in Throw, so flights brought back by ReadSave get their loop too. A
        // failed start is tried again on the next update.
        if (f.m_nLoopSound < 0 && g_pLoopSoundTable != nullptr)
        {
            const bool bBomb = f.m_nItem >= 0 && f.m_nItem == m_nBombItem;
            // The table gets a pointer to the flight's position so that the sound follows it. The
            // loop must be stopped before the slot is reused or destroyed.
            f.m_nLoopSound = g_pLoopSoundTable->Add(bBomb ? kFxSoundBombFlightLoop : kFxSoundMolotovFlightLoop, 0.4f,
                                                    &f.m_vPosition.x, bBomb ? 1.0f : 1.5f, this);
        }
        // A flight that runs out of time just disappears, without an impact.
        if (f.m_fAge > kFxMolotovFlightTime)
        {
            EndFlight(f);
            continue;
        }
        // Frame time is collected and spent in fixed steps, which keeps the arc largely
        // independent of the frame rate. With 2.5 steps pending, two are run and half a step waits
        // for the next frame.
        f.m_fStepTime += f.m_fTimeScale * dt;
        if (f.m_fStepTime > kFxMolotovStep)
        {
            const SVector3 Old = f.m_vPosition;
            SVector3 New = Old;
            while (f.m_fStepTime > kFxMolotovStep)
            {
                // This is a change per step, not per second, so altering kFxMolotovStep also
                // alters the gravity and the shape of the arc.
                f.m_vVelocity.y -= 20.0f;
                New = Add(New, Scale(f.m_vVelocity, kFxMolotovStep));
                f.m_fStepTime -= kFxMolotovStep;
            }
            // One segment covers all the steps of this frame. The result is the fraction of it
            // travelled before the hit, negative for none: from x = 0 to x = 40, a result of 0.25
            // lands at x = 10.
            const float fHit = FxCollideSegment(Old, New);
            if (fHit >= 0.0f)
            {
                f.m_vPosition = Add(Old, Scale(Sub(New, Old), fHit));
                // Copied before EndFlight frees the slot, because the impact handler may throw
                // again and overwrite it.
                const int32_t nThrower = f.m_nThrower, nItem = f.m_nItem;
                const SVector3 At = f.m_vPosition;
                EndFlight(f);
                // The age is already -1 here, so DrawFlight clamps it to 0 and shows the item
                // unturned at the point of impact.
                DrawFlight(f);
                (s_Hooks.m_pfnImpact != nullptr ? s_Hooks.m_pfnImpact : &DefaultImpact)(nThrower, nItem, At);
                continue;
            }
            f.m_vPosition = New;
        }
        DrawFlight(f);
    }
}

void CFX_Molotov::DrawFlight(const SThrownFlight& f)
{
    if (f.m_nItem < 0 || FindFxItemModel(f.m_nItem) == nullptr)
        return;
    // The turn is worked out afresh from age times spin on each draw, so the stored orientation
    // never gathers rounding errors.
    float aafTurn[3][3];
    // A horizontal axis at right angles to the flight, so the item tumbles along its path: a
    // velocity along +z gives the x axis. Purely vertical motion has no such axis, and the item is
    // drawn unturned.
    SVector3 a = {f.m_vVelocity.z, 0.0f, -f.m_vVelocity.x};
    const float l = std::sqrt(a.x * a.x + a.z * a.z);
    if (l > 1e-6f)
        AxisRotation(Scale(a, 1.0f / l), std::max(f.m_fAge, 0.0f) * f.m_fSpin, aafTurn);
    else
        AxisRotation({1.0f, 0.0f, 0.0f}, 0.0f, aafTurn);
    float aafRows[3][3];
    Multiply(aafTurn, f.m_aafOrientation, aafRows);
    // Starts at the flight's position, so the flame has a usable point even if the draw call does
    // not write one.
    SVector3 vFirstNode = f.m_vPosition;
    DrawItemModel(f.m_nItem, f.m_vPosition, aafRows, &vFirstNode);
    if (f.m_nItem == m_nMolotovItem)
    {
        // The burning rag: the bottle model's first node, where it was placed.
        m_vBottleFlamePoint = vFirstNode;
        // One flame object serves all the bottles: it is moved to this one and updated before the
        // next flight is drawn.
        m_BottleFlame.Update(1.0f, true);
    }
}

// Writes eleven 4-byte values, 44 bytes, for each slot, free ones included. The order must match
// ReadSave exactly. Orientation, spin and loop slot are not stored.
void CFX_Molotov::WriteSave(uint8_t p_aRecord[kFxMolotovSaveSize]) const
{
    uint8_t* p = p_aRecord;
    for (const SThrownFlight& f : m_aFlights)
    {
        PutF(p, f.m_vPosition.x);
        PutF(p, f.m_vPosition.y);
        PutF(p, f.m_vPosition.z);
        PutF(p, f.m_vVelocity.x);
        PutF(p, f.m_vVelocity.y);
        PutF(p, f.m_vVelocity.z);
        PutF(p, f.m_fStepTime);
        PutF(p, f.m_fAge);
        PutI(p, f.m_nItem);
        PutI(p, f.m_nThrower);
        PutF(p, f.m_fTimeScale);
    }
}

bool CFX_Molotov::ReadSave(const uint8_t* p_pRecord, size_t p_nSize)
{
    if (p_pRecord == nullptr || p_nSize < size_t(kFxMolotovSaveSize))
    {
        LogPrint("CFX_Molotov::ReadSave - record of %u bytes refused\n", unsigned(p_nSize));
        return false;
    }
    // The whole record is read and checked here first, so a refused one leaves the current flights
    // untouched.
    SThrownFlight aRead[kFxMolotovFlights];
    const uint8_t* p = p_pRecord;
    // Without the manager the upper limit on item ids is effectively lifted.
    const int32_t nItems = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetCount() : INT32_MAX;
    for (int32_t i = 0; i < kFxMolotovFlights; ++i)
    {
        SThrownFlight& f = aRead[i];
        // Braces guarantee evaluation from left to right, so x, y and z are read in order;
        // ordinary function arguments would not promise that.
        f.m_vPosition = {GetF(p), GetF(p), GetF(p)};
        f.m_vVelocity = {GetF(p), GetF(p), GetF(p)};
        f.m_fStepTime = GetF(p);
        f.m_fAge = GetF(p);
        f.m_nItem = GetI(p);
        f.m_nThrower = GetI(p);
        f.m_fTimeScale = GetF(p);
        // Checked before the comparison below, because NaN is not <= 0 and would pass for a flying
        // slot. Free slots skip the remaining checks.
        if (!std::isfinite(f.m_fAge))
            return LogPrint("CFX_Molotov::ReadSave - flight %d: age not finite, record refused\n", i), false;
        if (f.m_fAge <= 0.0f)
            continue;
        // A flying slot is integrated step by step: its numbers must be
        // finite, and its pending time bounded, or the steps never end.
        if (!Finite(f.m_vPosition) || !Finite(f.m_vVelocity) || !std::isfinite(f.m_fStepTime) ||
            !std::isfinite(f.m_fTimeScale) || f.m_fStepTime < 0.0f || f.m_fStepTime > kMaxStepTime ||
            f.m_fTimeScale < 0.0f || f.m_fTimeScale > kMaxTimeScale || f.m_nItem < -1 || f.m_nItem >= nItems)
        {
            LogPrint("CFX_Molotov::ReadSave - flight %d out of range, record refused\n", i);
            return false;
        }
    }
    for (int32_t i = 0; i < kFxMolotovFlights; ++i)
    {
        SThrownFlight& f = m_aFlights[i];
        // The loop belongs to the flight being replaced; Update starts a new one for a restored
        // flight.
        StopLoop(f.m_nLoopSound, 0.1f);
        const SThrownFlight& r = aRead[i];
        f.m_vPosition = r.m_vPosition;
        f.m_vVelocity = r.m_vVelocity;
        f.m_fStepTime = r.m_fStepTime;
        f.m_fAge = r.m_fAge;
        f.m_nItem = r.m_nItem;
        f.m_nThrower = r.m_nThrower;
        f.m_fTimeScale = r.m_fTimeScale;
        if (f.m_fAge > 0.0f)
        {
            // The record holds neither spin nor pose, so a restored flight tumbles on from a
            // random one at 3 to 10 radians per second.
            f.m_fSpin = 3.0f + 7.0f * U();
            RandomOrientation(f.m_aafOrientation);
            QuaternionOf(f.m_aafOrientation, f.m_afQuaternion);
        }
    }
    return true;
}

// Returns the number of bytes written, or 0 when the buffer is null or too small.
int32_t CFX_Molotov::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    if (p_pBuffer == nullptr || p_nCapacity < uint32_t(kFxMolotovSaveSize))
        return 0;
    WriteSave(p_pBuffer);
    return kFxMolotovSaveSize;
}

int32_t CFX_Molotov::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    ReadSave(p_pBuffer, p_nSize);
    // Reports the bytes taken up whether or not ReadSave accepted them: a full record, or all of a
    // shorter buffer.
    return p_nSize < uint32_t(kFxMolotovSaveSize) ? int32_t(p_nSize) : kFxMolotovSaveSize;
}

void CreateFxMolotov()
{
    // A new level's pools start empty: no fire loop follows a point.
    std::fill(std::begin(s_abFireSoundPointUsed), std::end(s_abFireSoundPointUsed), false);
    // The old instance goes first, so its destructor stops its loops and clears the global before
    // the new one registers.
    delete g_pFxMolotov;
    new CFX_Molotov();
}

void UpdateFxMolotov()
{
    if (g_pFxMolotov != nullptr)
        g_pFxMolotov->Update();
}

void DestroyFxMolotov()
{
    delete g_pFxMolotov;
    g_pFxMolotov = nullptr;
}

// Makes only what is seen and heard; burning characters is the work of StartMolotovIgnition. The
// burst sound plays even without particle pools.
void SpawnMolotovFire(const SVector3& P)
{
    if (!Finite(P))
        return;
    const float afP[3] = {P.x, P.y, P.z};
    PlayGameSound3D(kFxSoundMolotovBurst, nullptr, 0.7f, 1.0f, afP, 500.0f, 1.5f);
    CFxParticlePools* pPools = g_pFxParticlePools;
    if (pPools == nullptr)
        return;
    BuildPattern();
    for (int32_t i = 0; i < s_nPatternCount; ++i)
    {
        const float x = s_aafPattern[i][0], z = s_aafPattern[i][1];
        // Pattern point (2/3, 1/3) lands 200 and 100 units from the centre, each shifted by up to
        // 60. The lift of 50 is where the ground probe starts, and the height kept if it finds
        // nothing.
        SVector3 Q = {P.x + 300.0f * x + Between(-60.0f, 60.0f), P.y + 50.0f, P.z + 300.0f * z + Between(-60.0f, 60.0f)};
        Q.y = ProbeGroundHeight(Q);
        SFxTimedEffect* r = pPools->AllocTimedEffect();
        if (r == nullptr)
            continue;
        r->m_vPosition = Q;
        r->m_fLifeTime = 5.5f + 1.5f * U();
        // A negative age delays the flame, since UpdateMolotovFlame draws nothing until it is
        // above zero. The centre starts at once and a point at distance 0.75 waits 0.6 seconds, so
        // the fire spreads outwards.
        r->m_fAge = -0.8f * std::sqrt(x * x + z * z);
        SMolotovFlameData& d = r->m_aEffectData.As<SMolotovFlameData>();
        d.m_fSpeed = 0.7f + 0.6f * U();
        d.m_fSize = 0.425f + 0.85f * U();
        r->m_pfnUpdate = &UpdateMolotovFlame;
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        SFxSurfaceParticle* s = pPools->AllocSurfaceParticle();
        if (s == nullptr)
            break;
        s->m_vPosition = {P.x, P.y + 40.0f, P.z};
        s->m_vNormal = {0.0f, 1.0f, 0.0f};
        s->m_nTextureId = kFxTexMolotovRing;
        s->m_fLifeTime = 0.48f;
        s->m_fSize = 0.0f;
        s->m_nUVMode = 0;
        s->m_nAlphaVariant = 4;
        s->m_nBlendMode = 1;
        s->m_fZFadeDist = 90.0f;
        s->m_nAngle = RandomInt(512);
        s->m_aColor[3] = 255;
        s->m_pfnUpdate = &UpdateMolotovRing;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        SFxParticle* f = pPools->AllocParticle();
        if (f == nullptr)
            break;
        f->m_fLifeTime = kFlashLifeTimes[i];
        f->m_nTextureId = kFlashTextures[i];
        f->m_vPosition = {P.x, P.y + Between(-40.0f, 40.0f), P.z + Between(-40.0f, 40.0f)};
        f->m_nSizeMode = 1;
        f->m_fWidth = Between(150.0f, 300.0f);
        f->m_fHeight = 0.0f;
        // Lifted by the starting width, because UpdateMolotovFlash replaces the width with the
        // height on its first run.
        f->m_vPosition.y += 0.3f * f->m_fWidth;
        f->m_nUVMode = RandomInt(2);
        f->m_nAlphaVariant = 5;
        f->m_nAngle = 0;
        f->m_aColor[3] = 255;
        f->m_pfnUpdate = &UpdateMolotovFlash;
    }
    SFxTimedEffect* r = pPools->AllocTimedEffect();
    if (r == nullptr)
        return;
    r->m_vPosition = P;
    r->m_fLifeTime = 7.0f;
    SMolotovSoundData& d = r->m_aEffectData.As<SMolotovSoundData>();
    // Both start at -1, so EndMolotovFireSound has nothing to release when no point or loop was
    // obtained.
    d.m_nLoopSlot = -1;
    d.m_nPoint = -1;
    for (int32_t i = 0; i < kFireSoundPoints; ++i)
        if (!s_abFireSoundPointUsed[i])
        {
            d.m_nPoint = i;
            break;
        }
    if (d.m_nPoint >= 0 && g_pLoopSoundTable != nullptr)
    {
        float* pPoint = s_aafFireSoundPoints[d.m_nPoint];
        pPoint[0] = P.x;
        pPoint[1] = P.y;
        pPoint[2] = P.z;
        d.m_nLoopSlot = g_pLoopSoundTable->Add(kFxSoundMolotovFireLoop, 0.001f, pPoint, 1.0f, nullptr);
        s_abFireSoundPointUsed[d.m_nPoint] = d.m_nLoopSlot >= 0;
    }
    r->m_pfnUpdate = &UpdateMolotovFireSound;
    r->m_pfnOnEnd = &EndMolotovFireSound;
}

void UpdateMolotovFlame(SFxTimedEffect* p)
{
    if (g_bLevelStateRestored)
    {
        // Lies below even the negative age of a flame still waiting to start, which a lifetime of
        // 0 would not.
        p->m_fLifeTime = -10.0f;
        return;
    }
    const float L = p->m_fLifeTime;
    float a = p->m_fAge;
    if (a <= 0.0f)
        return;
    // Rain jumps the flame to the start of its final fade: with a life of 6, age 2 becomes 4.5.
    // The last test leaves a flame that is already fading alone, as it would otherwise be set
    // back.
    if (a > 0.5f && RainAmount() > 0.5f && a < L - 1.5f)
        p->m_fAge = a = L - 1.5f;
    // Both factors grow over the first half second, but only v falls again during the last 1.5
    // seconds. At age 0.25 both are 0.5; 0.75 seconds before the end v is 0.5 and g still 1.
    float g = 1.0f, v = 1.0f;
    if (a < 0.5f)
        g = v = 2.0f * a;
    else if (a > L - 1.5f)
        v = std::max(0.0f, (L - a) / 1.5f);
    const SMolotovFlameData& d = p->m_aEffectData.As<SMolotovFlameData>();
    const float t = GameTime();
    const float x = p->m_vPosition.x, z = p->m_vPosition.z;
    // The position enters the phase here and below, so neighbouring flames sway out of step
    // without storing anything for it.
    const float B = (15.0f * std::sin(2.0f * t + z + x) - 60.0f) * g;
    const float ph = t * d.m_fSpeed * 0.5f;
    // The fractional part, so the scroll stays within 0..1 however long the game runs. At speed 1
    // a cycle takes two seconds.
    const float f = ph - std::floor(ph);
    const float w1 = 0.2f + 0.1f * std::sin(6.0f * (t + 0.3f + x));
    const float w3 = 0.15f + 0.1f * std::sin(6.0f * t + z);
    const float h3 = 150.0f + 20.0f * std::sin(z + t);
    const uint8_t aGrey[4] = {80, 80, 80, 255};
    const uint32_t c = FxColorWord(aGrey);
    const float s = d.m_fSize;
    // Four strips in two pairs: the first pair scales with the flame's random size, the second
    // with the swaying h3. The second strip of each pair is 1.2 times as large and shifted by 0.5,
    // so the two do not move as one.
    DrawFxFlameStrip(p->m_vPosition, 300.0f * s, 90.0f * s * v, kFxTexMolotovStripA, 0.3f - f, w1, B, c, true, 1.0f,
                     1.0f, 0.45f);
    DrawFxFlameStrip(p->m_vPosition, 360.0f * s, 108.0f * s * v, kFxTexMolotovStripB, 0.3f - f, w1 + 0.5f, B, c,
                     false, 1.0f, 1.0f, 0.45f);
    DrawFxFlameStrip(p->m_vPosition, 120.0f * g, h3 * g * v, kFxTexMolotovStripA, 0.6f - f, w3, B, c, true, 1.0f, 1.0f,
                     0.45f);
    DrawFxFlameStrip(p->m_vPosition, 144.0f * g, 1.2f * g * h3 * v, kFxTexMolotovStripB, 0.6f - f, w3 + 0.5f, B, c,
                     false, 1.0f, 1.0f, 0.45f);
    // A local particle drawn directly, so it takes no pool entry and lasts for this frame only.
    SFxParticle Glow;
    Glow.m_vPosition = {x, p->m_vPosition.y + 50.0f, z};
    SVector3 Eye;
    GetFxViewCameraPosition(0, &Eye);
    const SVector3 ToEye = Sub(Eye, Glow.m_vPosition);
    const float l = std::sqrt(ToEye.x * ToEye.x + ToEye.y * ToEye.y + ToEye.z * ToEye.z);
    // Pulls the glow 70 units towards view 0's camera, in front of the strips; skipped when the
    // camera is at the glow itself, where there is no direction.
    if (l > 1e-3f)
        Glow.m_vPosition = Add(Glow.m_vPosition, Scale(ToEye, 70.0f / l));
    const uint8_t n = Byte(10.0f * v);
    Glow.m_aColor[0] = Glow.m_aColor[1] = Glow.m_aColor[2] = n;
    Glow.m_aColor[3] = 255;
    Glow.m_fSize = 500.0f;
    Glow.m_nTextureId = kFxTexMolotovGlow;
    Glow.m_nUVMode = 0;
    Glow.m_nAlphaVariant = 5;
    Glow.m_nBlendMode = 1;
    Glow.m_fZFadeDist = 90.0f;
    DrawFxParticle(Glow, 0);
}

void StartMolotovIgnition(const SVector3& P, int32_t p_nThrower)
{
    if (!Finite(P) || g_pFxParticlePools == nullptr)
        return;
    SFxTimedEffect* r = g_pFxParticlePools->AllocTimedEffect();
    if (r == nullptr)
        return;
    r->m_vPosition = P;
    // Rain is judged once, at the start: 0.3 seconds of burning when wet, 6 when dry. Later rain
    // does not shorten it.
    r->m_fLifeTime = RainAmount() > 0.5f ? 0.3f : 6.0f;
    r->m_aEffectData.As<SMolotovIgnitionData>().m_nThrower = p_nThrower;
    r->m_pfnUpdate = &UpdateMolotovIgnition;
}

// Calls the hook on every update for each living character in reach, so the hook must cope with
// repeated calls for the same one.
void UpdateMolotovIgnition(SFxTimedEffect* p)
{
    if (g_bLevelStateRestored)
    {
        p->m_fLifeTime = 0.0f;
        return;
    }
    if (s_Hooks.m_pfnIgnite == nullptr)
        return;
    const int32_t nThrower = p->m_aEffectData.As<SMolotovIgnitionData>().m_nThrower;
    for (int32_t i = 0; i < GetFxCharacterCount(); ++i)
    {
        IFxCharacter* c = GetFxCharacter(i);
        if (c == nullptr || !c->IsFxAlive())
            continue;
        const SVector3 d = Sub(c->GetFxPosition(), p->m_vPosition);
        // Compares squares to spare the square root. Height counts too, so someone far above the
        // fire is out of reach.
        if (d.x * d.x + d.y * d.y + d.z * d.z < kFxMolotovBurnRadius * kFxMolotovBurnRadius)
            s_Hooks.m_pfnIgnite(*c, nThrower);
    }
}

void UpdateMolotovFireSound(SFxTimedEffect* p)
{
    const SMolotovSoundData& d = p->m_aEffectData.As<SMolotovSoundData>();
    const float a = p->m_fAge, L = p->m_fLifeTime;
    // Rises over 1.5 seconds and falls over the last 2: with a life of 7, ages 0.75 and 6 both
    // give 0.5. The clamp below catches an age slightly past the end.
    const float v = a < 1.5f ? a / 1.5f : a > L - 2.0f ? (L - a) / 2.0f : 1.0f;
    if (d.m_nLoopSlot >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->SetVolume(d.m_nLoopSlot, std::clamp(v, 0.0f, 1.0f));
}

void EndMolotovFireSound(SFxTimedEffect* p)
{
    SMolotovSoundData& d = p->m_aEffectData.As<SMolotovSoundData>();
    // The loop is stopped before its point is released, as it reads its position from there.
    StopLoop(d.m_nLoopSlot, 0.0f);
    if (d.m_nPoint >= 0 && d.m_nPoint < kFireSoundPoints)
        s_abFireSoundPointUsed[d.m_nPoint] = false;
    d.m_nPoint = -1;
}

void UpdateMolotovRing(SFxSurfaceParticle* p)
{
    const float r = p->m_fLifeRatio;
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = 128;
    // Fades as the ring widens: half-way through, the size is 300 and the alpha 128.
    p->m_aColor[3] = Byte(2.0f * std::round(127.0f * (1.0f - r)));
    p->m_fSize = 600.0f * r;
}

void UpdateMolotovFlash(SFxParticle* p)
{
    p->m_fHeight += 1200.0f * g_fFxTimeStep;
    p->m_fWidth = p->m_fHeight;
    // Fades through the colour, from 127 to black, while the alpha stays at the 255 set at the
    // spawn.
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = Byte(127.0f * (1.0f - p->m_fLifeRatio));
}
