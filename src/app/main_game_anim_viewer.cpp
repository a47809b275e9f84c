// The debug animation viewer in the game: numpad 3 in a loaded level turns
// it on (gameplay variant 1); it drives the animation players of the level's
// animated instances until the next level load puts variant 0 back.
#include <memory>
#include <vector>

#include "app/anim_viewer.h"
#include "app/main_game.h"
#include "input/keyboard.h"
#include "platform/game_clock.h"
#include "render/raster/debug_overlay.h"
#include "scene/animation/animation_file.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/instance_files.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"

namespace
{
// One scenery instance's animation player as the viewer drives it. The
// animation number across the sets is the set's first id plus the index.
class CInstanceViewerTarget final : public IAnimViewerTarget
{
public:
    explicit CInstanceViewerTarget(CSarvelInstance* p_pInstance) : m_pInstance(p_pInstance) {}
    SarvelEngine::CSarvelAnimPlayer* Player() const { return m_pInstance->GetAnimPlayer(); }
    const SarvelEngine::SAnimSetSlot* Slot(int32_t p_nSet) const
    {
        const SarvelEngine::CSarvelAnimPlayer* p = Player();
        if (p == nullptr || p_nSet < 0 || p_nSet >= p->GetSetCount())
            return nullptr;
        return &m_aSlots.at(size_t(p_nSet));
    }
    void RefreshSlots()
    {
        m_aSlots.clear();
        SarvelEngine::CSarvelAnimPlayer* p = Player();
        if (p == nullptr)
            return;
        // The sets in id order, found through the player's own lookup.
        for (int32_t nId = 0, nSets = 0; nSets < p->GetSetCount() && nId < 65536;)
        {
            int32_t nFirst = -1;
            SarvelEngine::SarvelAnimStore* pStore = p->FindAnimSet(nId, &nFirst);
            if (pStore == nullptr || pStore->GetAnimCount() <= 0)
                break;
            SarvelEngine::SAnimSetSlot s;
            s.m_pStore = pStore;
            s.m_nFirstId = nFirst;
            m_aSlots.push_back(s);
            nId = nFirst + pStore->GetAnimCount();
            ++nSets;
        }
    }
    int32_t GetSetCount() const override { return int32_t(m_aSlots.size()); }
    int32_t GetAnimationCount(int32_t p_nSet) const override
    {
        return p_nSet >= 0 && p_nSet < GetSetCount() ? m_aSlots[size_t(p_nSet)].m_pStore->GetAnimCount() : 0;
    }
    int32_t GetAbsoluteAnimation(int32_t p_nSet, int32_t p_nAnimation) const override
    {
        return p_nSet >= 0 && p_nSet < GetSetCount() ? m_aSlots[size_t(p_nSet)].m_nFirstId + p_nAnimation : -1;
    }
    float GetAnimationLength(int32_t p_nAbsolute) const override
    {
        return Player() != nullptr ? Player()->GetAnimDuration(p_nAbsolute) : 0.0f;
    }
    void ResetPlayer() override
    {
        if (Player() != nullptr)
            Player()->ResetAllLayers();
    }
    bool IsPlaying(int32_t p_nAbsolute) const override
    {
        return Player() != nullptr && Player()->GetLayerAnim(0) == p_nAbsolute;
    }
    void StopCurrent() override
    {
        if (Player() != nullptr)
            Player()->ResetLayer(0);
    }
    void Play(int32_t p_nAbsolute, float p_fSpeed, float, float p_fWeight) override
    {
        if (Player() != nullptr)
            Player()->PlayLooped(p_nAbsolute, p_fSpeed, 0, -1, p_fWeight);
    }
    void SetSpeed(float p_fSpeed) override
    {
        if (Player() != nullptr)
            Player()->SetLayerSpeed(p_fSpeed, 0);
    }
    void ShowAt(float p_fFraction) override
    {
        if (Player() != nullptr)
        {
            Player()->SetLayerSpeed(0.0f, 0);
            Player()->SetLayerPhase(p_fFraction, 0);
        }
    }
    float GetCurrentTime() const override { return Player() != nullptr ? Player()->GetLayerTime(0) : 0.0f; }
    void GetPosition(float p_afOut[3]) const override
    {
        p_afOut[0] = m_pInstance->m_vPosition.x;
        p_afOut[1] = m_pInstance->m_vPosition.y;
        p_afOut[2] = m_pInstance->m_vPosition.z;
    }
    void SetPosition(const float p_afPosition[3]) override
    {
        m_pInstance->m_vPosition = {p_afPosition[0], p_afPosition[1], p_afPosition[2]};
    }

private:
    CSarvelInstance* m_pInstance;
    std::vector<SarvelEngine::SAnimSetSlot> m_aSlots;
};

class CKeyboardViewerKeys final : public IAnimViewerKeys
{
public:
    explicit CKeyboardViewerKeys(const CKeyboardNexGen* p_pKeyboard) : m_pKeyboard(p_pKeyboard) {}
    bool IsDown(int p_nKey) const override { return m_pKeyboard != nullptr && m_pKeyboard->IsKeyDown(p_nKey); }
    bool IsPressed(int p_nKey) const override { return m_pKeyboard != nullptr && m_pKeyboard->IsKeyPressed(p_nKey); }

private:
    const CKeyboardNexGen* m_pKeyboard;
};

struct SViewerState
{
    bool m_bStarted = false;
    const void* m_pWorld = nullptr; // the level the viewer started in
    std::vector<std::unique_ptr<CInstanceViewerTarget>> m_apTargets;
    CAnimViewer m_Viewer;
};
SViewerState s_Viewer;
} // namespace

void MainGame::UpdateAnimationViewer()
{
    // A new level starts the viewer anew (its instances are new).
    if (s_Viewer.m_pWorld != g_pVantorWorld)
        s_Viewer = SViewerState();
    if (!s_Viewer.m_bStarted)
    {
        s_Viewer.m_bStarted = true;
        s_Viewer.m_pWorld = g_pVantorWorld;
        // The level's animated instances: the render models of its game
        // objects (with their objects' class codes), then the scenery. The
        // first stands for the local player's instance while the level holds
        // no player character.
        std::vector<SAnimViewerInstance> aInstances;
        auto Add = [&](CSarvelInstance* p, uint32_t p_nId, uint32_t p_nClassCode) {
            if (p == nullptr || p->GetAnimPlayer() == nullptr)
                return;
            auto pTarget = std::make_unique<CInstanceViewerTarget>(p);
            pTarget->RefreshSlots();
            SAnimViewerInstance r;
            r.m_pTarget = pTarget.get();
            r.m_nId = p_nId;
            r.m_nClassCode = p_nClassCode;
            aInstances.push_back(r);
            s_Viewer.m_apTargets.push_back(std::move(pTarget));
        };
        if (g_pVantorWorld != nullptr)
            for (size_t i = 0; i < g_pVantorWorld->m_apInstances.size() &&
                               int64_t(i) < int64_t(g_pVantorWorld->m_nInstanceCount);
                 ++i)
                if (CVantorInstance* pObject = g_pVantorWorld->m_apInstances[i])
                {
                    const uint16_t* pCode = pObject->GetGameClassCode();
                    Add(GetSarvelInstanceGame(pObject->m_nId), pObject->m_nId, pCode != nullptr ? *pCode : 0u);
                }
        for (CSarvelInstance* p : GetSceneryInstances())
            if (p != nullptr)
                Add(p, p->m_nId, 0u);
        s_Viewer.m_Viewer.Start(aInstances.empty() ? nullptr : aInstances.front().m_pTarget, aInstances, 1);
    }
    const CKeyboardNexGen* pKeyboard =
        CKeyboardNexGen::GetInstanceCount() > 0 ? CKeyboardNexGen::GetInstance(0) : nullptr;
    const float fStep = g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP;
    for (const std::string& sLine : s_Viewer.m_Viewer.Update(CKeyboardViewerKeys(pKeyboard), fStep))
        AddDebugText("%s", sLine.c_str());
    // The usual world, camera and instance updates and the frame go on.
    UpdateLevel();
}

void MainGame::CheckAnimationViewerKey()
{
    // Numpad 3 in a loaded level (not the menu level) turns the viewer on.
    if (m_nGameplayVariant != 0 || m_nCurrentLevel == 1 || (m_nStateFlags & e_State_LevelLoaded) == 0 ||
        m_nFrameMode != e_FrameMode_Gameplay)
        return;
    const CKeyboardNexGen* pKeyboard =
        CKeyboardNexGen::GetInstanceCount() > 0 ? CKeyboardNexGen::GetInstance(0) : nullptr;
    if (pKeyboard != nullptr && pKeyboard->IsKeyPressed(kViewerKeyNextSet))
    {
        m_nGameplayVariant = 1;
        s_Viewer = SViewerState();
    }
}
