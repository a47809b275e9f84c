/*
 * Sets up the global state that level objects run against and takes it down again through object
 * lifetimes. The recorder and the two-machine players install callbacks in shared service and hook
 * tables, while the two level classes own a world and a clock and open the level objects over
 * them. A test keeps these objects alive while it sends messages and steps frames, then reads the
 * recorded calls. Since the tables and registries are global, two levels or two recorders alive
 * together would disturb each other.
 */
#include "support/level_object_harness.h"

#include <algorithm>
#include <cstdio>

#include "game/objects/level_object_factory.h"
#include "game/objects/perso_control_instance.h"
#include "network/network_context.h"
#include "network/network_instance.h"
#include "network/object_manager.h"
#include "network/saved_object.h"
#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "scene/model/level_model_store.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace LevelObjectTest
{

// Arguments past the tenth are dropped and the count covers only the stored ones, so twelve
// arguments give a count of 10. The remaining slots stay zero.
SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
{
    SScriptMessage m = {};
    m.m_nCode = p_nCode;
    int32_t i = 0;
    for (int32_t a : p_anArgs)
        if (i < 10)
            m.m_anArgs[i++] = a;
    m.m_nArgc = i;
    return m;
}

// The callbacks capture this object and read its fields at call time, so a test can change an
// answer between frames without installing anything again.
CServiceRecorder::CServiceRecorder()
{
    ResetLevelObjectServices();
    SLevelObjectServices& s = GetLevelObjectServices();
    s.m_fnReport = [this](const std::string& p_sText) { m_asReports.push_back(p_sText); };
    s.m_fnQuestState = [this](int32_t p_nQuest)
    {
        // Looking up with find keeps the map as the test filled it; a quest without an entry reads
        // as state 0.
        auto it = m_anQuestStates.find(p_nQuest);
        return it != m_anQuestStates.end() ? it->second : 0;
    };
    s.m_fnIsStoryLevel = [this] { return m_bStoryLevel; };
    s.m_fnPlaySound = [this](const SGameSoundRequest& p_rRequest)
    {
        m_aSounds.push_back(p_rRequest);
        char sz[160];
        // A line longer than the buffer is cut to 159 characters, which a long log name could
        // cause.
        std::snprintf(sz, sizeof(sz), "%ssound %d volume %.2f distance %.0f", m_sLogName.c_str(), p_rRequest.m_nSoundId,
                      p_rRequest.m_fVolume, p_rRequest.m_fReferenceDistance);
        m_asSoundLog.push_back(sz);
        std::printf("%s\n", sz);
    };
    s.m_fnCameraShake = [this](int32_t p_nView, float p_fDuration, float p_fStrength)
    { m_aShakes.push_back({float(p_nView), p_fDuration, p_fStrength}); };
    s.m_fnSetTimeScale = [this](float p_fScale) { m_afTimeScales.push_back(p_fScale); };
    s.m_fnSplash = [this](const SVector3& p_rPoint) { m_avSplashes.push_back(p_rPoint); };
    s.m_fnDrawGainText = [this](const SGainTextDraw& p_rDraw) { m_aDraws.push_back(p_rDraw); };
    s.m_fnIsOnSpecialMaterial = [this](CInstance_Game&) { return m_bSpecialMaterial; };
    s.m_fnFootDust = [this](CInstance_Game&, int32_t p_nBone) { m_anFootDust.push_back(p_nBone); };
    s.m_fnProjectToScreen = [this](const SVector3&, float* p_pX, float* p_pY)
    {
        *p_pX = m_afScreen[0];
        *p_pY = m_afScreen[1];
        return m_bInFront;
    };
    // Scales the same screen point to the virtual screen: the default (640, 360) becomes (320,
    // 240).
    s.m_fnProjectToVirtualScreen = [this](const SVector3&, float* p_pX, float* p_pY)
    {
        *p_pX = m_afScreen[0] * 0.5f;
        *p_pY = m_afScreen[1] * 480.0f / 720.0f;
        return m_bInFront;
    };
    // The eye stays at the origin and looks along +z, or along -z when points are to count as
    // behind the camera.
    s.m_fnCameraFrame = [this](SVector3* p_pEye, SVector3* p_pForward)
    {
        *p_pEye = {0, 0, 0};
        *p_pForward = {0, 0, m_bInFront ? 1.0f : -1.0f};
        return true;
    };
    // A negative value asks the network at each call, so the answer can follow whichever peer is
    // current.
    s.m_fnIsHostOrOffline = [this] { return m_nHost < 0 ? Network::IsHostOrOffline() : m_nHost != 0; };
}

CServiceRecorder::~CServiceRecorder()
{
    // The callbacks hold this object's address, so they must not stay installed after it is gone.
    ResetLevelObjectServices();
}

bool CServiceRecorder::Reported(const std::string& p_sText) const
{
    return CountReports(p_sText) > 0;
}

int CServiceRecorder::CountReports(const std::string& p_sText) const
{
    // Matches by substring, so part of a message is enough, and an empty text counts all reports.
    return static_cast<int>(std::count_if(m_asReports.begin(), m_asReports.end(),
                                          [&](const std::string& s) { return s.find(p_sText) != std::string::npos; }));
}

namespace
{
// The level's network instances and saved objects go with it.
void ClearLevelRegistries()
{
    CNetworkInstance::ClearRegistry();
    CSavedObject::ClearRegistry();
}
} // namespace

// The registries are cleared before anything is built, so instances left by an earlier level
// cannot mix with this one. The level objects open last, once the world, its table and the clock
// exist.
CFakeLevel::CFakeLevel(int32_t p_nInstances)
{
    ClearLevelRegistries();
    InitCollision(kCollisionGatheredCells);
    m_pWorld = new CVantorWorld(nullptr);
    m_pWorld->AllocateInstanceTable(p_nInstances);
    m_pClock = new CGameClock(0, 0, 4096, nullptr);
    OpenLevelObjects();
}

CFakeLevel::~CFakeLevel()
{
    // Closing comes first, while the world and clock are still there for the level objects to use.
    CloseLevelObjects();
    delete m_pWorld;
    delete m_pClock;
    ClearLevelRegistries();
}

CInstance_Polygonal* CFakeLevel::AddInstance(int32_t p_nIndex, const SVector3& p_rPosition)
{
    auto* p = new CInstance_Polygonal();
    p->m_nId = IdOf(p_nIndex);
    p->m_nFlags = e_VantorKindGameObject;
    p->m_vPosition = p_rPosition;
    // An instance the table refuses is deleted here and the caller gets null. Only an accepted one
    // is placed in a cell. Index 5 gives the id 0x01000005.
    if (!m_pWorld->SetInstance(p))
    {
        delete p;
        return nullptr;
    }
    p->AddToWorldCell(nullptr);
    return p;
}

CVantorInstance* CFakeLevel::Get(int32_t p_nIndex) const
{
    return m_pWorld->GetInstance(IdOf(p_nIndex));
}

CInstance_Game* CFakeLevel::GetGame(int32_t p_nIndex) const
{
    // The cast gives null both for an empty slot and for an instance that is not a game instance.
    return dynamic_cast<CInstance_Game*>(Get(p_nIndex));
}

// Two calls with 0.5 raise the frame count by 2 and the game time by 1 second.
void CFakeLevel::Frame(float p_fStep)
{
    ++m_pClock->m_nFrameCount;
    m_pClock->m_fTimeStep = p_fStep;
    m_pClock->m_fGameTime += p_fStep;
    m_pClock->ReleaseTransforms();
}

CSampleLevel::CSampleLevel(const char* p_szDataDir)
{
    ClearLevelRegistries();
    // The root must be set before the world, visibility and model store are made, because their
    // level paths do not include the data folder.
    SetDataRoot(p_szDataDir);
    InitCollision(kCollisionGatheredCells);
    m_pWorld = new CVantorWorld("Levels/Sample/Sample");
    m_pWorld->LoadVisibility("Levels/Sample/Sample");
    m_pWorld->ResetZoneLinks();
    m_pClock = new CGameClock(0, 0, 4096, nullptr);
    m_pStore = new CVantorInstancePolygonalManager("Levels/Sample/Sample");
    OpenLevelObjects();
    // A zero step counts one frame without moving the game time.
    Frame(0.0f);
}

CSampleLevel::~CSampleLevel()
{
    CloseLevelObjects();
    delete m_pStore;
    delete m_pClock;
    delete m_pWorld;
    SetDataRoot(nullptr);
    ClearLevelRegistries();
}

bool CSampleLevel::IsLoaded() const
{
    // The world object exists even if its file gave nothing, so the presence of faces is what
    // tells a loaded level.
    return m_pWorld != nullptr && !m_pWorld->m_aFaces.empty();
}

void CSampleLevel::Frame(float p_fStep)
{
    ++m_pClock->m_nFrameCount;
    m_pClock->m_fTimeStep = p_fStep;
    m_pClock->m_fGameTime += p_fStep;
    m_pClock->ReleaseTransforms();
}

CTwoPeers::CTwoPeers() = default;

// Adds to what the pool already holds, so filling the same kind with 2 and then 3 gives 5. The
// characters are allocated separately, so pointers handed out stay valid when the list grows.
void CFakeNpcPool::Fill(int32_t p_nKind, int32_t p_nCount)
{
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        SEntry Entry;
        Entry.m_pNpc = std::make_unique<CInstance_Game>(true);
        Entry.m_pNpc->m_nClassCode = MakeGameClassCode(e_CategoryGenericNpc, static_cast<uint32_t>(p_nKind));
        m_aEntries.push_back(std::move(Entry));
    }
}

// Gives the first free match in fill order; the pool keeps ownership, so the caller must not
// delete it.
CInstance_Game* CFakeNpcPool::Take(int32_t p_nKind)
{
    for (SEntry& e : m_aEntries)
        if (!e.m_bTaken && e.m_pNpc->GetKind() == p_nKind)
        {
            e.m_bTaken = true;
            return e.m_pNpc.get();
        }
    return nullptr;
}

// Only the taken mark is cleared; the character keeps its state for the next taker. A pointer from
// outside the pool changes nothing.
void CFakeNpcPool::GiveBack(CInstance_Game* p_pNpc)
{
    for (SEntry& e : m_aEntries)
        if (e.m_pNpc.get() == p_pNpc)
            e.m_bTaken = false;
}

int32_t CFakeNpcPool::CountFree(int32_t p_nKind) const
{
    return static_cast<int32_t>(std::count_if(m_aEntries.begin(), m_aEntries.end(), [&](const SEntry& e)
                                              { return !e.m_bTaken && e.m_pNpc->GetKind() == p_nKind; }));
}

CTwoMachinePlayers::CTwoMachinePlayers(CInstance_Game* p_pOwn, CInstance_Game* p_pOther)
{
    SControlPlayerHooks& h = GetControlPlayerHooks();
    h.m_fnMachineOfPlayer = [p_pOwn, p_pOther](const CInstance_Game& p_rCharacter) -> int32_t
    {
        // The local peer is read at each call because both machines share these hooks and the
        // current peer changes between them.
        const int32_t nLocal = Network::GetLocalPeerId();
        if (nLocal < 0)
            return -1;
        // With peers numbered 0 and 1, the other machine is 1 - nLocal: on peer 1 the own player
        // maps to 1 and the other to 0. A character that is neither gives -1.
        return &p_rCharacter == p_pOwn ? nLocal : &p_rCharacter == p_pOther ? 1 - nLocal : -1;
    };
    h.m_fnPlayerOfMachine = [p_pOwn, p_pOther](int32_t p_nMachine) -> CInstance_Game*
    {
        const int32_t nLocal = Network::GetLocalPeerId();
        return nLocal < 0 ? nullptr : p_nMachine == nLocal ? p_pOwn : p_nMachine == 1 - nLocal ? p_pOther : nullptr;
    };
}

CTwoMachinePlayers::~CTwoMachinePlayers()
{
    // Empties the whole table, including hooks that something else set in the meantime.
    GetControlPlayerHooks() = {};
}

} // namespace LevelObjectTest
