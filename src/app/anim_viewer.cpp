/*
 * Lets the keyboard cycle through a level's animated instances and play or scrub their animations.
 * Start builds a fixed candidate list and selects the player; each Update then applies the keys,
 * drives the selected target and returns the debug lines. Changes of instance, set or animation
 * end in Replay, which starts the animation only if it is not already playing. Without a selected
 * target the animation and set calls do nothing and Update returns no lines.
 */
#include "app/anim_viewer.h"

#include <cstdio>

namespace
{
struct SViewerClass
{
    uint32_t m_nCategory;
    uint32_t m_nKind;
};
// The classes in candidate order.
const SViewerClass k_aClasses[] = {{1, 3},  {1, 2},  {3, 29}, {3, 27}, {3, 25}, {3, 19}, {3, 12}, {3, 10},
                                   {3, 10}, {3, 10}, {3, 10}, {3, 11}, {3, 14}, {3, 15}, {3, 17}, {3, 22},
                                   {3, 23}, {3, 20}, {3, 21}, {3, 30}, {3, 31}, {3, 32}, {11, 58}};
constexpr uint32_t kViewerKind19Id = 0x10003BC;

// The code packs both numbers: category 3 with kind 10 is 3 + 10 * 32 = 323, and 323 & 31 gives 3
// while 323 >> 5 gives 10.
uint32_t Category(uint32_t p_nCode)
{
    return p_nCode & 0x1F;
}
uint32_t Kind(uint32_t p_nCode)
{
    return (p_nCode >> 5) & 0x3F;
}

// Both values are passed even when the format uses one; printf ignores surplus arguments. Longer
// text is cut at 95 characters.
std::string Format(const char* p_szFormat, double a, double b = 0.0)
{
    char sz[96];
    std::snprintf(sz, sizeof(sz), p_szFormat, a, b);
    return sz;
}
} // namespace

std::vector<SAnimViewerInstance> BuildAnimViewerCandidates(const std::vector<SAnimViewerInstance>& p_aInstances)
{
    std::vector<SAnimViewerInstance> aOut;
    int32_t nKind10 = 0;
    for (const SViewerClass& c : k_aClasses)
    {
        // The table holds category 3, kind 10 four times, so those entries ask for slots 0, 1, 2
        // and 3 in turn. For other classes -1 switches the slot test off.
        const int32_t nWantedSlot = c.m_nCategory == 3 && c.m_nKind == 10 ? nKind10++ : -1;
        for (const SAnimViewerInstance& r : p_aInstances)
        {
            if (aOut.size() >= size_t(kViewerCandidateCount))
                return aOut;
            if (r.m_pTarget == nullptr || Category(r.m_nClassCode) != c.m_nCategory || Kind(r.m_nClassCode) != c.m_nKind)
                continue;
            if (nWantedSlot >= 0 && r.m_nSlot != nWantedSlot)
                continue;
            if (c.m_nCategory == 3 && c.m_nKind == 19 && r.m_nId != kViewerKind19Id)
                continue;
            aOut.push_back(r);
        }
    }
    return aOut;
}

void CAnimViewer::Start(IAnimViewerTarget* p_pPlayer, const std::vector<SAnimViewerInstance>& p_aInstances,
                        int32_t p_nSlotCount)
{
    m_pPlayer = p_pPlayer;
    m_nSlotCount = p_nSlotCount;
    m_nPosition = 0;
    m_bPaused = false;
    m_fPausedTime = 0.0f;
    // An earlier list may have been longer, so the old entries are cleared before the new ones are
    // copied in.
    for (SAnimViewerInstance& r : m_aCandidates)
        r = SAnimViewerInstance();
    const std::vector<SAnimViewerInstance> aList = BuildAnimViewerCandidates(p_aInstances);
    for (size_t n = 0; n < aList.size(); ++n)
        m_aCandidates[n] = aList[n];
    Select(p_pPlayer);
}

int32_t CAnimViewer::Absolute() const
{
    return m_pSelected != nullptr ? m_pSelected->GetAbsoluteAnimation(m_nSet, m_nAnimation) : -1;
}

void CAnimViewer::Replay()
{
    if (m_pSelected == nullptr)
        return;
    const int32_t nAbsolute = Absolute();
    if (!m_pSelected->IsPlaying(nAbsolute))
    {
        m_pSelected->StopCurrent();
        m_pSelected->Play(nAbsolute, m_fSpeed, -1.0f, 1.0f);
    }
}

// Goes back to set 0, animation 0 and speed 1 but keeps the pause and its time, so a target chosen
// while paused is shown at the time already reached.
void CAnimViewer::Select(IAnimViewerTarget* p_pTarget)
{
    m_pSelected = p_pTarget;
    m_nAnimation = 0;
    m_nSet = 0;
    m_fSpeed = 1.0f;
    if (m_pSelected == nullptr)
        return;
    m_pSelected->ResetPlayer();
    Replay();
}

// Out-of-range numbers go to the opposite end without carrying the remainder: with 12 animations,
// 5 + 10 gives 0 and 5 - 10 gives 11. An empty set gives 0.
void CAnimViewer::SetAnimation(int32_t p_nAnimation)
{
    if (m_pSelected == nullptr)
        return;
    const int32_t nCount = m_pSelected->GetAnimationCount(m_nSet);
    if (p_nAnimation >= nCount)
        p_nAnimation = 0;
    else if (p_nAnimation < 0)
        p_nAnimation = nCount > 0 ? nCount - 1 : 0;
    m_nAnimation = p_nAnimation;
    Replay();
}

void CAnimViewer::SetAnimationSet(int32_t p_nSet)
{
    if (m_pSelected == nullptr)
        return;
    const int32_t nCount = m_pSelected->GetSetCount();
    // Unlike animations, a set number out of range on either side becomes 0.
    m_nSet = nCount > 0 && p_nSet < nCount && p_nSet >= 0 ? p_nSet : 0;
    m_nAnimation = 0;
    Replay();
}

// Walks the places 1 to 127 and returns to the player at 0, which also ends the loop when no
// candidate is left. Empty places are skipped, as are category 1 instances whose slot is not below
// the slot count. A chosen candidate is first moved to the player's position.
void CAnimViewer::NextCandidate()
{
    for (;;)
    {
        ++m_nPosition;
        if (m_nPosition > kViewerCandidateCount)
        {
            m_nPosition = 0;
            Select(m_pPlayer);
            return;
        }
        const SAnimViewerInstance& r = m_aCandidates[m_nPosition - 1];
        if (r.m_pTarget == nullptr)
            continue;
        if (Category(r.m_nClassCode) == 1 && r.m_nSlot >= m_nSlotCount)
            continue;
        if (m_pPlayer != nullptr)
        {
            float af[3];
            m_pPlayer->GetPosition(af);
            r.m_pTarget->SetPosition(af);
        }
        Select(r.m_pTarget);
        return;
    }
}

std::vector<std::string> CAnimViewer::Update(const IAnimViewerKeys& p_rKeys, float p_fTimeStep)
{
    // Shift makes scrubbing finer, a tenth of the time step, but animation steps coarser, 10
    // instead of 1.
    const bool bShift = p_rKeys.IsDown(kViewerKeyLeftShift) || p_rKeys.IsDown(kViewerKeyRightShift);
    if (p_rKeys.IsPressed(kViewerKeyNextSet))
        SetAnimationSet(m_nSet + 1);
    if (p_rKeys.IsPressed(kViewerKeyNextInstance))
        NextCandidate();
    if (p_rKeys.IsPressed(kViewerKeyPause) && m_pSelected != nullptr)
    {
        m_bPaused = !m_bPaused;
        if (m_bPaused)
            m_fPausedTime = m_pSelected->GetCurrentTime();
    }
    if (m_bPaused)
    {
        const float fStep = bShift ? p_fTimeStep * 0.1f : p_fTimeStep;
        if (p_rKeys.IsDown(kViewerKeySlower))
            m_fPausedTime -= fStep;
        if (p_rKeys.IsDown(kViewerKeyFaster))
            m_fPausedTime += fStep;
    }
    else
    {
        if (p_rKeys.IsPressed(kViewerKeySlower))
            m_fSpeed = m_fSpeed - 0.1f < 0.0f ? 0.0f : m_fSpeed - 0.1f;
        if (p_rKeys.IsPressed(kViewerKeyFaster))
            m_fSpeed = m_fSpeed + 0.1f > 10.0f ? 10.0f : m_fSpeed + 0.1f;
    }
    if (p_rKeys.IsPressed(kViewerKeyNextAnim))
        SetAnimation(m_nAnimation + (bShift ? 10 : 1));
    if (p_rKeys.IsPressed(kViewerKeyPrevAnim))
        SetAnimation(m_nAnimation - (bShift ? 10 : 1));

    std::vector<std::string> aLines;
    if (m_pSelected == nullptr)
        return aLines;
    // Read after the keys, since they may have changed the target or the animation, and the paused
    // time must be checked against the new length.
    const int32_t nAbsolute = Absolute();
    const float fLength = m_pSelected->GetAnimationLength(nAbsolute);
    if (m_bPaused)
    {
        // Past the end wraps to the start, before the start to the end.
        if (m_fPausedTime > fLength)
            m_fPausedTime = 0.0f;
        else if (m_fPausedTime < 0.0f)
            m_fPausedTime = fLength;
        // ShowAt takes a fraction: 1.5 of a length of 2 is 0.75. A length of zero shows the start
        // instead of dividing by zero.
        m_pSelected->ShowAt(fLength > 0.0f ? m_fPausedTime / fLength : 0.0f);
    }
    else
        m_pSelected->SetSpeed(m_fSpeed);
    char sz[64];
    std::snprintf(sz, sizeof(sz), "Anim : %d", nAbsolute);
    aLines.push_back(sz);
    aLines.push_back(Format("Speed : %f", m_fSpeed));
    aLines.push_back(Format("Time : %f / %f", m_bPaused ? m_fPausedTime : m_pSelected->GetCurrentTime(), fLength));
    return aLines;
}
