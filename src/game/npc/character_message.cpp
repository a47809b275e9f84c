/*
 * Holds the registry of characters, the lists built from it each frame, and the behaviour that
 * players and NPCs share: hit shapes, turning, controller choice and ground effects. A character
 * enters the registry in its constructor and leaves it in its destructor, which also removes it
 * from the frame lists, threat tables and attack slots. During a frame characters register
 * themselves in pending lists, and SwapCharacterFrameLists turns these into the current lists that
 * the getters read. CCharacterRef finds a character again by serial number, so a reference held
 * beyond its life yields null. The helpers at the end pack and test class codes and keep the quest
 * characters.
 */
#include "game/npc/character_message.h"

#include <algorithm>
#include <cmath>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/threat_table.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "platform/angles.h"
#include "render/engine/random.h"
#include "scene/world/collision_shapes.h"

namespace
{
// Slots 0 to g_nCharacterCount - 1 are in use without gaps. An index is no lasting identity, since
// a removal moves the last character into the freed slot.
CCharacterMessage* g_apCharacters[kMaxCharacters] = {};
int32_t g_nCharacterCount = 0;

struct SAttackableEntry
{
    CCharacterMessage* m_pCharacter = nullptr;
    int32_t m_nValue = 0;
};

// Registration writes only to the pending arrays and the getters read only the current ones, so a
// list does not grow while somebody walks it.
CCharacterMessage* g_apActivePending[kActiveCharacterCapacity] = {};
CCharacterMessage* g_apActiveCurrent[kActiveCharacterCapacity] = {};
int32_t g_nActivePending = 0;
int32_t g_nActiveCurrent = 0;
SAttackableEntry g_aAttackablePending[kAttackableCapacity];
SAttackableEntry g_aAttackableCurrent[kAttackableCapacity];
int32_t g_nAttackablePending = 0;
int32_t g_nAttackableCurrent = 0;

// Serial numbers of the characters, never 0 and never given twice in a run.
uint32_t g_nLastCharacterSerial = 0;
bool g_bCharactersFullReported = false;

constexpr int32_t kQuestCharacterCapacity = 64;
CCharacterMessage* g_apQuestCharacters[kQuestCharacterCapacity] = {};
int32_t g_nQuestCharacters = 0;

// Drops a leaving character from the frame lists so that no reader meets it
// after its destruction.
void ForgetInFrameLists(CCharacterMessage* p)
{
    auto Drop = [p](CCharacterMessage** a, int32_t& n) {
        // std::remove closes the gaps and keeps the order of the rest; the distance to its result
        // is the new count. It also takes out duplicates, should the character have registered
        // twice.
        n = static_cast<int32_t>(std::remove(a, a + n, p) - a);
    };
    Drop(g_apActivePending, g_nActivePending);
    Drop(g_apActiveCurrent, g_nActiveCurrent);
    auto DropEntries = [p](SAttackableEntry* a, int32_t& n) {
        n = static_cast<int32_t>(
            std::remove_if(a, a + n, [p](const SAttackableEntry& e) { return e.m_pCharacter == p; }) - a);
    };
    DropEntries(g_aAttackablePending, g_nAttackablePending);
    DropEntries(g_aAttackableCurrent, g_nAttackableCurrent);
    RemoveQuestCharacter(p);
    // Nobody keeps remembering or surrounding it.
    for (int32_t i = 0; i < g_nCharacterCount; ++i)
    {
        CThreatTable* pTable = g_apCharacters[i] != nullptr ? g_apCharacters[i]->GetThreatTable() : nullptr;
        if (pTable == nullptr)
            continue;
        // Walks downwards so that removing entry j cannot disturb the lower entries, which are
        // still to be checked.
        for (int32_t j = pTable->m_nAttackerCount - 1; j >= 0; --j)
        {
            if (pTable->m_aAttackers[j].m_pAttacker == p)
                pTable->RemoveEntry(j);
        }
    }
    for (int32_t nSet = 0; nSet < kAttackSlotRingSets; ++nSet)
    {
        CAttackSlotRings& oRings = GetAttackSlotRings(nSet);
        oRings.Release(p);
        if (oRings.m_pOwner == p)
            oRings.m_pOwner = nullptr;
    }
}

// Turns a unit direction on the ground into an angle from 0 to two pi, with x as cosine and z as
// sine. The clamp keeps a rounded value such as 1.0000001 from making acos return NaN. acos covers
// only the half with z at or above 0, so the other half is mirrored: (0, -1) gives pi/2 first and
// then 3 pi/2.
float HeadingOf(float x, float z)
{
    float a = std::acos(std::clamp(x, -1.0f, 1.0f));
    if (z < 0.0f)
        a = ANGLE_TWO_PI - a;
    return a;
}
} // namespace

CCharacterMessage::CCharacterMessage(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase)
{
    // Zero is skipped when the counter wraps, because CCharacterRef uses serial 0 for a reference
    // to nobody.
    if (++g_nLastCharacterSerial == 0)
        ++g_nLastCharacterSerial;
    m_nSerial = g_nLastCharacterSerial;
    if (g_nCharacterCount >= kMaxCharacters)
    {
        // Left out of the registry; its destructor then leaves the others
        // alone. Reported once until the registry has room again.
        if (!g_bCharactersFullReported)
            LevelObjectReport("Too many Characters (Player(s) and/or Npc). Max is %d", kMaxCharacters);
        g_bCharactersFullReported = true;
        // With index -1 the character also cannot be referenced: a CCharacterRef made from it
        // stays empty.
        m_nRegistryIndex = -1;
    }
    else
    {
        m_nRegistryIndex = g_nCharacterCount;
        g_apCharacters[g_nCharacterCount++] = this;
    }
    m_pThreatTable = std::make_unique<CThreatTable>();
    m_RainSplash.m_pOwner = &m_FxOwner;
    m_ShockFx.m_pOwner = &m_FxOwner;
}

CCharacterMessage::~CCharacterMessage()
{
    // The last test matters after ResetCharacterLists: an older character still carries its index,
    // but the slot may by then belong to a new one, which must not be removed.
    if (m_nRegistryIndex >= 0 && m_nRegistryIndex < g_nCharacterCount && g_apCharacters[m_nRegistryIndex] == this)
    {
        --g_nCharacterCount;
        // The last character fills the hole: with five registered and slot 1 leaving, the one in
        // slot 4 moves to slot 1 and learns its new index. When the leaving one is itself the
        // last, it is put back into its own slot for a moment, so the slot is cleared only
        // afterwards.
        CCharacterMessage* pLast = g_apCharacters[g_nCharacterCount];
        g_apCharacters[m_nRegistryIndex] = pLast;
        pLast->m_nRegistryIndex = m_nRegistryIndex;
        g_apCharacters[g_nCharacterCount] = nullptr;
        g_bCharactersFullReported = false;
    }
    // Runs after the registry removal, so the walk over the threat tables no longer meets this
    // character's own, and also for characters that were never registered.
    ForgetInFrameLists(this);
}

void CCharacterMessage::Init()
{
    CInstance_Game::Init();
    m_pThreatTable->Bind(this);
}

// Clears the state of the previous life. Serial and registry index are left alone, so references
// held by others stay good across a restart.
void CCharacterMessage::Restart()
{
    CInstance_Game::Restart();
    m_bRestartFlag = false;
    std::fill(std::begin(m_abAttackerFlags), std::end(m_abAttackerFlags), uint8_t(0));
    ClearControllers();
    m_pThreatTable->Reset();
    m_fSpecialGroundTime = 0.0f;
    m_bOnSpecialGround = false;
}

void CCharacterMessage::OnActivated() { m_bInActiveList = true; }

void CCharacterMessage::OnDeactivated()
{
    m_bInActiveList = false;
    // The random part spreads out characters that were deactivated together. A RandomUnit value of
    // 0.4 gives a time 1.5 s from now.
    m_fReactivateTime = CharacterNow() + 0.5f + 2.5f * RandomUnit();
}

void CCharacterMessage::OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    if (p_nMessage == e_InstMsgSoundAtPos)
    {
        // A sound a peer names is played only with a known-looking id, a
        // volume in range and a point in the world.
        SNetMsgSoundAtPos oSound;
        // Only a reference to the payload's point. The fields are tested after ReadInstancePayload
        // has filled them, which the order of the conditions below ensures.
        const SVector3& v = oSound.m_vPosition;
        if (ReadInstancePayload(oSound, p_pPayload, p_nSize) && oSound.m_nSoundId >= 0 &&
            std::isfinite(oSound.m_fVolume) && oSound.m_fVolume >= 0.0f && oSound.m_fVolume <= 4.0f &&
            std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
            GetCharacterServices().m_fnPlaySoundAt(oSound.m_nSoundId, oSound.m_vPosition, oSound.m_fVolume, 1.0f,
                                                    200.0f, 1.5f);
    }
    else if (p_nMessage == 189)
        m_bShockOn = false;
}

// When the pending list is full the character is left out for this frame without a report.
void CCharacterMessage::RegisterActive()
{
    if (g_nActivePending < kActiveCharacterCapacity)
        g_apActivePending[g_nActivePending++] = this;
}

void CCharacterMessage::RegisterAttackable(int32_t p_nValue)
{
    if (g_nAttackablePending < kAttackableCapacity)
        g_aAttackablePending[g_nAttackablePending++] = {this, p_nValue};
}

void CCharacterMessage::GetPointAhead(SVector3* p_pOut)
{
    SVector3 d;
    GetMoveDirection(&d);
    const SVector3 p = GetPosition();
    p_pOut->Set(p.x + 100.0f * d.x, p.y + 100.0f * d.y, p.z + 100.0f * d.z);
}

void CCharacterMessage::GetChestPoint(SVector3* p_pOut)
{
    GetGroundPoint(p_pOut);
    p_pOut->y += 0.5f * GetHeight();
}

bool CCharacterMessage::IsOutOfPlay()
{
    return (m_nFlags & kGameFlagCollisionsOff) != 0 || m_nId == kVantorInstanceNoId || IsDead();
}

float CCharacterMessage::RayTestHitShapes(const SVector3& p_rStart, const SVector3& p_rEnd)
{
    SVector3 vCentre;
    GetGroundPoint(&vCentre);
    const float fHeight = GetHeight();
    const float fRadius = GetRayRadius();
    // The cylinder is described by its middle, so the ground point is raised by half the height.
    vCentre.y += 0.5f * fHeight;
    const float f = m_HitShapes.RayTest(*this, p_rStart, p_rEnd);
    // The value -2 alone sends the test on to the cylinder; any other result of the hit shapes is
    // returned as it is.
    if (f != -2.0f)
        return f;
    return SegmentHitsCylinder(p_rStart, p_rEnd, vCentre, fRadius, fHeight);
}

// Writes at most p_nMax centres and radii, in world space, and returns how many; both arrays must
// have room for that many. The order is that of the model's spheres, not of distance.
int32_t CCharacterMessage::GetPlacedHitSpheres(SVector3* p_pCentres, float* p_pRadii, int32_t p_nMax)
{
    SVector3 vGround;
    GetGroundPoint(&vGround);
    const float fReach = GetRadius() + 100.0f;
    const float fHeight = GetHeight();
    if (!std::isfinite(vGround.x) || !std::isfinite(vGround.y) || !std::isfinite(vGround.z) ||
        !std::isfinite(fReach) || !std::isfinite(fHeight))
        return 0;
    int32_t n = 0;
    if (m_HitShapes.m_aSpheres.empty())
    {
        // A model without spheres: the body's legs, chest and head, each as
        // wide as the shots' radius allows within the height.
        const float fRadius = std::max(0.0f, std::min(GetRayRadius(), 0.25f * fHeight));
        // Fractions of the height, measured from the ground. For a height of 180 and a ray radius
        // of 30 the centres lie at 45, 99 and 153; the radius stays 30, as a quarter of the height
        // would allow 45.
        constexpr float kHeights[3] = {0.25f, 0.55f, 0.85f};
        for (float f : kHeights)
        {
            if (n >= p_nMax || !std::isfinite(fRadius))
                break;
            p_pCentres[n] = {vGround.x, vGround.y + f * fHeight, vGround.z};
            p_pRadii[n] = fRadius;
            ++n;
        }
        return n;
    }
    for (const SHitSphere& rSphere : m_HitShapes.m_aSpheres)
    {
        if (n >= p_nMax)
            break;
        const float af[4] = {rSphere.m_vCentre.x, rSphere.m_vCentre.y, rSphere.m_vCentre.z, 1.0f};
        // The sphere is stored relative to its node, and the fourth component of 1 lets the node's
        // translation take part.
        const SVector3 v = TransformPoint4(GetShapeNodeMatrix(rSphere.m_nNode), af);
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(rSphere.m_fRadius))
            continue;
        // Drops a sphere whose node has carried it away from the body: farther out than the radius
        // plus 100, or more than 50 below the ground point or above the top. If none is left the
        // result is 0, for the three body spheres stand in only for a model that has no spheres.
        const float dx = v.x - vGround.x, dz = v.z - vGround.z;
        if (dx * dx + dz * dz > fReach * fReach || v.y < vGround.y - 50.0f || v.y > vGround.y + fHeight + 50.0f)
            continue;
        p_pCentres[n] = v;
        p_pRadii[n] = std::max(0.0f, rSphere.m_fRadius);
        ++n;
    }
    return n;
}

// Looks for the nearest sphere the viewer can see. True means a point was written, with p_pOpen
// telling whether the line to it is clear; if every sphere is hidden, the nearest one is given as
// not open. On false neither output is touched.
bool CCharacterMessage::QueryHitSphere(const SVector3& p_rViewer, SVector3* p_pPoint, bool* p_pOpen)
{
    if (!std::isfinite(p_rViewer.x) || !std::isfinite(p_rViewer.y) || !std::isfinite(p_rViewer.z))
        return false;
    constexpr int32_t kMaxAsked = 32;
    SVector3 av[kMaxAsked];
    float afRadius[kMaxAsked];
    const int32_t n = GetPlacedHitSpheres(av, afRadius, kMaxAsked);
    if (n == 0)
        return false;
    // Nearest first.
    int32_t anOrder[kMaxAsked];
    float afDistance2[kMaxAsked];
    for (int32_t i = 0; i < n; ++i)
    {
        const float dx = av[i].x - p_rViewer.x, dy = av[i].y - p_rViewer.y, dz = av[i].z - p_rViewer.z;
        afDistance2[i] = dx * dx + dy * dy + dz * dz;
        anOrder[i] = i;
    }
    // Sorts indices rather than the spheres, so centres, radii and distances keep matching each
    // other. Equal distances stay in model order.
    std::stable_sort(anOrder, anOrder + n, [&](int32_t a, int32_t b) { return afDistance2[a] < afDistance2[b]; });
    const auto& fnBlocked = GetCharacterServices().m_fnSegmentBlocked;
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t i = anOrder[k];
        // The sight line ends on the sphere's surface: the body itself does
        // not hide it.
        const float fLength = std::sqrt(afDistance2[i]);
        bool bClear = true;
        // A viewer inside the sphere, or a game without the blocking service, counts as having a
        // clear line. Skipping the first case also avoids dividing by a zero length.
        if (fnBlocked && fLength > afRadius[i])
        {
            // For a sphere of radius 20 at distance 500 this is 0.96, so the tested line stops 20
            // short of the centre.
            const float f = (fLength - afRadius[i]) / fLength;
            const SVector3 vEnd = {p_rViewer.x + (av[i].x - p_rViewer.x) * f, p_rViewer.y + (av[i].y - p_rViewer.y) * f,
                                   p_rViewer.z + (av[i].z - p_rViewer.z) * f};
            bClear = !fnBlocked(p_rViewer, vEnd);
        }
        if (bClear)
        {
            *p_pPoint = av[i];
            *p_pOpen = true;
            return true;
        }
    }
    *p_pPoint = av[anOrder[0]];
    *p_pOpen = false;
    return true;
}

// The squared distance serves as the priority, so the farthest proposer ends up first in the list.
void CCharacterMessage::ProposeControl(int32_t p_nKind, int32_t p_nControllerId, float p_fDistanceSq)
{
    SControllerEntry Entry;
    Entry.m_nFirst = p_nKind;
    Entry.m_nControllerId = p_nControllerId;
    Entry.m_fPriority = p_fDistanceSq;
    AddController(Entry);
}

void CCharacterMessage::AddController(const SControllerEntry& p_rEntry)
{
    if (m_nControllerCount >= kMaxControllers)
    {
        LevelObjectReport("Trop de controller peuvent agir pour ce personnage (Id=%x), le maximum est de %d.", m_nId,
                          kMaxControllers);
        return;
    }
    // An insertion that keeps the highest priority first. The entry in hand changes places with
    // each smaller one, and what is left is appended: adding 4 to 5, 3 swaps with the 3 and ends
    // as 5, 4, 3. Equal priorities keep their order of arrival.
    SControllerEntry oHand = p_rEntry;
    for (int32_t i = 0; i < m_nControllerCount; ++i)
    {
        if (oHand.m_fPriority > m_aControllers[i].m_fPriority)
            std::swap(oHand, m_aControllers[i]);
    }
    m_aControllers[m_nControllerCount++] = oHand;
}

void CCharacterMessage::UpdateSpecialGround(float p_fTimeStep, bool p_bAllow)
{
    // The flag is worked out anew on each call, even when the ground effect is inactive; only the
    // time below depends on the effect. That time falls as fast as it rose: after 2 s on the
    // ground, 2 s off it bring it back to 0.
    m_bOnSpecialGround = false;
    const SGroundHit oHit = GetCharacterServices().m_fnLastGroundHit();
    if (oHit.m_nKind == 2 && oHit.m_nMaterial == kSpecialGroundMaterial)
        m_bOnSpecialGround = p_bAllow;
    if (!IsGroundEffectActive())
        return;
    if (m_bOnSpecialGround)
        m_fSpecialGroundTime += p_fTimeStep;
    else
        m_fSpecialGroundTime = std::max(0.0f, m_fSpecialGroundTime - p_fTimeStep);
}

// Turns the move direction by at most one frame's step. Returns true when the direction was
// changed and false when it was already within the tolerance; arrival is reported separately,
// since the last step both turns and arrives.
bool CCharacterMessage::TurnTowards(const SVector3& p_rPoint, float p_fTolerance, float p_fMaxTurnSpeed,
                                    int32_t p_nTurnSense, bool* p_pArrived)
{
    bool bArrivedStore = false;
    bool& bArrived = p_pArrived != nullptr ? *p_pArrived : bArrivedStore;
    const SVector3 p = GetPosition();
    float vx = p_rPoint.x - p.x, vz = p_rPoint.z - p.z;
    const float fLength = std::sqrt(vx * vx + vz * vz);
    if (fLength > 0.0f)
    {
        vx /= fLength;
        vz /= fLength;
    }
    SVector3 d;
    GetMoveDirection(&d);
    const float fCurrent = HeadingOf(d.x, d.z);
    const float fTarget = HeadingOf(vx, vz);
    float fSense;
    // Sense 0 leaves the choice to AngleTurnDirection, 1 forces a falling angle, and any other
    // value a rising one.
    if (p_nTurnSense == 0)
        fSense = AngleTurnDirection(fCurrent, fTarget);
    else if (p_nTurnSense == 1)
        fSense = -1.0f;
    else
        fSense = 1.0f;
    const float fDifference = AngleDistance(fCurrent, fTarget);
    if (p_fTolerance >= fDifference)
    {
        bArrived = true;
        return false;
    }
    // At 0.02 s per frame and a speed of 3 the step is 0.06 radians. A difference of 0.5 is then
    // cut to 0.06, while one of 0.04 is turned in full and counts as arrived.
    const float fStep = CharacterFrameTime() * p_fMaxTurnSpeed;
    float fTurn;
    if (fDifference < fStep)
    {
        fTurn = fDifference;
        bArrived = true;
    }
    else
    {
        fTurn = fStep;
        bArrived = false;
    }
    const float fNew = fCurrent + fSense * fTurn;
    // The angle needs no wrapping, as cosine and sine repeat. The new direction is level: any
    // vertical part of the old one is lost.
    SetMoveDirection({std::cos(fNew), 0.0f, std::sin(fNew)});
    return true;
}

CCharacterRef::CCharacterRef(CCharacterMessage* p_pCharacter)
{
    if (p_pCharacter == nullptr || p_pCharacter->m_nRegistryIndex < 0)
        return;
    m_nSerial = p_pCharacter->m_nSerial;
    m_nSlot = p_pCharacter->m_nRegistryIndex;
}

// Tries the remembered slot first and searches by serial only when another character has taken it.
// A slot found by the search is remembered for the next call; when the character is gone, the
// result is null, never a newcomer in its old slot.
CCharacterMessage* CCharacterRef::Get() const
{
    if (m_nSerial == 0)
        return nullptr;
    // A character keeps its slot until another one leaves the registry.
    if (m_nSlot >= 0 && m_nSlot < g_nCharacterCount && g_apCharacters[m_nSlot] != nullptr &&
        g_apCharacters[m_nSlot]->m_nSerial == m_nSerial)
        return g_apCharacters[m_nSlot];
    for (int32_t i = 0; i < g_nCharacterCount; ++i)
        if (g_apCharacters[i] != nullptr && g_apCharacters[i]->m_nSerial == m_nSerial)
        {
            m_nSlot = i;
            return g_apCharacters[i];
        }
    m_nSlot = -1;
    return nullptr;
}

int32_t GetCharacterCount() { return g_nCharacterCount; }
CCharacterMessage* GetCharacter(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < g_nCharacterCount ? g_apCharacters[p_nIndex] : nullptr;
}

// Negative ids are refused first, so an instance id that turns negative in the cast is never
// matched.
CCharacterMessage* FindRegisteredCharacter(int32_t p_nInstanceId)
{
    if (p_nInstanceId < 0)
        return nullptr;
    for (int32_t i = 0; i < g_nCharacterCount; ++i)
        if (CCharacterMessage* p = GetCharacter(i); p != nullptr && int32_t(p->m_nId) == p_nInstanceId)
            return p;
    return nullptr;
}

// Whatever registered since the last swap becomes visible and the pending lists start empty. A
// character that stops registering is therefore gone from the lists after the next swap.
void SwapCharacterFrameLists()
{
    std::copy(g_aAttackablePending, g_aAttackablePending + g_nAttackablePending, g_aAttackableCurrent);
    g_nAttackableCurrent = g_nAttackablePending;
    g_nAttackablePending = 0;
    std::copy(g_apActivePending, g_apActivePending + g_nActivePending, g_apActiveCurrent);
    g_nActiveCurrent = g_nActivePending;
    g_nActivePending = 0;
}

// Only the counts are cleared; old pointers remain in the arrays, beyond the reach of the getters.
// The serial counter goes on, so a reference from before the reset cannot match a character
// created later.
void ResetCharacterLists()
{
    g_nCharacterCount = 0;
    g_bCharactersFullReported = false;
    g_nActivePending = g_nActiveCurrent = 0;
    g_nAttackablePending = g_nAttackableCurrent = 0;
    g_nQuestCharacters = 0;
    InstallCharacterFxList();
}

int32_t GetActiveCharacterCount() { return g_nActiveCurrent; }
CCharacterMessage* GetActiveCharacter(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < g_nActiveCurrent ? g_apActiveCurrent[p_nIndex] : nullptr;
}
int32_t GetAttackableCount() { return g_nAttackableCurrent; }
// An index out of range gives null and leaves p_pValue unwritten; callers that do not want the
// value may pass null for it.
CCharacterMessage* GetAttackable(int32_t p_nIndex, int32_t* p_pValue)
{
    if (p_nIndex < 0 || p_nIndex >= g_nAttackableCurrent)
        return nullptr;
    if (p_pValue != nullptr)
        *p_pValue = g_aAttackableCurrent[p_nIndex].m_nValue;
    return g_aAttackableCurrent[p_nIndex].m_pCharacter;
}

// Only finds the flag, without claiming it: the caller has to set it before the next search. When
// all are taken the result is -1.
int32_t FindFreeAttackerFlag(const CCharacterMessage& p_rCharacter)
{
    for (int32_t i = 0; i < kAttackerFlagCount; ++i)
    {
        if (p_rCharacter.m_abAttackerFlags[i] == 0)
            return i;
    }
    return -1;
}

void SetGameKind(CInstance_Game& p_rObject, uint32_t p_nKind)
{
    // The kind occupies bits 5 to 10, above the category's five bits. Kind 5 with category 2 is
    // stored as 5 * 32 + 2 = 162. The masks leave the other bits as they were and cut a kind above
    // 63 to its low six bits.
    p_rObject.m_nClassCode = static_cast<uint16_t>((p_rObject.m_nClassCode & ~(0x3Fu << 5)) | ((p_nKind & 0x3Fu) << 5));
}

void SetGameCategory(CInstance_Game& p_rObject, uint32_t p_nCategory)
{
    p_rObject.m_nClassCode = static_cast<uint16_t>((p_rObject.m_nClassCode & ~0x1Fu) | (p_nCategory & 0x1Fu));
}

bool IsGenericNpcInstance(CVantorInstance* p_pInstance)
{
    const uint16_t* pCode = p_pInstance != nullptr ? p_pInstance->GetGameClassCode() : nullptr;
    if (pCode == nullptr)
        return false;
    const uint32_t nKind = (*pCode >> 5) & 0x3Fu;
    return (*pCode & 0x1Fu) == e_CategoryGenericNpc && nKind >= 5 && nKind <= 34;
}

// The class code rules out other objects before the dynamic_cast is made. A null instance, one
// without a code or one of another category gives null, so callers can pass any instance and test
// the result.
CCharacterMessage* AsCharacter(CVantorInstance* p_pInstance)
{
    const uint16_t* pCode = p_pInstance != nullptr ? p_pInstance->GetGameClassCode() : nullptr;
    if (pCode == nullptr)
        return nullptr;
    const uint32_t nCategory = *pCode & 0x1Fu;
    if (nCategory != e_CategoryPlayer && nCategory != e_CategoryGenericNpc && nCategory != e_CategoryCinematicNpc)
        return nullptr;
    return dynamic_cast<CCharacterMessage*>(p_pInstance);
}

// The crocodile has a list of the kinds it may attack, the other listed attackers have lists of
// those they may not, and an unlisted attacker may attack anything. The rule is not symmetric, so
// the order of the arguments matters.
bool CanKindAttackKind(int32_t p_nAttacker, int32_t p_nVictim)
{
    switch (p_nAttacker)
    {
    case e_KindPiranha:
        return p_nVictim != 17 && p_nVictim != 18 && (p_nVictim < 25 || p_nVictim > 28);
    case e_KindQuestCharacter:
        return p_nVictim != 3 && p_nVictim != 19;
    case e_KindCrocodile:
        return p_nVictim == 3 || p_nVictim == 10 || p_nVictim == 13 || p_nVictim == 20;
    case e_KindTurret:
        return p_nVictim != 3 && p_nVictim != 19 && p_nVictim != 33;
    default:
        return true;
    }
}

void AddQuestCharacter(CCharacterMessage* p_pCharacter)
{
    if (p_pCharacter == nullptr || g_nQuestCharacters >= kQuestCharacterCapacity)
        return;
    // A character is entered once however often it is added, which keeps walks over the list from
    // meeting it twice.
    if (std::find(g_apQuestCharacters, g_apQuestCharacters + g_nQuestCharacters, p_pCharacter) !=
        g_apQuestCharacters + g_nQuestCharacters)
        return;
    g_apQuestCharacters[g_nQuestCharacters++] = p_pCharacter;
}

void RemoveQuestCharacter(CCharacterMessage* p_pCharacter)
{
    // Keeps the order of the others. A character that is not in the list changes nothing, so the
    // destructor can call this for each character.
    g_nQuestCharacters = static_cast<int32_t>(
        std::remove(g_apQuestCharacters, g_apQuestCharacters + g_nQuestCharacters, p_pCharacter) - g_apQuestCharacters);
}

int32_t GetQuestCharacterCount() { return g_nQuestCharacters; }
CCharacterMessage* GetQuestCharacter(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < g_nQuestCharacters ? g_apQuestCharacters[p_nIndex] : nullptr;
}
