// Sound controllers own submitted voices: they set their priority values
// and channel volumes every frame, follow the owner of a voice and release
// voices that ended. The game has one, the default controller.
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound_manager.h"

// What a 3D voice can follow: the stand-in of a world instance until the
// world's instances exist. False when the owner is no longer in the world.
class ISoundOwner
{
public:
    virtual ~ISoundOwner() = default;
    virtual bool GetSoundPosition(float* p_pOut) const = 0;
};

class CVantorSoundController
{
public:
    CVantorSoundController() = default;
    virtual void OnValidated(SSoundVoice* p_pVoice);
    virtual ~CVantorSoundController();
    virtual void ResumeAll();
    virtual void StopAll();
    virtual void Release(SSoundVoice* p_pVoice);
    virtual void UpdateSound(SSoundVoice* p_pVoice);

    // The controller's voice list (through each voice's controller link).
    void Attach(SSoundVoice* p_pVoice);
    void Detach(SSoundVoice* p_pVoice);
    SSoundVoice* m_pVoices = nullptr;
};

struct SControlledSound
{
    const ISoundOwner* m_pOwner = nullptr;
    SSoundVoice* m_pVoice = nullptr;
    SControlledSound* m_pNextFree = nullptr;
    int32_t m_nVariable = -1;
    float m_afBasePriority[k_nSoundChannels] = {};
    float m_afBaseVolume[k_nSoundChannels] = {};
};

class CVantorDefaultSoundController final : public CVantorSoundController
{
public:
    // Capacity -1: the voice pool size (or the smaller of both).
    explicit CVantorDefaultSoundController(int p_nCapacity);
    ~CVantorDefaultSoundController() override;

    void OnValidated(SSoundVoice* p_pVoice) override;
    void ResumeAll() override {}
    void StopAll() override {}
    void Release(SSoundVoice* p_pVoice) override;
    void UpdateSound(SSoundVoice* p_pVoice) override;

    bool Submit(SSoundVoice* p_pVoice, const ISoundOwner* p_pOwner, int32_t p_nVariable);
    void CheckOwners(int p_nCount);
    void SetChannelPriorityScale(int p_nChannel, float p_fScale, float p_fOffset);
    void SetChannelVolumeScale(int p_nChannel, float p_fScale);
    void SetSoundVolume(SSoundVoice* p_pVoice, float p_fValue, int32_t p_nMask);
    void SetSoundPitch(SSoundVoice* p_pVoice, float p_fPitch);
    // Detaches and frees every voice it holds (level teardown).
    void ReleaseAll();
    int GetCapacity() const { return m_nCapacity; }
    SControlledSound* FindRecord(const SSoundVoice* p_pVoice) const;

    int32_t m_nCapacity = 0;
    std::unique_ptr<SControlledSound[]> m_pRecords;
    std::unique_ptr<SControlledSound*[]> m_ppMap;
    int32_t m_nMapSize = 0;
    SControlledSound* m_pFreeRecords = nullptr;
    float m_fPriorityMin = 0.0f;
    float m_fPriorityMax = 1.0e9f;
    float m_fPriorityScale = 1.0f;
    float m_fPriorityOffset = 0.0f;
    float m_afChannelPriorityScale[k_nSoundChannels] = {1, 1, 1, 1};
    float m_afChannelPriorityOffset[k_nSoundChannels] = {};
    float m_afChannelVolumeScale[k_nSoundChannels] = {1, 1, 1, 1};

private:
    float Clamp(float p_fValue) const;
    int m_nCheckCursor = 0;
};

extern CVantorDefaultSoundController* g_pDefaultSoundController;
