/*
 * Runs a bramble thicket from the first hit to the opened passage. CRonces receives hits on the
 * machine that decides, lowers its health and passes the result to its CRoncesVisibleInterface,
 * which hides parts, catches fire and steps flames, smoke, sinking bones and sound in
 * UpdateVisuals. Cutting and burning both end in Clear, which takes away the collision and the
 * path cost once. Init links each thicket into one global list, and fire spread, sound sharing and
 * the search functions walk that list, so they find a thicket only after its Init. Effects,
 * physics and path costs go through g_RoncesServices, whose entries are tested before each call.
 */
#include "game/objects/ronces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "game/objects/standing_model.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/tuto_action.h"
#include "platform/script_message.h"
#include "network/net_msg_damage.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/polygonal.h"
#include "render/engine/random.h"
#include "render/engine/shader_semantics.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"

namespace
{
CRonces* g_pRoncesList = nullptr;
SRoncesServices g_RoncesServices;
// The growth bones, last to first: E, D, C, B, A.
int32_t g_anRoncesBones[5] = {-1, -1, -1, -1, -1};
const char* const kRoncesBoneNames[5] = {"SK_Ronces_E", "SK_Ronces_D", "SK_Ronces_C", "SK_Ronces_B", "SK_Ronces_A"};
constexpr int32_t kPartThresholdSemantic = 7;

// A step of 0 while paused or without a clock freezes the burn timers, but StepBurning still runs
// and keeps the bones in their sunken pose.
float FrameStep()
{
    if (g_pGameClock == nullptr || AreGameObjectsPaused())
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

// Squared distance in all three axes: compare it with a squared radius.
float Distance2(const SVector3& a, const SVector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Costs add up: Init adds kRoncesPathCost and Clear adds the same amount negated, so the two calls
// must stay paired.
void AddPathCost(const SVector3& p_rAt, float p_fCost)
{
    if (g_RoncesServices.m_fnAddPathCost)
        g_RoncesServices.m_fnAddPathCost(p_rAt, kRoncesPathRadius, p_fCost);
}

// Before Init has made the interface there is no receiver, and the message is dropped.
void SendToInterface(CRonces& p_rThicket, uint16_t p_nType, const CNetworkEventData* p_pPayload)
{
    if (CRoncesVisibleInterface* p = p_rThicket.GetInterface())
        SendInstanceMessage(p->GetInstanceRef(), p_nType, p_pPayload);
}

float Uniform(float a, float b)
{
    return a + (b - a) * RandomUnit();
}
} // namespace

SRoncesServices& GetRoncesServices()
{
    return g_RoncesServices;
}

// ---- The visible interface ----

CRoncesVisibleInterface::CRoncesVisibleInterface(int32_t p_nOwnerId, CRonces* p_pOwner)
    : CNetworkVisibleInterface(p_nOwnerId, false, false, false, 0), m_pOwner(p_pOwner)
{
    m_fSpreadTimer = 2.0f + 2.0f * RandomUnit();
}

CRoncesVisibleInterface::~CRoncesVisibleInterface()
{
    StopFireSound();
    // The bone indices are shared by all thickets; resetting them makes the next SinkBones look
    // them up again in the model then loaded.
    for (int32_t& n : g_anRoncesBones)
        n = -1;
}

void CRoncesVisibleInterface::StopFireSound()
{
    if (m_nFireSound >= 0 && g_RoncesServices.m_fnStopLoop)
        g_RoncesServices.m_fnStopLoop(m_nFireSound, 0.4f);
    m_nFireSound = -1;
}

void CRoncesVisibleInterface::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    if (m_pOwner == nullptr)
        return;
    switch (p_nType)
    {
    case kRoncesMsgHealth:
    {
        SNetMsgFloat Health;
        // A health that is not finite would break the comparisons with part thresholds, so the
        // message is dropped before anything changes.
        if (!ReadInstancePayload(Health, p_pData, p_nSize) || !std::isfinite(Health.m_fValue))
            return;
        const float h = Health.m_fValue;
        m_pOwner->m_fHealth = h;
        // A critical hit can send several values at or below 0; Clear ignores the repeats through
        // m_bCleared.
        if (h <= 0.0f)
        {
            CTutoAction::SetActionDone(1);
            m_pOwner->Clear();
        }
        if (g_RoncesServices.m_fnCutFx)
        {
            const SVector3& p = m_pOwner->m_vPosition;
            // The cut effect comes down with the health: 200 units above the foot at health 4, 40
            // units at health 0.
            g_RoncesServices.m_fnCutFx({p.x, p.y + (h + 1.0f) * 40.0f, p.z});
        }
        m_pOwner->ShowPartsForHealth(h);
        return;
    }
    case kRoncesMsgIgnite:
        Ignite();
        return;
    case e_InstMsgSound:
    {
        SNetMsgSound Sound;
        if (!ReadInstancePayload(Sound, p_pData, p_nSize))
            return;
        const SLevelObjectServices& s = GetLevelObjectServices();
        if (s.m_fnPlaySound)
        {
            SGameSoundRequest r;
            r.m_nSoundId = Sound.m_nSoundId;
            r.m_nOwnerId = m_pOwner->m_nId;
            r.m_fVolume = Sound.m_fVolume;
            r.m_fReferenceDistance = 500.0f;
            r.m_fRolloff = 2.0f;
            s.m_fnPlaySound(r);
        }
        return;
    }
    default:
        return;
    }
}

void CRoncesVisibleInterface::Ignite()
{
    // m_bBurning stays set after burn-out, so a burnt thicket cannot catch fire again; only
    // Restore can reset it.
    if (m_bBurning)
        return;
    m_bBurning = true;
    if (m_pOwner != nullptr)
        LogPrint("Thicket %x catches fire\n", m_pOwner->m_nId);
    m_fBurnTime = 0.0f;
    m_fSmokeTimer = 0.2f;
    m_fFlameTimer = 0.0f;
    CTutoAction::SetActionDone(1);
    // Offset 0 gives the emitters their full duration; Restore passes the negated burn time
    // instead.
    FireBurst(0.0f);
}

void CRoncesVisibleInterface::FireBurst(float p_fOffset)
{
    if (m_pOwner == nullptr)
        return;
    // The first game value is a four-float vector: all of it is written.
    const float afZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SarvelEngine::SetInstanceSemanticValue(g_nFirstGameSemantic,
                                           static_cast<int32_t>(m_pOwner->m_nId & kVantorInstanceIndexMask), afZero);
    const SVector3& p = m_pOwner->m_vPosition;
    // Five emitters stand 50 units apart from the foot up, and the higher ones die sooner: n falls
    // from 5 to 1, so the base duration is at least 6 s at the bottom and 1.2 s at the top.
    for (int32_t c = 0; c < 5; ++c)
    {
        const int32_t n = 5 - c;
        const SVector3 vAt = {p.x + Uniform(-25.0f, 25.0f), p.y + 50.0f * float(c), p.z + Uniform(-25.0f, 25.0f)};
        const float g = (6.0f + RandomUnit()) * float(n) / 5.0f + p_fOffset;
        // An emitter with 1 s or less to live is left out. With an offset of -3, a thicket
        // restored 3 s into its fire, the top one would have 1.2 - 3 = -1.8 s and is skipped.
        if (g > 1.0f && g_RoncesServices.m_fnFireEmitter)
            g_RoncesServices.m_fnFireEmitter(vAt, 0.7f + 0.59999996f * RandomUnit(), g, 1.5f, RandomUnit());
    }
}

void CRoncesVisibleInterface::StepBurning(float p_fStep)
{
    // m_bBurnt ends the whole sequence: from the frame after burn-out nothing here runs, neither
    // timers nor effects.
    if (m_pOwner == nullptr || !m_bBurning || m_bBurnt)
        return;
    m_fBurnTime += p_fStep;
    const float b = m_fBurnTime;
    const float fRemaining = kRoncesBurnOut - b;
    const SVector3& p = m_pOwner->m_vPosition;

    // The fire spreads once, the frame the timer drops below 0.
    if (m_fSpreadTimer > 0.0f)
    {
        // This timer runs only while the thicket burns, and once it is below 0 the test above
        // keeps it from firing again.
        m_fSpreadTimer -= p_fStep;
        if (m_fSpreadTimer < 0.0f)
        {
            for (CRonces* pOther = CRonces::GetFirst(); pOther != nullptr; pOther = pOther->GetNext())
            {
                if (pOther == m_pOwner || Distance2(pOther->m_vPosition, p) >= kRoncesSpreadRadius * kRoncesSpreadRadius)
                    continue;
                CRoncesVisibleInterface* pInterface = pOther->GetInterface();
                // Thickets already burning, or burnt out, are passed over, so two neighbours do
                // not keep lighting each other.
                if (pInterface == nullptr || pInterface->m_bBurning)
                    continue;
                LogPrint("Thicket %x spreads its fire to thicket %x\n", m_pOwner->m_nId, pOther->m_nId);
                SendInstanceMessage(pInterface->GetInstanceRef(), kRoncesMsgIgnite, nullptr);
                ++m_nSpreadCount;
            }
        }
    }

    // Flame intensity is full for 3 s, then falls in a straight line towards 0 at 8.5 s: at 5.75 s
    // it is (8.5 - 5.75) / 5.5 = 0.5.
    const float f = b <= 3.0f ? 1.0f : (b <= 8.5f ? (8.5f - b) / 5.5f : 0.0f);
    m_fFlameTimer -= p_fStep;
    if (m_fFlameTimer <= 0.0f && fRemaining > -2.0f)
    {
        // Adding the interval instead of setting it carries the overshoot of a long frame into the
        // next one, so the average rate holds at ten flames a second.
        m_fFlameTimer += 0.1f;
        if (g_RoncesServices.m_fnFlame)
            g_RoncesServices.m_fnFlame(p, f);
    }

    // With kRoncesBurnOut at 7.5 this is reached 6.5 s after ignition. The passage opens and the
    // parts are hidden as for health 0; the health itself is left alone, so code asking whether a
    // thicket still stands must test m_bBurnt too.
    if (fRemaining <= 1.0f)
    {
        m_bBurnt = true;
        m_pOwner->Clear();
        m_pOwner->ShowPartsForHealth(0.0f);
    }

    m_pOwner->SinkBones(fRemaining);

    // The model darkens over the first 2 s: at 0.5 s d is 0.25 and the colour 0.75. At d = 1, and
    // after 4 s when d is set to 0, nothing is written, so the last dark colour stays.
    float d = std::min(1.0f, b / 2.0f);
    if ((b - 2.0f) / 2.0f > 1.0f)
        d = 0.0f;
    if (d > 0.0f && d < 1.0f)
        if (CSarvelInstanceGame* pModel = m_pOwner->GetRenderModel())
            for (float& c : pModel->m_afColour)
                c = 1.0f - d;

    m_fSmokeTimer -= p_fStep;
    if (m_fSmokeTimer <= 0.0f)
    {
        m_fSmokeTimer = 0.1f;
        // The smoke sinks with the thicket in five levels: at 0.5 s w is capped at 5, which puts
        // it 150 units above the foot; at 5 s, with 2.5 s remaining, w is 3 and the height 50.
        const int32_t w = std::min(5, static_cast<int32_t>(fRemaining + 1.0f));
        if (w >= 1 && g_RoncesServices.m_fnSmoke)
            g_RoncesServices.m_fnSmoke({p.x, p.y + float(w) / 5.0f * 250.0f - 100.0f, p.z});
    }
}

// Holds at most one burn loop per area: a burning thicket starts its own only when no other within
// kRoncesSoundRadius has one. When that one stops, a neighbour still burning takes over on a later
// frame.
void CRoncesVisibleInterface::StepSound()
{
    if (m_pOwner == nullptr)
        return;
    if (!m_bBurning || m_bBurnt)
    {
        StopFireSound();
        return;
    }
    if (m_nFireSound >= 0)
    {
        // A loop that has ended by itself gives up its handle, so the next frame may start a new
        // one.
        if (g_RoncesServices.m_fnLoopPlaying && !g_RoncesServices.m_fnLoopPlaying(m_nFireSound))
            m_nFireSound = -1;
        return;
    }
    if (IsRoncesSoundNear(m_pOwner->m_vPosition, kRoncesSoundRadius))
        return;
    // Without a sound backend the sound counts as playing (one per area).
    m_nFireSound = g_RoncesServices.m_fnStartLoop ? g_RoncesServices.m_fnStartLoop(*m_pOwner, kRoncesFireSound, 0.5f)
                                                  : 0;
}

void CRoncesVisibleInterface::UpdateVisuals()
{
    // Burning is stepped before sound, so the loop is stopped in the same frame the thicket burns
    // out.
    StepBurning(FrameStep());
    StepSound();
}

// ---- The thicket ----

CRonces::CRonces() : CInstance_Game(false) {}

CRonces::~CRonces()
{
    // The thickets go with their level: the list goes with the first.
    g_pRoncesList = nullptr;
}

CRonces* CRonces::GetFirst()
{
    return g_pRoncesList;
}

CRoncesVisibleInterface* CRonces::GetInterface() const
{
    return dynamic_cast<CRoncesVisibleInterface*>(m_pVisibleInterface.get());
}

void CRonces::Init()
{
    CInstance_Game::Init();
    // AsRonces recognises a thicket by the category and kind packed here.
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kRoncesKind);
    m_fHealth = kRoncesHealth;
    // Puts the thicket at the head of the list; the order of any walk is therefore the reverse of
    // the Init order.
    m_pNextRonces = g_pRoncesList;
    g_pRoncesList = this;
    // The interface takes the instance id at construction, so m_nId must be set before Init.
    m_pVisibleInterface = std::make_unique<CRoncesVisibleInterface>(static_cast<int32_t>(m_nId), this);
    AddPathCost(m_vPosition, kRoncesPathCost);
}

void CRonces::Restart()
{
    CInstance_Game::Restart();
    m_nFlags |= kGameFlagCollisionsOff;
}

bool CRonces::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != 470)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    // The base class handles the message first, and the flag is then set on whatever render model
    // exists afterwards.
    const bool bResult = CInstance_Game::OnScriptMessage(p_rMessage);
    if (CSarvelInstanceGame* pModel = GetRenderModel())
        pModel->m_nFlags |= kGameFlagCollisionsOff;
    return bResult;
}

void CRonces::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    // Only the deciding machine turns hits into results; the others learn them through the
    // interface messages.
    if (p_nType != e_InstMsgHit || !LevelObjectsDecideHere())
        return;
    SNetMsgDamage Damage;
    if (!ReadInstancePayload(Damage, p_pData, p_nSize))
        return;
    const int32_t nType = Damage.m_nDamageType;
    if (nType == 3 || nType == 12 || nType == 13 || nType == 14)
    {
        // A critical hit counts as three cuts, each sent as its own health message, so every step
        // gets its effect. From 5, one critical leaves 2 and a second leaves -1. The damage amount
        // in the message is not used.
        const int32_t nCuts = Damage.m_bCritical ? 3 : 1;
        for (int32_t i = 0; i < nCuts; ++i)
        {
            m_fHealth -= 1.0f;
            SNetMsgFloat Health;
            Health.m_fValue = m_fHealth;
            SendToInterface(*this, kRoncesMsgHealth, &Health);
        }
        SNetMsgSound Sound;
        Sound.m_nSoundId = kRoncesCutSound;
        SendToInterface(*this, e_InstMsgSound, &Sound);
    }
    // Tested apart from the cuts: a blade hit with m_bFlag2 set both cuts and ignites.
    if (nType == kRoncesFireDamageType || Damage.m_bFlag2)
        SendToInterface(*this, kRoncesMsgIgnite, nullptr);
}

// True from just over 1 s after ignition until burn-out; a null thicket, or one without an
// interface, is not burning.
bool CRonces::IsBurning(const CRonces* p_pThicket)
{
    const CRoncesVisibleInterface* p = p_pThicket != nullptr ? p_pThicket->GetInterface() : nullptr;
    return p != nullptr && p->m_bBurning && !p->m_bBurnt && p->m_fBurnTime > 1.0f;
}

void CRonces::ShowPartsForHealth(float p_fHealth)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr || pModel->GetModel() < 0)
        return;
    const int32_t nCount = SarvelEngine::GetPolygonalPartCount(pModel->GetModel());
    for (int32_t i = 0; i < nCount; ++i)
    {
        const int32_t nMaterial = SarvelEngine::GetPolygonalPartMaterial(pModel->GetModel(), i);
        const auto* pValue = static_cast<const float*>(SarvelEngine::GetMaterialSemanticValue(kPartThresholdSemantic, nMaterial));
        // The flag is written both ways, so a higher health shows parts again, as Restore needs. A
        // part with threshold 3 is visible at health 3 and hidden at 2; a part without the value
        // is left alone.
        if (pValue != nullptr)
            pModel->SetNodeFlag(i, 1, p_fHealth < *pValue);
    }
}

void CRonces::Clear()
{
    CRoncesVisibleInterface* p = GetInterface();
    // m_bCleared guards the path cost: a second pass, for instance cut down while burning and then
    // burnt out, would subtract it twice.
    if (p == nullptr || p->m_bCleared)
        return;
    p->m_bCleared = true;
    SetRoncesSolid(*this, false);
    AddPathCost(m_vPosition, -kRoncesPathCost);
}

void CRonces::UpdateVisual(uint32_t p_nFlags)
{
    UpdateStandingModel(*this, p_nFlags);
}

void CRonces::SinkBones(float p_fRemaining)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
        return;
    // The lookup is done once for all thickets, and the first entry alone tells whether it has
    // been made.
    if (g_anRoncesBones[0] < 0)
        for (int32_t i = 0; i < 5; ++i)
            g_anRoncesBones[i] = GetBoneIndex(kRoncesBoneNames[i]);
    // The scale and drop below are computed from the total time, not from the last frame, so they
    // must start from a freshly evaluated pose or they would pile up.
    UpdateVisual(kVisualEvaluatePose);
    for (int32_t i = 0; i < 5; ++i)
    {
        // o is the time since this bone began to sink. A, at index 4, starts with 6 s remaining
        // (1.5 s into the fire) and E, at index 0, with 2 s remaining.
        const float o = float(i) + 2.0f - p_fRemaining;
        if (o < 0.0f || g_anRoncesBones[i] < 0)
            continue;
        // The bone shrinks to nothing in 2 s while its drop grows with the square of the time: at
        // o = 0.5 the scale is 0.75 and the drop 100 units, at o = 1 they are 0.5 and 400.
        const float u = std::max(0.0f, 1.0f - 0.5f * o);
        SMatrix34 m = GetBoneMatrix(g_anRoncesBones[i]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.m_af[r][c] *= u;
        m.m_af[1][3] -= 400.0f * o * o;
        TransformBoneHierarchy(g_anRoncesBones[i], m);
    }
}

int32_t CRonces::Save(uint8_t* p_pData, uint32_t p_nSize)
{
    if (p_pData == nullptr || p_nSize < static_cast<uint32_t>(kRoncesSaveSize))
        return 0;
    const CRoncesVisibleInterface* p = GetInterface();
    // Record layout: health at byte 0, burning at 4, burnt at 5, burn time at 8, spread timer at
    // 12. Bytes 6 and 7 are unused and zeroed here. Restore reads the same offsets, so change both
    // together.
    std::memset(p_pData, 0, kRoncesSaveSize);
    std::memcpy(p_pData, &m_fHealth, 4);
    p_pData[4] = p != nullptr && p->m_bBurning ? 1 : 0;
    p_pData[5] = p != nullptr && p->m_bBurnt ? 1 : 0;
    const float fBurn = p != nullptr ? p->m_fBurnTime : 0.0f;
    const float fSpread = p != nullptr ? p->m_fSpreadTimer : 0.0f;
    std::memcpy(p_pData + 8, &fBurn, 4);
    std::memcpy(p_pData + 12, &fSpread, 4);
    return kRoncesSaveSize;
}

int32_t CRonces::Restore(const uint8_t* p_pData, uint32_t p_nSize)
{
    CRoncesVisibleInterface* p = GetInterface();
    if (p_pData == nullptr || p_nSize < static_cast<uint32_t>(kRoncesSaveSize) || p == nullptr)
        return 0;
    // Everything is read into locals and checked first, so a refused record leaves the thicket
    // unchanged.
    float fHealth = 0.0f, fBurn = 0.0f, fSpread = 0.0f;
    std::memcpy(&fHealth, p_pData, 4);
    std::memcpy(&fBurn, p_pData + 8, 4);
    std::memcpy(&fSpread, p_pData + 12, 4);
    // A record with values that are not numbers, or flags other than 0 and 1, is refused.
    if (!std::isfinite(fHealth) || !std::isfinite(fBurn) || !std::isfinite(fSpread) || p_pData[4] > 1 ||
        p_pData[5] > 1)
        return 0;
    m_fHealth = fHealth;
    p->m_bBurning = p_pData[4] != 0;
    p->m_bBurnt = p_pData[5] != 0;
    p->m_fBurnTime = fBurn;
    p->m_fSpreadTimer = fSpread;
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel != nullptr)
        for (float& c : pModel->m_afColour)
            c = 1.0f;
    ShowPartsForHealth(m_fHealth);
    if (m_fHealth <= 0.0f && !p->m_bCleared)
        Clear();
    else if (m_fHealth > 0.0f && p->m_bCleared)
    {
        // A thicket cleared in the running game but standing in the record gets its path cost
        // back. If the record also says burnt out, the Clear further down takes it away again, and
        // the sum stays right.
        p->m_bCleared = false;
        AddPathCost(m_vPosition, kRoncesPathCost);
    }
    if (p->m_bBurning)
    {
        // A fire under way is shown fully black at once, whatever its burn time.
        if (pModel != nullptr)
            for (float& c : pModel->m_afColour)
                c = 0.0f;
        if (p->m_bBurnt)
        {
            Clear();
            ShowPartsForHealth(0.0f);
        }
        else
            p->FireBurst(-p->m_fBurnTime);
    }
    // Comes last because Clear only ever switches collision off; this sets it for the restored
    // state in either direction. A thicket still burning stays solid.
    SetRoncesSolid(*this, m_fHealth > 0.0f && !p->m_bBurnt);
    return kRoncesSaveSize;
}

// Collision is held in three places, the render model's flags, the instance's flags and the
// physics bodies, and they are changed together here so that they agree.
void SetRoncesSolid(CRonces& p_rThicket, bool p_bSolid)
{
    auto Apply = [&](uint32_t& r)
    {
        if (p_bSolid)
            r &= ~kGameFlagCollisionsOff;
        else
            r |= kGameFlagCollisionsOff;
    };
    if (CSarvelInstanceGame* pModel = p_rThicket.GetRenderModel())
        Apply(pModel->m_nFlags);
    Apply(p_rThicket.m_nFlags);
    if (g_RoncesServices.m_fnSetBodiesSolid)
        g_RoncesServices.m_fnSetBodiesSolid(p_rThicket, p_bSolid);
}

void SetAllRoncesSolid()
{
    for (CRonces* p = g_pRoncesList; p != nullptr; p = p->GetNext())
        SetRoncesSolid(*p, true);
}

void IgniteRoncesNear(const SVector3& p_rPoint, float p_fRadius)
{
    const float fReach = p_fRadius + 30.0f;
    for (CRonces* p = g_pRoncesList; p != nullptr; p = p->GetNext())
    {
        if (Distance2(p->m_vPosition, p_rPoint) > fReach * fReach)
            continue;
        // Sent as an ordinary hit, so the deciding machine rules on it like any other. Damage 0 is
        // enough, since the damage type alone ignites.
        SNetMsgDamage Fire;
        Fire.m_nDamageType = kRoncesFireDamageType;
        Fire.m_fDamage = 0.0f;
        SendInstanceMessage(p->GetInstanceRef(), e_InstMsgHit, &Fire);
    }
}

CRonces* FindRoncesAlong(const SVector3& p_rFrom, const SVector3& p_rTo, float* p_pFraction)
{
    const float dx = p_rTo.x - p_rFrom.x, dy = p_rTo.y - p_rFrom.y, dz = p_rTo.z - p_rFrom.z;
    const float fFlat2 = dx * dx + dz * dz;
    CRonces* pBest = nullptr;
    // Fractions end at 1, so 2 lets the first hit win and still marks "none found".
    float fBest = 2.0f;
    for (CRonces* p = g_pRoncesList; p != nullptr; p = p->GetNext())
    {
        const CRoncesVisibleInterface* pInterface = p->GetInterface();
        // Written as a negated comparison so that a health that is not a number also counts as not
        // standing.
        if (!(p->m_fHealth > 0.0f) || (pInterface != nullptr && pInterface->m_bBurnt))
            continue;
        const SVector3& c = p->m_vPosition;
        // The segment's point nearest the thicket's axis, then the first
        // point within the radius before it.
        float t = fFlat2 > 1e-6f ? ((c.x - p_rFrom.x) * dx + (c.z - p_rFrom.z) * dz) / fFlat2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float ex = p_rFrom.x + dx * t - c.x, ez = p_rFrom.z + dz * t - c.z;
        const float fMiss2 = ex * ex + ez * ez;
        const float fRadius2 = kRoncesHitRadius * kRoncesHitRadius;
        if (fMiss2 > fRadius2)
            continue;
        // Steps back from the nearest point to where the segment enters the cylinder. From x = 0
        // to 200 through a thicket at x = 100, t is 0.5, the step back is 70 / 200 = 0.35 and the
        // entry is at 0.15, x = 30. A start inside the cylinder gives 0.
        if (fFlat2 > 1e-6f)
            t = std::max(0.0f, t - std::sqrt((fRadius2 - fMiss2) / fFlat2));
        // The height is judged at the entry point, with 10 units of tolerance below the foot.
        const float y = p_rFrom.y + dy * t;
        if (y < c.y - 10.0f || y > c.y + kRoncesHitHeight || !(t < fBest))
            continue;
        fBest = t;
        pBest = p;
    }
    if (pBest != nullptr && p_pFraction != nullptr)
        *p_pFraction = fBest;
    return pBest;
}

int32_t FindBurningRoncesTouching(const SVector3& p_rFeet, float p_fRadius, float p_fHeight, CRonces** p_apOut,
                                  int32_t p_nMax)
{
    int32_t nFound = 0;
    // Results come in list order, not by distance, and the walk stops when p_nMax is reached;
    // p_apOut must have room for that many. With p_nMax at 0 nothing is written.
    for (CRonces* p = g_pRoncesList; p != nullptr && nFound < p_nMax; p = p->GetNext())
    {
        if (!CRonces::IsBurning(p))
            continue;
        const SVector3& c = p->m_vPosition;
        const float dx = p_rFeet.x - c.x, dz = p_rFeet.z - c.z;
        // Two upright cylinders meet when their axes are no farther apart than the sum of the
        // radii: a body of radius 30 touches from 100 units.
        const float fReach = p_fRadius + kRoncesHitRadius;
        if (dx * dx + dz * dz > fReach * fReach || p_rFeet.y > c.y + kRoncesHitHeight ||
            p_rFeet.y + p_fHeight < c.y - 10.0f)
            continue;
        p_apOut[nFound++] = p;
    }
    return nFound;
}

bool IsRoncesSoundNear(const SVector3& p_rPoint, float p_fDistance)
{
    for (CRonces* p = g_pRoncesList; p != nullptr; p = p->GetNext())
    {
        const CRoncesVisibleInterface* pInterface = p->GetInterface();
        if (pInterface != nullptr && pInterface->HasFireSound() &&
            Distance2(p->m_vPosition, p_rPoint) <= p_fDistance * p_fDistance)
            return true;
    }
    return false;
}

CRonces* AsRonces(CVantorInstance* p_pInstance)
{
    auto* pGame = dynamic_cast<CInstance_Game*>(p_pInstance);
    // A null pointer passes through the cast as null and is answered here. Category and kind are
    // compared before the cast to the thicket class itself.
    if (pGame == nullptr || pGame->GetCategory() != e_CategoryKindObject || pGame->GetKind() != kRoncesKind)
        return nullptr;
    return dynamic_cast<CRonces*>(pGame);
}
