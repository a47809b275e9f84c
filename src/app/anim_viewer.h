// The debug animation viewer: in place of the gameplay update, the keyboard
// picks animated instances of the loaded level and steps through their
// animations at a chosen speed or frame by frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Key indexes the viewer reads on the first keyboard.
constexpr int kViewerKeyNextSet = 80;      // numpad 3 (also switches the viewer on)
constexpr int kViewerKeyNextInstance = 75; // numpad 5
constexpr int kViewerKeyPause = 56;        // Space
constexpr int kViewerKeyNextAnim = 71;     // numpad 8
constexpr int kViewerKeyPrevAnim = 79;     // numpad 2
constexpr int kViewerKeySlower = 73;       // numpad minus
constexpr int kViewerKeyFaster = 77;       // numpad plus
constexpr int kViewerKeyLeftShift = 41;
constexpr int kViewerKeyRightShift = 53;
constexpr int kViewerCandidateCount = 127;

// One animated instance as the viewer drives it.
class IAnimViewerTarget
{
public:
    virtual ~IAnimViewerTarget() = default;
    virtual int32_t GetSetCount() const = 0;
    virtual int32_t GetAnimationCount(int32_t p_nSet) const = 0;
    // The animation's number across all sets.
    virtual int32_t GetAbsoluteAnimation(int32_t p_nSet, int32_t p_nAnimation) const = 0;
    virtual float GetAnimationLength(int32_t p_nAbsolute) const = 0;
    virtual void ResetPlayer() = 0;
    virtual bool IsPlaying(int32_t p_nAbsolute) const = 0;
    virtual void StopCurrent() = 0;
    virtual void Play(int32_t p_nAbsolute, float p_fSpeed, float p_fBlend, float p_fWeight) = 0;
    // The speed of the instance and of its player's current layer.
    virtual void SetSpeed(float p_fSpeed) = 0;
    // Shows the animation at a fraction of its length.
    virtual void ShowAt(float p_fFraction) = 0;
    virtual float GetCurrentTime() const = 0;
    virtual void GetPosition(float p_afOut[3]) const = 0;
    virtual void SetPosition(const float p_afPosition[3]) = 0;
};

// An instance of the level as the candidate list sees it.
struct SAnimViewerInstance
{
    IAnimViewerTarget* m_pTarget = nullptr;
    uint32_t m_nClassCode = 0; // category = bits 0-4, kind = bits 5-10
    int32_t m_nSlot = 0;
    uint32_t m_nId = 0;
};

// The key states of one update (current state and pressed in this update).
struct IAnimViewerKeys
{
    virtual ~IAnimViewerKeys() = default;
    virtual bool IsDown(int p_nKey) const = 0;
    virtual bool IsPressed(int p_nKey) const = 0;
};

class CAnimViewer
{
public:
    // The first update after the viewer starts: the player's instance is
    // selected and the candidates are taken from the level's instances.
    void Start(IAnimViewerTarget* p_pPlayer, const std::vector<SAnimViewerInstance>& p_aInstances,
               int32_t p_nSlotCount);
    // One update: the keys, then the animation shown; the debug lines are
    // returned ("Anim : %d", "Speed : %f", "Time : %f / %f").
    std::vector<std::string> Update(const IAnimViewerKeys& p_rKeys, float p_fTimeStep);

    void Select(IAnimViewerTarget* p_pTarget);
    void SetAnimation(int32_t p_nAnimation);
    void SetAnimationSet(int32_t p_nSet);
    void NextCandidate();

    IAnimViewerTarget* GetSelected() const { return m_pSelected; }
    int32_t GetAnimation() const { return m_nAnimation; }
    int32_t GetSet() const { return m_nSet; }
    float GetSpeed() const { return m_fSpeed; }
    bool IsPaused() const { return m_bPaused; }
    float GetPausedTime() const { return m_fPausedTime; }
    int32_t GetPosition() const { return m_nPosition; }
    const IAnimViewerTarget* GetCandidate(int32_t p_nPlace) const
    {
        return p_nPlace >= 0 && p_nPlace < kViewerCandidateCount ? m_aCandidates[p_nPlace].m_pTarget : nullptr;
    }

private:
    void Replay();
    int32_t Absolute() const;

    IAnimViewerTarget* m_pSelected = nullptr;
    IAnimViewerTarget* m_pPlayer = nullptr;
    int32_t m_nAnimation = 0;
    int32_t m_nSet = 0;
    float m_fSpeed = 1.0f;
    bool m_bPaused = false;
    float m_fPausedTime = 0.0f;
    int32_t m_nSlotCount = 1;
    int32_t m_nPosition = 0; // 0: the player's instance; n: candidate place n - 1
    SAnimViewerInstance m_aCandidates[kViewerCandidateCount];
};

// The candidate list: for each class of the viewer's order, the matching
// instances (kind 10: the n-th kind-10 entry takes slot n; kind 19: only the
// instance 0x10003BC), at most 127.
std::vector<SAnimViewerInstance> BuildAnimViewerCandidates(const std::vector<SAnimViewerInstance>& p_aInstances);
