/*
 * Runs a scripted wave as a small state machine: waiting, sending, finished. Script messages set
 * the start quest, the six target counts, the music and the trigger; Update, on the host only,
 * tests the start condition, then calls SpawnStep on a timer until the sent counts reach the
 * targets. Start announces the wave with an instance message, and the music is started where that
 * message is handled. Save and Restore carry the state, timer and sent counts but not the targets,
 * which come from the setup message.
 */
#include "game/objects/npc_wave.h"

#include <algorithm>
#include <cmath>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "game/objects/record_bytes.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/script_message.h"
#include "script/zun_script.h"

namespace
{
constexpr size_t kMusicCapacity = 512;

// A music name under the data folder that fits its saved field.
bool IsSafeDataPath(const std::string& p_sPath)
{
    std::string sUnder;
    return p_sPath.size() < kMusicCapacity && MakeScriptDataPath(p_sPath.c_str(), sUnder);
}

// The low 16 bits of the field hold the count; it is capped by the points really stored, so the
// index stays valid. A count of 5 with 3 stored points gives 3.
int32_t PolylineCount(const SPolyline& p_rLine)
{
    return static_cast<int32_t>(std::min<size_t>(p_rLine.m_aPoints.size(), p_rLine.m_nCountAndFlags & 0xFFFFu));
}
} // namespace

CVirtualNpcWave::CVirtualNpcWave(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase) {}

void CVirtualNpcWave::Init()
{
    CInstance_Game::Init();
    // -1 means that no quest has to be done first.
    m_nStartQuest = -1;
    std::fill(std::begin(m_anTargets), std::end(m_anTargets), 0);
    std::fill(std::begin(m_anSent), std::end(m_anSent), 0);
    m_fTimer = 0.0f;
    m_nSentTotal = 0;
    m_sMusic = "Musics/String_06.wav";
    m_nState = e_WaveWaiting;
    m_nTriggerInstance = -1;
}

bool CVirtualNpcWave::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    const int32_t* a = p_rMessage.m_anArgs;
    switch (p_rMessage.m_nCode)
    {
    case kWaveSetupMessage:
    {
        // Argument 1 is the start quest and arguments 2 to 7 are the six counts, hence at least 8.
        // A shorter message is consumed without changing anything.
        if (p_rMessage.m_nArgc < 8)
            return true;
        // A broken wave is reported and never runs; the level goes on.
        if (GetPolylineMover() == nullptr || PolylineCount(*GetPolylineMover()) == 0)
        {
            LevelObjectReport("INSTANCE_VIRTUAL_NPC_WAVE %x, pas de polyline", m_nId);
            // Update does nothing in the finished state, so this keeps the wave from ever
            // starting.
            m_nState = e_WaveFinished;
            return true;
        }
        if (a[1] < -1 || a[1] > 255)
        {
            LevelObjectReport("INSTANCE_VIRTUAL_NPC_WAVE %x, Quest startId invalide : %d", m_nId, a[1]);
            m_nState = e_WaveFinished;
            return true;
        }
        m_nStartQuest = a[1];
        for (int32_t i = 0; i < kWaveSorts; ++i)
        {
            // A count out of range is only reported; setup goes on with the clamped value, so -3
            // becomes 0 and 300 becomes 255.
            const int32_t n = a[2 + i];
            if (n < 0 || n > 49)
                LevelObjectReport(
                    "INSTANCE_VIRTUAL_NPC_WAVE %x, spawn zombie valeur incorrecte : %d. Doit se situer entre 0 et 50",
                    m_nId, n);
            // The save keeps each count in a byte.
            m_anTargets[i] = std::clamp(n, 0, 255);
        }
        SPolyline& rLine = *GetPolylineMover();
        for (int32_t i = 0; i < PolylineCount(rLine) && g_pVantorWorld != nullptr; ++i)
        {
            // The reference changes the polyline itself: its points are lowered or raised to the
            // ground once here, and SpawnStep later uses their height as it is.
            SVector3& rPoint = rLine.m_aPoints[size_t(i)].m_vPosition;
            ::ProbeGround(rPoint, -1);
            // When the probe finds nothing, the point keeps the height it was placed at.
            if (g_CollisionResult.m_nKind != 0)
                rPoint.y = g_CollisionResult.m_fGroundHeight;
        }
        return true;
    }
    case kWaveMusicMessage:
    {
        const char* szName = p_rMessage.m_nArgc >= 2 ? ZunScript::GetString(a[1]) : nullptr;
        const std::string sName = szName != nullptr ? szName : "";
        // A refused name leaves the previous music in place, at first the default from Init.
        if (IsSafeDataPath(sName))
            m_sMusic = sName;
        else
            LevelObjectReport("INSTANCE_VIRTUAL_NPC_WAVE %x, musique refusee : %s", m_nId, sName.c_str());
        return true;
    }
    case kWaveTriggerMessage:
        if (p_rMessage.m_nArgc >= 2)
            m_nTriggerInstance = a[1];
        return true;
    default: return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CVirtualNpcWave::OnInstanceMessage(uint16_t p_nMessage, const void*, int32_t)
{
    // Other instance messages stop here and are not passed to the base class.
    if (p_nMessage != kWaveStartedMessage)
        return;
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    if (!h.m_fnGameplayCommand)
        return;
    h.m_fnGameplayCommand(1117, m_sMusic.c_str(), 0);
    h.m_fnGameplayCommand(1118, nullptr, 100);
}

int32_t CVirtualNpcWave::ChooseSort(const int32_t (&p_anRemaining)[kWaveSorts], int32_t p_nDraw)
{
    int32_t nSort = -1;
    int32_t r = p_nDraw;
    for (int32_t i = 0; i < kWaveSorts; ++i)
    {
        const int32_t d = p_anRemaining[i];
        if (d > 0 && r < d)
            nSort = i;
        else
            r -= d;
    }
    return nSort;
}

void CVirtualNpcWave::Start()
{
    m_nState = e_WaveSending;
    // The first zombie is tried two seconds after the start.
    m_fTimer = 2.0f;
    SendInstanceMessage(GetInstanceRef(), kWaveStartedMessage, nullptr);
}

bool CVirtualNpcWave::SpawnStep()
{
    int32_t anRemaining[kWaveSorts];
    int32_t nLeft = 0;
    for (int32_t i = 0; i < kWaveSorts; ++i)
    {
        // Targets less those already sent; the floor at 0 keeps a restored count above its target
        // from lowering the total.
        anRemaining[i] = std::max(0, m_anTargets[i] - m_anSent[i]);
        nLeft += anRemaining[i];
    }
    if (nLeft <= 0)
        return false;
    const int32_t nSort = ChooseSort(anRemaining, RandomInt(nLeft));
    if (nSort < 0)
        return false;
    int32_t nKind = 10, nVariant = 2;
    bool bA = false, bB = false;
    // Sorts 0 to 3 and 5 are kind 10: sort 0 takes variant 0 or 1, sorts 1 to 3 keep variant 2 and
    // differ by armour (A, B, both), and sort 5 takes variant 3. Sort 4 is kind 15 in any variant
    // and gets no armour call.
    switch (nSort)
    {
    case 0: nVariant = RandomInt(2); break;
    case 1: bA = true; break;
    case 2: bB = true; break;
    case 3: bA = bB = true; break;
    case 4: nKind = 15; nVariant = -1; break;
    default: nVariant = 3; break;
    }
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    CInstance_Game* pNpc = h.m_fnTake ? h.m_fnTake(nKind, nVariant, true) : nullptr;
    if (pNpc == nullptr)
        return false;
    const SPolyline* pLine = GetPolylineMover();
    const int32_t nPoints = pLine != nullptr ? PolylineCount(*pLine) : 0;
    if (nPoints <= 0)
        return false;
    SVector3 vPoint = pLine->m_aPoints[size_t(RandomInt(nPoints))].m_vPosition;
    // The view test uses a sphere of radius 100 centred 100 units above the point, so it reaches
    // from the point up to 200 units.
    const SVector3 vAbove = {vPoint.x, vPoint.y + 100.0f, vPoint.z};
    if (h.m_fnSphereInView && h.m_fnSphereInView(vAbove, 100.0f))
        return false;
    // Moves the zombie up to 100 units sideways, so that zombies drawn on the same point do not
    // all stand on one spot. The height stays that of the point.
    const SVector3 vShift = HeadingDirection(6.28f * RandomUnit());
    const float fShift = 100.0f * RandomUnit();
    vPoint.x += vShift.x * fShift;
    vPoint.z += vShift.z * fShift;
    if (h.m_fnAppear)
        h.m_fnAppear(*pNpc, vPoint, HeadingDirection(6.28f * RandomUnit()), nullptr);
    const SPlayerList& rPlayers = GetPlayerList();
    const int32_t nPlayers = std::clamp(rPlayers.m_nCount, 0, kMaxPlayers);
    // With no player in the list the target is null, and the hook is still called with it.
    CInstance_Game* pTarget = nPlayers > 0 ? rPlayers.m_apPlayers[RandomInt(nPlayers)] : nullptr;
    if (h.m_fnSetTarget)
        h.m_fnSetTarget(*pNpc, pTarget);
    if (nKind == 10 && h.m_fnWalkerAlert)
        h.m_fnWalkerAlert(*pNpc);
    if (nSort != 4 && h.m_fnSetArmour)
        h.m_fnSetArmour(*pNpc, bA, bB);
    // Counted only once the zombie has been sent, so an attempt that returned early is still owed
    // and a later step can make up for it.
    ++m_anSent[nSort];
    ++m_nSentTotal;
    return true;
}

void CVirtualNpcWave::Update()
{
    CInstance_Game::Update();
    if (!NpcPopulationIsHost())
        return;
    if (m_nState == e_WaveWaiting)
    {
        const SLevelObjectServices& rServices = GetLevelObjectServices();
        // State 2 is the one that lets the wave start. If a quest is set but no quest service is
        // installed, the wave keeps waiting.
        if (m_nStartQuest != -1 && (!rServices.m_fnQuestState || rServices.m_fnQuestState(m_nStartQuest) != 2))
            return;
        bool bInside = false;
        // Without a trigger, any one player inside the volume is enough; with one, only the
        // trigger's own position counts and players are not tested.
        if (m_nTriggerInstance == -1)
        {
            const SPlayerList& rPlayers = GetPlayerList();
            for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers && !bInside; ++i)
                bInside = rPlayers.m_apPlayers[i] != nullptr &&
                          ZunScript::IsInVolume(static_cast<int32_t>(m_nId),
                                                static_cast<int32_t>(rPlayers.m_apPlayers[i]->m_nId));
        }
        else if (g_pVantorWorld != nullptr)
        {
            CVantorInstance* pTrigger = g_pVantorWorld->GetInstance(static_cast<uint32_t>(m_nTriggerInstance) &
                                                                    kVantorInstanceIndexMask);
            bInside = pTrigger != nullptr && IsPointInVolume(pTrigger->m_vPosition);
        }
        if (bInside)
            Start();
        return;
    }
    if (m_nState != e_WaveSending)
        return;
    m_fTimer -= g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f;
    if (m_fTimer <= 0.0f)
    {
        SpawnStep();
        // The timer is set again whether or not a zombie was sent, so a failed attempt is retried
        // after the same delay. The total includes the zombie just sent: after the 9th the wait is
        // 0.3 s, after the 10th 2 s, after the 20th 3 s.
        m_fTimer = m_nSentTotal < 10 ? 0.3f : (m_nSentTotal < 20 ? 2.0f : 3.0f);
    }
    // Each sort must reach its own target. A wave whose targets are all 0 therefore finishes on
    // its first update in the sending state.
    bool bDone = true;
    for (int32_t i = 0; i < kWaveSorts; ++i)
        bDone = bDone && m_anSent[i] >= m_anTargets[i];
    if (bDone)
        m_nState = e_WaveFinished;
}

int32_t CVirtualNpcWave::Save(uint8_t* p_pData, uint32_t p_nSize)
{
    if (p_pData == nullptr || p_nSize < uint32_t(kWaveSaveSize))
        return 0;
    std::fill(p_pData, p_pData + kWaveSaveSize, uint8_t(0));
    RecordBytes::WriteU32(p_pData, static_cast<uint32_t>(m_nState));
    // The total takes two bytes, low byte first: 300 is written as 44 then 1. Bytes 6, 7, 18 and
    // 19 stay 0.
    p_pData[4] = static_cast<uint8_t>(m_nSentTotal & 0xFF);
    p_pData[5] = static_cast<uint8_t>((m_nSentTotal >> 8) & 0xFF);
    RecordBytes::WriteFloat(p_pData + 8, m_fTimer);
    for (int32_t i = 0; i < kWaveSorts; ++i)
        p_pData[12 + i] = static_cast<uint8_t>(std::clamp(m_anSent[i], 0, 255));
    return kWaveSaveSize;
}

int32_t CVirtualNpcWave::Restore(const uint8_t* p_pData, uint32_t p_nSize)
{
    // The level record hands over the rest of its buffer: this record is its first bytes.
    if (p_pData == nullptr || p_nSize < uint32_t(kWaveSaveSize))
    {
        LevelObjectReport("INSTANCE_VIRTUAL_NPC_WAVE %x, sauvegarde de %u octets refusee", m_nId, p_nSize);
        return 0;
    }
    const int32_t nState = static_cast<int32_t>(RecordBytes::ReadU32(p_pData));
    const int32_t nTotal = int16_t(p_pData[4] | (p_pData[5] << 8));
    const float fTimer = RecordBytes::ReadFloat(p_pData + 8);
    int32_t nSum = 0;
    for (int32_t i = 0; i < kWaveSorts; ++i)
        nSum += p_pData[12 + i];
    // All checks come before the first member is written, so a refused record leaves the wave as
    // it was. Save writes a total that equals the sum of the six bytes; totals of 12 against
    // counts adding up to 11 are refused.
    if (nState < e_WaveWaiting || nState > e_WaveFinished || !std::isfinite(fTimer) || std::fabs(fTimer) > 60.0f ||
        nTotal != nSum)
    {
        LevelObjectReport("INSTANCE_VIRTUAL_NPC_WAVE %x, sauvegarde invalide, refusee", m_nId);
        return 0;
    }
    m_nState = nState;
    m_nSentTotal = nTotal;
    m_fTimer = fTimer;
    for (int32_t i = 0; i < kWaveSorts; ++i)
        m_anSent[i] = p_pData[12 + i];
    return kWaveSaveSize;
}

void RegisterNpcWaves()
{
    RegisterLevelObjectBuilder(kVirtualNpcWaveType, kVirtualNpcWaveType,
                               [](int32_t) -> CInstance_Polygonal* { return new CVirtualNpcWave(); });
}
