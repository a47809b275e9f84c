/*
 * Keeps the charges of electricity sockets and moves them between the script, storms, players and
 * the save. A use request arrives in OnInstanceMessage on the host, TakeCharge pays for it, and
 * BroadcastCharge sends out the charge that remains. Storms are told apart by comparing start
 * times for equality, with one stamp per socket for the fill and another for the bolt. m_bPowered
 * gates uses, the glow and the storm fill. Init resets the charge to 1, so the script's charge
 * message has to come after it, and OnLevelLoaded's doubling after that.
 */
#include "game/objects/lightning_accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/level_object_services.h"
#include "game/objects/record_bytes.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "render/engine/engine_view.h"
#include "render/engine/random.h"
#include "scene/animation/animation_player.h"
#include "script/zun_script.h"

namespace
{
constexpr int32_t kChargedGlowTexture = 0x103AC;
constexpr int32_t kEmptyGlowTexture = 0x103AD;

using RecordBytes::ReadFloat;
using RecordBytes::WriteFloat;
} // namespace

SNetMsgFloat::SNetMsgFloat()
{
    AddField(&m_fValue, sizeof(m_fValue));
}

CLightningAccumulator::CLightningAccumulator(bool p_bWithVirtualBase)
    : CFireWaterGenerator(e_Generator_Electricity, p_bWithVirtualBase)
{
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kAccumulatorKindWord);
}

// Without the hook the level is 0, which is not the unpowered level, so sockets start with power.
int32_t CLightningAccumulator::LevelNumber()
{
    const SResourceGeneratorHooks& h = GetResourceGeneratorHooks();
    return h.m_fnLevelNumber ? h.m_fnLevelNumber() : 0;
}

int32_t CLightningAccumulator::PlayerCount()
{
    const SResourceGeneratorHooks& h = GetResourceGeneratorHooks();
    return h.m_fnPlayerCount ? h.m_fnPlayerCount() : 1;
}

// The fallback is negative, which ChargeOnNewStorm reads as no storm. It also differs from the
// -9999.9 that Init stamps, so a fresh socket never looks already struck.
float CLightningAccumulator::StormStartTime()
{
    const SResourceGeneratorHooks& h = GetResourceGeneratorHooks();
    return h.m_fnStormStartTime ? h.m_fnStormStartTime() : -10000.0f;
}

// The generator hook wins when it is set; the level services are asked only without it. With
// neither, the quest counts as not done.
bool CLightningAccumulator::IsPowerQuestDone()
{
    const SResourceGeneratorHooks& h = GetResourceGeneratorHooks();
    if (h.m_fnQuestState)
        return h.m_fnQuestState(kAccumulatorPowerQuest) == 2;
    const SLevelObjectServices& rServices = GetLevelObjectServices();
    return rServices.m_fnQuestState && rServices.m_fnQuestState(kAccumulatorPowerQuest) == 2;
}

void CLightningAccumulator::Init()
{
    CFireWaterGenerator::Init();
    // Written again after the base Init, so the code is the accumulator's whatever the base leaves
    // there.
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kAccumulatorKindWord);
    m_fLastUseTime = -10000.0f;
    m_fLastStormTime = -9999.9f;
    m_fLastStrikeStormTime = -9999.9f;
    m_bPowered = LevelNumber() != kUnpoweredAccumulatorLevel;
    // Fallback for the glows until message 470 finds the model's nodes.
    m_vBluePoint = m_vOrangePoint = m_vPosition;
    SetCharge(1.0f);
}

// Sets the maximum too, so the socket is full afterwards and later storms fill it to this value.
void CLightningAccumulator::SetCharge(float p_fCharge)
{
    m_fCharge = m_fMaxCharge = p_fCharge;
}

void CLightningAccumulator::OnLevelLoaded()
{
    // Charges are per player.
    if (PlayerCount() > 1)
    {
        // The factor is 2 for any count above one. A script charge of 3 becomes 6 of 6; a
        // SetCharge after this would undo the doubling.
        m_fMaxCharge *= 2.0f;
        m_fCharge *= 2.0f;
    }
}

void CLightningAccumulator::BroadcastCharge()
{
    SNetMsgFloat Charge;
    // Sends the charge itself, not the change, so receiving the same message twice does no harm.
    Charge.m_fValue = m_fCharge;
    SendInstanceMessage(GetInstanceRef(), e_AccuMsgCharge, &Charge);
}

uint8_t CLightningAccumulator::TakeCharge()
{
    // Testing against a whole charge keeps the count from going negative: 0.5 is refused, 1 leaves
    // 0.
    if (!m_bPowered || m_fCharge < 1.0f)
        return 0;
    m_fCharge -= 1.0f;
    BroadcastCharge();
    m_fLastUseTime = SessionTime();
    return 1;
}

void CLightningAccumulator::Update()
{
    CFireWaterGenerator::Update();
    // Past this line the socket is gaining power just now, so the animations below start once and
    // not every frame.
    if (m_bPowered || !IsPowerQuestDone())
        return;
    m_bPowered = true;
    if (SarvelEngine::CSarvelAnimPlayer* pPlayer = GetAnimPlayer())
    {
        pPlayer->PlayOnce(1, 1.0f, 0, -1, 1.0f);
        pPlayer->QueueLooped(2, 1.0f, 0, -1, 1.0f);
    }
}

void CLightningAccumulator::UpdateVisual(uint32_t p_nFlags)
{
    CFireWaterGenerator::UpdateVisual(p_nFlags);
    const SResourceGeneratorHooks& h = GetResourceGeneratorHooks();
    if (!m_bPowered || !(p_nFlags & 4u) || !h.m_fnDrawGlow)
        return;
    const float afCentre[3] = {m_vBluePoint.x, m_vBluePoint.y, m_vBluePoint.z};
    // One sphere around the blue point decides for both glows, the orange one included.
    if (!(SarvelEngine::GetEngineSphereViewMask(afCentre, 100.0f) & 1u))
        return;
    if (m_fCharge >= 1.0f)
    {
        // A full socket glows steadily at 80. A partly used one pulses between 0 and 80: at game
        // time 0.2, |sin(0.8)| * 80 gives 57. Below one charge the orange glow is drawn instead.
        int32_t g = 80;
        if (m_fCharge < m_fMaxCharge)
        {
            const float t = g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
            g = static_cast<int32_t>(std::lround(std::fabs(std::sin(4.0f * t)) * 80.0f));
        }
        h.m_fnDrawGlow(m_vBluePoint, kChargedGlowTexture, g, 128, 45.0f);
    }
    else
        h.m_fnDrawGlow(m_vOrangePoint, kEmptyGlowTexture, 80, 128, 45.0f);
}

bool CLightningAccumulator::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    switch (p_rMessage.m_nCode)
    {
    case 419:
        // A message without the argument sets both charge and maximum to 0.
        SetCharge(static_cast<float>(p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : 0));
        return false;
    case 470:
    {
        const bool bResult = CInstance_Game::OnScriptMessage(p_rMessage);
        if (GetRenderModel() == nullptr)
            return bResult;
        const SVector3 vZero = {0, 0, 0};
        SVector3 v;
        // A node the model lacks leaves the point at the object's position.
        const int32_t nPlug = GetBoneIndex("prise");
        // Takes the node's x and z but keeps the object's own height.
        if (nPlug >= 0 && InstanceNodeToWorld(static_cast<int32_t>(m_nId), vZero, &v, nPlug))
            m_vUsePoint = {v.x, m_vPosition.y, v.z};
        const int32_t nBlue = GetBoneIndex("blue");
        if (nBlue >= 0 && InstanceNodeToWorld(static_cast<int32_t>(m_nId), vZero, &v, nBlue))
            m_vBluePoint = v;
        const int32_t nOrange = GetBoneIndex("orange");
        if (nOrange >= 0 && InstanceNodeToWorld(static_cast<int32_t>(m_nId), vZero, &v, nOrange))
            m_vOrangePoint = v;
        return bResult;
    }
    case 471:
    {
        const bool bResult = CInstance_Game::OnScriptMessage(p_rMessage);
        if (SarvelEngine::CSarvelAnimPlayer* pPlayer = GetAnimPlayer())
        {
            // Animation 2 is the powered loop and 0 the unpowered one; Restore chooses between the
            // same two.
            pPlayer->PlayLooped(2, 1.0f, 0, -1, 1.0f);
            if (LevelNumber() == kUnpoweredAccumulatorLevel)
                pPlayer->PlayLooped(0, 1.0f, 0, -1, 1.0f);
        }
        return bResult;
    }
    default:
        return CFireWaterGenerator::OnScriptMessage(p_rMessage);
    }
}

void CLightningAccumulator::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    // A negative size becomes 0 here; cast directly, -1 would turn into 4294967295.
    const uint32_t nSize = static_cast<uint32_t>(std::max(p_nSize, 0));
    switch (p_nType)
    {
    case e_GenMsgUseRequest:
    {
        SNetMsgUseRequest Request;
        if (!IsHostOrOffline() || !Request.Unpack(p_pData, nSize))
            return;
        // The request goes back as its own answer, and a refusal is answered too, with 0.
        Request.m_bGranted = TakeCharge();
        SendToInstance(Request.m_nInstance, e_GenMsgUseAnswer, &Request);
        return;
    }
    case e_AccuMsgCharge:
    {
        // The host's own broadcast is already applied; a charge that is no
        // number of charges comes from no accumulator.
        SNetMsgFloat Charge;
        if (IsHostOrOffline() || !Charge.Unpack(p_pData, nSize) || !std::isfinite(Charge.m_fValue) ||
            Charge.m_fValue < 0.0f)
            return;
        m_fCharge = Charge.m_fValue;
        return;
    }
    case e_AccuMsgStruck:
        if (!IsHostOrOffline())
            return;
        m_fCharge = m_fMaxCharge;
        // Both stamps take the current storm, so PickForStrike passes this socket over and
        // ChargeOnNewStorm does not refill it during the same storm.
        m_fLastStormTime = m_fLastStrikeStormTime = StormStartTime();
        BroadcastCharge();
        return;
    default:
        CFireWaterGenerator::OnInstanceMessage(p_nType, p_pData, p_nSize);
    }
}

int32_t CLightningAccumulator::Save(uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(kAccumulatorSaveSize))
        return 0;
    // The save holds the charges for one player: 6 in a game for two is stored as 3, and loads as
    // 3 alone or as 6 for two.
    const float fScale = PlayerCount() > 1 ? 0.5f : 1.0f;
    WriteFloat(p_pBuffer, m_fCharge * fScale);
    WriteFloat(p_pBuffer + 4, m_fMaxCharge * fScale);
    WriteFloat(p_pBuffer + 8, m_fLastUseTime);
    WriteFloat(p_pBuffer + 12, m_fLastStormTime);
    return kAccumulatorSaveSize;
}

int32_t CLightningAccumulator::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(kAccumulatorSaveSize))
        return 0;
    // All four values are read and checked before any member changes, so a rejected save leaves
    // the socket as it was.
    float afValues[4];
    for (int i = 0; i < 4; ++i)
    {
        afValues[i] = ReadFloat(p_pBuffer + 4 * i);
        if (!std::isfinite(afValues[i]))
        {
            LevelObjectReport("CLightningAccumulator : sauvegarde invalide (instance %x)", m_nId);
            return 0;
        }
    }
    if (afValues[0] < 0.0f || afValues[1] < 0.0f)
    {
        LevelObjectReport("CLightningAccumulator : sauvegarde invalide (instance %x)", m_nId);
        return 0;
    }
    // Undoes Save's scaling with the player count at loading time. OnLevelLoaded must not run
    // after this, or the charges would be doubled twice.
    const float fScale = PlayerCount() > 1 ? 2.0f : 1.0f;
    m_fCharge = afValues[0] * fScale;
    m_fMaxCharge = afValues[1] * fScale;
    m_fLastUseTime = afValues[2];
    m_fLastStormTime = m_fLastStrikeStormTime = afValues[3];
    if (LevelNumber() == kUnpoweredAccumulatorLevel)
    {
        // Power is not saved but worked out from the quest. If the quest's state comes back later,
        // Update switches the socket on then.
        m_bPowered = IsPowerQuestDone();
        if (SarvelEngine::CSarvelAnimPlayer* pPlayer = GetAnimPlayer())
            pPlayer->PlayLooped(m_bPowered ? 2 : 0, 1.0f, 0, -1, 1.0f);
    }
    return kAccumulatorSaveSize;
}

// Picks at random among sockets not yet struck in this storm. It does not stamp the choice;
// message 177 does that on the strike, so an earlier second call may return the same socket. A
// null pointer just asks whether any is left, and on false the output is not written.
bool CLightningAccumulator::PickForStrike(CLightningAccumulator** p_ppOut)
{
    const float fStorm = StormStartTime();
    CLightningAccumulator* apCandidates[kMaxResourceGenerators];
    int32_t nCount = 0;
    for (int32_t i = 0; i < GetGeneratorCount(); ++i)
    {
        auto* p = dynamic_cast<CLightningAccumulator*>(GetGenerator(i));
        // The new storm's fill marks the socket's storm time on the first
        // frame, before any bolt falls: the bolt asks its own time.
        if (p != nullptr && p->m_fLastStrikeStormTime != fStorm && nCount < kMaxResourceGenerators)
            apCandidates[nCount++] = p;
    }
    if (nCount == 0)
        return false;
    if (p_ppOut != nullptr)
        *p_ppOut = apCandidates[RandomInt(nCount)];
    return true;
}

// Fills each powered socket once per storm. An unpowered one is skipped without a stamp, so it
// still gets its fill if power comes while the storm's start time stands. The fill happens on
// whichever machine calls this, but only the host sends it on.
void CLightningAccumulator::ChargeOnNewStorm()
{
    const float t = StormStartTime();
    if (t < 0.0f)
        return;
    for (int32_t i = 0; i < GetGeneratorCount(); ++i)
    {
        auto* p = dynamic_cast<CLightningAccumulator*>(GetGenerator(i));
        if (p == nullptr || !p->m_bPowered || p->m_fLastStormTime == t)
            continue;
        p->m_fCharge = p->m_fMaxCharge;
        p->m_fLastStormTime = t;
        if (IsHostOrOffline())
            p->BroadcastCharge();
    }
}
