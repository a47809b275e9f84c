// What the gameplay commands, the random missions, the checkpoints and the
// escape rules ask of the rest of the game. Each service answers true when it
// did the work; the defaults answer false for the services that are not in
// the game yet, and the caller writes the refusal to the log, so that no
// command is ever dropped without a trace. The defaults of the services that
// exist (world instances, world items, catalogue) call them directly; tests
// fake the whole interface.
#pragma once

#include "platform/vector3.h"
#include "script/script_message.h"

#include <cstdint>
#include <vector>

class IGameplayHost
{
  public:
    virtual ~IGameplayHost() = default;

    // The main game.
    virtual int32_t GetMissionId() { return 0; }
    virtual bool IsStoryLevel() { return false; }
    virtual bool IsOneShotEscapeLevel() { return false; }
    virtual bool IsTowerDefenseLevel() { return false; }
    // Index of the loaded level in the level table.
    virtual int32_t GetLevelIndex() { return 0; }
    // -1 without a network session, 0 on the host.
    virtual int32_t GetLocalPeerId() { return -1; }
    virtual int32_t GetPlatformVariant() { return 0; }
    // 0 not started, 1 active, 2 done.
    virtual int32_t GetQuestState(int32_t) { return 0; }
    virtual int32_t GetClockFrameCount();
    virtual float GetClockTime();
    virtual bool StartFade(bool /*p_bIn*/, float /*p_fSeconds*/, uint32_t /*p_nColour*/) { return false; }
    virtual bool RequestLevelChange(int32_t /*p_nLevel*/) { return false; }
    virtual bool RequestEndTransition() { return false; }
    virtual bool DrawOverlayFill(uint32_t /*p_nColour*/) { return false; }
    // Runs the message again on the next frame.
    virtual bool RepostMessage(const SScriptMessage&) { return false; }
    virtual bool SetHudVisible(bool p_bVisible);
    virtual bool SetDesignatedInstance(int32_t) { return false; }
    virtual bool SetSpareValue(int32_t) { return false; }
    // Checkpoints: enabled 1.5 s of game time after the level starts.
    virtual bool AreCheckpointsEnabled() { return false; }
    virtual bool IsResumePending() { return false; }
    virtual bool IsDeveloperSwitchOn() { return false; }

    // Day/night clock and weather.
    virtual bool SetStartHour(float) { return false; }
    virtual bool StopDayClock() { return false; }
    virtual float GetHour() { return 12.0f; }
    virtual int32_t GetDay() { return 1; }
    virtual void SetHourAndDay(float, int32_t) {}
    virtual bool IsNight() { return false; }
    // The tuning variables' dawn and dusk hours.
    virtual float GetDawnHour() { return 6.0f; }
    virtual float GetDuskHour() { return 20.0f; }

    // Players' layer.
    virtual bool SetGaugesFrozen() { return false; }

    // Zombies and NPCs.
    virtual bool SetArmoredZombies(int32_t /*p_nPercent*/, int32_t, int32_t, int32_t) { return false; }
    virtual bool SetTallZombiePercent(int32_t) { return false; }
    virtual bool SetCorpseFlag(bool) { return false; }
    virtual bool SpawnPooledNpc(int32_t /*p_nInstance*/, int32_t /*p_nKind*/) { return false; }
    virtual bool ResetSpawnedNpcTable() { return false; }
    // Spawned NPCs of a kind (-1 every kind) that are dead, or alive.
    virtual bool CountSpawnedNpcs(int32_t /*p_nKind*/, bool /*p_bDead*/, int32_t& /*p_rnCount*/) { return false; }
    virtual bool SetCustomDrop(bool /*p_bFabric*/, const char*) { return false; }
    virtual bool SetupAutoSpawn(int32_t /*p_nKind*/, const int32_t (&/*p_anArgs*/)[10]) { return false; }
    // The whole record, to an instance's script-message operation.
    virtual bool SendScriptMessageToInstance(int32_t /*p_nInstance*/, const SScriptMessage&) { return false; }
    // One pooled-character row of the pre-creation: count characters of the
    // class, constructor variant, offset from player 0 per character.
    virtual bool PrecreateNpcRow(int32_t /*p_nRow*/, const char* /*p_szClass*/, int32_t /*p_nCount*/,
                                 int32_t /*p_nVariant*/)
    {
        return false;
    }

    // World objects.
    virtual int32_t GetInstanceCount();
    virtual bool GetInstancePosition(int32_t p_nInstance, SVector3& p_rOut);
    // Points of an instance's polyline; false when it has none.
    virtual bool GetPolylinePoints(int32_t p_nInstance, std::vector<SVector3>& p_rPoints);
    virtual bool SetPolylinePoint(int32_t p_nInstance, int32_t p_nPoint, const SVector3& p_rPoint);
    // Height of the ground under a point; false when nothing is below it.
    virtual bool ProbeGround(const SVector3& p_rPoint, float& p_rfHeight);
    virtual bool ConfigureDestructibleSwitch(int32_t, float, int32_t) { return false; }
    virtual bool SetInstancePartMask(int32_t, int32_t) { return false; }
    virtual bool SetGroundSoundEnvironment(int32_t) { return false; }
    virtual bool AddDecor(const char*) { return false; }
    virtual bool SetMissionMasks(int32_t /*p_nMission*/) { return false; }
    virtual bool KeepExitVehicles(int32_t) { return false; }
    virtual bool ActivateObstacles(bool /*p_bAll*/, int32_t /*p_nCount*/) { return false; }
    virtual int32_t GetPlayer0Instance() { return -1; }

    // World items (the world-item manager's drop).
    virtual bool DropItem(int32_t p_nItem, const SVector3& p_rPoint, int32_t p_nCount, bool p_bMultiplayerOnly,
                          bool p_bIndicated);

    // Pathfinding: nearest node (-1 none), path length between nodes.
    virtual int32_t FindNearestNode(const SVector3& p_rPoint);
    virtual float GetNodePathLength(int32_t p_nA, int32_t p_nB);
    virtual bool AddPathCostAround(int32_t p_nInstance, float p_fRadius, float p_fCost);
    virtual bool AddPolylinePath(int32_t p_nInstance, bool p_bLink, bool p_bTwoWay);

    // Sound, music, lights, shaders, quests.
    // 1110, 1112-1114, 1116, 1120, 1123: the sound layer's script path.
    virtual bool PlaySound(const SScriptMessage& p_rMessage);
    virtual void PlaySound2D(int32_t p_nId);
    virtual bool StartStream(const char*) { return false; }
    virtual bool SetStreamVolume(int32_t /*p_nPercent*/) { return false; }
    virtual bool NeedSound(int32_t p_nSoundId);
    virtual bool LightCommand(const SScriptMessage&) { return false; }
    virtual bool QuestCommand(const SScriptMessage&) { return false; }
    virtual bool QueueVoice(int32_t, int32_t) { return false; }
    virtual bool ClearVoices();
    virtual bool AddStaticInstances(const char*);

    // Checkpoints and saves.
    virtual bool AnyBoomerangInFlight() { return false; }
    virtual bool IsOccupiedSafeRoomNear(const SVector3&, float) { return false; }
    virtual bool IsPlayerThreatened(float) { return false; }
    virtual bool IsAnyPlayerInToxicCloud() { return false; }
    virtual void EndPhysicsStep() {}
    virtual float GetSessionTime() { return 0.0f; }
    virtual void SetSessionTime(float) {}
    // The quest table to a record's copy and back (256 quests of 84 bytes).
    virtual bool ReadQuestTable(uint8_t (*)[84], int32_t&) { return false; }
    virtual bool WriteQuestTable(const uint8_t (*)[84], int32_t) { return false; }
    virtual bool ReadWeather(uint8_t*) { return false; }
    virtual bool WriteWeather(const uint8_t*) { return false; }
    virtual bool IsSaveTransferActive() { return false; }
    // The saved-game manager writes the files (characters a and b, -1 none).
    virtual bool WriteSaves(int32_t p_nCharacterA, int32_t p_nCharacterB, bool p_bCurrentLevel);
    virtual bool SendCharacterSave(int32_t) { return false; }
    virtual bool SendCurrentLevel(int32_t) { return false; }
    // Message 163 to player 0's network instance: every machine takes the checkpoint.
    virtual bool SendCheckpointRequest() { return false; }
    // The checkpoint just taken, in its stored form; false when not kept.
    virtual bool StoreCheckpoint(int32_t /*p_nPlayers*/) { return false; }
    // Items that no inventory takes back at a restore lie in the world.
    virtual bool OfferItemToWorld(int32_t p_nItem, int32_t p_nCount, const SVector3& p_rPoint)
    {
        return DropItem(p_nItem, p_rPoint, p_nCount, false, true);
    }

    // Random draws: 0..n-1, a..b-1 and [0, 1].
    virtual int32_t RandomInt(int32_t p_nCount);
    virtual int32_t RandomRange(int32_t p_nLow, int32_t p_nHigh);
    virtual float RandomUnit();
};

// The service the game installs; a stand-in that answers with the defaults
// above (and so refuses what is not built) when none is.
IGameplayHost& GetGameplayHost();
// Shows or hides the HUD; false when there is none. Installed by the HUD,
// null (no HUD) until then.
using PFN_SetHudVisible = bool (*)(bool p_bVisible);
void SetHudVisibilitySwitch(PFN_SetHudVisible p_pfnSwitch);
void SetGameplayHost(IGameplayHost* p_pHost);
