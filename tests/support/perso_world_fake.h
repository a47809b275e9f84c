// A world for the player character's headless tests: pad 0's goals held or
// just pressed by number, a fixed clock, a camera looking along +z, a flat
// ground and the main game's flags as settings. CFakePersoLevelWorld also
// answers what level scripts, controls and placement ask (a table of
// objects, scripted random draws, a record of what was asked); the plain
// world leaves those to the engine's answers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/objects/instance_game.h"
#include "game/player/perso_world.h"
#include "scene/objects/polyline.h"

class CFakePersoWorld : public IPersoWorld
{
  public:
    // Pad 0 only: goals 0 to 3 (the movement axes) at the pressure set for
    // them, any held goal at full pressure; a goal is down when pressed.
    float GetPressure(int32_t p_nPad, int32_t p_nGoal) override
    {
        if (p_nPad != 0)
            return 0.0f;
        if (p_nGoal >= 0 && p_nGoal < 4 && m_afPressure[p_nGoal] != 0.0f)
            return m_afPressure[p_nGoal];
        return m_Held.count(p_nGoal) != 0 ? 1.0f : 0.0f;
    }
    bool IsDown(int32_t p_nPad, int32_t p_nGoal) override { return GetPressure(p_nPad, p_nGoal) > 0.0f; }
    bool IsJustPressed(int32_t p_nPad, int32_t p_nGoal) override
    {
        return p_nPad == 0 && m_Pressed.count(p_nGoal) != 0;
    }
    int32_t GetInputDeviceType(int32_t) override { return m_nInputDevice; }

    float GetTimeStep() override { return m_fStep; }
    float GetGameTime() override { return m_fTime; }
    float GetGameplayTimeStep() override { return m_fStep; }

    SVector3 GetCameraForward() override { return {0, 0, 1}; }
    SVector3 GetCameraSide() override { return {1, 0, 0}; }

    // Nothing stands in the character's way.
    int32_t SweepCharacter(SVector3& p_rOut, const SVector3&, const SVector3& p_rTo, float, float, float) override
    {
        p_rOut = p_rTo;
        return 0;
    }
    int32_t GetLastHitKind() override { return 0; }
    // A segment crossing the ground stops there when the ground is solid.
    SPersoSegmentHit CollideSegment(const SVector3& a, const SVector3& b) override
    {
        SPersoSegmentHit h;
        if (m_bGround && m_bGroundStopsSegments && (a.y - m_fGroundY) * (b.y - m_fGroundY) <= 0.0f && a.y != b.y)
        {
            h.m_nKind = 2;
            h.m_fFraction = (a.y - m_fGroundY) / (a.y - b.y);
        }
        return h;
    }
    // A level face at m_fGroundY under every point.
    SPersoGroundProbe ProbeGround(const SVector3& p) override
    {
        SPersoGroundProbe g;
        if (m_bGround && (m_bGroundFromBelow || p.y >= m_fGroundY))
        {
            g.m_nKind = 2;
            g.m_fDistance = p.y - m_fGroundY;
        }
        return g;
    }

    bool IsInWrongPlace(const SVector3&) override { return false; }
    int32_t CountBurningThicketsTouched(const SVector3&, float, float) override { return m_nBurningThickets; }
    bool FindNearestNode(const SVector3&, SVector3* p_pOut) override
    {
        if (!m_bHasNode)
            return false;
        *p_pOut = m_vNode;
        return true;
    }

    bool IsTitleCardFinished() override { return true; }
    bool IsOneShotEscapeLevel() override { return false; }
    int32_t GetFrameMode() override { return 1; }
    int32_t GetDifficulty() override { return m_nDifficulty; }
    bool IsDeathHeld() override { return false; }
    void RelinkInstance(CVantorInstance&) override {}
    void SetTimeScale(float p_fScale) override { m_fTimeScale = p_fScale; }
    int32_t GetPlayersInPlay() override { return m_nPlayers; }
    void ResetGameCamera() override { ++m_nCameraResets; }
    bool IsStoryLevel() override { return m_bStory; }

    // Input.
    std::set<int32_t> m_Held;
    std::set<int32_t> m_Pressed;
    float m_afPressure[4] = {0, 0, 0, 0};
    int32_t m_nInputDevice = 0;
    // Clock.
    float m_fStep = 1.0f / 60.0f;
    float m_fTime = 10.0f;
    // Ground: none at all when m_bGround is cleared; a probe from under it
    // finds it (at a negative distance) unless m_bGroundFromBelow is cleared.
    bool m_bGround = true;
    float m_fGroundY = 0.0f;
    int32_t m_nBurningThickets = 0; // burning thickets the character touches
    bool m_bGroundFromBelow = true;
    bool m_bGroundStopsSegments = false;
    // The pathfinding node nearest every point, when there is one.
    bool m_bHasNode = false;
    SVector3 m_vNode = {0, 0, 0};
    // The main game.
    int32_t m_nDifficulty = 0;
    int32_t m_nPlayers = 1;
    bool m_bStory = false;
    // What was asked.
    float m_fTimeScale = 1.0f;
    int32_t m_nCameraResets = 0;
};

// A placed object as the player sees it: a point, maybe a polyline, maybe a
// control proposing itself.
class CFakeLevelObject final : public CInstance_Game
{
  public:
    bool IsController() override { return m_bController; }
    bool m_bController = false;
};

class CFakePersoLevelWorld : public CFakePersoWorld
{
  public:
    // The objects by their index in the world's instance table (the low 24
    // bits of a script argument).
    CInstance_Game* FindInstance(int32_t p_nArgument) override
    {
        auto it = m_Instances.find(p_nArgument & 0xFFFFFF);
        return it != m_Instances.end() ? it->second : nullptr;
    }
    // A straight way to the end when the graph reaches everywhere, else none.
    int32_t FindPath(const SVector3&, const SVector3& p_rTo, SVector3* p_pOut, int32_t p_nMax) override
    {
        if (!m_bReachable || p_nMax < 1)
            return 0;
        p_pOut[0] = p_rTo;
        return 1;
    }
    int32_t GetMissionNumber() override { return m_nMission; }
    void LeaveScriptVolumes(int32_t) override { ++m_nVolumeLeaves; }
    void SetScriptVariable(int32_t p_nVariable, int32_t p_nValue) override { m_Variables[p_nVariable] = p_nValue; }
    float RandomUnit() override { return m_fRandom; }
    // m_nRandomInt modulo the count; a negative one counts from the end.
    int32_t RandomInt(int32_t p_nCount) override
    {
        if (p_nCount <= 0)
            return 0;
        const int32_t n = m_nRandomInt % p_nCount;
        return n < 0 ? n + p_nCount : n;
    }
    void ReportScriptError(const char* p_szText) override { m_asErrors.emplace_back(p_szText); }
    void StopLoopSound(int32_t p_nSlot, float) override { m_anStoppedSlots.push_back(p_nSlot); }
    bool ProjectToScreen(const SVector3&, float* p_pX, float* p_pY) override
    {
        *p_pX = 640.0f;
        *p_pY = 200.0f;
        return m_bOnScreen;
    }
    void DrawControlPrompt(float, float) override { ++m_nPrompts; }
    bool IsHostOrOffline() override { return true; }
    void TakeControlOf(CInstance_Game& p_rControl, CInstance_Game&, int32_t p_nKind) override
    {
        m_aTaken.push_back({&p_rControl, p_nKind});
    }

    // A new object of the world's own at table index p_nIndex, with a
    // polyline through the points given.
    CFakeLevelObject* Add(int32_t p_nIndex, const SVector3& p_rAt, const std::vector<SVector3>& p_avLine = {})
    {
        auto p = std::make_unique<CFakeLevelObject>();
        p->m_nId = 0x01000000u | uint32_t(p_nIndex);
        p->m_vPosition = p_rAt;
        if (!p_avLine.empty())
        {
            auto pLine = std::make_unique<SPolyline>();
            for (const SVector3& v : p_avLine)
                pLine->m_aPoints.push_back({0, v});
            pLine->m_nCountAndFlags = uint32_t(p_avLine.size());
            p->SetPolylineMover(std::move(pLine));
        }
        CFakeLevelObject* pRaw = p.get();
        m_apOwned[p_nIndex] = std::move(p);
        m_Instances[p_nIndex] = pRaw;
        return pRaw;
    }

    struct STaken
    {
        CInstance_Game* m_pControl;
        int32_t m_nKind;
    };
    // The objects FindInstance knows (those of Add, and any the test owns).
    std::map<int32_t, CInstance_Game*> m_Instances;
    bool m_bReachable = false;
    bool m_bOnScreen = true;
    int32_t m_nMission = 0;
    float m_fRandom = 0.5f;
    int32_t m_nRandomInt = 0;
    int32_t m_nVolumeLeaves = 0;
    int32_t m_nPrompts = 0;
    std::map<int32_t, int32_t> m_Variables;
    std::vector<std::string> m_asErrors;
    std::vector<int32_t> m_anStoppedSlots;
    std::vector<STaken> m_aTaken;

  private:
    std::map<int32_t, std::unique_ptr<CFakeLevelObject>> m_apOwned;
};
