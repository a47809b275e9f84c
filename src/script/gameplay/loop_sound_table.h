// Looping sounds that belong to something in the world: a fixed table of
// requested loops, of which only those near the listener (the game camera's
// look-at) hold a playing voice.
#pragma once

#include "platform/vector3.h"

#include <cstdint>

struct SSoundVoice;

// The voices the table starts, moves and stops: the game's sound layer, or a
// recorder in tests.
class ILoopSoundVoices
{
  public:
    virtual ~ILoopSoundVoices() = default;
    // A looping 3D voice at a position; null when sound is off.
    virtual SSoundVoice* StartLoop(int32_t p_nKey, float p_fRange, float p_fVolume, const float* p_pPosition) = 0;
    virtual void MoveLoop(SSoundVoice* p_pVoice, const float* p_pPosition, float p_fVolume) = 0;
    virtual void StopLoop(SSoundVoice* p_pVoice, float p_fFadeTime) = 0;
};
// The game's sound layer (PlayGameSoundAtLooped with roll-off 1.5).
ILoopSoundVoices& GetGameLoopSoundVoices();

struct SLoopSound
{
    int32_t m_nKey = -1;
    float m_fVolume = 1.0f;
    float m_fParam = 0.0f;
    const float* m_pPosition = nullptr;
    float m_fRange = 300.0f;
    void* m_pOwner = nullptr;
    SSoundVoice* m_pVoice = nullptr;
};

class CLoopSoundTable
{
  public:
    static constexpr int32_t kSlots = 256;
    static constexpr float kAudibleDistance = 3000.0f;

    explicit CLoopSoundTable(ILoopSoundVoices* p_pVoices = nullptr);
    ~CLoopSoundTable();
    CLoopSoundTable(const CLoopSoundTable&) = delete;
    CLoopSoundTable& operator=(const CLoopSoundTable&) = delete;

    int32_t Add(int32_t p_nKey, float p_fVolume, const float* p_pPosition, float p_fParam, void* p_pOwner);
    int32_t AddWithRange(int32_t p_nKey, float p_fVolume, const float* p_pPosition, float p_fRange, float p_fParam,
                         void* p_pOwner);
    void SetVolume(int32_t p_nSlot, float p_fVolume);
    bool Stop(int32_t p_nSlot, float p_fFadeTime);
    // Starts the loops within 3000 of the listener, stops those farther away.
    void Update(const SVector3& p_rListener);
    // Every voice stopped at once (level close).
    void StopAll();
    static void ClearGlobal();

    int32_t CountUsed() const;
    int32_t CountVoices() const;
    const SLoopSound& GetSlot(int32_t p_nSlot) const { return m_aSlots[p_nSlot]; }

  private:
    SLoopSound m_aSlots[kSlots];
    ILoopSoundVoices* m_pVoices;
};
extern CLoopSoundTable* g_pLoopSoundTable;
