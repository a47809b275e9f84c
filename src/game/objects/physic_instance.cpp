/*
 * Runs physical props: objects moved by a physics body that can be hit, damaged, broken into
 * pieces and put back whole. Init or a script message builds the intact body, and a pieces model
 * may add a second one; SetBroken decides which of them is active. Hits come in through OnHit and
 * damage messages through OnInstanceMessage, and both can lead to FireExplode, whose event runs
 * Explode on the machines. While the prop is whole, Update copies the body's place into the
 * instance, and WriteFields and ReadFields carry the parts' states between machines. All props
 * share one linked list and the time of the last explosion sound.
 */
#include "game/objects/physic_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/prop_services.h"
#include "network/byte_stream.h"
#include "network/net_msg_damage.h"
#include "network/network_context.h"
#include "network/network_trace.h"
#include "network/object_manager.h"
#include "network/wire_io.h"
#include "platform/log.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/model/level_model.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_services.h"
#include "script/zun_script.h"

using SarvelEngine::CPhysicsMeshData;

namespace
{
// Head of the list that links the props through m_pNext. New props go in front, so a walk runs
// from the newest to the oldest.
CPhysicInstance* s_pFirstProp = nullptr;
// Shared by all props, so that several breaking together do not each play the sound.
float s_fLastExplosionSound = -1.0f;

float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

float Distance(const SVector3& a, const SVector3& b)
{
    return std::sqrt(DistanceSq(a, b));
}

bool Finite3(const SVector3& p_rV)
{
    return std::isfinite(p_rV.x) && std::isfinite(p_rV.y) && std::isfinite(p_rV.z);
}

bool Within(const SVector3& p_rV, float p_fLimit)
{
    // The limit holds for each axis on its own, so it describes a cube and not a sphere. NaN and
    // infinity fail through Finite3.
    return Finite3(p_rV) && std::fabs(p_rV.x) <= p_fLimit && std::fabs(p_rV.y) <= p_fLimit &&
           std::fabs(p_rV.z) <= p_fLimit;
}

float TimeStep()
{
    // A pause gives a step of 0, which holds the freeze and flash timers where they are.
    if (g_pGameClock == nullptr || AreGameObjectsPaused())
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

// A 3x3 rotation (three axis rows) from a unit quaternion and back.
void RowsFromQuaternion(const float p_afQ[4], float p_afRows[9])
{
    // The order is x, y, z, w. A quarter turn about z is (0, 0, 0.7071, 0.7071) and gives the rows
    // (0, 1, 0), (-1, 0, 0) and (0, 0, 1): the x axis lands on y.
    const float x = p_afQ[0], y = p_afQ[1], z = p_afQ[2], w = p_afQ[3];
    // Rows are the images of the axes: row k = q e_k q*.
    p_afRows[0] = 1 - 2 * (y * y + z * z);
    p_afRows[1] = 2 * (x * y + z * w);
    p_afRows[2] = 2 * (x * z - y * w);
    p_afRows[3] = 2 * (x * y - z * w);
    p_afRows[4] = 1 - 2 * (x * x + z * z);
    p_afRows[5] = 2 * (y * z + x * w);
    p_afRows[6] = 2 * (x * z + y * w);
    p_afRows[7] = 2 * (y * z - x * w);
    p_afRows[8] = 1 - 2 * (x * x + y * y);
}

void QuaternionFromRows(const float p_afRows[9], float p_afQ[4])
{
    // The rotation as a column matrix is the transpose of the rows.
    const float m00 = p_afRows[0], m01 = p_afRows[3], m02 = p_afRows[6];
    const float m10 = p_afRows[1], m11 = p_afRows[4], m12 = p_afRows[7];
    const float m20 = p_afRows[2], m21 = p_afRows[5], m22 = p_afRows[8];
    // The branches pick the largest of w, x, y and z to divide by, which keeps the divisor s away
    // from zero. For the identity the trace is 3, so s is 4, w is 1 and the rest are 0.
    const float fTrace = m00 + m11 + m22;
    float x, y, z, w;
    if (fTrace > 0.0f)
    {
        const float s = std::sqrt(fTrace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (m21 - m12) / s;
        y = (m02 - m20) / s;
        z = (m10 - m01) / s;
    }
    else if (m00 > m11 && m00 > m22)
    {
        // Here s is four times x, and the other three follow from sums and differences of the
        // mirrored elements; the next two branches do the same for y and z.
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        w = (m21 - m12) / s;
        x = 0.25f * s;
        y = (m01 + m10) / s;
        z = (m02 + m20) / s;
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        w = (m02 - m20) / s;
        x = (m01 + m10) / s;
        y = 0.25f * s;
        z = (m12 + m21) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        w = (m10 - m01) / s;
        x = (m02 + m20) / s;
        y = (m12 + m21) / s;
        z = 0.25f * s;
    }
    // Rows that are not quite orthonormal give a quaternion that is not of unit length, so it is
    // scaled. A zero, NaN or infinite length becomes the identity. Readers of a prop update reject
    // quaternions that are not of unit length, so this step matters to WriteFields.
    const float fLength = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(fLength > 0.0f) || !std::isfinite(fLength))
    {
        p_afQ[0] = p_afQ[1] = p_afQ[2] = 0.0f;
        p_afQ[3] = 1.0f;
        return;
    }
    p_afQ[0] = x / fLength;
    p_afQ[1] = y / fLength;
    p_afQ[2] = z / fLength;
    p_afQ[3] = w / fLength;
}

// The hit world of the props: the physics-hit event finds its target here.
class CPropHitWorld : public Network::IHitWorld
{
  public:
    // This world knows props alone, so a search for a character finds none.
    Network::IHitCharacter* FindCharacter(int32_t) override { return nullptr; }
    Network::IHitPhysicsObject* FindPhysicsObject(int32_t p_nInstanceId) override
    {
        return CPhysicInstance::FindById(p_nInstanceId);
    }
    int32_t GetInstanceIdOf(const void*) override { return -1; }
    int32_t GetKind(int32_t p_nInstanceId) override
    {
        CVantorWorld* pWorld = g_pVantorWorld;
        if (pWorld == nullptr || p_nInstanceId < 0)
            return 0;
        // The id may carry more than the index, so it is masked before it is used on the instance
        // array, and then checked against the array's size. An empty slot or an instance that is
        // no game object gives kind 0.
        const uint32_t nIndex = static_cast<uint32_t>(p_nInstanceId) & kVantorInstanceIndexMask;
        if (nIndex >= pWorld->m_apInstances.size())
            return 0;
        auto* pGame = dynamic_cast<CInstance_Game*>(pWorld->m_apInstances[nIndex]);
        return pGame != nullptr ? pGame->GetKind() : 0;
    }
};
CPropHitWorld s_PropHitWorld;
} // namespace

// ---------------------------------------------------------------------------
// Hit records and body updates

SPhysicHitRecord SPropHit::ToRecord() const
{
    SPhysicHitRecord r;
    r.m_nAttacker = m_nAttacker;
    // The body is a fixed layout of 40 bytes: the point at 0, the force at 12, the damage at 16,
    // the value at 20 and the four flash floats at 24. FromRecord reads the same offsets, so the
    // two must change together.
    uint8_t* p = r.m_aBody;
    std::memcpy(p, &m_vPoint.x, 4);
    std::memcpy(p + 4, &m_vPoint.y, 4);
    std::memcpy(p + 8, &m_vPoint.z, 4);
    std::memcpy(p + 12, &m_fForce, 4);
    std::memcpy(p + 16, &m_fDamage, 4);
    std::memcpy(p + 20, &m_nValue, 4);
    std::memcpy(p + 24, m_afFlash, 16);
    return r;
}

bool SPropHit::FromRecord(const SPhysicHitRecord& p_rRecord)
{
    // Everything is read into a local hit and copied over at the end, so a refused record leaves
    // this one unchanged.
    SPropHit h;
    h.m_nAttacker = p_rRecord.m_nAttacker;
    const uint8_t* p = p_rRecord.m_aBody;
    std::memcpy(&h.m_vPoint.x, p, 4);
    std::memcpy(&h.m_vPoint.y, p + 4, 4);
    std::memcpy(&h.m_vPoint.z, p + 8, 4);
    std::memcpy(&h.m_fForce, p + 12, 4);
    std::memcpy(&h.m_fDamage, p + 16, 4);
    std::memcpy(&h.m_nValue, p + 20, 4);
    std::memcpy(h.m_afFlash, p + 24, 16);
    // The point and the force must stay within the physics limits because they end up in body
    // velocities. The damage need only be finite, and the integer value is taken as it is.
    if (!Within(h.m_vPoint, SarvelEngine::kPhysicsMaxCoordinate) || !std::isfinite(h.m_fForce) ||
        std::fabs(h.m_fForce) > SarvelEngine::kPhysicsMaxVelocity || !std::isfinite(h.m_fDamage))
        return false;
    for (float f : h.m_afFlash)
        if (!std::isfinite(f))
            return false;
    *this = h;
    return true;
}

void WritePropBodyUpdate(Network::INetworkBufferOut& p_rStream, const SPropBodyUpdate& p_rUpdate)
{
    // The layout is the broken flag, the first part, the number of parts, then 13 floats for each
    // part: quaternion, position, linear and angular velocity. The section opened here must be
    // closed at the end, and ReadPropBodyUpdate must follow the same order.
    p_rStream.ToggleSection();
    Network::WireWriteU8(p_rStream, p_rUpdate.m_bBroken ? 1 : 0);
    int32_t nFirst = p_rUpdate.m_nFirst;
    int32_t nCount = static_cast<int32_t>(p_rUpdate.m_aParts.size());
    Network::WritePackedInt(&p_rStream, &nFirst);
    Network::WritePackedInt(&p_rStream, &nCount);
    for (const SPropPartState& r : p_rUpdate.m_aParts)
    {
        const float af[13] = {r.m_afQuaternion[0], r.m_afQuaternion[1], r.m_afQuaternion[2], r.m_afQuaternion[3],
                              r.m_vPosition.x,     r.m_vPosition.y,     r.m_vPosition.z,     r.m_vLinear.x,
                              r.m_vLinear.y,       r.m_vLinear.z,       r.m_vAngular.x,      r.m_vAngular.y,
                              r.m_vAngular.z};
        for (float f : af)
            Network::WireWriteF32(p_rStream, f);
    }
    p_rStream.ToggleSection();
}

bool ReadPropBodyUpdate(Network::INetworkBufferIn& p_rStream, bool p_bFull, int32_t p_nPartCount,
                        SPropBodyUpdate* p_pOut, const char** p_pReason)
{
    const char* szReason = nullptr;
    SPropBodyUpdate u;
    u.m_bFull = p_bFull;
    uint8_t nBroken = 0;
    int32_t nFirst = 0, nCount = 0;
    p_rStream.ToggleSection();
    // The parts may wrap around: in a body of 4 parts, first 3 with count 4 means parts 3, 0, 1
    // and 2. A body without parts is described by first 0 and count 0, which passes as well. The
    // count is also held against the message size before the array is sized by it.
    bool bOk = Network::WireReadU8(p_rStream, &nBroken) && Network::ReadPackedInt(&p_rStream, &nFirst) &&
               Network::ReadPackedInt(&p_rStream, &nCount);
    if (!bOk)
        szReason = "truncated prop update";
    else if (nBroken > 1)
        szReason = "prop update with a broken flag that is not 0 or 1";
    else if (nCount < 0 || nCount > p_nPartCount || (nCount > 0 && (nFirst < 0 || nFirst >= p_nPartCount)) ||
             (nCount == 0 && nFirst != 0 && (nFirst < 0 || nFirst >= p_nPartCount)))
        szReason = "prop update names parts the body does not have";
    else if (p_rStream.GetMessageSize() < static_cast<uint32_t>(nCount) * kPropPartRecordSize)
        szReason = "truncated prop update";
    if (szReason == nullptr)
    {
        u.m_bBroken = nBroken != 0;
        u.m_nFirst = nFirst;
        u.m_aParts.resize(size_t(nCount));
        for (SPropPartState& r : u.m_aParts)
        {
            float af[13];
            for (float& f : af)
                if (!Network::WireReadF32(p_rStream, &f))
                    bOk = false;
            // The inner loop reads on after a failed float, so the failure is acted on here,
            // before the values are used.
            if (!bOk)
            {
                szReason = "truncated prop update";
                break;
            }
            std::copy(af, af + 4, r.m_afQuaternion);
            r.m_vPosition = {af[4], af[5], af[6]};
            r.m_vLinear = {af[7], af[8], af[9]};
            r.m_vAngular = {af[10], af[11], af[12]};
            // A component that is not finite makes the sum infinite, so the length test below
            // fails. A squared length between 0.99 and 1.01 passes, which leaves room for float
            // rounding.
            float fLengthSq = 0.0f;
            for (float q : r.m_afQuaternion)
                fLengthSq += std::isfinite(q) ? q * q : std::numeric_limits<float>::infinity();
            if (!(std::fabs(fLengthSq - 1.0f) < 0.01f) ||
                !Within(r.m_vPosition, SarvelEngine::kPhysicsMaxCoordinate) ||
                !Within(r.m_vLinear, SarvelEngine::kPhysicsMaxVelocity) ||
                !Within(r.m_vAngular, SarvelEngine::kPhysicsMaxVelocity))
            {
                szReason = "prop update with a value out of range";
                break;
            }
        }
    }
    // The section is closed on the failure paths too, so that the toggles on the stream stay
    // paired.
    p_rStream.ToggleSection();
    if (szReason != nullptr)
    {
        // The reasons are string literals, so the pointer stays valid after the return. The output
        // is not touched on failure.
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    *p_pOut = std::move(u);
    return true;
}

// ---------------------------------------------------------------------------
// Events

void CPhysicInstance::ExplodeEvent::OnTrigger()
{
    if (auto* pProp = GetCallbackTarget<CPhysicInstance>())
        pProp->Explode(m_fForce, m_vPoint, m_fValue);
}

bool CPhysicInstance::ExplodeEvent::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime,
                                               bool p_bFirstUpdate)
{
    // The five floats are the force, the point's x, y and z, and the value, in the order
    // WriteFields sends them. They reach the event's fields after the checks, so a refused message
    // does not alter them.
    float af[5];
    p_rStream.ToggleSection();
    bool bOk = true;
    for (float& f : af)
        bOk = bOk && Network::WireReadF32(p_rStream, &f);
    // Closed before the result is tested, so that a short message leaves the section paired.
    p_rStream.ToggleSection();
    if (!bOk)
        return FailRead("truncated prop explosion");
    const SVector3 vPoint = {af[1], af[2], af[3]};
    if (!std::isfinite(af[0]) || std::fabs(af[0]) > SarvelEngine::kPhysicsMaxVelocity ||
        !Within(vPoint, SarvelEngine::kPhysicsMaxCoordinate) || !std::isfinite(af[4]))
        return FailRead("prop explosion with a value out of range");
    m_fForce = af[0];
    m_vPoint = vPoint;
    m_fValue = af[4];
    return Network::ReliableEvent::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void CPhysicInstance::ExplodeEvent::WriteFields(Network::INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    Network::WireWriteF32(p_rStream, m_fForce);
    Network::WireWriteF32(p_rStream, m_vPoint.x);
    Network::WireWriteF32(p_rStream, m_vPoint.y);
    Network::WireWriteF32(p_rStream, m_vPoint.z);
    Network::WireWriteF32(p_rStream, m_fValue);
    p_rStream.ToggleSection();
}

void CPhysicInstance::ResetEvent::OnTrigger()
{
    // This event has no fields of its own: its arrival is the whole message.
    if (auto* pProp = GetCallbackTarget<CPhysicInstance>())
        pProp->Reset();
}

// ---------------------------------------------------------------------------
// The prop

CPhysicInstance::CPhysicInstance() : CInstance_Game(false), Network::NetworkObject(true, Network::kPeerClient)
{
    // The prop joins the list as soon as it is constructed, before Init, so a walk may meet props
    // that have no body yet.
    m_pNext = s_pFirstProp;
    s_pFirstProp = this;
    // The host owns breaking and putting back, since it decides them; the sleep state belongs to
    // the client side, like the prop itself.
    m_ExplodeEvent.SetOwner(Network::kPeerHost);
    m_ResetEvent.SetOwner(Network::kPeerHost);
    m_SleepSwitch.Register(Network::kPeerClient);
    m_ExplodeEvent.SetCallbackTarget(this);
    m_ResetEvent.SetCallbackTarget(this);
}

CPhysicInstance::~CPhysicInstance()
{
    // The props die together with their level: the list goes with the first.
    s_pFirstProp = nullptr;
}

CPhysicInstance* CPhysicInstance::GetFirst()
{
    return s_pFirstProp;
}

float CPhysicInstance::GetLastExplosionSoundTime()
{
    return s_fLastExplosionSound;
}

CPhysicInstance* CPhysicInstance::FindById(int32_t p_nInstanceId)
{
    if (p_nInstanceId < 0)
        return nullptr;
    // Only the index part is compared, so an id with or without its other bits finds the same
    // prop.
    const uint32_t nIndex = static_cast<uint32_t>(p_nInstanceId) & kVantorInstanceIndexMask;
    for (CPhysicInstance* p = s_pFirstProp; p != nullptr; p = p->m_pNext)
        if (p->CVantorInstance::GetIndex() == nIndex)
            return p;
    return nullptr;
}

void CPhysicInstance::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryPhysicalProp, kPhysicalPropKind);
    m_nFlags |= kGameFlagStayOnRestart;
    m_bDestructible = false;
    m_bBroken = false;
    // One point of health until the health message sets another value, and no damage from ApplyHit
    // for an ordinary prop until the destructible message arrives.
    m_fMaxHealth = m_fHealth = 1.0f;
    m_nDropType = -1;
    m_nScriptVariable = -1;
    m_bDynamic = true;
    m_bHideBroken = false;
    // No frame has this number, so the first call computes the sphere even in frame 0.
    m_nBoundFrame = -1;
    m_nHitAnim = 0;
    m_fFlashTime = 0.0f;
    m_fFreezeTimer = 0.0f;
    m_nSendCursor = 0;
    // This resets the value for all props, so the sound gap starts afresh whenever a prop is
    // initialised.
    s_fLastExplosionSound = -1.0f;
    // A prop placed with its model already (a level model of the world's
    // store) gets its body at once; a prop without one waits for message 473.
    if (m_pIntactBody == nullptr && (m_pModel != nullptr || GetRenderModel() != nullptr))
    {
        const CSarvelInstanceGame* pModel = GetRenderModel();
        // A prop that has a level model but no render model passes -1, and BuildBodyForModel then
        // falls back on the box.
        CPhysicsMeshData* pBody = BuildBodyForModel(pModel != nullptr ? pModel->GetModel() : -1);
        if (pBody != nullptr)
        {
            // One body plays all three roles until SetPiecesModel gives the broken one a body of
            // its own. Elsewhere m_pBrokenBody == m_pIntactBody is the test for a prop without
            // separate pieces.
            m_pIntactBody = m_pActiveBody = m_pBrokenBody = pBody;
            ApplyBodyFlags(pBody, m_bDynamic, true);
            LogPrint("Physical prop %x: a body of %d part(s)", m_nId, pBody->GetBodyCount());
        }
    }
}

CPhysicsMeshData* CPhysicInstance::BuildBodyForModel(int32_t p_nRenderModel)
{
    SarvelEngine::CPhysicsEngine* pEngine = SarvelEngine::g_pPhysicsEngine;
    if (pEngine == nullptr)
        return nullptr;
    // The description that comes with the render model is preferred. Without one, or with one that
    // has no parts, the level model's vertices give a box; with neither there is no body and the
    // result is null.
    const SarvelEngine::SMeshPhysicsDesc* pDesc = nullptr;
    if (p_nRenderModel >= 0 && pEngine->GetDescriptionCache() != nullptr)
        pDesc = SarvelEngine::GetMeshPhysicsDesc(pEngine->GetDescriptionCache(), p_nRenderModel, m_nId,
                                                 SarvelEngine::kJointDefaultLimit);
    if ((pDesc == nullptr || pDesc->GetBodyCount() == 0) && m_pModel != nullptr && !m_pModel->m_avPositions.empty())
    {
        // Level models carry no physics parts: one box around their vertices.
        SVector3 vMin = m_pModel->m_avPositions[0], vMax = vMin;
        for (const SVector3& v : m_pModel->m_avPositions)
        {
            vMin = {std::min(vMin.x, v.x), std::min(vMin.y, v.y), std::min(vMin.z, v.z)};
            vMax = {std::max(vMax.x, v.x), std::max(vMax.y, v.y), std::max(vMax.z, v.z)};
        }
        // The box takes the middle and half the size of the vertices' range: x from -10 to 30
        // gives a centre of 10 and a half extent of 20. A flat model would give a half extent of
        // 0, so each is raised to at least 1.
        SarvelEngine::SPhysicsBoxDesc Box;
        Box.m_afPosition[0] = 0.5f * (vMin.x + vMax.x);
        Box.m_afPosition[1] = 0.5f * (vMin.y + vMax.y);
        Box.m_afPosition[2] = 0.5f * (vMin.z + vMax.z);
        Box.m_afHalfExtents[0] = std::max(0.5f * (vMax.x - vMin.x), 1.0f);
        Box.m_afHalfExtents[1] = std::max(0.5f * (vMax.y - vMin.y), 1.0f);
        Box.m_afHalfExtents[2] = std::max(0.5f * (vMax.z - vMin.z), 1.0f);
        // The description is kept in a member, so it lives on after this call together with the
        // body made from it.
        m_pOwnDesc = std::make_unique<SarvelEngine::SMeshPhysicsDesc>();
        SarvelEngine::SPhysicsBodyDesc Body;
        Body.m_aBoxes.push_back(Box);
        Body.m_nNode = 0;
        m_pOwnDesc->m_aBodies.push_back(Body);
        m_pOwnDesc->m_nRootBody = 0;
        pDesc = m_pOwnDesc.get();
    }
    if (pDesc == nullptr || pDesc->GetBodyCount() == 0)
        return nullptr;
    float afRotation[9];
    std::memcpy(afRotation, m_aafRotation, sizeof(afRotation));
    return pEngine->CreateMeshData(pDesc, m_vPosition, afRotation, this, nullptr);
}

void CPhysicInstance::ApplyBodyFlags(CPhysicsMeshData* p_pBody, bool p_bDynamic, bool p_bInPlay)
{
    if (p_pBody == nullptr)
        return;
    // Gravity is set even on a prop that is not dynamic, so turning the dynamic mode on later is
    // enough to make it fall.
    p_pBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, p_bDynamic);
    p_pBody->SetModeAll(SarvelEngine::e_PhysicsModeGravity, true);
    p_pBody->SetModeAll(SarvelEngine::e_PhysicsModeCollides, p_bInPlay);
}

bool CPhysicInstance::IsBodyAsleep() const
{
    // A prop without a body counts as asleep, and so does a body without parts; otherwise one part
    // awake keeps the whole prop awake.
    if (m_pActiveBody == nullptr)
        return true;
    for (int32_t i = 0; i < m_pActiveBody->GetBodyCount(); ++i)
        if (!m_pActiveBody->IsAsleep(i))
            return false;
    return true;
}

void CPhysicInstance::PiecesFrameRows(const float p_afIntactRows[9], float p_afOut[9]) const
{
    // With a loaded intact model both models share one frame, so the rotation is copied. For a
    // level model the rows are multiplied by the fixed axis change. The loop reads the input while
    // it writes the output, so the two arrays must not be the same.
    if (m_pIntactModel != nullptr)
    {
        std::memcpy(p_afOut, p_afIntactRows, 9 * sizeof(float));
        return;
    }
    // The mesh file's axes turned into the level model's frame, then placed.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p_afOut[3 * i + j] = kMeshFileToWorldRows[i][0] * p_afIntactRows[j] +
                                 kMeshFileToWorldRows[i][1] * p_afIntactRows[3 + j] +
                                 kMeshFileToWorldRows[i][2] * p_afIntactRows[6 + j];
}

bool CPhysicInstance::SetPiecesModel(CSarvelInstanceGame* p_pModel)
{
    SarvelEngine::CPhysicsEngine* pEngine = SarvelEngine::g_pPhysicsEngine;
    // Each early return leaves the prop as it was, without a pieces model, and OnScriptMessage
    // then reports the failure.
    if (p_pModel == nullptr || pEngine == nullptr || pEngine->GetDescriptionCache() == nullptr)
        return false;
    const SarvelEngine::SMeshPhysicsDesc* pDesc = SarvelEngine::GetMeshPhysicsDesc(
        pEngine->GetDescriptionCache(), p_pModel->GetModel(), m_nId | kVantorInstanceNoId,
        SarvelEngine::kJointDefaultLimit);
    if (pDesc == nullptr || pDesc->GetBodyCount() == 0)
        return false;
    float afInstance[9], afRotation[9];
    std::memcpy(afInstance, m_aafRotation, sizeof(afInstance));
    // The body starts in the turned frame that PlacePieces uses later, so the pieces match the
    // intact object.
    PiecesFrameRows(afInstance, afRotation);
    CPhysicsMeshData* pBody = pEngine->CreateMeshData(pDesc, m_vPosition, afRotation, this, nullptr);
    if (pBody == nullptr)
        return false;
    pBody->SetModeAll(SarvelEngine::e_PhysicsModeGravity, true);
    // The waiting pieces lie at the intact object's place. Without these two modes off they would
    // fall, or push against it, before the prop breaks; SetBroken turns them on.
    pBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, false);
    pBody->SetModeAll(SarvelEngine::e_PhysicsModeCollides, false);
    // From here on the broken and intact bodies differ, which switches PlacePieces and SetBroken
    // to handling two bodies.
    m_pBrokenBody = pBody;
    m_pBrokenDesc = pDesc;
    m_nBrokenModel = p_pModel->GetModel();
    m_pPiecesModel = p_pModel;
    // The pieces draw for this instance (its shader values, its place) once
    // they are its model; until then nothing shows them.
    p_pModel->m_pOwner = this;
    p_pModel->m_pGameOwner = this;
    p_pModel->m_nId = m_nId;
    LogPrint("Physical prop %x: a pieces model of %d part(s)", m_nId, pBody->GetBodyCount());
    return true;
}

void CPhysicInstance::PlacePieceNodes()
{
    if (m_pPiecesModel == nullptr || m_pBrokenBody == nullptr || m_pBrokenDesc == nullptr)
        return;
    // The body and its description are walked together by index, so the loop stops at the shorter
    // of the two.
    const int32_t nPieces = std::min(m_pBrokenBody->GetBodyCount(), m_pBrokenDesc->GetBodyCount());
    for (int32_t i = 0; i < nPieces; ++i)
    {
        SVector3 vAt;
        float afRows[9];
        m_pBrokenBody->GetBodyPosition(i, vAt);
        m_pBrokenBody->GetBodyRotation(i, afRows);
        if (!Finite3(vAt))
            continue;
        // The body's frame is its node's: row k is the node's axis k.
        SMatrix34 m = {};
        // The body gives its axes as rows and the matrix wants them as columns, so the nine values
        // are transposed: afRows[3], the x of axis 1, goes to m_af[0][1].
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m.m_af[j][k] = afRows[3 * k + j];
        m.m_af[0][3] = vAt.x;
        m.m_af[1][3] = vAt.y;
        m.m_af[2][3] = vAt.z;
        m_pPiecesModel->SetNodeSubtreeTransform(m_pBrokenDesc->m_aBodies[size_t(i)].m_nNode, m);
    }
}

void CPhysicInstance::Update()
{
    // The base class goes first; the place taken from the physics body below then has the last
    // word for the frame.
    CInstance_Game::Update();
    const float dt = TimeStep();
    // While the prop is whole, part 0 leads and the instance follows. Once separate pieces fly,
    // the instance stays where the prop broke, so that Reset and PlacePieces still have the place
    // to return to.
    if (m_pActiveBody != nullptr && m_pActiveBody->GetBodyCount() > 0 && m_bDynamic &&
        (!m_bBroken || m_pBrokenBody == m_pIntactBody))
    {
        SVector3 vAt;
        float afRows[9];
        m_pActiveBody->GetBodyPosition(0, vAt);
        m_pActiveBody->GetBodyRotation(0, afRows);
        if (Finite3(vAt))
        {
            m_vPosition = vAt;
            std::memcpy(m_aafRotation, afRows, sizeof(afRows));
            // A prop that has been taken out of its world cell must not be put back by moving, so
            // the cell is updated only while it has one.
            if (m_nPlacementCell >= 0)
                UpdateWorldCell(nullptr);
        }
    }
    // A timer that is not zero means the pieces are still moving. It is set to exactly 0 when it
    // runs out, so the freeze happens once for each break.
    if (m_bBroken && m_fFreezeTimer != 0.0f)
    {
        m_fFreezeTimer -= dt;
        if (m_fFreezeTimer <= 0.0f)
        {
            m_fFreezeTimer = 0.0f;
            if (m_pActiveBody != nullptr)
            {
                // Dynamic mode goes off but collision stays on: the pieces hold their last place
                // and can still be bumped into.
                m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, false);
                LogFrozenPieces();
            }
        }
    }
    if (m_fFlashTime > 0.0f)
    {
        // The flash fades in a straight line: with a duration of 0.3 s and 0.2 s left, the
        // strength is two thirds of the colour's fourth value. The step that reaches 0 clears the
        // override, and the outer test then skips this block until the next hit.
        m_fFlashTime = std::max(0.0f, m_fFlashTime - dt);
        if (GetRenderModel() != nullptr)
        {
            if (m_fFlashTime > 0.0f)
                SetLightFlash(m_afFlashColour[3] * m_fFlashTime / m_fFlashDuration, m_afFlashColour,
                              m_fFlashParam);
            else
                ClearMaterialOverride();
        }
    }
}

void CPhysicInstance::LogFrozenPieces() const
{
    // The caller has checked that there is an active body; this method relies on it.
    const int32_t nParts = m_pActiveBody->GetBodyCount();
    LogPrint("Physical prop %x: %d piece(s) frozen at %.2f s\n", m_nId, nParts, double(GameTime()));
    for (int32_t i = 0; i < nParts; ++i)
    {
        SVector3 vAt;
        float afRows[9];
        float afQuaternion[4];
        m_pActiveBody->GetBodyPosition(i, vAt);
        m_pActiveBody->GetBodyRotation(i, afRows);
        QuaternionFromRows(afRows, afQuaternion);
        LogPrint("Physical prop %x: piece %d frozen at (%.2f, %.2f, %.2f) turned (%.4f, %.4f, %.4f, %.4f)\n", m_nId, i,
                 double(vAt.x), double(vAt.y), double(vAt.z), double(afQuaternion[0]), double(afQuaternion[1]),
                 double(afQuaternion[2]), double(afQuaternion[3]));
    }
}

void CPhysicInstance::UpdateVisual(uint32_t p_nFlags)
{
    // The sphere is brought up to date first.
    if (m_bBroken)
        UpdateBoundingSphere();
    // The pieces' nodes go where their bodies are once the pose of the frame
    // is evaluated, before the model is drawn.
    if (m_bBroken && m_pPiecesModel != nullptr && GetRenderModel() == m_pPiecesModel &&
        (p_nFlags & (kVisualEvaluatePose | kVisualSubmit)) != 0)
    {
        // The pieces model takes the instance's place before its nodes are set from the bodies;
        // both must come before the base class evaluates and submits the model.
        if (g_pSarvelInstanceGameManager != nullptr)
            g_pSarvelInstanceGameManager->SyncFromWorldInstance(m_nId);
        PlacePieceNodes();
    }
    CInstance_Game::UpdateVisual(p_nFlags);
    if (p_nFlags & kVisualEvaluatePose)
    {
        const bool bAsleep = IsBodyAsleep();
        // The machine that owns the switch reports sleep.
        if (m_SleepSwitch.IsLocallyOwned())
            m_SleepSwitch.Set(bAsleep);
        // The flag gathers over the frames until WriteFields sends and clears it, so a prop seen
        // in one frame between two updates is still sent.
        if (IsLocallyOwned() && !m_bBroken && !bAsleep)
            m_bInView = m_bInView || (m_nFlags & kVantorFlagVisible) != 0; // shown in a view this frame
    }
}

void CPhysicInstance::UpdateBoundingSphere()
{
    const int32_t nFrame = g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
    // Several callers ask in one frame, so the work is done for the first and the others keep its
    // result.
    if (nFrame == m_nBoundFrame)
        return;
    m_nBoundFrame = nFrame;
    if (!m_bBroken || m_pActiveBody == nullptr)
    {
        m_vBoundCentre = m_vPosition;
        m_fBoundRadius = m_afBoundingSphere[3];
        return;
    }
    // Sleeping pieces do not move, so the last sphere still holds.
    if (IsBodyAsleep())
        return;
    bool bAny = false;
    SVector3 vMin = {0, 0, 0}, vMax = {0, 0, 0};
    // Pieces fallen far below the first player (out of the level) are left out.
    const SPlayerList& rPlayers = GetPlayerList();
    // Without a first player the limit is minus infinity, and then no height is too low.
    const float fLowest = rPlayers.m_nCount > 0 && rPlayers.m_apPlayers[0] != nullptr
                              ? rPlayers.m_apPlayers[0]->m_vPosition.y - 1000.0f
                              : -std::numeric_limits<float>::infinity();
    const int32_t nParts = std::min(m_pActiveBody->GetBodyCount(), 256);
    for (int32_t i = 0; i < nParts; ++i)
    {
        SVector3 v;
        m_pActiveBody->GetBodyPosition(i, v);
        if (!Finite3(v) || v.y < fLowest)
            continue;
        if (!bAny)
            vMin = vMax = v;
        vMin = {std::min(vMin.x, v.x), std::min(vMin.y, v.y), std::min(vMin.z, v.z)};
        vMax = {std::max(vMax.x, v.x), std::max(vMax.y, v.y), std::max(vMax.z, v.z)};
        bAny = true;
    }
    // With every piece left out, the sphere shrinks to a point at the instance's place, so the
    // caller never sees an old centre.
    if (!bAny)
    {
        m_vBoundCentre = m_vPosition;
        m_fBoundRadius = 0.0f;
        return;
    }
    // The centre is the middle of the box around the piece positions, and the radius is half its
    // diagonal plus the model's radius. Positions spread over 300 by 400 by 0 have a diagonal of
    // 500, so with a model radius of 100 the result is 350.
    m_vBoundCentre = {0.5f * (vMin.x + vMax.x), 0.5f * (vMin.y + vMax.y), 0.5f * (vMin.z + vMax.z)};
    const SVector3 d = {vMax.x - vMin.x, vMax.y - vMin.y, vMax.z - vMin.z};
    // Each piece reaches out from its position by at most the radius of the
    // model shown (the pieces model), the level model's when none is loaded.
    float fModelRadius = m_afBoundingSphere[3];
    if (const CSarvelInstanceGame* pShown = GetRenderModel())
    {
        float afModelCentre[3];
        pShown->GetModelSphere(afModelCentre, fModelRadius);
    }
    m_fBoundRadius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + fModelRadius;
}

uint32_t CPhysicInstance::GetVisibleViewMask()
{
    // In pieces and told to hide them: nothing is drawn (the intact model
    // serves as the pieces when there is no pieces model).
    if (m_bBroken && m_bHideBroken)
        return 0;
    // Flying pieces are seen by the sphere around all of them, which may
    // reach far beyond the pieces model's own.
    if (m_bBroken && m_pPiecesModel != nullptr && GetRenderModel() == m_pPiecesModel)
    {
        UpdateBoundingSphere();
        const float afCentre[3] = {m_vBoundCentre.x, m_vBoundCentre.y, m_vBoundCentre.z};
        const uint32_t nMask = m_pPiecesModel->GetVisibleViewMaskForSphere(afCentre, m_fBoundRadius);
        // A prop limited to the first two views keeps bits 0 and 1: a mask of binary 0110 becomes
        // 0010.
        return m_bFirstTwoViewsOnly ? (nMask & 3u) : nMask;
    }
    return CInstance_Game::GetVisibleViewMask();
}

bool CPhysicInstance::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    // An argument the script did not pass reads as 0, which the cases below take as off, or as a
    // request for the default.
    auto Arg = [&](int32_t i) { return i < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[i] : 0; };
    switch (p_rMessage.m_nCode)
    {
    case kPropMsgExplode:
        // A prop already in pieces ignores the message, and FireExplode does nothing on a machine
        // that does not decide. The zero point puts the origin of the blast at part 0.
        if (!m_bBroken)
            FireExplode(5.0f, {0, 0, 0}, 5.0f);
        return false;
    case kPropMsgDropType:
        m_nDropType = Arg(1);
        return false;
    case kPropMsgDestructible:
        m_bDestructible = true;
        return false;
    case kPropMsgScriptVariable:
        m_nScriptVariable = Arg(1);
        return false;
    case kPropMsgDynamic:
        m_bDynamic = Arg(1) != 0;
        m_bHideBroken = Arg(2) != 0;
        // A body already built follows at once while intact.
        if (!m_bBroken && m_pIntactBody != nullptr)
            m_pIntactBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, m_bDynamic);
        return false;
    case kPropMsgHealth:
        // Both values are set, so the message also heals the prop, and Reset later returns to this
        // figure.
        m_fHealth = m_fMaxHealth = static_cast<float>(Arg(1));
        return false;
    case kPropMsgSnapAnimation:
        // The animations load as for any game object; the model then snaps
        // to the start of its first one.
        CInstance_Game::OnScriptMessage(p_rMessage);
        if (m_AnimLayers.GetPlayer() != nullptr && m_AnimLayers.IsAnimationValid(0))
        {
            for (int32_t nLayer = 0; nLayer < m_AnimLayers.GetLayerCount(); ++nLayer)
                m_AnimLayers.ResetLayer(nLayer);
            m_AnimLayers.PlayOnce(0, -100000.0f, 0, -1, 1.0f);
        }
        return false;
    case kPropMsgIntactModel:
    case kPropMsgPiecesModel:
    {
        if (g_pSarvelInstanceGameManager == nullptr)
            return false;
        const bool bIntact = p_rMessage.m_nCode == kPropMsgIntactModel;
        // An intact model is taken once: a prop that already shows a render model keeps it and the
        // body that goes with it.
        if (bIntact && GetRenderModel() != nullptr)
            return false;
        std::string sPath;
        const char* pszName = ZunScript::GetString(Arg(1));
        if (!MakeScriptDataPath(pszName, sPath))
        {
            LevelObjectReport("Modele refuse pour l'instance %x : %s", m_nId, pszName != nullptr ? pszName : "");
            return false;
        }
        std::string sResolved;
        ResolveCompiledPath(sResolved, sPath.c_str());
        if (bIntact)
        {
            // A layer count or queue below 1, including a missing argument, takes the default: 2
            // layers and queue 3.
            const int32_t nLayers = Arg(2) < 1 ? 2 : Arg(2);
            const int32_t nQueue = Arg(3) < 1 ? 3 : Arg(3);
            CSarvelInstanceGame* pModel =
                g_pSarvelInstanceGameManager->CreateForInstance(m_nId, sResolved.c_str(), nLayers, nQueue, nullptr);
            if (pModel == nullptr)
                return false;
            m_pIntactModel = pModel;
            // The level's model-property registry knows the model by its file
            // (its flags choose the wood and metal sounds).
            if (g_pDoorMeshRegistry != nullptr)
                g_pDoorMeshRegistry->Register(pModel->GetModel(), sResolved.c_str());
            AllocNodeMaterialOverrides(m_nId, pModel->GetModel());
            float afZero[4] = {0, 0, 0, 0};
            SetLightFlash(0.0f, afZero, 0.0f);
            CPhysicsMeshData* pBody = BuildBodyForModel(pModel->GetModel());
            // This points the broken body at the intact one again, so the pieces model's message
            // has to come after this one. PiecesFrameRows also looks at m_pIntactModel, which must
            // be known by then.
            m_pIntactBody = m_pActiveBody = m_pBrokenBody = pBody;
            ApplyBodyFlags(pBody, m_bDynamic, true);
        }
        else
        {
            // The mesh is loaded without being tied to the instance; SetPiecesModel does that, and
            // SetBroken shows it when the prop breaks.
            CSarvelInstanceGame* pModel = g_pSarvelInstanceGameManager->LoadMesh(sResolved.c_str(), 2, 3, nullptr);
            if (pModel == nullptr || pModel->GetModel() < 0)
                return false;
            if (!SetPiecesModel(pModel))
                LevelObjectReport("Modele de morceaux sans noeud physique pour l'objet physique %x : %s", m_nId,
                                  pszName);
        }
        return false;
    }
    default:
        return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CPhysicInstance::OnHit(const SPropHit& p_rHit)
{
    Network::SHitEvents& rSet = Network::GetHitEvents();
    if (rSet.m_pWorld == nullptr || !Network::AreHitEventsRegistered())
    {
        // Nothing to carry the hit: this machine is all there is.
        ApplyHit(p_rHit, true);
        return;
    }
    // Fresh hits and delivered ones both pass here, since OnPhysicHit calls OnHit too. The result
    // of SendPhysicHit tells whether the hit is applied now or left to the event.
    if (!Network::SendPhysicHit(static_cast<int32_t>(CVantorInstance::GetIndex()), p_rHit.ToRecord()))
        return; // the event's delivery comes back here
    ApplyHit(p_rHit, true);
}

void* CPhysicInstance::OnPhysicHit(const SPhysicHitRecord& p_rRecord)
{
    SPropHit Hit;
    // The record is checked here before any of it reaches the prop. The return value is this prop
    // for an accepted record and null for a refused one.
    if (!Hit.FromRecord(p_rRecord))
    {
        LevelObjectReport("Coup refuse sur l'objet physique %x : valeurs invalides", m_nId);
        return nullptr;
    }
    OnHit(Hit);
    return this;
}

void CPhysicInstance::ApplyHit(const SPropHit& p_rHit, bool p_bDelivered)
{
    const Network::CNetworkContext& rContext = Network::GetContext();
    // Pushing changes body velocities, so it is done where the props are simulated: on the client
    // peer, or on a machine without a peer id.
    const bool bPush = rContext.m_nLocalPeerId == Network::kPeerNone || rContext.m_nLocalPeerId == Network::kPeerClient;
    const bool bDamage = LevelObjectsDecideHere() || p_bDelivered;
    switch (GetKind())
    {
    case kPhysicalPropKind:
        // An ordinary prop takes either damage or a push: a destructible one stays put until it
        // breaks, any other just moves.
        if (m_bDestructible && bDamage)
            TakeDamage(p_rHit);
        else if (bPush)
            Push(p_rHit);
        break;
    case 59:
        // Here a hit does both. The push comes first because the damage may break the prop and
        // change the active body, and the push is meant for the body that was hit.
        if (bPush)
            Push(p_rHit);
        if (m_bDestructible && bDamage)
            TakeDamage(p_rHit);
        break;
    case kSwitchDestructibleKind:
        if (bPush)
            Push(p_rHit);
        // This kind takes damage without having to be marked destructible.
        if (bDamage)
            TakeDamage(p_rHit);
        break;
    default:
        break;
    }
}

void CPhysicInstance::Push(const SPropHit& p_rHit)
{
    // Written so that a NaN force fails the test as well as a zero or negative one.
    if (!(p_rHit.m_fForce > 0.0f) || m_pActiveBody == nullptr || m_pActiveBody->GetBodyCount() == 0)
        return;
    const float fForce = p_rHit.m_fForce;
    const float d = Distance(p_rHit.m_vPoint, m_vPosition);
    SVector3 p;
    m_pActiveBody->GetBodyPosition(0, p);
    // The push runs level, from the hit point towards part 0, whatever the height difference. A
    // hit straight above or below leaves it at zero, and the prop is then just thrown upwards.
    SVector3 h = {p.x - p_rHit.m_vPoint.x, 0.0f, p.z - p_rHit.m_vPoint.z};
    const float fLength = std::sqrt(h.x * h.x + h.z * h.z);
    if (fLength > 0.0f)
        h = {h.x / fLength, 0.0f, h.z / fLength};
    const float e = Distance(p_rHit.m_vPoint, p);
    // Compares the hit's distance to the part (e) with its distance to the instance (d): equal
    // distances give 0, half the distance gives 0.5. With a force of 10 the lift is 3 for a t of 0
    // and 23 for a t of 0.5.
    const float t = d > 0.0f ? std::max(0.0f, 1.0f - e / d) : 0.0f;
    m_pActiveBody->SetLinearVelocity(0, {h.x * fForce, (t * 4.0f + 0.3f) * fForce, h.z * fForce});
    // A random spin between -6.28 and 6.28 on each axis.
    auto Spin = [] { return (RandomUnit() * 2.0f - 1.0f) * 6.28f; };
    m_pActiveBody->SetAngularVelocity(0, {Spin(), Spin(), Spin()});
    // The body may be asleep, so it is woken for the new velocities to show.
    m_pActiveBody->Activate(0);
}

void CPhysicInstance::TakeDamage(const SPropHit& p_rHit)
{
    if (m_bBroken)
        return;
    m_fHealth -= p_rHit.m_fDamage;
    // Health of exactly 0 still holds here: 1 point of health survives a damage of 1.
    // TakeDamageMessage is stricter and breaks the prop at 0.
    if (m_fHealth < 0.0f)
    {
        // The deciding machine sends the explosion; the others leave without a flash and wait for
        // the event. The point is sent relative to the instance because Explode adds it to the
        // position of part 0.
        if (LevelObjectsDecideHere())
            FireExplode(5.0f, {p_rHit.m_vPoint.x - m_vPosition.x, p_rHit.m_vPoint.y - m_vPosition.y,
                               p_rHit.m_vPoint.z - m_vPosition.z},
                        1.0f);
        return;
    }
    // Time left and duration start equal, so the flash begins at full strength and Update fades
    // it.
    m_fFlashDuration = m_fFlashTime = 0.3f;
    std::copy(p_rHit.m_afFlash, p_rHit.m_afFlash + 4, m_afFlashColour);
    m_fFlashParam = 0.3f;
}

void CPhysicInstance::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    if (p_nType != e_InstMsgHit)
        return;
    // Health from these messages is kept by the deciding machine alone, so that two machines do
    // not both break the prop.
    if (!LevelObjectsDecideHere())
    {
        if (Network::IsNetworkTraceOn())
            LogPrint("Physical prop %x: a damage message left to the host\n", m_nId);
        return;
    }
    SNetMsgDamage Damage;
    // A payload that cannot be read or a damage that is not finite is dropped; NaN would stick in
    // the health and no comparison would ever break the prop.
    if (!ReadInstancePayload(Damage, p_pData, p_nSize) || !std::isfinite(Damage.m_fDamage))
        return;
    TakeDamageMessage(Damage);
}

void CPhysicInstance::TakeDamageMessage(const SNetMsgDamage& p_rDamage)
{
    // A prop in pieces explodes no second time: it would drop its pickup
    // and play its explosion again.
    if (m_bBroken)
        return;
    // A critical hit counts three times: 10 points of health and a critical damage of 4 leave -2,
    // and the prop breaks.
    m_fHealth -= p_rDamage.m_bCritical ? 3.0f * p_rDamage.m_fDamage : p_rDamage.m_fDamage;
    if (Network::IsNetworkTraceOn())
        LogPrint("Physical prop %x takes damage %.2f (type %d) from %x: health %.2f\n", m_nId,
                 double(p_rDamage.m_fDamage), int(p_rDamage.m_nDamageType), unsigned(p_rDamage.m_nAttackerId),
                 double(m_fHealth));
    // The model's properties choose the sound, property 0 before property 1, with one of three
    // variants at random. A model with neither stays silent.
    int32_t nSound = -1;
    if (HasModelProperty(0))
        nSound = kPropHitSoundWood + RandomInt(3);
    else if (HasModelProperty(1))
        nSound = kPropHitSoundMetal + RandomInt(3);
    if (nSound >= 0)
        SendSound(nSound, 1.0f, 400);
    if (m_fHealth <= 0.0f)
    {
        FireExplode(10.0f, {0, 0, 0}, 1.0f);
        return;
    }
    if (m_AnimLayers.GetPlayer() != nullptr && m_AnimLayers.IsAnimationValid(m_nHitAnim))
        m_AnimLayers.PlayOnce(m_nHitAnim, 1.0f, 0, -1, 1.0f);
    // Each hit the prop survives moves on to the next animation, and the counter rises even when
    // there is none to play. Save stores it, and Restore goes back one to find the animation last
    // shown.
    ++m_nHitAnim;
}

void CPhysicInstance::FireExplode(float p_fForce, const SVector3& p_rPoint, float p_fValue)
{
    if (!LevelObjectsDecideHere())
        return;
    // The fields are filled before Fire, since they are what the event carries to the other
    // machines and what its OnTrigger hands to Explode.
    m_ExplodeEvent.m_fForce = p_fForce;
    m_ExplodeEvent.m_vPoint = p_rPoint;
    m_ExplodeEvent.m_fValue = p_fValue;
    if (m_ExplodeEvent.GetIndex() == -1)
        Explode(p_fForce, p_rPoint, p_fValue); // no slot in the table: explode here alone
    else
        m_ExplodeEvent.Fire(Network::kAllPeers);
}

void CPhysicInstance::FireReset()
{
    if (!LevelObjectsDecideHere())
        return;
    // As in FireExplode, an event without a slot cannot travel, so the prop is put back on this
    // machine alone.
    if (m_ResetEvent.GetIndex() == -1)
        Reset();
    else
        m_ResetEvent.Fire(Network::kAllPeers);
}

void CPhysicInstance::GetExplosionImpulse(SVector3* p_pLinear, SVector3* p_pAngular, const SVector3& p_rOrigin,
                                          const SVector3& p_rPiece, float p_fForce)
{
    *p_pLinear = {(p_rPiece.x - p_rOrigin.x) * p_fForce, (p_rPiece.y - p_rOrigin.y) * p_fForce,
                  (p_rPiece.z - p_rOrigin.z) * p_fForce};
    // The spin has a random direction and the force as its size; a zero vector is left as it is,
    // which avoids a division by zero. The linear part grows with the distance: a piece 20 units
    // from the origin at force 5 gets a speed of 100.
    SVector3 a = {RandomSignedUnit(), RandomSignedUnit(), RandomSignedUnit()};
    const float fLength = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (fLength > 0.0f)
        a = {a.x / fLength, a.y / fLength, a.z / fLength};
    *p_pAngular = {a.x * p_fForce, a.y * p_fForce, a.z * p_fForce};
}

void CPhysicInstance::Explode(float p_fForce, const SVector3& p_rPoint, float)
{
    int32_t nSound = -1;
    if (HasModelProperty(0))
        nSound = kPropExplosionSoundWood;
    else if (HasModelProperty(1))
        nSound = kPropExplosionSoundMetal;
    // The pickup appears at the instance's position, and -1 means that the prop drops nothing.
    if (m_nDropType != -1)
    {
        const SPropServices& s = GetPropServices();
        if (s.m_fnPlaceDropOfType)
            s.m_fnPlaceDropOfType(m_nDropType, m_vPosition);
    }
    if (GetPropServices().m_fnTutorialActionDone)
        GetPropServices().m_fnTutorialActionDone(2);
    // This must come before the impulses: it makes the pieces the active body, and the code below
    // works on that.
    SetBroken(true);
    LogPrint("Physical prop %x explodes (force %g)", m_nId, double(p_fForce));
    // Without a body that could fly apart the prop just leaves its world cell.
    if (m_pActiveBody == nullptr || (m_pBrokenBody == nullptr && !m_bHideBroken))
    {
        RemoveFromWorldCell();
        return;
    }
    const float fClock = GameTime();
    // The time is shared, so within the gap only the first prop to break is heard.
    if (nSound >= 0 && fClock > s_fLastExplosionSound + kPropExplosionSoundGap)
    {
        s_fLastExplosionSound = fClock;
        SGameSoundRequest Sound;
        Sound.m_nSoundId = nSound;
        Sound.m_nOwnerId = m_nId;
        Sound.m_fReferenceDistance = 500.0f;
        Sound.m_fRolloff = 2.0f;
        if (GetLevelObjectServices().m_fnPlaySound)
            GetLevelObjectServices().m_fnPlaySound(Sound);
    }
    // The pieces go to where the intact object is now, since they have been lying where they were
    // created. Their velocities need no clearing because the loop below sets them all.
    PlacePieces(false);
    SVector3 vOrigin = m_vPosition;
    if (m_pActiveBody->GetBodyCount() > 0)
        m_pActiveBody->GetBodyPosition(0, vOrigin);
    // The blast starts at part 0 shifted by the event's point, so a zero point throws the other
    // parts away from part 0.
    vOrigin = {vOrigin.x + p_rPoint.x, vOrigin.y + p_rPoint.y, vOrigin.z + p_rPoint.z};
    for (int32_t i = 0; i < m_pActiveBody->GetBodyCount(); ++i)
    {
        SVector3 vPiece, vLinear, vAngular;
        m_pActiveBody->GetBodyPosition(i, vPiece);
        GetExplosionImpulse(&vLinear, &vAngular, vOrigin, vPiece, p_fForce);
        m_pActiveBody->SetLinearVelocity(i, vLinear);
        m_pActiveBody->SetAngularVelocity(i, vAngular);
        m_pActiveBody->Activate(i);
    }
    // Tells the script that the prop is broken; -1 means that no variable was named.
    if (m_nScriptVariable != -1)
        ZunScript::SetVariable(m_nScriptVariable, 1);
}

void CPhysicInstance::Reset()
{
    // This comes first so that the intact body is active again before PlacePieces stops the
    // bodies.
    SetBroken(false);
    // Put back whole: a reset prop takes its hits again from full health.
    m_fHealth = m_fMaxHealth;
    m_nHitAnim = 0;
    // A prop without bodies was taken out of its world cell by Explode and has to be put back; one
    // with bodies stayed in it.
    if (m_pBrokenBody != nullptr && m_pActiveBody != nullptr)
        PlacePieces(true);
    else
        AddToWorldCell(nullptr);
}

void CPhysicInstance::PlacePieces(bool p_bStop)
{
    // When one body serves as both there is nothing to move: the pieces are already where the
    // object is.
    if (m_pBrokenBody != nullptr && m_pBrokenBody != m_pIntactBody && m_pBrokenDesc != nullptr)
    {
        // Each piece at the intact object's transform combined with its rest
        // transform in the model.
        SVector3 vAt = m_vPosition;
        float afRows[9];
        std::memcpy(afRows, m_aafRotation, sizeof(afRows));
        // For a dynamic prop the body is asked directly, as the instance's copy dates from the
        // last Update. One that does not move keeps its place in the instance.
        if (m_bDynamic && m_pIntactBody != nullptr && m_pIntactBody->GetBodyCount() > 0)
        {
            m_pIntactBody->GetBodyPosition(0, vAt);
            m_pIntactBody->GetBodyRotation(0, afRows);
        }
        // A copy is needed because PiecesFrameRows must not read and write the same array.
        float afIntact[9];
        std::memcpy(afIntact, afRows, sizeof(afIntact));
        PiecesFrameRows(afIntact, afRows);
        const int32_t nPieces = std::min(m_pBrokenBody->GetBodyCount(), m_pBrokenDesc->GetBodyCount());
        for (int32_t i = 0; i < nPieces; ++i)
        {
            const SMatrix34& r = m_pBrokenDesc->m_aBodies[size_t(i)].m_Reference;
            // Column k of the reference is the piece's axis k in the model;
            // the model's axes in the world are the rows.
            float afPiece[9];
            // Turns each axis of the piece from the model's frame into the world: its three
            // components weigh the three model axes in afRows. With identity rows the piece simply
            // keeps its rest rotation.
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j)
                    afPiece[3 * k + j] = r.m_af[0][k] * afRows[j] + r.m_af[1][k] * afRows[3 + j] +
                                         r.m_af[2][k] * afRows[6 + j];
            const float t[3] = {r.m_af[0][3], r.m_af[1][3], r.m_af[2][3]};
            // The rest offset is turned in the same way and added to the object's place: with
            // identity rows, an offset of (0, 50, 0) and the object at (100, 0, 0), the piece goes
            // to (100, 50, 0).
            const SVector3 vPiece = {vAt.x + t[0] * afRows[0] + t[1] * afRows[3] + t[2] * afRows[6],
                                     vAt.y + t[0] * afRows[1] + t[1] * afRows[4] + t[2] * afRows[7],
                                     vAt.z + t[0] * afRows[2] + t[1] * afRows[5] + t[2] * afRows[8]};
            m_pBrokenBody->SetBodyPosition(i, vPiece);
            m_pBrokenBody->SetBodyRotation(i, afPiece);
        }
    }
    if (!p_bStop)
        return;
    // Both bodies are stopped, so no speed from before the reset carries over. When they are the
    // same body it is cleared twice, to no other effect.
    for (CPhysicsMeshData* pBody : {m_pBrokenBody, m_pActiveBody})
        if (pBody != nullptr)
            for (int32_t i = 0; i < pBody->GetBodyCount(); ++i)
            {
                pBody->SetLinearVelocity(i, {0, 0, 0});
                pBody->SetAngularVelocity(i, {0, 0, 0});
            }
}

void CPhysicInstance::SetBroken(bool p_bBroken)
{
    CPhysicsMeshData* pLeave = p_bBroken ? m_pIntactBody : m_pBrokenBody;
    CPhysicsMeshData* pEnter = p_bBroken ? m_pBrokenBody : m_pIntactBody;
    // A shared body must not be switched off, since it is also the one coming into play.
    if (pLeave != nullptr && pLeave != pEnter)
    {
        pLeave->SetModeAll(SarvelEngine::e_PhysicsModeCollides, false);
        pLeave->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, false);
    }
    if (pEnter != nullptr)
    {
        pEnter->SetModeAll(SarvelEngine::e_PhysicsModeCollides, true);
        // Pieces are always free to move, even those of a prop that stood fixed; an intact prop
        // gets its own setting back. If there is no body to enter, the active one stays as it is.
        pEnter->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, p_bBroken || m_bDynamic);
        m_pActiveBody = pEnter;
    }
    // Starts the countdown in Update. Putting the prop back need not clear it, because it counts
    // only while the prop is broken and each break sets it anew.
    if (p_bBroken)
        m_fFreezeTimer = kPropPiecesFreezeTime;
    // With a pieces model, the shown model switches: the pieces while broken,
    // the intact model (a level model draws by itself) once put back.
    if (m_pPiecesModel != nullptr && g_pSarvelInstanceGameManager != nullptr)
    {
        // For a level model m_pIntactModel is null, so putting the prop back unties the pieces
        // model and shows no other in its place.
        CSarvelInstanceGame* pShown = p_bBroken ? m_pPiecesModel : m_pIntactModel;
        CSarvelInstanceGame* pPrevious = g_pSarvelInstanceGameManager->Get(m_nId);
        if (pPrevious != pShown)
        {
            g_pSarvelInstanceGameManager->SetInstance(m_nId, pShown);
            if (pShown != nullptr)
            {
                // The new model takes over the instance's place before it is drawn, and then the
                // running animation, so the switch does not restart it.
                g_pSarvelInstanceGameManager->SyncFromWorldInstance(m_nId);
                if (pPrevious != nullptr)
                    HandOverAnimation(*pPrevious, *pShown);
            }
        }
    }
    // Pieces told to stay hidden are faded out (the intact model serves as
    // the pieces without a pieces model); put back, the prop shows again.
    if (m_bHideBroken || !p_bBroken)
        SetTargetFade(p_bBroken ? 1.0f : 0.0f, true);
    m_bBroken = p_bBroken;
    // The active body may now have another number of parts, so sending starts again at part 0.
    m_nSendCursor = 0;
    // Breaking puts out what the prop carried (a lantern's light).
    if (p_bBroken)
        m_LightManager.SwitchOff();
}

void HandOverAnimation(const CSarvelInstance& p_rFrom, CSarvelInstance& p_rTo)
{
    const SarvelEngine::CSarvelAnimPlayer* pFrom = p_rFrom.GetAnimPlayer();
    if (pFrom == nullptr)
        return;
    // A model that never played has no player yet: it gets one to carry on.
    p_rTo.CreateAnimPlayer();
    SarvelEngine::CSarvelAnimPlayer* pTo = p_rTo.GetAnimPlayer();
    if (pTo == nullptr)
        return;
    // The models may have different numbers of layers; the layers that only one of them has are
    // left alone.
    const int32_t nLayers = std::min(pFrom->GetLayerCount(), pTo->GetLayerCount());
    for (int32_t nLayer = 0; nLayer < nLayers; ++nLayer)
    {
        const SarvelEngine::SAnimQueueEntry* pEntry = pFrom->GetLayerEntry(nLayer);
        // The layer is emptied before the test below, so that a layer idle on the old model is
        // idle on the new one too.
        pTo->ResetLayer(nLayer);
        if (pEntry == nullptr || pEntry->m_nAnim < 0)
            continue;
        if (pEntry->m_bLoop)
            pTo->PlayLooped(pEntry->m_nAnim, pEntry->m_fSpeed, nLayer, pEntry->m_nSubsetNode, pEntry->m_fWeight);
        else
            pTo->PlayOnce(pEntry->m_nAnim, pEntry->m_fSpeed, nLayer, pEntry->m_nSubsetNode, pEntry->m_fWeight);
        // Weight, phase and fade times follow the play call, so the clip goes on from where the
        // old model was and not from its start.
        pTo->SetLayerWeight(pFrom->GetLayerWeight(nLayer), nLayer);
        pTo->SetLayerPhase(pFrom->GetLayerPhase(nLayer), nLayer);
        if (const SarvelEngine::SAnimLayer* pLayer = pFrom->GetLayer(nLayer))
            pTo->SetLayerFadeTimes(nLayer, pLayer->m_fFadeIn, pLayer->m_fFadeOut);
    }
    // Cross-fades in progress carry on from where they were (a skeleton of
    // another size cannot take them: the new model starts without a fade).
    for (int32_t nLayer = -1; nLayer < nLayers; ++nLayer)
    {
        // Index -1 is the blend of the player as a whole and 0 and up are those of the layers,
        // which is why the loop starts at -1 and there are two ways to cancel.
        if (const SarvelEngine::SAnimBlendRecord* pBlend = pFrom->GetBlendState(nLayer))
            pTo->SetBlendState(nLayer, *pBlend);
        else if (nLayer == -1)
            pTo->CancelBlend();
        else
            pTo->CancelLayerBlend(nLayer);
    }
}

void CPhysicInstance::UpdateLights()
{
    // Asked again at each update, so a light switched on after the break does not stay on.
    if (m_bBroken)
        m_LightManager.SwitchOff();
    else
        CInstance_Game::UpdateLights();
}

void CPhysicInstance::Teleport(int32_t p_nPart, const SVector3& p_rPosition)
{
    m_nFlags |= kGameFlagStayOnRestart | kGameFlagCollisionsOff;
    // Both modes are remembered and switched off for the move, then given back, so a prop that was
    // fixed does not come out of it dynamic.
    const bool bGravity = m_pActiveBody != nullptr && m_pActiveBody->HasMode(SarvelEngine::e_PhysicsModeGravity);
    const bool bDynamic = m_pActiveBody != nullptr && m_pActiveBody->HasMode(SarvelEngine::e_PhysicsModeDynamic);
    if (m_pActiveBody != nullptr)
    {
        m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeGravity, false);
        m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, false);
    }
    m_vPosition = p_rPosition;
    // Only the named part moves. While the prop is whole and dynamic, Update takes the position
    // back from part 0, so moving another part does not move the prop for long.
    if (m_pActiveBody != nullptr && p_nPart >= 0 && p_nPart < m_pActiveBody->GetBodyCount())
        m_pActiveBody->SetBodyPosition(p_nPart, p_rPosition);
    // A prop that had left its world cell is placed in one again, so teleporting also brings it
    // back into the level.
    if (m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    else
        AddToWorldCell(nullptr);
    if (m_pActiveBody != nullptr)
    {
        m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeGravity, bGravity);
        m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, bDynamic);
    }
}

void CPhysicInstance::SetRotation(const float p_afRotation[9])
{
    // Nine floats are read, three axis rows. Part 0 is turned as well, because Update would
    // otherwise put the body's old rotation back.
    std::memcpy(m_aafRotation, p_afRotation, sizeof(m_aafRotation));
    if (m_pActiveBody != nullptr && m_pActiveBody->GetBodyCount() > 0)
        m_pActiveBody->SetBodyRotation(0, p_afRotation);
}

bool CPhysicInstance::HitAllInRadius(const SPropHit& p_rHit, float p_fRadius)
{
    bool bAny = false;
    const float fRadiusSq = p_fRadius * p_fRadius;
    for (CPhysicInstance* p = s_pFirstProp; p != nullptr;)
    {
        // The next prop is read before the hit, so the walk does not depend on what the hit does
        // to this one.
        CPhysicInstance* pNext = p->m_pNext;
        // Props outside a world cell are skipped, and one at exactly the radius is not hit. The
        // result says that a prop was in reach, not that the hit had an effect.
        if (p->m_nPlacementCell >= 0 && DistanceSq(p->m_vPosition, p_rHit.m_vPoint) < fRadiusSq)
        {
            p->OnHit(p_rHit);
            bAny = true;
        }
        p = pNext;
    }
    return bAny;
}

// ---------------------------------------------------------------------------
// Replication and saves

bool CPhysicInstance::HasDataToSend()
{
    // A broken prop is not sent: its pieces fly on each machine by themselves. A whole one is sent
    // while it moves, or once more after it was seen moving.
    return !m_bBroken && (m_bInView || !IsBodyAsleep());
}

void CPhysicInstance::WriteFields(Network::INetworkBufferOut& p_rStream, bool)
{
    SPropBodyUpdate u;
    u.m_bFull = true;
    u.m_bBroken = m_bBroken;
    const int32_t nParts = m_pActiveBody != nullptr ? m_pActiveBody->GetBodyCount() : 0;
    // The room left in the message, less 8 bytes kept for the fields ahead of the parts. With 200
    // bytes free and 52 for each part (13 floats), 3 parts fit; a negative remainder gives none.
    const int32_t nFree = static_cast<int32_t>(p_rStream.GetMaxMessageSize()) -
                          static_cast<int32_t>(p_rStream.GetMessageSize()) - 8;
    const int32_t nSend = std::clamp(nFree / static_cast<int32_t>(kPropPartRecordSize), 0, nParts);
    // The cursor may point past the end after a change of body, so it starts again at 0. The
    // maximum with 1 keeps the test meaningful for a body without parts.
    if (m_nSendCursor < 0 || m_nSendCursor >= std::max(nParts, 1))
        m_nSendCursor = 0;
    u.m_nFirst = nParts > 0 ? m_nSendCursor : 0;
    for (int32_t k = 0; k < nSend; ++k)
    {
        // Parts that do not fit wait for the next message: a body of 7 sent 3 at a time goes out
        // as 0 to 2, then 3 to 5, then 6, 0 and 1.
        const int32_t i = (u.m_nFirst + k) % nParts;
        SPropPartState s;
        float afRows[9];
        m_pActiveBody->GetBodyRotation(i, afRows);
        QuaternionFromRows(afRows, s.m_afQuaternion);
        m_pActiveBody->GetBodyPosition(i, s.m_vPosition);
        m_pActiveBody->GetLinearVelocity(i, s.m_vLinear);
        m_pActiveBody->GetAngularVelocity(i, s.m_vAngular);
        u.m_aParts.push_back(s);
    }
    if (nParts > 0)
        m_nSendCursor = (m_nSendCursor + nSend) % nParts;
    WritePropBodyUpdate(p_rStream, u);
    // What was seen has now been sent; UpdateVisual sets the flag again if the prop is still
    // moving in view.
    m_bInView = false;
}

bool CPhysicInstance::ReadFields(Network::INetworkBufferIn& p_rStream, float, bool p_bFirstUpdate)
{
    const int32_t nParts = m_pActiveBody != nullptr ? m_pActiveBody->GetBodyCount() : 0;
    SPropBodyUpdate u;
    const char* szReason = nullptr;
    // The update is checked against this machine's own part count, so the indices below are in
    // range. With no body the list is empty and the modulo is not reached.
    if (!ReadPropBodyUpdate(p_rStream, p_bFirstUpdate, nParts, &u, &szReason))
        return FailRead(szReason);
    // The message is read in full in either case, but a broken prop keeps its own flying pieces.
    if (!m_bBroken && m_pActiveBody != nullptr)
        for (size_t k = 0; k < u.m_aParts.size(); ++k)
        {
            const SPropPartState& s = u.m_aParts[k];
            const int32_t i = (u.m_nFirst + static_cast<int32_t>(k)) % nParts;
            m_pActiveBody->SetBodyPosition(i, s.m_vPosition);
            // The record holds the sender's body velocities as they are; the
            // setters take them in the game's scale.
            constexpr float fScale = 1.0f / SarvelEngine::kPhysicsVelocityScale;
            m_pActiveBody->SetLinearVelocity(i, {s.m_vLinear.x * fScale, s.m_vLinear.y * fScale, s.m_vLinear.z * fScale});
            m_pActiveBody->SetAngularVelocity(i,
                                              {s.m_vAngular.x * fScale, s.m_vAngular.y * fScale, s.m_vAngular.z * fScale});
            const float afConjugate[4] = {-s.m_afQuaternion[0], -s.m_afQuaternion[1], -s.m_afQuaternion[2],
                                          s.m_afQuaternion[3]};
            float afRows[9];
            RowsFromQuaternion(afConjugate, afRows);
            // The writer's quaternion is of the rows; the conjugate turns the
            // other way, so transpose back to the rows.
            const float afBack[9] = {afRows[0], afRows[3], afRows[6], afRows[1], afRows[4],
                                     afRows[7], afRows[2], afRows[5], afRows[8]};
            m_pActiveBody->SetBodyRotation(i, afBack);
        }
    // The flag counts in the first update alone, which brings a newcomer to the current state;
    // later changes arrive through the explode and reset events. SetBroken is used and not
    // Explode, so there is no sound, pickup or impulse.
    if (p_bFirstUpdate && u.m_bBroken != m_bBroken)
        SetBroken(u.m_bBroken);
    return true;
}

int32_t CPhysicInstance::Save(uint8_t* p_pData, uint32_t p_nSize)
{
    if (p_pData == nullptr || p_nSize < 8)
        return 0;
    // A machine that does not decide may have broken the prop through the event with health left.
    // Writing 0 makes Restore break it again.
    float fHealth = m_fHealth;
    if (m_bBroken && !LevelObjectsDecideHere())
        fHealth = 0.0f;
    // Eight bytes: the health at 0, the hit counter at 4 and two zero bytes, so that the saved
    // data does not hold leftovers. Restore reads the same offsets.
    std::memcpy(p_pData, &fHealth, 4);
    std::memcpy(p_pData + 4, &m_nHitAnim, 2);
    p_pData[6] = p_pData[7] = 0;
    return 8;
}

int32_t CPhysicInstance::Restore(const uint8_t* p_pData, uint32_t p_nSize)
{
    if (p_pData == nullptr || p_nSize < 8)
        return 0;
    float fHealth;
    int16_t nHitAnim;
    // Read into locals and checked first, so refused data changes nothing. A result of 0 means
    // refused, 8 is the number of bytes used.
    std::memcpy(&fHealth, p_pData, 4);
    std::memcpy(&nHitAnim, p_pData + 4, 2);
    if (!std::isfinite(fHealth) || nHitAnim < 0)
    {
        LevelObjectReport("Sauvegarde refusee pour l'objet physique %x", m_nId);
        return 0;
    }
    m_fHealth = fHealth;
    m_nHitAnim = nHitAnim;
    // The game clock may be set back by a load; a time far in the past keeps a later one from
    // holding back the next explosion sound.
    s_fLastExplosionSound = -100.0f;
    if (m_fHealth <= 0.0f)
    {
        // The prop is shown broken without exploding again, so no second pickup is dropped.
        SetBroken(true);
        return 8;
    }
    SetBroken(false);
    // A prop that does not move shows its damage by animation, so the pose has to be brought back
    // too. The very large speeds jump to an end of the clip at once: backwards to the start for an
    // untouched prop, forwards to the end of the last hit's clip.
    if (!m_bDynamic && m_AnimLayers.GetPlayer() != nullptr)
    {
        if (m_nHitAnim < 1)
            m_AnimLayers.PlayOnce(0, -999999.0f, 0, -1, 1.0f);
        else
        {
            // The counter is one ahead of the clip last played: 3 means animation 2. Hits beyond
            // the last clip raised it further, so it steps down to one that exists, at the lowest
            // 0.
            int32_t nAnim = m_nHitAnim - 1;
            while (nAnim > 0 && !m_AnimLayers.IsAnimationValid(nAnim))
                --nAnim;
            m_AnimLayers.PlayOnce(nAnim, 1000.0f, 0, -1, 1.0f);
        }
    }
    return 8;
}

Network::IHitWorld* GetPropHitWorld()
{
    // The object is static and holds no state of its own, so the pointer stays valid from one
    // level to the next.
    return &s_PropHitWorld;
}
