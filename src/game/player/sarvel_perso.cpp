/*
 * Extends the game render instance with its character, which draws its extras after the body and
 * decides the animation blends; without a character, both fall back to the base class.
 */
#include "game/player/sarvel_perso.h"

#include "game/player/personnage.h"

void CSarvelPerso::UpdateVisual(uint32_t p_nFlags)
{
    // Kept from before the base call, so that a changed value afterwards shows the body was
    // submitted; if it is unchanged, the extras are not drawn.
    const int32_t nSubmitted = m_nSubmittedFrame;
    CSarvelInstanceGame::UpdateVisual(p_nFlags);
    if (m_pPerso != nullptr && (p_nFlags & kVisualSubmit) != 0 && m_nSubmittedFrame != nSubmitted)
    {
        // The held item, then the worn pieces, on this frame's pose.
        m_pPerso->DrawHeldItem();
        m_pPerso->DrawArmourModels();
    }
}

bool CSarvelPerso::GetTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlendTime, int32_t p_nLayer)
{
    if (m_pPerso == nullptr)
        return CSarvelInstanceGame::GetTransition(p_nFrom, p_nTo, p_pfBlendTime, p_nLayer);
    SPersoAnimTransition Answer;
    Answer.m_bFirst = false;
    // The caller's blend time is the starting value and survives if the character leaves it alone;
    // a null pointer starts from 0.
    Answer.m_fBlendTime = p_pfBlendTime != nullptr ? *p_pfBlendTime : 0.0f;
    // On a refusal the caller's blend time stays untouched.
    if (!m_pPerso->GetAnimTransition(p_nFrom, p_nTo, p_nLayer, Answer))
        return false;
    if (p_pfBlendTime != nullptr)
        *p_pfBlendTime = Answer.m_fBlendTime;
    return Answer.m_bFirst;
}

void CSarvelPerso::OnAnimCustomKey(const SarvelEngine::SAnimCustomKey& p_rKey, int32_t p_nLayer)
{
    if (p_nLayer == 0 || p_nLayer == 9)
        CSarvelInstanceGame::OnAnimCustomKey(p_rKey, p_nLayer);
}
