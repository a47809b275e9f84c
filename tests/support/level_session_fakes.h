// Fakes for running a level session headless: a main game that records what
// the session asks of it, players whose states a test sets, a camera world
// with a flat projection and scripted walls, and a recorder of 2D drawing.
#pragma once

#include "script/gameplay/gameplay_draw.h"
#include "script/gameplay/level_session.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

// Answers the session from plain fields that a test sets, and keeps its requests for later checks.
// Nothing here moves time: the runner has to advance m_fClock itself, or the recorded times all
// read the same.
class CFakeSessionHost : public ILevelSessionHost
{
  public:
    int32_t GetFrameMode() override { return m_nFrameMode; }
    bool IsMenuLevel() override { return m_bMenuLevel; }
    bool IsOnlinePlay() override { return m_bOnline; }
    bool IsHostOrOffline() override { return m_bHostOrOffline; }
    int32_t GetDifficulty() override { return m_nDifficulty; }
    bool IsOneDownEnough() override { return m_bOneDownEnough; }
    float GetGameFrameTime() override { return m_fStep; }
    // Stores the clock time of the request, so a test can check when it came as well as how often;
    // a repeated request adds another entry.
    void RequestGameOver() override { m_afGameOvers.push_back(m_fClock); }
    void RequestLevelEnd() override { m_afLevelEnds.push_back(m_fClock); }
    void PlayVideo(int32_t p_nVideo) override { m_aVideos.push_back({p_nVideo, m_fClock}); }
    // Only the length of the latest fade is kept, and 0 means none was asked for unless a request
    // passed 0 itself.
    void StartFadeOut(float p_fSeconds) override { m_fFadeOut = p_fSeconds; }
    int32_t GetForcedQuest() override { return m_nForcedQuest; }
    int32_t GetForcedQuestType() override { return m_nQuestType; }
    bool IsForcedQuestComplete() override { return m_bQuestComplete; }
    bool ShowTutorials() override { return true; }
    bool IsTwoLocalPlayers() override { return false; }
    bool AreButtonsSwapped() override { return false; }
    bool IsRevealAll() override { return false; }
    void DrawCentredText(int32_t p_nTextId, float, float) override { m_anCentreTexts.push_back(p_nTextId); }
    void SendDaySync() override { ++m_nDaySyncs; }
    void StartPlayersDownOverlay() override { ++m_nDownOverlays; }

    struct SVideo
    {
        int32_t m_nVideo;
        float m_fTime;
    };
    int32_t m_nFrameMode = 1;
    bool m_bMenuLevel = false;
    bool m_bOnline = false;
    bool m_bHostOrOffline = true;
    int32_t m_nDifficulty = 0;
    bool m_bOneDownEnough = false;
    // This is 1/32 of a second, so 32 steps add up to exactly 1 second with no rounding drift.
    float m_fStep = 0.03125f; // exact in binary, so thresholds fall on frames
    float m_fClock = 0.0f; // advanced by the runner
    int32_t m_nForcedQuest = -1;
    int32_t m_nQuestType = 0;
    bool m_bQuestComplete = false;
    std::vector<float> m_afGameOvers;
    std::vector<float> m_afLevelEnds;
    std::vector<SVideo> m_aVideos;
    float m_fFadeOut = 0.0f;
    std::vector<int32_t> m_anCentreTexts;
    int32_t m_nDaySyncs = 0;
    int32_t m_nDownOverlays = 0;
};

// Stands in for a player with directly settable state. Position, camera focus and ground point are
// one and the same point, so a test moves all three by setting m_vPosition or by a teleport.
class CFakeSessionPlayer : public ISessionPlayer
{
  public:
    bool IsDead() override { return m_bDead; }
    bool IsLeavingLevel() override { return m_bLeaving; }
    // Follows m_bDead alone; a player who is leaving the level still counts as active.
    bool IsActive() override { return !m_bDead; }
    SVector3 GetPosition() override { return m_vPosition; }
    SVector3 GetCameraFocus() override { return m_vPosition; }
    SVector3 GetGroundPoint() override { return m_vPosition; }
    // The pointer stays 500 units along +x from the player, so the aim direction is fixed and
    // never has zero length.
    SVector3 GetPointer() override { return {m_vPosition.x + 500.0f, m_vPosition.y, m_vPosition.z}; }
    void ResetForPlay() override { ++m_nResets; }
    void SetInvulnerableTime(float p_fSeconds) override { m_fInvulnerable = p_fSeconds; }
    float GetHealth() override { return m_fHealth; }
    float GetMaxHealth() override { return 100.0f; }
    // The sum is not clamped, so a test sees the exact amount given: 90 plus 25 reads as 115,
    // above the maximum of 100.
    void AddHealth(float p_fAmount) override { m_fHealth += p_fAmount; }
    bool UsesKeyboardMouse() override { return m_bKeyboard; }
    bool IsLocallyOwned() override { return true; }
    int32_t GetInputIndex() override { return m_nInput; }
    void Teleport(const SVector3& p_rPoint) override { m_vPosition = p_rPoint; }
    void SetPlayerNumber(int32_t p_nNumber) override { m_nNumber = p_nNumber; }
    SThirdPersonView GetThirdPersonView() override { return m_View; }
    // Writes the identity matrix, so the player's own axes match the world's.
    void GetRotation(float p_aafRows[3][3]) override
    {
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j)
                p_aafRows[i][j] = i == j ? 1.0f : 0.0f;
    }

    // The index is not checked and must be 0, 1 or 2. Amounts are added without limits, as with
    // health.
    float GetGauge(int32_t p_nGauge) override { return m_afGauges[p_nGauge]; }
    void AddGauge(int32_t p_nGauge, float p_fAmount) override { m_afGauges[p_nGauge] += p_fAmount; }
    float GetTorchTime() override { return m_fTorch; }
    // Zero and negative times are all stored as -1, the same value as the initial state, so
    // SetTorch(0) reads back as -1.
    void SetTorch(float p_fSeconds) override { m_fTorch = p_fSeconds > 0.0f ? p_fSeconds : -1.0f; }
    bool WriteInventory(uint8_t* p_pOut) override
    {
        // Copies the full 736 bytes, so the caller's buffer must be at least that large; reading
        // back below takes the same size.
        std::memcpy(p_pOut, m_aInventory, sizeof(m_aInventory));
        return true;
    }
    bool ReadInventory(const uint8_t* p_pData) override
    {
        std::memcpy(m_aInventory, p_pData, sizeof(m_aInventory));
        return true;
    }
    // The parameter is a reference to an array of four, so the copy of 16 bytes matches it and a
    // shorter array would not compile.
    void WriteWornItems(int32_t (&p_anOut)[4]) override { std::memcpy(p_anOut, m_anWorn, sizeof(m_anWorn)); }
    void ApplyWornItems(const int32_t (&p_anIn)[4]) override { std::memcpy(m_anWorn, p_anIn, sizeof(m_anWorn)); }
    bool AddItem(int32_t p_nItem, int32_t p_nCount) override
    {
        // A refusal is not recorded, so m_aAdded lists just the items that were accepted.
        if (!m_bTakesItems)
            return false;
        m_aAdded.push_back({p_nItem, p_nCount});
        return true;
    }
    int32_t GetConditionScore() override { return m_nCondition; }
    void SetStartStatus(const float (&p_afStatus)[4]) override
    {
        // The first value is a fraction of the maximum health and the other three go to the gauges
        // unscaled: {0.5, 1, 0.25, 0} gives health 50 and gauges 1, 0.25 and 0.
        m_fHealth = p_afStatus[0] * GetMaxHealth();
        for (int32_t i = 0; i < 3; ++i)
            m_afGauges[i] = p_afStatus[1 + i];
    }
    void OnRankUp() override { ++m_nRankUps; }

    float m_afGauges[3] = {1.0f, 1.0f, 1.0f};
    float m_fTorch = -1.0f;
    uint8_t m_aInventory[736] = {};
    int32_t m_anWorn[4] = {-1, -1, -1, -1};
    bool m_bTakesItems = true;
    std::vector<std::pair<int32_t, int32_t>> m_aAdded;
    int32_t m_nCondition = 100;
    int32_t m_nRankUps = 0;
    bool m_bDead = false;
    bool m_bLeaving = false;
    bool m_bKeyboard = true;
    int32_t m_nInput = 0;
    int32_t m_nNumber = 0;
    int32_t m_nResets = 0;
    float m_fHealth = 100.0f;
    float m_fInvulnerable = 0.0f;
    SVector3 m_vPosition = {0.0f, 0.0f, 0.0f};
    SThirdPersonView m_View;
};

// A top view: screen x = 320 + world x / 10, y = 240 + world z / 10. A wall
// answers every segment with its fraction while it stands.
class CFakeCameraWorld : public ICameraWorld
{
  public:
    // Height is ignored and no point is ever off screen or behind the camera. World (1000, 50,
    // -400) lands at (420, 200).
    bool ProjectToVirtualScreen(const SVector3& p_rPoint, float* p_pX, float* p_pY) override
    {
        *p_pX = 320.0f + p_rPoint.x / 10.0f;
        *p_pY = 240.0f + p_rPoint.z / 10.0f;
        return true;
    }
    bool CollideSegment(const SVector3&, const SVector3&, float* p_pFraction) override
    {
        // The fraction is written only on a hit; without a wall the caller's value is left as it
        // was. A fraction of 0 still counts as a wall, right at the start of the segment.
        if (m_fWallFraction < 0.0f)
            return false;
        *p_pFraction = m_fWallFraction;
        return true;
    }
    bool IsAnyGiantInFight() override { return false; }
    float GetGameTime() override { return m_fTime; }
    bool IsPaused() override { return false; }
    void DriveCamera(const SVector3* p_pEye, const SVector3* p_pLookAt) override
    {
        // Keeps the addresses and not copies, so a test sees later changes to the points through
        // them, and the points must outlive their use here.
        m_pEye = p_pEye;
        m_pLookAt = p_pLookAt;
    }
    void SetFov(float p_fDegrees) override { m_fFov = p_fDegrees; }
    void MoveAttachedInstance(int32_t, const SVector3&) override {}
    // Compares addresses, not coordinates: an equal point stored elsewhere does not count as
    // driving. Before the first DriveCamera call, a null pointer matches.
    bool IsDriving(const SVector3* p_pLookAt) override { return m_pLookAt == p_pLookAt; }

    float m_fWallFraction = -1.0f; // below 0: no wall
    float m_fTime = 0.0f;
    float m_fFov = 0.0f;
    const SVector3* m_pEye = nullptr;
    const SVector3* m_pLookAt = nullptr;
};

// Records the 2D drawing as lines ("sprite 65536 alpha 165", "text 7 alpha 255", ...).
class CGameplayDrawRecorder : public IGameplayDraw
{
  public:
    // Becomes the global drawing target for its lifetime. The destructor sets the target to null
    // instead of restoring an earlier one, so recorders should not overlap.
    CGameplayDrawRecorder() { SetGameplayDraw(this); }
    ~CGameplayDrawRecorder() override { SetGameplayDraw(nullptr); }
    void DrawSpriteWide(int32_t p_nTexture, const float*, float, float, float, float, uint32_t p_nColour,
                        int32_t) override
    {
        // The alpha is the top byte of the colour, so 0xA5FFFFFF is recorded as alpha 165.
        m_asLines.push_back("sprite " + std::to_string(p_nTexture) + " alpha " + std::to_string(p_nColour >> 24));
    }
    void DrawSpriteCentred(int32_t p_nSprite, float, float, float, uint32_t) override
    {
        m_asLines.push_back("image " + std::to_string(p_nSprite));
    }
    void DrawIcon(int32_t p_nSprite, float, float, float, float) override
    {
        m_asLines.push_back("icon " + std::to_string(p_nSprite));
    }
    // Quads are only counted, so their order among the recorded lines is not kept.
    void DrawQuad(int32_t, const float[4][2], const float[4][2], const uint32_t[4]) override { ++m_nQuads; }
    float GetSpriteRegionWidth(int32_t) override { return 1024.0f; }
    float GetSpriteRegionHeight(int32_t) override { return 1024.0f; }
    const char* GetText(int32_t p_nTextId) override
    {
        // The returned pointer refers to m_sText, and the next call overwrites it, so a caller
        // must use or copy one text before asking for another.
        m_sText = "hint " + std::to_string(p_nTextId);
        return m_sText.c_str();
    }
    // The size is the same for any text and scale, which keeps layouts computed from it
    // predictable.
    void MeasureText(const char*, float, float* p_pWidth, float* p_pHeight) override
    {
        *p_pWidth = 200.0f;
        *p_pHeight = 20.0f;
    }
    void DrawText(const char* p_szText, float, float, float, uint32_t p_nColour, int32_t, int32_t) override
    {
        // Records the text itself, so text 7 fetched through GetText and drawn opaque appears as
        // "hint 7 alpha 255".
        m_asLines.push_back(std::string(p_szText) + " alpha " + std::to_string(p_nColour >> 24));
    }

    std::vector<std::string> m_asLines;
    int32_t m_nQuads = 0;
    std::string m_sText;
};
