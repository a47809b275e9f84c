/*
 * Separates requested loops from the voices that play them: adding a loop only fills a slot, and
 * each update starts, moves or stops voices by distance to the listener. A slot is free when its
 * key is -1; one with a key but no voice is waiting to be heard. Positions are kept as pointers
 * and read again on each update, so the floats must outlive the slot's use. The constructor
 * publishes the table in a global and installs the callback that stops a loop by slot.
 */
#include "script/gameplay/loop_sound_table.h"

#include "media/play_sound.h"
#include "media/script_sound.h"
#include "media/sound_manager.h"
#include "platform/log.h"

CLoopSoundTable* g_pLoopSoundTable = nullptr;

namespace
{
class CGameLoopSoundVoices : public ILoopSoundVoices
{
  public:
    SSoundVoice* StartLoop(int32_t p_nKey, float p_fRange, float p_fVolume, const float* p_pPosition) override
    {
        return PlayGameSoundAtLooped(p_nKey, nullptr, p_fRange, p_fVolume, 1.0f, -1.0f, p_pPosition, 1.5f);
    }
    void MoveLoop(SSoundVoice* p_pVoice, const float* p_pPosition, float p_fVolume) override
    {
        for (int32_t i = 0; i < 3; ++i)
            p_pVoice->m_vPosition[i] = p_pPosition[i];
        SetGameSoundVolume(p_pVoice, p_fVolume);
    }
    void StopLoop(SSoundVoice* p_pVoice, float p_fFadeTime) override { StopGameSound(p_pVoice, p_fFadeTime); }
};
// The script sound commands stop a loop by its slot through this.
bool StopLoopSoundSlot(int32_t p_nSlot, float p_fFadeTime)
{
    // The null test matters because ClearGlobal drops the table pointer but leaves this callback
    // installed.
    return g_pLoopSoundTable != nullptr && g_pLoopSoundTable->Stop(p_nSlot, p_fFadeTime);
}
} // namespace

ILoopSoundVoices& GetGameLoopSoundVoices()
{
    // Never destroyed: a table closed late at exit may still stop its voices.
    static CGameLoopSoundVoices* s_pVoices = new CGameLoopSoundVoices;
    return *s_pVoices;
}

CLoopSoundTable::CLoopSoundTable(ILoopSoundVoices* p_pVoices)
    : m_pVoices(p_pVoices != nullptr ? p_pVoices : &GetGameLoopSoundVoices())
{
    g_pLoopSoundTable = this;
    g_pfnStopLoopSound = &StopLoopSoundSlot;
}

CLoopSoundTable::~CLoopSoundTable()
{
    StopAll();
    // A table destroyed after a newer one has registered must leave the newer one's globals alone.
    if (g_pLoopSoundTable == this)
    {
        g_pLoopSoundTable = nullptr;
        g_pfnStopLoopSound = nullptr;
    }
}

void CLoopSoundTable::ClearGlobal() { g_pLoopSoundTable = nullptr; }

int32_t CLoopSoundTable::Add(int32_t p_nKey, float p_fVolume, const float* p_pPosition, float p_fParam,
                             void* p_pOwner)
{
    return AddWithRange(p_nKey, p_fVolume, p_pPosition, 300.0f, p_fParam, p_pOwner);
}

int32_t CLoopSoundTable::AddWithRange(int32_t p_nKey, float p_fVolume, const float* p_pPosition, float p_fRange,
                                      float p_fParam, void* p_pOwner)
{
    // A duplicate has the same key, parameter and position pointer; two pointers to equal
    // coordinates do not count. It is reported, and the search for a slot then goes on.
    for (const SLoopSound& rSlot : m_aSlots)
        if (rSlot.m_nKey != -1 && rSlot.m_nKey == p_nKey && rSlot.m_pPosition == p_pPosition &&
            rSlot.m_fParam == p_fParam)
            ErrorBox("Son en boucle deja sur objet");
    // The lowest free slot is taken and its index becomes the handle for SetVolume and Stop.
    // Indices are reused, so a handle must be dropped once its loop is stopped.
    for (int32_t i = 0; i < kSlots; ++i)
    {
        SLoopSound& rSlot = m_aSlots[i];
        if (rSlot.m_nKey != -1)
            continue;
        rSlot.m_nKey = p_nKey;
        rSlot.m_fVolume = p_fVolume;
        rSlot.m_pPosition = p_pPosition;
        rSlot.m_fRange = p_fRange;
        rSlot.m_fParam = p_fParam;
        rSlot.m_pOwner = p_pOwner;
        rSlot.m_pVoice = nullptr;
        return i;
    }
    // With all slots taken the result is -1, which SetVolume and Stop both ignore.
    return -1;
}

void CLoopSoundTable::SetVolume(int32_t p_nSlot, float p_fVolume)
{
    // Only stored here; a playing voice hears the new volume at the next Update, through MoveLoop.
    if (p_nSlot >= 0 && p_nSlot < kSlots)
        m_aSlots[p_nSlot].m_fVolume = p_fVolume;
}

bool CLoopSoundTable::Stop(int32_t p_nSlot, float p_fFadeTime)
{
    if (p_nSlot < 0 || p_nSlot >= kSlots || m_aSlots[p_nSlot].m_nKey == -1)
        return false;
    SLoopSound& rSlot = m_aSlots[p_nSlot];
    if (rSlot.m_pVoice != nullptr)
        m_pVoices->StopLoop(rSlot.m_pVoice, p_fFadeTime);
    // The default slot has key -1, which frees it. The voice has to be stopped first, as its
    // pointer is lost here.
    rSlot = SLoopSound();
    return true;
}

void CLoopSoundTable::Update(const SVector3& p_rListener)
{
    for (SLoopSound& rSlot : m_aSlots)
    {
        if (rSlot.m_nKey == -1)
            continue;
        // A loop without a followed position has nowhere to be heard.
        bool bNear = false;
        if (rSlot.m_pPosition != nullptr)
        {
            const float dx = rSlot.m_pPosition[0] - p_rListener.x;
            const float dy = rSlot.m_pPosition[1] - p_rListener.y;
            const float dz = rSlot.m_pPosition[2] - p_rListener.z;
            // Squares are compared to spare a root; a loop at exactly 3000 is already out of
            // range.
            bNear = dx * dx + dy * dy + dz * dz < kAudibleDistance * kAudibleDistance;
        }
        // If StartLoop gives null, the slot stays without a voice and the next Update tries again.
        if (bNear)
        {
            if (rSlot.m_pVoice != nullptr)
                m_pVoices->MoveLoop(rSlot.m_pVoice, rSlot.m_pPosition, rSlot.m_fVolume);
            else
                rSlot.m_pVoice = m_pVoices->StartLoop(rSlot.m_nKey, rSlot.m_fRange, rSlot.m_fVolume, rSlot.m_pPosition);
        }
        else if (rSlot.m_pVoice != nullptr)
        {
            // The key stays in the slot, so the loop starts again when the listener comes back.
            m_pVoices->StopLoop(rSlot.m_pVoice, 0.0f);
            rSlot.m_pVoice = nullptr;
        }
    }
    AddDebugText("Loop Sounds Total %d, Actives %d", CountUsed(), CountVoices());
}

void CLoopSoundTable::StopAll()
{
    // Slots keep their keys and stay in use, so a later Update would start the near ones again.
    for (SLoopSound& rSlot : m_aSlots)
        if (rSlot.m_pVoice != nullptr)
        {
            m_pVoices->StopLoop(rSlot.m_pVoice, 0.0f);
            rSlot.m_pVoice = nullptr;
        }
}

int32_t CLoopSoundTable::CountUsed() const
{
    int32_t n = 0;
    for (const SLoopSound& rSlot : m_aSlots)
        n += rSlot.m_nKey != -1 ? 1 : 0;
    return n;
}

int32_t CLoopSoundTable::CountVoices() const
{
    int32_t n = 0;
    for (const SLoopSound& rSlot : m_aSlots)
        n += rSlot.m_pVoice != nullptr ? 1 : 0;
    return n;
}
