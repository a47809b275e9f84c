/*
 * Chains ground sound zones into one list and tells which footstep sounds apply at a point. Init
 * appends a zone, script messages later give it its first sound id or set the level's default, and
 * the lookup walks the list, so the earliest of overlapping zones wins.
 */
#include "game/objects/ground_sound_type.h"

#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"
#include "script/gameplay/level_services.h"

namespace
{
CGroundSoundType* g_pFirstZone = nullptr;
CGroundSoundType* g_pLastZone = nullptr;
int32_t g_nDefaultGroundSound = -1;
} // namespace

CGroundSoundType::~CGroundSoundType()
{
    // The zones go together when the level closes.
    g_pFirstZone = g_pLastZone = nullptr;
}

void CGroundSoundType::Init()
{
    CInstance_Polygonal::Init();
    m_nFirstSound = -1;
    m_nScriptRecord = static_cast<int32_t>(GetIndex());
    m_pNext = nullptr;
    if (g_pLastZone != nullptr)
        g_pLastZone->m_pNext = this;
    else
        g_pFirstZone = this;
    g_pLastZone = this;
}

bool CGroundSoundType::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    // The value is in argument 1; a message without it gives -1, which makes the lookup pass over
    // the zone.
    const int32_t a0 = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -1;
    if (p_rMessage.m_nCode == 372)
    {
        m_nFirstSound = a0;
        // The upper limit keeps a0 + i from overflowing; a0 = 40 requests sounds 40 to 44.
        for (int32_t i = 0; i < kGroundSoundCount && a0 >= 0 && a0 <= 0x7FFFFFF0; ++i)
            NeedSound(a0 + i);
    }
    else if (p_rMessage.m_nCode == 373)
        g_nDefaultGroundSound = a0;
    // Every message ends here.
    return false;
}

CGroundSoundType* CGroundSoundType::GetFirst()
{
    return g_pFirstZone;
}

int32_t CGroundSoundType::GetDefaultGroundSound()
{
    return g_nDefaultGroundSound;
}

void CGroundSoundType::ResetAll()
{
    g_pFirstZone = g_pLastZone = nullptr;
    g_nDefaultGroundSound = -1;
}

int32_t CGroundSoundType::FindFirstSoundAt(const SVector3& p_rPoint)
{
    for (const CGroundSoundType* p = g_pFirstZone; p != nullptr; p = p->m_pNext)
        if (p->m_nFirstSound >= 0 && IsPointInsideInstance(*p, p_rPoint))
            return p->m_nFirstSound;
    return -1;
}
