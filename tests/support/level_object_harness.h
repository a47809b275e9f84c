// The shared harness of the level-object and NPC tests: a fake world with an
// instance table (or the sample level), a game clock stepped by hand,
// recorders in place of the error box, the sounds and the gain-text draw,
// quest states set by the test, two network peers in one process, and a
// fake pool of non-player characters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/objects/instance_game.h"
#include "game/objects/level_object_services.h"
#include "script/script_message.h"
#include "support/network_loopback.h"

class CGameClock;
class CVantorWorld;
class CVantorInstancePolygonalManager;

namespace LevelObjectTest
{

// A script message record: code, then a0 (the instance) and the arguments.
SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs);

// Puts recorders in the level objects' services for the test's life. The
// draw sink records the gain texts, the sound sink every sound, the report
// sink the error-box texts.
class CServiceRecorder
{
  public:
    CServiceRecorder();
    ~CServiceRecorder();
    CServiceRecorder(const CServiceRecorder&) = delete;
    CServiceRecorder& operator=(const CServiceRecorder&) = delete;

    bool Reported(const std::string& p_sText) const;
    int CountReports(const std::string& p_sText) const;

    std::vector<std::string> m_asReports;
    std::vector<SGameSoundRequest> m_aSounds;
    std::vector<SGainTextDraw> m_aDraws;
    std::vector<std::vector<float>> m_aShakes; // view, duration, strength
    std::vector<float> m_afTimeScales;
    std::vector<SVector3> m_avSplashes;
    std::vector<int32_t> m_anFootDust;
    std::map<int32_t, int32_t> m_anQuestStates;
    bool m_bStoryLevel = false;
    // -1: the network's answer for the current peer; 0 or 1: forced.
    int m_nHost = -1;
    bool m_bSpecialMaterial = false;
    // Screen point given for any projection (the anchor of the gain text).
    float m_afScreen[2] = {640.0f, 360.0f};
    bool m_bInFront = true;
    // Prefix of each recorded sound's log line (a peer's name).
    std::string m_sLogName;
    std::vector<std::string> m_asSoundLog;
};

// A world with an instance table of plain polygonal instances placed on its
// default floor, a game clock and open level objects.
class CFakeLevel
{
  public:
    explicit CFakeLevel(int32_t p_nInstances = 16);
    ~CFakeLevel();
    CFakeLevel(const CFakeLevel&) = delete;
    CFakeLevel& operator=(const CFakeLevel&) = delete;

    // A plain instance at an index of the table, placed in its cell.
    CInstance_Polygonal* AddInstance(int32_t p_nIndex, const SVector3& p_rPosition);
    CVantorInstance* Get(int32_t p_nIndex) const;
    CInstance_Game* GetGame(int32_t p_nIndex) const;
    static uint32_t IdOf(int32_t p_nIndex) { return 0x01000000u | static_cast<uint32_t>(p_nIndex); }
    // The next frame: the clock's frame count goes up and the time by the step.
    void Frame(float p_fStep);

    CVantorWorld* m_pWorld = nullptr;
    CGameClock* m_pClock = nullptr;
};

// The sample level (data/Levels/Sample): its world, visibility and model
// store, a game clock and open level objects.
class CSampleLevel
{
  public:
    // p_szDataDir: the built data folder (QELBRIN_DATA_DIR of the test).
    explicit CSampleLevel(const char* p_szDataDir);
    ~CSampleLevel();
    CSampleLevel(const CSampleLevel&) = delete;
    CSampleLevel& operator=(const CSampleLevel&) = delete;

    bool IsLoaded() const;
    void Frame(float p_fStep);

    CVantorWorld* m_pWorld = nullptr;
    CGameClock* m_pClock = nullptr;
    CVantorInstancePolygonalManager* m_pStore = nullptr;
};

// Two machines in one process: a host and a client network context joined
// by loopback streams. Objects made on each side in the same order get the
// same instance references.
class CTwoPeers
{
  public:
    CTwoPeers();
    void Step(int p_nFrames = 1) { m_Net.Steps(p_nFrames); }
    Network::CNetworkContext& Host() { return m_Net.m_Host; }
    Network::CNetworkContext& Client() { return m_Net.m_Client; }

    CNetLoopback m_Net;
};

// A pool of pre-made non-player characters by kind, taken and given back
// the way spawners use the level's pool.
class CFakeNpcPool
{
  public:
    // Makes p_nCount characters of the kind (category 3), outside any world.
    void Fill(int32_t p_nKind, int32_t p_nCount);
    // A free character of the kind, or null.
    CInstance_Game* Take(int32_t p_nKind);
    void GiveBack(CInstance_Game* p_pNpc);
    int32_t CountFree(int32_t p_nKind) const;

  private:
    struct SEntry
    {
        std::unique_ptr<CInstance_Game> m_pNpc;
        bool m_bTaken = false;
    };
    std::vector<SEntry> m_aEntries;
};

// Two machines in one process share one fake world: p_pOwn is each machine's
// own player and p_pOther the other machine's, so the player of the local
// machine is p_pOwn on both peers. Installs the control hooks that name
// players by machine, and clears them when it goes.
class CTwoMachinePlayers
{
  public:
    CTwoMachinePlayers(CInstance_Game* p_pOwn, CInstance_Game* p_pOther);
    ~CTwoMachinePlayers();
    CTwoMachinePlayers(const CTwoMachinePlayers&) = delete;
    CTwoMachinePlayers& operator=(const CTwoMachinePlayers&) = delete;
};

} // namespace LevelObjectTest
